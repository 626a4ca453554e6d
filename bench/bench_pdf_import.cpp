// The PDF import's renders: 20 A4 pages of text and a drawing rendered at 2600 px and
// encoded as PNG, one after the other as an import does, and one picker thumbnail (360 px).
// The renders run on the PDF worker; the "ui_share" counter is the UI thread's CPU time over
// the wall time of the 20 pages (target below 0.2).
#include "bench_picture_helpers.h"
#include "platform/pdf_import_document.h"

#include <QCoroTask>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace velnor;

constexpr int kPages = 20;

const QString& testPdf() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("bench.pdf"));
        QPdfWriter writer(file);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        for (int page = 0; page < kPages; ++page) {
            if (page > 0) {
                writer.newPage();
            }
            painter.setFont(QFont(QStringLiteral("Sans"), 10));
            for (int line = 0; line < 60; ++line) {
                painter.drawText(QPointF(40, 40 + line * 12),
                                 QStringLiteral("Page %1, line %2: the quick brown fox jumps")
                                     .arg(page + 1)
                                     .arg(line + 1));
            }
            painter.setPen(QPen(Qt::darkBlue, 2));
            painter.drawEllipse(QRectF(300, 500, 200, 150));
        }
        return file;
    }();
    return path;
}

void BM_ImportTwentyPages(benchmark::State& state) {
    std::optional<PdfImportDocument> document = openPdfImportDocument(testPdf());
    if (!document) {
        state.SkipWithError("the PDF did not open");
        return;
    }
    double share = 0;
    for (auto _ : state) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = bench::threadCpuMs();
        std::int64_t bytes = 0;
        for (int page = 0; page < kPages; ++page) {
            auto rendered = QCoro::waitFor(renderPdfPageAsPng(*document, page));
            bytes += rendered ? rendered->png.size() : 0;
        }
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart)
                .count();
        share = (bench::threadCpuMs() - cpuStart) / wallMs;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["ui_share"] = share;
    closePdfImportDocument(*document);
}
BENCHMARK(BM_ImportTwentyPages)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PickerThumbnail(benchmark::State& state) {
    std::optional<PdfImportDocument> document = openPdfImportDocument(testPdf());
    if (!document) {
        state.SkipWithError("the PDF did not open");
        return;
    }
    for (auto _ : state) {
        auto image = QCoro::waitFor(renderPdfPageImage(*document, 0, kPdfThumbnailWidth));
        benchmark::DoNotOptimize(image);
    }
    closePdfImportDocument(*document);
}
BENCHMARK(BM_PickerThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace
