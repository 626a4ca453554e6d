// Runs against the real secret store and real files in a temporary data folder.
#include "store/board_session.h"

#include "editor/board_controller.h"
#include "editor/picture_regions.h"

#include "base/detach.h"
#include "base/error_sink.h"
#include "base/translation.h"
#include "editor/board_pictures.h"
#include "model/board_json.h"
#include "platform/pdf_document_cache.h"
#include "render/board_painter.h"
#include "render/geometry.h"
#include "store/secret_stores.h"
#include "support/captured_errors.h"
#include "support/editor_fixture.h"
#include "support/held_workers.h"
#include "support/manual_time.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/test_pdf.h"
#include "support/work_left.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::runSync;
using test::runUntil;
using test::writeFile;

// The PDF page number follows the PDF name: an element given a PDF points at its page 0, and one
// without leaves both fields empty. The element covers 10 by 10 units from the origin, so its
// centre is at (5, 5) unless a test moves or resizes it.
std::shared_ptr<ImageElement> picture(const char* id, const char* asset,
                                      std::optional<QString> pdf = std::nullopt) {
    return std::make_shared<ImageElement>(QString::fromLatin1(id), 0, 0, 10, 10,
                                          QString::fromLatin1(asset), QString(), 1, 1, false, 0,
                                          pdf, pdf ? std::optional<int>(0) : std::nullopt);
}

// The members are built in the order they are declared, and later ones are built from earlier
// ones: folder_ reads data_, cipher_ takes secrets_ and timers_, and both stores take cipher_ and
// folder_. Destruction runs the other way, so the temporary folder outlives the stores that write
// into it. Reordering the fields breaks both.
class SessionTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    void SetUp() override {
        runSync(cipher_.ensureCipherReady());  // later encryptions then never suspend
        // Stands in for the real renderer and doubles as the probe of a save: it counts the pass,
        // runs what a test wants to happen in the middle of it, and returns the number of strokes
        // as text. A thumbnail that decrypts to "1" therefore came from a document with one
        // stroke.
        hooks_.renderThumbnail = [this](
                                     const BoardDocument& d,
                                     const QHash<QString, QImage>&) -> std::optional<QByteArray> {
            ++passes_;
            if (duringPass_) {
                // The exchange empties the field before the call, so the action runs once. An
                // action that draws causes a further pass, and that pass must not draw again, or
                // the save loop would find new changes without end.
                std::exchange(duringPass_, nullptr)();
            }
            // No bytes for an empty page is the answer that makes the save delete a thumbnail
            // already on disk.
            if (d.strokes.isEmpty() && d.elements.isEmpty()) {
                return std::nullopt;
            }
            return QByteArray::number(d.strokes.size());
        };
        // Reads the flag at the time of the call, so a test can sign in or out while a session is
        // open.
        hooks_.mayAutoSync = [this] { return cloudActive_; };
        // The id is recorded before the failure is thrown, so uploads_ counts attempts and not
        // successes. Tests of the retry rely on this: a failed try still makes the list one
        // longer.
        hooks_.uploadBoard = [this](QString id) -> QCoro::Task<> {
            uploads_.append(id);
            if (failUploads_) {
                throw std::runtime_error("offline");
            }
            co_return;
        };
    }
    void TearDown() override {
        runSync(cipher_.idle());
        // The key entry lives in the real secret store, outside the temporary folder, so it would
        // stay behind after the run if it were not removed here. The cipher is left to finish
        // first.
        runSync(secrets_.real().remove(test::kKeyEntry));
    }

    // Sessions opened here share the fixture's one controller, so what a test does through
    // controller_ or draw() reaches the session opened last. A test that needs two boards side by
    // side makes a controller of its own for the second.
    std::shared_ptr<BoardSession> open(const QString& id = QStringLiteral("b1")) {
        auto session =
            BoardSession::create(sharedController_, boards_, assets_, id, hooks_, clock_, timers_);
        runSync(session->loadBoardSession());
        // A weak reference, so that settle() can watch the session without keeping it alive; some
        // tests need it to be destroyed when they let go of it.
        sessions_.push_back(session);
        return session;
    }
    // A loaded session over stores and a controller of its own, which a test may end
    // before the session. No hooks: the thumbnail is rendered as the app renders it, on a
    // worker.
    struct OwnSession {
        // Fields are destroyed from the last to the first, so left alone the session goes first
        // and the stores last. A test that wants the stores to go earlier resets them itself.
        std::unique_ptr<BoardStore> boards;
        std::unique_ptr<AssetStore> assets;
        std::shared_ptr<BoardController> controller;
        std::shared_ptr<BoardSession> session;
    };
    OwnSession openOwn(const QString& id) {
        OwnSession own;
        own.boards = std::make_unique<BoardStore>(QStringLiteral("Velnor"), cipher_, folder_);
        own.assets = std::make_unique<AssetStore>(QStringLiteral("Velnor"), cipher_, folder_);
        own.controller =
            std::make_shared<BoardController>(EditorEnvironment{clock_, timers_, settings_});
        // The session is given the objects the pointers own, not the pointers. Returning the
        // struct moves the pointers and leaves the stores where they are, so what the session
        // refers to stays valid until a test resets them.
        own.session =
            BoardSession::create(own.controller, *own.boards, *own.assets, id, {}, clock_, timers_);
        runSync(own.session->loadBoardSession());
        return own;
    }
    void draw(const char* id) { test::commitStroke(controller_, test::stroke(id)); }
    QString boardFile(const QString& id = QStringLiteral("b1")) { return boards_.boardFile(id); }
    QString thumb() { return boards_.thumbnailFile(QStringLiteral("b1")); }
    // Time passes, and the event loop runs until the saves it started have come back from
    // their workers.
    void advance(std::chrono::milliseconds ms) {
        // The timers fire first and the workers are waited for afterwards, with the clock standing
        // still. A delay that starts when a save ends is thus counted from the end of the step in
        // which that save ran.
        timers_.advance(ms);
        settle();
    }
    // Waits for saves, not for uploads: a session whose upload is still running counts as settled.
    // A session that no longer exists counts as settled too, since its weak reference locks to
    // null.
    void settle() {
        runUntil([this] {
            return std::none_of(sessions_.begin(), sessions_.end(), [](const auto& weak) {
                const auto session = weak.lock();
                return session && session->saving();
            });
        });
    }

    QTemporaryDir data_;
    // The test's name is part of the service name, so tests running at the same time in separate
    // processes do not read or remove each other's key.
    test::CountingStore secrets_{
        test::testSecureStorageService() + QStringLiteral("-session-") +
        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    BoardCipher cipher_{secrets_, timers_, {std::chrono::hours(1), [] { return false; }}};
    // A function and not a path, so the folder is asked for when it is called. It must be declared
    // before the two stores, whose initialisers take it.
    std::function<QString()> folder_ = [this] { return data_.path(); };
    BoardStore boards_{QStringLiteral("Velnor"), cipher_, folder_};
    AssetStore assets_{QStringLiteral("Velnor"), cipher_, folder_};
    BoardSession::Hooks hooks_;
    // Calls of the fixture's thumbnail hook, which the tests read as the number of save passes. It
    // stays at zero for sessions that are given another renderer.
    int passes_ = 0;
    // Run once in the middle of the next pass, on the state the save has at that moment, then
    // cleared by the hook.
    std::function<void()> duringPass_;
    bool cloudActive_ = false;
    bool failUploads_ = false;
    QStringList uploads_;
    std::vector<std::weak_ptr<BoardSession>> sessions_;
};

TEST_F(SessionTest, ABurstOfChangesIsOneSaveAndAChangeDuringASaveIsAnother) {
    auto session = open();
    // Ten strokes 80 ms apart take 800 ms, and each restarts the autosave delay, so no pass may
    // have begun when the loop ends. The 900 ms of quiet that follow are enough for one.
    for (int i = 0; i < 10; ++i) {
        draw("s");
        advance(80ms);
        EXPECT_FALSE(session->saved.value());
    }
    EXPECT_EQ(passes_, 0);
    advance(900ms);
    EXPECT_EQ(passes_, 1);
    EXPECT_TRUE(session->saved.value());
    EXPECT_EQ(boardFromJson(*runSync(cipher_.decryptBlob(readFile(boardFile())))).title,
              QStringLiteral("بدون عنوان"));

    // The count goes from 1 to 3: pass 2 writes "x" and draws "late" while it runs, and pass 3
    // writes "late". Without the third pass the board would be called saved while a stroke was
    // missing from its file.
    duringPass_ = [this] { draw("late"); };
    draw("x");
    advance(900ms);
    EXPECT_EQ(passes_, 3) << "the change during the save is written by a second pass";
    EXPECT_TRUE(session->saved.value());
    EXPECT_FALSE(session->dirty());

    // A flush asked for during a save waits for it and writes nothing more.
    duringPass_ = [session] { detach(session->autosaveLoop()); };
    draw("y");
    advance(900ms);
    // Gives a superfluous pass time to show itself. Three passes came before, "y" makes the
    // fourth, and the flush that waited must not add a fifth.
    advance(100ms);
    EXPECT_EQ(passes_, 4);
}

