// The picture caches of the controller over manual time: previews, sharp decodes and PDF-page
// rasters rendered by the real PDF library, as the board layer's paints ask for them.

#include "editor/board_pictures.h"
#include "base/error_sink.h"
#include "base/translation.h"
#include "editor/board_canvas.h"
#include "editor/canvas_pointer_router.h"
#include "editor/image_caches.h"
#include "platform/image_decode.h"
#include "platform/pdf_document_cache.h"
#include "render/board_painter.h"
#include "render/board_tiles.h"
#include "support/captured_errors.h"
#include "support/editor_fixture.h"
#include "support/held_workers.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"
#include "support/test_pdf.h"
#include "support/work_left.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;

QByteArray encoded(QSize size, const char* format = "JPG") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

std::shared_ptr<ImageElement> picture(const QString& id, QRectF rect, const QString& asset,
                                      std::optional<QString> pdf = std::nullopt) {
    return std::make_shared<ImageElement>(id, rect.x(), rect.y(), rect.width(), rect.height(),
                                          asset, QString(), 0, 0, false, 0, pdf,
                                          pdf ? std::optional<int>(0) : std::nullopt);
}

struct BoardPictures : test::EditorOnManualTime, ::testing::Test {
    const BoardImageCache& images() const { return controller_.pictures().cache(); }

    void cache(const QString& asset, QSize size, const char* format = "JPG") {
        test::runSync(controller_.cacheImageAsset(asset, encoded(size, format)));
    }
    void waitForDecodes() {
        test::runUntil([this] { return images().pendingDecodes.isEmpty(); });
    }
    void decode(const QString& asset, double screenWidth) {
        controller_.pictures().requestImageDecode(asset, screenWidth);
        waitForDecodes();
    }
    void advanceMs(int ms) {
        clock_.advanceMicros(std::int64_t(ms) * 1000);
        timers_.advance(0ms);
    }
};

TEST_F(BoardPictures, CachingKeepsBytesAPreviewAndTheSourceWidthOnce) {
    int notified = 0;
    QObject::connect(&controller_, &Notifier::changed, [&] { ++notified; });
    cache(QStringLiteral("a"), {3000, 1500});
    EXPECT_EQ(images().previewImages.value(QStringLiteral("a")).size(), QSize(1400, 700));
    EXPECT_EQ(images().sourceWidths.value(QStringLiteral("a")), 3000);
    EXPECT_TRUE(images().assetBytes.contains(QStringLiteral("a")));
    EXPECT_EQ(notified, 1);
    const qint64 key = images().previewImages.value(QStringLiteral("a")).cacheKey();
    cache(QStringLiteral("a"), {10, 10});  // a preview exists: nothing happens
    EXPECT_EQ(images().previewImages.value(QStringLiteral("a")).cacheKey(), key);
    EXPECT_EQ(notified, 1);

    EXPECT_THROW(test::runSync(controller_.cacheImageAsset(QStringLiteral("junk"), "no picture")),
                 ImageDecodeError);
    EXPECT_FALSE(images().previewImages.contains(QStringLiteral("junk")));
    EXPECT_EQ(images().assetBytes.value(QStringLiteral("junk")), QByteArray("no picture"));
}

