// The equation dialog's logic, and its widget offscreen over a typesetter the test steps.
#include "math/equation_dialog.h"

#include "base/timer.h"
#include "base/translation.h"
#include "math/background_solver.h"
#include "math/fake_typesetter.h"
#include "platform/mathjax_typesetter.h"
#include "render/icon_font.h"
#include "support/held_workers.h"
#include "support/run_sync.h"
#include "support/shown_modal.h"
#include "support/test_env.h"
#include "support/test_pictures.h"
#include "support/work_left.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace velnor {
namespace {

// For literals with Arabic or mathematical signs held as plain UTF-8 strings in the tables below.
QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// ---- the logic ----

TEST(EquationDialogModel, DerivesUsabilityTheArabicCheckAndTheMainLabel) {
    // An equation is usable when it has something besides blanks and no character of the Arabic
    // block; whether it parses as LaTeX plays no part. The main label depends only on whether the
    // opening text was empty, so even a few blanks give the label for saving a change.
    struct Row {
        const char* name;
        const char* initial;
        bool usable;
        bool arabic;
        const char16_t* mainLabel;
    };
    // The block ends at U+06FF, so the row with U+0700 is the first character allowed again, while
    // the Arabic digit three lies inside and is refused like a letter.
    const Row rows[] = {
        {"empty", "", false, false, u"إدراج"},
        {"only blanks", " \n\t ", false, false, u"حفظ التعديل"},
        {"an Arabic letter", "x=س", false, true, u"حفظ التعديل"},
        {"Arabic digit is in the block too", "x=٣", false, true, u"حفظ التعديل"},
        {"just past the block", "x=\u0700", true, false, u"حفظ التعديل"},
        {"LaTeX", "x^2=4", true, false, u"حفظ التعديل"},
        {"does not parse but is usable", "\\frac{1}{", true, false, u"حفظ التعديل"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EquationDialogModel model(text(row.initial));
        EXPECT_EQ(model.usable(), row.usable);
        EXPECT_EQ(model.hasArabicLetter(), row.arabic);
        EXPECT_EQ(QString::fromUtf16(model.mainButtonLabel()), QString::fromUtf16(row.mainLabel));
    }
    // The text is emptied by an edit: the button can no longer be used, but its label stays as it
    // was at opening.
    EquationDialogModel editing(QStringLiteral("x"));
    editing.userEdited(QString(), 0, 0);
    EXPECT_FALSE(editing.usable());
    EXPECT_EQ(QString::fromUtf16(editing.mainButtonLabel()), QStringLiteral("حفظ التعديل"))
        << "the label follows the text the dialog was opened with";
}

TEST(EquationDialogModel, StepTextsTakeTheGivenDirectionWithTheirFormulasAsIslands) {
    // The right-to-left and left-to-right marks. Put in front, they settle the direction of the
    // whole step, which would otherwise follow its first strong letter, here often a Greek one.
    const QString rtl(QChar(0x200F)), ltr(QChar(0x200E));
    const auto island = [](const char* utf8) { return leftToRightIsolate(text(utf8)); };
    // In the second row "Δ = b² − 4ac" becomes an island and the colon stays outside, where it
    // follows the Arabic sentence. In the English row the letters run on, so the whole sentence up
    // to the colon is one island.
    const struct Row {
        const char* name;
        const char* step;
        Qt::LayoutDirection direction;
        QString shown;
    } rows[] = {
        {"a Greek letter first, the Arabic comma outside", "Δ > 0، فللمعادلة جذران:",
         Qt::RightToLeft, rtl + island("Δ > 0") + text("، فللمعادلة جذران:")},
        {"a formula last, its colon outside", "نحسب المميّز Δ = b² − 4ac:", Qt::RightToLeft,
         rtl + text("نحسب المميّز ") + island("Δ = b² − 4ac") + text(":")},
        {"brackets and a dash alone are no formula", "نطبّق طريقة الحذف (غاوس–جوردان).",
         Qt::RightToLeft, rtl + text("نطبّق طريقة الحذف (غاوس–جوردان).")},
        {"an English sentence", "Δ > 0, so there are two distinct real roots:", Qt::LeftToRight,
         ltr + island("Δ > 0, so there are two distinct real roots") + text(":")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(stepTextInDirection(text(row.step), row.direction), row.shown);
    }
}

TEST(EquationDialogModel, QuickInsertReplacesTheSelectionAndLeavesTheCursorAfterIt) {
    struct Row {
        const char* name;
        const char* before;
        int start;
        int end;
        const char* after;
        int cursor;
    };
    // In the first row "bc" at 2 to 4 gives way to the three characters of \pi, so the cursor
    // stands at 2 + 3 = 5. A selection made backwards gives the same. A range that is negative or
    // reaches past the text is not cut to fit but counts as none, and the insertion goes to the
    // end.
    const Row rows[] = {
        {"selection replaced", "a+bc+d", 2, 4, "a+\\pi+d", 5},
        {"selection made backwards", "a+bc+d", 4, 2, "a+\\pi+d", 5},
        {"cursor in the middle", "ab", 1, 1, "a\\pib", 4},
        {"cursor at the start", "ab", 0, 0, "\\piab", 3},
        {"no valid selection: at the end", "ab", -1, -1, "ab\\pi", 5},
        {"selection past the text: at the end", "ab", 1, 9, "ab\\pi", 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EquationDialogModel model(text(row.before));
        model.setSelection(row.start, row.end);
        model.quickInsert(u"\\pi");
        EXPECT_EQ(model.text(), text(row.after));
        // Both ends at the same place mean that nothing is selected, so a further insertion
        // follows this one and does not replace it.
        EXPECT_EQ(model.selectionStart(), row.cursor);
        EXPECT_EQ(model.selectionEnd(), row.cursor);
    }
}

TEST(EquationDialogModel, EditsClearTheResultQuickInsertKeepsItAndTheSolutionIsAddedOnce) {
    EquationDialogModel model(QString{});
    // The blanks around the equation are there to be trimmed later; the cursor stands behind all
    // seven characters.
    model.userEdited(QStringLiteral(" x^2=4 "), 7, 7);
    // This solve runs at once and has its result on return. The dialog takes the other way, with
    // beginSolve() and finishSolve() around the work of a thread.
    model.solve();
    ASSERT_TRUE(model.result());
    EXPECT_EQ(model.result()->answers,
              (QList<QString>{QStringLiteral("x_{1}=-2"), QStringLiteral("x_{2}=2")}));
    model.quickInsert(u"\\alpha");
    EXPECT_TRUE(model.result()) << "a quick insertion keeps the result";
    model.userEdited(QStringLiteral(" x^2=4 "), 7, 7);
    EXPECT_FALSE(model.result()) << "an edit by the user clears it";

    model.solve();
    EXPECT_TRUE(model.appendSolutionToEquation());
    // The equation is trimmed first, then the arrow is added and the answers are joined with a
    // comma and a space: " x^2=4 " loses its outer blanks and gains both roots.
    EXPECT_EQ(model.text(), text("x^2=4 \\;\\Rightarrow\\; x_{1}=-2,\\; x_{2}=2"));
    EXPECT_EQ(model.selectionStart(), model.text().size());
    // Adding the solution uses up the result. That is what makes the second call return false and
    // keeps the answers from being written twice.
    EXPECT_FALSE(model.result());
    EXPECT_FALSE(model.appendSolutionToEquation()) << "not twice without solving again";

    model.userEdited(QStringLiteral("x+y=1"), 5, 5);
    model.solve();
    // An equation that cannot be solved also gives a result, one with an error in it, so having a
    // result does not mean having answers.
    ASSERT_TRUE(model.result() && model.result()->error);
    EXPECT_FALSE(model.appendSolutionToEquation()) << "an error has no answers to add";
    EXPECT_EQ(model.text(), QStringLiteral("x+y=1"));
}

// A solve on a worker is kept only while it is still the one wanted.
TEST(EquationDialogModel, AnAnswerArrivingAfterAnEditOrANewerSolveIsDropped) {
    EquationDialogModel model(QStringLiteral("x=1"));
    SolveResult answer;
    answer.answers.append(QStringLiteral("x=1"));

    // beginSolve() hands out a number, and finishSolve() takes an answer only under the number
    // still wanted. The edit withdraws it, so the answer for the old text is refused although no
    // other solve has begun.
    std::uint64_t solve = model.beginSolve();
    EXPECT_TRUE(model.solving());
    model.userEdited(QStringLiteral("x=2"), 3, 3);
    EXPECT_FALSE(model.solving());
    EXPECT_FALSE(model.finishSolve(solve, answer)) << "the text changed meanwhile";
    EXPECT_FALSE(model.result());

    const std::uint64_t older = model.beginSolve();
    // The second begin makes the first number stale. Its answer must not end the solving either,
    // since the newer solve is still on its way.
    solve = model.beginSolve();
    EXPECT_FALSE(model.finishSolve(older, answer)) << "a newer solve is wanted";
    EXPECT_TRUE(model.solving());
    EXPECT_TRUE(model.finishSolve(solve, answer));
    EXPECT_FALSE(model.solving());
    ASSERT_TRUE(model.result());
    // Once taken, the number is used up, so the same answer cannot be delivered again.
    EXPECT_FALSE(model.finishSolve(solve, answer)) << "answered once";
}

// ---- the widget ----

class EquationDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialogs opened through openEquationDialog() need a window to lie over; those made by
        // dialog() stand alone.
        installLanguageScope();
        window_.resize(900, 1000);
        window_.show();
    }
    // A solve dropped by an edit may still be on the solver's worker: it comes back here,
    // while the typesetter it was started with is still there.
    void TearDown() override {
        // Holding is switched off before the release, so that a request made while the others are
        // being answered is not kept back in its turn. By this time the dialogs a test held in
        // local variables are gone, and the late answers must cope with that.
        uiLanguage().setValue(QStringLiteral("ar"));
        fake_.hold = false;
        fake_.releaseAll();
        test::finishPoolWork();
    }

    // The caller owns the dialog and must let it go before `fake_`, to which it keeps a reference.
    // It is shown because the tests ask for visibility, focus and drawn pixels.
    std::unique_ptr<EquationDialog> dialog(const QString& initial = {}) {
        auto made = std::make_unique<EquationDialog>(initial, fake_, qtTimerSource());
        made->resize(520, 900);
        made->show();
        return made;
    }
    // Types `typed` key by key, a line break as Return; letters beyond ASCII come as the
    // text of a key event, as an Arabic keyboard sends them.
    static void type(EquationDialog& d, const QString& typed) {
        // Each key is an edit of its own, so typing "ab" goes through the text "a" and may ask for
        // a preview of it as well.
        d.field()->setFocus();
        for (QChar c : typed) {
            // A line break has to arrive as the Return key, as from a keyboard, and not as a
            // character.
            if (c == u'\n') {
                QTest::keyClick(d.field(), Qt::Key_Return);
            } else if (c.unicode() < 0x80) {
                QTest::keyClick(d.field(), char(c.unicode()));
            } else {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(d.field(), &press);
            }
        }
    }
    // Solves as a click on the button does, and waits for the worker's answer.
    static void solve(EquationDialog& d) {
        // The click only starts the solve. Were the button disabled, the click would do nothing
        // and the wait would end at once, so tests check the result or the panel afterwards.
        d.solveButton()->click();
        test::runUntil([&d] { return !d.model().solving(); });
    }
    // Selecting and deleting goes through the keyboard, so the dialog sees an edit by the user and
    // drops its result as it would for one.
    static void clear(EquationDialog& d) {
        d.field()->selectAll();
        QTest::keyClick(d.field(), Qt::Key_Backspace);
    }
    // Null when the preview box does not hold a label of that name just now, which tells the
    // placeholder, the error and the formula apart.
    static QLabel* previewLabel(EquationDialog& d, const char* name) {
        return d.previewBox()->findChild<QLabel*>(QString::fromLatin1(name));
    }
    static QWidget* previewFormula(EquationDialog& d) {
        return d.previewBox()->findChild<QWidget*>(QStringLiteral("previewFormula"));
    }
    // Qt does not carry out deleteLater() in a plain processEvents() outside a running event loop,
    // so those deletions are sent by hand. Without this a replaced panel or message would still be
    // found among the children.
    static void pump() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    ModalOverlay* shownModal() { return test::shownModal(window_); }

    // Declared before the window, and so destroyed after it: dialogs lying in the window still
    // have their typesetter while they go.
    test::FakeTypesetter fake_;
    QWidget window_;
};

TEST_F(EquationDialogTest, ABlankFieldDisablesSolveAndInsertAndShowsThePlaceholder) {
    auto d = dialog();
    EXPECT_FALSE(d->solveButton()->isEnabled());
    EXPECT_FALSE(d->mainButton()->isEnabled());
    EXPECT_EQ(d->mainButton()->text(), QStringLiteral("إدراج"));
    ASSERT_NE(previewLabel(*d, "previewPlaceholder"), nullptr);
    EXPECT_EQ(previewLabel(*d, "previewPlaceholder")->text(),
              QStringLiteral("اكتب المعادلة لتظهر هنا"));
    type(*d, QStringLiteral("   "));
    EXPECT_FALSE(d->solveButton()->isEnabled());
    EXPECT_FALSE(d->mainButton()->isEnabled());
    // The typesetter is not even asked, so no late answer can replace the placeholder.
    EXPECT_TRUE(fake_.calls.isEmpty()) << "a blank text is not typeset";
    EXPECT_GE(d->previewBox()->minimumHeight(), 72);
}

TEST_F(EquationDialogTest, AnArabicLetterShowsTheRedHintDisablesBothAndStillPreviews) {
    auto d = dialog();
    EXPECT_EQ(d->hintLine()->text(),
              QStringLiteral("تُكتب المعادلة بالحروف والرموز الإنجليزية فقط (LaTeX)."));
    // The hint is the same label in both states; the colour is looked at before and after, so that
    // a hint that was red from the start would be noticed.
    EXPECT_FALSE(d->hintLine()->styleSheet().contains(u"#c62828"));
    type(*d, QStringLiteral("x=س"));
    EXPECT_EQ(d->hintLine()->text(),
              QStringLiteral("الحروف العربية داخل المعادلة غير مدعومة. اكتبها بالإنجليزية."));
    EXPECT_TRUE(d->hintLine()->styleSheet().contains(u"#c62828"));
    EXPECT_FALSE(d->solveButton()->isEnabled());
    EXPECT_FALSE(d->mainButton()->isEnabled());
    // The letter blocks solving and inserting but not the preview: the user still sees what was
    // typed.
    EXPECT_NE(previewFormula(*d), nullptr);
    EXPECT_EQ(d->previewShownFor(), QStringLiteral("x=س"));
    // A preview is asked for at 28 px and flagged as one. Formulas of the solution come without
    // the flag, by which a later test picks them out.
    EXPECT_EQ(fake_.calls.last()->fontPx, 28);
    EXPECT_TRUE(fake_.calls.last()->preview);
}

TEST_F(EquationDialogTest, OpenedWithLatexItSavesTheChangeAndClearingDisablesIt) {
    auto d = dialog(QStringLiteral("\\frac{a}{b}"));
    EXPECT_EQ(d->field()->toPlainText(), QStringLiteral("\\frac{a}{b}"));
    EXPECT_EQ(d->mainButton()->text(), QStringLiteral("حفظ التعديل"));
    EXPECT_TRUE(d->mainButton()->isEnabled());
    // Emptying the field disables the button, while its label goes on following the text the
    // dialog was opened with.
    clear(*d);
    EXPECT_FALSE(d->mainButton()->isEnabled());
    EXPECT_EQ(d->mainButton()->text(), QStringLiteral("حفظ التعديل"));
}

TEST_F(EquationDialogTest, QuickInsertButtonsReplaceTheSelectionAndKeepTheResult) {
    auto d = dialog();
    type(*d, QStringLiteral("x^2=4"));
    solve(*d);
    ASSERT_NE(d->solutionView(), nullptr);

    QTextCursor cursor = d->field()->textCursor();
    // The anchor stays at 0 and the position moves to 1, which selects the x.
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);  // the x
    d->field()->setTextCursor(cursor);
    QPushButton* fraction = d->quickInsertButtons().at(0);
    // The label is wrapped in a left-to-right isolate, so it must be compared with the wrapped
    // text. The button is found by its place in the list, and this check guards that place.
    ASSERT_EQ(fraction->text(), leftToRightIsolate(u"Fraction"));
    fraction->click();
    EXPECT_EQ(d->field()->toPlainText(), QStringLiteral("\\frac{a}{b}^2=4"));
    // The fraction has 11 characters and replaced the x at the start, so the cursor stands at 11.
    EXPECT_EQ(d->field()->textCursor().position(), 11);
    EXPECT_FALSE(d->field()->textCursor().hasSelection());
    EXPECT_TRUE(d->model().result()) << "the result stays";
    EXPECT_NE(d->solutionView(), nullptr);

    cursor = d->field()->textCursor();
    // Right behind "\\frac"; the three characters of \pi then take the cursor from 5 to 8.
    cursor.setPosition(5);
    d->field()->setTextCursor(cursor);
    d->quickInsertButtons().at(8)->click();  // π
    EXPECT_EQ(d->field()->toPlainText(), QStringLiteral("\\frac\\pi{a}{b}^2=4"));
    EXPECT_EQ(d->field()->textCursor().position(), 8);

    type(*d, QStringLiteral(" "));
    EXPECT_FALSE(d->model().result()) << "typing clears it";
    // The result is gone from the model at once, but the panel that showed it may be deleted
    // later, so the events are run before it is looked for.
    pump();
    EXPECT_EQ(d->solutionView(), nullptr);
}

// The inked part of `image` (grey below 200) as a mask cut to its bounds.
QImage inkMask(const QImage& image) {
    // A null rectangle united with a pixel gives that pixel, so the first ink starts the bounds. A
    // picture without ink ends with an empty mask.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 200) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    // One bit for each pixel, 1 for ink. A new QImage has undefined content, so the loop writes
    // each pixel and not just the inked ones.
    QImage mask(bounds.size(), QImage::Format_Mono);
    for (int y = 0; y < bounds.height(); ++y) {
        for (int x = 0; x < bounds.width(); ++x) {
            mask.setPixel(x, y, qGray(image.pixel(bounds.x() + x, bounds.y() + y)) < 200);
        }
    }
    return mask;
}

// How many pixels two masks disagree on, laid over each other at their top-left corners.
int maskDistance(const QImage& a, const QImage& b) {
    int distance = 0;
    // The loops cover the larger of the two sizes. Where one mask has ended it counts as empty, so
    // ink that sticks out of the other is a difference and a longer text cannot match by its
    // beginning alone.
    for (int y = 0; y < std::max(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::max(a.width(), b.width()); ++x) {
            const bool inA = a.valid(x, y) && a.pixelIndex(x, y) == 1;
            const bool inB = b.valid(x, y) && b.pixelIndex(x, y) == 1;
            distance += inA != inB;
        }
    }
    return distance;
}

// Which of `candidates` `widget` draws: the text whose left-to-right drawing in the widget's
// font matches the widget's ink best.
QString drawnLeftToRight(QWidget& widget, const QStringList& candidates) {
    // The widget is laid over white, so that places it leaves transparent are not taken for ink.
    QImage shown(widget.size(), QImage::Format_ARGB32);
    shown.fill(Qt::white);
    {
        QPainter painter(&shown);
        painter.drawImage(0, 0, test::drawnImage(widget));
    }
    // Inside the frame, which a button draws in grey.
    const QImage ink = inkMask(shown.copy(shown.rect().adjusted(3, 3, -3, -3)));
    QString best;
    int bestDistance = 0;
    for (const QString& text : candidates) {
        // Each candidate is drawn in the middle, wherever the widget has its own text: both masks
        // are cut to their ink, so only the shape counts and not the position.
        QImage image(widget.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setLayoutDirection(Qt::LeftToRight);
        painter.setFont(widget.font());
        painter.setPen(Qt::black);
        painter.drawText(QRectF(image.rect()), Qt::AlignCenter, text);
        // The painter must be finished before the picture is read.
        painter.end();
        const int distance = maskDistance(ink, inkMask(image));
        // The first candidate is taken whatever its distance; a later one has to be strictly
        // better, so on a tie the earlier stays.
        if (best.isNull() || distance < bestDistance) {
            best = text;
            bestDistance = distance;
        }
    }
    return best;
}

// Symbols and LaTeX read left to right in both languages: the "≤" button draws "≤" (the
// right-to-left dialog mirrored it into "≥") and the field's hint keeps its backslash first.
TEST_F(EquationDialogTest, SymbolsAndLatexReadLeftToRightInBothLanguages) {
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        auto d = dialog();
        pump();
        QPushButton* leq = d->quickInsertButtons().at(10);
        // The text itself is the same whichever way the sign is drawn. Unicode mirrors "≤" in
        // right-to-left text, which only the pixels can show, so this check is followed by one on
        // the drawing.
        ASSERT_EQ(leq->text(), leftToRightIsolate(u"≤"));
        EXPECT_EQ(drawnLeftToRight(*leq, {QStringLiteral("≤"), QStringLiteral("≥")}),
                  QStringLiteral("≤"));
        // A text field paints its placeholder on the viewport, inside the frame, so that is the
        // widget to look at.
        QWidget* viewport = d->field()->viewport();
        ASSERT_EQ(d->field()->placeholderText(), leftToRightIsolate(u"\\frac{a}{b} + \\sqrt{x}"));
        const QString hint = QStringLiteral("\\frac{a}{b} + \\sqrt{x}");
        const QString mirrored = hint.mid(1) + hint.left(1);  // the backslash thrown to the end
        EXPECT_EQ(drawnLeftToRight(*viewport, {hint, mirrored}), hint);
    }
}

// Where `piece`, drawn left to right in `widget`'s font, lies best in the widget's ink (and
// how many pixels disagree there), and the ink's own left and right edges.
struct PieceInInk {
    // Left at -1 when nothing is found: no ink at all, or a piece larger than the widget. The
    // right edges are the last inked columns themselves, not the ones after them.
    int pieceLeft = -1;
    int pieceRight = -1;
    int distance = -1;
    int inkLeft = -1;
    int inkRight = -1;
};
PieceInInk locate(QWidget& widget, const QString& piece) {
    QImage shown(widget.size(), QImage::Format_ARGB32);
    shown.fill(Qt::white);
    QPainter(&shown).drawImage(0, 0, test::drawnImage(widget));
    const auto inked = [&shown](int x, int y) { return qGray(shown.pixel(x, y)) < 200; };
    PieceInInk found;
    // Columns run in the outer loop, so the first ink met is the leftmost and the last one met is
    // the rightmost.
    for (int x = 0; x < shown.width(); ++x) {
        for (int y = 0; y < shown.height(); ++y) {
            if (inked(x, y)) {
                found.inkLeft = found.inkLeft < 0 ? x : found.inkLeft;
                found.inkRight = x;
            }
        }
    }
    QImage drawn(widget.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::white);
    {
        // The braces end the painter before the picture is cut to its mask.
        QPainter painter(&drawn);
        painter.setFont(widget.font());
        painter.setPen(Qt::black);
        // The direction is forced in the text flags, so the piece is drawn in its own order even
        // when the application runs right to left.
        painter.drawText(QRectF(drawn.rect()), Qt::AlignCenter | Qt::TextForceLeftToRight, piece);
    }
    const QImage mask = inkMask(drawn);
    int best = -1;
    // The mask is tried at each position where it fits entirely. Stray ink inside its box counts
    // against a position just as missing ink does.
    for (int top = 0; top + mask.height() <= shown.height(); ++top) {
        for (int left = 0; left + mask.width() <= shown.width(); ++left) {
            int distance = 0;
            // Counting stops after the row in which the best distance so far has been reached.
            // Such a position cannot win any more, as the check below wants a smaller distance.
            for (int y = 0; y < mask.height() && (best < 0 || distance < best); ++y) {
                for (int x = 0; x < mask.width(); ++x) {
                    distance += (mask.pixelIndex(x, y) == 1) != inked(left + x, top + y);
                }
            }
            if (best < 0 || distance < best) {
                best = distance;
                found.distance = distance;
                found.pieceLeft = left;
                found.pieceRight = left + mask.width() - 1;
            }
        }
    }
    return found;
}

// A step beginning with a Greek letter is still a sentence of the UI's language, not of that
// "Δ": in Arabic "Δ > 0" starts it on the right, in English on the left; either way the
// formula keeps its own order.
TEST_F(EquationDialogTest, AStepReadsInTheLanguagesDirectionWithItsFormulaLeftToRight) {
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        auto d = dialog();
        type(*d, QStringLiteral("x^2=4"));
        solve(*d);
        pump();
        ASSERT_NE(d->solutionView(), nullptr);
        QLabel* step = nullptr;
        // The step is recognised by its ">", which belongs to "Δ > 0": for x^2 = 4 the
        // discriminant is 16, so this sentence is among the steps in either language.
        for (QLabel* label :
             d->solutionView()->findChildren<QLabel*>(QStringLiteral("solutionStep"))) {
            if (label->text().contains(u'>')) {
                step = label;
            }
        }
        ASSERT_NE(step, nullptr);
        const PieceInInk at = locate(*step, QStringLiteral("Δ > 0"));
        ASSERT_GE(at.inkLeft, 0);
        // The formula must be a small part of the ink. If the label held little more than the
        // formula, it would touch both edges and the check of the side would say nothing.
        EXPECT_GT(at.inkRight - at.inkLeft, 4 * (at.pieceRight - at.pieceLeft)) << "a sentence";
        // "0 < Δ" is what the formula looks like when it is laid out from right to left: the order
        // is turned round and the sign mirrored.
        EXPECT_LT(at.distance, locate(*step, QStringLiteral("0 < Δ")).distance)
            << "the formula in its own order";
        // The formula opens the sentence, so it has to lie at the edge where reading begins, give
        // or take two pixels for the drawing.
        if (isArabicUi()) {
            EXPECT_NEAR(at.pieceRight, at.inkRight, 2);
        } else {
            EXPECT_NEAR(at.pieceLeft, at.inkLeft, 2);
        }
    }
}

