#pragma once

#include "Texture/TextureTypes.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QIcon>
#include <QSlider>
#include <QStyledItemDelegate>

namespace leafshade {

class PresetSwatches;

// A labelled picker that tells when its list opens and closes, so the panel
// knows not to close under it.
class PickerComboBox final : public QComboBox {
    Q_OBJECT
public:
    explicit PickerComboBox(QWidget* parent = nullptr);

    bool isPopupOpen() const;
    void showPopup() override;

Q_SIGNALS:
    void popupHidden();

private:
    // The list also closes without hidePopup(), on a click outside it, so
    // its window is watched instead.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* m_popup{};
};

// The schedule section's header: "Schedule" at the leading edge, a one-line
// summary dimmed beside the chevron at the trailing edge, and the chevron
// turns to point down while the section is open. The whole row takes clicks.
class ScheduleHeaderButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ScheduleHeaderButton(QWidget* parent = nullptr);

    // Degrees, 0 (pointing right) to 90 (pointing down).
    void setChevronRotation(double degrees);
    double chevronRotation() const { return m_rotation; }
    // Shown while the section is closed; what the open section shows anyway.
    void setSummary(const QString& summary);
    const QString& summary() const { return m_summary; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    double m_rotation{};
    bool m_isHovered{};
    QString m_summary;
};

// The intensity slider. Screen readers read its value as the percentage the
// panel shows ("40 percent"), not as a position on the slider's grid.
class IntensitySlider final : public QSlider {
    Q_OBJECT
public:
    explicit IntensitySlider(QWidget* parent = nullptr);

    int64_t percent() const { return m_percent; }
    void setPercent(int64_t percent);

private:
    int64_t m_percent{};
};

// One row of the preset list: a swatch of the texture, its name and, in
// smaller dimmed text, its subtitle.
class PresetItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int subtitleRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// An icon showing a preset's swatch, rendered only when first drawn and at
// the density it is drawn at.
QIcon swatchIcon(const TexturePreset& preset, PresetSwatches& swatches);

} // namespace leafshade
