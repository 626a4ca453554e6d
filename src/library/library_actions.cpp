/*
 * Carries out the library commands of the home screen: boards are opened, renamed, moved, synced,
 * exported and deleted, and notebooks and sections are created, renamed and removed. A typical
 * command asks in a dialog, packs its work into a BusyStep, runs it through the state's busy
 * overlay and refreshes the library. The commands are coroutines, so the screen or the services
 * can go away during an await; Self and the services watch tell what may still be touched
 * afterwards. Notebooks and sections are text fields on the board records, joined by names kept in
 * the state, so renaming or removing one means rewriting the boards in it.
 */
#include "library/library_actions.h"

#include "base/clock.h"
#include "base/file_io.h"
#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "library/board_package.h"
#include "library/counted_texts.h"
#include "library/delete_place_dialog.h"
#include "library/move_board_dialog.h"
#include "ui/confirm_dialog.h"
#include "ui/text_input_dialog.h"

#include <QFile>

#include <algorithm>

namespace velnor {

namespace {

using BusyStep = std::function<QCoro::Task<>()>;
// The state with its life, taken before an await: the state is touched after it only while
// that life lasts.
class Self {
public:
    // The state must still be living here, since its watch is fetched from it; a Self has to be
    // made before an await or right after a successful alive check.
    explicit Self(HomeScreenState* state) : state_(state), life_(state->lifeWatch()) {}
    explicit operator bool() const { return life_.alive(); }
    // Unchecked: the caller tests the Self first, and tests it again after each further await.
    HomeScreenState* operator->() const { return state_; }

private:
    // Not owned, and left dangling once life_ has ended.
    HomeScreenState* state_;
    LifeWatch life_;
};

// The order matters: mounted() is a call on the state, so the life watch is asked first. A state
// that lives but is no longer mounted counts as gone too.
bool alive(const Self& self) {
    return self && self->mounted();
}

// Stays silent when the screen has gone or has no snack callback, so callers can report straight
// after an await without a check of their own.
void snack(const Self& self, const QString& text) {
    if (alive(self) && self->showSnack) {
        self->showSnack(text);
    }
}

// Shown when a placement change meets boards without a local copy: the placement is written into
// the local record, so there would be nothing to rewrite.
QString downloadFirst() {
    return translate(u"نزّل السبورة على الجهاز أولاً قبل نقلها");
}

// The trimmed answer of the text-input dialog; nothing when cancelled or blank. `hint` and
// `title` are keys: the dialog translates them.
QCoro::Task<std::optional<QString>> askName(HomeScreenState& state, const char16_t* hint,
                                            const char16_t* title, QString initial = {}) {
    // With no widget to open the dialog on, the result is the same as a cancel.
    if (!state.pageHost) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> asking = showTextInputDialog(
        state.pageHost, QString::fromUtf16(hint), QString::fromUtf16(title), std::move(initial));
    const std::optional<QString> text = co_await std::move(asking);
    // An answer of spaces alone counts as a cancel, so a caller never gets an empty name, which on
    // a board would mean no notebook or no section. An answer of "  Algebra " comes back as
    // "Algebra".
    if (!text || text->trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    co_return text->trimmed();
}

// Rewrites each board's placement in order: the notebook given, and the section given or,
// when `ownSection`, the board's own.
BusyStep placeEach(const HomeScreenState& state, QList<BoardLibraryEntry> entries, QString notebook,
                   QString section, bool ownSection = false) {
    // The step owns its copy of the entries but holds sync by reference, so the services watch
    // travels with it. These captures live in the closure and not in the coroutine's frame:
    // whoever runs the step must keep the BusyStep until its task has finished.
    return [&sync = state.services().sync, services = state.servicesWatch(),
            entries = std::move(entries), notebook, section, ownSection]() -> QCoro::Task<> {
        for (const BoardLibraryEntry& entry : entries) {
            // Asked again for each board, because the save before it was awaited and sync may be
            // gone by now. Boards already written keep their new placement.
            if (!services) {
                co_return;
            }
            // With ownSection, moving the boards of "A" to "B" takes a board from A / "Week 1" to
            // B / "Week 1", and one without a section stays without; the section argument is then
            // ignored.
            const QString placed = ownSection ? entry.section : section;
            co_await setBoardPlacement(sync.local().boards(), sync.cloud().timeSource(), entry.id,
                                       notebook, placed, services);
        }
    };
}

// Loads the board, lets `change` edit it and saves it modified now (UTC); a board that is not
// there is skipped.
QCoro::Task<> rewriteBoardRecord(BoardStore& boards, const Clock& clock, QString boardId,
                                 LifeWatch services, std::function<void(BoardDocument&)> change) {
    std::optional<BoardDocument> board = co_await boards.loadBoard(boardId);
    // The load was awaited, and the store and the clock may have ended with the services
    // meanwhile, so the watch is asked before either is used again.
    if (!board || !services) {
        co_return;
    }
    change(*board);
    // Stamped on every rewrite that gets this far, even when the change left the fields as they
    // were.
    board->modifiedAt = clock.nowMicros();
    co_await boards.saveBoard(std::move(*board));
}

// Takes Self by value so that the coroutine's frame holds its own copy; a temporary such as
// Self(&state) can therefore be passed.
QCoro::Task<> refreshIfAlive(Self self) {
    if (alive(self)) {
        co_await self->refreshBoardLibrary();
    }
}

BusyStep downloadStep(HomeScreenState& state, QString boardId) {
    CloudSyncService& sync = state.services().sync;
    return [&sync, boardId]() -> QCoro::Task<> { co_await sync.downloadBoardFromCloud(boardId); };
}

// Runs the step under the busy overlay and tells `done`, if any, when it worked; then, when
// the state is still there, refreshes.
QCoro::Task<> busyThenRefresh(HomeScreenState& state, BusyStep step, QString label,
                              QString done = {}) {
    Self self(&state);
    const bool worked = co_await state.runWithBusyLabel(std::move(step), std::move(label));
    // A step that did not work loses only its message. The refresh below still runs, so the
    // library also shows what a partly finished step has changed.
    if (worked && !done.isEmpty()) {
        snack(self, done);
    }
    co_await refreshIfAlive(self);
}

// Runs `step` under "Saving" once every board of `boards` is on this device and, with a
// `question`, once it is confirmed. True when it ran (also when it failed) and the state is
// still there.
QCoro::Task<bool> rewriteBoards(HomeScreenState& state, const QList<BoardLibraryEntry>& boards,
                                QString question, BusyStep step) {
    Self self(&state);
    // Checked for the whole list before anything is asked or written: with 4 of 5 boards on the
    // device nothing is changed, so a notebook is not split between its old and new name. An empty
    // list passes.
    if (!allOnDevice(boards)) {
        snack(self, downloadFirst());
        co_return false;
    }
    // The renames pass an empty question, as the name dialog has already served as consent; the
    // deletions pass one when there are boards to rewrite.
    if (!question.isEmpty()) {
        const bool confirmed = co_await confirmAction(state, std::move(question));
        // The confirmation may have stayed open while the screen went away, and the state is used
        // again just below.
        if (!confirmed || !alive(self)) {
            co_return false;
        }
    }
    co_await state.runWithBusyLabel(std::move(step), translate(u"جارٍ الحفظ"));
    co_return alive(self);
}

}  // namespace

// Shared steps.

namespace {

// Shared body of the two confirmations, which differ only in the dialog function they pass. A
// missing page host and a dialog closed without an answer both count as no.
QCoro::Task<bool> confirmWith(HomeScreenState& state, QString message,
                              QCoro::Task<std::optional<bool>> (*dialog)(QWidget*, QString)) {
    if (!state.pageHost) {
        co_return false;
    }
    QCoro::Task<std::optional<bool>> asking = dialog(state.pageHost, message);
    const std::optional<bool> answer = co_await std::move(asking);
    co_return answer.value_or(false);
}

}  // namespace

// Not a coroutine itself: it hands on the task of confirmWith, which keeps the message in its own
// frame, so nothing here has to outlive the call.
QCoro::Task<bool> confirmAction(HomeScreenState& state, QString message) {
    return confirmWith(state, std::move(message), confirmContinueDialog);
}

QCoro::Task<bool> confirmDeletion(HomeScreenState& state, QString message) {
    return confirmWith(state, std::move(message), confirmDeleteDialog);
}

QCoro::Task<> setBoardPlacement(BoardStore& boards, const Clock& clock, QString boardId,
                                QString notebook, QString section, LifeWatch services) {
    // The lambda can capture the parameters by reference because this coroutine waits until the
    // rewrite is done, which keeps them in place.
    co_await rewriteBoardRecord(boards, clock, std::move(boardId), std::move(services),
                                [&](BoardDocument& board) {
                                    board.notebook = notebook;
                                    // A section exists only inside a notebook, so clearing the
                                    // notebook clears the section as well: an empty notebook with
                                    // section "Week 1" is stored as two empty fields.
                                    board.section = notebook.isEmpty() ? QString() : section;
                                });
}

// Only the title inside the record changes. Files and index entries are found by the board's id,
// so a rename moves nothing.
QCoro::Task<> renameBoardRecord(BoardStore& boards, const Clock& clock, QString boardId,
                                QString title, LifeWatch services) {
    co_await rewriteBoardRecord(boards, clock, std::move(boardId), std::move(services),
                                [&](BoardDocument& board) { board.title = title; });
}

// Removes the board file, then the thumbnail, and only then the index entry. When a file cannot be
// removed the exception comes before the index is touched, so the entry stays and the deletion can
// be tried again.
QCoro::Task<> deleteLocalBoard(CloudSyncService& sync, QString boardId) {
    for (const QString& path :
         {sync.local().boards().boardFile(boardId), sync.local().boards().thumbnailFile(boardId)}) {
        QFile file(path);
        // A file that is not there is no error: a board may lack a thumbnail, and a second attempt
        // after a partial failure passes over what is already gone.
        if (file.exists() && !file.remove()) {
            throw FileError(path, file.errorString());
        }
    }
    sync.dropIndexEntry(boardId);
    // Nothing is awaited here, so this statement is what makes the function a coroutine; the
    // FileError above thus reaches the caller when it awaits the task.
    co_return;
}

// True for an empty list, which is what lets a notebook or section without boards be renamed
// through rewriteBoards.
bool allOnDevice(const QList<BoardLibraryEntry>& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const BoardLibraryEntry& e) { return e.onDevice; });
}