// Drawing without a pause: the debounce alone would never save.
TEST_F(SessionTest, ChangesWithoutAPauseAreSavedAtMostFourSecondsApart) {
    int drawn = 0;
    QList<std::pair<std::int64_t, int>> saves;  // when each pass began, and what it held
    // Replaced before open(), which hands the hooks to the session. It records the clock and the
    // stroke count as a pass begins, so the times checked below are those of the passes and not of
    // the finished writes.
    hooks_.renderThumbnail = [&](const BoardDocument& d, const QHash<QString, QImage>&) {
        saves.append({clock_.monotonicMillis(), int(d.strokes.size())});
        return std::optional<QByteArray>(QByteArrayLiteral("thumb"));
    };
    auto session = open();
    const std::int64_t start = clock_.monotonicMillis();
    // Forty strokes at 500 ms make 20 s without a longer pause. With at most 4 s between saves, at
    // least four passes must fall within that time.
    for (int i = 0; i < 40; ++i) {
        draw("s");
        ++drawn;
        advance(500ms);
    }
    ASSERT_GE(saves.size(), 4);
    std::int64_t last = start;
    for (const auto& [at, strokes] : saves) {
        EXPECT_LE(at - last, 4000) << "a save at most 4 s after the last";
        // A stroke every 500 ms from the start: those drawn before the pass began.
        EXPECT_EQ(strokes, (at - start + 499) / 500) << "every stroke drawn before it began";
        last = at;
    }
    // The loop compares neighbouring saves and so says nothing of the time after the last one;
    // this closes that gap.
    EXPECT_LE(clock_.monotonicMillis() - last, 4000);
    advance(900ms);
    EXPECT_TRUE(session->saved.value());
    EXPECT_EQ(saves.last().second, drawn);
}

TEST_F(SessionTest, TheThumbnailFollowsTheFirstPageOnly) {
    auto session = open();
    draw("a");
    EXPECT_TRUE(runSync(session->autosaveLoop()));
    EXPECT_EQ(runSync(cipher_.decryptBlob(readFile(thumb()))), QByteArray("1"));

    // Each new page becomes the current one, so the stroke below lands on page 3 while page 1
    // keeps its single stroke.
    controller_.addPageAfterCurrent();
    controller_.addPageAfterCurrent();
    draw("on page 3");
    EXPECT_TRUE(runSync(session->autosaveLoop()));
    EXPECT_EQ(runSync(cipher_.decryptBlob(readFile(thumb()))), QByteArray("1")) << "untouched";

    controller_.selectPage(0);
    // Changes the page's list directly, which is why the save is asked for by hand on the next
    // line. A stroke committed through the controller marks the board as changed by itself.
    strokeListClear(controller_.currentPageStrokes());
    session->scheduleAutosave();
    EXPECT_TRUE(runSync(session->autosaveLoop()));
    EXPECT_FALSE(QFileInfo::exists(thumb())) << "an empty first page deletes the thumbnail";
}

// A thumbnail is a picture of the board, not the board: one that cannot be drawn (content
// whose bounds overflow) or written (a folder in the way of its file or of its temporary)
// keeps what was there, says why in the log, and the save still counts and syncs.
TEST_F(SessionTest, AThumbnailThatCannotBeMadeKeepsTheOldOneAndTheSaveCounts) {
    using Step = std::function<void(BoardController&, const QString& thumbnail)>;
    // Builds a step that puts a non-empty folder in the way. With the suffix ".tmp" the folder
    // stands beside the thumbnail, which stays in place. With an empty suffix it takes the
    // thumbnail's own path, so the file there has to be removed first.
    const auto blockWith = [](const char* suffix) {
        return [suffix](BoardController& c, const QString& thumbnail) {
            const QString blocker = thumbnail + QLatin1String(suffix);
            if (blocker == thumbnail) {
                QFile::remove(thumbnail);
            }
            writeFile(QDir(blocker).filePath(u"inside.txt"_qs), "in the way");
            // The added stroke changes both the board and its picture, so the save has something
            // to write and would replace the thumbnail if it could.
            test::commitStroke(c, test::line(u"more"_qs, {0, 0}, {300, 80}, 4));
        };
    };
    const auto unblock = [](const char* suffix) {
        return [suffix](BoardController& c, const QString& thumbnail) {
            QDir(thumbnail + QLatin1String(suffix)).removeRecursively();
            // Takes back the stroke that blockWith() committed, which is also the latest step in
            // the controller's history.
            c.undo();
        };
    };
    const struct {
        const char* name;
        Step spoil;
        Step mend;
    } cases[] = {
        {"ink too far apart to draw",
         [](BoardController& c, const QString&) {
             // Both ends are valid doubles, but the width between them is 2e308, above the largest
             // double of about 1.8e308. The bounds overflow to infinity although no single
             // coordinate does.
             test::commitStroke(c, test::line(u"far"_qs, {-1e308, 0}, {1e308, 0}, 2));
         },
         [](BoardController& c, const QString&) { c.undo(); }},
        {"pictures too far apart to draw",
         [](BoardController& c, const QString&) {
             auto left = picture("el_l", "l.png");
             auto right = picture("el_r", "r.png");
             // The same overflow reached through positions: from -1e308 to 1e308 no finite width
             // can hold both pictures.
             left->x = -1e308;
             right->x = 1e308;
             c.currentPageElements() = {left, right};
         },
         [](BoardController& c, const QString&) { c.currentPageElements().clear(); }},
        {"a folder where the thumbnail goes", blockWith(""), unblock("")},
        {"a folder where its temporary goes", blockWith(".tmp"), unblock(".tmp")},
    };
    // What the thumbnail's path holds: a file's bytes, or a folder that was put there.
    const auto heldAt = [](const QString& path) {
        // A folder has no bytes to compare, so a fixed text stands for it. The comparison before
        // and after the save then works the same way in all four cases.
        return QFileInfo(path).isDir() ? QByteArray("a folder") : readFile(path);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index within the table gives each case its own board, b_0 to b_3, so the files and
        // folders of one case do not disturb the next.
        const QString id = u"b_"_qs + QString::number(&c - cases);
        const QString thumbnail = boards_.thumbnailFile(id);
        auto controller =
            std::make_shared<BoardController>(EditorEnvironment{clock_, timers_, settings_});
        // A copy, so that removing the renderer here leaves the fixture's hooks as they were. The
        // sync hooks stay, because each case also checks the upload.
        BoardSession::Hooks hooks = hooks_;
        hooks.renderThumbnail = nullptr;  // drawn as the app draws it, on a worker
        auto session =
            BoardSession::create(controller, boards_, assets_, id, hooks, clock_, timers_);
        sessions_.push_back(session);
        QList<BoardSession::SaveFailure> told;
        session->onSaveFailed = [&](BoardSession::SaveFailure f) { told.append(f); };
        runSync(session->loadBoardSession());
        test::commitStroke(*controller, test::line(u"a"_qs, {0, 0}, {100, 50}, 4));
        ASSERT_TRUE(runSync(session->autosaveLoop()));
        // There must be a real picture on disk first, or the check that the old one is kept would
        // prove nothing.
        ASSERT_FALSE(QImage::fromData(*runSync(cipher_.decryptBlob(readFile(thumbnail)))).isNull());

        // Sync is switched on after the first save, so the pending sync and the one upload found
        // below belong to the save whose thumbnail failed.
        cloudActive_ = true;
        uploads_.clear();
        c.spoil(*controller, thumbnail);
        // Read after the spoiling step, because one of the cases itself replaces the thumbnail
        // with a folder. What has to survive is what the failing save found there.
        const QByteArray before = heldAt(thumbnail);
        const QByteArray boardBefore = readFile(boardFile(id));
        const test::CapturedErrors errors;
        session->scheduleAutosave();
        EXPECT_TRUE(runSync(session->autosaveLoop())) << "the save counts";
        EXPECT_TRUE(session->saved.value());
        EXPECT_FALSE(session->dirty());
        EXPECT_TRUE(told.isEmpty());
        EXPECT_NE(readFile(boardFile(id)), boardBefore) << "the board itself is written";
        EXPECT_EQ(heldAt(thumbnail), before) << "the old one stays, byte for byte";
        // Asks for a file and not for mere existence, since in the last case a folder at that very
        // path is the obstacle.
        EXPECT_FALSE(QFileInfo(thumbnail + u".tmp"_qs).isFile());
        const QStringList logged = errors.messages();
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                                [&](const QString& m) { return m.contains(id); }))
            << "the reason is logged: " << logged.join(u" | "_qs).toStdString();
        EXPECT_TRUE(session->syncPending());
        advance(session->autoSyncDelay);
        EXPECT_EQ(uploads_, QStringList{id}) << "and the board syncs";

        c.mend(*controller, thumbnail);
        // Some of the mending steps edit the page's list directly, so the save is asked for
        // explicitly to cover them all.
        session->scheduleAutosave();
        EXPECT_TRUE(runSync(session->autosaveLoop()));
        EXPECT_TRUE(session->saved.value());
        EXPECT_FALSE(QImage::fromData(*runSync(cipher_.decryptBlob(readFile(thumbnail)))).isNull())
            << "written again";
        EXPECT_NE(heldAt(thumbnail), before);
        session->disposeBoardSession();
        cloudActive_ = false;
    }
}

