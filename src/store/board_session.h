#pragma once

#include "base/clock.h"
#include "base/life_token.h"
#include "base/notifier.h"
#include "base/timer.h"
#include "editor/open_board.h"
#include "editor/prepared_image.h"
#include "model/board_document.h"
#include "store/asset_store.h"
#include "store/board_store.h"

#include <QCoroTask>
#include <QImage>
#include <QMetaObject>
#include <QSet>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velnor {

// The save state of the one open board: debounced autosave after every change, asset
// upkeep, the thumbnail, and the hand-over to the cloud sync. Always held by a shared
// pointer: a save or sync still running keeps the session (and the open board) alive, and
// dispose only stops it from acting and notifying. A save writes its board and renders its
// thumbnail on workers whatever the board's size; one still there when the session is
// disposed, or its stores destroyed, writes nothing more when it comes back. UI thread.
class BoardSession : public std::enable_shared_from_this<BoardSession> {
public:
    struct Hooks {
        // The cloud upload of one board.
        std::function<QCoro::Task<>(QString)> uploadBoard;
        // True while a cloud provider is active.
        std::function<bool()> mayAutoSync;
        // The thumbnail of a document's first page as PNG bytes, or nothing for an empty
        // page; renderThumbnail when empty.
        std::function<std::optional<QByteArray>(const BoardDocument&,
                                                const QHash<QString, QImage>&)>
            renderThumbnail;
    };

    static std::shared_ptr<BoardSession> create(std::shared_ptr<OpenBoard> board,
                                                BoardStore& boards, AssetStore& assets,
                                                QString boardId, Hooks hooks, const Clock& clock,
                                                TimerSource& timers);
    ~BoardSession();

    // Loads the board into the open board; `known` is the board as already read (by the
    // library that offered it), which spares a second read and decryption.
    QCoro::Task<> loadBoardSession(std::optional<BoardDocument> known = std::nullopt);
    void scheduleAutosave();
    // Saves what is due; completes when no save is running. True when everything is written.
    QCoro::Task<bool> autosaveLoop();
    // Gives up what is not written yet: the next saves write nothing until a new change. For
    // leaving a board whose save failed; the board file keeps its last saved state.
    void discardUnsavedChanges();
    BoardDocument documentFromEditor() const;
    QSet<QString> assetsUsedByOpenBoard() const;
    // Those and the clipboard's, which may still be pasted into any board.
    QSet<QString> assetsUsedOrCopied() const;
    QSet<QString> assetsUsedByOtherBoards(const QList<BoardDocument>& boards) const;
    QCoro::Task<> savePendingAssets();
    QCoro::Task<> sweepUnusedAssets();
    void disposeBoardSession();

    // The pictures. Decodes, one after the other, the pictures of the current page that
    // have no preview yet; a missing or undecodable one is skipped. The load, a reload and
    // every page change run it.
    QCoro::Task<> loadPagePictures();
    void onPageChanged();
    // Writes each picture's asset, in order, then keeps their PDF sources and lays them out
    // on the current page. A failed write throws and places nothing, and a session closed
    // meanwhile places nothing.
    QCoro::Task<> insertImages(QList<PreparedImage> images);
    // Writes one asset into the board's asset store; a failed write throws.
    QCoro::Task<> writeAsset(QString name, QByteArray bytes);

    // The cloud side: a sync 15 s after the last save, retried after 60 s on failure.
    void scheduleAutoSync();
    // Runs the pending sync; with none pending, waits until a running one has ended.
    QCoro::Task<> autoSyncBoard();
    void onAppLifecycleChange(Qt::ApplicationState state);
    // Puts the stored board back into the session and the open board, as the first load
    // does; a missing or unreadable board changes nothing. The content put back counts as
    // saved.
    QCoro::Task<> reloadBoardFromStore();

