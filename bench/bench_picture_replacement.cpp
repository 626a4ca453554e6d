// Replacing a picture, caching a large one, baking a rotation and cropping: the UI thread's CPU
// time against the whole, since the decoding, the pixel work and the JPEG encoding run on
// workers.
#include "bench_picture_helpers.h"

#include "base/clock.h"
#include "base/timer.h"
#include "editor/board_controller.h"
#include "editor/board_picture_edits.h"

#include <QBuffer>
#include <QRectF>

#include <benchmark/benchmark.h>

#include <memory>

namespace velnor {
namespace {

void BM_ReplaceImagePicture4000x3000(benchmark::State& state) {
    EditorSettings settings;
    BoardController controller(EditorEnvironment{systemClock(), qtTimerSource(), settings});
    const QImage picture = bench::photoImage(4000, 3000);
    double uiMs = 0, wallMs = 0;
    for (auto _ : state) {
        auto element =
            std::make_shared<ImageElement>(QStringLiteral("el_1"), 0, 0, 400, 300,
                                           QStringLiteral("old.jpg"), QString(), 4000, 3000);
        controller.currentPageElements() = {element};
        bench::timeOnUiThread(
            [&]() -> QCoro::Task<> {
                benchmark::DoNotOptimize(co_await controller.pictureEdits().replaceImagePicture(
                    *element, picture, {0, 0, 400, 300}));
            },
            uiMs, wallMs);
    }
    bench::reportUiShare(state, uiMs, wallMs, "total_ms");
}
BENCHMARK(BM_ReplaceImagePicture4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheImageAsset6000x4000Jpeg(benchmark::State& state) {
    EditorSettings settings;
    BoardController controller(EditorEnvironment{systemClock(), qtTimerSource(), settings});
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bench::photoImage(6000, 4000).save(&buffer, "JPG", 90);
    double uiMs = 0, wallMs = 0;
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("p") + QString::number(n++);  // never cached yet
        bench::timeOnUiThread(
            [&]() -> QCoro::Task<> { co_await controller.cacheImageAsset(name, bytes); }, uiMs,
            wallMs);
    }
    bench::reportUiShare(state, uiMs, wallMs, "total_ms");
}
BENCHMARK(BM_CacheImageAsset6000x4000Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

QByteArray photoJpeg(int width, int height) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bench::photoImage(width, height).save(&buffer, "JPG", 90);
    return bytes;
}

// A controller holding `bytes` as the picture "src.jpg" of one element `box` turned by
// `rotation`, selected; the element is put back as it was before each iteration.
struct PictureBoard {
    EditorSettings settings;
    BoardController controller{EditorEnvironment{systemClock(), qtTimerSource(), settings}};
    PictureBoard(const QByteArray& bytes, QSize pixels) {
        QEventLoop loop;
        auto caching = [](BoardController& c, QByteArray b, QEventLoop& l) -> QCoro::Task<> {
            co_await c.cacheImageAsset(QStringLiteral("src.jpg"), std::move(b));
            l.quit();
        };
        QCoro::Task<> task = caching(controller, bytes, loop);
        loop.exec();
        size = pixels;
    }
    void reset(QRectF box, double rotation) {
        controller.currentPageElements() = {std::make_shared<ImageElement>(
            QStringLiteral("el_1"), box.x(), box.y(), box.width(), box.height(),
            QStringLiteral("src.jpg"), QString(), size.width(), size.height(), false, rotation)};
        controller.selectOnlyElement(QStringLiteral("el_1"));
    }
    QSize size;
};

void BM_BakeRotation6000JpegBy30(benchmark::State& state) {
    PictureBoard board(photoJpeg(6000, 4000), {6000, 4000});
    double uiMs = 0, wallMs = 0;
    for (auto _ : state) {
        board.reset({0, 0, 600, 400}, 30);
        bench::timeOnUiThread(
            [&]() -> QCoro::Task<> {
                benchmark::DoNotOptimize(
                    co_await board.controller.pictureEdits().bakeImageRotation());
            },
            uiMs, wallMs);
    }
    bench::reportUiShare(state, uiMs, wallMs, "total_ms");
}
BENCHMARK(BM_BakeRotation6000JpegBy30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CropImage4000x3000Jpeg(benchmark::State& state) {
    PictureBoard board(photoJpeg(4000, 3000), {4000, 3000});
    double uiMs = 0, wallMs = 0;
    for (auto _ : state) {
        board.reset({0, 0, 400, 300}, 0);
        board.controller.setCroppingElement(QStringLiteral("el_1"));
        bench::timeOnUiThread(
            [&]() -> QCoro::Task<> {
                benchmark::DoNotOptimize(co_await board.controller.pictureEdits().cropImageElement(
                    QRectF(QPointF(0.1, 0.1), QPointF(0.9, 0.9))));
            },
            uiMs, wallMs);
    }
    bench::reportUiShare(state, uiMs, wallMs, "total_ms");
}
BENCHMARK(BM_CropImage4000x3000Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace velnor
