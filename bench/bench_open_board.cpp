// Opening a large board, from the encrypted file to the first painted frame of the board
// view, and the store's open (file to document) on its own, for the board bench_board_json
// reads (10,000 strokes of 100 points, about 71 MB of JSON) and one five times as large.
// Each reports the process's peak memory over the open (VmHWM, reset before each open) in
// MB, that peak over the JSON text's size, and the JSON text's size in MB.
#include "base/clock.h"
#include "base/file_io.h"
#include "base/timer.h"
#include "editor/board_controller.h"
#include "editor/board_pictures.h"
#include "editor/editor_settings.h"
#include "model/board_json.h"
#include "render/board_tiles.h"
#include "render/stroke_grid_index.h"
#include "store/board_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_boards.h"
#include "process_time.h"

#include "memory_secret_store.h"

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace velnor;

// A data folder holding a large board, saved encrypted as the program saves it.
struct SavedBoard {
    QTemporaryDir dir;
    MemorySecretStore secrets;
    BoardCipher cipher{secrets, qtTimerSource(), {std::chrono::hours(1), [] { return false; }}};
    BoardStore boards{QStringLiteral("Velnor"), cipher, [this] { return dir.path(); }};
    QString path;
    double jsonBytes = 0;

    explicit SavedBoard(int strokes = 10000) {
        QCoro::waitFor(boards.saveBoard(bench::largeBoard(QStringLiteral("b1"), strokes)));
        path = boards.boardFile(QStringLiteral("b1"));
        jsonBytes = double(QFile(path).size() - BoardCipher::overhead);
        // What making the board took goes back, so the peaks measured are the open's.
        malloc_trim(0);
    }
};

SavedBoard& saved(int strokes = 10000) {
    static std::map<int, std::unique_ptr<SavedBoard>> boards;
    auto& board = boards[strokes];
    if (!board) {
        board = std::make_unique<SavedBoard>(strokes);
    }
    return *board;
}

