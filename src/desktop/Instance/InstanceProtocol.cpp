/*
 * Turns requests into bytes and back. A sender passes toJson() through encode() and frame(); a
 * receiver appends what it read to a FrameReader, takes payloads out with next(), and gives each
 * to fromPayload(). Framing knows nothing of JSON, so a payload that does not parse leaves the
 * reader in step with the stream.
 */
#include "Instance/InstanceProtocol.h"

namespace leafshade {

// A payload of 300 bytes (0x012C) gets the header 00 00 01 2C. An empty payload must not be sent,
// as FrameReader refuses a length of zero.
std::string InstanceProtocol::frame(std::string_view payload) {
    auto length = static_cast<uint32_t>(payload.size());
    std::string out;
    out.reserve(4 + payload.size());
    out.push_back(static_cast<char>((length >> 24) & 0xFF));
    out.push_back(static_cast<char>((length >> 16) & 0xFF));
    out.push_back(static_cast<char>((length >> 8) & 0xFF));
    out.push_back(static_cast<char>(length & 0xFF));
    out.append(payload);
    return out;
}

// Indentation -1 keeps the text on one line, and `false` leaves non-ASCII characters unescaped.
// With the default error handler, dump() would throw on invalid UTF-8.
std::string InstanceProtocol::encode(const nlohmann::json& message) {
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Gives at most one frame per call. One append may complete several, so call it until it stops
// returning `frame`.
FrameReader::Result FrameReader::next() {
    if (m_broken)
        return {Status::invalidLength, {}, 0};
    if (m_buffer.size() - m_offset < 4)
        return {Status::needMore, {}, 0};
    auto byte = [&](size_t i) {
        // Without the step through unsigned char, a byte such as 0x80 could be sign-extended and
        // set all the higher bits of the length.
        return static_cast<uint32_t>(static_cast<unsigned char>(m_buffer[m_offset + i]));
    };
    uint32_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    if (length == 0 || length > m_maximumFrameSize) {
        // Never wait for (or buffer) the body of an oversized frame.
        m_broken = true;
        m_buffer.clear();
        m_offset = 0;
        return {Status::invalidLength, {}, length};
    }
    // Cannot wrap below zero, as at least 4 bytes are known to be there. With a length of 20 and
    // 10 bytes waiting, 6 < 20 asks for more; the offset stays, so the next call reads the header
    // again.
    if (m_buffer.size() - m_offset - 4 < length)
        return {Status::needMore, {}, length};
    Result result{Status::frame, m_buffer.substr(m_offset + 4, length), length};
    m_offset += 4 + length;
    // Drop consumed bytes once they dominate, so a long-lived connection
    // does not keep everything it ever sent.
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > m_maximumFrameSize) {
        // Erasing moves the bytes that remain, so it waits until more than a full frame's worth
        // has been consumed.
        m_buffer.erase(0, m_offset);
        m_offset = 0;
    }
    return result;
}

nlohmann::json InstanceRequest::toJson() const {
    switch (kind) {
    case Kind::openURLs:
        return {{"request", "openURLs"}, {"urls", urls}};
    case Kind::openPanel:
        return {{"request", "openPanel"}};
    case Kind::status:
        return {{"request", "status"}};
    case Kind::watchStatus:
        return {{"request", "watchStatus"}};
    case Kind::command:
        return {{"request", "command"}, {"command", command}, {"arguments", arguments}};
    }
    // Reached only if `kind` holds a value outside the enumeration.
    return nullptr;
}

std::optional<InstanceRequest> InstanceRequest::fromPayload(std::string_view payload) {
    // Without exceptions: a parse error gives a discarded value. The parser
    // also rejects text that is not UTF-8.
    auto json = nlohmann::json::parse(payload, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    auto request = json.find("request");
    if (request == json.end() || !request->is_string())
        return std::nullopt;
    auto const& name = request->get_ref<const std::string&>();
    if (name == "openPanel")
        return openPanel();
    if (name == "status")
        return status();
    if (name == "watchStatus")
        return watchStatus();
    if (name == "command") {
        auto command = json.find("command");
        if (command == json.end() || !command->is_string())
            return std::nullopt;
        auto arguments = json.find("arguments");
        // Missing arguments count as an empty list. Others pass through unchecked, whatever their
        // type, and are left to the command's handler.
        return named(command->get<std::string>(),
                     arguments == json.end() ? nlohmann::json::array() : *arguments);
    }
    if (name != "openURLs")
        return std::nullopt;
    auto urls = json.find("urls");
    if (urls == json.end() || !urls->is_array())
        return std::nullopt;
    InstanceRequest result{Kind::openURLs, {}, {}, nullptr};
    for (auto const& url : *urls) {
        // One entry that is not text refuses the whole request, so no partial list is opened; an
        // empty list is accepted.
        if (!url.is_string())
            return std::nullopt;
        result.urls.push_back(url.get<std::string>());
    }
    return result;
}

} // namespace leafshade
