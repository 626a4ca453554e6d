#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace velnor {

// A chip to choose one value from a row: a rectangle of `background` with its label in
// 13-point semi-bold type of `textColour`, padded 8 across and 6 down. Selected, its border
// is 3 units of blue (0xFF1976D2), else 1 unit of faint black (0x33000000). A tap only emits
// clicked(); whoever holds the row decides which chip is selected. The label is shown as
// given. Never takes the keyboard focus.
class ChoiceChip : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr QRgb selectedBorder = 0xFF1976D2;
    static constexpr QRgb idleBorder = 0x33000000;

    ChoiceChip(const QString& label, QColor background, QColor textColour,
               QWidget* parent = nullptr);

    bool selected() const { return selected_; }
    void setSelected(bool selected);
    QColor background() const { return background_; }
    QColor textColour() const { return textColour_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QColor textColour_;
    bool selected_ = false;
};

}  // namespace velnor