TEST_F(BoardPictures, DecodesSharplyOnlyWhenShownWiderThanThePreview) {
    cache(QStringLiteral("a"), {3000, 1500});
    cache(QStringLiteral("small"), {800, 400});  // the preview is the whole picture
    controller_.pictures().requestImageDecode(QStringLiteral("a"), 1400);
    controller_.pictures().requestImageDecode(QStringLiteral("small"), 5000);
    controller_.pictures().requestImageDecode(QStringLiteral("unknown"), 5000);
    EXPECT_TRUE(images().pendingDecodes.isEmpty());

    controller_.pictures().requestImageDecode(QStringLiteral("a"), 1401);
    EXPECT_TRUE(images().pendingDecodes.contains(QStringLiteral("a")));
    EXPECT_FALSE(images().decodedImages.contains(QStringLiteral("a")));
    waitForDecodes();
    EXPECT_EQ(images().decodedImages.value(QStringLiteral("a")).size(), QSize(3000, 1500));
    controller_.pictures().requestImageDecode(QStringLiteral("a"), 5000);
    EXPECT_TRUE(images().pendingDecodes.isEmpty()) << "decoded already";

    controller_.pictures().removeDecodedImage(QStringLiteral("a"));
    EXPECT_FALSE(images().decodedImages.contains(QStringLiteral("a")));
    EXPECT_TRUE(images().decodedOrder.isEmpty());
    EXPECT_TRUE(images().previewImages.contains(QStringLiteral("a")));
}

TEST_F(BoardPictures, AFourthDecodeEvictsTheOldestWhichStaysOutFor4000Ms) {
    for (const char* name : {"a", "b", "c", "d"}) {
        cache(QString::fromLatin1(name), {3000, 100});
        decode(QString::fromLatin1(name), 2000);
    }
    EXPECT_EQ(images().decodedOrder, (QList<QString>{"b", "c", "d"}));
    EXPECT_FALSE(images().decodedImages.contains(QStringLiteral("a")));
    EXPECT_TRUE(controller_.pictures().wasEvictedRecently(QStringLiteral("da")));

    advanceMs(3999);
    controller_.pictures().requestImageDecode(QStringLiteral("a"), 2000);
    EXPECT_TRUE(images().pendingDecodes.isEmpty());
    advanceMs(1);
    decode(QStringLiteral("a"), 2000);
    EXPECT_EQ(images().decodedOrder, (QList<QString>{"c", "d", "a"}));
}

// Wall time stepped back an hour while monotonic time ran on.
class SteppedClock final : public Clock {
public:
    std::int64_t nowMicros() const override { return wallMicros; }
    std::int64_t monotonicMillis() const override { return monoMillis; }
    std::int64_t wallMicros = 1'700'000'000'000'000;
    std::int64_t monoMillis = 5'000;
};

TEST(BoardPictureEvictions, AreTimedByTheMonotonicClock) {
    SteppedClock clock;
    test::ManualClock timerClock;
    test::ManualTimerSource timers(timerClock);
    EditorSettings settings;
    BoardController controller(EditorEnvironment{clock, timers, settings});
    for (const char* name : {"a", "b", "c", "d"}) {
        test::runSync(controller.cacheImageAsset(QString::fromLatin1(name), encoded({3000, 100})));
        controller.pictures().requestImageDecode(QString::fromLatin1(name), 2000);
        test::runUntil([&] { return controller.pictures().cache().pendingDecodes.isEmpty(); });
    }
    ASSERT_TRUE(controller.pictures().wasEvictedRecently(QStringLiteral("da")));
    clock.wallMicros -= 3'600'000'000;
    clock.monoMillis += 4000;
    EXPECT_FALSE(controller.pictures().wasEvictedRecently(QStringLiteral("da")))
        << "a clock stepped back does not keep the picture blurred";
}

TEST_F(BoardPictures, AFailedSharpDecodeKeepsThePreview) {
    // The preview (1400 x 933, 5 MB) fits a 16 MB limit, the sharp decode (24 MB) does not.
    cache(QStringLiteral("a"), {3000, 2000});
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(16);
    decode(QStringLiteral("a"), 3000);
    QImageReader::setAllocationLimit(limit);
    EXPECT_FALSE(images().decodedImages.contains(QStringLiteral("a")));
    EXPECT_TRUE(images().decodedOrder.isEmpty());
    EXPECT_EQ(images().previewImages.value(QStringLiteral("a")).width(), 1400);
    decode(QStringLiteral("a"), 3000);
    EXPECT_TRUE(images().decodedImages.contains(QStringLiteral("a"))) << "the next paint retries";
}

