// Elements in their default dark colours on dark paper: drawn light, as ink is, by the board,
// its tiles and the page export alike; a chosen colour is drawn as chosen.
#include "render/board_painter.h"
#include "render/board_tiles.h"
#include "render/element_painters.h"
#include "render/page_export.h"
#include "render/text_layout.h"

#include "base/translation.h"
#include "model/elements.h"
#include "render_test_support.h"
#include "support/run_sync.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <functional>
#include <memory>

namespace velnor {
namespace {

using namespace velnor::test;

constexpr Argb kDarkGrey = 0xFF263238;  // the paper sheet's "رمادي داكن"
constexpr Argb kBlack = 0xFF000000;
constexpr Argb kChosenBrown = 0xFF5D4037;  // dark, but picked by the user
constexpr int kSceneW = 420;
constexpr int kSceneH = 320;

class ElementsOnPaper : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(useTestFont()) << kTestFont; }
    void TearDown() override { uiLanguage().setValue(QStringLiteral("ar")); }
};

std::shared_ptr<ShapeElement> rectShape(QString id, double x, Argb stroke, QString text = {}) {
    auto shape = std::make_shared<ShapeElement>();
    shape->id = std::move(id);
    shape->x = x;
    shape->y = 60;
    shape->width = 160;
    shape->height = 80;
    shape->stroke = stroke;
    shape->text = std::move(text);
    return shape;
}

std::shared_ptr<TableElement> table(QString id, double x, std::optional<Argb> fill) {
    auto t = std::make_shared<TableElement>(
        QList<QStringList>{{QStringLiteral("ملاحظة"), QString()},
                           {QString(), QStringLiteral("Note")}},
        QList<double>{80, 80}, QList<double>{40, 40}, std::move(id), x, 220);
    t->fill = fill;
    return t;
}

// A default connector, a default outline with its text, a chosen outline, a default text box
// in both directions of text, a table without a fill and one with its default white fill.
QList<ElementPtr> scene() {
    auto connector = std::make_shared<ConnectorElement>(QStringLiteral("c"), ConnectorEnd{20, 30},
                                                        ConnectorEnd{380, 30});
    connector->arrow = false;
    const auto textBox = [](QString id, QString text, double x) {
        auto box = std::make_shared<TextElement>();
        box->id = std::move(id);
        box->text = std::move(text);
        box->x = x;
        box->y = 150;
        fitTextElementSize(*box);
        return box;
    };
    return {connector,
            rectShape(QStringLiteral("default"), 20, kDefaultLineColor, QStringLiteral("نص")),
            rectShape(QStringLiteral("chosen"), 220, kChosenBrown),
            textBox(QStringLiteral("ta"), QStringLiteral("مرحبا"), 20),
            textBox(QStringLiteral("tl"), QStringLiteral("Hello"), 220),
            table(QStringLiteral("bare"), 20, std::nullopt),
            table(QStringLiteral("white"), 220, Argb(0xFFFFFFFF))};
}

bool isLight(Rgb c) {
    return std::min({c.r, c.g, c.b}) > 200;
}
bool isDark(Rgb c) {
    return std::max({c.r, c.g, c.b}) < 130;
}

using PixelOf = std::function<QPoint(double, double)>;

// Pixels of a board rectangle, through `pixelOf`, that `test` accepts.
int pixelsIn(const QImage& image, const QRectF& board, const PixelOf& pixelOf, bool (*test)(Rgb)) {
    const QPoint a = pixelOf(board.left(), board.top());
    const QPoint b = pixelOf(board.right(), board.bottom());
    int n = 0;
    for (int y = a.y(); y <= b.y(); ++y) {
        for (int x = a.x(); x <= b.x(); ++x) {
            n += test(rgbAt(image, x, y));
        }
    }
    return n;
}

