/*
 * Shows a modal dialog for choosing a colour by spectrum, by fixed palette or from the saved and
 * recent colours, and hands the choice to the awaiting caller. Picks from the picker and from the
 * swatches meet in selectColor(), which keeps the swatches, the sample square and the picker in
 * step. Saving or removing a colour goes to the preferences store, and the store's change signal
 * rebuilds the saved and recent swatches. Sizes follow the surrounding window: they are worked out
 * when the dialog is shown and again when its overlay is resized.
 */
#include "board_screen/color_library_dialog.h"

#include "base/translation.h"
#include "board_screen/color_library.h"
#include "board_screen/color_spectrum_picker.h"
#include "render/icon_font.h"
#include "store/preferences_store.h"
#include "ui/app_theme.h"
#include "ui/flow_layout.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/text_input_dialog.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace velnor {

namespace {

// The modal panel's margins around its content (ui/modal_overlay.cpp), which the Part's
// dialog size includes.
constexpr int kPanelMargin = 24;
constexpr int kSwatchSpacing = 6;
constexpr int kSquareSide = 28;
// Black at alpha 51 of 255, which is 20 %.
const QColor kFaintBorder(0, 0, 0, 51);

// Three tabs sharing the bar's width equally, whatever their texts.
class EqualTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override {
        QSize hint = QTabBar::tabSizeHint(index);
        if (count() > 0) {
            // A bar 372 px wide gives each of three tabs 124 px. Half the tab's own hint is the
            // floor, which matters while the bar is still narrow.
            hint.setWidth(std::max(hint.width() / 2, width() / count()));
        }
        return hint;
    }
    QSize minimumTabSizeHint(int index) const override { return QTabBar::tabSizeHint(index); }
};

QScrollArea* scrollPage(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so the flow layouts wrap their swatches to it
    // instead of running past the edge, where no horizontal bar would reach them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which switches the content's background filling on.
    content->setAutoFillBackground(false);
    return scroll;
}

QLabel* heading(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

QIcon bookmarkAddIcon(QColor color) {
    return glyphIcon(kIconBookmarkAdd, color, 18);
}

}  // namespace

// ---- ColorSwatch ----

ColorSwatch::ColorSwatch(Argb color, bool longPresses, TimerSource& timers, QWidget* parent)
    : QWidget(parent), color_(color), longPresses_(longPresses), holdTimer_(timers) {
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void ColorSwatch::setSelected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        update();
    }
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int borderWidth = selected_ ? 3 : 1;
    const QColor border =
        selected_ ? QColor::fromRgba(ColorLibraryDialog::selectionBlue) : kFaintBorder;
    // The pen is centred on the outline, so the box is inset by half its width (1.5 px for the
    // selected border of 3) to keep the stroke from being clipped.
    const QRectF box = QRectF(rect()).adjusted(borderWidth / 2.0, borderWidth / 2.0,
                                               -borderWidth / 2.0, -borderWidth / 2.0);
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(QColor::fromRgba(color_));
    painter.drawRoundedRect(box, 6, 6);
}

void ColorSwatch::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    pressed_ = true;
    if (longPresses_) {
        holdTimer_.start(longPressDelay, [this] {
            // Cleared before the signal, so the release that ends a long press does not count as a
            // tap as well.
            pressed_ = false;
            Q_EMIT longPressed(color_);
        });
    }
}

void ColorSwatch::mouseMoveEvent(QMouseEvent* event) {
    // Leaving the swatch gives up both the tap and the long press; coming back with the button
    // still held does not revive either.
    if (pressed_ && !rect().contains(event->position().toPoint())) {
        pressed_ = false;
        holdTimer_.cancel();
    }
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    holdTimer_.cancel();
    // The flag is reset before the signal goes out, and a tap needs a press that neither left the
    // swatch nor became a long press.
    if (std::exchange(pressed_, false) && rect().contains(event->position().toPoint())) {
        Q_EMIT tapped(color_);
    }
}

// ---- ColorLibraryDialog ----

