#include "editor/board_controller.h"

#include "render/paper.h"

namespace velnor {

namespace {

// Near-black ink on dark paper turns white, near-white ink on light paper black.
Argb readableOn(bool darkPaper, Argb colour) {
    const double luminance = relativeLuminance(colour);
    if (darkPaper && luminance < 0.12) {
        return 0xFFFFFFFF;
    }
    if (!darkPaper && luminance > 0.88) {
        return 0xFF000000;
    }
    return colour;
}

}  // namespace

void BoardController::setPageTemplate(BoardBackground pageTemplate) {
    if (paint_.pageTemplate == pageTemplate) {
        return;
    }
    paint_.pageTemplate = pageTemplate;
    notifyIfAlive();
    contentEdits_.notify();
}

void BoardController::setPaperColor(Argb colour) {
    if (paint_.paperColour == colour) {
        return;
    }
    paint_.paperColour = colour;
    const bool dark = isDarkColor(colour);
    for (auto& [tool, preset] : presets_) {
        preset.colour = readableOn(dark, preset.colour);
    }
    text_.textColour = readableOn(dark, text_.textColour);
    notifyIfAlive();
    contentEdits_.notify();
}

}  // namespace velnor
