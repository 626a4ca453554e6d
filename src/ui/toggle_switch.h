#pragma once

#include <QAbstractButton>

namespace velnor {

// The program's on/off switch: a rounded track, amber when on, with the navy knob at the
// trailing end when on and at the leading end when off, so it mirrors in right to left.
// 38 × 22.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr QRgb kTrackOff = 0xFFDDE3EE;

    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velnor
