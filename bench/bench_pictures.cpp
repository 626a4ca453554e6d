// Sharp decodes against the UI thread, and the eyedropper on small and large pages.
#include "bench_boards.h"
#include "bench_picture_helpers.h"
#include "platform/image_decode.h"
#include "render/board_painter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace velnor {
namespace {

// A 3072 x 2048 photo-like picture.
QByteArray photo(const char* format) {
    const QImage image = bench::photoImage(3072, 2048);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// The UI thread's CPU time while it awaits one sharp decode, against the decode's wall time:
// the ratio shows how much of the decode the UI thread carries.
void sharpDecode(benchmark::State& state, const char* format) {
    const QByteArray bytes = photo(format);
    double uiMs = 0, wallMs = 0;
    for (auto _ : state) {
        bench::timeOnUiThread(
            [&]() -> QCoro::Task<> {
                const DecodedImage decoded = co_await decodeImageMaxWidth(bytes, 3072);
                benchmark::DoNotOptimize(decoded.image.width());
            },
            uiMs, wallMs);
    }
    bench::reportUiShare(state, uiMs, wallMs, "decode_ms");
}

void BM_SharpDecodeJpeg(benchmark::State& state) {
    sharpDecode(state, "JPG");
}
void BM_SharpDecodePng(benchmark::State& state) {
    sharpDecode(state, "PNG");
}
BENCHMARK(BM_SharpDecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharpDecodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

// One eyedropper sample at zoom 1 over the first stroke of a page of N strokes.
void BM_SampleBoardColor(benchmark::State& state) {
    const PageContent& page = bench::scatteredPage(int(state.range(0)));
    BoardPaintState view;
    view.viewportSize = QSizeF(1920, 1080);
    const StrokePoint& p = page.strokes.at(0)->points.at(20);
    view.panOffset = QPointF(960 - p.x, 540 - p.y);
    const BoardImageCache images;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sampleBoardColor(view, page, images, QPointF(960, 540)));
    }
}
BENCHMARK(BM_SampleBoardColor)->Arg(500)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velnor
