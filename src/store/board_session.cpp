#include "store/board_session.h"

#include "store/user_message.h"

#include "base/detach.h"
#include "base/error_sink.h"
#include "base/file_io.h"
#include "base/pool_task.h"
#include "model/board_json.h"
#include "model/element_copy.h"
#include "render/thumbnail.h"

#include <QCoroFuture>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <stdexcept>

namespace velnor {

namespace {

const QString kUntitled = QStringLiteral("بدون عنوان");

// Held by the controller, which may outlive the session (a final save, an export): it needs
// only the store, and finds nothing once the stores are gone.
AssetReader assetReaderOf(AssetStore& assets, LifeWatch storeLife) {
    return [&assets, storeLife](QString name) -> QCoro::Task<std::optional<QString>> {
        co_return storeLife ? assets.assetPathIfExists(name) : std::nullopt;
    };
}

}  // namespace

std::shared_ptr<BoardSession> BoardSession::create(std::shared_ptr<OpenBoard> board,
                                                   BoardStore& boards, AssetStore& assets,
                                                   QString boardId, Hooks hooks, const Clock& clock,
                                                   TimerSource& timers) {
    return std::shared_ptr<BoardSession>(new BoardSession(
        std::move(board), boards, assets, std::move(boardId), std::move(hooks), clock, timers));
}

BoardSession::BoardSession(std::shared_ptr<OpenBoard> board, BoardStore& boards, AssetStore& assets,
                           QString boardId, Hooks hooks, const Clock& clock, TimerSource& timers)
    : title(kUntitled),
      modifiedAt(clock.nowMicros()),
      board_(std::move(board)),
      boards_(boards),
      assets_(assets),
      boardId_(std::move(boardId)),
      hooks_(std::move(hooks)),
      clock_(clock),
      autosaveTimer_(timers),
      autosaveDeadline_(timers),
      syncTimer_(timers),
      storeLife_(boards.lifeWatch()),
      life_(storeLife_) {}

BoardSession::~BoardSession() {
    life_.end();
    QObject::disconnect(lifecycle_);
}

void BoardSession::RunEnd::run() {
    // A waiter that finds another run started parks again, on the new list.
    for (std::coroutine_handle<> waiter : std::exchange(waiters_, {})) {
        waiter.resume();
    }
}

QCoro::Task<> BoardSession::loadBoardSession(std::optional<BoardDocument> known) {
    auto self = shared_from_this();
    if (qApp) {
        std::weak_ptr<BoardSession> weak = self;
        lifecycle_ = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                                      [weak](Qt::ApplicationState state) {
                                          if (auto session = weak.lock()) {
                                              session->onAppLifecycleChange(state);
                                          }
                                      });
    }
    std::optional<BoardDocument> document = std::move(known);
    if (!document || document->id != boardId_) {
        document = co_await boards_.loadBoard(boardId_);
        if (closed()) {
            co_return;  // nothing to show it in, or no store to save it to
        }
    }
    OpenBoard& board = *board_;
    if (document) {
        modifiedAt = document->modifiedAt;
        notebook = document->notebook;
        section = document->section;
        title.setValue(document->title.isEmpty() ? kUntitled : document->title);
        board.loadDocument(*document);
        thumbnailLook_ = board.firstPageLook();  // the stored thumbnail shows it
        for (const QString& name : board.usedAssets()) {
            if (isPdfName(name)) {
                pdfAssets.insert(name);
            }
        }
        if (writtenByNewerVersion(*document)) {
            // Saving would write it as this version's format and drop what it does not know.
            loadFailed_ = true;
            loadedNewerVersion_ = true;
            board.setReadOnly(true);
        }
    } else {
        bool exists = false;
        try {
            exists = QFileInfo::exists(boards_.boardFile(boardId_));
        } catch (const std::exception&) {
            exists = true;  // a refused id: never write under it either
        }
        if (exists) {
            // Another key, a damaged file or a newer format: never save the empty board over it.
            loadFailed_ = true;
            loadFailedForKey_ = boards_.boardKeyUnavailable();
            board.setReadOnly(true);
        }
    }
    std::weak_ptr<BoardSession> weak = self;
    board.setAssetAccess(assetReaderOf(assets_, storeLife_),
                         [weak](QString name, QByteArray bytes) -> QCoro::Task<> {
                             if (auto session = weak.lock()) {
                                 co_await session->assets_.writeAsset(name, bytes);
                             }
                         });
    edits_ =
        QObject::connect(&board.contentEdits(), &Notifier::changed, &board.contentEdits(), [weak] {
            if (auto session = weak.lock()) {
                session->scheduleAutosave();
            }
        });
    pageSwitches_ =
        QObject::connect(&board.pageSwitches(), &Notifier::changed, &board.pageSwitches(), [weak] {
            if (auto session = weak.lock()) {
                session->onPageChanged();
            }
        });
    // Awaited, so that the first paint after the load shows the current page's pictures.
    co_await loadPagePictures();
}

