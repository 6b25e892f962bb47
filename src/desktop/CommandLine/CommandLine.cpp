/*
 * Turns the arguments of one run into a single outcome: an exit status with its messages already
 * written, or a StartInstance telling this process to become the instance. runCommandLine sorts
 * the arguments into options, table commands and URLs, and a CommandSession carries out what they
 * ask over one socket connection. The connection is made on first need by reach, which finds the
 * instance, claims it for this process or starts a detached one, and is then reused by later
 * requests of the session. Sizes are checked before that step, so an oversized request starts
 * nothing. The session keeps a reference to its environment, which therefore has to outlive it.
 */
#include "CommandLine/CommandLine.h"

#include "Autostart/Autostart.h"
#include "CommandLine/CommandTable.h"
#include "Instance/DetachedInstance.h"
#include "Instance/RequestVocabulary.h"
#include "Support/PrintableText.h"
#include "Support/Url.h"
#include "Version/VersionInfo.h"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <time.h>
#include <unistd.h>

namespace leafshade {

namespace {

// The command list that follows this text comes from commandTable() through usageText, so a new
// command needs no edit here.
constexpr std::string_view usageIntroduction =
    R"(Usage: leafshade [--foreground] [COMMAND [ARGUMENT...] | URL...]

Lays a faint paper texture over every screen. One Leafshade runs per user and
commands go to it. A command that needs it while none runs starts it in the
background, applies the command and returns. Without arguments, leafshade
starts Leafshade in the foreground (or opens the running one's panel).

Commands:
)";

constexpr std::string_view usageEnd =
    R"(  URL...                    apply ririvazuvire:// URLs in the order given, for
                            example ririvazuvire://intensity?value=0.2

Options:
  --foreground              a command that starts Leafshade runs it in this
                            process and stays (as does LEAFSHADE_FOREGROUND=1)
  --autostart               start quietly, as the login entry does: no panel
                            opens unless the desktop has no status area
  -h, --help                show this help and exit
  --version                 show the version and exit

Exit status: 0 on success (also when a change could not be saved: it lasts
until Leafshade quits, and a warning says so); 1 when Leafshade cannot be
reached, did not start, refused the request or did not answer in time (for
status and schedule: when none is running); 2 when the command or its input
is not understood, nothing having changed (for URLs: once the valid ones are
applied).
)";

// Column at which descriptions start. The "(none)" line and usageEnd have it typed out by hand
// (two spaces, six characters, twenty spaces make 28), so a new value has to be carried over to
// them.
constexpr size_t helpColumn = 28;

// Asks only for a scheme, whichever it is; a URL that Leafshade has no request for gets past this
// and is rejected with a reason by requestFromURL.
bool looksLikeURL(const std::string& argument) {
    return Url::parse(argument).scheme().has_value();
}

// Takes durations under one second only, because the whole of it goes into the nanoseconds field.
// A signal may cut the sleep short, which does no harm as the callers loop and look again.
void pause(std::chrono::milliseconds duration) {
    // For 20 ms this gives 20 * 1000 * 1000 = 20,000,000 nanoseconds.
    timespec wait{0, static_cast<long>(duration.count()) * 1000 * 1000};
    ::nanosleep(&wait, nullptr);
}

// Between taking the lock and listening, a starting instance cannot be
// reached yet; that window is short, so waiting a little is enough.
constexpr int connectAttempts = 250;
// With 250 attempts the pauses add up to 250 * 20 ms = 5 seconds, on top of the time the
// connection calls themselves take.
constexpr std::chrono::milliseconds connectRetryPause{20};

// The command's own limit on what it sends: the running Leafshade reads no
// larger request, so one is refused here, named as the command's refusal,
// before any instance is reached or started.
std::optional<std::string> tooLargeToSend(size_t size) {
    // A size equal to the limit still passes.
    if (size <= InstanceProtocol::maximumMessageSize)
        return std::nullopt;
    // Worded to complete the callers' "would be ..." sentences, so a change here has to read well
    // in each of them.
    return std::to_string(size) + " bytes, and Leafshade takes requests of at most " +
           std::to_string(InstanceProtocol::maximumMessageSize);
}

// Measures the encoded form, since that is what goes over the socket and what the limit applies
// to.
std::optional<std::string> tooLargeToSend(const InstanceRequest& request) {
    return tooLargeToSend(InstanceProtocol::encode(request.toJson()).size());
}

} // namespace

