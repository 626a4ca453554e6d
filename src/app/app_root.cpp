#include "app/app_root.h"

#include "app/start_gate.h"

#include "app/feature_flags.h"
#include "app/perf_log.h"
#include "base/detach.h"
#include "base/id_stamp.h"
#include "base/translation.h"
#include "store/panel_layout_store.h"
#include "store/pen_settings.h"
#include "ui/app_logo.h"
#include "ui/language_scope.h"
#include "ui/navigator_key.h"
#include "ui/screen_stack.h"
#include "ui/snack_bar_host.h"

#include <QCloseEvent>
#include <QCoroSignal>
#include <QIcon>
#include <QPointer>

#include <algorithm>

namespace velnor {

AppRoot::AppRoot(const SecretStore& secrets, CloudConfig cloud, QWidget* parent)
    : QMainWindow(parent), secrets_(secrets) {
    initAppServices(std::move(cloud));

    screens_ = new ScreenStack(this);
    gate_ = new StartGate(*accessStore_, *cloudService_);
    screens_->setRoot(gate_);
    setCentralWidget(screens_);
    new SnackBarHost(this, qtTimerSource());
    gate_->setOpenBoardAction([this] { detach(openBoardFromHome()); });
    appNavigatorKey().attach(screens_);

    watchUiLanguage(this, [this] { setWindowTitle(translate(u"فيلنور")); });
    setWindowIcon(QIcon(QString::fromUtf16(AppLogo::defaultResource)));
    setMinimumSize(640, 480);
    resize(1280, 800);
}

AppRoot::~AppRoot() {
    // The two stores go with the window; the cloud services are never disposed.
    accessStore_->disposeAccessStore();
    preferences_->disposePreferencesStore();
}

void AppRoot::initAppServices(CloudConfig cloud) {
    cipher_ = std::make_unique<BoardCipher>(secrets_, qtTimerSource(), BoardCipher::Options{});
    if (!cloud.signIn.bringWindowToFront) {
        cloud.signIn.bringWindowToFront = [window = QPointer<AppRoot>(this)] {
            if (window) {
                window->raise();
                window->activateWindow();
            }
        };
    }
    cloudService_ = createCloudService(secrets_, std::move(cloud));
    cloudSync_ = std::make_unique<CloudSyncService>(*cloudService_, *cipher_);
    preferences_ = std::make_unique<PreferencesStore>();
    accessStore_ = std::make_unique<AccessStore>();

    // Started without waiting; the start gate shows the loading page until they are done.
    initAccessState(*accessStore_, cloudSync_->boards);
    preferences_->loadPreferences();
    detach(restoreActiveProvider(*cloudService_));
}

BoardScreenServices AppRoot::boardScreenServices() {
    BoardScreenServices services;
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
    return services;
}

QCoro::Task<> AppRoot::openBoardFromHome() {
    if (opening_ || screens_->depth() > 1) {
        co_return;
    }
    opening_ = true;
    QPointer<AppRoot> self(this);
    const QList<BoardDocument> boards = co_await cloudSync_->boards.listBoards();
    if (!self) {
        co_return;
    }
    const bool providerActive = cloudService_->activeCloudClient() != nullptr;
    const bool limited = accessStore_->isGuestLimited(providerActive);
    QString id;
    std::optional<BoardDocument> chosen;
    if (!boards.isEmpty()) {
        chosen = *std::max_element(boards.begin(), boards.end(),
                                   [](const BoardDocument& a, const BoardDocument& b) {
                                       return a.modifiedAt < b.modifiedAt;
                                   });
        id = chosen->id;
    } else if (!limited) {
        id = QStringLiteral("b%1").arg(idStamps().next());
        if (!providerActive) {
            accessStore_->recordGuestBoard();
        }
    } else {
        opening_ = false;
        co_return;
    }
    auto* screen = new BoardScreenState(
        BoardScreen{*cloudSync_, id, *preferences_, limited, std::move(chosen)},
        boardScreenServices());
    opening_ = false;
    co_await screens_->push(screen);
}

void AppRoot::closeEvent(QCloseEvent* event) {
    const bool boardOpen = qobject_cast<BoardScreenState*>(screens_->currentScreen()) != nullptr;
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
    QPointer<AppRoot> self(this);
    if (auto* board = qobject_cast<BoardScreenState*>(screens_->currentScreen())) {
        QPointer<BoardScreenState> screen(board);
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
            co_await qCoro(&gone, &Notifier::changed);
        }
    }
    while (closingBoardCount().value() > 0) {
        co_await qCoro(&closingBoardCount(), &Notifier::changed);
    }
    if (self) {
        closing_ = false;
        close();
    }
}

}  // namespace velnor
