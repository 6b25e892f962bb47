#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>

class QLabel;
class QWidget;

namespace leafshade::PanelStyle {

// Every measure of the panel, in logical pixels.
inline constexpr int panelWidth = 320;
inline constexpr int panelInset = 12;
// The width the sections are laid out in.
inline constexpr int contentWidth = panelWidth - 2 * panelInset;
inline constexpr int elementSpacing = 6;
inline constexpr int intensityRowSpacing = 6;
inline constexpr int intensityItemSpacing = 8;
inline constexpr int editorOffset = 8;
inline constexpr int editorSpacing = 8;
inline constexpr int expandAnimationMilliseconds = 150;

// How strongly a text stands out against the window.
enum class Tone {
    primary,
    secondary,
    tertiary,
    error,
};

// Text colours derived from the palette, so light and dark themes both read:
// dimmed tones are the text colour blended towards the window colour, kept
// at a contrast that small print still reads at.
QColor color(Tone tone, const QPalette& palette);
bool isDark(const QPalette& palette);

// The contrast ratio of two colours as the web's accessibility guidelines
// define it, 1 (none) to 21 (black on white); text reads from 4.5 up, the
// parts of a control from 3.
double contrastRatio(const QColor& first, const QColor& second);

// The colours of an on/off switch in the palette: the track takes the
// highlight colour while on and a dimmed text colour while off, both at a
// contrast of at least 3:1 to the window.
struct SwitchColors {
    QColor text;
    QColor track;
    QColor trackBorder;
    QColor knob;
    QColor focus;
};
SwitchColors switchColors(const QPalette& palette, bool isOn, bool isEnabled, bool isHovered);

// Sets the label's text colour for the tone, taken from the palette of the
// widget it sits in. Call again when that palette changes.
void applyTone(QLabel& label, Tone tone, const QPalette& source);

enum class TextStyle {
    body,
    headline,
    caption,
    smallCaption,
};
QFont font(TextStyle style, const QFont& body);

// Line-art symbols drawn as vectors at whatever size and pixel density they
// are shown, in the palette's text colour (dimmed when disabled).
enum class Symbol {
    minus,
    plus,
    trash,
    chevronRight,
};
QIcon symbolIcon(Symbol symbol, Tone tone = Tone::primary);
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& bounds, const QColor& color);

} // namespace leafshade::PanelStyle
