/*
 * Pins down how a monitor is recognised again, what it is called, and how switched-off monitors
 * are kept between runs. The first two tests pass literal identities to free functions. The last
 * two drive AppState over an in-memory store, and compare its observable values with the raw entry
 * under "disabledDisplays". In those, the connected displays are handed to the state before
 * isEnabled is read, since that list holds the connected monitors, each marked by whether a
 * switched-off record matches it.
 */
#include "Platform/MemoryPreferencesStore.h"
#include "State/AppState.h"
#include "State/DisplayChoice.h"

#include <gtest/gtest.h>

using namespace leafshade;

namespace {

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The fields are connector, make, model and serial. These three cover the levels of matching: one
// has a serial, one has a model without a serial, and one has nothing but its connector.
const DisplayIdentity dellOnDP1{"DP-1", "DEL", "DELL U2720Q", "7RJ3X33"};
const DisplayIdentity projectorOnHDMI{"HDMI-1", "EPS", "EB-W06", ""};
const DisplayIdentity bareXvfb{"screen-1", "", "", ""};

TEST(DisplayChoice, KnowsAMonitorByItsSerialOnAnyConnectorAndByItsModelWhereThatIsUnique) {
    struct Case {
        const char* name;
        DisplayIdentity stored;
        DisplayIdentity connected;
        std::vector<DisplayIdentity> others;
        bool isSame;
    };
    const Case cases[] = {
        {"same monitor, same connector", dellOnDP1, dellOnDP1, {}, true},
        {"same monitor, another connector", dellOnDP1, {"HDMI-2", "DEL", "DELL U2720Q", "7RJ3X33"}, {}, true},
        {"the same model, another one", dellOnDP1, {"DP-1", "DEL", "DELL U2720Q", "9XYZ"}, {}, false},
        {"another monitor on that connector", dellOnDP1, {"DP-1", "LEN", "T24", ""}, {}, false},
        {"a projector moved to another port", projectorOnHDMI, {"DP-2", "EPS", "EB-W06", ""}, {}, true},
        {"one of two such projectors on another port",
         projectorOnHDMI,
         {"DP-2", "EPS", "EB-W06", ""},
         {{"DP-3", "EPS", "EB-W06", ""}},
         false},
        {"one of two such projectors on its port",
         projectorOnHDMI,
         projectorOnHDMI,
         {{"DP-3", "EPS", "EB-W06", ""}},
         true},
        {"nothing reported: the connector", bareXvfb, bareXvfb, {}, true},
        {"nothing reported: another connector", bareXvfb, {"screen-2", "", "", ""}, {}, false},
        {"a monitor that reports itself where a bare one was",
         bareXvfb,
         {"screen-1", "LEN", "T24", ""},
         {},
         false},
    };
    for (auto const& c : cases) {
        // The list passed on includes the connected display itself, so a model is unique when it
        // occurs once in it. With the projector stored on HDMI-1, the same model on DP-2 matches
        // while it is alone, but a third identity on DP-3 makes the model ambiguous and then the
        // connector has to agree as well.
        auto all = c.others;
        all.push_back(c.connected);
        EXPECT_EQ(isSameDisplay(c.stored, c.connected, all), c.isSame) << c.name;
    }
}

TEST(DisplayChoice, IsNamedAsTheDesktopShowsIt) {
    EXPECT_EQ(displayTitle(dellOnDP1), "DP-1 (DELL U2720Q)");
    EXPECT_EQ(displayTitle({"DP-2", "Goldstar", "W2442", ""}), "DP-2 (Goldstar W2442)");
    EXPECT_EQ(displayTitle(bareXvfb), "screen-1");
    // wlroots' placeholders for a monitor that told nothing.
    EXPECT_EQ(displayTitle({"HEADLESS-1", "Unknown", "Unknown", ""}), "HEADLESS-1");
    // "Unknown" is dropped field by field: here the make goes and the model still shows, while two
    // unknown fields leave the bare connector.
    EXPECT_EQ(displayTitle({"DP-3", "Unknown", "PHL 243V7", ""}), "DP-3 (PHL 243V7)");
    std::vector<DisplayState> const connected{{dellOnDP1, true}, {bareXvfb, false}};
    // A lookup takes the whole connector or the whole title, in any letter case. "DP" is merely
    // the start of both and finds nothing, so a shortened name can't pick a monitor by accident.
    EXPECT_EQ(displayNamed(connected, "dp-1"), dellOnDP1);
    EXPECT_EQ(displayNamed(connected, "DP-1 (dell u2720q)"), dellOnDP1);
    EXPECT_EQ(displayNamed(connected, "SCREEN-1"), bareXvfb);
    EXPECT_EQ(displayNamed(connected, "DP"), std::nullopt);
}

TEST(DisplayChoice, IsStoredBesideTheOtherSettingsAndKeptWhileUnplugged) {
    MemoryPreferencesStore store;
    {
        // This state ends with the block, so what the second one knows about the switched-off
        // monitor can come from the store alone.
        AppState state(store);
        state.setConnectedDisplays({dellOnDP1, bareXvfb});
        state.setDisplayEnabled(dellOnDP1, false);
        // The second display was never switched either way and reads as enabled: the choice is a
        // list of exceptions, and a monitor without a record is on.
        EXPECT_EQ(*state.connectedDisplays(),
                  (std::vector<DisplayState>{{dellOnDP1, false}, {bareXvfb, true}}));
        // Unplugged, it stays switched off.
        state.setConnectedDisplays({bareXvfb});
        EXPECT_EQ(*state.disabledDisplays(), std::vector<DisplayIdentity>{dellOnDP1});
    }
    AppState state(store);
    // The record was made on DP-1, yet the serial carries it over to HDMI-2, so the monitor is off
    // from the moment it is connected there.
    state.setConnectedDisplays({{"HDMI-2", "DEL", "DELL U2720Q", "7RJ3X33"}, bareXvfb});
    EXPECT_FALSE(state.connectedDisplays()->at(0).isEnabled);
    EXPECT_TRUE(state.connectedDisplays()->at(1).isEnabled);
    // Switched on where it is now: the record made on the other port goes.
    state.setDisplayEnabled({"HDMI-2", "DEL", "DELL U2720Q", "7RJ3X33"}, true);
    // Removal has to go by the same matching as lookup. Comparing whole identities would leave the
    // DP-1 record behind, because the connectors differ.
    EXPECT_TRUE(state.disabledDisplays()->empty());
    // Dereferencing the data requires the entry to be present still: after the last record goes,
    // the store holds an encoded empty list.
    EXPECT_EQ(DisplayChoiceCodec::decode(*store.data("disabledDisplays")), std::vector<DisplayIdentity>{});
}

TEST(DisplayChoice, AnUnreadableStoredChoiceFallsBackAloneToEveryMonitor) {
    const std::pair<const char*, PreferenceValue> cases[] = {
        {"not JSON", bytes("[{")},
        {"not an array", bytes(R"({"connector":"DP-1"})")},
        {"no connector", bytes(R"([{"model":"T24"}])")},
        {"a connector that is no text", bytes(R"([{"connector":1}])")},
        {"a model that is no text", bytes(R"([{"connector":"DP-1","model":null}])")},
        {"text, not bytes", std::string(R"([{"connector":"DP-1"}])")},
    };
    for (auto const& [name, stored] : cases) {
        MemoryPreferencesStore store;
        // Written straight into the store, past AppState's setters, and before the state exists.
        // The two intact settings beside it show that one damaged entry doesn't reset its
        // neighbours.
        store.set("disabledDisplays", stored);
        store.set("userEnabled", true);
        store.set("hotKeyBinding", std::string("disabled"));
        AppState state(store);
        EXPECT_TRUE(state.disabledDisplays()->empty()) << name;
        EXPECT_TRUE(*state.userEnabled()) << name;
        EXPECT_EQ(*state.hotKeyBinding(), HotKeyBinding::disabled) << name;
        // Several of the damaged values name DP-1, so finding it enabled shows that no part of
        // such a value was used.
        state.setConnectedDisplays({{"DP-1"}});
        EXPECT_TRUE(state.connectedDisplays()->at(0).isEnabled) << name;
        // The damaged value stays until the user chooses again.
        EXPECT_EQ(store.object("disabledDisplays"), stored) << name;
    }
    // Members it does not know are ignored; what it knows reads.
    MemoryPreferencesStore store;
    // A missing member reads as an empty string, here model and serial, whereas a member of the
    // wrong type, such as the null model above, spoils the whole value.
    store.set("disabledDisplays", bytes(R"([{"connector":"DP-1","make":"DEL","rotation":90}])"));
    EXPECT_EQ(*AppState(store).disabledDisplays(), (std::vector<DisplayIdentity>{{"DP-1", "DEL", "", ""}}));
}

} // namespace
