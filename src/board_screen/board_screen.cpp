#include "board_screen/board_screen.h"
#include "editor/board_controller.h"

#include "base/detach.h"
#include "base/translation.h"
#include "board_screen/audio_panel.h"
#include "board_screen/board_view.h"
#include "board_screen/file_import_action.h"
#include "board_screen/floating_panel.h"
#include "board_screen/pages_panel.h"
#include "board_screen/panel_geometry.h"
#include "board_screen/top_bar.h"
#include "cloud/cloud_announcement.h"
#include "cloud/cloud_sync_service.h"
#include "editor/board_canvas.h"
#include "editor/board_pictures.h"
#include "store/app_data_dir.h"
#include "store/panel_layout_store.h"
#include "ui/app_theme.h"
#include "ui/circular_progress_indicator.h"
#include "ui/confirm_dialog.h"
#include "ui/language_scope.h"
#include "ui/remove_later.h"
#include "ui/screen_stack.h"
#include "ui/snack_bar_host.h"

#include <QCoroSignal>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace velnor {

namespace {

Q_LOGGING_CATEGORY(lcLifecycle, "velnor.lifecycle", QtWarningMsg)

void trace(const char* step) {
    qCInfo(lcLifecycle).noquote() << step;
}

// The final save of a closed board, owned by nobody but itself: it keeps the session (and
// through it the controller) alive until the board is written and the session disposed.
QCoro::Task<> finishClosedBoard(std::shared_ptr<BoardSession> session) {
    closingBoardCount().setValue(closingBoardCount().value() + 1);
    bool saved = false;
    try {
        saved = co_await session->autosaveLoop();
    } catch (...) {
        saved = false;
    }
    trace(saved ? "final save: saved" : "final save: failed");
    session->disposeBoardSession();
    trace("session disposed");
    closingBoardCount().setValue(closingBoardCount().value() - 1);
}

// The board screen's own accent, in place of the app's while a board is shown.
constexpr QRgb kBoardSeedColour = 0xFF14213D;

const char16_t* const kKeyUnavailable =
    u"لم يُعطِ التخزين الآمن مفتاح اللوحات، فلا يمكن الحفظ الآن. تبقى لوحاتك كما هي دون تغيير.";

// What stopped the latest save, in the user's words; nothing when no cause is known. The one
// place that names it: the message, the top bar and the leave dialog all say it this way.
std::optional<QString> saveFailureCause(const BoardSession& session) {
    if (session.saveFailure() == BoardSession::SaveFailure::boardKey) {
        return translate(kKeyUnavailable);
    }
    if (!session.saveFailureMessage().isEmpty()) {
        return session.saveFailureMessage();
    }
    return std::nullopt;
}

QString saveFailureText(const BoardSession& session) {
    return saveFailureCause(session).value_or(
        translate(u"تعذر حفظ اللوحة. تبقى مفتوحة حتى لا تضيع تعديلاتك."));
}

bool audioOffered(const BoardScreenConfig& config, const ValueNotifier<bool>* flag) {
    return !config.limited && (!flag || flag->value());
}

// A recording running at the close is finished and listed before the app may quit.
QCoro::Task<> disposeRecordingsLater(std::shared_ptr<RecordingsController> recordings) {
    closingBoardCount().setValue(closingBoardCount().value() + 1);
    try {
        co_await recordings->disposeRecordings();
    } catch (...) {
    }
    closingBoardCount().setValue(closingBoardCount().value() - 1);
}

BoardScreenServices checked(BoardScreenServices services) {
    Q_ASSERT_X(services.clock && services.timers && services.editorSettings && services.layout &&
                   services.penSettings,
               "BoardScreen",
               "needs the clock, timers, editor settings, layout store and pen settings");
    return services;
}

}  // namespace

QString unreadableBoardText(const BoardSession& session) {
    if (session.loadedNewerVersion()) {
        return translate(
            u"كتبت هذه اللوحة نسخة أحدث من البرنامج، فهي مفتوحة للقراءة فقط حتى لا يضيع منها شيء. "
            u"حدّث البرنامج لتعدّلها.");
    }
    return session.loadFailedForKey()
               ? translate(kKeyUnavailable)
               : translate(u"تعذرت قراءة هذه اللوحة، فهي مفتوحة للقراءة فقط ولن يُحفظ فيها شيء.");
}

