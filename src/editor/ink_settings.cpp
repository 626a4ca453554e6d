// The settings of the ink tools, the eraser and the text tool that the tool bar changes.
#include "editor/ink_settings.h"

#include "base/detach.h"
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "editor/board_fonts.h"
#include "editor/board_ink_settings.h"
#include "model/element_copy.h"
#include "model/undo_commands.h"
#include "render/element_painters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velnor {

namespace {

constexpr std::array<Argb, inkwellSwatchCount> kDefaultColours = {
    0xFF000000, 0xFFD32F2F, 0xFF1976D2, 0xFF388E3C, 0xFFF57C00, 0xFF7B1FA2, 0xFF00897B, 0xFF5D4037,
};

constexpr double kMinEraserSize = 6;
constexpr double kMaxEraserSize = 80;
constexpr double kMinHighlighterOpacity = 0.15;
constexpr double kMaxHighlighterOpacity = 0.85;

ElementPtr elementOnPage(const PageContent& page, const QString& id) {
    for (const ElementPtr& element : page.elements) {
        if (element->id == id) {
            return element;
        }
    }
    return nullptr;
}

}  // namespace

bool simpleModeTool(BoardTool tool) {
    return tool == BoardTool::pan || tool == BoardTool::pen || tool == BoardTool::eraser;
}

QList<StrokeStyle> stylesOfCategory(StrokeCategory category) {
    QList<StrokeStyle> styles;
    for (std::size_t i = 0; i < enumCount<StrokeStyle>(); ++i) {
        if (strokeStyleInfo(StrokeStyle(i)).category == category) {
            styles.append(StrokeStyle(i));
        }
    }
    return styles;
}

BoardTool inkToolOfCategory(StrokeCategory category) {
    switch (category) {
        case StrokeCategory::highlighter:
            return BoardTool::highlighter;
        case StrokeCategory::brush:
            return BoardTool::brush;
        case StrokeCategory::pen:
            break;
    }
    return BoardTool::pen;
}

std::span<const Argb> inkwellDefaultColours() {
    return kDefaultColours;
}

QList<Argb> inkwellSwatches(const QList<Argb>& recentColors) {
    QList<Argb> swatches = recentColors;
    for (const Argb colour : kDefaultColours) {
        if (!swatches.contains(colour)) {
            swatches.append(colour);
        }
    }
    if (swatches.size() > inkwellSwatchCount) {
        swatches.resize(inkwellSwatchCount);
    }
    return swatches;
}

const QStringList& fontFamilies() {
    static const QStringList families = {
        QStringLiteral("Default"),
        QStringLiteral("Cairo"),
        QStringLiteral("Tajawal"),
        QStringLiteral("Amiri"),
        QStringLiteral("Noto Naskh Arabic"),
        QStringLiteral("Roboto"),
        QStringLiteral("Open Sans"),
        QStringLiteral("Lato"),
        QStringLiteral("Merriweather"),
        QStringLiteral("Roboto Mono"),
        QStringLiteral("Caveat"),
        QStringLiteral("Pacifico"),
    };
    return families;
}

QPointF fanItemPosition(QPointF centre, double dx, double dy, double radius, int index, int count,
                        double size) {
    const double degrees = count <= 1 ? 45.0 : 4.0 + 82.0 * index / (count - 1);
    const double a = degrees * std::numbers::pi / 180.0;
    return {centre.x() + dx * radius * std::cos(a) - size / 2,
            centre.y() + dy * radius * std::sin(a) - size / 2};
}

// ---- the board's ink settings ----

const EraserTool& BoardInkSettings::eraserSettings() const {
    return *board_.d_->eraser;
}

BoardTool BoardInkSettings::currentInkTool() const {
    return BoardController::isInkTool(board_.d_->paint.currentTool) ? board_.d_->paint.currentTool
                                                                    : board_.d_->lastInkTool;
}

StrokeCategory BoardInkSettings::currentStrokeCategory() const {
    return categoryOfTool(board_.d_->paint.currentTool, board_.d_->lastInkTool);
}

ToolPreset BoardInkSettings::currentPreset() const {
    const auto found = board_.d_->presets.find(currentInkTool());
    if (found != board_.d_->presets.end()) {
        return found->second;
    }
    const auto pen = board_.d_->presets.find(BoardTool::pen);
    return pen != board_.d_->presets.end() ? pen->second : ToolPreset{};
}

Argb BoardInkSettings::currentToolColour() const {
    if (board_.d_->paint.currentTool == BoardTool::text) {
        const ElementPtr editing =
            editingTextElement(board_.d_->paint, board_.currentPageContent());
        if (const auto* text = elementAs<TextElement>(editing.get())) {
            return text->color;
        }
        return board_.d_->text->textColour;
    }
    return currentPreset().colour;
}

QString BoardInkSettings::textToolFontFamily() const {
    const ElementPtr editing = editingTextElement(board_.d_->paint, board_.currentPageContent());
    if (const auto* text = elementAs<TextElement>(editing.get())) {
        return text->fontFamily;
    }
    return board_.d_->text->textFont;
}

