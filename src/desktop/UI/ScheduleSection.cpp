#include "UI/ScheduleSection.h"

#include "State/AppState.h"
#include "UI/PanelControls.h"
#include "UI/PanelWidget.h"
#include "UI/ScheduleEditorWidget.h"

#include <QEasingCurve>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace leafshade {

namespace {

// The standard ease-in-out timing curve (control points 0.42, 0 and 0.58, 1).
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

QString ScheduleSection::summaryOf(const ScheduleConfiguration& schedule) {
    if (!schedule.isEnabled)
        return tr("Off");
    if (schedule.intervals.empty())
        return tr("Always allowed");
    if (schedule.intervals.size() == 1)
        return QString::fromStdString(schedule.intervals.front().displayText());
    return tr("%1 ranges").arg(schedule.intervals.size());
}

ScheduleSection::ScheduleSection(const PanelContext& context, QWidget* parent)
    : PanelSection(context, parent) {
    // The header and the editor share one block without spacing, so the
    // editor grows out of the header from nothing when the section opens.
    column().setSpacing(0);
    m_header = new ScheduleHeaderButton(this);
    m_header->setAccessibleName(tr("Expand Schedule"));
    m_header->setAccessibleDescription(tr("Configure daily times when the overlay may appear"));
    connect(m_header, &QAbstractButton::clicked, this,
            [this] { setExpanded(!m_isExpanded, Animation::animated); });
    column().addWidget(m_header);
    keep(m_state.scheduleConfiguration().subscribe(
        [this](const ScheduleConfiguration& schedule) { m_header->setSummary(summaryOf(schedule)); }));

    m_editorHolder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(m_editorHolder);
    holderLayout->setContentsMargins(0, PanelStyle::elementSpacing + PanelStyle::editorOffset, 0, 0);
    m_editorHolder->setFixedHeight(0);
    m_editorHolder->hide();
    column().addWidget(m_editorHolder);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(PanelStyle::expandAnimationMilliseconds);
    m_animation->setEasingCurve(easeInOut());
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setExpandProgress(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this,
            [this] { setExpandProgress(m_isExpanded ? 1.0 : 0.0); });
}

void ScheduleSection::setExpanded(bool expanded, Animation animation) {
    if (expanded == m_isExpanded && m_animation->state() == QAbstractAnimation::Stopped)
        return;
    m_isExpanded = expanded;
    if (expanded && !m_editor) {
        // A fresh editor each time the section opens: its times start again
        // at 09:00 and 17:00.
        m_editor = new ScheduleEditorWidget(m_state, m_editorHolder);
        m_editorHolder->layout()->addWidget(m_editor);
        // A range added or removed while the section is open (here or from
        // the command line) changes its height; a running animation measures
        // afresh on each frame anyway.
        connect(m_editor, &ScheduleEditorWidget::rowsChanged, this, [this] {
            if (m_animation->state() == QAbstractAnimation::Stopped)
                setExpandProgress(m_isExpanded ? 1.0 : 0.0);
        });
        // Shown at once: the layout counts hidden widgets as empty, and the
        // section's full height is measured right away.
        m_editor->show();
        m_editorHolder->show();
    }
    m_header->setAccessibleName(expanded ? tr("Collapse Schedule") : tr("Expand Schedule"));

    if (animation == Animation::immediate) {
        m_animation->stop();
        setExpandProgress(expanded ? 1.0 : 0.0);
        return;
    }
    // Played forwards to open and backwards to close; a click during the
    // animation turns it round where it stands.
    m_animation->setDirection(expanded ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    if (m_animation->state() != QAbstractAnimation::Running)
        m_animation->start();
}

void ScheduleSection::setExpandProgress(double progress) {
    m_header->setChevronRotation(90.0 * progress);
    if (m_editor) {
        invalidateRecursively(*m_editorHolder->layout());
        int const fullHeight = m_editorHolder->layout()->totalHeightForWidth(PanelStyle::contentWidth);
        int const full = fullHeight > 0 ? fullHeight : m_editorHolder->layout()->totalSizeHint().height();
        m_editorHolder->setFixedHeight(static_cast<int>(std::lround(full * progress)));
    }
    if (progress <= 0.0 && !m_isExpanded && m_editor) {
        // Closing discards the times the person set.
        m_editorHolder->hide();
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
        m_editorHolder->setFixedHeight(0);
    }
    Q_EMIT contentChanged();
}

} // namespace leafshade
