// Saving and opening a large board: 10,000 strokes of 100 points (about 60 MB of JSON).
#include "model/board_json.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

velnor::BoardDocument largeBoard() {
    velnor::BoardDocument d;
    d.id = QStringLiteral("b1700000000000000");
    d.title = QStringLiteral("لوحة كبيرة");
    d.modifiedAt = 1'700'000'000'123'456;
    for (int s = 0; s < 10000; ++s) {
        auto stroke = std::make_shared<velnor::Stroke>();
        stroke->id = QString::number(1'700'000'000'000'000 + s);
        stroke->color = 0xFF1976D2;
        stroke->width = 3.5;
        stroke->points.reserve(100);
        for (int i = 0; i < 100; ++i) {
            const double a = s * 0.37 + i * 0.05;
            stroke->points.append(velnor::StrokePoint{s * 1.7 + std::cos(a) * 40,
                                                      s * 0.9 + std::sin(a) * 40,
                                                      0.3 + 0.5 * std::abs(std::sin(a * 3))});
        }
        d.strokes.append(stroke);
    }
    return d;
}

void BM_WriteLargeBoard(benchmark::State& state) {
    const velnor::BoardDocument board = largeBoard();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray text = velnor::boardToJson(board);
        bytes = std::size_t(text.size());
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_WriteLargeBoard)->Unit(benchmark::kMillisecond);

void BM_ReadLargeBoard(benchmark::State& state) {
    const QByteArray text = velnor::boardToJson(largeBoard());
    for (auto _ : state) {
        benchmark::DoNotOptimize(velnor::boardFromJson(text));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLargeBoard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
