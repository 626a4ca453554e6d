// Runs against the real secret store of the test session, with real files.
#include "store/board_store.h"
#include "store/asset_store.h"

#include "base/file_io.h"
#include "base/notifier.h"
#include "base/translation.h"
#include "model/board_json.h"
#include "store/app_data_dir.h"
#include "store/secret_stores.h"
#include "store/store_errors.h"
#include "store/store_fixture.h"
#include "support/held_workers.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::readFile;
using test::runSync;
using test::writeFile;

// The Arabic default title also serves as a probe: its UTF-8 bytes can be looked for in a stored
// file to tell whether the board was written readable.
BoardDocument board(const QString& id, const QString& title = QStringLiteral("سبورة")) {
    return test::storedBoard(id, title);
}

// A client that records uploads, or fails them; with `hold`, an upload waits for `gate`.
class FakeClient final : public CloudProviderClient {
public:
    // This id becomes part of the marker file names, such as "at.png.google.synced", so the marker
    // checks below depend on it being "google".
    QString id() const override { return QStringLiteral("google"); }
    // The arguments come by value because a coroutine keeps its parameters in its own frame, so
    // they outlive a wait on the gate. A failing upload throws before it is recorded, so `uploads`
    // holds just the ones that went through.
    QCoro::Task<> uploadText(QString name, QString text) override {
        if (hold) {
            // The wait ends at the next emission of the signal. One emitted earlier does not
            // count, so a test starts the upload first and notifies after.
            co_await qCoro(&gate, &Notifier::changed);
        }
        if (fail) {
            throw CloudError(QStringLiteral("upload failed"));
        }
        // The size alone is kept, since a text here can run to more than 80 million characters.
        uploads.append({name, text.size()});
        co_return;
    }
    bool fail = false;
    bool hold = false;
    Notifier gate;
    QList<std::pair<QString, qsizetype>> uploads;
};

// Adds an asset store on the fixture's own cipher and folder. The base class is built first and
// destroyed last, so both outlive `assets_`.
class StoreTest : public test::StoreFixture {
protected:
    StoreTest() : StoreFixture("store") {}

    AssetStore assets_{QStringLiteral("Velnor"), cipher_, folder_};
};

TEST_F(StoreTest, BoardsAreSavedEncryptedAndLoadBack) {
    runSync(boards_.saveBoard(board(QStringLiteral("b1"))));
    const QByteArray bytes = readFile(dataFile(QStringLiteral("b1.whiteboard.json")));
    // A sealed file opens with the mark "VLN1". The title's bytes must not show in it, and no
    // temporary file may remain once the save has returned.
    EXPECT_TRUE(bytes.startsWith("VLN1"));
    EXPECT_FALSE(bytes.contains("سبورة"));
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("b1.whiteboard.json.tmp"))));

    const auto loaded = runSync(boards_.loadBoard(QStringLiteral("b1")));
    ASSERT_TRUE(loaded.has_value());
    // Comparing the JSON of both documents checks everything the format writes without naming each
    // field.
    EXPECT_EQ(boardToJson(*loaded), boardToJson(board(QStringLiteral("b1"))));
    // A board that does not exist is an empty result, not an exception.
    EXPECT_EQ(runSync(boards_.loadBoard(QStringLiteral("missing"))), std::nullopt);
}

// A board a newer version wrote is never written again as this version writes: whoever
// asks (an edit, a rename, a move, a download) hears why, and the file stays as it was.
TEST_F(StoreTest, ABoardOfANewerVersionIsNeverWrittenOver) {
    runSync(boards_.saveBoard(board(QStringLiteral("b1"))));
    const QByteArray before = readFile(dataFile(QStringLiteral("b1.whiteboard.json")));
    BoardDocument newer = board(QStringLiteral("b1"));
    // The format number is above what this version writes. The title changes too, so a save that
    // went through would differ in more than its version.
    newer.formatVersion = 9;
    newer.title = QStringLiteral("changed");
    // A plain try block is used because the message itself is checked: the user must be told why
    // the board cannot be changed and what to do about it.
    try {
        runSync(boards_.saveBoard(newer));
        ADD_FAILURE() << "a newer board was written";
    } catch (const UserFacingError& error) {
        EXPECT_EQ(error.message(),
                  translate(u"كتبت هذه اللوحة نسخة أحدث من البرنامج، فلا يمكن تغييرها هنا حتى لا "
                            u"يضيع منها شيء. حدّث البرنامج."));
    }
    // The refusal has to come before the store touches the disk: the old bytes are unchanged and
    // not even a temporary file was started.
    EXPECT_EQ(readFile(dataFile(QStringLiteral("b1.whiteboard.json"))), before);
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("b1.whiteboard.json.tmp"))));
}

