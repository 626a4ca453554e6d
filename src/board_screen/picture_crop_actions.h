#pragma once

#include <QCoroTask>
#include <QRectF>
#include <QString>

#include <memory>

class QWidget;

namespace velnor {

class BoardController;

// The continue question (confirmContinueDialog with `message`): true only for "متابعة";
// "إلغاء" and any other close give false.
QCoro::Task<bool> askToContinue(QWidget* context, QString message);

// The selection bar's crop. For the single selected unlocked picture: opens the crop at once
// when it is upright (a whole number of turns); otherwise bakes its rotation into a new
// picture first, asking before for a PDF source ("إلغاء" ends without a message), and opens
// the crop on the result. A failed bake shows "تعذّر إكمال العملية" in the snack bar of
// `context`'s window while `context` lives, and opens nothing.
QCoro::Task<> applyImageRotation(QWidget* context, std::shared_ptr<BoardController> controller);

// The crop overlay's "تم" with `crop` (fractions of the picture's box). A PDF source asks
// first, and anything but "متابعة" (or `view` gone meanwhile) leaves the overlay open with
// its rectangle; then cropImageElement, whose failure shows "تعذّر إكمال العملية" while `view`
// lives. Without a picture under cropping it closes the crop.
QCoro::Task<> applyImageCrop(QWidget* view, std::shared_ptr<BoardController> controller,
                             QRectF crop);

}  // namespace velnor