// A final save or an export may still hold the controller after its screen's session is
// disposed and gone: the PDF pages it shows are still read from their files.
TEST_F(SessionTest, AssetsStayReadableThroughTheControllerAfterItsSessionIsGone) {
    QTemporaryDir source;
    runSync(assets_.writeAsset(u"doc.pdf"_qs,
                               readFile(test::writeTestPdf(source.filePath(u"d.pdf"_qs)))));
    const auto page = picture("el_1", "doc.p1.png", u"doc.pdf"_qs);
    page->width = 400;
    page->height = 200;
    // Disposing a session and destroying it are separate events. The reader the session gave the
    // controller has to work after either, so both are tried on the same controller.
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "session released" : "session still held");
        auto session = open();
        session->disposeBoardSession();
        if (released) {
            session.reset();
        }
        // The region is the whole page, and the point sampled below, three quarters across and
        // halfway down, is where the test PDF is red. A blank or placeholder image would fail
        // there.
        const std::optional<QImage> drawn =
            runSync(renderPdfPageRegion(controller_, *page, QRectF(0, 0, 1, 1)));
        ASSERT_TRUE(drawn && !drawn->isNull()) << "drawn from the PDF file";
        EXPECT_EQ(drawn->pixelColor(drawn->width() * 3 / 4, drawn->height() / 2), QColor(Qt::red));
    }

    // Once the stores are gone the reader finds nothing rather than reaching for them.
    auto boards = std::make_unique<BoardStore>(u"Velnor"_qs, cipher_, folder_);
    auto assets = std::make_unique<AssetStore>(u"Velnor"_qs, cipher_, folder_);
    auto session = BoardSession::create(sharedController_, *boards, *assets, u"b1"_qs, hooks_,
                                        clock_, timers_);
    runSync(session->loadBoardSession());
    session->disposeBoardSession();
    // The order is the point: session first, then the stores. The controller still holds the
    // reader, which by now has outlived everything it read from and must answer with nothing.
    session.reset();
    assets.reset();
    boards.reset();
    ASSERT_TRUE(controller_.assetReader());
    EXPECT_EQ(runSync(controller_.assetReader()(u"doc.pdf"_qs)), std::nullopt);
}

TEST_F(SessionTest, CropReplacedPicturesGoUnlessAnotherBoardUsesThem) {
    // A second board on disk that uses shared.png. It is saved before the session opens, so the
    // sweep finds it when it asks which pictures other boards need.
    BoardDocument other;
    other.id = QStringLiteral("b2");
    other.modifiedAt = 1;
    other.elements = {picture("el_o", "shared.png")};
    runSync(boards_.saveBoard(other));
    runSync(assets_.writeAsset(QStringLiteral("old.png"), "old"));
    runSync(assets_.writeAsset(QStringLiteral("shared.png"), "shared"));

    auto session = open();
    controller_.currentPageElements() = {picture("el_1", "new.png")};
    // Both names are touched and neither is on the page any more, so both are up for deletion by
    // the next save. The bytes passed for old.png are what a later save can write it from once its
    // file is gone.
    controller_.touchAsset(QStringLiteral("old.png"), QByteArray("old"));
    controller_.touchAsset(QStringLiteral("shared.png"));
    session->scheduleAutosave();
    EXPECT_TRUE(runSync(session->autosaveLoop()));
    EXPECT_EQ(assets_.assetPathIfExists(QStringLiteral("old.png")), std::nullopt);
    EXPECT_TRUE(assets_.assetPathIfExists(QStringLiteral("shared.png")));

    // Undo brings the old picture back: the next save writes its file from memory.
    controller_.currentPageElements() = {picture("el_1", "old.png")};
    session->scheduleAutosave();
    EXPECT_TRUE(runSync(session->autosaveLoop()));
    EXPECT_EQ(runSync(assets_.readAsset(QStringLiteral("old.png"))), QByteArray("old"));
}

TEST_F(SessionTest, AnUnusedPdfIsPutAsideComesBackAndGoesForGoodOnClose) {
    runSync(assets_.writeAsset(QStringLiteral("doc.pdf"), "%PDF-1.4"));
    const QString pdf = assets_.assetFile(QStringLiteral("doc.pdf"));
    auto session = open();
    const ElementPtr page = picture("el_1", "doc.p1.png", QStringLiteral("doc.pdf"));
    controller_.currentPageElements() = {page};
    session->scheduleAutosave();
    runSync(session->autosaveLoop());

    // With its last page gone from the board the PDF is renamed rather than deleted, because an
    // undo may still bring the page back. The file keeps its contents under the .trashed name.
    controller_.currentPageElements().clear();
    session->scheduleAutosave();
    runSync(session->autosaveLoop());
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(QFileInfo::exists(pdf + QStringLiteral(".trashed")));

    controller_.currentPageElements() = {page};
    session->scheduleAutosave();
    runSync(session->autosaveLoop());
    EXPECT_TRUE(QFileInfo::exists(pdf)) << "undo and save bring it back";

    controller_.currentPageElements().clear();
    session->scheduleAutosave();
    runSync(session->autosaveLoop());
    // Closing ends the history an undo could use, so the file put aside by the save just before is
    // deleted for good.
    session->disposeBoardSession();
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_FALSE(QFileInfo::exists(pdf + QStringLiteral(".trashed")));
}

TEST_F(SessionTest, APdfPutAsideWhileItsRasterIsMadeDropsTheRaster) {
    QTemporaryDir source;
    const QByteArray bytes = readFile(test::writeTestPdf(source.filePath(QStringLiteral("d.pdf"))));
    runSync(assets_.writeAsset(QStringLiteral("doc.pdf"), bytes));
    const QString pdf = assets_.assetFile(QStringLiteral("doc.pdf"));
    auto session = open();
    const auto page = picture("el_1", "doc.p1.png", QStringLiteral("doc.pdf"));
    page->width = 400;
    page->height = 200;
    const QByteArray preview = test::pngBytes(40, 20, Qt::white);
    // Gives the page's preview its bytes in memory; no file of that name was written, unlike the
    // PDF itself.
    runSync(controller_.cacheImageAsset(QStringLiteral("doc.p1.png"), preview));
    controller_.currentPageElements() = {page};
    session->scheduleAutosave();
    runSync(session->autosaveLoop());

    // The PDF worker is held, so the raster waits in its queue when the file goes aside.
    QSemaphore started, gate;
    // Both semaphores start empty. The job reports that it has begun and then blocks, and waiting
    // for that report makes sure the worker is taken before the raster is queued.
    pdfRenderPool().start([&] {
        started.release();
        gate.acquire();
    });
    started.acquire();
    controller_.setView(QPointF(0, 0), 2);
    controller_.pictures().schedulePdfRaster(*page, QRectF(0, 0, 400, 300));
    timers_.advance(220ms);
    // The document must already be open when the file goes aside, as that is the situation tested:
    // the save has to close it although a raster of it is waiting.
    runUntil([&] { return pdfDocumentCache().isOpen(pdf); });
    // Proves that the raster is queued and unfinished. Rasters are filed under the element's id
    // and not under the name of the PDF.
    ASSERT_TRUE(controller_.pictures().cache().pdfRastersInFlight.contains(QStringLiteral("el_1")));

    controller_.currentPageElements().clear();
    session->scheduleAutosave();
    runSync(session->autosaveLoop());
    EXPECT_FALSE(pdfDocumentCache().isOpen(pdf));
    EXPECT_TRUE(QFileInfo::exists(pdf + QStringLiteral(".trashed")));
    // The job waits on semaphores that live in this function, so it has to be released before the
    // test returns.
    gate.release();
    // The raster's return is visible by its leaving the set of those in flight. After that, the
    // cache must not hold a result for a page that has been removed.
    runUntil([&] { return controller_.pictures().cache().pdfRastersInFlight.isEmpty(); });
    EXPECT_FALSE(controller_.pictures().cache().pdfRasters.contains(QStringLiteral("el_1")));
}

