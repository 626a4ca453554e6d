// The overlays drawn over the board: pixels read from images painted with the bundled fonts.
#include "render/selection_overlays.h"
#include "render/board_painter.h"
#include "render/geometry.h"
#include "render/icon_font.h"

#include "render/render_test_support.h"

#include <gtest/gtest.h>

#include <QTextOption>

#include <numbers>

namespace velnor {
namespace {

using test::channelDistance;
using test::maxImageDifference;
using test::paperImage;
using test::Rgb;
using test::rgbAt;
using test::rgbOf;

constexpr Argb kGrey = 0xFF808080;
constexpr int kSize = 420;

ElementPtr picture(const char* id, double x, double y, double w, double h, double rotation = 0,
                   bool locked = false) {
    return std::make_shared<ImageElement>(QString::fromLatin1(id), x, y, w, h,
                                          QStringLiteral("a.png"), QString(), 10, 10, locked,
                                          rotation);
}

ElementPtr textBox(const char* id, double x, double y, double w, double h) {
    auto text = std::make_shared<TextElement>();
    text->id = QString::fromLatin1(id);
    text->x = x;
    text->y = y;
    text->width = w;
    text->height = h;
    return text;
}

BoardPaintState selecting(std::initializer_list<const char*> ids, double zoom = 2) {
    BoardPaintState state;
    state.zoom = zoom;
    state.currentTool = BoardTool::lasso;
    for (const char* id : ids) {
        state.selectedElementIds.insert(QString::fromLatin1(id));
    }
    return state;
}

// The overlays alone over `paper`; screen point (x, y) lands on the centre of pixel (x, y).
QImage overlays(const PageContent& page, const BoardPaintState& state, Argb paper = kGrey) {
    QImage image = paperImage(kSize, kSize, paper);
    QPainter p(&image);
    p.translate(0.5, 0.5);
    p.translate(state.panOffset);
    p.scale(state.zoom, state.zoom);
    paintBoardOverlays(p, page, state);
    return image;
}

bool near(const QImage& image, QPointF screen, Argb colour, int tolerance = 3) {
    return channelDistance(rgbAt(image, int(screen.x()), int(screen.y())), rgbOf(colour)) <=
           tolerance;
}

PageContent pageWith(std::initializer_list<ElementPtr> elements) {
    PageContent page;
    page.elements = QList<ElementPtr>(elements);
    return page;
}

TEST(SelectionOverlays, HandlesFollowTheShorterSideAndTheKind) {
    // At zoom 2 a picture 36 units on its shorter side is 72 screen pixels.
    struct Row {
        const char* name;
        ElementPtr element;
        bool edgeHandles;
        bool moveHandle;
        int radius;
    };
    const Row rows[] = {
        {"picture at 72 px", picture("e", 50, 100, 36, 60), true, true, 9},
        {"picture at 71 px", picture("e", 50, 100, 35.5, 60), false, true, 9},
        {"text box", textBox("e", 50, 100, 60, 60), false, false, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PageContent page = pageWith({row.element});
        const QImage image = overlays(page, selecting({"e"}));
        const QRectF r(elementRect(*row.element).topLeft() * 2,
                       elementRect(*row.element).bottomRight() * 2);
        // Corners always; the left and right edge midpoints with edge handles only.
        EXPECT_TRUE(near(image, r.topLeft(), kHandleFill));
        EXPECT_TRUE(near(image, r.bottomRight(), kHandleFill));
        const QPointF leftMid(r.left(), r.center().y());
        const QPointF rightMid(r.right(), r.center().y());
        EXPECT_EQ(near(image, leftMid, kHandleFill), row.edgeHandles);
        EXPECT_EQ(near(image, rightMid, kHandleFill), row.edgeHandles);
        if (!row.edgeHandles) {
            EXPECT_TRUE(near(image, leftMid, kOverlayAccent));  // the frame itself
        }
        // 7 px left of a corner lies on a radius-7 ring and inside a radius-9 disc.
        EXPECT_TRUE(near(image, r.topLeft() - QPointF(7, 0),
                         row.radius == 9 ? kHandleFill : kOverlayAccent));
        // The move handle's disc 40 px and the rotate handle's 84 px above the top midpoint,
        // probed 11 px beside their centres, clear of the glyph.
        const QPointF m(r.center().x() + 11, r.top() - 40);
        const QPointF rot(r.center().x() + 11, r.top() - 84);
        EXPECT_EQ(near(image, m, kOverlayAccent), row.moveHandle);
        EXPECT_TRUE(near(image, rot, kOverlayAccent));
        EXPECT_TRUE(near(image, rot + QPointF(6, 0), kGrey));  // radius 14 ends there
    }
}

TEST(SelectionOverlays, HandlePositionsAreThoseTheGrabsUse) {
    const QRectF r(50, 100, 60, 30);
    EXPECT_EQ(moveHandlePosition(r, 2), QPointF(80, 80));
    EXPECT_EQ(rotateHandlePosition(r, 2), QPointF(80, 58));
    EXPECT_EQ(rotateHandlePosition(r, 0.5), QPointF(80, -68));
    EXPECT_TRUE(showsEdgeHandles(QRectF(0, 0, 100, 36), 2));
    EXPECT_FALSE(showsEdgeHandles(QRectF(0, 0, 100, 35.9), 2));
}

TEST(SelectionOverlays, ARotatedShapesHandlesTurnWithIt) {
    auto shape = std::make_shared<ShapeElement>();
    shape->id = QStringLiteral("s");
    shape->x = 50;
    shape->y = 100;
    shape->width = 60;
    shape->height = 30;
    shape->rotation = 90;
    const QImage image = overlays(pageWith({shape}), selecting({"s"}));
    // Screen centre (160, 230); turned a quarter clockwise the handles lie to the right,
    // 40 and 84 px beyond the (turned) top edge's midpoint at (190, 230).
    for (const QPointF centre : {QPointF(230, 230), QPointF(274, 230)}) {
        EXPECT_TRUE(near(image, centre + QPointF(0, 11), kOverlayAccent));
        EXPECT_TRUE(near(image, centre + QPointF(0, 17), kGrey));
    }
    EXPECT_TRUE(near(image, QPointF(160 + 11, 160), kGrey));  // not where unturned
}

TEST(SelectionOverlays, LassoAndGuidesUseTheirColours) {
    PageContent page;
    BoardPaintState state = selecting({});
    state.selectMode = SelectMode::rect;
    state.lassoPath = {QPointF(10, 10), QPointF(60, 40), QPointF(100, 100)};
    state.snapGuides = {SnapGuide{true, 150, 10, 100, true}, SnapGuide{false, 180, 10, 100, false}};
    const QImage image = overlays(page, state, test::kWhitePaper);
    EXPECT_EQ(rgbAt(image, 100, 150), (Rgb{237, 244, 251}));         // rect from first to last
    EXPECT_TRUE(near(image, QPointF(20, 100), kOverlayAccent, 40));  // its outline
    // Vertical guide at screen x 300, one pixel wide, ticks 4 px to either side at its ends.
    EXPECT_EQ(rgbAt(image, 300, 100), (Rgb{235, 52, 114}));
    EXPECT_EQ(rgbAt(image, 301, 100), (Rgb{255, 255, 255}));
    EXPECT_EQ(rgbAt(image, 303, 20), (Rgb{235, 52, 114}));
    EXPECT_EQ(rgbAt(image, 297, 200), (Rgb{235, 52, 114}));
    EXPECT_EQ(rgbAt(image, 305, 20), (Rgb{255, 255, 255}));
    // The horizontal guide without the marker has no ticks.
    EXPECT_EQ(rgbAt(image, 100, 360), (Rgb{235, 52, 114}));
    EXPECT_EQ(rgbAt(image, 20, 363), (Rgb{255, 255, 255}));

    state.selectMode = SelectMode::free;
    const QImage free = overlays(page, state, test::kWhitePaper);
    EXPECT_EQ(rgbAt(free, 150, 138), (Rgb{237, 244, 251}));  // inside the triangle
    EXPECT_EQ(rgbAt(free, 60, 150), (Rgb{255, 255, 255}));   // outside it
}

TEST(SelectionOverlays, NothingWhileCroppingAndNoFrameWhereNotDue) {
    const PageContent page =
        pageWith({picture("e", 50, 100, 36, 60), picture("f", 120, 100, 20, 20)});
    const QImage blank = paperImage(kSize, kSize, kGrey);

    BoardPaintState cropping = selecting({"e"});
    cropping.lassoPath = {QPointF(10, 10), QPointF(100, 100)};
    cropping.croppingElementId = QStringLiteral("e");
    EXPECT_EQ(maxImageDifference(overlays(page, cropping), blank), 0);

    BoardPaintState strokeOnly = selecting({});
    strokeOnly.selectedStrokeIds.insert(QStringLiteral("gone"));
    EXPECT_EQ(maxImageDifference(overlays(page, strokeOnly), blank), 0);

    // Two elements: one outline 4 px outside their joint bounds, no handles.
    const QImage group = overlays(page, selecting({"e", "f"}));
    EXPECT_TRUE(near(group, QPointF(96, 260), kOverlayAccent));
    EXPECT_TRUE(near(group, QPointF(100, 200), kGrey));
}

TEST(SelectionOverlays, ALockedElementShowsTheBadgeAndNoFrame) {
    const PageContent page = pageWith({picture("e", 50, 100, 36, 60, 0, true)});
    const QImage image = overlays(page, selecting({"e"}));
    EXPECT_TRUE(near(image, QPointF(100, 260), kGrey));  // no frame on the left edge
    // Bounds (100, 200)-(172, 320) on screen, grown by 6: the badge centre (178, 194).
    EXPECT_TRUE(near(image, QPointF(178 + 14, 194), kOverlayAccent, 40));  // its ring
    EXPECT_TRUE(near(image, QPointF(178 + 12, 194), kHandleFill));         // its disc
    EXPECT_TRUE(near(image, QPointF(178 + 17, 194), kGrey));
}

// The badge as drawn against the disc, the ring and the font's own rendering of a code point.
QImage badge(std::optional<char16_t> reference) {
    QImage image = paperImage(80, 80, kGrey);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0.5, 0.5);
    const QPointF c(40, 40);
    if (!reference) {
        paintLockBadge(p, c, 1);
        return image;
    }
    p.setBrush(QColor::fromRgba(kHandleFill));
    p.setPen(QPen(QColor::fromRgba(kOverlayAccent), 2));
    p.drawEllipse(c, 14, 14);
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(18);
    p.setFont(font);
    p.drawText(QRectF(c.x() - 36, c.y() - 36, 72, 72), QString(QChar(*reference)),
               QTextOption(Qt::AlignCenter));
    return image;
}

TEST(SelectionOverlays, TheLockBadgeShowsTheLockGlyph) {
    ASSERT_EQ(iconFontFamily(), QStringLiteral("Material Icons"));
    const QImage drawn = badge(std::nullopt);
    EXPECT_LE(maxImageDifference(drawn, badge(kIconLock)), 8);
    EXPECT_GT(maxImageDifference(drawn, badge(char16_t(0xE3AE))), 100);  // "brush"
}

TEST(SelectionOverlays, TextEditFrameAndConnectorDraft) {
    auto text = textBox("t", 50, 100, 60, 30);
    const PageContent page = pageWith({text, picture("p", 150, 100, 20, 20)});
    BoardPaintState state;
    state.zoom = 2;
    state.currentTool = BoardTool::text;
    state.focusedElementId = QStringLiteral("t");
    const QImage editing = overlays(page, state);
    EXPECT_TRUE(near(editing, QPointF(100, 230), kOverlayAccent));  // its left edge
    EXPECT_TRUE(near(editing, QPointF(160 + 11, 200 - 84), kOverlayAccent));
    state.currentTool = BoardTool::pen;
    EXPECT_TRUE(near(overlays(page, state), QPointF(100, 230), kGrey));

    state.connectorDraft = ConnectorDraft{QPointF(10, 20), std::nullopt, ConnectorAnchor::top,
                                          QPointF(100, 20), QStringLiteral("p")};
    const QImage draft = overlays(page, state);
    EXPECT_TRUE(near(draft, QPointF(100, 40), kOverlayAccent));     // the line
    EXPECT_TRUE(near(draft, QPointF(20, 40 + 4), kOverlayAccent));  // the start disc, radius 5
    EXPECT_TRUE(near(draft, QPointF(20, 40 + 7), kGrey));
    EXPECT_TRUE(near(draft, QPointF(100, 40 + 3), kGrey));  // the line is 3 px wide
    // The hovered picture's outline 4 px outside its box.
    EXPECT_TRUE(near(draft, QPointF(296, 220), kOverlayAccent, 40));
}

TEST(SelectionOverlays, TheTextEditFrameGoesPastALockedBoxWithTheSameId) {
    ElementPtr locked = textBox("t", 50, 100, 60, 30);
    locked->locked = true;
    const PageContent page = pageWith({locked, textBox("t", 120, 150, 60, 30)});
    BoardPaintState state;
    state.zoom = 2;
    state.currentTool = BoardTool::text;
    state.focusedElementId = QStringLiteral("t");
    const QImage editing = overlays(page, state);
    EXPECT_TRUE(near(editing, QPointF(240, 330), kOverlayAccent));  // the unlocked one's edge
    EXPECT_TRUE(near(editing, QPointF(100, 230), kGrey));           // none on the locked one
}

TEST(SelectionOverlays, TheGestureSnapshotShowsTheSameFrame) {
    PageContent page = pageWith({picture("e", 50, 100, 36, 60)});  // a picture makes it worth one
    BoardPaintState state = selecting({"e"});
    state.viewportSize = QSizeF(kSize, kSize);
    constexpr std::int64_t now = 1'000'000;
    const auto layer = [&](std::int64_t lastChange, bool* fromSnapshot) {
        state.lastViewChangeMs = lastChange;
        QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        const BoardLayerResult result = paintBoardLayer(p, QSizeF(kSize, kSize), page, state, {},
                                                        now, boardOverlaysOf(page, state));
        *fromSnapshot = result.fromSnapshot;
        return image;
    };
    bool snapshot = false;
    bool direct = true;
    const QImage during = layer(now - 50, &snapshot);
    const QImage idle = layer(now - 5000, &direct);
    ASSERT_TRUE(snapshot);
    ASSERT_FALSE(direct);
    for (const QPointF probe :
         {QPointF(100, 200), QPointF(100, 260), QPointF(147, 160), QPointF(147, 116)}) {
        EXPECT_TRUE(near(idle, probe, kHandleFill) || near(idle, probe, kOverlayAccent));
        EXPECT_LE(channelDistance(rgbAt(during, int(probe.x()), int(probe.y())),
                                  rgbAt(idle, int(probe.x()), int(probe.y()))),
                  12);
    }
}

}  // namespace
}  // namespace velnor
