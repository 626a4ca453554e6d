/*
 * Checks the drawing and text layout of shapes, sticky notes, tables and text boxes, mostly by
 * painting one element on a small paper image and reading pixels back. Text direction, fitted
 * sizes, cache counts and the choice of font family are checked directly. The text caches, the
 * font resolver and the built-in font family outlive a single test, so the fixture empties the
 * caches before each of its tests, a scope object removes the resolver, and the last test puts the
 * former family back.
 */
#include "render/element_painters.h"

#include "render/stroke_painting.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <stdexcept>

namespace velnor {
namespace {

using namespace velnor::test;

// Text sizes come from one bundled font, not the machine's default.
class ElementPainters : public ::testing::Test {
protected:
    // Runs once for the suite. The widths and ink positions probed below depend on the font, so
    // the suite fails here if it cannot be loaded.
    static void SetUpTestSuite() { ASSERT_TRUE(useTestFont()) << kTestFont; }
    // Starts each test with empty caches, so that no layout or count carries over from the test
    // before.
    void SetUp() override { clearAllTextCaches(); }
};

// Returns a w × h paper image with one painting on it. The caller's lambda draws in element
// coordinates, which the shift below makes equal to pixel indexes.
QImage paintElement(int w, int h, const std::function<void(QPainter&)>& paint) {
    QImage image = paperImage(w, h);
    QPainter p(&image);
    // Puts whole coordinates on pixel centres: an outline 2 wide along y = 120 is centred in pixel
    // row 120, so that row is fully covered and can be compared with the pure stroke colour.
    p.translate(0.5, 0.5);
    paint(p);
    // Ends the painting before the image is handed out, as the painter is still attached to it
    // until then.
    p.end();
    return image;
}

// Leftmost and rightmost column with ink in rows [y0, y1), or (-1, -1).
std::pair<int, int> inkColumns(const QImage& image, int y0, int y1) {
    int lo = -1, hi = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rgbAt(image, x, y).r < 160) {
                // The first inked column replaces the -1; std::min alone would keep -1 for good.
                lo = lo < 0 ? x : std::min(lo, x);
                hi = std::max(hi, x);
            }
    return {lo, hi};
}

// Counts the pixels in the area whose red is below 200. QRect's bottom() and right() are the last
// row and column inside it, hence the <=: QRect(50, 30, 40, 35) covers columns 50 to 89 and rows
// 30 to 64. The limit is looser than the 160 of inkColumns, so fainter edge pixels count too. Pure
// red ink has red 255 and would not count.
int inkCount(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += rgbAt(image, x, y).r < 200;
    return n;
}

TEST_F(ElementPainters, TextDirection) {
    struct Row {
        QString text;
        Qt::LayoutDirection expected;
        const char* name;
    };
    // The first Latin or Arabic letter decides. Digits, the emoji and Greek letters do not, so
    // "12" or "αβ" before Arabic still gives right to left, and a text without a deciding letter
    // is left to right.
    const Row rows[] = {
        {QStringLiteral("12 مرحبا"), Qt::RightToLeft, "digits then Arabic"},
        {QStringLiteral("abc مرحبا"), Qt::LeftToRight, "Latin first"},
        {QStringLiteral("123"), Qt::LeftToRight, "digits only"},
        {QStringLiteral("😀مرحبا"), Qt::RightToLeft, "surrogate pair passed over"},
        {QStringLiteral("αβ مرحبا"), Qt::RightToLeft, "Greek is passed over"},
        {QString(), Qt::LeftToRight, "empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(textDirectionOf(row.text), row.expected);
    }

    // Start alignment: a right-to-left text's shorter line is flush right, a left-to-right
    // one's flush left.
    for (const bool arabic : {true, false}) {
        SCOPED_TRACE(arabic ? "Arabic" : "Latin");
        TextElement box;
        box.text = arabic ? QStringLiteral("مرحبا بكم جميعا\nأهلا")
                          : QStringLiteral("Hello there all\nHi");
        box.fontSize = 24;
        const TextLayoutPtr layout = cachedTextPainter(box);
        // Two lines of 24 × 1.3 = 31.2 each make 62.4. The row ranges read below follow from this.
        EXPECT_NEAR(layout->height(), 2 * 24 * 1.3, 0.01);
        // The layout is painted at x = 10 on an image 20 wider than itself, which leaves a margin
        // on both sides so that no edge is cut off.
        const QImage image = paintElement(int(layout->width()) + 20, 80, [&](QPainter& p) {
            layout->paint(p, {10, 0});
        });
        // The first line takes rows 0 to 30 and the second rows 32 to 61. Row 31 holds the
        // boundary between them and is left out, so ink of one line is not taken for the other's.
        const auto first = inkColumns(image, 0, 31);
        const auto second = inkColumns(image, 32, 62);
        // A result of -1 means that no ink was found; the comparisons below would then measure
        // nothing.
        ASSERT_GE(first.first, 0);
        ASSERT_GE(second.first, 0);
        // The second line is much the shorter one. On the start side both lines must meet within 3
        // columns, as glyphs do not fill their advance exactly; on the other side the short line
        // must stop more than 20 columns earlier.
        if (arabic) {
            EXPECT_NEAR(second.second, first.second, 3);
            EXPECT_GT(second.first, first.first + 20);
        } else {
            EXPECT_NEAR(second.first, first.first, 3);
            EXPECT_LT(second.second, first.second - 20);
        }
    }
}

TEST_F(ElementPainters, Shapes) {
    // Each shape fills the square from (20, 20) to (120, 120) with a black outline 2 wide, so its
    // centre is (70, 70) and its base lies on row 120.
    const auto shapeImage = [](ShapeKind kind, std::optional<Argb> fill, double rotation = 0,
                               QString text = {}) {
        ShapeElement shape;
        shape.shape = kind;
        shape.x = 20;
        shape.y = 20;
        shape.width = 100;
        shape.height = 100;
        shape.fill = fill;
        shape.stroke = 0xFF000000;
        shape.strokeWidth = 2;
        shape.rotation = rotation;
        shape.text = std::move(text);
        return paintElement(140, 140, [&](QPainter& p) { paintShape(p, shape, Paper{}); });
    };
    const QImage triangle = shapeImage(ShapeKind::triangle, 0xFFFF0000);
    // The pixel (25, 25) is inside the bounding square but outside the triangle, so the fill has
    // to follow the outline and not the box.
    EXPECT_TRUE(isPaper(triangle, 25, 25));
    EXPECT_EQ(rgbAt(triangle, 70, 115), (Rgb{255, 0, 0}));
    EXPECT_EQ(rgbAt(triangle, 70, 120), (Rgb{0, 0, 0}));  // outline along the base

    // A line is never filled; its text sits above it.
    const QImage line = shapeImage(ShapeKind::line, 0xFFFF0000, 0, QStringLiteral("Hi"));
    // The line crosses the middle of the box at y = 20 + 100 / 2 = 70. Ten rows above it the paper
    // must still show, although a red fill was passed in.
    EXPECT_EQ(rgbAt(line, 30, 70), (Rgb{0, 0, 0}));
    EXPECT_TRUE(isPaper(line, 30, 60));
    // The text is looked for in rows 30 to 64, above the line, and must be missing from rows 72 to
    // 111, which start just past the line's own thickness.
    EXPECT_GT(inkCount(line, QRect(50, 30, 40, 35)), 10);
    EXPECT_EQ(inkCount(line, QRect(50, 72, 40, 40)), 0);
    // A filled rectangle's text is centred on the centre.
    const QImage boxed = shapeImage(ShapeKind::rect, 0xFFFFFFFF, 0, QStringLiteral("Hi"));
    const auto columns = inkColumns(boxed, 40, 100);
    EXPECT_NEAR((columns.first + columns.second) / 2.0, 70, 3);

    // A whole turn must give the very same pixels as no rotation, not merely similar ones.
    EXPECT_EQ(maxImageDifference(shapeImage(ShapeKind::star, 0xFF00FF00, 360),
                                 shapeImage(ShapeKind::star, 0xFF00FF00)),
              0);

    // A box that is wider than tall shows that the star's radii are scaled separately across and
    // down, here by 50 and 25. Its path starts at the top middle.
    const QPainterPath star = shapePath(ShapeKind::star, QRectF(0, 0, 100, 50));
    EXPECT_NEAR(star.elementAt(0).x, 50, 1e-9);
    EXPECT_NEAR(star.elementAt(0).y, 0, 1e-9);
    // The second point is an inner corner, a tenth of a turn past the top at 0.4 of the radii: x =
    // 50 + cos(-54°) × 20 ≈ 61.76 and y = 25 + sin(-54°) × 10 ≈ 16.91.
    EXPECT_NEAR(star.elementAt(1).x,
                50 + std::cos(-std::numbers::pi / 2 + std::numbers::pi / 5) * 0.4 * 50, 1e-9);
    EXPECT_NEAR(star.elementAt(1).y,
                25 + std::sin(-std::numbers::pi / 2 + std::numbers::pi / 5) * 0.4 * 25, 1e-9);
    // Walks the shape kinds by number up to hexagon; a kind numbered after it would not be
    // reached. The 1e-9 only allows for rounding.
    for (int k = 0; k <= int(ShapeKind::hexagon); ++k) {
        const QRectF bounds = shapePath(ShapeKind(k), QRectF(10, 20, 100, 50)).boundingRect();
        EXPECT_GE(bounds.left(), 10 - 1e-9);
        EXPECT_LE(bounds.right(), 110 + 1e-9);
    }
}

TEST_F(ElementPainters, StickyNote) {
    StickyNote note;
    note.x = 20;
    note.y = 20;
    note.width = 160;
    note.height = 100;
    note.text = QStringLiteral("Note");
    note.color = 0xFFFF0000;  // not used for the text
    note.noteColor = 0xFFFFF176;
    const QImage image = paintElement(220, 160, [&](QPainter& p) { paintStickyNote(p, note); });
    // The note ends at x = 180, so column 183 is 3 past its right edge and column 17 is 3 before
    // its left edge. Darker on the right and nearly white on the left means that the shadow is not
    // centred under the note.
    EXPECT_LT(rgbAt(image, 183, 70).r, 250);                 // shadow right of the note
    EXPECT_GE(rgbAt(image, 17, 70).r, 250);                  // only the blur's faint tail
    EXPECT_NE(rgbAt(image, 20, 20), rgbOf(note.noteColor));  // rounded corner
    EXPECT_EQ(rgbAt(image, 100, 110), rgbOf(note.noteColor));
    // The text starts at (x + 14, y + 14), in the note text colour.
    int darkest = 255 * 3, reddish = 0;
    for (int y = 20; y < 70; ++y)
        for (int x = 20; x < 120; ++x) {
            // One pass over the note's upper left part gathers the darkest pixel, looks for red
            // text and checks the padding.
            const Rgb c = rgbAt(image, x, y);
            if (c.r + c.g + c.b < darkest)
                darkest = c.r + c.g + c.b;
            // Counts pixels with red more than 60 above green. Text in the element's own red would
            // show up here, while the note's yellow does not: 255 against 241 is only 14 apart.
            reddish += c.r > c.g + 60;
            // The text starts at 20 + 14 = 34. Columns and rows before 33 must be free of ink,
            // which leaves one pixel for soft glyph edges.
            if (x < 33 || y < 33) {
                EXPECT_GE(c.r, 240) << x << "," << y;
            }
        }
    // The sum must reach 129 or less, an average of 43 a channel, so real dark text was drawn and
    // not just a pale trace.
    EXPECT_LE(darkest, 3 * 33 + 30);
    EXPECT_EQ(reddish, 0);
}

TEST_F(ElementPainters, Tables) {
    EXPECT_EQ(tableCellLineLimit(40, 18), 1);
    EXPECT_EQ(tableCellLineLimit(60, 18), 2);
    // A row of 10 is lower than one line of size 18, yet the limit stays at 1 and not 0.
    EXPECT_EQ(tableCellLineLimit(10, 18), 1);
    // The wide cell loses 16 to padding, 116 − 16 = 100. The same sum would leave 2 for a cell of
    // 18, but the width does not go below 4.
    EXPECT_EQ(tableCellLayoutWidth(18), 4);
    EXPECT_EQ(tableCellLayoutWidth(116), 100);

    // Paints a table of two by two cells at (10, 10) with columns 120 wide and text in the first
    // cell only. The other cells stay empty, so their background can be probed.
    const auto tableImage = [](bool header, QList<double> rows, QString text) {
        TableElement table({{text, QString()}, {QString(), QString()}}, {120, 120}, rows,
                           QStringLiteral("tb_1"), 10, 10, 18, false, 0, header);
        return paintElement(270, 150, [&](QPainter& p) { paintTable(p, table, Paper{}); });
    };
    // The tint's alpha 0x33 is 51 / 255 = 0.2, so red is 255 × 0.8 + 55 × 0.2 = 215; green and
    // blue come to 218 and 220 in the same way.
    const Rgb tint = {215, 218, 220};  // 0x3337474F over white
    const QImage withHeader = tableImage(true, {40, 40}, QStringLiteral("Word"));
    const QImage plain = tableImage(false, {40, 40}, QStringLiteral("Word"));
    // The pixel (200, 30) is in the empty second cell of row 0, which spans y 10 to 50. Below,
    // (200, 70) is in row 1 and must stay untinted even with a header.
    EXPECT_LE(channelDistance(rgbAt(withHeader, 200, 30), tint), 2);
    EXPECT_TRUE(isPaper(plain, 200, 30));
    EXPECT_TRUE(isPaper(withHeader, 200, 70));
    // Row 0 of a header table is bold.
    EXPECT_GT(inkCount(withHeader, QRect(12, 12, 100, 36)),
              inkCount(plain, QRect(12, 12, 100, 36)));
    // A text taller than its row is clipped to the cell.
    const QImage clipped = tableImage(false, {14, 60}, QStringLiteral("Tall gy"));
    // Row 0 is only 14 high and ends at y = 24. The count starts at 27 to miss the grid line, so
    // ink found there could only be text running out of its cell.
    EXPECT_EQ(inkCount(clipped, QRect(12, 27, 100, 40)), 0);
    // A line limit cuts the text with "…".
    TableElement table({{}}, {100}, {40}, QStringLiteral("tb_2"), 0, 0);
    const auto cut = layoutTableCellText(table, QStringLiteral("one two three four five six seven"),
                                         1, false, 84);
    EXPECT_EQ(cut->lineCount(), 1);
    EXPECT_TRUE(cut->exceededMaxLines());
    // Without a limit the same text wraps onto further lines at the same width of 84.
    const auto all = layoutTableCellText(table, QStringLiteral("one two three four five six seven"),
                                         std::nullopt, false, 84);
    EXPECT_GT(all->lineCount(), 1);
    // The width reported is the one the text was laid out in, not that of its longest line.
    EXPECT_EQ(all->width(), 84);
}

TEST_F(ElementPainters, CacheLimits) {
    struct Row {
        const char* name;
        int limit;
        // Lays out a text made from the number, so that a new number is a new cache entry and a
        // repeated one is a hit.
        std::function<void(int)> layOut;
        std::function<int()> size;
    };
    TableElement table({{}}, {100}, {40}, QStringLiteral("tb_1"), 0, 0);
    const Row rows[] = {
        {"text boxes", kTextBoxCacheLimit,
         [](int i) {
             TextElement e;
             e.text = QString::number(i);
             cachedTextPainter(e);
         },
         [] { return textCacheSizes().textBoxes; }},
        {"sticky notes", kStickyCacheLimit,
         [](int i) {
             StickyNote n;
             n.text = QString::number(i);
             stickyTextPainter(n);
         },
         [] { return textCacheSizes().stickyNotes; }},
        {"shape texts", kShapeTextCacheLimit,
         [](int i) { shapeTextPainter(QString::number(i), 80); },
         [] { return textCacheSizes().shapeTexts; }},
        {"table cells", kTableCellCacheLimit,
         [&](int i) { layoutTableCellText(table, QString::number(i), 1, false, 80); },
         [] { return textCacheSizes().tableCells; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearAllTextCaches();
        // The <= is deliberate: it makes limit + 1 different entries. A cache may go one past its
        // limit, because the size is only acted on when the next new text arrives.
        for (int i = 0; i <= row.limit; ++i)
            row.layOut(i);
        EXPECT_EQ(row.size(), row.limit + 1);
        row.layOut(0);  // a hit keeps everything
        EXPECT_EQ(row.size(), row.limit + 1);
        // The text "-1" has not been laid out before. This miss finds the cache over its limit, so
        // the cache is emptied as a whole and then holds just the new entry.
        row.layOut(-1);
        EXPECT_EQ(row.size(), 1);
    }
    clearAllTextCaches();
    TextElement e;
    e.text = QStringLiteral("x");
    cachedTextPainter(e);
    shapeTextPainter(QStringLiteral("x"), 80);
    // This call empties the text boxes but leaves the shape texts, unlike clearAllTextCaches,
    // which the fixture uses.
    clearTextCaches();
    EXPECT_EQ(textCacheSizes().textBoxes, 0);
    EXPECT_EQ(textCacheSizes().shapeTexts, 1);
}

// Installs a resolver for one test and removes it afterwards, whatever the test does.
class ResolverScope {
public:
    explicit ResolverScope(FontResolver resolver) { setFontResolver(std::move(resolver)); }
    // An empty function stands for "no resolver". Without this, later tests would call a lambda
    // whose captured list is gone.
    ~ResolverScope() { setFontResolver({}); }
    // A copy would remove the resolver in its destructor while the first scope was still in use.
    ResolverScope(const ResolverScope&) = delete;
    ResolverScope& operator=(const ResolverScope&) = delete;
};

TEST_F(ElementPainters, FamiliesOtherThanDefaultGoThroughTheFontResolver) {
    // Declared outside the scope because the resolver writes to it by reference and it is read
    // again after the resolver has been removed.
    QStringList asked;
    {
        const ResolverScope scope([&asked](const QString& family) -> std::optional<QString> {
            asked.append(family);
            if (family == u"Cairo") {
                return QStringLiteral("Cairo Loaded");
            }
            // The exception must not leave textStyleFromArgb: the row for this family expects the
            // built-in font, just as for a family without an answer.
            if (family == u"Broken") {
                throw std::runtime_error("font table unreadable");
            }
            return std::nullopt;
        });
        struct Row {
            const char* name;
            const char* family;
            QString expected;
            bool asks;
        };
        const Row rows[] = {
            {"the built-in font", "Default", builtInFontFamily(), false},
            {"a loaded font", "Cairo", QStringLiteral("Cairo Loaded"), true},
            {"a font not loaded yet", "Lato", builtInFontFamily(), true},
            {"a resolver that throws", "Broken", builtInFontFamily(), true},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            asked.clear();
            const QString family = QString::fromLatin1(row.family);
            EXPECT_EQ(textStyleFromArgb(family, 0xFF000000, 20).family, row.expected);
            // Comparing the whole list also checks the number of calls: one for a named family,
            // none for "Default".
            EXPECT_EQ(asked, row.asks ? QStringList{family} : QStringList{});
        }
    }
    // The scope has ended. "Cairo" was resolved a moment ago and must now give the built-in font
    // again, so the earlier answer is not remembered.
    asked.clear();
    EXPECT_EQ(textStyleFromArgb(QStringLiteral("Cairo"), 0xFF000000, 20).family,
              builtInFontFamily())
        << "without a resolver every family is the built-in font";
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(ElementPainters, FittingTextElements) {
    // The colour is packed as alpha, red, green, blue, whereas QColor takes the alpha last:
    // 0x80112233 becomes (0x11, 0x22, 0x33, 0x80).
    const TextStyle style = textStyleFromArgb(QStringLiteral("Default"), 0x80112233, 20);
    EXPECT_EQ(style.color, QColor(0x11, 0x22, 0x33, 0x80));
    EXPECT_EQ(style.size, 20);
    EXPECT_DOUBLE_EQ(style.lineHeight, 1.3);
    EXPECT_EQ(style.family, builtInFontFamily());
    // Web fonts are not loaded yet: any family falls back to the built-in font.
    EXPECT_EQ(textStyleFromArgb(QStringLiteral("Cairo"), 0xFF000000, 20).family,
              builtInFontFamily());

    StickyNote empty;
    empty.width = 0;
    empty.text = QStringLiteral("Hi");
    // A width of 0 counts as unset and becomes 220. The least height is 0.8 of that, 176.
    fitTextElementSize(empty);
    EXPECT_EQ(empty.width, 220);
    EXPECT_GE(empty.height, 176);

    StickyNote wide;
    wide.width = 300;
    wide.text = QStringLiteral("Short");
    fitTextElementSize(wide);
    EXPECT_DOUBLE_EQ(wide.height, 240);  // 0.8 × width wins over one line

    StickyNote narrow;
    narrow.width = 40;  // laid out 20 wide, not 12
    narrow.text = QStringLiteral("Many words that wrap a lot in a narrow note");
    // The padding of 14 on both sides would leave 40 − 28 = 12, so the lower limit of 20 applies.
    // The height below adds the same 28 to the laid-out text.
    EXPECT_EQ(stickyTextPainter(narrow)->width(), 20);
    fitTextElementSize(narrow);
    EXPECT_DOUBLE_EQ(narrow.height, stickyTextPainter(narrow)->height() + 28);
    // The 0.8 rule would give only 32 here, so the wrapped text decides the height.
    EXPECT_GT(narrow.height, 0.8 * narrow.width);

    // A text box never wraps: one line however long, one more per line break.
    TextElement box;
    box.fontSize = 20;
    box.text = QStringLiteral("A long line of text that would wrap anywhere else");
    fitTextElementSize(box);
    // One line is 20 × 1.3 = 26 high, and the added line break makes it 52. The width stays, as
    // "more" is shorter than the first line.
    EXPECT_NEAR(box.height, 26, 1e-9);
    const double oneLine = box.width;
    box.text += QStringLiteral("\nmore");
    fitTextElementSize(box);
    EXPECT_NEAR(box.height, 52, 1e-9);
    EXPECT_DOUBLE_EQ(box.width, oneLine);
    box.fontSize = 40;
    fitTextElementSize(box);
    // Twice the font size should give about twice the width; 1.8 leaves room for glyph widths that
    // do not scale exactly.
    EXPECT_GT(box.width, 1.8 * oneLine);
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

// "Default" is the bundled Noto Sans, with Noto Sans Arabic for Arabic, whatever the
// machine has installed.
TEST(BuiltInFonts, DefaultTextIsSetInTheBundledFonts) {
    // Kept so that the end of the test can restore the family and fallbacks that other tests rely
    // on.
    const QString previous = builtInFontFamily();
    const QStringList previousFallbacks = builtInFallbackFamilies();
    ASSERT_TRUE(installBuiltInFonts());
    const TextStyle style = textStyleFromArgb(QStringLiteral("Default"), 0xFF000000, 32);
    EXPECT_EQ(style.family, QStringLiteral("Noto Sans"));
    EXPECT_EQ(builtInFallbackFamilies(), QStringList{QStringLiteral("Noto Sans Arabic")});

    // Lays the text out with Qt directly, to see which fonts the style really picks for each
    // script. Qt returns glyph runs only for lines that have been created.
    QTextLayout layout(QStringLiteral("Hello مرحبا"), style.font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    // A glyph run has a single font, so the mixed text must give at least one run for each of the
    // two families.
    for (const QGlyphRun& run : layout.glyphRuns()) {
        families.append(run.rawFont().familyName());
    }
    EXPECT_TRUE(families.contains(QStringLiteral("Noto Sans")))
        << families.join(u',').toStdString();
    EXPECT_TRUE(families.contains(QStringLiteral("Noto Sans Arabic")))
        << families.join(u',').toStdString();

    // The caches are cleared as well, so that no layout made with the bundled fonts is left after
    // the family changes back.
    setBuiltInFontFamily(previous, previousFallbacks);
    clearAllTextCaches();
}

}  // namespace
}  // namespace velnor
