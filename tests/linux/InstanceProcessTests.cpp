// End-to-end: the command line and the instance as separate processes, over
// the real socket, with the headless test host standing in for the desktop
// program (same command line, same server, a real AppState).

#include "Instance/InstancePaths.h"
#include "Instance/InstanceSocket.h"
#include "LinuxTestSupport.h"

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <numeric>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace leafshade;
using leafshade::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A file that cannot be opened gives an empty string, so the polling helpers below can start
// before the child has created its output file.
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The newline is stripped from each line and a final newline adds no empty entry, but an
// unfinished last line is still returned.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

void pauseBriefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

struct Ran {
    int exitCode;
    std::string out;
    std::string err;
};

// The child processes get `runtime` as their XDG_RUNTIME_DIR and `location()` looks in the same
// directory, so the command line, the instance and the raw connections of one test meet at one
// socket, apart from those of other tests.
struct InstanceProcessFixture : ::testing::Test {
    TempDir runtime;
    int spawned = 0;
    // Children the destructor has to end. Only processes not yet waited for belong here, because
    // the system may give a reaped pid to another process.
    std::vector<pid_t> running;

    // The body runs before the members are destroyed, so the listed children have exited while
    // `runtime` still exists. The wait has no time limit: a child must end on SIGTERM or the test
    // hangs here.
    ~InstanceProcessFixture() override {
        for (auto pid : running) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    struct Spawned {
        pid_t pid;
        std::string outPath;
        std::string errPath;
    };

    // Returns right after the fork, without waiting for the program to do anything. The caller has
    // to reap the child, either through `finish()` or by adding its pid to `running`. The counter
    // gives each call its own files: out0 and err0, then out1 and err1.
    Spawned spawn(std::vector<std::string> arguments) {
        auto index = std::to_string(spawned++);
        Spawned process{0, runtime.path() + "/out" + index, runtime.path() + "/err" + index};
        arguments.insert(arguments.begin(), LEAFSHADE_TEST_HOST);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
            // Output goes to files because they can be reread from the start while the child runs,
            // and because a child does not block on them for want of a reader, as it would on a
            // full pipe.
            int out = ::open(process.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(process.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            // The pointers refer to the strings in `arguments`, which must stay unchanged until
            // execv, and execv needs the closing null. Should it fail, `_exit` ends the child at
            // once, so it neither goes on running the parent's tests nor flushes buffers copied
            // from it.
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        process.pid = pid;
        return process;
    }

    // Reads the files only after the child has ended, so the output is complete. A child killed by
    // a signal has no exit code and is reported as -1. This reaps the child, so call it once per
    // process.
    Ran finish(const Spawned& process) {
        int status = 0;
        ::waitpid(process.pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(process.outPath),
                readFile(process.errPath)};
    }

    Ran run(std::vector<std::string> arguments) { return finish(spawn(std::move(arguments))); }

    // Starts the instance and waits until it serves.
    Spawned startInstance(std::vector<std::string> arguments = {}) {
        auto process = spawn(std::move(arguments));
        // Recorded before the wait, so that the destructor also ends an instance that never gets
        // ready.
        running.push_back(process.pid);
        waitForOutput(process, "ready\n");
        return process;
    }

    // Waits as long as it takes (within reason) for `text` in the output.
    bool waitForOutput(const Spawned& process, const std::string& text, size_t occurrences = 1) {
        // 3000 attempts with a pause of 20 ms make about a minute, plus the time spent reading. A
        // passing test leaves the loop as soon as the text shows up.
        for (int attempt = 0; attempt < 3000; ++attempt) {
            auto out = readFile(process.outPath);
            size_t found = 0;
            // Counts from the start of the file on each attempt, so `occurrences` is a total over
            // the child's whole life, not the number of new matches since the last call.
            for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
                ++found;
            if (found >= occurrences)
                return true;
            pauseBriefly();
        }
        return false;
    }
    bool waitForError(const Spawned& process, const std::string& text) {
        for (int attempt = 0; attempt < 3000; ++attempt) {
            if (readFile(process.errPath).find(text) != std::string::npos)
                return true;
            pauseBriefly();
        }
        return false;
    }

    // What the instance applied: its output without the bookkeeping lines.
    std::vector<std::string> applied(const Spawned& process) {
        std::vector<std::string> changes;
        for (auto const& line : linesOf(readFile(process.outPath))) {
            // Keeps the order in which the lines were printed, which is what the ordering checks
            // rely on. Lines such as "ready" match no prefix and fall away.
            if (line.starts_with("userEnabled") || line.starts_with("intensity") || line.starts_with("panel"))
                changes.push_back(line);
        }
        return changes;
    }

    // Throws std::bad_variant_access when the lookup gives anything but a location, which fails
    // the test at this point.
    InstanceLocation location() {
        return std::get<InstanceLocation>(locateInstance(runtime.path().c_str(), ::geteuid()));
    }
    // Lets a test send bytes the command line would not produce. A failed connection comes back as
    // an invalid descriptor, so callers check `isValid()` first.
    UniqueFd connectRaw() {
        auto connected = connectToInstance(location(), ::geteuid());
        return std::holds_alternative<UniqueFd>(connected) ? std::move(std::get<UniqueFd>(connected))
                                                           : UniqueFd();
    }
};

TEST_F(InstanceProcessFixture, StartsOnDemandThenForwardsURLsInOrder) {
    // No instance yet: this process becomes it and applies its URLs itself.
    auto host = startInstance({"ririvazuvire://on", "ririvazuvire://intensity?value=0.1"});
    EXPECT_THAT(applied(host), ElementsAre("userEnabled true", "intensity 0.100000001"));

    // The mixed list shows that an unknown command is skipped without failing the client or
    // stopping the URLs after it. The upper-case scheme is accepted, and the hexadecimal 0x1p-3 is
    // 1/8, hence 0.125.
    auto forwarded = run({"ririvazuvire://intensity?value=0.2", "ririvazuvire://brighter",
                          "RIRIVAZUVIRE://intensity?value=0x1p-3", "ririvazuvire://off"});
    EXPECT_EQ(forwarded.exitCode, 0) << forwarded.err;
    EXPECT_EQ(forwarded.out, "");
    // Read without polling: this holds only because the client does not exit before the instance
    // has applied its commands.
    EXPECT_THAT(applied(host), ElementsAre("userEnabled true", "intensity 0.100000001",
                                           "intensity 0.200000003", "intensity 0.125", "userEnabled false"));
    EXPECT_THAT(readFile(host.errPath),
                HasSubstr("error app.leafshade.Leafshade lifecycle: Ignored URL command: "
                          "unknownCommand\n"));

    // The shorthands go the same way.
    EXPECT_EQ(run({"toggle"}).exitCode, 0);
    // 5 is above the maximum and arrives as 0.449999988, the float nearest to 0.45. The `on` that
    // follows adds no line, since `toggle` has already switched the state from off to on.
    EXPECT_EQ(run({"intensity", "5"}).exitCode, 0);
    EXPECT_EQ(run({"on"}).exitCode, 0);
    EXPECT_THAT(applied(host), ElementsAre("userEnabled true", "intensity 0.100000001",
                                           "intensity 0.200000003", "intensity 0.125", "userEnabled false",
                                           "userEnabled true", "intensity 0.449999988"));

    // A plain start while one runs opens that one's panel.
    EXPECT_EQ(run({}).exitCode, 0);
    // Polls, so the test does not depend on the panel opening before the client exits.
    EXPECT_TRUE(waitForOutput(host, "panel 1\n"));
}

TEST_F(InstanceProcessFixture, StatusReportsTheRunningInstance) {
    auto none = run({"status"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "leafshade: Leafshade is not running.\n");
    // Asking for status never starts an instance.
    EXPECT_EQ(run({"status", "--json"}).exitCode, 1);

    startInstance({"ririvazuvire://on", "ririvazuvire://intensity?value=0.3"});
    auto json = run({"status", "--json"});
    // Stops here on failure, since parsing empty output would throw and hide the error text.
    ASSERT_EQ(json.exitCode, 0) << json.err;
    auto status = nlohmann::json::parse(json.out);
    EXPECT_EQ(status["userEnabled"], true);
    EXPECT_EQ(status["effectiveVisible"], true);
    EXPECT_EQ(status["statusText"], "Enabled");
    EXPECT_EQ(status["presetID"], "classic-matte");
    // The value passes through a float, so it is compared as one rather than with the double 0.3.
    EXPECT_FLOAT_EQ(status["intensity"].get<float>(), 0.3f);
    EXPECT_EQ(status["isExcludedAppActive"], false);
    EXPECT_EQ(status["isScheduleActive"], true);
    EXPECT_EQ(status["hotKeyBinding"], "control-option-p");
    EXPECT_EQ(status["hotKeyError"], nullptr);
    EXPECT_EQ(status["overlayWindowCount"], 1);
    EXPECT_EQ(status["overlayHeldBackReason"], nullptr);

    auto text = run({"status"});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_THAT(text.out, HasSubstr("statusText: Enabled\n"));
    // The percentage is the share of the maximum, 0.45: 0.3 / 0.45 is 0.667, shown as 67%.
    EXPECT_THAT(text.out, HasSubstr("intensity: 0.3 (67%)\n"));
    EXPECT_THAT(text.out, HasSubstr("overlayWindows: 1\n"));
    EXPECT_THAT(text.out, HasSubstr("overlayHeldBack: no\n"));
}

TEST_F(InstanceProcessFixture, TwoStartingAtOnceMakeOneInstanceAndLoseNothing) {
    // Both take their time starting, so the loser arrives while the winner is
    // still busy and has to wait in the socket's queue.
    auto first = spawn({"--startup-delay-ms", "300", "ririvazuvire://on"});
    auto second = spawn({"--startup-delay-ms", "300", "ririvazuvire://intensity?value=0.2"});
    int status = 0;
    // Which process wins is left open, so this takes whichever child ends first. The loser hands
    // over its URL and exits with 0, while the winner keeps running as the instance.
    pid_t ended = ::waitpid(-1, &status, 0);
    ASSERT_TRUE(ended == first.pid || ended == second.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto const& instance = ended == first.pid ? second : first;
    // Only the survivor is listed, because the wait above has already reaped the other.
    running.push_back(instance.pid);
    // The two commands may be applied in either order, so each is awaited on its own. One of them
    // came from the process that has exited.
    EXPECT_TRUE(waitForOutput(instance, "intensity 0.200000003\n"));
    EXPECT_TRUE(waitForOutput(instance, "userEnabled true\n"));
    EXPECT_THAT(readFile(ended == first.pid ? first.outPath : second.outPath), Not(HasSubstr("started")));
}

TEST_F(InstanceProcessFixture, BadPeersAreDroppedWithoutHarm) {
    // The short deadline lets the silent connection expire within the test.
    auto host = startInstance({"--read-deadline-ms", "500"});

    // A client that connects and says nothing stalls nobody.
    auto silent = connectRaw();
    ASSERT_TRUE(silent.isValid());
    EXPECT_EQ(run({"on"}).exitCode, 0);

    auto malformed = connectRaw();
    // Correctly framed and valid JSON, but `urls` is a string where a list belongs. Both bad
    // messages carry an `off`, so acting on either would show up in the applied changes below.
    auto garbage = InstanceProtocol::frame("{\"request\": \"openURLs\", \"urls\": \"ririvazuvire://off\"}");
    ASSERT_EQ(::send(malformed.get(), garbage.data(), garbage.size(), MSG_NOSIGNAL), ssize_t(garbage.size()));
    auto oversized = connectRaw();
    // The 70000 characters push the frame past the accepted length. The result of this send is not
    // checked, as the instance may close the connection before taking all of it.
    auto tooLong = InstanceProtocol::frame(InstanceProtocol::encode(
        InstanceRequest::openURLs({"ririvazuvire://off", std::string(70000, 'x')}).toJson()));
    ::send(oversized.get(), tooLong.data(), tooLong.size(), MSG_NOSIGNAL);

    EXPECT_TRUE(waitForError(host, "Dropped malformed instance message"));
    EXPECT_TRUE(waitForError(host, "Dropped instance message with invalid length"));
    // And the silent one is let go once its deadline passes.
    EXPECT_TRUE(waitForError(host, "Closed instance connection that sent nothing"));
    // A closed connection also counts as readable, so poll wakes up on it, and a recv result of 0
    // then means the instance closed its end.
    pollfd waiting{silent.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 60000), 1);
    char byte;
    EXPECT_EQ(::recv(silent.get(), &byte, 1, 0), 0);

    auto errors = linesOf(readFile(host.errPath));
    // Exactly two, so the valid clients were not dropped along with the bad ones.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](auto const& line) { return line.find("Dropped") != std::string::npos; }),
              2);
    EXPECT_THAT(applied(host), ElementsAre("userEnabled true"));
    EXPECT_EQ(run({"status"}).exitCode, 0);
}

// 10 clients at once, each sending 100 commands on its own connection without
// waiting for replies in between: every command arrives, in order per client.
TEST_F(InstanceProcessFixture, AThousandCommandsFromTenConcurrentClients) {
    auto host = startInstance();
    constexpr int clients = 10;
    constexpr int commandsPerClient = 100;
    // Distinct intensities below the maximum, so none is clamped:
    // (client * 100 + command + 1) / 100000.
    auto valueOf = [](int client, int command) {
        // Runs from 0.00001 for the first command of client 0 to 0.01 for the last of client 9, so
        // five decimals in the URL are enough to tell all values apart.
        return (client * commandsPerClient + command + 1) / 100000.0;
    };

    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread touches only its own element, so no lock is
    // needed.
    std::vector<int> acknowledged(clients, 0);
    for (int client = 0; client < clients; ++client) {
        // `client` is copied because the loop changes it. What is captured by reference outlives
        // the threads, which are joined below.
        threads.emplace_back([&, client] {
            auto fd = connectRaw();
            // A thread that gives up just returns. Its count then stays below 100 and the check
            // after the joins reports it.
            if (!fd.isValid())
                return;
            std::string stream;
            for (int command = 0; command < commandsPerClient; ++command) {
                char url[96];
                std::snprintf(url, sizeof url, "ririvazuvire://intensity?value=%.5f",
                              valueOf(client, command));
                stream += InstanceProtocol::frame(
                    InstanceProtocol::encode(InstanceRequest::openURLs({url}).toJson()));
            }
            size_t sent = 0;
            while (sent < stream.size()) {
                // send may take only part of the data, so the loop goes on from where it stopped.
                // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would
                // end the test program.
                auto written = ::send(fd.get(), stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
                if (written <= 0)
                    return;
                sent += static_cast<size_t>(written);
            }
            FrameReader reader;
            while (acknowledged[client] < commandsPerClient) {
                // Buffered frames are used up before the next recv, since one read can bring
                // several replies or only part of one.
                auto result = reader.next();
                if (result.status == FrameReader::Status::frame) {
                    if (nlohmann::json::parse(result.payload).value("ok", false))
                        ++acknowledged[client];
                    continue;
                }
                char buffer[4096];
                auto received = ::recv(fd.get(), buffer, sizeof buffer, 0);
                if (received <= 0)
                    return;
                reader.append(buffer, static_cast<size_t>(received));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_THAT(acknowledged, ::testing::Each(commandsPerClient));

    // Each reply comes after its command was applied, so all are in by now.
    std::vector<std::vector<int>> seen(clients);
    for (auto const& line : applied(host)) {
        ASSERT_TRUE(line.starts_with("intensity ")) << line;
        // Undoes `valueOf`, rounding away the float error. For "intensity 0.00342" the number
        // starts at position 10, gives 342 and then 341, which is client 3, command 41.
        auto code = static_cast<int>(std::lround(std::stod(line.substr(10)) * 100000.0)) - 1;
        seen[code / commandsPerClient].push_back(code % commandsPerClient);
    }
    // Comparing with 0 to 99 in sequence catches lost, repeated and reordered commands alike.
    std::vector<int> inOrder(commandsPerClient);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    for (int client = 0; client < clients; ++client)
        EXPECT_EQ(seen[client], inOrder) << "client " << client;
}

} // namespace
