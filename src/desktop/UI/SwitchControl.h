#pragma once

#include <QCheckBox>

namespace leafshade {

// An on/off setting as desktops show one: the text at the leading edge and a
// sliding switch at the trailing edge. It stays a check box underneath, so
// screen readers, the keyboard (Space) and the toolkit's signals treat it as
// one; the whole row takes clicks.
class SwitchControl final : public QCheckBox {
    Q_OBJECT
public:
    explicit SwitchControl(const QString& text, QWidget* parent = nullptr);

    static constexpr int trackWidth = 40;
    static constexpr int trackHeight = 22;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

} // namespace leafshade