// PDF-page pictures over a real PDF file, read through the asset reader.
struct PdfPictures : BoardPictures {
    QTemporaryDir dir;
    QString pdf = test::writeTestPdf(dir.filePath(QStringLiteral("doc.pdf")));
    int reads = 0;
    QList<qsizetype> inFlightAtRead;  // rasters in flight, the one being read included

    PdfPictures() {
        controller_.setAssetAccess(
            [this](QString) -> QCoro::Task<std::optional<QString>> {
                ++reads;
                inFlightAtRead.append(images().pdfRastersInFlight.size());
                const QString path = pdf;  // GCC 12 would move from a member named here
                co_return path;
            },
            [](QString, QByteArray) -> QCoro::Task<> { co_return; });
    }

    // An element of `rect` whose preview is `previewWidth` px wide.
    std::shared_ptr<ImageElement> page(const QString& id, QRectF rect, int previewWidth) {
        const QString asset = id + QStringLiteral(".png");
        cache(asset, {previewWidth, std::max(1, previewWidth / 2)}, "PNG");
        auto element = picture(id, rect, asset, QStringLiteral("doc.pdf"));
        controller_.currentPageElements().append(element);
        return element;
    }
    void schedule(const ImageElement& e, double zoom, QRectF visible) {
        controller_.setView(QPointF(0, 0), zoom);
        controller_.pictures().schedulePdfRaster(e, visible);
    }
    void render() {
        timers_.advance(kPdfRasterDebounce);
        test::runUntil([this] { return images().pdfRastersInFlight.isEmpty(); });
    }
    QSize rasterSize(const QString& id) const { return images().pdfRasters.value(id).image.size(); }
};

TEST_F(PdfPictures, RastersOnlyWhenShownSharperThanThePicture) {
    const auto e = page(QStringLiteral("p"), QRectF(0, 0, 1000, 500), 500);
    const QRectF all(-100, -100, 3000, 3000);
    schedule(*e, 0.525, all);  // exactly 1.05 x 500 px
    EXPECT_TRUE(images().pdfRasterQueue.isEmpty());
    schedule(*e, 0.5251, all);
    EXPECT_TRUE(images().pdfRasterQueue.contains(QStringLiteral("p")));
    render();
    EXPECT_TRUE(images().pdfRasters.contains(QStringLiteral("p")));
    schedule(*e, 0.5, all);
    EXPECT_FALSE(images().pdfRasters.contains(QStringLiteral("p"))) << "shown smaller: dropped";

    // Less than a unit of the element in view asks for nothing.
    schedule(*e, 2, QRectF(999.5, 0, 100, 100));
    EXPECT_TRUE(images().pdfRasterQueue.isEmpty());
}

TEST_F(PdfPictures, RasterSizesKeepTheLongerSideAtMost2200AndNeitherUnder16) {
    const auto wide = page(QStringLiteral("wide"), QRectF(0, 0, 5000, 1000), 500);
    const auto tiny = page(QStringLiteral("tiny"), QRectF(6000, 0, 10, 10), 4);
    const QRectF all(-100, -100, 8000, 3000);
    schedule(*wide, 1, all);
    schedule(*tiny, 1, all);
    render();
    EXPECT_EQ(rasterSize(QStringLiteral("wide")), QSize(2200, 440));
    EXPECT_EQ(rasterSize(QStringLiteral("tiny")), QSize(16, 16));
    EXPECT_EQ(pdfRasterPixelSize(PdfRasterRequest{{}, 0, {}, 100, 50, 2}, 1.5), QSize(300, 150));
}

