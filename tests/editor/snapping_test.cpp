// Snapping guides: alignment, equal spacing and the grid for a moving box and a resize
// handle, the grid spacing against the template painters, and the drags of the controller
// that snap (the switch, the candidate limit, rotated handles).
#include "editor/snapping.h"

#include "editor/board_controller.h"
#include "editor/transform_gesture.h"
#include "render/templates.h"

#include "support/editor_fixture.h"
#include "support/elements.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <vector>

namespace velnor {
namespace {

QString guidesText(const QList<SnapGuide>& guides) {
    QStringList parts;
    for (const SnapGuide& g : guides) {
        parts << QStringLiteral("%1%2@%3[%4,%5]")
                     .arg(g.spacing ? QStringLiteral("gap ") : QString())
                     .arg(g.vertical ? QLatin1Char('V') : QLatin1Char('H'))
                     .arg(g.position)
                     .arg(g.from)
                     .arg(g.to);
    }
    return parts.join(QStringLiteral("; "));
}

struct MoveCase {
    const char* name;
    QRectF box;
    QPointF offset;
    QList<QRectF> candidates;
    double zoom;
    double grid;
    QPointF expected;
    const char* guides;
};

TEST(SnapToGuides, AlignmentSpacingAndGrid) {
    const QRectF square(0, 0, 100, 100);
    const QRectF a(0, 0, 100, 40);
    const QRectF b(150, 0, 100, 40);
    const MoveCase cases[] = {
        // Left edge 6 from the square's centre x; guide 12 beyond both boxes.
        {"left edge onto a centre",
         QRectF(200, 300, 60, 40),
         QPointF(-144, 0),
         {square},
         1,
         0,
         QPointF(-150, 0),
         "V@50[-12,352]"},
        // The same 6 board units are 12 screen pixels at zoom 2: out of reach.
        {"out of reach when zoomed in",
         QRectF(200, 300, 60, 40),
         QPointF(-144, 0),
         {square},
         2,
         0,
         QPointF(-144, 0),
         ""},
        // At zoom 0.5 the reach is 16 units and the guides reach 24 beyond.
        {"reach grows when zoomed out",
         QRectF(200, 300, 60, 40),
         QPointF(-144, 0),
         {square},
         0.5,
         0,
         QPointF(-150, 0),
         "V@50[-24,364]"},
        // Two boxes 50 apart: the third lands 50 after the second, both gaps marked; the
        // row's tops, centres and bottoms align too.
        {"equal gap after a row",
         QRectF(0, 0, 100, 40),
         QPointF(305, 0),
         {a, b},
         1,
         0,
         QPointF(300, 0),
         "gap H@20[100,150]; gap H@20[250,300]; H@0[-12,412]; H@20[-12,412]; H@40[-12,412]"},
        // Centred between two boxes: equal gaps on both sides.
        {"centred between two",
         QRectF(0, 0, 50, 40),
         QPointF(172, 0),
         {a, QRectF(300, 0, 100, 40)},
         1,
         0,
         QPointF(175, 0),
         "gap H@20[100,175]; gap H@20[225,300]; H@0[-12,237]; H@20[-12,237]; H@40[-12,237]"},
        // An edge 2 away beats a gap 2 away: spacing is not tried on an aligned axis.
        {"alignment beats spacing",
         QRectF(0, 0, 100, 40),
         QPointF(302, 0),
         {a, b, QRectF(304, 500, 50, 50)},
         1,
         0,
         QPointF(304, 0),
         "V@304[-12,562]; V@354[-12,562]; H@0[-12,416]; H@20[-12,416]; H@40[-12,416]"},
        {"grid when nothing is near",
         QRectF(0, 0, 30, 30),
         QPointF(43, 86),
         {},
         1,
         40,
         QPointF(40, 80),
         ""},
        // The grid line at 308 is nearer, but the equal gap wins on x.
        {"spacing beats a nearer grid line",
         QRectF(0, 1000, 100, 40),
         QPointF(305, -997),
         {a, b},
         1,
         44,
         QPointF(300, -1000),
         "gap H@20[100,150]; gap H@20[250,300]; H@0[-12,412]; H@20[-12,412]; H@40[-12,412]"},
        {"no grid on a plain page",
         QRectF(0, 0, 30, 30),
         QPointF(43, 86),
         {},
         1,
         0,
         QPointF(43, 86),
         ""},
        {"grid out of reach",
         QRectF(0, 0, 30, 30),
         QPointF(51, 69),
         {},
         1,
         40,
         QPointF(51, 69),
         ""},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SnapResult r = snapToGuides(c.box, c.offset, c.candidates, c.zoom, c.grid);
        EXPECT_NEAR(r.value.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(r.value.y(), c.expected.y(), 1e-9);
        EXPECT_EQ(guidesText(r.guides), QString::fromUtf8(c.guides));
    }
}

TEST(SnapToGuides, EqualSpacingNeighboursAndTies) {
    // Two boxes to the right: the moving box goes one gap before them.
    const QList<QRectF> right{QRectF(200, 0, 50, 40), QRectF(300, 0, 50, 40)};
    std::optional<SnapCandidate> s =
        equalSpacingSnap(QRectF(47, 0, 100, 40), right, /*alongX=*/true, 8);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->distance, 3);
    EXPECT_EQ(s->spans, (QList<std::pair<double, double>>{{150, 200}, {250, 300}}));

    // Boxes outside the band count for nothing.
    EXPECT_FALSE(equalSpacingSnap(QRectF(47, 100, 100, 40), right, true, 8));
    // A negative gap (overlapping neighbours) offers nothing.
    EXPECT_FALSE(equalSpacingSnap(QRectF(47, 0, 100, 40),
                                  {QRectF(200, 0, 50, 40), QRectF(220, 0, 50, 40)}, true, 8));

    // Along y the same with tops and bottoms, in the vertical band.
    s = equalSpacingSnap(QRectF(0, 47, 40, 100), {QRectF(0, 200, 40, 50), QRectF(0, 300, 40, 50)},
                         /*alongX=*/false, 8);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->distance, 3);
}

TEST(SnapResizePoint, AxesAlignmentAndGrid) {
    const QRectF start(0, 0, 100, 100);
    const QList<QRectF> others{QRectF(203, 500, 50, 50)};
    // x within reach of the other box's left; y is not allowed to move.
    SnapResult r = snapResizePoint(QPointF(198, 95), start, others, true, false, 1, 40);
    EXPECT_EQ(r.value, QPointF(203, 95));
    EXPECT_EQ(guidesText(r.guides), QStringLiteral("V@203[-12,562]"));
    // Not allowed on x: the point stays, and the grid is not tried either.
    r = snapResizePoint(QPointF(198, 95), start, others, false, false, 1, 40);
    EXPECT_EQ(r.value, QPointF(198, 95));
    EXPECT_TRUE(r.guides.isEmpty());
    // The grid on the allowed axis only, and no guide for it.
    r = snapResizePoint(QPointF(117, 83), start, {}, false, true, 1, 40);
    EXPECT_EQ(r.value, QPointF(117, 80));
    EXPECT_TRUE(r.guides.isEmpty());
}

// The pixel columns of an image that hold the template's vertical lines or dot columns: the
// centres of the runs of columns with more ink than half the busiest column.
std::vector<double> inkedColumns(const QImage& image) {
    std::vector<int> ink(std::size_t(image.width()), 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                ++ink[std::size_t(x)];
            }
        }
    }
    const int busiest = *std::max_element(ink.begin(), ink.end());
    std::vector<double> centres;
    int runStart = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool inked = x < image.width() && ink[std::size_t(x)] * 2 > busiest;
        if (inked && runStart < 0) {
            runStart = x;
        } else if (!inked && runStart >= 0) {
            centres.push_back((runStart + x - 1) / 2.0);
            runStart = -1;
        }
    }
    return centres;
}