// What one command sends at most, however many requests it makes of it: the
// start of an instance carries them all in one piece.
std::optional<std::string> tooLargeToSend(const std::vector<InstanceRequest>& requests) {
    // The sum counts, not the largest: several requests that would each fit alone can be refused
    // together. No requests give 0, which passes.
    size_t size = 0;
    for (auto const& request : requests)
        size += InstanceProtocol::encode(request.toJson()).size();
    return tooLargeToSend(size);
}

namespace {} // namespace

// For arguments repeated in messages: a line break or an escape sequence in one must not act on
// the terminal or split the message.
std::string shown(std::string_view text) {
    return escapedControlCharacters(text);
}

// Lays out the help of each table command in two columns. A help line that starts without a space
// opens an entry, its synopsis and description parted by two or more spaces; a line that starts
// with a space continues the description above.
std::string usageText() {
    std::string text(usageIntroduction);
    text += "  (none)                    start Leafshade, or open the running one's panel\n";
    for (auto const& command : commandTable()) {
        std::istringstream lines{std::string(command.help)};
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(" ")) {
                // The line's own indentation is dropped for the common one. The line must hold
                // more than spaces, as substr throws when nothing else is found.
                text += std::string(helpColumn, ' ') + line.substr(line.find_first_not_of(' ')) + "\n";
                continue;
            }
            // The first double space ends the synopsis, so a synopsis may hold single spaces but
            // not two in a row. Without a double space the whole line is synopsis and the
            // description stays empty.
            auto gap = line.find("  ");
            auto synopsis = line.substr(0, gap);
            auto description =
                gap == std::string::npos ? std::string() : line.substr(line.find_first_not_of(' ', gap));
            text += "  " + synopsis;
            // "autostart on|off|status" has 23 characters: with the indent that is 25, and 28 - 2
            // - 23 = 3 spaces follow. From 26 characters on no space would be left before the
            // description, so it moves to the next line.
            if (synopsis.size() + 2 >= helpColumn)
                text += "\n" + std::string(helpColumn, ' ');
            else
                text += std::string(helpColumn - 2 - synopsis.size(), ' ');
            text += description + "\n";
        }
    }
    text += usageEnd;
    return text;
}

// What the session remembers between requests.
struct CommandSession::State {
    // A reference, not a copy: a start mode changed in the environment later is seen by the
    // session too.
    const CommandLineEnvironment& environment;
    // Unset until reach has located the instance once; waitUntilGone takes an unset one to mean
    // that there is nothing to wait for.
    std::optional<InstanceLocation> location;
    // An invalid descriptor means not connected. Resetting it is how the methods here force the
    // next request to go through reach again.
    UniqueFd connection;
    // Set from the moment this command starts a detached instance until that instance first
    // answers or is lost. While it is set, a lost connection is reported as a failed start.
    std::optional<DetachedStart> started;
    // Said once per command, however many requests it sends.
    bool hasWarnedNotSaved = false;
};

CommandSession::CommandSession(const CommandLineEnvironment& environment)
    : m_state(std::make_unique<State>(State{environment, std::nullopt, UniqueFd(), std::nullopt, false})) {}

// Defined here because unique_ptr can destroy State only where the type is complete.
CommandSession::~CommandSession() = default;

std::ostream& CommandSession::out() const {
    return m_state->environment.out;
}

std::ostream& CommandSession::err() const {
    return m_state->environment.err;
}

const CommandLineEnvironment& CommandSession::environment() const {
    return m_state->environment;
}

