#pragma once

#include "editor/ink_presets.h"
#include "model/enums.h"
#include "model/stroke.h"

#include <QString>

namespace velnor {

class BoardController;
class EraserTool;

// The ink settings the inkwell and the ink panel change: the ink tools' presets, the
// eraser's size and the text tool's font, colour and size (and those of the text box or
// note being edited). Each change notifies after it. Part of its board's controller; UI
// thread.
class BoardInkSettings {
public:
    explicit BoardInkSettings(BoardController& board) : board_(board) {}

    // The ink tool whose settings show: the tool when it draws ink, else the last ink tool.
    BoardTool currentInkTool() const;
    StrokeCategory currentStrokeCategory() const;
    ToolPreset currentPreset() const;
    // The text colour of the edited text box or note, else the text tool's, for the text
    // tool; the current preset's colour for any other.
    Argb currentToolColour() const;
    // The edited text box's or note's family, else the text tool's.
    QString textToolFontFamily() const;
    // Takes the ink tool of the style's category with that style (width and colour stay),
    // ends a lent tool, stops editing and clears the selection.
    void pickStrokeStyle(StrokeStyle style);
    // The text colour for the text tool; else the current ink tool's colour, going back to
    // the last ink tool from any other tool.
    void applyToolbarColour(Argb colour);
    // The width of the current tool's preset, when it is an ink tool.
    void setInkWidth(double width);
    // The eraser's radius no longer follows its speed: it is the eraser size from now on.
    void fixEraserSize();
    // Kept within 6..80; the radius follows it.
    void setEraserSize(double size);
    void setEraseWholeStroke(bool on);
    // For the text tool's own family and the edited text box or note, as one undo step;
    // then the board's fonts are loaded.
    void setTextFontFamily(const QString& family);
    // A step of a font-size drag: the text tool's size and the edited text box or note,
    // with no undo step yet. Should the edited element change during the drag, the earlier
    // one's change is recorded as its own step first.
    void setTextSizeLive(double size);
    // The end of the drag: its change of the element becomes one undo step.
    void commitTextSizeChange();
    // The eraser's settings, read by the ink panel.
    const EraserTool& eraserSettings() const;

private:
    // Records the font-size change of the element the drag's `before` copy belongs to, when
    // it is still on the page and changed; forgets `before` either way.
    void recordTextSizeChange();

    BoardController& board_;
};

}  // namespace velnor
