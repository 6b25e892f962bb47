#pragma once

#include <string_view>

namespace leafshade {

enum class LogLevel {
    Info,
    Error,
};

// Where log lines end up: the journal, standard error, a test's list.
// Implementations must accept calls from any thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view subsystem, std::string_view category,
                       std::string_view message) = 0;
};

} // namespace leafshade
