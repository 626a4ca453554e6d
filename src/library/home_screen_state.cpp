/*
 * Keeps the board library's listing, filters, selection and menus for a screen drawn elsewhere,
 * and runs the asynchronous work behind them. start() connects the provider signal and begins the
 * first refresh; a refresh publishes the local listing through setEntries() and, when signed in, a
 * remote one with background transfers. Taps, chip choices and menu ids change the public fields
 * and call notify(), or go to hooks handed in by the owner. Chips, visible boards and menus are
 * worked out from those fields on demand. Steps that touch the state after an await test a
 * LifeWatch first, and generation numbers keep overlapping refreshes in order.
 */
#include "library/home_screen_state.h"

#include "base/detach.h"
#include "base/error_sink.h"
#include "base/translation.h"
#include "cloud/account_link_screen.h"
#include "cloud/cloud_service.h"
#include "library/program_life.h"
#include "library/tour_glyphs.h"
#include "model/board_dates.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "store/board_cipher.h"
#include "store/language_settings.h"
#include "store/store_errors.h"
#include "store/user_message.h"
#include "ui/navigator_key.h"
#include "ui/screen_stack.h"

#include <algorithm>
#include <memory>

namespace velnor {

namespace {

// These ids tie together three places that must agree: the list that offers an item, the "built"
// check that decides whether it is shown, and the dispatcher that runs it. An id missing from the
// check is dropped from the shown menu, and one missing from the dispatcher does nothing.
const QString kOpen = QStringLiteral("open");
const QString kRename = QStringLiteral("rename");
const QString kMove = QStringLiteral("move");
const QString kUpload = QStringLiteral("upload");
const QString kDownload = QStringLiteral("download");
const QString kExport = QStringLiteral("export");
const QString kImage = QStringLiteral("image");
const QString kPdf = QStringLiteral("pdf");
const QString kDelete = QStringLiteral("delete");
const QString kRefresh = QStringLiteral("refresh");
const QString kExportAll = QStringLiteral("exportAll");
const QString kImport = QStringLiteral("import");
const QString kLang = QStringLiteral("lang");
const QString kTour = QStringLiteral("tour");
const QString kLegal = QStringLiteral("legal");

// A QSet has no stable order, so the names are sorted to keep chips from moving between calls. The
// order is by code unit, not by language: "Z" (0x5A) comes before "a" (0x61).
QStringList sortedNames(const QSet<QString>& names) {
    QStringList sorted(names.begin(), names.end());
    // QString's operator< compares UTF-16 code units.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Leaves out dividers at either end and after another divider.
QList<HomeMenuItem> withoutStrayDividers(const QList<HomeMenuItem>& items) {
    // For example, with "-" as a divider, the list -, A, -, -, B, - becomes A, -, B.
    QList<HomeMenuItem> kept;
    for (const HomeMenuItem& item : items) {
        if (item.id.isEmpty() && (kept.isEmpty() || kept.last().id.isEmpty())) {
            continue;
        }
        kept.append(item);
    }
    // One removal is enough here, because the loop never lets two dividers stand next to each
    // other in kept.
    if (!kept.isEmpty() && kept.last().id.isEmpty()) {
        kept.removeLast();
    }
    return kept;
}

}  // namespace

// The initializers depend on the order in which the members are declared: services_ must be filled
// before servicesLife_ reads its optional, and servicesLife_ before life_ is built on it.
// Reordering the private fields in the class would break this.
HomeScreenState::HomeScreenState(HomeScreenServices services, HomeScreenHooks hooks,
                                 QObject* parent)
    : Notifier(parent),
      downloadOfferFile(QString::fromUtf16(productFolderName),
                        QStringLiteral("download_offer.json")),
      backupFile(QString::fromUtf16(productFolderName), QStringLiteral("backup.json")),
      services_(std::move(services)),
      hooks_(std::move(hooks)),
      servicesLife_(services_.servicesLife.value_or(programLife())),
      life_(servicesLife_) {
    if (!services_.loadBoardLibrary) {
        CloudSyncService& sync = services_.sync;
        // Captures the sync service itself and not this state. The lambda is no coroutine; it
        // hands back the service's own task, so a listing under way does not lean on this
        // callable.
        services_.loadBoardLibrary = [&sync](bool refreshRemote) {
            return sync.loadBoardLibrary(refreshRemote);
        };
    }
}

HomeScreenState::~HomeScreenState() {
    // The life ends before disposal, so a step that is still suspended finds its LifeWatch over
    // and leaves the state alone when it resumes.
    life_.end();
    dispose();
}

void HomeScreenState::start() {
    if (started_) {
        return;
    }
    // Set before anything else, so a second call can neither connect the signal twice nor start
    // another tour.
    started_ = true;
    // A change of the active provider changes whether there is a remote listing at all, so the
    // library is loaded again. Passing this as the context ends the connection together with the
    // state.
    connect(&services_.cloud.activeProvider, &Notifier::changed, this,
            [this] { startUnawaited(refreshBoardLibrary()); });
    startUnawaited(refreshBoardLibrary());
    if (hooks_.startHomeTourOnce) {
        startUnawaited(hooks_.startHomeTourOnce(*this));
    }
}

void HomeScreenState::startUnawaited(QCoro::Task<> task) {
    detach(std::move(task));
}

// Guest rules.

bool HomeScreenState::signedIn() const {
    return services_.cloud.activeCloudClient() != nullptr;
}

int HomeScreenState::guestBoardsLeft() const {
    return services_.access.guestBoardsLeft();
}

// Nothing about access is cached here: the sign-in state is read afresh and passed to the access
// store on every call, so menus and buttons follow a sign-in the next time they are built.
bool HomeScreenState::isGuestViewOnly() const {
    return services_.access.isGuestLimited(signedIn());
}

bool HomeScreenState::hasFullAccess() const {
    return services_.access.hasFullAccess(signedIn());
}

// Suspends until the pushed account-link screen closes, so callers must check their own LifeWatch
// afterwards even when the answer is true.
QCoro::Task<bool> HomeScreenState::ensureFullAccess() {
    if (hasFullAccess()) {
        co_return true;
    }
    QPointer<ScreenStack> stack = pageHost ? ScreenStack::of(pageHost) : nullptr;
    if (!stack) {
        stack = appNavigatorKey().currentContext();
    }
    // Without a screen stack there is nowhere to ask for an account, so the answer is a refusal
    // and not a wait.
    if (!stack) {
        co_return false;
    }
    const LifeWatch alive = lifeWatch();
    AccountLinkOptions options;
    options.subtitle = services_.cloud.signInOffered()
                           ? signInAsk(services_.cloud,
                                       u"استهلكت لوحاتك الخمس كزائر. سجّل الدخول عبر {0} لإنشاء "
                                       u"لوحات جديدة واستخدام بقية الأدوات.")
                           : limitedGuestModeText(services_.cloud);
    // Back and linked each close the page only while it is the one on top.
    auto page = std::make_shared<QPointer<QWidget>>();
    // These closures go into the options before the screen exists, so they share a slot that is
    // filled once it has been constructed. The QPointer in it turns null if the screen is deleted,
    // and the comparison with the current screen keeps a second call from popping whatever lies
    // beneath.
    const auto closeWith = [stack, page](bool linked) {
        if (stack && *page && stack->currentScreen() == *page) {
            stack->pop(linked);
        }
    };
    options.onBack = [closeWith] { closeWith(false); };
    options.onLinked = [closeWith] { closeWith(true); };
    auto* screen = new AccountLinkScreen(services_.access, services_.cloud, std::move(options));
    *page = screen;
    // An empty result, from a page closed without a value, counts as not linked. The life is
    // tested before signedIn(), which reads services_ and must not run once the state has gone.
    const std::optional<bool> linked = co_await stack->push<bool>(screen);
    co_return linked.value_or(false) && alive&& signedIn();
}

// Filters.

bool HomeScreenState::matchesHomeFilters(const BoardLibraryEntry& entry) const {
    // The search and the notebook choice must both match. With the search "math", a board titled
    // "Week 1" in the notebook "Math" passes this step, since title, notebook and section are
    // searched alike and case is ignored.
    if (!searchText.isEmpty()) {
        const auto has = [this](const QString& text) {
            return text.contains(searchText, Qt::CaseInsensitive);
        };
        if (!has(entry.title) && !has(entry.notebook) && !has(entry.section)) {
            return false;
        }
    }
    // Takes precedence over notebookFilter. A section filter counts only together with a chosen
    // notebook, so it has no effect on this path or the next.
    if (withoutNotebookFilter) {
        return entry.notebook.isEmpty();
    }
    if (notebookFilter.isEmpty()) {
        return true;
    }
    return entry.notebook == notebookFilter &&
           (sectionFilter.isEmpty() || sectionFilter == entry.section);
}

QList<BoardLibraryEntry> HomeScreenState::visibleBoardEntries() const {
    QList<BoardLibraryEntry> visible;
    for (const BoardLibraryEntry& entry : libraryEntries) {
        if (matchesHomeFilters(entry)) {
            visible.append(entry);
        }
    }
    return visible;
}

QStringList HomeScreenState::notebookNames() const {
    // Starting from the extra names lets a notebook that holds no board yet still be listed; the
    // set merges a name found in both sources.
    QSet<QString> names = extraNotebooks;
    for (const BoardLibraryEntry& entry : libraryEntries) {
        if (!entry.notebook.isEmpty()) {
            names.insert(entry.notebook);
        }
    }
    // The empty string stands for "no notebook", so it must not turn up as a name even if the
    // extra set contains it.
    names.remove(QString());
    return sortedNames(names);
}

QStringList HomeScreenState::sectionNames(const QString& notebook) const {
    // value() gives an empty set for a notebook without extra sections and, unlike operator[],
    // adds no entry to the map.
    QSet<QString> names = extraSections.value(notebook);
    for (const BoardLibraryEntry& entry : libraryEntries) {
        if (entry.notebook == notebook && !entry.section.isEmpty()) {
            names.insert(entry.section);
        }
    }
    names.remove(QString());
    return sortedNames(names);
}

void HomeScreenState::setSearchText(const QString& text) {
    // Typing a space after "ab" trims back to "ab" and causes no redraw, and text made only of
    // spaces clears the search.
    const QString trimmed = text.trimmed();
    if (trimmed != searchText) {
        searchText = trimmed;
        notify();
    }
}

void HomeScreenState::chooseAllBoards() {
    notebookFilter.clear();
    sectionFilter.clear();
    withoutNotebookFilter = false;
    notify();
}

void HomeScreenState::chooseNotebook(const QString& name) {
    notebookFilter = name;
    // A section belongs to its notebook, so the old one is cleared; kept, it could hide every
    // board of the newly chosen notebook.
    sectionFilter.clear();
    withoutNotebookFilter = false;
    notify();
}

void HomeScreenState::chooseWithoutNotebook() {
    notebookFilter.clear();
    sectionFilter.clear();
    withoutNotebookFilter = true;
    notify();
}

void HomeScreenState::chooseSection(const QString& name) {
    sectionFilter = name;
    notify();
}

bool HomeScreenState::withoutNotebookChipShown() const {
    // With no notebooks at all, this chip would show the same boards as "all". The test below
    // looks at the whole library and not at the filtered list, so the chip does not come and go
    // while the user searches.
    if (notebookNames().isEmpty()) {
        return false;
    }
    return std::any_of(libraryEntries.begin(), libraryEntries.end(),
                       [](const BoardLibraryEntry& e) { return e.notebook.isEmpty(); });
}

QList<HomeChip> HomeScreenState::notebookChips() const {
    QList<HomeChip> chips;
    // The conditions on withoutNotebookFilter here and below keep the "all" and name chips
    // unselected while that filter is on, even if a notebook name were still set.
    chips.append({HomeChip::Kind::all, {}, notebookFilter.isEmpty() && !withoutNotebookFilter});
    for (const QString& name : notebookNames()) {
        chips.append(
            {HomeChip::Kind::name, name, name == notebookFilter && !withoutNotebookFilter});
    }
    if (withoutNotebookChipShown()) {
        chips.append({HomeChip::Kind::withoutNotebook, {}, withoutNotebookFilter});
    }
    return chips;
}

bool HomeScreenState::sectionRowShown() const {
    return !notebookFilter.isEmpty() && !withoutNotebookFilter;
}

QList<HomeChip> HomeScreenState::sectionChips() const {
    QList<HomeChip> chips;
    if (!sectionRowShown()) {
        return chips;
    }
    chips.append({HomeChip::Kind::all, {}, sectionFilter.isEmpty()});
    for (const QString& name : sectionNames(notebookFilter)) {
        chips.append({HomeChip::Kind::name, name, name == sectionFilter});
    }
    return chips;
}

bool HomeScreenState::selectButtonShown() const {
    // Depends on the whole library, so the button stays when a search leaves no board visible.
    return !isGuestViewOnly() && !libraryEntries.isEmpty();
}

// Selection.

void HomeScreenState::enterSelectionMode(const QString& firstId) {
    selecting = true;
    // A selection left from before is dropped, so the mode starts with exactly the given board, or
    // with none when the id is empty.
    selectedIds.clear();
    if (!firstId.isEmpty()) {
        selectedIds.insert(firstId);
    }
    notify();
}

void HomeScreenState::toggleBoardSelection(const BoardLibraryEntry& entry) {
    // QSet::remove() returns whether the id was there, so one lookup both deselects and tells when
    // to select instead.
    if (!selectedIds.remove(entry.id)) {
        selectedIds.insert(entry.id);
    }
    notify();
}

void HomeScreenState::toggleSelectAllVisible() {
    const QList<BoardLibraryEntry> visible = visibleBoardEntries();
    if (selectedIds.size() == visible.size()) {
        selectedIds.clear();
    } else {
        // Cleared before filling, so ids chosen under another filter and no longer visible do not
        // stay selected.
        selectedIds.clear();
        for (const BoardLibraryEntry& entry : visible) {
            selectedIds.insert(entry.id);
        }
    }
    notify();
}

void HomeScreenState::exitSelectionMode() {
    if (!mounted()) {
        return;
    }
    selecting = false;
    selectedIds.clear();
    notify();
}

bool HomeScreenState::allVisibleSelected() const {
    const qsizetype visible = visibleBoardEntries().size();
    // The zero test matters for an empty list: 0 selected of 0 visible would otherwise read as
    // everything selected.
    return visible != 0 && selectedIds.size() == visible;
}

QString HomeScreenState::selectionTitle() const {
    return trArgs(u"{0} محددة", selectedIds.size());
}

QList<BoardLibraryEntry> HomeScreenState::selectedEntries() const {
    // The filters are not applied, so a selected board that the current search hides is still
    // included. An id whose board has left the listing gives no entry, which can make the result
    // shorter than selectedIds.
    QList<BoardLibraryEntry> chosen;
    for (const BoardLibraryEntry& entry : libraryEntries) {
        if (selectedIds.contains(entry.id)) {
            chosen.append(entry);
        }
    }
    return chosen;
}

void HomeScreenState::tapBoard(const BoardLibraryEntry& entry) {
    if (selecting) {
        toggleBoardSelection(entry);
    } else {
        // Goes through the menu's "open" action, so a tap and the menu item follow the same choice
        // of hook, board screen or message.
        startUnawaited(onBoardMenuAction(kOpen, entry));
    }
}

void HomeScreenState::longPressBoard(const BoardLibraryEntry& entry) {
    if (selecting) {
        // For a view-only guest a long press outside selection mode does nothing.
        toggleBoardSelection(entry);
    } else if (!isGuestViewOnly()) {
        enterSelectionMode(entry.id);
    }
}

// Menus.

QList<HomeMenuItem> HomeScreenState::boardMenuItems(const BoardLibraryEntry& entry) const {
    // Two facts shape the menu: where the board is, and whether the guest limit applies. A board
    // that is only in the cloud gives a user with access open, download and delete from the cloud.
    // A board on the device gives a view-only guest just open and delete.
    const bool viewOnly = isGuestViewOnly();
    const bool full = entry.onDevice && !viewOnly;
    QList<HomeMenuItem> items;
    items.append({kOpen, translate(u"فتح")});
    if (full) {
        items.append({kRename, translate(u"إعادة تسمية")});
        items.append({kMove, translate(u"نقل إلى دفتر")});
        items.append({kUpload, entry.inCloud ? translate(u"تحديث نسخة السحابة")
                                             : translate(u"رفع إلى السحابة")});
    }
    if (entry.inCloud && !viewOnly) {
        items.append({kDownload, entry.onDevice ? translate(u"استبدال من السحابة")
                                                : translate(u"تنزيل إلى الجهاز")});
    }
    if (full) {
        items.append({kExport, translate(u"تصدير كملف")});
        items.append({kImage, translate(u"تصدير كصورة")});
        items.append({kPdf, translate(u"تصدير كملف PDF")});
    }
    // Deleting a local board stays possible for a view-only guest; deleting a cloud copy does not.
    // The label follows the device first, so a board in both places reads as a plain delete.
    if (entry.onDevice || (entry.inCloud && !viewOnly)) {
        items.append(
            {kDelete, entry.onDevice ? translate(u"حذف") : translate(u"حذف من السحابة"), true});
    }
    return items;
}

QList<HomeMenuItem> HomeScreenState::homeMoreMenuItems() const {
    QList<HomeMenuItem> items;
    items.append({kRefresh, translate(u"تحديث"), false, tour_glyph::refresh});
    if (!isGuestViewOnly()) {
        items.append(
            {kExportAll, translate(u"تصدير كل السبورات"), false, tour_glyph::fileDownload});
    }
    // The home tour points at the next four entries by their icons.
    items.append(
        {kImport, translate(u"استعادة سبورة من ملف / نسخة احتياطية"), false, tour_glyph::fileOpen});
    items.append(HomeMenuItem{});
    // The other language is named in its own script.
    items.append({kLang,
                  translate(u"اللغة") + QStringLiteral(" · ") +
                      (isArabicUi() ? QStringLiteral("English") : QStringLiteral("العربية")),
                  false, tour_glyph::language});
    items.append({kTour, translate(u"جولة تعريفية"), false, tour_glyph::help});
    items.append({kLegal, translate(u"الخصوصية والشروط"), false, tour_glyph::balance});
    return items;
}

bool HomeScreenState::boardActionBuilt(const QString& id) const {
    if (id == kOpen) {
        return true;  // opens on this device until the library's own open exists
    }
    if (id == kRename)
        return bool(hooks_.promptRenameBoard);
    if (id == kMove)
        return bool(hooks_.moveBoardsToNotebook);
    if (id == kUpload)
        return bool(hooks_.uploadBoardFromLibrary);
    if (id == kDownload)
        return bool(hooks_.downloadBoardToDevice);
    if (id == kExport)
        return bool(hooks_.exportBoardFile);
    if (id == kImage)
        return bool(hooks_.exportBoardImage);
    if (id == kPdf)
        return bool(hooks_.exportBoardPdf);
    if (id == kDelete)
        return bool(hooks_.deleteBoard);
    // An unknown id counts as not built, so a new menu item stays hidden until it is given a line
    // above.
    return false;
}

bool HomeScreenState::moreActionBuilt(const QString& id) const {
    // The empty id must count as built: otherwise the filter in shownHomeMoreMenuItems() would
    // remove every divider before withoutStrayDividers() could judge which ones to keep.
    if (id == kRefresh || id == kLang || id.isEmpty()) {
        return true;
    }
    if (id == kExportAll)
        return bool(hooks_.exportAllBoards);
    if (id == kImport)
        return bool(hooks_.importBoardFile);
    if (id == kTour)
        return bool(hooks_.showHomeTour);
    if (id == kLegal)
        return bool(hooks_.openPolicySheet);
    return false;
}

QList<HomeMenuItem> HomeScreenState::shownBoardMenuItems(const BoardLibraryEntry& entry) const {
    QList<HomeMenuItem> items = boardMenuItems(entry);
    items.removeIf([this](const HomeMenuItem& item) { return !boardActionBuilt(item.id); });
    return items;
}

QList<HomeMenuItem> HomeScreenState::shownHomeMoreMenuItems() const {
    QList<HomeMenuItem> items = homeMoreMenuItems();
    items.removeIf([this](const HomeMenuItem& item) { return !moreActionBuilt(item.id); });
    // Has to come after the removal above, since dropping items is what can leave a divider at an
    // end or beside another.
    return withoutStrayDividers(items);
}

// The id and the entry are taken by value, so they live in the coroutine's frame and stay valid
// across the awaits even if the library list is replaced meanwhile. An id that matches no branch
// ends without effect.
QCoro::Task<> HomeScreenState::onBoardMenuAction(QString id, BoardLibraryEntry entry) {
    // Kept as a named local because its coroutine reads the captures through the lambda object,
    // which must last until the awaited action completes.
    const auto run = [this, &entry](const HomeEntryAction& action) -> QCoro::Task<> {
        if (action) {
            co_await action(*this, entry);
        }
    };
    if (id == kImage) {
        co_await run(hooks_.exportBoardImage);
    } else if (id == kPdf) {
        co_await run(hooks_.exportBoardPdf);
    } else if (id == kMove) {
        if (hooks_.moveBoardsToNotebook) {
            // The move hook works on lists, so a single board is passed as a list of one.
            QList<BoardLibraryEntry> one;
            one.append(entry);
            co_await hooks_.moveBoardsToNotebook(*this, std::move(one));
        }
    } else if (id == kOpen) {
        if (hooks_.openBoardFromLibrary) {
            co_await hooks_.openBoardFromLibrary(*this, entry);
        } else if (entry.onDevice) {
            co_await openBoardScreen(entry.id);
        } else if (showSnack) {
            // Opening a board that is only in the cloud needs its download first.
            showSnack(translate(u"السبورة غير منزّلة على هذا الجهاز بعد"));
        }
    } else if (id == kRename) {
        co_await run(hooks_.promptRenameBoard);
    } else if (id == kUpload) {
        co_await run(hooks_.uploadBoardFromLibrary);
    } else if (id == kDownload) {
        co_await run(hooks_.downloadBoardToDevice);
    } else if (id == kExport) {
        co_await run(hooks_.exportBoardFile);
    } else if (id == kDelete) {
        co_await run(hooks_.deleteBoard);
    }
}

QCoro::Task<> HomeScreenState::onHomeMoreMenuAction(QString id) {
    if (id == kRefresh) {
        co_await refreshBoardLibrary();
    } else if (id == kExportAll) {
        // Guest access is checked again here, apart from the menu that leaves the item out,
        // because access may have changed between showing the menu and the choice.
        if (hooks_.exportAllBoards && !isGuestViewOnly()) {
            co_await hooks_.exportAllBoards(*this);
        }
    } else if (id == kImport) {
        if (hooks_.importBoardFile) {
            co_await hooks_.importBoardFile(*this);
        }
    } else if (id == kLang) {
        const QString other = isArabicUi() ? QStringLiteral("en") : QStringLiteral("ar");
        saveLanguage(other);
    } else if (id == kTour) {
        if (hooks_.showHomeTour) {
            homeTourVisible = true;
            notify();
            co_await hooks_.showHomeTour(*this);
        }
    }
    // "legal" asks a question first, which is the widgets' part; they call the sheet hook.
}

// Loading.

void HomeScreenState::setEntries(QList<BoardLibraryEntry> entries, int generation) {
    // Each load is one whole listing; one that started before the listing shown is older
    // and is dropped, so overlapping refreshes never go back to an earlier state.
    if (generation < shownGeneration_) {
        return;
    }
    // An equal number passes, which lets the remote listing of a refresh replace its own local
    // one. If refresh 2 has shown its local list and the remote list of refresh 1 then arrives, 1
    // < 2 drops it.
    shownGeneration_ = generation;
    libraryEntries = std::move(entries);
    loading = false;
    // A listing that arrived shows that the load succeeded, so the key notice gives way to the
    // boards.
    boardKeyUnavailable = false;
    notify();
}

QCoro::Task<> HomeScreenState::refreshBoardLibrary() {
    if (!mounted()) {
        co_return;
    }
    // The number is taken before the first await, so it reflects the order in which refreshes
    // began and not the order in which their loads finish. Both loads below share it.
    const int generation = ++refreshGeneration_;
    const LifeWatch alive = lifeWatch();
    const bool wasLoading = loading;
    // The loading state is for an empty screen; a refresh over existing entries leaves them in
    // view. On the first refresh loading is already true, so no notification is sent.
    loading = libraryEntries.isEmpty();
    if (loading != wasLoading) {
        notify();
    }
    // Counted while it runs, in a count shared with the state, which may go meanwhile.
    const auto load = [this](bool refreshRemote) -> QCoro::Task<QList<BoardLibraryEntry>> {
        // Copied into this coroutine's frame before it suspends. After the await the state may be
        // gone, so from there on only this copy and other locals are touched.
        const std::shared_ptr<int> running = loadsRunning_;
        ++*running;
        std::exception_ptr failed;
        QList<BoardLibraryEntry> entries;
        try {
            entries = co_await services_.loadBoardLibrary(refreshRemote);
        } catch (...) {
            failed = std::current_exception();
        }
        // Reached on success and failure alike, which is why the exception is stored above and
        // thrown again afterwards. A count that missed a failure would never return to 0 for the
        // owner waiting on it.
        --*running;
        if (failed) {
            std::rethrow_exception(failed);
        }
        co_return entries;
    };
    std::exception_ptr failure;
    try {
        QList<BoardLibraryEntry> local = co_await load(false);
        // The order matters: alive is a local, while mounted() reads the state and may be called
        // only once the watch has said it still exists.
        if (!alive || !mounted()) {
            co_return;
        }
        setEntries(std::move(local), generation);
        if (showSnack) {
            // Left as they are: the copy beside a damaged board may be the only one.
            const QStringList kept = services_.sync.local().boards().takeKeptLeftovers();
            if (!kept.isEmpty()) {
                showSnack(
                    trArgs(u"تعذرت قراءة لوحة «{0}»، وبقيت بجانبها نسخة من حفظ لم يكتمل.",
                           kept.join(isArabicUi() ? QStringLiteral("، ") : QStringLiteral(", "))));
            }
        }
        // Placed before the sign-in check, so the reminder is also considered for guests, whose
        // refresh ends just below.
        if (hooks_.checkBackupReminder) {
            startUnawaited(hooks_.checkBackupReminder(*this));
        }
        if (!signedIn()) {
            co_return;
        }
        QList<BoardLibraryEntry> remote = co_await load(true);
        if (!alive || !mounted()) {
            co_return;
        }
        // The transfers get a copy of the listing, because the same list is still needed for the
        // screen and for the download offer, which as its last user takes it by move.
        startUnawaited(transferInBackground(remote));
        setEntries(remote, generation);
        if (hooks_.offerCloudDownloads) {
            startUnawaited(hooks_.offerCloudDownloads(*this, std::move(remote)));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive && mounted()) {
        // Thrown again just to sort it by type: a key error has its own display, and anything else
        // falls through the empty handler to the general report below.
        try {
            std::rethrow_exception(failure);
        } catch (const BoardKeyError& error) {
            // The screen itself tells of it; a snack bar would only repeat it.
            logError(QStringLiteral("secure storage"), QString::fromUtf8(error.what()));
            // If refresh 2 fails after refresh 3 has shown its list, 2 < 3 leaves that list in
            // place. An equal number goes on, so a key error in the remote load sets the notice
            // even though the same refresh has shown its local list.
            if (generation < shownGeneration_) {
                co_return;  // a newer load has shown its list
            }
            loading = false;
            boardKeyUnavailable = true;
            notify();
            co_return;
        } catch (...) {
        }
        // Already false when the local listing arrived and only the remote load failed; still true
        // when the local load failed on an empty library, where the loading display would
        // otherwise stay.
        if (loading) {
            loading = false;
            notify();
        }
        if (showSnack) {
            showSnack(trArgs(u"تعذر تحميل القائمة: {0}", errorMessageOf(failure)));
        }
    }
}

// The changed cloud copies come down before this device's changes go up, so that no board is
// downloaded and uploaded at once.
QCoro::Task<> HomeScreenState::transferInBackground(QList<BoardLibraryEntry> entries) {
    const LifeWatch alive = lifeWatch();
    if (hooks_.downloadChangedCloudBoards) {
        co_await hooks_.downloadChangedCloudBoards(*this, entries);
        // The download can take long enough for the screen to close; the upload hook receives the
        // state itself, so it must not be called after that.
        if (!alive || !mounted()) {
            co_return;
        }
    }
    if (hooks_.uploadPendingLocalBoards) {
        co_await hooks_.uploadPendingLocalBoards(*this, std::move(entries));
    }
}

QCoro::Task<bool> HomeScreenState::runWithBusyLabel(std::function<QCoro::Task<>()> action,
                                                    QString label) {
    // The action may outlast the screen. The result depends on the action alone, while the snack
    // bar and the busy flag are touched only if the state is still there.
    const LifeWatch alive = lifeWatch();
    busy = true;
    busyLabel = std::move(label);
    notify();
    bool succeeded = true;
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        succeeded = false;
        if (alive && mounted() && showSnack) {
            showSnack(errorMessageOf(failure));
        }
    }
    // Runs after a failure as well as a success, so an action that throws does not leave the
    // overlay up.
    if (alive && mounted()) {
        busy = false;
        notify();
    }
    co_return succeeded;
}

QCoro::Task<> HomeScreenState::createNewBoard() {
    const LifeWatch alive = lifeWatch();
    // The account-link screen may have been open in between, so full access alone is not enough to
    // go on: the state must also still be there.
    if (!co_await ensureFullAccess() || !alive || !mounted()) {
        co_return;
    }
    QString notebook;
    QString section;
    // The new board takes over the current filter, so it belongs to the notebook and section the
    // user is looking at.
    if (!withoutNotebookFilter) {
        notebook = notebookFilter;
        section = sectionFilter;
    }
    QString id;
    // A named action: g++ 12 destroys a lambda's captures twice when the lambda is a
    // temporary inside a co_await expression.
    // After the save it reaches only the services: the board is counted even when the screen
    // has gone meanwhile.
    std::function<QCoro::Task<>()> create = [this, &id, notebook, section, &cloud = services_.cloud,
                                             &access = services_.access,
                                             services = servicesLife_]() -> QCoro::Task<> {
        // id refers to a local of createNewBoard(), whose frame waits for this action and so
        // outlives it. The guest count comes after the save, so a save that throws uses up none of
        // the guest's boards.
        id = co_await createBoardRecord(notebook, section);
        // The services' life is tested first, through a captured copy, because cloud and access
        // may be used only while their owner lasts. A board made with an active client is not
        // counted.
        if (services && !cloud.activeCloudClient()) {
            access.recordGuestBoard();
        }
    };
    const bool created = co_await runWithBusyLabel(std::move(create), translate(u"جارٍ الإنشاء"));
    if (created && !id.isEmpty() && alive && mounted()) {
        co_await openBoardScreen(id);
    }
}

QCoro::Task<QString> HomeScreenState::createBoardRecord(QString notebook, QString section) {
    BoardDocument document;
    document.id = newBoardId();
    // The id's stamp is the time of creation.
    const std::int64_t now = QStringView(document.id).mid(1).toLongLong();
    document.title = defaultBoardTitle(now);
    document.modifiedAt = now;
    document.background = QStringLiteral("plain");
    document.paper = 0xFFFFFFFF;
    document.notebook = notebook;
    if (!notebook.isEmpty()) {
        document.section = section;
    }
    // Copied out first, since the document is moved into the save and its id can no longer be
    // relied on afterwards.
    const QString id = document.id;
    co_await services_.sync.local().boards().saveBoard(std::move(document));
    co_return id;
}

QCoro::Task<> HomeScreenState::openBoardScreen(QString boardId) {
    if (!hooks_.openBoardScreen) {
        co_return;
    }
    const LifeWatch alive = lifeWatch();
    // Set before the hook runs, so that other steps can tell which board is open for as long as
    // its screen is.
    openBoardId = boardId;
    co_await hooks_.openBoardScreen(boardId, isGuestViewOnly());
    // Tests the life alone, so the id is cleared even on a disposed state that still exists; the
    // refresh additionally needs it to be mounted. The reload picks up what was changed while the
    // board was open.
    if (!alive) {
        co_return;
    }
    openBoardId.clear();
    if (mounted()) {
        co_await refreshBoardLibrary();
    }
}

QString errorMessageOf(std::exception_ptr failure) {
    return userMessageOf(failure);
}

}  // namespace velnor