ValueNotifier<int>& closingBoardCount() {
    static ValueNotifier<int> count{0};
    return count;
}

BoardScreen::BoardScreen(BoardScreenConfig config, BoardScreenServices services, QWidget* parent)
    : QWidget(parent),
      config_(std::move(config)),
      services_(checked(std::move(services))),
      layout_(*services_.layout),
      cloudPull_(std::make_unique<BoardCloudPull>(
          config_.syncService, config_.boardId, *services_.timers, [this] { applyReadOnly(); },
          [this] { controller_->zoomToFit(); }, services_.servicesLife)) {
    auto* layout = new QStackedLayout(this);
    loadingView_ = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(loadingView_);
    loadingLayout->addWidget(new CircularProgressIndicator(loadingView_, *services_.timers), 0,
                             Qt::AlignCenter);
    layout->addWidget(loadingView_);

    // Back requests never pop the screen by themselves: leaving saves first.
    QPointer<BoardScreen> self(this);
    setPopGuard(this, [self]() -> QCoro::Task<bool> {
        if (self) {
            self->handleBackRequest();
        }
        co_return false;
    });
    initBoardScreen();
    tellCloudAnnouncements(this, config_.syncService.cloud());
}

BoardScreen::~BoardScreen() {
    closeBoardSheets();
    disposeBoardScreen();
}

// The controller's life: it ends at the screen's dispose and with the services' owner.
LifeWatch BoardScreen::lifeWatch() const {
    return controller_->lifeWatch();
}

void BoardScreen::initBoardScreen() {
    BoardSession::Hooks hooks;
    CloudSyncService* sync = &config_.syncService;
    EditorSettings* editorSettings = services_.editorSettings;

    controller_ = std::make_shared<BoardController>(EditorEnvironment{
        *services_.clock, *services_.timers, *editorSettings, services_.servicesLife});
    connect(&controller_->contentChanges(), &Notifier::changed, this,
            &BoardScreen::onBoardControllerChanged);
    presentation_ =
        std::make_unique<PresentationMode>(*this, controller_, *services_.clock, *services_.timers);
    trace("init 1: controller");

    if (services_.loadPenSettings) {
        services_.loadPenSettings();
    }
    trace("init 2: pen settings");

    if (services_.startPerfLog) {
        QPointer<BoardScreen> self(this);
        services_.startPerfLog([self] { return self ? self->boardPerfContext() : QString(); });
    }
    trace("init 3: perf log");

    std::function<QString()> audioRoot = services_.audioRoot;
    if (!audioRoot) {
        audioRoot = [] { return appDataDir() + QStringLiteral("/audio"); };
    }
    recordings_ = std::make_shared<RecordingsController>(
        config_.boardId, RecordingsEnvironment{services_.audio, services_.clock, services_.timers,
                                               std::move(audioRoot), services_.servicesLife});
    connect(recordings_.get(), &Notifier::changed, this, &BoardScreen::syncAudioStateToController);
    connect(recordings_.get(), &RecordingsController::recordingLost, this,
            &BoardScreen::onRecordingLost);
    trace("init 4: recordings");

    connect(controller_.get(), &BoardController::strokeSeekRequested, this,
            &BoardScreen::seekAudioToStroke);
    std::weak_ptr<RecordingsController> weakRecordings = recordings_;
    controller_->setRecordingClock([weakRecordings]() -> std::optional<std::int64_t> {
        auto recordings = weakRecordings.lock();
        if (!recordings || !recordings->recording()) {
            return std::nullopt;
        }
        return recordings->elapsedMillis();
    });
    trace("init 5: controller callbacks");

    if (services_.startFeatureFlagRefresh) {
        services_.startFeatureFlagRefresh();
    }
    if (services_.audioFeatureEnabled) {
        audioFlagConnection_ = connect(services_.audioFeatureEnabled, &Notifier::changed, this,
                                       &BoardScreen::onAudioFlagChanged);
    }
    trace("init 6: feature flags");

    detach(recordings_->loadRecordingsIndex());
    trace("init 7: recordings index");

    // Automatic uploads never replace a cloud copy that another device changed meanwhile.
    hooks.uploadBoard = [sync](QString boardId) {
        return sync->uploadBoardToCloud(boardId, UploadGuard::keepChangedCloudCopy);
    };
    hooks.mayAutoSync = [sync] { return sync->cloud().activeCloudClient() != nullptr; };
    session_ = BoardSession::create(controller_, config_.local.boards(), config_.local.assets(),
                                    config_.boardId, std::move(hooks), *services_.clock,
                                    *services_.timers);
    QPointer<BoardScreen> self(this);
    session_->onSaveFailed = [self](BoardSession::SaveFailure failure) {
        if (self) {
            self->onSaveFailed(failure);
        }
    };
    connect(&session_->saved, &Notifier::changed, this, [this] {
        if (session_->saved.value()) {
            shownSaveFailure_ = BoardSession::SaveFailure::none;
        }
    });
    trace("init 8: session");

    controller_->setReadOnly(false);  // nothing shows the board yet
    trace("init 9: not read-only");

    controller_->setSimpleMode(config_.limited);
    trace("init 10: simple mode");

    providerConnection_ = connect(&sync->cloud().activeProvider, &Notifier::changed, this,
                                  &BoardScreen::onActiveProviderChanged);
    trace("init 11: provider listener");

    detach(loadSession());
    trace("init 12: load started");
}

