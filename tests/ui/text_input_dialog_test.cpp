/*
 * Opens the text input and the confirm dialog over a real, active window and closes them in each
 * way a user can. Every opening returns a task that must be ready as soon as the closing event has
 * been handled, and its optional result separates an answer from a dismissal. The Arabic texts
 * serve both as the display in Arabic and as lookup keys for translations, so the same helpers
 * find widgets in either language. Language is shared state that the fixture sets before each test
 * and restores afterwards.
 */
#include "ui/text_input_dialog.h"

#include "base/translation.h"
#include "ui/confirm_dialog.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"

#include "support/run_sync.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace velnor {
namespace {

using test::runSync;

// The texts of the labels shown in `window`.
QStringList shownLabels(const QWidget& window) {
    QStringList texts;
    // The search goes through all descendants and also finds hidden labels, hence the visibility
    // check.
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isVisible()) {
            texts << label->text();
        }
    }
    return texts;
}

class TextInputDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        installLanguageScope();
        window_.resize(800, 600);
        window_.show();
        window_.activateWindow();
        // Without an active window QApplication::focusWidget() is null, and the focus checks could
        // not hold.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }
    void TearDown() override {
        // The language outlives the fixture, so a test that switched to English must not pass it
        // on to the next one.
        uiLanguage().setValue(QStringLiteral("ar"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QCoro::Task<std::optional<QString>> open(QString initial) {
        // The hint shown in the empty field comes first, then the title. The task is handed on as
        // it is, so the dialog is already open when this returns.
        return showTextInputDialog(&window_, QStringLiteral("أدخل اسم السبورة"),
                                   QStringLiteral("إعادة تسمية"), std::move(initial));
    }
    // The open dialog's parts; the overlay is a child of the window.
    ModalOverlay* overlay() const { return window_.findChild<ModalOverlay*>(); }
    QLineEdit* field() const { return window_.findChild<QLineEdit*>(); }
    QPushButton* button(QStringView arabic) const {
        for (QPushButton* b : window_.findChildren<QPushButton*>()) {
            // Compares against the translation in the current language, so callers pass the Arabic
            // source text even while the button reads "Done". Gives null when no button matches.
            if (b->text() == translate(arabic)) {
                return b;
            }
        }
        return nullptr;
    }

    QWidget window_;
};

TEST_F(TextInputDialogTest, EachWayOfClosingGivesTheTextOrNothing) {
    enum class Close { done, enter, cancel, escape, back, tapOutside };
    struct Row {
        const char* name;
        const char16_t* initial;
        const char16_t* typed;  // appended at the end of the field
        Close close;
        std::optional<QString> expected;
    };
    // An empty text and no text are different results: Done on an empty field gives an optional
    // that holds "", while each way of cancelling gives nullopt, even after typing.
    const Row rows[] = {
        {"untouched Done gives the initial text", u"لوحتي", u"", Close::done, u"لوحتي"_qs},
        {"spaces at both ends are kept", u"", u"  plan A  ", Close::done, u"  plan A  "_qs},
        {"typing after the initial text", u"Board", u" 2", Close::done, u"Board 2"_qs},
        {"Enter gives the text", u"x", u"yz", Close::enter, u"xyz"_qs},
        {"an empty field gives an empty text, not nothing", u"", u"", Close::done, u""_qs},
        {"Cancel gives nothing", u"keep", u"typed", Close::cancel, std::nullopt},
        {"Escape gives nothing", u"keep", u"typed", Close::escape, std::nullopt},
        {"the back key gives nothing", u"keep", u"", Close::back, std::nullopt},
        {"a tap outside gives nothing", u"keep", u"typed", Close::tapOutside, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto task = open(QString::fromUtf16(row.initial));
        ASSERT_NE(overlay(), nullptr);
        ASSERT_NE(field(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), field()) << "the field is focused at once";
        // Typing goes on after the initial text without replacing it: "x" and then "yz" give
        // "xyz".
        QTest::keyClicks(field(), QString::fromUtf16(row.typed));
        switch (row.close) {
            case Close::done:
                QTest::mouseClick(button(u"تم"), Qt::LeftButton);
                break;
            case Close::enter:
                QTest::keyClick(field(), Qt::Key_Return);
                break;
            case Close::cancel:
                QTest::mouseClick(button(u"إلغاء"), Qt::LeftButton);
                break;
            case Close::escape:
                QTest::keyClick(field(), Qt::Key_Escape);
                break;
            case Close::back:
                QTest::keyClick(field(), Qt::Key_Back);
                break;
            case Close::tapOutside:
                // The point lies near the corner of the overlay, away from the dialog, so the
                // click reaches the overlay itself.
                QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(5, 5));
                break;
        }
        // Stops the test here if the task is still pending, since the next line needs its result.
        ASSERT_TRUE(task.isReady()) << "the dialog closes on the spot";
        EXPECT_EQ(runSync(std::move(task)), row.expected);
        // The closed overlay must be gone before the next row: overlay() and field() take the
        // first match in the window and could return parts of the old dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(overlay(), nullptr);
    }
}

TEST_F(TextInputDialogTest, ShowsTitleAndHintAndFollowsTheLanguage) {
    auto task = open(QString());
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(field()->placeholderText(), u"أدخل اسم السبورة"_qs);
    ASSERT_NE(window_.findChild<QLabel*>(), nullptr);
    // findChild() gives the first label it meets, which is expected to be the title.
    EXPECT_EQ(window_.findChild<QLabel*>()->text(), u"إعادة تسمية"_qs);
    ASSERT_NE(button(u"إلغاء"), nullptr);
    ASSERT_NE(button(u"تم"), nullptr);
    EXPECT_EQ(field()->layoutDirection(), Qt::RightToLeft);

    // The dialog stays open during the switch, so its existing widgets must take on the new texts
    // and direction without being rebuilt.
    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(field()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(field()->placeholderText(), u"Enter the board name"_qs);
    EXPECT_EQ(window_.findChild<QLabel*>()->text(), u"Rename"_qs);
    // Still looked up by its Arabic source; only the text on the button is English now.
    QPushButton* done = button(u"تم");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text(), u"Done"_qs);
    ASSERT_NE(button(u"إلغاء"), nullptr);

    // Typing and closing after the switch shows that the dialog still works and completes the task
    // it was opened with.
    QTest::keyClicks(field(), QStringLiteral("Notes"));
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_EQ(runSync(std::move(task)), std::optional<QString>(u"Notes"_qs));
}

TEST_F(TextInputDialogTest, TheTitlelessContinueQuestionIsTrueFalseOrNothing) {
    const QString message =
        QStringLiteral("سيتحوّل هذا الجزء إلى صورة ولن يمكن تحديد النص منه بعد القص. متابعة؟");
    enum class Close { proceed, cancel, escape, tapOutside };
    struct Row {
        const char* name;
        Close close;
        std::optional<bool> expected;
    } rows[] = {
        {"continue", Close::proceed, true},
        {"cancel", Close::cancel, false},
        {"Escape", Close::escape, std::nullopt},
        {"a tap outside", Close::tapOutside, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto task = confirmContinueDialog(&window_, message);
        ASSERT_NE(overlay(), nullptr);
        // Comparing the whole list also catches a title label that is visible but empty.
        EXPECT_EQ(shownLabels(window_), QStringList{message}) << "the message and no title";
        QPushButton* cancel = button(u"إلغاء");
        QPushButton* proceed = button(u"متابعة");
        ASSERT_TRUE(cancel && proceed);
        EXPECT_EQ(cancel->parentWidget(), proceed->parentWidget());
        switch (row.close) {
            case Close::proceed:
                QTest::mouseClick(proceed, Qt::LeftButton);
                break;
            case Close::cancel:
                QTest::mouseClick(cancel, Qt::LeftButton);
                break;
            case Close::escape:
                // The key goes to a button and not to the dialog, so it has to be handled wherever
                // the focus is.
                QTest::keyClick(proceed, Qt::Key_Escape);
                break;
            case Close::tapOutside:
                QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(5, 5));
                break;
        }
        ASSERT_TRUE(task.isReady());
        EXPECT_EQ(runSync(std::move(task)), row.expected);
        // Removes the old dialog, whose label and buttons the next row's lookups would otherwise
        // still find.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    uiLanguage().setValue(QStringLiteral("en"));
    // Here the language is switched before opening, so the texts must be translated from the
    // start.
    auto task = confirmContinueDialog(&window_, message);
    EXPECT_EQ(button(u"متابعة")->text(), translate(u"متابعة"));
    // Without this check the one above would also pass if the text had no English translation,
    // because both sides would then be the same Arabic word.
    EXPECT_NE(translate(u"متابعة"), QStringLiteral("متابعة"));
    EXPECT_EQ(shownLabels(window_), QStringList{translate(message)});
    QTest::mouseClick(button(u"إلغاء"), Qt::LeftButton);
    EXPECT_EQ(runSync(std::move(task)), false);
}

}  // namespace
}  // namespace velnor
