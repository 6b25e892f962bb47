/*
 * Fixes the code and the full sentence for each way registering a shortcut can fail. Both are
 * worked out from the fields of a HotKeyRefusal, so a case is just a filled-in struct and needs no
 * desktop or portal. The codes are compared separately from the sentences, since one code can go
 * with differently worded messages.
 */
#include "State/HotKeyRefusal.h"

#include <gtest/gtest.h>

namespace leafshade {
namespace {

using Cause = HotKeyRefusal::Cause;

constexpr HotKeyChord ctrlAltP{Keysym::letterP, KeyModifier::control | KeyModifier::alt};
// Super is the modifier whose name changes within a message: the user reads Super+Shift+P, while
// the bindsym line needs Mod4+Shift+p. Control and Alt keep their names there, and the letter
// turns to lower case in both chords.
constexpr HotKeyChord superShiftP{Keysym::letterP, KeyModifier::super | KeyModifier::shift};

// Each refusal worded once from what it carries: the chord as the user
// chose it, the window system's code where it says one, and, where the
// desktop binds nothing, its own way to bind the chord (sway's names for
// the keys in the bindsym line).
TEST(HotKeyRefusal, SaysWhyWithWhatItCarries) {
    struct Case {
        HotKeyRefusal refusal;
        std::string_view code;
        std::string_view message;
    };
    // A status given in a case doesn't have to appear in its sentence. The may-be-taken and
    // declined cases print it after its kind, as in "X11 error 10"; the others carry 2 and leave
    // it out, even where a kind is set. The last two cases differ in applicationIdError alone,
    // which adds the closing clause about the application ID and leaves the code unchanged.
    const Case cases[] = {
        {{.cause = Cause::mayBeTaken, .chord = ctrlAltP, .status = 10, .statusKind = "X11 error"},
         "may-be-taken",
         "Could not register Ctrl+Alt+P (X11 error 10). It may be used by another app."},
        {{.cause = Cause::declined, .chord = superShiftP, .status = 1, .statusKind = "portal response"},
         "declined",
         "Could not register Super+Shift+P (portal response 1): it was declined when the desktop asked."},
        {{.cause = Cause::portalCannotBind,
          .chord = superShiftP,
          .status = 2,
          .statusKind = "portal response"},
         "portal-cannot-bind",
         "Could not register Super+Shift+P: this desktop's portal can't bind shortcuts; bind `leafshade "
         "toggle` to a key in the desktop's own settings, on sway with `bindsym Mod4+Shift+p exec leafshade "
         "toggle` in its configuration."},
        {{.cause = Cause::noShortcutService, .chord = ctrlAltP, .status = 2},
         "no-shortcut-service",
         "Could not register Ctrl+Alt+P: this desktop offers no global shortcuts; bind `leafshade toggle` to "
         "a key in the desktop's own settings, on sway with `bindsym Ctrl+Alt+p exec leafshade toggle` in "
         "its configuration."},
        {{.cause = Cause::portalStopped, .chord = ctrlAltP, .status = 2},
         "portal-stopped",
         "Could not register Ctrl+Alt+P: the desktop portal (xdg-desktop-portal) stopped before it "
         "answered."},
        {{.cause = Cause::requestFailed, .chord = ctrlAltP, .status = 2, .detail = "No such interface"},
         "request-failed",
         "Could not register Ctrl+Alt+P: the desktop portal refused the request (No such interface)."},
        {{.cause = Cause::requestFailed,
          .chord = ctrlAltP,
          .status = 2,
          .detail = "No such interface",
          .applicationIdError = "Unknown app"},
         "request-failed",
         "Could not register Ctrl+Alt+P: the desktop portal refused the request (No such interface); it did "
         "not take Leafshade's application ID (Unknown app): is leafshade.desktop installed?"},
    };
    for (auto const& c : cases) {
        // Puts the expected sentence into the failure output of both checks, so a wrong code can
        // be traced to its case as well.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.refusal.code(), c.code);
        EXPECT_EQ(c.refusal.message(), c.message);
    }
}

} // namespace
} // namespace leafshade
