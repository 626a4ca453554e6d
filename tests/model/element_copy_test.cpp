#include "model/element_copy.h"

#include "model/board_json.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

std::array<double, 4> box(const BoardElement& e) {
    return {e.x, e.y, e.width, e.height};
}

TEST(SetBounds, EachKindTakesTheRectangleItsOwnWay) {
    ConnectorElement connector(QStringLiteral("cn"),
                               {0, 0, QStringLiteral("sh"), ConnectorAnchor::left}, {100, 50});
    setBounds(connector, QRectF(10, 20, 500, 500));
    EXPECT_EQ((std::array{connector.start.x, connector.start.y, connector.end.x, connector.end.y}),
              (std::array{10.0, 20.0, 110.0, 70.0}));
    EXPECT_EQ(box(connector), (std::array{10.0, 20.0, 100.0, 50.0}));
    EXPECT_EQ(connector.start.target, QStringLiteral("sh"));

    ConnectorElement vertical(QStringLiteral("cn2"), {5, 0}, {5, 40});
    EXPECT_EQ(vertical.width, 1);

    struct TableCase {
        const char* name;
        QRectF rect;
        QList<double> columns;
        double width;
    };
    const TableCase tables[] = {
        {"halved", QRectF(0, 0, 100, 40), {50, 50}, 100},
        {"columns stop at 24", QRectF(0, 0, 20, 40), {24, 24}, 48},
        {"a factor within 1e-6 changes nothing", QRectF(0, 0, 200.00005, 40), {100, 100}, 200},
    };
    for (const TableCase& c : tables) {
        SCOPED_TRACE(c.name);
        TableElement table({{QString(), QString()}}, {100, 100}, {40}, QStringLiteral("tb"), 0, 0);
        setBounds(table, c.rect);
        EXPECT_EQ(table.colWidths, c.columns);
        EXPECT_EQ(table.rowHeights, (QList<double>{40}));
        EXPECT_EQ(table.width, c.width);
    }

    ImageElement image(QStringLiteral("el"), 0, 0, 10, 10, QStringLiteral("a.png"), QString(), 1,
                       1);
    setBounds(image, QRectF(QPointF(50, 5), QPointF(30, 25)));
    EXPECT_EQ(box(image), (std::array{50.0, 5.0, -20.0, 20.0})) << "nothing is normalised";
}

TEST(CopyElement, CopiesEveryFieldAndSharesNothing) {
    TableElement table({{QStringLiteral("a"), QStringLiteral("b")}}, {60, 40}, {30},
                       QStringLiteral("tb"), 5, 6, 20, true, 15, false);
    ElementPtr copy = copyElement(table);
    EXPECT_EQ(elementToJson(*copy), elementToJson(table));
    static_cast<TableElement&>(*copy).cells[0][0] = QStringLiteral("changed");
    static_cast<TableElement&>(*copy).colWidths[0] = 1;
    EXPECT_EQ(table.cells[0][0], QStringLiteral("a"));
    EXPECT_EQ(table.colWidths[0], 60);

    ConnectorElement connector(QStringLiteral("cn"),
                               {0, 0, QStringLiteral("a"), ConnectorAnchor::top},
                               {9, 9, QStringLiteral("b"), ConnectorAnchor::bottom},
                               ConnectorStyle::curved, false, 0xFF00FF00, 5, true);
    EXPECT_EQ(elementToJson(*copyElement(connector)), elementToJson(connector));

    StickyNote note;
    note.id = QStringLiteral("st");
    note.noteColor = 0xFF123456;
    note.rotation = 10;
    ImageElement picture(QStringLiteral("el"), 1, 2, 3, 4, QStringLiteral("p.png"),
                         QStringLiteral("p"), 5, 6, true, 7, QStringLiteral("d.pdf"), 2,
                         QStringLiteral("x^2"));
    ShapeElement shape;
    shape.fill = 0xFF0000FF;
    shape.text = QStringLiteral("نص");
    TextElement text;
    text.text = QStringLiteral("مرحبا");
    for (const BoardElement* e :
         std::initializer_list<const BoardElement*>{&note, &picture, &shape, &text}) {
        const ElementPtr c = copyElement(*e);
        EXPECT_NE(c.get(), e);
        EXPECT_EQ(c->kind(), e->kind());
        EXPECT_EQ(elementToJson(*c), elementToJson(*e));
    }
}

}  // namespace
}  // namespace velnor
