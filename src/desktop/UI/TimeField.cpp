#include "UI/TimeField.h"

#include "State/ScheduleTypes.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

namespace leafshade {

TimeField::TimeField(QWidget* parent)
    : QTimeEdit(parent) {
    setDisplayFormat(displayFormatFor(QString::fromStdString(ScheduleInterval::timePattern())));
    setCalendarPopup(false);
    // A day has no end: stepping past 23 gives 0, past 59 minutes 0.
    setWrapping(true);
    lineEdit()->installEventFilter(this);
}

QString TimeField::displayFormatFor(const QString& icuPattern) {
    QString format;
    bool isQuoted = false;
    for (qsizetype index = 0; index < icuPattern.size(); ++index) {
        QChar const c = icuPattern[index];
        if (c == QLatin1Char('\'')) {
            isQuoted = !isQuoted;
            format += c;
            continue;
        }
        if (isQuoted || !c.isLetter()) {
            format += c;
            continue;
        }
        qsizetype run = 1;
        while (index + run < icuPattern.size() && icuPattern[index + run] == c)
            ++run;
        index += run - 1;
        switch (c.unicode()) {
        case 'H':
            format += run > 1 ? QStringLiteral("HH") : QStringLiteral("H");
            break;
        case 'h':
            format += run > 1 ? QStringLiteral("hh") : QStringLiteral("h");
            break;
        case 'm':
            format += QStringLiteral("mm");
            break;
        case 'a':
            format += QStringLiteral("AP");
            break;
        case 's':
            // The fields edit nothing finer than minutes; the separator
            // before the seconds goes with them.
            while (!format.isEmpty() && !format.back().isLetter())
                format.chop(1);
            break;
        default:
            return QStringLiteral("HH:mm");
        }
    }
    return format.contains(QLatin1Char('m')) ? format : QStringLiteral("HH:mm");
}

bool TimeField::isTwelveHour() const {
    return displayFormat().contains(QStringLiteral("AP"));
}

void TimeField::selectSection(Section section) {
    setCurrentSection(section);
    setSelectedSection(section);
}

bool TimeField::typeDigit(int digit) {
    QTime const now = time();
    Section const section = currentSection();
    if (section == HourSection) {
        bool const twelve = isTwelveHour();
        bool const afternoon = now.hour() >= 12;
        auto hourOf = [&](int typed) {
            if (!twelve)
                return typed;
            return typed % 12 + (afternoon ? 12 : 0);
        };
        int const highest = twelve ? 12 : 23;
        if (m_firstDigit) {
            int value = *m_firstDigit * 10 + digit;
            if (value > highest || (twelve && value == 0))
                value = digit;
            m_firstDigit.reset();
            setTime(QTime(hourOf(value), now.minute()));
            selectSection(MinuteSection);
            return true;
        }
        // A digit no hour can start with two digits is the whole hour.
        if (digit * 10 > highest) {
            setTime(QTime(hourOf(digit), now.minute()));
            selectSection(MinuteSection);
            return true;
        }
        m_firstDigit = digit;
        if (!twelve || digit != 0)
            setTime(QTime(hourOf(digit), now.minute()));
        selectSection(HourSection);
        return true;
    }
    if (section == MinuteSection) {
        auto const next = isTwelveHour() ? AmPmSection : MinuteSection;
        if (m_firstDigit) {
            setTime(QTime(now.hour(), *m_firstDigit * 10 + digit));
            m_firstDigit.reset();
            selectSection(next);
            return true;
        }
        setTime(QTime(now.hour(), digit));
        if (digit > 5) {
            selectSection(next);
            return true;
        }
        m_firstDigit = digit;
        selectSection(MinuteSection);
        return true;
    }
    return false;
}

void TimeField::keyPressEvent(QKeyEvent* event) {
    auto const text = event->text();
    bool const plain = !(event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
    if (plain && text.size() == 1 && text[0].isDigit()) {
        if (typeDigit(text[0].digitValue())) {
            event->accept();
            return;
        }
    }
    m_firstDigit.reset();
    QTimeEdit::keyPressEvent(event);
}

bool TimeField::eventFilter(QObject* watched, QEvent* event) {
    // Clicks land on the text inside, not on the field.
    if (watched == lineEdit() && !m_isForwardingClick) {
        if (event->type() == QEvent::MouseButtonPress)
            m_firstDigit.reset();
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The text ends the click first (it may drop a selection then);
            // then the click takes the whole section it put the cursor in,
            // so typing replaces the section instead of squeezing digits in
            // beside the old ones. A selection dragged by hand stays.
            m_isForwardingClick = true;
            QCoreApplication::sendEvent(lineEdit(), event);
            m_isForwardingClick = false;
            if (!lineEdit()->hasSelectedText())
                selectSection(currentSection());
            return true;
        }
    }
    return QTimeEdit::eventFilter(watched, event);
}

void TimeField::wheelEvent(QWheelEvent* event) {
    m_firstDigit.reset();
    // The section under the pointer, not the one the text cursor was left in.
    auto const position = lineEdit()->mapFrom(this, event->position().toPoint());
    if (lineEdit()->rect().contains(position)) {
        lineEdit()->setCursorPosition(lineEdit()->cursorPositionAt(position));
        setCurrentSection(currentSection());
    }
    QTimeEdit::wheelEvent(event);
}

void TimeField::focusInEvent(QFocusEvent* event) {
    m_firstDigit.reset();
    QTimeEdit::focusInEvent(event);
}

} // namespace leafshade
