// Pictures laid out on the current page over manual time, with real decodes of real PNGs.

#include "editor/board_pictures.h"
#include "model/elements.h"
#include "support/editor_fixture.h"
#include "support/elements.h"
#include "support/held_workers.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace velnor {
namespace {

// The bytes are an 8 × 8 PNG whatever size is passed in, so they decode quickly. The layout must
// follow the declared pixel size: a 1000 × 500 picture is laid out at aspect 0.5, not as the
// square that is decoded.
PreparedImage prepared(const QString& asset, std::int64_t width, std::int64_t height) {
    PreparedImage image;
    image.assetName = asset;
    image.bytes = test::pngBytes(8, 8, Qt::blue);
    image.pixelWidth = width;
    image.pixelHeight = height;
    image.label = asset + QStringLiteral(" label");
    return image;
}

// The id comes from the left edge, so a box at x = 100 is "s100". Two boxes on one page need
// different x values to have different ids.
ElementPtr box(QRectF rect, double rotation = 0) {
    return test::shapeAt(qPrintable(QStringLiteral("s%1").arg(rect.x())), rect, rotation);
}

struct PictureInsertion : test::EditorOnManualTime, ::testing::Test {
    void place(QList<PreparedImage> images) {
        test::runSync(controller_.placePreparedImages(std::move(images)));
    }
    // Keeps page order and skips other elements. The pointers are borrowed from the page's own
    // list, so fetch them again after an undo or another placement.
    QList<const ImageElement*> pictures() const {
        QList<const ImageElement*> found;
        for (const ElementPtr& element : controller_.currentPageElements()) {
            if (const auto* image = dynamic_cast<const ImageElement*>(element.get())) {
                found.append(image);
            }
        }
        return found;
    }
    // Height over width is 0.5, 2 and 1, so each picture gets its own height in a shared column
    // width and a mixed-up order shows.
    QList<PreparedImage> threePictures() const {
        return {prepared(QStringLiteral("a.png"), 1000, 500),
                prepared(QStringLiteral("b.png"), 500, 1000),
                prepared(QStringLiteral("c.png"), 800, 800)};
    }
};

TEST_F(PictureInsertion, ThreePicturesOnAnEmptyPageFormOneCentredColumnUndoneAtOnce) {
    controller_.setViewport({1600, 900});
    // Taken before the placement, so the stamp inside the new ids must be strictly greater than
    // this one.
    const std::int64_t stamp = controller_.nextIdStamp();
    int notified = 0;
    QObject::connect(&controller_, &Notifier::changed, [&] { ++notified; });
    place(threePictures());

    const auto placed = pictures();
    ASSERT_EQ(placed.size(), 3);
    // Each is 900 × pixelHeight / pixelWidth: 900 × 500 / 1000 = 450, then 1800 and 900. The width
    // is 900 because 0.8 × 1600 = 1280 is larger and the first height of 450 stays under 0.9 × 900
    // = 810.
    const double heights[] = {450, 1800, 900};
    // Only the first picture is centred vertically. The others follow it downwards with gaps of
    // 24, at 699 and 2523, even though that runs past the bottom of the view.
    double y = 450 - 225;  // centred on the view centre (800, 450)
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const ImageElement& image = *placed[j];
        EXPECT_DOUBLE_EQ(image.x, 800 - 450);
        EXPECT_DOUBLE_EQ(image.y, y);
        EXPECT_DOUBLE_EQ(image.width, 900);
        EXPECT_DOUBLE_EQ(image.height, heights[j]);
        y += heights[j] + 24;
        EXPECT_EQ(image.rotation, 0);
        EXPECT_FALSE(image.locked);
        EXPECT_EQ(image.label, image.assetName + QStringLiteral(" label"));
        EXPECT_TRUE(controller_.pictures().cache().previewImages.contains(image.assetName));
        // One time stamp for the whole insertion, read after the one taken above.
        const QStringList parts = image.id.split(u'_');
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(parts[0], QStringLiteral("el"));
        EXPECT_GT(parts[1].toLongLong(), stamp);
        EXPECT_EQ(parts[1], placed[0]->id.split(u'_')[1]);
        EXPECT_EQ(parts[2], QString::number(j));
    }
    EXPECT_EQ(placed[1]->pixelWidth, 500);
    EXPECT_EQ(placed[1]->pixelHeight, 1000);
    EXPECT_EQ(controller_.paint().panOffset, QPointF(0, 0)) << "an empty page never scrolls";
    EXPECT_EQ(notified, 4) << "one per cached picture and one for the placement";

    controller_.undo();
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());
}