void BoardSession::onPageChanged() {
    if (!disposed_) {
        detach(loadPagePictures());
    }
}

QCoro::Task<> BoardSession::loadPagePictures() {
    auto self = shared_from_this();
    const QList<ElementPtr> elements = board_->currentPageElements();
    for (const ElementPtr& element : elements) {
        const auto* image = dynamic_cast<const ImageElement*>(element.get());
        if (!image || board_->previewImages().contains(image->assetName)) {
            continue;
        }
        if (closed()) {
            co_return;
        }
        std::optional<QByteArray> bytes = co_await assets_.readAsset(image->assetName);
        if (!bytes || closed()) {
            continue;
        }
        try {
            co_await board_->cacheImageAsset(image->assetName, std::move(*bytes));
        } catch (const std::exception&) {
            // An undecodable picture stays on the page undrawn; the others still load.
        }
    }
}

QCoro::Task<> BoardSession::insertImages(QList<PreparedImage> images) {
    auto self = shared_from_this();
    for (const PreparedImage& image : images) {
        co_await assets_.writeAsset(image.assetName, image.bytes);
        if (closed()) {
            co_return;  // the board closed meanwhile: nothing is placed
        }
    }
    for (const PreparedImage& image : images) {
        if (image.pdfAsset) {
            pdfAssets.insert(*image.pdfAsset);
        }
    }
    co_await board_->placePreparedImages(std::move(images));
}

QCoro::Task<> BoardSession::writeAsset(QString name, QByteArray bytes) {
    auto self = shared_from_this();
    co_await assets_.writeAsset(std::move(name), std::move(bytes));
}

void BoardSession::scheduleAutosave() {
    if (disposed_ || loadFailed_) {
        return;
    }
    modifiedAt = clock_.nowMicros();
    dirty_ = true;
    noteWorkFlags();
    saved.setValue(false);
    std::weak_ptr<BoardSession> weak = weak_from_this();
    const auto save = [weak] {
        if (auto session = weak.lock()) {
            detach(session->autosaveLoop());
        }
    };
    autosaveTimer_.start(autosaveDelay, save);
    // Drawing without a pause would put the debounced save off for ever.
    if (!autosaveDeadline_.isActive()) {
        autosaveDeadline_.start(autosaveMaxWait, save);
    }
}

