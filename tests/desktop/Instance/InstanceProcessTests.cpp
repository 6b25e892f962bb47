// End-to-end: the command line and the instance as separate processes, over
// the real socket, with the headless test host standing in for the desktop
// program (same command line, same server, a real AppState).

#include "Instance/InstancePaths.h"
#include "Instance/InstanceSocket.h"
#include "State/AppState.h"
#include "support/ChildProcess.h"
#include "support/LinuxTestSupport.h"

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
using leafshade::testing::waitForChild;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A file that can't be opened gives an empty string, not an error. The polling loops rely on this
// while a child has not yet created its output file, and isGone reads it as "no such process".
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The newline that ends the last line adds no empty entry: "a\nb\n" gives two lines. Tests can
// therefore compare the size with the number of lines printed.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The step of every polling loop here. 3000 attempts of 20 ms make a limit of at least a minute.
void pauseBriefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// How a finished process ended. exitCode is -1 if a signal ended it, a value no normal exit can
// give.
struct Ran {
    int exitCode;
    std::string out;
    std::string err;
};

// Each test gets a runtime folder of its own, so its processes meet only the instance that the
// same test started. runtime is declared before runtimeFolder because the initial value of the
// second is read from the first.
struct InstanceProcessFixture : ::testing::Test {
    TempDir runtime;
    // The runtime folder the next process is given.
    std::string runtimeFolder = runtime.path();
    // Numbers the output files (out0 and err0, out1 and err1, and so on), so no two processes of a
    // test write to the same one.
    int spawned = 0;
    // Pids the destructor signals and waits for. A test that has reaped one itself takes it out
    // again, since the kernel may give a reaped pid to an unrelated process.
    std::vector<pid_t> running;

    // Runs even when an ASSERT has left the test body early, so a failed test leaves none of its
    // registered instances behind. The members are still alive here, so the instances end before
    // the runtime folder object is destroyed.
    ~InstanceProcessFixture() override {
        for (auto pid : running) {
            ::kill(pid, SIGTERM);
            waitForChild(pid, nullptr);
        }
    }

    struct Spawned {
        pid_t pid;
        std::string outPath;
        std::string errPath;
    };

    // In the foreground the spawned process itself becomes the instance, so its pid and output
    // files are the instance's. Detached, the instance is a different process from the command
    // that started it.
    enum class Start {
        foreground,
        detached,
    };

    // Starts the host program and returns at once, without waiting for it. The arguments are taken
    // by value because the program path is put in front and execv wants pointers to writable
    // characters.
    Spawned spawn(std::vector<std::string> arguments, Start start = Start::foreground) {
        auto index = std::to_string(spawned++);
        // The paths are fixed before the fork, so parent and child agree on them without further
        // communication.
        Spawned process{0, runtime.path() + "/out" + index, runtime.path() + "/err" + index};
        arguments.insert(arguments.begin(), LEAFSHADE_TEST_HOST);
        // The environment changes below happen in the child's copy only. The test process keeps
        // its own variables, and the next spawn starts from them again.
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
            // No display: an instance also answers on its display's address,
            // and this one must meet only the test's own.
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            if (start == Start::foreground)
                ::setenv("LEAFSHADE_FOREGROUND", "1", 1);
            else
                ::unsetenv("LEAFSHADE_FOREGROUND");
            // The child creates the files itself, so just after spawn returns they may not exist
            // yet. Opening them here also keeps the parent from holding descriptors to them.
            int out = ::open(process.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(process.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            // The pointers refer to the strings in arguments, which must not change or go away
            // before execv.
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            // execv finds the end of the list by this null pointer.
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Only the parent gets here. The child has become the host program or left through _exit,
        // which skips the exit handlers it copied from the test process; finish then reports 127.
        process.pid = pid;
        return process;
    }

    // Waits first and reads afterwards, so the output is complete. It reaps the process, so it can
    // be called only once for each one.
    Ran finish(const Spawned& process) {
        int status = 0;
        waitForChild(process.pid, &status);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(process.outPath),
                readFile(process.errPath)};
    }

    // Blocks until the command has ended, so two runs in a row never overlap.
    Ran run(std::vector<std::string> arguments, Start start = Start::foreground) {
        return finish(spawn(std::move(arguments), start));
    }

    // Starts the instance and waits until it serves.
    Spawned startInstance(std::vector<std::string> arguments = {}) {
        auto process = spawn(std::move(arguments));
        // Registered before the wait, so the destructor also ends an instance that never reports
        // being ready.
        running.push_back(process.pid);
        waitForOutput(process, "ready\n");
        return process;
    }

    // Waits as long as it takes (within reason) for `text` in the output.
    bool waitForOutput(const Spawned& process, const std::string& text, size_t occurrences = 1) {
        // The whole file is read again on each attempt, so text written before the call counts
        // too.
        for (int attempt = 0; attempt < 3000; ++attempt) {
            auto out = readFile(process.outPath);
            size_t found = 0;
            // The search goes on one character after the last match, so overlapping matches count
            // separately: "aa" occurs twice in "aaa".
            for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
                ++found;
            if (found >= occurrences)
                return true;
            pauseBriefly();
        }
        return false;
    }
    // Looks through everything written to the error file so far, so messages can be awaited in a
    // different order from the one they were written in.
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
            // Lines such as "ready" and "stopped" fall away here. The rest keep the order they
            // were written in, which the ElementsAre checks depend on.
            if (line.starts_with("userEnabled") || line.starts_with("intensity") || line.starts_with("panel"))
                changes.push_back(line);
        }
        return changes;
    }

    // Derived from runtime and not from runtimeFolder: even after a test has pointed runtimeFolder
    // elsewhere, this still names the instance in the fixture's own folder.
    InstanceLocation location() { return locateInstance(runtime.path().c_str(), ::geteuid()).value(); }
    // Opens a bare connection to the instance, past the command line, so a test can send any bytes
    // it likes. When no connection comes about, the result is an invalid descriptor, which callers
    // check with isValid.
    UniqueFd connectRaw() {
        auto connected = connectToInstance(location(), ::geteuid());
        if (!connected || !std::holds_alternative<UniqueFd>(connected.value()))
            return UniqueFd();
        return std::move(std::get<UniqueFd>(connected.value()));
    }
};