TEST_F(StoreTest, LargeBoardsAreSealedAndOpenedOnAWorkerFromASnapshot) {
    // With the size threshold at zero even this small board is sealed and opened on a worker, so
    // the test needs no really large document.
    boards_.offThreadBytes = 0;
    BoardDocument d = board(QStringLiteral("big"));
    auto text = std::make_shared<TextElement>();
    text->id = QStringLiteral("t1");
    text->text = QStringLiteral("قبل");
    d.elements = {text};
    BoardPage second;
    // An element on a further page makes the snapshot cover `pages` as well as the first page's
    // `elements`.
    second.elements = {std::make_shared<StickyNote>()};
    d.pages = {second};
    // Taken before the save starts, this is the state the file must hold, with the text still
    // "قبل".
    const QByteArray expected = boardToJson(d);

    // The save starts, then the screen changes the element in place while the worker runs:
    // the file holds the board as it was when the save began.
    QCoro::Task<> saving = boards_.saveBoard(d);
    // A QCoro task runs at once up to its first suspension, so the store has had its chance to
    // take the snapshot by now. `text` is the same object that `d` points to: a worker still
    // reading the live element could write "بعد" to the file.
    text->text = QStringLiteral("بعد");
    runSync(std::move(saving));
    const auto loaded = runSync(boards_.loadBoard(QStringLiteral("big")));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(boardToJson(*loaded), expected);

    // Damage the worker meets is a board that cannot be read, as on the UI thread.
    QByteArray bytes = readFile(dataFile(QStringLiteral("big.whiteboard.json")));
    // Flipping a single bit of the last byte is enough: the sealed file no longer opens, and the
    // load gives nullopt instead of throwing.
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x01);
    writeFile(dataFile(QStringLiteral("big.whiteboard.json")), bytes);
    EXPECT_EQ(runSync(boards_.loadBoard(QStringLiteral("big"))), std::nullopt);
}

// The reader promises `boardJsonPadding` zero bytes that may be read beyond the content, while
// `size` counts the content alone. Whoever parses the buffer can then read a little past its end.
TEST_F(StoreTest, ABoardFileIsReadWithZeroedRoomAfterIt) {
    // The closing "z" differs from the rest, so a read that stops short or shifts the end shows
    // up. The content is 5,000,002 bytes long; the other two rounds cover 0 and 2 bytes.
    const QByteArray large = QByteArray(5'000'001, 'a') + "z";  // above the huge-page size
    for (const QByteArray& content : {QByteArray(), QByteArrayLiteral("{}"), large}) {
        SCOPED_TRACE(content.size());
        const QString path = dataFile(QStringLiteral("f.whiteboard.json"));
        writeFile(path, content);
        const BoardFileBytes bytes = readBoardFileBytes(path);
        ASSERT_EQ(bytes.size, content.size());
        EXPECT_EQ(QByteArrayView(bytes.data(), bytes.size), content);
        // Checked for the empty file too, where the padding is all the buffer holds.
        EXPECT_EQ(QByteArrayView(bytes.data() + bytes.size, boardJsonPadding),
                  QByteArray(boardJsonPadding, '\0'));
    }
    // At this level a missing file is an error, whereas loadBoard turns it into an empty result.
    EXPECT_THROW(readBoardFileBytes(dataFile(QStringLiteral("missing"))), FileError);
}

// The store goes (the board screen and its stores closed) while the worker seals a save:
// the save resumes into nothing of the store, writes nothing and says so.
TEST_F(StoreTest, AStoreDestroyedWhileItsWorkerSealsWritesNothing) {
    // The key is loaded beforehand so that the save goes straight to the worker. Otherwise it
    // could be waiting for the key when the store goes, which is a different case.
    runSync(cipher_.ensureCipherReady());
    // The task is started inside the block below but awaited after it, so it needs a place that
    // outlives the block.
    std::optional<QCoro::Task<>> saving;
    {
        // Held workers start nothing until `held` goes out of scope. The store is therefore
        // already destroyed when the sealing runs at the closing brace.
        test::HeldWorkers held;
        auto store = std::make_unique<BoardStore>(QStringLiteral("Velnor"), cipher_, folder_);
        saving.emplace(store->saveBoard(board(QStringLiteral("b1"))));
        store.reset();
    }
    // The caller gets an exception rather than a quiet return, so a save that wrote nothing cannot
    // pass for a finished one.
    EXPECT_THROW(runSync(std::move(*saving)), StoreClosedError);
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("b1.whiteboard.json"))));
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("b1.whiteboard.json.tmp"))));
}

