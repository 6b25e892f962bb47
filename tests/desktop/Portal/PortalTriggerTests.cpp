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

} // namespace
