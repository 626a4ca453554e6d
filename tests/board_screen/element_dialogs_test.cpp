// The element dialogs, offscreen: widget values set as a user would, the answer read back.
#include "board_screen/element_dialogs.h"

#include "base/translation.h"
#include "ui/app_theme.h"
#include "ui/choice_chip.h"
#include "ui/modal_overlay.h"

#include "board_screen/dialog_finders.h"
#include "support/run_sync.h"
#include "support/test_pictures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace velnor {
namespace {

using test::runSync;

// Holds one window in which the dialogs open, and finds their parts by searching that window. A
// test opens a dialog, works its widgets, reads the answer from the task, and calls settle()
// before opening the next; otherwise the searches could still meet the parts of a closed dialog
// that waits for deletion.
class ElementDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Arabic texts are the keys of the finders, and tests that change the language do it
        // from this known start.
        uiLanguage().setValue(QStringLiteral("ar"));
        window_.resize(800, 600);
        window_.show();
        window_.activateWindow();
        // Focus needs an active window: without it QApplication::focusWidget() is null and the
        // tests of focus and Escape could not work.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }
    // Undoes the language a test left behind, also when an assertion ended it early, and deletes
    // closed dialogs while their window still exists.
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        settle();
    }
    void settle() { test::settleDialogs(); }

    // Null when no dialog is there, which the tests also use to see that a dialog is gone after
    // settle().
    ModalOverlay* overlay() const { return window_.findChild<ModalOverlay*>(); }
    QPlainTextEdit* field() const { return window_.findChild<QPlainTextEdit*>(); }
    QPushButton* button(QStringView arabic) const { return test::buttonShowing(window_, arabic); }
    // The chips shown, in their order.
    QList<ChoiceChip*> chips() const { return window_.findChildren<ChoiceChip*>(); }
    // A name can occur twice, once among the fills and once among the outlines, so `nth` picks the
    // occurrence. It is counted down on matching names alone, because && skips the decrement for
    // the others: nth 1 passes the first match and returns the second.
    ChoiceChip* chip(QStringView arabic, int nth = 0) const {
        for (ChoiceChip* c : chips()) {
            if (c->text() == translate(arabic) && nth-- == 0) {
                return c;
            }
        }
        return nullptr;
    }
    // Gives the texts in the language shown, so callers compare them with translate(...) and in
    // the order of the chips.
    QStringList selectedChips() const {
        QStringList names;
        for (ChoiceChip* c : chips()) {
            if (c->selected()) {
                names << c->text();
            }
        }
        return names;
    }
    void click(QWidget* widget) {
        // A missing widget is reported as a failure instead of being dereferenced. The assertion
        // leaves just this helper; the calling test goes on.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    void type(const QString& text) {
        ASSERT_NE(field(), nullptr);
        // Replaces the whole text at once without key events. Where the handling of keys matters,
        // typeKeys is used instead.
        field()->setPlainText(text);
    }
    QPushButton* stepButton(const char* stepper, const char* which) const {
        // Both steppers name their buttons minus and plus, so the search starts from the stepper's
        // own row. The result is null if either the row or the button is not found.
        QWidget* row = window_.findChild<QWidget*>(QString::fromLatin1(stepper));
        return row ? row->findChild<QPushButton*>(QString::fromLatin1(which)) : nullptr;
    }

    QWidget window_;
};

// The text is fixed because the tests that use it are about colours and width; one of them expects
// it back unchanged.
ShapeEditResult shapeValues(std::optional<Argb> fill, Argb stroke, double width) {
    return ShapeEditResult{QStringLiteral("نص"), fill, stroke, width};
}

