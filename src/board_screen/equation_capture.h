#pragma once

#include "editor/prepared_image.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velnor {

class BoardController;
class BoardSession;
class Typesetter;

// The equation's picture as the board keeps it: `latex` typeset in black at 40 px, drawn
// with 12 px of padding on every side onto a transparent picture of 3 pixels per logical
// pixel (each side rounded up) and encoded as PNG, named "eq_" + `nextStamp()` + ".png",
// with the text as label and LaTeX and a third of its pixel width as display width.
// Nothing when the typesetter cannot draw the text, the formula has no size, or the picture
// or its PNG comes out empty or under 4 px a side. UI thread.
QCoro::Task<std::optional<PreparedImage>> captureEquationImage(
    Typesetter& typesetter, QString latex, std::function<std::int64_t()> nextStamp);

// Puts `picture` in place of the equation `elementId` of the current page, as two undo steps
// (the old element removed at its index, the new one appended last): a new id, the
// picture's own display width, the old centre, rotation 0, unlocked. Nothing on a read-only
// board, or when the element is absent, no picture or locked; a history preview is put back
// first. The picture is cached before the swap, and everything is looked at again after
// that wait: an element deleted or locked meanwhile, a page switched or a presentation
// started leaves the board alone. `controller` may be disposed or destroyed during the wait,
// or its services' owner may end: then nothing is swapped. UI thread.
QCoro::Task<> placeEquationImage(BoardController& controller, QString elementId,
                                 PreparedImage picture);

// Writes the picture's asset into the board's asset store (a failure throws and changes no
// element), then placeEquationImage, unless the board's life ended during the write.
QCoro::Task<> replaceEquationImage(std::shared_ptr<BoardSession> session,
                                   std::shared_ptr<BoardController> controller, QString elementId,
                                   PreparedImage picture);

// The equation element a flow edits, by value: no element is held across a wait.
struct EquationToEdit {
    QString id;
    QString latex;
};

// The whole equation flow of a board screen: the equation dialog (with the element's LaTeX
// when editing), the capture of the confirmed text, then a new picture centred in the view
// (BoardSession::insertImages) or the edited equation's replacement (replaceEquationImage).
// Nothing in limited mode, on cancel or a blank text, or once `screen` or the board's life
// (BoardController::lifeWatch) is gone; a text that
// cannot be captured gives the could-not-create snack. A failing asset write throws.
// `typesetter` must outlive the flow. UI thread.
QCoro::Task<> insertEquation(QWidget* screen, std::shared_ptr<BoardSession> session,
                             std::shared_ptr<BoardController> controller, bool limited,
                             Typesetter& typesetter, std::optional<EquationToEdit> element);

}  // namespace velnor