TEST_F(InstanceProcessFixture, StartsOnDemandThenForwardsURLsInOrder) {
    // No instance yet: this process becomes it and applies its URLs itself.
    auto host = startInstance({"ririvazuvire://on", "ririvazuvire://intensity?value=0.1"});
    // Read without waiting, so this also expects the URLs given at the start to be applied before
    // "ready" is printed. The value is held as a float and printed with nine digits, hence
    // 0.100000001 for 0.1.
    EXPECT_THAT(applied(host), ElementsAre("userEnabled true", "intensity 0.100000001"));

    // The rejected URL is named at the door; the others are applied in
    // order, and the command exits with 2.
    auto forwarded = run({"ririvazuvire://intensity?value=0.2", "ririvazuvire://brighter",
                          "RIRIVAZUVIRE://intensity?value=0x1p-3", "ririvazuvire://off"});
    EXPECT_EQ(forwarded.exitCode, 2) << forwarded.err;
    EXPECT_EQ(forwarded.out, "");
    EXPECT_EQ(forwarded.err,
              "leafshade: ignored URL ririvazuvire://brighter: no such command (the commands are "
              "on, off, toggle and intensity)\n");
    // The output file grows through the whole test, so each check lists the earlier changes again.
    // 0x1p-3 is hexadecimal for 1/8, or 0.125, and the scheme in capitals is accepted as well.
    EXPECT_THAT(applied(host), ElementsAre("userEnabled true", "intensity 0.100000001",
                                           "intensity 0.200000003", "intensity 0.125", "userEnabled false"));

    // The shorthands go the same way.
    EXPECT_EQ(run({"toggle"}).exitCode, 0);
    // 5 is above the maximum of 0.45, so the maximum is applied. It is printed as 0.449999988, the
    // float nearest to 0.45.
    EXPECT_EQ(run({"intensity", "5"}).exitCode, 0);
    // The toggle has already switched it on, so this command succeeds but adds no line: the list
    // below ends with the intensity.
    EXPECT_EQ(run({"on"}).exitCode, 0);
    EXPECT_THAT(applied(host), ElementsAre("userEnabled true", "intensity 0.100000001",
                                           "intensity 0.200000003", "intensity 0.125", "userEnabled false",
                                           "userEnabled true", "intensity 0.449999988"));

    // A plain start while one runs opens that one's panel.
    EXPECT_EQ(run({}).exitCode, 0);
    // Polled, so the check holds even if the panel line is written after the command has exited.
    EXPECT_TRUE(waitForOutput(host, "panel 1\n"));
}

