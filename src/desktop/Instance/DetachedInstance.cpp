#include "Instance/DetachedInstance.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace leafshade {

std::variant<DetachedStart, InstanceSocketError> startDetachedInstance(InstanceListener& listener,
                                                                       const std::string& executable) {
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return InstanceSocketError{std::string("cannot start Leafshade: ") + std::strerror(errno)};
    UniqueFd readEnd(errorPipe[0]);
    UniqueFd writeEnd(errorPipe[1]);
    // Everything the child needs is prepared here: after fork() it may only
    // make async-signal-safe calls.
    char fds[64];
    std::snprintf(fds, sizeof fds, "%s=%d %d", inheritedInstanceVariable, listener.lockFd(), listener.fd());
    std::string program = executable;
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return InstanceSocketError{std::string("cannot open /dev/null: ") + std::strerror(errno)};
    UniqueFd nullFd(devNull);

    std::vector<char*> environment;
    std::string const prefix = std::string(inheritedInstanceVariable) + "=";
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0)
            environment.push_back(*entry);
    }
    environment.push_back(fds);
    environment.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0)
        return InstanceSocketError{std::string("cannot start Leafshade: ") + std::strerror(errno)};
    if (pid == 0) {
        ::setsid();
        ::dup2(nullFd.get(), STDIN_FILENO);
        ::dup2(nullFd.get(), STDOUT_FILENO);
        ::dup2(writeEnd.get(), STDERR_FILENO);
        // Writes to the pipe must never block or kill the instance if the
        // starting command is gone or slow to read.
        ::fcntl(STDERR_FILENO, F_SETFL, ::fcntl(STDERR_FILENO, F_GETFL) | O_NONBLOCK);
        ::signal(SIGPIPE, SIG_IGN);
        ::fcntl(listener.lockFd(), F_SETFD, 0);
        ::fcntl(listener.fd(), F_SETFD, 0);
        char* argv[] = {program.data(), nullptr};
        ::execve(program.c_str(), argv, environment.data());
        char const message[] = "leafshade: cannot run the program again to start it\n";
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(127);
    }
    writeEnd = UniqueFd();
    // The new process holds the lock and the socket now.
    listener.handOver();
    return DetachedStart{pid, std::move(readEnd)};
}

std::optional<InheritedInstance> takeInheritedInstance() {
    char const* value = std::getenv(inheritedInstanceVariable);
    if (!value)
        return std::nullopt;
    InheritedInstance inherited;
    int consumed = 0;
    bool const isValid =
        std::sscanf(value, "%d %d%n", &inherited.lockFd, &inherited.socketFd, &consumed) == 2 &&
        value[consumed] == '\0' && inherited.lockFd > STDERR_FILENO && inherited.socketFd > STDERR_FILENO &&
        ::fcntl(inherited.lockFd, F_GETFD) != -1 && ::fcntl(inherited.socketFd, F_GETFD) != -1;
    // Never passed on to anything this process might start.
    ::unsetenv(inheritedInstanceVariable);
    if (!isValid)
        return std::nullopt;
    return inherited;
}

void finishDetachedStart() {
    int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0)
        return;
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::close(devNull);
}

std::string readEarlyErrors(DetachedStart& start) {
    std::string text;
    if (!start.earlyErrors.isValid())
        return text;
    // The process has failed or is about to: give it a moment to finish
    // saying why.
    for (int round = 0; round < 50; ++round) {
        pollfd waiting{start.earlyErrors.get(), POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            break;
        char buffer[4096];
        auto received = ::read(start.earlyErrors.get(), buffer, sizeof buffer);
        if (received <= 0)
            break;
        text.append(buffer, static_cast<size_t>(received));
    }
    if (start.pid > 0)
        ::waitpid(start.pid, nullptr, WNOHANG);
    return text;
}

} // namespace leafshade
