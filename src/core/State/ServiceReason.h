#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leafshade {

// Why a desktop service Leafshade would use (the global shortcut, the
// application in front, full-screen windows) does not work here, and what
// to do. The words are plain text and commands apart, so that the status
// writes the commands in backticks and the panel quotes them, each from
// the value, without reading prose back.
struct ServiceReason {
    enum class Cause {
        // GNOME serves these only to shell extensions, and Leafshade's is
        // not running or refuses this Leafshade.
        gnomeExtensionNotServing,
        // GNOME Shell refused a chord when the extension came back.
        gnomeShortcutRefused,
        // The desktop has no global shortcut service at all.
        noShortcutService,
        // The desktop portal is there but cannot bind shortcuts.
        portalCannotBind,
        // The portal went away, or came back without the shortcut, or has
        // not answered yet.
        portalUnavailable,
        // The desktop granted the shortcut but gave it no keys.
        shortcutWithoutKeys,
        // The compositor tells no program which window is in front, or not
        // this one.
        noWindowList,
        // The window system does not tell when a window is full screen.
        fullScreenNotReported,
    };
    struct Piece {
        std::string text;
        bool isCommand = false;
        bool operator==(const Piece&) const = default;
    };

    Cause cause;
    // A clause in lower case, as it follows "not in effect now: ".
    std::vector<Piece> words;

    // For `status --json`: "gnome-extension-not-serving", ...
    std::string_view code() const;
    static std::optional<Cause> causeFromCode(std::string_view code);

    // As the status writes it: commands in backticks.
    std::string clause() const;
    // As the panel writes it: a sentence, commands in quotation marks.
    std::string sentence() const;

    bool operator==(const ServiceReason&) const = default;
};

inline ServiceReason::Piece words(std::string text) {
    return {std::move(text), false};
}
inline ServiceReason::Piece command(std::string text) {
    return {std::move(text), true};
}

} // namespace leafshade
