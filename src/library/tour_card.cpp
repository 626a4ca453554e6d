/*
 * Draws a guided tour as a floating card and keeps it placed next to the widget the current step
 * is about. BoardTour and HomeTour pick the step and build the bottom row, then hand both to
 * showStep, which swaps the content and ends in place. Placement tries the sides of the target
 * first, then a usual position, then a grid search for the spot that hides the least. Moves and
 * resizes of the target arrive through event filters and are gathered into one deferred pass. Both
 * tours end through closeTour, which takes effect once.
 */
#include "library/tour_card.h"

#include "base/tour_area.h"
#include "base/translation.h"
#include "editor/board_controller.h"
#include "library/tour_glyphs.h"
#include "render/icon_font.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"
#include "ui/text_input_dialog.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

namespace velnor {

namespace {

constexpr QRgb kIconCircle = 0xFFFFF1CC;
constexpr QRgb kPositionColour = 0xFF757575;
constexpr QRgb kDoneColour = 0xFF2E7D32;

// The 44-unit circle with the step's glyph at 24 units, or its drawn icon.
class TourIconBadge : public QWidget {
public:
    TourIconBadge(char16_t glyph, std::function<void(QPainter&, QSizeF)> custom, QWidget* parent)
        : QWidget(parent), glyph_(glyph), custom_(std::move(custom)) {
        setObjectName(QStringLiteral("tourIcon"));
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kIconCircle));
        painter.drawEllipse(rect());
        if (custom_) {
            // The 24-unit icon is centred in the 44-unit badge: (44 - 24) / 2 = 10 on each side.
            // The painter arrives with no pen and the circle's brush still set.
            painter.translate(10, 10);
            custom_(painter, QSizeF(24, 24));
            return;
        }
        painter.setFont(iconFont(24));
        painter.setPen(QColor::fromRgba(chrome::navy));
        painter.drawText(rect(), Qt::AlignCenter, QString(QChar(glyph_)));
    }

private:
    char16_t glyph_;
    std::function<void(QPainter&, QSizeF)> custom_;
};

// "i / n", read left to right in Arabic too; a plain label would take the card's direction
// when the shadow effect renders it.
class PositionLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(QColor::fromRgba(kPositionColour));
        painter.setLayoutDirection(Qt::LeftToRight);
        painter.drawText(contentsRect(), Qt::AlignTop | Qt::AlignHCenter | Qt::TextForceLeftToRight,
                         text());
    }
};

QLabel* label(const QString& text, int points, QWidget* parent, const char* name) {
    auto* result = new QLabel(text, parent);
    // The card is a child of the screen it searches by object name, so a name given here must not
    // match one that a step points at.
    result->setObjectName(QString::fromLatin1(name));
    QFont font = result->font();
    font.setPointSize(points);
    result->setFont(font);
    return result;
}