// Looks at pixels, since a style can draw a button with a gradient or in a colour of its own
// whatever the palette says. One column beside the glyph must have a single colour, equal to the
// palette's button colour.
TEST_F(ElementDialogsTest, TheTableSteppersAreTheProgramsFlatButtonsInBothDirections) {
    // The theme is installed for the whole application, so its font and palette are saved here and
    // put back at the end for the tests that follow.
    const QFont font = QApplication::font();
    const QPalette palette = QApplication::palette();
    installAppTheme();
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        window_.setLayoutDirection(uiTextDirection());
        auto task = openTableInsertDialog(&window_);
        // Moves the pointer into the window's corner, so that no button is drawn as hovered.
        QTest::mouseMove(&window_, QPoint(1, 1));
        for (const char* which : {"minus", "plus"}) {
            SCOPED_TRACE(which);
            QPushButton* step = stepButton("rows", which);
            ASSERT_NE(step, nullptr);
            const QImage drawn = test::drawnImage(*step);
            // A column beside the glyph: one colour from top to bottom, the theme's.
            const int x = 6;
            const QColor middle = drawn.pixelColor(x, drawn.height() / 2);
            // Leaves out six rows at the top and at the bottom, where a border or rounded corner
            // may have other colours.
            for (int y = 6; y < drawn.height() - 6; ++y) {
                EXPECT_EQ(drawn.pixelColor(x, y), middle) << y;
            }
            EXPECT_EQ(middle, step->palette().color(QPalette::Button))
                << middle.name().toStdString();
        }
        test::keepPicture(window_, QStringLiteral("table-dialog-%1").arg(language));
        click(button(u"إلغاء"));
        // The answer is there as soon as the click returns, without further events.
        ASSERT_TRUE(task.isReady());
        settle();
    }
    QApplication::setFont(font);
    QApplication::setPalette(palette);
}

// Drives both steppers into their limits by clicks, then reads the limits back from the buttons,
// the shown value and the answer. A second dialog shows what is returned when nothing is touched.
TEST_F(ElementDialogsTest, TheTableSteppersStayWithinTheirRanges) {
    auto task = openTableInsertDialog(&window_);
    QPushButton* rowsMinus = stepButton("rows", "minus");
    QPushButton* rowsPlus = stepButton("rows", "plus");
    QPushButton* columnsPlus = stepButton("columns", "plus");
    ASSERT_TRUE(rowsMinus && rowsPlus && columnsPlus);
    EXPECT_TRUE(rowsMinus->isEnabled()) << "both start at 3";
    // Two clicks take the rows from 3 to 1, where the button switches itself off; a third click
    // then falls on a disabled button and changes nothing.
    click(rowsMinus);
    click(rowsMinus);
    EXPECT_FALSE(rowsMinus->isEnabled()) << "disabled at 1";
    click(rowsMinus);
    // Forty clicks are more than either range needs: the rows reach 30 after 29 of them, the
    // columns go from 3 to 12 after 9, and the rest meet disabled buttons.
    for (int i = 0; i < 40; ++i) {
        click(rowsPlus);
        click(columnsPlus);
    }
    EXPECT_FALSE(rowsPlus->isEnabled()) << "disabled at 30";
    EXPECT_FALSE(columnsPlus->isEnabled()) << "disabled at 12";
    EXPECT_TRUE(stepButton("columns", "minus")->isEnabled());
    EXPECT_EQ(window_.findChild<QWidget*>(QStringLiteral("rows"))
                  ->findChild<QLabel*>(QStringLiteral("value"))
                  ->text(),
              QStringLiteral("30"));
    click(button(u"إضافة"));
    ASSERT_TRUE(task.isReady());
    const std::optional<TableSize> size = runSync(std::move(task));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->rows, 30);
    EXPECT_EQ(size->columns, 12);
    settle();

    // A new dialog starts again at 3 by 3 and does not keep the 30 by 12 just chosen.
    auto untouched = openTableInsertDialog(&window_);
    click(button(u"إضافة"));
    const std::optional<TableSize> defaults = runSync(std::move(untouched));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->rows, 3);
    EXPECT_EQ(defaults->columns, 3);
}

