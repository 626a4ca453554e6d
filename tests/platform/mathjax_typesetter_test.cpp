#include "platform/mathjax_typesetter.h"

#include "support/manual_time.h"
#include "support/run_sync.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJSEngine>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace velnor {
namespace {

using namespace std::chrono_literals;

// The snippets of the equation dialog's quick-insert buttons, then the forms the solver
// writes into its steps and answers.
const char* const kFormulas[] = {
    R"(\frac{a}{b})",
    R"(\sqrt{x})",
    R"(x^{2})",
    R"(x_{i})",
    R"(\sum_{i=1}^{n} i)",
    R"(\int_{a}^{b} f(x)\,dx)",
    R"(\lim_{x \to 0} f(x))",
    R"(\begin{bmatrix} a & b \\ c & d \end{bmatrix})",
    R"(\pi)",
    R"(\alpha)",
    R"(\leq)",
    R"(\neq)",
    R"(x=\frac{-b\pm\sqrt{b^2-4ac}}{2a})",
    R"(x \approx 0.333333)",
    R"(x=1\times10^{-7})",
    R"(\Delta=b^2-4ac=16)",
    R"(2\cdot x \neq 3)",
    R"(x^2=4 \;\Rightarrow\; x_{1}=-2,\; x_{2}=2)",
    R"(\alpha=\frac{1}{2})",
    R"(\begin{bmatrix}1 & 1 \\ 1 & -1\end{bmatrix}\begin{bmatrix}x \\ y\end{bmatrix}=\begin{bmatrix}3 \\ 1\end{bmatrix})",
    R"(\begin{cases}x+y=1\\x-y=0\end{cases})",
};

QString text(const char* latin) {
    return QString::fromUtf8(latin);
}

// One warm engine for the tests that only ask it things. Its watchdog runs on real time,
// with room for a loaded machine: the limit itself is tested on stepped time below.
class MathJaxTypesetterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared_ = new MathJaxTypesetter(qtTimerSource(),
                                        MathJaxSettings{.timeLimit = 10s, .cacheEntries = 0});
        ASSERT_TRUE(test::runSync(shared_->warmedUp()));
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }

    static TypesetResult typeset(const QString& latex, double fontPx = 28,
                                 QColor colour = Qt::black) {
        return test::runSync(shared_->typeset(latex, fontPx, colour));
    }
    static TypesetFormula formula(const QString& latex, double fontPx = 28,
                                  QColor colour = Qt::black) {
        TypesetResult result = typeset(latex, fontPx, colour);
        EXPECT_TRUE(result.ok()) << latex.toStdString() << ": " << result.failure.toStdString();
        return result.formula.value_or(TypesetFormula{});
    }

    static MathJaxTypesetter* shared_;
};

MathJaxTypesetter* MathJaxTypesetterTest::shared_ = nullptr;

TEST_F(MathJaxTypesetterTest, TypesetsTheDialogSnippetsAndTheSolverForms) {
    for (const char* latex : kFormulas) {
        const TypesetFormula drawn = formula(text(latex));
        EXPECT_GT(drawn.size.width(), 0) << latex;
        EXPECT_GT(drawn.size.height(), 0) << latex;
        EXPECT_FALSE(drawn.svg.contains("currentColor")) << latex;
    }
}

// A transparent image at device pixel ratio 2 with the formula painted at (4, 4).
QImage painted(const TypesetFormula& formula) {
    const QSize logical = formula.size.toSize() + QSize(8, 8);
    QImage image(logical * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFormula(painter, formula, QPointF(4, 4));
    painter.end();
    return image;
}

TEST_F(MathJaxTypesetterTest, PaintsGlyphsInTheRequestedColourAndNothingElse) {
    const struct {
        QColor colour;
    } cases[] = {{QColor(255, 0, 0)}, {QColor(0, 0, 255)}, {QColor(20, 140, 60)}};
    for (const auto& c : cases) {
        const QImage image =
            painted(formula(uR"(\frac{a}{b}+\sqrt{x}=\text{area})"_qs, 28, c.colour));
        int ink = 0;
        int solid = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 0) {
                    continue;
                }
                ++ink;
                if (pixel.alpha() < 200) {
                    continue;  // edges blend with transparency; only solid ink shows the hue
                }
                ++solid;
                EXPECT_NEAR(pixel.red(), c.colour.red(), 2) << x << "," << y;
                EXPECT_NEAR(pixel.green(), c.colour.green(), 2) << x << "," << y;
                EXPECT_NEAR(pixel.blue(), c.colour.blue(), 2) << x << "," << y;
                if (HasFailure()) {
                    return;
                }
            }
        }
        EXPECT_GT(solid, 200);
        // The margin stays clear, and glyphs cover only part of the box.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1).alpha(), 0);
        EXPECT_LT(ink, image.width() * image.height() / 2);
    }
}