ColorLibraryDialog::ColorLibraryDialog(Argb initial, PreferencesStore& store, TimerSource& timers,
                                       QWidget* parent)
    : QWidget(parent), initial_(initial), selected_(initial), store_(store), timers_(timers) {
    const ThemeColors& theme = currentTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    tabs_ = new EqualTabBar(this);
    tabs_->setExpanding(true);
    tabs_->setDocumentMode(true);
    tabs_->setUsesScrollButtons(false);
    tabs_->setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < 3; ++i) {
        // The tabs start without text; retranslate() names them by index, so their number and
        // order must match it.
        tabs_->addTab(QString());
    }
    column->addWidget(tabs_);

    pages_ = new QStackedWidget(this);
    column->addWidget(pages_, 1);
    // Tab and page are tied by index alone, so the pages must be added below in the tabs' order:
    // spectrum, palette, saved.
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);

    // Spectrum.
    auto* spectrum = new QWidget;
    auto* spectrumColumn = new QVBoxLayout(spectrum);
    spectrumColumn->setContentsMargins(0, 0, 0, 0);
    picker_ = new ColorSpectrumPicker(spectrum);
    // Set before the signal is connected, because selectColor() uses selectedSquare_, which is
    // created only further down.
    picker_->setColor(initial);
    spectrumColumn->addWidget(picker_, 0, Qt::AlignHCenter | Qt::AlignTop);
    spectrumColumn->addStretch(1);
    pages_->addWidget(scrollPage(spectrum));
    connect(picker_, &ColorSpectrumPicker::colorChanged, this,
            [this](Argb color) { selectColor(color); });

    // Palette.
    auto* palette = new QWidget;
    auto* paletteColumn = new QVBoxLayout(palette);
    paletteColumn->setContentsMargins(0, 0, 0, 0);
    auto* paletteFlow = new QWidget(palette);
    auto* flow = new FlowLayout(paletteFlow, kSwatchSpacing, kSwatchSpacing);
    flow->setContentsMargins(0, 0, 0, 0);
    for (Argb color : libraryPalette) {
        // Palette colours cannot be removed, so these swatches take no long press. They are built
        // once and stay for the dialog's lifetime.
        auto* swatch = new ColorSwatch(color, false, timers_, paletteFlow);
        flow->addWidget(swatch);
        connect(swatch, &ColorSwatch::tapped, this, [this](Argb c) { selectColor(c); });
        paletteSwatches_.append(swatch);
    }
    paletteColumn->addWidget(paletteFlow);
    paletteColumn->addStretch(1);
    pages_->addWidget(scrollPage(palette));

    // Saved and recent.
    savedPage_ = new QWidget;
    auto* savedColumn = new QVBoxLayout(savedPage_);
    savedColumn->setContentsMargins(0, 0, 0, 0);
    savedColumn->setSpacing(8);
    // A heading, the swatches and the text shown while there are none.
    auto section = [this, savedColumn](QLabel*& title, QWidget*& flow, QLabel*& empty) {
        title = heading(savedPage_);
        savedColumn->addWidget(title);
        flow = new QWidget(savedPage_);
        new FlowLayout(flow, kSwatchSpacing, kSwatchSpacing);
        flow->layout()->setContentsMargins(0, 0, 0, 0);
        savedColumn->addWidget(flow);
        empty = new QLabel(savedPage_);
        savedColumn->addWidget(empty);
    };
    section(savedHeading_, savedFlow_, savedEmpty_);
    savedColumn->addSpacing(8);
    section(recentHeading_, recentFlow_, recentEmpty_);
    savedColumn->addStretch(1);
    pages_->addWidget(scrollPage(savedPage_));

    // The row under the tabs.
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 31); border: none;"));
    column->addWidget(divider);

    auto* row = new QHBoxLayout;
    bottomRow_ = row;
    row->setSpacing(8);
    // The first square keeps the initial colour for comparison and needs no pointer; the second
    // follows the selection.
    row->addWidget(
        new ColorSample(initial, ColorSample::Shape::square, kSquareSide, kFaintBorder, 1, this));
    selectedSquare_ = new ColorSample(initial, ColorSample::Shape::square, kSquareSide,
                                      QColor::fromRgba(selectionBlue), 2, this);
    row->addWidget(selectedSquare_);
    save_ = dialogTextButton(this);
    save_->setIcon(bookmarkAddIcon(theme.primary));
    row->addWidget(save_);
    row->addStretch(1);
    cancel_ = dialogTextButton(this);
    row->addWidget(cancel_);
    done_ = dialogFilledButton(theme.primary, theme.onPrimary, this);
    row->addWidget(done_);
    column->addLayout(row);
    // Where "Cancel" and "Done" go when the row is too narrow for the save button's text.
    actionsRow_ = new QHBoxLayout;
    actionsRow_->setSpacing(8);
    actionsRow_->addStretch(1);
    column->addLayout(actionsRow_);

    // Writes to the store at once, so a saved colour stays saved even when the dialog is then
    // cancelled. The swatches are left to rebuildSaved().
    connect(save_, &QPushButton::clicked, this, [this] { store_.saveColorToLibrary(selected_); });
    connect(cancel_, &QPushButton::clicked, this, [this] { closeModal(this); });
    // The variant must hold an Argb, the type showColorLibraryDialog() asks showModalDialog() for.
    // "Cancel" passes no value.
    connect(done_, &QPushButton::clicked, this,
            [this] { closeModal(this, QVariant::fromValue<Argb>(selected_)); });
    connect(&store_, &Notifier::changed, this, &ColorLibraryDialog::rebuildSaved);

    rebuildSaved();
    // The palette swatches were built unselected, so this call is what marks the initial colour
    // among them.
    selectColor(initial);
    watchUiLanguage(this, [this] { retranslate(); });
}