TEST(SnapGridSpacing, EqualsTheSpacingTheTemplatesAreDrawnAt) {
    EXPECT_EQ(snapGridSpacing(BoardBackground::grid, 1), 40);
    EXPECT_EQ(snapGridSpacing(BoardBackground::grid, 0.2), 80);
    EXPECT_EQ(snapGridSpacing(BoardBackground::grid, 2), 20);
    EXPECT_EQ(snapGridSpacing(BoardBackground::dots, 2), 20);
    EXPECT_EQ(snapGridSpacing(BoardBackground::plain, 1), 0);
    EXPECT_EQ(snapGridSpacing(BoardBackground::ruled, 1), 0);
    EXPECT_EQ(snapGridSpacing(BoardBackground::isometric, 1), 0);

    for (const BoardBackground kind : {BoardBackground::grid, BoardBackground::dots}) {
        for (const double zoom : {0.13, 0.2, 0.37, 0.5, 1.0, 1.3, 2.0, 3.7, 6.0}) {
            SCOPED_TRACE(
                QStringLiteral("%1 at zoom %2").arg(enumName(kind)).arg(zoom).toStdString());
            QImage image(480, 480, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            p.translate(0.5, 0.5);
            p.scale(zoom, zoom);
            paintPageTemplate(p, QRectF(-0.5 / zoom, -0.5 / zoom, 480 / zoom, 480 / zoom), zoom,
                              kind, Paper{0xFFFFFFFF});
            p.end();
            const std::vector<double> columns = inkedColumns(image);
            ASSERT_GE(columns.size(), 3u);
            const double drawn = (columns.back() - columns.front()) / double(columns.size() - 1);
            EXPECT_NEAR(snapGridSpacing(kind, zoom) * zoom, drawn, 0.6);
        }
    }
}

// The drags of the controller that snap, on a 1000 x 1000 view at zoom 1.
class SnapDragTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    SnapDragTest() { controller_.setViewport(QSizeF(1000, 1000)); }

    static std::shared_ptr<ShapeElement> box(const QString& id, QRectF r, double rotation = 0) {
        return test::shapeAt(id.toLatin1().constData(), r, rotation);
    }

    void setPage(QList<StrokePtr> strokes, QList<ElementPtr> elements) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage(std::move(strokes), std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
    }

    // Moves `element` by `offset` with a move transform and gives its new top-left.
    QPointF moveBy(const ElementPtr& element, QPointF offset) {
        TransformGesture& t = controller_.transform();
        const QPointF from =
            QRectF(element->x, element->y, element->width, element->height).center();
        t.beginTransform(element, TransformKind::move, from);
        t.dragElement(from + offset);
        return QPointF(element->x, element->y);
    }
};

