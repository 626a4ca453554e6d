/*
 * Checks dialogs and sheets that lie over a window: what closes them, what the waiting task
 * receives, and how they hold input and focus while open. A test opens one with showModalDialog or
 * showModalSheet, finds its ModalOverlay through a widget inside it, acts on it, and in most cases
 * takes the result with runSync. A value given to closeModal becomes the result. An outside tap,
 * Escape, closeWith without a value or the loss of the window leaves the result empty.
 */
#include "ui/modal_overlay.h"

#include "base/translation.h"
#include "ui/language_scope.h"

#include "support/run_sync.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velnor {
namespace {

using test::runSync;

// Dialog content: one button, so there is something to focus and to click.
struct Content {
    // Must stay before button: members are initialised in the order of their declaration, and the
    // button takes this widget as its parent. The struct deletes nothing itself; the widget is
    // handed to the modal.
    QWidget* widget = new QWidget;
    QPushButton* button = new QPushButton(QStringLiteral("ok"), widget);

    Content() { (new QVBoxLayout(widget))->addWidget(button); }
};

class ModalOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window is shown but not activated here. The test that checks focus and shortcuts
        // does that itself.
        window_.resize(800, 600);
        window_.show();
    }
    void TearDown() override {
        // Delivers pending deleteLater calls while the window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens either kind with one call, so one table can hold both. A sheet takes no BackKey, so
    // that argument counts only for dialogs.
    QCoro::Task<std::optional<QVariant>> open(ModalKind kind, OutsideTap outsideTap,
                                              BackKey backKey, QWidget* content) {
        return kind == ModalKind::dialog ? showModalDialog(&window_, content, outsideTap, backKey)
                                         : showModalSheet(&window_, content, outsideTap);
    }

    QWidget window_;
};

TEST_F(ModalOverlayTest, OutsideTapsAndEscapeFollowThePolicy) {
    enum class Input { tapScrim, tapPanel, escapeOnButton };
    struct Row {
        const char* name;
        ModalKind kind;
        OutsideTap outsideTap;
        BackKey backKey;
        Input input;
        bool closes;
    };
    // With this value Escape does what a tap outside would do: it closes under OutsideTap::closes
    // and does nothing under staysOpen. BackKey::cancels separates the two, so Escape closes a
    // dialog that a tap leaves open.
    constexpr auto asTap = BackKey::asOutsideTap;
    const Row rows[] = {
        {"dialog that stays: tap outside", ModalKind::dialog, OutsideTap::staysOpen, asTap,
         Input::tapScrim, false},
        {"dialog that closes: tap outside", ModalKind::dialog, OutsideTap::closes, asTap,
         Input::tapScrim, true},
        {"dialog that closes: tap on its own panel", ModalKind::dialog, OutsideTap::closes, asTap,
         Input::tapPanel, false},
        {"dialog that stays (a progress dialog): Escape", ModalKind::dialog, OutsideTap::staysOpen,
         asTap, Input::escapeOnButton, false},
        {"dialog that closes: Escape", ModalKind::dialog, OutsideTap::closes, asTap,
         Input::escapeOnButton, true},
        {"dialog that Escape cancels: Escape", ModalKind::dialog, OutsideTap::staysOpen,
         BackKey::cancels, Input::escapeOnButton, true},
        {"dialog that Escape cancels: tap outside still stays", ModalKind::dialog,
         OutsideTap::staysOpen, BackKey::cancels, Input::tapScrim, false},
        {"sheet that stays: tap above it", ModalKind::sheet, OutsideTap::staysOpen, asTap,
         Input::tapScrim, false},
        {"sheet that closes: tap above it", ModalKind::sheet, OutsideTap::closes, asTap,
         Input::tapScrim, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Content content;
        auto task = open(row.kind, row.outsideTap, row.backKey, content.widget);
        // The search starts at the nested button, so the overlay must be found through its
        // ancestors and not only from the content widget.
        ModalOverlay* overlay = ModalOverlay::of(content.button);
        ASSERT_NE(overlay, nullptr);
        ASSERT_TRUE(overlay->isVisible());
        const QRect panel = overlay->panel()->geometry();
        if (row.kind == ModalKind::dialog) {
            EXPECT_EQ(panel.center(), overlay->rect().center());
        } else {
            EXPECT_EQ(panel.bottom(), overlay->rect().bottom());
        }

        switch (row.input) {
            case Input::tapScrim:
                // In the overlay's coordinates this is the top left corner, which a centred dialog
                // and a sheet at the bottom edge both leave free.
                QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
                break;
            case Input::tapPanel:
                // The same numbers now count from the panel's own corner, so this click lands on
                // the panel.
                QTest::mouseClick(overlay->panel(), Qt::LeftButton, {}, QPoint(5, 5));
                break;
            case Input::escapeOnButton:
                QTest::keyClick(content.button, Qt::Key_Escape);
                break;
        }

        // The event loop does not run in between, so closing has to finish the task within the
        // click or key itself.
        EXPECT_EQ(task.isReady(), row.closes);
        // The closed overlay is only hidden at this point. It must still exist for this question
        // to be asked.
        EXPECT_EQ(overlay->isVisible(), !row.closes);
        if (row.closes) {
            EXPECT_EQ(runSync(std::move(task)), std::nullopt);
        } else {
            // A modal that stayed open is closed by hand, so its task can finish before the next
            // row. The first close wins: 7 is the result, and the later 8 is refused and changes
            // nothing.
            EXPECT_TRUE(closeModal(content.button, QVariant(7)));
            EXPECT_FALSE(closeModal(content.button, QVariant(8)));  // already closed
            EXPECT_EQ(runSync(std::move(task)), std::optional<QVariant>(QVariant(7)));
        }
    }
}

TEST_F(ModalOverlayTest, BlocksInputBelowAndFollowsTheWindow) {
    auto* below = new QPushButton(QStringLiteral("below"), &window_);
    below->setGeometry(0, 0, 200, 100);
    below->show();
    QSignalSpy clicks(below, &QPushButton::clicked);
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Delete), &window_);
    QSignalSpy shortcuts(shortcut, &QShortcut::activated);
    // Focus and window shortcuts work only in an active window, so this comes before the first
    // key.
    window_.activateWindow();
    QCoreApplication::processEvents();
    below->setFocus();
    QTest::keyClick(below, Qt::Key_Delete);
    ASSERT_EQ(shortcuts.count(), 1);  // the window's shortcut works without a modal

    Content content;
    // A second button gives Tab somewhere to go, so the test can tell moving on from standing
    // still.
    auto* second = new QPushButton(QStringLiteral("second"), content.widget);
    content.widget->layout()->addWidget(second);
    // The int version unpacks the QVariant, so the 3 given to closeModal comes back as a plain
    // number.
    auto task = showModalDialog<int>(&window_, content.widget, OutsideTap::staysOpen);
    ModalOverlay* overlay = ModalOverlay::of(content.widget);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), window_.rect());

    // The scrim is what lies under the pointer, so a click there never reaches the button.
    ASSERT_EQ(window_.childAt(50, 50), overlay);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks.count(), 0);

    // The focus moves into the modal, Tab keeps it there, and shortcuts below stay quiet.
    EXPECT_EQ(QApplication::focusWidget(), content.button);
    QTest::keyClick(content.button, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), second);
    // Tab on the last button has to wrap round to the first and not leave for the button below the
    // modal.
    QTest::keyClick(second, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), content.button);
    QTest::keyClick(content.button, Qt::Key_Delete);
    // Still the one activation from before the modal opened.
    EXPECT_EQ(shortcuts.count(), 1);

    // Changes both width and height, so the overlay has to take the new size and centre its panel
    // anew.
    window_.resize(500, 900);
    EXPECT_EQ(overlay->geometry(), window_.rect());
    EXPECT_EQ(overlay->panel()->geometry().center(), overlay->rect().center());

    EXPECT_TRUE(closeModal(content.button, QVariant(3)));
    EXPECT_EQ(runSync(std::move(task)), 3);
    // This button had the focus when the dialog opened, so closing must give it back.
    EXPECT_EQ(QApplication::focusWidget(), below);  // back where it was
}