// Writes the problem and returns the matching exit status, so that a caller can report and leave
// in one expression; failure does the same for status 1.
int CommandSession::usageError(std::string_view problem) const {
    err() << "leafshade: " << problem << "\nTry 'leafshade --help' for more information.\n";
    return ExitStatus::usage;
}

int CommandSession::failure(std::string_view message) const {
    err() << "leafshade: " << message << "\n";
    return ExitStatus::failure;
}

namespace {

struct Reached {
    // Connected to a running (or just started) instance.
    struct Connected {};
    // An int is an exit status whose message has been written already, so callers pass it on
    // without adding words. Connected carries nothing, as the descriptor goes into the caller's
    // `connection`.
    std::variant<Connected, StartInstance, CommandSession::NotRunning, int> outcome;
};

} // namespace

// Finds the instance and connects, or claims it: for this process (the
// foreground mode, `forSelf`) or for a detached one started here.
static Reached reach(CommandSession& session, CommandSession::WhenNotRunning when, bool forSelf,
                     UniqueFd& connection, std::optional<InstanceLocation>& location,
                     std::optional<DetachedStart>& started) {
    auto const& environment = session.environment();
    // Done once per session: later calls reuse the location, and the display addresses are not
    // appended a second time.
    if (!location) {
        auto located = locateInstance(environment.runtimeDirectory, environment.uid);
        if (located.isError())
            return {session.failure("cannot use the instance folder: " + located.error().message())};
        location = located.releaseValue();
        for (auto const& key : displayKeys(environment.waylandDisplay, environment.x11Display,
                                           environment.runtimeDirectory, environment.uid))
            location->displayAddresses.push_back(displayAddress(environment.uid, key));
    }
    // Each turn first tries to connect, and only then looks at the lock or claims it. This way a
    // process that loses the race for the claim connects to the winner on a later turn.
    for (int attempt = 0; attempt < connectAttempts; ++attempt) {
        auto connected = connectToInstance(*location, environment.uid, environment.replyTimeout);
        // The instance of this display, found through another folder (this
        // process has no runtime folder, or someone removed the socket).
        if (!connected.isError() && std::holds_alternative<InstanceNotListening>(connected.value()))
            connected = connectToDisplayInstance(*location, environment.uid, environment.replyTimeout);
        // An error ends the search at once; only "not listening" is worth another attempt.
        if (connected.isError())
            return {session.failure(connected.error().message())};
        if (auto* fd = std::get_if<UniqueFd>(&connected.value())) {
            connection = std::move(*fd);
            return {Reached::Connected{}};
        }
        // A held lock with nobody listening means an instance is on its way up, so even a command
        // that must not start one waits for it. A free lock means that none runs.
        if (when == CommandSession::WhenNotRunning::leave) {
            if (!isInstanceLockHeld(*location))
                return {CommandSession::NotRunning{}};
        } else {
            // Anything but a listener means that another process has the claim: pause, then try to
            // reach that one.
            auto claimed = claimInstance(*location);
            if (claimed.isError())
                return {session.failure(claimed.error().message())};
            if (auto* listener = std::get_if<InstanceListener>(&claimed.value())) {
                // The claim goes to the caller inside the listener, and the caller has to return
                // it so that this process becomes the instance.
                if (forSelf)
                    return {StartInstance{.listener = std::move(*listener)}};
                // Reached through ask, which needs a reply from another process: this one cannot
                // serve as the instance and wait for its own answer.
                if (environment.startMode == StartMode::inProcess)
                    return {session.failure(
                        "Leafshade is not running; start it first (in the foreground, this command cannot "
                        "start it)")};
                auto detached = startDetachedInstance(*listener, environment.executable);
                if (detached.isError())
                    return {session.failure(detached.error().message())};
                // Kept so that lostConnection can read what the new process wrote if it ends
                // before it answers. The next turn connects without a pause.
                started = detached.releaseValue();
                // The socket listens already; the request waits in its queue
                // until the new instance serves.
                continue;
            }
        }
        pause(connectRetryPause);
    }
    return {session.failure("Leafshade is starting but does not answer yet")};
}

