// The key-capture field for a chord of the user's own, driven with key
// events as a person would press them, over a real AppState.

#include "Platform/MemoryPreferencesStore.h"
#include "State/AppState.h"
#include "UI/PanelSection.h"
#include "UI/PanelServices.h"
#include "UI/PanelWidget.h"
#include "UI/ShortcutCaptureSection.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QTest>

using namespace leafshade;

namespace {

struct KeyPress {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// The state with a stand-in for the shortcut controller that grants every
// request at once.
struct CaptureFixture {
    MemoryPreferencesStore store;
    AppState state{store};
    std::vector<HotKeyBinding> requests;
    Subscription granting = state.requestedHotKeyBinding().subscribe([this](const auto& binding) {
        if (!binding)
            return;
        requests.push_back(*binding);
        state.confirmHotKeyBinding(*binding);
    });
    ShortcutCaptureSection section{state, true};

    KeyCaptureField* field() const { return section.field(); }
    QLabel* note() const { return section.findChild<QLabel*>(QStringLiteral("shortcutCaptureNote")); }
    void press(const std::vector<KeyPress>& keys) {
        for (auto const& key : keys)
            QTest::keyPress(field(), static_cast<Qt::Key>(key.key), key.modifiers);
    }
};

constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

} // namespace

Q_DECLARE_METATYPE(std::vector<KeyPress>)
Q_DECLARE_METATYPE(std::optional<HotKeyBinding>)

class ShortcutCaptureSectionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPressedChordIsAskedFor_data() {
        QTest::addColumn<std::vector<KeyPress>>("keys");
        QTest::addColumn<std::optional<HotKeyBinding>>("requested");
        QTest::addColumn<QString>("fieldShows");
        QTest::addColumn<bool>("stillCapturing");
        QTest::addColumn<QString>("noteSays");

        auto const f12 = HotKeyBinding::custom({Keysym::f12, KeyModifier::control | KeyModifier::shift});
        QTest::newRow("a chord") << std::vector<KeyPress>{{Qt::Key_F12, ctrlShift}} << std::optional(f12)
                                 << QStringLiteral("Ctrl+Shift+F12") << false << QString();
        QTest::newRow("modifiers alone wait for the key")
            << std::vector<KeyPress>{{Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Shift, ctrlShift}}
            << std::optional<HotKeyBinding>() << QStringLiteral("Ctrl+Shift+…") << true
            << QStringLiteral("Escape cancels");
        QTest::newRow("then the key makes the chord")
            << std::vector<KeyPress>{{Qt::Key_Control, Qt::ControlModifier},
                                     {Qt::Key_Shift, ctrlShift},
                                     {Qt::Key_F12, ctrlShift}}
            << std::optional(f12) << QStringLiteral("Ctrl+Shift+F12") << false << QString();
        QTest::newRow("Escape cancels")
            << std::vector<KeyPress>{{Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Escape}}
            << std::optional<HotKeyBinding>() << QStringLiteral("Record Shortcut…") << false << QString();
        QTest::newRow("Backspace clears the shortcut")
            << std::vector<KeyPress>{{Qt::Key_Backspace}} << std::optional(HotKeyBinding::disabled)
            << QStringLiteral("Record Shortcut…") << false << QString();
        QTest::newRow("a plain letter is refused and the field listens on")
            << std::vector<KeyPress>{{Qt::Key_A}} << std::optional<HotKeyBinding>()
            << QStringLiteral("Press a chord…") << true << QStringLiteral("A needs Ctrl, Alt or Super");
        // With Shift held Qt reports what the key types; the chord names
        // the key.
        QTest::newRow("a shifted digit is its key")
            << std::vector<KeyPress>{{Qt::Key_Exclam, ctrlShift}}
            << std::optional(HotKeyBinding::custom({'1', KeyModifier::control | KeyModifier::shift}))
            << QStringLiteral("Ctrl+Shift+1") << false << QString();
        QTest::newRow("an offered chord is that choice")
            << std::vector<KeyPress>{{Qt::Key_P, Qt::ControlModifier | Qt::AltModifier}}
            << std::optional(HotKeyBinding::controlOptionP) << QStringLiteral("Record Shortcut…") << false
            << QString();
    }

