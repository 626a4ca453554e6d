// The capture of equations as pictures, their placement on the page, and the whole flow
// over a real board session: real stores in a temporary data folder, the real secret store,
// the real dialog offscreen.
#include "board_screen/equation_capture.h"

#include "base/detach.h"
#include "base/error_sink.h"
#include "base/life_token.h"
#include "editor/board_controller.h"
#include "math/equation_dialog.h"
#include "math/fake_typesetter.h"
#include "platform/mathjax_typesetter.h"
#include "platform/secure_storage.h"
#include "store/asset_store.h"
#include "store/board_cipher.h"
#include "store/board_session.h"
#include "store/board_store.h"
#include "support/board_session_rig.h"
#include "support/captured_errors.h"
#include "support/editor_fixture.h"
#include "support/held_workers.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"
#include "support/shown_modal.h"
#include "support/test_env.h"
#include "support/work_left.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar_host.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

// Builds a stored equation whose label and LaTeX source are the same text. The rotation of 30 is
// deliberately not zero: a replacement must come out at 0 and an undo must bring 30 back, so the
// two pictures cannot be confused. The asset name is only a name here, no file is written for it.
std::shared_ptr<ImageElement> equation(const char* id, QRectF box, bool locked = false,
                                       const char* latex = "x") {
    return std::make_shared<ImageElement>(QString::fromLatin1(id), box.x(), box.y(), box.width(),
                                          box.height(), QStringLiteral("eq_1.png"),
                                          QString::fromLatin1(latex), 90, 45, locked, 30,
                                          std::nullopt, std::nullopt, QString::fromLatin1(latex));
}

// Builds by hand what captureEquationImage() would hand over, so the placement can be tested
// without a typesetter. The bytes are a real PNG of the stated size because placing decodes them.
// The LaTeX "y" differs from the "x" that equation() uses, which shows whose text ended up on the
// page.
PreparedImage picture(const QString& name, int pixelWidth, int pixelHeight,
                      std::optional<double> displayWidth) {
    PreparedImage image;
    image.assetName = name;
    image.bytes = test::pngBytes(pixelWidth, pixelHeight, Qt::black);
    image.pixelWidth = pixelWidth;
    image.pixelHeight = pixelHeight;
    image.label = QStringLiteral("y");
    image.latex = QStringLiteral("y");
    image.displayWidth = displayWidth;
    return image;
}

// ---- the capture ----

TEST(EquationCapture, ThreePixelsALogicalPixelWithPaddingOnATransparentPicture) {
    test::FakeTypesetter fake;
    // The sizes of the fake are logical pixels without padding. With 12 added on each side, 36 x 6
    // becomes 60 x 30, and three pixels to each logical one make 180 x 90. The display width stays
    // at the logical 60.
    fake.sizes.insert(QStringLiteral("x^2"), QSizeF(36, 6));
    // The stamp goes into the asset name. The lambda returns the value before incrementing it, so
    // the first picture is named after exactly this number.
    std::int64_t stamps = 1'760'000'000'000'000;
    const auto made =
        runSync(captureEquationImage(fake, QStringLiteral("x^2"), [&] { return stamps++; }));
    ASSERT_TRUE(made);
    EXPECT_EQ(fake.calls.last()->fontPx, 40);
    EXPECT_EQ(made->assetName, QStringLiteral("eq_1760000000000000.png"));
    EXPECT_EQ(made->pixelWidth, 180);
    EXPECT_EQ(made->pixelHeight, 90);
    EXPECT_EQ(made->displayWidth, std::optional<double>(60));
    EXPECT_EQ(made->label, QStringLiteral("x^2"));
    EXPECT_EQ(made->latex, std::optional<QString>(QStringLiteral("x^2")));
    EXPECT_FALSE(made->pdfAsset);
    const QImage png = QImage::fromData(made->bytes, "PNG");
    ASSERT_EQ(png.size(), QSize(180, 90));
    EXPECT_EQ(qAlpha(png.pixel(10, 10)), 0) << "padding is transparent";
    // qRgb() sets alpha to 255, so this comparison demands a fully opaque pixel as well as a black
    // one.
    EXPECT_EQ(png.pixel(90, 45), qRgb(0, 0, 0)) << "the formula in the middle";
    // The formula starts at pixel 36. The probes at 34 and 38 stand two pixels on either side of
    // that edge, so they prove the padding's width without depending on how the edge pixel itself
    // is drawn.
    EXPECT_EQ(qAlpha(png.pixel(34, 45)), 0) << "12 logical px = 36 px of padding";
    EXPECT_EQ(png.pixel(38, 45), qRgb(0, 0, 0));
    EXPECT_EQ(qAlpha(png.pixel(90, 34)), 0);
    EXPECT_EQ(png.pixel(90, 38), qRgb(0, 0, 0));

    // Fractional sizes round each side up.
    fake.sizes.insert(QStringLiteral("y"), QSizeF(10.1, 5.05));
    const auto odd = runSync(captureEquationImage(fake, QStringLiteral("y"), [&] { return 7; }));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->pixelWidth, 103);  // ceil(3 * 34.1)
    EXPECT_EQ(odd->pixelHeight, 88);  // ceil(3 * 29.05)
}

