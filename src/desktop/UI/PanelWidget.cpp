/*
 * Stacks the sections in one column of fixed width and keeps the panel exactly as high as they
 * need. addSection() wires each one up: contentChanged leads to updateHeight(), and popupClosed is
 * passed on once no section has a popup open. Showing the panel runs redraw(), which refreshes the
 * sections before it measures, since a refresh may show or hide lines. The list of monitors stands
 * outside m_sections and is connected by hand.
 */
#include "UI/PanelWidget.h"

#include "UI/AboutSection.h"
#include "UI/ExclusionsSection.h"
#include "UI/IntensitySection.h"
#include "UI/MonitorsSection.h"
#include "UI/ScheduleEditorWidget.h"
#include "UI/ShortcutSection.h"
#include "UI/StartAtLoginSection.h"
#include "UI/StatusSection.h"
#include "UI/TextureSection.h"

#include <QEvent>
#include <QFrame>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace leafshade {

PanelWidget::PanelWidget(PanelContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context)) {
    setWindowTitle(QStringLiteral("Leafshade"));
    setFixedWidth(PanelStyle::panelWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PanelStyle::panelInset, PanelStyle::panelInset, PanelStyle::panelInset,
                               PanelStyle::panelInset);
    layout->setSpacing(PanelStyle::elementSpacing);
    layout->setAlignment(Qt::AlignTop);

    // Sections keep a reference to the context, so they get the member; the constructor's argument
    // has already been moved from.
    addSection(new StatusSection(m_context, this), Separator::none);
    addSection(new TextureSection(m_context, this));
    addSection(new IntensitySection(m_context, this), Separator::none);
    addSection(new ExclusionsSection(m_context, this));
    addSection(new FullScreenSection(m_context, this), Separator::none);
    // Not added through addSection(), so redraw() and hasOpenPopup() pass it by. It is given the
    // state rather than the context and can be left for QWidget to delete with the other children.
    auto* monitors = new MonitorsSection(m_context.state, this);
    connect(monitors, &MonitorsSection::rowsChanged, this, [this] { updateHeight(); });
    layout->addWidget(monitors);
    m_schedule = new ScheduleSection(m_context, this);
    addSection(m_schedule, Separator::none);
    addSection(new ShortcutSection(m_context, this), Separator::none);
    if (m_context.startAtLogin)
        addSection(new StartAtLoginSection(m_context, this), Separator::none);
    addSection(new AboutSection(m_context, this));
    updateHeight();
}

// A deleted child leaves its parent's list, so QWidget's destructor does not delete the sections a
// second time.
PanelWidget::~PanelWidget() {
    // The sections refer to the context, which goes before the children.
    for (auto* section : m_sections)
        delete section;
}

void PanelWidget::addSection(PanelSection* section, Separator separator) {
    // The cast relies on the constructor having installed a QVBoxLayout before the first section
    // is added.
    auto& column = *static_cast<QVBoxLayout*>(layout());
    if (separator == Separator::before && !m_sections.empty()) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        column.addWidget(line);
    }
    column.addWidget(section);
    m_sections.push_back(section);
    connect(section, &PanelSection::contentChanged, this, &PanelWidget::updateHeight);
    // A section must already report its popup as closed when it emits this; otherwise
    // hasOpenPopup() is still true and the panel stays silent.
    connect(section, &PanelSection::popupClosed, this, [this] {
        if (!hasOpenPopup())
            Q_EMIT popupClosed();
    });
}

bool PanelWidget::hasOpenPopup() const {
    return std::any_of(m_sections.begin(), m_sections.end(),
                       [](const PanelSection* section) { return section->hasOpenPopup(); });
}

bool PanelWidget::isScheduleExpanded() const {
    return m_schedule->isExpanded();
}

void PanelWidget::setScheduleExpanded(bool expanded, Animation animation) {
    m_schedule->setExpanded(expanded, animation);
}

ScheduleEditorWidget* PanelWidget::scheduleEditor() const {
    return m_schedule->editor();
}

void PanelWidget::redraw() {
    for (auto* section : m_sections)
        section->refresh();
    updateHeight();
}

void PanelWidget::updateHeight() {
    auto* panelLayout = layout();
    if (!panelLayout)
        return;
    invalidateRecursively(*panelLayout);
    // Wrapped text needs more height in less width, so the height is asked for at the panel's real
    // width. The layout answers -1 when none of its items depends on the width, and the size hint
    // serves instead.
    int height = panelLayout->totalHeightForWidth(PanelStyle::panelWidth);
    if (height <= 0)
        height = panelLayout->totalSizeHint().height();
    // The minimum is compared too, so a height that merely happens to match still gets fixed. An
    // unchanged height is not set again.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

void PanelWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Either change alters the sections' measures without any contentChanged having to announce
    // it.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateHeight();
}

void PanelWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The reason the overlay is held back is not part of the state, nor is
    // the login entry: look again.
    redraw();
}

} // namespace leafshade
