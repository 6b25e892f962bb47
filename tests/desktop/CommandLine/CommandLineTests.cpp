/*
 * Runs the command line inside the test process, against a temporary runtime directory, and checks
 * which of two outcomes comes back: a CommandLineExit with a code, or a StartInstance carrying the
 * claimed instance and its queued requests. The fixture's helpers unwrap one outcome and fail the
 * test on the other, while the captured output and error text show what the user would read. A
 * StartInstance holds the instance lock as long as it lives, so tests that run several commands
 * must let one outcome go before the next. Desktop entries and autostart files are redirected
 * through XDG variables to temporary folders, set before the commands run and unset at the end.
 */
#include "CommandLine/CommandLine.h"
#include "Instance/InstanceSocket.h"
#include "Version/VersionInfo.h"
#include "support/LinuxTestSupport.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace leafshade;
using leafshade::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Shared by the tests below. GoogleTest builds a new fixture object for each test, so one test's
// runtime directory and captured text do not reach the next.
struct CommandLineFixture : ::testing::Test {
    // Stands in for the user's runtime directory. The instance folder is its "leafshade"
    // subfolder, which is why tests probe that path to prove nothing was started.
    TempDir runtime;
    std::ostringstream out;
    std::ostringstream err;

    // Both streams are emptied first, so out and err describe the latest run alone; check them
    // before running again. The caller owns the returned outcome, and with it any claim on the
    // instance.
    CommandLineOutcome run(std::vector<std::string> arguments) {
        out.str("");
        err.str("");
        return runCommandLine(
            arguments,
            {.runtimeDirectory = runtime.path().c_str(), .uid = ::geteuid(), .out = out, .err = err});
    }
    // For command lines expected to end here. If an instance was claimed instead, the test is
    // marked failed and -1 is returned, a value no test expects; the claim is released as the
    // local outcome goes out of scope.
    int exitCode(std::vector<std::string> arguments) {
        auto outcome = run(std::move(arguments));
        if (auto* exit = std::get_if<CommandLineExit>(&outcome))
            return exit->code;
        ADD_FAILURE() << "started an instance";
        return -1;
    }
    // For command lines expected to become the instance. It returns a copy of the queued requests
    // and drops the outcome, so the lock is free again and a loop can call this repeatedly. An
    // unexpected exit fails the test, shows the error text and yields an empty list, which a
    // caller expecting an empty list would match, so the recorded failure matters.
    std::vector<InstanceRequest> pendingRequests(std::vector<std::string> arguments) {
        auto outcome = run(std::move(arguments));
        if (auto* start = std::get_if<StartInstance>(&outcome))
            return start->pendingRequests;
        ADD_FAILURE() << "exited: " << err.str();
        return {};
    }
};

// The message is what follows "leafshade: " on the error stream. It is compared as a prefix, so it
// may stop partway through a long line.
struct UsageCase {
    std::vector<std::string> arguments;
    const char* message;
};

