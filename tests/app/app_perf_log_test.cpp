// The performance log with the app's real services: opening a board starts it, the board's
// painted frames are counted, and leaving the board writes them out.
#include "app/app_root_fixture.h"

#include "editor/board_canvas.h"
#include "support/run_sync.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velnor {
namespace {

class AppPerfLogTest : public test::AppRootFixture {
protected:
    AppPerfLogTest() : AppRootFixture("-perf-log") {}
};

TEST_F(AppPerfLogTest, LeavingABoardWritesItsSessionAndFrameSummaryAtOnce) {
    auto root = openHome();
    BoardScreen* screen = openBoardFromHome(*root);
    ASSERT_NE(screen, nullptr);
    screen->canvas()->repaint();
    screen->canvas()->repaint();

    ASSERT_TRUE(test::runSync(screen->saveAndLeaveBoard()));
    const QString path = QDir(data_.path()).filePath(QStringLiteral("Velnor/perf.log"));
    // The popped screen goes on the next turn of the event loop; its close flushes the log
    // without waiting for the 5 s timer.
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(path); }));
    const QString log = QString::fromUtf8(test::readFile(path));
    const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << log.toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("--- ")));
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" session")));
    EXPECT_TRUE(lines.last().contains(QStringLiteral(" summary frames="))) << log.toStdString();
    closeRoot(root);
}

}  // namespace
}  // namespace velnor
