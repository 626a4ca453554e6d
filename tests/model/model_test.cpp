#include "base/translation.h"
#include "model/board_document.h"
#include "model/elements.h"
#include "model/enums.h"
#include "model/stroke.h"
#include "support/strokes.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::stroke;

template <typename E>
void expectNamesRoundTrip() {
    for (std::size_t i = 0; i < enumCount<E>(); ++i) {
        const E value = E(i);
        SCOPED_TRACE(enumName(value).toStdString());
        EXPECT_EQ(enumByName<E>(enumName(value)), value);
    }
}

TEST(Enums, EveryNameRoundTripsAndIndexesFollowDeclarationOrder) {
    expectNamesRoundTrip<BoardTool>();
    expectNamesRoundTrip<StrokeStyle>();
    expectNamesRoundTrip<StrokeCategory>();
    expectNamesRoundTrip<BoardBackground>();
    expectNamesRoundTrip<ShapeKind>();
    expectNamesRoundTrip<ConnectorStyle>();
    expectNamesRoundTrip<ConnectorAnchor>();
    expectNamesRoundTrip<SelectMode>();
    expectNamesRoundTrip<SelectFilter>();
    expectNamesRoundTrip<TransformKind>();
    expectNamesRoundTrip<PalmMode>();
    expectNamesRoundTrip<PenButtonAction>();
    expectNamesRoundTrip<SyncStatus>();
    expectNamesRoundTrip<BoardSyncResult>();

    EXPECT_EQ(int(StrokeStyle::airbrush), 10);
    EXPECT_EQ(int(BoardBackground::graphPaper), 9);
    EXPECT_EQ(int(ShapeKind::hexagon), 9);
    EXPECT_EQ(int(BoardTool::text), 6);
    EXPECT_EQ(enumName(ConnectorAnchor::autoAnchor), QStringLiteral("auto"));
    EXPECT_EQ(enumName(PalmMode::autoMode), QStringLiteral("auto"));
}

TEST(Enums, LookUpsAreExactWithOneFallbackEach) {
    EXPECT_EQ(strokeStyleByName(u"marker"), StrokeStyle::marker);
    EXPECT_EQ(strokeStyleByName(u"Marker"), StrokeStyle::fountain);
    EXPECT_EQ(strokeStyleByName(u"marker "), StrokeStyle::fountain);
    EXPECT_EQ(strokeStyleByName(u""), StrokeStyle::fountain);
    EXPECT_EQ(shapeKindByName(u"circle"), ShapeKind::rect);
    EXPECT_EQ(shapeKindByName(u"speechBubble"), ShapeKind::speechBubble);
    EXPECT_EQ(connectorStyleByName(u"zigzag"), ConnectorStyle::straight);
    EXPECT_EQ(connectorAnchorByName(u"autoAnchor"), ConnectorAnchor::autoAnchor);
    EXPECT_EQ(connectorAnchorByName(u"left"), ConnectorAnchor::left);
    EXPECT_EQ(templateByName(u"graphPaper"), BoardBackground::graphPaper);
    EXPECT_EQ(templateByName(u"hexPaper"), BoardBackground::plain);
}

TEST(Enums, StyleConstantsGiveDrawnWidthsAndCategories) {
    EXPECT_EQ(drawnWidth(6, StrokeStyle::marker), 18);
    EXPECT_EQ(drawnWidth(8, StrokeStyle::softBrush), 16);
    EXPECT_EQ(drawnWidth(2, StrokeStyle::airbrush), 6);
    EXPECT_EQ(drawnWidth(5, StrokeStyle::neon), 5);
    EXPECT_EQ(strokeStyleInfo(StrokeStyle::chisel).category, StrokeCategory::highlighter);
    EXPECT_EQ(strokeStyleInfo(StrokeStyle::airbrush).category, StrokeCategory::brush);
    EXPECT_EQ(strokeStyleInfo(StrokeStyle::rainbow).category, StrokeCategory::pen);

    EXPECT_EQ(categoryOfTool(BoardTool::eraser, BoardTool::brush), StrokeCategory::brush);
    EXPECT_EQ(categoryOfTool(BoardTool::highlighter, BoardTool::brush),
              StrokeCategory::highlighter);
    EXPECT_EQ(categoryOfTool(BoardTool::lasso, BoardTool::pen), StrokeCategory::pen);
}

