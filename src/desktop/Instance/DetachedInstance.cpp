#include "Instance/DetachedInstance.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace leafshade {

namespace {

// This process's environment without a handover of its own (one it was
// given and did not take must never reach the next process).
std::vector<char*> environmentWithout() {
    // The result points into environ instead of copying it, so it must be used before the
    // environment changes. The "=" in each prefix keeps a variable whose longer name merely begins
    // the same way. No closing null is added: the callers append their own entries first.
    std::vector<char*> environment;
    std::string const descriptors = std::string(inheritedInstanceVariable) + "=";
    std::string const pending = std::string(pendingStartVariable) + "=";
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, descriptors.c_str(), descriptors.size()) != 0 &&
            std::strncmp(*entry, pending.c_str(), pending.size()) != 0)
            environment.push_back(*entry);
    }
    return environment;
}

// Marks every descriptor above standard error close-on-exec except `keep`:
// the new process must hold nothing of its caller's (a lock the caller's
// shell took, the write end of a pipe someone waits on). Safe between fork()
// and exec(): `fallback` lists what was open before the fork, for kernels
// without close_range.
void keepOnlyAcrossExec(const std::vector<int>& keep, const std::vector<int>& fallback) {
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd : fallback)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    for (int fd : keep)
        ::fcntl(fd, F_SETFD, 0);
}

// "LEAFSHADE_INSTANCE_FDS=<lock> <socket> [<display socket>...]".
std::string descriptorsVariable(const InstanceListener& listener) {
    std::string text = std::string(inheritedInstanceVariable) + "=";
    for (int fd : listener.handedOverFds())
        text += std::to_string(fd) + " ";
    text.pop_back();
    return text;
}

// The descriptors open now above standard error.
std::vector<int> openDescriptors() {
    std::vector<int> fds;
    DIR* directory = ::opendir("/proc/self/fd");
    if (!directory)
        return fds;
    int const own = ::dirfd(directory);
    while (auto* entry = ::readdir(directory)) {
        int fd = std::atoi(entry->d_name);
        if (fd > STDERR_FILENO && fd != own)
            fds.push_back(fd);
    }
    ::closedir(directory);
    return fds;
}

} // namespace

std::string encodePendingStart(const PendingStart& start) {
    auto requests = nlohmann::json::array();
    for (auto const& request : start.requests)
        requests.push_back(request.toJson());
    return InstanceProtocol::encode({{"requests", std::move(requests)}, {"atLogin", start.isLoginStart}});
}

std::optional<PendingStart> decodePendingStart(std::string_view text) {
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    auto requests = json.find("requests");
    auto atLogin = json.find("atLogin");
    if (requests == json.end() || !requests->is_array() || atLogin == json.end() || !atLogin->is_boolean())
        return std::nullopt;
    PendingStart start;
    start.isLoginStart = atLogin->get<bool>();
    for (auto const& request : *requests) {
        auto parsed = InstanceRequest::fromPayload(request.dump());
        if (!parsed)
            return std::nullopt;
        start.requests.push_back(std::move(*parsed));
    }
    return start;
}

std::string replaceWithInstanceProgram(InstanceListener& listener, const PendingStart& pending,
                                       const std::string& program,
                                       const std::vector<std::string>& arguments) {
    auto fds = descriptorsVariable(listener);
    auto start = std::string(pendingStartVariable) + "=" + encodePendingStart(pending);
    auto environment = environmentWithout();
    environment.push_back(fds.data());
    environment.push_back(start.data());
    environment.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The listener's descriptors survive the exec; nothing else of this
    // process's does, whoever opened it.
    auto const wereOpen = openDescriptors();
    keepOnlyAcrossExec(listener.handedOverFds(), wereOpen);
    ::execve(program.c_str(), argv.data(), environment.data());
    int const error = errno;
    // Nothing is passed on any more.
    for (int fd : wereOpen)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return "cannot start Leafshade (" + program + "): " + std::strerror(error);
}

