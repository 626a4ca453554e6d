// Exporting dense A4 pages (handwritten strokes of about 110 points over 794 × 1123 board
// units, drawn at 1748 × 2406 px) from their stored, encrypted file to the finished file:
// a page of 10,000 strokes and one of 50,000 as PDF and PNG, and a PDF of 20 pages of
// 10,000; then the parts apart: the load, the drawing, the encoding and the write.
// `cores` is the process's CPU time over the wall time. `peer_ratio` is the time against
// another program's export of the same strokes, measured on a shared 8-core machine as
// whole processes (its medians: PDF 11.7 s and PNG 11.0 s for 10,000 strokes, PDF 62.1 s
// for 50,000); the figures here leave out the 0.06 s of our process's start.
#include "bench_boards.h"
#include "library/board_export.h"
#include "process_time.h"

#include "base/file_io.h"
#include "memory_secret_store.h"
#include "render/image_deflate.h"
#include "render/page_export.h"
#include "store/asset_store.h"
#include "store/board_cipher.h"
#include "store/board_store.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>

namespace {

using namespace velnor;

struct Board {
    const char* id;
    int pages;
    int strokes;
    double peerPdfSeconds;
    double peerPngSeconds;
};
// Indexed by the benchmarks' argument.
constexpr Board kBoards[] = {
    {"p10k", 1, 10000, 11.7, 11.0}, {"p50k", 1, 50000, 62.1, 0}, {"x20", 20, 10000, 0, 0}};

struct SavedBoards {
    QTemporaryDir dir;
    QTemporaryDir out;
    MemorySecretStore secrets;
    BoardCipher cipher{secrets, qtTimerSource(), {std::chrono::hours(1), [] { return false; }}};
    BoardStore boards{QStringLiteral("Velnor"), cipher, [this] { return dir.path(); }};
    AssetStore assets{QStringLiteral("Velnor"), cipher, [this] { return dir.path(); }};
    QSet<QString> made;

    // Saved on first use: the 20 pages take a while.
    void make(const Board& board) {
        if (made.contains(QString::fromLatin1(board.id))) {
            return;
        }
        BoardDocument d;
        d.id = QString::fromLatin1(board.id);
        const BoardPage first = bench::denseA4Page(42, board.strokes);
        d.strokes = first.strokes;
        d.elements = first.elements;
        for (int i = 1; i < board.pages; ++i) {
            d.pages.append(bench::denseA4Page(42 + i, board.strokes));
        }
        QCoro::waitFor(boards.saveBoard(std::move(d)));
        made.insert(QString::fromLatin1(board.id));
    }
};

SavedBoards& saved(const Board& board) {
    static SavedBoards boards;
    boards.make(board);
    return boards;
}

QCoro::Task<std::optional<QByteArray>> noAsset(QString) {
    co_return std::nullopt;
}

// Runs `body` once per iteration and reports its wall and process CPU time.
void timed(benchmark::State& state, const std::function<void()>& body) {
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double cpuStart = bench::processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        body();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += bench::processCpuSeconds() - cpuStart;
    }
    state.counters["cores"] = wall > 0 ? cpu / wall : 0;
    state.counters["s"] = wall / double(state.iterations());
}

void runExport(benchmark::State& state, bool pdf) {
    const Board& board = kBoards[state.range(0)];
    SavedBoards& s = saved(board);
    const QString path =
        s.out.filePath(pdf ? QStringLiteral("out.pdf") : QStringLiteral("out.png"));
    SaveFileDialog dialog = [path](QWidget*, QString,
                                   QString) -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> answer = path;
        co_return answer;
    };
    timed(state, [&] {
        const QString result = QCoro::waitFor(exportBoardAsPdfOrImage(
            BoardExportServices{s.boards, s.assets, dialog}, QString::fromLatin1(board.id),
            QStringLiteral("Bench"), pdf, 0));
        benchmark::DoNotOptimize(result);
    });
    const double seconds = state.counters["s"];
    state.counters["s_per_page"] = seconds / board.pages;
    state.counters["bytes"] = double(QFileInfo(path).size());
    const double peer = pdf ? board.peerPdfSeconds : board.peerPngSeconds;
    if (peer > 0) {
        state.counters["peer_ratio"] = seconds / peer;
    }
}