// A field of /proc/self/status in kB.
double statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stod(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// The process's peak memory, measured from now: VmHWM starts again from the current use.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The largest peak over the iterations, as counters, with what the process held before the
// open ("beforeMB": the program, Qt and what earlier iterations left).
struct PeakMemory {
    double peakKb = 0;
    double beforeKb = 0;

    void start() {
        // What the last iteration left: its open's future goes with a deferred delete.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        malloc_trim(0);
        resetPeakMemory();
        beforeKb = std::max(beforeKb, statusKb("VmRSS"));
    }
    void take() { peakKb = std::max(peakKb, statusKb("VmHWM")); }
    void report(benchmark::State& state, const SavedBoard& board) const {
        constexpr double mb = 1024 * 1024;
        state.counters["peakMB"] = peakKb * 1024 / mb;
        state.counters["beforeMB"] = beforeKb * 1024 / mb;
        state.counters["peak/json"] = board.jsonBytes > 0 ? peakKb * 1024 / board.jsonBytes : 0;
        state.counters["jsonMB"] = board.jsonBytes / mb;
    }
};

void BM_OpenLargeBoard(benchmark::State& state) {
    SavedBoard& board = saved(int(state.range(0)));
    PeakMemory peak;
    for (auto _ : state) {
        peak.start();
        {
            std::optional<BoardDocument> d =
                QCoro::waitFor(board.boards.loadBoard(QStringLiteral("b1")));
            if (!d) {
                state.SkipWithError("the board did not open");
                break;
            }
            benchmark::DoNotOptimize(d);
            peak.take();
        }
    }
    peak.report(state, board);
}
BENCHMARK(BM_OpenLargeBoard)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times the parts of one open in milliseconds, as counters averaged over the iterations.
class Parts {
public:
    explicit Parts(benchmark::State& state) : state_(state) {}

    template <typename F>
    auto time(const char* name, F&& part) {
        const auto start = std::chrono::steady_clock::now();
        struct Stop {
            Parts& parts;
            const char* name;
            std::chrono::steady_clock::time_point start;
            ~Stop() {
                const double ms = std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
                parts.total_ += ms;
                parts.state_.counters[name] += ms;
            }
        } stop{*this, name, start};
        return part();
    }

    double takeSeconds() { return std::exchange(total_, 0) / 1000; }

    void average() {
        for (auto& [name, counter] : state_.counters) {
            counter = benchmark::Counter(counter.value, benchmark::Counter::kAvgIterations);
        }
    }

private:
    benchmark::State& state_;
    double total_ = 0;
};

// The board as the board screen shows it once opened: loaded into the editor, fitted to a
// 1920 x 1080 view, its grid index built and the first frame of the tiled board layer
// painted (the tiles no level has are painted while that frame waits).
void openToFirstFrame(benchmark::State& state,
                      const std::function<BoardDocument(Parts&, SavedBoard&)>& open) {
    SavedBoard& board = saved(int(state.range(0)));
    EditorSettings settings;
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    Parts parts(state);
    PeakMemory peak;
    for (auto _ : state) {
        peak.start();
        auto controller = std::make_shared<BoardController>(
            EditorEnvironment{systemClock(), qtTimerSource(), settings});
        BoardTileCache tiles;
        {
            const BoardDocument document = open(parts, board);
            parts.time("load", [&] {
                controller->setViewport(QSizeF(1920, 1080));
                controller->loadDocument(document);
                controller->zoomToFit();
            });
        }
        parts.time("index", [&] {
            syncStrokeGridIndex(strokeGridIndexFor(controller->currentPageStrokes()));
        });
        parts.time("frame", [&] {
            QPainter painter(&target);
            tiles.paint(painter, QSizeF(1920, 1080), controller->currentEditorPage().id,
                        controller->currentPageContent(), controller->paint(),
                        controller->pictures().cache());
        });
        state.SetIterationTime(parts.takeSeconds());
        tiles.waitForTiles();
        peak.take();
    }
    parts.average();
    peak.report(state, board);
}

// Each step on its own copy, as the store read boards before: the file into a QByteArray,
// opened into a second one, copied once more for the parser.
BoardDocument openByCopies(Parts& parts, SavedBoard& board) {
    const BoardCipher::Sealer sealer = QCoro::waitFor(board.cipher.sealer());
    const QByteArray bytes = parts.time("read", [&] { return readFileBytes(board.path); });
    const QByteArray plain = parts.time("decrypt", [&] { return *sealer.open(bytes); });
    return parts.time("parse", [&] { return boardFromJson(plain); });
}

void BM_OpenToFirstFrameByCopies(benchmark::State& state) {
    openToFirstFrame(state, openByCopies);
}
BENCHMARK(BM_OpenToFirstFrameByCopies)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

// As the board screen opens a board: the store's open.
BoardDocument openByStore(Parts& parts, SavedBoard& board) {
    return parts.time(
        "open", [&] { return *QCoro::waitFor(board.boards.loadBoard(QStringLiteral("b1"))); });
}

void BM_OpenToFirstFrame(benchmark::State& state) {
    openToFirstFrame(state, openByStore);
}
BENCHMARK(BM_OpenToFirstFrame)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

// ---- Saving the large board ----
// The store's save of the same board, from the document to the sealed file renamed into
// place, timed on the wall clock; "cores" is the process's CPU time over that wall time.
// Run under `taskset -c 0` for the one-worker figure.
namespace {

using velnor::bench::processCpuSeconds;

void BM_SaveLargeBoard(benchmark::State& state) {
    SavedBoard& board = saved();
    const velnor::BoardDocument document = velnor::bench::largeBoard(QStringLiteral("b2"));
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        QCoro::waitFor(board.boards.saveBoard(document));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processCpuSeconds() - cpuStart;
        wall += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["cores"] = wall > 0 ? cpu / wall : 0;
}
BENCHMARK(BM_SaveLargeBoard)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