TEST_F(EquationDialogTest, SolvingThenAddingTheSolutionWritesItIntoTheField) {
    auto d = dialog();
    type(*d, QStringLiteral("x^2=4"));
    solve(*d);
    QWidget* panel = d->solutionView();
    ASSERT_NE(panel, nullptr);
    QStringList texts;
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("الجواب")));
    EXPECT_TRUE(texts.contains(QStringLiteral("راجع النتيجة بنفسك قبل الاعتماد عليها.")));
    QList<double> answerSizes;
    // The calls flagged as previews are left out, so the 24 px found must belong to the solution.
    for (const auto& call : fake_.calls) {
        if (!call->preview) {
            answerSizes.append(call->fontPx);
        }
    }
    EXPECT_TRUE(answerSizes.contains(24));
    ASSERT_NE(d->addSolutionButton(), nullptr);
    EXPECT_EQ(d->addSolutionButton()->text(), QStringLiteral("أضف الحل إلى المعادلة"));

    d->addSolutionButton()->click();
    // The field shows what the model worked out, and the cursor goes to the end so that typing
    // continues behind the solution.
    EXPECT_EQ(d->field()->toPlainText(), text("x^2=4 \\;\\Rightarrow\\; x_{1}=-2,\\; x_{2}=2"));
    EXPECT_EQ(d->field()->textCursor().position(), d->field()->toPlainText().size());
    // The panel goes with the result, and with it the button, so the solution cannot be added a
    // second time.
    EXPECT_EQ(d->addSolutionButton(), nullptr);
    EXPECT_EQ(d->solutionView(), nullptr);
}

