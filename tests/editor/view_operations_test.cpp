// Zooming about a point, the settle notification and zoom to fit.
#include "editor/board_controller.h"

#include "model/stroke.h"
#include "support/editor_fixture.h"
#include "support/elements.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;

// Each point gets the same pressure of 0.5, so the bounds the fit tests work out by hand depend
// only on the points and the width given here.
std::shared_ptr<Stroke> inkLine(const char* id, QList<QPointF> points, double width) {
    auto s = test::stroke(id);
    s->width = width;
    s->style = StrokeStyle::ballpoint;  // width factor 1
    for (const QPointF& p : points) {
        s->points.append(StrokePoint{p.x(), p.y(), 0.5});
    }
    return s;
}

// Time stands still in these tests except where timers_.advance moves it, which lets the settle
// delay be checked to the millisecond.
class ViewOperationsTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    // Counts each change signal from the view, whether it comes from a zoom step, a pan or the
    // settle timer. Tests therefore compare totals, or take the count just before the call they
    // examine.
    ViewOperationsTest() {
        QObject::connect(&controller_.viewChanges(), &Notifier::changed,
                         [this] { ++viewNotifications_; });
    }

    // Swaps the whole set of pages for one new page, so a single test can go through several
    // contents in turn without leftovers from the previous one.
    void setPage(QList<StrokePtr> strokes, QList<ElementPtr> elements = {}) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage(std::move(strokes), std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
    }

    // Reads the current pan and zoom, so the same screen point gives a different board point after
    // the view changes. Zoom tests take it before and after a call and expect equal results.
    QPointF boardUnder(QPointF screen) const { return controller_.screenToBoard(screen); }

    int viewNotifications_ = 0;
};

TEST_F(ViewOperationsTest, ZoomAboutKeepsTheBoardPointUnderTheFocusAndStaysInRange) {
    struct Row {
        const char* name;
        double from;
        double factor;
        // The zoom after clamping to 0.05 to 30. For the second row, 0.06 * 0.8 is 0.048, which is
        // below the floor.
        double expected;
    } rows[] = {
        {"zoom in from 28 stops at 30, not 35", 28, 1.25, 30},
        {"zoom out from 0.06 stops at 0.05", 0.06, 0.8, 0.05},
        {"an ordinary step", 1, 2, 2},
        {"already at the top", 30, 1.25, 30},
    };
    // Off centre and fractional, so zooming about the origin or the view centre instead would move
    // the point under it.
    const QPointF focus(317.5, 211.25);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller_.setView(QPointF(-123.4, 56.7), row.from);
        // Must be read before the zoom. In the first row x is (317.5 + 123.4) / 28, about 15.75,
        // and at zoom 30 the pan has to become about -154.9 to keep it there. A pan worked out
        // from the unclamped 35 would let the point slide.
        const QPointF under = boardUnder(focus);
        controller_.zoomAbout(focus, row.factor);
        EXPECT_DOUBLE_EQ(controller_.paint().zoom, row.expected);
        const QPointF after = boardUnder(focus);
        EXPECT_NEAR(after.x(), under.x(), 1e-9);
        EXPECT_NEAR(after.y(), under.y(), 1e-9);
    }
}