// Only userEnabled and intensity are set here. The other values are what a fresh instance reports,
// so a changed default shows up in this test.
TEST_F(InstanceProcessFixture, StatusReportsTheRunningInstance) {
    auto none = run({"status"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "leafshade: Leafshade is not running.\n");
    // Asking for status never starts an instance.
    EXPECT_EQ(run({"status", "--json"}).exitCode, 1);

    startInstance({"ririvazuvire://on", "ririvazuvire://intensity?value=0.3"});
    // The status comes from a second process that asks the running instance, so these checks cover
    // the reply on its way through the socket as well as the state behind it.
    auto json = run({"status", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    auto status = nlohmann::json::parse(json.out);
    EXPECT_EQ(status["userEnabled"], true);
    EXPECT_EQ(status["effectiveVisible"], true);
    EXPECT_EQ(status["statusText"], "Enabled");
    EXPECT_EQ(status["presetID"], "classic-matte");
    EXPECT_EQ(status["presetName"], "Soft Wove");
    // Compared as floats, because 0.3 has no exact binary form and the double in the JSON comes
    // from a float.
    EXPECT_FLOAT_EQ(status["intensity"].get<float>(), 0.3f);
    EXPECT_EQ(status["isExcludedAppActive"], false);
    // True although scheduleEnabled is false further down: a schedule that is switched off does
    // not hold the overlay back.
    EXPECT_EQ(status["isScheduleActive"], true);
    EXPECT_EQ(status["hotKeyBinding"], "ctrl+alt+p");
    EXPECT_EQ(status["hotKeyError"], nullptr);
    EXPECT_EQ(status["overlayWindowCount"], 1);
    EXPECT_EQ(status["overlayHeldBackReason"], nullptr);

    EXPECT_EQ(status["backend"], "headless");
    EXPECT_EQ(status["followsFrontmostApplication"], true);
    EXPECT_EQ(status["hasGlobalShortcut"], true);
    EXPECT_EQ(status["scheduleEnabled"], false);
    EXPECT_EQ(status["nextTransition"], nullptr);

    auto text = run({"status"});
    ASSERT_EQ(text.exitCode, 0);
    // The percentage is the share of the maximum intensity, not the raw value: 0.3 / 0.45 is
    // 0.667, shown as 67%.
    EXPECT_EQ(text.out, "Overlay: on\n"
                        "Texture: Soft Wove (classic-matte), intensity 67%\n"
                        "Schedule: off\n"
                        "Shortcut: Ctrl+Alt+P\n"
                        "Full screen: the overlay stays above full-screen windows\n"
                        "Excluded applications: none\n");
}

TEST_F(InstanceProcessFixture, TwoStartingAtOnceMakeOneInstanceAndLoseNothing) {
    // Both take their time starting, so the loser arrives while the winner is
    // still busy and has to wait in the socket's queue.
    auto first = spawn({"--startup-delay-ms", "300", "ririvazuvire://on"});
    auto second = spawn({"--startup-delay-ms", "300", "ririvazuvire://intensity?value=0.2"});
    int status = 0;
    // Waits for whichever child ends first. That has to be the loser, which hands its URL over and
    // exits, while the winner goes on serving.
    pid_t ended = waitForChild(-1, &status);
    ASSERT_TRUE(ended == first.pid || ended == second.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto const& instance = ended == first.pid ? second : first;
    // spawn registers nothing, so the winner is added by hand. The loser has been reaped already
    // and must stay out.
    running.push_back(instance.pid);
    // Which of the two wins is left to chance, and with it the order of the two changes, so each
    // is awaited on its own.
    EXPECT_TRUE(waitForOutput(instance, "intensity 0.200000003\n"));
    EXPECT_TRUE(waitForOutput(instance, "userEnabled true\n"));
    // The loser must never have become an instance itself, not even for a moment before giving
    // way.
    EXPECT_THAT(readFile(ended == first.pid ? first.outPath : second.outPath), Not(HasSubstr("started")));
}

TEST_F(InstanceProcessFixture, BadPeersAreDroppedWithoutHarm) {
    // A short deadline, so that the silent connection below is closed within the test's time.
    auto host = startInstance({"--read-deadline-ms", "500"});

    // A client that connects and says nothing stalls nobody.
    auto silent = connectRaw();
    ASSERT_TRUE(silent.isValid());
    EXPECT_EQ(run({"on"}).exitCode, 0);

    auto malformed = connectRaw();
    // The frame and its JSON are well formed, but urls is a string where a list belongs. It names
    // the off URL, so applying it after all would show up in the list of changes.
    auto garbage = InstanceProtocol::frame("{\"request\": \"openURLs\", \"urls\": \"ririvazuvire://off\"}");
    ASSERT_EQ(::send(malformed.get(), garbage.data(), garbage.size(), MSG_NOSIGNAL), ssize_t(garbage.size()));
    auto oversized = connectRaw();
    // The 70000 characters push the message over the accepted length. The first URL is a valid
    // one, so a partly applied message would show as a switch to off. MSG_NOSIGNAL keeps a send on
    // a closed connection from ending the test with SIGPIPE.
    auto tooLong = InstanceProtocol::frame(InstanceProtocol::encode(
        InstanceRequest::openURLs({"ririvazuvire://off", std::string(70000, 'x')}).toJson()));
    ::send(oversized.get(), tooLong.data(), tooLong.size(), MSG_NOSIGNAL);

    EXPECT_TRUE(waitForError(host, "Dropped malformed instance message"));
    EXPECT_TRUE(waitForError(host, "Dropped instance message with invalid length"));
    // And the silent one is let go once its deadline passes.
    EXPECT_TRUE(waitForError(host, "Closed instance connection that sent nothing"));
    pollfd waiting{silent.get(), POLLIN, 0};
    // The limit of one minute keeps the recv below from blocking forever if the connection is
    // never closed.
    ASSERT_EQ(::poll(&waiting, 1, 60000), 1);
    char byte;
    // Zero bytes from recv means that the other side closed the connection in an orderly way,
    // without sending anything first.
    EXPECT_EQ(::recv(silent.get(), &byte, 1, 0), 0);

    auto errors = linesOf(readFile(host.errPath));
    // Exactly two: one for each bad message. The silent client is reported in other words and must
    // not be counted as dropped.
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
        // Client 0 starts at 0.00001 and client 9 ends at 1000 / 100000, or 0.01, far below the
        // maximum of 0.45. The + 1 keeps the first value above zero.
        return (client * commandsPerClient + command + 1) / 100000.0;
    };

    std::vector<std::thread> threads;
    // One element for each thread, created up front. No thread touches another's element and the
    // vector never grows, so no lock is needed.
    std::vector<int> acknowledged(clients, 0);
    for (int client = 0; client < clients; ++client) {
        // client is copied, since the loop variable changes while the threads run. Everything else
        // is shared by reference and outlives the joins below.
        threads.emplace_back([&, client] {
            auto fd = connectRaw();
            // Any early return in this thread leaves its count short, which the check after the
            // joins reports.
            if (!fd.isValid())
                return;
            std::string stream;
            for (int command = 0; command < commandsPerClient; ++command) {
                char url[96];
                // Five decimals hold steps of 1/100000 exactly, so no two commands end up with the
                // same text.
                std::snprintf(url, sizeof url, "ririvazuvire://intensity?value=%.5f",
                              valueOf(client, command));
                // All frames go into one buffer, so a single read by the instance may hold many of
                // them and may end in the middle of one.
                stream += InstanceProtocol::frame(
                    InstanceProtocol::encode(InstanceRequest::openURLs({url}).toJson()));
            }
            size_t sent = 0;
            while (sent < stream.size()) {
                // send may take only part of the data, so the loop goes on from the first byte not
                // yet sent.
                auto written = ::send(fd.get(), stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
                if (written <= 0)
                    return;
                sent += static_cast<size_t>(written);
            }
            FrameReader reader;
            while (acknowledged[client] < commandsPerClient) {
                // Replies already buffered are used up before the next recv. One recv can bring
                // several, and waiting for more while a complete one lies in the reader could
                // block for good.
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
        // Reverses valueOf. For 0.00235 this gives 235 - 1 = 234, which is client 2, command 34.
        // Rounding to the nearest whole number absorbs the small error of the printed float.
        auto code = static_cast<int>(std::lround(std::stod(line.substr(10)) * 100000.0)) - 1;
        seen[code / commandsPerClient].push_back(code % commandsPerClient);
    }
    // Equality with 0 to 99 shows at once that nothing was lost, doubled or reordered for a
    // client. How the clients interleave is left open.
    std::vector<int> inOrder(commandsPerClient);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    for (int client = 0; client < clients; ++client)
        EXPECT_EQ(seen[client], inOrder) << "client " << client;
}

// Asks through a separate command, as a user would. If that fails, the failure is recorded and
// null JSON is returned, in which looking up a key gives null.
nlohmann::json statusOf(InstanceProcessFixture& fixture) {
    auto ran = fixture.run({"status", "--json"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    return ran.exitCode == 0 ? nlohmann::json::parse(ran.out) : nlohmann::json();
}

// Each command against the real instance: its exit status, what it prints,
// and what the instance holds afterwards. Refused input changes nothing.
TEST_F(InstanceProcessFixture, CommandsChangeWhatTheySayAndRefusalsChangeNothing) {
    startInstance();
    // One command line and what must follow from it. out is the start of the output and err a part
    // of the error text; when either is empty, nothing may be printed there. key and value name
    // one field of the status afterwards.
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string err;
        std::string key;
        nlohmann::json value;
    };
    // The rows run in order against one instance and build on each other: "remove 3" is refused
    // because the rows before it added two ranges. Times become minutes of the day, so 22:00 is 22
    // * 60 = 1320, and an end before the start runs past midnight. Intensities are floats widened
    // to double, because 0.18f and 0.18 differ as doubles.
    const Case cases[] = {
        {{"intensity", "50%"},
         0,
         "",
         "",
         "intensity",
         static_cast<double>(0.5f * AppState::maximumIntensity)},
        {{"intensity", "150%"},
         0,
         "",
         "150% is above the maximum; the intensity is set to 100%",
         "intensity",
         static_cast<double>(AppState::maximumIntensity)},
        {{"intensity", "-1"}, 0, "", "-1 is below 0; the intensity is set to 0", "intensity", 0.0},
        {{"intensity", "0.5"},
         0,
         "",
         "0.5 is above the maximum; the intensity is set to 0.45",
         "intensity",
         static_cast<double>(AppState::maximumIntensity)},
        {{"intensity", "40"},
         0,
         "",
         "40 is above the maximum",
         "intensity",
         static_cast<double>(AppState::maximumIntensity)},
        {{"intensity", "0.18"}, 0, "", "", "intensity", static_cast<double>(0.18f)},
        {{"preset", "SOFT WOVE"}, 0, "", "", "presetID", "classic-matte"},
        {{"preset", "Cold Press"}, 0, "", "", "presetID", "painters-press"},
        {{"preset", "newsprint"}, 0, "", "", "presetID", "newsprint"},
        {{"preset", "news print"}, 2, "", "unknown preset \"news print\"", "presetID", "newsprint"},
        {{"schedule", "add", "22:00", "06:00"},
         0,
         "Added range 1: ",
         "",
         "scheduleRanges",
         {{{"startMinutes", 1320}, {"endMinutes", 360}, {"text", "22:00\u201306:00"}}}},
        {{"schedule", "add", "9:00", "17:00"},
         0,
         "Added range 2: ",
         "",
         "scheduleRanges",
         {{{"startMinutes", 1320}, {"endMinutes", 360}, {"text", "22:00\u201306:00"}},
          {{"startMinutes", 540}, {"endMinutes", 1020}, {"text", "09:00\u201317:00"}}}},
        {{"schedule", "on"}, 0, "", "", "scheduleEnabled", true},
        {{"schedule", "remove", "3"},
         2,
         "",
         "there is no range 3 (the ranges are numbered 1 to 2)",
         "scheduleRanges",
         {{{"startMinutes", 1320}, {"endMinutes", 360}, {"text", "22:00\u201306:00"}},
          {{"startMinutes", 540}, {"endMinutes", 1020}, {"text", "09:00\u201317:00"}}}},
        {{"schedule", "remove", "1"},
         0,
         "Removed range 1: ",
         "",
         "scheduleRanges",
         {{{"startMinutes", 540}, {"endMinutes", 1020}, {"text", "09:00\u201317:00"}}}},
        {{"schedule", "off"}, 0, "", "", "scheduleEnabled", false},
        {{"shortcut", "Super+Shift+P"},
         0,
         "Global shortcut: Super+Shift+P",
         "",
         "hotKeyBinding",
         "super+shift+p"},
        {{"shortcut"}, 0, "super+shift+p\n", "", "hotKeyBinding", "super+shift+p"},
        {{"shortcut", "p"},
         2,
         "",
         "\"p\" is not a shortcut: P needs Ctrl, Alt or Super",
         "hotKeyBinding",
         "super+shift+p"},
        {{"shortcut", "ctrl+f13+p"}, 2, "", "names more than one key", "hotKeyBinding", "super+shift+p"},
        {{"shortcut", "Ctrl+Shift+F12"},
         0,
         "Global shortcut: Ctrl+Shift+F12",
         "",
         "hotKeyBinding",
         "ctrl+shift+f12"},
        {{"shortcut"}, 0, "ctrl+shift+f12\n", "", "hotKeyBinding", "ctrl+shift+f12"},
        {{"shortcut", "control-option-p"},
         0,
         "Global shortcut: Ctrl+Alt+P",
         "",
         "hotKeyBinding",
         "ctrl+alt+p"},
        {{"shortcut", "none"}, 0, "Global shortcut: None", "", "hotKeyBinding", "none"},
        {{"off"}, 0, "", "", "userEnabled", false},
        {{"toggle"}, 0, "", "", "userEnabled", true},
        {{"on", "please"}, 2, "", "\"on\" takes no arguments", "userEnabled", true},
        {{"ririvazuvire://off", "ririvazuvire://intensity?value=1e99"},
         2,
         "",
         "ignored URL ririvazuvire://intensity?value=1e99: the intensity is not a number",
         "userEnabled",
         false},
    };
    for (auto const& c : cases) {
        auto ran = run(c.arguments);
        std::string label = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
        EXPECT_EQ(ran.exitCode, c.exitCode) << label << ": " << ran.err;
        if (c.out.empty())
            EXPECT_EQ(ran.out, "") << label;
        else
            EXPECT_THAT(ran.out, ::testing::StartsWith(c.out)) << label;
        if (c.err.empty())
            EXPECT_EQ(ran.err, "") << label;
        else
            EXPECT_THAT(ran.err, HasSubstr(c.err)) << label;
        // Checked after refusals too, where value is what an earlier row left behind.
        EXPECT_EQ(statusOf(*this)[c.key], c.value) << label;
    }

    // The catalogue, with the selected preset marked once.
    auto presets = run({"presets"});
    EXPECT_EQ(presets.exitCode, 0);
    auto lines = linesOf(presets.out);
    // One line for each preset, with tabs between id, name and description. The selected one has a
    // further field at the end.
    EXPECT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "classic-matte\tSoft Wove\tSmooth, even-milled finish");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](auto const& line) { return line.ends_with("\tselected"); }),
              1);
    EXPECT_THAT(presets.out, HasSubstr("\nnewsprint\t"));
    // newsprint is still the selected one, because the row that asked for "news print" was
    // refused.
    EXPECT_THAT(
        *std::find_if(lines.begin(), lines.end(), [](auto const& l) { return l.starts_with("newsprint\t"); }),
        ::testing::EndsWith("\tselected"));

    auto schedule = run({"schedule"});
    EXPECT_EQ(schedule.exitCode, 0);
    // The 09:00 range was added as number 2 and moved up to 1 when the first was removed.
    EXPECT_THAT(schedule.out, ::testing::StartsWith("Schedule: off\n1  "));
    EXPECT_THAT(schedule.out, HasSubstr("Next change: none\n"));

    // Any process of the user may send anything: the instance checks the
    // arguments of each command itself and changes nothing on a bad one.
    auto before = statusOf(*this);
    // Each request is paired with the flag its refusal must carry. They go straight to the socket,
    // past the checks of the command line. In the first, for example, 2000 lies beyond the 1440
    // minutes of a day; the second has the times as text, where the instance wants numbers.
    const std::pair<InstanceRequest, const char*> rogue[] = {
        {InstanceRequest::named("schedule.add", {0, 2000}), "badInput"},
        {InstanceRequest::named("schedule.add", {"09:00", "17:00"}), "badInput"},
        {InstanceRequest::named("schedule.remove", {0}), "badInput"},
        {InstanceRequest::named("schedule.enable", {"yes"}), "badInput"},
        {InstanceRequest::named("preset.set", {3}), "badInput"},
        {InstanceRequest::named("preset.set", {"no-such"}), "badInput"},
        {InstanceRequest::named("preset.set", nlohmann::json::object()), "badInput"},
        {InstanceRequest::named("exclude.add", {"", "Game", nullptr}), "badInput"},
        {InstanceRequest::named("exclude.add", {"org.example.Game", nullptr}), "badInput"},
        {InstanceRequest::named("exclude.add", {"org.example.Game", "Game", 3}), "badInput"},
        {InstanceRequest::named("exclude.add", {"org.example.Game", "Game"}), "badInput"},
        {InstanceRequest::named("exclude.remove", {""}), "badInput"},
        {InstanceRequest::named("exclude.remove"), "badInput"},
        {InstanceRequest::named("shortcut.set", {"q"}), "badInput"},
        {InstanceRequest::named("shortcut.set"), "badInput"},
        {InstanceRequest::named("overlay.on", {true}), "badInput"},
        {InstanceRequest::named("overlay.intensity", {"0.2"}), "badInput"},
        {InstanceRequest::named("overlay.intensity"), "badInput"},
        {InstanceRequest::named("overlay.onn"), "unknownCommand"},
        // Only the program built with the test hooks adds the desktop
        // tests' requests.
        {InstanceRequest::named("test.stats"), "unknownCommand"},
        {InstanceRequest::named("brighten"), "unknownCommand"},
    };
    for (auto const& [request, marker] : rogue) {
        auto fd = connectRaw();
        auto reply = exchangeRequest(fd.get(), request, std::chrono::seconds(20));
        ASSERT_TRUE(reply) << request.command << ": " << reply.error().message();
        auto const& json = reply.value();
        // The defaults are chosen to fail: a reply without "ok" counts as true here, and one
        // without the marker counts as false below, so a missing field can't pass as a refusal.
        EXPECT_EQ(json.value("ok", true), false) << json;
        EXPECT_EQ(json.value(marker, false), true) << json;
    }
    auto after = statusOf(*this);
    before.erase("nextTransition");
    after.erase("nextTransition");
    // Everything but nextTransition has to match, so a bad request that altered any other field of
    // the status is noticed.
    EXPECT_EQ(after, before);
}

TEST_F(InstanceProcessFixture, WithoutAnInstancePresetsStillListAndNothingStarts) {
    // Run detached, so that a command which did start an instance would return and leave it
    // behind, to be found by the lock check at the end.
    auto presets = run({"presets"}, Start::detached);
    EXPECT_EQ(presets.exitCode, 0) << presets.err;
    EXPECT_EQ(linesOf(presets.out).size(), 18u);
    // The catalogue is known without an instance, but which preset is selected is not.
    EXPECT_THAT(presets.out, Not(HasSubstr("selected")));
    auto quit = run({"quit"}, Start::detached);
    // Having nothing to quit counts as success, while schedule needs a running instance and exits
    // with 1.
    EXPECT_EQ(quit.exitCode, 0);
    EXPECT_EQ(quit.err, "leafshade: Leafshade is not running; nothing to quit.\n");
    auto schedule = run({"schedule"}, Start::detached);
    EXPECT_EQ(schedule.exitCode, 1);
    EXPECT_FALSE(isInstanceLockHeld(location()));
}

// Reads the process state from /proc, since waitpid works only for children. The state letter
// follows the name in parentheses, as in "123 (name) Z 1", so ") Z " marks a zombie.
bool isGone(pid_t pid) {
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // Gone, or a zombie waiting for whoever adopted it.
    return stat.empty() || stat.find(") Z ") != std::string::npos;
}

// A command with no instance running starts one in its own session and
// returns once the command is applied; the instance keeps none of the
// command's streams (a caller reading them, as $(...) or xdg-open's parent
// does, sees them end) and outlives it until asked to quit.
TEST_F(InstanceProcessFixture, ADetachedStartReturnsAndTheInstanceOutlivesIt) {
    // A pipe and not the output files of spawn: reading ends only when every copy of the write end
    // is closed. An instance that had kept the command's output would hold the pipe open. The
    // parent has to close its own copy for the same reason.
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    auto started = std::chrono::steady_clock::now();
    pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("LEAFSHADE_FOREGROUND");
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::execl(LEAFSHADE_TEST_HOST, LEAFSHADE_TEST_HOST, "intensity", "0.3", nullptr);
        ::_exit(127);
    }
    ::close(output[1]);
    std::string said;
    bool ended = false;
    // Waits up to 100 ms a round, so about a minute of silence is allowed. A round that times out
    // is simply tried again.
    for (int round = 0; round < 600 && !ended; ++round) {
        pollfd waiting{output[0], POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        char buffer[512];
        auto received = ::read(output[0], buffer, sizeof buffer);
        // A read of zero bytes is the end of the pipe: the starter and the instance have both let
        // go of it.
        if (received <= 0)
            ended = true;
        else
            said.append(buffer, static_cast<size_t>(received));
    }
    ::close(output[0]);
    // Printed further down for information only; no limit is checked.
    auto took = std::chrono::steady_clock::now() - started;
    int status = 0;
    ASSERT_EQ(waitForChild(starter, &status), starter);
    EXPECT_TRUE(ended) << "the output of the starting command never ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_EQ(said, "");
    std::printf("detached start returned after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    auto status1 = statusOf(*this);
    ASSERT_TRUE(status1.contains("pid"));
    // The starter's pid is of no use here, since the instance is another process. Only its own
    // status tells which one.
    auto pid = status1["pid"].get<pid_t>();
    running.push_back(pid);
    EXPECT_NE(pid, starter);
    // A process leads its session exactly when the session id equals its pid. In a session of its
    // own, it is not reached by the hangup of the caller's terminal.
    EXPECT_EQ(::getsid(pid), pid) << "the instance does not lead its own session";
    EXPECT_FLOAT_EQ(status1["intensity"].get<float>(), 0.3f);

    // A later command reaches the same instance.
    EXPECT_EQ(run({"preset", "espresso"}, Start::detached).exitCode, 0);
    // The same pid shows that the command went to the running instance and did not start a second
    // one.
    EXPECT_EQ(statusOf(*this)["pid"], pid);
    EXPECT_EQ(statusOf(*this)["presetID"], "espresso");

    // quit returns once it is gone, socket and all.
    auto quit = run({"quit"}, Start::detached);
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    // Checked at once, without polling: the socket and the lock must be gone before quit returns.
    // Only the process itself may take a little longer, so that part is polled.
    EXPECT_EQ(::access(location().socketPath.c_str(), F_OK), -1);
    EXPECT_FALSE(isInstanceLockHeld(location()));
    for (int attempt = 0; attempt < 3000 && !isGone(pid); ++attempt)
        pauseBriefly();
    EXPECT_TRUE(isGone(pid));
    EXPECT_EQ(run({"status"}).exitCode, 1);
}

TEST_F(InstanceProcessFixture, QuitEndsAForegroundInstanceCleanly) {
    // Started in the foreground, the instance is a child of the test, so its exit status can be
    // checked below.
    auto host = startInstance({"ririvazuvire://on"});
    auto quit = run({"quit"});
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    int status = 0;
    ASSERT_EQ(waitForChild(host.pid, &status), host.pid);
    // Already reaped above, so the destructor must not signal this pid.
    std::erase(running, host.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(waitForOutput(host, "stopped\n"));
    EXPECT_EQ(::access(location().socketPath.c_str(), F_OK), -1);
}

// What a client was told is done is on disk by then: an instance killed
// outright the moment the reply arrives has it in its file. Many trials,
// since a write behind the reply loses the race only now and then.
TEST_F(InstanceProcessFixture, AnAcknowledgedChangeSurvivesAKillRightAfterTheReply) {
    // The test does not create the config folder, so the instance has to make it when it first
    // saves.
    auto const file = runtime.path() + "/config/preferences.json";
    for (int trial = 1; trial <= 25; ++trial) {
        auto host = startInstance({"--preferences", file});
        // Gives "0.07" for trial 7 and "0.12" for trial 12. The values differ from trial to trial,
        // so what an earlier one left in the file can't pass for this one's, and 0.25 at the end
        // stays below the maximum.
        auto const value = (trial < 10 ? "0.0" : "0.") + std::to_string(trial);
        auto const acknowledged = run({"intensity", value});
        ::kill(host.pid, SIGKILL);
        ::waitpid(host.pid, nullptr, 0);
        // Done before the first ASSERT, so a failing trial doesn't leave a reaped pid for the
        // destructor. SIGKILL can't be caught, so the instance had no chance to save on its way
        // out.
        std::erase(running, host.pid);
        ASSERT_EQ(acknowledged.exitCode, 0) << acknowledged.err;
        EXPECT_EQ(acknowledged.err, "");

        // Parsed without exceptions: an empty or half-written file gives a value that is no
        // object, and the next check then shows the text itself.
        auto stored = nlohmann::json::parse(readFile(file), nullptr, false);
        ASSERT_TRUE(stored.is_object()) << "trial " << trial << ": " << readFile(file);
        ASSERT_TRUE(stored.contains("textureIntensity")) << "trial " << trial;
        // The value went through a float, so the expected one does too before the two are compared
        // as doubles.
        EXPECT_EQ(stored["textureIntensity"].get<double>(), static_cast<double>(std::stof(value)))
            << "trial " << trial;
    }
}

// Two instances of one user that do not meet (two displays, each with a
// runtime folder of its own) share the preferences file; neither undoes the
// other's acknowledged change when it saves its own.
TEST_F(InstanceProcessFixture, TwoInstancesOnOneFileKeepEachOthersChanges) {
    TempDir otherRuntime;
    auto const file = runtime.path() + "/config/preferences.json";
    startInstance({"--preferences", file});
    // From here on, processes look for their instance in the other folder. Switching this field is
    // how the test picks the instance a command talks to.
    runtimeFolder = otherRuntime.path();
    startInstance({"--preferences", file});

    runtimeFolder = runtime.path();
    // Both instances were up before this change, so the second one started without it and could
    // write back an older intensity when it saves its own setting.
    auto const intensity = run({"intensity", "0.1"});
    ASSERT_EQ(intensity.exitCode, 0) << intensity.err;
    runtimeFolder = otherRuntime.path();
    auto const fullScreen = run({"fullscreen", "pause"});
    ASSERT_EQ(fullScreen.exitCode, 0) << fullScreen.err;
    // Both are ended before the file is read, so anything written on the way out is covered as
    // well.
    for (auto const& folder : {runtime.path(), otherRuntime.path()}) {
        runtimeFolder = folder;
        ASSERT_EQ(run({"quit"}).exitCode, 0);
    }

    auto stored = nlohmann::json::parse(readFile(file), nullptr, false);
    ASSERT_TRUE(stored.is_object()) << readFile(file);
    EXPECT_EQ(stored.value("textureIntensity", 0.0), static_cast<double>(0.1f)) << readFile(file);
    EXPECT_EQ(stored.value("pauseForFullScreen", false), true) << readFile(file);
}

// A preferences file that cannot be kept (here a link that points at
// itself) costs the change at the next start: the command, the status and
// its text say so, and the change is in effect meanwhile.
TEST_F(InstanceProcessFixture, AChangeThatCannotBeSavedIsAppliedAndSaidToBeLost) {
    auto const file = runtime.path() + "/preferences.json";
    // The target is relative to the link's own folder, so the link leads back to itself and
    // opening it fails with "Too many levels of symbolic links".
    ASSERT_EQ(::symlink("preferences.json", file.c_str()), 0);
    auto host = startInstance({"--preferences", file});

    // Nothing changed yet: nothing to lose.
    EXPECT_EQ(statusOf(*this)["settingsNotSaved"], nullptr);

    auto changed = run({"intensity", "0.2"});
    // The exit status stays 0, because the change did take effect; only the warning tells that it
    // will not last.
    EXPECT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_THAT(changed.err, HasSubstr("leafshade: warning: the change applies until Leafshade quits but was "
                                       "not saved: cannot read " +
                                       file));
    EXPECT_THAT(changed.err, HasSubstr("Too many levels of symbolic links"));
    EXPECT_FLOAT_EQ(statusOf(*this)["intensity"].get<float>(), 0.2f);
    EXPECT_THAT(statusOf(*this)["settingsNotSaved"].get<std::string>(), HasSubstr("cannot read " + file));
    auto text = run({"status"});
    EXPECT_THAT(text.out, HasSubstr("Settings: not saved (cannot read " + file));

    // Asking is no change and carries no warning.
    EXPECT_EQ(run({"status", "--json"}).err, "");
}

// A schedule as full as it may be: the batch that fills it is taken, one
// more range is refused with the reason, and the replies that list it all
// (status, schedule) are read whole by the command line.
TEST_F(InstanceProcessFixture, AFullScheduleRefusesMoreAndStaysReadable) {
    startInstance();
    auto connection = connectRaw();
    ASSERT_TRUE(connection.isValid());
    std::string batch;
    for (size_t i = 0; i < AppState::maximumScheduleIntervals; ++i) {
        // Each range starts and ends at the same minute, and no two share one: 0 to 0, 1 to 1, up
        // to 1439 to 1439.
        auto minute = static_cast<int64_t>(i);
        batch += InstanceProtocol::frame(
            InstanceProtocol::encode(InstanceRequest::named("schedule.add", {minute, minute}).toJson()));
    }
    // Sent while the replies are read, as a client in a hurry would.
    std::thread sender([&] {
        for (size_t sent = 0; sent < batch.size();) {
            auto written = ::send(connection.get(), batch.data() + sent, batch.size() - sent, MSG_NOSIGNAL);
            if (written <= 0)
                return;
            sent += static_cast<size_t>(written);
        }
    });
    // Reading here while the other thread sends keeps the socket buffers from filling up in both
    // directions, which could leave each side waiting for the other.
    FrameReader reader;
    size_t replies = 0;
    while (replies < AppState::maximumScheduleIntervals) {
        auto result = reader.next();
        if (result.status == FrameReader::Status::frame) {
            EXPECT_EQ(nlohmann::json::parse(result.payload).value("ok", false), true);
            ++replies;
            continue;
        }
        pollfd waiting{connection.get(), POLLIN, 0};
        // Failures in this loop break out of it and do not use ASSERT, which would return past the
        // join below. Destroying a thread that has not been joined ends the whole program.
        if (::poll(&waiting, 1, 60000) != 1)
            break;
        char buffer[65536];
        auto received = ::recv(connection.get(), buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        reader.append(buffer, static_cast<size_t>(received));
    }
    sender.join();
    // Checked only after the join, where leaving the test is fine again.
    ASSERT_EQ(replies, AppState::maximumScheduleIntervals);

    auto refused = run({"schedule", "add", "22:00", "06:00"});
    // The request is well formed and only the state refuses it, so the exit status is 1, not the 2
    // given for bad input.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err,
                HasSubstr("the schedule holds 1440 time ranges, the most it keeps; remove one first"));

    auto status = run({"status", "--json"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(nlohmann::json::parse(status.out)["scheduleRanges"].size(), AppState::maximumScheduleIntervals);
    auto listed = run({"schedule"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // At least that many, because the listing has lines of its own besides the ranges, such as the
    // one that says whether the schedule is on.
    EXPECT_GE(linesOf(listed.out).size(), AppState::maximumScheduleIntervals);
}

} // namespace
