/*
 * Runs the data folder lookup over real folders and checks where the folder ends up and what
 * becomes of older ones. When no data folder exists yet, the first legacy folder is renamed into
 * place; a further one is merged file by file and then removed. Links, nesting and clashes must
 * not cost any data. The fixture moves the user's home and LocalAppData into a temporary tree, and
 * a test lays out its files before the first appDataDir() call, because the answer is cached until
 * the next reset. DataRootCache is also tested alone, for sharing one lookup between threads.
 */
#include "store/app_data_dir.h"

#include "base/fs_path.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <thread>

namespace velnor {
namespace {

using test::readFile;
using test::ScopedEnv;
using test::writeFile;

using FileMap = std::map<QString, QByteArray>;

// Every file below `root` (links not followed), by relative path.
FileMap filesUnder(const QString& root) {
    FileMap files;
    // Hidden files are listed too, so a leftover dot file would break a comparison. Empty folders
    // do not show up in the result.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(root).relativeFilePath(path)] = readFile(path);
    }
    return files;
}

// A rename within one file system keeps the inode and a copy does not, which is how the tests tell
// the two apart. 0 stands for a path that stat() cannot read.
std::uint64_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A user with a home (Documents = home/Documents) and a LocalAppData folder of their own.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override { resetAppDataDirCache(); }
    void TearDown() override { resetAppDataDirCache(); }

    QString home() const { return root_.filePath(QStringLiteral("home")); }
    // An empty name gives the folder itself, without a trailing slash.
    QString documents(const QString& name = {}) const {
        return QDir(home() + QStringLiteral("/Documents")).filePath(name);
    }
    QString local(const QString& name = {}) const {
        return QDir(root_.filePath(QStringLiteral("AppData/Local"))).filePath(name);
    }
    void fill(const QString& folder, const FileMap& files) {
        for (const auto& [name, bytes] : files) {
            writeFile(QDir(folder).filePath(name), bytes);
        }
    }

    QTemporaryDir tmp_;
    // The order of these members matters: root_ needs tmp_, and home() and local() in the
    // initialisers below already read root_.
    QDir root_{tmp_.path()};
    ScopedEnv home_{"HOME", home()};
    // On Linux a user-dirs.dirs file in the config folder can place Documents elsewhere, so the
    // config folder is moved under the temporary home as well.
    ScopedEnv xdg_{"XDG_CONFIG_HOME", home() + QStringLiteral("/.config")};
    ScopedEnv localAppData_{"LOCALAPPDATA", local()};
};

TEST_F(DataFolderTest, WithoutLocalAppDataTheOldFolderIsRenamedIntoDocuments) {
    // Takes away the value the fixture set, for the length of this test.
    ScopedEnv unset("LOCALAPPDATA", std::nullopt);
    fill(documents(QStringLiteral("KOVBoards")), {{"b1.whiteboard.json", "board"}});
    const std::uint64_t inode = inodeOf(documents(QStringLiteral("KOVBoards")));

    EXPECT_EQ(appDataDir(), documents(QStringLiteral("Velnor")));
    EXPECT_EQ(filesUnder(documents(QStringLiteral("Velnor"))),
              (FileMap{{"b1.whiteboard.json", "board"}}));
    // The same inode as before the call: the folder was renamed, not copied.
    EXPECT_EQ(inodeOf(documents(QStringLiteral("Velnor"))), inode);
    EXPECT_FALSE(QFileInfo::exists(documents(QStringLiteral("KOVBoards"))));
}

TEST_F(DataFolderTest, DocumentsFolderMovesToLocalAppDataByRename) {
    fill(documents(QStringLiteral("Velnor")), {{"lang.json", "{}"}, {"assets/p.png", "png"}});
    const std::uint64_t inode = inodeOf(documents(QStringLiteral("Velnor")));

    EXPECT_EQ(appDataDir(), local(QStringLiteral("Velnor")));
    EXPECT_EQ(inodeOf(local(QStringLiteral("Velnor"))), inode);
    EXPECT_EQ(filesUnder(local(QStringLiteral("Velnor"))),
              (FileMap{{"lang.json", "{}"}, {"assets/p.png", "png"}}));
    EXPECT_FALSE(QFileInfo::exists(documents(QStringLiteral("Velnor"))));
}

