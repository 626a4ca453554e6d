/*
 * Exports small boards as images and checks the outcome by size, by single pixels or byte for
 * byte. Builders assemble a board document and a reader that serves assets from memory, and
 * runSync waits for the export's coroutines. An export either runs in one call to the PNG, or in
 * steps: the page is prepared with its assets decoded, then drawn, then encoded, which lets a test
 * look at the state in between. Pixel probes rest on one mapping: the content's bounds grow by a
 * margin of 40 and are then scaled, by 2 for small content. The release checks read a shared count
 * of live decoded pictures and expect it to start from and return to zero.
 */
#include "render/page_export.h"

#include "render/render_test_support.h"
#include "render/stroke_painting.h"
#include "render/templates.h"
#include "render/text_layout.h"
#include "render/thumbnail.h"
#include "support/run_sync.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

constexpr QRgb kRed = 0xFFFF0000;

// Gives the bytes of a one-colour PNG. A QImage built from a size has undefined pixels, so the
// fill has to come before the save. PNG is lossless, which is why tests can compare an opaque
// picture's colour exactly after it has been encoded and decoded again.
QByteArray pngOf(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(colour));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Assets from a map; a name it lacks is missing.
ExportAssetReader readerOf(QHash<QString, QByteArray> assets) {
    // The map is captured by value, but in a coroutine lambda the capture lives in the closure,
    // not in the coroutine's frame. The reader must therefore outlive every task it hands out. The
    // name is a by-value parameter, so it does live in the frame.
    return [assets](QString name) -> QCoro::Task<std::optional<QByteArray>> {
        if (!assets.contains(name)) {
            co_return std::nullopt;
        }
        co_return assets.value(name);
    };
}

std::shared_ptr<ImageElement> picture(QRectF r, const char* asset) {
    return std::make_shared<ImageElement>(QStringLiteral("p"), r.x(), r.y(), r.width(), r.height(),
                                          QString::fromLatin1(asset), QString(), 10, 10);
}

// The outline has width 0 and the fill's colour, so it adds nothing to the bounds: a 100 x 50
// shape counts as exactly 100 x 50 in the size tests.
std::shared_ptr<ShapeElement> filledShape(QRectF r, Argb fill) {
    auto s = std::make_shared<ShapeElement>();
    s->id = QStringLiteral("s");
    s->x = r.x();
    s->y = r.y();
    s->width = r.width();
    s->height = r.height();
    s->fill = fill;
    s->stroke = fill;
    s->strokeWidth = 0;
    return s;
}

// A stroke of a single point. Every dot carries the same id, so a board built from several dots
// holds strokes with equal ids; a test that needs distinct ids has to build its strokes itself.
StrokePtr inkDot(double x, double y, double width, StrokeStyle style = StrokeStyle::ballpoint,
                 Argb colour = 0xFF000000) {
    auto s = std::make_shared<Stroke>();
    s->id = QStringLiteral("1700000000000001");
    s->color = colour;
    s->width = width;
    s->style = style;
    s->points = {StrokePoint{x, y, 1.0}};
    return s;
}

// The lists are taken by value and moved in, but their entries are shared pointers. An element the
// test still holds is the very one on the board, so changing it afterwards changes the board too.
BoardDocument boardOf(QList<ElementPtr> elements, QList<StrokePtr> strokes = {},
                      const char* background = "plain", Argb paper = 0xFFFFFFFF) {
    BoardDocument d;
    d.id = QStringLiteral("b1");
    d.elements = std::move(elements);
    d.strokes = std::move(strokes);
    d.background = QString::fromLatin1(background);
    d.paper = paper;
    return d;
}

// Runs the whole export, PNG encoding included, and blocks until it is finished. Assets default to
// none, so a picture then counts as missing.
std::optional<PageImage> exportPage(const BoardDocument& d, int index = 0,
                                    QHash<QString, QByteArray> assets = {}) {
    return runSync(renderPageToPng(d, readerOf(std::move(assets)), index));
}

QImage decoded(const std::optional<PageImage>& page) {
    // No page becomes a null image, so a failed export shows up as a wrong size instead of
    // dereferencing an empty optional. Tests assert the size before they read pixels.
    return page ? QImage::fromData(page->pngBytes, "PNG") : QImage();
}

