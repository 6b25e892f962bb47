// The panel's widgets driven as a person would, on Qt's offscreen platform,
// over a real AppState with an in-memory preferences store.

#include "Autostart/Autostart.h"
#include "Platform/ApplicationCatalog.h"
#include "Platform/Clock.h"
#include "Platform/MemoryPreferencesStore.h"
#include "State/AppState.h"
#include "State/IntensityArithmetic.h"
#include "Support/AppLog.h"
#include "Support/LogSink.h"
#include "UI/ApplicationChooser.h"
#include "UI/DesktopAppearance.h"
#include "UI/PanelControls.h"
#include "UI/PanelServices.h"
#include "UI/PanelStyle.h"
#include "UI/PanelWidget.h"
#include "UI/PanelWindow.h"
#include "UI/PresetSwatches.h"
#include "UI/ScheduleEditorWidget.h"
#include "UI/SwatchGrid.h"
#include "UI/SwitchControl.h"
#include "UI/TimeField.h"
#include "Version/VersionInfo.h"
#include "support/ScopedIcuDefaults.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

using namespace leafshade;

// QTest keeps the values of a data table by their metatype, and versionText_data has columns of
// std::optional<std::string>. The macro specialises a template of Qt's, so it has to stand at
// global scope, before the tests that use the type.
Q_DECLARE_METATYPE(std::optional<std::string>)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Answers from two independent sources: `applications` is the installed list, searched by ID, and
// `files` maps a path to what reading that file would give. A path missing from `files` stands for
// a file that names no application, whatever is on disk there. Both start empty, so a test fills
// in just what it needs.
class FakeCatalog final : public ApplicationCatalog {
public:
    std::vector<InstalledApplication> applications;
    std::map<std::string, InstalledApplication> files;

    std::vector<InstalledApplication> installedApplications() const override { return applications; }
    // A linear search in which the first entry with the ID wins, should a test list the same ID
    // twice.
    std::optional<InstalledApplication> application(std::string_view id) const override {
        for (auto const& application : applications) {
            if (application.id == id)
                return application;
        }
        return std::nullopt;
    }
    std::optional<InstalledApplication> readApplicationAt(const std::string& path) const override {
        if (auto found = files.find(path); found != files.end())
            return found->second;
        return std::nullopt;
    }
};

// Keeps the message text of what is logged and drops the level and the two strings before the
// message, so tests compare wording and order alone. The mutex orders writers that log at the same
// time.
class RecordingLogSink final : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view message) override {
        std::lock_guard const lock(m_mutex);
        // Builds a string of its own from the view, because the caller's text need not outlive the
        // call.
        lines.emplace_back(message);
    }
    std::vector<std::string> lines;

private:
    std::mutex m_mutex;
};

// Time stands still at `instant` until a test assigns another one, so results computed from the
// clock do not depend on when the test runs.
struct FixedClock final : Clock {
    Instant instant;
    Instant now() const override { return instant; }
};

// A panel over a fresh state, shown offscreen.
struct PanelFixture {
    // The panel gets callbacks rather than values: `pauseReason` is read again at each call, so a
    // test can change the member and then ask for a redraw, and `quitCount` counts the requests to
    // quit. The catalog is passed on as a plain pointer, which is why tests declare their
    // FakeCatalog before the fixture. Without a switch for starting at login the context carries
    // an empty optional.
    explicit PanelFixture(const ApplicationCatalog* catalog = nullptr,
                          std::optional<StartAtLoginSwitch> startAtLogin = std::nullopt)
        : state(store)
        , panel(PanelContext{.state = state,
                             .pauseReason = [this] { return pauseReason; },
                             .applications = catalog,
                             .quit = [this] { ++quitCount; },
                             .startAtLogin = std::move(startAtLogin)}) {
        // Many checks use isVisible(), which is true of a child only while its window is shown.
        panel.show();
    }

    // Returns the first child of type T whose accessible name matches exactly, or nullptr. Hidden
    // children are found too, so a test that cares has to check visibility itself. Some names
    // change with the state: after the overlay is switched on, the status line no longer answers
    // to "Overlay status: Disabled", so tests fetch such a widget once and keep the pointer.
    template<typename T> T* find(const QString& accessibleName) const {
        for (auto* widget : panel.findChildren<T*>()) {
            if (widget->accessibleName() == accessibleName)
                return widget;
        }
        return nullptr;
    }
    // The percentage is recognised by its last character, so another label ending in a percent
    // sign and coming earlier among the children would be taken in its place.
    QLabel* percentLabel() const {
        for (auto* label : panel.findChildren<QLabel*>()) {
            if (label->text().endsWith(QLatin1Char('%')))
                return label;
        }
        return nullptr;
    }
    QMenu* exclusionsMenu() const {
        return panel.findChild<QPushButton*>()->menu() ? menuOfButton() : nullptr;
    }
    // Looks for the button by its exact text, since the panel may hold other push buttons. The
    // menu helpers below use the result unchecked, so a renamed button breaks them all at once.
    QMenu* menuOfButton() const {
        for (auto* button : panel.findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Excluded Applications"))
                return button->menu();
        }
        return nullptr;
    }
    // Turns the menu into a list that can be compared in one step, with "---" for a separator. The
    // texts are the raw ones of the actions: an ampersand meant to be seen appears doubled, as in
    // "Remove Tom && Jerry".
    QStringList menuEntries() const {
        QStringList entries;
        for (auto* action : menuOfButton()->actions())
            entries << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return entries;
    }
    QAction* menuEntry(const QString& text) const {
        for (auto* action : menuOfButton()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    // Matches by prefix because the rest of the accessible name is the message itself. The result
    // can be nullptr or a hidden label when there is no error, so callers that expect none test
    // both.
    QLabel* shortcutErrorLine() const {
        for (auto* label : panel.findChildren<QLabel*>()) {
            if (label->accessibleName().startsWith(QLatin1String("Global shortcut error: ")))
                return label;
        }
        return nullptr;
    }

    // Works as shortcutErrorLine() does, with the prefix of the other error; the two lines are
    // told apart by these prefixes alone.
    QLabel* startAtLoginErrorLine() const {
        for (auto* label : panel.findChildren<QLabel*>()) {
            if (label->accessibleName().startsWith(QLatin1String("Start at login error: ")))
                return label;
        }
        return nullptr;
    }

    // The order of these members matters. The state is built on the store and the panel on the
    // state, and the panel's callbacks read `pauseReason` and `quitCount`; members are destroyed
    // in reverse, so the panel goes first while what it refers to still exists.
    MemoryPreferencesStore store;
    AppState state;
    std::optional<PauseReason> pauseReason;
    int quitCount{};
    PanelWidget panel;
};

// Runs `action` on the next modal dialog of type T once it is up; gives up
// after a few seconds so a missing dialog fails the test instead of hanging.
template<typename T> void whenModal(std::function<void(T*)> action) {
    // Call this before the step that opens the dialog. A modal dialog runs its own event loop and
    // holds up the code that opened it, so the action has to come from a timer that fires inside
    // that loop. The timer has no parent and deletes itself in either outcome.
    auto* poll = new QTimer;
    auto const started = std::chrono::steady_clock::now();
    QObject::connect(poll, &QTimer::timeout, [poll, action, started] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            dialog && dialog->isVisible()) {
            // Stopped before the action runs: an action that lets events through would otherwise
            // be started a second time by the next tick. The timer is released with deleteLater()
            // because this code runs inside its own timeout signal.
            poll->stop();
            poll->deleteLater();
            action(dialog);
        } else if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
            // Generous: a file dialog that scans its folder on a loaded
            // machine can take seconds to appear, and giving up early would
            // close the wrong dialog and leave the right one waiting forever.
            poll->stop();
            poll->deleteLater();
            // Whatever other modal window is up is closed, so that the loop it holds returns and
            // the test goes on to fail at its next check.
            if (auto* other = QApplication::activeModalWidget())
                other->close();
        }
    });
    poll->start(10);
}

// The real entry, in a folder of the test's own.
struct LoginEntryFolder {
    // The members build on each other from top to bottom: `root` is the path of the temporary
    // folder and `autostart` gets its two folders below `root`. Reordering them would read a
    // member before it is initialised. QTemporaryDir removes the folder and its contents at the
    // end, so no test touches the login entries of the person running it.
    QTemporaryDir folder;
    std::filesystem::path root{folder.path().toStdString()};
    // A program that is there: an entry whose program is gone reads as off.
    Autostart autostart{root / "autostart", {root / "xdg/autostart"}, "/bin/true"};

    // Both callbacks hold `this`, so the folder object has to outlive the panel that gets the
    // switch; tests declare it before the fixture. The setter hands back the result of enable() or
    // disable(), from which the panel can learn of a failure.
    StartAtLoginSwitch loginSwitch() const {
        return {.isEnabled = [this] { return autostart.isEnabled(); },
                .setEnabled =
                    [this](bool enabled) { return enabled ? autostart.enable() : autostart.disable(); }};
    }
    bool entryExists() const { return std::filesystem::exists(autostart.userEntryPath()); }
};

// Decodes the text as UTF-8, which matters for dashes and other characters beyond ASCII in
// versions and times.
QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// QTest runs the private slots one after the other and takes a slot whose name ends in _data as
// the table for the slot of the same name without it. A test function that is not declared among
// these slots is not run. Each test builds its own store, state and panel, so none relies on what
// an earlier one left behind.
class PanelWidgetTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void percentRoundsHalfAwayFromZero_data();
    void percentRoundsHalfAwayFromZero();
    void everyIncreasePressShowsTheNextPercentage();
    void sliderMovesOnItsGrid_data();
    void sliderMovesOnItsGrid();
    void intensityControlsFollowTheIntensity_data();
    void intensityControlsFollowTheIntensity();
    void buttonsStepAndClamp_data();
    void buttonsStepAndClamp();
    void exclusionsMenuListsTheApplications_data();
    void exclusionsMenuListsTheApplications();
    void removingAnApplicationFromTheMenu();
    void shortcutPickerClearsTheErrorBeforeRequesting_data();
    void shortcutPickerClearsTheErrorBeforeRequesting();
    void shortcutErrorLineShowsAndClears();
    void startAtLoginSwitchWritesTheEntryAndShowsTheFile();
    void startAtLoginFailureShowsItsReason();
    void fullScreenSwitchFollowsAndSetsTheChoice();
    void scheduleEditorAddsWhatTheFieldsSay_data();
    void scheduleEditorAddsWhatTheFieldsSay();
    void scheduleEditorRowsFollowTheList();
    void scheduleSwitchLeavesTheRangesAlone();
    void closedScheduleSaysWhatItHolds();
    void scheduleMinutesIgnoreSeconds();
    void scheduleSectionOpensAnimatedAndStartsAfresh();
    void openScheduleListGrowsAndShrinksWithItsRows();
    void escapeClosesOnlyTheOpenDropDown_data();
    void escapeClosesOnlyTheOpenDropDown();
    void timeFieldsTakeTimesAsTyped_data();
    void timeFieldsTakeTimesAsTyped();
    void timeFieldFormatFollowsTheRows_data();
    void timeFieldFormatFollowsTheRows();
    void versionText_data();
    void versionText();
    void newUserUntilTheFirstPanelWasShown();
    void onOffSwitchTogglesAndLogs();
    void keyEquivalentsPressTheButtons();
    void redrawsOnChangesFromElsewhere();
    void aSliderStepRedrawsOnlyTheIntensity();
    void statusLineShowsWhyTheOverlayIsHeldBack();
    void swatchGridSelectsAndKeepsTheIntensity();
    void swatchesAreRenderedOncePerDensity();
    void chooserExcludesTheChosenApplication();
    void chooserCancelledOrUnreadableAddsNothing_data();
    void chooserCancelledOrUnreadableAddsNothing();
    void chooserNamesAFileWithoutANameAfterTheFile();
    void everyControlIsNamedForScreenReaders();
    void openPopupsHoldThePanelOpen_data();
    void openPopupsHoldThePanelOpen();
    void errorRedReadsOnLightAndDark();
    void everyControlReadsInTheDesktopsColours_data();
    void everyControlReadsInTheDesktopsColours();
    void kdeColourSchemeIsReadWhereItIsSet();
    void whatTheDesktopCannotDoIsSaid_data();
    void whatTheDesktopCannotDoIsSaid();
};

// A percentage is the intensity as a share of 0.45, the maximum: 0.18 / 0.45 gives 40. The last
// row sits at 0.0022 / 0.45, about 0.49 percent, and goes down to 0.
void PanelWidgetTests::percentRoundsHalfAwayFromZero_data() {
    QTest::addColumn<float>("intensity");
    QTest::addColumn<qint64>("percent");
    QTest::newRow("zero") << 0.0f << qint64(0);
    QTest::newRow("one step") << 0.0045f << qint64(1);
    QTest::newRow("0.18") << 0.18f << qint64(40);
    QTest::newRow("half") << 0.225f << qint64(50);
    QTest::newRow("maximum") << 0.45f << qint64(100);
    // 0.05625 / 0.45 is 0.125, so exactly 12.5 percent. Rounding halves to the even neighbour
    // would give 12; the row expects 13.
    QTest::newRow("exactly 12.5 rounds up") << 0.05625f << qint64(13);
    QTest::newRow("just under a half") << 0.0022f << qint64(0);
}