QPushButton* textButton(const QString& text, const char* name) {
    QPushButton* button = dialogTextButton();
    button->setText(buttonText(text));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QPushButton* filledButton(const QString& text) {
    QPushButton* button = dialogFilledButton(QColor::fromRgba(chrome::navy), QColor(Qt::white));
    button->setText(buttonText(text));
    button->setObjectName(QStringLiteral("nextStep"));
    return button;
}

// What the card keeps clear: the largest group around the target that is still a small
// part of the screen (a bar or panel), so the card does not cover the buttons beside the
// one it names, and after it the target alone. The last is the target.
QList<QRect> clearedRects(const QWidget* target, const QWidget* host) {
    const auto rectIn = [host, target](const QWidget* w) {
        // For the target, tourArea may replace the widget's full rectangle; the widgets around it
        // count with their full size.
        const QRect own = w == target ? tourArea(*w).value_or(w->rect()) : w->rect();
        return own.translated(w->mapTo(host, QPoint(0, 0)));
    };
    // A quarter of the host's area, multiplied in 64 bits. For a host of 1200 by 800 the limit is
    // 240000, so a 600 by 60 bar (36000) can be the group and a 1200 by 700 panel (840000) cannot.
    const qint64 small = qint64(host->width()) * host->height() / 4;
    const QWidget* group = target;
    // The walk goes on past an ancestor that is too large, so the group ends up as the outermost
    // one within the limit. The host itself is left out.
    for (const QWidget* w = target->parentWidget(); w && w != host; w = w->parentWidget()) {
        if (qint64(w->width()) * w->height() <= small) {
            group = w;
        }
    }
    // The order matters to place, which tries the list front to back and reads the target from its
    // last entry.
    QList<QRect> rects{rectIn(group)};
    if (group != target) {
        rects.append(rectIn(target));
    }
    return rects;
}

// The shown widgets of `names` in the host's coordinates.
QList<QRect> shownRects(const QStringList& names, const QWidget* host) {
    QList<QRect> rects;
    for (const QString& name : names) {
        for (const QWidget* widget : host->findChildren<QWidget*>(name)) {
            if (widget->isVisible()) {
                rects.append(tourArea(*widget)
                                 .value_or(widget->rect())
                                 .translated(widget->mapTo(host, QPoint(0, 0))));
            }
        }
    }
    return rects;
}

bool clearOf(const QRect& card, const QList<QRect>& rects) {
    // An empty list counts as clear.
    return std::none_of(rects.begin(), rects.end(),
                        [&card](const QRect& r) { return card.intersects(r); });
}

qint64 overlap(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

// The place inside `inner` where the card covers the least of `first`, then of `rest`,
// then lies nearest to `wanted`, looked for on a coarse grid; `inner` must hold the card.
QRect leastCovering(QSize size, QPoint wanted, const QRect& inner, const QRect& first,
                    const QList<QRect>& rest) {
    constexpr int step = 8;
    QRect best(wanted, size);
    // The negative first cost marks that nothing has been tried yet; real costs are zero or more.
    std::tuple<qint64, qint64, qint64> bestCost{-1, 0, 0};
    const auto at = [&](int x, int y) {
        const QRect card(QPoint(x, y), size);
        qint64 others = 0;
        for (const QRect& r : rest) {
            others += overlap(card, r);
        }
        const qint64 dx = x - wanted.x();
        const qint64 dy = y - wanted.y();
        // Tuples compare from the left, so one unit of `first` covered outweighs whatever is
        // covered of `rest`, and the distance decides between equal covers. The squared distance
        // is enough for comparing.
        const std::tuple<qint64, qint64, qint64> cost{overlap(card, first), others,
                                                      dx * dx + dy * dy};
        // With a strict comparison the earliest of equal places wins, which is the one higher up,
        // then further left.
        if (std::get<0>(bestCost) < 0 || cost < bestCost) {
            best = card;
            bestCost = cost;
        }
    };
    // QRect::right() is the last column inside, hence the + 1. With inner columns 8 to 391 and a
    // card 200 wide, lastX is 391 + 1 - 200 = 192, and the card then spans 192 to 391.
    const int lastX = inner.right() + 1 - size.width();
    const int lastY = inner.bottom() + 1 - size.height();
    for (int y = inner.top(); y <= lastY; y += step) {
        for (int x = inner.left(); x <= lastX; x += step) {
            at(x, y);
        }
        // The grid can step over the last column: from 8 in steps of 8 it reaches 192 but not a
        // lastX of 195. This call, the loop for the last row and the final corner add the places
        // flush with the far edges.
        at(lastX, y);
    }
    for (int x = inner.left(); x <= lastX; x += step) {
        at(x, lastY);
    }
    at(lastX, lastY);
    return best;
}

}  // namespace

std::optional<QRect> placeBeside(QSize size, const QRect& target, const QRect& cleared,
                                 const QRect& area, Qt::LayoutDirection direction, int gap,
                                 const QList<QRect>& alsoClear) {
    const QRect inner = area.adjusted(gap, gap, -gap, -gap);
    // std::clamp needs its lower bound not to exceed the upper one. The inner max keeps that true
    // for a card wider than the area, which is then put at the left edge and turned down by the
    // contains test below.
    const auto clampX = [&](int x) {
        return std::clamp(x, inner.left(),
                          std::max(inner.left(), inner.right() + 1 - size.width()));
    };
    const auto clampY = [&](int y) {
        return std::clamp(y, inner.top(),
                          std::max(inner.top(), inner.bottom() + 1 - size.height()));
    };
    // The card is centred on the target, while its distance is measured from `cleared`, so beside
    // a long bar it still lines up with the one button meant.
    const int x = clampX(target.center().x() - size.width() / 2);
    const int y = clampY(target.center().y() - size.height() / 2);
    // With the last row of `cleared` at 99 and a gap of 8, the card starts at 108 and rows 100 to
    // 107 stay free.
    const QRect below(QPoint(x, cleared.bottom() + 1 + gap), size);
    const QRect above(QPoint(x, cleared.top() - gap - size.height()), size);
    const QRect left(QPoint(cleared.left() - gap - size.width(), y), size);
    const QRect right(QPoint(cleared.right() + 1 + gap, y), size);
    const bool rtl = direction == Qt::RightToLeft;
    for (const QRect& r : {below, above, rtl ? right : left, rtl ? left : right}) {
        // The target is tested apart from `cleared`, because nothing here requires that it lies
        // inside it.
        if (inner.contains(r) && !r.intersects(cleared) && !r.intersects(target) &&
            clearOf(r, alsoClear)) {
            return r;
        }
    }
    return std::nullopt;
}

TourCard::TourCard(Placement placement, std::function<void()> close, JsonSettingsFile file,
                   QWidget* parent)
    : QFrame(parent), placement_(placement), close_(std::move(close)), file_(std::move(file)) {
    setObjectName(QStringLiteral("tourCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#tourCard { background: white; border-radius: 18px; }"));
    // Elevation 8: a soft shadow a little below the card.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    if (parent) {
        // The parent's resize events lead to place through eventFilter; watch never touches this
        // filter.
        parent->installEventFilter(this);
    }
}