// The page's image as the export draws it, without the PNG in between.
QImage drawn(const BoardDocument& d, QHash<QString, QByteArray> assets = {}) {
    return runSync(renderPageImage(d, readerOf(std::move(assets)), 0)).value_or(QImage());
}

// The pixel of board point (x, y) on a page whose bounds start at `origin` (content corner
// less the margin) at scale s.
QRgb at(const QImage& image, QPointF origin, double s, double x, double y) {
    // With origin (-40, -40) and s = 2, board point (100, 48) is pixel (280, 176). The casts cut
    // off the fraction, which picks the pixel containing the point as long as it lies right of and
    // below the origin.
    return image.pixel(int((x - origin.x()) * s), int((y - origin.y()) * s));
}

// Expected sizes are (content + 2 x 40) x scale. For 100 x 50 that is 180 x 130, doubled to 360 x
// 260. For 10000 x 500 the width of 10080 would pass 3000 px, so the scale drops to 3000 / 10080,
// about 0.298, and the height of 580 becomes 172.6, rounded to 173.
TEST(PageExport, SizeFollowsTheContentTheMarginAndTheScaleLimits) {
    struct Case {
        const char* name;
        BoardDocument board;
        QSize expected;
    };
    // One point of width 0 has no extent at all, so only the margin gives this page a size.
    auto pointStroke = inkDot(5, 5, 0);
    const Case cases[] = {
        {"100 x 50 at twice its size", boardOf({filledShape({0, 0, 100, 50}, kRed)}), {360, 260}},
        {"10000 x 500 held to 3000 px",
         boardOf({filledShape({0, 0, 10000, 500}, kRed)}),
         {3000, 173}},
        {"a rotated shape counts with its rotated bounds",
         boardOf({[] {
             // Turned by 90 degrees, 100 x 50 occupies 50 x 100, so the page is (50 + 80) x 2 =
             // 260 wide and (100 + 80) x 2 = 360 high. The unrotated rectangle would give 360 x
             // 260.
             auto s = filledShape({0, 0, 100, 50}, kRed);
             s->rotation = 90;
             return s;
         }()}),
         {260, 360}},
        {"one point-sized stroke", boardOf({}, {pointStroke}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PageImage> page = exportPage(c.board);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(decoded(page).size(), QSize(page->pixelWidth, page->pixelHeight))
            << "the PNG has the size it reports";
        // An empty expected size marks the case without an exact figure; it only has to reach 2 px
        // each way.
        if (c.expected.isEmpty()) {
            EXPECT_GE(page->pixelWidth, 2);
            EXPECT_GE(page->pixelHeight, 2);
        } else {
            EXPECT_EQ(QSize(page->pixelWidth, page->pixelHeight), c.expected);
        }
    }
}

// Index 0 is the document's own content and index n is pages[n - 1]. An index out of range, below
// or above, falls back to the first page, whereas a page that exists but is empty gives no image.
TEST(PageExport, PagesByIndexAndEmptyPages) {
    BoardDocument d = boardOf({filledShape({0, 0, 100, 100}, 0xFFFF0000)});
    d.pages = {BoardPage{{}, {filledShape({0, 0, 100, 100}, 0xFF0000FF)}}, BoardPage{}};
    struct Case {
        int index;
        QRgb centre;  // 0: null
    };
    const Case cases[] = {{0, 0xFFFF0000}, {1, 0xFF0000FF},  {2, 0},
                          {3, 0xFFFF0000}, {-1, 0xFFFF0000}, {99, 0xFFFF0000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const std::optional<PageImage> page = exportPage(d, c.index);
        if (c.centre == 0) {
            EXPECT_FALSE(page.has_value()) << "an empty page gives nothing";
            continue;
        }
        const QImage image = decoded(page);
        ASSERT_EQ(image.size(), QSize(360, 360));
        // Pixel 180 is board coordinate 180 / 2 - 40 = 50, the middle of the 100 x 100 shape.
        EXPECT_EQ(image.pixel(180, 180), c.centre);
    }
    // Compares pointers: the page handed out shares its elements with the document instead of
    // cloning them.
    EXPECT_EQ(pageAtIndex(d, 1).elements.constFirst(), d.pages[0].elements.constFirst());

    auto note = std::make_shared<StickyNote>();
    note->id = QStringLiteral("n");
    EXPECT_TRUE(exportPage(boardOf({note})).has_value()) << "an empty note still is content";
}

TEST(PageExport, TemplatesPapersAndPictures) {
    // A picture whose asset is missing bounds the page to (-40,-40)-(440,440) at s = 2 and
    // draws nothing.
    const QPointF origin(-40, -40);
    const auto frame = picture({0, 0, 400, 400}, "missing.png");
    // The colour a translucent line leaves on opaque paper, in integer arithmetic. For red 0x21 at
    // alpha 0x55 over white: 255 + (33 - 255) x 85 / 255 = 255 - 74 = 181. Multiplying before
    // dividing matters, since a / 255 alone would be 0 for any alpha below 255.
    const auto blend = [](Argb line, Argb paper) {
        const int a = qAlpha(line);
        return test::Rgb{qRed(paper) + (qRed(line) - qRed(paper)) * a / 255,
                         qGreen(paper) + (qGreen(line) - qGreen(paper)) * a / 255,
                         qBlue(paper) + (qBlue(line) - qBlue(paper)) * a / 255};
    };
    // Ruled lines at y = 48 cover rows 175 and 176 (2.4 px wide about row boundary 176).
    struct RuledCase {
        const char* name;
        Argb paper;
        Argb line;
    };
    const RuledCase ruled[] = {{"light paper", 0xFFFFFFFF, 0x552196F3},
                               {"dark paper", 0xFF121212, 0x40FFFFFF}};
    for (const RuledCase& c : ruled) {
        SCOPED_TRACE(c.name);
        const QImage image = drawn(boardOf({frame}, {}, "ruled", c.paper));
        ASSERT_EQ(image.size(), QSize(960, 960));
        // The small tolerance absorbs rounding differences between this formula and the painter's
        // own blending.
        EXPECT_LE(test::channelDistance(test::rgbAt(image, 300, 175), blend(c.line, c.paper)), 3);
        EXPECT_EQ(test::rgbAt(image, 300, 176), test::rgbAt(image, 300, 175));
        // Row 150 is board y = 150 / 2 - 40 = 35, well clear of the lines at 0 and 48, so it must
        // be exactly the paper.
        EXPECT_EQ(test::rgbAt(image, 300, 150), test::rgbOf(c.paper)) << "between the lines";
        EXPECT_LE(test::channelDistance(test::rgbAt(image, 300, 80), blend(c.line, c.paper)), 3)
            << "the line at y = 0 (row 80) starts the loop";
    }

    // Dots: radius 1.4 every 40, none when the page spans more than 300000 positions.
    const QImage dots = drawn(boardOf({frame}, {}, "dots"));
    // Board point (40, 40) is the centre of a dot, and (60, 60) lies midway between four of them.
    EXPECT_NE(at(dots, origin, 2, 40, 40), 0xFFFFFFFF);
    EXPECT_EQ(at(dots, origin, 2, 60, 60), 0xFFFFFFFF);
    // With the margin the page spans 25080 x 20080. Divided by 40 that is 627 x 502 = 314754
    // positions, just over the limit of 300000.
    const auto wide = picture({0, 0, 25000, 20000}, "missing.png");  // 627 × 502 positions
    const QImage noDots = drawn(boardOf({wide}, {}, "dots"));
    ASSERT_FALSE(noDots.isNull());
    EXPECT_EQ(noDots.pixel(noDots.width() / 2, noDots.height() / 2), 0xFFFFFFFF);
    EXPECT_EQ(noDots.pixel(40, 40), 0xFFFFFFFF);

    // A picture over the ruled template hides its lines; a missing one leaves paper and the
    // rest is still drawn.
    const QHash<QString, QByteArray> assets{{QStringLiteral("red.png"), pngOf({30, 30}, kRed)}};
    const QImage mixed = drawn(boardOf({frame, picture({0, 0, 200, 100}, "red.png"),
                                        picture({200, 200, 200, 200}, "gone")},
                                       {inkDot(300, 100, 20)}, "ruled"),
                               assets);
    ASSERT_EQ(mixed.size(), QSize(960, 960));
    // The point (100, 48) lies on a ruled line, so pure red proves that the line is beneath the
    // picture. The next probe, y = 230, avoids the lines at 192 and 240, so white there means that
    // nothing was drawn in the missing picture's rectangle.
    EXPECT_EQ(at(mixed, origin, 2, 100, 48), kRed) << "the template lies under the picture";
    EXPECT_EQ(at(mixed, origin, 2, 300, 230), 0xFFFFFFFF) << "a missing picture leaves paper";
    EXPECT_EQ(qGray(at(mixed, origin, 2, 300, 100)), 0) << "the stroke is drawn";
}

// Stacks one opaque item of each kind over a single pixel and takes them away from the top down.
// Whatever colour appears next names the kind directly beneath, so the steps establish the order
// table, text, stroke, shape, connector, picture.
TEST(PageExport, KindsAreDrawnInTheirFixedOrder) {
    // Every kind covers the board point P = (200, 200); the missing picture "frame" keeps the
    // bounds the same whatever is removed.
    const QPointF origin(-40, -40);
    auto text = std::make_shared<TextElement>();
    text->id = QStringLiteral("t");
    text->text = QStringLiteral("HHH");
    text->fontSize = 160;
    text->color = 0xFFFF00FF;
    text->x = 60;
    text->y = 100;
    const ElementPtr frame = picture({0, 0, 400, 400}, "missing.png");
    // Find a point inside a glyph near P, where the text alone is fully its colour.
    const QImage alone = decoded(exportPage(boardOf({frame, text})));
    ASSERT_EQ(alone.size(), QSize(960, 960));
    QPoint probe(-1, -1);
    for (int y = 380; y < 520 && probe.x() < 0; ++y) {
        for (int x = 200; x < 760; ++x) {
            // An exact match skips the glyph's antialiased edges, where paper is mixed into the
            // colour. The break leaves only the inner loop; the outer one stops because probe.x()
            // is no longer negative.
            if (alone.pixel(x, y) == 0xFFFF00FF) {
                probe = {x, y};
                break;
            }
        }
    }
    ASSERT_GE(probe.x(), 0) << "the text covers some pixel near P";
    // Turns the pixel row back into a board y, for example row 400 into 400 / 2 - 40 = 160. The
    // connector and the stroke are laid along this height, and at widths 40 and 30 they cover the
    // probe wherever in the search range it was found.
    const double py = probe.y() / 2.0 + origin.y();

    const ElementPtr shown = picture({0, 0, 400, 400}, "red.png");
    auto connector = std::make_shared<ConnectorElement>(
        QStringLiteral("c"), ConnectorEnd{0, py}, ConnectorEnd{400, py}, ConnectorStyle::straight,
        false, 0xFF00C000, 40.0);
    const ElementPtr shape = filledShape({20, 20, 360, 360}, 0xFF0000FF);
    auto line = std::make_shared<Stroke>(*inkDot(70, py, 30));
    line->points.append(StrokePoint{330, py, 1.0});
    const StrokePtr ink = line;
    // A single cell of 380 x 380 at (10, 10) with empty text, so nothing but the table's fill can
    // appear at the probe.
    auto table = std::make_shared<TableElement>(QList<QStringList>{{QString()}}, QList<double>{380},
                                                QList<double>{380}, QStringLiteral("tb"), 10, 10);
    table->fill = 0xFFFFFF00;
    table->header = false;
    // Listed in reverse order, so that list order alone would give the opposite.
    QList<ElementPtr> elements{table, text, shape, connector, shown, frame};
    QList<StrokePtr> strokes{ink};
    const QHash<QString, QByteArray> assets{{QStringLiteral("red.png"), pngOf({40, 40}, kRed)}};
    struct Step {
        const char* removed;
        QRgb expected;
    };
    const Step steps[] = {{"nothing", 0xFFFFFF00},   {"the table", 0xFFFF00FF},
                          {"the text", 0xFF000000},  {"the stroke", 0xFF0000FF},
                          {"the shape", 0xFF00C000}, {"the connector", kRed}};
    // The lists are not restored between steps, so removals add up and the order of the steps
    // matters. Each expected colour belongs to the topmost item still left.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.removed);
        // The string_view makes this compare the text; two plain char pointers would be compared
        // by address.
        if (step.removed == std::string_view("the table")) {
            elements.removeOne(table);
        } else if (step.removed == std::string_view("the text")) {
            elements.removeOne(text);
        } else if (step.removed == std::string_view("the stroke")) {
            strokes.clear();
        } else if (step.removed == std::string_view("the shape")) {
            elements.removeOne(shape);
        } else if (step.removed == std::string_view("the connector")) {
            elements.removeOne(connector);
        }
        const QImage image = decoded(exportPage(boardOf(elements, strokes), 0, assets));
        ASSERT_EQ(image.size(), QSize(960, 960));
        EXPECT_EQ(image.pixel(probe), step.expected);
    }
}

// Three pictures share two assets. The first run fails at the second read, while one decoded
// picture is already held; the later runs succeed. The live count must be back at zero after each,
// and a leftover from an earlier test would upset these absolute figures.
TEST(PageExport, DecodedPicturesAreReleasedOnEveryPath) {
    const QHash<QString, QByteArray> assets{{QStringLiteral("a.png"), pngOf({20, 20}, kRed)},
                                            {QStringLiteral("b.png"), pngOf({20, 20}, kRed)}};
    const BoardDocument d =
        boardOf({picture({0, 0, 100, 100}, "a.png"), picture({100, 0, 100, 100}, "a.png"),
                 picture({200, 0, 100, 100}, "b.png")});
    int reads = 0;
    int aliveAtSecondRead = -1;
    // Captures by reference, so the counters have to outlive the export; runSync returns only once
    // it has ended.
    ExportAssetReader failing = [&](QString name) -> QCoro::Task<std::optional<QByteArray>> {
        if (++reads == 2) {
            // The count is taken at the moment of failure, because once the exception has unwound
            // the export there would be nothing left to observe. Without it, a final count of zero
            // would also fit a run that never decoded anything.
            aliveAtSecondRead = ExportPictures::alive();
            throw std::runtime_error("disk gone");
        }
        co_return assets.value(name);
    };
    EXPECT_THROW(runSync(renderPageToPng(d, failing, 0)), std::runtime_error);
    EXPECT_EQ(aliveAtSecondRead, 1) << "the first picture was decoded before the failure";
    EXPECT_EQ(ExportPictures::alive(), 0);
    EXPECT_EQ(reads, 2) << "each asset is read once, however many pictures show it";

    reads = 0;
    ExportAssetReader counting = [&](QString name) -> QCoro::Task<std::optional<QByteArray>> {
        ++reads;
        co_return assets.value(name);
    };
    const QImage image = decoded(runSync(renderPageToPng(d, counting, 0)));
    EXPECT_EQ(reads, 2);
    // The page is 760 x 360, so its centre is board point (150, 50). That lies in the second
    // picture, which shows the asset already read for the first.
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), kRed);
    EXPECT_EQ(ExportPictures::alive(), 0);
    // The returned image alone must not keep the decoded sources alive.
    EXPECT_TRUE(runSync(renderPageImage(d, counting, 0)).has_value());
    EXPECT_EQ(ExportPictures::alive(), 0);
}