QCoro::Task<> BoardScreen::loadSession() {
    QPointer<BoardScreen> self(this);
    // The loaded view reads the library and services too, whose owner may have ended.
    const LifeWatch alive = lifeWatch();
    std::shared_ptr<BoardSession> session = session_;
    // A named local: g++ 12 mishandles non-trivial temporaries in co_await expressions.
    std::optional<BoardDocument> known = std::exchange(config_.document, std::nullopt);
    co_await session->loadBoardSession(std::move(known));
    // A load that finished at once finished inside the constructor, before the screen was
    // shown anywhere: the loaded view and its messages wait for the event loop.
    if (self && alive) {
        QTimer::singleShot(0, self, [self, alive] {
            if (alive) {
                self->onSessionLoaded();
            }
        });
    }
}

void BoardScreen::onSessionLoaded() {
    trace("loaded");
    loaded_ = true;
    if (session_->loadFailed() && !session_->loadedNewerVersion()) {
        // Its title is in the file that could not be read: the file's name says which board
        // this is. Never saved, so never written into it either.
        QString name = config_.boardId;
        try {
            name = QFileInfo(config_.local.boards().boardFile(config_.boardId)).fileName();
        } catch (const std::exception&) {
        }
        session_->title.setValue(name);
    }
    buildLoadedView();
    if (session_->loadFailed()) {
        showSnackForState(this, unreadableBoardText(*session_));
    }
    fitWhenSized();
    maybeStartBoardTour();
    pullAfterLoad();
    Q_EMIT boardLoaded();
}

// A copy another device sent meanwhile shows on opening; when this one changed too, the sync
// keeps both. A board read without its key is left alone: the sync would take it for missing
// and write the cloud's over it.
void BoardScreen::pullAfterLoad() {
    if (config_.syncService.cloud().activeCloudClient() && !session_->loadFailedForKey()) {
        detach(cloudPull_->pullNewerCloudCopy(session_, pullLimit));
    }
}

QCoro::Task<> BoardScreen::untilLoaded() {
    if (!loaded_) {
        co_await qCoro(this, &BoardScreen::boardLoaded);
    }
}