void BoardInkSettings::pickStrokeStyle(StrokeStyle style) {
    const BoardTool tool = inkToolOfCategory(strokeStyleInfo(style).category);
    // setTool would refuse the tool: the preset stays as it was.
    if (board_.d_->readOnly || (board_.d_->simpleMode && !simpleModeTool(tool))) {
        return;
    }
    board_.d_->presets[tool].style = style;
    // Ends a lent tool, stops editing and clears the selection, then notifies.
    board_.setTool(tool);
}

void BoardInkSettings::applyToolbarColour(Argb colour) {
    if (board_.d_->paint.currentTool == BoardTool::text) {
        board_.setTextColour(colour);
        return;
    }
    if (!BoardController::isInkTool(board_.d_->paint.currentTool)) {
        board_.setTool(board_.d_->lastInkTool);
    }
    board_.setInkColour(colour);
}

void BoardInkSettings::setInkWidth(double width) {
    if (BoardController::isInkTool(board_.d_->paint.currentTool) && std::isfinite(width)) {
        board_.d_->presets[board_.d_->paint.currentTool].width = width;
    }
    board_.notifyIfAlive(toolTopic);
}

void BoardController::setHighlighterOpacity(double opacity) {
    if (std::isfinite(opacity)) {
        d_->highlighterOpacity =
            std::clamp(opacity, kMinHighlighterOpacity, kMaxHighlighterOpacity);
    }
    notifyIfAlive(toolTopic);
}

void BoardInkSettings::fixEraserSize() {
    board_.d_->eraser->eraserDynamicSize = false;
    board_.d_->paint.currentEraserRadius = board_.d_->eraser->eraserSize;
    board_.notifyIfAlive(toolTopic);
}

void BoardInkSettings::setEraserSize(double size) {
    if (std::isfinite(size)) {
        board_.d_->eraser->eraserSize = std::clamp(size, kMinEraserSize, kMaxEraserSize);
    }
    board_.d_->paint.currentEraserRadius = board_.d_->eraser->eraserDynamicSize
                                               ? std::max(0.28 * board_.d_->eraser->eraserSize, 5.0)
                                               : board_.d_->eraser->eraserSize;
    board_.notifyIfAlive(toolTopic);
}

void BoardInkSettings::setEraseWholeStroke(bool on) {
    board_.d_->eraser->eraseWholeStrokes = on;
    board_.notifyIfAlive(toolTopic);
}

void BoardInkSettings::setTextFontFamily(const QString& family) {
    if (board_.d_->paint.currentTool == BoardTool::text) {
        board_.d_->text->textFont = family;
    }
    const ElementPtr editing = editingTextElement(board_.d_->paint, board_.currentPageContent());
    if (auto* text = elementAs<TextElement>(editing.get()); text && text->fontFamily != family) {
        const ElementPtr before = copyElement(*text);
        text->fontFamily = family;
        fitTextElementSize(*text);
        board_.pushUndo(std::make_unique<ChangeElementCommand>(*before, *copyElement(*text)));
    }
    board_.notifyIfAlive(toolTopic | contentTopic | historyTopic);
    // The loader knows only its own table of families: nothing else is ever requested.
    detach(loadBoardFonts(board_));
}

void BoardInkSettings::setTextSizeLive(double size) {
    if (!std::isfinite(size)) {
        return;
    }
    if (board_.d_->paint.currentTool == BoardTool::text) {
        board_.d_->text->textSize = size;
    }
    const ElementPtr editing = editingTextElement(board_.d_->paint, board_.currentPageContent());
    auto* text = elementAs<TextElement>(editing.get());
    ElementPtr& before = board_.d_->transform->textBeforeSizeChange;
    if (before && (!text || before->id != text->id)) {
        // Another element is edited now: one command never pairs two ids, so the earlier
        // element's change is its own step.
        recordTextSizeChange();
    }
    if (text) {
        if (!before) {
            before = copyElement(*text);
        }
        text->fontSize = size;
        fitTextElementSize(*text);
    }
    board_.notifyIfAlive(toolTopic | contentTopic);
}

void BoardInkSettings::commitTextSizeChange() {
    recordTextSizeChange();
    board_.notifyIfAlive(toolTopic | contentTopic | historyTopic);
}

void BoardInkSettings::recordTextSizeChange() {
    const ElementPtr before = std::exchange(board_.d_->transform->textBeforeSizeChange, nullptr);
    if (!before) {
        return;
    }
    const ElementPtr now = elementOnPage(board_.currentPageContent(), before->id);
    const auto* was = elementAs<TextElement>(before.get());
    const auto* text = elementAs<TextElement>(now.get());
    if (!was || !text ||
        (was->fontSize == text->fontSize && was->width == text->width &&
         was->height == text->height)) {
        return;
    }
    board_.pushUndo(std::make_unique<ChangeElementCommand>(*before, *copyElement(*text)));
}

}  // namespace velnor
