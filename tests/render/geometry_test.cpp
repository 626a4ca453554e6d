/*
 * Checks the geometry that elements and connectors are drawn from, and then the connector painting
 * itself. The early tests cover rotation about an element's centre, rotated bounds and cached
 * stroke bounds. The later ones build on these: a connector end is resolved to an anchor point and
 * a normal, two ends give a route, and the route is painted with its arrow head and selection
 * glow. Most cases are tables whose expected numbers can be worked out by hand from small boxes
 * and free ends.
 */
#include "render/geometry.h"
#include "render/connector.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velnor {
namespace {

using namespace velnor::test;

// Compares the coordinates one by one, so a failure names the axis. The default tolerance only
// absorbs rounding from sines and cosines.
void expectNear(QPointF actual, QPointF expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

void expectRectNear(const QRectF& actual, const QRectF& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.left(), expected.left(), tolerance);
    EXPECT_NEAR(actual.top(), expected.top(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

// Builds a shape from its unrotated box; the rotation is in degrees about the box's centre.
std::shared_ptr<ShapeElement> shape(const char* id, double x, double y, double w, double h,
                                    double rotation = 0) {
    auto e = std::make_shared<ShapeElement>();
    e->id = QString::fromLatin1(id);
    e->x = x;
    e->y = y;
    e->width = w;
    e->height = h;
    e->rotation = rotation;
    return e;
}

ConnectorEnd freeEnd(double x, double y) {
    return ConnectorEnd{x, y};
}

// The stored point defaults to (-999, -999), far from the test elements. An end that wrongly used
// it in place of its target would be off by hundreds of units.
ConnectorEnd boundEnd(const char* target, ConnectorAnchor anchor = ConnectorAnchor::autoAnchor,
                      double x = -999, double y = -999) {
    return ConnectorEnd{x, y, QString::fromLatin1(target), anchor};
}

TEST(ElementGeometry, RotationsAboutTheCentreRoundTrip) {
    // The centre is (50, 25). The top midpoint is 25 above it, so a quarter turn clockwise on the
    // screen puts it 25 to the right, at (75, 25).
    const auto e = shape("sh_1", 0, 0, 100, 50, 90);
    EXPECT_EQ(elementRect(*e), QRectF(0, 0, 100, 50));
    // A quarter turn (y down) takes the top-edge midpoint to the right of the centre.
    expectNear(toBoardFromElement(*e, QPointF(50, 0)), QPointF(75, 25));
    expectNear(toElementFrame(*e, QPointF(75, 25)), QPointF(50, 0));
    // This angle is in radians, unlike an element's rotation. Half a turn about (1, 1) mirrors the
    // offset (2, 3) to (-2, -3), which gives (-1, -2).
    expectNear(rotatePointAround(QPointF(3, 4), QPointF(1, 1), std::numbers::pi), QPointF(-1, -2));
    EXPECT_EQ(rotatePointAround(QPointF(3, 4), QPointF(1, 1), 0), QPointF(3, 4));

    // The point lies above the element's box: the mapping works for the whole board, not just
    // inside the element.
    const auto unrotated = shape("sh_2", 10, 20, 30, 40);
    EXPECT_EQ(toBoardFromElement(*unrotated, QPointF(12.5, 7)), QPointF(12.5, 7));
}

TEST(ElementGeometry, RotatedBoundsTable) {
    struct Row {
        const char* name;
        QRectF rect;
        double degrees;
        QRectF expected;
    };
    // Both sides of the box around a 100 × 50 rectangle at 45° are 70.71 + 35.36 ≈ 106.07, because
    // sine and cosine are equal there.
    const double d45 = 100 * std::cos(std::numbers::pi / 4) + 50 * std::sin(std::numbers::pi / 4);
    // The centre stays put in each row. For the quarter turn it is (50, 25), and the new 50 × 100
    // box around it starts at (25, -25).
    const Row rows[] = {
        {"quarter turn swaps the sides", QRectF(0, 0, 100, 50), 90, QRectF(25, -25, 50, 100)},
        {"45 degrees", QRectF(0, 0, 100, 50), 45, QRectF(50 - d45 / 2, 25 - d45 / 2, d45, d45)},
        {"minus one turn is the rectangle itself", QRectF(0, 0, 100, 50), -360,
         QRectF(0, 0, 100, 50)},
        {"no rotation", QRectF(5, 6, 7, 8), 0, QRectF(5, 6, 7, 8)},
        {"half turn keeps the size", QRectF(-10, -10, 20, 40), 180, QRectF(-10, -10, 20, 40)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRectNear(rotatedBounds(row.rect, row.degrees), row.expected, 1e-9);
    }
    EXPECT_NEAR(d45, 106.066, 1e-3);

    const auto e = shape("sh_1", 0, 0, 100, 50, 90);
    expectRectNear(elementRotatedBounds(*e), QRectF(25, -25, 50, 100));
}

TEST(ElementGeometry, StrokeBoundsAreThePointsBoxAndStayCached) {
    Stroke empty = makeStroke(StrokeStyle::ballpoint, 2, {});
    // A stroke without points gives an empty rectangle at the origin, so callers get a usable
    // value and not infinite limits.
    EXPECT_EQ(strokeBounds(empty), QRectF(0, 0, 0, 0));

    Stroke one = makeStroke(StrokeStyle::ballpoint, 2, {{7, 9}});
    EXPECT_EQ(strokeBounds(one), QRectF(7, 9, 0, 0));

    Stroke many = makeStroke(StrokeStyle::marker, 6, {{10, 5}, {-4, 20}, {30, -2}});
    EXPECT_EQ(strokeBounds(many), QRectF(QPointF(-4, -2), QPointF(30, 20)));
    // The first call to strokeBounds has stored its result in the stroke.
    ASSERT_TRUE(many.cachedBounds.has_value());
    // The box does not grow with the width, and is kept until reset.
    many.points.append(StrokePoint{100, 100});
    // The added point (100, 100) is not seen, because the stored box is returned. Code that
    // changes a stroke's points must reset cachedBounds, as the next lines do.
    EXPECT_EQ(strokeBounds(many), QRectF(QPointF(-4, -2), QPointF(30, 20)));
    many.cachedBounds.reset();
    EXPECT_EQ(strokeBounds(many), QRectF(QPointF(-4, -2), QPointF(100, 100)));

    // The NaN comes first on purpose: a box that simply started from the first point would keep
    // it, as comparisons with NaN are false.
    Stroke withNan = makeStroke(StrokeStyle::ballpoint, 2, {{std::nan(""), 3}, {1, 2}, {5, 8}});
    EXPECT_EQ(strokeBounds(withNan), QRectF(QPointF(1, 2), QPointF(5, 8)));
}

TEST(ConnectorAnchors, AutomaticSideTable) {
    struct Row {
        const char* name;
        std::shared_ptr<ShapeElement> element;
        QPointF point;
        ConnectorAnchor expected;
    };
    // Most rows use a box centred on the origin with half sizes 100 and 50. The offsets are
    // divided by these before they are compared, so (150, 60) gives 1.5 against 1.2, and (100, 50)
    // gives 1 against 1. In the last row (150, 0) is first turned back to (0, -150), which lies
    // above the box.
    const Row rows[] = {
        {"wide box, dx 1.5 beats dy 1.2",
         shape("a", -100, -50, 200, 100),
         {150, 60},
         ConnectorAnchor::right},
        {"a tie goes to bottom",
         shape("a", -100, -50, 200, 100),
         {100, 50},
         ConnectorAnchor::bottom},
        {"left", shape("a", -100, -50, 200, 100), {-300, 10}, ConnectorAnchor::left},
        {"top", shape("a", -100, -50, 200, 100), {10, -300}, ConnectorAnchor::top},
        {"zero-size box uses half sizes of 1",
         shape("a", 0, 0, 0, 0),
         {1, 0.5},
         ConnectorAnchor::right},
        // A quarter turn brings the top side to the right.
        {"rotated box: the point is read in its frame",
         shape("a", -100, -50, 200, 100, 90),
         {150, 0},
         ConnectorAnchor::top},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(autoAnchorSide(*row.element, row.point), row.expected);
    }
}

TEST(ConnectorAnchors, AnchorPointsTurnWithTheElement) {
    const QRectF r(0, 0, 100, 50);
    EXPECT_EQ(rectAnchorPoint(r, ConnectorAnchor::top), QPointF(50, 0));
    EXPECT_EQ(rectAnchorPoint(r, ConnectorAnchor::right), QPointF(100, 25));
    EXPECT_EQ(rectAnchorPoint(r, ConnectorAnchor::bottom), QPointF(50, 50));
    EXPECT_EQ(rectAnchorPoint(r, ConnectorAnchor::left), QPointF(0, 25));
    // The automatic anchor is not a side of its own; without another point to face, the
    // rectangle's centre is returned.
    EXPECT_EQ(rectAnchorPoint(r, ConnectorAnchor::autoAnchor), QPointF(50, 25));

    const QList<ElementPtr> elements{shape("box", 0, 0, 100, 50, 90)};
    // The anchor is fixed to the top, so the far point (500, 500) has no influence. The quarter
    // turn moves the top midpoint to (75, 25) and turns its outward normal from (0, -1) to (1, 0).
    const ConnectorEndpoint end = connectorEndpoint(boundEnd("box", ConnectorAnchor::top),
                                                    QPointF(500, 500), elements, {}, QPointF(0, 0));
    expectNear(end.point, QPointF(75, 25));
    expectNear(end.normal, QPointF(1, 0));
}

TEST(ConnectorAnchors, TargetsAreNeverConnectorsAndMissingTargetsAreFree) {
    auto link =
        std::make_shared<ConnectorElement>(QStringLiteral("dup"), freeEnd(0, 0), freeEnd(10, 10));
    auto box = shape("dup", 100, 100, 20, 20);
    // The connector has the same id as the box and comes first in the list, so the search has to
    // pass over it and go on.
    const QList<ElementPtr> elements{link, box};
    EXPECT_EQ(findElementById(elements, QStringLiteral("dup")), box.get());
    EXPECT_EQ(findElementById(elements, QStringLiteral("gone")), nullptr);

    const QList<ElementPtr> onlyConnector{link};
    // The only element with this id is a connector, so the end is treated as free: the stored
    // point (7, 8) is moved by the connector's own offset (1, 1). The zero normal says that there
    // is no side to leave from.
    const ConnectorEndpoint end = connectorEndpoint(boundEnd("dup", ConnectorAnchor::left, 7, 8),
                                                    QPointF(), onlyConnector, {}, QPointF(1, 1));
    EXPECT_EQ(end.point, QPointF(8, 9));
    EXPECT_EQ(end.normal, QPointF(0, 0));
}

TEST(ConnectorRoutes, RouteTable) {
    const auto a = shape("a", 0, 0, 100, 50);
    const auto b = shape("b", 300, 0, 100, 50);
    const auto c = shape("c", 100, 400, 100, 50);
    const QList<ElementPtr> elements{a, b, c};
    // Stands for dragging box a down by 100 while the connector itself is not dragged.
    const OffsetOf dragA = [&](const BoardElement& e) {
        return e.id == QStringLiteral("a") ? QPointF(0, 100) : QPointF(0, 0);
    };
    // Stands for dragging the connector. The offset function is asked about the connector as well
    // as its targets, and the connector's offset applies to its free ends.
    const OffsetOf dragConnector = [](const BoardElement& e) {
        return e.kind() == ElementKind::connector ? QPointF(10, 5) : QPointF(0, 0);
    };
    using S = ConnectorStyle;
    // One connector, the elements' drag offsets and the full list of route points. An empty offset
    // function means that nothing is being dragged.
    struct Row {
        const char* name;
        ConnectorEnd start, end;
        ConnectorStyle style;
        OffsetOf offsetOf;
        std::vector<QPointF> expected;
    };
    // An elbow turns halfway: from (0, 0) to (100, 40) it crosses at x = 50. A bound side
    // overrides the longer axis when the first direction is chosen. With automatic sides, box a
    // looks at c's centre (150, 425): 100 / 50 = 2 across against 400 / 25 = 16 down, so it leaves
    // at the bottom. Elbows keep four points even where some coincide.
    const Row rows[] = {
        {"straight between free ends",
         freeEnd(1, 2),
         freeEnd(30, 40),
         S::straight,
         {},
         {{1, 2}, {30, 40}}},
        {"elbow, wider than tall: horizontal first",
         freeEnd(0, 0),
         freeEnd(100, 40),
         S::elbow,
         {},
         {{0, 0}, {50, 0}, {50, 40}, {100, 40}}},
        {"elbow, taller than wide: vertical first",
         freeEnd(0, 0),
         freeEnd(40, 100),
         S::elbow,
         {},
         {{0, 0}, {0, 50}, {40, 50}, {40, 100}}},
        {"elbow tie goes horizontal",
         freeEnd(0, 0),
         freeEnd(50, 50),
         S::elbow,
         {},
         {{0, 0}, {25, 0}, {25, 50}, {50, 50}}},
        {"elbow leaving the top goes vertical though wide",
         boundEnd("a", ConnectorAnchor::top),
         freeEnd(300, 0),
         S::elbow,
         {},
         {{50, 0}, {50, -0.0}, {300, 0}, {300, 0}}},
        {"elbow into a left side goes horizontal though tall",
         freeEnd(0, 0),
         boundEnd("c", ConnectorAnchor::left),
         S::elbow,
         {},
         {{0, 0}, {50, 0}, {50, 425}, {100, 425}}},
        {"automatic sides face the other end's centre",
         boundEnd("a"),
         boundEnd("b"),
         S::straight,
         {},
         {{100, 25}, {300, 25}}},
        {"automatic side of a far-below target",
         boundEnd("a"),
         boundEnd("c"),
         S::straight,
         {},
         {{50, 50}, {150, 400}}},
        {"a dragged target moves its end",
         boundEnd("a"),
         freeEnd(50, 400),
         S::straight,
         dragA,
         {{50, 150}, {50, 400}}},
        {"a dragged connector moves its free ends only",
         boundEnd("a"),
         freeEnd(400, 25),
         S::straight,
         dragConnector,
         {{100, 25}, {410, 30}}},
        {"deleted target: free at the stored point",
         boundEnd("gone", ConnectorAnchor::top, 5, 6),
         freeEnd(9, 9),
         S::straight,
         {},
         {{5, 6}, {9, 9}}},
        {"coincident free ends",
         freeEnd(7, 7),
         freeEnd(7, 7),
         S::elbow,
         {},
         {{7, 7}, {7, 7}, {7, 7}, {7, 7}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This connector hides the box named c above, which is still in the element list.
        const ConnectorElement c(QStringLiteral("cn_1"), row.start, row.end, row.style);
        const std::vector<QPointF> route = connectorPolyline(c, elements, row.offsetOf);
        // Stops on a different length, since the loop below reads both lists by the same index.
        ASSERT_EQ(route.size(), row.expected.size());
        for (std::size_t i = 0; i < route.size(); ++i) {
            expectNear(route[i], row.expected[i]);
        }
    }
}

// Evaluates a cubic Bézier curve at t from 0 to 1 in its plain polynomial form, so the route is
// checked against a formula and not against itself.
QPointF cubic(QPointF s, QPointF c1, QPointF c2, QPointF e, double t) {
    const double u = 1 - t;
    return u * u * u * s + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * e;
}

TEST(ConnectorRoutes, CurvedHandlesFollowTheDistanceAndTheSides) {
    struct Row {
        const char* name;
        ConnectorEnd start, end;
        QPointF s, c1, c2, e;
    };
    // The box spans x from -100 to 0 and y from -25 to 25, so its right anchor is exactly the
    // origin.
    const QList<ElementPtr> elements{shape("a", -100, -25, 100, 50)};
    // For the short line the direction is (0.6, 0.8), so a handle of 30 ends at (18, 24) from the
    // start and at (12, 16) from the other end. At 200 apart the handle is 80. In the bound row
    // the distance of 100 gives 40, taken along the side's normal at the start and back along the
    // line at the free end.
    const Row rows[] = {
        // 50 apart: 0.4 × 50 = 20 is below the minimum of 30; the handles run along the line.
        {"short: minimum handle",
         freeEnd(0, 0),
         freeEnd(30, 40),
         {0, 0},
         {18, 24},
         {12, 16},
         {30, 40}},
        {"long: 0.4 of the distance",
         freeEnd(0, 0),
         freeEnd(0, 200),
         {0, 0},
         {0, 80},
         {0, 120},
         {0, 200}},
        {"bound end leaves along its normal",
         boundEnd("a", ConnectorAnchor::right),
         freeEnd(100, 0),
         {0, 0},
         {40, 0},
         {60, 0},
         {100, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ConnectorElement c(QStringLiteral("cn_1"), row.start, row.end,
                                 ConnectorStyle::curved);
        const std::vector<QPointF> route = connectorPolyline(c, elements);
        // The curve is sampled in 24 equal steps of t, which makes 25 points with both ends
        // included; point j belongs to t = j / 24.
        ASSERT_EQ(route.size(), 25u);
        EXPECT_EQ(route.front(), row.s);
        EXPECT_EQ(route.back(), row.e);
        for (int j : {3, 6, 12, 20}) {
            expectNear(route[std::size_t(j)], cubic(row.s, row.c1, row.c2, row.e, j / 24.0), 1e-9);
        }
    }
    // Coincident ends have no direction. Dividing by their distance of 0 would give NaN, which
    // fails the comparison, so this checks that the points stay finite and in place.
    const ConnectorElement same(QStringLiteral("cn_2"), freeEnd(5, 5), freeEnd(5, 5),
                                ConnectorStyle::curved);
    const std::vector<QPointF> route = connectorPolyline(same, {});
    ASSERT_EQ(route.size(), 25u);
    for (const QPointF& p : route) {
        EXPECT_EQ(p, QPointF(5, 5));
    }
}

// A connector from (20, 50) to (120, 50) on white paper.
QImage paintedConnector(double strokeWidth, bool arrow = true, bool selected = false,
                        double inverseZoom = 1, QPointF end = {120, 50}) {
    // The connector gets no elements to bind to and is black, so the pixels depend only on the
    // width, the arrow, the selection and the zoom given.
    const ConnectorElement c(QStringLiteral("cn_1"), freeEnd(20, 50), freeEnd(end.x(), end.y()),
                             ConnectorStyle::straight, arrow, 0xFF000000, strokeWidth);
    return paintOnPaper(160, 100, [&](QPainter& p) {
        paintConnector(p, c, {}, Paper{}, {}, inverseZoom, selected);
    });
}

TEST(ConnectorPainting, ArrowHeadSizeFollowsTheStrokeWidth) {
    const Rgb ink{0, 0, 0}, paper{255, 255, 255};
    // A pixel given relative to the arrow's tip at (120, 50): back runs along the line towards its
    // start, across runs downwards. A negative back is beyond the tip.
    struct Probe {
        int back, across;
        bool filled;
    };
    struct Row {
        const char* name;
        double width;
        std::vector<Probe> probes;
    };
    // Both heads are as wide as they are long, so the half-width is half the distance back. At
    // width 5 that is 9 at 18 back, which covers 8 across, but only 6 at 12 back, which does not.
    // The probe at 13 back lies behind the smaller head and hits the line itself.
    const Row rows[] = {
        // 12 long and 12 wide: half-width 5 at 10 back, 1.5 at 3 back.
        {"width 2",
         2,
         {{10, 4, true}, {3, 4, false}, {11, -4, true}, {13, 0, true}, {-2, 0, false}}},
        // 20 long and 20 wide.
        {"width 5", 5, {{18, 8, true}, {12, 8, false}, {19, -8, true}, {21, 6, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage image = paintedConnector(row.width);
        for (const Probe& probe : row.probes) {
            SCOPED_TRACE(testing::Message() << "back " << probe.back << " across " << probe.across);
            EXPECT_EQ(rgbAt(image, 120 - probe.back, 50 + probe.across),
                      probe.filled ? ink : paper);
        }
    }
    // Without an arrow only the round-capped line is there.
    EXPECT_EQ(rgbAt(paintedConnector(2, false), 110, 54), paper);
    // Coincident ends draw no head (only the round cap of a zero-length line).
    const QImage dot = paintedConnector(2, true, false, 1, QPointF(20, 50));
    EXPECT_EQ(rgbAt(dot, 12, 54), paper);
    // The zero-length line still leaves a dot, which comes from the cap and not from a head.
    EXPECT_EQ(rgbAt(dot, 20, 50), ink);
}

TEST(ConnectorPainting, ArrowHeadSkipsRoutePointsNearTheTip) {
    // The last route point lies within one unit of the tip; the head must point along the
    // line from (0, 50), not down along the last tiny step.
    const std::vector<QPointF> route{{0, 50}, {100, 50}, {100.5, 50.7}};
    // The last step is only about 0.86 long, less than one unit, so the direction is taken from
    // the first point.
    const QImage image = paintOnPaper(140, 100, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        paintConnectorArrowHead(p, route, 0xFF000000, 2);
    });
    // Along the nearly level line (90, 54) is inside the head. If the head followed the tiny last
    // step it would open up and to the left, covering (97, 44) and missing (90, 54).
    EXPECT_EQ(rgbAt(image, 90, 54), (Rgb{0, 0, 0}));
    EXPECT_EQ(rgbAt(image, 97, 44), (Rgb{255, 255, 255}));
}

// The expected red is 255 × 0.6 + 25 × 0.4 = 163; green and blue come to 200 and 237 in the same
// way. The pixel probed is 4 from the middle of the line, outside the line's half-width of 1 but
// inside the glow.
TEST(ConnectorPainting, SelectionGlowKeepsItsScreenWidth) {
    // Accent 0x1976D2 at 40 % over white.
    const Rgb glow{163, 200, 237};
    EXPECT_LE(channelDistance(rgbAt(paintedConnector(2, false, true), 60, 54), glow), 2);
    // At an inverse zoom of 0.5 the glow is half as wide in board units, so that it looks equally
    // wide on the screen. The pixel 4 away is then plain paper.
    EXPECT_EQ(rgbAt(paintedConnector(2, false, true, 0.5), 60, 54), (Rgb{255, 255, 255}));
    EXPECT_EQ(rgbAt(paintedConnector(2, false, false), 60, 54), (Rgb{255, 255, 255}));
    // On the line itself the colour stays pure black, so the glow lies under the line and does not
    // tint it.
    EXPECT_EQ(rgbAt(paintedConnector(2, false, true), 60, 50), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace velnor
