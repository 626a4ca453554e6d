/*
 * Lets the user choose an ARGB colour by dragging in a saturation and value square, moving a hue
 * or an alpha slider, or typing hex digits. Drags and slider moves go through takeHsv, which
 * stores the four components, derives the colour and emits colorChanged; hex text goes through
 * applyHex and the silent setColor, and is announced afterwards. Both ways end in showColor, which
 * copies the state back into the controls and readouts. The components are kept beside the packed
 * colour because the packed form loses the hue of greys and the saturation of black.
 */
#include "board_screen/color_spectrum_picker.h"

#include "board_screen/color_library.h"
#include "ui/continuous_slider.h"
#include "ui/text_input_dialog.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace velnor {

namespace {

constexpr int kPreviewSide = 40;
constexpr int kSliderTrack = 12;

void paintCheckerboard(QPainter& painter, const QRectF& rect) {
    constexpr int cell = 6;
    painter.save();
    painter.setClipRect(rect);
    painter.fillRect(rect, QColor(255, 255, 255));
    // Grey cells start at column 0 on even rows and at column 1 on odd ones. A 40 px side takes
    // cells 0 to 6, as 6 × 6 = 36 is still below 40.
    for (int y = 0; y * cell < rect.height(); ++y) {
        for (int x = (y % 2); x * cell < rect.width(); x += 2) {
            painter.fillRect(QRectF(rect.left() + x * cell, rect.top() + y * cell, cell, cell),
                             QColor(0xCC, 0xCC, 0xCC));
        }
    }
    painter.restore();
}

// The OR forces the alpha byte to 255 and leaves the rest: 0x40FF0000 becomes 0xFFFF0000.
QColor opaque(Argb color) {
    return QColor::fromRgb(color | 0xFF000000u);
}

}  // namespace

ColorSample::ColorSample(Argb color, Shape shape, int side, QColor border, int borderWidth,
                         QWidget* parent)
    : QWidget(parent), color_(color), shape_(shape), border_(border), borderWidth_(borderWidth) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ColorSample::setColor(Argb color) {
    if (color != color_) {
        color_ = color;
        update();
    }
}