TEST_F(ModalOverlayTest, ADialogGivenAShareOfTheWindowTakesItWhateverItsContentAsks) {
    Content content;
    // A limit this small would normally keep the dialog tiny, so the sizes below can only come
    // from the share.
    content.widget->setMaximumSize(100, 50);
    auto task = showModalDialog(&window_, content.widget, OutsideTap::staysOpen);
    ModalOverlay* overlay = ModalOverlay::of(content.widget);
    ASSERT_NE(overlay, nullptr);
    // In a window of 800 by 600 this makes a panel of 720 by 510, and in one of 300 by 200 a panel
    // of 270 by 170.
    overlay->setDialogShare(0.9, 0.85);
    for (const QSize window : {QSize(800, 600), QSize(1920, 1080), QSize(300, 200)}) {
        SCOPED_TRACE(window.width());
        window_.resize(window);
        const QRect panel = overlay->panel()->geometry();
        EXPECT_NEAR(panel.width(), window.width() * 0.9, 1) << "wider than the widest dialog";
        EXPECT_NEAR(panel.height(), window.height() * 0.85, 1);
        // A left-over odd pixel cannot be split between two sides, so the centres may differ by
        // one.
        EXPECT_LE(qAbs(panel.center().x() - overlay->rect().center().x()), 1);
        EXPECT_LE(qAbs(panel.center().y() - overlay->rect().center().y()), 1);
    }
    overlay->closeWith();
    EXPECT_EQ(runSync(std::move(task)), std::nullopt);
}

TEST_F(ModalOverlayTest, AnOpenDialogFollowsTheLanguage) {
    // This fixture does not set up the language, so the test does it before it builds any content.
    uiLanguage().setValue(QStringLiteral("ar"));
    installLanguageScope();
    Content content;
    auto* label = new QLabel(content.widget);
    watchUiLanguage(label, [label] { label->setText(translate(u"إلغاء")); });
    content.widget->layout()->addWidget(label);
    auto task = showModalDialog(&window_, content.widget, OutsideTap::closes);
    ModalOverlay* overlay = ModalOverlay::of(label);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->layoutDirection(), Qt::RightToLeft);
    // The label was made before the dialog opened, so it must take on the overlay's direction once
    // it is inside.
    EXPECT_EQ(label->layoutDirection(), Qt::RightToLeft);

    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(overlay->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(label->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(label->text(), QStringLiteral("Cancel"));

    // Puts the shared language back for the tests that follow.
    uiLanguage().setValue(QStringLiteral("ar"));
    overlay->closeWith();
}

TEST(ModalOverlayLifetime, AnOpenModalResumesWithNothingWhenItsWindowGoesAway) {
    // Held by pointer so that the window can be destroyed in the middle of the test, which the
    // fixture's window_ member does not allow.
    auto window = std::make_unique<QWidget>();
    window->show();
    auto task =
        showModalSheet(window.get(), new QLabel(QStringLiteral("sheet")), OutsideTap::staysOpen);
    window.reset();
    // Destroying the window does not finish the task on the spot. It completes only under runSync,
    // and then with an empty result, so the waiting code is not left hanging.
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(runSync(std::move(task)), std::nullopt);
}

}  // namespace
}  // namespace velnor