// Three dialogs in turn: one whose values match chips, one whose outline and width match none, and
// one that is cancelled. What the user leaves alone has to come back as it was passed in.
TEST_F(ElementDialogsTest, TheShapeDialogShowsAndReturnsFillOutlineAndWidth) {
    {
        SCOPED_TRACE("no fill, choosing a colour and then no fill again");
        auto task = openShapeEditDialog(&window_, shapeValues(std::nullopt, 0xFF14213D, 3));
        // One selected chip per group, in the order fill, outline, width: no fill, navy for
        // 0xFF14213D and medium for 3.
        EXPECT_EQ(selectedChips(),
                  (QStringList{translate(u"بدون تعبئة"), translate(u"كحلي"), translate(u"متوسط")}));
        // Choosing a fill has to release the no-fill chip, and choosing no fill again has to drop
        // the yellow. The answer then holds a null fill, which is different from having no answer.
        click(chip(u"أصفر"));
        EXPECT_TRUE(chip(u"أصفر")->selected());
        EXPECT_FALSE(chip(u"بدون تعبئة")->selected());
        click(chip(u"بدون تعبئة"));
        // Red occurs among the outlines and not among the fills, so the first match is already the
        // outline's chip, as the returned stroke confirms.
        click(chip(u"أحمر"));
        click(chip(u"سميك"));
        type(QStringLiteral("  داخل  "));
        click(button(u"تم"));
        const std::optional<ShapeEditResult> result = runSync(std::move(task));
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->fill);
        EXPECT_EQ(result->stroke, 0xFFD32F2Fu);
        EXPECT_DOUBLE_EQ(result->strokeWidth, 6);
        EXPECT_EQ(result->text, QStringLiteral("  داخل  ")) << "as typed; the caller trims";
        settle();
    }
    {
        SCOPED_TRACE("a width and an outline colour set elsewhere");
        auto task = openShapeEditDialog(&window_, shapeValues(0xFF90CAF9, 0xFF123456, 2));
        // The blue fill is the palette's; the outline and the width match no chip.
        EXPECT_EQ(selectedChips(), QStringList{translate(u"أزرق")});
        click(chip(u"برتقالي"));  // the fill's orange, the first of the two
        click(button(u"تم"));
        const std::optional<ShapeEditResult> result = runSync(std::move(task));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->fill, Argb(0xFFFFCC80));
        EXPECT_EQ(result->stroke, 0xFF123456u) << "unchanged";
        EXPECT_DOUBLE_EQ(result->strokeWidth, 2) << "unchanged";
        EXPECT_EQ(result->text, QStringLiteral("نص"));
        settle();
    }
    {
        SCOPED_TRACE("cancel");
        auto task = openShapeEditDialog(&window_, shapeValues(std::nullopt, 0xFF14213D, 3));
        // The yellow chosen before cancelling must not get out: the answer as a whole is null, not
        // the values at the start.
        click(chip(u"أصفر"));
        click(button(u"إلغاء"));
        EXPECT_EQ(runSync(std::move(task)), std::nullopt);
    }
}

// The name on a chip has to be readable on the chip's own colour, so the same name can need
// different text colours in the two groups. The second argument of chip() tells the fill from the
// outline.
TEST_F(ElementDialogsTest, ChipNamesAreWhiteOnDarkShapeSwatchesAndDarkOnNotes) {
    auto task = openShapeEditDialog(&window_, shapeValues(std::nullopt, 0xFF14213D, 3));
    const QColor dark = QColor::fromRgba(kChipDarkText);
    EXPECT_EQ(chip(u"كحلي")->textColour(), QColor(Qt::white));
    EXPECT_EQ(chip(u"أحمر")->textColour(), QColor(Qt::white));
    EXPECT_EQ(chip(u"أصفر")->textColour(), dark);
    EXPECT_EQ(chip(u"بدون تعبئة")->textColour(), dark);
    EXPECT_EQ(chip(u"بنفسجي", 0)->textColour(), dark) << "the light purple fill";
    EXPECT_EQ(chip(u"بنفسجي", 1)->textColour(), QColor(Qt::white)) << "the purple outline";
    EXPECT_EQ(chip(u"برتقالي", 1)->textColour(), dark) << "white reads worse on this orange";
    // The no-fill chip, twelve fills, eight outlines and three widths, 24 together. A colour added
    // to a palette changes this sum.
    EXPECT_EQ(chips().size(), 1 + 12 + 8 + 3);
    click(button(u"إلغاء"));
    settle();

    auto note = openStickyNoteDialog(&window_, QString(), 0xFFFFF176, true);
    // Checked before the loop, which would pass without looking at anything if there were no
    // chips.
    ASSERT_EQ(chips().size(), 12);
    for (ChoiceChip* c : chips()) {
        EXPECT_EQ(c->textColour(), dark) << c->text().toStdString();
    }
    click(button(u"إلغاء"));
    EXPECT_EQ(runSync(std::move(note)), std::nullopt);
}

