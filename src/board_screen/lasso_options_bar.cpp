#include "board_screen/lasso_options_bar.h"

#include "base/translation.h"
#include "editor/board_controller.h"
#include "editor/toolbar_buttons.h"
#include "ui/chrome.h"
#include "ui/flow_layout.h"
#include "ui/language_scope.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>

#include <algorithm>

namespace velnor {

namespace {

constexpr int kCardPadding = 8;

bool barShown(const BoardController& c) {
    return c.paint().currentTool == BoardTool::lasso && !c.selectionGestureActive();
}

}  // namespace

QAbstractButton* lassoBarChip(const QString& label, bool selected, std::function<void()> action,
                              QWidget* parent) {
    return hintChip(label, selected, std::move(action), parent);
}

LassoOptionsBar::LassoOptionsBar(std::shared_ptr<BoardController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
    setObjectName(QStringLiteral("lassoOptionsBar"));
    resize(0, 0);
    parent->installEventFilter(this);
    connect(controller_.get(), &Notifier::changed, this, &LassoOptionsBar::refresh);
    watchUiLanguage(this, [this] {
        builtFor_.reset();  // every text and the direction of the flow change
        refresh();
    });
}

LassoOptionsBar::~LassoOptionsBar() = default;

bool LassoOptionsBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && card_) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void LassoOptionsBar::refresh() {
    if (controller_->disposed() || !barShown(*controller_)) {
        delete card_;
        card_ = nullptr;
        items_.clear();
        resize(0, 0);
        hide();
        return;
    }
    const Shown shown = shownNow();
    if (!card_ || builtFor_ != shown) {
        rebuild();
        builtFor_ = shown;
    }
    show();
    place();
}

LassoOptionsBar::Shown LassoOptionsBar::shownNow() const {
    const EditorSettings& settings = controller_->settings();
    return {settings.selectMode, settings.selectFilter, settings.snapping,
            controller_->clipboardHasContent()};
}

void LassoOptionsBar::rebuild() {
    // The old card may hold the chip whose tap led here; it goes once that tap is over.
    if (card_) {
        card_->hide();
        card_->deleteLater();
    }
    items_.clear();
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("lassoOptionsCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet(
        QStringLiteral("#lassoOptionsCard { background: white; border-radius: 14px; }"));
    card_->setLayoutDirection(uiTextDirection());
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    card_->setGraphicsEffect(shadow);
    auto* flow = new FlowLayout(card_);
    flow->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);

    BoardController* c = controller_.get();
    const EditorSettings& settings = c->settings();
    const auto chip = [this, flow](QStringView label, bool selected, std::function<void()> tap) {
        QWidget* item = lassoBarChip(translate(label), selected, std::move(tap), card_);
        flow->addWidget(item);
        items_.append(item);
    };
    const auto label = [this, flow](QStringView text) {
        auto* item = new QLabel(translate(text), card_);
        item->setStyleSheet(QStringLiteral("color: #14213D; font-size: 12.5px;"));
        flow->addWidget(item);
        items_.append(item);
    };
    const auto gap = [this, flow] {
        auto* item = new QWidget(card_);
        item->setFixedSize(10, 1);
        flow->addWidget(item);
        items_.append(item);
    };
    const auto mode = [c](SelectMode m) { return [c, m] { c->setSelectMode(m); }; };
    const auto filter = [c](SelectFilter f) { return [c, f] { c->setSelectFilter(f); }; };
    chip(u"حر", settings.selectMode == SelectMode::free, mode(SelectMode::free));
    chip(u"مستطيل", settings.selectMode == SelectMode::rect, mode(SelectMode::rect));
    gap();
    label(u"تحديد:");
    chip(u"الكل", settings.selectFilter == SelectFilter::all, filter(SelectFilter::all));
    chip(u"الخطوط", settings.selectFilter == SelectFilter::strokes, filter(SelectFilter::strokes));
    chip(u"الصور", settings.selectFilter == SelectFilter::images, filter(SelectFilter::images));
    chip(u"النصوص", settings.selectFilter == SelectFilter::texts, filter(SelectFilter::texts));
    chip(u"الأشكال", settings.selectFilter == SelectFilter::shapes, filter(SelectFilter::shapes));
    gap();
    label(u"الالتصاق:");
    chip(u"مفعّل", settings.snapping, [c] { c->setSnappingEnabled(true); });
    chip(u"إيقاف", !settings.snapping, [c] { c->setSnappingEnabled(false); });
    if (c->clipboardHasContent()) {
        chip(u"لصق", false, [c] { c->pasteClipboard(); });
    }
    card_->show();
}

void LassoOptionsBar::place() {
    const QWidget* view = parentWidget();
    if (!view || !card_) {
        return;
    }
    const int room = std::max(0, view->width() - 2 * chrome::shadowRoom);
    QLayout* flow = card_->layout();
    const int width = std::min(flow->sizeHint().width(), room);
    const int height = flow->heightForWidth(width);
    setGeometry(0, kTop, view->width(), height + 2 * chrome::shadowRoom);
    card_->setGeometry((view->width() - width) / 2, chrome::shadowRoom, width, height);
    // The strip lets presses beside the card reach the canvas.
    setMask(QRegion(card_->geometry()));
}

}  // namespace velnor
