// The continue question: its parts in both languages and what each way of closing gives.
#include "ui/confirm_dialog.h"

#include "base/translation.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"

#include "support/run_sync.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

// Opens the question over a real window and finds its parts by searching the window's children, so
// the tests need no access to the dialog's insides.
class ConfirmContinueTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        installLanguageScope();
        window_.resize(800, 600);
        window_.show();
        window_.activateWindow();
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on with an
        // inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        // Objects given to deleteLater go away only when their event is delivered. This delivers
        // it while window_ still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ModalOverlay* overlay() const { return window_.findChild<ModalOverlay*>(); }
    // Looks a button up by its Arabic source text, translated into the current language, so the
    // same key works in both languages. Returns null when no button shows that text.
    QPushButton* button(QStringView arabic) const {
        for (QPushButton* b : window_.findChildren<QPushButton*>()) {
            if (b->text() == translate(arabic)) {
                return b;
            }
        }
        return nullptr;
    }
    // Hidden labels are left out, so comparing the whole list also proves that no title is shown.
    QStringList shownTexts() const {
        QStringList texts;
        for (const QLabel* label : window_.findChildren<QLabel*>()) {
            if (label->isVisible()) {
                texts << label->text();
            }
        }
        return texts;
    }

    QWidget window_;
};

TEST_F(ConfirmContinueTest, ContinueIsTrueCancelFalseAndAnythingElseNothing) {
    const QString message =
        QStringLiteral("سيتحوّل هذا الجزء إلى صورة ولن يمكن تحديد النص منه بعد القص. متابعة؟");
    enum class Close { proceed, cancel, escape, tapOutside };
    struct Row {
        const char* name;
        Close close;
        // Three outcomes are kept apart: a yes, a no, and closing without an answer, which is
        // empty and not false.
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
        EXPECT_EQ(shownTexts(), QStringList{message}) << "the message and no title";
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
                // The key goes to a button inside the dialog, so it has to find its way from there
                // to whatever closes the dialog.
                QTest::keyClick(proceed, Qt::Key_Escape);
                break;
            case Close::tapOutside:
                // The point is near the overlay's top left corner, away from the panel.
                QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(5, 5));
                break;
        }
        // Nothing runs the event loop after the input, so the answer has to be there as soon as
        // the click or key returns.
        ASSERT_TRUE(task.isReady());
        EXPECT_EQ(runSync(std::move(task)), row.expected);
        // Clears away the closed dialog, so that the searches in the next round cannot find its
        // overlay or buttons.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    uiLanguage().setValue(QStringLiteral("en"));
    auto task = confirmContinueDialog(&window_, message);
    EXPECT_EQ(button(u"متابعة")->text(), translate(u"متابعة"));
    // Shows that the English text really differs. Without this, an untranslated button would pass
    // the check above.
    EXPECT_NE(translate(u"متابعة"), QStringLiteral("متابعة"));
    EXPECT_EQ(shownTexts(), QStringList{translate(message)});
    QTest::mouseClick(button(u"إلغاء"), Qt::LeftButton);
    // An empty optional does not equal false, so this accepts only a real cancel.
    EXPECT_EQ(runSync(std::move(task)), false);
}

}  // namespace
}  // namespace velnor
