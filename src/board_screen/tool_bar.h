#pragma once

#include "board_screen/floating_panel.h"
#include "board_screen/painted_icon.h"
#include "board_screen/tool_list.h"
#include "store/panel_layout_store.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QHBoxLayout;
class QVariantAnimation;
class QVBoxLayout;

namespace velnor {

class BoardController;
class InkPanel;
class Inkwell;
class PreferencesStore;

// What the tool bar's buttons start outside the tool bar; an empty function means the
// action is not offered.
struct ToolBarActions {
    std::function<void()> importFile;  // a picture or PDF file
    std::function<void()> equation;    // empty in limited mode
    std::function<void()> stickyNote;
    std::function<void()> shape;
    std::function<void()> connector;
    std::function<void()> table;
    std::function<void()> audio;  // the recordings panel; empty in limited mode and while off
};

// A round 42-unit button showing one 21-unit glyph. Selected, it is a navy disc with the
// glyph in amber (the disc fades in and out over 200 ms while shown); otherwise the glyph is
// navy on nothing. Never takes the keyboard focus, so keys keep reaching the board.
class ToolButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int diameter = 42;
    static constexpr int glyphSize = 21;
    static constexpr int fadeMillis = 200;

    explicit ToolButton(ToolEntryGlyphPainter glyph, QWidget* parent = nullptr);

    bool selected() const { return selected_; }
    // The glyph's colour follows the selection; only its picture comes from `glyph`.
    void setLook(std::optional<ToolGlyph> glyph, bool selected);
    const ToolEntryGlyphPainter& glyphPainter() const { return glyph_->painter(); }
    // 0 (no disc) to 1 (the full navy disc): where the fade stands now.
    double discOpacity() const { return discOpacity_; }

    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaintedIcon<ToolEntryGlyphPainter>* glyph_;
    QVariantAnimation* fade_;
    bool selected_ = false;
    double discOpacity_ = 0;
};

// The popup of a tool bar menu: a white card with rounded corners (16) and a thin border,
// laid out in the UI text direction, `minWidth` (220 unless given) to 260 units wide, its
// rows `rowHeight` (40 unless given) high. Rows are added once, before it opens. It opens over the
// pressed button without a nested event loop and closes on a choice, on a press outside or on
// Escape. UI thread.
class ToolBarMenu : public QWidget {
    Q_OBJECT

public:
    static constexpr int minWidth = 220;
    static constexpr int maxWidth = 260;
    static constexpr int rowHeight = 40;

    explicit ToolBarMenu(QWidget* parent = nullptr, int rowHeight = ToolBarMenu::rowHeight,
                         int minWidth = ToolBarMenu::minWidth);

    int rowHeightUnits() const { return rowHeight_; }

    // A disabled first row: the text bold, 16 units, navy.
    void addHeading(const QString& text);
    // A choosable row; choosing it emits chosen(value) and closes the menu. The row's
    // children (a pin button, say) handle their own clicks.
    QAbstractButton* addRow(const QString& value, QWidget* content);
    // A disabled last row under a thin line, in small grey text.
    void addFootnote(const QString& text);

    // Opens over `anchor` (a widget inside `area`), kept inside the area.
    void popupOver(QWidget* anchor, QWidget* area);

    QList<QAbstractButton*> rows() const { return rows_; }
    bool rounded() const { return rounded_; }

Q_SIGNALS:
    void chosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
    QList<QAbstractButton*> rows_;
    int rowHeight_;
    // Rounded only where the corners around the curve show what lies under the menu.
    bool rounded_;
};

// The floating controls over the board with which the user picks the tool: the pill with
// the quick tools and the more-tools button, and the slot of the ink panel beside it. Each
// control is a FloatingPanel in `area`, so input outside them reaches the canvas below.
// The tool bar's own widget never shows and takes no input: it only marks the tool bar's
// layer in the area, just under its panels, so stackUnder(toolBar) puts a layer below all
// of them. Every choice goes through the controller's setTool. Rebuilds itself when the
// controller, the preferences or the layout store notify and when the UI language changes.
//
// Creating it loads the panel layout, and while it lives every colour the eyedropper picks
// goes to the recent colours of `preferences`; destroying it removes its panels.
// `preferences`, `store` and `timers` (its panels' long presses) must outlive it. It is a
// child of `area` and dies with it. UI thread.
class ToolBar : public QWidget {
    Q_OBJECT

public:
    ToolBar(std::shared_ptr<BoardController> controller, PreferencesStore& preferences,
            ToolBarActions actions, QWidget* area, PanelLayoutStore& store, TimerSource& timers);
    ~ToolBar() override;

