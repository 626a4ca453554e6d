#pragma once

#include "base/clock.h"
#include "base/life_token.h"
#include "base/notifier.h"
#include "base/timer.h"
#include "board_screen/board_cloud_pull.h"
#include "board_screen/equation_capture.h"
#include "board_screen/presentation_mode.h"
#include "board_screen/recordings_controller.h"
#include "editor/editor_settings.h"
#include "library/file_open_dialog.h"
#include "library/pdf_import.h"
#include "store/board_session.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velnor {

class BoardController;

class AudioPanel;
class BoardCanvas;
class BoardTopBar;
class BoardView;
class CloudSyncService;
class FileScanner;
class FloatingPanel;
class LocalLibrary;
class OfficeConverter;
class PanelLayoutStore;
class PreferencesStore;
class ThemeScope;
class Typesetter;
struct BoardMenuEntry;
struct PenSettings;

// What a board screen is opened with: borrowed app-wide services and the board to open.
struct BoardScreenConfig {
    // What moves the board to and from the cloud; the board itself is read and saved in the
    // local library.
    CloudSyncService& syncService;
    LocalLibrary& local;
    QString boardId;
    PreferencesStore& preferences;
    // A guest without a cloud account who has used up the guest boards: pen and eraser only.
    bool limited = false;
    // The board as the library already read it, so it is not read and decrypted again.
    std::optional<BoardDocument> document;
};

// The app-wide parts a board screen uses, starts, stops and listens to; the app hands them
// in. The clock, timers, editor settings, layout store and pen settings are required and
// must outlive the screen; the rest may be empty.
struct BoardScreenServices {
    const Clock* clock = nullptr;
    TimerSource* timers = nullptr;
    EditorSettings* editorSettings = nullptr;
    PanelLayoutStore* layout = nullptr;
    // What the board's canvas reads on each pointer event.
    PenSettings* penSettings = nullptr;
    // Fills penSettings from where they are stored.
    std::function<void()> loadPenSettings;
    std::function<void(std::function<QString()>)> startPerfLog;
    std::function<void()> stopPerfLog;
    std::function<void()> startFeatureFlagRefresh;
    ValueNotifier<bool>* audioFeatureEnabled = nullptr;
    // Records and plays the board's recordings; none: they are listed, but nothing records
    // or plays.
    AudioBackend* audio = nullptr;
    // The folder of every board's recordings; empty: "audio" in the data folder.
    std::function<QString()> audioRoot;
    // Typesets the equations; none: the board offers no equation editing.
    Typesetter* typesetter = nullptr;
    // Scan and convert the files the add menu imports; without both it offers no import.
    FileScanner* fileScanner = nullptr;
    OfficeConverter* officeConverter = nullptr;
    // The import's open-file dialog and PDF page picker; the platform's when empty.
    OpenFileDialog openFile;
    PdfPagePicker pickPdfPages;
    // Watches the owner of these services when it may end before a board does: the board's
    // controller, recordings and cloud pull end with it, so work that comes back afterwards
    // touches none of them. Unset: services that outlive every board.
    std::optional<LifeWatch> servicesLife = std::nullopt;
};

// How many closed boards are still saving, syncing or finishing a recording; the app waits
// for 0 before it quits.
ValueNotifier<int>& closingBoardCount();

// Why a board whose file could not be taken as it is opened read-only: a newer version wrote
// it, secure storage gave no key, or the file does not read.
QString unreadableBoardText(const BoardSession& session);

// The editing screen of one board. Owns the board's controller, recordings and session
// from its start to its removal, loads the board, pulls a newer cloud copy once it is loaded
// and whenever a provider becomes active, saves shortly after every change, and on removal
// saves and releases everything in a fixed order. A back request saves first, then pops the
// screen. The lifecycle steps are logged on "velnor.lifecycle" (info). UI thread.
class BoardScreen : public QWidget {
    Q_OBJECT

public:
    BoardScreen(BoardScreenConfig config, BoardScreenServices services, QWidget* parent = nullptr);
    ~BoardScreen() override;