TEST_F(SessionTest, CopiedPicturesSurviveTheSweep) {
    runSync(assets_.writeAsset(QStringLiteral("old.png"), "old"));
    auto session = open();
    // The clipboard is the one place that still uses old.png: no page of this board and no stored
    // board names it. The sweep must count the clipboard as a user, or a later paste would find no
    // file.
    settings_.clipboard.elements = {picture("el_c", "old.png")};
    controller_.touchAsset(QStringLiteral("old.png"));
    session->scheduleAutosave();
    EXPECT_TRUE(runSync(session->autosaveLoop()));
    EXPECT_TRUE(assets_.assetPathIfExists(QStringLiteral("old.png")));
}

// The colour at the centre of `image` as the board paints it from `images`.
QColor paintedCentre(const ImageElement& image, const BoardImageCache& images) {
    QImage canvas(40, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    paintImageElement(painter, image, images, Paper{}, 1, true);
    // The painter must be finished with the image before its pixels are read.
    painter.end();
    return canvas.pixelColor(elementRect(image).center().toPoint());
}

TEST_F(SessionTest, APictureCopiedInOneBoardShowsAtOnceInTheNextAndItsSaveWritesTheFile) {
    const QByteArray png = test::pngBytes(30, 20, Qt::red);
    runSync(assets_.writeAsset(QStringLiteral("pic.png"), png));
    auto a = open(QStringLiteral("a"));
    controller_.currentPageElements() = {picture("el_1", "pic.png")};
    // Brings the picture into memory before it is copied, so the copy can carry it. The file is
    // removed further down and cannot be read again.
    runSync(a->loadPagePictures());
    controller_.setSelection({}, {QStringLiteral("el_1")});
    controller_.copySelection();
    controller_.deleteSelection();
    a->scheduleAutosave();
    ASSERT_TRUE(runSync(a->autosaveLoop()));
    a->disposeBoardSession();
    // The removal succeeds only if the file was there, so this also shows that the save after the
    // deletion spared a copied picture.
    ASSERT_TRUE(QFile::remove(assets_.assetFile(QStringLiteral("pic.png"))));  // lost meanwhile

    // A separate controller that shares nothing with the first but the clock, the timers and
    // settings_. The clipboard lives in the settings, which is how the copied picture gets from
    // one board to the other.
    auto other = std::make_shared<BoardController>(EditorEnvironment{clock_, timers_, settings_});
    auto b =
        BoardSession::create(other, boards_, assets_, QStringLiteral("b"), hooks_, clock_, timers_);
    runSync(b->loadBoardSession());
    sessions_.push_back(b);
    other->pasteClipboard();
    const auto* pasted = elementAs<ImageElement>(other->currentPageElements().value(0).get());
    ASSERT_TRUE(pasted);
    // Checked before any load or save on this board. With the file gone, the red can only come
    // from what the paste brought along.
    EXPECT_EQ(paintedCentre(*pasted, other->pictures().cache()), QColor(Qt::red))
        << "the picture, not the placeholder";
    b->scheduleAutosave();
    ASSERT_TRUE(runSync(b->autosaveLoop()));
    EXPECT_EQ(runSync(assets_.readAsset(QStringLiteral("pic.png"))), png);
    b->disposeBoardSession();
}

TEST_F(SessionTest, ACopiedPdfPageKeepsItsPdfThroughTheCloseOfItsBoard) {
    runSync(assets_.writeAsset(QStringLiteral("doc.pdf"), "%PDF-1.4"));
    const QString pdf = assets_.assetFile(QStringLiteral("doc.pdf"));
    auto session = open();
    controller_.currentPageElements() = {picture("el_1", "doc.p1.png", QStringLiteral("doc.pdf"))};
    session->scheduleAutosave();
    runSync(session->autosaveLoop());
    controller_.setSelection({}, {QStringLiteral("el_1")});
    controller_.deleteSelection();
    session->scheduleAutosave();
    runSync(session->autosaveLoop());
    // The PDF is already put aside when the next part begins, so the close has to bring it back
    // and not merely leave it alone.
    ASSERT_TRUE(QFileInfo::exists(pdf + QStringLiteral(".trashed")));

    // Undo puts the page back without a save, so on disk the PDF still carries its .trashed name
    // while the page is copied and deleted again.
    controller_.undo();
    controller_.setSelection({}, {QStringLiteral("el_1")});
    controller_.copySelection();
    controller_.deleteSelection();
    // Closing deletes what was put aside unless something still needs it. Here the clipboard does,
    // so the file must return to its own name.
    session->disposeBoardSession();  // before the next save
    EXPECT_TRUE(QFileInfo::exists(pdf)) << "the copy may still be pasted";
}

TEST_F(SessionTest, AReceivedPictureNamedWithAPathResolvesToNothingAndPaintsThePlaceholder) {
    // A real red picture lies where the path leads, so a reader that followed the path would
    // succeed and be noticed. If nothing were there, the test would pass for the wrong reason.
    writeFile(data_.filePath(QStringLiteral("x.png")),
              test::pngBytes(30, 20, Qt::red));  // where "../x.png" points
    auto session = open();
    controller_.mergeReceivedContent({}, {picture("el_r", "../x.png")});
    const auto* merged = elementAs<ImageElement>(controller_.currentPageElements().value(0).get());
    ASSERT_TRUE(merged);
    // The name is kept as it was received; the refusal comes when the asset is looked up.
    EXPECT_EQ(merged->assetName, QStringLiteral("../x.png"));
    ASSERT_TRUE(controller_.assetReader());
    EXPECT_EQ(runSync(controller_.assetReader()(merged->assetName)), std::nullopt);
    // An empty cache gives the placeholder, so equal colours mean the received picture was painted
    // as one that is not there.
    EXPECT_EQ(paintedCentre(*merged, controller_.pictures().cache()),
              paintedCentre(*merged, BoardImageCache{}));
    EXPECT_NE(paintedCentre(*merged, controller_.pictures().cache()), QColor(Qt::red));
}

// The size fields repeat the size of the PNG made here, 30 by 20. An image with a PDF gets page 2,
// a value other than the usual 0, so a test can tell that the number was carried over.
PreparedImage preparedPng(const char* asset, QColor colour,
                          std::optional<QString> pdf = std::nullopt) {
    PreparedImage image;
    image.assetName = QString::fromLatin1(asset);
    image.bytes = test::pngBytes(30, 20, colour);
    image.pixelWidth = 30;
    image.pixelHeight = 20;
    image.label = image.assetName;
    image.pdfAsset = pdf;
    image.pdfPage = pdf ? std::optional<int>(2) : std::nullopt;
    return image;
}

TEST_F(SessionTest, InsertedPicturesAreWrittenEncryptedBeforeAnyElementNamesThem) {
    auto session = open();
    controller_.setViewport({1600, 900});
    const QList<PreparedImage> images = {preparedPng("img_1.png", Qt::red),
                                         preparedPng("pdf_1_2.png", Qt::blue, u"doc.pdf"_qs)};
    int checked = 0;
    // Looks at the disk at the very moment the elements appear, which a check after the call could
    // not do. Changes that come while the page is still empty are passed over.
    QObject::connect(&controller_, &Notifier::changed, [&] {
        if (controller_.currentPageElements().isEmpty()) {
            return;
        }
        ++checked;
        for (const PreparedImage& image : images) {
            const QByteArray stored = readFile(assets_.assetFile(image.assetName));
            EXPECT_FALSE(stored.isEmpty()) << image.assetName.toStdString();
            // The file differs from the PNG's plain bytes, while reading it back through the store
            // further down gives exactly those bytes.
            EXPECT_NE(stored, image.bytes) << "encrypted";
        }
    });
    runSync(session->insertImages(images));
    // A single notification with elements present means both pictures were placed in one step,
    // after both files were written.
    EXPECT_EQ(checked, 1);
    ASSERT_EQ(controller_.currentPageElements().size(), 2);
    EXPECT_EQ(runSync(assets_.readAsset(u"img_1.png"_qs)), images[0].bytes);
    EXPECT_TRUE(session->pdfAssets.contains(u"doc.pdf"_qs));
    const auto* page = elementAs<ImageElement>(controller_.currentPageElements().at(1).get());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pdfAsset, u"doc.pdf"_qs);
    EXPECT_EQ(page->pdfPage, 2);
}

TEST_F(SessionTest, AFailedPictureWritePlacesNothing) {
    auto session = open();
    // The second of the two pictures cannot be written because a folder has its name. The first
    // one must not be placed either, and no undo step may be left behind.
    ASSERT_TRUE(QDir().mkpath(assets_.assetFile(u"b.png"_qs)));  // a folder in its place
    EXPECT_THROW(runSync(session->insertImages(
                     {preparedPng("a.png", Qt::red), preparedPng("b.png", Qt::blue)})),
                 std::exception);
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());
    EXPECT_TRUE(controller_.pictures().cache().previewImages.isEmpty());
    EXPECT_EQ(controller_.undoCount(), 0);
}

