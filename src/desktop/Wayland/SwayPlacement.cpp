/*
 * Talks to sway over its IPC socket to move a window of this process and to learn which areas are
 * free. Both tasks go through request, which opens a connection, sends one message, reads one
 * reply and closes again, so no state but the socket path lasts between calls. The calls block
 * while they wait for sway. Any failure on the way comes back as an empty optional, which place
 * turns into false and freeAreas into an empty list.
 */
#include "Wayland/SwayPlacement.h"

#include "EventLoop/UniqueFd.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace leafshade {

namespace {

// sway's IPC: a message is the magic, the payload's length and the message
// type (native byte order), then the payload.
constexpr std::array<char, 6> ipcMagic{'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t runCommand = 0;
constexpr uint32_t getWorkspaces = 1;
// Checked before the reply's buffer is allocated, so a wrong length field cannot ask for
// gigabytes.
constexpr uint32_t maxReplyBytes = 1 << 20;
// Limits each wait for more data, not the reply as a whole.
constexpr int replyTimeoutMilliseconds = 500;

// A criterion's value in sway's command language: quoted, with quotes and
// backslashes escaped, and as a regular expression matching it whole.
std::string exactPattern(std::string const& text) {
    std::string pattern = "\"^";
    for (char c : text) {
        // The command's quoting takes one backslash off, so a dot needs two in the text for the
        // regular expression to receive an escaped dot.
        if (std::strchr(".^$*+?()[]{}|\\", c))
            pattern += "\\\\";
        if (c == '"')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$\"";
}

bool writeAll(int fd, char const* data, size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, a socket closed by sway would raise SIGPIPE and end the program
        // instead of returning an error. A partial send is normal; the loop goes on with the rest.
        auto written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool readAll(int fd, char* data, size_t size) {
    while (size > 0) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, replyTimeoutMilliseconds) <= 0)
            return false;
        auto got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means sway closed the connection before the full size arrived, which counts as a
        // failure. A size of zero never gets here and succeeds.
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

std::optional<SwayPlacement> SwayPlacement::forSession() {
    char const* socket = std::getenv("SWAYSOCK");
    // An empty variable counts as unset. Whether anything answers at the path only shows at the
    // first request.
    if (!socket || !*socket)
        return std::nullopt;
    return SwayPlacement(socket);
}

std::string SwayPlacement::command(int pid, std::string const& title, QPoint topLeft) {
    // For process 42, title Panel and point (10, 20) this gives [pid=42 title="^Panel$"] floating
    // enable, move absolute position 10 px 20 px. The criteria apply to both commands, and the
    // process ID keeps other programs' windows of the same title out.
    return "[pid=" + std::to_string(pid) + " title=" + exactPattern(title) +
           "] floating enable, move absolute position " + std::to_string(topLeft.x()) + " px " +
           std::to_string(topLeft.y()) + " px";
}

std::optional<std::string> SwayPlacement::request(uint32_t type, std::string const& payload) const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating null, which the copy below includes.
    if (m_socketPath.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.isValid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;

    std::string message(ipcMagic.begin(), ipcMagic.end());
    uint32_t const header[2] = {static_cast<uint32_t>(payload.size()), type};
    message.append(reinterpret_cast<char const*>(header), sizeof header);
    message += payload;
    if (!writeAll(fd.get(), message.data(), message.size()))
        return std::nullopt;

    std::array<char, ipcMagic.size() + sizeof header> replyHeader{};
    if (!readAll(fd.get(), replyHeader.data(), replyHeader.size()) ||
        !std::equal(ipcMagic.begin(), ipcMagic.end(), replyHeader.begin()))
        return std::nullopt;
    uint32_t replyLength = 0;
    std::memcpy(&replyLength, replyHeader.data() + ipcMagic.size(), sizeof replyLength);
    if (replyLength > maxReplyBytes)
        return std::nullopt;
    std::string reply(replyLength, '\0');
    if (!readAll(fd.get(), reply.data(), reply.size()))
        return std::nullopt;
    return reply;
}

bool SwayPlacement::place(std::string const& title, QPoint topLeft) const {
    auto const reply = request(runCommand, command(static_cast<int>(::getpid()), title, topLeft));
    if (!reply)
        return false;
    // One result per command: both must have succeeded (the first fails
    // while sway knows no such window).
    auto const results = nlohmann::json::parse(*reply, nullptr, false);
    // Text that is not JSON parses to a discarded value instead of throwing, and that is no array
    // either.
    if (!results.is_array() || results.empty())
        return false;
    for (auto const& result : results) {
        if (!result.is_object() || !result.value("success", false))
            return false;
    }
    return true;
}

std::vector<QRect> SwayPlacement::freeAreas() const {
    auto const reply = request(getWorkspaces, {});
    return reply ? visibleWorkspaceAreas(*reply) : std::vector<QRect>{};
}

std::vector<QRect> SwayPlacement::visibleWorkspaceAreas(std::string const& reply) {
    std::vector<QRect> areas;
    auto const workspaces = nlohmann::json::parse(reply, nullptr, false);
    if (!workspaces.is_array())
        return areas;
    for (auto const& workspace : workspaces) {
        if (!workspace.is_object() || !workspace.value("visible", false) || !workspace.contains("rect"))
            continue;
        auto const& rect = workspace["rect"];
        if (!rect.is_object())
            continue;
        // A missing number becomes 0, and a rectangle without width or height is not valid, so it
        // is left out.
        QRect area(rect.value("x", 0), rect.value("y", 0), rect.value("width", 0), rect.value("height", 0));
        if (area.isValid())
            areas.push_back(area);
    }
    return areas;
}

} // namespace leafshade