    const BoardScreenConfig& config() const { return config_; }
    BoardController& controller() { return *controller_; }
    // Alive until the screen is disposed or its services' owner ends: the flows that come back
    // to the screen after a dialog, a transfer or a render ask it before they touch it.
    LifeWatch lifeWatch() const;
    std::shared_ptr<BoardController> sharedController() const { return controller_; }
    BoardSession& session() { return *session_; }
    RecordingsController& recordings() { return *recordings_; }
    BoardCanvas* canvas() const { return canvas_; }
    bool loaded() const { return loaded_; }
    bool presenting() const { return presenting_; }
    bool pullRunning() const { return cloudPull_->running(); }
    // How long a pull of a newer cloud copy is waited for. The transfer itself runs on, the
    // board read-only, and is shown when it ends.
    std::chrono::milliseconds pullLimit{BoardCloudPull::defaultLimit};
    bool audioPanelOpen() const { return audioPanelOpen_; }

    // Waits for the board to be written, then pops the screen. When the save fails, a
    // dialog offers to try again or to leave without saving (the board file keeps its last
    // saved state); dismissing it keeps the board open. True when the screen was popped.
    QCoro::Task<bool> saveAndLeaveBoard();
    void handleBackRequest();
    void toggleAudioPanel();
    void seekAudioToStroke(const Stroke& stroke);
    // A recording that ran but is not kept: its strokes let go of it, and the user is told.
    void onRecordingLost(const QString& id, RecordingsController::Loss why);
    QString boardPerfContext() const;
    // Presentation mode: the chrome leaves, the board turns read-only (pan and zoom still
    // work) and is fitted; leaving keeps it read-only while it could not be read or a pull
    // of a newer cloud copy runs. The trail, controls and page counter are the
    // presentation() object's; the calls below forward to it.
    void togglePresentation();
    PresentationMode& presentation() { return *presentation_; }
    void showPresentationControlsFor3s() { presentation_->showControlsFor3s(); }
    void flashPageCounter() { presentation_->flashPageCounter(); }
    void stepPage(int step) { presentation_->stepPage(step); }
    // True when the key was taken. Only presses and repeats while presenting are.
    bool handlePresentationKey(QKeyEvent* event) { return presentation_->handleKey(event); }
    void onPresentationPointerDownOrMove(const PresentationPointerEvent& event) {
        presentation_->onPointerDownOrMove(event);
    }
    void onPresentationPointerUpOrCancel(const PresentationPointerEvent& event) {
        presentation_->onPointerUpOrCancel(event);
    }
    bool controlsShown() const { return presentation_->controlsShown(); }
    bool pageCounterShown() const { return presentation_->pageCounterShown(); }
    bool controlsTimerActive() const { return presentation_->controlsTimerActive(); }
    bool pageCounterTimerActive() const { return presentation_->pageCounterTimerActive(); }
    const QSet<int>& presentationPointers() const { return presentation_->pointers(); }
    PresentationPointerTrail& trail() { return presentation_->trail(); }
    PointerTrailView* trailView() const { return presentation_->trailView(); }
    PresentationOverlay* presentationOverlay() const { return presentation_->overlay(); }
    static constexpr std::chrono::milliseconds controlsShownFor =
        PresentationMode::controlsShownFor;
    static constexpr std::chrono::milliseconds pageCounterShownFor =
        PresentationMode::pageCounterShownFor;
    void togglePagesPanel();
    // The equation dialog, then a new equation or the edited one's new picture; nothing in
    // limited mode.
    void runEquationFlow(std::optional<EquationToEdit> element);
    bool pagesPanelOpen() const { return pagesPanelOpen_; }
    QList<BoardMenuEntry> buildBoardMenu() const;
    // Runs the action of a board menu or share sheet id; an unknown id does nothing.
    void boardMenuAction(const QString& id);
    void openShareSheet();
    void openShareChooser();
    void openButtonPositionsSheet();
    void openSettingsScreen();
    void openBoardBackgroundSheet();
    void openPenSettingsSheet();
    bool tourVisible() const { return tour_ != nullptr; }
    QWidget* tourOverlay() const { return tour_; }
    // The board tour card, never while presenting; hiding removes it.
    void showBoardTour();
    void hideBoardTour();
    // After the load: shows the tour after boardTourDelay, once no dialog is open, unless
    // limited, done before, gone or presenting by then.
    void maybeStartBoardTour();
    std::chrono::milliseconds boardTourDelay{900};

