#pragma once

#include "model/enums.h"
#include "render/painted_icons.h"

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <span>

namespace velnor {

class PanelLayoutStore;

// One tool the user can pick from the tool bar.
struct ToolEntry {
    QStringView id;
    BoardTool tool;
    // Nothing for the lasso, which has a picture of its own (LassoIconPainter).
    std::optional<ToolGlyph> glyph;
    QStringView label;  // Arabic; shown through translate()
};

// The seven tools in the order of the more-tools menu: pan, pen, brush, highlighter,
// eraser, lasso, text.
std::span<const ToolEntry> toolList();

// The entry with that id or tool; the pen's entry when none matches, so a damaged quick list
// still shows a usable button.
const ToolEntry& toolEntryById(QStringView id);
const ToolEntry& toolEntryForTool(BoardTool tool);

// Tools whose settings live in the ink panel: every tool but pan and lasso.
bool isInkyTool(BoardTool tool);

// The three ids of the quick bar: pan, pen and eraser in simple mode, else the store's
// quick list (not validated: toolEntryById maps unknown ids to the pen).
QStringList quickToolIds(bool simpleMode, const PanelLayoutStore& store);

// The ids of toolList that are not among `quickIds`, in list order.
QStringList moreToolIds(const QStringList& quickIds);

// Puts `id` into the quick bar in place of the rightmost quick tool that is not the tool in
// use (the first slot when every other slot holds it). An id already on the bar changes
// nothing and saves nothing.
void pinToolToQuickBar(PanelLayoutStore& store, BoardTool currentTool, const QString& id);

// What a tap on a quick-bar button does. A tap on the tool in use changes no tool: it
// toggles the ink panel of an inky tool and keeps it closed otherwise. A tap on another tool
// selects it and closes the ink panel.
struct QuickToolTap {
    std::optional<BoardTool> newTool;
    bool inkPanelOpen = false;
};
QuickToolTap onQuickToolTap(BoardTool currentTool, BoardTool tappedTool, bool inkPanelOpen);

// The pill's position (0..1 each way, as panel_geometry.h): its stored spot, else its
// default for the store's side, (0, 1) on the right side and (1, 1) on the left.
QPointF pillPosition(const PanelLayoutStore& store);

// The ink panel opens away from the nearer screen edge: above the pill in the lower half.
bool inkPanelAbovePill(QPointF pill);

// How the ink panel and the pill line up, by the pill's x.
enum class InkPanelAlignment { leftEdges, centres, rightEdges };
InkPanelAlignment inkPanelAlignment(QPointF pill);

// Where a tool bar menu of `menu` size opens for the pressed button `anchor`, both in the
// coordinates of `bounds` (the board area): over the button, starting at its leading edge
// (the left one left to right, the right one right to left), moved inside `bounds` less an
// 8-unit margin where it does not fit.
QPoint menuPositionFor(QRect anchor, QSize menu, QRect bounds, Qt::LayoutDirection direction);

// Draws an entry's glyph, or the lasso's picture for the lasso, in one colour.
struct ToolEntryGlyphPainter {
    std::optional<ToolGlyph> glyph;
    QColor colour;

    static ToolEntryGlyphPainter of(const ToolEntry& entry, QColor colour) {
        return {entry.glyph, colour};
    }
    void paint(QPainter& painter, QSizeF size) const {
        if (glyph) {
            ToolGlyphPainter{*glyph, colour}.paint(painter, size);
        } else {
            LassoIconPainter{colour}.paint(painter, size);
        }
    }
    bool shouldRepaint(const ToolEntryGlyphPainter& old) const {
        return glyph != old.glyph || colour != old.colour;
    }
};

}  // namespace velnor