// The solve runs on the solver's worker, held here so it is surely under way: the window
// keeps answering, a spinner stands in the solution's place, and an edit drops the solve, whose
// answer is then never shown.
TEST_F(EquationDialogTest, SolvingRunsOffTheWindowAndAnEditDropsIt) {
    auto d = dialog();
    type(*d, QStringLiteral("x^2=4"));
    {
        // While this object lives, the solver's pool is kept busy and the solve cannot finish, so
        // the state in between can be checked without a race. The block ends where the worker is
        // wanted again.
        test::HeldWorkers worker(&solverPool());
        d->solveButton()->click();
        ASSERT_TRUE(d->model().solving());
        ASSERT_NE(d->solutionView(), nullptr);
        // The waiting view stands in the same place as the solution, so only its name tells them
        // apart. Code that looks for the finished panel must not be content with a view that is
        // not null.
        EXPECT_EQ(d->solutionView()->objectName(), QStringLiteral("solving"));
        EXPECT_FALSE(d->solveButton()->isEnabled()) << "one solve at a time";
        auto* spinner = d->solutionView()->findChild<QWidget*>(QStringLiteral("solvingSpinner"));
        ASSERT_NE(spinner, nullptr);
        pump();
        EXPECT_TRUE(spinner->isVisible());
        const QImage drawn = spinner->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The corner lies outside the round spinner and gives the background; any pixel that
        // differs from it counts as drawn.
        const QRgb background = drawn.pixel(0, 0);
        int ink = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                ink += drawn.pixel(x, y) != background ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 20) << "the spinner's arc is drawn";

        type(*d, QStringLiteral("0"));  // the window takes keys meanwhile: x^2=40
        EXPECT_EQ(d->field()->toPlainText(), QStringLiteral("x^2=40"));
        // The edit ends the solving for the dialog although the worker has not even begun. That is
        // why the button is free again before the old solve has come back.
        EXPECT_FALSE(d->model().solving());
        pump();
        EXPECT_EQ(d->solutionView(), nullptr) << "the spinner goes with the solve";
        EXPECT_TRUE(d->solveButton()->isEnabled());
    }
    // The worker takes solves in turn: once this one is answered, the dropped one is done.
    solve(*d);
    ASSERT_TRUE(d->model().result());
    // The root of 40 is 2√10. The answers for x^2=4 would begin with x_{1}=-2, so the dropped
    // solve cannot be mistaken for this one.
    EXPECT_EQ(d->model().result()->answers.value(0), QStringLiteral("x=\\pm 2\\sqrt{10}"))
        << "the answer of the text now in the field";
}

