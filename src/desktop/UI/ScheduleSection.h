#pragma once

#include "UI/PanelSection.h"

class QVariantAnimation;

namespace leafshade {

class ScheduleEditorWidget;
class ScheduleHeaderButton;

// "Schedule" and a chevron; a click opens the daily ranges' editor under it,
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

private:
    void setExpandProgress(double progress);

    ScheduleHeaderButton* m_header{};
    QWidget* m_editorHolder{};
    ScheduleEditorWidget* m_editor{};
    QVariantAnimation* m_animation{};
    bool m_isExpanded{};
};

} // namespace leafshade