TEST_F(PdfPictures, ARasterServesWithin25PercentOfItsZoomAndShowsThePage) {
    // The page is 400 x 200 pt, shown 1000 x 500: its red half starts at x = 500.
    const auto e = page(QStringLiteral("p"), QRectF(0, 0, 1000, 500), 500);
    schedule(*e, 2, QRectF(450, 200, 200, 100));
    render();
    const PdfPageRaster made = images().pdfRasters.value(QStringLiteral("p"));
    ASSERT_FALSE(made.image.isNull());
    EXPECT_EQ(made.zoom, 2);
    // The region is the view grown by 15 units: board x 435..665, so x = 500 is 65 / 230 in.
    const int redStart = int(std::ceil(made.image.width() * 65.0 / 230));
    EXPECT_EQ(made.image.pixel(redStart + 2, made.image.height() / 2), 0xFFFF0000u);
    EXPECT_EQ(made.image.pixel(redStart - 3, made.image.height() / 2), 0xFFFFFFFFu);

    schedule(*e, 2.4, QRectF(460, 210, 160, 80));
    EXPECT_TRUE(images().pdfRasterQueue.isEmpty()) << "0.4 / 2.4 < 0.25 and still covered";
    schedule(*e, 2, QRectF(300, 210, 160, 80));
    EXPECT_TRUE(images().pdfRasterQueue.contains(QStringLiteral("p"))) << "panned out of it";
    schedule(*e, 2.7, QRectF(460, 210, 160, 80));
    EXPECT_EQ(images().pdfRasterQueue.value(QStringLiteral("p")).zoom, 2.7) << "0.7 / 2.7 >= 0.25";
}

TEST_F(PdfPictures, ASeventhRasterEvictsTheOldestForAWhile) {
    QList<std::shared_ptr<ImageElement>> pages;
    for (int i = 0; i < 7; ++i) {
        pages.append(page(QStringLiteral("e%1").arg(i), QRectF(i * 200, 0, 100, 100), 10));
        schedule(*pages.last(), 1, QRectF(-10, -10, 2000, 200));
        render();
    }
    EXPECT_EQ(images().pdfRasterOrder, (QList<QString>{"e1", "e2", "e3", "e4", "e5", "e6"}));
    EXPECT_FALSE(images().pdfRasters.contains(QStringLiteral("e0")));
    schedule(*pages.first(), 1, QRectF(-10, -10, 2000, 200));
    EXPECT_TRUE(images().pdfRasterQueue.isEmpty());
    advanceMs(4000);
    schedule(*pages.first(), 1, QRectF(-10, -10, 2000, 200));
    EXPECT_TRUE(images().pdfRasterQueue.contains(QStringLiteral("e0")));
}

TEST_F(PdfPictures, ZoomStepsAreDebouncedIntoOneRenderPerElement) {
    const auto a = page(QStringLiteral("a"), QRectF(0, 0, 400, 200), 50);
    const auto b = page(QStringLiteral("b"), QRectF(500, 0, 400, 200), 50);
    for (int step = 0; step < 5; ++step) {
        for (const auto& e : {a, b}) {
            schedule(*e, 1 + step * 0.1, QRectF(-10, -10, 1000, 300));
        }
        timers_.advance(50ms);
    }
    timers_.advance(169ms);  // 219 ms after the last step
    EXPECT_EQ(reads, 0);
    timers_.advance(1ms);
    // The second may already be on its way when the first render was done before it was
    // awaited (a loaded machine).
    EXPECT_GE(reads, 1);
    test::runUntil([this] { return images().pdfRastersInFlight.isEmpty() && reads == 2; });
    test::runUntil([this] { return images().pdfRastersInFlight.isEmpty(); });
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(inFlightAtRead, (QList<qsizetype>{1, 1})) << "one request after another";
    EXPECT_EQ(images().pdfRasters.size(), 2);
    EXPECT_EQ(images().pdfRasters.value(QStringLiteral("a")).zoom, 1.4);
}

