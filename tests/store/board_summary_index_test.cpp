// The summary index beside the boards, with real files and the real cipher.
#include "store/board_store.h"
#include "store/local_library.h"

#include "model/board_json.h"
#include "store/secret_stores.h"
#include "store/store_fixture.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::readFile;
using test::runSync;
using test::writeFile;

BoardDocument summaryBoard(const QString& id, const QString& title, int pages = 1) {
    BoardDocument d = test::storedBoard(id, title);
    d.notebook = QStringLiteral("دفتر");
    d.section = id;
    d.pages = QList<BoardPage>(pages);
    return d;
}

class SummaryIndexTest : public test::StoreFixture {
protected:
    SummaryIndexTest() : StoreFixture("summary-index") {}

    QString boardPath(const QString& id) const {
        return dataFile(id + QStringLiteral(".whiteboard.json"));
    }
    // What the listing must give: the summaries of the boards read whole, which never
    // touches the index.
    QList<BoardSummary> boardsRead() {
        QList<BoardSummary> summaries;
        for (const BoardDocument& d : runSync(store_.listBoards())) {
            summaries.append(summaryOf(d));
        }
        return summaries;
    }
    void saveThree() {
        runSync(store_.saveBoard(summaryBoard(QStringLiteral("b1"), QStringLiteral("الأولى"))));
        runSync(store_.saveBoard(summaryBoard(QStringLiteral("b2"), QStringLiteral("الثانية"), 3)));
        runSync(store_.saveBoard(summaryBoard(QStringLiteral("b3"), QStringLiteral("الثالثة"))));
    }
    // Lists through the library and checks the listing; gives how many board files it
    // opened.
    qsizetype listAndCheck(const char* step) {
        const qsizetype before = store_.boardFilesOpenedByListings();
        const QList<BoardSummary> listed = runSync(library_.listSummaries());
        EXPECT_EQ(listed, boardsRead()) << step;
        return store_.boardFilesOpenedByListings() - before;
    }

    // The library over the fixture's data folder, whose store counts its listings' reads.
    LocalLibrary library_{cipher_, folder_};
    BoardStore& store_ = library_.boards();
};

// Each step changes the boards, through the store or behind its back; the listing that
// follows equals the boards read whole, and opens only the boards the step changed.
TEST_F(SummaryIndexTest, TheListingFollowsTheBoardsAndOpensOnlyThoseThatChanged) {
    saveThree();
    EXPECT_EQ(listAndCheck("first"), 3);
    ASSERT_TRUE(QFileInfo::exists(store_.summaryIndexFile()));
    EXPECT_TRUE(BoardCipher::isEncryptedBlob(readFile(store_.summaryIndexFile())))
        << "sealed as the boards are";

    const BoardDocument sameSize = summaryBoard(QStringLiteral("b1"), QStringLiteral("الأخرى"));
    ASSERT_EQ(boardToJson(sameSize).size(),
              boardToJson(summaryBoard(QStringLiteral("b1"), QStringLiteral("الأولى"))).size());
    struct Step {
        const char* name;
        std::function<void()> change;
        qsizetype opened;
    };
    const Step steps[] = {
        {"nothing changed", [] {}, 0},
        {"a save through the store",
         [&] {
             runSync(
                 store_.saveBoard(summaryBoard(QStringLiteral("b2"), QStringLiteral("جديدة"), 2)));
         },
         1},
        {"a save of the same size", [&] { runSync(store_.saveBoard(sameSize)); }, 1},
        {"a board deleted on disk",
         [&] { ASSERT_TRUE(QFile::remove(boardPath(QStringLiteral("b3")))); }, 0},
        {"a board file replaced by one of another size",
         [&] {
             writeFile(
                 boardPath(QStringLiteral("b1")),
                 boardToJson(summaryBoard(QStringLiteral("b1"), QStringLiteral("مستبدلة جداً"))));
         },
         1},
        {"a board file rewritten with the same size at another time",
         [&] {
             const QString path = boardPath(QStringLiteral("b1"));
             const QDateTime before = QFileInfo(path).lastModified();
             writeFile(path, boardToJson(summaryBoard(QStringLiteral("b1"),
                                                      QStringLiteral("مستبدلة أيضاً"))));
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.setFileTime(before.addSecs(5), QFileDevice::FileModificationTime));
         },
         1},
        {"a board written by another store",
         [&] {
             BoardStore other(QStringLiteral("Velnor"), cipher_, folder_);
             runSync(
                 other.saveBoard(summaryBoard(QStringLiteral("b4"), QStringLiteral("الرابعة"))));
         },
         1},
        {"nothing changed again", [] {}, 0},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(listAndCheck(step.name), step.opened) << step.name;
    }
    // A store started afresh, as the next run of the program, opens no board either.
    BoardStore next(QStringLiteral("Velnor"), cipher_, folder_);
    EXPECT_EQ(runSync(next.listBoardSummaries()), boardsRead());
    EXPECT_EQ(next.boardFilesOpenedByListings(), 0);
}

// An index that cannot be used is no error: the listing reads the boards, gives what they
// hold and writes the index again.
TEST_F(SummaryIndexTest, AnIndexThatCannotBeReadIsRebuiltFromTheBoards) {
    // An index of the same boards sealed under another key.
    QByteArray otherKeys;
    {
        QTemporaryDir otherFolder;
        test::CountingStore otherSecrets(secrets_.real().service() + QStringLiteral("-other"));
        BoardCipher otherCipher(otherSecrets, timers_, {});
        BoardStore other(QStringLiteral("Velnor"), otherCipher, [&] { return otherFolder.path(); });
        for (const char* id : {"b1", "b2", "b3"}) {
            runSync(other.saveBoard(summaryBoard(QString::fromUtf8(id), QStringLiteral("غريبة"))));
        }
        runSync(other.listBoardSummaries());
        otherKeys = readFile(other.summaryIndexFile());
        runSync(otherCipher.idle());
        runSync(otherSecrets.real().remove(test::kKeyEntry));
    }
    ASSERT_FALSE(otherKeys.isEmpty());
    saveThree();
    ASSERT_EQ(listAndCheck("first"), 3);
    const QByteArray good = readFile(store_.summaryIndexFile());
    struct Damage {
        const char* name;
        QByteArray bytes;
    };
    const Damage damages[] = {
        {"truncated", good.left(good.size() / 2)},
        {"cut by one byte", good.chopped(1)},
        {"garbage", QByteArray(200, '\x5a')},
        {"empty", QByteArray()},
        {"another key", otherKeys},
    };
    for (const Damage& damage : damages) {
        writeFile(store_.summaryIndexFile(), damage.bytes);
        // A store started afresh, so that only the index tells it the boards.
        BoardStore fresh(QStringLiteral("Velnor"), cipher_, folder_);
        EXPECT_EQ(runSync(fresh.listBoardSummaries()), boardsRead()) << damage.name;
        EXPECT_EQ(fresh.boardFilesOpenedByListings(), 3) << damage.name;
        EXPECT_EQ(runSync(fresh.listBoardSummaries()), boardsRead()) << damage.name;
        EXPECT_EQ(fresh.boardFilesOpenedByListings(), 3) << damage.name << ": rebuilt";
    }
}

}  // namespace
}  // namespace velnor
