// Opening a large board, from the encrypted file to the first painted frame of the board
// view, and the store's open (file to document) on its own. The board is the one
// bench_board_json reads: 10,000 strokes of 100 points, about 71 MB of JSON.
#include "base/clock.h"
#include "base/file_io.h"
#include "base/timer.h"
#include "editor/board_controller.h"
#include "editor/editor_settings.h"
#include "model/board_json.h"
#include "render/board_tiles.h"
#include "render/stroke_grid_index.h"
#include "store/board_store.h"

#include <QCoroTask>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_boards.h"

#include "memory_secret_store.h"

#include <chrono>
#include <functional>

namespace {

using namespace velnor;

// A data folder holding the large board, saved encrypted as the program saves it.
struct SavedBoard {
    QTemporaryDir dir;
    MemorySecretStore secrets;
    BoardCipher cipher{secrets, qtTimerSource(), {std::chrono::hours(1), [] { return false; }}};
    BoardStore boards{QStringLiteral("Velnor"), cipher, [this] { return dir.path(); }};
    QString path;

    SavedBoard() {
        QCoro::waitFor(boards.saveBoard(bench::largeBoard(QStringLiteral("b1"))));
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
        std::optional<BoardDocument> d =
            QCoro::waitFor(board.boards.loadBoard(QStringLiteral("b1")));
        if (!d) {
            state.SkipWithError("the board did not open");
            break;
        }
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_OpenLargeBoard)->Unit(benchmark::kMillisecond)->UseRealTime();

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
                      const std::function<BoardDocument(Parts&, const SavedBoard&)>& open) {
    SavedBoard& board = saved();
    EditorSettings settings;
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    Parts parts(state);
    for (auto _ : state) {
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
                        controller->images());
        });
        state.SetIterationTime(parts.takeSeconds());
        tiles.waitForTiles();
    }
    parts.average();
}

// Each step on its own copy, as the store read boards before: the file into a QByteArray,
// opened into a second one, copied once more for the parser.
BoardDocument openByCopies(Parts& parts, const SavedBoard& board) {
    const BoardCipher::Sealer sealer = QCoro::waitFor(saved().cipher.sealer());
    const QByteArray bytes = parts.time("read", [&] { return readFileBytes(board.path); });
    const QByteArray plain = parts.time("decrypt", [&] { return *sealer.open(bytes); });
    return parts.time("parse", [&] { return boardFromJson(plain); });
}

void BM_OpenToFirstFrameByCopies(benchmark::State& state) {
    openToFirstFrame(state, openByCopies);
}
BENCHMARK(BM_OpenToFirstFrameByCopies)->Unit(benchmark::kMillisecond)->UseManualTime();

// As the store reads boards now: the file into one buffer with room after it, opened in
// place and parsed where it lies.
BoardDocument openInPlace(Parts& parts, const SavedBoard& board) {
    const BoardCipher::Sealer sealer = QCoro::waitFor(saved().cipher.sealer());
    BoardFileBytes bytes = parts.time("read", [&] { return readBoardFileBytes(board.path); });
    const QByteArrayView plain =
        parts.time("decrypt", [&] { return *sealer.openInPlace(bytes.data(), bytes.size); });
    return parts.time("parse", [&] { return *tryBoardFromPaddedJson(plain); });
}

void BM_OpenToFirstFrame(benchmark::State& state) {
    openToFirstFrame(state, openInPlace);
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
