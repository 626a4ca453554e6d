#pragma once

#include "board_screen/tool_bar.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QPainter;

namespace velnor {

enum class AddMenuGlyph { picture, function, stickyNote, table, shapes, connector, microphone };

// The navy line drawings of the add menu's rows, on a 24-unit grid.
struct AddMenuGlyphPainter {
    AddMenuGlyph glyph = AddMenuGlyph::picture;
    QColor colour;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const AddMenuGlyphPainter& old) const {
        return glyph != old.glyph || colour != old.colour;
    }
};

// One row of the add menu.
struct AddMenuEntry {
    QString id;
    AddMenuGlyph glyph;
    const char16_t* label;
    std::function<void()> action;
};

// The rows offered, in the menu's order: a row whose action is missing is left out, so no
// row is dead.
QList<AddMenuEntry> addMenuEntries(const ToolBarActions& actions);

// Shows the add menu at `anchor`, inside `area`, and runs the entry chosen; dismissing it
// runs nothing. The menu's rows are 42 units high and it is at least 210 wide.
ToolBarMenu* addToBoardMenu(QWidget* anchor, QWidget* area, const ToolBarActions& actions);

// The content of the "add" panel: a raised white circle of 52 units with an amber ring and
// a navy plus, which opens the add menu. Never takes the keyboard focus.
class AddButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int diameter = 52;
    // Room around the circle for its shadow.
    static constexpr int shadowRoom = 8;

    AddButton(ToolBarActions actions, QWidget* area, QWidget* parent = nullptr);
    // Closes its menu: a tool bar taken away (read-only, simple mode) leaves no menu open.
    ~AddButton() override;

    // The menu while it is open.
    ToolBarMenu* menu() const { return menu_ && menu_->isVisible() ? menu_.data() : nullptr; }
    void openMenu();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    ToolBarActions actions_;
    QPointer<QWidget> area_;
    QPointer<ToolBarMenu> menu_;
};

}  // namespace velnor