TEST(EquationCapture, NothingForARejectedTextOrAFormulaWithoutSize) {
    test::FakeTypesetter fake;
    struct Row {
        const char* name;
        const char* latex;
        QSizeF size;
    };
    // The empty braces in the first row give a default QSizeF, which is -1 x -1. In the last row
    // the padded width times three is about 3e9 pixels, more than a 32-bit int can hold, so it has
    // to be turned down before any picture is made.
    const Row rows[] = {
        {"rejected by the typesetter", "\\frac{1}{", {}},
        {"no size", "a", QSizeF(0, 0)},
        {"no height", "b", QSizeF(30, 0)},
        {"negative", "c", QSizeF(-40, 10)},
        {"not a number", "d", QSizeF(qQNaN(), 10)},
        {"runaway", "e", QSizeF(1e9, 10)},
    };
    int stamped = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the default size of the first row is kept out of the fake, leaving that text
        // without an entry. isValid() alone would not do: it is also false for the width of -40
        // and for NaN, yet those rows must reach the capture as sizes. Their widths differ from
        // -1, so the second condition lets them in.
        if (row.size.isValid() || row.size.width() != -1) {
            fake.sizes.insert(QString::fromLatin1(row.latex), row.size);
        }
        EXPECT_FALSE(runSync(captureEquationImage(fake, QString::fromLatin1(row.latex), [&] {
            ++stamped;
            return 1;
        })));
    }
    EXPECT_EQ(stamped, 0) << "no stamp is taken for nothing";
}

TEST(EquationCapture, TheRealTypesetterGivesASharpFormulaWithTransparentCorners) {
    MathJaxTypesetter typesetter(qtTimerSource());
    const auto made =
        runSync(captureEquationImage(typesetter, QStringLiteral("x^2"), [] { return 5; }));
    ASSERT_TRUE(made);
    const QImage png = QImage::fromData(made->bytes, "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.width(), made->pixelWidth);
    // Padding alone takes 2 * 36 = 72 pixels in each direction, so anything above 72 means the
    // formula itself has a size.
    EXPECT_GT(png.width(), 72);
    EXPECT_GT(png.height(), 72);
    for (QPoint corner : {QPoint(0, 0), QPoint(png.width() - 1, 0), QPoint(0, png.height() - 1),
                          QPoint(png.width() - 1, png.height() - 1)}) {
        EXPECT_EQ(qAlpha(png.pixel(corner)), 0);
    }
    int dark = 0;
    for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) {
            // The comparison yields 0 or 1 and is added to the count. The strict limits leave out
            // the half-transparent pixels along the edges of the glyphs, so only solid black
            // strokes are counted.
            dark += qAlpha(png.pixel(x, y)) > 200 && qGray(png.pixel(x, y)) < 40;
        }
    }
    EXPECT_GT(dark, 100) << "the formula is drawn in black";
    EXPECT_FALSE(
        runSync(captureEquationImage(typesetter, QStringLiteral("\\frac{1}{"), [] { return 6; })));
}

// ---- the placement ----

class EquationPlacement : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    // Tests with a table call this again for each row to get the same three elements back. It
    // replaces the list directly, which records no undo step, and it does not clear the history,
    // so tests compare undo depths with a value read afterwards. The equation stands between two
    // others so that a change of its place in the list can be seen.
    void SetUp() override {
        clock_.setMicros(1'760'000'000'000'000);
        controller_.currentPageElements() = {equation("a", QRectF(0, 0, 10, 10)),
                                             equation("eq", QRectF(100, 100, 300, 150)),
                                             equation("b", QRectF(0, 0, 10, 10))};
        controller_.setSelection({}, {QStringLiteral("eq")});
    }
    QStringList ids() const {
        QStringList list;
        for (const ElementPtr& e : controller_.currentPageElements()) {
            list.append(e->id);
        }
        return list;
    }
    // The counter lives as long as the fixture object and SetUp() leaves it alone, so the pictures
    // made for the rows of one table never share an asset name.
    QString freshName() { return QStringLiteral("eq_%1.png").arg(++names_); }
    int names_ = 0;
};

