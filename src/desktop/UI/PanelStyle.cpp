/*
 * Derives the panel's colours, fonts and symbols from the palette and the body font. Dimmed tones
 * and switch tracks start from a blend or the highlight colour, and atLeast() moves them towards
 * the text colour while contrastRatio() finds them too faint. An icon from symbolIcon() keeps only
 * its symbol and tone and looks up the application's palette at each paint, so it follows a change
 * of theme when next drawn. applyTone() instead stores a finished colour in the label, which is
 * why it has to be called again.
 */
#include "UI/PanelStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>
#include <cmath>

namespace leafshade::PanelStyle {

namespace {

// Mixes each channel linearly and rounds it: an amount of 0 gives `from`, 1 gives `to`, and 255
// towards 0 at 0.72 gives 71. Alpha is not carried over, so the result is opaque.
QColor blend(const QColor& from, const QColor& to, double amount) {
    auto mix = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(Symbol symbol, Tone tone)
        : m_symbol(symbol)
        , m_tone(tone) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QPalette const palette = QApplication::palette();
        QColor symbolColor = color(m_tone, palette);
        // The disabled colour replaces the tone altogether, so an error symbol loses its red while
        // disabled.
        if (mode == QIcon::Disabled)
            symbolColor = palette.color(QPalette::Disabled, QPalette::WindowText);
        paintSymbol(*painter, m_symbol, rect, symbolColor);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Drawn at the device's own pixel density so fractional scales stay sharp
    // instead of scaling a 1x bitmap up.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap image(size * scale);
        // Set before the painter opens, so that drawing is in logical units: a 16 x 16 icon at
        // scale 1.5 has 24 x 24 pixels, while paint() still gets a 16 x 16 rectangle.
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return image;
    }

    // The caller owns the copy; QIcon asks for one when a shared icon has to be detached.
    QIconEngine* clone() const override { return new SymbolIconEngine(m_symbol, m_tone); }

private:
    Symbol m_symbol;
    Tone m_tone;
};

// The colour, moved towards `towards` as little as it takes to stand at the
// contrast to `background`.
QColor atLeast(const QColor& color, const QColor& background, const QColor& towards, double ratio) {
    QColor result = color;
    // Each step blends from the original colour, not from the last result, so the steps of 5% do
    // not compound. If even the strongest blend falls short, it is returned as it is: the ratio is
    // a goal, not a guarantee.
    for (double amount = 0.05; contrastRatio(result, background) < ratio && amount <= 1.0; amount += 0.05)
        result = blend(color, towards, amount);
    return result;
}

} // namespace

bool isDark(const QPalette& palette) {
    // Lightness runs from 0 to 255, so this splits the range in the middle.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor color(Tone tone, const QPalette& palette) {
    // Read from the active group, whichever group the palette is set to, so the tones stay the
    // same when the window loses the focus.
    QColor const text = palette.color(QPalette::Active, QPalette::WindowText);
    QColor const window = palette.color(QPalette::Active, QPalette::Window);
    switch (tone) {
    case Tone::primary:
        return text;
    // Where the text colour is itself far from black or white, the blends
    // would fall below what small print reads at: they move towards the text
    // colour until they reach it, the secondary tone a little further.
    case Tone::secondary:
        return atLeast(blend(window, text, 0.72), window, text, 5.0);
    // With black text on white the blend gives grey 107, at about 5.3:1. One step of atLeast()
    // gives 102, at about 5.7:1, and the second gives 96, at about 6.3:1, which is kept.
    case Tone::tertiary:
        // The smallest print: drawn smoothed, its strokes never reach the
        // full colour, so the colour itself stands further out.
        return atLeast(blend(window, text, 0.58), window, text, 6.0);
    case Tone::error:
        // Both reds keep a contrast above 4.5:1 against the usual light and
        // dark window colours.
        return isDark(palette) ? QColor(0xff, 0x7b, 0x72) : QColor(0xc0, 0x1c, 0x28);
    }
    return text;
}

