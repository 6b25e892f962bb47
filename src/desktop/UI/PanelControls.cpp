/*
 * Implements the panel's own controls, both what they draw and what they tell screen readers. The
 * picker and the slider install a shared accessibility factory when constructed; Qt then asks it
 * for an interface by class name, and the interfaces read their widget's live state instead of
 * keeping copies. Preset swatches travel from a PresetSwatches through an icon engine into a
 * QIcon, which the row delegate paints beside the name and subtitle. The PresetSwatches is held by
 * reference throughout, so it must outlive every icon made from it.
 */
#include "UI/PanelControls.h"

#include "UI/PanelStyle.h"
#include "UI/PresetSwatches.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace leafshade {

namespace {
// Declared ahead because the constructors need it before the accessible classes it depends on are
// defined.
void installAccessibleFactory();
}

PickerComboBox::PickerComboBox(QWidget* parent)
    : QComboBox(parent) {
    installAccessibleFactory();
}

bool PickerComboBox::isPopupOpen() const {
    // Before the first showPopup() there is no window to ask, which counts as closed.
    return m_popup && m_popup->isVisible();
}

void PickerComboBox::showPopup() {
    QComboBox::showPopup();
    auto* popup = view()->window();
    // The filter goes on once per popup window, not on each opening. Comparing with window() keeps
    // the picker from watching the panel itself, whose hiding would then pass for the list
    // closing.
    if (popup != m_popup && popup != window()) {
        m_popup = popup;
        m_popup->installEventFilter(this);
    }
}

bool PickerComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_popup && event->type() == QEvent::Hide)
        Q_EMIT popupHidden();
    // The hide is only observed: the event still goes on to the base class and to the popup.
    return QComboBox::eventFilter(watched, event);
}