void TourCard::place() {
    QWidget* host = parentWidget();
    if (!host) {
        return;
    }
    // A host 300 wide with a side of 8 gives min(400, 284) = 284 for the default maximum. The
    // outer max stops a very narrow host from giving a negative width.
    const int width =
        std::max(0, std::min(placement_.maxWidth, host->width() - 2 * placement_.side));
    // Brings the layout up to date with content that showStep has just swapped in; the height is
    // read from it on the next line. Wrapped text makes that height depend on the width, so the
    // width is settled first.
    layout()->activate();
    const int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    QWidget* const shown = target();
    watch(shown);
    // These three fields record what this placement was based on, and the deferred pass compares
    // against them. They are set before the early returns below so that they hold whichever way
    // the card is placed.
    placedBeside_ = shown;
    placedArea_ = shown ? tourArea(*shown) : std::nullopt;
    besideTarget_ = shown != nullptr;
    const QSize size(width, height);
    const QList<QRect> named = shownRects(keepClear_, host);
    QList<QRect> covered = named;
    std::optional<QRect> smallTarget;
    if (shown) {
        const QList<QRect> cleared = clearedRects(shown, host);
        // Clearing the whole group is tried on its four sides first; if none fits, the target
        // alone is tried. The named widgets must stay clear in both rounds.
        for (const QRect& keptClear : cleared) {
            if (const std::optional<QRect> beside = placeBeside(
                    size, cleared.last(), keptClear, host->rect(), uiTextDirection(), 8, named)) {
                setGeometry(*beside);
                return;
            }
        }
        // A target of a large part of the screen (the board grid) is covered in part anyway.
        const QRect& own = cleared.last();
        if (qint64(own.width()) * own.height() <= qint64(host->width()) * host->height() / 4) {
            smallTarget = own;
        }
    }
    const int x = (host->width() - width) / 2;
    const int y =
        placement_.top >= 0 ? placement_.top : host->height() - placement_.bottom - height;
    const QRect usual(QPoint(x, y), size);
    // Appended last on purpose: takeLast below separates it again from the named widgets.
    if (smallTarget) {
        covered.append(*smallTarget);
    }
    if (clearOf(usual, covered)) {
        setGeometry(usual);
        return;
    }
    // Where no side of the target has the room, the card goes where it covers the least of
    // the target, then of what the step names.
    const QRect inner = host->rect().adjusted(8, 8, -8, -8);
    // leastCovering requires that the card fits inside `inner`. A card too large for that goes to
    // the usual position, even if it covers something.
    if (inner.width() < width || inner.height() < height) {
        setGeometry(usual);
        return;
    }
    // Without a small target `first` is a null rectangle that overlaps nothing, so the named
    // widgets and the distance from the usual position decide. With one, the search stays close to
    // the target's centre.
    const QRect first = smallTarget ? covered.takeLast() : QRect();
    const QPoint wanted =
        smallTarget ? first.center() - QPoint(width / 2, height / 2) : usual.topLeft();
    setGeometry(leastCovering(size, wanted, inner, first, covered));
}