void PanelWidgetTests::percentRoundsHalfAwayFromZero() {
    QFETCH(float, intensity);
    QFETCH(qint64, percent);
    // First the arithmetic alone, then the same number through the state and into the label, so a
    // failure tells which of the two went wrong.
    QCOMPARE(IntensityArithmetic::percent(intensity), percent);

    PanelFixture fixture;
    fixture.state.setIntensity(intensity);
    QCOMPARE(fixture.percentLabel()->text(), QStringLiteral("%1%").arg(percent));
}

// One press is one percent, 0.0045 of 0.45. Adding that step a hundred times in single precision
// gathers rounding errors, and the test makes sure that they neither skip a percentage nor show
// one twice on the way from 0 to 100.
void PanelWidgetTests::everyIncreasePressShowsTheNextPercentage() {
    PanelFixture fixture;
    fixture.state.setIntensity(0);
    auto* increase = fixture.find<QToolButton>(QStringLiteral("Increase intensity"));
    QVERIFY(increase);
    QStringList shown{fixture.percentLabel()->text()};
    // The limit of 200 entries ends the loop should the button stay enabled at the maximum; the
    // comparison below then fails instead of the test running forever. A good run stops by itself
    // with 101 entries, the starting text and a hundred presses.
    while (increase->isEnabled() && shown.size() < 200) {
        increase->click();
        shown << fixture.percentLabel()->text();
    }
    QStringList expected;
    for (int percent = 0; percent <= 100; ++percent)
        expected << QStringLiteral("%1%").arg(percent);
    QCOMPARE(shown, expected);
    // The last step has to land on the maximum itself, not a rounding error below it, since the
    // button is disabled there.
    QCOMPARE(fixture.state.configuration()->intensity, AppState::maximumIntensity);
}

// The slider has whole positions from 0 to 100, and position p stands for p / 100 of 0.45. The
// expected values for 1 and 40 are written as products, so they go through the same
// single-precision multiplication as the result; a literal such as 0.18f might differ in the last
// bit.
void PanelWidgetTests::sliderMovesOnItsGrid_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<float>("intensity");
    QTest::addColumn<QString>("percent");
    QTest::newRow("start") << 0 << 0.0f << QStringLiteral("0%");
    QTest::newRow("first step") << 1 << 0.01f * 0.45f << QStringLiteral("1%");
    QTest::newRow("middle") << 50 << 0.225f << QStringLiteral("50%");
    QTest::newRow("0.4") << 40 << 0.4f * 0.45f << QStringLiteral("40%");
    QTest::newRow("end") << 100 << 0.45f << QStringLiteral("100%");
}

void PanelWidgetTests::sliderMovesOnItsGrid() {
    QFETCH(int, position);
    QFETCH(float, intensity);
    QFETCH(QString, percent);
    PanelFixture fixture;
    // Starts off the grid, at about 74 percent, a position that no row uses. QSlider emits
    // valueChanged only when the value differs, so a row equal to the starting position would
    // change nothing and test nothing.
    fixture.state.setIntensity(0.3333f);
    auto* slider = fixture.find<QSlider>(QStringLiteral("Texture intensity"));
    QVERIFY(slider);
    slider->setValue(position);
    // Exact: the slider value is narrowed and multiplied in single precision.
    QCOMPARE(fixture.state.configuration()->intensity, intensity);
    QCOMPARE(fixture.percentLabel()->text(), percent);
    // Preferences hold numbers as double. The float is widened as it stands, so the expected value
    // is the widened float and not the decimal it was written as.
    auto const stored = fixture.store.object(PreferenceKey::textureIntensity);
    QVERIFY(stored && std::holds_alternative<double>(*stored));
    QCOMPARE(std::get<double>(*stored), static_cast<double>(intensity));
}

// The buttons go by the intensity itself and not by the rounded percentage. At 0.448 the panel
// shows 100 percent (99.56 rounded), yet there is room to go up, so the increase button stays
// enabled. At 0.003 the slider stands at 1 (0.67 rounded), and the intensity can still be lowered.
void PanelWidgetTests::intensityControlsFollowTheIntensity_data() {
    QTest::addColumn<float>("intensity");
    QTest::addColumn<bool>("decreaseEnabled");
    QTest::addColumn<bool>("increaseEnabled");
    QTest::addColumn<int>("sliderPosition");
    QTest::addColumn<QString>("accessibleValue");
    QTest::newRow("zero") << 0.0f << false << true << 0 << QStringLiteral("0 percent");
    QTest::newRow("maximum") << 0.45f << true << false << 100 << QStringLiteral("100 percent");
    QTest::newRow("between grid steps") << 0.003f << true << true << 1 << QStringLiteral("1 percent");
    QTest::newRow("just under maximum") << 0.448f << true << true << 100 << QStringLiteral("100 percent");
    QTest::newRow("40 percent") << 0.18f << true << true << 40 << QStringLiteral("40 percent");
}

void PanelWidgetTests::intensityControlsFollowTheIntensity() {
    QFETCH(float, intensity);
    QFETCH(bool, decreaseEnabled);
    QFETCH(bool, increaseEnabled);
    QFETCH(int, sliderPosition);
    QFETCH(QString, accessibleValue);
    PanelFixture fixture;
    // Moves the slider from code. If that movement counted as a person's choice, 0.003 would be
    // shown at position 1 and come back as 0.0045; the rows between the grid steps would catch it.
    fixture.state.setIntensity(intensity);
    auto* slider = fixture.find<QSlider>(QStringLiteral("Texture intensity"));
    QCOMPARE(fixture.find<QToolButton>(QStringLiteral("Decrease intensity"))->isEnabled(), decreaseEnabled);
    QCOMPARE(fixture.find<QToolButton>(QStringLiteral("Increase intensity"))->isEnabled(), increaseEnabled);
    QCOMPARE(slider->value(), sliderPosition);
    // Showing the intensity must not write it back through the slider.
    QCOMPARE(fixture.state.configuration()->intensity, intensity);

    // Asks for what a screen reader gets. The spoken value is the rounded percentage with its
    // unit, while the value interface gives the bare number, and both have to agree with the
    // label.
    auto* accessible = QAccessible::queryAccessibleInterface(slider);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Slider);
    QCOMPARE(accessible->text(QAccessible::Value), accessibleValue);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Texture intensity"));
    QCOMPARE(accessible->text(QAccessible::Description),
             QStringLiteral("Adjusts how strongly the texture appears"));
    QVERIFY(accessible->valueInterface());
    QCOMPARE(accessible->valueInterface()->currentValue().toLongLong(),
             IntensityArithmetic::percent(intensity));
}

void PanelWidgetTests::buttonsStepAndClamp_data() {
    QTest::addColumn<float>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<float>("result");
    QTest::addColumn<bool>("decreaseEnabledAfter");
    QTest::addColumn<bool>("increaseEnabledAfter");
    QTest::newRow("decrease below zero clamps") << 0.003f << "Decrease intensity" << 0.0f << false << true;
    QTest::newRow("increase past maximum clamps") << 0.448f << "Increase intensity" << 0.45f << true << false;
    QTest::newRow("decrease off the grid") << 0.2f << "Decrease intensity" << 0.2f - 0.0045f << true << true;
    QTest::newRow("increase off the grid")
        << 0.1234f << "Increase intensity" << 0.1234f + 0.0045f << true << true;
}

void PanelWidgetTests::buttonsStepAndClamp() {
    QFETCH(float, start);
    QFETCH(QString, button);
    QFETCH(float, result);
    QFETCH(bool, decreaseEnabledAfter);
    QFETCH(bool, increaseEnabledAfter);
    PanelFixture fixture;
    fixture.state.setIntensity(start);
    fixture.find<QToolButton>(button)->click();
    // Reaching an end has to disable the button that led there and leave the other enabled, or a
    // person could not get back.
    QCOMPARE(fixture.state.configuration()->intensity, result);
    QCOMPARE(fixture.find<QToolButton>(QStringLiteral("Decrease intensity"))->isEnabled(),
             decreaseEnabledAfter);
    QCOMPARE(fixture.find<QToolButton>(QStringLiteral("Increase intensity"))->isEnabled(),
             increaseEnabledAfter);
}

// The separator appears only when there are applications above it. The summary names up to two
// applications in sorted order and counts from three on. Qt takes a single ampersand in a menu
// text as the mark of a shortcut letter, so the entry needs it doubled; the summary is plain text
// and keeps it single.
void PanelWidgetTests::exclusionsMenuListsTheApplications_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("entries");
    // What the closed row says beside its title.
    QTest::addColumn<QString>("summary");
    QTest::newRow("none") << QStringList{}
                          << QStringList{"No excluded applications",
                                         QString::fromUtf8("Add Application\u2026")}
                          << QStringLiteral("None");
    QTest::newRow("one") << QStringList{"Calculator"}
                         << QStringList{"Remove Calculator", "---",
                                        QString::fromUtf8("Add Application\u2026")}
                         << QStringLiteral("Calculator");
    QTest::newRow("two, sorted by name")
        << QStringList{"B", "A"}
        << QStringList{"Remove A", "Remove B", "---", QString::fromUtf8("Add Application\u2026")}
        << QStringLiteral("A, B");
    QTest::newRow("three, counted") << QStringList{"C", "B", "A"}
                                    << QStringList{"Remove A", "Remove B", "Remove C", "---",
                                                   QString::fromUtf8("Add Application\u2026")}
                                    << QStringLiteral("3 applications");
    QTest::newRow("ampersand shown as written")
        << QStringList{"Tom & Jerry"}
        << QStringList{"Remove Tom && Jerry", "---", QString::fromUtf8("Add Application\u2026")}
        << QStringLiteral("Tom & Jerry");
}

void PanelWidgetTests::exclusionsMenuListsTheApplications() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, entries);
    QFETCH(QString, summary);
    FakeCatalog catalog;
    PanelFixture fixture(&catalog);
    // The names go in as the row lists them, "B" before "A", so that the sorting is the panel's
    // work and not an accident of the input. The IDs are derived from the names and thereby
    // distinct.
    for (auto const& name : names)
        fixture.state.addExcludedApplication({"id." + name.toStdString(), name.toStdString(), std::nullopt});
    QCOMPARE(fixture.menuEntries(), entries);
    // The menu's parent is the button that opens it, and a screen reader gets the closed row's
    // summary from that button's description.
    QCOMPARE(fixture.menuOfButton()->parentWidget()->accessibleDescription(), summary);
    // The empty list's line is a note, not something to choose.
    if (names.isEmpty())
        QVERIFY(!fixture.menuEntry(QStringLiteral("No excluded applications"))->isEnabled());
    QVERIFY(fixture.menuEntry(QString::fromUtf8("Add Application\u2026"))->isEnabled());
}

void PanelWidgetTests::removingAnApplicationFromTheMenu() {
    FakeCatalog catalog;
    PanelFixture fixture(&catalog);
    fixture.state.addExcludedApplication({"org.example.A", "A", std::nullopt});
    fixture.state.addExcludedApplication({"org.example.B", "B", std::nullopt});
    // The entry's own handler removes the application and with it the entry, so the action has to
    // be deleted later and not inside its own signal. The test runs no event loop here, hence the
    // explicit delivery of deferred deletions before the menu is read.
    fixture.menuEntry(QStringLiteral("Remove A"))->trigger();
    // The triggered entry went away while it was running; let it be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(fixture.state.excludedApplications()->size(), size_t(1));
    QCOMPARE(fixture.state.excludedApplications()->front().desktopEntryId, std::string("org.example.B"));
    QCOMPARE(fixture.menuEntries(),
             (QStringList{"Remove B", "---", QString::fromUtf8("Add Application\u2026")}));
}

// Rows of the picker are indexes into allHotKeyBindings; 0 is Ctrl+Alt+P, the binding at the
// start. A refused request has to put the picker back on that binding, although the person chose
// another entry.
void PanelWidgetTests::shortcutPickerClearsTheErrorBeforeRequesting_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("registrationSucceeds");
    QTest::addColumn<QString>("pickerShows");
    QTest::addColumn<QString>("errorShown");
    QTest::newRow("accepted") << 1 << true << "Super+Shift+P"
                              << "";
    QTest::newRow("refused") << 1 << false << "Ctrl+Alt+P"
                             << "Super+Shift+P is taken";
    QTest::newRow("none accepted") << 2 << true << "None"
                                   << "";
}

