/*
 * Creates the app-wide services, puts the start gate at the bottom of a screen stack and opens
 * board screens over it. The gate gets a builder for the home screen, whose hooks lead back to
 * openBoardScreen, and a board screen is given pointers to the services held here, so these are
 * made before the first screen and outlive the last. Closing goes through closeEvent twice: a
 * close that finds a board open or still being written is refused, and closeWhenSaved waits for it
 * and then closes again.
 */
#include "app/app_root.h"

#include "app/start_gate.h"

#include "app/feature_flags.h"
#include "app/perf_log.h"
#include "app/settings_hooks.h"
#include "base/detach.h"
#include "base/translation.h"
#include "board_screen/board_export_action.h"
#include "board_screen/board_receive_action.h"
#include "board_screen/board_tour.h"
#include "editor/board_canvas.h"
#include "library/background_upload.h"
#include "library/backup_export.h"
#include "library/board_import.h"
#include "library/cloud_download_offer.h"
#include "library/home_screen.h"
#include "library/home_tour.h"
#include "library/library_actions.h"
#include "library/share_board_dialog.h"
#include "platform/audio.h"
#include "render/text_layout.h"
#include "store/panel_layout_store.h"
#include "store/pen_settings.h"
#include "ui/after_paint.h"
#include "ui/app_logo.h"
#include "ui/language_scope.h"
#include "ui/navigator_key.h"
#include "ui/screen_stack.h"
#include "ui/snack_bar_host.h"

#include <QCloseEvent>
#include <QCoroSignal>
#include <QIcon>
#include <QPointer>

