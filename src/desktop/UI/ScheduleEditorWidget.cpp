/*
 * Builds the schedule's controls and keeps them in step with AppState. Edits travel one way: the
 * switch, the add button and the remove buttons call the state, and the subscription to its
 * schedule then runs redraw, which updates the widgets. redraw reuses rows by interval id and
 * emits rowsChanged when the set of rows differs, so that the enclosing section can adjust its
 * height. The two time fields stay outside this loop and are read only when a range is added.
 */
#include "UI/ScheduleEditorWidget.h"

#include "Automation/Calendar.h"
#include "State/AppState.h"
#include "UI/PanelStyle.h"
#include "UI/TimeField.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace leafshade {

namespace {

QTimeEdit* makeTimeField(const QString& accessibleName, QWidget* parent) {
    auto* field = new TimeField(parent);
    field->setAccessibleName(accessibleName);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return field;
}

} // namespace

ScheduleEditorWidget::ScheduleEditorWidget(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(PanelStyle::editorSpacing);

    m_switch = new QCheckBox(tr("Use Schedule"), this);
    m_switch->setAccessibleName(m_switch->text());
    m_switch->setAccessibleDescription(tr("Limits the overlay to the daily ranges below"));
    // Toggled, not clicked: a screen reader's toggle action changes the box
    // without a click. Redrawing from the state blocks the signal.
    connect(m_switch, &QCheckBox::toggled, this,
            [this](bool checked) { m_state.setScheduleEnabled(checked); });
    layout->addWidget(m_switch);

    m_rangeList = new QWidget(this);
    m_rangeLayout = new QVBoxLayout(m_rangeList);
    m_rangeLayout->setContentsMargins(0, 0, 0, 0);
    m_rangeLayout->setSpacing(2);
    m_emptyText = new QLabel(QStringLiteral("No ranges \u2014 always allowed"), m_rangeList);
    m_emptyText->setAccessibleName(m_emptyText->text());
    m_rangeLayout->addWidget(m_emptyText);
    layout->addWidget(m_rangeList);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(separator);

    auto* fields = new QGridLayout();
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setHorizontalSpacing(PanelStyle::intensityItemSpacing);
    fields->setVerticalSpacing(PanelStyle::editorSpacing);
    auto* startLabel = new QLabel(tr("Start"), this);
    m_start = makeTimeField(tr("New range start time"), this);
    startLabel->setBuddy(m_start);
    auto* endLabel = new QLabel(tr("End"), this);
    m_end = makeTimeField(tr("New range end time"), this);
    endLabel->setBuddy(m_end);
    fields->addWidget(startLabel, 0, 0);
    fields->addWidget(m_start, 0, 1);
    fields->addWidget(endLabel, 1, 0);
    fields->addWidget(m_end, 1, 1);
    layout->addLayout(fields);

    m_add = new QPushButton(tr("Add Daily Range"), this);
    m_add->setAccessibleName(m_add->text());
    m_add->setAccessibleDescription(tr("Adds the selected start and end times to the schedule"));
    connect(m_add, &QPushButton::clicked, this, &ScheduleEditorWidget::addRange);
    auto* addRow = new QHBoxLayout();
    addRow->addWidget(m_add);
    addRow->addStretch(1);
    layout->addLayout(addRow);

    // The fields open at 09:00 and 17:00 wherever the calendar has these times today.
    SystemClock const clock;
    setStartTime(initialTime(9, clock));
    setEndTime(initialTime(17, clock));

    applyTones();
    // Only the schedule: a slider step leaves the rows alone.
    m_stateChanges = m_state.scheduleConfiguration().subscribe([this](const auto&) { redraw(); });
}

QTime ScheduleEditorWidget::initialTime(int hour, const Clock& clock) {
    auto const calendar = Calendar::current();
    auto const now = clock.now();
    auto const instant = calendar.settingTime(hour, 0, 0, now).value_or(now);
    // Read back from the instant instead of using hour directly, so the fallback shows the present
    // time: at 14:23 the field gets 14:23, without the seconds.
    auto const parts = calendar.hourAndMinute(instant);
    return QTime(parts.hour.value_or(0), parts.minute.value_or(0));
}

// 17:30 gives 17 * 60 + 30 = 1050, and the largest result is 1439 for 23:59. An invalid time gives
// 0, the same as midnight.
int64_t ScheduleEditorWidget::minutes(QTime time) {
    if (!time.isValid())
        return 0;
    return static_cast<int64_t>(time.hour()) * 60 + time.minute();
}