    OpenBoard& board() { return *board_; }
    const QString& boardId() const { return boardId_; }
    // The board file exists but could not be read, or a newer version wrote it: the session
    // never saves over it.
    bool loadFailed() const { return loadFailed_; }
    // ... because secure storage did not give the board key.
    bool loadFailedForKey() const { return loadFailedForKey_; }
    // ... because a newer version wrote it; its content is shown, read-only.
    bool loadedNewerVersion() const { return loadedNewerVersion_; }
    enum class SaveFailure { none, boardKey, other };
    // Why the latest save failed; none once a save wrote everything.
    SaveFailure saveFailure() const { return saveFailure_; }
    // The cause of the latest failure other than the key's, in the user's words (its details
    // went to the error log); empty when it names none, and once a save wrote everything.
    const QString& saveFailureMessage() const { return saveFailureMessage_; }
    // Told after every save that failed, debounced or awaited.
    std::function<void(SaveFailure)> onSaveFailed;
    bool dirty() const { return dirty_; }
    bool saving() const { return saving_; }
    bool syncPending() const { return syncPending_; }
    bool syncRunning() const { return syncRunning_; }
    bool disposed() const { return disposed_; }
    // True while a cloud provider is active (the mayAutoSync hook).
    bool sessionCloudActive() const { return hooks_.mayAutoSync && hooks_.mayAutoSync(); }
    // Told whenever one of dirty, saving, syncPending and syncRunning changes.
    Notifier workFlags;

    ValueNotifier<QString> title;
    ValueNotifier<bool> saved{true};
    QString notebook;
    QString section;
    std::int64_t modifiedAt = 0;

    std::chrono::milliseconds autosaveDelay{900};
    // The longest a change waits for its save while changes keep coming.
    std::chrono::milliseconds autosaveMaxWait{4000};
    std::chrono::milliseconds autoSyncDelay{15000};
    std::chrono::milliseconds syncRetryDelay{60000};

    QSet<QString> deletedAssets;
    QSet<QString> pdfAssets;
    QSet<QString> trashedPdfAssets;
    QSet<QString> untrashablePdfAssets;

private:
    // The coroutines waiting for the running save or sync to end (co_await end.next());
    // run() resumes them, in order, once that run has settled its flags. Each waiter holds
    // the session.
    class RunEnd {
    public:
        // By pointer: g++ 12 copies an awaiter named in a co_await.
        struct Next {
            RunEnd* end;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiter) { end->waiters_.push_back(waiter); }
            void await_resume() const noexcept {}
        };

        RunEnd() = default;
        RunEnd(const RunEnd&) = delete;
        RunEnd& operator=(const RunEnd&) = delete;
        Next next() { return Next{this}; }
        void run();

    private:
        std::vector<std::coroutine_handle<>> waiters_;
    };

    BoardSession(std::shared_ptr<OpenBoard> board, BoardStore& boards, AssetStore& assets,
                 QString boardId, Hooks hooks, const Clock& clock, TimerSource& timers);
    QCoro::Task<> settleTrashedAssets();
    // Renders and writes the first page's thumbnail; false when the session closed meanwhile.
    // A thumbnail that cannot be drawn or written keeps the old one and is logged: it never
    // fails the save.
    QCoro::Task<bool> refreshThumbnail(const BoardDocument& document,
                                       OpenBoard::FirstPageLook look);
    // Disposed, or its stores destroyed (they live and die together): a save in flight stops.
    bool closed() const;
    // Notifies workFlags when the four flags differ from when it last did.
    void noteWorkFlags();

    std::shared_ptr<OpenBoard> board_;
    BoardStore& boards_;
    AssetStore& assets_;
    QString boardId_;
    Hooks hooks_;
    const Clock& clock_;
    Timer autosaveTimer_;
    Timer autosaveDeadline_;
    Timer syncTimer_;
    // The stores' life, and the session's own within it: ends at dispose, destruction, or
    // with the stores.
    LifeWatch storeLife_;
    LifeToken life_;
    QMetaObject::Connection lifecycle_;
    QMetaObject::Connection edits_;
    QMetaObject::Connection pageSwitches_;
    bool dirty_ = false;
    bool saving_ = false;
    RunEnd saveEnd_;
    std::uint64_t thumbnailGeneration_ = 0;  // of the latest thumbnail asked for
    // What the first page showed when the stored thumbnail was drawn; none when unknown.
    std::optional<OpenBoard::FirstPageLook> thumbnailLook_;
    bool disposed_ = false;
    bool syncPending_ = false;
    bool syncRunning_ = false;
    RunEnd syncEnd_;
    bool loadFailed_ = false;
    bool loadFailedForKey_ = false;
    bool loadedNewerVersion_ = false;
    SaveFailure saveFailure_ = SaveFailure::none;
    QString saveFailureMessage_;
    int notedFlags_ = 0;
};

}  // namespace velnor