namespace velnor {

AppRoot::AppRoot(const SecretStore& secrets, CloudConfig cloud, QWidget* parent)
    : QMainWindow(parent), secrets_(secrets) {
    initAppServices(std::move(cloud));

    screens_ = new ScreenStack(this);
    gate_ = new StartGate(*accessStore_, *cloudService_);
    screens_->setRoot(gate_);
    setCentralWidget(screens_);
    new SnackBarHost(this, qtTimerSource());
    gate_->setHomeScreen([this] { return buildHomeScreen(); });
    appNavigatorKey().attach(screens_);

    watchUiLanguage(this, [this] { setWindowTitle(translate(u"فيلنور")); });
    setWindowIcon(QIcon(QString::fromUtf16(AppLogo::defaultResource)));
    setMinimumSize(640, 480);
    resize(1280, 800);
}

AppRoot::~AppRoot() {
    servicesLife_.end();
    // The screens go first, while the services they were handed are still there: as children
    // they would otherwise outlive the members.
    delete screens_;
    screens_ = nullptr;
    gate_ = nullptr;
    // The two stores go with the window; the cloud services are never disposed.
    accessStore_->disposeAccessStore();
    preferences_->disposePreferencesStore();
}

// Each service is made after those it takes by reference: the cipher before the library, the cloud
// service and the library before the sync service. The class declares the members in the same
// order, so they are destroyed in reverse and the sync service goes before the two it refers to.
void AppRoot::initAppServices(CloudConfig cloud) {
    cipher_ = std::make_unique<BoardCipher>(secrets_, qtTimerSource(), BoardCipher::Options{});
    // A hook supplied by the caller is kept. The default holds a QPointer, so it does nothing once
    // the window has gone. It must be set before the configuration is moved into the cloud service
    // below.
    if (!cloud.signIn.bringWindowToFront) {
        cloud.signIn.bringWindowToFront = [window = QPointer<AppRoot>(this)] {
            if (window) {
                window->raise();
                window->activateWindow();
            }
        };
    }
    cloudService_ = createCloudService(secrets_, std::move(cloud));
    localLibrary_ = std::make_unique<LocalLibrary>(*cipher_);
    cloudSync_ = std::make_unique<CloudSyncService>(*cloudService_, *localLibrary_);
    preferences_ = std::make_unique<PreferencesStore>();
    accessStore_ = std::make_unique<AccessStore>();
    typesetter_ = std::make_unique<MathJaxTypesetter>(
        qtTimerSource(), MathJaxSettings{.textFamily = builtInFontFamily()});
    fileScanner_ = systemFileScanner(qtTimerSource());
    officeConverter_ = systemOfficeConverter(qtTimerSource());

    // Started without waiting; the start gate shows the loading page until they are done.
    initAccessState(*accessStore_, localLibrary_->boards());
    preferences_->loadPreferences();
    detach(restoreActiveProvider(*cloudService_));
}

// The bundle holds plain pointers to members of the window and to app-wide objects, so it is good
// only while the window's services live; servicesLife lets the receiver tell when that has ended.
BoardScreenServices AppRoot::boardScreenServices() {
    BoardScreenServices services;
    services.servicesLife = servicesLife_.watch();
    services.clock = &systemClock();
    services.timers = &qtTimerSource();
    services.editorSettings = &editorSettings_;
    services.layout = &panelLayoutStore();
    services.penSettings = &appPenSettings();
    services.loadPenSettings = [] {
        loadPenButtonAction();
        loadPalmMode();
    };
    services.startPerfLog = [](std::function<QString()> provider) {
        perfLog().startPerfLog(std::move(provider));
    };
    services.stopPerfLog = [] { perfLog().stopPerfLog(); };
    services.startFeatureFlagRefresh = [] { featureFlags().startFeatureFlagRefresh(); };
    services.audioFeatureEnabled = &audioFeatureEnabled();
    services.audio = &qtAudioBackend();
    services.typesetter = typesetter_.get();
    services.fileScanner = fileScanner_.get();
    services.officeConverter = officeConverter_.get();
    return services;
}

QWidget* AppRoot::buildHomeScreen() {
    HomeScreenHooks hooks;
    hooks.openBoardScreen = [this](QString boardId, bool limited) {
        return openBoardScreen(std::move(boardId), limited);
    };
    hooks.downloadChangedCloudBoards = downloadChangedCloudBoards;
    hooks.uploadPendingLocalBoards = uploadPendingLocalBoards;
    hooks.importBoardFile = importBoardFileAction(*fileScanner_);
    addBackupHooks(hooks, platformSaveFileDialog(), systemClock());
    addLibraryActions(hooks);
    hooks.offerCloudDownloads = offerCloudDownloadsAction(systemClock());
    hooks.openPolicySheet = [this](HomeScreenState&, QString document) {
        return openPolicyDocument(gate_, std::move(document));
    };
    installHomeTour(hooks, qtTimerSource());
    return new HomeScreen(HomeScreenServices{.sync = *cloudSync_,
                                             .cloud = *cloudService_,
                                             .preferences = *preferences_,
                                             .access = *accessStore_,
                                             .servicesLife = servicesLife_.watch()},
                          std::move(hooks), qtTimerSource());
}

HomeScreen* AppRoot::homeScreen() const {
    return qobject_cast<HomeScreen*>(gate_->homeScreen());
}

QCoro::Task<> AppRoot::openBoardScreen(QString boardId, bool limited) {
    // The gate alone makes a depth of 1. With a board pushed the depth is 2, so a second request,
    // such as a double click, ends at once instead of stacking another board.
    if (screens_->depth() > 1) {
        co_return;
    }
    MathJaxTypesetter* typesetter = typesetter_.get();
    // boardId can be captured by reference because it is a parameter of this coroutine and lives
    // in its frame, which stays while push is awaited. The builder must not be used after that.
    co_await screens_->push([this, &boardId, limited, typesetter]() -> QWidget* {
        auto* screen = new BoardScreen(BoardScreenConfig{*cloudSync_, *localLibrary_, boardId,
                                                         *preferences_, limited, std::nullopt},
                                       boardScreenServices());
        handBoardActions(*screen, boardId);
        // MathJax starts once the board has its first frame: on two cores it would otherwise
        // take a core from the board's reading and its first tiles. An equation used before
        // then starts it at once. (The load ends on a later turn of the event loop.)
        connect(
            screen, &BoardScreen::boardLoaded, screen,
            [screen, typesetter] {
                // Runs for the first boardLoaded only. With no canvas there is no paint to wait
                // for, and the warm-up is left to the first equation.
                if (QWidget* canvas = screen->canvas()) {
                    callAfterNextPaint(canvas, [typesetter] { typesetter->startWarmUp(); });
                }
            },
            Qt::SingleShotConnection);
        return screen;
    });
}

void AppRoot::handBoardActions(BoardScreen& screen, const QString& boardId) {
    // The actions are stored in the screen but start work that can outlast it, so they hold a
    // QPointer, which turns null when the screen is deleted, instead of the reference.
    QPointer<BoardScreen> self(&screen);
    installBoardTour(
        screen, [] { return audioFeatureEnabled().value(); }, cloudService_->offeredProviders(),
        qtTimerSource());
    screen.settingsScreen = [](CloudSyncService& sync, std::shared_ptr<BoardController> controller,
                               std::shared_ptr<BoardSession> session, bool) {
        return buildAppSettingsScreen(sync, std::move(controller), std::move(session),
                                      errorReports(), qtTimerSource());
    };
    screen.exportCurrentBoard = [self](bool pdf) {
        if (self) {
            detach(exportCurrentBoard(*self, pdf));
        }
    };
    screen.receiveNotesIntoBoard = [self] {
        if (self) {
            detach(receiveNotesIntoBoard(*self));
        }
    };
    screen.shareCurrentBoard = [this, self, boardId] {
        if (!self) {
            return;
        }
        // The session's own save loop; the screen's session outlives this call's start.
        std::function<QCoro::Task<bool>()> save = [self]() -> QCoro::Task<bool> {
            // self is read only up to the co_await: a coroutine lambda's captures live in the
            // lambda object, not in the coroutine's frame, so they may be gone after a suspension.
            // A screen that no longer exists counts as not saved.
            if (!self) {
                co_return false;
            }
            const bool saved = co_await self->session().autosaveLoop();
            co_return saved;
        };
        detach(shareCurrentBoard(
            self, std::move(save),
            boardPackageBuilder(localLibrary_->boards(), localLibrary_->assets(), boardId),
            qtTimerSource()));
    };
}

// With one open board, the first event is ignored and starts closeWhenSaved; the board is left and
// written, the count falls to 0, and the close() made there arrives here with no board on top and
// is accepted. The count covers boards that have left the stack but are still being written.
void AppRoot::closeEvent(QCloseEvent* event) {
    const bool boardOpen = qobject_cast<BoardScreen*>(screens_->currentScreen()) != nullptr;
    if (!boardOpen && closingBoardCount().value() == 0) {
        event->accept();
        return;
    }
    event->ignore();
    if (!closing_) {
        detach(closeWhenSaved());
    }
}

QCoro::Task<> AppRoot::closeWhenSaved() {
    closing_ = true;
    // The window can be deleted during any of the awaits below, so self is checked before a member
    // is touched again.
    QPointer<AppRoot> self(this);
    if (auto* board = qobject_cast<BoardScreen*>(screens_->currentScreen())) {
        QPointer<BoardScreen> screen(board);
        const bool left = co_await board->saveAndLeaveBoard();
        if (!self) {
            co_return;
        }
        if (!left) {
            closing_ = false;  // the board said why; the window stays
            co_return;
        }
        // The popped screen goes from the event loop, and its removal starts the last save.
        if (screen) {
            // Awaiting the screen's own destroyed() would never resume: QCoro delivers it
            // queued to the object that is going away.
            ValueNotifier<bool> gone{false};
            connect(screen.data(), &QObject::destroyed, &gone, [&gone] { gone.setValue(true); });
            // This wait has to come before the loop below: the last save starts only with the
            // screen's removal, so the count could still be 0 here and the window would close too
            // early.
            co_await qCoro(&gone, &Notifier::changed);
        }
    }
    // The count is read again after each change, since several boards can be closing: from 2 it
    // waits for the change to 1 and then once more for 0.
    while (closingBoardCount().value() > 0) {
        co_await qCoro(&closingBoardCount(), &Notifier::changed);
    }
    if (self) {
        // Cleared before close(), because closeEvent runs inside that call and must be able to
        // start a new wait if another board has been opened meanwhile.
        closing_ = false;
        close();
    }
}

}  // namespace velnor