// An empty or blank text is an answer of its own and must stay distinct from cancelling. Callers
// can tell them apart because the first is an optional holding a string and the second is nullopt.
TEST_F(ElementDialogsTest, DoneGivesTheTextEvenBlankAndCancelGivesNothing) {
    {
        auto task = openTextBoxDialog(&window_, QStringLiteral("قديم"), false);
        EXPECT_EQ(field()->toPlainText(), QStringLiteral("قديم"));
        type(QStringLiteral("   "));
        click(button(u"تم"));
        EXPECT_EQ(runSync(std::move(task)), std::optional<QString>(QStringLiteral("   ")));
        settle();
    }
    {
        auto task = openCellTextDialog(&window_, QStringLiteral("خلية"));
        type(QString());
        click(button(u"تم"));
        // Compared with an optional that holds an empty string; against nullopt, which cancel
        // gives, this would fail.
        EXPECT_EQ(runSync(std::move(task)), std::optional<QString>(QString()));
        settle();
    }
    {
        auto task = openStickyNoteDialog(&window_, QStringLiteral("ملاحظة"), 0xFFB3E5FC, false);
        // The chip is found from the colour passed in: 0xFFB3E5FC selects sky blue. After the
        // click on lime the answer carries 0xFFE6EE9C instead.
        EXPECT_EQ(selectedChips(), QStringList{translate(u"سماوي")});
        click(chip(u"ليموني"));
        type(QStringLiteral(" "));
        click(button(u"تم"));
        const std::optional<StickyNoteResult> result = runSync(std::move(task));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, QStringLiteral(" "));
        EXPECT_EQ(result->noteColor, 0xFFE6EE9Cu);
        settle();
    }
    {
        auto task = openTextBoxDialog(&window_, QString(), true);
        type(QStringLiteral("typed"));
        click(button(u"إلغاء"));
        EXPECT_EQ(runSync(std::move(task)), std::nullopt);
    }
}