void TourCard::placeSoon() {
    // Set before the call, which returns early when a pass is already queued; that queued pass
    // then still sees the move.
    targetMoved_ = true;
    placeSoonIfTargetChanges();
}

void TourCard::placeSoonIfTargetChanges() {
    // Several requests before the event loop runs again share one pass.
    if (placeDue_) {
        return;
    }
    placeDue_ = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before placing, so that a change arriving from here on can queue another pass.
        placeDue_ = false;
        // The same target where it was leaves the card where it is.
        const bool targetGone = besideTarget_ && !placedBeside_;
        QWidget* const now = target();
        const bool areaChanged = now && now == placedBeside_ && tourArea(*now) != placedArea_;
        // The exchange stands first so that the flag is read and cleared on each pass. targetGone
        // covers a deleted target with no successor: the QPointer is null by then and equals a
        // null `now`, so the comparison alone would miss it.
        if (std::exchange(targetMoved_, false) || targetGone || now != placedBeside_ ||
            areaChanged) {
            place();
        }
    });
}

QWidget* TourCard::target() const {
    QWidget* host = parentWidget();
    if (!host) {
        return nullptr;
    }
    // The order of the names is an order of preference: a later name is looked at when no widget
    // of an earlier one is visible.
    for (const QString& name : targets_) {
        for (QWidget* widget : host->findChildren<QWidget*>(name)) {
            if (widget->isVisible()) {
                return widget;
            }
        }
    }
    return nullptr;
}

// A panel dragged elsewhere, or a bar that grows, takes the card along: the target and
// the widgets around it up to the screen are watched for moves and resizes.
void TourCard::watch(QWidget* shown) {
    for (const QPointer<QWidget>& widget : watched_) {
        // A watched widget may have been deleted since, which leaves its QPointer null.
        if (widget) {
            widget->removeEventFilter(this);
        }
    }
    watched_.clear();
    QWidget* host = parentWidget();
    // Stops below the host, whose filter from the constructor has to survive the removal above.
    for (QWidget* w = shown; w && w != host; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.append(w);
    }
}

bool TourCard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // A resize of the parent places the card at once. Moves and resizes of the target or its
    // ancestors wait for the deferred pass, since one layout change can bring many of them.
    if (watched == parentWidget() && type == QEvent::Resize) {
        place();
    } else if (watched != parentWidget() && (type == QEvent::Move || type == QEvent::Resize)) {
        placeSoon();
    }
    return QFrame::eventFilter(watched, event);
}

void TourCard::closeTour(const char16_t* doneKey) {
    if (closed_) {
        return;
    }
    // Set before the callback runs, so a call that comes back here from `close_` does nothing. The
    // done mark is stored before the callback as well.
    closed_ = true;
    setTourDone(file_, QString::fromUtf16(doneKey));
    if (close_) {
        close_();
    }
}