// Each owner goes while work it started waits: on secure storage (the key's load), on a
// provider (an asset's upload) or on a worker (one of the boards of a listing). Let go, the
// work ends with the owner's closed error and touches nothing of the owner.
TEST_F(StoreTest, AnOwnerGoneWhileItsWorkWaitsTouchesNothingOfIt) {
    runSync(boards_.saveBoard(board(QStringLiteral("b1"))));  // makes the key
    runSync(boards_.saveBoard(board(QStringLiteral("b2"))));
    // The upload case needs an asset on disk under the same key, or it would end before it reached
    // the client.
    runSync(assets_.writeAsset(QStringLiteral("p.png"), "png"));
    enum class Gone { cipherLoadingTheKey, storeAwaitingTheKey, assetsUploading, storeListing };
    for (const Gone gone : {Gone::cipherLoadingTheKey, Gone::storeAwaitingTheKey,
                            Gone::assetsUploading, Gone::storeListing}) {
        SCOPED_TRACE(int(gone));
        // The real secret store stands behind a gate: what is asked of it waits until release() is
        // called. Each round gets a new gate and a new cipher, so no key is loaded when the round
        // starts.
        test::HeldStore secrets(secrets_.real());
        auto cipher = std::make_unique<BoardCipher>(
            secrets, timers_, BoardCipher::Options{std::chrono::hours(1), [] { return false; }});
        // Both stores are given a reference to the cipher. Being declared after it, they are
        // destroyed before it when the round ends.
        auto boards = std::make_unique<BoardStore>(QStringLiteral("Velnor"), *cipher, folder_);
        auto assets = std::make_unique<AssetStore>(QStringLiteral("Velnor"), *cipher, folder_);
        FakeClient client;
        client.hold = true;
        // These two cases must wait further on, at the client or at a worker. The key is let
        // through and loaded first, so that the work does not stop at the secret store.
        if (gone == Gone::assetsUploading || gone == Gone::storeListing) {
            secrets.release();
            runSync(cipher->ensureCipherReady());
        }
        std::optional<QCoro::Task<>> work;
        switch (gone) {
            case Gone::cipherLoadingTheKey:
                work.emplace(cipher->ensureCipherReady());
                // The stores go before the cipher they refer to. The secret store answers after
                // all three are gone, so the key's load resumes without its cipher and must end
                // with CipherError.
                assets.reset();
                boards.reset();
                cipher.reset();
                secrets.release();
                EXPECT_THROW(runSync(std::move(*work)), CipherError);
                break;
            case Gone::storeAwaitingTheKey:
                // `work` holds a task without a result, so a small coroutine awaits the typed task
                // and drops its value. The task is passed as a parameter, not captured: parameters
                // move into the coroutine's frame, while captures would die with the temporary
                // lambda.
                work.emplace([](QCoro::Task<QList<BoardSummary>> t) -> QCoro::Task<> {
                    co_await std::move(t);
                }(boards->listBoardSummaries()));
                boards.reset();
                secrets.release();
                EXPECT_THROW(runSync(std::move(*work)), StoreClosedError);
                break;
            case Gone::assetsUploading:
                work.emplace([](QCoro::Task<AssetUpload> t) -> QCoro::Task<> {
                    co_await std::move(t);
                }(assets->uploadAssetIfUnsynced(client, QStringLiteral("p.png"))));
                // The order matters: the store goes while the client still waits, then the gate
                // opens and the upload itself succeeds. What must not happen any more is the
                // marker being written, which `assets_` checks in the same folder.
                assets.reset();
                client.gate.notify();
                EXPECT_THROW(runSync(std::move(*work)), StoreClosedError);
                EXPECT_FALSE(assets_.isAssetSynced(QStringLiteral("p.png"), client.id()));
                break;
            case Gone::storeListing: {
                // The threshold is set on this round's store so that its boards are opened on a
                // worker. The inner block ends before the task is awaited; with the workers still
                // held, runSync would wait for work that cannot start.
                boards->offThreadBytes = 0;
                test::HeldWorkers held;
                work.emplace([](QCoro::Task<QList<BoardDocument>> t) -> QCoro::Task<> {
                    co_await std::move(t);
                }(boards->listBoards()));
                boards.reset();
            }
                EXPECT_THROW(runSync(std::move(*work)), StoreClosedError);
                break;
        }
    }
    // Checked once after all four rounds, hidden files included: no abandoned work left a
    // temporary file in the data folder.
    EXPECT_EQ(QDir(data_.path()).entryList(QDir::Files | QDir::Hidden).filter(u".tmp"),
              QStringList());
}

// Two saves of one board in flight together each write a temporary file of their own; the
// file ends as the later one, even when the earlier, larger one finishes last.
TEST_F(StoreTest, SavesOfOneBoardInFlightTogetherEndWithTheLatest) {
    // With the key already loaded, neither save waits for it, and both can be handed to the
    // workers in the order they were called.
    runSync(cipher_.ensureCipherReady());
    BoardDocument earlier = board(QStringLiteral("b1"), QStringLiteral("الأولى"));
    // 2,000 strokes of 200 points make 400,000 points, so sealing this board takes far longer than
    // the nearly empty one saved after it.
    for (int s = 0; s < 2000; ++s) {
        auto stroke = std::make_shared<Stroke>();
        stroke->id = QString::number(s + 2);
        for (int i = 0; i < 200; ++i) {
            stroke->points.append(StrokePoint{double(i), double(s), 0.5});
        }
        earlier.strokes.append(stroke);
    }
    std::optional<QCoro::Task<>> first;
    std::optional<QCoro::Task<>> second;
    {
        // Both saves are started while no worker may run, so they are in flight together for
        // certain, whatever the speed of the machine.
        test::HeldWorkers held;
        first.emplace(boards_.saveBoard(earlier));
        second.emplace(boards_.saveBoard(board(QStringLiteral("b1"), QStringLiteral("الثانية"))));
    }
    // The later save is awaited first. When the earlier one finishes after it, it must not put its
    // old content over the newer file.
    runSync(std::move(*second));
    runSync(std::move(*first));
    const auto loaded = runSync(boards_.loadBoard(QStringLiteral("b1")));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->title, QStringLiteral("الثانية"));
    QThreadPool::globalInstance()->waitForDone();  // second names of replaced files go there
    // The two saves use temporary files of their own, and neither may remain. The wait above is
    // needed because removing a replaced file's second name happens on the thread pool after the
    // save has returned.
    EXPECT_EQ(QDir(data_.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("b1.whiteboard.json")})
        << "no temporary file or second name is left";
}