TEST_F(MathJaxTypesetterTest, ATranslucentColourKeepsItsAlpha) {
    const QImage image = painted(formula(uR"(\frac{a}{b})"_qs, 28, QColor(255, 0, 0, 128)));
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            strongest = std::max(strongest, image.pixelColor(x, y).alpha());
        }
    }
    EXPECT_NEAR(strongest, 128, 3);
}

TEST_F(MathJaxTypesetterTest, NaturalSizeFollowsTheFontSizeAndTheFormula) {
    for (const char* latex : {R"(\frac{a}{b})", R"(\int_{a}^{b} f(x)\,dx)"}) {
        const QSizeF small = formula(text(latex), 28).size;
        const QSizeF large = formula(text(latex), 56).size;
        EXPECT_NEAR(large.width(), 2 * small.width(), 1) << latex;
        EXPECT_NEAR(large.height(), 2 * small.height(), 1) << latex;
    }
    const QSizeF fraction = formula(uR"(\frac{a}{b})"_qs).size;
    EXPECT_GT(fraction.height(), formula(u"a"_qs).size.height() * 1.5);
    // Style passes down the tree: in a superscript the same fraction is smaller.
    const QSizeF raised = formula(uR"({}^{\frac{a}{b}})"_qs).size;
    EXPECT_LT(raised.width(), fraction.width() * 0.8);
    // Glyph paths scale with the font size: "a" at 28 px is about an x-height tall.
    const QSizeF a = formula(u"a"_qs, 28).size;
    EXPECT_GT(a.height(), 8);
    EXPECT_LT(a.height(), 28);
}

TEST_F(MathJaxTypesetterTest, TheSameRequestGivesTheSameBytes) {
    const QString latex = uR"(x=\frac{-b\pm\sqrt{b^2-4ac}}{2a})"_qs;
    const QByteArray first = formula(latex, 24, Qt::darkBlue).svg;
    formula(uR"(\sum_{i=1}^{n} i)"_qs);
    EXPECT_EQ(formula(latex, 24, Qt::darkBlue).svg, first);
    EXPECT_TRUE(first.contains(QColor(Qt::darkBlue).name().toUtf8()));
}

TEST_F(MathJaxTypesetterTest, TextsThatDoNotParseFailWhole) {
    const struct {
        const char* latex;
        const char* message;
    } cases[] = {
        {R"(\frac{1}{)", "Missing close brace"},
        {R"(\foo x)", "Undefined control sequence \\foo"},
        {R"(x^)", "Missing superscript or subscript argument"},
        {R"(\left( x)", "Extra \\left or missing \\right"},
        {R"(a & b)", "Misplaced &"},
        {R"(\def\x{\x}\x)", "MathJax maximum macro substitution count exceeded"},
    };
    for (const auto& c : cases) {
        const TypesetResult result = typeset(text(c.latex));
        EXPECT_FALSE(result.ok()) << c.latex;
        EXPECT_TRUE(result.failure.contains(text(c.message))) << result.failure.toStdString();
    }
}

