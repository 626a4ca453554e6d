// Saving and opening a large board: 10,000 strokes of 100 points (about 71 MB of JSON).
#include "model/board_json.h"

#include "board_json_reference.h"

#include <benchmark/benchmark.h>

#include "bench_boards.h"

#include <cmath>

namespace {

velnor::BoardDocument largeBoard() {
    return velnor::bench::largeBoard();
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
BENCHMARK(BM_ReadLargeBoard)->Unit(benchmark::kMillisecond)->UseRealTime();

// The RapidJSON reader the format was first read with, on the same text.
void BM_ReadLargeBoardReference(benchmark::State& state) {
    const QByteArray text = velnor::boardToJson(largeBoard());
    for (auto _ : state) {
        benchmark::DoNotOptimize(velnor::reference::boardFromJson(text));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLargeBoardReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