TEST_F(DataFolderTest, FirstLegacyFolderIsRenamedAndTheNextMergedAndRemoved) {
    // This folder is renamed first, so its "new a" is already in place when KOVBoards is merged,
    // and "old a" loses. The files without a counterpart move over, nested folders included.
    fill(documents(QStringLiteral("Velnor")), {{"a.whiteboard.json", "new a"}});
    fill(documents(QStringLiteral("KOVBoards")), {{"a.whiteboard.json", "old a"},
                                                  {"k.whiteboard.json", "k"},
                                                  {"assets/deep/nested/x.pdf", "pdf"},
                                                  {"audio/b1/index.json", "[]"}});

    EXPECT_EQ(appDataDir(), local(QStringLiteral("Velnor")));
    EXPECT_EQ(filesUnder(local(QStringLiteral("Velnor"))),
              (FileMap{{"a.whiteboard.json", "new a"},
                       {"k.whiteboard.json", "k"},
                       {"assets/deep/nested/x.pdf", "pdf"},
                       {"audio/b1/index.json", "[]"}}));
    EXPECT_FALSE(QFileInfo::exists(documents(QStringLiteral("Velnor"))));
    EXPECT_FALSE(QFileInfo::exists(documents(QStringLiteral("KOVBoards"))));
}

TEST_F(DataFolderTest, OnAClashTheDataFolderCopyStaysByteForByte) {
    // The data folder already exists here, so the old one is merged instead of renamed. The copy
    // with version 7 stays, and the one with 3 goes away with its folder.
    fill(local(QStringLiteral("Velnor")), {{"access.json", "{\"acceptedVersion\":7}"}});
    fill(local(QStringLiteral("KOVBoards")),
         {{"access.json", "{\"acceptedVersion\":3}"}, {"only-old.json", "x"}});

    appDataDir();
    EXPECT_EQ(filesUnder(local(QStringLiteral("Velnor"))),
              (FileMap{{"access.json", "{\"acceptedVersion\":7}"}, {"only-old.json", "x"}}));
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("KOVBoards"))));
}

TEST_F(DataFolderTest, NothingToMigrateCreatesTheFolder) {
    EXPECT_EQ(appDataDir(), local(QStringLiteral("Velnor")));
    EXPECT_TRUE(QFileInfo(local(QStringLiteral("Velnor"))).isDir());
}

TEST_F(DataFolderTest, ALegacyLinkToTheDataFolderLosesNothing) {
    const FileMap files{{"b.whiteboard.json", "board"}, {"assets/a.png", "png"}};
    fill(local(QStringLiteral("Velnor")), files);
    // Makes just the Documents folder, leaving the name Velnor inside it free for the link.
    QDir().mkpath(documents());
    std::filesystem::create_directory_symlink(toFsPath(local(QStringLiteral("Velnor"))),
                                              toFsPath(documents(QStringLiteral("Velnor"))));

    appDataDir();
    EXPECT_EQ(filesUnder(local(QStringLiteral("Velnor"))), files);
    // The link is left in place. Handling it as a folder of its own would merge the data folder
    // into itself and then delete the data through the link.
    EXPECT_TRUE(QFileInfo(documents(QStringLiteral("Velnor"))).isSymLink());
}

TEST_F(DataFolderTest, ALegacyFolderReachedThroughALinkedParentIsNotMergedIntoItself) {
    // LocalAppData is a link to Documents: both spellings name one folder.
    const FileMap files{{"b.whiteboard.json", "board"}};
    fill(documents(QStringLiteral("Velnor")), files);
    // Makes the parent alone, since the link itself takes the name Local.
    QDir().mkpath(root_.filePath(QStringLiteral("AppData")));
    std::filesystem::create_directory_symlink(toFsPath(documents()), toFsPath(local()));

    EXPECT_EQ(appDataDir(), local(QStringLiteral("Velnor")));
    EXPECT_EQ(filesUnder(documents(QStringLiteral("Velnor"))), files);
}

TEST_F(DataFolderTest, ALegacyFolderHoldingTheDataFolderIsLeftAlone) {
    // LocalAppData lies inside the old Documents folder.
    ScopedEnv inside("LOCALAPPDATA", documents(QStringLiteral("Velnor/AppData")));
    const FileMap files{{"b.whiteboard.json", "board"}, {"assets/x.png", "png"}};
    fill(documents(QStringLiteral("Velnor")), files);

    EXPECT_EQ(appDataDir(), documents(QStringLiteral("Velnor/AppData/Velnor")));
    // The listing also covers the new data folder nested inside, so equality shows that nothing
    // was moved or copied into it. A folder cannot be renamed into its own subtree.
    EXPECT_EQ(filesUnder(documents(QStringLiteral("Velnor"))), files);
}