TEST_F(SessionTest, PagePicturesDecodeOnceEachSkippingWhatGivesNothing) {
    runSync(assets_.writeAsset(u"a.png"_qs, test::pngBytes(30, 20, Qt::red)));
    runSync(assets_.writeAsset(u"b.png"_qs, test::pngBytes(30, 20, Qt::blue)));
    runSync(assets_.writeAsset(u"c.png"_qs, test::pngBytes(30, 20, Qt::green)));
    runSync(assets_.writeAsset(u"late.png"_qs, test::pngBytes(30, 20, Qt::green)));
    runSync(assets_.writeAsset(u"junk.png"_qs, "no picture"));
    auto session = open();
    std::vector<std::unique_ptr<EditorPage>> pages;
    // Six elements, two of which lead to a decode: a.png, which e5 names again, and b.png. The
    // others are a missing file, bytes that are no picture, and a name with a path in it.
    pages.push_back(controller_.newEditorPage(
        {}, {picture("e1", "a.png"), picture("e2", "missing.png"), picture("e3", "junk.png"),
             picture("e4", "../a.png"), picture("e5", "a.png"), picture("e6", "b.png")}));
    pages.push_back(controller_.newEditorPage({}, {picture("e7", "c.png")}));
    pages.push_back(controller_.newEditorPage({test::stroke("s")}));
    controller_.replacePages(std::move(pages), 0);

    int notified = 0;
    // Connected after the pages were replaced, so the count starts with the load itself.
    QObject::connect(&controller_, &Notifier::changed, [&] {
        if (++notified == 1) {  // added while the load runs: not visited
            // The list grows while the load is going through it. The load must keep to the
            // elements it began with, and the addition must not upset it; the page then has 7
            // elements instead of 6.
            controller_.currentPageElements().append(picture("e8", "late.png"));
        }
    });
    runSync(session->loadPagePictures());
    EXPECT_EQ(notified, 2) << "a.png once, b.png once";
    EXPECT_EQ(QSet<QString>(controller_.pictures().cache().previewImages.keyBegin(),
                            controller_.pictures().cache().previewImages.keyEnd()),
              (QSet<QString>{u"a.png"_qs, u"b.png"_qs}))
        << "the other page, the missing, undecodable and late ones stay undecoded";
    EXPECT_EQ(controller_.currentPageElements().size(), 7) << "skipped elements stay";

    // Switching pages loads the new page's pictures without being awaited.
    controller_.selectPage(1);
    runUntil([&] { return controller_.pictures().cache().previewImages.contains(u"c.png"_qs); });
    controller_.selectPage(2);
    // The count is taken after the switch to the page of strokes, so only what the explicit load
    // adds would show.
    const int before = notified;
    runSync(session->loadPagePictures());
    EXPECT_EQ(notified, before) << "a page without pictures notifies nothing";
}