// The width rule and the centred start, from the first picture.
TEST_F(PictureInsertion, TheWidthFollowsTheViewTheZoomAndTheFirstPicture) {
    // Sizes are in board units, so a view's extent is divided by the zoom. The top left is the
    // view centre less half the size: the small equation is 100 wide and 60 × 100 / 300 = 20 high,
    // so it starts at (800 - 50, 450 - 10) = (750, 440).
    const struct {
        const char* name;
        QSizeF viewport;
        double zoom;
        std::int64_t pixelWidth, pixelHeight;
        std::optional<double> displayWidth;
        bool latex;
        double width;
        QPointF topLeft;
    } cases[] = {
        // 0.8 × 1280 > 900; the view centre of the 1280 × 720 stand-in is (640, 360).
        {"no viewport", {0, 0}, 1, 1000, 500, {}, false, 900, {190, 135}},
        // 450 > 0.9 × 300: the height caps the width at 270 / 0.5.
        {"landscape in a short view", {1600, 300}, 1, 1000, 500, {}, false, 540, {530, 15}},
        // The aspect 0.999 is no integer: 900 × 0.999 > 810 caps the width.
        {"near-square", {1600, 900}, 1, 1000, 999, {}, false, 810 / 0.999, {800 - 405 / 0.999, 45}},
        // min(2000, 0.9 × 1600 / 2); centred on (400, 225) even beside content.
        {"equation", {1600, 900}, 2, 6000, 300, 2000.0, true, 720, {40, 207}},
        {"small equation", {1600, 900}, 1, 300, 60, 100.0, true, 100, {750, 440}},
        // At zoom 2 the 0.8 × 1600 / 2 = 640 wins over 900.
        {"zoomed in", {1600, 900}, 2, 1000, 500, {}, false, 640, {400 - 320, 225 - 160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own controller, so neither the view nor the elements of one row reach
        // the next.
        test::EditorOnManualTime fresh;
        BoardController& controller = fresh.controller_;
        controller.setViewport(c.viewport);
        controller.setView({0, 0}, c.zoom);
        if (c.latex) {
            // The box covers the whole view and far beyond. An ordinary picture would go beside or
            // below it, but an equation must still land on the view centre.
            controller.currentPageElements() = {box({0, 0, 5000, 5000})};
        }
        PreparedImage image = prepared(QStringLiteral("p.png"), c.pixelWidth, c.pixelHeight);
        image.displayWidth = c.displayWidth;
        if (c.latex) {
            image.latex = QStringLiteral("x^2");
        }
        test::runSync(controller.placePreparedImages({image}));
        // The new picture is appended, so it is last whether or not the box is there.
        const auto* placed =
            dynamic_cast<const ImageElement*>(controller.currentPageElements().last().get());
        ASSERT_TRUE(placed);
        EXPECT_NEAR(placed->width, c.width, 1e-9);
        EXPECT_NEAR(placed->x, c.topLeft.x(), 1e-9);
        EXPECT_NEAR(placed->y, c.topLeft.y(), 1e-9);
        EXPECT_NEAR(placed->height, double(c.pixelHeight) * c.width / double(c.pixelWidth), 1e-9);
        EXPECT_EQ(placed->latex.has_value(), c.latex);
        EXPECT_EQ(controller.paint().panOffset, QPointF(0, 0));
    }
}

TEST_F(PictureInsertion, BesideTheContentTopAlignedOrBelowItWhenPastTheVisibleEdge) {
    controller_.setViewport({1600, 900});
    // The rotated box counts by its turned bounds: (490, 10)-(510, 210).
    controller_.currentPageElements() = {box({100, 100, 200, 100}), box({400, 100, 200, 20}, 90)};
    place(threePictures());
    auto placed = pictures();
    ASSERT_EQ(placed.size(), 3);
    // The content's right edge is 510 and the gap is 40. The column then ends at 550 + 900 = 1450,
    // inside the visible 1600, so it stays beside the content with its top at the content's top,
    // 10.
    EXPECT_DOUBLE_EQ(placed[0]->x, 510 + 40);
    EXPECT_DOUBLE_EQ(placed[0]->y, 10);
    EXPECT_DOUBLE_EQ(placed[1]->y, 10 + 450 + 24);
    EXPECT_EQ(controller_.paint().panOffset, QPointF(0, 0)) << "the column's corner shows";

    // 1140 + 900 passes the visible right edge 1600: below, left-aligned, then scrolled.
    test::EditorOnManualTime fresh;
    BoardController& below = fresh.controller_;
    below.setViewport({1600, 900});
    // The content ends at x = 1100 and y = 900, so beside it would start at 1140, and below it
    // starts at 900 + 40 = 940.
    below.currentPageElements() = {box({100, 800, 1000, 100})};
    test::runSync(below.placePreparedImages(threePictures()));
    const auto* first = dynamic_cast<const ImageElement*>(below.currentPageElements().at(1).get());
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->x, 100);
    EXPECT_DOUBLE_EQ(first->y, 940);
    // The first picture spans x from 100 to 1000, so its middle, 550, moves to the view's middle,
    // 800, and its top moves to 96 px below the view's upper edge.
    EXPECT_EQ(below.paint().panOffset, QPointF(800 - 550, 96 - 940)) << "revealed";

    // Without a known viewport nothing scrolls.
    test::EditorOnManualTime unsized;
    unsized.controller_.currentPageElements() = {box({0, 2000, 100, 100})};
    test::runSync(unsized.controller_.placePreparedImages(threePictures()));
    const auto* beside =
        dynamic_cast<const ImageElement*>(unsized.controller_.currentPageElements().at(1).get());
    ASSERT_TRUE(beside);
    EXPECT_DOUBLE_EQ(beside->x, 140);
    EXPECT_DOUBLE_EQ(beside->y, 2000);
    EXPECT_EQ(unsized.controller_.paint().panOffset, QPointF(0, 0));
}

TEST_F(PictureInsertion, ReadOnlyPlacesNothingAndAHistoryPreviewIsLeftFirst) {
    controller_.setViewport({1600, 900});
    controller_.setReadOnly(true);
    place(threePictures());
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());
    // The refusal comes before any caching: the preview cache is empty too, not just the page.
    EXPECT_TRUE(controller_.pictures().cache().previewImages.isEmpty());
    controller_.setReadOnly(false);
    place({});
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());

    // Gives the history a step to preview. The stroke must still be on the page afterwards, which
    // shows that the picture joined the live page and not the previewed state.
    test::commitStroke(controller_, test::stroke("s1"));
    controller_.previewHistory(0);
    ASSERT_TRUE(controller_.previewing());
    place({prepared(QStringLiteral("a.png"), 100, 100)});
    EXPECT_FALSE(controller_.previewing());
    EXPECT_EQ(pictures().size(), 1);
    EXPECT_EQ(controller_.currentPageStrokes().items().size(), 1) << "the live page";
}