TEST_F(SnapDragTest, TheSwitchAndTheEndOfADrag) {
    auto moving = box(QStringLiteral("m"), QRectF(200, 300, 60, 40));
    setPage({}, {box(QStringLiteral("s"), QRectF(0, 0, 100, 100)), moving});

    // On from the start: the left edge lands on the square's centre, with its guide.
    EXPECT_EQ(moveBy(moving, QPointF(-144, 0)), QPointF(50, 300));
    EXPECT_EQ(controller_.paint().snapGuides.size(), 1);
    controller_.transform().commitTransform();
    EXPECT_TRUE(controller_.paint().snapGuides.isEmpty());
    EXPECT_FALSE(controller_.transform().snapCandidates);

    // Off: the offset passes unchanged and no guide shows.
    moving->x = 200;
    settings_.snapping = false;
    EXPECT_EQ(moveBy(moving, QPointF(-144, 0)), QPointF(56, 300));
    EXPECT_TRUE(controller_.paint().snapGuides.isEmpty());
    controller_.transform().abandonTransform();

    // A selection drag snaps the selection's bounds the same way.
    settings_.snapping = true;
    controller_.setSelection({}, {QStringLiteral("m")});
    moving->x = 200;
    EXPECT_EQ(controller_.transform().snapSelectionOffset(QPointF(-144, 0)), QPointF(-150, 0));
    EXPECT_EQ(controller_.paint().snapGuides.size(), 1);
    settings_.snapping = false;
    EXPECT_EQ(controller_.transform().snapSelectionOffset(QPointF(-144, 0)), QPointF(-144, 0));
    EXPECT_TRUE(controller_.paint().snapGuides.isEmpty());
}