std::variant<nlohmann::json, CommandSession::NotRunning, int>
CommandSession::ask(const InstanceRequest& request, WhenNotRunning when) {
    // A view of one request, so the single and the plural form share all of the code below.
    return ask(std::span(&request, 1), when);
}

// Sends the requests in order and returns the reply to the last one, or the exit status of the
// first that is refused. An empty span still connects, and returns a null value.
std::variant<nlohmann::json, CommandSession::NotRunning, int>
CommandSession::ask(std::span<const InstanceRequest> requests, WhenNotRunning when) {
    auto& state = *m_state;
    for (auto const& request : requests) {
        // All are measured before the first is sent, so a large one late in the list cannot leave
        // the earlier ones applied.
        if (auto size = tooLargeToSend(request)) {
            err() << "leafshade: not sent: the request would be " << *size << "\n";
            return ExitStatus::usage;
        }
    }
    // A connection left by an earlier request, or by the caller's own use of reach, is used as it
    // is.
    if (!state.connection.isValid()) {
        auto reached = reach(*this, when, false, state.connection, state.location, state.started);
        if (auto* code = std::get_if<int>(&reached.outcome))
            return *code;
        if (std::holds_alternative<NotRunning>(reached.outcome))
            return NotRunning{};
    }
    // Only borrowed: state.connection stays the owner, and the number is void once that is reset.
    int const fd = state.connection.get();
    auto const timeout = state.environment.replyTimeout;
    FrameReader reader(InstanceProtocol::maximumReplySize);
    // A request that went out whole may still be carried out (a stopped
    // instance does when it resumes): it must not be reported as refused.
    bool mayStillApply = false;
    // All at once: the instance reads them together, carries them out in
    // order and saves once for all of them.
    for (auto const& request : requests) {
        auto sent = sendRequest(fd, request, timeout);
        if (sent.isError())
            return lostConnection(sent.error(), mayStillApply);
        // If the second of three requests fails to go out, the first may take effect all the same,
        // and the message must not say that nothing was taken.
        mayStillApply = true;
    }
    nlohmann::json reply;
    // Replies carry no mark of their request here; they are matched by order, one for each request
    // sent.
    for (size_t index = 0; index < requests.size(); ++index) {
        auto received = receiveReply(fd, reader, timeout);
        if (received.isError())
            return lostConnection(received.error(), mayStillApply);
        if (!received.value())
            return lostConnection(closedBeforeReply(), mayStillApply);
        reply = std::move(*received.value());
        // The requests after a refused one have gone out already, so the refusal does not call
        // them back; their replies are just not read.
        if (auto refused = checkedReply(reply)) {
            // The replies still to come would be read as those of the next
            // requests.
            if (index + 1 < requests.size())
                state.connection = UniqueFd();
            return *refused;
        }
    }
    // The earlier replies were checked for refusal and warnings in the loop, then overwritten.
    return reply;
}

// Gives up the connection and picks the message by what is known: the started instance never
// answered, a request may still take effect, or nothing was taken. Each case returns the failure
// status.
int CommandSession::lostConnection(const Error& error, bool mayStillApply) {
    auto& state = *m_state;
    state.connection = UniqueFd();
    if (state.started) {
        // Must come before the reset, which gives up the means of reading it.
        auto said = readEarlyErrors(*state.started);
        state.started.reset();
        std::string message = "Leafshade did not start";
        if (!said.empty()) {
            // failure adds its own line break, so those at the end are dropped.
            while (!said.empty() && said.back() == '\n')
                said.pop_back();
            message += ":\n" + said;
        } else {
            message += " (" + error.message() + ")";
        }
        return failure(message);
    }
    if (mayStillApply)
        return failure(error.message());
    return failure("the running Leafshade did not take the request: " + error.message());
}