TEST_F(PdfPictures, ARotatedElementTakesTheViewIntoItsFrame) {
    // Turned by 90 degrees about its centre (200, 100): board (150..250, 50..150) shows its
    // middle 100 x 100 units unrotated as (150..250, 50..150) too, a view of 200 x 100
    // units becomes 100 x 200.
    const auto e = page(QStringLiteral("r"), QRectF(0, 0, 400, 200), 50);
    e->rotation = 90;
    schedule(*e, 2, QRectF(100, 50, 200, 100));
    const PdfRasterRequest request = images().pdfRasterQueue.value(QStringLiteral("r"));
    // In the frame the view is (150..250, 0..200) clipped to the element, grown by 15.
    EXPECT_NEAR(request.regionWidth, 130, 1e-6);
    EXPECT_NEAR(request.regionHeight, 200, 1e-6);
}

TEST_F(PdfPictures, WorkFinishingAfterDisposeNotifiesNobody) {
    const auto e = page(QStringLiteral("p"), QRectF(0, 0, 1000, 500), 500);
    cache(QStringLiteral("sharp"), {3000, 100});
    schedule(*e, 2, QRectF(0, 0, 400, 300));
    int notified = 0;
    QObject::connect(&controller_, &Notifier::changed, [&] { ++notified; });
    // Both workers held, so neither the raster nor the decode can end (and notify) before the
    // dispose, however the threads are scheduled.
    auto pdfWorker = std::make_unique<test::HeldWorkers>(&pdfRenderPool());
    auto workers = std::make_unique<test::HeldWorkers>();
    timers_.advance(kPdfRasterDebounce);
    controller_.pictures().requestImageDecode(QStringLiteral("sharp"), 2000);
    ASSERT_FALSE(images().pdfRastersInFlight.isEmpty());
    ASSERT_FALSE(images().pendingDecodes.isEmpty());
    controller_.dispose();
    pdfWorker.reset();
    workers.reset();
    test::finishPoolWork();
    EXPECT_EQ(notified, 0);
}

// A board's services owned apart from it, as the program's outlive each board screen.
struct OwnedServices {
    test::ManualClock clock;
    test::ManualTimerSource timers{clock};
    EditorSettings settings;
    LifeToken life;
};

TEST_F(PdfPictures, WorkComingBackAfterTheBoardOrItsServicesEndedTouchesNothing) {
    for (const bool servicesFirst : {false, true}) {
        SCOPED_TRACE(servicesFirst ? "the services' owner gone first" : "the board disposed");
        auto services = std::make_unique<OwnedServices>();
        // Held as a save still running would hold it.
        auto board = std::make_shared<BoardController>(EditorEnvironment{
            services->clock, services->timers, services->settings, services->life.watch()});
        board->setAssetAccess(
            [this](QString) -> QCoro::Task<std::optional<QString>> {
                const QString path = pdf;
                co_return path;
            },
            [](QString, QByteArray) -> QCoro::Task<> { co_return; });
        const BoardImageCache& cached = board->pictures().cache();
        test::runSync(board->cacheImageAsset(QStringLiteral("page"), encoded({50, 25}, "PNG")));
        test::runSync(board->cacheImageAsset(QStringLiteral("sharp"), encoded({3000, 100})));
        const auto shown = picture(QStringLiteral("p"), QRectF(0, 0, 1000, 500),
                                   QStringLiteral("page"), QStringLiteral("doc.pdf"));
        board->currentPageElements().append(shown);
        board->setView(QPointF(0, 0), 2);
        board->pictures().schedulePdfRaster(*shown, QRectF(0, 0, 400, 300));

        int notified = 0;
        QObject::connect(board.get(), &Notifier::changed, [&] { ++notified; });
        const test::CapturedErrors errors;
        // Every worker held: a raster, a sharp decode and a preview decode are all in flight
        // when the board or its services end, however the threads are scheduled.
        auto pdfWorker = std::make_unique<test::HeldWorkers>(&pdfRenderPool());
        auto workers = std::make_unique<test::HeldWorkers>();
        services->timers.advance(kPdfRasterDebounce);
        board->pictures().requestImageDecode(QStringLiteral("sharp"), 2000);
        QCoro::Task<> preview = board->cacheImageAsset(QStringLiteral("late"), encoded({300, 200}));
        ASSERT_FALSE(cached.pdfRastersInFlight.isEmpty());
        ASSERT_FALSE(cached.pendingDecodes.isEmpty());

        if (servicesFirst) {
            services.reset();
        } else {
            board->dispose();
        }
        pdfWorker.reset();
        workers.reset();
        test::finishPoolWork();

        EXPECT_EQ(notified, 0);
        EXPECT_EQ(errors.messages(), QStringList());
        EXPECT_FALSE(cached.previewImages.contains(QStringLiteral("late")));
        EXPECT_FALSE(cached.decodedImages.contains(QStringLiteral("sharp")));
        EXPECT_TRUE(cached.pdfRasters.isEmpty());
        board.reset();  // its end touches no service that has gone
    }
}