void PanelWidgetTests::shortcutPickerClearsTheErrorBeforeRequesting() {
    QFETCH(int, row);
    QFETCH(bool, registrationSucceeds);
    QFETCH(QString, pickerShows);
    QFETCH(QString, errorShown);
    PanelFixture fixture;
    // Leaves an old message for the request to clear; without it the check that the error was
    // already gone would pass for nothing.
    fixture.state.hotKeyError().set("an earlier failure");

    // Stands in for the shortcut controller: it answers during the request.
    std::vector<std::optional<std::string>> errorsSeenAtRequest;
    std::vector<HotKeyBinding> requests;
    // The subscription is kept in a variable, as it lasts while the object does, and it is
    // declared after the vectors it writes to, so it ends before they do.
    auto subscription =
        fixture.state.requestedHotKeyBinding().subscribe([&](const std::optional<HotKeyBinding>& binding) {
            // An empty value is the absence of a request. The refusal below resets the request to
            // nullopt, and a notice of that must not be counted or answered as another request.
            if (!binding)
                return;
            requests.push_back(*binding);
            // Taken before the answer, so it records the message as it stood when the request went
            // out. The expected nullopt proves the order: first the error is cleared, then the
            // request is made. In the other order the clearing would wipe out the refusal that had
            // just arrived.
            errorsSeenAtRequest.push_back(fixture.state.hotKeyError().get());
            if (registrationSucceeds) {
                fixture.state.confirmHotKeyBinding(*binding);
            } else {
                // The message is set before the request is withdrawn, as part of the same refusal;
                // the picker has to return to the binding in force and the message has to stay.
                fixture.state.hotKeyError().set("Super+Shift+P is taken");
                fixture.state.requestedHotKeyBinding().set(std::nullopt);
            }
        });

    auto* picker = fixture.find<QComboBox>(QStringLiteral("Global overlay shortcut"));
    QCOMPARE(picker->currentText(), QStringLiteral("Ctrl+Alt+P"));
    QCOMPARE(fixture.shortcutErrorLine()->isVisible(), true);
    QSignalSpy activated(picker, &QComboBox::activated);
    // Setting the index from code does not emit `activated`, which QComboBox keeps for a person's
    // choice, so the signal is sent by hand after it.
    picker->setCurrentIndex(row);
    Q_EMIT picker->activated(row);

    // One choice makes exactly one request, for the binding of that row; the comparison of whole
    // vectors would show a repeated one.
    QCOMPARE(requests, std::vector<HotKeyBinding>{allHotKeyBindings[static_cast<size_t>(row)]});
    QCOMPARE(errorsSeenAtRequest, std::vector<std::optional<std::string>>{std::nullopt});
    QCOMPARE(picker->currentText(), pickerShows);
    // After a success the label may be missing or merely hidden, and either counts as no error
    // shown. The null test comes first so that the second half is not reached without a label.
    auto* errorLine = fixture.shortcutErrorLine();
    QCOMPARE(errorLine && errorLine->isVisible(), !errorShown.isEmpty());
    if (!errorShown.isEmpty()) {
        QCOMPARE(errorLine->text(), errorShown);
        QCOMPARE(errorLine->accessibleName(), QStringLiteral("Global shortcut error: ") + errorShown);
    }
}

void PanelWidgetTests::shortcutErrorLineShowsAndClears() {
    PanelFixture fixture;
    fixture.state.hotKeyError().set("Ctrl+Alt+P is already taken");
    QVERIFY(fixture.shortcutErrorLine()->isVisible());
    QCOMPARE(fixture.shortcutErrorLine()->text(), QStringLiteral("Ctrl+Alt+P is already taken"));
    // The expected colour is computed from the panel's own palette, so the check holds on a light
    // and on a dark desktop.
    QCOMPARE(fixture.shortcutErrorLine()->palette().color(QPalette::WindowText),
             PanelStyle::color(PanelStyle::Tone::error, fixture.panel.palette()));

    // No controller answers: the line still goes at once, and the picker stays
    // on the binding in force.
    auto* picker = fixture.find<QComboBox>(QStringLiteral("Global overlay shortcut"));
    picker->setCurrentIndex(2);
    Q_EMIT picker->activated(2);
    QVERIFY(!fixture.shortcutErrorLine()->isVisible());
    QCOMPARE(picker->currentText(), QStringLiteral("Ctrl+Alt+P"));
    // With nobody to answer, the request stays in place. The picker shows the confirmed binding
    // and not the pending one, so the two differ here.
    QCOMPARE(fixture.state.requestedHotKeyBinding().get(), std::optional(HotKeyBinding::disabled));
}

void PanelWidgetTests::startAtLoginSwitchWritesTheEntryAndShowsTheFile() {
    LoginEntryFolder entry;
    PanelFixture fixture(nullptr, entry.loginSwitch());
    // Found through its base class QCheckBox; the entry folder is empty, so the switch has to
    // start out unchecked.
    auto* loginSwitch = fixture.find<QCheckBox>(QStringLiteral("Start at Login"));
    QVERIFY(loginSwitch);
    QCOMPARE(loginSwitch->accessibleDescription(), QStringLiteral("Starts Leafshade when you log in"));
    // Below the shortcut section, above the version line.
    auto* version =
        fixture.find<QLabel>(QStringLiteral("Leafshade version ") + qt(VersionInfo::versionText()));
    QVERIFY(version);
    // y() alone is relative to the parent, and these widgets may sit in different containers;
    // mapping to the panel makes their positions comparable.
    auto top = [&fixture](QWidget* widget) { return widget->mapTo(&fixture.panel, QPoint()).y(); };
    QVERIFY(top(loginSwitch) > top(fixture.find<QComboBox>(QStringLiteral("Global overlay shortcut"))));
    QVERIFY(top(loginSwitch) < top(version));
    QVERIFY(!loginSwitch->isChecked());

    // Each click is checked at both ends, the switch and the file, because a switch that merely
    // moved would look right while nothing had been written.
    loginSwitch->click();
    QVERIFY(loginSwitch->isChecked());
    QVERIFY(entry.entryExists());
    QVERIFY(entry.autostart.isEnabled());
    loginSwitch->click();
    QVERIFY(!loginSwitch->isChecked());
    QVERIFY(!entry.entryExists());

    // Changed behind the panel's back: it shows the file at the next showing.
    fixture.panel.hide();
    // Writes the entry without going through the panel, which gets no notice of it. The panel was
    // hidden first, so the next show() is where it has to read the file again.
    QVERIFY(!entry.autostart.enable().isError());
    fixture.panel.show();
    QVERIFY(loginSwitch->isChecked());
    fixture.panel.hide();
    // Removed as a file manager would do it, past Autostart, so the switch has to depend on the
    // disk and not on a remembered state.
    std::filesystem::remove(entry.autostart.userEntryPath());
    fixture.panel.show();
    QVERIFY(!loginSwitch->isChecked());
    QVERIFY(!fixture.startAtLoginErrorLine() || !fixture.startAtLoginErrorLine()->isVisible());
}

// The switch sets the stored choice, and follows it when the command line
// changes it; the status line says why the overlay is away.
void PanelWidgetTests::fullScreenSwitchFollowsAndSetsTheChoice() {
    PanelFixture fixture;
    auto* box = fixture.panel.findChild<QCheckBox*>(QStringLiteral("pauseForFullScreen"));
    QVERIFY(box);
    QVERIFY(!box->isChecked());
    // The overlay is on and a full-screen window is already in front before the box is touched, so
    // the click alone brings about the pause.
    fixture.state.setUserEnabled(true);
    fixture.state.setFullScreenWindowInFront(FullScreenWindow{});
    box->click();
    QVERIFY(*fixture.state.pausesForFullScreen());
    QCOMPARE(std::get<bool>(*fixture.store.object("pauseForFullScreen")), true);
    // The status line's accessible name joins the state, the reason and the remedy in one
    // sentence, and find() compares it in full, so a change in the wording of the panel has to be
    // made here too.
    QVERIFY(fixture.find<QLabel>(QStringLiteral(
        "Overlay status: Paused: a full-screen window is in front. It comes back when the window leaves full "
        "screen; to keep it above full-screen windows, turn off \u201cPause for Full-Screen "
        "Windows\u201d.")));
    // Changes the choice in the state, past the box, which has to follow. The full-screen window
    // is still in front, yet the status goes back to Enabled because it no longer counts.
    fixture.state.setPausesForFullScreen(false);
    QVERIFY(!box->isChecked());
    QVERIFY(fixture.find<QLabel>(QStringLiteral("Overlay status: Enabled")));
}

void PanelWidgetTests::startAtLoginFailureShowsItsReason() {
    LoginEntryFolder entry;
    // A file where the folder should be: the entry cannot be written.
    QFile blocker(QString::fromStdString((entry.root / "autostart").string()));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PanelFixture fixture(nullptr, entry.loginSwitch());
    auto* loginSwitch = fixture.find<QCheckBox>(QStringLiteral("Start at Login"));
    // Measured before the click so that the later comparison shows the panel growing to make room
    // for the message instead of squeezing it in.
    auto const heightBefore = fixture.panel.height();
    loginSwitch->click();
    // The switch goes back to what the file says.
    QVERIFY(!loginSwitch->isChecked());
    auto* line = fixture.startAtLoginErrorLine();
    QVERIFY(line);
    QVERIFY(line->isVisible());
    // The reason has to mention the path, so that a person can find what is in the way.
    QVERIFY2(line->text().contains(QStringLiteral("autostart")), qPrintable(line->text()));
    QCOMPARE(line->palette().color(QPalette::WindowText),
             PanelStyle::color(PanelStyle::Tone::error, fixture.panel.palette()));
    QVERIFY(fixture.panel.height() > heightBefore);

    // Shown again, the panel says what is on disk now and forgets the failure.
    fixture.panel.hide();
    fixture.panel.show();
    QVERIFY(!line->isVisible());
    QVERIFY(!loginSwitch->isChecked());
}

// Times become minutes since midnight: 09:00 is 540, 17:00 is 1020 and 22:00 is 1320. A start
// later than the end runs over midnight and is stored as it is, 1320 to 360. Equal times are kept
// too and mean the whole day. The largest value is 1439, for 23:59.
void PanelWidgetTests::scheduleEditorAddsWhatTheFieldsSay_data() {
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QTime>("end");
    QTest::addColumn<qint64>("startMinutes");
    QTest::addColumn<qint64>("endMinutes");
    QTest::addColumn<QString>("rowText");
    // Invalid times stand for "fields left as they opened".
    QTest::newRow("untouched") << QTime() << QTime() << qint64(540) << qint64(1020)
                               << QString::fromUtf8("09:00\u201317:00");
    QTest::newRow("across midnight") << QTime(22, 0) << QTime(6, 0) << qint64(1320) << qint64(360)
                                     << QString::fromUtf8("22:00\u201306:00");
    QTest::newRow("whole day") << QTime(12, 15) << QTime(12, 15) << qint64(735) << qint64(735)
                               << QString::fromUtf8("12:15\u201312:15");
    QTest::newRow("last minute") << QTime(0, 0) << QTime(23, 59) << qint64(0) << qint64(1439)
                                 << QString::fromUtf8("00:00\u201323:59");
}

void PanelWidgetTests::scheduleEditorAddsWhatTheFieldsSay() {
    QFETCH(QTime, start);
    QFETCH(QTime, end);
    QFETCH(qint64, startMinutes);
    QFETCH(qint64, endMinutes);
    QFETCH(QString, rowText);
    // Fixes the locale, so the rows are written on the 24-hour clock whatever the machine is set
    // to.
    testing::ScopedIcuLocale const locale("en_GB");
    PanelFixture fixture;
    // The editor exists only while the section is open. Opening it without animation makes it
    // ready at once, with no waiting.
    fixture.panel.setScheduleExpanded(true, PanelWidget::Animation::immediate);
    auto* editor = fixture.panel.scheduleEditor();
    QVERIFY(editor);
    QCOMPARE(editor->startTime(), QTime(9, 0));
    QCOMPARE(editor->endTime(), QTime(17, 0));
    if (start.isValid())
        editor->setStartTime(start);
    if (end.isValid())
        editor->setEndTime(end);
    // Takes the editor's first push button as the one that adds; the buttons that remove a range
    // are tool buttons, so the two searches do not mix them up.
    editor->findChild<QPushButton*>()->click();

    auto const& schedule = fixture.state.scheduleConfiguration().get();
    QCOMPARE(schedule.intervals.size(), size_t(1));
    QCOMPARE(schedule.intervals[0].startMinutes, startMinutes);
    QCOMPARE(schedule.intervals[0].endMinutes, endMinutes);
    // Adding a range must not switch the schedule on: until it is switched on, the new range holds
    // nothing back.
    QVERIFY(!schedule.isEnabled);
    auto* remove = editor->findChild<QToolButton*>();
    QVERIFY(remove);
    QCOMPARE(remove->accessibleName(), QStringLiteral("Remove ") + rowText);
    QCOMPARE(remove->accessibleDescription(), QStringLiteral("Removes this daily schedule range"));
    // The fields keep their values after adding.
    QCOMPARE(ScheduleEditorWidget::minutes(editor->startTime()), startMinutes);
}

void PanelWidgetTests::scheduleEditorRowsFollowTheList() {
    testing::ScopedIcuLocale const locale("en_GB");
    PanelFixture fixture;
    fixture.panel.setScheduleExpanded(true, PanelWidget::Animation::immediate);
    auto* editor = fixture.panel.scheduleEditor();
    // Reads the rows through their remove buttons, whose names contain the range. isVisibleTo()
    // asks whether a button would show if the editor did, which leaves out hidden ones without
    // requiring the editor to be on screen.
    auto rowNames = [editor] {
        QStringList names;
        for (auto* button : editor->findChildren<QToolButton*>()) {
            if (button->isVisibleTo(editor))
                names << button->accessibleName();
        }
        return names;
    };
    // Kept as a pointer, because the checks below follow the same label from shown to hidden.
    QLabel* emptyText = nullptr;
    for (auto* label : editor->findChildren<QLabel*>()) {
        if (label->accessibleName().startsWith(QLatin1String("No ranges")))
            emptyText = label;
    }
    QVERIFY(emptyText);
    QCOMPARE(emptyText->text(), QString::fromUtf8("No ranges \u2014 always allowed"));
    QVERIFY(emptyText->isVisibleTo(editor));

    fixture.state.addScheduleInterval(60, 120);
    fixture.state.addScheduleInterval(180, 240);
    fixture.state.addScheduleInterval(300, 360);
    QVERIFY(!emptyText->isVisibleTo(editor));
    QCOMPARE(rowNames(), (QStringList{QString::fromUtf8("Remove 01:00\u201302:00"),
                                      QString::fromUtf8("Remove 03:00\u201304:00"),
                                      QString::fromUtf8("Remove 05:00\u201306:00")}));
    // The list is stored first, so begin and end belong to the same container. The search result
    // is used unchecked, as the comparison above has just proved that the button is there.
    auto const buttons = editor->findChildren<QToolButton*>();
    auto* middle = *std::find_if(buttons.begin(), buttons.end(), [](auto* button) {
        return button->accessibleName() == QString::fromUtf8("Remove 03:00\u201304:00");
    });
    // Takes out the middle row on purpose: removing by a wrong index or by position would hit the
    // first or the last and show in the names.
    middle->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(rowNames(), (QStringList{QString::fromUtf8("Remove 01:00\u201302:00"),
                                      QString::fromUtf8("Remove 05:00\u201306:00")}));
    QCOMPARE(fixture.state.scheduleConfiguration()->intervals.size(), size_t(2));

    // The same range twice gives two rows, each removable on its own.
    fixture.state.addScheduleInterval(60, 120);
    QCOMPARE(rowNames().count(QString::fromUtf8("Remove 01:00\u201302:00")), 2);
}