double contrastRatio(const QColor& first, const QColor& second) {
    auto luminance = [](const QColor& color) {
        // Undoes the sRGB curve, because the weights below apply to linear light and not to stored
        // channel values.
        auto channel = [](double value) {
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
               0.0722 * channel(color.blueF());
    };
    double const a = luminance(first);
    double const b = luminance(second);
    // Dividing the lighter by the darker makes the order of the arguments irrelevant, and the 0.05
    // keeps the divisor above zero for black.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

SwitchColors switchColors(const QPalette& palette, bool isOn, bool isEnabled, bool isHovered) {
    QColor const window = palette.color(QPalette::Active, QPalette::Window);
    QColor const text = palette.color(QPalette::Active, QPalette::WindowText);
    QColor const highlight = palette.color(QPalette::Active, QPalette::Highlight);
    // Hovering brightens a track that is on, by 15% in a dark palette and 8% in a light one, and
    // moves one that is off further towards the text colour.
    QColor const wanted = isOn ? (isHovered ? highlight.lighter(isDark(palette) ? 115 : 108) : highlight)
                               : blend(window, text, isHovered ? 0.5 : 0.42);
    SwitchColors colors{
        .text = text,
        // Some schemes pick a highlight close to the window colour: it is
        // walked towards the text colour until the track stands out.
        .track = atLeast(wanted, window, text, 3.0),
        .trackBorder = Qt::transparent,
        .knob = isOn ? palette.color(QPalette::Active, QPalette::HighlightedText) : window,
        .focus = palette.color(QPalette::Active, QPalette::Highlight),
    };
    // The knob must stand out on its track.
    if (contrastRatio(colors.knob, colors.track) < 3.0)
        colors.knob = contrastRatio(Qt::white, colors.track) >= contrastRatio(Qt::black, colors.track)
                          ? QColor(Qt::white)
                          : QColor(Qt::black);
    // Fading comes after the contrast steps, which would otherwise undo it; a disabled track may
    // therefore stand out by less than 3:1.
    if (!isEnabled) {
        auto fade = [&window](QColor color) { return blend(window, color, 0.45); };
        colors.text = palette.color(QPalette::Disabled, QPalette::WindowText);
        colors.track = fade(colors.track);
        colors.knob = fade(colors.knob);
    }
    return colors;
}

void applyTone(QLabel& label, Tone tone, const QPalette& source) {
    // Starts from the label's own palette so its other roles survive. The tone is set for the
    // active, inactive and disabled groups alike.
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color(tone, source));
    label.setPalette(palette);
}

QFont font(TextStyle style, const QFont& body) {
    QFont result = body;
    // A font sized in pixels reports a point size of -1; 10 points are assumed then, which makes a
    // caption 8.5 points. Body and headline keep the pixel size.
    qreal const size = body.pointSizeF() > 0 ? body.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::body:
        break;
    case TextStyle::headline:
        result.setWeight(QFont::DemiBold);
        break;
    case TextStyle::caption:
        result.setPointSizeF(size * 0.85);
        break;
    case TextStyle::smallCaption:
        result.setPointSizeF(size * 0.78);
        break;
    }
    return result;
}

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& bounds, const QColor& symbolColor) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The symbol gets the largest centred square: in a 40 x 20 rectangle that is 20 x 20, starting
    // 10 in from the left.
    qreal const side = std::min(bounds.width(), bounds.height());
    QRectF const box(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
    // The stroke grows with the symbol, 2 wide at a side of 22, but never gets thinner than 1, so
    // small symbols do not fade away.
    QPen pen(symbolColor, std::max(1.0, side / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // drawPath() also fills, so a brush left in the painter would turn the open chevron and can
    // into solid shapes.
    painter.setBrush(Qt::NoBrush);
    // Maps fractions of the square to painter coordinates, so each symbol is described once for
    // every size.
    auto at = [&box](qreal x, qreal y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    switch (symbol) {
    case Symbol::minus:
        painter.drawLine(at(0.22, 0.5), at(0.78, 0.5));
        break;
    case Symbol::plus:
        painter.drawLine(at(0.22, 0.5), at(0.78, 0.5));
        painter.drawLine(at(0.5, 0.22), at(0.5, 0.78));
        break;
    case Symbol::chevronRight: {
        // A lone chevron gets a heavier stroke than the other symbols: at a side of 15 it is 2
        // wide instead of about 1.4.
        pen.setWidthF(std::max(1.2, side / 7.5));
        painter.setPen(pen);
        QPainterPath path(at(0.38, 0.22));
        path.lineTo(at(0.66, 0.5));
        path.lineTo(at(0.38, 0.78));
        painter.drawPath(path);
        break;
    }
    case Symbol::trash: {
        painter.drawLine(at(0.18, 0.26), at(0.82, 0.26));
        QPainterPath lid(at(0.38, 0.26));
        lid.lineTo(at(0.40, 0.16));
        lid.lineTo(at(0.60, 0.16));
        lid.lineTo(at(0.62, 0.26));
        painter.drawPath(lid);
        QPainterPath can(at(0.26, 0.26));
        can.lineTo(at(0.31, 0.86));
        can.lineTo(at(0.69, 0.86));
        can.lineTo(at(0.74, 0.26));
        painter.drawPath(can);
        painter.drawLine(at(0.44, 0.40), at(0.45, 0.72));
        painter.drawLine(at(0.56, 0.40), at(0.55, 0.72));
        break;
    }
    }
    painter.restore();
}

QIcon symbolIcon(Symbol symbol, Tone tone) {
    // QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(symbol, tone));
}

} // namespace leafshade::PanelStyle
