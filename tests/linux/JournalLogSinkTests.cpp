/*
 * Checks the log sink against a test journal that listens on a Unix datagram socket in a temporary
 * directory. The journal must be bound before the sink writes; after that, each write is paired
 * with one receive, which takes the entry from the datagram or from a passed memory file and
 * splits it into a map of fields. Comparing the map with what was logged covers both ways of
 * delivery and both ways of encoding a field. A last test writes where nobody listens.
 */
#include "Journal/JournalLogSink.h"
#include "LinuxTestSupport.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace leafshade;
using leafshade::testing::TempDir;

namespace {

// The journal's side: a datagram socket that reads entries the way journald
// does, from the datagram or from the memory file passed with it.
class FakeJournal {
public:
    explicit FakeJournal(const std::string& path)
        : m_socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds, and the zeroed struct supplies the
        // terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // After five seconds without an entry, receive() reports a failure instead of hanging.
        struct timeval timeout {
            5, 0
        };
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    std::map<std::string, std::string> receive() {
        std::string datagram(64 * 1024, '\0');
        iovec part{datagram.data(), datagram.size()};
        // Room for exactly one descriptor, aligned because the kernel's control header is read in
        // place.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t size = ::recvmsg(m_socket.get(), &message, MSG_CMSG_CLOEXEC);
        if (size < 0) {
            ADD_FAILURE() << "no entry: " << std::strerror(errno);
            return {};
        }
        datagram.resize(static_cast<std::size_t>(size));
        if (cmsghdr* header = CMSG_FIRSTHDR(&message); header && header->cmsg_type == SCM_RIGHTS) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
            // Receiving the message opened a new descriptor in this process, so it needs an owner
            // to close it.
            UniqueFd file(fd);
            EXPECT_TRUE(datagram.empty());
            EXPECT_EQ(::fcntl(file.get(), F_GET_SEALS) & F_SEAL_WRITE, F_SEAL_WRITE)
                << "journald wants it sealed";
            struct stat status {};
            ::fstat(file.get(), &status);
            datagram.resize(static_cast<std::size_t>(status.st_size));
            // Reads from offset 0 explicitly, because the file position is shared with the
            // sender's descriptor and may be at the end after its writes.
            EXPECT_EQ(::pread(file.get(), datagram.data(), datagram.size(), 0), status.st_size);
        }
        return parse(datagram);
    }

private:
    // Handles two forms of field: NAME=value on one line, or the name alone on a line, then an
    // eight-byte length, the value and a newline. The second form allows newlines in the value.
    static std::map<std::string, std::string> parse(const std::string& entry) {
        std::map<std::string, std::string> fields;
        std::size_t at = 0;
        while (at < entry.size()) {
            auto end = entry.find('\n', at);
            if (end == std::string::npos) {
                ADD_FAILURE() << "a field without its newline";
                break;
            }
            auto line = entry.substr(at, end - at);
            if (auto equals = line.find('='); equals != std::string::npos) {
                // Splits at the first equals sign, so the value may contain more of them.
                fields[line.substr(0, equals)] = line.substr(equals + 1);
                at = end + 1;
                continue;
            }
            std::uint64_t size = 0;
            if (end + 9 > entry.size()) {
                ADD_FAILURE() << "a field's length cut short";
                break;
            }
            // The length is little-endian, so the loop starts at the last byte. For the message
            // "first=line\nsecond line\n" the first byte is 23 and the rest are 0, giving 23.
            for (int byte = 7; byte >= 0; --byte)
                size = size << 8 | static_cast<unsigned char>(entry[end + 1 + byte]);
            if (end + 9 + size + 1 > entry.size() || entry[end + 9 + size] != '\n') {
                ADD_FAILURE() << "a field's value does not end where its length says";
                break;
            }
            fields[line] = entry.substr(end + 9, size);
            at = end + 9 + size + 1;
        }
        return fields;
    }

    UniqueFd m_socket;
};

TEST(JournalLogSink, EntriesReachTheJournalWithTheirFields) {
    TempDir dir;
    FakeJournal journal(dir.path() + "/socket");
    JournalLogSink sink(dir.path() + "/socket");
    struct Case {
        const char* name;
        LogLevel level;
        std::string message;
        const char* priority;
    };
    Case const cases[] = {
        {"one line", LogLevel::Info, "overlay on", "6"},
        {"lines and an equals sign", LogLevel::Error, "first=line\nsecond line\n", "3"},
        // More than a datagram holds: it goes as a memory file.
        {"larger than a datagram", LogLevel::Info, std::string(3 * 1024 * 1024, 'x') + "\nend", "6"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing and receiving can share one thread, since the socket queues the datagram until
        // it is read.
        sink.write(c.level, "Overlay", "state", c.message);
        auto fields = journal.receive();
        EXPECT_EQ(fields["MESSAGE"], c.message);
        EXPECT_EQ(fields["PRIORITY"], c.priority);
        EXPECT_EQ(fields["SYSLOG_IDENTIFIER"], "leafshade");
        EXPECT_EQ(fields["LEAFSHADE_SUBSYSTEM"], "Overlay");
        EXPECT_EQ(fields["LEAFSHADE_CATEGORY"], "state");
    }
}

TEST(JournalLogSink, NoJournalIsNoFailure) {
    TempDir dir;
    // Nothing is bound at this path. The test passes if creating the sink and writing to it both
    // return normally.
    JournalLogSink sink(dir.path() + "/nobody-listens");
    sink.write(LogLevel::Error, "Overlay", "state", "still written to standard error");
}

} // namespace