// Returns copies from the library as last loaded, including boards that are only in the cloud;
// rewriteBoards is what turns those away. An empty name would match the boards that have no
// notebook.
QList<BoardLibraryEntry> boardsInNotebook(const HomeScreenState& state, const QString& notebook) {
    QList<BoardLibraryEntry> found;
    for (const BoardLibraryEntry& entry : state.libraryEntries) {
        if (entry.notebook == notebook) {
            found.append(entry);
        }
    }
    return found;
}

QList<BoardLibraryEntry> boardsInSection(const HomeScreenState& state, const QString& notebook,
                                         const QString& section) {
    // Narrowed by notebook first, because two notebooks can use the same section name: "Week 1" of
    // "Math" must not bring in "Week 1" of "Physics".
    QList<BoardLibraryEntry> found = boardsInNotebook(state, notebook);
    found.removeIf([&section](const BoardLibraryEntry& e) { return e.section != section; });
    return found;
}

// Boards.

QCoro::Task<> openBoardFromLibrary(HomeScreenState& state, BoardLibraryEntry entry) {
    Self self(&state);
    // A board that is only in the cloud is fetched first; if that does not work, the command ends
    // here and no board screen is opened.
    if (!entry.onDevice) {
        BusyStep download = downloadStep(state, entry.id);
        const bool downloaded = co_await state.runWithBusyLabel(
            std::move(download), translate(u"جارٍ التنزيل من السحابة"));
        if (!downloaded) {
            co_return;
        }
    }
    // Needed on both paths: the download may have outlasted the screen, and a board already here
    // comes straight to this point.
    if (alive(self)) {
        co_await self->openBoardScreen(entry.id);
    }
}

