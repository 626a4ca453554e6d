/*
 * Holds the fixed table of tools and the stateless rules that the tool bar's choices and placement
 * follow. Lookups by id or tool go through the table, and the quick and remaining ids are split
 * from it. Pinning is the one operation here that writes to the layout store; the tap and geometry
 * rules only return a result for the caller to apply.
 */
#include "board_screen/tool_list.h"

#include "board_screen/panel_geometry.h"
#include "store/panel_layout_store.h"

#include <algorithm>
#include <array>

namespace velnor {

namespace {

// Row order is also the order of the ids moreToolIds returns.
constexpr std::array<ToolEntry, 7> kTools{{
    {u"pan", BoardTool::pan, ToolGlyph::hand, u"تحريك الشاشة"},
    {u"pen", BoardTool::pen, ToolGlyph::pencil, u"قلم"},
    {u"brush", BoardTool::brush, ToolGlyph::brush, u"فرشاة"},
    {u"highlighter", BoardTool::highlighter, ToolGlyph::marker, u"قلم تمييز"},
    {u"eraser", BoardTool::eraser, ToolGlyph::wand, u"ممحاة"},
    {u"lasso", BoardTool::lasso, std::nullopt, u"تحديد حر"},
    {u"text", BoardTool::text, ToolGlyph::letterT, u"نص"},
}};

// Must follow the pen's row if kTools is reordered: both lookups fall back to it for an unknown id
// or tool.
constexpr std::size_t kPenIndex = 1;

constexpr double kMenuMargin = 8;

}  // namespace

std::span<const ToolEntry> toolList() {
    return kTools;
}

const ToolEntry& toolEntryById(QStringView id) {
    for (const ToolEntry& entry : kTools) {
        if (entry.id == id) {
            return entry;
        }
    }
    return kTools[kPenIndex];
}

const ToolEntry& toolEntryForTool(BoardTool tool) {
    for (const ToolEntry& entry : kTools) {
        if (entry.tool == tool) {
            return entry;
        }
    }
    return kTools[kPenIndex];
}

bool isInkyTool(BoardTool tool) {
    return tool != BoardTool::pan && tool != BoardTool::lasso;
}

QStringList quickToolIds(bool simpleMode, const PanelLayoutStore& store) {
    if (simpleMode) {
        return {QStringLiteral("pan"), QStringLiteral("pen"), QStringLiteral("eraser")};
    }
    return store.quick();
}

QStringList moreToolIds(const QStringList& quickIds) {
    QStringList more;
    for (const ToolEntry& entry : kTools) {
        if (!quickIds.contains(entry.id)) {
            more.append(entry.id.toString());
        }
    }
    return more;
}

// Replaces the last quick tool that is not the current one, keeping the list's length. With pan,
// pen, eraser and the eraser current, pinning lasso gives pan, lasso, eraser. Slot 0 is taken even
// if it holds the current tool, so a one-entry list still changes.
void pinToolToQuickBar(PanelLayoutStore& store, BoardTool currentTool, const QString& id) {
    QStringList quick = store.quick();
    if (quick.isEmpty() || quick.contains(id)) {
        return;
    }
    const QStringView current = toolEntryForTool(currentTool).id;
    qsizetype i = quick.size() - 1;
    while (i > 0 && quick[i] == current) {
        --i;
    }
    quick[i] = id;
    store.setQuickTools(quick);
}

// Tapping the current tool toggles the ink panel, though pan and lasso always yield closed;
// another tool is selected with the panel closed.
QuickToolTap onQuickToolTap(BoardTool currentTool, BoardTool tappedTool, bool inkPanelOpen) {
    if (tappedTool == currentTool) {
        return {std::nullopt, isInkyTool(tappedTool) && !inkPanelOpen};
    }
    return {tappedTool, false};
}

QPointF pillPosition(const PanelLayoutStore& store) {
    if (const std::optional<QPointF> spot = store.panelSpot(QString::fromUtf16(panel_ids::pill))) {
        return *spot;
    }
    return store.right() ? QPointF(0, 1) : QPointF(1, 1);
}

bool inkPanelAbovePill(QPointF pill) {
    return pill.y() > 0.5;
}

// Exactly 0.34 or 0.66 still counts as centred.
InkPanelAlignment inkPanelAlignment(QPointF pill) {
    if (pill.x() < 0.34) {
        return InkPanelAlignment::leftEdges;
    }
    if (pill.x() > 0.66) {
        return InkPanelAlignment::rightEdges;
    }
    return InkPanelAlignment::centres;
}

QPoint menuPositionFor(QRect anchor, QSize menu, QRect bounds, Qt::LayoutDirection direction) {
    // QRectF's right edge is x plus width, so bounds 400 wide from 0 end at 392 here. A 220-wide
    // menu wanted at 300 then moves to 172.
    const QRectF room =
        QRectF(bounds).adjusted(kMenuMargin, kMenuMargin, -kMenuMargin, -kMenuMargin);
    const double wanted =
        direction == Qt::RightToLeft ? anchor.x() + anchor.width() - menu.width() : anchor.x();
    // A menu larger than the room keeps its top-left corner inside it.
    const double x = std::max(room.left(), std::min(wanted, room.right() - menu.width()));
    const double y =
        std::max(room.top(), std::min(double(anchor.y()), room.bottom() - menu.height()));
    return QPoint(qRound(x), qRound(y));
}

}  // namespace velnor
