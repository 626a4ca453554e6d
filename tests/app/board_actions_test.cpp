// The actions the main window hands to an open board, reached as the user reaches them.
#include "app/app_root_fixture.h"

#include "base/translation.h"
#include "board_screen/board_screen.h"
#include "ui/modal_overlay.h"
#include "ui/screen_stack.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velnor {
namespace {

class BoardActionsTest : public test::AppRootFixture {
protected:
    BoardActionsTest() : AppRootFixture("-board-actions") {}

    // The first visible widget of the window that matches, once the event loop shows one.
    template <typename Found>
    static Found* waitFor(QWidget& window, const std::function<bool(Found*)>& matches) {
        Found* found = nullptr;
        pumpUntil([&] {
            for (Found* candidate : window.findChildren<Found*>()) {
                if (candidate->isVisible() && matches(candidate)) {
                    found = candidate;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
};

TEST_F(BoardActionsTest, TheShareChoosersReceiveAsksForTheLink) {
    auto root = openHome();
    BoardScreen* screen = openBoardFromHome(*root);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->receiveNotesIntoBoard);
    screen->openShareChooser();
    QPushButton* receive =
        waitFor<QPushButton>(*root, [](QPushButton* b) { return b->objectName() == u"receive"; });
    ASSERT_NE(receive, nullptr);
    receive->click();
    QLabel* title = waitFor<QLabel>(
        *root, [](QLabel* l) { return l->text() == translate(u"استقبال ملاحظات"); });
    ASSERT_NE(title, nullptr);
    ModalOverlay* dialog = ModalOverlay::of(title);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->findChild<QLineEdit*>(), nullptr);
    dialog->closeWith();
    EXPECT_EQ(root->screens().depth(), 2) << "cancelling leaves the board open";
    closeRoot(root);
}

}  // namespace
}  // namespace velnor
