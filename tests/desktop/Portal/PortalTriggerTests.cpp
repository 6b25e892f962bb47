#include "Portal/PortalHotKeyService.h"
#include "Portal/PortalTrigger.h"

#include <gtest/gtest.h>

using namespace leafshade;

namespace {

// Each desktop writes its triggers its own way; the status and the picker
// compare them with the chosen chord, so equal chords must read the same.
TEST(PortalTrigger, ReadsEachDesktopsFormAsThisDesktopWritesChords) {
    struct Case {
        const char* description;
        const char* readable;
    };
    for (auto const& c : {
             Case{"CTRL+ALT+p", "Ctrl+Alt+P"},
             Case{"LOGO+SHIFT+p", "Super+Shift+P"},
             Case{"SHIFT+LOGO+p", "Super+Shift+P"},
             Case{"Ctrl+Alt+P", "Ctrl+Alt+P"},
             Case{"Meta+Shift+P", "Super+Shift+P"},
             Case{"<Control><Alt>p", "Ctrl+Alt+P"},
             Case{"  CTRL+SHIFT+F9 ", "Ctrl+Shift+F9"},
             Case{"CTRL+space", "Ctrl+Space"},
             Case{"CTRL++", "Ctrl++"},
             Case{"Print", "Print"},
             // Words that are no chord stay as the desktop wrote them.
             Case{"Press the Copilot key", "Press the Copilot key"},
             Case{"Hyper+p", "Hyper+p"},
             Case{"", ""},
         }) {
        EXPECT_EQ(readableTrigger(c.description), c.readable) << c.description;
    }
}

// What the portal is asked for names the key by its keysym, and reads back
// as the chord the user chose: the status compares the two.
TEST(PortalTrigger, TheTriggerAskedForReadsBackAsTheChosenChord) {
    struct Case {
        HotKeyChord chord;
        const char* trigger;
    };
    for (auto const& c : {
             Case{*chord(HotKeyBinding::controlOptionP), "CTRL+ALT+p"},
             Case{{Keysym::f12, KeyModifier::control | KeyModifier::shift}, "CTRL+SHIFT+F12"},
             Case{{0xff56, static_cast<uint8_t>(KeyModifier::super)}, "LOGO+Next"},
             Case{{0x20, KeyModifier::control | KeyModifier::alt}, "CTRL+ALT+space"},
         }) {
        auto const trigger = PortalHotKeyService::preferredTrigger(c.chord).toStdString();
        EXPECT_EQ(trigger, c.trigger);
        EXPECT_EQ(readableTrigger(trigger), chordTitle(c.chord)) << trigger;
    }
}

} // namespace
