#pragma once

#include "base/timer.h"
#include "library/home_screen_state.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace velnor {

class BackupReminderBanner;
class BoardGridView;
class ChipRow;
class CloudStatusChip;
class ExportProgressCard;

// The home screen: the board library as a grid of cards under a title bar and a header with
// the search field and the notebook and section chips, the selection bar, the guest banner
// and the busy overlay. Thin: it shows its HomeScreenState and calls its operations. Starts
// the state when constructed. `timers` (the spinners' frames) must outlive it. UI thread.
class HomeScreen : public QWidget {
    Q_OBJECT

public:
    HomeScreen(HomeScreenServices services, HomeScreenHooks hooks, TimerSource& timers,
               QWidget* parent = nullptr);
    ~HomeScreen() override;

    HomeScreenState& state() { return *state_; }

    // The parts tests and the app reach.
    BoardGridView* grid() const { return grid_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* selectButton() const { return select_; }
    QToolButton* moreButton() const { return more_; }
    CloudStatusChip* cloudChip() const { return cloudChip_; }
    QPushButton* cancelSelectionButton() const { return cancelSelection_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QLabel* selectionTitle() const { return selectionTitle_; }
    QLabel* guestBanner() const { return guestBanner_; }
    BackupReminderBanner* backupBanner() const { return backupBanner_; }
    QWidget* selectionBar() const { return selectionBar_; }
    QPushButton* moveSelectionButton() const { return moveSelection_; }
    QPushButton* deleteSelectionButton() const { return deleteSelection_; }
    // The chip buttons of the notebook row and the section row, in order.
    QList<QPushButton*> notebookChipButtons() const;
    QList<QPushButton*> sectionChipButtons() const;
    bool showsLoadingSpinner() const;
    // The page shown in place of the library while the board key cannot be read.
    QWidget* boardKeyPage() const { return boardKeyPage_; }
    QLabel* boardKeyTitle() const { return boardKeyTitle_; }
    QLabel* boardKeyMessage() const { return boardKeyMessage_; }
    QPushButton* retryBoardKeyButton() const { return retryBoardKey_; }
    // The busy overlay's content while it is shown, else null.
    QWidget* busyOverlay() const { return busyContent_; }

    // The menus as they would open now; the caller owns them.
    QMenu* makeMoreMenu();
    QMenu* makeCardMenu(const BoardLibraryEntry& entry);

protected:
    // Escape (the back action) leaves selection mode.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildTitleBar(QWidget* bar);
    void buildHeader(QWidget* header);
    void render();
    void renderChips();
    void renderBusy();
    void retranslate();
    void openCardMenu(int row, QPoint globalPosition);
    QCoro::Task<> chooseLegalDocument();

    std::unique_ptr<HomeScreenState> state_;
    TimerSource& timers_;
    QStackedLayout* body_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* spinnerPage_ = nullptr;
    // Title bar.
    QWidget* normalTitle_ = nullptr;
    QWidget* selectionTitleBar_ = nullptr;
    QLabel* productName_ = nullptr;
    QPushButton* select_ = nullptr;
    CloudStatusChip* cloudChip_ = nullptr;
    QToolButton* more_ = nullptr;
    QPushButton* cancelSelection_ = nullptr;
    QLabel* selectionTitle_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    // Body.
    QLabel* guestBanner_ = nullptr;
    BackupReminderBanner* backupBanner_ = nullptr;
    QLabel* heading_ = nullptr;
    QLineEdit* search_ = nullptr;
    ChipRow* notebookRow_ = nullptr;
    ChipRow* sectionRow_ = nullptr;
    BoardGridView* grid_ = nullptr;
    QWidget* boardKeyPage_ = nullptr;
    QLabel* boardKeyTitle_ = nullptr;
    QLabel* boardKeyMessage_ = nullptr;
    QPushButton* retryBoardKey_ = nullptr;
    QWidget* selectionBar_ = nullptr;
    QPushButton* moveSelection_ = nullptr;
    QPushButton* deleteSelection_ = nullptr;
    QPointer<QWidget> busyContent_;
    QLabel* busyLabel_ = nullptr;
    QPointer<ExportProgressCard> busyProgress_;
};

}  // namespace velnor