QCoro::Task<> promptRenameBoard(HomeScreenState& state, BoardLibraryEntry entry) {
    Self self(&state);
    const std::optional<QString> title =
        co_await askName(state, u"أدخل اسم السبورة", u"إعادة تسمية", entry.title);
    if (!title || !alive(self)) {
        co_return;
    }
    CloudSyncService& sync = state.services().sync;
    // The step captures the id and the title by value and checks nothing of the screen, only the
    // services, so a rename under way does not depend on the state.
    BusyStep rename = [&sync, services = state.servicesWatch(), id = entry.id,
                       title = *title]() -> QCoro::Task<> {
        co_await renameBoardRecord(sync.local().boards(), sync.cloud().timeSource(), id, title,
                                   services);
    };
    co_await busyThenRefresh(state, std::move(rename), translate(u"جارٍ الحفظ"));
}

QCoro::Task<> moveBoardsToNotebook(HomeScreenState& state, QList<BoardLibraryEntry> entries) {
    Self self(&state);
    QList<BoardLibraryEntry> kept = entries;
    // Unlike rewriteBoards, a mixed selection is not refused: boards without a local copy are left
    // out and counted at the end. Of 5 chosen with 2 only in the cloud, 3 are moved and the
    // message counts 2.
    kept.removeIf([](const BoardLibraryEntry& e) { return !e.onDevice; });
    if (kept.isEmpty()) {
        snack(self, downloadFirst());
        co_return;
    }
    BoardPlacement start{kept.first().notebook, kept.first().section};
    const bool shared = std::all_of(kept.begin(), kept.end(), [&start](const BoardLibraryEntry& e) {
        return e.notebook == start.notebook && e.section == start.section;
    });
    // The dialog starts from the placement the boards share. Notebook and section must both agree:
    // "Math" / "Week 1" and "Math" / "Week 2" make it start empty, although the notebook is the
    // same.
    if (!shared) {
        start = {};
    }
    // Holds a Self and not the state, since the dialog can call it at a later time; once the state
    // has gone it offers no sections.
    SectionNamesOf sectionsOf = [self](const QString& notebook) {
        return self ? self->sectionNames(notebook) : QStringList();
    };
    QCoro::Task<std::optional<BoardPlacement>> asking =
        showMoveBoardDialog(state.pageHost, state.notebookNames(), std::move(sectionsOf), start);
    const std::optional<BoardPlacement> placement = co_await std::move(asking);
    if (!placement || !alive(self)) {
        co_return;
    }
    BusyStep move = placeEach(state, kept, placement->notebook, placement->section);
    co_await state.runWithBusyLabel(std::move(move), translate(u"جارٍ الحفظ"));
    // Taken from the selection as it was given, against the boards that could be moved. The snack
    // does its own check of the screen, so it may stand before the one below.
    const qsizetype skipped = entries.size() - kept.size();
    if (skipped > 0) {
        snack(self, trCount(kBoardsSkipped, skipped));
    }
    if (alive(self)) {
        self->exitSelectionMode();
    }
    co_await refreshIfAlive(self);
}

