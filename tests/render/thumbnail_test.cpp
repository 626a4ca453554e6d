#include "render/thumbnail.h"

#include "model/page_content.h"
#include "render/board_painter.h"
#include "render/text_layout.h"
#include "support/elements.h"
#include "support/strokes.h"

#include <QPainter>

#include <QCoreApplication>
#include <QImage>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace velnor {
namespace {

StrokePtr ballpointDot(double x, double y, double width, Argb color = 0xFF000000) {
    auto s = std::make_shared<Stroke>();
    s->id = QStringLiteral("1");
    s->color = color;
    s->width = width;
    s->style = StrokeStyle::ballpoint;
    s->points = {StrokePoint{x, y, 1.0}};
    return s;
}

QImage decode(const std::optional<QByteArray>& png) {
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

bool onlyPaper(const QImage& image, QRgb paper) {
    for (int y = 0; y < image.height(); y += 5) {
        for (int x = 0; x < image.width(); x += 5) {
            if (image.pixel(x, y) != paper) {
                return false;
            }
        }
    }
    return true;
}

TEST(Thumbnail, ASmallStrokeIsEnlargedAndCentredOnThePaper) {
    // Drawn width 6: bounds 12 + 48 = 60 units high, so the scale is 300 / 60 = 5.
    const QImage image = decode(renderThumbnail({}, {}, 0xFFFFF8E1, {ballpointDot(1000, 2000, 6)}));
    ASSERT_EQ(image.size(), QSize(480, 300));
    EXPECT_EQ(image.pixel(0, 0), QColor(0xFFFFF8E1).rgba()) << "the corner shows the paper";
    EXPECT_EQ(qGray(image.pixel(240, 150)), 0) << "the dot sits in the middle";
    EXPECT_LT(qGray(image.pixel(240 + 12, 150)), 60) << "about 15 pixels in radius";
    EXPECT_EQ(image.pixel(240 + 20, 150), QColor(0xFFFFF8E1).rgba());
}

// The home card's picture of a page is the board's own drawing of it at that scale: notes,
// tables, shapes, texts, pictures and ink alike, on dark paper too.
TEST(Thumbnail, ShowsThePageAsTheBoardPaintsIt) {
    auto note = std::make_shared<StickyNote>();
    note->id = QStringLiteral("n");
    note->text = QStringLiteral("ملاحظة");
    note->width = 220;
    note->height = 160;
    auto table = std::make_shared<TableElement>(
        QList<QStringList>{{QStringLiteral("a"), QStringLiteral("b")}}, QList<double>{90, 90},
        QList<double>{60}, QStringLiteral("t"), 260, 0);
    auto shape = test::shapeAt("s", QRectF(0, 200, 160, 100));
    shape->fill = 0xFF43A047;
    auto text = std::make_shared<TextElement>();
    text->id = QStringLiteral("x");
    text->text = QStringLiteral("Velnor");
    text->x = 200;
    text->y = 220;
    text->width = 200;
    text->height = 50;
    auto picture = std::make_shared<ImageElement>(QStringLiteral("p"), 480, 120, 120, 90,
                                                  QStringLiteral("p.png"), QString(), 4, 3);
    QImage red(4, 3, QImage::Format_ARGB32_Premultiplied);
    red.fill(QColor::fromRgba(0xFFE53935));
    const QHash<QString, QImage> previews{{QStringLiteral("p.png"), red}};
    const QList<ElementPtr> elements{picture, text, shape, table, note};
    const QList<StrokePtr> strokes{ballpointDot(500, 40, 8), ballpointDot(100, 330, 5)};

    for (const Argb paper : {Argb(0xFFFFFFFF), Argb(0xFF263238)}) {
        SCOPED_TRACE(paper);
        const QImage thumbnail = decode(renderThumbnail(elements, previews, paper, strokes));
        ASSERT_EQ(thumbnail.size(), QSize(thumbnailWidth, thumbnailHeight));

        // The board at the thumbnail's fit, showing the same area.
        const QRectF b =
            pageContentBounds(elements, {strokes.constData(), std::size_t(strokes.size())})
                ->adjusted(-24, -24, 24, 24);
        const double scale = std::min(thumbnailWidth / b.width(), thumbnailHeight / b.height());
        PageContent page;
        strokeListAddAll(page.strokes, strokes);
        page.elements = elements;
        BoardPaintState view;
        view.paperColour = paper;
        view.zoom = scale;
        view.panOffset = QPointF(thumbnailWidth / 2.0 - b.center().x() * scale,
                                 thumbnailHeight / 2.0 - b.center().y() * scale);
        view.viewportSize = QSizeF(thumbnailWidth, thumbnailHeight);
        BoardImageCache images;
        images.previewImages = previews;
        QImage board(thumbnailWidth, thumbnailHeight, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&board);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            paintBoardLayer(p, view.viewportSize, page, view, images, 1'000'000);
        }
        int worst = 0;
        for (int y = 0; y < board.height(); ++y) {
            for (int x = 0; x < board.width(); ++x) {
                const QRgb a = thumbnail.pixel(x, y), c = board.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(c)),
                                  std::abs(qGreen(a) - qGreen(c)), std::abs(qBlue(a) - qBlue(c))});
            }
        }
        EXPECT_LE(worst, 2);
    }
}