QCoro::Task<bool> BoardSession::autosaveLoop() {
    auto self = shared_from_this();  // a running save keeps the session alive
    autosaveTimer_.cancel();
    autosaveDeadline_.cancel();
    while (saving_) {
        co_await saveEnd_.next();
    }
    if (!dirty_ || loadFailed_ || closed()) {
        co_return !dirty_;
    }
    saving_ = true;
    noteWorkFlags();
    // Every step after a suspension first looks at closed(): a session disposed meanwhile
    // writes nothing more, and one whose store is gone touches nothing but itself.
    enum class Outcome { saved, failed, closed };
    Outcome outcome = Outcome::saved;
    try {
        while (dirty_) {
            dirty_ = false;
            noteWorkFlags();
            co_await savePendingAssets();
            if (closed()) {
                outcome = Outcome::closed;
                break;
            }
            const BoardDocument document = documentFromEditor();
            const OpenBoard::FirstPageLook look = board_->firstPageLook();
            // The text, its encryption and its file are made on a worker; only the rename is
            // here.
            QCoro::Task<BoardStore::SealedBoard> sealing = boards_.sealBoard(document);
            const BoardStore::SealedBoard sealed = co_await std::move(sealing);
            if (closed()) {
                if (!storeLife_) {
                    BoardStore::discardSealedBoard(sealed);
                } else {
                    boards_.abandonSealedBoard(sealed);
                }
                outcome = Outcome::closed;
                break;
            }
            boards_.commitSealedBoard(sealed);
            try {
                co_await sweepUnusedAssets();
            } catch (...) {
                deletedAssets.clear();
            }
            if (closed()) {
                outcome = Outcome::closed;
                break;
            }
            // The first page changes from another page too: the paper and the template are
            // the board's, and pages move and go.
            if (board_->currentPageIndex() == 0 || document.pages.isEmpty() ||
                look != thumbnailLook_) {
                QCoro::Task<bool> thumbnail = refreshThumbnail(document, look);
                if (!co_await std::move(thumbnail)) {
                    outcome = Outcome::closed;
                    break;
                }
            }
        }
    } catch (const StoreClosedError&) {
        outcome = Outcome::closed;
    } catch (const BoardKeyError&) {
        outcome = Outcome::failed;
        saveFailure_ = SaveFailure::boardKey;
        saveFailureMessage_.clear();
    } catch (...) {
        outcome = Outcome::failed;
        saveFailure_ = SaveFailure::other;
        // Only a named cause is worth more than the board's own failure text.
        const std::exception_ptr error = std::current_exception();
        const QString message = userMessageOf(error);
        saveFailureMessage_ = namesItsCause(error) ? message : QString();
    }
    saving_ = false;
    switch (outcome) {
        case Outcome::saved:
            saveFailure_ = SaveFailure::none;
            saveFailureMessage_.clear();
            saved.setValue(true);
            scheduleAutoSync();
            noteWorkFlags();
            break;
        case Outcome::failed:
            dirty_ = true;
            noteWorkFlags();
            if (onSaveFailed && !disposed_) {
                onSaveFailed(saveFailure_);
            }
            break;
        case Outcome::closed:
            dirty_ = true;
            noteWorkFlags();
            break;
    }
    // Only now: a waiting save that starts at once must find this one's outcome in place.
    saveEnd_.run();
    co_return outcome == Outcome::saved;
}

QCoro::Task<bool> BoardSession::refreshThumbnail(const BoardDocument& document,
                                                 OpenBoard::FirstPageLook look) {
    const std::uint64_t generation = ++thumbnailGeneration_;
    // The render and its sealing count as outstanding until their result is taken here.
    const OutstandingPoolWork outstanding;
    QFuture<std::optional<QByteArray>> rendering;
    if (hooks_.renderThumbnail) {
        std::optional<QByteArray> png;
        try {
            png = hooks_.renderThumbnail(document, board_->previewImages());
        } catch (const std::exception&) {
            // Drawn as nothing, as a worker's failed render is.
        }
        rendering = QtFuture::makeReadyFuture(std::move(png));
    } else {
        rendering = renderThumbnailOffThread(document.elements, board_->previewImages(),
                                             document.paper, document.strokes);
    }
    QCoro::Task<QFuture<BoardStore::SealedThumbnail>> sealing =
        boards_.sealThumbnail(boardId_, std::move(rendering), life_.watch());
    QFuture<BoardStore::SealedThumbnail> sealed = co_await std::move(sealing);
    // Waited for even when closed meanwhile, so its temporary file can be let go.
    const BoardStore::SealedThumbnail thumbnail = co_await sealed;
    if (closed()) {
        if (!storeLife_) {
            BoardStore::discardSealedThumbnail(thumbnail);
        } else {
            boards_.abandonSealedThumbnail(thumbnail);
        }
        co_return false;
    }
    // A newer save's thumbnail wins over this one arriving late.
    if (generation != thumbnailGeneration_) {
        boards_.abandonSealedThumbnail(thumbnail);
        co_return true;
    }
    // Only an empty page has no picture; content that gave none failed to render, and the
    // old thumbnail is better than none. The board itself is saved either way.
    if (thumbnail.empty && !(document.strokes.isEmpty() && document.elements.isEmpty())) {
        boards_.abandonSealedThumbnail(thumbnail);
        logError(QStringLiteral("thumbnail"),
                 QStringLiteral("the first page of board %1 could not be drawn").arg(boardId_));
        co_return true;
    }
    if (boards_.writeSealedThumbnail(thumbnail)) {
        thumbnailLook_ = look;
    }
    co_return true;
}