TEST_F(EquationDialogTest, ASolverErrorShowsOnlyTheRedErrorText) {
    auto d = dialog();
    type(*d, QStringLiteral("x+y=1"));
    solve(*d);
    // For an error the view is itself the label, with no panel around it; the cast gives null for
    // anything else.
    auto* error = qobject_cast<QLabel*>(d->solutionView());
    ASSERT_NE(error, nullptr) << "the error alone, no panel";
    EXPECT_EQ(error->text(), *d->model().result()->error);
    EXPECT_TRUE(error->styleSheet().contains(u"#c62828"));
    EXPECT_EQ(d->addSolutionButton(), nullptr);
}

TEST_F(EquationDialogTest, AStepOrAnswerTheTypesetterRejectsShowsItsRawLatexInRed) {
    auto d = dialog();
    type(*d, QStringLiteral("x^2-5x+6=0"));
    // Held only after the typing, so the preview has had its answer and what waits now are the
    // formulas of the solution.
    fake_.hold = true;
    solve(*d);
    const auto held = fake_.waiting();
    ASSERT_FALSE(held.isEmpty());
    // The first formula fails: the raw text in red; the others are drawn.
    held.first()->latex = held.first()->latex + u'{';
    const QString raw = held.first()->latex.chopped(1);
    fake_.releaseAll();
    QList<QLabel*> rawLabels = d->solutionView()->findChildren<QLabel*>(QStringLiteral("rawLatex"));
    // Exactly one: a formula that fails must not take the others with it.
    ASSERT_EQ(rawLabels.size(), 1);
    EXPECT_EQ(rawLabels.first()->text(), raw);
    EXPECT_TRUE(rawLabels.first()->styleSheet().contains(u"#c62828"));
    EXPECT_EQ(rawLabels.first()->layoutDirection(), Qt::LeftToRight);
}