// Opens each dialog twice, once for a tap beside the panel and once for Escape. The table and cell
// dialogs hold little work and give way to the tap, while the others must stay open until they are
// cancelled.
TEST_F(ElementDialogsTest, OnlyTheTableAndCellDialogsCloseOnATapOutsideAndEscapeCancelsAll) {
    struct Row {
        const char* name;
        // The dialogs answer with different types, so each is wrapped in a coroutine that says
        // whether there was an answer. The wrappers capture nothing, so while suspended they
        // depend on their own parameters alone.
        std::function<QCoro::Task<bool>(QWidget*)> open;  // true when it answered
        bool closes;
    };
    const Row rows[] = {
        {"shape",
         [](QWidget* w) -> QCoro::Task<bool> {
             co_return (co_await openShapeEditDialog(w, ShapeEditResult{})).has_value();
         },
         false},
        {"table",
         [](QWidget* w) -> QCoro::Task<bool> {
             co_return (co_await openTableInsertDialog(w)).has_value();
         },
         true},
        {"cell",
         [](QWidget* w) -> QCoro::Task<bool> {
             co_return (co_await openCellTextDialog(w, QStringLiteral("x"))).has_value();
         },
         true},
        {"text",
         [](QWidget* w) -> QCoro::Task<bool> {
             co_return (co_await openTextBoxDialog(w, QStringLiteral("x"), false)).has_value();
         },
         false},
        {"note",
         [](QWidget* w) -> QCoro::Task<bool> {
             co_return (co_await openStickyNoteDialog(w, QStringLiteral("x"), 0xFFFFF176, false))
                 .has_value();
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto task = row.open(&window_);
        ASSERT_NE(overlay(), nullptr);
        // The point (5, 5) is in the overlay's corner, away from the panel. The click is sent to
        // the overlay itself, as a tap on the dimmed area would be.
        QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(5, 5));
        // The task is ready at once if the tap closed the dialog; otherwise it is still waiting
        // and the dialog has to be cancelled before the answer is read.
        EXPECT_EQ(task.isReady(), row.closes);
        if (!row.closes) {
            click(button(u"إلغاء"));
        }
        EXPECT_FALSE(runSync(std::move(task))) << "a tap outside or cancel: no answer";
        settle();
        EXPECT_EQ(overlay(), nullptr);

        // Escape where the focus is, typed text or not, as the dialog's own cancel.
        auto again = row.open(&window_);
        // The table dialog has steppers and no text field, so there is nothing to type in it. For
        // the rest, changed text must not keep Escape from closing.
        if (field()) {
            type(QStringLiteral("typed"));
        }
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // The key goes to the widget that really has the focus, which must lie inside the overlay;
        // a key sent straight to the overlay would not show whether Escape arrives from there.
        ASSERT_TRUE(overlay()->isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(again.isReady());
        EXPECT_FALSE(runSync(std::move(again))) << "Escape: no answer";
        settle();
        EXPECT_EQ(overlay(), nullptr);
    }
}

// Measures the field's height against its own height at the start, in units of the font's line
// spacing, so neither the frame nor the font size has to be known here.
TEST_F(ElementDialogsTest, FieldsAreFocusedAndAsTallAsTheirLinesAllow) {
    struct Row {
        const char* name;
        std::function<QCoro::Task<bool>(QWidget*, QString)> open;
        int minLines;
        int maxLines;
    };
    const Row rows[] = {
        {"shape",
         [](QWidget* w, QString t) -> QCoro::Task<bool> {
             co_return (
                 co_await openShapeEditDialog(w, ShapeEditResult{t, std::nullopt, 0xFF14213D, 3}))
                 .has_value();
         },
         2, 4},
        {"cell",
         [](QWidget* w, QString t) -> QCoro::Task<bool> {
             co_return (co_await openCellTextDialog(w, t)).has_value();
         },
         2, 5},
        {"text",
         [](QWidget* w, QString t) -> QCoro::Task<bool> {
             co_return (co_await openTextBoxDialog(w, t, true)).has_value();
         },
         6, 10},
        {"note",
         [](QWidget* w, QString t) -> QCoro::Task<bool> {
             co_return (co_await openStickyNoteDialog(w, t, 0xFFFFF176, true)).has_value();
         },
         6, 8},
    };
    // Twelve lines, more than the largest maximum of 10, so the limit is reached in each of the
    // dialogs.
    const QString many = QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto task = row.open(&window_, QStringLiteral("one"));
        ASSERT_NE(field(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), field());
        const int lineSpacing = field()->fontMetrics().lineSpacing();
        // Opened with a single line, the field already has the height of its minimum number of
        // lines; the later heights are counted from here.
        const int least = field()->height();
        type(QStringLiteral("a\nb"));
        // With the rows above the added part is 0: the shape and cell fields have a minimum of 2
        // lines, and for a minimum of 6 the difference of -4 is raised to 0.
        EXPECT_EQ(field()->height(), least + std::max(0, 2 - row.minLines) * lineSpacing);
        type(many);
        // Growth stops at the maximum: the note's field gains 8 - 6 = 2 line spacings for the
        // twelve lines, the cell's 5 - 2 = 3.
        EXPECT_EQ(field()->height(), least + (row.maxLines - row.minLines) * lineSpacing);
        type(QString());
        // The field also shrinks again when its text is taken away.
        EXPECT_EQ(field()->height(), least);
        click(button(u"إلغاء"));
        EXPECT_FALSE(runSync(std::move(task)));
        settle();
    }

    // With the old text selected, the first key typed replaces it.
    auto cell = openCellTextDialog(&window_, QStringLiteral("كل النص"));
    EXPECT_EQ(field()->textCursor().selectedText(), QStringLiteral("كل النص"))
        << "the cell's text opens selected";
    click(button(u"إلغاء"));
    runSync(std::move(cell));
}

// Opens the same dialog in both languages and checks direction, names and the order on screen. The
// expected names are written out instead of taken from translate(), so a missing or wrong
// translation is noticed as well.
TEST_F(ElementDialogsTest, EnglishRunsLeftToRightWithEnglishNames) {
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        const bool english = QByteArray(language) == "en";
        auto task = openShapeEditDialog(&window_, shapeValues(std::nullopt, 0xFF14213D, 3));
        // An empty name matches any widget, and the search stays one level deep, so this gives the
        // panel's own content and not a widget nested inside it.
        QWidget* content =
            overlay()->panel()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->layoutDirection(), english ? Qt::LeftToRight : Qt::RightToLeft);
        // The window is 800 wide, so 704 would be available and the limit of 420 decides.
        EXPECT_EQ(content->width(), 420) << "min(800 - 96, 420)";
        QStringList names;
        for (ChoiceChip* c : chips()) {
            names << c->text();
        }
        EXPECT_EQ(names.mid(0, 3),
                  english ? (QStringList{QStringLiteral("No fill"), QStringLiteral("Yellow"),
                                         QStringLiteral("Orange")})
                          : (QStringList{QStringLiteral("بدون تعبئة"), QStringLiteral("أصفر"),
                                         QStringLiteral("برتقالي")}));
        QStringList labels;
        for (QLabel* label : window_.findChildren<QLabel*>()) {
            labels << label->text();
        }
        EXPECT_TRUE(labels.contains(english ? QStringLiteral("Edit shape")
                                            : QStringLiteral("تعديل الشكل")));
        EXPECT_TRUE(labels.contains(english ? QStringLiteral("Outline width")
                                            : QStringLiteral("سماكة الحدود")));
        ASSERT_NE(button(u"تم"), nullptr);
        EXPECT_EQ(button(u"تم")->text(), english ? QStringLiteral("Done") : QStringLiteral("تم"));
        // The first chip of a row sits at the start of the text direction.
        const QPoint first = chip(u"بدون تعبئة")->mapTo(content, QPoint(0, 0));
        // Both places are mapped to the content, so they can be compared even if the chips' own
        // coordinates refer to another parent.
        const QPoint second = chip(u"أصفر")->mapTo(content, QPoint(0, 0));
        // One check for both directions: in English the first chip is left of the second, in
        // Arabic the comparison has to be false.
        EXPECT_EQ(first.x() < second.x(), english);
        click(button(u"إلغاء"));
        runSync(std::move(task));
        settle();
    }
}