QTime ScheduleEditorWidget::startTime() const {
    return m_start->time();
}
QTime ScheduleEditorWidget::endTime() const {
    return m_end->time();
}
void ScheduleEditorWidget::setStartTime(QTime time) {
    m_start->setTime(time);
}
void ScheduleEditorWidget::setEndTime(QTime time) {
    m_end->setTime(time);
}

// Passes both times on as they stand, without comparing them. No row is made here: it appears when
// the state's change reaches redraw, and the fields keep their times for the next range.
void ScheduleEditorWidget::addRange() {
    m_state.addScheduleInterval(minutes(startTime()), minutes(endTime()));
}

// Makes a row without its text or its place in the layout; redraw supplies both. It finds the
// label and the button by the object names set here, so the names must match in both places.
QWidget* ScheduleEditorWidget::makeRow(const std::string& id) {
    auto* row = new QWidget(m_rangeList);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(row);
    text->setObjectName(QStringLiteral("rangeText"));
    layout->addWidget(text, 1);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("removeRange"));
    remove->setAutoRaise(true);
    remove->setIcon(PanelStyle::symbolIcon(PanelStyle::Symbol::trash, PanelStyle::Tone::error));
    remove->setAccessibleDescription(tr("Removes this daily schedule range"));
    layout->addWidget(remove);
    // The id is captured by value because the caller's string does not live as long as the row. An
    // id that does not parse as a Uuid makes the click do nothing.
    connect(remove, &QToolButton::clicked, this, [this, id] {
        if (auto uuid = Uuid::parse(id))
            m_state.removeScheduleInterval(*uuid);
    });
    return row;
}

void ScheduleEditorWidget::redraw() {
    auto const& schedule = m_state.scheduleConfiguration().get();
    {
        // Without the blocker, setChecked would emit toggled and send the value back to the state
        // in the middle of this redraw.
        QSignalBlocker const blocker(m_switch);
        m_switch->setChecked(schedule.isEnabled);
    }
    bool const isFull = schedule.intervals.size() >= AppState::maximumScheduleIntervals;
    m_add->setEnabled(!isFull);
    m_add->setAccessibleDescription(
        isFull ? tr("The schedule holds %1 ranges, the most it keeps; remove one first")
                     .arg(AppState::maximumScheduleIntervals)
               : tr("Adds the selected start and end times to the schedule"));
    m_add->setToolTip(isFull ? m_add->accessibleDescription() : QString());

    // Taken before the loop, which moves the surviving rows out of m_rows.
    auto const previousCount = m_rows.size();
    std::map<std::string, QWidget*> rows;
    for (auto const& interval : schedule.intervals) {
        auto id = interval.id.toString();
        // The first interval with an id wins. A repeat would find its row already gone from m_rows
        // and make a second widget that the map could not hold.
        if (rows.contains(id))
            continue;
        QWidget* row = nullptr;
        if (auto found = m_rows.find(id); found != m_rows.end()) {
            row = found->second;
            // Whatever is still in m_rows after the loop belongs to ranges that have left the
            // schedule.
            m_rows.erase(found);
        } else {
            row = makeRow(id);
        }
        auto const text = QString::fromStdString(interval.displayText());
        row->findChild<QLabel*>(QStringLiteral("rangeText"))->setText(text);
        row->findChild<QToolButton*>(QStringLiteral("removeRange"))->setAccessibleName(tr("Remove ") + text);
        rows.emplace(id, row);
        // Re-inserting at the end puts the rows in list order.
        m_rangeLayout->removeWidget(row);
        m_rangeLayout->addWidget(row);
        row->show();
    }
    // Both tests are needed. Going from A, B to A, C keeps the count at 2 but leaves B behind;
    // going from A to A, B leaves nothing behind but raises the count. A mere change of order or
    // text counts as no change.
    bool const changed = !m_rows.empty() || rows.size() != previousCount;
    for (auto& [id, row] : m_rows)
        delete row;
    m_rows = std::move(rows);
    // Depends on the list alone, so the text also shows while the switch is off.
    m_emptyText->setVisible(schedule.intervals.empty());
    if (changed)
        Q_EMIT rowsChanged();
}

void ScheduleEditorWidget::applyTones() {
    PanelStyle::applyTone(*m_emptyText, PanelStyle::Tone::secondary, palette());
}

// The secondary tone is worked out from the palette, so it is applied again whenever the palette
// changes, as on a switch between light and dark themes.
void ScheduleEditorWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTones();
}

} // namespace leafshade