// Walks through the summary's cases in order. Switched off it says Off, with or without ranges;
// switched on with no range it says that the overlay is always allowed; a single range is written
// out and two are counted. At the end the ranges are still stored and the summary says Off again.
void PanelWidgetTests::closedScheduleSaysWhatItHolds() {
    PanelFixture fixture;
    // Searched as a QAbstractButton and then cast to reach summary(), which the base class lacks.
    // The cast is not checked at run time, so this name must stay that of a ScheduleHeaderButton.
    auto* header =
        static_cast<ScheduleHeaderButton*>(fixture.find<QAbstractButton>(QStringLiteral("Expand Schedule")));
    QVERIFY(header);
    QCOMPARE(header->summary(), QStringLiteral("Off"));
    fixture.state.setScheduleEnabled(true);
    QCOMPARE(header->summary(), QStringLiteral("Always allowed"));
    fixture.state.addScheduleInterval(9 * 60, 17 * 60);
    QCOMPARE(header->summary(),
             QString::fromStdString(fixture.state.scheduleConfiguration()->intervals[0].displayText()));
    QVERIFY(header->summary().contains(QString::fromStdString(ScheduleInterval::format(9 * 60))));
    fixture.state.addScheduleInterval(20 * 60, 22 * 60);
    QCOMPARE(header->summary(), QStringLiteral("2 ranges"));
    fixture.state.setScheduleEnabled(false);
    QCOMPARE(header->summary(), QStringLiteral("Off"));
}

void PanelWidgetTests::scheduleSwitchLeavesTheRangesAlone() {
    PanelFixture fixture;
    fixture.state.addScheduleInterval(540, 1020);
    fixture.panel.setScheduleExpanded(true, PanelWidget::Animation::immediate);
    // Opened at once, the panel makes room for the whole editor: it ends
    // above the shortcut picker instead of being drawn over it.
    auto* editor = fixture.panel.scheduleEditor();
    // Layout changes are posted as events. Delivering them here settles the geometry before it is
    // measured, without running an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* picker = fixture.find<QComboBox>(QStringLiteral("Global overlay shortcut"));
    QVERIFY(editor->height() >= editor->sizeHint().height());
    // Both points are mapped to the panel: the editor's lower edge must not lie below the picker's
    // upper one.
    QVERIFY(editor->mapTo(&fixture.panel, QPoint(0, editor->height())).y() <=
            picker->mapTo(&fixture.panel, QPoint()).y());
    auto* toggle = editor->findChild<QCheckBox*>();
    QCOMPARE(toggle->text(), QStringLiteral("Use Schedule"));
    QCOMPARE(toggle->accessibleDescription(), QStringLiteral("Limits the overlay to the daily ranges below"));
    QVERIFY(!toggle->isChecked());
    toggle->click();
    QVERIFY(fixture.state.scheduleConfiguration()->isEnabled);
    toggle->click();
    QVERIFY(!fixture.state.scheduleConfiguration()->isEnabled);
    // Switching on and off changes the flag alone, so a person can pause the schedule and find the
    // range as it was.
    QCOMPARE(fixture.state.scheduleConfiguration()->intervals.size(), size_t(1));
    // A change from elsewhere shows in the switch.
    fixture.state.setScheduleEnabled(true);
    QVERIFY(toggle->isChecked());
}

void PanelWidgetTests::scheduleMinutesIgnoreSeconds() {
    // Whole minutes are cut off and not rounded: 09:30:45 gives 9 * 60 + 30 = 570. Rounding
    // 23:59:59 up would give 1440, one past the last minute of a day.
    QCOMPARE(ScheduleEditorWidget::minutes(QTime(9, 30, 45)), int64_t(570));
    QCOMPARE(ScheduleEditorWidget::minutes(QTime(23, 59, 59)), int64_t(1439));

    // The fields open at 09:00 and 17:00 of the day, whatever the time now.
    testing::ScopedIcuTimeZone const zone("Europe/Berlin");
    // The arguments 9 and 17 are hours of the local day. With the clock and the time zone both
    // fixed, the result depends neither on the machine nor on the season in which the test runs.
    FixedClock clock;
    clock.instant = Instant(std::chrono::seconds(1'781'000'000)); // a June evening
    QCOMPARE(ScheduleEditorWidget::initialTime(9, clock), QTime(9, 0));
    QCOMPARE(ScheduleEditorWidget::initialTime(17, clock), QTime(17, 0));
}

// Goes through opening, closing and opening again, because the editor is created when the section
// opens and deleted when it has closed. That is what makes the fields start afresh the second
// time.
void PanelWidgetTests::scheduleSectionOpensAnimatedAndStartsAfresh() {
    PanelFixture fixture;
    auto* header = fixture.find<QAbstractButton>(QStringLiteral("Expand Schedule"));
    QVERIFY(header);
    QCOMPARE(header->accessibleDescription(),
             QStringLiteral("Configure daily times when the overlay may appear"));
    int const closedHeight = fixture.panel.height();
    QVERIFY(!fixture.panel.scheduleEditor());

    header->click();
    QVERIFY(fixture.panel.isScheduleExpanded());
    QCOMPARE(header->accessibleName(), QStringLiteral("Collapse Schedule"));
    QVERIFY(fixture.panel.scheduleEditor());
    // Not at once: the section grows from nothing, and the chevron turns
    // with it, over the animation.
    auto* chevron = static_cast<ScheduleHeaderButton*>(header);
    // No events have been processed since the click, so the animation has not moved yet: the
    // editor exists, but the panel still has its closed height. A section that jumped open would
    // fail here.
    QCOMPARE(chevron->chevronRotation(), 0.0);
    QCOMPARE(fixture.panel.height(), closedHeight);
    auto* animation = fixture.panel.findChild<QVariantAnimation*>();
    QCOMPARE(animation->duration(), 150);
    QCOMPARE(animation->easingCurve().type(), QEasingCurve::BezierSpline);
    // QTRY keeps the event loop running until the value is reached, which lets the animation play.
    // Two seconds are far more than its 150 milliseconds, to leave room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(chevron->chevronRotation(), 90.0, 2000);
    int const openHeight = fixture.panel.height();
    auto* editor = fixture.panel.scheduleEditor();
    QVERIFY(openHeight >= closedHeight + editor->sizeHint().height());

    // Leaves a value that differs from the opening one. If the editor were hidden instead of
    // deleted, 06:30 would still be there on reopening.
    editor->setStartTime(QTime(6, 30));
    header->click();
    QCOMPARE(header->accessibleName(), QStringLiteral("Expand Schedule"));
    // The editor has to stay until the closing animation has ended, as it is what is being folded
    // away, so its disappearance is waited for and marks the end.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.panel.scheduleEditor(), 2000);
    QCOMPARE(chevron->chevronRotation(), 0.0);
    QCOMPARE(fixture.panel.height(), closedHeight);

    header->click();
    QVERIFY(fixture.panel.scheduleEditor());
    QCOMPARE(fixture.panel.scheduleEditor()->startTime(), QTime(9, 0));
    QCOMPARE(fixture.panel.scheduleEditor()->endTime(), QTime(17, 0));
}

// Ranges added and removed while the section is open (by its button or from
// the command line) resize the list, the panel and its window: rows never
// overlap, every control keeps its full height, and removing a row brings
// the one below it up under the pointer.
void PanelWidgetTests::openScheduleListGrowsAndShrinksWithItsRows() {
    testing::ScopedIcuLocale const locale("en_GB");
    // Turns a Qt warning that mentions QPainter into a failure of this test, since trouble in
    // painting while the section changes size would otherwise only be printed.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QPainter")));
    MemoryPreferencesStore store;
    AppState state(store);
    // Uses the window and not the fixture's bare panel, since the window has to change its size
    // along with the panel.
    PanelWindow window(PanelContext{.state = state, .pauseReason = {}, .applications = nullptr, .quit = {}});
    window.showOrdinary(PanelWindow::Activation::activate);
    auto& panel = window.panel();
    panel.setScheduleExpanded(true, PanelWidget::Animation::immediate);
    auto* editor = panel.scheduleEditor();
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Brings deletions and layout to rest. Deferred deletions are sent explicitly because
    // processEvents() does not deliver them. One round may not be enough: a deleted row asks for a
    // new layout, which resizes the panel and then the window.
    auto settle = [] {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    };
    settle();
    int const emptyHeight = panel.height();
    // What the window adds around the panel. It is measured once, with no rows, and then taken as
    // constant in every later comparison of the two heights.
    int const chrome = window.height() - panel.height();
    int const screenHeight = window.screen()->availableGeometry().height();

    // Sorts the visible remove buttons from top to bottom. findChildren() gives them in the order
    // of the object tree, which says nothing about where they are on the panel.
    auto rows = [editor] {
        std::vector<QToolButton*> buttons;
        for (auto* button : editor->findChildren<QToolButton*>()) {
            if (button->isVisibleTo(editor))
                buttons.push_back(button);
        }
        std::ranges::sort(buttons, {},
                          [editor](QToolButton* button) { return button->mapTo(editor, QPoint()).y(); });
        return buttons;
    };
    // Everything the editor shows lies inside its holder's visible part, one
    // row below the other, each at the height it asks for.
    auto checkLayout = [&](size_t count) {
        auto const buttons = rows();
        QCOMPARE(buttons.size(), count);
        // Starts above the editor, so that a first row at the very top, at 0, passes the same test
        // as the others.
        int previousBottom = -1;
        for (auto* button : buttons) {
            auto* row = button->parentWidget();
            QVERIFY2(row->height() >= row->sizeHint().height(), "a row squeezed");
            QVERIFY2(button->height() >= button->sizeHint().height(), "a remove button squeezed");
            int const top = row->mapTo(editor, QPoint()).y();
            QVERIFY2(top >= previousBottom, "rows overlap");
            previousBottom = top + row->height();
        }
        QVERIFY(editor->height() >= editor->sizeHint().height());
        // The section makes room for all of the editor: nothing below it is
        // drawn over.
        auto* below = panel.findChildren<PickerComboBox*>().back();
        QVERIFY2(editor->mapTo(&panel, QPoint(0, editor->height())).y() <= below->mapTo(&panel, QPoint()).y(),
                 "the editor runs into the controls below it");
        auto* add = editor->findChild<QPushButton*>();
        for (QWidget* field : std::initializer_list<QWidget*>{editor->findChild<QTimeEdit*>(), add}) {
            // The lower edge in the panel's coordinates. Beyond the panel's height the control
            // would be cut off, even if its own size were right.
            int const bottom = field->mapTo(&panel, QPoint(0, field->height())).y();
            QVERIFY2(bottom <= panel.height(), "a control of the editor cut off");
            QVERIFY(field->height() >= field->sizeHint().height());
        }
        // The window follows the panel (up to the screen's height).
        QCOMPARE(window.height(), std::min(panel.height() + chrome, screenHeight));
    };
    checkLayout(0);

    auto* add = editor->findChild<QPushButton*>();
    add->click();
    settle();
    // The first row takes the place of the line that says there are no ranges, so the panel need
    // not grow here by a whole row. The height with one row is therefore the base for the later
    // sums, not the empty height.
    int const oneRowHeight = panel.height();
    QVERIFY(oneRowHeight >= emptyHeight);
    checkLayout(1);
    // From elsewhere, as `leafshade schedule add` does.
    state.addScheduleInterval(1320, 360);
    state.addScheduleInterval(60, 120);
    settle();
    checkLayout(3);
    // Measured from the top of one row's button to the top of the next, so it includes the spacing
    // between rows. The growth must be exactly this much per row: going from one row to three adds
    // two steps.
    int const rowStep = rows()[1]->mapTo(editor, QPoint()).y() - rows()[0]->mapTo(editor, QPoint()).y();
    QVERIFY(rowStep > 0);
    QCOMPARE(panel.height(), oneRowHeight + 2 * rowStep);

    // Removing the first row moves the second one's button to where the
    // first one was.
    auto const firstPlace = rows()[0]->mapTo(&panel, QPoint());
    // The pointer is taken before the removal and used after it. The widget of the second row
    // itself has to move up; rows rebuilt from scratch would leave the pointer without its widget.
    auto* second = rows()[1];
    rows()[0]->click();
    settle();
    checkLayout(2);
    QCOMPARE(second->mapTo(&panel, QPoint()), firstPlace);
    QCOMPARE(panel.height(), oneRowHeight + rowStep);
    // Removed from the state and not by a click, the last one first. The list is read again for
    // the second call because the first has changed it.
    state.removeScheduleInterval(state.scheduleConfiguration()->intervals.back().id);
    state.removeScheduleInterval(state.scheduleConfiguration()->intervals.back().id);
    settle();
    checkLayout(0);
    QCOMPARE(panel.height(), emptyHeight);
}

// One row for a combo box and one for a button with a menu, the two kinds of drop-down in the
// panel, which open and close in different ways.
void PanelWidgetTests::escapeClosesOnlyTheOpenDropDown_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("shortcut") << QStringLiteral("Global overlay shortcut");
    QTest::newRow("excluded applications") << QStringLiteral("Excluded Applications");
}

// Escape in an open drop-down closes the drop-down; the next Escape, with
// nothing open, closes the panel.
void PanelWidgetTests::escapeClosesOnlyTheOpenDropDown() {
    QFETCH(QString, control);
    MemoryPreferencesStore store;
    AppState state(store);
    PanelWindow window(PanelContext{.state = state, .pauseReason = {}, .applications = nullptr, .quit = {}});
    window.showHanging(std::nullopt, std::nullopt);
    // Key presses go to the active window, and the last step depends on the focus, so the test
    // waits before it opens anything.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto& panel = window.panel();

    QWidget* popup = nullptr;
    PickerComboBox* picker = nullptr;
    for (auto* candidate : panel.findChildren<PickerComboBox*>()) {
        if (candidate->accessibleName() == control)
            picker = candidate;
    }
    // The name decides the kind: when no picker carries it, the control is looked for among the
    // push buttons. Both ways leave in `popup` the widget that is to get the Escape key.
    if (picker) {
        picker->showPopup();
        QTRY_VERIFY(picker->isPopupOpen());
        // The open list takes its keys through the view, not through the combo box.
        popup = picker->view();
    } else {
        QPushButton* button = nullptr;
        for (auto* candidate : panel.findChildren<QPushButton*>()) {
            if (candidate->accessibleName() == control)
                button = candidate;
        }
        QVERIFY(button);
        button->menu()->popup(button->mapToGlobal(QPoint()));
        QTRY_VERIFY(button->menu()->isVisible());
        popup = button->menu();
    }
    QVERIFY(panel.hasOpenPopup());
    // Sent to the drop-down directly. The following checks then show that the key was used up
    // there and did not travel on to the window.
    QTest::keyClick(popup, Qt::Key_Escape);
    QTRY_VERIFY(!panel.hasOpenPopup());
    QVERIFY2(window.isVisible(), "Escape in the drop-down closed the panel");

    // Once the drop-down is gone, the focus may be on a control of the window or nowhere. The key
    // goes to that control as a real one would, and otherwise to the window itself.
    auto* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == &window ? focus : static_cast<QWidget*>(&window),
                    Qt::Key_Escape);
    QTRY_VERIFY(!window.isVisible());
}

