#pragma once

#include "model/elements.h"

#include <QCoroTask>
#include <QImage>
#include <QRectF>

#include <functional>

namespace velnor {

class BoardController;

// The edits that give a picture element a new picture: cropping it and baking its rotation,
// both rendered from the picture's source at full quality, and the replacement they end in.
// Part of its board's controller, whose lifetime guards the work under way; UI thread.
class BoardPictureEdits {
public:
    explicit BoardPictureEdits(BoardController& board) : board_(board) {}

    // Gives the picture element `element.id` the picture `picture` in the box `bounds`, as
    // one undo step (picture_replacement.cpp): a new asset, JPEG when the old one was JPEG
    // or a PDF page (transparency blended onto white) or the picture is opaque, else PNG;
    // same id and label, rotation 0, no PDF source or LaTeX. False, and the page unchanged,
    // when the element is gone, is no picture or is locked, or no PNG could be made.
    QCoro::Task<bool> replaceImagePicture(ImageElement element, QImage picture, QRectF bounds);
    // Makes the single selected unlocked picture the crop target and brings it into view.
    void beginImageCrop();
    // The picture of the current page under cropping, or null.
    const ImageElement* cropTargetElement() const;
    // Closes the crop, when one is open, and notifies.
    void cancelImageCrop();
    // Crops the picture under cropping to `crop` (fractions of its box: left, top, right,
    // bottom), closing the crop at once: the region rendered from its source at full quality
    // becomes its picture and box through replaceImagePicture, with `busy` set meanwhile.
    // True, changing nothing, for the whole picture; false, the picture left as it was, for
    // none, a read-only board, a history preview, busy, a crop thinner than 2 % or a failed
    // render or replacement.
    QCoro::Task<bool> cropImageElement(QRectF crop);
    // Turns the single selected unlocked picture's picture by its rotation into a new upright
    // one filling the turned box (at most 6000 px on its longer side), which the element takes
    // with rotation 0 through replaceImagePicture, with `busy` set meanwhile. True when the
    // picture is upright afterwards; false, the element left as it was, for none, a read-only
    // board, a history preview, busy, a box without a positive finite size, or a failed render.
    QCoro::Task<bool> bakeImageRotation();
    // Pans, and zooms out when it is too big, so that `rect` (board units) shows whole and
    // centred; nothing when it already lies 24 px inside every edge of the view.
    void frameElementForCrop(const QRectF& rect);

private:
    // Runs the task `work` makes with `busy` set (and notified), clearing it whatever happens;
    // false when the task throws. The task starts only once busy is set.
    QCoro::Task<bool> whileBusy(std::function<QCoro::Task<bool>()> work);
    QCoro::Task<bool> cropToRegion(ImageElement target, QRectF region);
    QCoro::Task<bool> bakeTurned(ImageElement target);

    BoardController& board_;
};

}  // namespace velnor