    // The actions that other parts of the app hand in; an entry or sheet row that needs one
    // is offered only while it is set.
    // Exports the board: the current page as a picture (false) or the board as a PDF (true).
    std::function<void(bool pdf)> exportCurrentBoard;
    // Shows the QR code that sends this board to another device.
    std::function<void()> shareCurrentBoard;
    // Asks for a code and merges the notes it brings into this board.
    std::function<void()> receiveNotesIntoBoard;
    // The settings screen, opened from this board.
    std::function<QWidget*(CloudSyncService& sync, std::shared_ptr<BoardController> controller,
                           std::shared_ptr<BoardSession> session, bool fromBoard)>
        settingsScreen;
    // The introductory tour over this screen; it closes itself through the given callback.
    std::function<QWidget*(QWidget* parent, std::function<void()> close)> boardTour;
    BoardView* boardView() const { return view_; }
    BoardTopBar* topBar() const { return topBar_; }
    FloatingPanel* topPanel() const { return topPanel_; }
    FloatingPanel* pagesPanel() const { return pagesPanel_; }
    // The recordings panel while it is shown.
    AudioPanel* audioPanel() const { return audioPanel_; }

    // Completes when the session's load has finished and the screen shows the board.
    QCoro::Task<> untilLoaded();

Q_SIGNALS:
    void boardLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void initBoardScreen();
    void disposeBoardScreen();
    QCoro::Task<> loadSession();
    void onSessionLoaded();
    void onBoardControllerChanged();
    void syncAudioStateToController();
    void onAudioFlagChanged();
    // Shows the recordings panel exactly while it is open, offered and not presenting.
    void refreshAudioPanel();
    // The board view's audio action: none when limited or while the flag is off.
    std::function<void()> audioAction();
    void onActiveProviderChanged();
    // Pulls a newer cloud copy into the board just loaded, unless it changed here since its
    // last transfer.
    void pullAfterLoad();
    // Read-only while presenting, while the board could not be read, and while a pull's
    // transfer runs.
    void applyReadOnly();
    void fitWhenSized();
    void restoreViewBeforePresenting();
    void buildLoadedView();
    void buildTopBar();
    bool timelineShown() const;
    bool shareSheetOffered() const;
    // Shows `content` as a sheet of this board, closed when the board screen goes.
    QCoro::Task<std::optional<QString>> showBoardSheet(QWidget* content);
    void closeBoardSheets();
    void onSaveFailed(BoardSession::SaveFailure failure);
    // True: try again; false: leave without saving; nothing: stay on the board.
    QCoro::Task<std::optional<bool>> askAfterFailedSave();

    BoardScreenConfig config_;
    BoardScreenServices services_;
    PanelLayoutStore& layout_;
    std::shared_ptr<BoardController> controller_;
    std::shared_ptr<BoardSession> session_;
    std::shared_ptr<RecordingsController> recordings_;
    bool loaded_ = false;
    std::unique_ptr<BoardCloudPull> cloudPull_;
    bool audioPanelOpen_ = false;
    bool pagesPanelOpen_ = false;
    QWidget* tour_ = nullptr;
    QList<QPointer<QWidget>> sheets_;
    TimerHandle tourStart_;
    bool presenting_ = false;
    bool fitPending_ = false;
    // The view the user had when presentation began, given back when it ends.
    struct ViewBeforePresenting {
        int page = 0;
        QPointF panOffset;
        double zoom = 1;
    };
    std::optional<ViewBeforePresenting> viewBeforePresenting_;
    bool leaving_ = false;
    int lastPageIndex_ = 0;
    QWidget* loadingView_ = nullptr;
    BoardCanvas* canvas_ = nullptr;
    BoardView* view_ = nullptr;
    BoardTopBar* topBar_ = nullptr;
    FloatingPanel* topPanel_ = nullptr;
    FloatingPanel* pagesPanel_ = nullptr;
    AudioPanel* audioPanel_ = nullptr;
    // Made with the controller, so never null once constructed.
    std::unique_ptr<PresentationMode> presentation_;
    QMetaObject::Connection audioFlagConnection_;
    QMetaObject::Connection providerConnection_;
    BoardSession::SaveFailure shownSaveFailure_ = BoardSession::SaveFailure::none;
    std::unique_ptr<ThemeScope> theme_;
};

}  // namespace velnor