// A narrow, tall strip at 2200 px wide would ask for gigabytes; it comes at the width the
// decoder's limit allows and is still drawn into its rectangle.
TEST(PageExport, ATallStripIsDecodedWithinTheLimitAndDrawn) {
    const QHash<QString, QByteArray> assets{
        {QStringLiteral("strip.png"), pngOf({10, 10000}, kRed)},
        {QStringLiteral("broken.png"), QByteArray("not a picture")}};
    const BoardDocument d = boardOf(
        {picture({0, 0, 10, 10000}, "strip.png"), picture({100, 0, 100, 100}, "broken.png")});
    // Stops after preparation, because the decoded pictures can be inspected only while the
    // prepared page holds them.
    const std::optional<PreparedPage> prepared = runSync(preparePage(d, readerOf(assets), 0));
    ASSERT_TRUE(prepared.has_value());
    // Qt gives the allocation limit in megabytes, while the check below counts bytes at 4 per
    // pixel. That product is formed in double, as an int could overflow for a large strip.
    const double limit = double(QImageReader::allocationLimit()) * 1024 * 1024;
    ASSERT_EQ(prepared->pictures->images().size(), 1) << "an undecodable picture is left out";
    const QImage strip = prepared->pictures->images().value(QStringLiteral("strip.png"));
    EXPECT_LE(double(strip.width()) * strip.height() * 4, limit);
    EXPECT_GT(strip.width(), 10) << "still scaled up as far as the limit allows";

    const std::optional<QByteArray> png = encodePageImage(drawPreparedPage(*prepared));
    ASSERT_TRUE(png.has_value());
    const QImage image = QImage::fromData(*png, "PNG");
    ASSERT_FALSE(image.isNull());
    const QPointF origin(-40, -40);
    // Taken from the prepared page, since the factor 2 of the small boards cannot be assumed for
    // content 10000 units tall.
    const double s = prepared->scale;
    EXPECT_EQ(at(image, origin, s, 5, 5000), kRed);
    // Inside the rectangle of the undecodable picture, where only paper may show.
    EXPECT_EQ(at(image, origin, s, 150, 50), 0xFFFFFFFF);
}

