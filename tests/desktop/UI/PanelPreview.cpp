// Renders the panel into a PNG, for looking at it as a person would:
//   leafshade-panel-preview OUT.png [dark] [expanded] [error] [applications] [paused]
//                           [popup] [chooser] [menu] [timing] [wait] [assigned] [own] [monitors]
// Run with QT_QPA_PLATFORM=offscreen; QT_SCALE_FACTOR=1.5 renders at 1.5x.

#include "Platform/MemoryPreferencesStore.h"
#include "State/AppState.h"
#include "UI/ApplicationChooser.h"
#include "UI/PanelWidget.h"
#include "UI/PresetSwatches.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <QTest>
#include <cstdio>

using namespace leafshade;

namespace {

QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x55, 0x55, 0x55));
    palette.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    // These come after the calls above because setColor without a group writes the active,
    // inactive and disabled groups alike; set earlier, the three greys would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return palette;
}

// Offers four fixed entries in place of the installed applications, so that the chooser lists the
// same ones on any machine. Both lookups find nothing.
class PreviewCatalog final : public ApplicationCatalog {
public:
    std::vector<InstalledApplication> installedApplications() const override {
        return {{"org.gnome.Calculator", "Calculator", "", "accessories-calculator"},
                {"firefox-esr", "Firefox ESR", "", "firefox-esr"},
                {"org.gnome.Terminal", "Terminal", "", "utilities-terminal"},
                {"vlc", "VLC media player", "", "vlc"}};
    }
    std::optional<InstalledApplication> application(std::string_view) const override { return std::nullopt; }
    std::optional<InstalledApplication> readApplicationAt(const std::string&) const override {
        return std::nullopt;
    }
};

} // namespace

// Exits with 2 without an output path, 1 if the panel's PNG cannot be saved and 0 when it is; with
// `wait`, with whatever the event loop returns. The state is filled in before the panel is built,
// so the panel starts out in the chosen situation.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Fusion draws from the palette on every platform, whereas a native style may ignore the dark
    // colours.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    auto const arguments = QApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    auto const has = [&arguments](const char* word) { return arguments.contains(QLatin1String(word)); };
    if (has("dark"))
        QApplication::setPalette(darkPalette());

    MemoryPreferencesStore store;
    AppState state(store);
    state.setUserEnabled(true);
    state.setIntensity(0.18f);
    if (has("applications")) {
        state.addExcludedApplication({"org.gnome.Calculator", "Calculator", std::nullopt});
        state.addExcludedApplication({"org.gimp.GIMP", "GNU Image Manipulation Program", std::nullopt});
    }
    if (has("error"))
        state.hotKeyError().set("Ctrl+Alt+P is already taken by another application");
    if (has("monitors")) {
        state.setConnectedDisplays(
            {{"eDP-1", "BOE", "NE135FBM-N41", ""}, {"DP-2", "DEL", "DELL U2720Q", "7RJ3X33"}});
        // Switched off by its full identity, so that the list shows one monitor on and one off.
        state.setDisplayEnabled({"DP-2", "DEL", "DELL U2720Q", "7RJ3X33"}, false);
    }
    if (has("own"))
        state.confirmHotKeyBinding(
            HotKeyBinding::custom({Keysym::f12, KeyModifier::control | KeyModifier::shift}));
    if (has("expanded")) {
        state.addScheduleInterval(540, 1020);
        // This interval ends at a smaller value than it starts, 1320 to 360, unlike the one before
        // it, so both orders are covered.
        state.addScheduleInterval(1320, 360);
    }

    QElapsedTimer timer;
    timer.start();
    PanelWidget panel(PanelContext{
        .state = state,
        .pauseReason = [&has]() -> std::optional<PauseReason> {
            if (has("paused"))
                return PauseReason{.cause = PauseReason::Cause::noCompositor};
            return std::nullopt;
        },
        .applications = nullptr,
        .quit = [] {},
        .assignedShortcut = has("assigned") ? std::optional<std::string>("Ctrl+Shift+F9") : std::nullopt,
    });
    panel.show();
    // show() leaves painting to the event loop; handling the events here brings that work into the
    // time measured.
    QCoreApplication::processEvents();
    std::fprintf(stderr, "panel built and shown in %lld ms\n", static_cast<long long>(timer.elapsed()));
    if (has("timing")) {
        // Every swatch of the list, as opening the preset list first draws them.
        PresetSwatches swatches;
        timer.restart();
        for (auto const& preset : TexturePreset::allCases())
            swatches.swatch(preset, panel.devicePixelRatioF());
        std::fprintf(stderr, "%zu swatches at %.2fx rendered in %lld ms\n", TexturePreset::allCases().size(),
                     panel.devicePixelRatioF(), static_cast<long long>(timer.elapsed()));
    }
    // Hands the panel over for use by hand. Everything below is skipped, so no PNG is written and
    // the schedule is not expanded.
    if (has("wait"))
        return QApplication::exec();
    // The intervals were added above; here the section is opened, without animation, so that the
    // grab cannot catch it halfway.
    if (has("expanded"))
        panel.setScheduleExpanded(true, PanelWidget::Animation::immediate);
    // Runs the event loop for 50 ms, so that pending layout work is done before a grab.
    QTest::qWait(50);
    if (has("popup")) {
        auto* picker = panel.findChild<QComboBox*>();
        picker->showPopup();
        QTest::qWait(50);
        // The list opens in a top-level window of its own, which a grab of the panel leaves out;
        // hence a second file, such as out.png.popup.png.
        auto* popup = picker->view()->window();
        popup->grab().save(arguments.at(1) + QStringLiteral(".popup.png"));
    }
    if (has("chooser")) {
        PreviewCatalog catalog;
        // Has the panel as its parent but lives on the stack: it is destroyed at the end of this
        // block, before the panel, and so is not deleted twice.
        ApplicationChooser chooser(catalog, &panel);
        chooser.show();
        QTest::qWait(50);
        chooser.grab().save(arguments.at(1) + QStringLiteral(".chooser.png"));
    }
    if (has("menu")) {
        auto* menu = panel.findChild<QMenu*>();
        // popup() returns at once, where exec() would block until the menu was closed.
        menu->popup(QPoint(0, 0));
        QTest::qWait(50);
        menu->grab().save(arguments.at(1) + QStringLiteral(".menu.png"));
        menu->hide();
    }
    return panel.grab().save(arguments.at(1)) ? 0 : 1;
}