    void aPressedChordIsAskedFor() {
        QFETCH(std::vector<KeyPress>, keys);
        QFETCH(std::optional<HotKeyBinding>, requested);
        QFETCH(QString, fieldShows);
        QFETCH(bool, stillCapturing);
        QFETCH(QString, noteSays);

        CaptureFixture f;
        f.section.show();
        QTest::mouseClick(f.field(), Qt::LeftButton);
        QVERIFY(f.field()->isCapturing());
        f.press(keys);

        QCOMPARE(f.requests.empty() ? std::nullopt : std::optional(f.requests.back()), requested);
        QCOMPARE(f.requests.size(), requested ? size_t{1} : size_t{0});
        QCOMPARE(f.field()->text(), fieldShows);
        QCOMPARE(f.field()->isCapturing(), stillCapturing);
        QCOMPARE(f.note()->isVisible(), !noteSays.isEmpty());
        if (!noteSays.isEmpty())
            QVERIFY2(f.note()->text().contains(noteSays), qPrintable(f.note()->text()));
    }

    // The panel's picker shows a chord of the user's own as a row of its
    // own while it is in force, and drops it once an offered one is chosen.
    void thePickerShowsTheOwnChordWhileItIsInForce() {
        MemoryPreferencesStore store;
        AppState state(store);
        PanelWidget panel(PanelContext{.state = state,
                                       .pauseReason = [] { return std::optional<PauseReason>(); },
                                       .applications = nullptr,
                                       .quit = [] {}});
        QComboBox* picker = nullptr;
        for (auto* box : panel.findChildren<QComboBox*>()) {
            if (box->accessibleName() == QStringLiteral("Global overlay shortcut"))
                picker = box;
        }
        QVERIFY(picker);
        panel.show();
        auto* field = panel.findChild<KeyCaptureField*>();
        QVERIFY(field);
        auto const ownRow = picker->count() - 1;
        QCOMPARE(picker->itemText(ownRow), QStringLiteral("Own Shortcut…"));
        // The field is there only when it means something.
        QVERIFY(!field->isVisibleTo(&panel));
        auto const closedHeight = panel.height();

        // Picking the last row opens the field, listening; it asks for nothing.
        picker->setCurrentIndex(ownRow);
        Q_EMIT picker->activated(ownRow);
        QVERIFY(field->isVisibleTo(&panel));
        QVERIFY(field->isCapturing());
        QVERIFY(panel.height() > closedHeight);
        // Its note says how to leave; the panel grows to show all of it.
        auto* note = panel.findChild<QLabel*>(QStringLiteral("shortcutCaptureNote"));
        QVERIFY(note && note->isVisibleTo(&panel));
        auto const shownHeight = panel.height();
        invalidateRecursively(*panel.layout());
        QCOMPARE(shownHeight, panel.layout()->totalHeightForWidth(panel.width()));
        QVERIFY(!state.requestedHotKeyBinding().get().has_value());
        QCOMPARE(picker->currentText(), QStringLiteral("Own Shortcut…"));

        // The chord pressed is asked for; once in force the row reads as it
        // and the field shows it.
        auto const own = HotKeyBinding::custom({Keysym::f12, KeyModifier::control | KeyModifier::shift});
        QTest::keyClick(field, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(state.requestedHotKeyBinding().get(), std::optional(own));
        state.confirmHotKeyBinding(own);
        QCOMPARE(picker->count(), ownRow + 1);
        QCOMPARE(picker->currentText(), QStringLiteral("Ctrl+Shift+F12"));
        QCOMPARE(field->text(), QStringLiteral("Ctrl+Shift+F12"));
        QVERIFY(field->isVisibleTo(&panel));

        // A chord of the list in force: the row and the field go back.
        state.confirmHotKeyBinding(HotKeyBinding::commandShiftP);
        QCOMPARE(picker->currentText(), QStringLiteral("Super+Shift+P"));
        QCOMPARE(picker->itemText(ownRow), QStringLiteral("Own Shortcut…"));
        QCOMPARE(field->text(), QStringLiteral("Record Shortcut…"));
        QVERIFY(!field->isVisibleTo(&panel));
        QCOMPARE(panel.height(), closedHeight);
    }
};

QTEST_MAIN(ShortcutCaptureSectionTests)
#include "ShortcutCaptureSectionTests.moc"
