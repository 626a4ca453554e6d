// Work of the home screen that comes back after its state has gone, or after the owner of
// its services has ended: held on the pool's workers meanwhile, then let go. Real encrypted
// boards in the test's data folder, the real keyring.
#include "base/detach.h"
#include "base/error_sink.h"
#include "library/backup_export.h"
#include "library/home_fixture.h"
#include "library/library_actions.h"
#include "support/captured_errors.h"
#include "support/elements.h"
#include "support/held_workers.h"
#include "support/run_sync.h"
#include "support/work_left.h"

namespace velnor {
namespace {

QCoro::Task<> runThen(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}

class HomeWorkAfterCloseTest : public HomeTest {
protected:
    HomeScreenHooks hooks() {
        HomeScreenHooks made;
        made.openBoardScreen = [this](QString id, bool) -> QCoro::Task<> {
            opened << id;
            co_return;
        };
        SaveFileDialog ask = [this](QWidget*, QString title,
                                    QString) -> QCoro::Task<std::optional<QString>> {
            asked << title;
            co_return std::nullopt;
        };
        addLibraryActions(made, ask);
        addBackupHooks(made, ask, systemClock());
        return made;
    }

    // A board with something on each of its two pages, so an export has pages to draw.
    void saveDrawnBoard() {
        BoardDocument board;
        board.id = QStringLiteral("b1");
        board.title = QStringLiteral("Drawn");
        board.modifiedAt = 1;
        board.elements = {test::shapeAt("s1", QRectF(0, 0, 200, 100))};
        BoardPage page;
        page.elements = {test::shapeAt("s2", QRectF(0, 0, 200, 100))};
        board.pages.append(page);
        test::runSync(local_.boards().saveBoard(board));
    }

    QStringList asked;
    QStringList opened;
    test::CapturedErrors errors;
};

// Each action is started while every worker of the pool is held, so the store's work it
// waits for cannot come back; then the state goes (the screen closed) or the services' owner
// ends, and the workers are let go. Nothing of what went is touched: no snack, no change
// told, no dialog, no board screen, no error; what belongs to services that are still there
// (the guest count of a board that was made) is kept.
TEST_F(HomeWorkAfterCloseTest, WorkThatComesBackAfterItsOwnerEndedTouchesNothingOfIt) {
    using Start = std::function<QCoro::Task<>(HomeScreenState&)>;
    const Start newBoard = [](HomeScreenState& s) { return s.createNewBoard(); };
    const Start pdf = [](HomeScreenState& s) {
        return s.hooks().exportBoardPdf(s, entry("b1", "Drawn"));
    };
    const Start exportAll = [](HomeScreenState& s) { return s.hooks().exportAllBoards(s); };
    struct Case {
        const char* name;
        Start start;
        bool servicesEnd;  // else the state goes
        int guestBoardsCounted;
    };
    const Case cases[] = {
        {"a new board, the state gone", newBoard, false, 1},
        {"a new board, the services' owner ended", newBoard, true, 0},
        {"a PDF export, the state gone", pdf, false, 0},
        {"a PDF export, the services' owner ended", pdf, true, 0},
        {"a backup of all boards, the services' owner ended", exportAll, true, 0},
    };
    saveDrawnBoard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto servicesOwner = std::make_unique<LifeToken>();
        HomeScreenServices given = services();
        given.servicesLife = servicesOwner->watch();
        state_ = std::make_unique<HomeScreenState>(given, hooks());
        state_->showSnack = [this](QString text) { snacks << text; };
        snacks.clear();
        asked.clear();
        opened.clear();
        int told = 0;
        QObject::connect(state_.get(), &Notifier::changed, [&told] { ++told; });
        const int guestBoards = access_.guestBoardsUsed();
        auto done = std::make_shared<bool>(false);
        {
            test::HeldWorkers workers;
            detach(runThen(c.start(*state_), done));
            ASSERT_TRUE(state_->busy) << "it waits for the store";
            if (c.servicesEnd) {
                servicesOwner->end();
            } else {
                state_.reset();
            }
            told = 0;
        }
        test::runUntil([done] { return *done; });
        test::finishPoolWork();
        EXPECT_TRUE(*done);
        EXPECT_EQ(snacks, QStringList());
        EXPECT_EQ(asked, QStringList());
        EXPECT_EQ(opened, QStringList());
        EXPECT_EQ(told, 0);
        EXPECT_EQ(access_.guestBoardsUsed() - guestBoards, c.guestBoardsCounted);
        EXPECT_EQ(errors.messages(), QStringList());
        state_.reset();
    }
}

}  // namespace
}  // namespace velnor
