/*
 * Asks an already running instance to change the global shortcut, speaking to its socket directly.
 * The chord is parsed first, then the instance is located, connected to with retries, and sent one
 * request. The reply has to pass three checks before success is printed: it was accepted, it
 * carries no shortcut error, and it names the binding that was asked for. Problems are written to
 * environment.err, and only the final confirmation goes to environment.out.
 */
#include "CommandLine/ShortcutCommand.h"

#include "Instance/InstancePaths.h"
#include "Instance/InstanceSocket.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <time.h>

namespace leafshade {

namespace {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

constexpr std::string_view usage = "Usage: leafshade shortcut ctrl+alt+p|super+shift+p|none\n"
                                   "(also control-option-p, command-shift-p, disabled)\n";

// The lambda takes unsigned char because std::tolower is undefined for negative char values, which
// non-ASCII bytes can be.
std::string lowered(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

// A starting Leafshade holds its lock a moment before it listens.
constexpr int connectAttempts = 250;
// 20 ms between attempts, so 250 attempts wait about 5 seconds in total before giving up.
constexpr timespec connectRetryPause{0, 20 * 1000 * 1000};

} // namespace

std::optional<HotKeyBinding> parseShortcutArgument(std::string_view argument) {
    auto const text = lowered(argument);
    // Stored values are tried before titles. Titles are lowered as well, since text already is.
    if (auto binding = hotKeyBindingFromStoredValue(text))
        return binding;
    for (auto binding : allHotKeyBindings) {
        if (lowered(title(binding)) == text)
            return binding;
    }
    return std::nullopt;
}

int runShortcutCommand(const std::vector<std::string>& arguments, const CommandLineEnvironment& environment) {
    // arguments[0] is the command word itself, so one chord makes two.
    if (arguments.size() != 2) {
        environment.err << "leafshade: \"shortcut\" takes one argument\n\n" << usage;
        return exitUsage;
    }
    auto binding = parseShortcutArgument(arguments[1]);
    if (!binding) {
        environment.err << "leafshade: \"" << arguments[1] << "\" is not a shortcut Leafshade offers\n\n"
                        << usage;
        return exitUsage;
    }

    auto located = locateInstance(environment.runtimeDirectory, environment.uid);
    if (auto* error = std::get_if<InstanceLocationError>(&located)) {
        environment.err << "leafshade: cannot use the instance folder: " << error->message << "\n";
        return exitFailure;
    }
    auto const& location = std::get<InstanceLocation>(located);
    // Only a running Leafshade can say whether the chord can be had, so this
    // does not start one.
    std::optional<UniqueFd> fd;
    // An attempt ends in one of three ways: a connection, an error that ends the command at once,
    // or neither. In the last case the lock decides: if it is held, an instance is still starting
    // and the loop pauses; if not, nothing is running.
    for (int attempt = 0; attempt < connectAttempts && !fd; ++attempt) {
        auto connected = connectToInstance(location, environment.uid);
        if (auto* reached = std::get_if<UniqueFd>(&connected)) {
            fd = std::move(*reached);
        } else if (auto* error = std::get_if<InstanceSocketError>(&connected)) {
            environment.err << "leafshade: " << error->message << "\n";
            return exitFailure;
        } else if (!isInstanceLockHeld(location)) {
            environment.err << "leafshade: Leafshade is not running; start it first.\n";
            return exitFailure;
        } else {
            ::nanosleep(&connectRetryPause, nullptr);
        }
    }
    // Reached without a connection only when the lock was held at every attempt.
    if (!fd) {
        environment.err << "leafshade: Leafshade is starting but does not answer yet\n";
        return exitFailure;
    }

    // Sends the stored value, not the user's spelling, so the reply can be compared with it below.
    auto exchanged =
        exchangeRequest(fd->get(), InstanceRequest::setHotKeyBinding(std::string(storedValue(*binding))),
                        environment.replyTimeout);
    if (auto* error = std::get_if<InstanceSocketError>(&exchanged)) {
        environment.err << "leafshade: the running Leafshade did not take the request: " << error->message
                        << "\n";
        return exitFailure;
    }
    auto const& reply = std::get<nlohmann::json>(exchanged);
    // A reply without "ok" counts as a refusal.
    if (!reply.value("ok", false)) {
        environment.err << "leafshade: the running Leafshade refused the request: "
                        << reply.value("error", "") << "\n";
        return exitFailure;
    }
    // An accepted request can still report that the chord is unavailable. An absent or null
    // hotKeyError passes.
    auto error = reply.find("hotKeyError");
    if (error != reply.end() && error->is_string()) {
        environment.err << "leafshade: " << error->get<std::string>() << "\n";
        return exitFailure;
    }
    if (reply.value("hotKeyBinding", "") != storedValue(*binding)) {
        environment.err << "leafshade: the running Leafshade did not confirm the shortcut\n";
        return exitFailure;
    }
    environment.out << "Global shortcut: " << title(*binding) << "\n";
    return exitSuccess;
}

} // namespace leafshade
