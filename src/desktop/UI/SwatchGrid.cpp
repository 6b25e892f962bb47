/*
 * Lays the texture presets out as a grid of radio buttons that paint their own preview, name and
 * selection marks. An arrow key goes from the button to the grid, which focuses and clicks the
 * neighbour; the button's toggled signal then leaves the grid as presetChosen. setSelected() works
 * the other way, from the stored choice to the buttons, and raises m_isShowing meanwhile so that
 * showing a preset is not reported as choosing it.
 */
#include "UI/SwatchGrid.h"

#include "UI/CheckableAccessible.h"
#include "UI/PanelStyle.h"
#include "UI/PresetSwatches.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QStyleOption>
#include <algorithm>

namespace leafshade {

namespace {
constexpr int nameGap = 2;
constexpr qreal corner = 6.0;
} // namespace

SwatchButton::SwatchButton(const TexturePreset& preset, PresetSwatches& swatches, QWidget* parent)
    : QRadioButton(QString::fromStdString(preset.displayName), parent)
    , m_preset(preset)
    , m_swatches(swatches) {
    installCheckableAccessibility();
    setFont(PanelStyle::font(PanelStyle::TextStyle::caption, font()));
    setAccessibleName(QString::fromStdString(preset.displayName));
    setAccessibleDescription(QString::fromStdString(preset.subtitle));
    setToolTip(QString::fromStdString(preset.displayName + ": " + preset.subtitle));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Makes Qt repaint the button when the pointer enters or leaves, which the outline's
    // underMouse() strength in paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
}

QSize SwatchButton::sizeHint() const {
    // The name's line with room for descenders whatever the font's metrics
    // say at a fractional scale: the names are the part that must read.
    return {72, swatchHeight + nameGap + fontMetrics().lineSpacing() + 6};
}

// Only the width may shrink; the height stays that of the hint, and a name that no longer fits is
// elided when painted.
QSize SwatchButton::minimumSizeHint() const {
    return {48, sizeHint().height()};
}

// The whole button takes clicks. A radio button's own test follows the style's indicator and
// label, which are not what is painted here.
bool SwatchButton::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void SwatchButton::keyPressEvent(QKeyEvent* event) {
    auto* grid = qobject_cast<SwatchGrid*>(parentWidget());
    int step = 0;
    // The grid layout is mirrored for right-to-left languages, so there the next preset lies to
    // the left.
    bool const isRightToLeft = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Left:
        step = isRightToLeft ? 1 : -1;
        break;
    case Qt::Key_Right:
        step = isRightToLeft ? -1 : 1;
        break;
    case Qt::Key_Up:
        step = -SwatchGrid::columns;
        break;
    case Qt::Key_Down:
        step = SwatchGrid::columns;
        break;
    default:
        QRadioButton::keyPressEvent(event);
        return;
    }
    if (grid)
        grid->moveFocus(this, step);
    // Accepted even when the focus could not move, so that an arrow pressed at the grid's edge
    // does not travel on to the parent widgets.
    event->accept();
}

void SwatchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The margin of 2 leaves room for the selection ring. The ring's line runs half a unit outside
    // the swatch, at 1.5, and is 2.5 wide, so it reaches out to 0.25 and is not cut off at the
    // widget's edge.
    QRectF const swatch(2.0, 2.0, width() - 4.0, swatchHeight);
    QSize const swatchSize(static_cast<int>(swatch.width()), static_cast<int>(swatch.height()));
    auto const image = m_swatches.swatch(m_preset, devicePixelRatioF(), swatchSize);

    QPainterPath shape;
    shape.addRoundedRect(swatch, corner, corner);
    // The clip is only for the picture. Left in place, it would cut away the outer half of the
    // outline and the ring drawn later.
    painter.save();
    painter.setClipPath(shape);
    painter.drawPixmap(swatch.topLeft(), image);
    painter.restore();

    auto const palette = this->palette();
    QColor const text = palette.color(QPalette::Active, QPalette::WindowText);
    QColor const highlight = palette.color(QPalette::Active, QPalette::Highlight);
    // A hairline keeps pale swatches apart from a light window and dark ones
    // from a dark window.
    QColor outline = text;
    outline.setAlphaF(underMouse() ? 0.45 : 0.22);
    painter.setPen(QPen(outline, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    // The keyboard's place shows as a dashed ring, the choice as a solid one.
    QStyleOption option;
    option.initFrom(this);
    // Focus gained by the mouse does not count, so a click leaves no dashed ring behind.
    bool const showsFocus = hasFocus() && (option.state & QStyle::State_KeyboardFocusChange);
    if (isChecked() || showsFocus) {
        painter.setPen(QPen(highlight, isChecked() ? 2.5 : 1.5,
                            showsFocus && !isChecked() ? Qt::DashLine : Qt::SolidLine));
        painter.drawRoundedRect(swatch.adjusted(-0.5, -0.5, 0.5, 0.5), corner + 1, corner + 1);
    }
    if (isChecked()) {
        // A tick in a disc at the swatch's corner: the choice reads without
        // relying on the ring's colour alone.
        qreal const disc = 13.0;
        // For a button 72 wide the swatch ends at 70, which puts the disc between 54 and 67,
        // halfway down the swatch.
        QRectF const badge(swatch.right() - disc - 3, swatch.top() + (swatch.height() - disc) / 2, disc,
                           disc);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        painter.drawEllipse(badge);
        QPen tick(palette.color(QPalette::Active, QPalette::HighlightedText), 1.8, Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        // The tick's three points are fractions of the disc, so it scales with it: at 13 they are
        // about (3.5, 6.8), (5.7, 9.1) and (9.6, 4.2), with y growing downwards.
        QPainterPath mark(QPointF(badge.left() + disc * 0.27, badge.top() + disc * 0.52));
        mark.lineTo(badge.left() + disc * 0.44, badge.top() + disc * 0.70);
        mark.lineTo(badge.left() + disc * 0.74, badge.top() + disc * 0.32);
        painter.drawPath(mark);
    }

    QRect const nameRect(0, static_cast<int>(swatch.bottom()) + nameGap, width(),
                         height() - static_cast<int>(swatch.bottom()) - nameGap);
    QFont name = font();
    name.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    painter.setFont(name);
    painter.setPen(isChecked() ? text : PanelStyle::color(PanelStyle::Tone::secondary, palette));
    // Measured with the font actually drawn, because the chosen name's heavier weight is wider and
    // would overrun a cut made for the normal one. The local colour named text hides the method,
    // hence this->.
    painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     QFontMetrics(name).elidedText(this->text(), Qt::ElideRight, nameRect.width()));
}

SwatchGrid::SwatchGrid(PresetSwatches& swatches, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    m_group->setExclusive(true);
    int index = 0;
    for (auto const& preset : TexturePreset::allCases()) {
        auto* button = new SwatchButton(preset, swatches, this);
        m_group->addButton(button);
        // Fills row by row: with three columns, say, index 4 lands in row 1, column 1. moveFocus()
        // relies on m_buttons having this same order.
        grid->addWidget(button, index / columns, index % columns);
        m_buttons.push_back(button);
        // Toggled, not clicked: a screen reader's action checks the button
        // without a click. Showing the state does not count.
        connect(button, &QAbstractButton::toggled, this, [this, button](bool checked) {
            // The button losing the choice emits toggled as well, with false; leaving that out
            // makes one choice one signal.
            if (checked && !m_isShowing)
                Q_EMIT presetChosen(button->preset());
        });
        ++index;
    }
    // Equal stretch keeps the columns the same width however long the names are.
    for (int column = 0; column < columns; ++column)
        grid->setColumnStretch(column, 1);
}

// Steps through the buttons in reading order without wrapping from end to end. With six buttons in
// three columns, Down from 1 gives 4, Down from 4 would give 7 and is refused, and a step of -1
// from 3 goes to 2, the end of the row above. False means nothing moved.
bool SwatchGrid::moveFocus(SwatchButton* from, int step) {
    auto const found = std::find(m_buttons.begin(), m_buttons.end(), from);
    if (found == m_buttons.end())
        return false;
    auto const target = (found - m_buttons.begin()) + step;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(m_buttons.size()))
        return false;
    auto* button = m_buttons[static_cast<size_t>(target)];
    // Qt counts the Tab reason as keyboard focus, which is what the dashed ring in paintEvent()
    // asks for.
    button->setFocus(Qt::TabFocusReason);
    // Moving also chooses: the click checks the button, and its toggled signal sends presetChosen.
    button->click();
    return true;
}

void SwatchGrid::setSelected(const TexturePreset& preset) {
    m_isShowing = true;
    // Lowers the flag on the early return too. The buttons emit toggled from within setChecked(),
    // so the flag covers every signal caused here.
    auto const done = qScopeGuard([this] { m_isShowing = false; });
    for (auto* button : m_buttons) {
        if (button->preset() == preset) {
            button->setChecked(true);
            return;
        }
    }
    // None of them: an exclusive group keeps one checked unless told not to.
    m_group->setExclusive(false);
    for (auto* button : m_buttons)
        button->setChecked(false);
    // Exclusive again with none checked, so the next click once more leaves a single choice.
    m_group->setExclusive(true);
}

} // namespace leafshade