void ColorLibraryDialog::retranslate() {
    setLayoutDirection(uiTextDirection());
    tabs_->setTabText(0, translate(u"طيف"));
    tabs_->setTabText(1, translate(u"لوحة"));
    tabs_->setTabText(2, translate(u"محفوظة"));
    savedHeading_->setText(translate(u"الألوان المحفوظة (اضغط مطولاً للحذف)"));
    recentHeading_->setText(translate(u"المستخدمة مؤخراً"));
    savedEmpty_->setText(translate(u"لا توجد ألوان محفوظة بعد"));
    recentEmpty_->setText(translate(u"لا توجد ألوان حديثة"));
    cancel_->setText(buttonText(translate(u"إلغاء")));
    done_->setText(buttonText(translate(u"تم")));
    // Comes last because the fit depends on the widths of the "Cancel" and "Done" texts set just
    // above.
    fitSaveButton();
}

void ColorLibraryDialog::fitSaveButton() {
    // The save button always says what it does; a row too narrow for all of it (English at
    // 420 px) puts "Cancel" and "Done" on a row of their own below it.
    const QString text = translate(u"حفظ اللون في المكتبة");
    save_->setText(buttonText(text));
    save_->setToolTip(text);
    const int spacing = bottomRow_->spacing();
    // Five widgets have four gaps between them. With 8 px spacing the two squares and the gaps
    // take 56 + 32 = 88 px, so a 372 px row leaves 284 px for the three buttons.
    const int needed = 2 * kSquareSide + save_->sizeHint().width() + cancel_->sizeHint().width() +
                       done_->sizeHint().width() + 4 * spacing;
    // The size hint comes from the window and not from the buttons, so moving them does not change
    // the outcome of this test.
    QHBoxLayout* actions = needed > sizeHint().width() ? actionsRow_ : bottomRow_;
    // The two buttons move together, so the place of done_ tells for both. "Cancel" is added first
    // to keep their order.
    if (actions->indexOf(done_) < 0) {
        for (QPushButton* button : {cancel_, done_}) {
            (actions == bottomRow_ ? actionsRow_ : bottomRow_)->removeWidget(button);
            actions->addWidget(button);
        }
    }
}