// Each row clicks a section, plays the keys and compares the time. Four digits fill hour and
// minutes. In "745" the 7 cannot begin a two-digit hour, so it is the hour and 45 goes on to the
// minutes. In the 12-hour rows 17:00 with "0715" gives 19:15, as the afternoon stays, and 09:00
// with "1200" gives midnight, as the morning does.
void PanelWidgetTests::timeFieldsTakeTimesAsTyped_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<int>("section");  // 0 the hour, 1 the minutes: where the click lands
    QTest::addColumn<QString>("keys"); // digits, "^" up, "v" down, "+" wheel up, "-" wheel down
    QTest::addColumn<QTime>("result");
    QTest::newRow("2230") << QByteArray("en_GB") << QTime(17, 0) << 0 << "2230" << QTime(22, 30);
    QTest::newRow("0715") << QByteArray("en_GB") << QTime(17, 0) << 0 << "0715" << QTime(7, 15);
    QTest::newRow("a lone 7 is the hour") << QByteArray("en_GB") << QTime(9, 0) << 0 << "745" << QTime(7, 45);
    QTest::newRow("one hour digit then minutes")
        << QByteArray("en_GB") << QTime(9, 0) << 0 << "2" << QTime(2, 0);
    QTest::newRow("minutes only") << QByteArray("en_GB") << QTime(9, 0) << 1 << "05" << QTime(9, 5);
    QTest::newRow("a lone 7 is the minutes") << QByteArray("en_GB") << QTime(9, 0) << 1 << "7" << QTime(9, 7);
    QTest::newRow("up on the hour") << QByteArray("en_GB") << QTime(9, 0) << 0 << "^^" << QTime(11, 0);
    // The section steps on its own, round its end.
    QTest::newRow("down on the minutes") << QByteArray("en_GB") << QTime(9, 0) << 1 << "v" << QTime(9, 59);
    QTest::newRow("wheel on the hour") << QByteArray("en_GB") << QTime(9, 30) << 0 << "+" << QTime(10, 30);
    QTest::newRow("wheel on the minutes") << QByteArray("en_GB") << QTime(9, 30) << 1 << "--" << QTime(9, 28);
    QTest::newRow("past midnight") << QByteArray("en_GB") << QTime(23, 0) << 0 << "^" << QTime(0, 0);
    // On the 12-hour clock the digits fill hour and minutes, the half of the
    // day stays.
    QTest::newRow("12-hour 1030") << QByteArray("en_US") << QTime(9, 0) << 0 << "1030" << QTime(10, 30);
    QTest::newRow("12-hour 0715 PM") << QByteArray("en_US") << QTime(17, 0) << 0 << "0715" << QTime(19, 15);
    QTest::newRow("12-hour 12") << QByteArray("en_US") << QTime(9, 0) << 0 << "1200" << QTime(0, 0);
}

// A click on a section, then keys, as a person types a time.
void PanelWidgetTests::timeFieldsTakeTimesAsTyped() {
    QFETCH(QByteArray, locale);
    QFETCH(QTime, start);
    QFETCH(int, section);
    QFETCH(QString, keys);
    QFETCH(QTime, result);
    testing::ScopedIcuLocale const icu(locale.constData());
    QWidget host;
    auto* field = new TimeField(&host);
    field->resize(160, field->sizeHint().height());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    field->setTime(start);
    // The editable part inside the time field. Cursor positions and clicks belong to it, while the
    // keys further down are sent to the field.
    auto* edit = field->findChild<QLineEdit*>();
    QVERIFY(edit);
    // The middle of the section's text: of the hour, the first character;
    // of the minutes, the character after the first separator.
    auto const text = edit->text();
    // The minutes begin right after the colon. Their place is looked up because the hour may have
    // one digit or two, depending on the locale and the time.
    int const index = section == 0 ? 0 : static_cast<int>(text.indexOf(QLatin1Char(':'))) + 1;
    // Gets the box of one character from the text cursor: the cursor before the character gives
    // the left edge and the cursor after it the right edge. Its centre is a point that is surely
    // on the section, whatever the font.
    QRect const first = [&] {
        edit->setCursorPosition(index);
        QRect const before = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        edit->setCursorPosition(index + 1);
        return QRect(before.topLeft(), edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().bottomLeft());
    }();
    // The click decides the section, not where the text cursor was left.
    edit->setCursorPosition(section == 0 ? static_cast<int>(text.size()) : 0);
    QPoint const point(first.center().x(), edit->height() / 2);
    QTest::mouseClick(edit, Qt::LeftButton, {}, point);
    for (auto key : keys) {
        // Digits, arrows and wheel turns are played one by one in the order of the string, so a
        // later key meets what the earlier ones have done to the section.
        if (key.isDigit()) {
            QTest::keyClick(field, key.toLatin1());
        } else if (key == QLatin1Char('^') || key == QLatin1Char('v')) {
            QTest::keyClick(field, key == QLatin1Char('^') ? Qt::Key_Up : Qt::Key_Down);
        } else {
            // 120 is one notch of an ordinary mouse wheel, so each sign in the row is one step up
            // or down.
            int const delta = key == QLatin1Char('+') ? 120 : -120;
            // The wheel turns over the character that was clicked, given in the field's
            // coordinates because the event is sent to the field.
            QPoint const at = edit->mapTo(field, point);
            QWheelEvent wheel(at, field->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(field, &wheel);
        }
    }
    QCOMPARE(field->time(), result);
}

// The American row has a narrow no-break space, U+202F, before PM, as ICU writes it. With an
// ordinary space the two texts would look alike and the comparison would fail.
void PanelWidgetTests::timeFieldFormatFollowsTheRows_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("shown");
    QTest::newRow("C") << QByteArray("en_US_POSIX") << QStringLiteral("22:00");
    QTest::newRow("en_GB") << QByteArray("en_GB") << QStringLiteral("22:00");
    QTest::newRow("de_DE") << QByteArray("de_DE") << QStringLiteral("22:00");
    QTest::newRow("en_US") << QByteArray("en_US") << QStringLiteral("10:00\u202FPM");
}

// One locale rule: the fields show a time as the rows and the command line
// write it.
void PanelWidgetTests::timeFieldFormatFollowsTheRows() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, shown);
    testing::ScopedIcuLocale const icu(locale.constData());
    TimeField field;
    field.setTime(QTime(22, 0));
    // The same time goes by two routes, through the field as 22:00 and through the formatter of
    // the rows as 22 * 60 = 1320 minutes, and both have to give the same characters.
    QCOMPARE(field.findChild<QLineEdit*>()->text(), shown);
    QCOMPARE(qt(ScheduleInterval::format(1320)), shown);
}

void PanelWidgetTests::newUserUntilTheFirstPanelWasShown() {
    using Values = std::map<std::string, PreferenceValue, std::less<>>;
    // `start` is the answer expected when the program was not started at login, and `stored` is
    // what the preferences hold beforehand.
    struct Case {
        char const* name;
        Values stored;
        StartKind start;
    };
    // The mark counts only as a boolean that is true; false or a text saying "true" leaves the
    // user new. A setting Leafshade knows, whatever its value, shows earlier use even without the
    // mark, while an unknown key shows nothing.
    Case const cases[] = {
        {"nothing stored", {}, StartKind::first},
        // An older Leafshade wrote the file only once a setting changed.
        {"a setting of an older Leafshade", {{"textureIntensity", 0.2}}, StartKind::again},
        {"the overlay switched off again", {{"userEnabled", false}}, StartKind::again},
        {"only keys Leafshade does not know", {{"someday", true}}, StartKind::first},
        {"first panel shown", {{"firstPanelShown", true}}, StartKind::again},
        {"first panel not shown", {{"firstPanelShown", false}}, StartKind::first},
        {"a value of another kind", {{"firstPanelShown", std::string("true")}}, StartKind::first},
    };
    for (auto const& testCase : cases) {
        MemoryPreferencesStore store(testCase.stored);
        // The first argument says whether this is a start at login. If so, it decides alone, so
        // each set of stored values is tried both ways.
        QVERIFY2(startKindOf(false, store) == testCase.start, testCase.name);
        QVERIFY2(startKindOf(true, store) == StartKind::atLogin, testCase.name);
    }
    // Once marked, a new user is new no more; the settings stay unset.
    MemoryPreferencesStore store;
    markFirstPanelShown(store);
    QVERIFY(startKindOf(false, store) == StartKind::again);
    QCOMPARE(store.object("firstPanelShown"), std::optional<PreferenceValue>(true));
    QVERIFY(!store.object("userEnabled"));
}

// The version and, in brackets, the build. A missing part is shown as a dash, and an empty string
// is treated like a missing one, so the brackets are never left empty.
void PanelWidgetTests::versionText_data() {
    QTest::addColumn<std::optional<std::string>>("version");
    QTest::addColumn<std::optional<std::string>>("build");
    QTest::addColumn<QString>("text");
    using Text = std::optional<std::string>;
    QTest::newRow("both") << Text("1.2") << Text("45") << "1.2 (45)";
    QTest::newRow("neither") << Text() << Text() << QString::fromUtf8("\u2014 (\u2014)");
    QTest::newRow("no build") << Text("0.1.0") << Text() << QString::fromUtf8("0.1.0 (\u2014)");
    QTest::newRow("empty counts as unknown") << Text("") << Text("") << QString::fromUtf8("\u2014 (\u2014)");
}

void PanelWidgetTests::versionText() {
    QFETCH(std::optional<std::string>, version);
    QFETCH(std::optional<std::string>, build);
    QFETCH(QString, text);
    QCOMPARE(qt(VersionInfo::versionText(version, build)), text);
    using Text = std::optional<std::string>;

    // This build's own line: what it was built from where the build knows,
    // never a dash.
    QCOMPARE(qt(VersionInfo::ownVersionText("0.1.0", Text("0.1.0-2"))), QStringLiteral("0.1.0 (0.1.0-2)"));
    QCOMPARE(qt(VersionInfo::ownVersionText("0.1.0", Text("0.1.0"))), QStringLiteral("0.1.0"));
    QCOMPARE(qt(VersionInfo::ownVersionText("0.1.0", Text())), QStringLiteral("0.1.0"));
    PanelFixture fixture;
    auto const own = qt(VersionInfo::versionText());
    // Checked by its beginning, because the rest depends on how this program was built. The
    // character 0x2014 is the dash that versionText() puts in for an unknown part.
    QVERIFY2(own.startsWith(QLatin1String(LEAFSHADE_VERSION)) && !own.contains(QChar(0x2014)),
             qPrintable(own));
    auto* line = fixture.find<QLabel>(QStringLiteral("Leafshade version ") + own);
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("Leafshade ") + own);
}