TEST_F(StoreTest, APlainBoardFromAnOlderReleaseStillLoads) {
    // Written past the store, as plain JSON without the "VLN1" mark.
    writeFile(dataFile(QStringLiteral("old.whiteboard.json")),
              boardToJson(board(QStringLiteral("old"))));
    EXPECT_TRUE(runSync(boards_.loadBoard(QStringLiteral("old"))).has_value());
    // A plain board needs no key, so loading it must not ask the secret store for anything.
    EXPECT_EQ(secrets_.reads, 0);
}

TEST_F(StoreTest, OnlyExactlyNamedReadableBoardFilesAreListed) {
    // Each name misses the pattern in its own way: no board ending, an extra ending, capitals, an
    // empty id, and a folder instead of a file. The three board files hold valid JSON, so it is
    // the name that keeps them out, not the content.
    writeFile(dataFile(QStringLiteral("lang.json")), "{}");
    writeFile(dataFile(QStringLiteral("a.whiteboard.json.tmp")),
              boardToJson(board(QStringLiteral("a"))));
    writeFile(dataFile(QStringLiteral("B.WHITEBOARD.JSON")),
              boardToJson(board(QStringLiteral("B"))));
    writeFile(dataFile(QStringLiteral(".whiteboard.json")),
              boardToJson(board(QStringLiteral("x"))));
    QDir().mkpath(dataFile(QStringLiteral("folder.whiteboard.json")));
    EXPECT_TRUE(runSync(boards_.listBoards()).isEmpty());
    EXPECT_EQ(boards_.countBoardFiles(), 0);

    runSync(boards_.saveBoard(board(QStringLiteral("good"))));
    // The mark is right but what follows cannot be opened; the next file has a valid name and
    // broken JSON. Both are passed over without failing the listing of the good board.
    writeFile(dataFile(QStringLiteral("truncated.whiteboard.json")), "VLN1" + QByteArray(50, 'x'));
    writeFile(dataFile(QStringLiteral("damaged.whiteboard.json")), "{\"id\":");
    const QList<BoardDocument> listed = runSync(boards_.listBoards());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, QStringLiteral("good"));
    EXPECT_EQ(runSync(boards_.listBoardSummaries()), QList<BoardSummary>{summaryOf(listed[0])});
    // Counting goes by file name and does not open anything: good, truncated and damaged make 3,
    // though a single board is listed.
    EXPECT_EQ(boards_.countBoardFiles(), 3);
    // A listing that cannot read a file leaves its bytes alone, since they may still be worth
    // rescuing.
    EXPECT_EQ(readFile(dataFile(QStringLiteral("damaged.whiteboard.json"))), "{\"id\":");
}

TEST_F(StoreTest, SummariesListTheBoardsThatListBoardsReads) {
    EXPECT_TRUE(runSync(boards_.listBoardSummaries()).isEmpty());
    BoardDocument two = board(QStringLiteral("b2"), QStringLiteral("ثانية"));
    two.pages = {BoardPage{}, BoardPage{}};
    two.notebook = QStringLiteral("دفتر");
    two.section = QStringLiteral("قسم");
    runSync(boards_.saveBoard(board(QStringLiteral("b1"))));
    runSync(boards_.saveBoard(two));
    // A plain board of an older release, and one sealed under another key.
    writeFile(dataFile(QStringLiteral("b3.whiteboard.json")),
              boardToJson(board(QStringLiteral("b3"))));
    {
        // Another service name gives the second cipher its own key entry in the same real secret
        // store. b4 thus lands in the shared folder as an intact file that the fixture's key
        // cannot open.
        test::CountingStore otherSecrets(secrets_.real().service() + QStringLiteral("-other"));
        BoardCipher otherCipher(otherSecrets, timers_, {});
        BoardStore other(QStringLiteral("Velnor"), otherCipher, folder_);
        runSync(other.saveBoard(board(QStringLiteral("b4"))));
        runSync(otherCipher.idle());
        // The entry is removed again so that the session's secret store keeps no key of this test.
        runSync(otherSecrets.real().remove(test::kKeyEntry));
    }
    QList<BoardSummary> expected;
    // The expected summaries come from the full documents, so the two listings are compared in
    // content and order. b1, b2 and the plain b3 make 3; b4 is left out of both.
    for (const BoardDocument& d : runSync(boards_.listBoards())) {
        expected.append(summaryOf(d));
    }
    ASSERT_EQ(expected.size(), 3);
    EXPECT_EQ(runSync(boards_.listBoardSummaries()), expected);

    // Without the key the encrypted boards are not left out as if gone: the listing fails
    // with the key's error; once only plain boards are left, they list without a key.
    test::BrokenStore broken;
    BoardCipher brokenCipher(broken, timers_, {});
    BoardStore keyless(QStringLiteral("Velnor"), brokenCipher, folder_);
    // One unreadable file is skipped, but a missing key concerns all encrypted boards at once.
    // Returning just b3 would look to the user as if the others had been deleted.
    EXPECT_THROW(runSync(keyless.listBoardSummaries()), BoardKeyError);
    // b4 has to go as well: it is sealed, so it would ask for the key like the other two.
    for (const char* id : {"b1", "b2", "b4"}) {
        ASSERT_TRUE(
            QFile::remove(dataFile(QString::fromUtf8(id) + QStringLiteral(".whiteboard.json"))));
    }
    const QList<BoardSummary> plain = runSync(keyless.listBoardSummaries());
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0].id, QStringLiteral("b3"));
}

