/*
 * Gives the panel's sections a shared base: a column without outer margins, labels in the panel's
 * text styles, and recolouring when the palette changes. makeLabel() only creates a label as a
 * child of the section, leaving its placing to the caller, while addNote() also puts it in the
 * column.
 */
#include "UI/PanelSection.h"

#include "UI/PanelWidget.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace leafshade {

PanelSection::PanelSection(const PanelContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_state(context.state)
    , m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(PanelStyle::elementSpacing);
    // As tall as its width needs: wrapped notes grow by lines.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QLabel* PanelSection::makeLabel(const QString& text, PanelStyle::TextStyle style) {
    auto* label = new QLabel(text, this);
    label->setFont(PanelStyle::font(style, font()));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* PanelSection::addNote(const QString& text, const QString& objectName) {
    auto* note = makeLabel(text, PanelStyle::TextStyle::caption);
    note->setObjectName(objectName);
    note->setWordWrap(true);
    // A copy of the text as it is now: a later setText() doesn't change it.
    note->setAccessibleName(note->text());
    m_column->addWidget(note);
    return note;
}

void invalidateRecursively(QLayout& layout) {
    layout.invalidate();
    for (int index = 0; index < layout.count(); ++index) {
        auto* item = layout.itemAt(index);
        if (auto* nested = item->layout())
            invalidateRecursively(*nested);
        else if (auto* widget = item->widget(); widget && widget->layout()) {
            // A widget's inner layout isn't reached through the outer one's items, so it is
            // entered here; otherwise its cached sizes would survive.
            invalidateRecursively(*widget->layout());
            // The layout holding the widget keeps its size hint too.
            widget->updateGeometry();
        }
    }
}

void PanelSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTones();
}

} // namespace leafshade