// Types `text` key by key into `widget`, as a keyboard of any layout would.
void typeKeys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // The key code is unknown on purpose: the editor inserts the text carried by the event, so
        // Arabic letters need no key of their own. sendEvent delivers at once, and the text is
        // complete when the function returns. It goes by UTF-16 units, which suits the letters,
        // digits and spaces used here.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Runs 2 languages by 4 dialogs by 3 texts, 24 cases. An empty field starts on the side of the
// interface language, but typed text goes to the side of its own direction, which is seen from
// where the ink lies in the picture.
TEST_F(ElementDialogsTest, TypedTextSitsOnTheSideOfItsOwnDirectionInEitherUi) {
    struct Dialog {
        const char* name;
        std::function<QCoro::Task<bool>(QWidget*)> open;
    };
    const Dialog dialogs[] = {
        {"text",
         [](QWidget* w) -> QCoro::Task<bool> {
             co_return (co_await openTextBoxDialog(w, QString(), true)).has_value();
         }},
        {"note",
         [](QWidget* w) -> QCoro::Task<bool> {
             co_return (co_await openStickyNoteDialog(w, QString(), 0xFFFFF176, true)).has_value();
         }},
        {"shape",
         [](QWidget* w) -> QCoro::Task<bool> {
             co_return (co_await openShapeEditDialog(w, ShapeEditResult{})).has_value();
         }},
        {"cell",
         [](QWidget* w) -> QCoro::Task<bool> {
             co_return (co_await openCellTextDialog(w, QString())).has_value();
         }},
    };
    // The third text begins with digits, which have no strong direction; the first Arabic letter
    // after them decides, so it belongs on the right.
    const struct {
        const char* name;
        QString text;
        bool rightAligned;
    } texts[] = {
        {"arabic", QStringLiteral("مرحبا بكم"), true},
        {"english", QStringLiteral("Hello there"), false},
        {"digits_then_arabic", QStringLiteral("12 قلم"), true},
    };
    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        const bool rtlUi = QByteArray(language) == "ar";
        for (const Dialog& dialog : dialogs) {
            for (const auto& typedText : texts) {
                SCOPED_TRACE(std::string(language) + " UI, " + dialog.name + ", " + typedText.name);
                auto task = dialog.open(&window_);
                QPlainTextEdit* edit = field();
                ASSERT_NE(edit, nullptr);
                // Read before typing, while the position of the caret shows the direction of the
                // empty field.
                const int caret = edit->cursorRect().center().x();  // in the viewport
                if (rtlUi) {
                    EXPECT_GT(caret, edit->viewport()->width() / 2)
                        << "empty, it starts on the right";
                } else {
                    EXPECT_LT(caret, edit->viewport()->width() / 2)
                        << "empty, it starts on the left";
                }
                typeKeys(edit, typedText.text);
                // Makes sure that the keys arrived, so a later failure is about the side and not
                // about lost text.
                ASSERT_EQ(edit->toPlainText(), typedText.text);
                edit->clearFocus();  // no caret in the picture
                // As drawn in the window: the field itself paints on no background of its own.
                const QImage image = test::drawnImage(window_);
                const QRect shown(edit->viewport()->mapTo(&window_, QPoint()),
                                  edit->viewport()->size());
                const QRect area = shown.adjusted(1, 1, -1, -1);
                // The background colour is taken from the area's top left pixel, one pixel inside
                // the viewport so that a border around it is not counted. Whatever differs from
                // that colour is ink.
                const QRect ink = test::inkBounds(image, image.pixelColor(area.topLeft()), area);
                ASSERT_FALSE(ink.isNull());
                if (typedText.rightAligned) {
                    // Two conditions together: the ink begins near its own edge, within 12 pixels,
                    // and stays in that half of the field. Text that merely reached across the
                    // field would fail the second.
                    EXPECT_NEAR(ink.right(), shown.right(), 12);
                    EXPECT_GT(ink.left(), shown.center().x());
                } else {
                    EXPECT_NEAR(ink.left(), shown.left(), 12);
                    EXPECT_LT(ink.right(), shown.center().x());
                }
                // Keeps pictures of the cases where text and interface run in opposite directions:
                // the English text in the Arabic interface, and the other two in the English one.
                if (QLatin1String(dialog.name) == QLatin1String("text") &&
                    typedText.rightAligned != rtlUi) {
                    test::keepPicture(
                        window_, QStringLiteral("text_dialog_%1_ui_%2")
                                     .arg(QLatin1String(language), QLatin1String(typedText.name)));
                }
                click(button(u"إلغاء"));
                EXPECT_FALSE(runSync(std::move(task)));
                // Removes the closed dialog before the next round, in which field() has to find
                // the new dialog's editor.
                settle();
            }
        }
    }
}

}  // namespace
}  // namespace velnor