// Returns nothing when the request was accepted, else the exit status, its message written. A
// reply can both be accepted and bring the warning about saving.
std::optional<int> CommandSession::checkedReply(const nlohmann::json& reply) {
    auto& state = *m_state;
    // It answered: whatever it says from now on goes to its log.
    state.started.reset();
    // Done, but only in memory: the exit status stays 0 (the change is in
    // effect, and a script that retried would apply it twice), the words
    // say what will not last.
    if (auto notSaved = reply.find("notSaved");
        notSaved != reply.end() && notSaved->is_string() && !state.hasWarnedNotSaved) {
        // Three changes that could not be saved give one warning, not three.
        state.hasWarnedNotSaved = true;
        err() << "leafshade: warning: the change applies until Leafshade quits but was not saved: "
              << notSaved->get<std::string>() << "\n";
    }
    // A reply without "ok" counts as a refusal.
    if (!reply.value("ok", false)) {
        auto message = reply.value("error", std::string("no reason given"));
        // Bad input is the user's to correct, so it ends with the usage status and the bare
        // message; other refusals end with the failure status.
        if (reply.value("badInput", false)) {
            err() << "leafshade: " << message << "\n";
            return ExitStatus::usage;
        }
        return failure("the running Leafshade refused the request: " + message);
    }
    return std::nullopt;
}

// Asks without starting anything: a status question must not bring up an instance.
std::variant<StatusReport, int> CommandSession::runningStatus() {
    auto reply = ask(InstanceRequest::status(), WhenNotRunning::leave);
    if (auto* code = std::get_if<int>(&reply))
        return *code;
    if (std::holds_alternative<NotRunning>(reply))
        return failure("Leafshade is not running.");
    auto const& json = std::get<nlohmann::json>(reply);
    // A missing "status" and one that cannot be parsed end in the same failure below.
    auto report = json.contains("status") ? StatusReport::fromJson(json["status"]) : std::nullopt;
    if (!report)
        return failure("the running Leafshade sent a status that cannot be read");
    return std::move(*report);
}

// Calls `onStatus` for the first status and for each later one, connecting again if the connection
// drops while the instance runs on. It returns only to report a failure, the end of the instance
// included.
int CommandSession::watchStatus(
    const std::function<void(const StatusReport&, const nlohmann::json&)>& onStatus) {
    auto& state = *m_state;
    while (true) {
        if (!state.connection.isValid()) {
            auto reached =
                reach(*this, WhenNotRunning::leave, false, state.connection, state.location, state.started);
            if (auto* code = std::get_if<int>(&reached.outcome))
                return *code;
            if (std::holds_alternative<NotRunning>(reached.outcome))
                return failure("Leafshade is not running.");
        }
        int const fd = state.connection.get();
        // The watch belongs to the connection, so it is asked for again after each new one.
        if (auto sent = sendRequest(fd, InstanceRequest::watchStatus(), state.environment.replyTimeout);
            sent.isError())
            return failure("the running Leafshade did not take the request: " + sent.error().message());
        FrameReader reader(InstanceProtocol::maximumReplySize);
        bool isAnswered = false;
        std::string problem;
        while (true) {
            // The first answer is due at once; the next whenever something
            // changes.
            auto reply = receiveReply(
                fd, reader, isAnswered ? std::nullopt : std::optional(state.environment.replyTimeout));
            // An error and an orderly close both end this connection; whether the instance is gone
            // is decided below.
            if (reply.isError() || !reply.value()) {
                problem = reply.isError() ? reply.error().message() : closedBeforeReply().message();
                break;
            }
            auto const& json = *reply.value();
            if (!json.value("ok", false))
                return failure("the running Leafshade refused the request: " +
                               json.value("error", std::string("no reason given")));
            auto status = json.find("status");
            auto report = status == json.end() ? std::nullopt : StatusReport::fromJson(*status);
            if (!report)
                return failure("the running Leafshade sent a status that cannot be read");
            isAnswered = true;
            onStatus(*report, *status);
        }
        state.connection = UniqueFd();
        // Without this, an instance that accepts connections but never answers would be tried for
        // ever.
        if (!isAnswered)
            return failure("the running Leafshade did not take the request: " + problem);
        // Closed because the instance ended, or (rarely) dropped while it
        // runs on: then watch again.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        auto const uid = state.environment.uid;
        // An instance that is quitting may close the socket a little before it is gone. Up to two
        // seconds are allowed for that, so its end is not taken for a dropped connection; if it
        // still runs then, the outer loop connects again.
        while (isInstanceRunning(*state.location, uid) && std::chrono::steady_clock::now() < deadline)
            pause(std::chrono::milliseconds(10));
        if (!isInstanceRunning(*state.location, uid))
            return failure("Leafshade is no longer running.");
    }
}