TEST_F(PdfPictures, OnlyOnScreenPaintsAskForDecodesAndRasters) {
    cache(QStringLiteral("photo"), {3000, 1500});
    controller_.currentPageElements().append(
        picture(QStringLiteral("photo"), QRectF(0, 0, 400, 200), QStringLiteral("photo")));
    page(QStringLiteral("p"), QRectF(50, 50, 100, 50), 50);
    controller_.setViewport(QSizeF(800, 600));
    controller_.setView(QPointF(0, 0), 4);
    const QRectF before = controller_.pictures().visibleRect();
    const PageContent& content = controller_.currentPageContent();

    EXPECT_TRUE(
        captureViewportSnapshot(QRectF(0, 0, 200, 150), content, controller_.paint(), images()));
    EXPECT_TRUE(test::runSync(controller_.sampleBoardColor(QPointF(100, 100))));
    EXPECT_TRUE(images().pendingDecodes.isEmpty());
    EXPECT_TRUE(images().pdfRasterQueue.isEmpty());
    EXPECT_EQ(controller_.pictures().visibleRect(), before);

    QImage screen(800, 600, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&screen);
    const BoardLayerResult result =
        paintBoardLayer(painter, QSizeF(800, 600), content, controller_.paint(), images(),
                        clock_.monotonicMillis() + 10'000);
    painter.end();
    controller_.pictures().applyPaintReport(result);
    EXPECT_EQ(controller_.pictures().visibleRect(), QRectF(0, 0, 200, 150));
    EXPECT_TRUE(images().pendingDecodes.contains(QStringLiteral("photo")));
    EXPECT_TRUE(images().pdfRasterQueue.contains(QStringLiteral("p")));
    waitForDecodes();
}

TEST_F(PdfPictures, TheCanvasAsksForWhatItsPaintsShowFromTilesOrDirectly) {
    cache(QStringLiteral("photo"), {3000, 1500});
    controller_.currentPageElements().append(
        picture(QStringLiteral("photo"), QRectF(0, 0, 800, 400), QStringLiteral("photo")));
    page(QStringLiteral("p"), QRectF(0, 0, 100, 50), 50);
    PenSettings pen;
    BoardCanvas canvas(sharedController_, pen);
    canvas.resize(400, 300);
    canvas.show();
    controller_.setView(QPointF(0, 0), 2);
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "painted directly" : "from tiles");
        controller_.setSelection({},
                                 selected ? QSet<QString>{QStringLiteral("p")} : QSet<QString>{});
        controller_.pictures().removeDecodedImage(QStringLiteral("photo"));
        controller_.pictures().removePdfRaster(QStringLiteral("p"));
        controller_.notifyIfAlive(allTopics);
        canvas.grab();
        EXPECT_EQ(controller_.pictures().visibleRect(), QRectF(0, 0, 200, 150));
        EXPECT_TRUE(images().pendingDecodes.contains(QStringLiteral("photo")));
        EXPECT_TRUE(images().pdfRasterQueue.contains(QStringLiteral("p")));
        waitForDecodes();
        render();
        EXPECT_TRUE(images().pdfRasters.contains(QStringLiteral("p")));
        canvas.tiles().waitForTiles();
    }
}

