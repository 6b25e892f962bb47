// The panel's list of monitors, over a real AppState: rows follow the
// monitors as they come and go, a switch is the user's choice.

#include "Platform/MemoryPreferencesStore.h"
#include "State/AppState.h"
#include "UI/PanelWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>

using namespace leafshade;

// QTest runs each private slot as a test. The one here is a sequence, in which every step starts
// from the state the previous one left.
class MonitorsSectionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void switchesFollowTheMonitorsAndTheChoice() {
        // Declared before the panel, so that the store and the state outlive the widget that
        // refers to them.
        MemoryPreferencesStore store;
        AppState state(store);
        PanelWidget panel(PanelContext{.state = state,
                                       .pauseReason = [] { return std::optional<PauseReason>(); },
                                       .applications = nullptr,
                                       .quit = [] {}});
        panel.show();
        // Looks the checkboxes up afresh on each call, since rows come and go, and gives texts
        // such as "DP-2 (DELL U2720Q) off". The accessible name tells them from other checkboxes,
        // and isVisibleTo leaves out hidden ones.
        auto switches = [&panel] {
            QStringList names;
            for (auto* box : panel.findChildren<QCheckBox*>()) {
                if (box->accessibleName().startsWith(QStringLiteral("Overlay on ")) &&
                    box->isVisibleTo(&panel))
                    names << box->text() +
                                 (box->isChecked() ? QStringLiteral(" on") : QStringLiteral(" off"));
            }
            return names;
        };
        QCOMPARE(switches(), QStringList());
        auto const heightWithout = panel.height();
        // One monitor leaves nothing to choose.
        state.setConnectedDisplays({{"eDP-1"}});
        QCOMPARE(switches(), QStringList());
        QCOMPARE(panel.height(), heightWithout);

        DisplayIdentity const dell{"DP-2", "DEL", "DELL U2720Q", "7RJ3X33"};
        state.setConnectedDisplays({{"eDP-1"}, dell});
        QCOMPARE(switches(), (QStringList{"eDP-1 on", "DP-2 (DELL U2720Q) on"}));
        // The panel grows to show them.
        QVERIFY2(panel.height() > heightWithout, qPrintable(QString::number(panel.height())));

        QCheckBox* dellSwitch = nullptr;
        for (auto* box : panel.findChildren<QCheckBox*>()) {
            if (box->accessibleName() == QStringLiteral("Overlay on DP-2 (DELL U2720Q)"))
                dellSwitch = box;
        }
        QVERIFY(dellSwitch);
        // A checkbox reacts only over its indicator and label, so the click lands 4 px from the
        // left edge instead of in the middle of a row that may be wider than its text.
        QTest::mouseClick(dellSwitch, Qt::LeftButton, {}, QPoint(4, dellSwitch->height() / 2));
        // The choice is kept as the whole identity, not just the connector name, which lets the
        // last step recognise the monitor on HDMI-1.
        QCOMPARE(state.disabledDisplays().get(), std::vector<DisplayIdentity>{dell});

        // Unplugged, the section goes; plugged into another port: still off,
        // by its serial.
        state.setConnectedDisplays({{"eDP-1"}});
        QCOMPARE(switches(), QStringList());
        QCOMPARE(panel.height(), heightWithout);
        state.setConnectedDisplays({{"eDP-1"}, {"HDMI-1", "DEL", "DELL U2720Q", "7RJ3X33"}});
        QCOMPARE(switches(), (QStringList{"eDP-1 on", "HDMI-1 (DELL U2720Q) off"}));
    }
};

QTEST_MAIN(MonitorsSectionTests)
#include "MonitorsSectionTests.moc"