TEST_F(SessionTest, TheFirstPaintAfterOpeningShowsThePicturesAndDisposeKeepsThem) {
    runSync(assets_.writeAsset(u"a.png"_qs, test::pngBytes(30, 20, Qt::red)));
    BoardDocument stored;
    stored.id = u"b1"_qs;
    stored.elements = {picture("e1", "a.png")};
    runSync(boards_.saveBoard(stored));

    auto session = open();
    // No call to loadPagePictures() comes before this, so loading the session must itself have
    // made the first page's pictures ready.
    const auto* shown = elementAs<ImageElement>(controller_.currentPageElements().value(0).get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(paintedCentre(*shown, controller_.pictures().cache()), QColor(Qt::red));

    // The final save reads the caches after the controller is gone from the screen.
    controller_.dispose();
    EXPECT_TRUE(controller_.previewImages().contains(u"a.png"_qs));
    EXPECT_TRUE(controller_.pictures().cache().assetBytes.contains(u"a.png"_qs));
}

TEST_F(SessionTest, TheSweepDeletesNothingWhileABoardCannotBeRead) {
    // A board that cannot be opened may use any picture, and there is no way to ask it. Deleting
    // on a guess could take a picture it needs, so a single unreadable board stops the sweep.
    writeFile(boardFile(QStringLiteral("broken")), "VLN1" + QByteArray(60, 'x'));
    runSync(assets_.writeAsset(QStringLiteral("old.png"), "old"));
    auto session = open();
    controller_.touchAsset(QStringLiteral("old.png"));
    session->scheduleAutosave();
    EXPECT_TRUE(runSync(session->autosaveLoop()));
    EXPECT_TRUE(assets_.assetPathIfExists(QStringLiteral("old.png")));
}

TEST_F(SessionTest, AFailedSaveStaysDirtyKeepsTheFileAndSchedulesNoSync) {
    cloudActive_ = true;
    auto session = open();
    // A folder with something in it at the board's own path cannot be replaced by the finished
    // file, so the save fails at its last step.
    QDir().mkpath(boardFile() + QStringLiteral("/blocker"));
    draw("a");
    EXPECT_FALSE(runSync(session->autosaveLoop())) << "the caller learns the save failed";
    EXPECT_TRUE(session->dirty());
    EXPECT_FALSE(session->saved.value());
    // Sync is on, so a save that had succeeded would leave one pending. Uploading after a failure
    // would send a board without the latest changes.
    EXPECT_FALSE(session->syncPending());
    EXPECT_TRUE(QFileInfo(boardFile() + QStringLiteral("/blocker")).isDir());
}

// A save that fails for a cause the user can act on names it, in the program's own words; a
// failure without one names none, and a save that succeeds forgets it.
TEST_F(SessionTest, AFailedSaveNamesItsCauseInTheUsersWords) {
    auto session = open();
    draw("a");
    ASSERT_TRUE(runSync(session->autosaveLoop()));
    // The disk runs full: the temporary file the save writes first is the full device.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), boardFile() + QStringLiteral(".tmp")));
    draw("b");
    EXPECT_FALSE(runSync(session->autosaveLoop()));
    // The category is the same for the full disk and for the folder below; only the message tells
    // them apart.
    EXPECT_EQ(session->saveFailure(), BoardSession::SaveFailure::other);
    EXPECT_EQ(session->saveFailureMessage(),
              translate(u"تعذر حفظ الملف لأن القرص ممتلئ. أفرغ بعض المساحة ثم حاول مجدداً."));
    // The text is shown to the user, so it must not carry the file's path as a system error might.
    EXPECT_FALSE(session->saveFailureMessage().contains(data_.path()));

    QFile::remove(boardFile() + QStringLiteral(".tmp"));
    QDir().mkpath(boardFile() + QStringLiteral(".tmp/blocker"));
    draw("c");
    EXPECT_FALSE(runSync(session->autosaveLoop()));
    EXPECT_EQ(session->saveFailureMessage(), QString()) << "a folder in the way names no cause";

    QDir(boardFile() + QStringLiteral(".tmp")).removeRecursively();
    // No stroke is drawn first: the changes from the two failed saves are still unsaved, and
    // asking again is enough to write them.
    EXPECT_TRUE(runSync(session->autosaveLoop()));
    EXPECT_EQ(session->saveFailure(), BoardSession::SaveFailure::none);
    EXPECT_EQ(session->saveFailureMessage(), QString());
}

// Why a board cannot be saved or read is told apart: the key that secure storage did not
// give, or the file itself.
TEST_F(SessionTest, SaveAndLoadFailuresSayWhetherTheBoardKeyWasMissing) {
    test::BrokenStore refusing;
    // A second cipher over a secret store that refuses, working in the same folder as the good
    // one. A board written with one can then be opened with the other.
    BoardCipher keyless{refusing, timers_, {std::chrono::hours(1), [] { return false; }}};
    BoardStore keylessBoards{QStringLiteral("Velnor"), keyless, folder_};
    AssetStore keylessAssets{QStringLiteral("Velnor"), keyless, folder_};
    QList<BoardSession::SaveFailure> told;
    // The sessions made here share one controller, so each is disposed before the next is opened.
    auto openWith = [&](BoardStore& boards, AssetStore& assets, const QString& id) {
        auto session =
            BoardSession::create(sharedController_, boards, assets, id, hooks_, clock_, timers_);
        session->onSaveFailed = [&](BoardSession::SaveFailure f) { told.append(f); };
        runSync(session->loadBoardSession());
        sessions_.push_back(session);
        return session;
    };

    // A new board while the keyring refuses: every save fails for the key.
    auto fresh = openWith(keylessBoards, keylessAssets, QStringLiteral("b_new"));
    // A board without a file has nothing to decrypt, so opening it works even without the key. The
    // trouble shows at the first save.
    EXPECT_FALSE(fresh->loadFailed());
    draw("a");
    advance(900ms);
    EXPECT_EQ(fresh->saveFailure(), BoardSession::SaveFailure::boardKey);
    EXPECT_EQ(told, QList<BoardSession::SaveFailure>{BoardSession::SaveFailure::boardKey});
    // Without a key nothing is written at all; the board is not put down unencrypted instead.
    EXPECT_FALSE(QFileInfo::exists(boardFile(QStringLiteral("b_new"))));
    fresh->disposeBoardSession();

    // A write that fails is another failure; a later good save clears it.
    auto blocked = openWith(boards_, assets_, QStringLiteral("b_blocked"));
    QDir().mkpath(boardFile(QStringLiteral("b_blocked")) + QStringLiteral(".tmp/blocker"));
    draw("b");
    EXPECT_FALSE(runSync(blocked->autosaveLoop()));
    EXPECT_EQ(blocked->saveFailure(), BoardSession::SaveFailure::other);
    QDir(boardFile(QStringLiteral("b_blocked")) + QStringLiteral(".tmp")).removeRecursively();
    EXPECT_TRUE(runSync(blocked->autosaveLoop()));
    EXPECT_EQ(blocked->saveFailure(), BoardSession::SaveFailure::none);
    blocked->disposeBoardSession();

    // An encrypted board that cannot be opened without the key, and one that is damaged.
    EXPECT_TRUE(QFileInfo::exists(boardFile(QStringLiteral("b_blocked"))));
    // This board was written with the working key a moment ago, so its file is whole and the key
    // is the one thing lacking.
    auto locked = openWith(keylessBoards, keylessAssets, QStringLiteral("b_blocked"));
    EXPECT_TRUE(locked->loadFailed());
    EXPECT_TRUE(locked->loadFailedForKey());
    locked->disposeBoardSession();
    // The opposite case: the key is there and the file cannot be opened, so the failure must not
    // be blamed on the key.
    writeFile(boardFile(QStringLiteral("b_damaged")), "VLN1" + QByteArray(80, 'z'));
    auto damaged = openWith(boards_, assets_, QStringLiteral("b_damaged"));
    EXPECT_TRUE(damaged->loadFailed());
    EXPECT_FALSE(damaged->loadFailedForKey());
    damaged->disposeBoardSession();
    // The cipher is local to this test and not covered by TearDown(), so its work is finished here
    // before it is destroyed.
    runSync(keyless.idle());
}

// The library hands over the board it already read: the file is not read again.
TEST_F(SessionTest, ABoardAlreadyReadIsNotReadAgain) {
    // This text is no board, so reading the file would make the load fail. That loadFailed() is
    // false shows that it was not read.
    writeFile(boardFile(), "not read again");
    BoardDocument known;
    known.id = QStringLiteral("b1");
    known.title = QStringLiteral("معروفة");
    auto s = std::make_shared<Stroke>();
    s->id = QStringLiteral("s_known");
    known.strokes = {s};
    auto session = BoardSession::create(sharedController_, boards_, assets_, known.id, hooks_,
                                        clock_, timers_);
    runSync(session->loadBoardSession(known));
    EXPECT_FALSE(session->loadFailed());
    EXPECT_EQ(session->title.value(), QStringLiteral("معروفة"));
    ASSERT_EQ(controller_.currentPageStrokes().size(), 1);
    EXPECT_EQ(controller_.currentPageStrokes().at(0)->id, QStringLiteral("s_known"));

    // Another board's document is no stand-in: the file is read, and found damaged.
    auto other = std::make_shared<BoardController>(EditorEnvironment{clock_, timers_, settings_});
    auto second = BoardSession::create(other, boards_, assets_, QStringLiteral("b1"), hooks_,
                                       clock_, timers_);
    // The session is for b1 and the document now says b2. A mismatch of ids must send the load
    // back to the file, or one board's content could be saved under another's name.
    known.id = QStringLiteral("b2");
    runSync(second->loadBoardSession(known));
    EXPECT_TRUE(second->loadFailed());
}

TEST_F(SessionTest, DiscardedChangesAreNeverWritten) {
    auto session = open();
    draw("a");
    ASSERT_TRUE(runSync(session->autosaveLoop()));
    const QByteArray saved = readFile(boardFile());
    // The folder at the temporary's path makes the save fail, which leaves "b" as an unsaved
    // change that can be discarded.
    QDir().mkpath(boardFile() + QStringLiteral(".tmp/blocker"));
    draw("b");
    EXPECT_FALSE(runSync(session->autosaveLoop()));
    session->discardUnsavedChanges();
    // With the way clear again, a save left over from before would now succeed, so the unchanged
    // file shows that none was.
    QDir(boardFile() + QStringLiteral(".tmp")).removeRecursively();
    advance(2s);
    EXPECT_TRUE(runSync(session->autosaveLoop())) << "nothing is left to save";
    EXPECT_EQ(readFile(boardFile()), saved);
}

TEST_F(SessionTest, AnUnreadableBoardIsNeverOverwritten) {
    const QByteArray damaged = "VLN1" + QByteArray(80, 'z');
    writeFile(boardFile(), damaged);
    auto session = open();
    EXPECT_TRUE(session->loadFailed());
    EXPECT_TRUE(controller_.readOnly());
    session->scheduleAutosave();
    advance(2s);
    // True here means that nothing is waiting to be written, not that a write took place; the file
    // and the pass count below show that none did.
    EXPECT_TRUE(runSync(session->autosaveLoop()));
    EXPECT_EQ(readFile(boardFile()), damaged);
    EXPECT_EQ(passes_, 0);
}

// A later version's board holds what this one cannot write back: it is shown, never saved.
TEST_F(SessionTest, ABoardOfANewerVersionIsShownButNeverWritten) {
    // The board is readable JSON with a higher version and a key this program does not know.
    // Saving would drop that key, so the file has to stay as it is.
    const QByteArray json =
        R"({"version":9,"background":"grid","id":"b1","title":"أحدث","modifiedAt":)"
        R"("2030-01-01T00:00:00.000Z","laterKey":{"kept":[1,2]},"strokes":[{"id":"s9",)"
        R"("color":4278190335,"width":2,"points":[{"x":1,"y":2,"p":1}]}],"elements":[]})";
    // Sealed with the fixture's own cipher, so the key and the encryption are in order and the
    // version is the one thing that sets the board apart.
    const QByteArray sealed = runSync(cipher_.sealer()).seal(json);
    writeFile(boardFile(), sealed);
    auto session = open();
    // Counts as a failed load although the content is shown: loadedNewerVersion() tells this case
    // from a damaged file, and loadFailedForKey() from a missing key.
    EXPECT_TRUE(session->loadFailed());
    EXPECT_TRUE(session->loadedNewerVersion());
    EXPECT_FALSE(session->loadFailedForKey());
    EXPECT_TRUE(controller_.readOnly());
    EXPECT_EQ(session->title.value(), QStringLiteral("أحدث"));
    ASSERT_EQ(controller_.currentPageStrokes().size(), 1);

    // From here on, each way that could lead to a save is tried in turn: a stroke, a new title,
    // the timer, a direct call, a reload, the app being suspended and the close. The bytes are
    // compared once at the end.
    draw("a");
    session->title.setValue(QStringLiteral("renamed"));
    session->scheduleAutosave();
    advance(5s);
    EXPECT_TRUE(runSync(session->autosaveLoop()));
    // A pull that puts the same board back keeps it read-only.
    runSync(session->reloadBoardFromStore());
    EXPECT_TRUE(session->loadFailed());
    EXPECT_TRUE(controller_.readOnly());
    draw("b");
    advance(5s);
    session->onAppLifecycleChange(Qt::ApplicationSuspended);
    settle();
    session->disposeBoardSession();
    EXPECT_EQ(readFile(boardFile()), sealed);
    EXPECT_EQ(passes_, 0);
}

TEST_F(SessionTest, LeavingTheAppSavesAndSyncsAtOnce) {
    cloudActive_ = true;
    auto session = open();
    draw("a");
    session->onAppLifecycleChange(Qt::ApplicationInactive);
    // No time passes between the stroke and the checks: leaving the foreground waits for neither
    // the autosave delay nor the sync delay.
    settle();
    EXPECT_EQ(passes_, 1);
    EXPECT_EQ(uploads_, (QStringList{u"b1"_qs}));

    // Otherwise the sync comes 15 s after the save, and a failure retries after 60 s.
    failUploads_ = true;
    draw("b");
    advance(900ms);
    EXPECT_TRUE(session->syncPending());
    advance(15s);
    // The failed attempt is counted as well: the first upload, then the failure at 15 s, then the
    // successful retry 60 s later make three.
    EXPECT_EQ(uploads_.size(), 2);
    EXPECT_TRUE(session->syncPending());
    failUploads_ = false;
    advance(60s);
    EXPECT_EQ(uploads_.size(), 3);
    EXPECT_FALSE(session->syncPending());
}

TEST_F(SessionTest, SavingWhilePreviewingWritesTheLiveContent) {
    auto session = open();
    draw("a");
    clock_.advanceMicros(20'000'000);
    draw("b");
    // The screen now shows an earlier state while the board itself holds two strokes. A save that
    // took what is on the screen would lose the second one.
    controller_.previewHistory(0);
    ASSERT_TRUE(controller_.previewing());
    session->scheduleAutosave();
    runSync(session->autosaveLoop());
    const BoardDocument saved = boardFromJson(*runSync(cipher_.decryptBlob(readFile(boardFile()))));
    EXPECT_EQ(saved.strokes.size(), 2);
}

// The board closes, or its stores go, while a save is on a worker: nothing is written after
// the close, and what the save resumes into is still there. Without a close, the same save
// writes the board and its thumbnail.
TEST_F(SessionTest, ClosingWhileASaveIsOnAWorkerWritesNothingAfterTheClose) {
    enum class Close { none, dispose, destroyStores };
    enum class Stage { sealingTheBoard, renderingTheThumbnail };
    const struct {
        Close close;
        Stage stage;
    } cases[] = {
        {Close::none, Stage::renderingTheThumbnail},
        {Close::dispose, Stage::sealingTheBoard},
        {Close::dispose, Stage::renderingTheThumbnail},
        {Close::destroyStores, Stage::sealingTheBoard},
        {Close::destroyStores, Stage::renderingTheThumbnail},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("b_close_%1").arg(n++);
        SCOPED_TRACE(id.toStdString());
        auto [boards, assets, controller, session] = openOwn(id);
        test::commitStroke(*controller, test::stroke("a"));
        // The task has to start while the workers are held and be awaited after they are let go,
        // so it is kept outside the inner block.
        std::optional<QCoro::Task<bool>> saving;
        {
            test::HeldWorkers held;
            saving.emplace(session->autosaveLoop());  // its sealing waits in the pool's queue
            if (c.stage == Stage::renderingTheThumbnail) {
                // One thread seals the board, then is held again: the thumbnail handed to
                // the pool when the board is written waits in the queue.
                held.holdNext();
                held.release(1);
                // The board's file appearing shows that the save has passed its first write; what
                // remains is the thumbnail.
                runUntil([&] { return QFileInfo::exists(boardFile(id)); });
            }
            if (c.close == Close::dispose) {
                session->disposeBoardSession();
            } else if (c.close == Close::destroyStores) {
                // The stores are destroyed while the session still exists and has work out. The
                // save must notice when it resumes and not touch them.
                assets.reset();
                boards.reset();
            }
        }
        // The save reports success only when nothing was closed, even where the board's file was
        // already written before the close.
        EXPECT_EQ(runSync(std::move(*saving)), c.close == Close::none);
        EXPECT_EQ(QFileInfo::exists(boardFile(id)), c.stage == Stage::renderingTheThumbnail);
        // The path comes from the fixture's own store over the same folder, as the one opened for
        // this case may be gone by now.
        EXPECT_EQ(QFileInfo::exists(boards_.thumbnailFile(id)), c.close == Close::none);
        EXPECT_FALSE(QFileInfo::exists(boardFile(id) + QStringLiteral(".tmp")));
        EXPECT_FALSE(QFileInfo::exists(boards_.thumbnailFile(id) + QStringLiteral(".tmp")));
    }
}

// The board closes while the thumbnail of its autosave, started by the timer as the app
// starts it and awaited by nobody, is held on its worker; alone, or after the stores went.
// Once the worker is let go, the work counted as out comes back: nothing is written, nothing
// is told, and no error is reported.
TEST_F(SessionTest, AClosedBoardWhoseThumbnailIsStillRenderingWritesTellsAndReportsNothing) {
    enum class Close { dispose, storesFirst };
    int n = 0;
    for (const Close close : {Close::dispose, Close::storesFirst}) {
        const QString id = QStringLiteral("b_held_%1").arg(n++);
        SCOPED_TRACE(id.toStdString());
        const test::CapturedErrors errors;
        auto [boards, assets, controller, session] = openOwn(id);
        int told = 0;
        int failures = 0;
        session->onSaveFailed = [&failures](BoardSession::SaveFailure) { ++failures; };
        test::commitStroke(*controller, test::stroke("a"));
        {
            test::HeldWorkers held;
            // The timer starts the save, so no caller holds its task. Whatever goes wrong in it
            // afterwards could come out only as a reported error, which is why errors are
            // captured.
            timers_.advance(session->autosaveDelay);
            ASSERT_TRUE(session->saving());
            // One thread seals the board and is held again; the thumbnail asked for once the
            // board is written waits in the queue.
            held.holdNext();
            held.release(1);
            runUntil([&] { return QFileInfo::exists(boardFile(id)); });
            const QByteArray written = readFile(boardFile(id));
            // Connected after the board was written, so changes up to this point are not counted
            // and told has to stay at zero from here on.
            for (Notifier* n : {&session->workFlags, static_cast<Notifier*>(&session->saved),
                                static_cast<Notifier*>(&session->title)}) {
                QObject::connect(n, &Notifier::changed, [&told] { ++told; });
            }
            if (close == Close::storesFirst) {
                assets.reset();
                boards.reset();
            }
            session->disposeBoardSession();
            held.release(QThreadPool::globalInstance()->maxThreadCount());
            test::finishPoolWork();
            // The flag does go back to false, yet without a notification, as told shows below: the
            // screen that would listen is already closed.
            EXPECT_FALSE(session->saving());
            EXPECT_EQ(readFile(boardFile(id)), written);
        }
        // The pattern takes in all files whose names begin with this board's id. Finding just the
        // board means that neither a thumbnail nor a temporary was left.
        const QStringList left = QDir(data_.path()).entryList({id + u'*'}, QDir::Files);
        EXPECT_EQ(left, QStringList{id + QStringLiteral(".whiteboard.json")});
        EXPECT_EQ(told, 0);
        EXPECT_EQ(failures, 0);
        EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(u'\n').toStdString();
    }
}

// The automatic sync with its delays shortened; the defaults once.
class AutoSyncTest : public SessionTest {
protected:
    std::shared_ptr<BoardSession> openSyncing() {
        cloudActive_ = true;
        auto session = open();
        // Set after loading, before anything has been saved, so no sync timer is yet running with
        // the long defaults.
        session->autoSyncDelay = 1500ms;
        session->syncRetryDelay = 6000ms;
        return session;
    }
    // A save of a new stroke: the change, then the autosave delay.
    void edit(const char* id) {
        draw(id);
        // The save ends with the clock at the end of these 900 ms, and the sync delay starts
        // there. That is why the tests below can check 1499 ms and then one more.
        advance(900ms);
    }
};

TEST_F(AutoSyncTest, TheDelaysAreFifteenAndSixtySeconds) {
    auto session = open();
    EXPECT_EQ(session->autoSyncDelay, 15000ms);
    EXPECT_EQ(session->syncRetryDelay, 60000ms);
}

TEST_F(AutoSyncTest, TenSavesGiveOneUploadOneSyncDelayAfterTheLast) {
    auto session = openSyncing();
    for (int i = 0; i < 10; ++i) {
        // An edit takes 900 ms and the sync delay is 1500 ms, so the delay never runs out between
        // two of them and all ten saves share one upload.
        edit("s");  // each save restarts the sync delay
    }
    EXPECT_EQ(passes_, 10);
    advance(1499ms);
    EXPECT_TRUE(uploads_.isEmpty());
    EXPECT_TRUE(session->syncPending());
    advance(1ms);
    EXPECT_EQ(uploads_, (QStringList{u"b1"_qs}));
    EXPECT_FALSE(session->syncPending());
    advance(60s);
    EXPECT_EQ(uploads_.size(), 1);
}

TEST_F(AutoSyncTest, AFailureRetriesAfterTheRetryDelayUnlessASaveComesFirst) {
    auto session = openSyncing();
    failUploads_ = true;
    edit("a");
    advance(1500ms);
    ASSERT_EQ(uploads_.size(), 1);
    EXPECT_TRUE(session->syncPending());
    advance(5999ms);
    EXPECT_EQ(uploads_.size(), 1);
    advance(1ms);
    EXPECT_EQ(uploads_.size(), 2) << "the retry";

    // A save during the wait moves the next try to one sync delay after it.
    advance(3000ms);
    edit("b");
    advance(1499ms);
    EXPECT_EQ(uploads_.size(), 2);
    failUploads_ = false;
    advance(1ms);
    EXPECT_EQ(uploads_.size(), 3);
    EXPECT_FALSE(session->syncPending());
    // Long enough for the replaced retry to fire if it were still waiting, which would make a
    // fourth upload.
    advance(60s);
    EXPECT_EQ(uploads_.size(), 3);
}

TEST_F(AutoSyncTest, ClosingUploadsAtOnceAndNeverRetries) {
    auto session = openSyncing();
    failUploads_ = true;
    edit("a");
    // The sync timer has not run out, so the close itself must start the upload. After it no timer
    // may bring the session back to work, even when the upload fails.
    session->disposeBoardSession();
    settle();
    EXPECT_EQ(uploads_.size(), 1);
    advance(120s);
    EXPECT_EQ(uploads_.size(), 1);
    // The board still counts as unsent, since failing does not clear the flag.
    EXPECT_TRUE(session->syncPending());
}

TEST_F(AutoSyncTest, LeavingTheForegroundUploadsAtOnceAndSignedOutNothingIsSent) {
    auto session = openSyncing();
    edit("a");
    session->onAppLifecycleChange(Qt::ApplicationInactive);
    settle();
    EXPECT_EQ(uploads_.size(), 1);

    edit("b");
    // Whether sync is allowed is asked when the timer fires and not just when it is set. Nothing
    // is sent, and the change stays pending.
    cloudActive_ = false;  // signed out before the timer fires
    advance(1500ms);
    EXPECT_EQ(uploads_.size(), 1);
    EXPECT_TRUE(session->syncPending());
}

TEST_F(AutoSyncTest, WaitingForTheSyncWaitsForAnUploadAlreadyRunning) {
    hooks_.uploadBoard = [this](QString id) -> QCoro::Task<> {
        uploads_.append(id);
        // Waits on the manual timers, so the upload ends when the test moves the time and not
        // before.
        co_await sleepFor(timers_, 1000ms);  // an upload that takes a second
        uploads_.append(QStringLiteral("done"));
    };
    auto session = openSyncing();
    edit("a");
    advance(1500ms);
    // Running and not pending: the pending flag is cleared as the upload starts, so a change made
    // meanwhile could set it again.
    ASSERT_TRUE(session->syncRunning());
    ASSERT_FALSE(session->syncPending());

    bool waited = false;
    auto wait = [](std::shared_ptr<BoardSession> s, bool& flag) -> QCoro::Task<> {
        co_await s->autoSyncBoard();  // the sign-out's "wait"
        flag = true;
    };
    detach(wait(session, waited));
    // The upload started as the 1500 ms ended and takes 1000. After 990 ms the waiter must still
    // be held, and 20 ms later, at 1010, it must have gone on.
    advance(990ms);
    EXPECT_FALSE(waited);
    advance(20ms);
    EXPECT_TRUE(waited);
    EXPECT_EQ(uploads_, (QStringList{u"b1"_qs, u"done"_qs})) << "nothing else was uploaded";
}

// No time passes here: a waiter goes on when the run ends, and finds its outcome in place.
TEST_F(AutoSyncTest, ASaveOrSyncAskedForDuringARunGoesOnAsThatRunEnds) {
    Notifier uploadEnds;
    hooks_.uploadBoard = [this, &uploadEnds](QString id) -> QCoro::Task<> {
        uploads_.append(id);
        // The upload ends when the test notifies, so the moment does not depend on any time
        // passing.
        co_await qCoro(&uploadEnds, &Notifier::changed);
    };
    auto session = openSyncing();

    std::optional<QString> afterSave;  // what the waiting save returned and found
    duringPass_ = [&] {
        // The session and the result are parameters and not captures. Captures live in the lambda
        // object, a temporary that is gone once the coroutine first suspends, while parameters are
        // kept in the coroutine's own frame.
        detach([](std::shared_ptr<BoardSession> s, std::optional<QString>& seen) -> QCoro::Task<> {
            const bool written = co_await s->autosaveLoop();
            seen = QStringLiteral("%1 saved %2 saving %3")
                       .arg(int(written))
                       .arg(int(s->saved.value()))
                       .arg(int(s->saving()));
        }(session, afterSave));
    };
    edit("a");
    // When the waiter goes on, the result, the saved flag and the saving flag must already agree.
    // Reading "saving 1" would mean it was woken before the run had finished its own bookkeeping.
    EXPECT_EQ(afterSave, u"1 saved 1 saving 0"_qs);
    EXPECT_EQ(passes_, 1);

    advance(1500ms);
    ASSERT_TRUE(session->syncRunning());
    std::optional<bool> afterSync;  // whether the sync still ran when the waiter went on
    detach([](std::shared_ptr<BoardSession> s, std::optional<bool>& running) -> QCoro::Task<> {
        co_await s->autoSyncBoard();
        running = s->syncRunning();
    }(session, afterSync));
    EXPECT_FALSE(afterSync.has_value());
    uploadEnds.notify();
    runUntil([&] { return !session->syncRunning(); });
    // The flag was already down when the waiter resumed, so code that waits for a sync can rely on
    // what it reads next.
    EXPECT_EQ(afterSync, false);
    EXPECT_EQ(uploads_, (QStringList{u"b1"_qs})) << "nothing was pending for a second upload";
}

TEST_F(AutoSyncTest, TheWorkFlagsNotifierTellsEachChangeOfTheFourFlags) {
    hooks_.uploadBoard = [this](QString id) -> QCoro::Task<> {
        uploads_.append(id);
        co_await sleepFor(timers_, 1000ms);
    };
    auto session = openSyncing();
    // Each notification records the flags as they are then: dirty, saving, pending, running.
    QStringList seen;
    QObject::connect(&session->workFlags, &Notifier::changed, [&seen, &session] {
        // Four digits make one state, so "0100" means that only the save is running. Reading all
        // flags together shows the combinations a listener would meet, not just the one that
        // changed.
        seen << QStringLiteral("%1%2%3%4")
                    .arg(int(session->dirty()))
                    .arg(int(session->saving()))
                    .arg(int(session->syncPending()))
                    .arg(int(session->syncRunning()));
    });
    draw("a");
    // The stroke gives a single notification, for the dirty flag alone; the save does not start
    // until its delay has passed.
    EXPECT_EQ(seen, (QStringList{u"1000"_qs}));
    advance(900ms);   // the save
    advance(1500ms);  // the sync starts
    advance(1000ms);  // and ends
    EXPECT_EQ(seen.last(), u"0000"_qs) << seen.join(u' ').toStdString();
    EXPECT_TRUE(seen.contains(u"0100"_qs)) << "saving";
    EXPECT_TRUE(seen.contains(u"0010"_qs)) << "waiting for the sync";
    EXPECT_TRUE(seen.contains(u"0001"_qs)) << "syncing";
    // Two equal entries in a row would mean a notification without a change.
    for (qsizetype i = 1; i < seen.size(); ++i) {
        EXPECT_NE(seen[i], seen[i - 1]) << "only changes are told";
    }
}

TEST_F(AutoSyncTest, AReloadShowsTheStoredBoardAndCountsItAsSaved) {
    auto session = openSyncing();
    edit("old");
    BoardDocument newer;
    newer.id = u"b1"_qs;
    newer.title = u"من السحابة"_qs;
    // Five seconds ahead of the clock, so the time checked after the reload cannot be that of the
    // session's own save.
    newer.modifiedAt = clock_.nowMicros() + 5'000'000;
    newer.notebook = u"ن"_qs;
    newer.strokes = {test::stroke("c1"), test::stroke("c2")};
    newer.elements = {picture("e1", "doc.png", u"doc.pdf"_qs)};
    // Written through the store behind the session's back, as a pull from the cloud would do; the
    // session learns of it only by the reload.
    runSync(boards_.saveBoard(newer));
    const QByteArray stored = readFile(boardFile());
    const int passes = passes_;

    // Must be on disk before the reload, which loads the pictures of the page it shows.
    runSync(assets_.writeAsset(u"doc.png"_qs, test::pngBytes(30, 20, Qt::red)));

    runSync(session->reloadBoardFromStore());
    EXPECT_TRUE(controller_.previewImages().contains(u"doc.png"_qs)) << "its pictures loaded";
    // Two strokes and not three: the stored board replaces what was on screen, and "old" is not
    // merged in.
    EXPECT_EQ(controller_.currentPageStrokes().items().size(), 2);
    EXPECT_EQ(controller_.currentPageStrokes().items().at(1)->id, u"c2"_qs);
    EXPECT_EQ(session->title.value(), u"من السحابة"_qs);
    EXPECT_EQ(session->modifiedAt, newer.modifiedAt);
    EXPECT_EQ(session->notebook, u"ن"_qs);
    EXPECT_TRUE(session->pdfAssets.contains(u"doc.pdf"_qs));
    EXPECT_TRUE(session->saved.value());
    // Longer than the autosave delay. Putting the stored content on the page must not count as an
    // edit, or each pull would cause a save and then another upload.
    advance(5s);
    EXPECT_EQ(passes_, passes) << "no save follows the reload";
    EXPECT_EQ(readFile(boardFile()), stored);

    // A board that is gone changes nothing.
    QFile::remove(boardFile());
    runSync(session->reloadBoardFromStore());
    EXPECT_EQ(controller_.currentPageStrokes().items().size(), 2);
}

}  // namespace
}  // namespace velnor