// The decodes take a while: presenting or a history preview may begin before the pictures
// land, or the board may be closed or its services' owner end.
TEST_F(PictureInsertion, WhatBeganDuringTheDecodesIsLookedAtBeforePlacing) {
    // The action in each row runs after the placement has started and before any decode may
    // finish. The last field counts the notifications still expected after that action when
    // nothing is placed: 3, one per decoded picture, or 0 once the board or its services have
    // ended.
    struct Row {
        const char* name;
        std::function<void(test::EditorOnManualTime&)> meanwhile;
        bool placed;
        int decodesHeard = 3;
    };
    const Row rows[] = {
        {"presenting began", [](test::EditorOnManualTime& f) { f.controller_.setReadOnly(true); },
         false},
        {"a history preview opened",
         [](test::EditorOnManualTime& f) { f.controller_.previewHistory(0); }, true},
        {"the board was disposed", [](test::EditorOnManualTime& f) { f.controller_.dispose(); },
         false, 0},
        {"its services' owner ended", [](test::EditorOnManualTime& f) { f.servicesLife_.end(); },
         false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::EditorOnManualTime fresh;
        BoardController& controller = fresh.controller_;
        controller.setViewport({1600, 900});
        test::commitStroke(controller, test::stroke("s1"));
        const int undoBefore = controller.undoDepth();
        int notified = 0;
        QObject::connect(&controller, &Notifier::changed, [&] { ++notified; });

        // Holds the workers so that the decodes cannot finish yet. It sits in an optional so that
        // it can be released in the middle of the scope.
        std::optional<test::HeldWorkers> decoding(std::in_place);
        auto running = controller.placePreparedImages(threePictures());
        ASSERT_FALSE(running.isReady()) << "the decodes are under way";
        row.meanwhile(fresh);
        // The action may notify by itself, so its share is recorded here and left out of the count
        // of what follows.
        const int notifiedMeanwhile = notified;
        // The workers must be released before the wait below, which would otherwise wait for
        // decodes that are still held.
        decoding.reset();
        test::runSync(std::move(running));

        EXPECT_FALSE(controller.previewing());
        const QList<ElementPtr>& live = controller.currentPageElements();
        if (row.placed) {
            // Elements and strokes are separate lists, so the committed stroke does not count here
            // and the three are the pictures alone.
            EXPECT_EQ(live.size(), 3);
            EXPECT_EQ(controller.undoDepth(), undoBefore + 1);
            EXPECT_EQ(controller.currentPageStrokes().items().size(), 1) << "the live page";
        } else {
            EXPECT_TRUE(live.isEmpty());
            EXPECT_EQ(controller.undoDepth(), undoBefore) << "no step to undo";
            // Only the decodes are announced, never a placement.
            EXPECT_EQ(notified, notifiedMeanwhile + row.decodesHeard);
        }
    }
}

}  // namespace
}  // namespace velnor
