#include "State/ServiceReason.h"

#include <array>
#include <cctype>
#include <utility>

namespace leafshade {

namespace {

using Cause = ServiceReason::Cause;

constexpr std::array<std::pair<Cause, std::string_view>, 11> causeCodes{{
    {Cause::gnomeExtensionNotServing, "gnome-extension-not-serving"},
    {Cause::gnomeShortcutRefused, "gnome-shortcut-refused"},
    {Cause::noShortcutService, "no-shortcut-service"},
    {Cause::portalCannotBind, "portal-cannot-bind"},
    {Cause::portalUnavailable, "portal-unavailable"},
    {Cause::shortcutWithoutKeys, "shortcut-without-keys"},
    {Cause::noWindowList, "no-window-list"},
    {Cause::kwinWindowListNotGranted, "kwin-window-list-not-granted"},
    {Cause::kwinWindowListTooOld, "kwin-window-list-too-old"},
    {Cause::windowListWithdrawn, "window-list-withdrawn"},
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
    if (text.empty())
        return text;
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

} // namespace leafshade

namespace leafshade {

ServiceReason ServiceReason::noWindowList() {
    return {Cause::noWindowList,
            {leafshade::words(
                "the compositor offers no list of windows (neither zwlr_foreign_toplevel_manager_v1 nor "
                "org_kde_plasma_window_management)")}};
}

ServiceReason ServiceReason::kwinWindowListNotGranted() {
    return {Cause::kwinWindowListNotGranted,
            {leafshade::words(
                "KWin did not grant Leafshade its window list (org_kde_plasma_window_management): it "
                "grants it only to a program whose installed desktop file names the program's executable "
                "in Exec and lists the interface in X-KDE-Wayland-Interfaces; start Leafshade as installed "
                "by its package, whose leafshade.desktop does")}};
}

ServiceReason ServiceReason::kwinWindowListTooOld(uint32_t offered, uint32_t oldest) {
    return {
        Cause::kwinWindowListTooOld,
        {leafshade::words("KWin offers its window list (org_kde_plasma_window_management) only at version " +
                          std::to_string(offered) + ", older than version " + std::to_string(oldest) +
                          ", the oldest Leafshade can use; update KWin")}};
}

ServiceReason ServiceReason::windowListWithdrawn(std::string_view owner, std::string_view interface) {
    return {Cause::windowListWithdrawn,
            {leafshade::words(std::string(owner) + " withdrew its list of windows (" +
                              std::string(interface) + ") as Leafshade bound it")}};
}

std::vector<ServiceReason::Piece> ServiceReason::bindingAdvice(const HotKeyChord& chord) {
    // sway names the keys its own way: Mod4 for Super.
    std::string keys;
    if (chord.has(KeyModifier::control))
        keys += "Ctrl+";
    if (chord.has(KeyModifier::alt))
        keys += "Alt+";
    if (chord.has(KeyModifier::super))
        keys += "Mod4+";
    if (chord.has(KeyModifier::shift))
        keys += "Shift+";
    // The key by its keysym's name, as sway's configuration has it.
    auto const* key = chordKey(chord.keysym);
    keys += key ? key->keysymName : std::string_view("p");
    return {leafshade::words("bind "), command("leafshade toggle"),
            leafshade::words(" to a key in the desktop's own settings, on sway with "),
            command("bindsym " + keys + " exec leafshade toggle"), leafshade::words(" in its configuration")};
}

} // namespace leafshade