TEST_F(MathJaxTypesetterTest, HostileTextsEndAndTheNextRequestTypesets) {
    const QString deep = QString(10'000, u'{') + u'x' + QString(10'000, u'}');
    QString wide;
    while (wide.size() < 100'000) {
        wide += u"x^{2}+\\frac{1}{y}-"_qs;
    }
    for (const QString& hostile : {deep, wide, QString(100'000, u'{')}) {
        const TypesetResult result = typeset(hostile);
        EXPECT_TRUE(result.ok() || !result.failure.isEmpty());
        EXPECT_TRUE(typeset(uR"(\frac{a}{b})"_qs).ok());
    }
    // Nesting deeper than the engine can typeset is refused before the engine sees it;
    // escaped braces and everyday depths pass.
    EXPECT_EQ(typeset(deep).failure, u"groups nested too deeply"_qs);
    const auto nested = [](int depth, QStringView open, QStringView close) {
        return open.toString().repeated(depth) + u'x' + close.toString().repeated(depth);
    };
    EXPECT_FALSE(typeset(nested(201, u"\\left(", u"\\right)")).ok());
    EXPECT_TRUE(typeset(nested(40, u"{", u"}")).ok());
    EXPECT_TRUE(typeset(nested(300, u"\\{", u"\\}")).ok());
}

// Deeper nesting than the engine can typeset is refused at once, with the typesetter's own
// reason, and all it lets through typesets: the cap found here holds for each construct.
TEST_F(MathJaxTypesetterTest, NestingIsRefusedJustPastWhatTheEngineTypesets) {
    const struct {
        const char* name;
        const char* open;
        const char* close;
        int everyday;  // a depth real formulas may reach, which must pass
    } rows[] = {
        {"braces", "{", "}", 40},
        {"fractions", R"(\frac{)", "}{2}", 40},
        {"square roots", R"(\sqrt{)", "}", 20},
        {"parentheses", R"(\left()", R"(\right))", 40},
        {"exponents", "x^{", "}", 10},
        {"matrices", R"(\begin{bmatrix})", R"(\end{bmatrix})", 10},
        {"boxes", R"(\boxed{)", "}", 5},
        {"style switches", R"({\displaystyle )", "}", 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto refused = [&](int depth) {
            const QString latex =
                text(row.open).repeated(depth) + u'x' + text(row.close).repeated(depth);
            auto typesetting = shared_->typeset(latex, 28, Qt::black);
            const bool answeredAtOnce = typesetting.isReady();
            const TypesetResult result = test::runSync(std::move(typesetting));
            if (answeredAtOnce) {
                EXPECT_EQ(result.failure, u"groups nested too deeply"_qs) << depth;
            } else {
                EXPECT_TRUE(result.ok()) << depth << ": " << result.failure.toStdString();
            }
            return answeredAtOnce;
        };
        int passes = 1;
        int refusedAt = 300;
        ASSERT_FALSE(refused(passes));
        ASSERT_TRUE(refused(refusedAt));
        while (refusedAt - passes > 1) {
            const int depth = (passes + refusedAt) / 2;
            (refused(depth) ? refusedAt : passes) = depth;
        }
        EXPECT_GE(passes, row.everyday);
    }
}

// MathJax 3 breaks no line of its own: the typesetter puts a text's lines one under another.
TEST_F(MathJaxTypesetterTest, LinesEndedWithTwoBackslashesAreDrawnOneUnderAnother) {
    const QSizeF oneLine = formula(u"x+y+z=1"_qs).size;
    const QSizeF runOn = formula(u"x+y+z=1 x-y+2z=0 2x+y-z=3"_qs).size;
    const TypesetFormula system = formula(uR"(x+y+z=1\\x-y+2z=0\\2x+y-z=3)"_qs);
    EXPECT_GT(system.size.height(), 2.5 * oneLine.height());
    EXPECT_LT(system.size.width(), runOn.width() / 2);
    // Three lines of ink, with clear rows between them.
    const QImage image = painted(system);
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x) {
            ink = image.pixelColor(x, y).alpha() > 64;
        }
        lines += ink && !inLine;
        inLine = ink;
    }
    EXPECT_EQ(lines, 3);

    // A \\ inside an environment or a group breaks that one's rows alone.
    const struct {
        const char* latex;
        int tables;
    } rows[] = {
        {R"(f=\begin{cases}1\\0\end{cases})", 1},
        {R"(\begin{bmatrix}1&2\\3&4\end{bmatrix}+1)", 1},
        {R"(\left(a\\b\right))", 0},
        {R"({a\\b})", 0},
        {R"(\begin{cases}1\\0\end{cases}\\x=1)", 2},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(formula(text(row.latex)).svg.count(R"(data-mml-node="mtable")"), row.tables)
            << row.latex;
    }
}

TEST_F(MathJaxTypesetterTest, ArabicTextStaysOneRunForQtToShape) {
    const TypesetFormula drawn = formula(u"\\text{المساحة}=\\pi r^2"_qs);
    EXPECT_EQ(drawn.svg.count("<text"), 1);
    EXPECT_TRUE(drawn.svg.contains(u">المساحة</text>"_qs.toUtf8()));
    // Measured by Qt, not guessed: the word is wider than the "=" after it by far.
    EXPECT_GT(drawn.size.width(), formula(u"=\\pi r^2"_qs).size.width() * 1.5);
}

TEST(MathJaxBundleTest, MathJaxsLicenceAndNoticeShipWithTheProgram) {
    for (const auto& [path, words] : {std::pair{":/velnor/mathjax/LICENSE.txt", "Apache License"},
                                      std::pair{":/velnor/mathjax/NOTICE.txt", "MathJax"}}) {
        QFile file(text(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        EXPECT_TRUE(file.readAll().contains(words)) << path;
    }
}

// A typesetter whose watchdog runs on time the test steps.
struct SteppedTypesetter {
    test::ManualClock clock;
    test::ManualTimerSource timers{clock};
    MathJaxTypesetter typesetter{timers, MathJaxSettings{.timeLimit = 1ms, .cacheEntries = 0}};
};

TEST(MathJaxTypesetterWatchdogTest, OverTheLimitFailsAndTheEngineWorksAgain) {
    SteppedTypesetter stepped;
    ASSERT_TRUE(test::runSync(stepped.typesetter.warmedUp()));
    for (const char* latex : {R"(\frac{a}{b})", R"(\sqrt{x})", R"(x^{2})"}) {
        auto late = stepped.typesetter.typeset(text(latex), 28, Qt::black);
        stepped.timers.advance(1ms);
        const TypesetResult result = test::runSync(std::move(late));
        EXPECT_FALSE(result.ok()) << latex;
        EXPECT_TRUE(result.failure.contains(u"time limit"_qs)) << result.failure.toStdString();
        // No time passes now, so the same text typesets.
        EXPECT_TRUE(test::runSync(stepped.typesetter.typeset(text(latex), 28, Qt::black)).ok());
    }
}

// Interrupts the engine that calls it, as the watchdog does, from C++ that a script runs.
class Interrupter : public QObject {
    Q_OBJECT

public:
    explicit Interrupter(QJSEngine* engine) : engine_(engine) {}
    Q_INVOKABLE int stop() {
        engine_->setInterrupted(true);
        return 1;
    }

private:
    QJSEngine* engine_;
};

// The watchdog's interrupt may land anywhere in MathJax, which makes each of its nodes with
// `new` through a bound function. Here it lands in such a constructor, one the engine has run
// often enough to compile, in a comparison that calls C++: the script ends as interrupted, in
// any engine of a process that typesets, and the engine works again after.
TEST(MathJaxTypesetterWatchdogTest, AnInterruptInAConstructorCalledThroughABoundFunctionEnds) {
    QJSEngine engine;
    engine.globalObject().setProperty(u"interrupter"_qs,
                                      engine.newQObject(new Interrupter(&engine)));
    const QJSValue out = engine.evaluate(
        uR"(
        function Node(stop) {
            this.kind = 'mi';
            if (stop) {
                var stopping = {valueOf: interrupter.stop};
                this.stopped = stopping != 2;
            }
        }
        var Made = Node.bind(null);
        for (var i = 0; i < 20; ++i) {
            new Made(false);
        }
        new Made(true).kind;
    )"_qs);
    EXPECT_TRUE(out.isError());
    EXPECT_EQ(out.toString(), u"Error: Interrupted"_qs);
    engine.setInterrupted(false);
    EXPECT_EQ(engine.evaluate(u"new Made(false).kind"_qs).toString(), u"mi"_qs);
}

TEST(MathJaxTypesetterQueueTest, ANewerPreviewReplacesAWaitingOneAndTypesetsAreNeverDropped) {
    MathJaxTypesetter typesetter(qtTimerSource(), MathJaxSettings{.cacheEntries = 0});
    ASSERT_TRUE(test::runSync(typesetter.warmedUp()));
    std::vector<QString> order;
    auto record = [&](QString name, QCoro::Task<TypesetResult> task) -> QCoro::Task<TypesetResult> {
        TypesetResult result = co_await std::move(task);
        order.push_back(name + (result.ok() ? u" drawn"_qs : u" "_qs + result.failure));
        co_return result;
    };
    // The first goes to the engine at once; the rest wait behind it.
    auto p1 = record(u"p1"_qs, typesetter.preview(u"a"_qs, 28, Qt::black));
    auto p2 = record(u"p2"_qs, typesetter.preview(u"a+"_qs, 28, Qt::black));
    auto t1 = record(u"t1"_qs, typesetter.typeset(u"b"_qs, 28, Qt::black));
    auto p3 = record(u"p3"_qs, typesetter.preview(u"a+b"_qs, 28, Qt::black));
    auto t2 = record(u"t2"_qs, typesetter.typeset(u"c"_qs, 28, Qt::black));
    auto p4 = record(u"p4"_qs, typesetter.preview(u"a+b+"_qs, 28, Qt::black));
    test::runSync(std::move(p4));
    test::runSync(std::move(t2));
    const std::vector<QString> expected = {u"p2 replaced by a newer preview"_qs,
                                           u"p3 replaced by a newer preview"_qs,
                                           u"p1 drawn"_qs,
                                           u"t1 drawn"_qs,
                                           u"t2 drawn"_qs,
                                           u"p4 drawn"_qs};
    EXPECT_EQ(order, expected);
}

TEST(MathJaxTypesetterQueueTest, RepeatedRequestsComeFromTheCache) {
    MathJaxTypesetter typesetter(qtTimerSource(), MathJaxSettings{.cacheEntries = 2});
    const QString latex = uR"(\frac{a}{b})"_qs;
    const TypesetResult first = test::runSync(typesetter.typeset(latex, 28, Qt::red));
    ASSERT_TRUE(first.ok());
    // A cached answer needs no engine: it is there before the event loop runs again.
    auto again = typesetter.typeset(latex, 28, Qt::red);
    ASSERT_TRUE(again.isReady());
    EXPECT_EQ(test::runSync(std::move(again)).formula->svg, first.formula->svg);
    // Size and colour are part of the key.
    EXPECT_FALSE(typesetter.typeset(latex, 29, Qt::red).isReady());
    EXPECT_FALSE(typesetter.typeset(latex, 28, Qt::blue).isReady());
}

// Threads of this process named as the typesetter names its own.
int typesetterThreads() {
    int count = 0;
    const QDir tasks(u"/proc/self/task"_qs);
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + u"/comm"_qs));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "typesetter") {
            ++count;
        }
    }
    return count;
}

TEST(MathJaxTypesetterLifeTest, TheEventLoopRunsDuringWarmUp) {
    MathJaxTypesetter typesetter(qtTimerSource());
    bool warm = false;
    bool timerFiredFirst = false;
    // A named lambda: its captures must outlive the coroutine.
    auto wait = [&]() -> QCoro::Task<bool> {
        const bool ok = co_await typesetter.warmedUp();
        warm = true;
        co_return ok;
    };
    auto waiting = wait();
    QTimer::singleShot(0, [&] { timerFiredFirst = !warm; });
    EXPECT_TRUE(test::runSync(std::move(waiting)));
    EXPECT_TRUE(timerFiredFirst);
    EXPECT_GT(typesetter.warmUpTime().count(), 0);
}

TEST(MathJaxTypesetterLifeTest, QuittingWithATypesetInFlightLeavesNoThread) {
    auto typesetter = std::make_unique<MathJaxTypesetter>(qtTimerSource());
    ASSERT_TRUE(test::runSync(typesetter->warmedUp()));
    ASSERT_EQ(typesetterThreads(), 1);
    QString wide;
    while (wide.size() < 100'000) {
        wide += u"x^{2}+\\frac{1}{y}-"_qs;
    }
    auto running = typesetter->typeset(wide, 28, Qt::black);
    auto queued = typesetter->typeset(u"x"_qs, 28, Qt::black);
    typesetter.reset();
    // The thread's work has ended once the destructor returns; its system thread may take a
    // moment longer to leave the process list.
    QDeadlineTimer hangGuard(test::kHangGuardMs);
    while (typesetterThreads() != 0 && !hangGuard.hasExpired()) {
        QThread::yieldCurrentThread();
    }
    EXPECT_EQ(typesetterThreads(), 0);
    ASSERT_TRUE(running.isReady());
    ASSERT_TRUE(queued.isReady());
    EXPECT_FALSE(test::runSync(std::move(running)).ok());
    EXPECT_FALSE(test::runSync(std::move(queued)).ok());
}

}  // namespace
}  // namespace velnor

#include "mathjax_typesetter_test.moc"
