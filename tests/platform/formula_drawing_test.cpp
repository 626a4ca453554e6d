// Typeset formulas as Qt draws them, held against librsvg's drawing of the very SVG MathJax
// made, and the SVG the typesetter refuses to hand to Qt.
#include "platform/mathjax_typesetter.h"

#include "support/run_sync.h"

#include <QFile>
#include <QImage>
#include <QJSEngine>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace velnor {
namespace {

using namespace std::chrono_literals;

// The bundle the typesetter runs, in an engine of the test's own: the SVG exactly as MathJax
// made it, before the typesetter rewrites it for Qt.
class EngineSvg {
public:
    EngineSvg() {
        QFile bundle(u":/velnor/mathjax/typeset.js"_qs);
        EXPECT_TRUE(bundle.open(QIODevice::ReadOnly));
        QJSValue global = engine_.globalObject();
        global.setProperty(u"globalThis"_qs, global);
        engine_.evaluate(QString::fromUtf8(bundle.readAll()), u"typeset.js"_qs);
        // The formulas here hold no \text{}, whose width is the only thing measured.
        const QJSValue measurer =
            engine_.evaluate(u"({width: function (text) { return 500 * text.length; }})"_qs);
        typeset_ = global.property(u"velnorCreateTypesetter"_qs)
                       .call({measurer, QJSValue(u"Noto Sans"_qs)});
        EXPECT_TRUE(typeset_.isCallable()) << typeset_.toString().toStdString();
    }

    QString svg(const QString& latex) {
        const QJSValue out = typeset_.call({QJSValue(latex)});
        EXPECT_TRUE(out.property(u"error"_qs).isUndefined())
            << out.property(u"error"_qs).toString().toStdString();
        return out.property(u"svg"_qs).toString();
    }

private:
    QJSEngine engine_;
    QJSValue typeset_;
};

constexpr double kInkFontPx = 40;
constexpr double kDevicePixels = 2;

QImage transparentImage(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The formula through paintFormula, as every screen draws it, filling `size`.
QImage drawnByQt(const TypesetFormula& formula, QSize size) {
    QImage image = transparentImage(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size.width() / formula.size.width(), size.height() / formula.size.height());
    paintFormula(painter, formula, QPointF(0, 0));
    painter.end();
    return image;
}

// librsvg's drawing of `svg` at `size`, by rsvg-convert run as a child process.
QImage drawnByLibrsvg(const QString& svg, QSize size) {
    const QString program = QStandardPaths::findExecutable(u"rsvg-convert"_qs);
    if (program.isEmpty()) {
        ADD_FAILURE() << "rsvg-convert is missing; scripts/setup installs it (librsvg2-bin)";
        return {};
    }
    QTemporaryDir folder;
    EXPECT_TRUE(folder.isValid());
    QFile file(folder.filePath(u"formula.svg"_qs));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(svg.toUtf8());
    file.close();
    QProcess convert;
    convert.start(program, {u"--width"_qs, QString::number(size.width()), u"--height"_qs,
                            QString::number(size.height()), u"--format"_qs, u"png"_qs,
                            u"--output"_qs, folder.filePath(u"formula.png"_qs), file.fileName()});
    EXPECT_TRUE(convert.waitForFinished(test::kHangGuardMs));
    EXPECT_EQ(convert.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    const QImage image(folder.filePath(u"formula.png"_qs));
    EXPECT_EQ(image.size(), size);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool inked(const QImage& image, int x, int y, int alpha) {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
           qAlpha(image.pixel(x, y)) > alpha;
}

int solidInk(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += inked(image, x, y, 160);
        }
    }
    return count;
}

// Solid ink in `a` with no ink in `b` a pixel around it: two renderers smooth edges each
// their own way, but a glyph missing or out of place shows.
int strayInk(const QImage& a, const QImage& b) {
    int stray = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!inked(a, x, y, 160)) {
                continue;
            }
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    near = inked(b, x + dx, y + dy, 32);
                }
            }
            stray += !near;
        }
    }
    return stray;
}

