#include "render/ruler_painter.h"

#include "render/text_layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QPen>

#include <array>
#include <cmath>
#include <numbers>

namespace velnor {

namespace {

constexpr std::array<double, 6> kTickSteps{10, 50, 100, 500, 1000, 5000};
constexpr double kMinTickGap = 9;   // screen units between ticks
constexpr double kMinDrawnGap = 2;  // below this the ruler is not drawn at all
constexpr QRgb kTickColour = 0xFF5D4700;

}  // namespace

std::optional<double> rulerTickStep(double zoom) {
    if (!std::isfinite(zoom) || zoom <= 0) {
        return std::nullopt;
    }
    double step = kTickSteps.back();
    for (const double s : kTickSteps) {
        if (s * zoom >= kMinTickGap) {
            step = s;
            break;
        }
    }
    if (step * zoom < kMinDrawnGap) {
        return std::nullopt;
    }
    return step;
}

void RulerPainter::paint(QPainter& painter, QSizeF) const {
    const std::optional<double> step = rulerTickStep(zoom);
    if (!step || !std::isfinite(centre.x()) || !std::isfinite(centre.y()) ||
        !std::isfinite(angle)) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    painter.rotate(angle * 180 / std::numbers::pi);

    QPainterPath body;
    body.addRoundedRect(QRectF(-halfLength, -halfHeight, 2 * halfLength, 2 * halfHeight), 6, 6);
    painter.setPen(QPen(QColor::fromRgba(0xFF8D6E00), 1.5));
    painter.setBrush(QColor::fromRgba(0x66FFC107));
    painter.drawPath(body);

    QFont font(builtInFontFamily());
    font.setPixelSize(10);
    painter.setFont(font);
    // Numbers read left to right whatever the screen's direction.
    painter.setLayoutDirection(Qt::LeftToRight);
    const double ascent = QFontMetricsF(font, painter.device()).ascent();
    const QPen tickPen(QColor::fromRgba(kTickColour), 1, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(tickPen);
    painter.setBrush(Qt::NoBrush);
    const double gap = *step * zoom;
    // The small slack keeps the tick on the right end despite rounding.
    for (int k = 0;; ++k) {
        const double x = -halfLength + k * gap;
        if (x > halfLength + 0.01) {
            break;
        }
        const bool major = k % 5 == 0;
        painter.drawLine(QPointF(x, -halfHeight), QPointF(x, major ? -8 : -14));
        if (major) {
            const QString label = QString::number(std::llround(k * *step));
            painter.drawText(QPointF(x + 2, -8 + ascent), label);
        }
    }
    painter.restore();
}

}  // namespace velnor
