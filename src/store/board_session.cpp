#include "store/board_session.h"

#include "base/detach.h"
#include "base/file_io.h"
#include "editor/board_fonts.h"
#include "model/board_json.h"
#include "model/element_copy.h"
#include "render/thumbnail.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace velnor {

using namespace std::chrono_literals;

namespace {

const QString kUntitled = QStringLiteral("بدون عنوان");

}  // namespace

QSet<QString> assetNamesOf(const QList<ElementPtr>& elements) {
    QSet<QString> names;
    for (const ElementPtr& e : elements) {
        if (const auto* image = elementAs<ImageElement>(e.get())) {
            names.insert(image->assetName);
            if (image->pdfAsset) {
                names.insert(*image->pdfAsset);
            }
        }
    }
    return names;
}

void loadDocumentIntoController(BoardController& c, const BoardDocument& d) {
    c.resetInteraction();
    c.editorPages.clear();
    c.editorPages.push_back(c.newEditorPage(d.strokes, d.elements));
    for (const BoardPage& page : d.pages) {
        c.editorPages.push_back(c.newEditorPage(page.strokes, page.elements));
    }
    c.paint.pageTemplate = templateByName(d.background);
    c.currentPage = std::clamp(d.page, 0, c.pageCount() - 1);
    c.takeHistorySnapshot(/*force=*/true);
    c.notifyIfAlive();
}

std::shared_ptr<BoardSession> BoardSession::create(std::shared_ptr<BoardController> controller,
                                                   BoardStore& boards, AssetStore& assets,
                                                   QString boardId, Hooks hooks, const Clock& clock,
                                                   TimerSource& timers) {
    return std::shared_ptr<BoardSession>(new BoardSession(std::move(controller), boards, assets,
                                                          std::move(boardId), std::move(hooks),
                                                          clock, timers));
}

BoardSession::BoardSession(std::shared_ptr<BoardController> controller, BoardStore& boards,
                           AssetStore& assets, QString boardId, Hooks hooks, const Clock& clock,
                           TimerSource& timers)
    : title(kUntitled),
      modifiedAt(clock.nowMicros()),
      controller_(std::move(controller)),
      boards_(boards),
      assets_(assets),
      boardId_(std::move(boardId)),
      hooks_(std::move(hooks)),
      clock_(clock),
      timers_(timers),
      autosaveTimer_(timers),
      syncTimer_(timers) {}

BoardSession::~BoardSession() {
    QObject::disconnect(lifecycle_);
}

QCoro::Task<> BoardSession::loadBoardSession() {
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
    const std::optional<BoardDocument> document = co_await boards_.loadBoard(boardId_);
    BoardController& c = *controller_;
    if (document) {
        modifiedAt = document->modifiedAt;
        notebook = document->notebook;
        section = document->section;
        title.setValue(document->title.isEmpty() ? kUntitled : document->title);
        loadDocumentIntoController(c, *document);
        c.paint.paperColour = document->paper;
        for (const QString& name : assetsUsedByOpenBoard()) {
            if (isPdfName(name)) {
                pdfAssets.insert(name);
            }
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
            c.setReadOnly(true);
        }
    }
    detach(loadBoardFonts(c));
    std::weak_ptr<BoardSession> weak = self;
    c.assetReader = [weak](QString name) -> QCoro::Task<std::optional<QString>> {
        auto session = weak.lock();
        co_return session ? session->assets_.assetPathIfExists(name) : std::nullopt;
    };
    c.assetWriter = [weak](QString name, QByteArray bytes) -> QCoro::Task<> {
        if (auto session = weak.lock()) {
            co_await session->assets_.writeAsset(name, bytes);
        }
    };
    c.onContentChanged = [weak] {
        if (auto session = weak.lock()) {
            session->scheduleAutosave();
        }
    };
}

void BoardSession::scheduleAutosave() {
    if (disposed_ || loadFailed_) {
        return;
    }
    modifiedAt = clock_.nowMicros();
    dirty_ = true;
    saved.setValue(false);
    std::weak_ptr<BoardSession> weak = weak_from_this();
    autosaveTimer_.start(autosaveDelay, [weak] {
        if (auto session = weak.lock()) {
            detach(session->autosaveLoop());
        }
    });
}

