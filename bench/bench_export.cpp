// The export of one dense A4 page (10000 handwritten strokes of about 110 points, 794 × 1123
// board units, 1748 × 2406 px) from its stored, encrypted file to the finished PDF bytes, and
// of 20 such pages, per page; the PNG export of one page; and the parts apart: the load, the
// painting and the PDF writing. `ratio` is the 6.8 s per page measured before over the time
// per page.
#include "bench_boards.h"
#include "library/board_export.h"

#include "memory_secret_store.h"
#include "render/page_export.h"
#include "store/asset_store.h"
#include "store/board_cipher.h"
#include "store/board_store.h"

#include <QBuffer>
#include <QCoroTask>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

namespace {

using namespace velnor;

constexpr double kReferenceSecondsPerPage = 6.8;

struct SavedBoards {
    QTemporaryDir dir;
    QTemporaryDir out;
    MemorySecretStore secrets;
    BoardCipher cipher{secrets, qtTimerSource(), {std::chrono::hours(1), [] { return false; }}};
    BoardStore boards{QStringLiteral("Velnor"), cipher, [this] { return dir.path(); }};
    AssetStore assets{QStringLiteral("Velnor"), cipher, [this] { return dir.path(); }};

    SavedBoards() {
        for (int pages : {1, 20}) {
            BoardDocument d;
            d.id = QStringLiteral("b%1").arg(pages);
            const BoardPage first = bench::denseA4Page(42);
            d.strokes = first.strokes;
            d.elements = first.elements;
            for (int i = 1; i < pages; ++i) {
                d.pages.append(bench::denseA4Page(42 + i));
            }
            QCoro::waitFor(boards.saveBoard(std::move(d)));
        }
    }
};

SavedBoards& saved() {
    static SavedBoards boards;
    return boards;
}

QCoro::Task<std::optional<QByteArray>> noAsset(QString) {
    co_return std::nullopt;
}

void runExport(benchmark::State& state, bool pdf) {
    SavedBoards& s = saved();
    const int pages = int(state.range(0));
    const QString path =
        s.out.filePath(pdf ? QStringLiteral("out.pdf") : QStringLiteral("out.png"));
    SaveFileDialog dialog = [path](QWidget*, QString,
                                   QString) -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> answer = path;
        co_return answer;
    };
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QString result = QCoro::waitFor(exportBoardAsPdfOrImage(
            BoardExportServices{s.boards, s.assets, dialog}, QStringLiteral("b%1").arg(pages),
            QStringLiteral("Bench"), pdf, 0));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(result);
    }
    const double perPage = seconds / double(state.iterations()) / pages;
    state.counters["s_per_page"] = perPage;
    state.counters["ratio"] = kReferenceSecondsPerPage / perPage;
}

void BM_ExportPdf(benchmark::State& state) {
    runExport(state, true);
}
BENCHMARK(BM_ExportPdf)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportPng(benchmark::State& state) {
    runExport(state, false);
}
BENCHMARK(BM_ExportPng)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportPartLoad(benchmark::State& state) {
    SavedBoards& s = saved();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(s.boards.loadBoard(QStringLiteral("b1"))));
    }
}
BENCHMARK(BM_ExportPartLoad)->Unit(benchmark::kMillisecond);

// The UI thread's part of painting a page.
void BM_ExportPartPrepare(benchmark::State& state) {
    const BoardDocument board = *QCoro::waitFor(saved().boards.loadBoard(QStringLiteral("b1")));
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(preparePage(board, noAsset, 0)));
    }
}
BENCHMARK(BM_ExportPartPrepare)->Unit(benchmark::kMillisecond);

void BM_ExportPartPaint(benchmark::State& state) {
    const BoardDocument board = *QCoro::waitFor(saved().boards.loadBoard(QStringLiteral("b1")));
    const PreparedPage page = *QCoro::waitFor(preparePage(board, noAsset, 0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(drawPreparedPage(page));
    }
}
BENCHMARK(BM_ExportPartPaint)->Unit(benchmark::kMillisecond);

// One page written losslessly as the export writes it.
void BM_ExportPartPdfWrite(benchmark::State& state) {
    const BoardDocument board = *QCoro::waitFor(saved().boards.loadBoard(QStringLiteral("b1")));
    const QImage image = drawPreparedPage(*QCoro::waitFor(preparePage(board, noAsset, 0)));
    qsizetype size = 0;
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(144);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QSizeF(image.width() * 0.5, image.height() * 0.5),
                                     QPageSize::Point, QString(), QPageSize::ExactMatch));
        QPainter painter(&writer);
        painter.setRenderHint(QPainter::LosslessImageRendering);
        painter.drawImage(QRect(0, 0, writer.width(), writer.height()), image);
        painter.end();
        size = bytes.size();
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_ExportPartPdfWrite)->Unit(benchmark::kMillisecond);

}  // namespace
