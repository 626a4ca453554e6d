// Painting a page of 2,000 or 10,000 strokes of mixed styles onto a full-HD canvas at zoom
// 0.25 (the whole page in view) and 1: directly, through cold per-stroke recordings (the
// first paint after opening a board), warm ones (every later frame) and the warm layer
// picture of the whole page.
#include "model/enums.h"
#include "model/stroke.h"
#include "render/stroke_painting.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using velnor::Stroke;
using velnor::StrokeList;
using velnor::StrokePtr;
using velnor::StrokeStyle;

// Mostly pen strokes, some highlighters and brushes; 40 handwriting-like points each,
// spread over a 4000 × 4000 board area.
StrokeList page(int count) {
    static const StrokeStyle mix[] = {
        StrokeStyle::fountain,  StrokeStyle::ballpoint, StrokeStyle::fountain,
        StrokeStyle::pencil,    StrokeStyle::marker,    StrokeStyle::calligraphy,
        StrokeStyle::inkBrush,  StrokeStyle::fountain,  StrokeStyle::chisel,
        StrokeStyle::softBrush, StrokeStyle::ballpoint, StrokeStyle::neon,
        StrokeStyle::rainbow,   StrokeStyle::airbrush,  StrokeStyle::fountain};
    StrokeList list;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<Stroke>();
        s->id = QString::number(1700000000000000LL + i);
        s->style = mix[i % std::size(mix)];
        s->width = s->style == StrokeStyle::marker || s->style == StrokeStyle::chisel ? 6 : 3;
        s->color = i % 7 == 0 ? 0x80E53935 : 0xFF14213D;
        double x = (i * 97) % 3900, y = (i * 61) % 3900, heading = i * 0.3;
        for (int k = 0; k < 40; ++k) {
            heading += 0.3 * std::sin(k * 0.2 + i);
            x += 2.5 * std::cos(heading);
            y += 2.5 * std::sin(heading);
            velnor::StrokePoint p;
            p.x = x;
            p.y = y;
            p.p = 0.5 + 0.4 * std::sin(k * 0.1);
            s->points.append(p);
        }
        velnor::strokeListAdd(list, std::move(s));
    }
    return list;
}

enum Mode { direct, coldStrokes, warmStrokes, warmLayer };

void BM_PaintPage(benchmark::State& state) {
    const int count = int(state.range(0));
    const double zoom = state.range(1) / 100.0;
    const auto mode = Mode(state.range(2));
    const velnor::Paper paper{0xFFFFFFFF};
    const StrokeList list = page(count);
    QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&](const StrokeList& strokes) {
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(zoom, zoom);
        const std::span<const StrokePtr> items(strokes.items().constData(), strokes.size());
        switch (mode) {
            case direct:
                for (const auto& s : items)
                    velnor::paintStrokeDirect(painter, *s, paper);
                break;
            case coldStrokes:
            case warmStrokes:
                velnor::paintStrokes(painter, items, paper);
                break;
            case warmLayer:
                if (auto picture = velnor::strokeLayerPicture(velnor::strokeLayerCacheFor(strokes),
                                                              strokes, {}, paper))
                    picture->replay(painter);
                break;
        }
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
    };
    if (mode == warmStrokes || mode == warmLayer)
        paint(list);
    for (auto _ : state) {
        if (mode == coldStrokes) {
            // Fresh stroke objects carry no recordings.
            state.PauseTiming();
            StrokeList fresh;
            for (const auto& s : list.items())
                velnor::strokeListAdd(fresh, std::make_shared<const Stroke>(*s));
            state.ResumeTiming();
            paint(fresh);
            state.PauseTiming();
            fresh = StrokeList();
            state.ResumeTiming();
        } else {
            paint(list);
        }
    }
    static const char* names[] = {"direct", "cold recordings", "warm recordings",
                                  "warm layer picture"};
    state.SetLabel(std::to_string(count) + " strokes, zoom " + std::to_string(zoom).substr(0, 4) +
                   ", " + names[mode]);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * count);
}
BENCHMARK(BM_PaintPage)
    ->ArgsProduct({{2000, 10000}, {25, 100}, {direct, coldStrokes, warmStrokes, warmLayer}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
