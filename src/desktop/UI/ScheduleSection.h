#pragma once

#include "State/ScheduleTypes.h"
#include "UI/PanelSection.h"

class QVariantAnimation;

namespace leafshade {

class ScheduleEditorWidget;
class ScheduleHeaderButton;

// "Schedule", what it holds and a chevron; a click opens the daily ranges' editor under it,
// growing out of the header, and closes it again.
class ScheduleSection final : public PanelSection {
    Q_OBJECT
public:
    ScheduleSection(const PanelContext& context, QWidget* parent);

    enum class Animation {
        animated,
        immediate,
    };
    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded, Animation animation);
    // The editor while the section is open (or closing), else null.
    ScheduleEditorWidget* editor() const { return m_editor; }

    // What the closed header says of the schedule ("Off", "09:00–17:00").
    static QString summaryOf(const ScheduleConfiguration& schedule);

private:
    void setExpandProgress(double progress);

    ScheduleHeaderButton* m_header{};
    QWidget* m_editorHolder{};
    ScheduleEditorWidget* m_editor{};
    QVariantAnimation* m_animation{};
    bool m_isExpanded{};
};

} // namespace leafshade