void BoardScreen::buildLoadedView() {
    auto* layout = static_cast<QStackedLayout*>(this->layout());
    BoardViewConfig view;
    view.controller = controller_;
    view.session = session_;
    view.preferences = &config_.preferences;
    view.penSettings = services_.penSettings;
    view.layout = &layout_;
    view.timers = services_.timers;
    view.presenting = presenting_;
    QPointer<BoardScreen> self(this);
    view.toggleAudio = audioAction();
    if (services_.typesetter && !config_.limited) {
        view.insertEquation = [self] {
            if (self) {
                self->runEquationFlow(std::nullopt);
            }
        };
        view.editEquation = [self](ImageElement* element) {
            if (self && element) {
                self->runEquationFlow(
                    EquationToEdit{element->id, element->latex.value_or(QString())});
            }
        };
    }
    view.importFile =
        fileImportAction([self]() -> QWidget* { return self ? self->boardView() : nullptr; },
                         session_, config_.syncService.cloud(), services_);
    view_ = new BoardView(std::move(view), this);
    canvas_ = view_->canvas();
    canvas_->installEventFilter(this);
    layout->addWidget(view_);
    layout->setCurrentWidget(view_);
    loadingView_->hide();
    canvas_->setFocus();
    if (!presenting_) {
        buildTopBar();
    }
}

// The top bar comes back at the spot the layout store keeps for it.
void BoardScreen::buildTopBar() {
    QPointer<BoardScreen> self(this);
    TopBarConfig bar;
    bar.controller = controller_;
    bar.session = session_;
    bar.limited = config_.limited;
    bar.leaveBoard = [self] {
        if (self) {
            detach(self->saveAndLeaveBoard());
        }
    };
    bar.togglePagesPanel = [self] {
        if (self) {
            self->togglePagesPanel();
        }
    };
    bar.menuEntries = [self] { return self ? self->buildBoardMenu() : QList<BoardMenuEntry>(); };
    bar.menuAction = [self](const QString& id) {
        if (self) {
            self->boardMenuAction(id);
        }
    };
    bar.whyNotSaved = [self] {
        if (!self) {
            return QString();
        }
        const BoardSession& session = *self->session_;
        return session.loadFailed() ? unreadableBoardText(session) : saveFailureText(session);
    };
    topBar_ = new BoardTopBar(std::move(bar));
    topBar_->setScreenWidth(width());
    topPanel_ = new FloatingPanel(QStringLiteral("top"), *defaultPanelPosition(u"top"), topBar_,
                                  /*showHandle=*/true, this, layout_, *services_.timers);
    topPanel_->show();
    topPanel_->raise();
    refreshAudioPanel();
}

std::function<void()> BoardScreen::audioAction() {
    if (!audioOffered(config_, services_.audioFeatureEnabled)) {
        return {};
    }
    QPointer<BoardScreen> self(this);
    return [self] {
        if (self) {
            self->toggleAudioPanel();
        }
    };
}

void BoardScreen::refreshAudioPanel() {
    const bool shown = loaded_ && !presenting_ && audioPanelOpen_ &&
                       audioOffered(config_, services_.audioFeatureEnabled);
    if (shown == (audioPanel_ != nullptr)) {
        return;
    }
    if (!shown) {
        removeWidgetLater(audioPanel_);  // its own close button may have asked
        audioPanel_ = nullptr;
        recordings_->releasePreparedRecording();
        return;
    }
    // The microphone opens with the panel, so that the first press records from the press.
    recordings_->prepareRecording();
    QPointer<BoardScreen> self(this);
    audioPanel_ = new AudioPanel(
        recordings_,
        [self] {
            if (self) {
                self->toggleAudioPanel();
            }
        },
        *services_.timers, this);
    audioPanel_->move(8, 64);
    audioPanel_->fitToParent();
    audioPanel_->show();
    audioPanel_->raise();
    if (pagesPanel_) {
        pagesPanel_->raise();
    }
}

void BoardScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!theme_) {
        theme_ = std::make_unique<ThemeScope>(lightThemeFromSeed(kBoardSeedColour));
    }
}

void BoardScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    theme_.reset();  // the screen below shows with the app's own scheme
}

bool BoardScreen::timelineShown() const {
    return timelineBarVisible(layout_.timeline(), width());
}

void BoardScreen::runEquationFlow(std::optional<EquationToEdit> element) {
    if (services_.typesetter) {
        detach(insertEquation(this, session_, controller_, config_.limited, *services_.typesetter,
                              std::move(element)));
    }
}