// What each path must show of the scene on `paper`.
void expectScene(const QImage& image, Argb paper, const PixelOf& pixelOf) {
    const auto at = [&](double x, double y) {
        const QPoint p = pixelOf(x, y);
        return rgbAt(image, p.x(), p.y());
    };
    const bool dark = isDarkColor(paper);
    // Lines in their default colours: the connector, the outline, the bare table's grid.
    for (const QPointF line : {QPointF(200, 30), QPointF(100, 60), QPointF(60, 220),
                               QPointF(20, 250), QPointF(100, 260)}) {
        SCOPED_TRACE(testing::Message() << "line at " << line.x() << "," << line.y());
        const Rgb c = at(line.x(), line.y());
        EXPECT_TRUE(dark ? isLight(c) : isDark(c)) << c;
    }
    // Texts in their default colours: both text boxes, the shape's, the bare table's cells.
    for (const QRectF text :
         {QRectF(22, 150, 90, 40), QRectF(222, 150, 90, 40), QRectF(80, 88, 40, 24),
          QRectF(22, 222, 76, 36), QRectF(102, 262, 76, 36)}) {
        SCOPED_TRACE(testing::Message() << "text at " << text.x() << "," << text.y());
        EXPECT_GT(pixelsIn(image, text, pixelOf, dark ? isLight : isDark), 8);
    }
    // A chosen colour stays what it is.
    EXPECT_LE(channelDistance(at(300, 60), rgbOf(kChosenBrown)), 3) << at(300, 60);
    // On the white table's own fill its default lines and texts stay dark.
    EXPECT_TRUE(isDark(at(300, 260))) << at(300, 260);
    for (const QRectF text : {QRectF(222, 222, 76, 36), QRectF(302, 262, 76, 36)}) {
        EXPECT_GT(pixelsIn(image, text, pixelOf, isDark), 8);
    }
}

BoardPaintState boardState(Argb paper) {
    BoardPaintState state;
    state.zoom = 1;
    state.panOffset = QPointF(0.5, 0.5);
    state.viewportSize = QSizeF(kSceneW, kSceneH);
    state.lastViewChangeMs = kNow - 10'000;
    state.paperColour = paper;
    return state;
}

QPoint boardPixel(double x, double y) {
    return QPoint(int(x), int(y));
}

QImage directScene(const PageContent& page, const BoardPaintState& state) {
    return directBoardFrame(page, state, QSize(kSceneW, kSceneH));
}

// In both UI directions, which must not change what the board draws.
TEST_F(ElementsOnPaper, DefaultDarkColoursTurnLightOnDarkPaperOnTheBoardAndInTheExport) {
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        for (const Argb paper : {kDarkGrey, kBlack, kWhitePaper}) {
            SCOPED_TRACE(testing::Message() << "paper " << std::hex << paper);
            PageContent page;
            page.elements = scene();
            expectScene(directScene(page, boardState(paper)), paper, boardPixel);

            BoardDocument document;
            document.id = QStringLiteral("b1");
            document.elements = scene();
            document.paper = paper;
            const ExportAssetReader none = [](QString) -> QCoro::Task<std::optional<QByteArray>> {
                co_return std::nullopt;
            };
            const std::optional<PreparedPage> prepared = runSync(preparePage(document, none, 0));
            ASSERT_TRUE(prepared.has_value());
            const QRectF bounds = prepared->bounds;
            const double s = prepared->scale;
            expectScene(drawPreparedPage(*prepared), paper, [&](double x, double y) {
                return QPoint(int((x - bounds.left()) * s), int((y - bounds.top()) * s));
            });
        }
    }
}

TEST_F(ElementsOnPaper, TilesRepaintTheElementsWhenThePaperTurnsDark) {
    PageContent page;
    page.elements = scene();
    BoardTileCache cache;
    const auto settled = [&](const BoardPaintState& state) {
        const auto frame = [&] {
            QImage image(kSceneW, kSceneH, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            cache.paint(p, QSizeF(kSceneW, kSceneH), 1, page, state, BoardImageCache{});
            return image;
        };
        frame();
        cache.waitForTiles();
        return frame();
    };
    const QImage white = settled(boardState(kWhitePaper));
    expectScene(white, kWhitePaper, boardPixel);
    const QImage dark = settled(boardState(kDarkGrey));
    expectScene(dark, kDarkGrey, boardPixel);
    EXPECT_EQ(maxImageDifference(dark, directScene(page, boardState(kDarkGrey))), 0);
}

}  // namespace
}  // namespace velnor