TEST_F(SnapDragTest, OnlyTheFourHundredNearestBoxesAttract) {
    // A box whose left edge is 3 from the moving box's, far below it; and `near` strokes
    // close to the moving box that attract nothing on x.
    for (const int near : {399, 400}) {
        SCOPED_TRACE(near);
        QList<StrokePtr> strokes;
        for (int i = 0; i < near; ++i) {
            auto s = test::stroke(QByteArray::number(i).constData());
            s->width = 1;
            s->points = {StrokePoint{530, 505, 0.5}};
            strokes.append(s);
        }
        auto moving = box(QStringLiteral("m"), QRectF(500, 500, 10, 10));
        setPage(strokes, {box(QStringLiteral("far"), QRectF(497, 1100, 50, 50)), moving});
        const double expectedX = near < kMaxSnapCandidates ? 497 : 500;
        EXPECT_EQ(moveBy(moving, QPointF(0, 0)).x(), expectedX);
        EXPECT_EQ(controller_.transform().snapCandidates->size(),
                  std::min(near + 1, kMaxSnapCandidates));
        controller_.transform().abandonTransform();
    }
}

TEST_F(SnapDragTest, CandidatesAreTakenOncePerDragAndLeaveTheSelectionOut) {
    auto moving = box(QStringLiteral("m"), QRectF(200, 300, 60, 40));
    auto picked = box(QStringLiteral("p"), QRectF(0, 0, 100, 100));
    auto offView = box(QStringLiteral("o"), QRectF(1300, 0, 100, 100));  // beyond view + 200
    setPage({}, {picked, moving, offView, box(QStringLiteral("q"), QRectF(600, 600, 10, 10))});
    controller_.setSelection({}, {QStringLiteral("m"), QStringLiteral("p")});
    controller_.transform().snapSelectionOffset(QPointF(1, 1));
    ASSERT_TRUE(controller_.transform().snapCandidates);
    EXPECT_EQ(*controller_.transform().snapCandidates, (QList<QRectF>{QRectF(600, 600, 10, 10)}));
    EXPECT_EQ(*controller_.transform().snapSourceBox, QRectF(0, 0, 260, 340));
    // Kept while the drag goes on, even when the view scrolls.
    controller_.setView(QPointF(-5000, 0), 1);
    controller_.transform().snapSelectionOffset(QPointF(2, 2));
    EXPECT_EQ(controller_.transform().snapCandidates->size(), 1);
    controller_.clearSelection();
    EXPECT_FALSE(controller_.transform().snapCandidates);
    EXPECT_FALSE(controller_.transform().snapSourceBox);
}

TEST_F(SnapDragTest, ResizeHandlesSnapUnlessTheElementIsRotated) {
    for (const double rotation : {0.0, 30.0}) {
        SCOPED_TRACE(rotation);
        auto resized = box(QStringLiteral("r"), QRectF(0, 0, 100, 100), rotation);
        setPage({}, {resized, box(QStringLiteral("o"), QRectF(203, 500, 50, 50))});
        TransformGesture& t = controller_.transform();
        // The right edge's handle, dragged to 3 short of the other box's left.
        t.beginTransform(resized, TransformKind::resize, QPointF(100, 50), 5);
        const QPointF to = rotation == 0
                               ? QPointF(200, 50)
                               : QPointF(50, 50) + QPointF(150 * std::cos(std::numbers::pi / 6),
                                                           150 * std::sin(std::numbers::pi / 6));
        t.dragElement(to);
        if (rotation == 0) {
            EXPECT_NEAR(resized->width, 203, 1e-9);
            EXPECT_EQ(controller_.paint().snapGuides.size(), 1);
        } else {
            EXPECT_NEAR(resized->width, 200, 1e-6);
            EXPECT_TRUE(controller_.paint().snapGuides.isEmpty());
        }
        t.abandonTransform();
    }
}

}  // namespace
}  // namespace velnor
