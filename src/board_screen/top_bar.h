#pragma once

#include "store/board_session.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace velnor {

class BoardController;

// The width the title may take: 200 px on screens at least 600 px wide, else 110 px.
int titleMaxWidth(int screenWidth);
// "2 / 5" for the page chip; nothing on a one-page board.
std::optional<QString> pageChipText(int currentPage, int pageCount);
// Trims `text`; a non-empty result becomes the title and is saved, even when it is the
// title already. False, changing nothing, for an empty result or a board that cannot be
// saved.
bool renameBoard(BoardSession& session, const QString& text);

// One row of the board menu: its id, its Arabic label and its icon glyph; a divider row has
// neither id nor label and is 16 px high.
struct BoardMenuEntry {
    enum class Kind { item, divider };
    QString id;
    const char16_t* label = nullptr;
    char16_t icon = 0;
    Kind kind = Kind::item;

    static BoardMenuEntry divider() { return {QString(), nullptr, 0, Kind::divider}; }
};

// The height of a board menu row and of a divider.
inline constexpr int kBoardMenuRowHeight = 42;
inline constexpr int kBoardMenuDividerHeight = 16;

struct TopBarConfig {
    std::shared_ptr<BoardController> controller;
    std::shared_ptr<BoardSession> session;
    bool limited = false;
    std::function<void()> leaveBoard;
    std::function<void()> togglePagesPanel;
    std::function<QList<BoardMenuEntry>()> menuEntries;
    std::function<void(const QString&)> menuAction;
    // Why the board is not being saved (a failed save, an unreadable board), in the user's
    // words: the tooltip of the save state and the message a tap on it shows.
    std::function<QString()> whyNotSaved;
};

// What the save state of the top bar shows: a failed save stays shown until a save
// succeeds, and a board that could not be read never reads as saved.
enum class SaveState { saved, saving, notSaved, readOnly };
SaveState saveStateOf(const BoardSession& session);

// The floating bar at the top of the board screen, laid out in the UI direction: undo,
// boards list and redo, the title (tap to rename), the saved indicator, the page chip, the
// limited badge and the menu button. Each piece follows the notifier it shows. UI thread.
class BoardTopBar : public QWidget {
    Q_OBJECT

public:
    explicit BoardTopBar(TopBarConfig config, QWidget* parent = nullptr);

    void setScreenWidth(int width);
    QCoro::Task<> promptRenameBoard();
    // For what the saved notifier does not tell: a save that failed again, a board that
    // became readable.
    void refreshSaved();

    QToolButton* undoButton() const { return undo_; }
    QToolButton* boardsButton() const { return boards_; }
    QToolButton* redoButton() const { return redo_; }
    QToolButton* menuButton() const { return menu_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* savedLabel() const { return saved_; }
    QToolButton* pageChip() const { return chip_; }
    QLabel* limitedBadge() const { return badge_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshHistory();
    void refreshTitle();
    void refreshChip();
    void refreshTexts();
    void openMenu();
    // Not in limited mode, and not while the board cannot be written.
    bool titleRenamable() const;

    TopBarConfig config_;
    QToolButton* undo_;
    QToolButton* boards_;
    QToolButton* redo_;
    QLabel* title_;
    QLabel* saved_;
    QToolButton* chip_;
    QLabel* badge_ = nullptr;
    QToolButton* menu_;
    int screenWidth_ = 0;
    std::optional<bool> shownCanUndo_;
    std::optional<bool> shownCanRedo_;
};

}  // namespace velnor
