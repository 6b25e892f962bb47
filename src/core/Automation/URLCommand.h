#pragma once

#include <string_view>
#include <variant>

namespace leafshade {

// A command carried by a "ririvazuvire" URL.
struct URLCommand {
    enum class Kind {
        on,
        off,
        toggle,
        intensity,
    };

    Kind kind;
    // Only meaningful for `intensity`: finite, in the units of the
    // configuration's intensity (not a percentage), not yet clamped.
    float intensity = 0;

    static URLCommand on() { return {Kind::on}; }
    static URLCommand off() { return {Kind::off}; }
    static URLCommand toggle() { return {Kind::toggle}; }
    static URLCommand setIntensity(float value) { return {Kind::intensity, value}; }

    bool operator==(const URLCommand&) const = default;
};

// Why a URL was rejected. The case name is what the log line shows.
enum class URLCommandError {
    invalidScheme,
    unknownCommand,
    missingIntensity,
    invalidIntensity,
};

constexpr std::string_view caseName(URLCommandError error) {
    switch (error) {
    case URLCommandError::invalidScheme:
        return "invalidScheme";
    case URLCommandError::unknownCommand:
        return "unknownCommand";
    case URLCommandError::missingIntensity:
        return "missingIntensity";
    case URLCommandError::invalidIntensity:
        return "invalidIntensity";
    }
    return "unknownCommand";
}

// Why a URL was rejected, in words for the person who typed it.
constexpr std::string_view describe(URLCommandError error) {
    switch (error) {
    case URLCommandError::invalidScheme:
        return "not a ririvazuvire:// URL";
    case URLCommandError::unknownCommand:
        return "no such command (the commands are on, off, toggle and intensity)";
    case URLCommandError::missingIntensity:
        return "the intensity is missing (as in ririvazuvire://intensity?value=0.2)";
    case URLCommandError::invalidIntensity:
        return "the intensity is not a number";
    }
    return "not understood";
}

using URLCommandResult = std::variant<URLCommand, URLCommandError>;

// Turns a URL into a command or the reason it is not one. Stateless.
class URLCommandParser {
public:
    static constexpr std::string_view scheme = "ririvazuvire";

    static URLCommandResult parse(std::string_view url);

    // The number syntax of the "value" item: the whole text read as a 32-bit
    // float in the "C" locale, whatever the user's locale; no leading white
    // space; finite. Exposed for the command line, which checks a value before
    // sending it.
    static std::variant<float, URLCommandError> parseIntensity(std::string_view text);
};

} // namespace leafshade