// The first and last columns with ink.
std::pair<int, int> inkColumns(const QImage& image) {
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (inked(image, x, y, 64)) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

class FormulaDrawingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        typesetter_ = new MathJaxTypesetter(qtTimerSource(),
                                            MathJaxSettings{.timeLimit = 10s, .cacheEntries = 0});
        ASSERT_TRUE(test::runSync(typesetter_->warmedUp()));
    }
    static void TearDownTestSuite() {
        delete typesetter_;
        typesetter_ = nullptr;
    }

    static MathJaxTypesetter* typesetter_;
};

MathJaxTypesetter* FormulaDrawingTest::typesetter_ = nullptr;

// Stretched delimiters and accents are built of glyphs, their repeated middle in a nested
// <svg> of its own, which Qt SVG cannot draw.
TEST_F(FormulaDrawingTest, QtDrawsEveryFormulaAsLibrsvgDoes) {
    const struct {
        const char* name;
        const char* latex;
        bool stretched;  // MathJax builds a delimiter or accent of glyphs
    } rows[] = {
        {"3x3 bmatrix", R"(\begin{bmatrix}1&2&3\\4&5&6\\7&8&9\end{bmatrix})", true},
        {"4x4 pmatrix", R"(\begin{pmatrix}a&b&c&d\\e&f&g&h\\i&j&k&l\\m&n&o&p\end{pmatrix})", true},
        {"3x3 vmatrix", R"(\begin{vmatrix}a&b&c\\d&e&f\\g&h&i\end{vmatrix})", true},
        {"3-row cases", R"(f(x)=\begin{cases}1&x>0\\0&x=0\\-1&x<0\end{cases})", true},
        {"5-row cases", R"(\begin{cases}a\\b\\c\\d\\e\end{cases}+1)", true},
        {"overbrace with a label", R"(\overbrace{a+b+\cdots+z}^{26})", true},
        {"underbrace with a label", R"(\underbrace{x+y+z}_{n\,\mathrm{terms}})", true},
        {"arrow, then a wide hat", R"(\overrightarrow{AB}+\widehat{xyz})", true},
        {"tall square root", R"(\sqrt{\dfrac{\dfrac{a}{b}}{\dfrac{c}{d}}})", true},
        {"the solver's AX = B for three unknowns",
         R"(\begin{bmatrix}1 & 1 & 1 \\ 1 & -1 & 2 \\ 2 & 1 & -1\end{bmatrix})"
         R"(\begin{bmatrix}x \\ y \\ z\end{bmatrix}=\begin{bmatrix}1 \\ 0 \\ 3\end{bmatrix})",
         true},
        {"parentheses of one glyph", R"(\left(\frac{a}{b}\right)^{2})", false},
    };
    EngineSvg engine;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString latex = QString::fromUtf8(row.latex);
        const QString made = engine.svg(latex);
        EXPECT_EQ(made.count(u"<svg"_qs) > 1, row.stretched);
        const TypesetResult result =
            test::runSync(typesetter_->typeset(latex, kInkFontPx, Qt::black));
        ASSERT_TRUE(result.ok()) << result.failure.toStdString();
        const QSize size = (result.formula->size * kDevicePixels).toSize();
        const QImage qt = drawnByQt(*result.formula, size);
        const QImage reference = drawnByLibrsvg(made, size);
        ASSERT_EQ(reference.size(), size);

        const int ink = solidInk(reference);
        EXPECT_GT(ink, 200);
        EXPECT_LE(strayInk(qt, reference), ink / 200) << "ink Qt drew where librsvg drew none";
        EXPECT_LE(strayInk(reference, qt), ink / 200) << "ink librsvg drew that Qt left out";
        // Whole: the ink reaches across the formula's natural width, as librsvg's does.
        const auto [first, last] = inkColumns(qt);
        const auto [referenceFirst, referenceLast] = inkColumns(reference);
        EXPECT_NEAR(first, referenceFirst, 2);
        EXPECT_NEAR(last, referenceLast, 2);
        EXPECT_GT(last - first, size.width() * 0.8);
    }
}

