/*
 * Runs the two halves of cropping a picture as coroutines: getting a picture upright and opening
 * the crop, then applying the chosen rectangle. Both ask before changing a picture with a PDF
 * source. After a wait they check what may have ended meanwhile, with a QPointer for the widget
 * and a LifeWatch for the board. The controller is a shared pointer taken by value, so the object
 * itself outlasts the waits.
 */
#include "board_screen/picture_crop_actions.h"

#include "base/life_token.h"
#include "base/translation.h"
#include "editor/board_controller.h"
#include "editor/board_picture_edits.h"
#include "ui/confirm_dialog.h"
#include "ui/snack_bar_host.h"

#include <QPointer>
#include <QWidget>

#include <cmath>

namespace velnor {

namespace {

constexpr char16_t kFailed[] = u"تعذّر إكمال العملية";

}  // namespace

QCoro::Task<bool> askToContinue(QWidget* context, QString message) {
    const std::optional<bool> answer = co_await confirmContinueDialog(context, std::move(message));
    co_return answer.value_or(false);
}

QCoro::Task<> applyImageRotation(QWidget* context, std::shared_ptr<BoardController> controller) {
    const ElementPtr selected = controller->singleSelectedUnlockedElement();
    const auto* image = dynamic_cast<const ImageElement*>(selected.get());
    if (!image) {
        co_return;
    }
    // A rotation of 0, -360 or 720 leaves no remainder and needs no bake, while 90 does. A NaN or
    // infinite rotation also goes on to the bake.
    if (std::isfinite(image->rotation) && std::fmod(image->rotation, 360.0) == 0) {
        controller->pictureEdits().beginImageCrop();
        co_return;
    }
    QPointer<QWidget> alive(context);
    // A board closed meanwhile, or whose services went, shows and opens nothing.
    const LifeWatch boardAlive = controller->lifeWatch();
    if (image->pdfAsset) {
        const bool go = co_await askToContinue(
            context, QStringLiteral(
                         "سيتحوّل هذا الجزء إلى صورة ولن يمكن تحديد النص منه بعد التدوير. متابعة؟"));
        if (!go || !alive || !boardAlive) {
            co_return;
        }
    }
    const bool ok = co_await controller->pictureEdits().bakeImageRotation();
    if (!boardAlive) {
        co_return;
    }
    // The crop opens even if `context` has gone, since only the snack bar needs the widget.
    if (ok) {
        controller->pictureEdits().beginImageCrop();
    } else if (alive) {
        showSnack(alive, translate(kFailed));
    }
}

QCoro::Task<> applyImageCrop(QWidget* view, std::shared_ptr<BoardController> controller,
                             QRectF crop) {
    // A raw pointer that nothing here keeps valid, so it is read only before the first wait.
    const ImageElement* target = controller->pictureEdits().cropTargetElement();
    if (!target) {
        controller->pictureEdits().cancelImageCrop();
        co_return;
    }
    QPointer<QWidget> alive(view);
    const LifeWatch boardAlive = controller->lifeWatch();
    if (target->pdfAsset) {
        const bool go = co_await askToContinue(
            view,
            QStringLiteral("سيتحوّل هذا الجزء إلى صورة ولن يمكن تحديد النص منه بعد القص. متابعة؟"));
        if (!go || !alive || !boardAlive) {
            co_return;
        }
    }
    const bool ok = co_await controller->pictureEdits().cropImageElement(crop);
    if (!ok && alive && boardAlive) {
        showSnack(alive, translate(kFailed));
    }
}

}  // namespace velnor