// Drawn on the UI thread or on a worker while the UI thread paints another board on other
// paper, a page has the same bytes: the worker shares nothing the UI thread changes.
TEST(PageExport, OnAWorkerTheBytesAreTheSameAsOnTheUiThread) {
    auto text = std::make_shared<TextElement>();
    text->id = QStringLiteral("t");
    text->text = QStringLiteral("Export مرحبا");
    text->x = 20;
    text->y = 300;
    auto note = std::make_shared<StickyNote>();
    note->id = QStringLiteral("n");
    note->text = QStringLiteral("note");
    note->x = 400;
    auto table = std::make_shared<TableElement>(
        QList<QStringList>{{QStringLiteral("a"), QStringLiteral("ب")}}, QList<double>{80, 80},
        QList<double>{40}, QStringLiteral("tb"), 20, 420);
    auto marker = inkDot(120, 80, 8, StrokeStyle::marker, 0x80FFEB3B);
    auto soft = inkDot(300, 120, 8, StrokeStyle::softBrush, 0xFF1976D2);
    const BoardDocument d =
        boardOf({picture({0, 0, 200, 100}, "red.png"), text, note, table},
                {inkDot(0, 0, 6), marker, soft, inkDot(300, 200, 4)}, "isometric", 0xFF263238);
    const QHash<QString, QByteArray> assets{{QStringLiteral("red.png"), pngOf({30, 30}, kRed)}};

    // The reference is made first, step by step on this thread, before anything runs at the same
    // time.
    const std::optional<PreparedPage> prepared = runSync(preparePage(d, readerOf(assets), 0));
    ASSERT_TRUE(prepared.has_value());
    const std::optional<QByteArray> onUiThread = encodePageImage(drawPreparedPage(*prepared));
    ASSERT_TRUE(onUiThread.has_value());

    std::optional<PageImage> onWorker;
    bool done = false;
    // Named: the coroutine refers to the closure while it runs.
    const auto exporting = [&]() -> QCoro::Task<> {
        onWorker = co_await renderPageToPng(d, readerOf(assets), 0);
        done = true;
    };
    auto running = exporting();
    const QList<StrokePtr> other{inkDot(10, 10, 30), inkDot(50, 50, 12, StrokeStyle::marker)};
    int paints = 0;
    // The condition does the competing work as well: every time it is polled it paints a thumbnail
    // and then reports whether the export is done. Waiting here also keeps the locals alive that
    // the coroutine writes through references.
    test::runUntil([&] {
        // The text and the note are the same objects the export is drawing, now on white paper
        // instead of dark. State shared between the two paintings would show up as differing
        // bytes.
        renderThumbnail({text, note}, {}, 0xFFFFFFFF, other);
        ++paints;
        return done;
    });
    // Guards the test itself: without a single paint there would have been no competition to
    // withstand.
    EXPECT_GT(paints, 0);
    ASSERT_TRUE(onWorker.has_value());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both PNGs in full.
    EXPECT_TRUE(onWorker->pngBytes == *onUiThread) << "byte-identical PNGs";
}