// A viewport of its own, as MathJax writes one: 20 units wide at x 10, showing y 50 to 150 of
// a bar 400 tall, scaled down by half.
QString nestedViewport(const char* inside, const char* viewport = R"(width="20" height="50")") {
    return uR"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">)"
           uR"(<g fill="currentColor"><svg x="10" y="20" %1 viewBox="0 50 40 100">%2</svg>)"
           uR"(<rect x="60" y="0" width="10" height="10"/></g></svg>)"_qs.arg(
               QString::fromUtf8(viewport), QString::fromUtf8(inside));
}

TEST(FormulaFromSvgTest, ANestedViewportIsDrawnInPlaceAndCutAtItsEdges) {
    // The bar is drawn at 10 to 30 across and, cut to the viewport, 20 to 70 down; the rect
    // after it is drawn too.
    const TypesetResult result =
        formulaFromSvg(nestedViewport(R"svg(<path d="M0 0H40V200H0Z" transform="scale(1,2)"/>)svg"),
                       1000, Qt::blue);
    ASSERT_TRUE(result.ok()) << result.failure.toStdString();
    const TypesetFormula& formula = *result.formula;
    EXPECT_EQ(formula.size, QSizeF(100, 100));
    EXPECT_EQ(formula.svg.count("<svg"), 1);
    QImage image = transparentImage(QSize(100, 100));
    QPainter painter(&image);
    paintFormula(painter, formula, QPointF(0, 0));
    painter.end();
    const struct {
        QPoint at;
        bool ink;
    } points[] = {
        {{20, 45}, true},  {{11, 21}, true},  {{28, 68}, true},
        {{65, 5}, true},   {{20, 18}, false}, {{20, 72}, false},
        {{20, 95}, false}, {{8, 45}, false},  {{32, 45}, false},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(testing::Message() << point.at.x() << "," << point.at.y());
        EXPECT_EQ(image.pixelColor(point.at),
                  point.ink ? QColor(Qt::blue) : QColor(Qt::transparent));
    }
}

TEST(FormulaFromSvgTest, AnSvgWithWhatQtDoesNotDrawIsRefused) {
    const struct {
        const char* name;
        QString svg;
    } rows[] = {
        {"a picture",
         uR"(<svg viewBox="0 0 10 10"><image href="x.png" width="5" height="5"/></svg>)"_qs},
        {"a link", uR"(<svg viewBox="0 0 10 10"><a href="x"><path d="M0 0H5V5Z"/></a></svg>)"_qs},
        {"a reused glyph",
         uR"(<svg viewBox="0 0 10 10"><defs><path id="p" d="M0 0H5V5Z"/></defs><use href="#p"/></svg>)"_qs},
        {"no viewBox on the root, only on a nested one",
         uR"(<svg width="100%"><svg viewBox="0 0 10 10" width="5" height="5"><path d="M0 0H5V5Z"/></svg></svg>)"_qs},
        {"a viewport of a relative size",
         nestedViewport(R"(<path d="M0 0H5V5Z"/>)", R"(width="100%" height="50")")},
        {"a viewport that slices",
         nestedViewport(R"(<path d="M0 0H5V5Z"/>)",
                        R"(width="20" height="50" preserveAspectRatio="xMinYMin slice")")},
        {"a viewport holding a group", nestedViewport(R"(<g><path d="M0 0H5V5Z"/></g>)")},
        {"a viewport holding an arc", nestedViewport(R"(<path d="M0 0A5 5 0 0 1 10 10Z"/>)")},
        {"a viewport holding a rotated path",
         nestedViewport(R"svg(<path d="M0 0H5V5Z" transform="rotate(45)"/>)svg")},
        {"not XML", uR"(<svg viewBox="0 0 10 10"><path d="M0 0H5V5Z"></svg>)"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TypesetResult result = formulaFromSvg(row.svg, 28, Qt::black);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.failure.isEmpty());
    }
}

// MathJax makes an <image> of a glyph given by \mmlToken; Qt would read the file it names.
TEST_F(FormulaDrawingTest, AFormulaMathJaxDrawsWithAPictureFails) {
    const TypesetResult result = test::runSync(
        typesetter_->typeset(uR"(x+\mmlToken{mglyph}[src="x.png"]{})"_qs, 28, Qt::black));
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.failure.contains(u"<image>"_qs)) << result.failure.toStdString();
}

}  // namespace
}  // namespace velnor
