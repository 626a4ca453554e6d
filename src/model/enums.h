#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace velnor {

// The shared enumerations. Those that reach a file are stored by the value's name, so the
// names below are part of the board file format; the declaration order is part of the
// behaviour too (look-ups, lists shown to the user).

enum class BoardTool { pan, pen, highlighter, brush, eraser, lasso, text };
enum class StrokeStyle {
    ballpoint,
    fountain,
    calligraphy,
    pencil,
    rainbow,
    neon,
    marker,
    chisel,
    softBrush,
    inkBrush,
    airbrush
};
enum class StrokeCategory { pen, highlighter, brush };
enum class BoardBackground {
    plain,
    ruled,
    dots,
    grid,
    isometric,
    cornell,
    monthly,
    checklist,
    music,
    graphPaper
};
enum class ShapeKind {
    rect,
    roundRect,
    ellipse,
    triangle,
    diamond,
    arrow,
    line,
    star,
    speechBubble,
    hexagon
};
enum class ConnectorStyle { straight, elbow, curved };
enum class ConnectorAnchor { autoAnchor, top, right, bottom, left };
enum class SelectMode { free, rect };
enum class SelectFilter { all, strokes, images, texts, shapes };
// The element drag in progress.
enum class TransformKind { none, move, resize, rotate, tableLine };
enum class PalmMode { off, autoMode, penOnly };
enum class PenButtonAction { select, eraser };

// How touches and the pen's side button behave; kept in "pen.json".
struct PenSettings {
    PalmMode palmModeSetting = PalmMode::autoMode;
    PenButtonAction penButtonSetting = PenButtonAction::select;
};
enum class SyncStatus { idle, syncing, synced, offline, error };
// keptBoth: both copies changed; the cloud's was stored here as a board of its own.
enum class BoardSyncResult { none, uploaded, downloaded, keptBoth };

// The stored name of every value, in declaration order ("auto" is a C++ keyword, so those
// values are spelt autoAnchor and autoMode in code but "auto" in files).
template <typename E>
struct EnumNames;

#define VELNOR_ENUM_NAMES(Enum, ...)                                                 \
    template <>                                                                      \
    struct EnumNames<Enum> {                                                         \
        static constexpr auto names = std::to_array<const char16_t*>({__VA_ARGS__}); \
    }

VELNOR_ENUM_NAMES(BoardTool, u"pan", u"pen", u"highlighter", u"brush", u"eraser", u"lasso",
                  u"text");
VELNOR_ENUM_NAMES(StrokeStyle, u"ballpoint", u"fountain", u"calligraphy", u"pencil", u"rainbow",
                  u"neon", u"marker", u"chisel", u"softBrush", u"inkBrush", u"airbrush");
VELNOR_ENUM_NAMES(StrokeCategory, u"pen", u"highlighter", u"brush");
VELNOR_ENUM_NAMES(BoardBackground, u"plain", u"ruled", u"dots", u"grid", u"isometric", u"cornell",
                  u"monthly", u"checklist", u"music", u"graphPaper");
VELNOR_ENUM_NAMES(ShapeKind, u"rect", u"roundRect", u"ellipse", u"triangle", u"diamond", u"arrow",
                  u"line", u"star", u"speechBubble", u"hexagon");
VELNOR_ENUM_NAMES(ConnectorStyle, u"straight", u"elbow", u"curved");
VELNOR_ENUM_NAMES(ConnectorAnchor, u"auto", u"top", u"right", u"bottom", u"left");
VELNOR_ENUM_NAMES(SelectMode, u"free", u"rect");
VELNOR_ENUM_NAMES(SelectFilter, u"all", u"strokes", u"images", u"texts", u"shapes");
VELNOR_ENUM_NAMES(TransformKind, u"none", u"move", u"resize", u"rotate", u"tableLine");
VELNOR_ENUM_NAMES(PalmMode, u"off", u"auto", u"penOnly");
VELNOR_ENUM_NAMES(PenButtonAction, u"select", u"eraser");
VELNOR_ENUM_NAMES(SyncStatus, u"idle", u"syncing", u"synced", u"offline", u"error");
VELNOR_ENUM_NAMES(BoardSyncResult, u"none", u"uploaded", u"downloaded", u"keptBoth");

#undef VELNOR_ENUM_NAMES

template <typename E>
constexpr std::size_t enumCount() {
    return EnumNames<E>::names.size();
}

template <typename E>
QString enumName(E value) {
    return QString::fromUtf16(EnumNames<E>::names[std::size_t(value)]);
}

// The first value, in declaration order, whose name equals `name` exactly (case counts).
template <typename E>
std::optional<E> enumByName(QStringView name) {
    for (std::size_t i = 0; i < enumCount<E>(); ++i) {
        if (name == QStringView(EnumNames<E>::names[i])) {
            return E(i);
        }
    }
    return std::nullopt;
}

// The look-ups of the readers, each with its one fallback.
StrokeStyle strokeStyleByName(QStringView name);          // fountain
ShapeKind shapeKindByName(QStringView name);              // rect
ConnectorStyle connectorStyleByName(QStringView name);    // straight
ConnectorAnchor connectorAnchorByName(QStringView name);  // auto
BoardBackground templateByName(QStringView name);         // plain

// The constants of a pen style. `label` is the Arabic UI text; pass it to translate().
struct StrokeStyleInfo {
    StrokeCategory category;
    const char16_t* label;
    double widthFactor;
};
const StrokeStyleInfo& strokeStyleInfo(StrokeStyle style);

// A stroke's drawn width: its base width times its style's width factor.
inline double drawnWidth(double width, StrokeStyle style) {
    return width * strokeStyleInfo(style).widthFactor;
}

// The category of the current tool: the tool's own for an ink tool, else that of the last
// ink tool used.
StrokeCategory categoryOfTool(BoardTool tool, BoardTool lastInkTool);

// Arabic UI labels, in declaration order; pass them to translate().
const char16_t* shapeKindLabel(ShapeKind kind);
const char16_t* backgroundLabel(BoardBackground background);

}  // namespace velnor
