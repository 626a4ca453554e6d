#pragma once

#include "base/life_token.h"
#include "base/notifier.h"
#include "cloud/cloud_sync_service.h"
#include "store/json_settings_file.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velnor {

class AccessStore;
class CloudService;
class HomeScreenState;
class PreferencesStore;

// The app-wide services the home screen is given. All must outlive it.
struct HomeScreenServices {
    CloudSyncService& sync;
    CloudService& cloud;
    PreferencesStore& preferences;
    AccessStore& access;
    // The library listing; the sync service's loadBoardLibrary when empty.
    std::function<QCoro::Task<QList<BoardLibraryEntry>>(bool refreshRemote)> loadBoardLibrary = {};
    // The life of the services' owner, when it can end before the work of the home screen
    // comes back; without it the services are taken to last as long as the program.
    std::optional<LifeWatch> servicesLife = std::nullopt;
};

using HomeAction = std::function<QCoro::Task<>(HomeScreenState&)>;
using HomeEntryAction = std::function<QCoro::Task<>(HomeScreenState&, BoardLibraryEntry)>;
using HomeEntriesAction = std::function<QCoro::Task<>(HomeScreenState&, QList<BoardLibraryEntry>)>;

// What the home screen reaches above the library module, handed in by the app, and the
// actions built elsewhere. An empty hook is an action that does not exist in this build:
// its menu item or button is not shown, and whatever would start it does nothing.
struct HomeScreenHooks {
    // Shows the board screen for the id, in limited mode or not, and completes once it has
    // closed (or could not be shown).
    std::function<QCoro::Task<>(QString boardId, bool limited)> openBoardScreen;

    // One board.
    HomeEntryAction openBoardFromLibrary;
    HomeEntryAction promptRenameBoard;
    HomeEntryAction uploadBoardFromLibrary;
    HomeEntryAction downloadBoardToDevice;
    HomeEntryAction exportBoardFile;
    HomeEntryAction exportBoardImage;
    HomeEntryAction exportBoardPdf;
    HomeEntryAction deleteBoard;
    // Several boards, in library order.
    HomeEntriesAction moveBoardsToNotebook;
    HomeEntriesAction deleteSelectedBoards;
    // Notebooks and sections of the current filter.
    HomeAction createNotebook;
    HomeAction renameNotebook;
    HomeAction deleteNotebook;
    HomeAction createSection;
    HomeAction renameSection;
    HomeAction deleteSection;
    // The more menu.
    HomeAction exportAllBoards;
    HomeAction importBoardFile;
    // "privacy" or "terms".
    std::function<QCoro::Task<>(HomeScreenState&, QString document)> openPolicySheet;
    // Runs the home tour; the screen sets homeTourVisible first.
    HomeAction showHomeTour;
    // Started, not awaited, on creation and by each refresh.
    HomeAction startHomeTourOnce;
    HomeAction checkBackupReminder;
    // The backup reminder banner's "later".
    HomeAction snoozeBackupReminder;
    HomeEntriesAction offerCloudDownloads;
    // After each fresh listing, one after the other: the changed cloud copies come down
    // first, so that no board goes up while it comes down.
    HomeEntriesAction downloadChangedCloudBoards;
    HomeEntriesAction uploadPendingLocalBoards;
};

// One item of the card menu or the more menu. An item with an empty id is a divider.
struct HomeMenuItem {
    QString id;
    QString label;  // translated when the list is made
    bool destructive = false;
    char16_t icon = 0;  // a glyph of the icon font; none when 0

    friend bool operator==(const HomeMenuItem&, const HomeMenuItem&) = default;
};

// A notebook or section chip of the header.
struct HomeChip {
    enum class Kind { all, name, withoutNotebook };
    Kind kind = Kind::all;
    QString name;  // the notebook or section for Kind::name
    bool selected = false;

    friend bool operator==(const HomeChip&, const HomeChip&) = default;
};

// The library's state and the operations of its screen, without widgets: filters, selection,
// menus, refresh, creation and the guest rules. Every step that resumes after an await first
// checks that the state is still alive and not disposed, and otherwise changes nothing. The
// widgets own it and read it through changed(). UI thread.
class HomeScreenState : public Notifier {
    Q_OBJECT

public:
    static constexpr int guestBoardLimit = 5;

    HomeScreenState(HomeScreenServices services, HomeScreenHooks hooks, QObject* parent = nullptr);
    ~HomeScreenState() override;

    // Listens to the active provider, then refreshes and starts the home tour. Once.
    void start();

    const HomeScreenServices& services() const { return services_; }
    const HomeScreenHooks& hooks() const { return hooks_; }
    // Shows a message in the screen's snack bar (4 s, replacing the one shown).
    std::function<void(QString)> showSnack;
    // Pages such as the account-link screen are pushed onto this widget's screen stack, or
    // onto the application's when it has none.
    QPointer<QWidget> pageHost;

    // Fields, in the order of the screen's description.
    QList<BoardLibraryEntry> libraryEntries;
    bool loading = true;
    bool busy = false;
    QString busyLabel;
    // Pages done and in all of a long export, shown in the busy overlay while set.
    std::optional<std::pair<int, int>> busyProgress;
    QString notebookFilter;
    QString sectionFilter;
    bool withoutNotebookFilter = false;
    QString searchText;
    bool homeTourVisible = false;
    bool selecting = false;
    QSet<QString> selectedIds;
    QSet<QString> extraNotebooks;
    QMap<QString, QSet<QString>> extraSections;
    JsonSettingsFile downloadOfferFile;
    bool offerRunning = false;
    JsonSettingsFile backupFile;
    bool backupReminderVisible = false;
    QSet<QString> failedUploadIds;
    bool uploadRunning = false;
    QSet<QString> failedDownloadIds;
    bool downloadRunning = false;
    // The board whose screen this home screen has open, else empty.
    QString openBoardId;
    // Board files are on the device but secure storage has not given their key: the body
    // says so, with a retry, in place of a library that would look empty. Set and cleared by
    // refreshBoardLibrary.
    bool boardKeyUnavailable = false;

