#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leafshade {

// Messages between `leafshade` processes of one user and the running
// instance. Each message is a frame: a 4-byte big-endian length, then that
// many bytes of UTF-8 JSON. Requests are
//   {"request": "openURLs", "urls": ["ririvazuvire://on", ...]}
//   {"request": "openPanel"}
//   {"request": "status"}
//   {"request": "watchStatus"}
//   {"request": "command", "command": "schedule.add", "arguments": [1320, 360]}
// A command names one of the instance's command table ("overlay.toggle",
// "overlay.intensity", "preset.set", ...; see InstanceCommands.h); the URLs
// of an openURLs request are read there as the commands they carry
// (RequestVocabulary.h), as the command line reads those it is given.
// and every request gets one reply, {"ok": true} (with "status" for a status
// or openURLs request, and whatever a command adds) or {"ok": false, "error": "..."}
// ("badInput": true when the request itself was wrong, "unknownCommand": true
// when this instance does not have the command). A watchStatus request is
// answered as a status request, and then, on the same connection, each time
// the status changes, with another {"ok": true, "status": {...}} until the
// connection ends.
namespace InstanceProtocol {

// Far above any real request (a URL list typed on a command line) and small
// enough that a peer cannot make the instance hold much memory.
inline constexpr size_t maximumMessageSize = 64 * 1024;
// Replies carry the lists the user keeps, which are bounded where they are
// kept (a stored list stays well under a megabyte); this leaves room for all
// of them at once. The instance never sends more, and its clients read up to
// this much.
inline constexpr size_t maximumReplySize = 16 * 1024 * 1024;

// The frame for `payload`, which must not exceed maximumMessageSize.
std::string frame(std::string_view payload);
// JSON text that never fails: bytes that are not UTF-8 become U+FFFD.
std::string encode(const nlohmann::json& message);

} // namespace InstanceProtocol

// Cuts a byte stream into frames.
class FrameReader {
public:
    // Frames of up to `maximumFrameSize` bytes; the instance reads requests
    // of up to maximumMessageSize, its clients replies of up to
    // maximumReplySize.
    explicit FrameReader(size_t maximumFrameSize = InstanceProtocol::maximumMessageSize)
        : m_maximumFrameSize(maximumFrameSize) {}

    enum class Status {
        needMore,
        frame,
        // The declared length is zero or over the limit; the stream cannot be
        // trusted after that, so the reader stays in this state.
        invalidLength,
    };
    struct Result {
        Status status;
        std::string payload;
        uint32_t declaredLength = 0;
    };

    void append(const char* data, size_t size) { m_buffer.append(data, size); }
    Result next();
    // Bytes of an unfinished frame are waiting.
    bool hasPartialFrame() const { return m_offset < m_buffer.size(); }

private:
    size_t m_maximumFrameSize;
    std::string m_buffer;
    size_t m_offset = 0;
    bool m_broken = false;
};

struct InstanceRequest {
    enum class Kind {
        openURLs,
        openPanel,
        status,
        watchStatus,
        command,
    };

    Kind kind = Kind::status;
    std::vector<std::string> urls;
    // For `command`: its name and its arguments (any JSON value).
    std::string command;
    nlohmann::json arguments;

    static InstanceRequest openURLs(std::vector<std::string> urls) {
        return {Kind::openURLs, std::move(urls), {}, nullptr};
    }
    static InstanceRequest openPanel() { return {Kind::openPanel, {}, {}, nullptr}; }
    static InstanceRequest status() { return {Kind::status, {}, {}, nullptr}; }
    static InstanceRequest watchStatus() { return {Kind::watchStatus, {}, {}, nullptr}; }
    static InstanceRequest named(std::string command, nlohmann::json arguments = nlohmann::json::array()) {
        return {Kind::command, {}, std::move(command), std::move(arguments)};
    }

    nlohmann::json toJson() const;
    // Empty for anything but a well-formed request: not JSON, not UTF-8, an
    // unknown request, a URL list with a non-text entry.
    static std::optional<InstanceRequest> fromPayload(std::string_view payload);

    bool operator==(const InstanceRequest&) const = default;
};

} // namespace leafshade
