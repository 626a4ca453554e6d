// The settings of the ink tools, the eraser and the text tool that the tool bar changes.
#include "editor/ink_settings.h"

#include "base/detach.h"
#include "editor/board_controller.h"
#include "editor/board_fonts.h"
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

// ---- the controller's side ----

BoardTool BoardController::currentInkTool() const {
    return isInkTool(paint_.currentTool) ? paint_.currentTool : lastInkTool_;
}

StrokeCategory BoardController::currentStrokeCategory() const {
    return categoryOfTool(paint_.currentTool, lastInkTool_);
}

ToolPreset BoardController::currentPreset() const {
    const auto found = presets_.find(currentInkTool());
    if (found != presets_.end()) {
        return found->second;
    }
    const auto pen = presets_.find(BoardTool::pen);
    return pen != presets_.end() ? pen->second : ToolPreset{};
}

Argb BoardController::currentToolColour() const {
    if (paint_.currentTool == BoardTool::text) {
        const ElementPtr editing = editingTextElement(paint_, currentPageContent());
        if (const auto* text = elementAs<TextElement>(editing.get())) {
            return text->color;
        }
        return text_.textColour;
    }
    return currentPreset().colour;
}

QString BoardController::textToolFontFamily() const {
    const ElementPtr editing = editingTextElement(paint_, currentPageContent());
    if (const auto* text = elementAs<TextElement>(editing.get())) {
        return text->fontFamily;
    }
    return text_.textFont;
}

void BoardController::pickStrokeStyle(StrokeStyle style) {
    const BoardTool tool = inkToolOfCategory(strokeStyleInfo(style).category);
    // setTool would refuse the tool: the preset stays as it was.
    if (readOnly_ || (simpleMode_ && !simpleModeTool(tool))) {
        return;
    }
    presets_[tool].style = style;
    // Ends a lent tool, stops editing and clears the selection, then notifies.
    setTool(tool);
}

void BoardController::applyToolbarColour(Argb colour) {
    if (paint_.currentTool == BoardTool::text) {
        setTextColour(colour);
        return;
    }
    if (!isInkTool(paint_.currentTool)) {
        setTool(lastInkTool_);
    }
    setInkColour(colour);
}

void BoardController::setInkWidth(double width) {
    if (isInkTool(paint_.currentTool) && std::isfinite(width)) {
        presets_[paint_.currentTool].width = width;
    }
    notifyIfAlive(toolTopic);
}

void BoardController::setHighlighterOpacity(double opacity) {
    if (std::isfinite(opacity)) {
        highlighterOpacity_ = std::clamp(opacity, kMinHighlighterOpacity, kMaxHighlighterOpacity);
    }
    notifyIfAlive(toolTopic);
}

void BoardController::fixEraserSize() {
    eraser_.eraserDynamicSize = false;
    paint_.currentEraserRadius = eraser_.eraserSize;
    notifyIfAlive(toolTopic);
}

void BoardController::setEraserSize(double size) {
    if (std::isfinite(size)) {
        eraser_.eraserSize = std::clamp(size, kMinEraserSize, kMaxEraserSize);
    }
    paint_.currentEraserRadius =
        eraser_.eraserDynamicSize ? std::max(0.28 * eraser_.eraserSize, 5.0) : eraser_.eraserSize;
    notifyIfAlive(toolTopic);
}

void BoardController::setEraseWholeStroke(bool on) {
    eraser_.eraseWholeStrokes = on;
    notifyIfAlive(toolTopic);
}

void BoardController::setTextFontFamily(const QString& family) {
    if (paint_.currentTool == BoardTool::text) {
        text_.textFont = family;
    }
    const ElementPtr editing = editingTextElement(paint_, currentPageContent());
    if (auto* text = elementAs<TextElement>(editing.get()); text && text->fontFamily != family) {
        const ElementPtr before = copyElement(*text);
        text->fontFamily = family;
        fitTextElementSize(*text);
        pushUndo(std::make_unique<ChangeElementCommand>(*before, *copyElement(*text)));
    }
    notifyIfAlive();
    // The loader knows only its own table of families: nothing else is ever requested.
    detach(loadBoardFonts(*this));
}

void BoardController::setTextSizeLive(double size) {
    if (!std::isfinite(size)) {
        return;
    }
    if (paint_.currentTool == BoardTool::text) {
        text_.textSize = size;
    }
    const ElementPtr editing = editingTextElement(paint_, currentPageContent());
    auto* text = elementAs<TextElement>(editing.get());
    ElementPtr& before = transform_.textBeforeSizeChange;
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
    notifyIfAlive();
}

void BoardController::commitTextSizeChange() {
    recordTextSizeChange();
    notifyIfAlive();
}

void BoardController::recordTextSizeChange() {
    const ElementPtr before = std::exchange(transform_.textBeforeSizeChange, nullptr);
    if (!before) {
        return;
    }
    const ElementPtr now = elementOnPage(currentPageContent(), before->id);
    const auto* was = elementAs<TextElement>(before.get());
    const auto* text = elementAs<TextElement>(now.get());
    if (!was || !text ||
        (was->fontSize == text->fontSize && was->width == text->width &&
         was->height == text->height)) {
        return;
    }
    pushUndo(std::make_unique<ChangeElementCommand>(*before, *copyElement(*text)));
}

}  // namespace velnor
