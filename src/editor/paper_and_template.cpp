#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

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
    if (d_->paint.pageTemplate == pageTemplate) {
        return;
    }
    d_->paint.pageTemplate = pageTemplate;
    notifyPageIfAlive(BoardController::everyPage, contentTopic);
    d_->contentEdits.notify();
}

void BoardController::setPaperColor(Argb colour) {
    if (d_->paint.paperColour == colour) {
        return;
    }
    d_->paint.paperColour = colour;
    const bool dark = isDarkColor(colour);
    for (auto& [tool, preset] : d_->presets) {
        preset.colour = readableOn(dark, preset.colour);
    }
    d_->text->textColour = readableOn(dark, d_->text->textColour);
    notifyPageIfAlive(BoardController::everyPage, contentTopic | toolTopic);
    d_->contentEdits.notify();
}

}  // namespace velnor