// In the foreground mode this process may become the instance itself, and then no request is made.
// If one runs already, reach leaves its connection in the state and ask sends the request over it.
CommandLineOutcome CommandSession::openPanel() {
    auto& state = *m_state;
    if (!state.connection.isValid() && state.environment.startMode == StartMode::inProcess) {
        auto reached =
            reach(*this, WhenNotRunning::start, true, state.connection, state.location, state.started);
        if (auto* code = std::get_if<int>(&reached.outcome))
            return CommandLineExit{*code};
        if (auto* start = std::get_if<StartInstance>(&reached.outcome))
            return std::move(*start);
    }
    auto reply = ask(InstanceRequest::openPanel(), WhenNotRunning::start);
    if (auto* code = std::get_if<int>(&reply))
        return CommandLineExit{*code};
    return CommandLineExit{ExitStatus::success};
}

// Wraps the request in a list, so that both forms keep to the same limit and the same way of
// starting.
std::variant<nlohmann::json, StartInstance, int> CommandSession::change(InstanceRequest request) {
    std::vector<InstanceRequest> requests;
    requests.push_back(std::move(request));
    return change(std::move(requests));
}

std::variant<nlohmann::json, StartInstance, int>
CommandSession::change(std::vector<InstanceRequest> requests) {
    auto& state = *m_state;
    // Checked as a sum, stricter than the check in ask, because it is not yet known whether the
    // requests will be sent singly or handed to a new instance as a whole.
    if (auto size = tooLargeToSend(requests)) {
        err() << "leafshade: not sent: the request would be " << *size << "\n";
        return ExitStatus::usage;
    }
    if (!state.connection.isValid() && state.environment.startMode == StartMode::inProcess) {
        auto reached =
            reach(*this, WhenNotRunning::start, true, state.connection, state.location, state.started);
        if (auto* code = std::get_if<int>(&reached.outcome))
            return *code;
        if (auto* start = std::get_if<StartInstance>(&reached.outcome)) {
            // Nothing is sent in this case: the requests travel with the start, in their order,
            // and are carried out once this process serves.
            start->pendingRequests = std::move(requests);
            return std::move(*start);
        }
    }
    auto reply = ask(std::span<const InstanceRequest>(requests), WhenNotRunning::start);
    if (auto* code = std::get_if<int>(&reply))
        return *code;
    if (std::holds_alternative<NotRunning>(reply))
        return failure("Leafshade is not running.");
    return std::get<nlohmann::json>(std::move(reply));
}

// Claims the instance for this process whatever the start mode, since the session expects the
// login entry's own process to stay. It sends no request, so nothing changes in an instance that
// runs already.
CommandLineOutcome CommandSession::startAtLogin() {
    auto& state = *m_state;
    auto reached = reach(*this, WhenNotRunning::start, true, state.connection, state.location, state.started);
    if (auto* code = std::get_if<int>(&reached.outcome))
        return CommandLineExit{*code};
    if (auto* start = std::get_if<StartInstance>(&reached.outcome)) {
        start->isLoginStart = true;
        return std::move(*start);
    }
    // Started by hand before the session got to it, or listed twice: the
    // running one is left as it is, its panel closed.
    return CommandLineExit{ExitStatus::success};
}