// A page is drawn in bands on several threads at once; however it is cut, each pixel is the
// one a single band draws: strokes of every style crossing the cuts, highlighters in their
// multiply layers, translucent ink, shapes, texts, a note, a table, a resampled picture and
// the template.
TEST(PageExport, BandsGiveTheSamePixelsAsOneBand) {
    QList<StrokePtr> strokes;
    const StrokeStyle styles[] = {
        StrokeStyle::ballpoint, StrokeStyle::fountain, StrokeStyle::calligraphy,
        StrokeStyle::pencil,    StrokeStyle::rainbow,  StrokeStyle::neon,
        StrokeStyle::marker,    StrokeStyle::chisel,   StrokeStyle::softBrush,
        StrokeStyle::inkBrush,  StrokeStyle::airbrush};
    int n = 0;
    for (const StrokeStyle style : styles) {
        // One opaque and one translucent colour for each of the 11 styles make 22 strokes. Where
        // translucent ink overlaps a cut, a row painted twice or left out would change the blended
        // colour.
        for (const Argb colour : {Argb(0xFF1A237E), Argb(0x80E53935)}) {
            auto s = std::make_shared<Stroke>();
            s->id = QStringLiteral("17000000000%1").arg(10000 + n);
            s->style = style;
            s->color = colour;
            // Widths cycle through 3, 5, 7, 9 and 11; for n = 7 it is 3 + 2 x 2 = 7.
            s->width = 3 + n % 5 * 2;
            // Down the whole page in a wave, so that it crosses every cut.
            for (int i = 0; i <= 120; ++i) {
                const double y = 5 + i * 3.3;
                // The 121 points run from y = 5 to 5 + 120 x 3.3 = 401. The phase n gives each
                // stroke a different wave, and the third value climbs from 0.3 to 1.0 over nine
                // points before it starts again.
                s->points.append(StrokePoint{20 + n * 17 + 9 * std::sin(i * 0.37 + n), y,
                                             0.3 + 0.7 * (i % 9) / 8.0});
            }
            strokes.append(s);
            ++n;
        }
    }
    auto text = std::make_shared<TextElement>();
    text->id = QStringLiteral("t");
    text->text = QStringLiteral("Bands مرحبا بالعالم\nسطر ثانٍ");
    text->fontSize = 28;
    text->x = 40;
    text->y = 150;
    text->rotation = 12;
    auto note = std::make_shared<StickyNote>();
    note->id = QStringLiteral("n");
    note->text = QStringLiteral("ملاحظة note");
    note->x = 260;
    note->y = 60;
    auto table = std::make_shared<TableElement>(
        QList<QStringList>{{QStringLiteral("a"), QStringLiteral("ب")},
                           {QStringLiteral("c"), QStringLiteral("د")}},
        QList<double>{70, 70}, QList<double>{30, 30}, QStringLiteral("tb"), 200, 300);
    QImage gradient(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < gradient.height(); ++y) {
        for (int x = 0; x < gradient.width(); ++x) {
            // The factors keep each channel within 0 to 255 for a 37 x 23 image: red ends at 36 x
            // 7 = 252, green at 22 x 11 = 242 and alpha at 128 + 108 = 236. Varying colour and
            // alpha make a shift in resampling visible, which a flat picture would hide.
            gradient.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) % 256, 128 + x * 3));
        }
    }
    QByteArray gradientPng;
    QBuffer buffer(&gradientPng);
    buffer.open(QIODevice::WriteOnly);
    gradient.save(&buffer, "PNG");
    const BoardDocument d = boardOf({picture({120, 90, 170, 113}, "gradient.png"),
                                     filledShape({60, 250, 90, 70}, 0x6600897B), text, note, table},
                                    strokes, "isometric", 0xFFFDF6E3);
    const QHash<QString, QByteArray> assets{{QStringLiteral("gradient.png"), gradientPng}};
    const std::optional<PreparedPage> prepared = runSync(preparePage(d, readerOf(assets), 0));
    ASSERT_TRUE(prepared.has_value());
    // The page must be higher than the band heights tried below, or those passes would not cut it
    // at all.
    ASSERT_GT(prepared->pixels.height(), 300);

    // The page as one painter draws it, with no band's clip.
    QImage whole(prepared->pixels, QImage::Format_ARGB32_Premultiplied);
    whole.fill(QColor::fromRgba(prepared->paper.colour));
    {
        // Locals are destroyed in reverse order, so the painter ends first and both scopes cover
        // its whole life. The closing of this block also finishes the painting before the rows are
        // compared.
        const SharedRecordingsOff recordingsOff;
        const WorkerTextScope fonts(prepared->families);
        QPainter p(&whole);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Coordinates pass through the later call first: a point is moved by the bounds' corner
        // and then scaled. In the opposite order the offset would stay unscaled and the page would
        // be shifted.
        p.scale(prepared->scale, prepared->scale);
        p.translate(-prepared->bounds.left(), -prepared->bounds.top());
        paintExportPageBackground(p, prepared->bounds, prepared->pageTemplate, prepared->paper);
        paintPageByKind(
            p, prepared->page.elements, prepared->pictures->images(),
            {prepared->page.strokes.constData(), std::size_t(prepared->page.strokes.size())},
            prepared->paper);
    }
    // The full height makes a single band, and 61, 64 and 100 put the cuts on different rows.
    // Passing 0 must yield the same pixels too.
    for (const int rows : {prepared->pixels.height(), 61, 64, 100, 0}) {
        SCOPED_TRACE(rows);
        const QImage banded = drawPreparedPage(*prepared, rows);
        ASSERT_EQ(banded.size(), whole.size());
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y) {
            // Counts differing rows, not pixels. Only width x 4 bytes are compared, so padding at
            // the end of a scan line is left out.
            differing += std::memcmp(whole.constScanLine(y), banded.constScanLine(y),
                                     std::size_t(whole.width()) * 4) != 0;
        }
        EXPECT_EQ(differing, 0) << "rows unlike one band's";
    }
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