void BM_ExportPdf(benchmark::State& state) {
    runExport(state, true);
}
BENCHMARK(BM_ExportPdf)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportPng(benchmark::State& state) {
    runExport(state, false);
}
BENCHMARK(BM_ExportPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stored file to the board, on one page of 10,000 (0) or 50,000 (1) strokes.
void BM_ExportPartLoad(benchmark::State& state) {
    const Board& board = kBoards[state.range(0)];
    SavedBoards& s = saved(board);
    timed(state, [&] {
        benchmark::DoNotOptimize(QCoro::waitFor(s.boards.loadBoard(QString::fromLatin1(board.id))));
    });
}
BENCHMARK(BM_ExportPartLoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

const PreparedPage& preparedPage(int index) {
    static std::map<int, PreparedPage> pages;
    if (!pages.contains(index)) {
        const Board& board = kBoards[index];
        const BoardDocument document =
            *QCoro::waitFor(saved(board).boards.loadBoard(QString::fromLatin1(board.id)));
        pages.emplace(index, *QCoro::waitFor(preparePage(document, noAsset, 0)));
    }
    return pages.at(index);
}

const QImage& drawnPage(int index) {
    static std::map<int, QImage> images;
    if (!images.contains(index)) {
        images.emplace(index, drawPreparedPage(preparedPage(index)));
    }
    return images.at(index);
}

// The UI thread's part of drawing a page.
void BM_ExportPartPrepare(benchmark::State& state) {
    const Board& board = kBoards[state.range(0)];
    const BoardDocument document =
        *QCoro::waitFor(saved(board).boards.loadBoard(QString::fromLatin1(board.id)));
    timed(state,
          [&] { benchmark::DoNotOptimize(QCoro::waitFor(preparePage(document, noAsset, 0))); });
}
BENCHMARK(BM_ExportPartPrepare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Drawing in bands on every core, and in one band on one thread.
void BM_ExportPartDraw(benchmark::State& state) {
    const PreparedPage& page = preparedPage(int(state.range(0)));
    const int rows = state.range(1) ? page.pixels.height() : 0;
    timed(state, [&] { benchmark::DoNotOptimize(drawPreparedPage(page, rows)); });
}
BENCHMARK(BM_ExportPartDraw)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The drawn page's pixels deflated as the PDF holds them, at zlib's level `range(0)`.
void BM_ExportPartEncodePdf(benchmark::State& state) {
    const QImage& image = drawnPage(0);
    qsizetype size = 0;
    timed(state, [&] {
        const QByteArray deflated = deflateRows(
            image.height(), qsizetype(image.width()) * 3,
            [&](int y, uchar* out) {
                const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    *out++ = uchar(qRed(pixels[x]));
                    *out++ = uchar(qGreen(pixels[x]));
                    *out++ = uchar(qBlue(pixels[x]));
                }
            },
            int(state.range(0)));
        size = deflated.size();
    });
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_ExportPartEncodePdf)->DenseRange(1, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportPartEncodePng(benchmark::State& state) {
    const QImage image = drawnPage(0).convertToFormat(QImage::Format_RGB32);
    qsizetype size = 0;
    timed(state, [&] { size = encodePng(image)->size(); });
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_ExportPartEncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

// The finished PDF's bytes replacing the chosen file.
void BM_ExportPartWrite(benchmark::State& state) {
    SavedBoards& s = saved(kBoards[0]);
    const QByteArray bytes(800 * 1024, 'x');
    const QString path = s.out.filePath(QStringLiteral("write.pdf"));
    timed(state, [&] { writeChosenFileAtomic(path, bytes); });
}
BENCHMARK(BM_ExportPartWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