void TourCard::showStep(const TourStep& step, int index, int count, QLayout* bottomRow) {
    if (content_) {
        // Later: the button that asked for the rebuild may still be inside its click.
        content_->hide();
        // Taking the old content out of the card at once means the layout and the searches by name
        // no longer see it, although it is deleted later.
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    targets_ = step.targets;
    keepClear_ = step.keepClear;
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new TourIconBadge(step.icon, step.customIcon, content_));
    QLabel* title = label(step.title, 16, content_, "tourTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: #14213D;"));
    header->addWidget(title, 1);
    auto* position =
        new PositionLabel(QStringLiteral("%1 / %2").arg(index + 1).arg(count), content_);
    position->setObjectName(QStringLiteral("tourPosition"));
    QFont small = position->font();
    small.setPointSize(12);
    position->setFont(small);
    header->addWidget(position, 0, Qt::AlignTop);
    column->addLayout(header);

    QLabel* text = label({}, 14, content_, "tourText");
    text->setTextFormat(Qt::RichText);
    // Rich text is used for the line height, so the step's text is escaped first and characters
    // such as < or & show as written.
    text->setText(QStringLiteral("<div style=\"line-height: 160%;\">%1</div>")
                      .arg(step.text.toHtmlEscaped()));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #14213D;"));
    column->addWidget(text);
    column->addLayout(bottomRow);
    for (int i = 0; i < bottomRow->count(); ++i) {
        // The stretch in a row is an item without a widget, so widget() can be null.
        if (QWidget* widget = bottomRow->itemAt(i)->widget()) {
            widget->setParent(content_);
        }
    }
    layout()->addWidget(content_);
    // A widget added to a parent that is already visible stays hidden until shown. place comes
    // last because it measures the new content.
    content_->show();
    place();
}

// The board tour.

BoardTour::BoardTour(std::shared_ptr<BoardController> controller, bool audioEnabled,
                     QStringList offeredProviders, std::function<void()> close, TimerSource& timers,
                     JsonSettingsFile file, QWidget* parent)
    : TourCard(Placement{}, std::move(close), std::move(file), parent),
      controller_(std::move(controller)),
      audioEnabled_(audioEnabled),
      offeredProviders_(std::move(offeredProviders)),
      steps_(buildTourSteps(audioEnabled, offeredProviders_)),
      advanceTimer_(timers) {
    startTourStep();
    changed_ = connect(controller_.get(), &Notifier::changed, this, &BoardTour::onTourBoardChanged);
    watchUiLanguage(this, [this] {
        // The same steps in the new language: the audio step stays as it was at the start.
        steps_ = buildTourSteps(audioEnabled_, offeredProviders_);
        // index_, baseline_ and stepDone_ are kept, so the user stays on the same step with the
        // same progress.
        rebuild();
    });
}

BoardTour::~BoardTour() {
    // The controller is shared and may live on after the card, so its signal is cut off before the
    // members go.
    disconnect(changed_);
    advanceTimer_.cancel();
}

void BoardTour::startTourStep() {
    const TourStep& step = steps_.at(index_);
    // Progress is judged against this starting value: with 3 strokes already on the page, the pen
    // step is done at the fourth.
    baseline_ = step.measure ? step.measure(*controller_) : 0;
    stepDone_ = false;
}

void BoardTour::onTourBoardChanged() {
    if (closed()) {
        return;
    }
    // A ruler shown or a tool chosen may bring up what the step points at.
    placeSoonIfTargetChanges();
    if (stepDone_) {
        return;
    }
    const TourStep& step = steps_.at(index_);
    // A fall does not lower the baseline. Starting from 5, a drop to 4 and a return to 5 is no
    // progress; 6 is.
    if (!step.measure || step.measure(*controller_) <= baseline_) {
        return;
    }
    // Set at once, before the deferred rebuild, so further changes in the meantime do not start
    // the timer again.
    stepDone_ = true;
    // After the current frame: the change may come from inside the canvas's input handling.
    QTimer::singleShot(0, this, [this] { rebuild(); });
    advanceTimer_.start(advanceDelay, [this] { advanceTour(); });
}

void BoardTour::advanceTour() {
    if (closed()) {
        return;
    }
    if (index_ < steps_.size() - 1) {
        ++index_;
        // Has to come before rebuild, which picks the bottom row by stepDone_; otherwise the new
        // step would open with the praise of the last one.
        startTourStep();
        rebuild();
    } else {
        finishBoardTour();
    }
}

void BoardTour::finishBoardTour() {
    if (closed()) {
        return;
    }
    advanceTimer_.cancel();
    closeTour(boardTourDoneKey);
}

void BoardTour::rebuild() {
    buildTourOverlay();
}