// A kill mid-save leaves the save's temporary files behind. The first listing removes those
// of a board that reads back, but never one a save running now holds; those of a board that
// does not read stay byte for byte (one may be its only copy), and the board is named once.
TEST_F(StoreTest, LeftoversOfAnUnfinishedSaveGoOnlyOnceTheirBoardReadsBack) {
    for (const char* id : {"good", "held", "bad"}) {
        runSync(boards_.saveBoard(board(QString::fromUtf8(id))));
    }
    // Each save's flush, on a worker, ends by removing its ".old" name: the leftovers below
    // are written only after.
    QThreadPool::globalInstance()->waitForDone();
    // The board file is damaged after its save, so the leftovers beside it may hold the last good
    // copy.
    writeFile(dataFile(QStringLiteral("bad.whiteboard.json")), "{\"id\":");
    const QByteArray copy = boardToJson(board(QStringLiteral("bad"), QStringLiteral("نسخة")));
    const QStringList badLeftovers = {QStringLiteral("bad.whiteboard.json.tmp"),
                                      QStringLiteral("bad.whiteboard.json.tmp.old"),
                                      QStringLiteral("bad.thumb.png.tmp")};
    for (const QString& name : badLeftovers) {
        // Each leftover ends with its own name, so the later check notices one file copied over
        // another, not just one that was lost.
        writeFile(dataFile(name), copy + name.toUtf8());
    }
    // The names a save gives run ".tmp", ".tmp2", ".tmp3" and on, each with a possible ".old";
    // thumbnails follow the same pattern. The last entry belongs to "held" but not to its running
    // save, so it goes too. Names like ".tmp1" or ".tmp02" never come from that numbering and must
    // stay.
    const QStringList goodLeftovers = {QStringLiteral("good.whiteboard.json.tmp"),
                                       QStringLiteral("good.whiteboard.json.tmp.old"),
                                       QStringLiteral("good.whiteboard.json.tmp3"),
                                       QStringLiteral("good.whiteboard.json.tmp3.old"),
                                       QStringLiteral("good.thumb.png.tmp"),
                                       QStringLiteral("good.thumb.png.tmp2"),
                                       QStringLiteral("held.whiteboard.json.tmp2")};
    // Not names a save of the store gives.
    const QStringList others = {QStringLiteral("good.whiteboard.json.tmp1"),
                                QStringLiteral("good.whiteboard.json.tmp02"),
                                QStringLiteral("good.whiteboard.json.tmpx"),
                                QStringLiteral("good.whiteboard.json.tmp.bak")};
    for (const QString& name : goodLeftovers + others) {
        writeFile(dataFile(name), "leftover");
    }
    // A save of "held" written to its temporary file, not renamed yet.
    const BoardStore::SealedBoard pending =
        runSync(boards_.sealBoard(board(QStringLiteral("held"), QStringLiteral("جديدة"))));
    // The pending save took the plain ".tmp" name, which is the one the listing must spare.
    ASSERT_EQ(QFileInfo(pending.temporary).fileName(), QStringLiteral("held.whiteboard.json.tmp"));

    QStringList listed;
    for (const BoardSummary& summary : runSync(boards_.listBoardSummaries())) {
        listed << summary.id;
    }
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("good"), QStringLiteral("held")}));
    // The board file is named once although it has three leftovers. Taking the list empties it, so
    // the second call returns nothing.
    EXPECT_EQ(boards_.takeKeptLeftovers(), QStringList{QStringLiteral("bad.whiteboard.json")});
    EXPECT_TRUE(boards_.takeKeptLeftovers().isEmpty());

    QStringList left = QDir(data_.path()).entryList(QDir::Files, QDir::Name);
    QStringList expected =
        QStringList{QStringLiteral("good.whiteboard.json"), QStringLiteral("held.whiteboard.json"),
                    QStringLiteral("bad.whiteboard.json"),
                    QStringLiteral("held.whiteboard.json.tmp")} +
        badLeftovers + others;
    // The held save's second name of the old file is there where links can be made.
    EXPECT_EQ(left.removeAll(QFileInfo(pending.aside).fileName()),
              QFileInfo::exists(pending.aside) ? 1 : 0);
    expected.sort();
    EXPECT_EQ(left, expected);
    for (const QString& name : badLeftovers) {
        EXPECT_EQ(readFile(dataFile(name)), copy + name.toUtf8()) << name.toStdString();
    }

    // The held save still ends as it would have; the next listing names nothing again.
    boards_.commitSealedBoard(pending);
    EXPECT_EQ(runSync(boards_.loadBoard(QStringLiteral("held")))->title, QStringLiteral("جديدة"));
    runSync(boards_.listBoardSummaries());
    EXPECT_TRUE(boards_.takeKeptLeftovers().isEmpty());
    // The leftovers stay through the second listing as well: not being named again does not mean
    // they were removed.
    for (const QString& name : badLeftovers) {
        EXPECT_TRUE(QFileInfo::exists(dataFile(name))) << name.toStdString();
    }
}