TEST_F(EquationDialogTest, AnUnparsableTextShowsTheRedPreviewButIsReturned) {
    QWidget* context = &window_;
    // The returned value stands for the dialog still being open. It is kept and run to its end
    // below, which delivers the text once the dialog has closed.
    auto running = openEquationDialog(context, QString(), fake_, qtTimerSource());
    ModalOverlay* overlay = shownModal();
    ASSERT_NE(overlay, nullptr);
    auto* d = overlay->findChild<EquationDialog*>();
    ASSERT_NE(d, nullptr);
    type(*d, QStringLiteral("  \\frac{1}{ "));
    QLabel* error = previewLabel(*d, "previewError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("في المعادلة خطأ. راجع الأقواس والرموز."));
    EXPECT_TRUE(error->styleSheet().contains(u"#c62828"));
    // The preview's error does not block the button. An equation the typesetter cannot read may
    // still be inserted, and only blanks or an Arabic letter prevent that.
    ASSERT_TRUE(d->mainButton()->isEnabled());
    d->mainButton()->click();
    EXPECT_EQ(test::runSync(std::move(running)),
              std::optional<QString>(QStringLiteral("\\frac{1}{")))
        << "the trimmed text";
}

TEST_F(EquationDialogTest, CancelAndATapOutsideGiveNothing) {
    for (bool outside : {false, true}) {
        SCOPED_TRACE(outside ? "tap outside" : "cancel");
        auto running = openEquationDialog(&window_, QStringLiteral("x"), fake_, qtTimerSource());
        ModalOverlay* overlay = shownModal();
        ASSERT_NE(overlay, nullptr);
        if (outside) {
            // A point near the corner of the overlay, well away from the dialog in its middle.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
        } else {
            overlay->findChild<EquationDialog*>()->cancelButton()->click();
        }
        // No value at all, which the caller can tell from a text. The equation "x" the dialog was
        // opened with is not handed back.
        EXPECT_EQ(test::runSync(std::move(running)), std::nullopt);
        // Lets the closed overlay be deleted, so the next round finds its own and not this one.
        pump();
    }
}

TEST_F(EquationDialogTest, SwitchingToEnglishKeepsTextSelectionAndResultWithFormulasLeftToRight) {
    auto d = dialog();
    type(*d, QStringLiteral("x^2=4"));
    solve(*d);
    QTextCursor cursor = d->field()->textCursor();
    // Selects "^2", positions 1 to 3, to see whether the selection outlives the change of
    // language.
    cursor.setPosition(1);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    d->field()->setTextCursor(cursor);
    EXPECT_EQ(d->layoutDirection(), Qt::RightToLeft);

    uiLanguage().setValue(QStringLiteral("en"));
    pump();
    EXPECT_EQ(d->layoutDirection(), Qt::LeftToRight);
    // The switch changes labels and direction on the dialog that is open. If the field were filled
    // anew, the selection would be lost, and if that counted as an edit, so would the result.
    EXPECT_EQ(d->field()->toPlainText(), QStringLiteral("x^2=4"));
    EXPECT_EQ(d->field()->textCursor().selectionStart(), 1);
    EXPECT_EQ(d->field()->textCursor().selectionEnd(), 3);
    EXPECT_TRUE(d->model().result());
    ASSERT_NE(d->addSolutionButton(), nullptr);
    EXPECT_EQ(d->addSolutionButton()->text(), QStringLiteral("Add the solution to the equation"));
    EXPECT_EQ(d->solveButton()->text(), QStringLiteral("Solve the equation"));
    // The dialog was opened without a text, so the label is the one for inserting, now in English.
    EXPECT_EQ(d->mainButton()->text(), QStringLiteral("Insert"));
    EXPECT_EQ(d->quickInsertButtons().at(0)->text(), leftToRightIsolate(u"Fraction"));
    EXPECT_EQ(d->quickInsertButtons().at(10)->text(), leftToRightIsolate(u"≤"));

    uiLanguage().setValue(QStringLiteral("ar"));
    pump();
    EXPECT_EQ(d->layoutDirection(), Qt::RightToLeft);
    // The dialog turns round with the language, but the field, the preview and the formulas stay
    // left to right, since LaTeX and formulas read that way in Arabic too.
    EXPECT_EQ(d->field()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(d->previewBox()->layoutDirection(), Qt::LeftToRight);
    for (auto* formula :
         d->solutionView()->findChildren<QWidget*>(QStringLiteral("solutionFormula"))) {
        EXPECT_EQ(formula->layoutDirection(), Qt::LeftToRight);
    }
    EXPECT_EQ(d->quickInsertButtons().at(0)->text(), leftToRightIsolate(u"Fraction"));
}

TEST_F(EquationDialogTest, ALateAnswerNeverShowsAPictureOfAnOlderText) {
    auto d = dialog();
    type(*d, QStringLiteral("a"));
    ASSERT_EQ(d->previewShownFor(), QStringLiteral("a"));
    // From here on requests wait. The two keys leave two of them, for "ab" and "abc", in the order
    // they were made.
    fake_.hold = true;
    type(*d, QStringLiteral("b"));
    type(*d, QStringLiteral("c"));
    const auto held = fake_.waiting();
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(d->previewShownFor(), QStringLiteral("a")) << "the last picture stays meanwhile";
    // Answered in the wrong order on purpose: an answer is shown only if it belongs to the text
    // now in the field, so "ab" arriving last changes nothing.
    fake_.release(held.at(1));  // "abc" first
    EXPECT_EQ(d->previewShownFor(), QStringLiteral("abc"));
    fake_.release(held.at(0));  // then the stale "ab"
    EXPECT_EQ(d->previewShownFor(), QStringLiteral("abc"));
    EXPECT_NE(previewFormula(*d), nullptr);

    // A stale failure does not replace the current picture either.
    type(*d, QStringLiteral("{"));
    clear(*d);
    type(*d, QStringLiteral("z"));
    // Two and not three: the unclosed "abc{" and the "z" were sent, while the empty field in
    // between asked for nothing.
    const auto more = fake_.waiting();
    ASSERT_EQ(more.size(), 2);
    // The picture of "z" comes first and the failure of "abc{" after it, so an error shown without
    // regard to its text would replace a good preview.
    fake_.release(more.at(1));
    fake_.release(more.at(0));
    pump();
    EXPECT_EQ(d->previewShownFor(), QStringLiteral("z"));
    EXPECT_EQ(previewLabel(*d, "previewError"), nullptr);
}

TEST_F(EquationDialogTest, TheLayoutAsListed) {
    auto d = dialog();
    EXPECT_EQ(d->field()->layoutDirection(), Qt::LeftToRight);
    // The bundled font, whatever the machine has installed.
    const QFontInfo fieldFont(d->field()->font());
    // QFontInfo tells which font is really used, while the widget's font only says what was asked
    // for. A missing font that was quietly replaced would show here.
    EXPECT_EQ(fieldFont.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(fieldFont.fixedPitch());
    // Equal widths for the narrowest and the widest letters confirm the fixed pitch from the
    // font's own measures.
    const QFontMetricsF metrics(d->field()->font());
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")),
              metrics.horizontalAdvance(QStringLiteral("WWWW")));
    EXPECT_EQ(d->field()->placeholderText(), leftToRightIsolate(u"\\frac{a}{b} + \\sqrt{x}"));
    // The height of the empty field. Seven lines of text make it only one line higher, and an
    // eighth changes nothing: from five lines on the field scrolls.
    const int fourLines = d->field()->height();
    type(*d, QStringLiteral("a\nb\nc\nd\ne\nf\ng"));
    const int fiveLines = d->field()->height();
    EXPECT_EQ(fiveLines - fourLines, QFontMetrics(d->field()->font()).lineSpacing());
    type(*d, QStringLiteral("\nh"));
    EXPECT_EQ(d->field()->height(), fiveLines) << "five lines at most";

    EXPECT_FALSE(d->helpText()->isVisible()) << "collapsed at open";
    d->helpToggle()->click();
    EXPECT_TRUE(d->helpText()->isVisible());
    // Three paragraphs, parted by empty lines.
    EXPECT_EQ(d->helpText()->text().split(QStringLiteral("\n\n")).size(), 3);
    EXPECT_EQ(d->quickInsertButtons().size(), 12);
    EXPECT_TRUE(QFontMetrics(iconFont(20)).inFontUcs4(0xEA5F)) << "the calculator glyph";
    auto* scroll = d->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The content keeps a width of 460 in a dialog that was made 520 wide, and no bar is offered
    // for moving sideways.
    EXPECT_EQ(scroll->widget()->width(), 460);
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// The left and right ends of the ink of each run of inked rows in `image`, top to bottom;
// inside the field's border, on the transparent background a grab has where nothing is painted.
std::vector<std::pair<int, int>> inkRuns(const QImage& image) {
    std::vector<std::pair<int, int>> runs;
    // -1 means that no run is open. A run is stored when the first empty row after it comes, so
    // the picture needs free rows below its last line.
    int left = -1, right = -1;
    // Three pixels are left out on each side to keep the border from counting as ink.
    for (int y = 3; y < image.height() - 3; ++y) {
        int rowLeft = -1, rowRight = -1;
        for (int x = 3; x < image.width() - 3; ++x) {
            const QRgb px = image.pixel(x, y);
            // The alpha is needed because a transparent pixel holds black and would pass for ink
            // by its grey value alone.
            if (qAlpha(px) > 128 && qGray(px) < 160) {
                rowLeft = rowLeft < 0 ? x : rowLeft;
                rowRight = x;
            }
        }
        if (rowLeft >= 0) {
            // The ends of a run are the outermost ink of all its rows, not those of its first row.
            left = left < 0 ? rowLeft : std::min(left, rowLeft);
            right = std::max(right, rowRight);
        } else if (left >= 0) {
            runs.emplace_back(left, right);
            left = right = -1;
        }
    }
    return runs;
}

// As drawn: eight narrow letters take about the room of eight wide ones, which they would not
// in a proportional font.
TEST_F(EquationDialogTest, TheFieldIsDrawnInFixedPitch) {
    auto d = dialog();
    type(*d, QStringLiteral("WWWWWWWW\niiiiiiii"));
    // Without the focus no caret is drawn, which would otherwise count as ink and could join or
    // widen the lines.
    d->field()->clearFocus();
    // The first run is the line of Ws; the rest, the dots and the stems, the line of is.
    const auto ratioOfLines = [&] {
        const auto runs = inkRuns(d->field()->grab().toImage());
        EXPECT_GE(runs.size(), 2u);
        // Too few runs give 0, which fails the first comparison and avoids reading past the end of
        // the list.
        if (runs.size() < 2) {
            return 0.0;
        }
        // The dots of the letters i are parted from their stems by empty rows and make a run of
        // their own, so the runs after the first are united into one line.
        int left = runs[1].first, right = runs[1].second;
        for (std::size_t k = 2; k < runs.size(); ++k) {
            left = std::min(left, runs[k].first);
            right = std::max(right, runs[k].second);
        }
        // The width of the line of i over that of the line of W. In a fixed pitch it falls short
        // of 1 only because an i does not fill its cell to the edges.
        return double(right - left) / (runs[0].second - runs[0].first);
    };
    EXPECT_GT(ratioOfLines(), 0.75);

    // The same measurement with a proportional font of the same size as a counter-check: there the
    // i line is less than half as wide, so the limit of 0.75 does tell the two kinds apart.
    QFont proportional(QStringLiteral("Noto Sans"));
    proportional.setPointSizeF(d->field()->font().pointSizeF());
    d->field()->setFont(proportional);
    EXPECT_LT(ratioOfLines(), 0.5) << "the check tells the two apart";
}

// Pictures for a person to look at: the dialog with a solved equation over the real
// typesetter, in both languages. ctest runs these offscreen and under Xvfb.
TEST(EquationDialogScreenshots, SolvedEquationInBothLanguages) {
    installLanguageScope();
    MathJaxTypesetter typesetter(qtTimerSource());
    // The real typesetter needs time to start. Waiting here keeps that out of the wait for the
    // formulas.
    ASSERT_TRUE(test::runSync(typesetter.warmedUp()));
    // The folder comes from the environment if it is set there, otherwise it is the system's
    // temporary one.
    const QString folder = qEnvironmentVariable("VELNOR_TEST_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(folder);
    // Part of the file name, together with the language, so runs on different platforms do not
    // overwrite each other's pictures.
    const QString platform = QApplication::platformName();
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        QWidget window;
        window.resize(700, 1100);
        window.show();
        auto running = openEquationDialog(&window, QString(), typesetter, qtTimerSource());
        ModalOverlay* overlay = nullptr;
        for (ModalOverlay* o : window.findChildren<ModalOverlay*>()) {
            overlay = o;
        }
        ASSERT_NE(overlay, nullptr);
        auto* d = overlay->findChild<EquationDialog*>();
        d->field()->setFocus();
        QTest::keyClicks(d->field(), QStringLiteral("x^2-5x+6=0"));
        d->solveButton()->click();
        // The spinner's view also makes solutionView() non-null, so the formulas are counted as
        // well: x^2-5x+6=0 has two answers, and each formula must have received a child widget,
        // which means its answer has come.
        test::runUntil([d] {
            if (d->previewShownFor().isEmpty() || !d->solutionView()) {
                return false;
            }
            const auto formulas =
                d->solutionView()->findChildren<QWidget*>(QStringLiteral("solutionFormula"));
            return formulas.size() >= 2 &&
                   std::all_of(formulas.begin(), formulas.end(),
                               [](QWidget* w) { return w->findChild<QWidget*>() != nullptr; });
        });
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
        }
        const QImage shot = window.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(
            shot.save(QDir(folder).filePath(QStringLiteral("equation_dialog_%1_%2.png")
                                                .arg(QString::fromLatin1(language), platform))));
        // The dialog is closed and its result awaited before the window goes out of scope, so
        // nothing is left running over a deleted window.
        d->cancelButton()->click();
        test::runSync(std::move(running));
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

// The lines of a formula's picture: the left and right ends of each run of rows with dark ink.
std::vector<std::pair<int, int>> formulaLines(const QImage& image) {
    std::vector<std::pair<int, int>> lines;
    // A line is entered in the list at its first inked row and widened by the rows after it. One
    // that reaches the last row of the picture is therefore counted too, and an empty row in
    // between starts a new one.
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        int left = -1;
        int right = -1;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) > 128 && qGray(px) < 128) {
                left = left < 0 ? x : left;
                right = x;
            }
        }
        if (left < 0) {
            inLine = false;
            continue;
        }
        if (!inLine) {
            lines.emplace_back(left, right);
        }
        // The ends grow to the outermost ink of the line; on its first row this changes nothing.
        lines.back() = {std::min(lines.back().first, left), std::max(lines.back().second, right)};
        inLine = true;
    }
    return lines;
}