void ColorSample::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A pen is centred on its path, so half the border would fall outside the widget. Pulling the
    // box in by half the width, 0.5 px for a 1 px border, keeps the stroke inside.
    const double inset = borderWidth_ / 2.0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath outline;
    if (shape_ == Shape::circle) {
        painter.setRenderHint(QPainter::Antialiasing);
        outline.addEllipse(box);
    } else {
        outline.addRect(box);
    }
    painter.save();
    painter.setClipPath(outline);
    paintCheckerboard(painter, rect());
    painter.fillRect(rect(), QColor::fromRgba(color_));
    painter.restore();
    painter.setPen(QPen(border_, borderWidth_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

// Saturation grows to the right, value upward; a press or a drag moves the marker there.
class SaturationValueArea : public QWidget {
public:
    explicit SaturationValueArea(ColorSpectrumPicker* picker) : QWidget(picker) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::CrossCursor);
    }

    // Receives the picked saturation and value. The area does not store them itself: the marker
    // moves once the owner answers with showHsv.
    std::function<void(double saturation, double value)> onPick;

    void showHsv(double hue, double saturation, double value) {
        // A new hue makes the cached background stale; saturation and value merely move the
        // marker. hue_ starts at -1, so the first call counts as a change even for hue 0.
        if (hue != hue_) {
            hue_ = hue;
            field_ = QImage();
        }
        saturation_ = saturation;
        value_ = value;
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { field_ = QImage(); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // A dropped field_ is null and measures 0 × 0, so this one test covers a new hue, a resize
        // and the first paint.
        if (field_.size() != size()) {
            renderField();
        }
        painter.drawImage(0, 0, field_);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inverse of pick: at 300 × 210, saturation 0.5 and value 1 put the marker at x =
        // 149.5, y = 0.
        const QPointF marker(saturation_ * (width() - 1), (1.0 - value_) * (height() - 1));
        painter.setBrush(Qt::NoBrush);
        // The wider translucent black ring shows around the white one, so the marker stands out on
        // pale and dark parts alike.
        painter.setPen(QPen(QColor(0, 0, 0, 120), 3));
        painter.drawEllipse(marker, 8, 8);
        painter.setPen(QPen(QColor(255, 255, 255), 2));
        painter.drawEllipse(marker, 8, 8);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        dragging_ = true;
        pick(event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Set by a left press alone, so a move with another button held picks nothing.
        if (dragging_) {
            pick(event->position());
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (dragging_ && event->button() == Qt::LeftButton) {
            pick(event->position());
            dragging_ = false;
        }
    }

private:
    void pick(QPointF at) {
        // The last pixel stands for 1.0, hence the minus one; the lower bound of 1 avoids dividing
        // by zero in a one-pixel area. Moves keep arriving when a drag leaves the widget, and the
        // clamps pin them to the edge: x = 400 at width 300 gives saturation 1.
        const double w = std::max(1, width() - 1);
        const double h = std::max(1, height() - 1);
        const double s = std::clamp(at.x() / w, 0.0, 1.0);
        const double v = std::clamp(1.0 - at.y() / h, 0.0, 1.0);
        if (onPick) {
            onPick(s, v);
        }
    }

    void renderField() {
        field_ = QImage(size(), QImage::Format_RGB32);
        // An empty size gives a null image, which cannot be painted on.
        if (field_.isNull()) {
            return;
        }
        QPainter painter(&field_);
        // Two layers make the field: white to the pure hue across sets the saturation, and
        // transparent to black downwards scales by the value. For red, the middle is (255, 128,
        // 128) darkened by half, about (128, 64, 64): saturation 0.5, value 0.5.
        QLinearGradient across(0, 0, width(), 0);
        across.setColorAt(0, Qt::white);
        across.setColorAt(1, QColor::fromHsvF(float(hue_ / 360.0), 1.0f, 1.0f));
        painter.fillRect(field_.rect(), across);
        QLinearGradient down(0, 0, 0, height());
        down.setColorAt(0, QColor(0, 0, 0, 0));
        down.setColorAt(1, QColor(0, 0, 0, 255));
        painter.fillRect(field_.rect(), down);
    }

    double hue_ = -1;
    double saturation_ = 0;
    double value_ = 0;
    bool dragging_ = false;
    QImage field_;
};

ColorSpectrumPicker::ColorSpectrumPicker(QWidget* parent) : QWidget(parent) {
    // The spectrum reads left to right in both languages, as colour values do.
    setLayoutDirection(Qt::LeftToRight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    area_ = new SaturationValueArea(this);
    area_->onPick = [this](double s, double v) { takeHsv(hue_, s, v, alpha_); };
    column->addWidget(area_);

    auto* sliders = new QHBoxLayout;
    sliders->setSpacing(8);
    preview_ = new ColorSample(color_, ColorSample::Shape::circle, kPreviewSide,
                               QColor(0, 0, 0, 51), 1, this);
    sliders->addWidget(preview_);
    auto* stacked = new QVBoxLayout;
    stacked->setSpacing(0);
    hueSlider_ = new ContinuousSlider(this);
    hueSlider_->setRange(0, 360);
    hueSlider_->setTrackHeight(kSliderTrack);
    hueSlider_->setTrackPainter([](QPainter& painter, const QRectF& track) {
        QLinearGradient hues(track.topLeft(), track.topRight());
        for (int step = 0; step <= 6; ++step) {
            // Seven stops 60° apart; the modulo wraps the last to hue 0, so the track begins and
            // ends in red, with cyan (step 3, 180°) in the middle.
            hues.setColorAt(step / 6.0, QColor::fromHsvF(float(step % 6) / 6.0f, 1.0f, 1.0f));
        }
        painter.fillRect(track, hues);
    });
    alphaSlider_ = new ContinuousSlider(this);
    alphaSlider_->setRange(0, 1);
    alphaSlider_->setTrackHeight(kSliderTrack);
    // Reads color_ when the track is drawn, not when it is set up, which is why showColor has to
    // request an update of this slider.
    alphaSlider_->setTrackPainter([this](QPainter& painter, const QRectF& track) {
        paintCheckerboard(painter, track);
        QLinearGradient fade(track.topLeft(), track.topRight());
        QColor clear = opaque(color_);
        clear.setAlpha(0);
        fade.setColorAt(0, clear);
        fade.setColorAt(1, opaque(color_));
        painter.fillRect(track, fade);
    });
    stacked->addWidget(hueSlider_);
    stacked->addWidget(alphaSlider_);
    sliders->addLayout(stacked, 1);
    column->addLayout(sliders);

    connect(hueSlider_, &ContinuousSlider::valueChanged, this,
            [this](double hue) { takeHsv(hue, saturation_, value_, alpha_); });
    connect(alphaSlider_, &ContinuousSlider::valueChanged, this,
            [this](double alpha) { takeHsv(hue_, saturation_, value_, alpha); });

    auto readOut = [this] {
        auto* label = new QLabel(this);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    auto* values = new QVBoxLayout;
    values->setSpacing(2);
    column->addLayout(values);
    rgbLabel_ = readOut();
    hsvLabel_ = readOut();
    hexLabel_ = readOut();
    values->addWidget(rgbLabel_);
    values->addWidget(hsvLabel_);
    values->addWidget(hexLabel_);

    hexField_ = new QLineEdit(this);
    hexField_->setMaxLength(9);
    hexField_->setPlaceholderText(QStringLiteral("#AARRGGBB"));
    hexField_->setMinimumHeight(40);
    hexField_->setStyleSheet(outlinedFieldStyleSheet(u"QLineEdit", u"0 12px"));
    column->addWidget(hexField_);
    // While typing only a whole "#AARRGGBB" applies, so the six digits on the way to eight
    // never flash an opaque colour; finishing applies the short form too, then shows the
    // colour in force in place of what did not read.
    connect(hexField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited reports the user's edits and not setText, so showColor writing the field does
        // not come back here. "#RRGGBB" has seven characters and waits for editingFinished.
        if (text.trimmed().size() >= 8) {
            applyHex(text);
        }
    });
    connect(hexField_, &QLineEdit::editingFinished, this, [this] {
        applyHex(hexField_->text());
        // Needed after a successful parse too, since applyHex leaves the field's own text alone.
        hexField_->setText(formatHexColor(color_));
    });

    // These calls come last because they use the area, sliders, labels and hex field made above.
    setPickerWidth(pickerWidth_);
    setColor(color_);
}

QWidget* ColorSpectrumPicker::area() const {
    return area_;
}

void ColorSpectrumPicker::setPickerWidth(int width) {
    // Never narrower than 80 px; at 300 the area becomes 210 high.
    pickerWidth_ = std::max(width, 2 * kPreviewSide);
    area_->setFixedSize(pickerWidth_, qRound(pickerWidth_ * 0.7));
    setFixedWidth(pickerWidth_);
}

void ColorSpectrumPicker::setColor(Argb color) {
    color_ = color;
    const QColor qcolor = QColor::fromRgba(color);
    float h = 0, s = 0, v = 0, a = 0;
    qcolor.getHsvF(&h, &s, &v, &a);
    value_ = v;
    // Black has no saturation and grey no hue: keep what the controls show.
    if (v > 0) {
        saturation_ = s;
    }
    // getHsvF reports hue -1 for greys. 0xFF808080 therefore sets the saturation to 0 and keeps
    // the hue, while 0xFF000000 keeps both.
    if (h >= 0 && s > 0) {
        hue_ = h * 360.0;
    }
    alpha_ = a;
    showColor();
}

void ColorSpectrumPicker::applyHex(const QString& text) {
    const std::optional<Argb> typed = parseHexColor(text);
    // Unreadable text and a repeat of the current colour both stop here, so finishing an edit that
    // already applied while typing does not emit again.
    if (!typed || *typed == color_) {
        return;
    }
    // Keeps showColor from rewriting the field during typing, which would throw the caret to the
    // end.
    typingHex_ = true;
    setColor(*typed);
    typingHex_ = false;
    Q_EMIT colorChanged(color_);
}

// Emits even when the packed colour stays the same, as when the hue slider moves on a grey.
void ColorSpectrumPicker::takeHsv(double hue, double saturation, double value, double alpha) {
    hue_ = std::clamp(hue, 0.0, 360.0);
    saturation_ = std::clamp(saturation, 0.0, 1.0);
    value_ = std::clamp(value, 0.0, 1.0);
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    // Hue 360 wraps to 0 for the colour alone; hue_ stays 360, so the slider is not sent back to
    // its left end.
    const Argb next = QColor::fromHsvF(float(std::fmod(hue_, 360.0) / 360.0), float(saturation_),
                                       float(value_), float(alpha_))
                          .rgba();
    color_ = next;
    showColor();
    Q_EMIT colorChanged(color_);
}

void ColorSpectrumPicker::showColor() {
    area_->showHsv(hue_, saturation_, value_);
    hueSlider_->setValue(hue_);
    alphaSlider_->setValue(alpha_);
    hueSlider_->setThumbColor(opaque(color_));
    alphaSlider_->setThumbColor(QColor::fromRgba(color_));
    alphaSlider_->update();
    preview_->setColor(color_);

    const QColor c = QColor::fromRgba(color_);
    rgbLabel_->setText(QStringLiteral("R %1   G %2   B %3   A %4")
                           .arg(c.red())
                           .arg(c.green())
                           .arg(c.blue())
                           .arg(c.alpha()));
    // Taken from the stored components, not from color_, so black still reads with the hue and
    // saturation the controls hold.
    hsvLabel_->setText(QStringLiteral("H %1°   S %2%   V %3%")
                           .arg(qRound(hue_))
                           .arg(qRound(saturation_ * 100))
                           .arg(qRound(value_ * 100)));
    hexLabel_->setText(formatHexColor(color_));
    if (!typingHex_) {
        hexField_->setText(formatHexColor(color_));
    }
}

}  // namespace velnor
