#pragma once

#include "EventLoop/UniqueFd.h"
#include "Support/LogSink.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace leafshade {

// One journal entry in the journal's native datagram form: a field whose
// value holds a newline goes with its length in front, any other as a
// "NAME=value" line.
std::string encodeJournalEntry(const std::vector<std::pair<std::string_view, std::string_view>>& fields);

// Writes each line to the systemd journal, with the subsystem and category as
// fields, and always to standard error too. It speaks the journal's socket
// protocol itself: the client library would bring six shared libraries into
// the resident program for this one call.
class JournalLogSink final : public LogSink {
public:
    static constexpr std::string_view systemSocket = "/run/systemd/journal/socket";

    explicit JournalLogSink(std::string socketPath = std::string(systemSocket));

    void write(LogLevel level, std::string_view subsystem, std::string_view category,
               std::string_view message) override;

private:
    bool send(const std::string& entry) const;

    std::string m_socketPath;
    UniqueFd m_socket;
};

} // namespace leafshade