void PanelWidgetTests::onOffSwitchTogglesAndLogs() {
    auto sink = std::make_shared<RecordingLogSink>();
    // The sink is set for the whole program and not for one panel, so the test puts its own in
    // before the panel exists and takes it out again below.
    AppLog::setSink(sink);
    PanelFixture fixture;
    auto* overlaySwitch = fixture.find<SwitchControl>(QStringLiteral("Paper texture"));
    QVERIFY(overlaySwitch);
    QCOMPARE(overlaySwitch->accessibleDescription(),
             QStringLiteral("Turns the paper texture on all displays on or off"));
    QVERIFY(!overlaySwitch->isChecked());
    // The status sits beside the switch, on its row.
    auto* status = fixture.find<QLabel>(QStringLiteral("Overlay status: Disabled"));
    QVERIFY(status);
    // Compares the centres and not the upper edges, since the label and the switch differ in
    // height; 4 pixels are allowed for rounding and fonts.
    auto middle = [&fixture](QWidget* widget) {
        return widget->mapTo(&fixture.panel, widget->rect().center()).y();
    };
    QVERIFY(std::abs(middle(status) - middle(overlaySwitch)) <= 4);
    // A click anywhere on the switch flips it, as desktops' switches do.
    QTest::mouseClick(overlaySwitch, Qt::LeftButton, {}, QPoint(overlaySwitch->width() - 4, 4));
    QVERIFY(*fixture.state.userEnabled());
    QVERIFY(overlaySwitch->isChecked());
    QCOMPARE(status->text(), QStringLiteral("Enabled"));
    // With the schedule's gate closed the overlay is held back while the switch is still on.
    // Turning the switch off then has to be logged as Disabled and not as a pause.
    fixture.state.isScheduleActive().set(false);
    // A screen reader's toggle, with no click.
    overlaySwitch->toggle();
    QVERIFY(!overlaySwitch->isChecked());
    QVERIFY(!*fixture.state.userEnabled());
    // Taken out before the comparison, which leaves the function at once when it fails.
    AppLog::setSink(nullptr);
    QCOMPARE(sink->lines, (std::vector<std::string>{"Leafshade status changed to Enabled",
                                                    "Leafshade status changed to Disabled"}));
    // Changes from elsewhere log nothing here.
    fixture.state.toggleOverlay();
    QCOMPARE(sink->lines.size(), size_t(2));
}

void PanelWidgetTests::keyEquivalentsPressTheButtons() {
    PanelFixture fixture;
    // Shortcuts work only in an active window, so the keys are sent once the panel has become
    // active.
    fixture.panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.panel));
    // Twice: the first press retitles the button, which must not drop the key.
    for (bool const expected : {true, false}) {
        // Sent to the native window and not to a widget, so the key passes through Qt's handling
        // of shortcuts as one from the keyboard does.
        QTest::keyClick(fixture.panel.windowHandle(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(*fixture.state.userEnabled(), expected);
    }
    QTest::keyClick(fixture.panel.windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    QTRY_COMPARE(fixture.quitCount, 1);
}

void PanelWidgetTests::redrawsOnChangesFromElsewhere() {
    PanelFixture fixture;
    auto* overlaySwitch = fixture.find<SwitchControl>(QStringLiteral("Paper texture"));
    // Fetched while the name still says Disabled; the same pointer then shows that the label is
    // rewritten in place.
    auto* status = fixture.find<QLabel>(QStringLiteral("Overlay status: Disabled"));
    QVERIFY(status);
    fixture.state.setUserEnabled(true);
    QVERIFY(overlaySwitch->isChecked());
    QCOMPARE(status->text(), QStringLiteral("Enabled"));
    QCOMPARE(status->accessibleName(), QStringLiteral("Overlay status: Enabled"));
    // The application in front is set first, so that adding it to the exclusions is the change
    // that pauses the overlay. One change has to reach both the status line and the menu.
    fixture.state.setFrontmostDesktopEntryId("org.example.A");
    fixture.state.addExcludedApplication({"org.example.A", "A", std::nullopt});
    QCOMPARE(status->text(), QStringLiteral("Paused: A is in front and is excluded."));
    QCOMPARE(fixture.menuEntries().first(), QStringLiteral("Remove A"));
    // 0.225 is half of 0.45, so the label and the slider both have to say 50, although neither was
    // touched.
    fixture.state.setIntensity(0.225f);
    QCOMPARE(fixture.percentLabel()->text(), QStringLiteral("50%"));
    QCOMPARE(fixture.find<QSlider>(QStringLiteral("Texture intensity"))->value(), 50);
    fixture.state.confirmHotKeyBinding(HotKeyBinding::disabled);
    QCOMPARE(fixture.find<QComboBox>(QStringLiteral("Global overlay shortcut"))->currentText(),
             QStringLiteral("None"));
}

// Each section subscribes to what it shows: with long lists a slider step
// must not rebuild the exclusions menu nor rewrite the schedule's rows, the
// status or the pickers. Each is marked by hand; a redraw would undo it.
void PanelWidgetTests::aSliderStepRedrawsOnlyTheIntensity() {
    PanelFixture fixture;
    // Long lists, as they are where needless redrawing would be felt. The twenty ranges are half
    // an hour each, starting on the hour from 00:00 to 19:00.
    for (int index = 0; index < 50; ++index) {
        auto const id = "org.example.App" + std::to_string(index);
        fixture.state.addExcludedApplication({id, "App " + std::to_string(index), std::nullopt});
    }
    for (int index = 0; index < 20; ++index)
        fixture.state.addScheduleInterval(index * 60, index * 60 + 30);
    fixture.panel.setScheduleExpanded(true, PanelWidget::Animation::immediate);
    // The menu is compared by the identity of its actions. A rebuilt menu would hold new ones,
    // even with the same texts.
    auto const entries = fixture.menuOfButton()->actions();
    auto* row = fixture.panel.scheduleEditor()->findChild<QLabel*>(QStringLiteral("rangeText"));
    auto* status = fixture.find<QLabel>(QStringLiteral("Overlay status: Disabled"));
    auto* shortcut = fixture.find<QComboBox>(QStringLiteral("Global overlay shortcut"));
    QVERIFY(row && status && shortcut);
    // These texts are ones the panel would not write itself. A redraw from the state replaces
    // them, so a mark that is still there proves that its section was left alone.
    row->setText(QStringLiteral("marked"));
    status->setText(QStringLiteral("marked"));
    shortcut->setItemText(0, QStringLiteral("marked"));

    auto* slider = fixture.find<QSlider>(QStringLiteral("Texture intensity"));
    // A key press takes the route of a person's step through the slider and into the state, which
    // then notifies whoever listens.
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(fixture.percentLabel()->text(), QStringLiteral("%1%").arg(slider->value()));

    QCOMPARE(fixture.menuOfButton()->actions(), entries);
    QCOMPARE(row->text(), QStringLiteral("marked"));
    QCOMPARE(status->text(), QStringLiteral("marked"));
    QCOMPARE(shortcut->itemText(0), QStringLiteral("marked"));
    // While what they show does change, they do redraw.
    fixture.state.toggleOverlay();
    QCOMPARE(status->text(), QStringLiteral("Enabled"));
    // The counterpart to the checks above: without it a row that had lost its connection to the
    // schedule would keep its mark and pass.
    fixture.state.addScheduleInterval(1300, 1310);
    QVERIFY(row->text() != QStringLiteral("marked"));
}

void PanelWidgetTests::statusLineShowsWhyTheOverlayIsHeldBack() {
    PanelFixture fixture;
    // The reason comes through a callback and not from the observed state, so nothing tells the
    // panel that it has changed; the test has to call redraw() after setting it.
    fixture.pauseReason = PauseReason{.cause = PauseReason::Cause::noCompositor};
    auto const remedy = QStringLiteral("Start one (picom) or use a desktop that composites.");
    // Looked up anew at each use, because the line need not exist until there is a remedy to show.
    auto remedyLine = [&] { return fixture.find<QLabel>(remedy); };
    auto status = [&] { return fixture.find<QLabel>(QStringLiteral("Overlay status: Disabled")); };
    fixture.panel.redraw();
    // Off is off, whatever the overlay layer could do: no reason, no remedy.
    QVERIFY(status());
    QVERIFY(!remedyLine() || !remedyLine()->isVisible());

    // On but held back: the one status line says why, what to do under it,
    // and a screen reader hears both from the status line.
    fixture.state.setUserEnabled(true);
    // The pointer is kept from here on, as the accessible name changes with the next status. The
    // visible text is the reason alone, while the name carries the remedy as well.
    auto* line =
        fixture.find<QLabel>(QStringLiteral("Overlay status: Paused: no compositor is running. ") + remedy);
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("Paused: no compositor is running."));
    QVERIFY(remedyLine() && remedyLine()->isVisible());

    // The state's own gates come first, with their own remedy.
    fixture.state.isScheduleActive().set(false);
    QCOMPARE(line->text(), QStringLiteral("Paused: outside the schedule's times."));
    QVERIFY(!remedyLine() || !remedyLine()->isVisible());
    fixture.state.isScheduleActive().set(true);

    // With the schedule active again the missing compositor is what is left, and clearing it leads
    // back to Enabled.
    fixture.pauseReason.reset();
    fixture.panel.redraw();
    QCOMPARE(line->text(), QStringLiteral("Enabled"));
    QVERIFY(!remedyLine() || !remedyLine()->isVisible());
}

void PanelWidgetTests::swatchGridSelectsAndKeepsTheIntensity() {
    PanelFixture fixture;
    fixture.state.setIntensity(0.2f);
    auto const& presets = TexturePreset::allCases();
    // The buttons come in the order in which they were created, which has to be the order of the
    // presets, since the test uses the same index for both.
    auto const buttons = fixture.panel.findChildren<SwatchButton*>();
    QCOMPARE(buttons.size(), static_cast<qsizetype>(presets.size()));
    // Collects every checked button, so the comparisons also catch a second one that stayed marked
    // when the choice moved.
    auto checked = [&buttons] {
        QStringList names;
        for (auto* button : buttons) {
            if (button->isChecked())
                names << button->text();
        }
        return names;
    };
    // Each swatch is named as the panel shows it; only the chosen one is marked.
    QCOMPARE(checked(), QStringList{qt(fixture.state.selectedPreset()->displayName)});
    auto* last = buttons.back();
    QCOMPARE(last->accessibleName(), qt(presets.back().displayName));
    QCOMPARE(last->accessibleDescription(), qt(presets.back().subtitle));
    // Three to a row, in the presets' order.
    QVERIFY(buttons[1]->y() == buttons[0]->y() && buttons[1]->x() > buttons[0]->x());
    // The index `columns` is the first button of the second row, the one below the first.
    QVERIFY(buttons[SwatchGrid::columns]->y() > buttons[0]->y());

    QTest::mouseClick(last, Qt::LeftButton);
    QCOMPARE(fixture.state.selectedPreset()->id, presets.back().id);
    // A preset replaces the rendering inputs, while the intensity remains the person's own: it is
    // still 0.2 and not the preset's value.
    QCOMPARE(fixture.state.configuration()->intensity, 0.2f);
    QCOMPARE(fixture.state.configuration()->renderingInputs, presets.back().configuration.renderingInputs);
    QCOMPARE(checked(), QStringList{last->text()});

    // The arrow keys walk the grid and choose as they go, as radio buttons do.
    buttons[0]->click();
    buttons[0]->setFocus();
    QTest::keyClick(buttons[0], Qt::Key_Right);
    QCOMPARE(fixture.state.selectedPreset()->id, presets[1].id);
    // Down from index 1 skips one row's worth of buttons and lands on 1 + columns, in the same
    // column.
    QTest::keyClick(buttons[1], Qt::Key_Down);
    QCOMPARE(fixture.state.selectedPreset()->id, presets[1 + SwatchGrid::columns].id);

    // And back when the preset changes from elsewhere.
    fixture.state.selectPreset(presets.front());
    QCOMPARE(checked(), QStringList{buttons.front()->text()});
}

// The size of a pixmap is the slot times the density: 42 at 1.5 and 35 at 1.25 both belong to a
// slot of 28, and a slot of 20 at 1.5 gives 30. Each new combination is rendered once; asking
// again for one already drawn leaves the count as it is.
void PanelWidgetTests::swatchesAreRenderedOncePerDensity() {
    PresetSwatches swatches;
    auto const& presets = TexturePreset::allCases();
    auto const light = swatches.swatch(presets.front(), 1.5);
    QCOMPARE(light.devicePixelRatio(), 1.5);
    QCOMPARE(light.size(), QSize(42, 42));
    QCOMPARE(swatches.renderCount(), 1);
    swatches.swatch(presets.front(), 1.5);
    QCOMPARE(swatches.renderCount(), 1);
    QCOMPARE(swatches.swatch(presets.front(), 1.25).size(), QSize(35, 35));
    QCOMPARE(swatches.renderCount(), 2);
    // A smaller icon slot gets a swatch drawn for it, not a cropped or
    // scaled one.
    QCOMPARE(swatches.swatch(presets.front(), 1.5, QSize(20, 20)).size(), QSize(30, 30));
    QCOMPARE(swatches.renderCount(), 3);

    // Each swatch shows its texture: not a flat fill, and a dark preset reads
    // darker than a light one.
    auto meanAndSpread = [](const QPixmap& swatch) {
        auto const image = swatch.toImage();
        double sum = 0;
        double sumOfSquares = 0;
        int count = 0;
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
            for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
                double const gray = qGray(image.pixel(x, y));
                sum += gray;
                sumOfSquares += gray * gray;
                ++count;
            }
        }
        double const mean = sum / count;
        return std::pair{mean, std::sqrt(sumOfSquares / count - mean * mean)};
    };
    auto const dark =
        std::find_if(presets.begin(), presets.end(), [](auto const& preset) { return preset.isDark; });
    QVERIFY(dark != presets.end());
    auto const [lightMean, lightSpread] = meanAndSpread(light);
    auto const [darkMean, darkSpread] = meanAndSpread(swatches.swatch(*dark, 1.5));
    QVERIFY2(lightSpread > 0.5 && darkSpread > 0.5,
             qPrintable(QStringLiteral("%1 %2").arg(lightSpread).arg(darkSpread)));
    // The means are grey levels from 0 to 255. The margin of 10 keeps a small difference between
    // textures from passing for a dark and a light swatch.
    QVERIFY2(darkMean < lightMean - 10, qPrintable(QStringLiteral("%1 %2").arg(darkMean).arg(lightMean)));
    // Every dark preset reads as dark, not as the mid-grey of a dark
    // texture laid over a light backdrop.
    for (auto const& preset : presets) {
        if (!preset.isDark)
            continue;
        // Drawn at density 1.0, so this goes over the dark presets at a second density. The limit
        // of 70 is well below mid-grey, which is about 128.
        auto const mean = meanAndSpread(swatches.swatch(preset, 1.0)).first;
        QVERIFY2(mean < 70, qPrintable(QStringLiteral("%1: %2").arg(qt(preset.displayName)).arg(mean)));
    }
}

