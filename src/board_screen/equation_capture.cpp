#include "board_screen/equation_capture.h"

#include "base/life_token.h"
#include "base/translation.h"
#include "editor/board_controller.h"
#include "editor/element_swap.h"
#include "math/equation_dialog.h"
#include "platform/typesetter.h"
#include "store/board_session.h"
#include "ui/snack_bar_host.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace velnor {

namespace {

constexpr double kCapturePx = 40;
constexpr double kFormulaPadding = 12;
constexpr int kPixelRatio = 3;
constexpr int kMinimumSide = 4;
// Far beyond any formula; keeps a runaway size from asking for gigabytes.
constexpr double kMaximumLogicalSide = 8000;

// Where the swap may happen: the index of the unlocked picture `id` on the current page,
// once a history preview is put back; nothing on a read-only board.
std::optional<qsizetype> equationTarget(BoardController& controller, const QString& id) {
    if (controller.readOnly()) {
        return std::nullopt;
    }
    if (controller.previewing()) {
        controller.exitHistoryPreview();
    }
    const QList<ElementPtr>& elements = controller.currentPageElements();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (elements[i]->id != id) {
            continue;
        }
        const auto* picture = dynamic_cast<const ImageElement*>(elements[i].get());
        if (!picture || picture->locked) {
            return std::nullopt;
        }
        return i;
    }
    return std::nullopt;
}

struct EquationPng {
    QByteArray bytes;
    int width = 0;
    int height = 0;
};

// The formula with its padding on a transparent picture of 3 pixels a logical pixel, as
// PNG; nothing when the formula has no size or the picture comes out empty or too small.
std::optional<EquationPng> drawEquation(const TypesetFormula& formula) {
    const QSizeF natural = formula.size;
    if (!std::isfinite(natural.width()) || !std::isfinite(natural.height()) ||
        natural.width() <= 0 || natural.height() <= 0) {
        return std::nullopt;
    }
    const QSizeF logical = natural + QSizeF(2 * kFormulaPadding, 2 * kFormulaPadding);
    if (logical.width() > kMaximumLogicalSide || logical.height() > kMaximumLogicalSide) {
        return std::nullopt;
    }
    const int width = int(std::ceil(logical.width() * kPixelRatio));
    const int height = int(std::ceil(logical.height() * kPixelRatio));
    if (width < kMinimumSide || height < kMinimumSide) {
        return std::nullopt;
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    image.setDevicePixelRatio(kPixelRatio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFormula(painter, formula, QPointF(kFormulaPadding, kFormulaPadding));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) {
        return std::nullopt;
    }
    return EquationPng{std::move(png), width, height};
}

}  // namespace

QCoro::Task<std::optional<PreparedImage>> captureEquationImage(
    Typesetter& typesetter, QString latex, std::function<std::int64_t()> nextStamp) {
    // Named tasks throughout: g++ 12 mishandles non-trivial temporaries in co_await
    // expressions.
    QCoro::Task<TypesetResult> typesetting = typesetter.typeset(latex, kCapturePx, Qt::black);
    const TypesetResult result = co_await std::move(typesetting);
    if (!result.ok()) {
        co_return std::nullopt;
    }
    std::optional<EquationPng> png = drawEquation(*result.formula);
    if (!png) {
        co_return std::nullopt;
    }
    PreparedImage prepared;
    prepared.assetName =
        QStringLiteral("eq_") + QString::number(nextStamp()) + QStringLiteral(".png");
    prepared.bytes = std::move(png->bytes);
    prepared.pixelWidth = png->width;
    prepared.pixelHeight = png->height;
    prepared.label = latex;
    prepared.latex = latex;
    prepared.displayWidth = double(png->width) / kPixelRatio;
    co_return prepared;
}