bool BoardSession::closed() const {
    return !life_.alive();
}

void BoardSession::noteWorkFlags() {
    const int flags =
        (dirty_ ? 1 : 0) | (saving_ ? 2 : 0) | (syncPending_ ? 4 : 0) | (syncRunning_ ? 8 : 0);
    if (flags != notedFlags_) {
        notedFlags_ = flags;
        workFlags.notify();
    }
}

void BoardSession::discardUnsavedChanges() {
    autosaveTimer_.cancel();
    autosaveDeadline_.cancel();
    dirty_ = false;
    noteWorkFlags();
}

BoardDocument BoardSession::documentFromEditor() const {
    BoardDocument d;
    d.id = boardId_;
    d.title = title.value();
    d.modifiedAt = modifiedAt;
    d.notebook = notebook;
    d.section = section;
    board_->fillSavedContent(d);
    return d;
}

QSet<QString> BoardSession::assetsUsedByOpenBoard() const {
    return board_->usedAssets();
}

QSet<QString> BoardSession::assetsUsedOrCopied() const {
    return assetsUsedByOpenBoard() + board_->clipboardAssets();
}

QSet<QString> BoardSession::assetsUsedByOtherBoards(const QList<BoardDocument>& boards) const {
    QSet<QString> names;
    for (const BoardDocument& board : boards) {
        if (board.id != boardId_) {
            names.unite(assetNamesOf(elementsOfAllPages(board)));
        }
    }
    return names;
}

QCoro::Task<> BoardSession::savePendingAssets() {
    const QSet<QString> used = assetsUsedByOpenBoard();
    for (const QString& name : used) {
        if (isPdfName(name)) {
            pdfAssets.insert(name);
            if (trashedPdfAssets.remove(name)) {
                assets_.restoreTrashedAsset(name);  // its element came back by undo
            }
        }
    }
    // A copy: the board may change its set while a write waits for the key.
    const QSet<QString> touched = board_->touchedAssetNames();
    for (const QString& name : touched) {
        if (!used.contains(name)) {
            continue;
        }
        deletedAssets.remove(name);
        if (assets_.assetPathIfExists(name)) {
            continue;
        }
        if (const std::optional<QByteArray> bytes = board_->unwrittenAssetBytes(name)) {
            co_await assets_.writeAsset(name, *bytes);
            if (closed()) {
                co_return;
            }
        }
    }
}

QCoro::Task<> BoardSession::sweepUnusedAssets() {
    const QSet<QString> used = assetsUsedOrCopied();
    QSet<QString> unusedTouched;
    for (const QString& name : board_->touchedAssetNames()) {
        if (!used.contains(name) && !deletedAssets.contains(name)) {
            unusedTouched.insert(name);
        }
    }
    QSet<QString> unusedPdfs;
    for (const QString& name : pdfAssets) {
        if (!used.contains(name) && !trashedPdfAssets.contains(name) &&
            !untrashablePdfAssets.contains(name)) {
            unusedPdfs.insert(name);
        }
    }
    if (unusedTouched.isEmpty() && unusedPdfs.isEmpty()) {
        co_return;
    }
    const QList<BoardDocument> boards = co_await boards_.listBoards();
    if (closed()) {
        co_return;  // a session closed meanwhile deletes nothing more
    }
    if (boards.size() < boards_.countBoardFiles()) {
        co_return;  // a board that cannot be read may still name any of them
    }
    const QSet<QString> others = assetsUsedByOtherBoards(boards);
    for (const QString& name : unusedTouched) {
        deletedAssets.insert(name);
        if (!others.contains(name)) {
            if (const auto path = assets_.assetPathIfExists(name)) {
                deleteFileAt(*path);
            }
        }
    }
    for (const QString& name : unusedPdfs) {
        const auto path = assets_.assetPathIfExists(name);
        if (others.contains(name) || !path) {
            pdfAssets.remove(name);
            continue;
        }
        try {
            closeOpenPdf(*path);
            renameFile(*path, *path + QStringLiteral(".trashed"));
            trashedPdfAssets.insert(name);
        } catch (const std::exception&) {
            untrashablePdfAssets.insert(name);
        }
    }
}