// An equation is typeset in the default black: on dark paper it is drawn light, as dark ink
// is, while a dark photo keeps its colours; on white paper both stay black. The language
// changes nothing.
TEST_F(BoardPictures, AnEquationTurnsLightOnDarkPaperWhileAPhotoKeepsItsColours) {
    const QString formula = QStringLiteral("eq_1.png"), photo = QStringLiteral("photo.png");
    test::runSync(controller_.cacheImageAsset(formula, test::blackBlockPng(true)));
    test::runSync(controller_.cacheImageAsset(photo, test::blackBlockPng(false)));
    controller_.currentPageElements().append(std::make_shared<ImageElement>(
        QStringLiteral("eq"), 20, 20, 120, 40, formula, QStringLiteral("x^2"), 360, 120, false, 0,
        std::nullopt, std::nullopt, QStringLiteral("x^2")));
    controller_.currentPageElements().append(
        picture(QStringLiteral("photo"), QRectF(180, 20, 120, 40), photo));
    PenSettings pen;
    BoardCanvas canvas(sharedController_, pen);
    canvas.resize(320, 80);
    canvas.show();
    controller_.setView(QPointF(0, 0), 1);
    const auto isLight = [](QColor c) { return std::min({c.red(), c.green(), c.blue()}) > 200; };
    const auto isBlack = [](QColor c) { return std::max({c.red(), c.green(), c.blue()}) < 60; };
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        for (const Argb paper : {Argb(0xFF263238), Argb(0xFFFFFFFF)}) {  // "رمادي داكن", white
            SCOPED_TRACE(testing::Message() << "paper " << std::hex << paper);
            controller_.setPaperColor(paper);
            canvas.grab();
            canvas.tiles().waitForTiles();
            waitForDecodes();
            const QImage shown = canvas.grab().toImage();
            const QColor ink = shown.pixelColor(80, 40);
            EXPECT_TRUE(isDarkColor(paper) ? isLight(ink) : isBlack(ink))
                << ink.name().toStdString();
            EXPECT_EQ(shown.pixelColor(24, 24).rgb(), QColor::fromRgba(paper).rgb())
                << "the paper shows around the formula";
            EXPECT_TRUE(isBlack(shown.pixelColor(186, 24))) << "the photo's own black";
            EXPECT_TRUE(isBlack(shown.pixelColor(240, 40)));
        }
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

TEST_F(BoardPictures, AnEyedropperPressWithoutAViewportOnlyDisarms) {
    PenSettings pen;
    CanvasPointerRouter router(controller_, pen);
    int picked = 0;
    QObject::connect(&controller_, &BoardController::colourPicked, [&] { ++picked; });
    const Argb ink = controller_.presets().at(BoardTool::pen).colour;
    controller_.setEyedropperArmed(true);
    CanvasPointerEvent press;
    press.position = QPointF(10, 10);
    press.buttons = primaryButton;
    router.onCanvasPointerDown(press);
    EXPECT_FALSE(controller_.eyedropperArmed());
    EXPECT_EQ(picked, 0);
    EXPECT_EQ(controller_.presets().at(BoardTool::pen).colour, ink);

    controller_.setViewport(QSizeF(100, 100));
    controller_.setEyedropperArmed(true);
    router.onCanvasPointerDown(press);
    EXPECT_FALSE(controller_.eyedropperArmed());
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(controller_.presets().at(BoardTool::pen).colour, Argb(0xFFFFFFFF)) << "the paper";
}

}  // namespace
}  // namespace velnor