    // ---- view state, never saved ----
    bool inkPanelOpen() const { return inkPanelOpen_; }
    bool inkwellOpen() const { return inkwellOpen_; }
    // Raised to restart the inkwell's countdown.
    int inkwellTimerKey() const { return inkwellTimerKey_; }
    void setInkwellOpen(bool open);
    // The inkwell button's tap: opening the arcs closes the ink panel and starts the
    // countdown.
    void toggleInkwell();
    // Starts the open arcs' countdown again; nothing while they are closed.
    void restartInkwellCountdown();
    // The countdown's end: the arcs close.
    void inkwellAutoClose();
    void closeInkPanel();

    const ToolBarActions& actions() const { return actions_; }

    // ---- what the user does ----
    void onQuickToolTap(const ToolEntry& entry);
    // Opens the more-tools menu over the more-tools button (nothing in simple mode).
    void openMoreToolsMenu();
    void selectToolFromMenu(BoardTool tool);
    void pinToolToQuickBar(const QString& id);

    // ---- the view ----
    FloatingPanel* pillPanel() const { return pillPanel_; }
    QWidget* pill() const { return pill_; }
    // Where the ink panel goes: shown beside the pill while the ink panel is open for an
    // inky tool, above or below the pill and aligned to it by the pill's position.
    QWidget* inkPanelSlot() const { return inkPanelSlot_; }
    // The add button's panel ("add") and the inkwell's ("ink") belong to their own widgets;
    // null while the tool bar has none.
    FloatingPanel* addPanel() const { return addPanel_; }
    FloatingPanel* inkwellPanel() const { return inkwellPanel_; }
    Inkwell* inkwell() const { return inkwellPanel_ ? inkwell_ : nullptr; }
    InkPanel* inkPanel() const { return inkPanel_; }
    const QList<ToolButton*>& quickButtons() const { return quickButtons_; }
    // Null in simple mode, as is the divider.
    ToolButton* moreButton() const { return moreButton_; }
    QWidget* divider() const { return divider_; }
    // The more-tools menu while it is open; a closed one is only waiting to be deleted.
    ToolBarMenu* moreToolsMenu() const {
        return moreToolsMenu_ && moreToolsMenu_->isVisible() ? moreToolsMenu_.data() : nullptr;
    }
    // The panels the tool bar has built so far.
    QList<FloatingPanel*> panels() const;

private:
    void buildPillPanel();
    void buildAddPanel();
    void buildInkwellPanel();
    void rebuild();
    void rebuildQuickRow(const QStringList& ids, bool simple);
    void placeInkPanelSlot();
    QWidget* moreToolsRow(const ToolEntry& entry, ToolBarMenu* menu);

    std::shared_ptr<BoardController> controller_;
    PreferencesStore& preferences_;
    ToolBarActions actions_;
    QPointer<QWidget> area_;
    PanelLayoutStore& store_;
    TimerSource& timers_;

    bool inkPanelOpen_ = false;
    bool inkwellOpen_ = false;
    int inkwellTimerKey_ = 0;

    QPointer<FloatingPanel> pillPanel_;
    QWidget* pill_ = nullptr;
    QVBoxLayout* pillColumn_ = nullptr;
    QHBoxLayout* pillRow_ = nullptr;
    QWidget* inkPanelSlot_ = nullptr;
    QList<ToolButton*> quickButtons_;
    QStringList shownQuickIds_;
    bool shownSimple_ = false;
    ToolButton* moreButton_ = nullptr;
    QWidget* divider_ = nullptr;
    QPointer<FloatingPanel> addPanel_;
    QPointer<FloatingPanel> inkwellPanel_;
    Inkwell* inkwell_ = nullptr;  // the content of inkwellPanel_
    InkPanel* inkPanel_ = nullptr;
    QPointer<ToolBarMenu> moreToolsMenu_;
};

}  // namespace velnor
