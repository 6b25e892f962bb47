#include "Journal/JournalLogSink.h"

#include "Support/AppLog.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace leafshade {

std::string encodeJournalEntry(const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
    std::string entry;
    for (auto const& [name, value] : fields) {
        entry.append(name);
        if (value.find('\n') == std::string_view::npos) {
            entry.push_back('=');
            entry.append(value);
        } else {
            entry.push_back('\n');
            std::uint64_t size = value.size();
            for (int byte = 0; byte < 8; ++byte)
                entry.push_back(static_cast<char>((size >> (8 * byte)) & 0xff));
            entry.append(value);
        }
        entry.push_back('\n');
    }
    return entry;
}

JournalLogSink::JournalLogSink(std::string socketPath)
    : m_socketPath(std::move(socketPath))
    , m_socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

void JournalLogSink::write(LogLevel level, std::string_view subsystem, std::string_view category,
                           std::string_view message) {
    std::string priority = std::to_string(level == LogLevel::Error ? LOG_ERR : LOG_INFO);
    send(encodeJournalEntry({{"MESSAGE", message},
                             {"PRIORITY", priority},
                             {"SYSLOG_IDENTIFIER", "leafshade"},
                             {"LEAFSHADE_SUBSYSTEM", subsystem},
                             {"LEAFSHADE_CATEGORY", category}}));
    StderrLogSink().write(level, subsystem, category, message);
}

bool JournalLogSink::send(const std::string& entry) const {
    sockaddr_un address{};
    if (!m_socket.isValid() || m_socketPath.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_socketPath.data(), m_socketPath.size());
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    iovec part{const_cast<char*>(entry.data()), entry.size()};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (::sendmsg(m_socket.get(), &message, MSG_NOSIGNAL) >= 0)
        return true;
    if (errno != EMSGSIZE && errno != ENOBUFS)
        return false;
    // Larger than a datagram may be: the journal takes the entry as a sealed
    // memory file instead, passed along with an empty datagram.
    UniqueFd file(::memfd_create("leafshade-journal", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.isValid())
        return false;
    for (std::size_t written = 0; written < entry.size();) {
        ssize_t done = ::write(file.get(), entry.data() + written, entry.size() - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        written += static_cast<std::size_t>(done);
    }
    if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) < 0)
        return false;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_iov = nullptr;
    message.msg_iovlen = 0;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    int fd = file.get();
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return ::sendmsg(m_socket.get(), &message, MSG_NOSIGNAL) >= 0;
}

} // namespace leafshade