TEST_F(DataFolderTest, ALinkInsideALegacyFolderIsRemovedWithoutTouchingItsTarget) {
    const QString outside = root_.filePath(QStringLiteral("outside"));
    fill(outside, {{"precious.txt", "keep me"}});
    fill(local(QStringLiteral("KOVBoards")), {{"b.whiteboard.json", "board"}});
    std::filesystem::create_directory_symlink(toFsPath(outside),
                                              toFsPath(local(QStringLiteral("KOVBoards/link"))));
    // With a data folder already present, KOVBoards goes through merge and removal. A plain rename
    // would carry the link along and never test the removal.
    fill(local(QStringLiteral("Velnor")), {{"lang.json", "{}"}});

    appDataDir();
    EXPECT_EQ(filesUnder(outside), (FileMap{{"precious.txt", "keep me"}}));
    EXPECT_EQ(filesUnder(local(QStringLiteral("Velnor"))),
              (FileMap{{"lang.json", "{}"}, {"b.whiteboard.json", "board"}}));
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("KOVBoards"))));
}

TEST_F(DataFolderTest, AMergeThatFailsKeepsWhatItDidNotHandle) {
    // "assets" is a file in the data folder, so the nested file cannot be placed.
    fill(local(QStringLiteral("Velnor")), {{"assets", "not a folder"}});
    fill(local(QStringLiteral("KOVBoards")), {{"assets/p.png", "png"}});

    appDataDir();
    // The file that could not be placed stays at its old path, the old folder is kept for it, and
    // the lookup still returns without throwing.
    EXPECT_EQ(filesUnder(local(QStringLiteral("KOVBoards"))), (FileMap{{"assets/p.png", "png"}}));
    EXPECT_EQ(filesUnder(local(QStringLiteral("Velnor"))), (FileMap{{"assets", "not a folder"}}));
}

TEST_F(DataFolderTest, TwoThreadsAskingAtOnceGetOneMigratedFolder) {
    const FileMap files{{"b.whiteboard.json", "b"}, {"assets/a.png", "a"}};
    fill(documents(QStringLiteral("Velnor")), {{"b.whiteboard.json", "b"}});
    fill(documents(QStringLiteral("KOVBoards")), {{"assets/a.png", "a"}});
    // Each thread writes its own string, and both are read after the joins, so the test itself
    // needs no lock.
    QString first, second;
    std::thread a([&] { first = appDataDir(); });
    std::thread b([&] { second = appDataDir(); });
    a.join();
    b.join();
    EXPECT_EQ(first, local(QStringLiteral("Velnor")));
    EXPECT_EQ(second, first);
    EXPECT_EQ(filesUnder(first), files);
}

TEST_F(DataFolderTest, AnUnknownDocumentsFolderFailsTheLookup) {
    // A missing Documents location is an error even though the LocalAppData one is given.
    EXPECT_THROW(ensureDataRoot(QStringLiteral("Velnor"), DataRootLocations{std::nullopt, local()}),
                 DataFolderError);
}

TEST(DataRootCache, ConcurrentCallersShareOneLookupAndItsFailure) {
    std::atomic<int> lookups = 0;
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    // The lookup blocks until it is released, which gives the second caller time to arrive while
    // it is running. The wait tests the flag, so a lookup that starts after the notification
    // returns at once instead of hanging.
    DataRootCache cache([&] {
        ++lookups;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        return QStringLiteral("/data/Velnor");
    });
    QString first, second;
    std::thread a([&] { first = cache.get(); });
    std::thread b([&] { second = cache.get(); });
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    a.join();
    b.join();
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(first, QStringLiteral("/data/Velnor"));
    EXPECT_EQ(second, first);

    int failing = 0;
    // The return type has to be spelled out, because a body that just throws would be deduced as
    // void.
    DataRootCache broken([&]() -> QString {
        ++failing;
        throw DataFolderError(QStringLiteral("no documents"));
    });
    EXPECT_THROW(broken.get(), DataFolderError);
    EXPECT_THROW(broken.get(), DataFolderError);
    // The failure is kept like a result: the second get() throws again without another lookup.
    EXPECT_EQ(failing, 1);
}

}  // namespace
}  // namespace velnor