// Over the real typesetter: a system typed on three lines is previewed on three, and every
// formula of its solution, the solver's matrices of three rows first, is drawn whole, its
// ink reaching from its left edge to its right.
TEST(EquationDialogDrawing, ASystemOfThreeLinesAndItsSolutionAreDrawnWhole) {
    installLanguageScope();
    MathJaxTypesetter typesetter(qtTimerSource());
    ASSERT_TRUE(test::runSync(typesetter.warmedUp()));
    EquationDialog d(QString(), typesetter, qtTimerSource());
    d.resize(520, 900);
    d.show();
    // In a raw string the two backslashes stand as typed, which in LaTeX is the break between
    // rows.
    const QString system = QStringLiteral(R"(x+y+z=1\\x-y+2z=0\\2x+y-z=3)");
    d.field()->setFocus();
    QTest::keyClicks(d.field(), system);
    d.solveButton()->click();
    // Reads through solutionView() unchecked, so it may be called only once the wait below has
    // seen that there is one.
    const auto formulas = [&d] {
        return d.solutionView()->findChildren<QWidget*>(QStringLiteral("solutionFormula"));
    };
    test::runUntil([&] {
        // The preview must belong to the whole system and not to a part typed on the way, and the
        // panel's name shows that the spinner has made room for the solution.
        if (d.previewShownFor() != system || !d.solutionView() ||
            d.solutionView()->objectName() != QStringLiteral("solutionPanel")) {
            return false;
        }
        const auto all = formulas();
        // A formula is settled when it has its scrolling picture or its raw text. The failed case
        // ends the wait as well, so that it is reported by the check further down and not by a
        // wait that runs out.
        return !all.isEmpty() && std::all_of(all.begin(), all.end(), [](QWidget* formula) {
            return formula->findChild<QScrollArea*>() ||
                   formula->findChild<QLabel*>(QStringLiteral("rawLatex"));
        });
    });
    // The ink of each line of `view`'s picture, and that it reaches across the view.
    const auto drawnLines = [](QWidget* view) {
        const auto lines = formulaLines(view->grab().toImage());
        int left = view->width();
        int right = -1;
        for (const auto& [lineLeft, lineRight] : lines) {
            left = std::min(left, lineLeft);
            right = std::max(right, lineRight);
        }
        // For a view 200 px wide, the ink must begin before 20 and reach beyond 180. A picture cut
        // off or squeezed to one side fails even if its number of lines is right.
        EXPECT_LT(left, view->width() / 10);
        EXPECT_GT(right, view->width() * 9 / 10);
        return lines.size();
    };

    QWidget* preview = d.previewBox()->findChild<QWidget*>(QStringLiteral("previewFormula"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(drawnLines(preview), 3u);

    const auto solution = formulas();
    ASSERT_GE(solution.size(), 4) << "AX = B and the three answers";
    for (QWidget* formula : solution) {
        // A formula the typesetter refused would show its raw LaTeX here, so this tells a failure
        // apart from a picture drawn badly.
        EXPECT_EQ(formula->findChild<QLabel*>(QStringLiteral("rawLatex")), nullptr);
        auto* scroller = formula->findChild<QScrollArea*>();
        ASSERT_NE(scroller, nullptr);
        ASSERT_NE(scroller->widget(), nullptr);
        // The formulas have no names, so the size of the picture helps to find the one that
        // failed.
        SCOPED_TRACE(testing::Message() << "a formula of " << scroller->widget()->width() << "x"
                                        << scroller->widget()->height() << " px");
        // Called for the checks inside it; the number of lines differs between the formulas and is
        // not compared.
        drawnLines(scroller->widget());
    }
    // The first is AX = B: matrices of three rows of 20 px glyphs.
    EXPECT_GT(solution.first()->findChild<QScrollArea*>()->widget()->height(), 3 * 20);
}

}  // namespace
}  // namespace velnor