QCoro::Task<> BoardSession::settleTrashedAssets() {
    if (!storeLife_) {
        co_return;  // the stores went first; the files stay as they are
    }
    const QSet<QString> used = assetsUsedOrCopied();
    const QSet<QString> trashed = std::exchange(trashedPdfAssets, {});
    for (const QString& name : trashed) {
        if (used.contains(name)) {
            assets_.restoreTrashedAsset(name);
            continue;
        }
        try {
            deleteFileAt(assets_.assetFile(name) + QStringLiteral(".trashed"));
        } catch (const std::exception&) {
        }
    }
    co_return;
}

void BoardSession::disposeBoardSession() {
    life_.end();
    disposed_ = true;
    QObject::disconnect(lifecycle_);
    autosaveTimer_.cancel();
    autosaveDeadline_.cancel();
    syncTimer_.cancel();
    QObject::disconnect(edits_);
    QObject::disconnect(pageSwitches_);
    // The reader stays: whatever still holds the board may read its pictures.
    board_->setAssetAccess(assetReaderOf(assets_, storeLife_), nullptr);
    detach(settleTrashedAssets());
    if (syncPending_) {
        detach(autoSyncBoard());
    }
    title.dispose();
    saved.dispose();
    workFlags.dispose();
}

void BoardSession::scheduleAutoSync() {
    if (disposed_ || !hooks_.mayAutoSync || !hooks_.mayAutoSync()) {
        return;
    }
    syncPending_ = true;
    noteWorkFlags();
    std::weak_ptr<BoardSession> weak = weak_from_this();
    syncTimer_.start(autoSyncDelay, [weak] {
        if (auto session = weak.lock()) {
            detach(session->autoSyncBoard());
        }
    });
}

QCoro::Task<> BoardSession::autoSyncBoard() {
    auto self = shared_from_this();
    if (!hooks_.mayAutoSync || !hooks_.mayAutoSync()) {
        co_return;
    }
    // A caller that waits for the sync (the sign-out's "wait") waits for one already
    // running too, though nothing is pending any more once it has started.
    while (syncRunning_) {
        co_await syncEnd_.next();
    }
    if (!syncPending_) {
        co_return;
    }
    syncTimer_.cancel();
    syncRunning_ = true;
    syncPending_ = false;
    noteWorkFlags();
    try {
        co_await hooks_.uploadBoard(boardId_);
    } catch (...) {
        syncPending_ = true;
        noteWorkFlags();
        if (!disposed_) {
            std::weak_ptr<BoardSession> weak = self;
            syncTimer_.start(syncRetryDelay, [weak] {
                if (auto session = weak.lock()) {
                    detach(session->autoSyncBoard());
                }
            });
        }
    }
    syncRunning_ = false;
    noteWorkFlags();
    syncEnd_.run();
}

QCoro::Task<> BoardSession::reloadBoardFromStore() {
    auto self = shared_from_this();
    std::optional<BoardDocument> document = co_await boards_.loadBoard(boardId_);
    if (!document || closed()) {
        co_return;
    }
    modifiedAt = document->modifiedAt;
    notebook = document->notebook;
    section = document->section;
    title.setValue(document->title.isEmpty() ? kUntitled : document->title);
    board_->loadDocument(*document);
    thumbnailLook_ = board_->firstPageLook();
    // A board that could not be read before can be now: the store holds a readable one.
    loadedNewerVersion_ = writtenByNewerVersion(*document);
    loadFailed_ = loadedNewerVersion_;
    loadFailedForKey_ = false;
    if (loadedNewerVersion_) {
        board_->setReadOnly(true);
    }
    // What was just read is what the file holds: no save may follow from putting it back.
    autosaveTimer_.cancel();
    autosaveDeadline_.cancel();
    dirty_ = false;
    noteWorkFlags();
    modifiedAt = document->modifiedAt;
    saved.setValue(true);
    for (const QString& name : board_->usedAssets()) {
        if (isPdfName(name)) {
            pdfAssets.insert(name);
        }
    }
    co_await loadPagePictures();
}

void BoardSession::onAppLifecycleChange(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive || disposed_) {
        return;
    }
    auto flush = [](std::shared_ptr<BoardSession> session) -> QCoro::Task<> {
        co_await session->autosaveLoop();
        co_await session->autoSyncBoard();
    };
    detach(flush(shared_from_this()));
}

}  // namespace velnor