QCoro::Task<bool> BoardSession::autosaveLoop() {
    auto self = shared_from_this();  // a running save keeps the session alive
    autosaveTimer_.cancel();
    while (saving_) {
        co_await sleepFor(timers_, 50ms);
    }
    if (!dirty_ || loadFailed_) {
        co_return !dirty_;
    }
    saving_ = true;
    bool ok = true;
    try {
        while (dirty_) {
            dirty_ = false;
            co_await savePendingAssets();
            const BoardDocument document = documentFromEditor();
            co_await boards_.saveBoard(document);
            try {
                co_await sweepUnusedAssets();
            } catch (...) {
                deletedAssets.clear();
            }
            if (controller_->currentPage == 0 || document.pages.isEmpty()) {
                // A named local: g++ 12 mishandles non-trivial temporaries in co_await
                // expressions.
                const auto& previews = controller_->images.previewImages;
                std::optional<QByteArray> png =
                    hooks_.renderThumbnail ? hooks_.renderThumbnail(document, previews)
                                           : renderThumbnail(document.elements, previews,
                                                             document.paper, document.strokes);
                co_await boards_.writeThumbnail(boardId_, std::move(png));
            }
        }
        saveFailure_ = SaveFailure::none;
        saved.setValue(true);
        scheduleAutoSync();
    } catch (const BoardKeyError&) {
        dirty_ = true;
        ok = false;
        saveFailure_ = SaveFailure::boardKey;
    } catch (...) {
        dirty_ = true;
        ok = false;
        saveFailure_ = SaveFailure::other;
    }
    saving_ = false;
    if (!ok && onSaveFailed && !disposed_) {
        onSaveFailed(saveFailure_);
    }
    co_return ok;
}

void BoardSession::discardUnsavedChanges() {
    autosaveTimer_.cancel();
    dirty_ = false;
}

BoardDocument BoardSession::documentFromEditor() const {
    const BoardController& c = *controller_;
    QList<BoardPage> pages;
    for (int i = 0; i < c.pageCount(); ++i) {
        const EditorPage& page = *c.editorPages[std::size_t(i)];
        const bool aside = i == c.currentPage && c.liveStrokesAside && c.liveElementsAside;
        pages.append(BoardPage{aside ? *c.liveStrokesAside : page.content.strokes.items(),
                               copyElements(aside ? *c.liveElementsAside : page.content.elements)});
    }
    BoardDocument d;
    d.id = boardId_;
    d.title = title.value();
    d.modifiedAt = modifiedAt;
    d.strokes = pages.first().strokes;
    d.elements = pages.first().elements;
    d.pages = pages.mid(1);
    d.page = c.currentPage;
    d.background = enumName(c.paint.pageTemplate);
    d.paper = c.paint.paperColour;
    d.notebook = notebook;
    d.section = section;
    return d;
}

QSet<QString> BoardSession::assetsUsedByOpenBoard() const {
    const BoardController& c = *controller_;
    QSet<QString> names;
    for (int i = 0; i < c.pageCount(); ++i) {
        const bool aside = i == c.currentPage && c.liveElementsAside;
        names.unite(assetNamesOf(aside ? *c.liveElementsAside
                                       : c.editorPages[std::size_t(i)]->content.elements));
    }
    return names;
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
    const BoardController& c = *controller_;
    for (const QString& name : c.touchedAssets) {
        if (!used.contains(name)) {
            continue;
        }
        deletedAssets.remove(name);
        const auto bytes = c.images.assetBytes.constFind(name);
        if (!assets_.assetPathIfExists(name) && bytes != c.images.assetBytes.constEnd()) {
            co_await assets_.writeAsset(name, *bytes);
        }
    }
}

QCoro::Task<> BoardSession::sweepUnusedAssets() {
    QSet<QString> used = assetsUsedByOpenBoard();
    // What was copied may still be pasted into any board.
    used.unite(assetNamesOf(controller_->settings().clipboard.elements));
    QSet<QString> unusedTouched;
    for (const QString& name : controller_->touchedAssets) {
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
    const QSet<QString> used = assetsUsedByOpenBoard();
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
    disposed_ = true;
    QObject::disconnect(lifecycle_);
    autosaveTimer_.cancel();
    syncTimer_.cancel();
    controller_->onContentChanged = nullptr;
    controller_->onPageChanged = nullptr;
    controller_->assetWriter = nullptr;
    detach(settleTrashedAssets());
    if (syncPending_) {
        detach(autoSyncBoard());
    }
    title.dispose();
    saved.dispose();
}

void BoardSession::scheduleAutoSync() {
    if (disposed_ || !hooks_.mayAutoSync || !hooks_.mayAutoSync()) {
        return;
    }
    syncPending_ = true;
    std::weak_ptr<BoardSession> weak = weak_from_this();
    syncTimer_.start(autoSyncDelay, [weak] {
        if (auto session = weak.lock()) {
            detach(session->autoSyncBoard());
        }
    });
}

QCoro::Task<> BoardSession::autoSyncBoard() {
    auto self = shared_from_this();
    if (!syncPending_ || !hooks_.mayAutoSync || !hooks_.mayAutoSync()) {
        co_return;
    }
    while (syncRunning_) {
        co_await sleepFor(timers_, 100ms);
    }
    if (!syncPending_) {
        co_return;
    }
    syncTimer_.cancel();
    syncRunning_ = true;
    syncPending_ = false;
    try {
        co_await hooks_.uploadBoard(boardId_);
    } catch (...) {
        syncPending_ = true;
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
