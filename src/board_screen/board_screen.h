#pragma once

#include "base/clock.h"
#include "base/notifier.h"
#include "base/timer.h"
#include "board_screen/presentation_pointer_trail.h"
#include "board_screen/recordings_controller.h"
#include "editor/board_controller.h"
#include "editor/editor_settings.h"
#include "library/file_open_dialog.h"
#include "library/pdf_import.h"
#include "math/equation_capture.h"
#include "store/board_session.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velnor {

class AudioPanel;
class BoardCanvas;
class BoardTopBar;
class BoardView;
class CloudSyncService;
class FileScanner;
class FloatingPanel;
class OfficeConverter;
class PanelLayoutStore;
class PointerTrailView;
class PresentationOverlay;
class PreferencesStore;
class ThemeScope;
class Typesetter;
struct BoardMenuEntry;
struct PenSettings;

// What a board screen is opened with: borrowed app-wide services and the board to open.
struct BoardScreen {
    CloudSyncService& syncService;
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
};

// One pointer's event over the board in presentation mode, in the screen's pixels. Mouse,
// pen and each finger have ids of their own.
struct PresentationPointerEvent {
    int pointer = 0;
    QPointF position;
    bool down = false;    // a press, not a move
    bool cancel = false;  // a cancel, not a release
};

// How many closed boards are still saving, syncing or finishing a recording; the app waits
// for 0 before it quits.
ValueNotifier<int>& closingBoardCount();

// Why a board whose file could not be taken as it is opened read-only: a newer version wrote
// it, secure storage gave no key, or the file does not read.
QString unreadableBoardText(const BoardSession& session);

// The editing screen of one board. Owns the board's controller, recordings and session
// from its start to its removal, loads the board, saves shortly after every change, and on
// removal saves and releases everything in a fixed order. A back request saves first, then
// pops the screen. The lifecycle steps are logged on "velnor.lifecycle" (info). UI thread.
class BoardScreenState : public QWidget {
    Q_OBJECT

public:
    BoardScreenState(BoardScreen config, BoardScreenServices services, QWidget* parent = nullptr);
    ~BoardScreenState() override;

    const BoardScreen& config() const { return config_; }
    BoardController& controller() { return *controller_; }
    std::shared_ptr<BoardController> sharedController() const { return controller_; }
    BoardSession& session() { return *session_; }
    RecordingsController& recordings() { return *recordings_; }
    BoardCanvas* canvas() const { return canvas_; }
    bool loaded() const { return loaded_; }
    bool presenting() const { return presenting_; }
    bool pullRunning() const { return pullRunning_; }
    // How long a pull of a newer cloud copy is waited for. The transfer itself runs on, the
    // board read-only, and is shown when it ends.
    std::chrono::milliseconds pullLimit{20000};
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
    // of a newer cloud copy runs.
    void togglePresentation();
    void showPresentationControlsFor3s();
    void flashPageCounter();
    void stepPage(int step);
    // True when the key was taken. Only presses and repeats while presenting are.
    bool handlePresentationKey(QKeyEvent* event);
    void onPresentationPointerDownOrMove(const PresentationPointerEvent& event);
    void onPresentationPointerUpOrCancel(const PresentationPointerEvent& event);
    bool controlsShown() const { return controlsShown_; }
    bool pageCounterShown() const { return pageCounterShown_; }
    bool controlsTimerActive() const { return controlsTimer_.isActive(); }
    bool pageCounterTimerActive() const { return pageCounterTimer_.isActive(); }
    const QSet<int>& presentationPointers() const { return presentationPointers_; }
    PresentationPointerTrail& trail() { return *trail_; }
    PointerTrailView* trailView() const { return trailView_; }
    PresentationOverlay* presentationOverlay() const { return overlay_; }
    static constexpr std::chrono::milliseconds controlsShownFor{3000};
    static constexpr std::chrono::milliseconds pageCounterShownFor{1800};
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
    // After the load: shows the tour after boardTourDelay unless limited, done before, gone
    // or presenting by then.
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
    QCoro::Task<> pullNewerCloudCopy();
    // Read-only while presenting, while the board could not be read, and while a pull's
    // transfer runs.
    void applyReadOnly();
    void fitWhenSized();
    void buildLoadedView();
    void buildTopBar();
    void setControlsShown(bool shown);
    void setPageCounterShown(bool shown);
    void watchPresentationPointer(QEvent* event);
    bool timelineShown() const;
    bool shareSheetOffered() const;
    // Shows `content` as a sheet of this board, closed when the board screen goes.
    QCoro::Task<std::optional<QString>> showBoardSheet(QWidget* content);
    void closeBoardSheets();
    void onSaveFailed(BoardSession::SaveFailure failure);
    // True: try again; false: leave without saving; nothing: stay on the board.
    QCoro::Task<std::optional<bool>> askAfterFailedSave();

    BoardScreen config_;
    BoardScreenServices services_;
    PanelLayoutStore& layout_;
    std::shared_ptr<BoardController> controller_;
    std::shared_ptr<BoardSession> session_;
    std::shared_ptr<RecordingsController> recordings_;
    bool loaded_ = false;
    bool pullRunning_ = false;
    // Pull transfers that have not ended, also those whose wait has timed out.
    int pullTransfers_ = 0;
    bool audioPanelOpen_ = false;
    bool pagesPanelOpen_ = false;
    QWidget* tour_ = nullptr;
    QList<QPointer<QWidget>> sheets_;
    TimerHandle tourStart_;
    bool presenting_ = false;
    bool fitPending_ = false;
    bool leaving_ = false;
    int lastPageIndex_ = 0;
    QWidget* loadingView_ = nullptr;
    BoardCanvas* canvas_ = nullptr;
    BoardView* view_ = nullptr;
    BoardTopBar* topBar_ = nullptr;
    FloatingPanel* topPanel_ = nullptr;
    FloatingPanel* pagesPanel_ = nullptr;
    AudioPanel* audioPanel_ = nullptr;
    bool controlsShown_ = false;
    bool pageCounterShown_ = false;
    Timer controlsTimer_;
    Timer pageCounterTimer_;
    QSet<int> presentationPointers_;
    QHash<int, QPointF> pointerDownPositions_;
    QHash<int, std::int64_t> pointerDownTimes_;
    std::unique_ptr<PresentationPointerTrail> trail_;
    PointerTrailView* trailView_ = nullptr;
    PresentationOverlay* overlay_ = nullptr;
    QMetaObject::Connection audioFlagConnection_;
    QMetaObject::Connection providerConnection_;
    BoardSession::SaveFailure shownSaveFailure_ = BoardSession::SaveFailure::none;
    std::unique_ptr<ThemeScope> theme_;
};

}  // namespace velnor
