/*
 * Turns a press with the text tool into a grab on the focused box, a move of the box under the
 * point, or a tap that opens the editor. The press picks the box and keeps it in
 * pressedTextElement; the release commits any active transform and then decides whether it was a
 * tap, which reads that box.
 */
#include "editor/text_tool.h"

#include "editor/element_hits.h"

namespace velnor {

TextTool::TextTool(ToolContext& context, SelectionHost& host, TransformGesture& transform)
    : context_(context), host_(host), transform_(transform) {}

void TextTool::textPress(QPointF point) {
    BoardPaintState& paint = context_.paintState();
    const QList<ElementPtr>& elements = context_.pageContent().elements;
    if (paint.focusedElementId) {
        for (const ElementPtr& element : elements) {
            if (element->id == *paint.focusedElementId && !element->locked) {
                if (transform_.textGrab(element, point)) {
                    return;
                }
                break;
            }
        }
    }
    pressedTextElement.reset();
    // A table painted over the point takes the press, as a press on it alone would.
    const ElementPtr top = topmostElementAt(elements, point, paint.zoom);
    const bool underTable = top && top->kind() == ElementKind::table;
    // Walks the list from its end, so the box painted last wins where several overlap.
    for (auto it = elements.crbegin(); it != elements.crend() && !underTable; ++it) {
        const BoardElement& element = **it;
        const bool textual =
            element.kind() == ElementKind::text || element.kind() == ElementKind::sticky;
        // Dividing by the zoom keeps the margin constant on screen: at zoom 2 it is 3 board units.
        if (textual && !element.locked && pointInElement(element, point, 6 / paint.zoom)) {
            pressedTextElement = *it;
            break;
        }
    }
    paint.focusedElementId =
        pressedTextElement ? std::optional<QString>(pressedTextElement->id) : std::nullopt;
    if (pressedTextElement) {
        transform_.beginTransform(pressedTextElement, TransformKind::move, point);
    }
}

void TextTool::finishTextPress() {
    // A tap on a box has also begun a move in textPress, so that is ended before the editor opens.
    if (transform_.active()) {
        transform_.commitTransform();
    }
    if (!host_.pressWentBeyondSlop() && !host_.pressBeganTransform()) {
        textTap();
    }
}

void TextTool::textTap() {
    // Text boxes and sticky notes are both TextElements.
    auto* text = dynamic_cast<TextElement*>(pressedTextElement.get());
    host_.openTextEditor(text, context_.screenToBoard(host_.pressScreenPoint()));
}

}  // namespace velnor