void BoardScreen::togglePagesPanel() {
    pagesPanelOpen_ = !pagesPanelOpen_;
    if (!pagesPanelOpen_) {
        removeWidgetLater(pagesPanel_);
        pagesPanel_ = nullptr;
        return;
    }
    QPointer<BoardScreen> self(this);
    auto* panel = new PagesPanel(controller_, [self] {
        if (self && self->pagesPanelOpen_) {
            self->togglePagesPanel();
        }
    });
    pagesPanel_ = new FloatingPanel(QStringLiteral("layers"), *defaultPanelPosition(u"layers"),
                                    panel, /*showHandle=*/true, this, layout_, *services_.timers);
    // Both float at the right by default; in a short window the pages panel would cover it.
    pagesPanel_->keepClearOf(
        [self]() -> QWidget* { return self && self->view_ ? self->view_->zoomPanel() : nullptr; });
    pagesPanel_->show();
    pagesPanel_->raise();
}

bool BoardScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_) {
        presentation_->watchCanvasEvent(*canvas_, event);
    }
    if (watched == canvas_ && event->type() == QEvent::Resize) {
        if (fitPending_) {
            fitWhenSized();
        }
        if (topBar_) {
            topBar_->setScreenWidth(width());
        }
        if (audioPanel_) {
            audioPanel_->fitToParent();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Fits once the canvas has a size: the fit needs the viewport, which the canvas stores on
// its own resize, so it runs after the event that carried it.
void BoardScreen::fitWhenSized() {
    fitPending_ = true;
    if (!canvas_ || canvas_->width() <= 0 || canvas_->height() <= 0) {
        return;
    }
    QTimer::singleShot(0, this, [this] {
        const QSizeF view = controller_->paint().viewportSize;
        if (!fitPending_ || !(view.width() > 0) || !(view.height() > 0)) {
            return;
        }
        fitPending_ = false;
        controller_->zoomToFit();
    });
}

void BoardScreen::onBoardControllerChanged() {
    if (controller_->currentPage() == lastPageIndex_) {
        return;
    }
    lastPageIndex_ = controller_->currentPage();
    fitWhenSized();
    if (presenting_) {
        flashPageCounter();
    }
}

void BoardScreen::syncAudioStateToController() {
    controller_->setRecordingId(recordings_->recordingId());
    controller_->setAudioSeekMode(audioPanelOpen_ && !recordings_->recording() &&
                                  !recordings_->recordings().isEmpty());
    controller_->setAudioReplay(audioPanelOpen_ ? recordings_->playingId() : std::nullopt,
                                recordings_->positionMs());
}

void BoardScreen::seekAudioToStroke(const Stroke& stroke) {
    if (!stroke.rec || !stroke.at) {
        return;
    }
    if (recordings_->findRecording(*stroke.rec)) {
        recordings_->playRecording(*stroke.rec, *stroke.at);
    } else {
        showSnackForState(this, translate(u"تسجيل هذه الكتابة غير موجود على هذا الجهاز"));
    }
}

void BoardScreen::onRecordingLost(const QString& id, RecordingsController::Loss why) {
    controller_->forgetRecording(id);
    showSnackForState(this, why == RecordingsController::Loss::NoAudio
                                ? translate(u"لم يصل أي صوت من الميكروفون، فلم يُحفظ التسجيل")
                                : translate(u"تعذر حفظ التسجيل"));
}

void BoardScreen::toggleAudioPanel() {
    if (!audioOffered(config_, services_.audioFeatureEnabled) && !audioPanelOpen_) {
        return;
    }
    audioPanelOpen_ = !audioPanelOpen_;
    if (!audioPanelOpen_ && !recordings_->recording()) {
        recordings_->stopPlaybackAndNotify();
    }
    refreshAudioPanel();
    syncAudioStateToController();
}

void BoardScreen::onAudioFlagChanged() {
    if (!services_.audioFeatureEnabled->value()) {
        if (recordings_->recording()) {
            detach(recordings_->stopRecording());
        }
        if (audioPanelOpen_) {
            audioPanelOpen_ = false;
            recordings_->stopPlaybackAndNotify();
        }
    }
    refreshAudioPanel();
    if (view_) {
        view_->setToggleAudio(audioAction());
    }
    syncAudioStateToController();
}

void BoardScreen::onActiveProviderChanged() {
    if (config_.syncService.cloud().activeCloudClient() != nullptr && loaded_) {
        detach(cloudPull_->pullNewerCloudCopy(session_, pullLimit));
    }
}

void BoardScreen::applyReadOnly() {
    controller_->setReadOnly(presenting_ || session_->loadFailed() || cloudPull_->transferring());
    // A pull may have put a readable board in place of an unreadable one.
    if (topBar_) {
        topBar_->refreshSaved();
    }
}

void BoardScreen::togglePresentation() {
    const bool entering = !presenting_;
    if (entering && !loaded_) {
        return;  // nothing to present yet
    }
    if (view_) {
        QPointer<BoardScreen> self(this);
        view_->setPresenting(entering, [self] {
            if (self) {
                self->showPresentationControlsFor3s();
            }
        });
    }
    if (entering) {
        // The tool first, while the controller still takes it. A board already read-only
        // (a pull under way) is let go of for the switch, or it could not be panned.
        const bool wasReadOnly = controller_->readOnly();
        if (wasReadOnly) {
            controller_->setReadOnly(false);
        }
        controller_->setTool(BoardTool::pan);
        if (wasReadOnly) {
            controller_->setReadOnly(true);
        }
        controller_->setRulerShown(false);
        controller_->clearSelectionAndNotify();
        controller_->setEyedropperArmed(false);
        controller_->previewHistory(std::nullopt);
        viewBeforePresenting_ = ViewBeforePresenting{
            controller_->currentPage(), controller_->paint().panOffset, controller_->paint().zoom};
    }
    presenting_ = entering;
    // An unreadable board and a pull under way keep it read-only after presenting.
    applyReadOnly();
    if (pagesPanelOpen_) {
        togglePagesPanel();
    }
    presentation_->trail().clearTrail();
    if (tour_) {
        tour_->setVisible(!presenting_);
    }
    if (entering) {
        // The top bar goes; its spot stays in the layout store.
        removeWidgetLater(topPanel_);
        topPanel_ = nullptr;
        topBar_ = nullptr;
        QPointer<BoardScreen> self(this);
        PresentationOverlayActions actions;
        actions.exit = [self] {
            if (self && self->presenting_) {
                self->togglePresentation();
            }
        };
        actions.step = [self](int step) {
            if (self) {
                self->stepPage(step);
                self->showPresentationControlsFor3s();
            }
        };
        presentation_->enter(std::move(actions));
        fitWhenSized();
    } else {
        presentation_->leave();
        restoreViewBeforePresenting();
        if (loaded_) {
            buildTopBar();
        }
    }
    refreshAudioPanel();
    if (canvas_) {
        canvas_->setFocus();
    }
}

// The fit to the audience's screen is undone, and a fit still due from entering is dropped.
// A page turned meanwhile keeps the view its own page change gave it.
void BoardScreen::restoreViewBeforePresenting() {
    const std::optional<ViewBeforePresenting> before = std::exchange(viewBeforePresenting_, {});
    if (!before || before->page != controller_->currentPage()) {
        return;
    }
    fitPending_ = false;
    controller_->setView(before->panOffset, before->zoom);
}

// Keys come here once the board view's shortcuts have declined them.
void BoardScreen::keyPressEvent(QKeyEvent* event) {
    if (handlePresentationKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BoardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    presentation_->screenResized();
}

QString BoardScreen::boardPerfContext() const {
    BoardController& c = *controller_;
    return QStringLiteral("strokes=%1 elements=%2 scale=%3 dpr=%4 tiles=%5 hi=%6")
        .arg(c.currentPageStrokes().items().size())
        .arg(c.currentPageElements().size())
        .arg(c.paint().zoom, 0, 'f', 2)
        .arg(c.paint().devicePixelRatio, 0, 'g', 3)
        .arg(c.pictures().cache().pdfRasters.size())
        .arg(c.pictures().cache().decodedImages.size());
}

void BoardScreen::handleBackRequest() {
    if (presenting_) {
        togglePresentation();
        return;
    }
    detach(saveAndLeaveBoard());
}

void BoardScreen::onSaveFailed(BoardSession::SaveFailure failure) {
    // The saved notifier stays false through a failure: the bar hears of it here.
    if (topBar_) {
        topBar_->refreshSaved();
    }
    // Said once until a save succeeds again; while leaving, the leave dialog says it.
    if (leaving_ || failure == shownSaveFailure_) {
        return;
    }
    shownSaveFailure_ = failure;
    showSnackForState(this, saveFailureText(*session_));
}

QCoro::Task<std::optional<bool>> BoardScreen::askAfterFailedSave() {
    const std::optional<QString> cause = saveFailureCause(*session_);
    ConfirmQuestion question;
    question.title = [] { return translate(u"تعذر حفظ اللوحة"); };
    question.text = [cause] {
        const QString kept = translate(
            u"بقي ملف اللوحة على هذا الجهاز كما حُفظ آخر مرة، ولم تُكتب فيه تعديلاتك الأخيرة. يمكنك "
            u"المحاولة مجدداً، أو الخروج دون حفظها.");
        return cause ? *cause + QStringLiteral("\n\n") + kept : kept;
    };
    question.confirm = [] { return translate(u"حاول مجدداً"); };
    question.confirmColour = currentTheme().primary;
    question.cancel = [] { return translate(u"الخروج دون حفظ"); };
    // A named local: g++ 12 mishandles non-trivial temporaries in co_await expressions.
    QCoro::Task<std::optional<bool>> asking = askQuestion(this, std::move(question));
    co_return co_await asking;
}

QCoro::Task<bool> BoardScreen::saveAndLeaveBoard() {
    if (leaving_) {
        co_return false;
    }
    leaving_ = true;
    QPointer<BoardScreen> self(this);
    std::shared_ptr<BoardSession> session = session_;
    while (true) {
        bool ok = false;
        try {
            ok = co_await session->autosaveLoop();
        } catch (...) {
            ok = false;
        }
        if (!self) {
            co_return false;
        }
        if (ok) {
            break;
        }
        // The user decides: try again, leave the unsaved changes behind, or stay.
        const std::optional<bool> retry = co_await self->askAfterFailedSave();
        if (!self) {
            co_return false;
        }
        if (!retry) {
            self->leaving_ = false;
            co_return false;
        }
        if (!*retry) {
            session->discardUnsavedChanges();
            break;
        }
    }
    self->leaving_ = false;
    ScreenStack* stack = ScreenStack::of(self);
    if (!stack || stack->currentScreen() != self.data()) {
        co_return false;
    }
    co_return stack->pop();
}

void BoardScreen::disposeBoardScreen() {
    trace("dispose 1: audio flag listener");
    if (audioFlagConnection_) {
        disconnect(audioFlagConnection_);
    }
    trace("dispose 2: recordings listener");
    disconnect(recordings_.get(), nullptr, this, nullptr);
    trace("dispose 3: controller listener");
    disconnect(controller_.get(), nullptr, this, nullptr);
    disconnect(&controller_->contentChanges(), nullptr, this, nullptr);
    trace("dispose 4: presentation timers");
    presentation_->cancelTimers();
    trace("dispose 5: recordings");
    // A recording that never had audio is not kept: its strokes are saved without it.
    if (recordings_->recording() && !recordings_->heardAudio()) {
        controller_->forgetRecording(*recordings_->recordingId());
    }
    detach(disposeRecordingsLater(recordings_));
    trace("dispose 6: provider listener");
    disconnect(providerConnection_);
    trace("dispose 7: final save");
    detach(finishClosedBoard(session_));
    trace("dispose 8: perf log");
    if (services_.stopPerfLog) {
        services_.stopPerfLog();
    }
    trace("dispose 9: controller");
    controller_->dispose();
    trace("dispose 10: pointer trail");
    presentation_->dispose();
}

}  // namespace velnor