QCoro::Task<> uploadBoardFromLibrary(HomeScreenState& state, BoardLibraryEntry entry) {
    Self self(&state);
    CloudSyncService& sync = state.services().sync;
    // Replacing what another device wrote is the user's informed choice, never a silent one.
    bool changedElsewhere = entry.cloudConflict;
    // The cloud is asked only if the entry does not already show a conflict, has a cloud copy to
    // compare with and a client is active. A board that was never uploaded goes straight to the
    // upload.
    if (!changedElsewhere && entry.inCloud && sync.cloud().activeCloudClient()) {
        try {
            changedElsewhere = co_await sync.cloudCopyChangedElsewhere(entry.id);
        } catch (...) {
            // The upload itself meets the failure and tells it.
        }
        // Stands outside the try because the wait may have ended the screen whether the query
        // returned or threw.
        if (!alive(self)) {
            co_return;
        }
    }
    if (changedElsewhere) {
        // With a conflict copy kept on this device the question names it, so the user knows where
        // the other version remains; without one it warns that the other device's changes will be
        // lost.
        const QString question =
            entry.conflictCopyTitle.isEmpty()
                ? QString::fromUtf16(
                      u"تغيّرت نسخة السحابة من هذه السبورة على جهاز آخر، وسيحلّ "
                      u"محلّها ما على هذا الجهاز فتضيع منها تغييرات ذلك الجهاز. "
                      u"هل تريد المتابعة؟")
                : trArgs(
                      u"تغيّرت نسخة السحابة من هذه السبورة على جهاز آخر، وسيحلّ محلّها ما على "
                      u"هذا الجهاز. تبقى نسخة ذلك الجهاز هنا باسم «{0}». هل تريد المتابعة؟",
                      entry.conflictCopyTitle);
        const bool replace = co_await confirmAction(state, question);
        if (!replace || !alive(self)) {
            co_return;
        }
    }
    BusyStep upload = [&sync, id = entry.id]() -> QCoro::Task<> {
        co_await sync.uploadBoardToCloud(id);
    };
    co_await busyThenRefresh(state, std::move(upload), translate(u"جارٍ الرفع إلى السحابة"),
                             trArgs(u"تم رفع \"{0}\" إلى السحابة", entry.title));
}

