// Painting one 500-point stroke of each pen style, directly onto a full-HD image, at zoom 1
// and 4: the cost a user feels when a stroke is first drawn or re-recorded.
#include "model/enums.h"
#include "model/stroke.h"
#include "render/pen_styles.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Handwriting-like loops, points 1.5 units apart, pressure varying; about 400 × 200 units.
velnor::Stroke handwriting(velnor::StrokeStyle style) {
    velnor::Stroke s;
    s.id = QStringLiteral("1700000000000000");
    s.style = style;
    s.width = 4 / velnor::strokeStyleInfo(style).widthFactor * 1.5;
    double x = 20, y = 100, heading = 0;
    for (int i = 0; i < 500; ++i) {
        heading += 0.25 * std::sin(i * 0.11) + 0.05;
        x += 1.5 * std::cos(heading) + 0.6;
        y += 1.5 * std::sin(heading);
        velnor::StrokePoint p;
        p.x = x;
        p.y = y;
        p.p = 0.5 + 0.4 * std::sin(i * 0.07);
        s.points.append(p);
    }
    return s;
}

void BM_PaintStroke(benchmark::State& state) {
    const auto style = velnor::StrokeStyle(state.range(0));
    const double zoom = double(state.range(1));
    const velnor::Stroke stroke = handwriting(style);
    QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    for (auto _ : state) {
        QPainter painter(&canvas);
        painter.scale(zoom, zoom);
        velnor::paintStroke(painter, stroke, 0xFF1976D2);
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetLabel(velnor::enumName(style).toStdString() + " zoom " + std::to_string(int(zoom)));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * stroke.points.size());
}
BENCHMARK(BM_PaintStroke)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 10, 1), {1, 4}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
