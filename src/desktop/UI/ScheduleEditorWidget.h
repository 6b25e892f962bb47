#pragma once

#include "Platform/Clock.h"
#include "Support/Subscription.h"

#include <QTime>
#include <QWidget>
#include <map>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimeEdit;
class QVBoxLayout;

namespace leafshade {

class AppState;

// The daily schedule's controls: the on/off switch, the list of ranges with a
// remove button each, and two time fields with the button that adds a range.
// The two times are the editor's own; everything else is redrawn from the
// state on each change.
class ScheduleEditorWidget final : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleEditorWidget(AppState& state, QWidget* parent = nullptr);

    // The wall-clock time hour:00 of today on the user's calendar, as the new
    // range fields start; the present time when today has no such instant.
    static QTime initialTime(int hour, const Clock& clock);
    // Minutes after midnight of a time of day; seconds are dropped.
    static int64_t minutes(QTime time);

    QTime startTime() const;
    QTime endTime() const;
    void setStartTime(QTime time);
    void setEndTime(QTime time);

    void redraw();

Q_SIGNALS:
    // Rows came or went: the editor's height changed.
    void rowsChanged();

private:
    void addRange();
    QWidget* makeRow(const std::string& id);
    void applyTones();
    void changeEvent(QEvent* event) override;

    AppState& m_state;
    QCheckBox* m_switch{};
    QWidget* m_rangeList{};
    QVBoxLayout* m_rangeLayout{};
    QLabel* m_emptyText{};
    QTimeEdit* m_start{};
    QTimeEdit* m_end{};
    QPushButton* m_add{};
    // Rows by interval id, so a row keeps its widget (and focus) while other
    // rows come and go.
    std::map<std::string, QWidget*> m_rows;
    Subscription m_stateChanges;
};

} // namespace leafshade