QCoro::Task<> downloadBoardToDevice(HomeScreenState& state, BoardLibraryEntry entry) {
    Self self(&state);
    // Only a board already on the device is asked about, because the download replaces that copy;
    // a board that is only in the cloud has nothing here to lose.
    if (entry.onDevice) {
        const bool replace = co_await confirmAction(
            state, QString::fromUtf16(
                       u"ستُستبدل النسخة الموجودة على الجهاز بنسخة السحابة. هل تريد المتابعة؟"));
        if (!replace || !alive(self)) {
            co_return;
        }
    }
    BusyStep download = downloadStep(state, entry.id);
    co_await busyThenRefresh(state, std::move(download), translate(u"جارٍ التنزيل من السحابة"),
                             trArgs(u"تم تنزيل \"{0}\" إلى الجهاز", entry.title));
}

QCoro::Task<> exportBoardFile(HomeScreenState& state, BoardLibraryEntry entry,
                              SaveFileDialog saveFile) {
    Self self(&state);
    CloudSyncService& sync = state.services().sync;
    std::exception_ptr failure;
    try {
        // The package is built in memory before the file dialog opens, so a board that cannot be
        // packed fails before the user has chosen a place for it.
        QCoro::Task<QByteArray> building = buildBoardPackage(
            sync.local().boards(), sync.local().assets(), entry.id, state.servicesWatch());
        const QByteArray bytes = co_await std::move(building);
        if (!alive(self)) {
            co_return;
        }
        QCoro::Task<std::optional<QString>> asking =
            saveFile(self->pageHost, translate(u"تصدير السبورة"),
                     sanitizeFileName(entry.title) + QStringLiteral(".velnor"));
        const std::optional<QString> path = co_await std::move(asking);
        // A cancel ends the export without a message. A chosen file is written even if the screen
        // went away while the dialog was open, since the path and the bytes belong to this
        // coroutine; only the snack is then dropped.
        if (!path || path->isEmpty()) {
            co_return;
        }
        // The dialog writes nothing: the package replaces whatever the file held, and
        // success is told only once it is in place.
        writeChosenFileAtomic(*path, bytes);
        snack(self, translate(u"تم تصدير السبورة"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        snack(self, errorMessageOf(failure));
    }
}

QCoro::Task<> exportBoardImageOrPdf(HomeScreenState& state, BoardLibraryEntry entry, bool pdf,
                                    SaveFileDialog saveFile) {
    Self self(&state);
    CloudSyncService& sync = state.services().sync;
    // Drives the overlay's fields directly and not through runWithBusyLabel, as the page count
    // changes during the export. From here on, each way out has to pass the block that clears busy
    // again.
    state.busy = true;
    state.busyLabel = translate(u"جارٍ التصدير");
    state.busyProgress.reset();
    state.notify();
    // The page count leaves the overlay before the dialog opens.
    SaveFileDialog askWithoutCount = [self, ask = std::move(saveFile)](
                                         QWidget* parent, QString title,
                                         QString suggested) -> QCoro::Task<std::optional<QString>> {
        // The count is present only after a progress report for more than one page, so a
        // single-page export causes no extra notify here.
        if (alive(self) && self->busyProgress) {
            self->busyProgress.reset();
            self->notify();
        }
        QCoro::Task<std::optional<QString>> asking = ask(parent, title, suggested);
        std::optional<QString> path = co_await std::move(asking);
        co_return path;
    };
    ExportProgress progress = [self](int done, int total) {
        // Page 3 of 12 is stored as {3, 12}. With a total of 1 a count would say nothing, so only
        // the label is shown.
        if (alive(self) && total > 1) {
            self->busyProgress = std::pair{done, total};
            self->notify();
        }
    };
    BoardExportServices services{sync.local().boards(),      sync.local().assets(),
                                 std::move(askWithoutCount), state.pageHost,
                                 std::move(progress),        state.lifeWatch()};
    QString result;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> exporting =
            exportBoardAsPdfOrImage(std::move(services), entry.id, entry.title, pdf);
        result = co_await std::move(exporting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, because the exception was stored and not passed on.
    // Without this the overlay would stay up after a failed export.
    if (alive(self)) {
        self->busy = false;
        self->busyProgress.reset();
        self->notify();
    }
    // The export returns the text to show; an empty one shows nothing.
    if (failure) {
        snack(self, errorMessageOf(failure));
    } else if (!result.isEmpty()) {
        snack(self, result);
    }
}

QCoro::Task<> deleteBoard(HomeScreenState& state, BoardLibraryEntry entry) {
    Self self(&state);
    CloudSyncService& sync = state.services().sync;
    const QString id = entry.id;
    BusyStep deleteHere = [&sync, id]() -> QCoro::Task<> { co_await deleteLocalBoard(sync, id); };
    // Three cases: with a cloud copy and a signed-in user the dialog asks where to delete;
    // otherwise a board on the device needs a plain confirmation; a board only in the cloud while
    // signed out is left alone.
    if (entry.inCloud && state.signedIn()) {
        QCoro::Task<std::optional<QString>> asking =
            askDeletePlace(state.pageHost, trArgs(u"حذف \"{0}\"", entry.title), entry.onDevice,
                           entry.onDevice ? QStringLiteral("both") : QStringLiteral("cloud"));
        const std::optional<QString> place = co_await std::move(asking);
        if (!place || !alive(self)) {
            co_return;
        }
        if (*place == u"device") {
            co_await busyThenRefresh(state, std::move(deleteHere), translate(u"جارٍ الحذف"));
            co_return;
        }
        // An entry without a local copy never reaches the local deletion, whatever the dialog
        // answered.
        const bool alsoHere = entry.onDevice && *place == u"both";
        BusyStep deleteThere = [&sync, services = state.servicesWatch(), id,
                                alsoHere]() -> QCoro::Task<> {
            // The cloud copy goes first: if that throws, the local copy is still there. The
            // services are asked again before the local deletion because this call was awaited.
            co_await sync.deleteBoardFromCloud(id);
            if (alsoHere && services) {
                co_await deleteLocalBoard(sync, id);
            }
        };
        co_await busyThenRefresh(state, std::move(deleteThere), translate(u"جارٍ الحذف"));
    } else if (entry.onDevice) {
        const bool confirmed =
            co_await confirmDeletion(state, trArgs(u"حذف \"{0}\" من هذا الجهاز؟", entry.title));
        if (confirmed && alive(self)) {
            co_await busyThenRefresh(state, std::move(deleteHere), translate(u"جارٍ الحذف"));
        }
    }
}

QCoro::Task<> deleteSelectedBoards(HomeScreenState& state, QList<BoardLibraryEntry> entries) {
    if (entries.isEmpty()) {
        co_return;
    }
    Self self(&state);
    // Decides whether the dialog is told of local copies, and is the number in the plain
    // confirmation. Of 5 chosen boards with 3 on the device, the place dialog speaks of 5 and the
    // plain one of 3.
    const qsizetype local = std::count_if(entries.begin(), entries.end(),
                                          [](const BoardLibraryEntry& e) { return e.onDevice; });
    const bool signedIn = state.signedIn();
    const bool anyInCloud = std::any_of(entries.begin(), entries.end(),
                                        [](const BoardLibraryEntry& e) { return e.inCloud; });
    QString choice = QStringLiteral("device");
    if (anyInCloud && signedIn) {
        QCoro::Task<std::optional<QString>> asking =
            askDeletePlace(state.pageHost, trCount(kDeleteBoards, entries.size()), local > 0,
                           QStringLiteral("both"));
        const std::optional<QString> place = co_await std::move(asking);
        if (!place) {
            co_return;
        }
        choice = *place;
    } else {
        // Without the place dialog only local copies can be deleted, so a selection that has none
        // ends without a question.
        if (local == 0) {
            co_return;
        }
        const bool confirmed = co_await confirmDeletion(state, trCount(kDeleteBoardsHere, local));
        if (!confirmed) {
            co_return;
        }
    }
    // One check for both dialogs above, before the state is asked for its services.
    if (!alive(self)) {
        co_return;
    }
    CloudSyncService& sync = state.services().sync;
    const bool both = choice == u"both";
    BusyStep remove = [&sync, services = state.servicesWatch(), entries, both]() -> QCoro::Task<> {
        // Boards are handled one after another, cloud copy before local copy. An exception leaves
        // the loop, so earlier boards are already deleted and later ones untouched.
        for (const BoardLibraryEntry& entry : entries) {
            if (!services) {
                co_return;
            }
            // The client is looked up for each board, since the sign-in can change during the
            // awaits between them.
            if (both && entry.inCloud && sync.cloud().activeCloudClient()) {
                co_await sync.deleteBoardFromCloud(entry.id);
            }
            if (entry.onDevice && services) {
                co_await deleteLocalBoard(sync, entry.id);
            }
        }
    };
    co_await state.runWithBusyLabel(std::move(remove), translate(u"جارٍ الحذف"));
    if (alive(self)) {
        self->exitSelectionMode();
    }
    co_await refreshIfAlive(self);
}

// Notebooks and sections.

QCoro::Task<> createNotebook(HomeScreenState& state) {
    Self self(&state);
    const std::optional<QString> name = co_await askName(state, u"اسم الدفتر", u"دفتر جديد");
    if (!name || !alive(self)) {
        co_return;
    }
    // No record is written: until a board is placed in it, the notebook is known only by this name
    // in the state.
    state.extraNotebooks.insert(*name);
    // Selects the new notebook, and drops the section and the no-notebook filter, which belonged
    // to the view before.
    state.notebookFilter = *name;
    state.sectionFilter.clear();
    state.withoutNotebookFilter = false;
    state.notify();
    co_await refreshIfAlive(self);
}

QCoro::Task<> createSection(HomeScreenState& state) {
    if (!state.sectionRowShown()) {
        co_return;
    }
    Self self(&state);
    // Copied before the dialog opens, so the section goes to the notebook that was selected when
    // the command began.
    const QString notebook = state.notebookFilter;
    const std::optional<QString> name = co_await askName(state, u"اسم القسم", u"قسم جديد");
    if (!name || !alive(self)) {
        co_return;
    }
    state.extraSections[notebook].insert(*name);
    state.sectionFilter = *name;
    state.notify();
    co_await refreshIfAlive(self);
}

QCoro::Task<> renameNotebook(HomeScreenState& state) {
    if (!state.sectionRowShown()) {
        co_return;
    }
    Self self(&state);
    const QString old = state.notebookFilter;
    const std::optional<QString> name =
        co_await askName(state, u"اسم الدفتر", u"إعادة تسمية الدفتر", old);
    // Confirming the old name changes nothing, which spares the boards a rewrite and a new
    // modification time.
    if (!name || *name == old || !alive(self)) {
        co_return;
    }
    const QList<BoardLibraryEntry> boards = boardsInNotebook(state, old);
    // The boards keep their sections. If the new name is already in use, the two notebooks merge,
    // as boards belong to a notebook by its name alone.
    BusyStep rename = placeEach(state, boards, *name, {}, true);
    const bool ran = co_await rewriteBoards(state, boards, {}, std::move(rename));
    if (!ran) {
        co_return;
    }
    // Only a name that was kept in the state is carried over; a notebook known through its boards
    // alone gets its new name from their records.
    if (state.extraNotebooks.remove(old)) {
        state.extraNotebooks.insert(*name);
    }
    if (state.extraSections.contains(old)) {
        state.extraSections[*name].unite(state.extraSections.take(old));
    }
    state.notebookFilter = *name;
    state.sectionFilter.clear();
    state.notify();
    co_await refreshIfAlive(self);
}

QCoro::Task<> renameSection(HomeScreenState& state) {
    if (!state.sectionRowShown() || state.sectionFilter.isEmpty()) {
        co_return;
    }
    Self self(&state);
    const QString notebook = state.notebookFilter;
    const QString old = state.sectionFilter;
    const std::optional<QString> name =
        co_await askName(state, u"اسم القسم", u"إعادة تسمية القسم", old);
    if (!name || *name == old || !alive(self)) {
        co_return;
    }
    const QList<BoardLibraryEntry> boards = boardsInSection(state, notebook, old);
    // The notebook stays and only the section is rewritten, for the boards of this notebook alone.
    BusyStep rename = placeEach(state, boards, notebook, *name);
    const bool ran = co_await rewriteBoards(state, boards, {}, std::move(rename));
    if (!ran) {
        co_return;
    }
    // The new name is added even if the old one was not kept here, so the section remains known
    // should its boards later leave it. Being a set, it takes a name already present without
    // doubling it.
    QSet<QString>& extra = state.extraSections[notebook];
    extra.remove(old);
    extra.insert(*name);
    state.sectionFilter = *name;
    state.notify();
    co_await refreshIfAlive(self);
}

QCoro::Task<> deleteNotebook(HomeScreenState& state) {
    if (!state.sectionRowShown()) {
        co_return;
    }
    const QString notebook = state.notebookFilter;
    const QList<BoardLibraryEntry> boards = boardsInNotebook(state, notebook);
    // A notebook without boards is removed without a question, since no record changes.
    if (!boards.isEmpty()) {
        // Empty notebook and section detach the boards; none of them is deleted.
        BusyStep clear = placeEach(state, boards, {}, {});
        const bool ran = co_await rewriteBoards(
            state, boards,
            trArgs(u"حذف الدفتر \"{0}\"؟ تبقى لوحاته ({1}) في \"بدون دفتر\" ولا تُحذف أي لوحة.",
                   notebook, boards.size()),
            std::move(clear));
        // False covers a refused question, a board that is only in the cloud and a screen that has
        // gone; the kept names and filters then stay as they were. True promises that the state
        // may be used below.
        if (!ran) {
            co_return;
        }
    }
    state.extraNotebooks.remove(notebook);
    state.extraSections.remove(notebook);
    state.notebookFilter.clear();
    state.sectionFilter.clear();
    state.withoutNotebookFilter = false;
    state.notify();
    // A fresh Self is allowed this late because nothing was awaited since rewriteBoards reported
    // the state alive.
    co_await refreshIfAlive(Self(&state));
}

QCoro::Task<> deleteSection(HomeScreenState& state) {
    if (!state.sectionRowShown() || state.sectionFilter.isEmpty()) {
        co_return;
    }
    const QString notebook = state.notebookFilter;
    const QString section = state.sectionFilter;
    const QList<BoardLibraryEntry> boards = boardsInSection(state, notebook, section);
    if (!boards.isEmpty()) {
        // Unlike deleting a notebook, this passes the notebook on, so the boards stay in it and
        // lose only their section.
        BusyStep clear = placeEach(state, boards, notebook, {});
        const bool ran = co_await rewriteBoards(
            state, boards,
            trArgs(u"حذف القسم \"{0}\"؟ تبقى لوحاته ({1}) في الدفتر بدون قسم ولا تُحذف أي لوحة.",
                   section, boards.size()),
            std::move(clear));
        if (!ran) {
            co_return;
        }
    }
    // Looked up first because the index operator would add an empty set for a notebook that has no
    // kept sections.
    if (state.extraSections.contains(notebook)) {
        state.extraSections[notebook].remove(section);
    }
    state.sectionFilter.clear();
    state.notify();
    co_await refreshIfAlive(Self(&state));
}

void addLibraryActions(HomeScreenHooks& hooks, SaveFileDialog saveFile) {
    hooks.openBoardFromLibrary = openBoardFromLibrary;
    hooks.promptRenameBoard = promptRenameBoard;
    hooks.uploadBoardFromLibrary = uploadBoardFromLibrary;
    hooks.downloadBoardToDevice = downloadBoardToDevice;
    // The export hooks bind the save dialog, so they are called with a state and an entry like the
    // other board hooks. The lambdas only return the task, and the export takes the dialog by
    // value, so a running export has its own copy.
    hooks.exportBoardFile = [saveFile](HomeScreenState& state, BoardLibraryEntry entry) {
        return exportBoardFile(state, std::move(entry), saveFile);
    };
    hooks.exportBoardImage = [saveFile](HomeScreenState& state, BoardLibraryEntry entry) {
        return exportBoardImageOrPdf(state, std::move(entry), false, saveFile);
    };
    hooks.exportBoardPdf = [saveFile](HomeScreenState& state, BoardLibraryEntry entry) {
        return exportBoardImageOrPdf(state, std::move(entry), true, saveFile);
    };
    hooks.deleteBoard = deleteBoard;
    hooks.moveBoardsToNotebook = moveBoardsToNotebook;
    hooks.deleteSelectedBoards = deleteSelectedBoards;
    hooks.createNotebook = createNotebook;
    hooks.renameNotebook = renameNotebook;
    hooks.deleteNotebook = deleteNotebook;
    hooks.createSection = createSection;
    hooks.renameSection = renameSection;
    hooks.deleteSection = deleteSection;
}

}  // namespace velnor
