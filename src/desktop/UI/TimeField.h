#pragma once

#include <QTimeEdit>
#include <optional>

namespace leafshade {

// A time-of-day field that takes a time the way people type one: a click
// (or Tab) selects the section under it, digits fill the hour and then the
// minute ("2230" is 22:30, "0715" 07:15, "7" moves straight on to the
// minutes), and the arrows and the wheel step the section under the text
// cursor or the mouse pointer. It shows times as the schedule's rows do:
// ScheduleInterval::timePattern().
class TimeField final : public QTimeEdit {
public:
    explicit TimeField(QWidget* parent = nullptr);

    // The toolkit's display format for one of ICU's time patterns; "HH:mm"
    // for anything it cannot show.
    static QString displayFormatFor(const QString& icuPattern);

private:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

    bool typeDigit(int digit);
    void selectSection(Section section);
    bool isTwelveHour() const;

    // The first digit of a two-digit section, while the second may follow.
    std::optional<int> m_firstDigit;
    bool m_isForwardingClick{false};
};

} // namespace leafshade
