#pragma once

#include "model/stroke.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace velnor {

class ContinuousSlider;
class SaturationValueArea;

// A colour shown over a checkerboard, so its alpha shows: a circle with a faint rim, or a
// square with a border. Takes no pointer input.
class ColorSample : public QWidget {
public:
    enum class Shape { circle, square };

    ColorSample(Argb color, Shape shape, int side, QColor border, int borderWidth,
                QWidget* parent = nullptr);
    Argb color() const { return color_; }
    void setColor(Argb color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Argb color_;
    Shape shape_;
    QColor border_;
    int borderWidth_;
};

// The colour library's spectrum: a saturation and value area for the hue, with a hue and
// an alpha slider under it, the colour's RGB, HSV and hex values and a hex field, stacked
// upright at one width with square corners. Always laid out left to right, whatever the UI
// direction. Every change the user makes emits colorChanged with the whole ARGB colour,
// alpha included; setColor shows a colour without emitting. The hex field takes
// "#AARRGGBB" as typed, and "#RRGGBB" (opaque) when the typing is finished; it ignores text
// that does not read as one. UI thread.
class ColorSpectrumPicker : public QWidget {
    Q_OBJECT

public:
    explicit ColorSpectrumPicker(QWidget* parent = nullptr);

    Argb color() const { return color_; }
    void setColor(Argb color);

    // The width of the area and the sliders; the area is 70 % as high as wide.
    int pickerWidth() const { return pickerWidth_; }
    void setPickerWidth(int width);

    // Hue in degrees, saturation, value and alpha in 0..1, as the controls hold them (the
    // hue and saturation stay put where the colour has none, black or grey).
    double hue() const { return hue_; }
    double saturation() const { return saturation_; }
    double brightness() const { return value_; }
    double alpha() const { return alpha_; }

    QWidget* area() const;
    ContinuousSlider* hueSlider() const { return hueSlider_; }
    ContinuousSlider* alphaSlider() const { return alphaSlider_; }
    QLineEdit* hexField() const { return hexField_; }
    QLabel* rgbLabel() const { return rgbLabel_; }
    QLabel* hsvLabel() const { return hsvLabel_; }
    QLabel* hexLabel() const { return hexLabel_; }

Q_SIGNALS:
    void colorChanged(Argb color);

private:
    void takeHsv(double hue, double saturation, double value, double alpha);
    void showColor();
    void applyHex(const QString& text);

    Argb color_ = 0xFF000000;
    double hue_ = 0;
    double saturation_ = 0;
    double value_ = 0;
    double alpha_ = 1;
    int pickerWidth_ = 300;
    bool typingHex_ = false;

    SaturationValueArea* area_ = nullptr;
    ColorSample* preview_ = nullptr;
    ContinuousSlider* hueSlider_ = nullptr;
    ContinuousSlider* alphaSlider_ = nullptr;
    QLabel* rgbLabel_ = nullptr;
    QLabel* hsvLabel_ = nullptr;
    QLabel* hexLabel_ = nullptr;
    QLineEdit* hexField_ = nullptr;
};

}  // namespace velnor
