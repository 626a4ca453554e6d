// Exporting one dense A4 page: 10000 handwritten strokes of about 110 points (1.1 M points),
// fountain pen with every seventh a translucent marker, over 794 × 1123 board units. It
// renders at twice its size, 1748 × 2406 px. Drawing and PNG encoding are timed apart on one
// thread; the UI thread's share of the export is the preparation.
#include "render/page_export.h"

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using namespace velnor;

constexpr double kPageWidth = 794;
constexpr double kPageHeight = 1123;

const BoardDocument& densePage() {
    static const BoardDocument document = [] {
        BoardDocument d;
        d.id = QStringLiteral("b1");
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> px(10, kPageWidth - 240), py(30, kPageHeight - 30);
        std::uniform_real_distribution<double> jitter(-0.6, 0.6);
        for (int index = 0; index < 10000; ++index) {
            auto s = std::make_shared<Stroke>();
            s->id = QString::number(1'700'000'000'000'000LL + index);
            s->width = 3;
            s->style = index % 7 == 0 ? StrokeStyle::marker : StrokeStyle::fountain;
            s->color = index % 7 == 0 ? 0x66FFEB3B : 0xFF1A237E;
            const double x = px(rng), y = py(rng);
            for (int i = 0; i < 110; ++i) {
                s->points.append(StrokePoint{x + i * 2.0 + jitter(rng),
                                             y + std::sin(i * 0.2) * 15 + jitter(rng),
                                             0.5 + 0.3 * std::sin(i * 0.11)});
            }
            d.strokes.append(s);
        }
        // The page itself: a frame whose picture is missing, so the bounds are the A4 sheet.
        d.elements.append(std::make_shared<ImageElement>(QStringLiteral("frame"), 0, 0, kPageWidth,
                                                         kPageHeight, QStringLiteral("none.png"),
                                                         QString(), 1, 1));
        return d;
    }();
    return document;
}

QCoro::Task<std::optional<QByteArray>> noAsset(QString) {
    co_return std::nullopt;
}

const PreparedPage& preparedPage() {
    static const PreparedPage page = *QCoro::waitFor(preparePage(densePage(), noAsset, 0));
    return page;
}

void BM_ExportPrepareOnUiThread(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(preparePage(densePage(), noAsset, 0)));
    }
}
BENCHMARK(BM_ExportPrepareOnUiThread)->Unit(benchmark::kMillisecond);

void BM_ExportDrawPage(benchmark::State& state) {
    const PreparedPage& page = preparedPage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(drawPreparedPage(page));
    }
    state.counters["width"] = page.pixels.width();
    state.counters["height"] = page.pixels.height();
}
BENCHMARK(BM_ExportDrawPage)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_ExportEncodePng(benchmark::State& state) {
    const QImage image = drawPreparedPage(preparedPage());
    std::optional<QByteArray> png;
    for (auto _ : state) {
        png = encodePageImage(image);
    }
    state.counters["bytes"] = png ? double(png->size()) : 0;
}
BENCHMARK(BM_ExportEncodePng)->Unit(benchmark::kMillisecond);

}  // namespace