void PanelWidgetTests::chooserExcludesTheChosenApplication() {
    FakeCatalog catalog;
    // The two names that begin alike make the filter text matter: "calen" keeps Calendar and drops
    // Calculator. The icons differ in kind as well: a theme name, none at all, and a path with no
    // file behind it.
    catalog.applications = {
        {"org.gnome.Calculator", "Calculator", "file:///usr/share/applications/org.gnome.Calculator.desktop",
         "accessories-calculator"},
        {"org.gnome.Calendar", "Calendar", "file:///usr/share/applications/org.gnome.Calendar.desktop", ""},
        {"firefox-esr", "Firefox ESR", "file:///usr/share/applications/firefox-esr.desktop",
         "/nonexistent.png"},
    };
    PanelFixture fixture(&catalog);
    QSignalSpy closed(&fixture.panel, &PanelWidget::popupClosed);
    bool wasOpenDuringChoice = false;
    QStringList shown;
    // Set up before the menu entry is triggered further down, since the dialog may hold that call
    // until it closes. The lambda writes to local variables by reference, and they are read after
    // the dialog is gone.
    whenModal<ApplicationChooser>([&](ApplicationChooser* chooser) {
        wasOpenDuringChoice = fixture.panel.hasOpenPopup();
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Choose an application to exclude"));
        // Typed in small letters, so the filter must not tell them from capitals.
        QTest::keyClicks(chooser->findChild<QLineEdit*>(), QStringLiteral("calen"));
        auto* list = chooser->findChild<QListWidget*>();
        for (int row = 0; row < list->count(); ++row) {
            // Entries that do not match stay in the list and are hidden, so count() would still be
            // 3; only the visible ones are collected.
            if (!list->item(row)->isHidden())
                shown << list->item(row)->text();
        }
        auto* exclude = chooser->findChild<QPushButton*>(QStringLiteral("exclude"));
        QCOMPARE(exclude->text(), QStringLiteral("Exclude"));
        // No row is picked by hand: after filtering, the button has to act on the entry that is
        // left.
        exclude->click();
    });
    fixture.menuEntry(QString::fromUtf8("Add Application\u2026"))->trigger();
    // Waited for, so that it does not matter whether the choice arrives before trigger() returns
    // or through the event loop.
    QTRY_COMPARE(fixture.state.excludedApplications()->size(), size_t(1));
    QVERIFY(wasOpenDuringChoice);
    QCOMPARE(shown, QStringList{"Calendar"});
    QCOMPARE(fixture.state.excludedApplications()->front(),
             (ExcludedApplication{"org.gnome.Calendar", "Calendar",
                                  "file:///usr/share/applications/org.gnome.Calendar.desktop"}));
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!fixture.panel.hasOpenPopup());
}

// Four ways to end without a result: closing the chooser, closing the file dialog, a file the
// catalog cannot read, and a file it can read but that has no ID to exclude by.
void PanelWidgetTests::chooserCancelledOrUnreadableAddsNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("file cancelled") << "file-cancel";
    QTest::newRow("file names no application") << "file-unreadable";
    QTest::newRow("file without an ID") << "file-no-id";
}

void PanelWidgetTests::chooserCancelledOrUnreadableAddsNothing() {
    QFETCH(QString, how);
    QTemporaryDir folder;
    auto const path = folder.filePath(QStringLiteral("Example.desktop"));
    // An empty file that is really there. What reading it gives is decided by the fake catalog and
    // not by its contents.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    FakeCatalog catalog;
    catalog.applications = {{"org.gnome.Calculator", "Calculator", "", ""}};
    // Only this row makes the file readable, with an empty ID. In the others the path is missing
    // from the catalog, so reading it gives nullopt.
    if (how == QLatin1String("file-no-id"))
        catalog.files[path.toStdString()] = {"", "Example",
                                             QUrl::fromLocalFile(path).toString().toStdString(), ""};
    PanelFixture fixture(&catalog);
    // Counts notifications and not just entries: an application that was added and taken out again
    // would leave the list empty but still be counted.
    int changes = 0;
    auto subscription = fixture.state.onChange([&changes] { ++changes; });

    whenModal<ApplicationChooser>([&](ApplicationChooser* chooser) {
        if (how == QLatin1String("cancel")) {
            chooser->reject();
            return;
        }
        // The file is picked at once: a real file dialog would be a second
        // modal loop inside the chooser's.
        chooser->setFilePicker([&](ApplicationChooser&) -> std::optional<QString> {
            if (how == QLatin1String("file-cancel"))
                return std::nullopt;
            return path;
        });
        // With the picker replaced, the click goes through the whole choice of a file at once, so
        // the result can be checked on the next line.
        chooser->findChild<QPushButton*>(QStringLiteral("chooseFile"))->click();
        // A file dialog that was cancelled leaves the chooser up.
        if (how == QLatin1String("file-cancel")) {
            QVERIFY(chooser->isVisible());
            chooser->reject();
        }
    });
    QSignalSpy closed(&fixture.panel, &PanelWidget::popupClosed);
    fixture.menuEntry(QString::fromUtf8("Add Application\u2026"))->trigger();
    // One popupClosed for each way out. The panel's window relies on such a notice to know that
    // nothing holds it open any longer, and a second one would be as wrong as none.
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(changes, 0);
    QVERIFY(fixture.state.excludedApplications()->empty());
    // The chooser has to have closed itself after a file without a usable application, since the
    // test does not close it in those rows.
    QVERIFY(!QApplication::activeModalWidget());
}

void PanelWidgetTests::chooserNamesAFileWithoutANameAfterTheFile() {
    // The name is missing, so it is made from the last part of the address:
    // "Example%20Tool.desktop" is decoded and loses its ending. The location itself keeps the
    // encoded form.
    auto const named = ApplicationChooser::excludedApplication(
        {"org.example.Tool", "", "file:///opt/tools/Example%20Tool.desktop", ""});
    QVERIFY(named);
    QCOMPARE(named->displayName, std::string("Example Tool"));
    QCOMPARE(named->location, std::optional<std::string>("file:///opt/tools/Example%20Tool.desktop"));
    // Without an ID there is nothing to compare the application in front with, so the result is
    // empty, although a name is given. An empty address below becomes a missing location and not
    // an empty string.
    QVERIFY(!ApplicationChooser::excludedApplication({"", "Nameless", "file:///x.desktop", ""}));
    QCOMPARE(ApplicationChooser::excludedApplication({"org.example.A", "A", "", ""})->location,
             std::optional<std::string>());
}

void PanelWidgetTests::everyControlIsNamedForScreenReaders() {
    FakeCatalog catalog;
    LoginEntryFolder entry;
    PanelFixture fixture(&catalog, entry.loginSwitch());
    // Brings out controls that a fresh panel does not show: the error line, a range with its
    // remove button and the open editor.
    fixture.state.hotKeyError().set("taken");
    fixture.state.addScheduleInterval(60, 120);
    fixture.panel.setScheduleExpanded(true, PanelWidget::Animation::immediate);
    QStringList unnamed;
    // Names the class of every control without an accessible name and compares the whole list at
    // the end, so one run shows them all. Hidden helpers inside other widgets are skipped, since
    // no one can reach them.
    for (auto* widget : fixture.panel.findChildren<QWidget*>()) {
        bool const isControl = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                               qobject_cast<QAbstractSlider*>(widget) ||
                               qobject_cast<QAbstractSpinBox*>(widget);
        if (isControl && widget->isVisibleTo(&fixture.panel) &&
            QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).isEmpty())
            unnamed << QString::fromLatin1(widget->metaObject()->className());
    }
    QCOMPARE(unnamed, QStringList{});
    // The switches and the swatches are read by what they are: a check box
    // and a radio button that say whether they are on.
    auto* overlaySwitch =
        QAccessible::queryAccessibleInterface(fixture.find<SwitchControl>(QStringLiteral("Paper texture")));
    QCOMPARE(overlaySwitch->role(), QAccessible::CheckBox);
    QVERIFY(overlaySwitch->state().checkable && !overlaySwitch->state().checked);
    auto* chosen = QAccessible::queryAccessibleInterface(
        fixture.find<SwatchButton>(qt(fixture.state.selectedPreset()->displayName)));
    QCOMPARE(chosen->role(), QAccessible::RadioButton);
    QVERIFY(chosen->state().checked);
    // The picker is read by what it is, with the current entry as value.
    auto* shortcut = QAccessible::queryAccessibleInterface(
        fixture.find<QComboBox>(QStringLiteral("Global overlay shortcut")));
    QCOMPARE(shortcut->text(QAccessible::Name), QStringLiteral("Global overlay shortcut"));
    QCOMPARE(shortcut->text(QAccessible::Description),
             QStringLiteral("Selects the keyboard shortcut available in every application"));
    QCOMPARE(shortcut->text(QAccessible::Value), QStringLiteral("Ctrl+Alt+P"));
    // The one child is the drop-down list, and its own children are the entries.
    QCOMPARE(shortcut->childCount(), 1);
    QCOMPARE(shortcut->child(0)->childCount() > 0, true);
    QVERIFY(fixture.find<QLabel>(QStringLiteral(
        "Privacy: local only. Leafshade reads no files of yours and sends nothing anywhere.")));
    QVERIFY(fixture.find<QLabel>(QStringLiteral("Screenshots and screen sharing include the texture.")));
    // The name belongs to the time field itself. A label carrying it too would have a screen
    // reader read it twice.
    QVERIFY(fixture.find<QLabel>(QStringLiteral("New range start time")) == nullptr);
    QVERIFY(fixture.find<QTimeEdit>(QStringLiteral("New range start time")));
    QVERIFY(fixture.find<QTimeEdit>(QStringLiteral("New range end time")));
}

void PanelWidgetTests::errorRedReadsOnLightAndDark() {
    // WCAG contrast of the error red and the dimmed tones against the window.
    auto luminance = [](const QColor& color) {
        auto channel = [](double value) {
            value /= 255.0;
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) +
               0.0722 * channel(color.blue());
    };
    auto contrast = [&luminance](const QColor& a, const QColor& b) {
        double const la = luminance(a);
        double const lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // Two light and two dark windows, in each case the plain extreme and a softer grey. The tones
    // are derived from the palette, so the same rule has to hold in both directions.
    for (auto const& [window, text] : {std::pair{QColor(0xff, 0xff, 0xff), QColor(0, 0, 0)},
                                       std::pair{QColor(0xef, 0xef, 0xef), QColor(0, 0, 0)},
                                       std::pair{QColor(0x2b, 0x2b, 0x2b), QColor(0xee, 0xee, 0xee)},
                                       std::pair{QColor(0x1e, 0x1e, 0x1e), QColor(0xff, 0xff, 0xff)}}) {
        QPalette palette;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        for (auto tone : {PanelStyle::Tone::error, PanelStyle::Tone::secondary, PanelStyle::Tone::tertiary}) {
            double const ratio = contrast(PanelStyle::color(tone, palette), window);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("tone %1 on %2: %3")
                                                  .arg(static_cast<int>(tone))
                                                  .arg(window.name())
                                                  .arg(ratio)));
        }
        // The dimmed tones stay ordered: secondary stands out more than tertiary.
        QVERIFY(contrast(PanelStyle::color(PanelStyle::Tone::secondary, palette), window) >
                contrast(PanelStyle::color(PanelStyle::Tone::tertiary, palette), window));
    }
}

