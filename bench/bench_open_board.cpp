// Opening a large board end to end, as BoardStore::loadBoard does it (read the file, open
// the container, read the JSON, build the board), and each of those steps alone. The board
// is the one bench_board_json reads: 10,000 strokes of 100 points.
#include "base/file_io.h"
#include "model/board_json.h"
#include "store/board_store.h"

#include "base/timer.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_boards.h"

#include "memory_secret_store.h"

#include <cmath>

namespace {

velnor::BoardDocument largeBoard() {
    return velnor::bench::largeBoard(QStringLiteral("b1"));
}

// A data folder holding the large board, saved encrypted as the program saves it.
struct SavedBoard {
    QTemporaryDir dir;
    MemorySecretStore secrets;
    velnor::BoardCipher cipher{
        secrets, velnor::qtTimerSource(), {std::chrono::hours(1), [] { return false; }}};
    velnor::BoardStore boards{QStringLiteral("Velnor"), cipher, [this] { return dir.path(); }};
    QString path;

    SavedBoard() {
        QCoro::waitFor(boards.saveBoard(largeBoard()));
        path = boards.boardFile(QStringLiteral("b1"));
    }
};

SavedBoard& saved() {
    static SavedBoard board;
    return board;
}

void BM_OpenLargeBoard(benchmark::State& state) {
    SavedBoard& board = saved();
    for (auto _ : state) {
        std::optional<velnor::BoardDocument> d =
            QCoro::waitFor(board.boards.loadBoard(QStringLiteral("b1")));
        if (!d) {
            state.SkipWithError("the board did not open");
            break;
        }
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_OpenLargeBoard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenStepReadFile(benchmark::State& state) {
    SavedBoard& board = saved();
    for (auto _ : state) {
        benchmark::DoNotOptimize(velnor::readFileBytes(board.path));
    }
    state.counters["MB"] = double(QFileInfo(board.path).size()) / 1e6;
}
BENCHMARK(BM_OpenStepReadFile)->Unit(benchmark::kMillisecond);

void BM_OpenStepDecrypt(benchmark::State& state) {
    SavedBoard& board = saved();
    const QByteArray bytes = velnor::readFileBytes(board.path);
    const velnor::BoardCipher::Sealer sealer = QCoro::waitFor(board.cipher.sealer());
    for (auto _ : state) {
        benchmark::DoNotOptimize(sealer.open(bytes));
    }
}
BENCHMARK(BM_OpenStepDecrypt)->Unit(benchmark::kMillisecond);

void BM_OpenStepParseAndBuild(benchmark::State& state) {
    SavedBoard& board = saved();
    const velnor::BoardCipher::Sealer sealer = QCoro::waitFor(board.cipher.sealer());
    const QByteArray plain = *sealer.open(velnor::readFileBytes(board.path));
    for (auto _ : state) {
        benchmark::DoNotOptimize(velnor::boardFromJson(plain));
    }
}
BENCHMARK(BM_OpenStepParseAndBuild)->Unit(benchmark::kMillisecond);

}  // namespace