TEST_F(EquationPlacement, TheNewPictureTakesItsOwnWidthAroundTheOldCentreInTwoUndoSteps) {
    struct Row {
        const char* name;
        std::optional<double> displayWidth;
        QRectF expected;
    };
    // The old box is 300 x 150 at (100, 100), centre (250, 175); the picture is 400 x 200 px.
    const Row rows[] = {
        {"its own display width", 60, QRectF(220, 160, 60, 30)},
        {"no display width: the old width", std::nullopt, QRectF(100, 100, 300, 150)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        const int undoBefore = controller_.undoDepth();
        runSync(placeEquationImage(controller_, QStringLiteral("eq"),
                                   picture(freshName(), 400, 200, row.displayWidth)));
        ASSERT_EQ(ids().size(), 3);
        // The old equation leaves the middle of the list and the new picture is added at the end,
        // so it does not inherit the old index.
        EXPECT_EQ(ids().mid(0, 2), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        const auto* placed =
            dynamic_cast<const ImageElement*>(controller_.currentPageElements().last().get());
        ASSERT_NE(placed, nullptr);
        EXPECT_TRUE(placed->id.startsWith(u"el_"));
        // The raw pointer refers to an element owned by the page's list, and the undo below takes
        // that element off the page. The id is therefore copied now, for the comparison after the
        // redo.
        const QString placedId = placed->id;
        // The height follows the picture's own proportions. In the first row 60 * 200 / 400 gives
        // 30, and around the centre (250, 175) the corner lands at (250 - 30, 175 - 15) = (220,
        // 160). Without a display width the old 300 gives a height of 150, which is the old box
        // again.
        EXPECT_EQ(QRectF(placed->x, placed->y, placed->width, placed->height), row.expected);
        EXPECT_EQ(placed->rotation, 0);
        EXPECT_FALSE(placed->locked);
        EXPECT_EQ(placed->latex, std::optional<QString>(QStringLiteral("y")));
        EXPECT_EQ(placed->pixelWidth, 400);
        EXPECT_TRUE(controller_.paint().selectedElementIds.isEmpty());
        EXPECT_EQ(controller_.undoDepth(), undoBefore + 2);

        // The two steps come apart in reverse order: the first undo takes the new picture away,
        // the second brings the old equation back to the middle with its box and rotation. After
        // the first one the page holds neither of them.
        controller_.undo();
        EXPECT_EQ(ids(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        controller_.undo();
        EXPECT_EQ(ids(),
                  (QStringList{QStringLiteral("a"), QStringLiteral("eq"), QStringLiteral("b")}));
        const ElementPtr& back = controller_.currentPageElements().at(1);
        EXPECT_EQ(QRectF(back->x, back->y, back->width, back->height), QRectF(100, 100, 300, 150));
        EXPECT_EQ(back->rotation, 30);

        controller_.redo();
        controller_.redo();
        EXPECT_EQ(ids(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), placedId}));
        const ElementPtr& again = controller_.currentPageElements().last();
        EXPECT_EQ(QRectF(again->x, again->y, again->width, again->height), row.expected);
    }
}

TEST_F(EquationPlacement, NothingHappensForWhatMayNotBeReplaced) {
    struct Row {
        const char* name;
        std::function<void(BoardController&)> prepare;
        const char* id;
    };
    const Row rows[] = {
        {"locked", [](BoardController& c) { c.currentPageElements()[1]->locked = true; }, "eq"},
        {"absent", [](BoardController&) {}, "gone"},
        {"not a picture",
         [](BoardController& c) {
             auto text = std::make_shared<TextElement>();
             // The id is found on the page, so this row is stopped by the element's type and not
             // by a failed lookup as in the row before.
             text->id = QStringLiteral("t");
             c.currentPageElements().append(text);
         },
         "t"},
        {"presenting", [](BoardController& c) { c.setReadOnly(true); }, "eq"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp() does not reset the read-only state, so each row clears it before preparing its
        // own case.
        controller_.setReadOnly(false);
        SetUp();
        row.prepare(controller_);
        const QStringList before = ids();
        const int undoBefore = controller_.undoDepth();
        runSync(placeEquationImage(controller_, QString::fromLatin1(row.id),
                                   picture(freshName(), 40, 20, 20)));
        EXPECT_EQ(ids(), before);
        EXPECT_EQ(controller_.undoDepth(), undoBefore);
    }
}

// What the user does while the picture decodes is looked at again before the swap.
TEST_F(EquationPlacement, ChangesDuringTheDecodeLeaveTheBoardAlone) {
    struct Row {
        const char* name;
        std::function<void(BoardController&)> meanwhile;
        bool replaced;
    };
    const Row rows[] = {
        {"nothing happened", [](BoardController&) {}, true},
        {"the element was deleted",
         [](BoardController& c) {
             c.setSelection({}, {QStringLiteral("eq")});
             c.deleteSelection();
         },
         false},
        {"the element was locked",
         [](BoardController& c) {
             c.setSelection({}, {QStringLiteral("eq")});
             c.setSelectionLocked(true);
         },
         false},
        {"the page was switched",
         [](BoardController& c) {
             // The new page holds an element of the same id: the swap must not land there.
             c.addPageAfterCurrent();
             c.currentPageElements().append(equation("eq", QRectF(0, 0, 50, 50)));
         },
         false},
        {"presenting began", [](BoardController& c) { c.setReadOnly(true); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller_.setReadOnly(false);
        // One row adds a page and leaves it current, so the pages are made anew for each row. This
        // has to come before SetUp(), which fills whichever page is current at that moment.
        test::makePages(controller_, {"p"});
        SetUp();
        // While this object lives the pool's workers are held, so the decode cannot finish and the
        // placement stays suspended. It sits in an optional so that it can be ended in the middle
        // of the row.
        std::optional<test::HeldWorkers> decoding(std::in_place);
        auto running =
            placeEquationImage(controller_, QStringLiteral("eq"), picture(freshName(), 40, 20, 20));
        ASSERT_FALSE(running.isReady()) << "the decode is under way";
        // Two depths are needed because what the user does meanwhile may record steps of its own,
        // as a deletion does. A swap that goes ahead is measured from the first depth, and one
        // that is dropped must leave the second depth unchanged.
        const int undoBefore = controller_.undoDepth();
        row.meanwhile(controller_);
        const int undoAfterMeanwhile = controller_.undoDepth();
        const QStringList idsMeanwhile = ids();
        // The workers have to be let go before runSync(), since the placement it waits for needs
        // the decode to finish.
        decoding.reset();
        runSync(std::move(running));
        if (row.replaced) {
            EXPECT_EQ(controller_.undoDepth(), undoBefore + 2);
            EXPECT_TRUE(ids().last().startsWith(u"el_"));
        } else {
            EXPECT_EQ(controller_.undoDepth(), undoAfterMeanwhile);
            EXPECT_EQ(ids(), idsMeanwhile);
            // After a page switch ids() shows only the new page, so every page is searched for a
            // picture that landed on the one left behind.
            for (const auto& each : controller_.editorPages()) {
                for (const ElementPtr& e : each->content.elements) {
                    EXPECT_FALSE(e->id.startsWith(u"el_")) << "on no page";
                }
            }
        }
    }
}

TEST_F(EquationPlacement, AHistoryPreviewIsPutBackBeforeTheSwapAlsoWhenStartedMeanwhile) {
    // The preview needs something to show: index 0 below can only be opened once the history holds
    // a snapshot.
    controller_.takeHistorySnapshot(true);
    std::optional<test::HeldWorkers> decoding(std::in_place);
    auto running =
        placeEquationImage(controller_, QStringLiteral("eq"), picture(freshName(), 40, 20, 20));
    ASSERT_FALSE(running.isReady());
    // The preview begins after the placement has already suspended in the decode, so a check made
    // only at its start would miss it. The placement has to look again when it resumes, and end
    // the preview before it swaps.
    controller_.previewHistory(0);
    ASSERT_TRUE(controller_.previewing());
    decoding.reset();
    runSync(std::move(running));
    EXPECT_FALSE(controller_.previewing());
    EXPECT_TRUE(ids().last().startsWith(u"el_"));
    EXPECT_FALSE(ids().contains(QStringLiteral("eq")));
}

// ---- the whole flow over a real session ----

class EquationFlow : public ::testing::Test, public test::BoardSessionRig {
public:
    EquationFlow() : BoardSessionRig("-equation") {}
    using BoardSessionRig::window_;  // the table of answers below reaches the window
    // One typesetter serves all tests of this suite. googletest calls this before the first of
    // them and TearDownTestSuite() after the last, and that pair owns the object. Tests only
    // borrow it, so no state of a single test may be kept in it.
    static void SetUpTestSuite() { typesetter_ = new MathJaxTypesetter(qtTimerSource()); }
    static void TearDownTestSuite() {
        delete typesetter_;
        typesetter_ = nullptr;
    }

    void SetUp() override {
        clock_.setMicros(1'760'000'000'000'000);
        openSession();
    }
    void TearDown() override { closeSession(); }

    // The task starts running at once and first suspends when it has to wait, so on return the
    // dialog is already open, or the flow is already over as in limited mode. The tests rely on
    // this: they look for the dialog right after the call and hand the task to runSync() only
    // after answering it.
    QCoro::Task<> start(std::optional<EquationToEdit> element = std::nullopt,
                        bool limited = false) {
        return insertEquation(view_, session_, sharedController_, limited, *typesetter_,
                              std::move(element));
    }
    EquationDialog* openDialog() { return test::shownInModal<EquationDialog>(window_); }
    // Types `text` into the open dialog's field in place of what it holds, and confirms.
    void confirm(const QString& text) {
        EquationDialog* dialog = openDialog();
        // A dialog must be open when this helper is called. A failed assertion here returns only
        // from the helper, not from the test that called it.
        ASSERT_NE(dialog, nullptr);
        dialog->field()->selectAll();
        QTest::keyClick(dialog->field(), Qt::Key_Backspace);
        QTest::keyClicks(dialog->field(), text);
        dialog->mainButton()->click();
    }
    // Reads the folder on disk instead of asking the store, so it counts files that were really
    // written.
    QStringList equationAssets() {
        return QDir(assets_.assetsDir()).entryList({QStringLiteral("eq_*")}, QDir::Files);
    }
    QString snack() {
        // No message and an empty message both come out as an empty string. The tables use this to
        // clear the last message by replacing it with an empty one.
        const auto& current = snacks_->messages().current();
        return current ? *current : QString();
    }
    static QRectF box(const ElementPtr& e) { return QRectF(e->x, e->y, e->width, e->height); }

    static MathJaxTypesetter* typesetter_;
};

MathJaxTypesetter* EquationFlow::typesetter_ = nullptr;

TEST_F(EquationFlow, ANewEquationIsWrittenAndCentredInTheViewAsOneUndoStep) {
    auto running = start();
    // The spaces around the text must be gone from both the LaTeX and the label of the placed
    // picture.
    confirm(QStringLiteral("  x^2+1  "));
    runSync(std::move(running));

    const QStringList written = equationAssets();
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^eq_\\d{16}\\.png$")).match(written.first()).hasMatch())
        << written.first().toStdString();
    const auto stored = runSync(assets_.readAsset(written.first()));
    ASSERT_TRUE(stored);
    const QImage png = QImage::fromData(*stored, "PNG");
    ASSERT_FALSE(png.isNull()) << "the asset decrypts to the PNG";

    ASSERT_EQ(controller_.currentPageElements().size(), 1);
    const auto* placed =
        dynamic_cast<const ImageElement*>(controller_.currentPageElements().first().get());
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->id.startsWith(u"el_"));
    EXPECT_EQ(placed->assetName, written.first());
    EXPECT_EQ(placed->latex, std::optional<QString>(QStringLiteral("x^2+1")));
    EXPECT_EQ(placed->label, QStringLiteral("x^2+1"));
    EXPECT_EQ(placed->pixelWidth, png.width());
    EXPECT_DOUBLE_EQ(placed->width, png.width() / 3.0);
    // The width is a third of a pixel count, which often has no exact binary form. Halving and
    // adding it can leave a tiny remainder, hence the tolerance.
    EXPECT_NEAR(box(controller_.currentPageElements().first()).center().x(), 500, 1e-9);
    EXPECT_NEAR(box(controller_.currentPageElements().first()).center().y(), 400, 1e-9);

    // A single undo empties the page, unlike a replacement, which takes two.
    controller_.undo();
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());
}

TEST_F(EquationFlow, ANarrowViewLimitsTheWidthToNinetyPercent) {
    // Ninety percent of a width of 40 is 36. The formula's natural width is greater than that,
    // since the padding alone takes 24, so the limit decides and not the picture's own size.
    controller_.setViewport(QSizeF(40, 800));
    auto running = start();
    confirm(QStringLiteral("x^2+1"));
    runSync(std::move(running));
    ASSERT_EQ(controller_.currentPageElements().size(), 1);
    EXPECT_DOUBLE_EQ(controller_.currentPageElements().first()->width, 36);
}

TEST_F(EquationFlow, AnEnlargedEquationIsReplacedAtItsOwnWidthAroundItsCentre) {
    auto old = equation("eq", QRectF(100, 100, 300, 150), false, "x^2");
    auto other = equation("other", QRectF(0, 0, 20, 20));
    controller_.currentPageElements() = {old, other};
    auto running = start(EquationToEdit{old->id, *old->latex});
    EquationDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // An edit opens with the stored source in the field, which is why confirm() clears the field
    // before it types.
    EXPECT_EQ(dialog->field()->toPlainText(), QStringLiteral("x^2"));
    EXPECT_EQ(dialog->mainButton()->text(), QStringLiteral("حفظ التعديل"));
    confirm(QStringLiteral("x^3"));
    runSync(std::move(running));

    ASSERT_EQ(controller_.currentPageElements().size(), 2);
    EXPECT_EQ(controller_.currentPageElements().first()->id, QStringLiteral("other"));
    const auto* placed =
        dynamic_cast<const ImageElement*>(controller_.currentPageElements().last().get());
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->id.startsWith(u"el_"));
    EXPECT_EQ(placed->latex, std::optional<QString>(QStringLiteral("x^3")));
    EXPECT_DOUBLE_EQ(placed->width, placed->pixelWidth / 3.0);
    EXPECT_LT(placed->width, 300);
    EXPECT_NEAR(placed->x + placed->width / 2, 250, 1e-9);
    EXPECT_NEAR(placed->y + placed->height / 2, 175, 1e-9);
    // The old element names an asset that was never written in this test, so the folder holds the
    // new picture alone.
    EXPECT_EQ(equationAssets(), QStringList{placed->assetName});

    controller_.undo();
    ASSERT_EQ(controller_.currentPageElements().size(), 1);
    EXPECT_EQ(controller_.currentPageElements().first()->id, QStringLiteral("other"));
    controller_.undo();
    ASSERT_EQ(controller_.currentPageElements().size(), 2);
    EXPECT_EQ(controller_.currentPageElements().first()->id, QStringLiteral("eq"));
    EXPECT_EQ(box(controller_.currentPageElements().first()), QRectF(100, 100, 300, 150));
}

TEST_F(EquationFlow, WhatStopsTheFlowBeforeAnythingIsWritten) {
    struct Row {
        const char* name;
        bool limited;
        std::function<void(EquationFlow&)> answer;  // none: no dialog may open
        const char* snackText;
    };
    const Row rows[] = {
        {"limited mode", true, nullptr, ""},
        {"cancelled", false, [](EquationFlow& f) { f.openDialog()->cancelButton()->click(); }, ""},
        {"tapped outside", false,
         [](EquationFlow& f) {
             // A point this close to the corner of the overlay lies beside the dialog, so the
             // click counts as one outside it.
             QTest::mouseClick(f.window_.findChild<ModalOverlay*>(), Qt::LeftButton, {},
                               QPoint(2, 2));
         },
         ""},
        {"blank text", false,
         [](EquationFlow& f) {
             // The button refuses a blank text; the dialog's modal is closed with one anyway.
             closeModal(f.openDialog(), QStringLiteral("   "));
         },
         ""},
        {"cannot be typeset", false,
         [](EquationFlow& f) { f.confirm(QStringLiteral("\\frac{1}{")); },
         "تعذر إنشاء المعادلة. راجع نصها وحاول مرة أخرى."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The last row expects a message and the others none, so whatever is left from an earlier
        // row is blanked first.
        snacks_->messages().replace(QString());
        auto running = start(std::nullopt, row.limited);
        if (!row.answer) {
            // The task has finished without waiting for anything, which shows that limited mode is
            // checked before a dialog is made.
            EXPECT_TRUE(running.isReady());
            EXPECT_EQ(openDialog(), nullptr);
        } else {
            ASSERT_NE(openDialog(), nullptr);
            row.answer(*this);
        }
        runSync(std::move(running));
        EXPECT_TRUE(controller_.currentPageElements().isEmpty());
        EXPECT_FALSE(controller_.canUndo());
        EXPECT_TRUE(equationAssets().isEmpty());
        EXPECT_EQ(snack(), QString::fromUtf8(row.snackText));
        // Objects given to deleteLater() wait for the event loop. Sending their deletion here
        // removes what this row has left over, so that openDialog() in the next row does not come
        // upon an old dialog.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(EquationFlow, ALockedOrGoneEquationOrAPresentedBoardGetsOnlyItsAsset) {
    struct Row {
        const char* name;
        bool locked;
        std::function<void(BoardController&)> whileOpen;
    };
    const Row rows[] = {
        {"locked", true, [](BoardController&) {}},
        {"presenting", false, [](BoardController& c) { c.setReadOnly(true); }},
        {"deleted while the dialog is open", false,
         [](BoardController& c) {
             c.setSelection({}, {QStringLiteral("eq")});
             c.deleteSelection();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row after "presenting" needs a board that can be changed again: its deletion has to
        // work for the case to be a real one.
        controller_.setReadOnly(false);
        test::makePages(controller_, {"p"});
        controller_.currentPageElements() = {equation("eq", QRectF(10, 10, 90, 45), row.locked)};
        // The rows share one assets folder and each leaves its picture there, so only the growth
        // by one can be checked, not a fixed number.
        const QStringList assetsBefore = equationAssets();
        auto running = start(EquationToEdit{QStringLiteral("eq"), QStringLiteral("x")});
        row.whileOpen(controller_);
        // This copies the list of shared pointers, taken after the row's own change. Comparing it
        // later compares the pointers, so an element swapped for an equal one would still be
        // noticed.
        const auto elementsBefore = controller_.currentPageElements();
        const int undoBefore = controller_.undoDepth();
        confirm(QStringLiteral("x+1"));
        runSync(std::move(running));
        EXPECT_EQ(controller_.currentPageElements(), elementsBefore);
        EXPECT_EQ(controller_.undoDepth(), undoBefore);
        EXPECT_EQ(equationAssets().size(), assetsBefore.size() + 1) << "the asset is written";
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(EquationFlow, AFailedAssetWriteThrowsAndChangesNoElement) {
    // A file where the assets folder should be: every write fails.
    const QString folder = assets_.assetsDir();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    test::writeFile(folder, "not a folder");
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "an edit" : "a new equation");
        controller_.currentPageElements() = {equation("eq", QRectF(10, 10, 90, 45))};
        const auto before = controller_.currentPageElements();
        std::optional<EquationToEdit> element;
        if (editing) {
            element = EquationToEdit{QStringLiteral("eq"), QStringLiteral("x")};
        }
        auto running = start(element);
        confirm(QStringLiteral("x+2"));
        // The failure travels inside the task and comes out where the task is awaited, not from
        // start() or from the click that confirmed the dialog.
        EXPECT_ANY_THROW(runSync(std::move(running)));
        EXPECT_EQ(controller_.currentPageElements(), before);
        EXPECT_FALSE(controller_.canUndo());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(EquationFlow, AScreenClosedWhileTheDialogIsOpenEndsTheFlow) {
    auto running = start();
    ASSERT_NE(openDialog(), nullptr);
    EquationDialog* dialog = openDialog();
    QTest::keyClicks(dialog->field(), QStringLiteral("x"));
    // The dialog does not go away with the view, so its button can still be pressed afterwards.
    // The flow then resumes without a view and has to end quietly, with nothing written. The
    // member is cleared so that nothing reaches the deleted view through the fixture.
    delete view_;
    view_ = nullptr;
    dialog->mainButton()->click();
    runSync(std::move(running));
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());
    EXPECT_TRUE(equationAssets().isEmpty());
}

// A board's services owned apart from it, as the program's outlive each board screen.
struct OwnedServices {
    test::ManualClock clock;
    // The timers are built on the clock above, so the clock must stay declared before them: it is
    // constructed first and destroyed after them.
    test::ManualTimerSource timers{clock};
    EditorSettings settings;
    // Members are destroyed in reverse order, so as the last one this token goes first, while the
    // clock, timers and settings still exist. Keep it at the end.
    LifeToken life;
};

// The capture's typeset still out when the board is closed or its services' owner goes (the
// view stays): nothing is written, placed or said.
TEST_F(EquationFlow, ATypesetComingBackAfterTheBoardOrItsServicesEndedTouchesNothing) {
    const struct {
        const char* name;
        bool editing;
        bool servicesFirst;
    } rows[] = {
        {"a new equation, the board disposed", false, false},
        {"a new equation, the services' owner gone", false, true},
        {"an edited equation, the board disposed", true, false},
        {"an edited equation, the services' owner gone", true, true},
    };
    test::FakeTypesetter fake;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fake answers freely while the dialog opens and the text is typed. Holding starts
        // just before the confirming click, so the one call left waiting is the capture's and not
        // one made for the dialog.
        fake.hold = false;
        auto services = std::make_unique<OwnedServices>();
        // This board runs on the row's own services, so they can be ended without disturbing the
        // rig's controller_. The services are declared before it and therefore outlive it in the
        // rows that do not end them early.
        auto board = std::make_shared<BoardController>(EditorEnvironment{
            services->clock, services->timers, services->settings, services->life.watch()});
        const std::optional<EquationToEdit> edited =
            row.editing ? std::optional(EquationToEdit{QStringLiteral("eq"), QStringLiteral("x")})
                        : std::nullopt;
        auto running = insertEquation(view_, session_, board, false, fake, edited);
        EquationDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->field(), QStringLiteral("+1"));
        fake.hold = true;
        dialog->mainButton()->click();
        ASSERT_EQ(fake.waiting().size(), 1) << "the capture's typeset is out";
        const test::CapturedErrors errors;
        if (row.servicesFirst) {
            services.reset();
        } else {
            board->dispose();
        }
        // Only now does the typeset come back, after the board or its services have ended. The
        // flow resumes with a result in hand and must notice the end before using it.
        fake.releaseAll();
        runSync(std::move(running));
        // A write handed to the pool could still be under way when the task is done. Finishing
        // that work first keeps the check for an empty folder from passing too early.
        test::finishPoolWork();

        EXPECT_TRUE(controller_.currentPageElements().isEmpty());
        EXPECT_TRUE(board->currentPageElements().isEmpty());
        EXPECT_TRUE(equationAssets().isEmpty());
        EXPECT_EQ(snack(), QString());
        EXPECT_EQ(errors.messages(), QStringList());
        board.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The rows of dark ink of a captured picture, each run of them one line of the formula, and
// the first and last columns with dark ink.
struct CapturedInk {
    int lines = 0;
    // Both columns stay at -1 for a picture without dark ink.
    int firstColumn = -1;
    int lastColumn = -1;
};

CapturedInk capturedInk(const QImage& png) {
    CapturedInk ink;
    bool inLine = false;
    for (int y = 0; y < png.height(); ++y) {
        bool rowInked = false;
        for (int x = 0; x < png.width(); ++x) {
            const QRgb px = png.pixel(x, y);
            if (qAlpha(px) > 128 && qGray(px) < 128) {
                rowInked = true;
                // The first inked pixel is taken as it is, because a minimum with the starting -1
                // would stay at -1 for good. The maximum below needs no such case, since every
                // column is greater than -1.
                ink.firstColumn = ink.firstColumn < 0 ? x : std::min(ink.firstColumn, x);
                ink.lastColumn = std::max(ink.lastColumn, x);
            }
        }
        // A line is counted only where an inked row follows a blank one. Ink in rows 5 to 8 and 12
        // to 14 adds one at row 5 and one at row 12, giving 2. An equals sign standing alone would
        // also count as 2, so the formulas need taller glyphs beside it that bridge the gap.
        ink.lines += rowInked && !inLine;
        inLine = rowInked;
    }
    return ink;
}

// Over the real typesetter: a system typed on three lines is pictured on three, and the
// solver's matrices of three rows are drawn to their last bracket, not cut after the first.
TEST(EquationCapture, TheRealTypesetterPicturesASystemAndItsMatricesWhole) {
    MathJaxTypesetter typesetter(qtTimerSource());
    const struct {
        const char* name;
        const char* latex;
        int lines;
    } rows[] = {
        {"a system of three lines", R"(x+y+z=1\\x-y+2z=0\\2x+y-z=3)", 3},
        {"the solver's AX = B",
         R"(\begin{bmatrix}1 & 1 & 1 \\ 1 & -1 & 2 \\ 2 & 1 & -1\end{bmatrix})"
         R"(\begin{bmatrix}x \\ y \\ z\end{bmatrix}=\begin{bmatrix}1 \\ 0 \\ 3\end{bmatrix})",
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto made = runSync(
            captureEquationImage(typesetter, QString::fromUtf8(row.latex), [] { return 9; }));
        ASSERT_TRUE(made);
        const QImage png = QImage::fromData(made->bytes, "PNG");
        ASSERT_FALSE(png.isNull());
        const CapturedInk ink = capturedInk(png);
        // The matrices count as a single line although they have three rows, because their
        // brackets run down the whole height and leave no blank row in between.
        EXPECT_EQ(ink.lines, row.lines);
        // 12 logical px of padding a side, 3 pixels each.
        const int formulaWidth = png.width() - 2 * 36;
        // The ink has to begin in the first tenth of the formula and reach into the last. For a
        // picture 672 pixels wide the formula takes 600, so the first column must lie below 96 and
        // the last above 576. A formula drawn only in part would leave its right end blank and
        // miss the second limit.
        EXPECT_LT(ink.firstColumn, 36 + formulaWidth / 10);
        EXPECT_GT(ink.lastColumn, 36 + formulaWidth * 9 / 10);
    }
}

}  // namespace
}  // namespace velnor