void BoardTour::buildTourOverlay() {
    const TourStep& step = steps_.at(index_);
    // The row starts without a parent; showStep adds it to the content's layout, which takes it
    // over.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QPushButton* skipTour = textButton(translate(u"تخطي الجولة"), "skipTour");
    connect(skipTour, &QPushButton::clicked, this, [this] { finishBoardTour(); });
    row->addWidget(skipTour);
    row->addStretch(1);
    // Tested before the measure, so a finished task shows the praise and no button to go on; the
    // timer does that. Otherwise a step without a measure gets the next button, and an open task
    // gets the hint and a way to skip it.
    if (stepDone_) {
        auto* check = new QLabel;
        check->setObjectName(QStringLiteral("wellDoneIcon"));
        check->setPixmap(
            glyphIcon(tour_glyph::checkCircle, QColor::fromRgba(kDoneColour), 20).pixmap(20, 20));
        row->addWidget(check);
        auto* done = new QLabel(translate(u"أحسنت"));
        done->setObjectName(QStringLiteral("wellDone"));
        QFont font = done->font();
        font.setBold(true);
        done->setFont(font);
        done->setStyleSheet(QStringLiteral("color: #2E7D32;"));
        row->addWidget(done);
    } else if (!step.measure) {
        const bool last = index_ == steps_.size() - 1;
        QPushButton* next = filledButton(last ? translate(u"إنهاء") : translate(u"التالي"));
        connect(next, &QPushButton::clicked, this, [this] { advanceTour(); });
        row->addWidget(next);
    } else {
        auto* hint = new QLabel(translate(u"نفّذ الخطوة لننتقل"));
        hint->setObjectName(QStringLiteral("doStepHint"));
        QFont font = hint->font();
        font.setPointSize(12);
        font.setWeight(QFont::DemiBold);
        hint->setFont(font);
        hint->setStyleSheet(QStringLiteral("color: #14213D;"));
        row->addWidget(hint);
        QPushButton* skipStep = textButton(translate(u"تخطي الخطوة"), "skipStep");
        connect(skipStep, &QPushButton::clicked, this, [this] { advanceTour(); });
        row->addWidget(skipStep);
    }
    showStep(step, index_, int(steps_.size()), row);
}

// The home tour.

HomeTour::HomeTour(QStringList offeredProviders, std::function<void()> close, JsonSettingsFile file,
                   QWidget* parent)
    : TourCard(Placement{.maxWidth = 420, .side = 8, .top = -1, .bottom = 24}, std::move(close),
               std::move(file), parent),
      offeredProviders_(std::move(offeredProviders)) {
    // There is no step list to renew here as in BoardTour, because each build makes its own.
    watchUiLanguage(this, [this] { rebuild(); });
}

int HomeTour::stepCount() const {
    return int(homeTourSteps(offeredProviders_).size());
}

void HomeTour::nextStep() {
    if (closed()) {
        return;
    }
    if (index_ < stepCount() - 1) {
        ++index_;
        rebuild();
    } else {
        finishHomeTour();
    }
}

void HomeTour::finishHomeTour() {
    closeTour(homeTourDoneKey);
}

void HomeTour::rebuild() {
    buildHomeTourOverlay();
}

void HomeTour::buildHomeTourOverlay() {
    // Built from the same providers as in stepCount, so index_, which nextStep keeps below that
    // count, is valid here.
    const QList<TourStep> steps = homeTourSteps(offeredProviders_);
    auto* row = new QHBoxLayout;
    QPushButton* skipTour = textButton(translate(u"تخطي الجولة"), "skipTour");
    connect(skipTour, &QPushButton::clicked, this, [this] { finishHomeTour(); });
    row->addWidget(skipTour);
    row->addStretch(1);
    const bool last = index_ == steps.size() - 1;
    QPushButton* next = filledButton(last ? translate(u"إنهاء") : translate(u"التالي"));
    connect(next, &QPushButton::clicked, this, [this] { nextStep(); });
    row->addWidget(next);
    showStep(steps.at(index_), index_, int(steps.size()), row);
}

}  // namespace velnor