ErrorOr<DetachedStart> startDetachedInstance(InstanceListener& listener, const std::string& executable) {
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return Error::fromErrno("cannot start Leafshade", errno);
    UniqueFd readEnd(errorPipe[0]);
    UniqueFd writeEnd(errorPipe[1]);
    // Everything the child needs is prepared here: after fork() it may only
    // make async-signal-safe calls.
    auto fds = descriptorsVariable(listener);
    auto const kept = listener.handedOverFds();
    std::string program = executable;
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return Error::fromErrno("cannot open /dev/null", errno);
    UniqueFd nullFd(devNull);

    auto environment = environmentWithout();
    environment.push_back(fds.data());
    environment.push_back(nullptr);
    auto const wereOpen = openDescriptors();

    pid_t pid = ::fork();
    if (pid < 0)
        return Error::fromErrno("cannot start Leafshade", errno);
    if (pid == 0) {
        ::setsid();
        ::dup2(nullFd.get(), STDIN_FILENO);
        ::dup2(nullFd.get(), STDOUT_FILENO);
        ::dup2(writeEnd.get(), STDERR_FILENO);
        // Writes to the pipe must never block or kill the instance if the
        // starting command is gone or slow to read.
        ::fcntl(STDERR_FILENO, F_SETFL, ::fcntl(STDERR_FILENO, F_GETFL) | O_NONBLOCK);
        ::signal(SIGPIPE, SIG_IGN);
        keepOnlyAcrossExec(kept, wereOpen);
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

std::optional<HandedOverInstance> takeInheritedInstance() {
    char const* value = std::getenv(inheritedInstanceVariable);
    if (!value) {
        ::unsetenv(pendingStartVariable);
        return std::nullopt;
    }
    HandedOverInstance handedOver;
    auto& inherited = handedOver.descriptors;
    std::vector<int> fds;
    bool isValid = true;
    for (char const* cursor = value; *cursor;) {
        char* end = nullptr;
        long fd = std::strtol(cursor, &end, 10);
        if (end == cursor || fd <= STDERR_FILENO || fd > INT_MAX ||
            ::fcntl(static_cast<int>(fd), F_GETFD) == -1) {
            isValid = false;
            break;
        }
        fds.push_back(static_cast<int>(fd));
        cursor = end;
        if (*cursor == ' ')
            ++cursor;
    }
    isValid = isValid && fds.size() >= 2;
    if (isValid) {
        inherited.lockFd = fds[0];
        inherited.socketFd = fds[1];
        inherited.displayFds.assign(fds.begin() + 2, fds.end());
    }
    if (char const* pending = std::getenv(pendingStartVariable)) {
        auto decoded = decodePendingStart(pending);
        isValid = isValid && decoded.has_value();
        if (decoded)
            handedOver.pending = std::move(*decoded);
        handedOver.isDetached = false;
    }
    // Never passed on to anything this process might start.
    ::unsetenv(inheritedInstanceVariable);
    ::unsetenv(pendingStartVariable);
    if (!isValid)
        return std::nullopt;
    return handedOver;
}

// Called once startup messages no longer matter to the starting command. Replacing stderr closes
// this process's copy of the pipe, which gives the reader its end of file. If /dev/null cannot be
// opened, both streams stay as they are.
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
        // Each round waits up to 100 ms and reads up to 4096 bytes, so 50 rounds end after about
        // five seconds at the latest, with 204800 bytes at most. A quiet 100 ms, the end of the
        // pipe or an error ends it sooner and keeps the text gathered so far.
        pollfd waiting{start.earlyErrors.get(), POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            break;
        char buffer[4096];
        auto received = ::read(start.earlyErrors.get(), buffer, sizeof buffer);
        if (received <= 0)
            break;
        text.append(buffer, static_cast<size_t>(received));
    }
    // Collects the child if it has already ended and does not wait if it is still running. The
    // test matters because waitpid() gives 0 and negative numbers the meaning of groups or any
    // child.
    if (start.pid > 0)
        ::waitpid(start.pid, nullptr, WNOHANG);
    return text;
}

} // namespace leafshade
