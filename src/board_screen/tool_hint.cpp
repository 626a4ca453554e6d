/*
 * Derives the hint from the controller's state on each call and maps it to Arabic source text
 * passed through translate; nothing is cached, so a changed controller needs a new call.
 */
#include "board_screen/tool_hint.h"

#include "base/translation.h"
#include "editor/board_controller.h"

namespace velnor {

std::optional<ToolHint> toolHintFor(const BoardController& controller) {
    if (controller.eyedropperArmed()) {
        return ToolHint::eyedropper;
    }
    if (controller.previewing()) {
        return ToolHint::historyPreview;
    }
    // Tested last, so a selected text tool gives no hint of its own while the eyedropper is armed
    // or a preview is shown.
    if (controller.paint().currentTool == BoardTool::text) {
        return ToolHint::textTool;
    }
    return std::nullopt;
}

QString toolHintText(ToolHint hint) {
    switch (hint) {
        case ToolHint::eyedropper:
            return translate(u"اضغط على أي مكان في السبورة لأخذ لونه");
        case ToolHint::historyPreview:
            return translate(u"تعرض نسخة سابقة من الصفحة. استعدها أو ارجع إلى الآن من شريط الزمن");
        case ToolHint::textTool:
            return translate(u"اضغط على المكان الذي تريد الكتابة فيه");
    }
    return {};
}

}  // namespace velnor