ScheduleHeaderButton::ScheduleHeaderButton(QWidget* parent)
    : QAbstractButton(parent) {
    setText(tr("Schedule"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void ScheduleHeaderButton::setChevronRotation(double degrees) {
    // The angle also sets how far the summary has faded, so animating this one value drives both.
    m_rotation = degrees;
    update();
}

void ScheduleHeaderButton::setSummary(const QString& summary) {
    m_summary = summary;
    update();
}

QSize ScheduleHeaderButton::sizeHint() const {
    auto const metrics = fontMetrics();
    // The summary is left out on purpose: a long one is elided in paintEvent() instead of widening
    // the panel. The 24 covers the 2 pixels before the title and the 20 kept for the chevron. A
    // font 14 pixels high gives a height of 20, one 20 high gives 24.
    return QSize(metrics.horizontalAdvance(text()) + 24, std::max(metrics.height(), 16) + 4);
}

void ScheduleHeaderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    if (isDown() || m_isHovered) {
        QColor shade = palette().color(QPalette::WindowText);
        // Alpha out of 255: a press shades more than twice as strongly as hovering, and wins when
        // both apply.
        shade.setAlpha(isDown() ? 40 : 18);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    QRect const textArea = rect().adjusted(2, 0, -20, 0);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text());
    // The summary fades as the section opens: the editor then says it all.
    if (!m_summary.isEmpty() && m_rotation < 90.0) {
        // Saved and restored so that the faded opacity doesn't carry over to the chevron. At 45
        // degrees the summary is drawn at half strength; from 90 on it is skipped.
        painter.save();
        painter.setOpacity(1.0 - m_rotation / 90.0);
        painter.setPen(PanelStyle::color(PanelStyle::Tone::secondary, palette()));
        // Starts 12 pixels after the title, so a long summary is cut short before it can run into
        // it.
        QRect const summaryArea = textArea.adjusted(fontMetrics().horizontalAdvance(text()) + 12, 0, 0, 0);
        painter.drawText(summaryArea, Qt::AlignRight | Qt::AlignVCenter,
                         fontMetrics().elidedText(m_summary, Qt::ElideRight, summaryArea.width()));
        painter.restore();
    }

    // The chevron: caption-sized, semibold-looking, turned about its centre.
    qreal const side = std::max<qreal>(10, fontMetrics().height() * 0.8);
    QPointF const centre(width() - 2 - side / 2, height() / 2.0);
    // Moving the origin to the centre before rotating makes the symbol turn in place; the other
    // order would swing it around the widget's corner. The transform isn't undone, so anything
    // painted after this would be turned too.
    painter.translate(centre);
    painter.rotate(m_rotation);
    PanelStyle::paintSymbol(painter, PanelStyle::Symbol::chevronRight,
                            QRectF(-side / 2, -side / 2, side, side),
                            PanelStyle::color(PanelStyle::Tone::secondary, palette()));
}

void ScheduleHeaderButton::enterEvent(QEnterEvent* event) {
    m_isHovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ScheduleHeaderButton::leaveEvent(QEvent* event) {
    m_isHovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

namespace {

class IntensitySliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit IntensitySliderAccessible(IntensitySlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider) {}

    IntensitySlider* slider() const { return static_cast<IntensitySlider*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the value interface is the second base, at another address than the
        // object's start, and the caller gets a bare void pointer it can't adjust.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return QStringLiteral("%1 percent").arg(slider()->percent());
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return QVariant::fromValue(slider()->percent()); }
    void setCurrentValue(const QVariant& value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

// Qt names a combo box after its current entry on Linux and leaves the
// picker's own label to a relation. Screen readers then announce "Soft Wove"
// rather than "Paper texture": the picker says what it is, and its current
// entry is its value.
class PickerAccessible final : public QAccessibleWidget {
public:
    explicit PickerAccessible(PickerComboBox* picker)
        : QAccessibleWidget(picker, QAccessible::ComboBox) {}

    PickerComboBox* picker() const { return static_cast<PickerComboBox*>(widget()); }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            // There is no fallback, so a picker without an accessible name set is announced
            // without one.
            return picker()->accessibleName();
        case QAccessible::Value:
            return picker()->currentText();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        auto result = QAccessibleWidget::state();
        // Set on top of the base state, with expanded and collapsed kept as exact opposites, asked
        // afresh on each call.
        result.expandable = true;
        result.expanded = picker()->isPopupOpen();
        result.collapsed = !result.expanded;
        return result;
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        // The list's view is the one child, at index 0; indexOfChild() has to give the same answer
        // in reverse.
        return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == picker()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        // Both advertised actions do the same thing, toggling the list: a press while it is open
        // closes it. Other action names are ignored.
        if (action != showMenuAction() && action != pressAction())
            return;
        if (picker()->isPopupOpen())
            picker()->hidePopup();
        else
            picker()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    // Qt tries the object's class name and then its base classes' names, so null lets the search
    // go on to Qt's own interfaces. The strings must match the qualified class names: after a
    // rename or a change of namespace the control would quietly lose its special interface.
    if (className == QLatin1String("leafshade::IntensitySlider"))
        return new IntensitySliderAccessible(static_cast<IntensitySlider*>(object));
    if (className == QLatin1String("leafshade::PickerComboBox"))
        return new PickerAccessible(static_cast<PickerComboBox*>(object));
    return nullptr;
}

void installAccessibleFactory() {
    // A local static is initialised on the first call only, so further controls don't install the
    // factory again.
    static bool const isInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)isInstalled;
}

class SwatchIconEngine final : public QIconEngine {
public:
    SwatchIconEngine(TexturePreset preset, PresetSwatches& swatches)
        : m_preset(std::move(preset))
        , m_swatches(swatches) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        qreal const scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Each side is the smaller of the two, so a large rectangle gets a centred swatch, not a
        // stretched one: 10 spare pixels of width leave 5 on either side.
        QSize const size = PresetSwatches::logicalSize.boundedTo(rect.size());
        auto const image = m_swatches.swatch(m_preset, scale, size);
        painter->drawPixmap(QPointF(rect.x() + (rect.width() - size.width()) / 2.0,
                                    rect.y() + (rect.height() - size.height()) / 2.0),
                            image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Rendered at the size and density asked for, never scaled.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
        return m_swatches.swatch(m_preset, scale, PresetSwatches::logicalSize.boundedTo(size));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        return PresetSwatches::logicalSize.boundedTo(size);
    }

    // The copy has its own preset but shares the same PresetSwatches.
    QIconEngine* clone() const override { return new SwatchIconEngine(m_preset, m_swatches); }

private:
    TexturePreset m_preset;
    PresetSwatches& m_swatches;
};

} // namespace

IntensitySlider::IntensitySlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    installAccessibleFactory();
}

void IntensitySlider::setPercent(int64_t percent) {
    if (m_percent == percent)
        return;
    // Stored before the event goes out, so a screen reader that reacts by asking for the value
    // gets the new one. An unchanged percentage has returned already and isn't announced twice.
    m_percent = percent;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, QVariant::fromValue(percent));
        QAccessible::updateAccessibility(&event);
    }
}

void PresetItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    // The row's own background and selection, without its text or icon.
    QStyleOptionViewItem background = item;
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, item.widget);

    painter->save();
    QRect const area = item.rect.adjusted(6, 4, -6, -4);
    QSize const swatchSize = PresetSwatches::logicalSize;
    // The 1 makes up for center() rounding down on an even height: in an area 40 high starting at
    // 0 the centre is 19, so a swatch 30 high starts at 5 and leaves 5 below.
    QRect const swatchRect(area.left(), area.center().y() - swatchSize.height() / 2 + 1, swatchSize.width(),
                           swatchSize.height());
    item.icon.paint(painter, swatchRect);

    bool const isSelected = item.state & QStyle::State_Selected;
    QPalette::ColorGroup const group =
        item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    QColor const textColor =
        item.palette.color(group, isSelected ? QPalette::HighlightedText : QPalette::Text);
    QPalette tones = item.palette;
    // A list row sits on Base with Text, not on Window with WindowText, so the tone is looked up
    // in a palette with those roles swapped in.
    tones.setColor(QPalette::WindowText, item.palette.color(QPalette::Text));
    tones.setColor(QPalette::Window, item.palette.color(QPalette::Base));
    QColor subtitleColor = isSelected ? textColor : PanelStyle::color(PanelStyle::Tone::secondary, tones);

    // right() is the swatch's last pixel, so the visible gap is 8.
    int const textLeft = swatchRect.right() + 9;
    QRect const textArea(textLeft, area.top(), area.right() - textLeft, area.height());
    QFont const nameFont = item.font;
    QFont const subtitleFont = PanelStyle::font(PanelStyle::TextStyle::caption, item.font);
    QFontMetrics const nameMetrics(nameFont);
    QFontMetrics const subtitleMetrics(subtitleFont);
    int const textHeight = nameMetrics.height() + subtitleMetrics.height();
    int const top = textArea.top() + (textArea.height() - textHeight) / 2;

    painter->setFont(nameFont);
    painter->setPen(textColor);
    painter->drawText(QRect(textArea.left(), top, textArea.width(), nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(item.text, Qt::ElideRight, textArea.width()));
    painter->setFont(subtitleFont);
    painter->setPen(subtitleColor);
    auto const subtitle = index.data(subtitleRole).toString();
    painter->drawText(
        QRect(textArea.left(), top + nameMetrics.height(), textArea.width(), subtitleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        subtitleMetrics.elidedText(subtitle, Qt::ElideRight, textArea.width()));
    painter->restore();
}

QSize PresetItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QFontMetrics const nameMetrics(option.font);
    QFontMetrics const subtitleMetrics(PanelStyle::font(PanelStyle::TextStyle::caption, option.font));
    int const textWidth = std::max(nameMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()),
                                   subtitleMetrics.horizontalAdvance(index.data(subtitleRole).toString()));
    int const height =
        std::max(PresetSwatches::logicalSize.height(), nameMetrics.height() + subtitleMetrics.height());
    // Mirrors the margins in paint(), so change them together: 6 at each side, 9 between swatch
    // and text, 4 above and below. At exactly this width paint()'s text area comes out as
    // textWidth, and nothing is elided.
    return QSize(6 + PresetSwatches::logicalSize.width() + 9 + textWidth + 6, height + 8);
}

QIcon swatchIcon(const TexturePreset& preset, PresetSwatches& swatches) {
    // The QIcon takes ownership of the engine.
    return QIcon(new SwatchIconEngine(preset, swatches));
}

} // namespace leafshade