// Exit code 2 is for a command line that cannot be understood. Code 1, seen in later tests, is for
// a well-formed command that could not be carried out.
TEST_F(CommandLineFixture, MisuseSaysWhatWasWrongInOneLineAndExitsWithTwo) {
    // Some rows differ only in which message they get: "40 %" ends in a percent sign and is judged
    // as a percentage, while "abc" and " 0.2" are judged as plain numbers. The preset row stops
    // after two presets, so adding later ones to the list does not break it.
    const UsageCase cases[] = {
        {{"brighter"}, "unknown command \"brighter\""},
        {{"--verbose"}, "unknown command \"--verbose\""},
        {{"ririvazuvire://on", "on"}, "unknown command \"on\""},
        {{"on", "now"}, "\"on\" takes no arguments"},
        {{"--help", "me"}, "\"--help\" takes no arguments"},
        {{"intensity"}, "\"intensity\" takes one argument"},
        {{"intensity", "0.1", "0.2"}, "\"intensity\" takes one argument"},
        {{"intensity", "40 %"}, "\"40 %\" is not a percentage"},
        {{"intensity", "%"}, "\"%\" is not a percentage"},
        {{"preset"}, "\"preset\" takes one preset, its ID or its name"},
        {{"preset", "Soft Wove Paper"},
         "unknown preset \"Soft Wove Paper\"; the presets are classic-matte (Soft Wove), rice-paper (Rice "
         "Paper), "},
        {{"presets", "all"}, "\"presets\" takes no arguments"},
        {{"schedule", "add", "22:00"}, "\"schedule add\" takes a start and an end"},
        {{"schedule", "add", "24:00", "06:00"}, "\"24:00\" is not a time of day"},
        {{"schedule", "add", "22:00", "6:5"}, "\"6:5\" is not a time of day"},
        {{"schedule", "add", "10:00 PM", "06:00"}, "\"10:00 PM\" is not a time of day"},
        {{"schedule", "remove", "0"}, "\"0\" is not a range index"},
        {{"schedule", "remove", "first"}, "\"first\" is not a range index"},
        {{"schedule", "pause"}, "unknown schedule action \"pause\""},
        {{"quit", "now"}, "\"quit\" takes no arguments"},
        {{"intensity", "abc"}, "\"abc\" is not a number"},
        {{"intensity", " 0.2"}, "\" 0.2\" is not a number"},
        {{"intensity", "inf"}, "\"inf\" is not a number"},
        {{"status", "--yaml"}, "\"status\" takes only --json and --watch"},
        {{"status", "--watch", "--watch"}, "\"status\" takes only --json and --watch"},
        {{"autostart"}, "\"autostart\" takes one of on, off and status"},
        {{"autostart", "on", "now"}, "\"autostart\" takes one of on, off and status"},
        {{"autostart", "enable"}, "unknown autostart action \"enable\" (use on, off or status)"},
        {{"--autostart", "on"}, "\"--autostart\" takes no arguments"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(exitCode(c.arguments), 2) << c.message;
        // Only the start is compared here; the end and the line count are checked separately,
        // which together pin the shape of the text without repeating it in each row.
        EXPECT_THAT(err.str(), StartsWith(std::string("leafshade: ") + c.message)) << err.str();
        // One line on what was wrong and a pointer to the full usage.
        EXPECT_THAT(err.str(), EndsWith("\nTry 'leafshade --help' for more information.\n")) << err.str();
        // err.str() returns a new string on each call, so iterators from two calls would belong to
        // different objects. The named copy gives begin and end the same one.
        auto const said = err.str();
        // Two newlines: one ends the message, the other ends the pointer to --help. A message that
        // wrapped or quoted a raw newline would push the count to three.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
        EXPECT_THAT(out.str(), IsEmpty());
    }
    // Nothing was started or even looked for.
    EXPECT_EQ(::access((runtime.path() + "/leafshade").c_str(), F_OK), -1);
}

// Case is ignored for the ID as well as the name, as the last spelling shows. Whatever was typed,
// the request carries the ID, so the instance has one form to handle.
TEST_F(CommandLineFixture, PresetsAreNamedByIDOrByTheirNameInAnyCase) {
    for (auto const& given : {"classic-matte", "Soft Wove", "soft wove", "SOFT WOVE", "Classic-Matte"}) {
        // Declared inside the loop so that its claim is released before the next spelling runs.
        auto outcome = run({"preset", given});
        auto* start = std::get_if<StartInstance>(&outcome);
        ASSERT_TRUE(start) << given << ": " << err.str();
        EXPECT_THAT(start->pendingRequests,
                    ElementsAre(InstanceRequest::named("preset.set", {"classic-matte"})))
            << given;
    }
}

// The command table says which commands need the toolkit: the command
// program hands exactly those to the instance program, which runs them
// itself, and none of them looks for an instance.
TEST_F(CommandLineFixture, CommandsThatNeedTheToolkitGoToTheProgramThatHasIt) {
    // These record which way each command went: handed lists those passed to the toolkit program,
    // ran those executed in place.
    std::vector<std::string> handed;
    std::vector<std::string> ran;
    // Plays either program. As the command program it has only the hand-over callback; as the
    // instance program it has only the toolkit command handlers. The callbacks return 7 and 5, so
    // the exit code alone tells which path was taken.
    auto runIn = [&](bool isCommandProgram, std::vector<std::string> arguments) {
        out.str("");
        err.str("");
        CommandLineEnvironment environment{
            .runtimeDirectory = runtime.path().c_str(), .uid = ::geteuid(), .out = out, .err = err};
        if (isCommandProgram) {
            // The callback receives no arguments, so the first word is copied into it to have
            // something to record.
            environment.handToToolkitProgram = [&, first = arguments.at(0)] {
                handed.push_back(first);
                return 7;
            };
        } else {
            // The name is captured by value because the handler runs after this loop has ended,
            // when a reference to the loop variable would dangle. The other captures refer to
            // objects that outlive the call.
            for (auto const* name : {"render", "gnome-extension"})
                environment.toolkitCommands[name] = [&, name](const std::vector<std::string>& rest) {
                    // Records the command and its first remaining argument, which shows that the
                    // handler gets the arguments without the command's own name.
                    ran.push_back(std::string(name) + (rest.empty() ? "" : " " + rest[0]));
                    return 5;
                };
        }
        return runCommandLine(arguments, environment);
    };
    // The extra "x" is not checked here: the hand-over comes back with 7 rather than a usage error
    // with 2.
    for (auto const& first : {"render", "gnome-extension", "applications"}) {
        auto outcome = runIn(true, {first, "x"});
        ASSERT_TRUE(std::holds_alternative<CommandLineExit>(outcome)) << first;
        EXPECT_EQ(std::get<CommandLineExit>(outcome).code, 7) << first;
    }
    EXPECT_THAT(handed, ElementsAre("render", "gnome-extension", "applications"));
    // The second command line puts --foreground first. The handler is still found by the command's
    // name, and its arguments start at "enable", so the option is consumed before the lookup.
    for (auto const& arguments : {std::vector<std::string>{"render", "--seed"},
                                  std::vector<std::string>{"--foreground", "gnome-extension", "enable"}}) {
        auto outcome = runIn(false, arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLineExit>(outcome)) << arguments[0];
        EXPECT_EQ(std::get<CommandLineExit>(outcome).code, 5);
    }
    EXPECT_THAT(ran, ElementsAre("render --seed", "gnome-extension enable"));
    // The rest stays here: this one needs an instance, and starts one.
    EXPECT_TRUE(std::holds_alternative<StartInstance>(runIn(true, {"on"})));
    // Still the three from the loop above, so "on" was not handed over.
    EXPECT_THAT(handed, ::testing::SizeIs(3));
}

// Each run clears the streams, so the closing check for an empty error stream covers only
// --version, and the text of -h is not compared.
TEST_F(CommandLineFixture, HelpAndVersion) {
    EXPECT_EQ(exitCode({"--help"}), 0);
    EXPECT_THAT(out.str(), StartsWith("Usage: leafshade"));
    EXPECT_EQ(exitCode({"-h"}), 0);
    EXPECT_EQ(exitCode({"--version"}), 0);
    // The panel's version line.
    EXPECT_EQ(out.str(), "leafshade " + VersionInfo::versionText() + "\n");
    // Ties the version text to the build's version macro as a prefix, which leaves room for
    // versionText() to append more.
    EXPECT_THAT(out.str(), StartsWith(std::string("leafshade ") + LEAFSHADE_VERSION));
    EXPECT_THAT(err.str(), IsEmpty());
}

// Each overlay command and the URL that does the same become one request,
// whichever way it is given: the command line reads a URL where it comes in.
struct VocabularyCase {
    // The words and the URL are run separately and must both give the expected request.
    std::vector<std::string> words;
    const char* url;
    InstanceRequest expected;
};

TEST_F(CommandLineFixture, ACommandAndItsURLBecomeTheSameRequest) {
    // The rows pin number parsing. "-0x1p-2" is hexadecimal floating point, -1 times 2 to the
    // power -2, or -0.25. "0.1" is read as a float and then widened, so the expected value is the
    // double nearest to 0.1f rather than 0.1 itself. "50%" is half of 0.45f, about 0.225, and its
    // URL spells out enough digits to reach the same float. The toggle URL shows that case, path,
    // query and fragment make no difference.
    const VocabularyCase cases[] = {
        {{"on"}, "ririvazuvire://on", InstanceRequest::named("overlay.on")},
        {{"off"}, "ririvazuvire://off", InstanceRequest::named("overlay.off")},
        {{"toggle"}, "RIRIVAZUVIRE://Toggle/p?q=1#f", InstanceRequest::named("overlay.toggle")},
        {{"intensity", "-0x1p-2"},
         "ririvazuvire://intensity?value=-0x1p-2",
         InstanceRequest::named("overlay.intensity", {-0.25})},
        {{"intensity", "1e-1"},
         "ririvazuvire://intensity?value=0.1",
         InstanceRequest::named("overlay.intensity", {static_cast<double>(0.1f)})},
        // Whole percentages follow the panel's slider.
        {{"intensity", "50%"},
         "ririvazuvire://intensity?value=0.224999994",
         InstanceRequest::named("overlay.intensity", {static_cast<double>(0.5f * 0.45f)})},
        {{"intensity", "100%"},
         "ririvazuvire://intensity?value=0.449999988",
         InstanceRequest::named("overlay.intensity", {static_cast<double>(0.45f)})},
        // Clamped by the instance's state, not here.
        {{"intensity", "5"},
         "ririvazuvire://intensity?value=5",
         InstanceRequest::named("overlay.intensity", {5.0})},
    };
    for (auto const& c : cases) {
        EXPECT_THAT(pendingRequests(c.words), ElementsAre(c.expected)) << c.url;
        EXPECT_THAT(pendingRequests({c.url}), ElementsAre(c.expected)) << c.url;
        // And it arrives as it was sent: a float's value survives the JSON
        // text exactly.
        auto arrived = InstanceRequest::fromPayload(InstanceProtocol::encode(c.expected.toJson()));
        // Encoding and decoding must give an equal request. A number printed with too few digits
        // would come back slightly different and fail here.
        EXPECT_EQ(arrived, c.expected) << c.url;
    }
    // No arguments: the instance starts with nothing to do but show itself.
    EXPECT_THAT(pendingRequests({}), IsEmpty());
}

TEST_F(CommandLineFixture, URLsAreCheckedBeforeTheyGoOn) {
    // The valid ones go on in order; each rejected one is named with its
    // reason, and the command then exits with 2.
    EXPECT_THAT(pendingRequests({"ririvazuvire://off", "https://toggle", "ririvazuvire:on",
                                 "ririvazuvire://intensity?value=0.1", "ririvazuvire://intensity?value=x"}),
                ElementsAre(InstanceRequest::named("overlay.off"),
                            InstanceRequest::named("overlay.intensity", {static_cast<double>(0.1f)})));
    // Still the text of the run above, since nothing has cleared the streams. The single-colon
    // form "ririvazuvire:on" is refused although the scheme is right.
    EXPECT_EQ(err.str(),
              "leafshade: ignored URL https://toggle: not a ririvazuvire:// URL\n"
              "leafshade: ignored URL ririvazuvire:on: no such command (the commands are on, off, "
              "toggle and intensity)\n"
              "leafshade: ignored URL ririvazuvire://intensity?value=x: the intensity is not a number\n");
    // Nothing valid: nothing starts.
    EXPECT_EQ(exitCode({"ririvazuvire://intensity", "ririvazuvire://brighter\n"}), 2);
    // The URL ended in a real newline, yet the report shows a backslash and an n. Escaping it
    // keeps one report to one line.
    EXPECT_EQ(err.str(),
              "leafshade: ignored URL ririvazuvire://intensity: the intensity is missing (as in "
              "ririvazuvire://intensity?value=0.2)\n"
              "leafshade: ignored URL ririvazuvire://brighter\\n: no such command (the commands are on, "
              "off, toggle and intensity)\n");
    auto location = locateInstance(runtime.path().c_str(), ::geteuid()).value();
    // The folder's location can be worked out without claiming it, so this checks that no instance
    // was left holding the lock.
    EXPECT_FALSE(isInstanceLockHeld(location));
}

// Each URL here is valid by itself; the number of them is the problem. At 34 characters each, 3000
// come to 102,000 characters. The refusal is for the whole command, so no first part of the list
// is queued.
TEST_F(CommandLineFixture, URLsTooManyForOneRequestAreRefusedHereAndStartNothing) {
    std::vector<std::string> urls(3000, "ririvazuvire://intensity?value=0.1");
    EXPECT_EQ(exitCode(urls), 2);
    EXPECT_THAT(err.str(), StartsWith("leafshade: not sent: 3000 URLs are too many for one command"));
    EXPECT_THAT(err.str(), EndsWith("; give them in several commands\n"));
    auto location = locateInstance(runtime.path().c_str(), ::geteuid()).value();
    EXPECT_FALSE(isInstanceLockHeld(location));
    // What fits is sent as before.
    EXPECT_THAT(pendingRequests(std::vector<std::string>(100, "ririvazuvire://off")), ::testing::SizeIs(100));
}

TEST_F(CommandLineFixture, AnInstanceStartedHereHoldsTheLockUntilDropped) {
    {
        // The inner block sets the lifetime of the claim: the outcome is destroyed at its closing
        // brace, before status is run.
        auto outcome = run({"on"});
        ASSERT_TRUE(std::holds_alternative<StartInstance>(outcome));
        // While it lives, status finds it (it is not serving, so the request
        // cannot be answered, but it is not "not running" either).
        auto location = locateInstance(runtime.path().c_str(), ::geteuid()).value();
        EXPECT_TRUE(isInstanceLockHeld(location));
    }
    // With the claim gone, status reports that nothing runs and exits with 1. It does not start an
    // instance to have something to ask.
    EXPECT_EQ(exitCode({"status"}), 1);
    EXPECT_EQ(err.str(), "leafshade: Leafshade is not running.\n");
}

// A command that becomes Leafshade in the foreground turns into the instance
// program and hands it the claimed instance and its work; the instance
// program starts with exactly that work, whatever its own arguments.
TEST_F(CommandLineFixture, AHandedOverInstanceStartsWithTheWorkThatCameWithIt) {
    // Mixes requests with no argument, a fraction, a string and two integers, so the round trip
    // covers each kind of value.
    PendingStart const pending{
        .requests = {InstanceRequest::named("overlay.on"), InstanceRequest::named("overlay.intensity", {0.1}),
                     InstanceRequest::named("preset.set", {"classic-matte"}),
                     InstanceRequest::named("schedule.add", {1320, 360})},
        .isLoginStart = true,
    };
    // Encoding and decoding must be exact inverses, including the login flag, because this text is
    // how the work crosses from one program to the other.
    EXPECT_EQ(decodePendingStart(encodePendingStart(pending)), pending);
    for (auto const& malformed :
         {"", "[]", "{\"requests\": 1, \"atLogin\": false}",
          "{\"requests\": [{\"request\": \"x\"}], \"atLogin\": false}", "{\"requests\": []}"})
        EXPECT_EQ(decodePendingStart(malformed), std::nullopt) << malformed;

    // This outcome must outlive the loop below, which duplicates its descriptors on each pass.
    auto outcome = run({"on"});
    auto* claimed = std::get_if<StartInstance>(&outcome);
    ASSERT_TRUE(claimed) << err.str();
    // Covers both forms of hand-over: a foreground start that brings work with it, and a detached
    // one that comes with an empty PendingStart.
    for (bool isDetached : {false, true}) {
        CommandLineEnvironment environment{
            .runtimeDirectory = runtime.path().c_str(), .uid = ::geteuid(), .out = out, .err = err};
        // The lock's descriptor comes first and the listening socket's second. Both are
        // duplicated, so closing a copy leaves the original claim's descriptors open for the next
        // pass.
        environment.inheritedInstance = HandedOverInstance{
            .descriptors = {::dup(claimed->listener.lockFd()), ::dup(claimed->listener.fd())},
            .isDetached = isDetached,
            .pending = isDetached ? PendingStart{} : pending,
        };
        // On its own, "status --json" would ask a running instance and exit. Getting a
        // StartInstance back proves that the inherited instance takes precedence over the
        // arguments.
        auto handedOver = runCommandLine({"status", "--json"}, environment);
        auto* start = std::get_if<StartInstance>(&handedOver);
        ASSERT_TRUE(start);
        EXPECT_EQ(start->isDetached, isDetached);
        EXPECT_EQ(start->pendingRequests, isDetached ? std::vector<InstanceRequest>{} : pending.requests);
        // The login flag comes from the pending work, which sets it only in the pass that is not
        // detached.
        EXPECT_EQ(start->isLoginStart, !isDetached);
        // The copies would remove the socket file when dropped; only the
        // original owner may.
        start->listener.handOver();
    }
}

// `exclude` looks applications up in this process's own entries, so every
// mistake stops here: exit 2, nothing started, nothing sent.
TEST_F(CommandLineFixture, ExcludeRefusesWhatItCannotNameBeforeReachingAnyone) {
    // Both XDG variables are pointed into this folder, the second at a path that is not created,
    // so the applications installed on the test machine cannot change the suggestions.
    TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (data.path() + "/none").c_str(), 1);
    std::filesystem::create_directories(data.path() + "/applications");
    std::ofstream(data.path() + "/applications/org.example.Game.desktop")
        << "[Desktop Entry]\nType=Application\nName=Game\nExec=game\n";
    // A well-formed entry whose type is Link, not Application. It is given by path further down to
    // show that a readable file is still refused when it does not describe an application.
    std::ofstream(data.path() + "/link.desktop") << "[Desktop Entry]\nType=Link\nName=Site\nURL=x\n";
    // Chosen to provoke near misses: two IDs that both contain "xterm", and several sharing the
    // "org.kde" or "org.gnome" prefix, which must not count as a resemblance by itself.
    for (auto const& [id, name] :
         {std::pair{"debian-xterm", "XTerm"}, std::pair{"debian-uxterm", "UXTerm"},
          std::pair{"org.gnome.TextEditor", "Text Editor"}, std::pair{"org.kde.kate", "Kate"},
          std::pair{"org.kde.dolphin", "Dolphin"}, std::pair{"org.gnome.Nautilus", "Files"}}) {
        std::ofstream(data.path() + "/applications/" + id + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=x\n";
    }
    struct Case {
        std::vector<std::string> arguments;
        char const* message;
    };
    // "gmae" is "game" with two letters swapped, and still finds org.example.Game. With the
    // ".desktop" suffix the message quotes the ID without it, so the suffix is removed before the
    // search. Rows ending in "(leafshade" expect the pointer to the applications list in place of
    // a suggestion.
    for (auto const& c : std::vector<Case>{
             {{"exclude"}, "\"exclude\" needs add, remove or list"},
             {{"exclude", "hide", "x"}, "unknown exclude command \"hide\""},
             {{"exclude", "add"}, "\"exclude add\" takes one argument"},
             {{"exclude", "remove", "a", "b"}, "\"exclude remove\" takes one argument"},
             {{"exclude", "list", "--all"}, "\"exclude list\" takes no arguments"},
             // The nearest installed applications are offered: a word of the
             // ID or the name, then a part of either, then a typo away.
             {{"exclude", "add", "org.example.game"},
              "no installed application has the ID \"org.example.game\"; did you mean org.example.Game "
              "(Game)?"},
             {{"exclude", "add", "xterm"},
              "no installed application has the ID \"xterm\"; did you mean debian-xterm (XTerm) or "
              "debian-uxterm (UXTerm)?"},
             {{"exclude", "add", "texteditor"},
              "no installed application has the ID \"texteditor\"; did you mean org.gnome.TextEditor "
              "(Text Editor)?"},
             {{"exclude", "add", "gmae"},
              "no installed application has the ID \"gmae\"; did you mean org.example.Game (Game)?"},
             {{"exclude", "add", "org.example.gmae.desktop"},
              "no installed application has the ID \"org.example.gmae\"; did you mean org.example.Game "
              "(Game)?"},
             {{"exclude", "add", "org.freedesktop.TextEditor"},
              "no installed application has the ID \"org.freedesktop.TextEditor\"; did you mean "
              "org.gnome.TextEditor (Text Editor)?"},
             // Nothing offered that merely shares a vendor or a few letters.
             {{"exclude", "add", "inkscape"},
              "no installed application has the ID \"inkscape\" (leafshade applications lists"},
             {{"exclude", "add", "code"}, "no installed application has the ID \"code\" (leafshade"},
             {{"exclude", "add", "org.kde"}, "no installed application has the ID \"org.kde\" (leafshade"},
             {{"exclude", "add", "gnome"}, "no installed application has the ID \"gnome\" (leafshade"},
             {{"exclude", "add", "org.kde.konsole"},
              "no installed application has the ID \"org.kde.konsole\" (leafshade"},
             {{"exclude", "add", data.path() + "/missing.desktop"}, "cannot read an application from"},
             {{"exclude", "add", data.path() + "/link.desktop"}, "cannot read an application from"},
         }) {
        EXPECT_EQ(exitCode(c.arguments), 2) << c.message;
        EXPECT_THAT(err.str(), StartsWith(std::string("leafshade: ") + c.message)) << err.str();
        EXPECT_THAT(out.str(), IsEmpty());
    }
    EXPECT_EQ(::access((runtime.path() + "/leafshade").c_str(), F_OK), -1);

    // Known: with no instance running, this process becomes it and carries
    // the change, by ID (with or without the suffix) or by file.
    for (auto const& argument : {std::string("org.example.Game"), std::string("org.example.Game.desktop"),
                                 data.path() + "/applications/org.example.Game.desktop"}) {
        // All three spellings must produce the same request: the ID, the display name and the
        // file's URL. The instance therefore receives the resolved application and not what was
        // typed.
        auto outcome = run({"exclude", "add", argument});
        auto* start = std::get_if<StartInstance>(&outcome);
        ASSERT_TRUE(start) << argument << ": " << err.str();
        EXPECT_THAT(start->pendingRequests,
                    ElementsAre(InstanceRequest::named(
                        "exclude.add", {"org.example.Game", "Game",
                                        "file://" + data.path() + "/applications/org.example.Game.desktop"})))
            << argument;
    }
    // Listing needs a running instance, as status does.
    EXPECT_EQ(exitCode({"exclude", "list"}), 1);
    EXPECT_EQ(err.str(), "leafshade: Leafshade is not running.\n");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
}

// The login entry is a file: the commands read and write it here, whether
// or not Leafshade runs, and never start it.
TEST_F(CommandLineFixture, AutostartWorksOnTheEntryAlone) {
    TempDir config;
    // The entry in the user's folder takes precedence over the system one of the same file name,
    // which is how the steps below can override a system entry without touching it.
    auto const userEntry = config.path() + "/home/autostart/leafshade.desktop";
    auto const systemEntry = config.path() + "/xdg/autostart/leafshade.desktop";
    ::setenv("XDG_CONFIG_HOME", (config.path() + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (config.path() + "/xdg").c_str(), 1);
    // Opening the stream truncates the file, so a later call replaces the earlier entry
    // completely.
    auto writeSystemEntry = [&](std::string const& extra) {
        std::filesystem::create_directories(config.path() + "/xdg/autostart");
        std::ofstream(systemEntry) << "[Desktop Entry]\nType=Application\nName=Leafshade\nExec=leafshade\n"
                                   << extra;
    };
    // What the user's own file should be after a step: absent, present and starting Leafshade with
    // --autostart, or present only to hide the system entry.
    enum class Entry { none, starts, hides };
    // One row of a sequence. The before action changes the files by hand just ahead of the
    // command, and the remaining fields say what the command must return, print and leave behind.
    struct Step {
        char const* what;
        std::function<void()> before;
        std::vector<std::string> arguments;
        int exitCode;
        char const* output;
        Entry userEntryAfter;
    };
    auto const nothing = [] {};
    // The order matters, because each step starts from the files the previous one left. Turning
    // autostart off has two results: while the system entry is itself disabled, removing the
    // user's file is enough; once the system entry would start Leafshade, a user file with
    // Hidden=true is needed to override it.
    Step const steps[] = {
        {"a new user", nothing, {"autostart", "status"}, 0, "Start at login: off\n", Entry::none},
        {"turning it off when it is off",
         nothing,
         {"autostart", "off"},
         0,
         "Start at login: off\n",
         Entry::none},
        {"turning it on", nothing, {"autostart", "on"}, 0, "Start at login: on\n", Entry::starts},
        {"asking again", nothing, {"autostart", "status"}, 0, "Start at login: on\n", Entry::starts},
        {"on twice", nothing, {"autostart", "on"}, 0, "Start at login: on\n", Entry::starts},
        {"the entry removed by hand",
         [&] { std::filesystem::remove(userEntry); },
         {"autostart", "status"},
         0,
         "Start at login: off\n",
         Entry::none},
        {"a system entry switched off",
         [&] { writeSystemEntry("X-GNOME-Autostart-enabled=false\n"); },
         {"autostart", "status"},
         0,
         "Start at login: off\n",
         Entry::none},
        {"on over it", nothing, {"autostart", "on"}, 0, "Start at login: on\n", Entry::starts},
        {"off over it needs no entry of its own",
         nothing,
         {"autostart", "off"},
         0,
         "Start at login: off\n",
         Entry::none},
        {"a system entry that starts it",
         [&] { writeSystemEntry(""); },
         {"autostart", "status"},
         0,
         "Start at login: on\n",
         Entry::none},
        {"off hides it", nothing, {"autostart", "off"}, 0, "Start at login: off\n", Entry::hides},
        {"on undoes that", nothing, {"autostart", "on"}, 0, "Start at login: on\n", Entry::starts},
    };
    for (auto const& step : steps) {
        step.before();
        EXPECT_EQ(exitCode(step.arguments), step.exitCode) << step.what;
        EXPECT_EQ(out.str(), step.output) << step.what;
        EXPECT_THAT(err.str(), IsEmpty()) << step.what;
        // Opened after the command has run. If the file does not exist, the stream fails and the
        // contents are empty, which the none case does not look at.
        std::ifstream file(userEntry);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        switch (step.userEntryAfter) {
        case Entry::none:
            EXPECT_FALSE(std::filesystem::exists(userEntry)) << step.what;
            break;
        case Entry::starts:
            // The leading space and the newline pin --autostart as the last word of its line, so
            // the entry starts Leafshade the way the login test below expects.
            EXPECT_THAT(contents, HasSubstr(" --autostart\n")) << step.what;
            EXPECT_THAT(contents, Not(HasSubstr("Hidden=true"))) << step.what;
            break;
        case Entry::hides:
            EXPECT_THAT(contents, HasSubstr("Hidden=true\n")) << step.what;
            break;
        }
    }

    // A folder that cannot hold the entry: the reason, in one line, and 1.
    std::filesystem::remove_all(config.path() + "/home");
    std::filesystem::create_directories(config.path() + "/home");
    // A regular file takes the name the autostart folder needs. Unlike a permission bit, this
    // stops the write even when the tests run as root.
    std::ofstream(config.path() + "/home/autostart") << "not a folder\n";
    EXPECT_EQ(exitCode({"autostart", "on"}), 1);
    EXPECT_THAT(err.str(), StartsWith("leafshade: "));
    EXPECT_THAT(err.str(), HasSubstr("autostart"));
    auto const said = err.str();
    // One newline here against two for misuse: the command was typed correctly, so no pointer to
    // --help follows.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_THAT(out.str(), IsEmpty());

    // No instance was looked for, let alone started.
    EXPECT_EQ(::access((runtime.path() + "/leafshade").c_str(), F_OK), -1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_CONFIG_DIRS");
}

// Start at login is marked by a flag and brings no requests, with or without --foreground ahead of
// the option.
TEST_F(CommandLineFixture, TheLoginOptionStartsQuietly) {
    for (auto const& arguments :
         {std::vector<std::string>{"--autostart"}, std::vector<std::string>{"--foreground", "--autostart"}}) {
        auto outcome = run(arguments);
        auto* start = std::get_if<StartInstance>(&outcome);
        ASSERT_TRUE(start) << err.str();
        EXPECT_TRUE(start->isLoginStart);
        EXPECT_THAT(start->pendingRequests, IsEmpty());
    }
    // Any other start is not one.
    auto outcome = run({});
    // Checked with ASSERT because std::get on the next line would throw if the outcome were an
    // exit.
    ASSERT_TRUE(std::holds_alternative<StartInstance>(outcome));
    EXPECT_FALSE(std::get<StartInstance>(outcome).isLoginStart);
}

TEST_F(CommandLineFixture, AnUnsafeInstanceFolderIsRefused) {
    // mkdir applies the umask to the mode, so a umask of 077 would turn 0755 into 0700 and the
    // folder would be accepted. The chmod that follows sets exactly 0755.
    ASSERT_EQ(::mkdir((runtime.path() + "/leafshade").c_str(), 0755), 0);
    ::chmod((runtime.path() + "/leafshade").c_str(), 0755);
    // The command is valid, so the refusal exits with 1 and not 2.
    EXPECT_EQ(exitCode({"on"}), 1);
    EXPECT_THAT(err.str(), HasSubstr("cannot use the instance folder"));
    EXPECT_THAT(err.str(), HasSubstr("open to other users (mode 0755)"));
}

// An instance that takes the request but does not answer (stopped with
// Ctrl+Z, say) may still carry it out when it resumes: the command must not
// call it refused.
TEST_F(CommandLineFixture, ARequestSentButNotAnsweredIsNotCalledRefused) {
    // The test process claims the instance itself and keeps the listener until the end, so the
    // command finds an instance to talk to and does not become one.
    auto location = locateInstance(runtime.path().c_str(), ::geteuid()).value();
    auto claimed = claimInstance(location);
    ASSERT_TRUE(claimed && std::holds_alternative<InstanceListener>(claimed.value()));
    // Listening, never accepting: the connection waits in the backlog and
    // the request in its buffer, as with a stopped instance.
    auto const& listener = std::get<InstanceListener>(claimed.value());
    ASSERT_TRUE(listener.fd() >= 0);
    // This test calls runCommandLine directly to set a reply timeout, which the fixture's run does
    // not offer, so it clears the streams itself.
    out.str("");
    err.str("");
    // The 300 milliseconds keep the test short, since the wait always runs to its end here.
    auto outcome = runCommandLine({"intensity", "0.4"}, {.runtimeDirectory = runtime.path().c_str(),
                                                         .uid = ::geteuid(),
                                                         .out = out,
                                                         .err = err,
                                                         .replyTimeout = std::chrono::milliseconds(300)});
    auto* exit = std::get_if<CommandLineExit>(&outcome);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->code, 1);
    // The wording says the request may still take effect, and gives the 300 millisecond wait in
    // whole seconds as 1.
    EXPECT_EQ(err.str(),
              "leafshade: Leafshade is not answering (no reply within 1 seconds); it may still apply "
              "the request when it resumes\n");
}

} // namespace