void ColorLibraryDialog::rebuildSaved() {
    // Old swatches go from the event loop: the one whose long press removed its colour is
    // still inside its own timer callback.
    auto clear = [](QList<ColorSwatch*>& swatches) {
        // The list is emptied before the loop, so selectColor() cannot reach a swatch that is
        // waiting for deletion.
        for (ColorSwatch* swatch : std::exchange(swatches, {})) {
            // Deletion waits for the event loop, so the old swatch is hidden now or it would still
            // show beside its replacement.
            swatch->hide();
            swatch->parentWidget()->layout()->removeWidget(swatch);
            swatch->deleteLater();
        }
    };
    clear(savedSwatches_);
    clear(recentSwatches_);
    auto fill = [this](const QList<Argb>& colors, bool longPresses, QWidget* flow,
                       QList<ColorSwatch*>& swatches) {
        for (Argb color : colors) {
            auto* swatch = new ColorSwatch(color, longPresses, timers_, flow);
            flow->layout()->addWidget(swatch);
            connect(swatch, &ColorSwatch::tapped, this, [this](Argb c) { selectColor(c); });
            if (longPresses) {
                connect(swatch, &ColorSwatch::longPressed, this,
                        [this](Argb c) { store_.removeSavedColor(c); });
            }
            // New swatches have to take over the current selection here, since a rebuild does not
            // run selectColor().
            swatch->setSelected(color == selected_);
            swatches.append(swatch);
        }
    };
    fill(store_.savedColors(), true, savedFlow_, savedSwatches_);
    fill(store_.recentColors(), false, recentFlow_, recentSwatches_);
    // In each section either the swatches or the text for an empty list shows, never both.
    savedFlow_->setVisible(!savedSwatches_.isEmpty());
    savedEmpty_->setVisible(savedSwatches_.isEmpty());
    recentFlow_->setVisible(!recentSwatches_.isEmpty());
    recentEmpty_->setVisible(recentSwatches_.isEmpty());
}

void ColorLibraryDialog::selectColor(Argb color) {
    selected_ = color;
    for (const QList<ColorSwatch*>* swatches :
         {&paletteSwatches_, &savedSwatches_, &recentSwatches_}) {
        for (ColorSwatch* swatch : *swatches) {
            // A colour can stand in the palette and among the saved and recent ones at once; each
            // matching swatch is marked.
            swatch->setSelected(swatch->color() == color);
        }
    }
    selectedSquare_->setColor(color);
    // Skipped when the picker already has the colour, so a change it reported itself is not sent
    // back to it.
    if (picker_->color() != color) {
        picker_->setColor(color);
    }
}

QSize ColorLibraryDialog::windowSize() const {
    if (const ModalOverlay* overlay = ModalOverlay::of(this)) {
        return overlay->size();
    }
    // As a window of its own the dialog must not measure itself, or its hint would feed on its own
    // size. The fallback is the largest dialog, 420 by 660, plus the 32 and 48 px kept free around
    // it.
    return window() != this ? window()->size() : QSize(452, 708);
}

QSize ColorLibraryDialog::sizeHint() const {
    const QSize area = windowSize();
    const int width = std::min(area.width() - 32, 420);
    const int height = std::min(area.height() - 48, 660);
    // An 800 by 600 window allows a dialog of 420 by 552, which leaves 372 by 504 for the content
    // inside the margins. The floor of 0 keeps a tiny window from giving a negative size.
    return QSize(std::max(0, width - 2 * kPanelMargin), std::max(0, height - 2 * kPanelMargin));
}

void ColorLibraryDialog::fitToWindow() {
    const int dialogWidth = std::min(windowSize().width() - 32, 420);
    // The 48 is the panel margin on both sides: a 360 px window gives a 328 px dialog and a 280 px
    // picker, while a wide one stops at 300.
    picker_->setPickerWidth(std::min(dialogWidth - 48, 300));
    fitSaveButton();
    updateGeometry();
}

void ColorLibraryDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (ModalOverlay* overlay = ModalOverlay::of(this)) {
        // 16 and 24 px on each side are the 32 and 48 that sizeHint() subtracts, so the two must
        // change together.
        overlay->setDialogInsets(16, 24);
        // Being shown again does no harm: Qt does not install the same filter twice on one object.
        overlay->installEventFilter(this);
    }
    fitToWindow();
}

bool ColorLibraryDialog::eventFilter(QObject* watched, QEvent* event) {
    // The overlay is looked up afresh, so a resize of anything else is passed over; the event
    // itself is not consumed.
    if (event->type() == QEvent::Resize && watched == ModalOverlay::of(this)) {
        fitToWindow();
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<std::optional<Argb>> showColorLibraryDialog(QWidget* context, Argb initial,
                                                        PreferencesStore& store,
                                                        TimerSource& timers) {
    // The dialog keeps references to the store and the timers, so both must outlive it, across the
    // whole wait below.
    auto* content = new ColorLibraryDialog(initial, store, timers);
    co_return co_await showModalDialog<Argb>(context, content, OutsideTap::closes);
}

}  // namespace velnor