// The export's template at zoom 1 over a rectangle, probed at board points on the pixel
// centres: fixed spacings, both ends of every loop included.
TEST(PageExportBackground, FixedSpacingsAtZoomOne) {
    struct Probe {
        const char* name;
        BoardBackground pageTemplate;
        QRectF rect;
        QPoint inked;
        QPoint paper;
    };
    // Each inked point sits on a pattern line or dot and each paper point in a gap. The +30° line
    // from c = 0 passes x = 24 at 24 x tan 30° = 13.9, hence row 14; (81, 80) is one unit from the
    // dot at (80, 80), inside its radius of 1.4.
    const Probe probes[] = {
        {"ruled from a top exactly on a line",
         BoardBackground::ruled,
         {0, 48, 400, 48},
         {100, 48},
         {100, 72}},
        {"ruled to a bottom exactly on a line",
         BoardBackground::ruled,
         {0, 50, 400, 46},
         {100, 96},
         {100, 72}},
        {"grid columns", BoardBackground::grid, {0, 0, 400, 400}, {40, 20}, {20, 21}},
        {"grid rows", BoardBackground::grid, {0, 0, 400, 400}, {21, 80}, {21, 60}},
        {"isometric vertical", BoardBackground::isometric, {0, 0, 400, 400}, {48, 30}, {30, 30}},
        {"isometric +30° from c = 0",
         BoardBackground::isometric,
         {0, 0, 400, 400},
         {24, 14},
         {24, 28}},
        {"dots of radius 1.4", BoardBackground::dots, {0, 0, 400, 400}, {81, 80}, {60, 60}},
        {"Cornell cue line at width 2",
         BoardBackground::cornell,
         {0, 0, 800, 800},
         {700, 400},
         {700, 80}},
        {"plain", BoardBackground::plain, {0, 0, 400, 400}, {-1, -1}, {40, 40}},
    };
    for (const Probe& c : probes) {
        SCOPED_TRACE(c.name);
        QImage image = test::paperImage(820, 820);
        {
            QPainter p(&image);
            // Board point (x, y) then falls on the centre of pixel (x, y), so the probes can be
            // used directly as pixel coordinates.
            test::centreOnPixels(p);
            paintExportPageBackground(p, c.rect, c.pageTemplate, Paper{});
        }
        // A negative x marks a template without ink, where only the paper is checked.
        if (c.inked.x() >= 0) {
            EXPECT_NE(test::rgbAt(image, c.inked.x(), c.inked.y()), test::rgbOf(0xFFFFFFFF));
        }
        EXPECT_EQ(test::rgbAt(image, c.paper.x(), c.paper.y()), test::rgbOf(0xFFFFFFFF));
    }
    // Content a billion units across would ask for tens of millions of lines within one pixel
    // of each other: such a pattern is left out rather than stall the export.
    QImage image = test::paperImage(100, 100);
    QPainter p(&image);
    p.scale(1e-7, 1e-7);
    for (const BoardBackground t :
         {BoardBackground::ruled, BoardBackground::grid, BoardBackground::isometric}) {
        paintExportPageBackground(p, QRectF(0, 0, 1e9, 1e9), t, Paper{});
    }
    p.end();
    EXPECT_EQ(test::rgbAt(image, 50, 50), test::rgbOf(0xFFFFFFFF));
}

}  // namespace
}  // namespace velnor