    // Not disposed: what resumed steps check, after lifeWatch() has said the state is there.
    bool mounted() const { return !isDisposed(); }
    // Ends when the state goes or its services' owner ends. Taken before an await by every
    // step that touches the state after it.
    LifeWatch lifeWatch() const { return life_.watch(); }
    // The services' life alone: for steps that go on in the services after the screen has
    // gone (a listing, a board being moved or deleted), and touch only them.
    const LifeWatch& servicesWatch() const { return servicesLife_; }

    // Guest rules; signed in means the cloud service has an active client.
    bool signedIn() const;
    int guestBoardsLeft() const;
    bool isGuestViewOnly() const;
    bool hasFullAccess() const;
    // True at once with full access; otherwise pushes the account-link screen and gives true
    // only when it closed with an account linked and a provider is active afterwards.
    QCoro::Task<bool> ensureFullAccess();

    // Filters.
    bool matchesHomeFilters(const BoardLibraryEntry& entry) const;
    QList<BoardLibraryEntry> visibleBoardEntries() const;
    QStringList notebookNames() const;
    QStringList sectionNames(const QString& notebook) const;
    // The trimmed text becomes the search.
    void setSearchText(const QString& text);
    void chooseAllBoards();
    void chooseNotebook(const QString& name);
    void chooseWithoutNotebook();
    void chooseSection(const QString& name);  // empty: all sections
    // The header's chips in order: all, the notebooks, and "without notebook" when shown.
    QList<HomeChip> notebookChips() const;
    bool withoutNotebookChipShown() const;
    // Shown when a notebook is chosen and "without notebook" is off: all, the sections.
    QList<HomeChip> sectionChips() const;
    bool sectionRowShown() const;
    bool selectButtonShown() const;

    // Selection.
    void enterSelectionMode(const QString& firstId = {});
    void toggleBoardSelection(const BoardLibraryEntry& entry);
    void toggleSelectAllVisible();
    void exitSelectionMode();
    // True when the button reads "deselect all".
    bool allVisibleSelected() const;
    QString selectionTitle() const;
    // The selected entries in library order.
    QList<BoardLibraryEntry> selectedEntries() const;

    // Menus: the full lists of the screen's description, and whether an id's action exists.
    QList<HomeMenuItem> boardMenuItems(const BoardLibraryEntry& entry) const;
    QList<HomeMenuItem> homeMoreMenuItems() const;
    bool boardActionBuilt(const QString& id) const;
    bool moreActionBuilt(const QString& id) const;
    // The lists with the items of missing actions left out (and dividers that would end up
    // first, last or doubled).
    QList<HomeMenuItem> shownBoardMenuItems(const BoardLibraryEntry& entry) const;
    QList<HomeMenuItem> shownHomeMoreMenuItems() const;
    QCoro::Task<> onBoardMenuAction(QString id, BoardLibraryEntry entry);
    QCoro::Task<> onHomeMoreMenuAction(QString id);
    // A tap on a card: opens it outside selection mode, toggles it inside.
    void tapBoard(const BoardLibraryEntry& entry);
    void longPressBoard(const BoardLibraryEntry& entry);

    // Reloads the library: local first, then with the remote listing when a provider is
    // active. A failure keeps the entries and reports in the snack bar; a board key that
    // cannot be read sets boardKeyUnavailable instead (the details go to the error log).
    QCoro::Task<> refreshBoardLibrary();
    // Runs `action` under the busy overlay; a failure is reported in the snack bar and
    // gives false.
    QCoro::Task<bool> runWithBusyLabel(std::function<QCoro::Task<>()> action, QString label);
    QCoro::Task<> createNewBoard();
    // Saves a new empty board with the notebook (and the section only with a notebook);
    // gives its id.
    QCoro::Task<QString> createBoardRecord(QString notebook, QString section);
    // Opens the board screen and refreshes when it closes.
    QCoro::Task<> openBoardScreen(QString boardId);

    // The refreshes started, and the library loads not finished yet. A load runs on in the
    // sync service after this state has gone, so the service must outlive it: its owner
    // waits for 0 before it lets the service go.
    int refreshesStarted() const { return refreshGeneration_; }
    int loadsRunning() const { return *loadsRunning_; }

private:
    void setEntries(QList<BoardLibraryEntry> entries, int generation);
    QCoro::Task<> transferInBackground(QList<BoardLibraryEntry> entries);
    void startUnawaited(QCoro::Task<> task);

    HomeScreenServices services_;
    HomeScreenHooks hooks_;
    LifeWatch servicesLife_;
    LifeToken life_;
    bool started_ = false;
    int refreshGeneration_ = 0;
    int shownGeneration_ = 0;
    std::shared_ptr<int> loadsRunning_ = std::make_shared<int>(0);
};

// The text of a failure for the user: userMessageOf (store/user_message.h).
QString errorMessageOf(std::exception_ptr failure);

}  // namespace velnor
