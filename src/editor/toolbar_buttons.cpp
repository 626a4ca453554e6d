/*
 * Builds and paints the two kinds of button used on the bars. The two functions at the end create
 * the private widget classes and hand them out as plain QAbstractButton, with the action connected
 * to clicked. Each class measures its label in sizeHint and draws it in paintEvent with the same
 * font, so a change to the layout in one has to be matched in the other.
 */
#include "editor/toolbar_buttons.h"

#include "render/icon_font.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

constexpr int kIconPx = 24;
constexpr int kLabelPx = 12;
constexpr int kLabelMaxWidth = 96;
constexpr int kPadding = 6;

// A font of `px` pixels, fractional sizes included, for a widget on `device`.
QFont fontOfPixels(QFont font, double px, const QPaintDevice& device) {
    // setPixelSize takes whole pixels only, so the size goes through points: 12.5 pixels at 96 dpi
    // is 9.375 points. The max keeps a reported dpi of 0 from dividing by zero.
    font.setPointSizeF(px * 72.0 / std::max(device.logicalDpiY(), 1));
    return font;
}

// From top to bottom: padding 6, icon 24, a gap of 4, one or two label lines, padding 6.
class ToolbarEntryButton final : public QAbstractButton {
public:
    ToolbarEntryButton(char16_t icon, const QString& label, QWidget* parent)
        : QAbstractButton(parent), icon_(icon) {
        setText(label);
        // A click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint when the pointer enters or leaves, which the hover fill in paintEvent
        // relies on.
        setAttribute(Qt::WA_Hover);
        QFont font = this->font();
        font.setPixelSize(kLabelPx);
        setFont(font);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        const double advance = metrics.horizontalAdvance(text());
        const double textWidth = std::min(advance, double(kLabelMaxWidth));
        // A label 70 pixels wide gives 70 + 12 = 82. One of 30 gives 42 and is raised to the
        // minimum of 60; one of 150 is capped at 96, giving 108, and counts as two lines.
        const int width = std::max(kToolbarEntryMinWidth, int(std::ceil(textWidth)) + 2 * kPadding);
        const int lines = advance > kLabelMaxWidth ? 2 : 1;
        return {width,
                kPadding + kIconPx + 4 + int(std::ceil(lines * metrics.lineSpacing())) + kPadding};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isEnabled() && (underMouse() || isDown())) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
            p.fillPath(path, QColor(isDown() ? 0xFFE3E6EC : 0xFFF2F4F7));
        }
        const QColor colour = QColor::fromRgba(isEnabled() ? kToolbarNavy : kToolbarGreyed);
        p.setPen(colour);
        p.setFont(iconFont(kIconPx));
        p.drawText(QRect(0, kPadding, width(), kIconPx), Qt::AlignCenter, QString(QChar(icon_)));
        // The icon font is still set on the painter here; the label needs the widget's own, the
        // one sizeHint measured.
        p.setFont(font());
        const QFontMetricsF metrics(font());
        // At most two lines; what does not fit is cut off.
        const QRectF label(kPadding / 2.0, kPadding + kIconPx + 4, width() - kPadding,
                           2 * metrics.lineSpacing());
        p.setClipRect(label);
        // The row runs left to right in both languages; each label in its own direction.
        p.setLayoutDirection(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        p.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }

private:
    char16_t icon_;
};

class HintChip final : public QAbstractButton {
public:
    HintChip(const QString& label, bool highlighted, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setCheckable(true);
        setChecked(highlighted);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(fontOfPixels(font(), 12.5, *this));
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Leaves 12 pixels at each side of the text and 6 above and below, before rounding up.
        return {int(std::ceil(metrics.horizontalAdvance(text()))) + 24,
                int(std::ceil(metrics.height())) + 12};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The highlight shows the value the controller holds, not the taps.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A radius of half the height makes the ends half circles: a chip 30 high has a box of 29
        // and a radius of 14.5.
        path.addRoundedRect(box, box.height() / 2, box.height() / 2);
        p.fillPath(path, QColor::fromRgba(isChecked() ? kToolbarNavy : kChipIdleFill));
        p.setPen(isChecked() ? QColor(Qt::white) : QColor::fromRgba(kToolbarNavy));
        p.setLayoutDirection(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

QAbstractButton* toolbarEntryButton(char16_t icon, const QString& label,
                                    std::function<void()> action, QWidget* parent) {
    auto* button = new ToolbarEntryButton(icon, label, parent);
    // An empty function converts to false. This has to be read before the action is moved into the
    // lambda below.
    button->setEnabled(bool(action));
    if (action) {
        // With the button as context object, the connection and the action it holds go away with
        // the button.
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [action = std::move(action)] { action(); });
    }
    return button;
}

QAbstractButton* hintChip(const QString& label, bool highlighted, std::function<void()> action,
                          QWidget* parent) {
    auto* chip = new HintChip(label, highlighted, parent);
    // Without an action the chip stays enabled, unlike a toolbar entry, and a click does nothing.
    // Calling an empty std::function would throw, so none is connected.
    if (action) {
        QObject::connect(chip, &QAbstractButton::clicked, chip,
                         [action = std::move(action)] { action(); });
    }
    return chip;
}

}  // namespace velnor