// Waits for the instance to end, for at most the reply timeout, and returns false if it is still
// there. The session's own connection is closed first, so a later request has to connect again.
bool CommandSession::waitUntilGone() {
    auto& state = *m_state;
    state.connection = UniqueFd();
    if (!state.location)
        return true;
    auto const deadline = std::chrono::steady_clock::now() + state.environment.replyTimeout;
    while (isInstanceRunning(*state.location, state.environment.uid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pause(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {

// Reads each URL as the request it carries; the valid ones go on in order,
// and each rejected one is named with its reason.
CommandLineOutcome openURLArguments(CommandSession& session, const std::vector<std::string>& arguments) {
    std::vector<InstanceRequest> requests;
    std::vector<std::string> rejections;
    for (auto const& argument : arguments) {
        auto request = requestFromURL(argument);
        if (auto* error = std::get_if<URLCommandError>(&request))
            rejections.push_back("ignored URL " + shown(argument) + ": " + std::string(describe(*error)));
        else
            requests.push_back(std::get<InstanceRequest>(std::move(request)));
    }
    CommandLineOutcome outcome = CommandLineExit{ExitStatus::success};
    // Asked here ahead of the same check in change, so that the message can speak of URLs and
    // advise splitting them.
    if (auto size = tooLargeToSend(requests)) {
        session.err() << "leafshade: not sent: " << requests.size()
                      << " URLs are too many for one command (they would be " << *size
                      << "); give them in several commands\n";
        // Set rather than returned, so that the rejected URLs are still named below.
        outcome = CommandLineExit{ExitStatus::usage};
    } else if (!requests.empty()) {
        auto sent = session.change(std::move(requests));
        if (auto* code = std::get_if<int>(&sent))
            outcome = CommandLineExit{*code};
        else if (auto* start = std::get_if<StartInstance>(&sent))
            outcome = std::move(*start);
    }
    for (auto const& rejection : rejections)
        session.err() << "leafshade: " << rejection << "\n";
    if (rejections.empty())
        return outcome;
    // A failed send outranks the rejections: with one bad URL and no instance to be reached the
    // status is 1. With the good ones applied and one bad, it is 2.
    if (auto* exit = std::get_if<CommandLineExit>(&outcome); exit && exit->code != ExitStatus::success)
        return outcome;
    if (auto* start = std::get_if<StartInstance>(&outcome)) {
        // This process becomes the instance and applies the valid URLs; the
        // rejected ones were named above.
        return std::move(*start);
    }
    return CommandLineExit{ExitStatus::usage};
}

} // namespace

// Goes from the special to the general: an instance handed over, then --foreground, no arguments,
// the options, the command table, and URLs last. A command name therefore wins over a reading as
// URL.
CommandLineOutcome runCommandLine(const std::vector<std::string>& givenArguments,
                                  const CommandLineEnvironment& givenEnvironment) {
    // A copy, because the start mode may change and the inherited instance is moved out of it. The
    // streams are references and stay the caller's.
    CommandLineEnvironment environment = givenEnvironment;
    if (environment.inheritedInstance) {
        // Started by a command in the background: become the instance it
        // claimed, whatever the arguments.
        auto located = locateInstance(environment.runtimeDirectory, environment.uid);
        if (located.isError()) {
            environment.err << "leafshade: cannot use the instance folder: " << located.error().message()
                            << "\n";
            return CommandLineExit{ExitStatus::failure};
        }
        auto& handedOver = *environment.inheritedInstance;
        // No session is made on this path: the claim exists already, and the requests of the
        // starting command come along with it.
        return StartInstance{
            .listener = adoptInstance(handedOver.descriptors, located.value()),
            .isDetached = handedOver.isDetached,
            .pendingRequests = std::move(handedOver.pending.requests),
            .isLoginStart = handedOver.pending.isLoginStart,
        };
    }

    auto arguments = givenArguments;
    // Recognised only in first place; removing it lets the rest be read as if it had not been
    // given, so "--foreground" alone equals no arguments.
    if (!arguments.empty() && arguments[0] == "--foreground") {
        environment.startMode = StartMode::inProcess;
        arguments.erase(arguments.begin());
    }
    // Has to come after the environment it refers to, so that it is destroyed first.
    CommandSession session(environment);

    if (arguments.empty()) {
        // Leafshade itself, as a launcher or autostart runs it: stays in the
        // foreground when it starts.
        environment.startMode = StartMode::inProcess;
        CommandSession foreground(environment);
        return foreground.openPanel();
    }
    auto const& first = arguments[0];
    if (first == "-h" || first == "--help") {
        if (arguments.size() != 1)
            return CommandLineExit{session.usageError("\"" + shown(first) + "\" takes no arguments")};
        environment.out << usageText();
        return CommandLineExit{ExitStatus::success};
    }
    if (first == Autostart::loginOption) {
        if (arguments.size() != 1)
            return CommandLineExit{session.usageError("\"" + shown(first) + "\" takes no arguments")};
        return session.startAtLogin();
    }
    if (first == "--version") {
        if (arguments.size() != 1)
            return CommandLineExit{session.usageError("\"--version\" takes no arguments")};
        environment.out << "leafshade " << VersionInfo::versionText() << "\n";
        return CommandLineExit{ExitStatus::success};
    }
    for (auto const& command : commandTable()) {
        if (command.name != first)
            continue;
        // The command sees its own arguments only, without its name.
        CommandArguments rest(arguments.begin() + 1, arguments.end());
        // Tested before `run`, so that a program without the toolkit passes such a command on even
        // if the table has a function for it.
        if (command.needsToolkit && environment.handToToolkitProgram)
            return CommandLineExit{environment.handToToolkitProgram()};
        if (command.run)
            return command.run(session, rest);
        // A command without a function in the table is one that the program itself has to supply
        // under the same name.
        auto own = environment.toolkitCommands.find(std::string(command.name));
        if (own == environment.toolkitCommands.end())
            return CommandLineExit{
                session.failure("\"" + std::string(command.name) + "\" is not part of this program")};
        return CommandLineExit{own->second(rest)};
    }
    // Anything with a scheme is a URL.
    for (auto const& argument : arguments) {
        // Every argument is looked at before any is applied: a URL followed by a mistyped word, or
        // by a command name, is refused as a whole and changes nothing.
        if (!looksLikeURL(argument))
            return CommandLineExit{session.usageError("unknown command \"" + shown(argument) + "\"")};
    }
    return openURLArguments(session, arguments);
}

// Gives the program's path, or the link itself when the path is unreadable, may have been cut off
// at the buffer's size, or no longer names this program.
std::string ownExecutablePath() {
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A result
    // that fills all 4095 bytes may be truncated and is not used.
    auto length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // A program replaced on disk while it runs reads as "<path> (deleted)":
    // only the link still reaches it then.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path - 1 ||
        std::string_view(path, static_cast<size_t>(length)).ends_with(" (deleted)"))
        return "/proc/self/exe";
    return std::string(path, static_cast<size_t>(length));
}

// The three folder and display values point into the process environment, so they hold only as
// long as those variables are not changed.
CommandLineEnvironment commandLineEnvironmentFromProcess() {
    char const* foreground = std::getenv("LEAFSHADE_FOREGROUND");
    // Only the exact value "1" counts; "true" or "yes" leave the start detached.
    bool const isForeground = foreground && std::string_view(foreground) == "1";
    return {
        .runtimeDirectory = std::getenv("XDG_RUNTIME_DIR"),
        .waylandDisplay = std::getenv("WAYLAND_DISPLAY"),
        .x11Display = std::getenv("DISPLAY"),
        .uid = ::geteuid(),
        .out = std::cout,
        .err = std::cerr,
        .startMode = isForeground ? StartMode::inProcess : StartMode::detached,
        .inheritedInstance = takeInheritedInstance(),
    };
}

CommandLineOutcome runCommandLine(int argc, char** argv) {
    // Skips the program name if there is one. With an argc of 0 both ends are argv, which gives an
    // empty list, handled like a start without arguments.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return runCommandLine(arguments, commandLineEnvironmentFromProcess());
}

} // namespace leafshade