// A long column of writing is shown as a page of it would be: its top, a portrait page high,
// filling the height, not the whole column shrunk to a sliver.
TEST(Thumbnail, TallContentShowsItsTopFittedAsAPage) {
    struct Ink {
        double across = 0;  // the ink across the middle row, by how much of each pixel it covers
        double centre = 0;
        int top = thumbnailHeight;
    };
    const auto inkOf = [](double length) {
        const StrokePtr column =
            test::line(QStringLiteral("c"), QPointF(0, 0), QPointF(0, length), 10);
        const QImage image = decode(renderThumbnail({}, {}, 0xFFFFFFFF, {column}));
        EXPECT_EQ(image.size(), QSize(thumbnailWidth, thumbnailHeight));
        Ink ink;
        double moment = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const double cover = (255 - qGray(image.pixel(x, y))) / 255.0;
                if (cover > 0.5) {
                    ink.top = std::min(ink.top, y);
                }
                if (y == thumbnailHeight / 2) {
                    ink.across += cover;
                    moment += cover * (x + 0.5);
                }
            }
        }
        ink.centre = ink.across > 0 ? moment / ink.across : 0;
        return ink;
    };
    // A piece whose bounds, with their margin, are a portrait page: fitted whole.
    const StrokePtr probe = test::line(QStringLiteral("p"), QPointF(0, 0), QPointF(0, 0), 10);
    const double width = pageContentBounds({}, {&probe, 1})->width() + 48;
    const Ink page = inkOf(width * thumbnailPageRatio - width);
    const Ink tall = inkOf(6000);
    ASSERT_GT(page.across, 20) << "a page of it is ink a good part of the width";
    // Ink drawn along a longer line is a little thinner; shrunk whole it would be a pixel.
    EXPECT_NEAR(tall.across, page.across, page.across / 10) << "as wide as a page-high piece";
    EXPECT_NEAR(tall.centre, thumbnailWidth / 2.0, 0.5) << "centred";
    EXPECT_EQ(tall.top, page.top) << "its top shows, below the margin";
}

TEST(Thumbnail, EmptyPagesAndContentThatDrawsNothing) {
    EXPECT_EQ(renderThumbnail({}, {}, 0xFFFFFFFF, {}), std::nullopt);

    auto note = std::make_shared<StickyNote>();
    note->id = QStringLiteral("st");
    note->height = 176;
    auto picture = std::make_shared<ImageElement>(QStringLiteral("el"), 500, 0, 100, 100,
                                                  QStringLiteral("p.png"), QString(), 1, 1);
    const QImage image = decode(renderThumbnail({note, picture}, {}, 0xFFFFFFFF, {}));
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(onlyPaper(image, QColor(Qt::white).rgba()))
        << "an empty note and a picture without preview leave only paper";
}