TEST_F(StoreTest, AFailedSaveLeavesThePreviousFileByteIdentical) {
    runSync(boards_.saveBoard(board(QStringLiteral("b1"), QStringLiteral("first"))));
    const QByteArray before = readFile(dataFile(QStringLiteral("b1.whiteboard.json")));

    // The encryption fails: a board key that cannot be loaded.
    test::BrokenStore broken;
    BoardCipher brokenCipher(broken, timers_, {});
    BoardStore brokenBoards(QStringLiteral("Velnor"), brokenCipher, folder_);
    // The key is needed before anything is written, so the failure comes while the old file is
    // still untouched.
    EXPECT_THROW(
        runSync(brokenBoards.saveBoard(board(QStringLiteral("b1"), QStringLiteral("second")))),
        CipherError);
    EXPECT_EQ(readFile(dataFile(QStringLiteral("b1.whiteboard.json"))), before);

    // The write fails: a folder stands where the file goes.
    writeFile(dataFile(QStringLiteral("b2.whiteboard.json/inside")), "x");
    EXPECT_THROW(runSync(boards_.saveBoard(board(QStringLiteral("b2")))), FileError);
    EXPECT_EQ(readFile(dataFile(QStringLiteral("b2.whiteboard.json/inside"))), "x");
}

TEST_F(StoreTest, UnsafeIdsAndNamesNeverTouchAFile) {
    // The place "../velnor-outside" would reach from the data folder, one level above it.
    const QString outside = QDir(data_.path()).filePath(QStringLiteral("../velnor-outside"));
    const char16_t* names[] = {u"../velnor-outside", u"a/b",     u"a\\b",   u"C:x",
                               u".hidden",           u"..",      u"",       u"CON",
                               u"nul.png",           u"ملف.png", u"a b.png"};
    // The list covers ways out of the folder, separators of both kinds, a drive prefix, hidden and
    // empty names, names Windows reserves for devices, and characters beyond the plain set.
    for (const char16_t* raw : names) {
        const QString name = QString::fromUtf16(raw);
        SCOPED_TRACE(name.toStdString());
        // Saving a board or an asset reports a bad name with an exception, because the content
        // would be lost otherwise. Reads answer as if nothing were there, and markers and
        // thumbnails are skipped without an error.
        EXPECT_THROW(runSync(boards_.saveBoard(board(name))), UnsafeNameError);
        EXPECT_EQ(runSync(boards_.loadBoard(name)), std::nullopt);
        EXPECT_THROW(runSync(assets_.writeAsset(name, "x")), UnsafeNameError);
        EXPECT_EQ(runSync(assets_.readAsset(name)), std::nullopt);
        EXPECT_EQ(assets_.assetPathIfExists(name), std::nullopt);
        assets_.markAssetSynced(name, QStringLiteral("google"));
        EXPECT_FALSE(assets_.isAssetSynced(name, QStringLiteral("google")));
        runSync(boards_.writeThumbnail(name, QByteArray("png")));
    }
    // The letters are all allowed here, so it is the length of 121 that is refused.
    EXPECT_THROW(runSync(assets_.writeAsset(QString(121, u'a'), "x")), UnsafeNameError);
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral(".whiteboard.json")));
    EXPECT_FALSE(QFileInfo::exists(outside));
    // The provider's id becomes part of a marker's file name too, so it is held to the same rule
    // as the asset's name.
    assets_.markAssetSynced(QStringLiteral("p.png"), QStringLiteral("../../x"));
    EXPECT_TRUE(QDir(assets_.assetsDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(StoreTest, PdfAssetsAreStoredPlainAndOthersEncrypted) {
    const QByteArray pdf = QByteArrayLiteral("%PDF-1.4 fake");
    const QByteArray png = QByteArrayLiteral("\x89PNG fake picture");
    // The capital letters in the ending do not keep this file from being stored plain.
    runSync(assets_.writeAsset(QStringLiteral("Scan.PDF"), pdf));
    runSync(assets_.writeAsset(QStringLiteral("photo.png"), png));
    EXPECT_EQ(readFile(assets_.assetFile(QStringLiteral("Scan.PDF"))), pdf);
    EXPECT_TRUE(readFile(assets_.assetFile(QStringLiteral("photo.png"))).startsWith("VLN1"));
    // Callers get the original content either way; readAsset hides which of the two forms is on
    // disk.
    EXPECT_EQ(runSync(assets_.readAsset(QStringLiteral("Scan.PDF"))), pdf);
    EXPECT_EQ(runSync(assets_.readAsset(QStringLiteral("photo.png"))), png);
    // The path of an encrypted picture is given out as it is, so opening that file directly yields
    // sealed bytes; its content comes from readAsset.
    EXPECT_EQ(assets_.assetPathIfExists(QStringLiteral("photo.png")),
              assets_.assetFile(QStringLiteral("photo.png")));
    EXPECT_EQ(assets_.assetPathIfExists(QStringLiteral("gone.png")), std::nullopt);
}

TEST_F(StoreTest, ThumbnailsAreEncryptedReplacedAndDeletedOnNothing) {
    const QString thumb = dataFile(QStringLiteral("b1.thumb.png"));
    runSync(boards_.writeThumbnail(QStringLiteral("b1"), std::nullopt));  // nothing to delete
    EXPECT_FALSE(QFileInfo::exists(thumb));
    runSync(boards_.writeThumbnail(QStringLiteral("b1"), QByteArray("\x89PNG")));
    EXPECT_EQ(runSync(cipher_.decryptBlob(readFile(thumb))), QByteArray("\x89PNG"));
    runSync(boards_.writeThumbnail(QStringLiteral("b1"), std::nullopt));
    EXPECT_FALSE(QFileInfo::exists(thumb));

    // Without the board key a new thumbnail cannot be sealed and the old one stays, but an
    // empty first page still deletes it.
    runSync(boards_.writeThumbnail(QStringLiteral("b1"), QByteArray("\x89PNG")));
    test::BrokenStore refusing;
    BoardCipher keyless{refusing, timers_, {}};
    BoardStore keylessBoards{QStringLiteral("Velnor"), keyless, folder_};
    // Unlike saveBoard, this does not throw when the key is missing: the call returns normally and
    // the earlier picture stays.
    runSync(keylessBoards.writeThumbnail(QStringLiteral("b1"), QByteArray("\x89PNG newer")));
    EXPECT_EQ(runSync(cipher_.decryptBlob(readFile(thumb))), QByteArray("\x89PNG"));
    // Deleting needs no key, so it works even for a store that can seal nothing.
    runSync(keylessBoards.writeThumbnail(QStringLiteral("b1"), std::nullopt));
    EXPECT_FALSE(QFileInfo::exists(thumb));
    EXPECT_FALSE(QFileInfo::exists(thumb + QStringLiteral(".tmp")));
    // Waited for while `keyless` and the secret store it refers to still exist; both go at the end
    // of the test.
    runSync(keyless.idle());
}

TEST_F(StoreTest, ATrashedPdfIsRestoredOnlyWhenTheAssetIsGone) {
    const QString path = assets_.assetFile(QStringLiteral("doc.pdf"));
    writeFile(path + QStringLiteral(".trashed"), "old");
    // With no asset in place, the trashed file is moved back, so its ".trashed" name is gone
    // afterwards.
    assets_.restoreTrashedAsset(QStringLiteral("doc.pdf"));
    EXPECT_EQ(readFile(path), "old");
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".trashed")));

    writeFile(path + QStringLiteral(".trashed"), "older");
    // An asset that exists wins over the trashed one, and the trashed file is kept rather than
    // dropped.
    assets_.restoreTrashedAsset(QStringLiteral("doc.pdf"));
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(readFile(path + QStringLiteral(".trashed")), "older");
}

