/*
 * Draws a check box as a row with its text at the left and a switch at the right. The size hints
 * reserve the room that paintEvent() fills, and hitButton() makes the full row clickable.
 * QCheckBox keeps the checked state; painting only reads it.
 */
#include "UI/SwitchControl.h"

#include "UI/CheckableAccessible.h"
#include "UI/PanelStyle.h"

#include <QPainter>
#include <QStyleOption>

namespace leafshade {

namespace {
constexpr int textGap = 12;
constexpr int knobInset = 3;
} // namespace

SwitchControl::SwitchControl(const QString& text, QWidget* parent)
    : QCheckBox(text, parent) {
    installCheckableAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Hover makes Qt repaint when the pointer enters or leaves, which the underMouse() colours
    // depend on.
    setAttribute(Qt::WA_Hover);
}

QSize SwitchControl::sizeHint() const {
    QFontMetrics const metrics(font());
    int const textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + textGap;
    // With a font lower than the track the height is 22 + 6 = 28. The 3 pixels above and below
    // hold the focus ring: 2 of offset and half of its 2-pixel pen.
    return {textWidth + trackWidth + 4, std::max(metrics.height(), trackHeight) + 6};
}

QSize SwitchControl::minimumSizeHint() const {
    return sizeHint();
}

bool SwitchControl::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void SwitchControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto const colors = PanelStyle::switchColors(palette(), isChecked(), isEnabled(), underMouse());

    QRectF const track(width() - trackWidth - 2.0, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    if (!text().isEmpty()) {
        painter.setPen(colors.text);
        QRect const textRect(0, 0, static_cast<int>(track.left()) - textGap, height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }
    painter.setPen(colors.trackBorder);
    painter.setBrush(colors.track);
    // The half-pixel inset keeps a one-pixel outline, drawn centred on its path, inside the track.
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), trackHeight / 2.0, trackHeight / 2.0);

    qreal const knob = trackHeight - 2.0 * knobInset;
    // The knob is 22 - 2 * 3 = 16 wide, so it starts 3 from the track's left edge when off and 40
    // - 3 - 16 = 21 from it when on.
    qreal const knobX = isChecked() ? track.right() - knobInset - knob : track.left() + knobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.knob);
    painter.drawEllipse(QRectF(knobX, track.top() + knobInset, knob, knob));

    // The ring shows where the keyboard is, not where a click left the
    // focus.
    QStyleOption option;
    option.initFrom(this);
    if (hasFocus() && (option.state & QStyle::State_KeyboardFocusChange)) {
        QPen ring(colors.focus, 2.0);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), trackHeight / 2.0 + 2, trackHeight / 2.0 + 2);
    }
}

} // namespace leafshade