TEST(Thumbnail, InkOnDarkPaperIsDrawnAsOnTheBoard) {
    const QImage image = decode(renderThumbnail({}, {}, 0xFF212121, {ballpointDot(0, 0, 6)}));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(qGray(image.pixel(240, 150)), 200) << "black ink turns light on dark paper";
}

TEST(Thumbnail, PicturesAreDrawnFromTheirPreviews) {
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    auto picture = std::make_shared<ImageElement>(QStringLiteral("el"), 0, 0, 100, 100,
                                                  QStringLiteral("p.png"), QString(), 10, 10);
    const QImage image =
        decode(renderThumbnail({picture}, {{QStringLiteral("p.png"), red}}, 0xFFFFFFFF, {}));
    EXPECT_EQ(image.pixel(240, 150), QColor(Qt::red).rgba());
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

// Off the UI thread or on it, a thumbnail has the same bytes, text of every kind included:
// the worker lays it out afresh, in the fonts the resolver gave on the calling thread. The
// future is waited on, never slept for.
TEST(Thumbnail, OffThreadGivesTheSameBytes) {
    std::atomic_bool askedOffThread = false;
    setFontResolver([&askedOffThread](const QString& family) -> std::optional<QString> {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            askedOffThread = true;
        }
        if (family == u"Web") {
            return QStringLiteral("DejaVu Sans Mono");
        }
        return std::nullopt;
    });
    auto shape = std::make_shared<ShapeElement>();
    shape->id = QStringLiteral("sh");
    shape->width = 300;
    shape->height = 200;
    shape->fill = 0xFF90CAF9;
    auto labelled = std::make_shared<ShapeElement>(*shape);
    labelled->text = QStringLiteral("label");
    auto note = std::make_shared<StickyNote>();
    note->id = QStringLiteral("st");
    note->text = QStringLiteral("مرحبا");
    auto box = std::make_shared<TextElement>();
    box->id = QStringLiteral("tx");
    box->x = 40;
    box->y = 220;
    box->text = QStringLiteral("Web font, خط");
    box->fontFamily = QStringLiteral("Web");
    auto table = std::make_shared<TableElement>(
        QList<QStringList>{{QStringLiteral("a"), QStringLiteral("ب")}}, QList<double>{80, 80},
        QList<double>{40}, QStringLiteral("tb"), 20, 300);
    auto marker = ballpointDot(120, 80, 8, 0x80FFEB3B);
    std::const_pointer_cast<Stroke>(marker)->style = StrokeStyle::marker;
    const struct {
        const char* name;
        QList<ElementPtr> elements;
        QList<StrokePtr> strokes;
    } rows[] = {
        {"inkAndAHighlighterOnAWorker",
         {},
         {ballpointDot(0, 0, 6), marker, ballpointDot(300, 200, 4)}},
        {"aShapeUnderInk", {shape}, {ballpointDot(50, 50, 6), marker}},
        {"textOfEveryKindOnAWorker", {note, labelled, box, table}, {ballpointDot(10, 10, 6)}},
        {"anEmptyPage", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFuture<std::optional<QByteArray>> future =
            renderThumbnailOffThread(row.elements, {}, 0xFFFFFFFF, row.strokes);
        future.waitForFinished();
        EXPECT_EQ(future.result(), renderThumbnail(row.elements, {}, 0xFFFFFFFF, row.strokes));
    }
    EXPECT_FALSE(askedOffThread) << "the resolver belongs to the UI thread";
    // The web font is really used: the same box in the built-in font differs.
    auto builtIn = std::make_shared<TextElement>(*box);
    builtIn->fontFamily = QStringLiteral("Default");
    EXPECT_NE(renderThumbnail({box}, {}, 0xFFFFFFFF, {}),
              renderThumbnail({builtIn}, {}, 0xFFFFFFFF, {}));
    setFontResolver({});
}

}  // namespace
}  // namespace velnor