TEST_F(StoreTest, UploadsRespectMarkersAndKeepAssetsOverTheLimitOnTheDevice) {
    FakeClient client;
    const qint64 limit = AssetStore::maxUploadBytes;
    // That many zero bytes, written without holding them: as a PDF is stored, or a picture of
    // a version that did not seal them.
    const auto storePlain = [this](const QString& name, qint64 size) {
        // Growing an empty file by resize fills it with zeros without building the content in
        // memory. A failing ASSERT here leaves the lambda, not the test.
        QFile file(assets_.assetFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    };
    runSync(assets_.writeAsset(QStringLiteral("at.png"), QByteArray(limit, 'a')));
    // These two differ by one byte, so the limit is tested as inclusive: exactly the limit is
    // sent, one more stays on the device.
    runSync(assets_.writeAsset(QStringLiteral("over.png"), QByteArray(limit + 1, 'a')));
    storePlain(QStringLiteral("over.pdf"), limit + 1);
    storePlain(QStringLiteral("plain.png"), limit + 1);
    writeFile(assets_.assetFile(QStringLiteral("damaged.png")), "VLN1" + QByteArray(40, 'x'));
    struct Case {
        const char* what;
        std::optional<QString> name;
        AssetUpload result;
    };
    const Case cases[] = {
        {"a picture at the limit", QStringLiteral("at.png"), AssetUpload::synced},
        {"a picture one byte over", QStringLiteral("over.png"), AssetUpload::keptOnDevice},
        {"a PDF one byte over", QStringLiteral("over.pdf"), AssetUpload::keptOnDevice},
        {"a picture stored plain, one byte over", QStringLiteral("plain.png"),
         AssetUpload::keptOnDevice},
        {"a picture that cannot be opened", QStringLiteral("damaged.png"),
         AssetUpload::unavailable},
        {"a missing picture", QStringLiteral("missing.png"), AssetUpload::unavailable},
        {"no name", std::nullopt, AssetUpload::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runSync(assets_.uploadAssetIfUnsynced(client, c.name)), c.result);
        if (!c.name) {
            continue;
        }
        // Each result allows at most one marker: "at.png" has ".google.synced" and no
        // ".google.kept", "over.png" the reverse, and an unavailable asset has neither, so it can
        // be tried again later.
        for (const auto& [ending, marks] :
             {std::pair(u".google.synced", AssetUpload::synced),
              std::pair(u".google.kept", AssetUpload::keptOnDevice)}) {
            const QString marker = assets_.assetFile(*c.name) + QString::fromUtf16(ending);
            ASSERT_EQ(QFileInfo::exists(marker), c.result == marks) << marker.toStdString();
            if (c.result == marks) {
                EXPECT_EQ(readFile(marker), "1");
            }
        }
    }
    // 62,914,560 bytes are 83,886,080 base64 characters.
    ASSERT_EQ(client.uploads.size(), 1);
    EXPECT_EQ(client.uploads[0],
              (std::pair<QString, qsizetype>(QStringLiteral("asset_at.png.b64"), 83'886'080)));

    // Marked either way: not weighed again, even after the asset is rewritten.
    for (const char16_t* name : {u"at.png", u"over.png"}) {
        // "over.png" now has 10 bytes and would fit, yet it stays kept: the marker decides, and
        // the file's new size is not looked at until the mark is forgotten.
        runSync(assets_.writeAsset(QString::fromUtf16(name), QByteArray(10, 'b')));
    }
    EXPECT_EQ(runSync(assets_.uploadAssetIfUnsynced(client, QStringLiteral("at.png"))),
              AssetUpload::synced);
    EXPECT_EQ(runSync(assets_.uploadAssetIfUnsynced(client, QStringLiteral("over.png"))),
              AssetUpload::keptOnDevice);
    EXPECT_EQ(client.uploads.size(), 1);
    // Forgotten for another provider, the marks stay; for this one, the asset is sent.
    assets_.forgetKeptAssets(QStringLiteral("microsoft"));
    EXPECT_TRUE(assets_.isAssetKeptOnDevice(QStringLiteral("over.png"), QStringLiteral("google")));
    assets_.forgetKeptAssets(QStringLiteral("google"));
    // A different asset is checked here, since forgetting covers the kept marks of all assets for
    // that provider.
    EXPECT_FALSE(assets_.isAssetKeptOnDevice(QStringLiteral("over.pdf"), QStringLiteral("google")));
    // With its mark gone the asset is weighed again, and at 10 bytes it goes up as the second
    // upload.
    EXPECT_EQ(runSync(assets_.uploadAssetIfUnsynced(client, QStringLiteral("over.png"))),
              AssetUpload::synced);
    EXPECT_EQ(client.uploads.size(), 2);

    // A failed upload writes no marker.
    runSync(assets_.writeAsset(QStringLiteral("p.png"), "png"));
    client.fail = true;
    // The client's error reaches the caller unchanged. With neither marker written, the asset
    // still counts as not sent.
    EXPECT_THROW(runSync(assets_.uploadAssetIfUnsynced(client, QStringLiteral("p.png"))),
                 CloudError);
    EXPECT_FALSE(assets_.isAssetSynced(QStringLiteral("p.png"), QStringLiteral("google")));
    EXPECT_FALSE(assets_.isAssetKeptOnDevice(QStringLiteral("p.png"), QStringLiteral("google")));
    assets_.deleteSyncedMarker(QStringLiteral("at.png"), QStringLiteral("google"));
    EXPECT_FALSE(assets_.isAssetSynced(QStringLiteral("at.png"), QStringLiteral("google")));
}

TEST(Elements, OfAllPagesComeInPageOrder) {
    BoardDocument d;
    auto shape = [](const char* id) {
        auto e = std::make_shared<ShapeElement>();
        e->id = QString::fromLatin1(id);
        return e;
    };
    // The first page's elements sit in the document itself and the further pages in `pages`. The
    // second of those is empty and must add nothing between "c" and "d".
    d.elements = {shape("a")};
    d.pages = {BoardPage{{}, {shape("b"), shape("c")}}, BoardPage{}, BoardPage{{}, {shape("d")}}};
    QStringList ids;
    for (const ElementPtr& e : elementsOfAllPages(d)) {
        ids << e->id;
    }
    EXPECT_EQ(ids, (QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}));
}

}  // namespace
}  // namespace velnor