TEST_F(ViewOperationsTest, ZoomAboutTheViewCentreUsesAnEightHundredBySixHundredViewBeforeLayout) {
    struct Row {
        const char* name;
        QSizeF viewport;
        // The point the zoom must hold still. With a width of 1000 but no height the fallback
        // replaces both sides, so x is 400 and not 500.
        QPointF centre;
    } rows[] = {
        {"not laid out", QSizeF(0, 0), QPointF(400, 300)},
        {"no height yet", QSizeF(1000, 0), QPointF(400, 300)},
        {"laid out", QSizeF(1000, 700), QPointF(500, 350)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller_.setViewport(row.viewport);
        controller_.setView(QPointF(10, 20), 1);
        const QPointF under = boardUnder(row.centre);
        // For the first row the board point under (400, 300) is (390, 280), so at 1.25 the pan has
        // to go from (10, 20) to (-87.5, -50).
        controller_.zoomAboutViewCentre(1.25);
        EXPECT_DOUBLE_EQ(controller_.paint().zoom, 1.25);
        EXPECT_NEAR(boardUnder(row.centre).x(), under.x(), 1e-9);
        EXPECT_NEAR(boardUnder(row.centre).y(), under.y(), 1e-9);
    }
}

TEST_F(ViewOperationsTest, ARunOfZoomStepsSettlesOnce230MsAfterTheLast) {
    controller_.setViewport(QSizeF(800, 600));
    for (int step = 0; step < 5; ++step) {
        if (step > 0) {
            timers_.advance(25ms);  // five steps within 100 ms
        }
        // The steps fall at 0, 25, 50, 75 and 100 ms. Each one restarts the settle timer, so it is
        // due at 330 ms; a timer left running from the first step would fire at 230 ms and spoil
        // the count checked at 329 ms.
        controller_.zoomAboutViewCentre(1.25);
    }
    EXPECT_EQ(viewNotifications_, 5) << "one for each step, none settled yet";
    // The clock has not moved since the fifth step, so the stamp must be that step's time and not
    // the first one's.
    EXPECT_EQ(controller_.paint().lastViewChangeMs, clock_.monotonicMillis());
    timers_.advance(229ms);
    EXPECT_EQ(viewNotifications_, 5);
    timers_.advance(1ms);
    EXPECT_EQ(viewNotifications_, 6) << "the settle notification";
    // The timer fires once for a run and does not repeat.
    timers_.advance(1000ms);
    EXPECT_EQ(viewNotifications_, 6);

    // A pan restarts the same timer, and a disposed controller stays silent.
    controller_.panView(QPointF(5, 5));
    timers_.advance(100ms);
    // Asking for the redraw adds no notification itself; it only starts the 230 ms again. At the
    // next check 329 ms have passed since the pan but 229 since this call, so the total is the
    // earlier six plus the pan.
    controller_.scheduleSettledRedraw();
    timers_.advance(229ms);
    EXPECT_EQ(viewNotifications_, 7);
    // One millisecond before the timer is due. The 10 ms that follow go past that moment, so a
    // timer still alive would raise the count to 8.
    controller_.dispose();
    timers_.advance(10ms);
    EXPECT_EQ(viewNotifications_, 7);
}

TEST_F(ViewOperationsTest, ZoomToFitFillsNinetyPercentOfTheViewAtMostFourTimes) {
    // Ninety percent of this view is 900 x 720. The fit takes the smaller of 900 / width and 720 /
    // height, caps it at 4 and puts the middle of the content at (500, 400).
    controller_.setViewport(QSizeF(1000, 800));

    setPage({});
    // A view unlike the expected one, so the reset to zoom 1 and no pan can't be mistaken for a
    // view left as it was.
    controller_.setView(QPointF(40, -30), 2.5);
    controller_.zoomToFit();
    EXPECT_EQ(controller_.paint().zoom, 1.0) << "an empty page";
    EXPECT_EQ(controller_.paint().panOffset, QPointF(0, 0));

    // Bounds grow by the width on every side: 6 x 6 would be 120x, the fit stops at 4.
    setPage({inkLine("dot", {QPointF(50, 50)}, 3)});
    controller_.zoomToFit();
    EXPECT_EQ(controller_.paint().zoom, 4.0);
    EXPECT_EQ(controller_.paint().panOffset, QPointF(500 - 50 * 4, 400 - 50 * 4));

    // A width-10 stroke along the page's edges shows whole, its thickness too.
    setPage({inkLine("edge", {QPointF(0, 0), QPointF(1000, 500)}, 10)});
    controller_.zoomToFit();
    // The bounds run from (-10, -10) to (1010, 510), which is 1020 x 520. The width decides: 900 /
    // 1020 is about 0.88, while 720 / 520 would be about 1.38.
    EXPECT_NEAR(controller_.paint().zoom, 900.0 / 1020, 1e-12);
    const auto shown = [this](QPointF board) {
        return controller_.paint().panOffset + board * controller_.paint().zoom;
    };
    const QRectF view(0, 0, 1000, 800);
    // The ink reaches half its width, 5, beyond the points, so these are the outermost corners
    // that have to be visible.
    EXPECT_TRUE(view.contains(shown(QPointF(-5, -5))));
    EXPECT_TRUE(view.contains(shown(QPointF(1005, 505))));

    // A picture turned by 90 degrees is fitted by its turned box, 100 x 200 about (100, 50).
    setPage({}, {test::pictureAt("p", QRectF(0, 0, 200, 100), 90)});
    controller_.zoomToFit();
    // The height decides: 720 / 200 is 3.6. The unturned 200 x 100 box would give 4.5 and be
    // capped at 4, so this value shows that the rotation was counted.
    EXPECT_NEAR(controller_.paint().zoom, 3.6, 1e-9);
    EXPECT_NEAR(controller_.paint().panOffset.x(), 500 - 100 * 3.6, 1e-9);
    EXPECT_NEAR(controller_.paint().panOffset.y(), 400 - 50 * 3.6, 1e-9);

    // One element in a 1000 x 800 view.
    setPage({}, {test::shapeAt("s", QRectF(0, 0, 100, 100))});
    controller_.zoomToFit();
    // 720 / 100 is 7.2, so the cap applies, and the centre (50, 50) lands in the middle of the
    // view with a pan of 500 - 200 and 400 - 200.
    EXPECT_EQ(controller_.paint().zoom, 4.0);
    EXPECT_EQ(controller_.paint().panOffset, QPointF(300, 200));
    EXPECT_EQ(controller_.paint().lastViewChangeMs, 0)
        << "the fitted view is drawn at once, with no settle timer";
}

TEST_F(ViewOperationsTest, ZoomToFitChangesNothingWhileTheViewHasNoSize) {
    setPage({}, {test::shapeAt("s", QRectF(0, 0, 100, 100))});
    // Either side being zero is enough to make the fit do nothing, so each is tried alone as well
    // as both together.
    for (const QSizeF viewport : {QSizeF(0, 0), QSizeF(1000, 0), QSizeF(0, 800)}) {
        controller_.setViewport(viewport);
        controller_.setView(QPointF(7, 8), 1.5);
        // Taken after setViewport and setView, so that any notifications of theirs are not charged
        // to zoomToFit.
        const int before = viewNotifications_;
        controller_.zoomToFit();
        EXPECT_EQ(controller_.paint().zoom, 1.5);
        EXPECT_EQ(controller_.paint().panOffset, QPointF(7, 8));
        EXPECT_EQ(viewNotifications_, before);
    }
}

}  // namespace
}  // namespace velnor