QCoro::Task<> placeEquationImage(BoardController& controller, QString elementId,
                                 PreparedImage picture) {
    if (picture.pixelWidth <= 0 || picture.pixelHeight <= 0 ||
        !equationTarget(controller, elementId)) {
        co_return;
    }
    const int pageId = controller.currentEditorPage().id;
    const LifeWatch alive = controller.lifeWatch();
    QCoro::Task<> caching = controller.cacheImageAsset(picture.assetName, picture.bytes);
    co_await std::move(caching);
    if (!alive) {
        co_return;
    }
    // During the decode the user may have deleted or locked the element, switched the page
    // or started presenting: everything is looked at again, and the swap lands nowhere else.
    const std::optional<qsizetype> index = equationTarget(controller, elementId);
    if (!index || controller.currentEditorPage().id != pageId) {
        co_return;  // the written asset stays until the sweep
    }
    const ElementPtr old = controller.currentPageElements().at(*index);
    const double width = picture.displayWidth.value_or(old->width);
    const double height = width * double(picture.pixelHeight) / double(picture.pixelWidth);
    const double x = old->x + old->width / 2 - width / 2;
    const double y = old->y + old->height / 2 - height / 2;
    const auto replacement = std::make_shared<ImageElement>(
        QStringLiteral("el_") + QString::number(controller.nextIdStamp()), x, y, width, height,
        picture.assetName, picture.label, int(picture.pixelWidth), int(picture.pixelHeight), false,
        0, std::nullopt, std::nullopt, picture.latex);

    if (!swapElement(controller, *index, replacement)) {
        co_return;
    }
    controller.clearSelectionAndNotify();
    controller.notifyIfAlive(contentTopic | historyTopic);
}

QCoro::Task<> replaceEquationImage(std::shared_ptr<BoardSession> session,
                                   std::shared_ptr<BoardController> controller, QString elementId,
                                   PreparedImage picture) {
    const LifeWatch alive = controller->lifeWatch();
    QCoro::Task<> writing = session->writeAsset(picture.assetName, picture.bytes);
    co_await std::move(writing);
    if (!alive) {
        co_return;
    }
    // Touched, so the sweep removes it when no element takes it in the end.
    controller->touchAsset(picture.assetName);
    QCoro::Task<> placing =
        placeEquationImage(*controller, std::move(elementId), std::move(picture));
    co_await std::move(placing);
}

QCoro::Task<> insertEquation(QWidget* screen, std::shared_ptr<BoardSession> session,
                             std::shared_ptr<BoardController> controller, bool limited,
                             Typesetter& typesetter, std::optional<EquationToEdit> element) {
    if (limited || !screen) {
        co_return;
    }
    QPointer<QWidget> alive(screen);
    // The board's life also ends with its services' owner, who owns the typesetter.
    const LifeWatch boardAlive = controller->lifeWatch();
    const QString initial = element ? element->latex : QString();
    QCoro::Task<std::optional<QString>> asking =
        openEquationDialog(screen, initial, typesetter, controller->timers());
    const std::optional<QString> text = co_await std::move(asking);
    if (!alive || !boardAlive || !text || text->trimmed().isEmpty()) {
        co_return;
    }
    const QString latex = text->trimmed();
    // Asked once the typeset is back: a board gone meanwhile is not read, and the flow ends
    // at the check below without using the name.
    std::function<std::int64_t()> stamp = [controller, boardAlive]() -> std::int64_t {
        return boardAlive ? controller->nextIdStamp() : 0;
    };
    QCoro::Task<std::optional<PreparedImage>> capturing =
        captureEquationImage(typesetter, latex, std::move(stamp));
    std::optional<PreparedImage> picture = co_await std::move(capturing);
    if (!alive || !boardAlive) {
        co_return;
    }
    if (!picture) {
        showSnackForState(screen, translate(u"تعذر إنشاء المعادلة. راجع نصها وحاول مرة أخرى."));
        co_return;
    }
    if (!element) {
        QList<PreparedImage> pictures{std::move(*picture)};
        QCoro::Task<> inserting = session->insertImages(std::move(pictures));
        co_await std::move(inserting);
    } else {
        QCoro::Task<> replacing = replaceEquationImage(std::move(session), std::move(controller),
                                                       element->id, std::move(*picture));
        co_await std::move(replacing);
    }
}

}  // namespace velnor
