#pragma once

#include "State/HotKeyBinding.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace leafshade {

// Why the desktop did not give Leafshade a chord: a value with what the
// words need, worded once into the message hotKeyError holds (shown in red
// by the panel, by `leafshade shortcut` and the status).
struct HotKeyRefusal {
    enum class Cause {
        // The window system refused it without saying why: most often
        // another program holds it.
        mayBeTaken,
        // The user declined when the desktop asked.
        declined,
        // The desktop's portal can bind no shortcuts here.
        portalCannotBind,
        // The desktop offers no global shortcuts at all.
        noShortcutService,
        // The portal went away before it answered.
        portalStopped,
        // The portal refused the call itself; `detail` is its error.
        requestFailed,
    };

    Cause cause;
    HotKeyChord chord;
    // The window system's own code, and what the numbers are ("X11 error",
    // "portal response"), where the words give them.
    int64_t status = 0;
    std::string statusKind = {};
    // For requestFailed: the portal's error, and why it did not take
    // Leafshade's application ID when it did not (empty when it did).
    std::string detail = {};
    std::string applicationIdError = {};

    // "may-be-taken", "declined", ...
    std::string_view code() const;
    // "Could not register Super+Shift+P (portal response 1): it was declined
    // when the desktop asked."
    std::string message() const;

    bool operator==(const HotKeyRefusal&) const = default;
};

} // namespace leafshade
