#pragma once

#include "Support/LogSink.h"

namespace leafshade {

// Writes each line to the systemd journal (when built with libsystemd), with
// the subsystem and category as fields, and always to standard error too.
class JournalLogSink final : public LogSink {
public:
    void write(LogLevel level, std::string_view subsystem, std::string_view category,
               std::string_view message) override;
};

} // namespace leafshade
