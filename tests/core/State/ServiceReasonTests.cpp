/*
 * Builds reasons from a cause and a list of text and command parts, then checks the texts that
 * come out: code, clause and sentence. One loop runs the same four checks on each table row. Only
 * the code leads back to a cause, through causeFromCode.
 */
#include "State/ServiceReason.h"

#include <gtest/gtest.h>

namespace leafshade {
namespace {

using Cause = ServiceReason::Cause;

// One value, worded two ways: the status's clause keeps commands in
// backticks, the panel's sentence quotes them, starts with a capital and
// ends with a full stop. Nothing is read back from either.
TEST(ServiceReason, IsWordedForTheStatusAndForThePanel) {
    struct Case {
        ServiceReason reason;
        std::string_view code;
        std::string_view clause;
        std::string_view sentence;
    };
    // The last row has no parts, and both wordings come out empty: the sentence gets no lone full
    // stop.
    const Case cases[] = {
        {{Cause::gnomeExtensionNotServing,
          {words("GNOME tells which application is in front only to shell extensions, and Leafshade's is not "
                 "running: enable it with "),
           command("leafshade gnome-extension enable"), words(" (it takes effect at the next login)")}},
         "gnome-extension-not-serving",
         "GNOME tells which application is in front only to shell extensions, and Leafshade's is not "
         "running: "
         "enable it with `leafshade gnome-extension enable` (it takes effect at the next login)",
         "GNOME tells which application is in front only to shell extensions, and Leafshade's is not "
         "running: "
         "enable it with \u201cleafshade gnome-extension enable\u201d (it takes effect at the next login)."},
        {{Cause::noShortcutService,
          {words("this desktop offers no global shortcuts; bind "), command("leafshade toggle"),
           words(" to a key")}},
         "no-shortcut-service",
         "this desktop offers no global shortcuts; bind `leafshade toggle` to a key",
         "This desktop offers no global shortcuts; bind \u201cleafshade toggle\u201d to a key."},
        {{Cause::portalUnavailable, {words("the desktop portal (xdg-desktop-portal) stopped")}},
         "portal-unavailable",
         "the desktop portal (xdg-desktop-portal) stopped",
         "The desktop portal (xdg-desktop-portal) stopped."},
        {{Cause::fullScreenNotReported, {}}, "full-screen-not-reported", "", ""},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.reason.code(), c.code);
        // causeFromCode gives an optional, which equals a plain cause only when it holds one, so a
        // code it does not know fails here too.
        EXPECT_EQ(ServiceReason::causeFromCode(c.code), c.reason.cause);
        EXPECT_EQ(c.reason.clause(), c.clause);
        EXPECT_EQ(c.reason.sentence(), c.sentence);
    }
    // The start of a real code, with a space for the hyphen, matches no cause: the lookup takes
    // whole codes and does not look for the nearest one.
    EXPECT_EQ(ServiceReason::causeFromCode("gnome extension"), std::nullopt);
}

} // namespace
} // namespace leafshade