TEST(Enums, EveryLabelIsATranslationKey) {
    const auto& table = englishTable();
    for (std::size_t i = 0; i < enumCount<StrokeStyle>(); ++i) {
        EXPECT_TRUE(table.contains(QString::fromUtf16(strokeStyleInfo(StrokeStyle(i)).label))) << i;
    }
    for (std::size_t i = 0; i < enumCount<ShapeKind>(); ++i) {
        EXPECT_TRUE(table.contains(QString::fromUtf16(shapeKindLabel(ShapeKind(i))))) << i;
    }
    for (std::size_t i = 0; i < enumCount<BoardBackground>(); ++i) {
        EXPECT_TRUE(table.contains(QString::fromUtf16(backgroundLabel(BoardBackground(i))))) << i;
    }
}

TEST(StrokeList, CountsEveryChangeAndEveryNonAppendSeparately) {
    StrokeList list;
    auto counters = [&] { return std::pair(list.changeCount(), list.structuralVersion()); };
    EXPECT_EQ(counters(), (std::pair<std::uint64_t, std::uint64_t>(0, 0)));
    strokeListAdd(list, stroke("a"));
    strokeListAdd(list, stroke("b"));
    EXPECT_EQ(counters(), (std::pair<std::uint64_t, std::uint64_t>(2, 0)));
    strokeListAddAll(list, {stroke("c"), stroke("d")});
    EXPECT_EQ(counters(), (std::pair<std::uint64_t, std::uint64_t>(3, 0)));

    strokeListRemoveWhere(list, [](const Stroke& s) { return s.id == u"none"; });
    EXPECT_EQ(counters(), (std::pair<std::uint64_t, std::uint64_t>(4, 1)));
    strokeListRemoveWhere(list, [](const Stroke& s) { return s.id == u"b"; });
    EXPECT_EQ(list.size(), 3);
    strokeListSet(list, 0, stroke("a2"));
    strokeListRemoveAt(list, 1);
    EXPECT_EQ(strokeListRemoveLast(list)->id, QStringLiteral("d"));
    EXPECT_EQ(counters(), (std::pair<std::uint64_t, std::uint64_t>(8, 5)));
    strokeListTouch(list);
    list.itemsForRewrite().append(stroke("piece"));
    EXPECT_EQ(counters(), (std::pair<std::uint64_t, std::uint64_t>(10, 7)));
    strokeListClear(list);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(counters(), (std::pair<std::uint64_t, std::uint64_t>(11, 8)));
}

TEST(Elements, DerivedBoxesFollowEndsAndSizes) {
    const ConnectorElement same(QStringLiteral("cn_1"), {10, 10}, {10, 10});
    EXPECT_EQ((std::array{same.x, same.y, same.width, same.height}),
              (std::array{10.0, 10.0, 1.0, 1.0}));
    const ConnectorElement diagonal(QStringLiteral("cn_2"), {30, 5}, {10, 25});
    EXPECT_EQ((std::array{diagonal.x, diagonal.y, diagonal.width, diagonal.height}),
              (std::array{10.0, 5.0, 20.0, 20.0}));
    EXPECT_EQ(diagonal.rotation, 0);

    const TableElement table({{QString(), QString()}}, {100, 50}, {40}, QStringLiteral("tb_1"), 0,
                             0);
    EXPECT_EQ(table.width, 150);
    EXPECT_EQ(table.height, 40);
    EXPECT_EQ(table.fill, Argb(0xFFFFFFFF));

    const StickyNote note;
    EXPECT_EQ(note.width, 220);
    EXPECT_EQ(note.fontSize, 24);
    EXPECT_NE(elementAs<TextElement>(&note), nullptr);  // a sticky note is a text element
    EXPECT_EQ(note.kind(), ElementKind::sticky);
    const ShapeElement shape;
    EXPECT_EQ((std::array{shape.width, shape.height}), (std::array{160.0, 110.0}));
}

TEST(BoardDocument, CopiesShareListsAndEmptinessLooksAtEveryPage) {
    BoardDocument d;
    d.id = QStringLiteral("b1");
    d.strokes = {stroke("a")};
    d.pages = {BoardPage{}, BoardPage{}};
    EXPECT_EQ(boardPageCount(d), 3);

    const BoardDocument renamed = copyBoardDocumentWith(d, {.title = QStringLiteral("جديد")});
    EXPECT_EQ(renamed.title, QStringLiteral("جديد"));
    EXPECT_EQ(renamed.id, QStringLiteral("b1"));
    EXPECT_EQ(renamed.strokes.constData(), d.strokes.constData());  // the very same list

    BoardDocument empty;
    empty.pages = {BoardPage{}, BoardPage{}};
    EXPECT_TRUE(isBoardDocumentEmpty(empty));
    auto shape = std::make_shared<ShapeElement>();
    empty.pages[1].elements.append(shape);
    EXPECT_FALSE(isBoardDocumentEmpty(empty));  // one element on page 3
}

}  // namespace
}  // namespace velnor
