/*
 * Checks which display back end, panel platform and desktop services a session gets, from facts
 * written down in the tests rather than asked of the machine. Small helpers build DisplayFacts and
 * BusFacts; chooseDisplay picks the back end or refuses, and chooseServices takes that back end
 * with the same facts and adds the services. readmeRows() holds the expected outcomes and is
 * checked twice, once against the code and once against the table in the README, so a change to
 * one has to be carried into the others. The remaining tests cover GNOME's special cases and the
 * switch for portal shortcuts.
 */
#include "Display/SessionChoice.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>

using namespace leafshade;

namespace {

using Globals = std::map<std::string, uint32_t, std::less<>>;

// The globals of the compositors in the table, as they offer them to an
// installed Leafshade.
Globals const plasma{{"zwlr_layer_shell_v1", 5},
                     {"org_kde_kwin_server_decoration_manager", 1},
                     {"org_kde_plasma_window_management", 18}};
Globals const sway{{"zwlr_layer_shell_v1", 4}, {"zwlr_foreign_toplevel_manager_v1", 3}};
Globals const layerShellOnly{{"zwlr_layer_shell_v1", 4}, {"wl_compositor", 6}};
Globals const plasmaNotGranting{{"zwlr_layer_shell_v1", 5}, {"org_kde_kwin_server_decoration_manager", 1}};
// Offers the window list at version 3, one short of the 4 the choice asks for, so it counts as too
// old and not as absent.
Globals const oldPlasma{{"zwlr_layer_shell_v1", 3},
                        {"org_kde_kwin_server_decoration_manager", 1},
                        {"org_kde_plasma_window_management", 3}};
Globals const noLayerShell{{"wl_compositor", 6}, {"xdg_wm_base", 5}};

// The defaults describe a session with XWayland answering and Qt's Wayland platform installed, so
// a row names just what departs from that. Designated initializers have to keep the order of the
// fields.
struct Session {
    Globals globals;
    bool hasX = true;
    bool xAnswers = true;
    bool qtWayland = true;
    std::vector<std::string> desktops = {};
};

// Keeps the facts consistent: without an X display its name is empty and the server cannot be
// reachable, whatever xAnswers says.
DisplayFacts waylandSession(const Session& session) {
    return {.waylandDisplaySet = true,
            .waylandGlobals = session.globals,
            .xDisplaySet = session.hasX,
            .xDisplayName = session.hasX ? ":1" : "",
            .xServerReachable = session.hasX && session.xAnswers,
            .desktops = session.desktops,
            .toolkitHasWaylandPlatform = session.qtWayland};
}

DisplayFacts x11Session(bool xAnswers = true) {
    return {.waylandDisplaySet = false,
            .waylandGlobals = {},
            .xDisplaySet = true,
            .xDisplayName = ":0",
            .xServerReachable = xAnswers,
            .desktops = {"XFCE"},
            .toolkitHasWaylandPlatform = true};
}

// addressSet is separate from the names, so a test can put services on a bus and still leave the
// session address unset, and so show that the address counts too.
BusFacts busWith(std::initializer_list<std::string_view> names, bool addressSet = true) {
    BusFacts bus;
    for (auto name : names)
        bus.services.emplace(name);
    bus.sessionBusAddressSet = addressSet;
    return bus;
}

// Holds KWin's name beside the registry's. On the next bus the registry stands without KWin, and
// the sway row expects it to be left out.
BusFacts const plasmaBus = busWith({kdeShortcutRegistryBusName, kwinBusName, desktopPortalBusName});
// A KDE program started KGlobalAccel; nothing delivers its keys.
BusFacts const swayBus = busWith({kdeShortcutRegistryBusName});
BusFacts const hyprlandBus = busWith({desktopPortalBusName});
// Where the bus is not asked.
BusFacts const noBus;

using Shortcuts = std::vector<ShortcutProvider>;

// The defaults are those of a plain X11 session, so the X11 row states little and the others spell
// out their differences. A row with a refusal leaves the expectations after it unused.
struct Row {
    char const* session;
    DisplayFacts display;
    BusFacts bus;
    // Either the refusal, in part, or what the session gets.
    char const* refusal = nullptr;
    DisplayBackendKind kind = DisplayBackendKind::x11;
    PanelPlatform panel = PanelPlatform::asTheSessionSays;
    OverlayProvider overlay = OverlayProvider::x11Windows;
    Shortcuts shortcut = {};
    FrontApplicationProvider frontApplication = FrontApplicationProvider::none;
    // None where the application in front is followed.
    std::optional<ServiceReason> frontApplicationUnavailable = std::nullopt;
    StatusItemProvider statusItem = StatusItemProvider::x11TrayOrStatusNotifier;
};

// Takes the two choices in the order they depend on each other: the services are chosen for the
// back end that chooseDisplay returned. The ASSERTs leave just this function, so a broken row does
// not keep the next ones from being checked.
void expectRow(const Row& row) {
    SCOPED_TRACE(row.session);
    auto const display = chooseDisplay(row.display);
    // A refused session has no value to read and no services to choose, so the row ends here once
    // the message has been compared.
    if (row.refusal) {
        ASSERT_TRUE(display.isError());
        EXPECT_NE(display.error().message().find(row.refusal), std::string::npos)
            << display.error().message();
        return;
    }
    ASSERT_FALSE(display.isError()) << display.error().message();
    // The X server is asked exactly where the overlay goes on it.
    EXPECT_EQ(asksTheXServer(row.display), row.kind != DisplayBackendKind::waylandLayerShell);
    // The extra parentheses keep the comma within the braces from splitting the macro's arguments.
    EXPECT_EQ(display.value(), (DisplayChoice{row.kind, row.panel}));
    auto const services = chooseServices(display.value().kind, row.display, row.bus);
    EXPECT_EQ(services.overlay, row.overlay);
    EXPECT_EQ(services.shortcut, row.shortcut);
    // A reason must be given exactly when there is no way to take a shortcut: none missing, and
    // none left over beside a working one.
    EXPECT_EQ(services.shortcut.empty(), !services.shortcutUnavailableReason.empty());
    EXPECT_EQ(services.frontApplication, row.frontApplication);
    EXPECT_EQ(services.frontApplicationUnavailableReason, row.frontApplicationUnavailable);
    EXPECT_EQ(services.statusItem, row.statusItem);
}

// The README's table "Which desktops get which back end", row for row.
std::vector<Row> readmeRows() {
    using enum DisplayBackendKind;
    // Order and session names matter beyond this function: the README test compares row by row and
    // expects the first cell to start with the session's text. Where several shortcut providers
    // are listed, their order is part of the expectation. The sway row shows that the portal is
    // listed without its name on the bus; a bus with no session address is what takes it away, as
    // in the row after it.
    return {
        {.session = "KDE Plasma",
         .display = waylandSession({.globals = plasma, .desktops = {"KDE"}}),
         .bus = plasmaBus,
         .kind = waylandLayerShell,
         .panel = PanelPlatform::wayland,
         .overlay = OverlayProvider::layerSurfaces,
         .shortcut = {ShortcutProvider::kdeShortcutRegistry, ShortcutProvider::desktopPortal},
         .frontApplication = FrontApplicationProvider::plasmaWindows,
         .statusItem = StatusItemProvider::statusNotifier},
        {.session = "KDE Plasma, Leafshade not started as installed",
         .display = waylandSession({.globals = plasmaNotGranting, .desktops = {"KDE"}}),
         .bus = plasmaBus,
         .kind = waylandLayerShell,
         .panel = PanelPlatform::wayland,
         .overlay = OverlayProvider::layerSurfaces,
         .shortcut = {ShortcutProvider::kdeShortcutRegistry, ShortcutProvider::desktopPortal},
         .frontApplicationUnavailable = ServiceReason::kwinWindowListNotGranted(),
         .statusItem = StatusItemProvider::statusNotifier},
        {.session = "KDE Plasma whose window list is older than version 4",
         .display = waylandSession({.globals = oldPlasma, .desktops = {"KDE"}}),
         .bus = plasmaBus,
         .kind = waylandLayerShell,
         .panel = PanelPlatform::wayland,
         .overlay = OverlayProvider::layerSurfaces,
         .shortcut = {ShortcutProvider::kdeShortcutRegistry, ShortcutProvider::desktopPortal},
         .frontApplicationUnavailable = ServiceReason::kwinWindowListTooOld(3, 4),
         .statusItem = StatusItemProvider::statusNotifier},
        {.session = "sway and other wlroots compositors",
         .display = waylandSession({.globals = sway, .desktops = {"sway"}}),
         .bus = swayBus,
         .kind = waylandLayerShell,
         .panel = PanelPlatform::wayland,
         .overlay = OverlayProvider::layerSurfaces,
         .shortcut = {ShortcutProvider::desktopPortal},
         .frontApplication = FrontApplicationProvider::foreignToplevels,
         .statusItem = StatusItemProvider::statusNotifier},
        {.session = "the same on a bus of no session",
         .display = waylandSession({.globals = sway, .desktops = {"sway"}}),
         .bus = busWith({}, false),
         .kind = waylandLayerShell,
         .panel = PanelPlatform::wayland,
         .overlay = OverlayProvider::layerSurfaces,
         .frontApplication = FrontApplicationProvider::foreignToplevels,
         .statusItem = StatusItemProvider::statusNotifier},
        {.session = "Hyprland",
         .display = waylandSession({.globals = sway, .desktops = {"Hyprland"}}),
         .bus = hyprlandBus,
         .kind = waylandLayerShell,
         .panel = PanelPlatform::wayland,
         .overlay = OverlayProvider::layerSurfaces,
         .shortcut = {ShortcutProvider::desktopPortal},
         .frontApplication = FrontApplicationProvider::foreignToplevels,
         .statusItem = StatusItemProvider::statusNotifier},
        {.session = "a layer-shell compositor that lists no windows",
         .display = waylandSession({.globals = layerShellOnly}),
         .bus = hyprlandBus,
         .kind = waylandLayerShell,
         .panel = PanelPlatform::wayland,
         .overlay = OverlayProvider::layerSurfaces,
         .shortcut = {ShortcutProvider::desktopPortal},
         .frontApplicationUnavailable = ServiceReason::noWindowList(),
         .statusItem = StatusItemProvider::statusNotifier},
        {.session = "any of these without `qt6-wayland`",
         .display = waylandSession({.globals = sway, .qtWayland = false}),
         .bus = hyprlandBus,
         .kind = waylandLayerShell,
         .panel = PanelPlatform::xcb,
         .overlay = OverlayProvider::layerSurfaces,
         .shortcut = {ShortcutProvider::desktopPortal},
         .frontApplication = FrontApplicationProvider::foreignToplevels,
         .statusItem = StatusItemProvider::statusNotifier},
        {.session = "any of these without `qt6-wayland` or XWayland",
         .display = waylandSession({.globals = sway, .hasX = false, .qtWayland = false}),
         .bus = noBus,
         .refusal = "the panel needs Qt's Wayland platform (package qt6-wayland) or XWayland"},
        {.session = "GNOME",
         .display = waylandSession({.globals = noLayerShell, .desktops = {"ubuntu", "GNOME"}}),
         .bus = noBus,
         .kind = xwaylandGnome,
         .panel = PanelPlatform::xcb,
         .overlay = OverlayProvider::x11WindowsUnmappedWhileHidden,
         .shortcut = {ShortcutProvider::gnomeShell},
         .frontApplication = FrontApplicationProvider::gnomeShell,
         .statusItem = StatusItemProvider::gnomeShellTopBar},
        {.session = "another Wayland desktop without the layer shell (weston), with the portal",
         .display = waylandSession({.globals = noLayerShell, .desktops = {"weston"}}),
         .bus = hyprlandBus,
         .kind = xwayland,
         .panel = PanelPlatform::xcb,
         .overlay = OverlayProvider::x11WindowsUnmappedWhileHidden,
         .shortcut = {ShortcutProvider::desktopPortal, ShortcutProvider::x11KeyGrabs},
         .frontApplication = FrontApplicationProvider::x11ActiveWindow},
        {.session = "the same without a portal",
         .display = waylandSession({.globals = noLayerShell, .desktops = {"weston"}}),
         .bus = busWith({}, false),
         .kind = xwayland,
         .panel = PanelPlatform::xcb,
         .overlay = OverlayProvider::x11WindowsUnmappedWhileHidden,
         .shortcut = {ShortcutProvider::x11KeyGrabs},
         .frontApplication = FrontApplicationProvider::x11ActiveWindow},
        {.session = "Wayland without the layer shell or XWayland",
         .display = waylandSession({.globals = noLayerShell, .hasX = false}),
         .bus = noBus,
         .refusal = "this Wayland session offers neither the layer shell nor an XWayland display"},
        {.session = "Wayland without the layer shell, XWayland not answering",
         .display = waylandSession({.globals = noLayerShell, .xAnswers = false}),
         .bus = noBus,
         .refusal = "cannot open the X display \":1\""},
        // A portal on its bus is not asked.
        {.session = "X11 (any window manager with a compositor)",
         .display = x11Session(),
         .bus = hyprlandBus,
         .kind = x11,
         .shortcut = {ShortcutProvider::x11KeyGrabs},
         .frontApplication = FrontApplicationProvider::x11ActiveWindow},
        {.session = "X11 whose server does not answer",
         .display = x11Session(false),
         .bus = noBus,
         .refusal = "cannot open the X display \":0\""},
        {.session = "no display",
         .display = {},
         .bus = noBus,
         .refusal = "no display to show the overlay on (DISPLAY is not set)"},
    };
}

// The README's rows: each one's cells, in order.
std::vector<std::vector<std::string>> readmeTable() {
    // A file that cannot be opened yields no lines and so an empty table, which the caller has to
    // check for.
    std::ifstream readme(LEAFSHADE_README);
    std::vector<std::vector<std::string>> rows;
    bool isInTable = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("| Session |")) {
            isInTable = true;
            continue;
        }
        if (!isInTable || line.starts_with("|---"))
            continue;
        // The first line that is no row ends the table, so later tables in the README are not
        // read.
        if (!line.starts_with("| "))
            break;
        std::vector<std::string> cells;
        std::string_view rest = std::string_view(line).substr(2);
        // A cell ends at " |", and three characters from there lead past the next space to the
        // following cell. From "GNOME | x11 |" the first find gives 5, so the cell is GNOME and 8
        // characters go; from "x11 |" it gives 3, and 6 is cut down to the 5 that are left.
        while (!rest.empty()) {
            auto const end = rest.find(" |");
            // Copied into a string, because rest points into line, which the next getline()
            // overwrites.
            cells.emplace_back(rest.substr(0, end));
            if (end == std::string_view::npos)
                break;
            // Removing more characters than the view holds is undefined behaviour, hence the min()
            // for the last cell.
            rest.remove_prefix(std::min(rest.size(), end + 3));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

} // namespace

TEST(SessionChoiceTests, EachSessionGetsTheBackEndAndServicesTheReadmeNames) {
    for (auto const& row : readmeRows())
        expectRow(row);
}

// The table above and the README's are one: the same sessions in the same
// order, each with the back end the README names.
TEST(SessionChoiceTests, TheReadmeTableHasTheSameRows) {
    auto const readme = readmeTable();
    auto const rows = readmeRows();
    ASSERT_FALSE(readme.empty()) << "no table in " << LEAFSHADE_README;
    // Runs to the longer of the two lists, so a row missing from either is reported by its name.
    // Past the end of one list the index is still within the other, which is why the messages may
    // use it.
    for (size_t index = 0; index < std::max(readme.size(), rows.size()); ++index) {
        ASSERT_LT(index, readme.size()) << "the README lacks the row " << rows[index].session;
        ASSERT_LT(index, rows.size()) << "no case for the README's row " << readme[index].front();
        auto const& cells = readme[index];
        auto const& row = rows[index];
        SCOPED_TRACE(row.session);
        ASSERT_GE(cells.size(), 2u);
        // The README may say more after the session's name, so just the start is compared.
        EXPECT_TRUE(cells[0].starts_with(row.session)) << "the README's row is " << cells[0];
        // The back end's name stands in backquotes and must fill the cell, while a refusal may go
        // on to give its grounds.
        if (row.refusal)
            EXPECT_TRUE(cells[1].starts_with("refuses to start")) << cells[1];
        else
            EXPECT_EQ(cells[1], "`" + std::string(backendName(row.kind)) + "`");
    }
}

// Desktops are matched whole: a desktop whose name merely contains GNOME's
// gets no GNOME Shell services, and GNOME's layer-shell-less Wayland is told
// apart from the compositor by nothing else.
TEST(SessionChoiceTests, OnlyADesktopNamedGnomeGetsGnomeShellsServices) {
    // GNOME-Flashback would pass a search for part of a name, and gnome one that ignores case;
    // both must end with the general XWayland back end. An empty list is no GNOME either.
    for (auto const& [desktops, expected] :
         {std::pair{std::vector<std::string>{"GNOME"}, DisplayBackendKind::xwaylandGnome},
          std::pair{std::vector<std::string>{"GNOME-Flashback", "Unity"}, DisplayBackendKind::xwayland},
          std::pair{std::vector<std::string>{"gnome"}, DisplayBackendKind::xwayland},
          std::pair{std::vector<std::string>{}, DisplayBackendKind::xwayland}}) {
        // The globals stay the same for all four cases, so the desktop names alone decide.
        auto const display = chooseDisplay(waylandSession({.globals = noLayerShell, .desktops = desktops}));
        ASSERT_FALSE(display.isError());
        EXPECT_EQ(display.value().kind, expected) << (desktops.empty() ? "(none)" : desktops.front());
    }
    // A compositor with the layer shell gets it, whatever the desktop says.
    auto const layerShell = chooseDisplay(waylandSession({.globals = sway, .desktops = {"GNOME"}}));
    ASSERT_FALSE(layerShell.isError());
    EXPECT_EQ(layerShell.value().kind, DisplayBackendKind::waylandLayerShell);
}

// On GNOME's Wayland the panel goes on the toolkit's Wayland platform only
// with Leafshade's extension running to place it, and Qt's Wayland platform
// installed; the overlay's back end is the same either way. Then the X
// server is not asked at start (GNOME would start XWayland for the
// question), and an X server that would not answer refuses nothing yet.
TEST(SessionChoiceTests, GnomesPanelIsAWaylandWindowOnlyWithTheExtension) {
    struct Case {
        bool extension;
        bool qtWayland;
        std::vector<std::string> desktops;
        PanelPlatform panel;
    };
    // The extension and Qt's platform are both needed: either one missing puts the panel on xcb.
    // The second row has GNOME after another name, since the whole list of desktops counts and not
    // just its first.
    for (auto const& [extension, qtWayland, desktops, panel] : {
             Case{true, true, {"GNOME"}, PanelPlatform::wayland},
             Case{true, true, {"ubuntu", "GNOME"}, PanelPlatform::wayland},
             Case{false, true, {"GNOME"}, PanelPlatform::xcb},
             Case{true, false, {"GNOME"}, PanelPlatform::xcb},
         }) {
        SCOPED_TRACE(testing::Message() << "extension " << extension << ", Qt's Wayland " << qtWayland);
        // Both answers are tried because the outcome depends on whether X is needed at once: with
        // the panel on Wayland a silent server changes nothing, with the panel on xcb it is a
        // refusal.
        for (bool xAnswers : {true, false}) {
            auto facts = waylandSession({.globals = noLayerShell,
                                         .xAnswers = xAnswers,
                                         .qtWayland = qtWayland,
                                         .desktops = desktops});
            facts.gnomeShellExtensionRunning = extension;
            bool const isXAsked = panel == PanelPlatform::xcb;
            EXPECT_EQ(asksTheXServer(facts), isXAsked);
            auto const display = chooseDisplay(facts);
            if (!xAnswers && isXAsked) {
                EXPECT_TRUE(display.isError());
                continue;
            }
            ASSERT_FALSE(display.isError()) << display.error().message();
            EXPECT_EQ(display.value(), (DisplayChoice{DisplayBackendKind::xwaylandGnome, panel}));
        }
    }
    // Elsewhere the extension means nothing.
    auto facts = waylandSession({.globals = noLayerShell, .desktops = {"weston"}});
    // Both things that give GNOME a Wayland panel are present, yet weston's panel stays on xcb.
    facts.gnomeShellExtensionRunning = true;
    EXPECT_EQ(chooseDisplay(facts).value(),
              (DisplayChoice{DisplayBackendKind::xwayland, PanelPlatform::xcb}));
}

// The desktop tests' builds can ask for the portal's shortcuts where KWin's
// registry would come first; then the registry is never used, even where
// no portal can be asked.
TEST(SessionChoiceTests, PortalShortcutsAskedForLeaveKdesRegistryOut) {
    // A copy, since plasmaBus is shared by the rows. With the same bus and the flag unset, the KDE
    // Plasma row expects the registry first and the portal second; the flag takes the registry
    // away rather than changing the order.
    auto asked = plasmaBus;
    asked.portalShortcutsAskedFor = true;
    auto const facts = waylandSession({.globals = plasma});
    EXPECT_EQ(chooseServices(DisplayBackendKind::waylandLayerShell, facts, asked).shortcut,
              Shortcuts{ShortcutProvider::desktopPortal});

    // The registry and KWin are on the bus, but no session address is set, so the portal cannot be
    // asked. The result must be no shortcut and a reason, not a quiet return to the registry.
    auto askedWithoutPortal = busWith({kdeShortcutRegistryBusName, kwinBusName}, false);
    askedWithoutPortal.portalShortcutsAskedFor = true;
    auto const none = chooseServices(DisplayBackendKind::waylandLayerShell, facts, askedWithoutPortal);
    EXPECT_TRUE(none.shortcut.empty());
    EXPECT_NE(none.shortcutUnavailableReason, "");
}