namespace {

// A colour scheme file as KDE writes it, with the groups the panel reads.
QString writeKdeglobals(const QTemporaryDir& folder, const QString& contents) {
    auto const path = folder.filePath(QStringLiteral("kdeglobals"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(contents.toUtf8());
    return path;
}

// Each value is red, green and blue in decimal. The groups cover buttons, selected entries, fields
// and the window, which are the pairs the contrast checks below compare.
const char* const breezeDark = R"([Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=252,252,252

[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252

[Colors:View]
BackgroundNormal=35,38,41
ForegroundNormal=252,252,252

[Colors:Window]
BackgroundNormal=49,54,59
ForegroundInactive=161,169,177
ForegroundNormal=252,252,252
)";

const char* const breeze = R"([Colors:Button]
BackgroundNormal=252,252,252
ForegroundNormal=35,38,41

[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=255,255,255

[Colors:View]
BackgroundNormal=255,255,255
ForegroundNormal=35,38,41

[Colors:Window]
BackgroundNormal=239,240,241
ForegroundInactive=112,125,138
ForegroundNormal=35,38,41
)";

} // namespace

// An empty `kdeglobals` column means a desktop without KDE colours, where the scheme alone gives
// the palette. The enumeration travels as an int and is cast back in the test.
void PanelWidgetTests::everyControlReadsInTheDesktopsColours_data() {
    QTest::addColumn<int>("scheme");
    QTest::addColumn<QString>("kdeglobals");
    QTest::newRow("light") << static_cast<int>(ColorScheme::preferLight) << QString();
    QTest::newRow("no preference") << static_cast<int>(ColorScheme::noPreference) << QString();
    QTest::newRow("dark") << static_cast<int>(ColorScheme::preferDark) << QString();
    QTest::newRow("Breeze") << static_cast<int>(ColorScheme::preferLight) << QString::fromUtf8(breeze);
    QTest::newRow("Breeze Dark") << static_cast<int>(ColorScheme::preferDark)
                                 << QString::fromUtf8(breezeDark);
}

// Text at 4.5:1 against what it is drawn on, the parts of a control (a
// switch's track, its knob) at 3:1, in every palette the panel is given.
void PanelWidgetTests::everyControlReadsInTheDesktopsColours() {
    QFETCH(int, scheme);
    QFETCH(QString, kdeglobals);
    QTemporaryDir folder;
    std::optional<QPalette> kdeColors;
    if (!kdeglobals.isEmpty()) {
        kdeColors = readKdeColors(writeKdeglobals(folder, kdeglobals));
        QVERIFY(kdeColors);
    }
    auto const palette = leafshade::palette(static_cast<ColorScheme>(scheme), kdeColors);
    // Only an explicit wish for dark gives a dark palette; no preference has to come out light.
    // The Breeze rows must agree with their scheme as well.
    QCOMPARE(PanelStyle::isDark(palette), scheme == static_cast<int>(ColorScheme::preferDark));
    QStringList faults;
    // Collects failures instead of stopping at the first, so one run lists each pair that is too
    // faint, with both colours and the ratio.
    auto check = [&faults](const char* what, const QColor& front, const QColor& back, double least) {
        double const ratio = PanelStyle::contrastRatio(front, back);
        if (ratio < least)
            faults << QStringLiteral("%1: %2 on %3 is %4:1")
                          .arg(what, front.name(), back.name())
                          .arg(ratio, 0, 'f', 2);
    };
    auto const window = palette.color(QPalette::Window);
    check("window text", palette.color(QPalette::WindowText), window, 4.5);
    check("field text", palette.color(QPalette::Text), palette.color(QPalette::Base), 4.5);
    check("button text", palette.color(QPalette::ButtonText), palette.color(QPalette::Button), 4.5);
    check("chosen entry", palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight), 4.5);
    for (auto tone : {PanelStyle::Tone::secondary, PanelStyle::Tone::tertiary, PanelStyle::Tone::error})
        check("dimmed text", PanelStyle::color(tone, palette), window, 4.5);
    for (bool const isOn : {false, true}) {
        for (bool const isHovered : {false, true}) {
            // The knob is compared with the track, because that is what it is drawn on, and the
            // track with the window. Both positions are tried with and without the pointer over
            // the switch, since hovering may change the colours.
            auto const colors = PanelStyle::switchColors(palette, isOn, true, isHovered);
            check(isOn ? "track, on" : "track, off", colors.track, window, 3.0);
            check(isOn ? "knob, on" : "knob, off", colors.knob, colors.track, 3.0);
            check("switch text", colors.text, window, 4.5);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

    // And drawn so: the switch in the panel is as far from the window as
    // its colours say (the old check box was nearly invisible on Breeze Dark).
    QApplication::setPalette(palette);
    // The palette is set for the whole application, and a failing check leaves the function at
    // once; the guard resets it on each way out. It is declared before the fixture, so the panel
    // is gone by the time it runs.
    auto const restore = qScopeGuard([] { QApplication::setPalette(QPalette()); });
    LoginEntryFolder entry;
    PanelFixture fixture(nullptr, entry.loginSwitch());
    auto* loginSwitch = fixture.find<SwitchControl>(QStringLiteral("Start at Login"));
    QVERIFY(loginSwitch);
    auto const image = loginSwitch->grab().toImage();
    double best = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Looks at the last trackWidth columns, where the switch is drawn, and leaves out its
        // label, whose text would pass on its own. One pixel that reaches 3.0 against the window
        // is enough, so edges smoothed into the background do no harm.
        for (int x = image.width() - SwitchControl::trackWidth; x < image.width(); ++x)
            best = std::max(best, PanelStyle::contrastRatio(image.pixelColor(x, y), window));
    }
    QVERIFY2(best >= 3.0, qPrintable(QString::number(best)));
}

void PanelWidgetTests::kdeColourSchemeIsReadWhereItIsSet() {
    QTemporaryDir folder;
    // No file and a file without colour groups both give an empty result, which lets the caller
    // fall back to the colours of the scheme.
    QVERIFY(!readKdeColors(folder.filePath(QStringLiteral("missing"))));
    // A file with other settings only (fonts, the icon theme) sets no colours.
    QVERIFY(!readKdeColors(writeKdeglobals(folder, QStringLiteral("[General]\nfont=Noto Sans,10\n"))));
    auto const colors = readKdeColors(writeKdeglobals(folder, QString::fromUtf8(breezeDark)));
    QVERIFY(colors);
    // Window and Base come from different groups of the file, so mixing up the two groups would
    // show here.
    QCOMPARE(colors->color(QPalette::Window), QColor(49, 54, 59));
    QCOMPARE(colors->color(QPalette::WindowText), QColor(252, 252, 252));
    QCOMPARE(colors->color(QPalette::Base), QColor(35, 38, 41));
    QCOMPARE(colors->color(QPalette::Highlight), QColor(61, 174, 233));
    // Breeze's white on its blue reads at 2.5:1: the chosen entry's text
    // turns to whichever of black and white reads.
    QCOMPARE(colors->color(QPalette::HighlightedText), QColor(Qt::black));
    // A scheme that sets the window colours only takes them for the rest.
    auto const partial = readKdeColors(writeKdeglobals(
        folder,
        QStringLiteral("[Colors:Window]\nBackgroundNormal=20,20,20\nForegroundNormal=230,230,230\n")));
    QVERIFY(partial);
    // The fields have no group of their own in this file. They take the window's 20,20,20 and
    // 230,230,230 as a pair, so their text stays readable; a default for one of the two could end
    // up light on light.
    QCOMPARE(partial->color(QPalette::Base), QColor(20, 20, 20));
    QCOMPARE(partial->color(QPalette::Text), QColor(230, 230, 230));
}

void PanelWidgetTests::openPopupsHoldThePanelOpen_data() {
    QTest::addColumn<QString>("popup");
    QTest::newRow("shortcut list") << "Global overlay shortcut";
    QTest::newRow("exclusions menu") << "Excluded Applications";
}

void PanelWidgetTests::openPopupsHoldThePanelOpen() {
    QFETCH(QString, popup);
    PanelFixture fixture;
    QSignalSpy closed(&fixture.panel, &PanelWidget::popupClosed);
    // The top-level window of the drop-down. A combo box keeps its list inside such a window,
    // while a menu is one itself.
    QWidget* window = nullptr;
    if (auto* picker = fixture.find<QComboBox>(popup)) {
        picker->showPopup();
        window = picker->view()->window();
    } else {
        auto* menu = fixture.menuOfButton();
        // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
        menu->popup(fixture.panel.mapToGlobal(QPoint(20, 20)));
        window = menu;
    }
    QVERIFY(window->isVisible());
    QVERIFY(fixture.panel.hasOpenPopup());
    // Closed the way a click outside closes it, not through the picker.
    window->close();
    QVERIFY(!fixture.panel.hasOpenPopup());
    QTRY_COMPARE(closed.count(), 1);
}

// Both limits are switched together: the first row has everything, the second lacks the shortcut
// and the application in front.
void PanelWidgetTests::whatTheDesktopCannotDoIsSaid_data() {
    QTest::addColumn<bool>("limited");
    QTest::newRow("X11: shortcut and application in front") << false;
    QTest::newRow("native Wayland: neither") << true;
}

void PanelWidgetTests::whatTheDesktopCannotDoIsSaid() {
    QFETCH(bool, limited);
    MemoryPreferencesStore store;
    AppState state(store);
    // The refusal the desktop answered for the stored chord: where the note
    // says why no chord can be had, it would only say it again.
    state.hotKeyError().set("Could not register Ctrl+Alt+P: this desktop's portal can't bind shortcuts");
    // Built without the fixture, whose context does not set the fields about what the desktop can
    // do. The panel is not shown at first, so the checks up to there ask isVisibleTo() and not
    // isVisible().
    PanelWidget panel(PanelContext{
        .state = state,
        .pauseReason = [] { return std::optional<PauseReason>(); },
        .applications = nullptr,
        .quit = [] {},
        .globalShortcut = limited ? GlobalShortcutSupport::unavailable : GlobalShortcutSupport::available,
        .frontmostApplication =
            limited ? FrontmostApplicationSupport::notFollowed : FrontmostApplicationSupport::followed,
        // As long as KWin's refusal of its window list reads.
        .fullScreenUnavailableNote =
            limited
                ? std::optional<std::string>(
                      "The application in front cannot be followed: KWin did not grant Leafshade its window "
                      "list (org_kde_plasma_window_management): it grants it only to a program whose "
                      "installed desktop file names the program's executable in Exec and lists the "
                      "interface in X-KDE-Wayland-Interfaces; start Leafshade as installed by its package.")
                : std::nullopt,
    });
    QComboBox* picker = nullptr;
    for (auto* box : panel.findChildren<QComboBox*>()) {
        if (box->accessibleName() == QStringLiteral("Global overlay shortcut"))
            picker = box;
    }
    QVERIFY(picker);
    // A choice nothing would answer is not offered.
    QCOMPARE(picker->isEnabled(), !limited);
    auto* shortcutNote = panel.findChild<QLabel*>(QStringLiteral("shortcutUnavailable"));
    auto* exclusionsNote = panel.findChild<QLabel*>(QStringLiteral("exclusionsUnavailable"));
    // The notes are created only where they are needed: with full support the labels do not exist
    // at all, which is stricter than being hidden.
    QCOMPARE(shortcutNote != nullptr, limited);
    QCOMPARE(exclusionsNote != nullptr, limited);
    // Found by its text, so the label is there even when hidden. In the limited case the message
    // is still set in the state and merely not shown.
    QLabel* errorLine = nullptr;
    for (auto* label : panel.findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Could not register")))
            errorLine = label;
    }
    QVERIFY(errorLine);
    QCOMPARE(errorLine->isVisibleTo(&panel), !limited);
    if (limited) {
        // Checks that the note offers a way out, the command to bind by hand, and not just the
        // refusal.
        QVERIFY(shortcutNote->accessibleName().contains(QStringLiteral("leafshade toggle")));
        QVERIFY(exclusionsNote->accessibleName().contains(QStringLiteral("application is in front")));
        // Every line of a wrapped note shows, however many it takes: the
        // section it is in grows with it.
        panel.show();
        QCoreApplication::processEvents();
        auto* fullScreenNote = panel.findChild<QLabel*>(QStringLiteral("fullScreenUnavailable"));
        QVERIFY(fullScreenNote);
        for (auto* note : {shortcutNote, exclusionsNote, fullScreenNote}) {
            // A wrapped label needs more height the narrower it is; heightForWidth() gives what
            // its text takes at the width it really got. Anything less would cut off the last
            // lines.
            QVERIFY2(note->height() >= note->heightForWidth(note->width()),
                     qPrintable(QStringLiteral("%1: %2 of %3 pixels")
                                    .arg(note->objectName())
                                    .arg(note->height())
                                    .arg(note->heightForWidth(note->width()))));
        }
        // Nor do the notes take their room from the swatches' names.
        for (auto* swatch : panel.findChildren<SwatchButton*>())
            QVERIFY2(swatch->height() >= swatch->sizeHint().height(),
                     qPrintable(QStringLiteral("%1: %2 of %3 pixels")
                                    .arg(swatch->text())
                                    .arg(swatch->height())
                                    .arg(swatch->sizeHint().height())));
    }
}

// Creates the application object, which widgets need, and runs the slots of the class. As the
// class with Q_OBJECT is defined in this source file and not in a header, the generated code is
// included after it.
QTEST_MAIN(PanelWidgetTests)
#include "PanelWidgetTests.moc"
