/*
 * Gives a reason its code and its wording. One table serves the code lookups both ways, while
 * clause() and sentence() join the same pieces of `words` and differ in how they mark commands and
 * finish the text.
 */
#include "State/ServiceReason.h"

#include <array>
#include <cctype>
#include <utility>

namespace leafshade {

namespace {

using Cause = ServiceReason::Cause;

constexpr std::array<std::pair<Cause, std::string_view>, 8> causeCodes{{
    {Cause::gnomeExtensionNotServing, "gnome-extension-not-serving"},
    {Cause::gnomeShortcutRefused, "gnome-shortcut-refused"},
    {Cause::noShortcutService, "no-shortcut-service"},
    {Cause::portalCannotBind, "portal-cannot-bind"},
    {Cause::portalUnavailable, "portal-unavailable"},
    {Cause::shortcutWithoutKeys, "shortcut-without-keys"},
    {Cause::noWindowList, "no-window-list"},
    {Cause::fullScreenNotReported, "full-screen-not-reported"},
}};

} // namespace

std::string_view ServiceReason::code() const {
    for (auto const& [known, text] : causeCodes) {
        if (known == cause)
            return text;
    }
    return "";
}

std::optional<ServiceReason::Cause> ServiceReason::causeFromCode(std::string_view text) {
    for (auto const& [known, written] : causeCodes) {
        if (written == text)
            return known;
    }
    return std::nullopt;
}

// The piece "run " followed by the command "x" gives run `x` here, and Run “x”. from sentence().
std::string ServiceReason::clause() const {
    std::string text;
    for (auto const& piece : words)
        text += piece.isCommand ? "`" + piece.text + "`" : piece.text;
    return text;
}

std::string ServiceReason::sentence() const {
    std::string text;
    for (auto const& piece : words)
        text += piece.isCommand ? "\u201c" + piece.text + "\u201d" : piece.text;
    // Without this, a reason with no text would come out as a lone full stop.
    if (text.empty())
        return text;
    // The cast matters because toupper() is undefined for negative values other than EOF, and a
    // plain char can be negative for non-ASCII bytes such as those of a curly quote.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

} // namespace leafshade
