// The sheets the board menu opens: share, button positions, settings, background and pen.
#include "base/detach.h"
#include "base/translation.h"
#include "board_screen/board_screen.h"
#include "board_screen/floating_panel.h"
#include "board_screen/top_bar.h"
#include "editor/board_controller.h"
#include "render/icon_font.h"
#include "render/paper.h"
#include "store/panel_layout_store.h"
#include "store/pen_settings.h"
#include "ui/centred_button.h"
#include "ui/choice_chip.h"
#include "ui/flow_layout.h"
#include "ui/line_spaced_label.h"
#include "ui/modal_overlay.h"
#include "ui/remove_later.h"
#include "ui/segmented_control.h"
#include "ui/toggle_switch.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

// The text is translated once, as the label is built, so a sheet that stays open keeps the
// language it was opened in.
QLabel* heading(const char16_t* text, QWidget* parent) {
    auto* label = new QLabel(translate(text), parent);
    QFont font = label->font();
    font.setPointSize(16);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* note(const char16_t* text, QWidget* parent) {
    auto* label = new LineSpacedLabel(translate(text), parent, 1.5);
    QFont font = label->font();
    font.setPointSize(12);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:#757575"));
    return label;
}

// The colour is taken from the page's palette at the time of the call and drawn into the icon, so
// the page must have its palette before the segmented controls ask for their mark.
QIcon checkMark(const QWidget* page) {
    return glyphIcon(kIconCheck, page->palette().color(QPalette::ButtonText), 18);
}

// Builds the empty page the sheets below start from. `column` is an out parameter: callers pass a
// null pointer and get back the layout, which the page owns. The page itself has no parent yet;
// each caller fills it and then passes it to showBoardSheet.
QWidget* sheetPage(QVBoxLayout*& column) {
    auto* page = new QWidget;
    page->setLayoutDirection(uiTextDirection());
    column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    return page;
}

// A row that closes the sheet holding it with `id`.
void addChoiceRow(QVBoxLayout* column, const QString& id, const char16_t* title,
                  const char16_t* secondLine = nullptr) {
    // The second line, if given, goes into the same button text after a line break, so the whole
    // row is one click target.
    QString text = translate(title);
    if (secondLine) {
        text += u'\n' + translate(secondLine);
    }
    auto* row = new QPushButton(buttonText(text));
    row->setFlat(true);
    // The object name is the same id the sheet closes with, so a row can be found by the action it
    // stands for.
    row->setObjectName(id);
    // The row was made without a parent; adding it to a layout already installed on the page makes
    // the page its owner.
    column->addWidget(row);
    // The row is its own connection context, and `id` is captured by value because the caller's
    // string is gone by the time of the click.
    QObject::connect(row, &QPushButton::clicked, row, [row, id] { closeModal(row, id); });
}

// Hands the id a sheet closes with to the menu's dispatcher while the screen still exists.
QCoro::Task<> dispatchChoice(QPointer<BoardScreen> screen,
                             QCoro::Task<std::optional<QString>> answer) {
    const std::optional<QString> id = co_await std::move(answer);
    // `id` is empty when the sheet closed without a choice. The screen may have been destroyed
    // during the wait, which the QPointer shows as null, so it is tested here and not before the
    // co_await.
    if (id && screen) {
        screen->boardMenuAction(*id);
    }
}

struct PaperChoice {
    // Full ARGB with the alpha byte in front. It is compared for equality with the controller's
    // paper colour, so a value that differs in any bit counts as another paper.
    Argb colour;
    const char16_t* label;
};
// The order is the order of the swatches on the sheet, and openBoardBackgroundSheet finds the
// colour of a swatch again by its index here.
constexpr PaperChoice kPaperChoices[] = {
    {0xFFFFFFFF, u"أبيض"},
    {0xFFFFF8E1, u"كريمي"},
    {0xFF263238, u"رمادي داكن"},
    {0xFF000000, u"أسود"},
};

constexpr Argb kCurrentSwatchBorder = 0xFFF2A900;
constexpr Argb kSwatchBorder = 0xFFD2D9E6;
constexpr Argb kSwatchLabel = 0xFF5B6678;
constexpr Argb kCheckOnLight = 0xFF14213D;

// One paper colour: a 40 px circle, the current one with an amber border and a check mark,
// its label below.
class PaperSwatch : public QAbstractButton {
public:
    PaperSwatch(Argb colour, const char16_t* label, QWidget* parent)
        : QAbstractButton(parent), colour_(colour), label_(label) {
        // The colour is padded to eight hexadecimal digits: 0xFFFFF8E1 gives "paper-fffff8e1".
        setObjectName(QStringLiteral("paper-%1").arg(colour, 8, 16, QLatin1Char('0')));
        // Checked marks the current paper, which only the controller changes.
        setCheckable(true);
    }
    // The label's line as its font lays it out, descenders and all, and at least as wide
    // as the label.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(labelFont());
        // The width is rounded up and given 8 px to spare, with 72 as the minimum: a label 30 px
        // wide still gets 72, one of 70.2 px gets 71 + 8 = 79.
        const int labelWidth = int(std::ceil(metrics.horizontalAdvance(translate(label_)))) + 8;
        return {std::max(72, labelWidth), kLabelTop + int(std::ceil(metrics.height()))};
    }

protected:
    // A click on a checkable button calls this to toggle it before clicked() is sent. Doing
    // nothing here leaves the mark where it is; it moves when the sheet's refresh calls
    // setChecked.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool current = isChecked();
        const qreal border = current ? 3.0 : 1.5;
        // Centred across the width and flush with the top: a swatch 72 px wide has its circle from
        // x = 16 to x = 56.
        const QRectF circle(width() / 2.0 - 20, 0, 40, 40);
        painter.setPen(
            QPen(QColor::fromRgba(current ? kCurrentSwatchBorder : kSwatchBorder), border));
        painter.setBrush(QColor::fromRgba(colour_));
        // A pen is drawn half on each side of the outline, so the circle is inset by half the
        // border to stay within 40 px. With the 3 px border the outline is 37 px across, with the
        // 1.5 px one 38.5, and the outer edge is the same for both.
        painter.drawEllipse(circle.adjusted(border / 2, border / 2, -border / 2, -border / 2));
        if (current) {
            // The mark lies on the paper colour itself, so it is white on dark papers and navy on
            // light ones.
            const QColor check =
                QColor::fromRgba(isDarkColor(colour_) ? 0xFFFFFFFF : kCheckOnLight);
            painter.setFont(iconFont(20));
            painter.setPen(check);
            painter.drawText(circle, Qt::AlignCenter, QString(QChar(kIconCheck)));
        }
        painter.setFont(labelFont());
        painter.setPen(QColor::fromRgba(kSwatchLabel));
        painter.drawText(QRectF(0, kLabelTop, width(), height() - kLabelTop),
                         Qt::AlignHCenter | Qt::AlignTop, translate(label_));
    }

private:
    // The 40 px circle and a gap of 4 px. sizeHint and paintEvent both count from it, so the
    // measured height fits what is drawn.
    static constexpr int kLabelTop = 44;

    // Shared by sizeHint and paintEvent: if the two used different fonts, the label could be cut
    // off.
    QFont labelFont() const {
        QFont font = this->font();
        font.setPointSize(12);
        return font;
    }

    Argb colour_;
    // Points to the untranslated source text, which must outlive the swatch; the entries of
    // kPaperChoices are literals and do. It is translated anew for each measurement and each
    // paint.
    const char16_t* label_;
};

}  // namespace

// Every sheet of the board goes through here, so that closeBoardSheets can find it later. Entries
// of sheets already destroyed are dropped first, which keeps the list from growing with each
// opening. The task gives the id the sheet closes with, or nothing.
QCoro::Task<std::optional<QString>> BoardScreen::showBoardSheet(QWidget* content) {
    sheets_.removeIf([](const QPointer<QWidget>& sheet) { return sheet.isNull(); });
    sheets_.append(content);
    return showModalSheet<QString>(this, content, OutsideTap::closes);
}

// The sheets live on the window, above the screen stack, so they would outlive the board.
void BoardScreen::closeBoardSheets() {
    // The member list is emptied before the first sheet closes, so code that runs during a close
    // and touches sheets_ cannot disturb this loop. Each pointer is tested on its turn, as a sheet
    // may already be gone.
    for (const QPointer<QWidget>& sheet : std::exchange(sheets_, {})) {
        if (sheet) {
            closeModal(sheet);
        }
    }
}

void BoardScreen::openShareSheet() {
    if (!shareSheetOffered()) {
        return;
    }
    QVBoxLayout* column = nullptr;
    QWidget* page = sheetPage(column);
    // One row stands for both directions, so either hook is enough to show it; openShareChooser is
    // where the two are told apart.
    if (shareCurrentBoard || receiveNotesIntoBoard) {
        addChoiceRow(column, QStringLiteral("qr"), u"مشاركة برمز QR");
    }
    if (exportCurrentBoard) {
        addChoiceRow(column, QStringLiteral("exportImage"), u"تصدير الصفحة كصورة");
        addChoiceRow(column, QStringLiteral("exportPdf"), u"تصدير كملف PDF");
    }
    // The menu handler returns at once: detach lets the coroutine run on by itself until the sheet
    // closes, and dispatchChoice then passes the id on.
    detach(dispatchChoice(this, showBoardSheet(page)));
}

void BoardScreen::openShareChooser() {
    // With neither hook set the chooser would have no rows, so past this point at least one is
    // added.
    if (config_.limited || (!shareCurrentBoard && !receiveNotesIntoBoard)) {
        return;
    }
    QVBoxLayout* column = nullptr;
    QWidget* page = sheetPage(column);
    if (shareCurrentBoard) {
        addChoiceRow(column, QStringLiteral("shareBoard"), u"مشاركة هذه السبورة برمز QR",
                     u"يعرض رمزاً يمسحه الجهاز الآخر (يلزم تطبيق فيلنور عليه)");
    }
    if (receiveNotesIntoBoard) {
        addChoiceRow(column, QStringLiteral("receive"), u"استقبال ملاحظات من رمز QR",
                     u"أدخل الرمز الظاهر على الجهاز الآخر");
    }
    detach(dispatchChoice(this, showBoardSheet(page)));
}

// Changes go to the layout store as they are made, so the sheet has no result to hand on and its
// task is detached without dispatchChoice.
void BoardScreen::openButtonPositionsSheet() {
    QVBoxLayout* column = nullptr;
    QWidget* page = sheetPage(column);
    // The lambdas below hold the store by reference, so it must outlive the page whose connections
    // they belong to.
    PanelLayoutStore& store = layout_;
    auto* handRow = new QHBoxLayout;
    handRow->addWidget(new QLabel(translate(u"اليد المفضلة"), page));
    auto* hand =
        new SegmentedControl({translate(u"يسار"), translate(u"يمين")}, checkMark(page), page);
    hand->setObjectName(QStringLiteral("hand"));
    handRow->addWidget(hand);
    column->addLayout(handRow);
    auto* lockRow = new QHBoxLayout;
    auto* lockLabel = new QLabel(translate(u"تثبيت أماكن الأزرار"), page);
    // The label takes all spare width, which pushes the switch to the far end of the row.
    lockRow->addWidget(lockLabel, 1);
    auto* lock = new ToggleSwitch(page);
    lock->setObjectName(QStringLiteral("lock"));
    // The switch carries no text of its own; assistive tools get the words of the label beside it.
    lock->setAccessibleName(lockLabel->text());
    lockRow->addWidget(lock, 0, Qt::AlignVCenter);
    column->addLayout(lockRow);
    auto* reset = new CentredPushButton(buttonText(translate(u"إعادة الأزرار إلى أماكنها")), page);
    reset->setObjectName(QStringLiteral("reset"));
    reset->setIcon(glyphIcon(kIconRefresh, palette().color(QPalette::ButtonText), 20));
    column->addWidget(reset);

    // Copies the store's state into the controls. It runs once now for the first state and then on
    // each change the store reports, wherever that change came from.
    auto refresh = [hand, lock, &store] {
        // Segment 0 is left and segment 1 is right; the `chosen` handler below reads the index the
        // same way.
        hand->setCurrent(store.right() ? 1 : 0);
        // setChecked emits toggled when the value changes, and the handler for that writes to the
        // store. The blocker keeps a refresh from being taken for a user's tap.
        const QSignalBlocker blocker(lock);
        lock->setChecked(store.locked());
    };
    refresh();
    // The page is the context object, so the connection ends with the sheet and refresh is not
    // called on destroyed controls.
    connect(&store, &Notifier::changed, page, refresh);
    connect(hand, &SegmentedControl::chosen, page,
            [&store](int index) { store.setPanelsRight(index == 1); });
    connect(lock, &ToggleSwitch::toggled, page, [&store](bool on) { store.setPanelsLocked(on); });
    connect(reset, &QPushButton::clicked, page, [reset, &store] {
        store.resetPanelLayout();
        closeModal(reset);
    });
    detach(showBoardSheet(page));
}

void BoardScreen::openSettingsScreen() {
    if (!settingsScreen) {
        return;
    }
    QWidget* screen = settingsScreen(config_.syncService, controller_, session_, true);
    screen->setLayoutDirection(uiTextDirection());
    // Shown as a board sheet like the others, so closeBoardSheets also takes it down with the
    // board.
    detach(showBoardSheet(screen));
}

void BoardScreen::openBoardBackgroundSheet() {
    QVBoxLayout* column = nullptr;
    QWidget* page = sheetPage(column);
    // Each lambda below copies this pointer, which keeps the controller alive for as long as the
    // page's connections exist.
    std::shared_ptr<BoardController> controller = controller_;
    column->addWidget(heading(u"خلفية السبورة", page));
    auto* chipsHolder = new QWidget(page);
    auto* chips = new FlowLayout(chipsHolder, 8, 4);
    chips->setContentsMargins(0, 0, 0, 0);
    QList<ChoiceChip*> chipList;
    // Chips are made in enum order, one for each value, so a chip's index in chipList is its
    // value. refresh relies on this.
    for (int i = 0; i < int(enumCount<BoardBackground>()); ++i) {
        const auto value = BoardBackground(i);
        auto* chip =
            new ChoiceChip(translate(backgroundLabel(value)), Qt::white, Qt::black, chipsHolder);
        chip->setObjectName(enumName(value));
        chips->addWidget(chip);
        chipList.append(chip);
        // The click only tells the controller. The chip is marked as selected by refresh, once the
        // controller reports a change.
        connect(chip, &ChoiceChip::clicked, page,
                [controller, value] { controller->setPageTemplate(value); });
    }
    column->addWidget(chipsHolder);
    column->addWidget(heading(u"لون الورقة", page));
    auto* swatchRow = new QHBoxLayout;
    QList<PaperSwatch*> swatches;
    for (const PaperChoice& choice : kPaperChoices) {
        auto* swatch = new PaperSwatch(choice.colour, choice.label, page);
        swatchRow->addWidget(swatch, 1, Qt::AlignHCenter);
        swatches.append(swatch);
        const Argb colour = choice.colour;
        connect(swatch, &PaperSwatch::clicked, page,
                [controller, colour] { controller->setPaperColor(colour); });
    }
    column->addLayout(swatchRow);
    // The lists are copied, but they hold only pointers to widgets the page owns. A paper colour
    // outside kPaperChoices leaves all swatches unchecked; 0xFFFFF8E1 checks the one at index 1
    // and unchecks the rest.
    auto refresh = [controller, chipList, swatches] {
        for (int i = 0; i < chipList.size(); ++i) {
            chipList[i]->setSelected(BoardBackground(i) == controller->paint().pageTemplate);
        }
        for (int i = 0; i < swatches.size(); ++i) {
            swatches[i]->setChecked(kPaperChoices[i].colour == controller->paint().paperColour);
        }
    };
    refresh();
    connect(controller.get(), &Notifier::changed, page, refresh);
    detach(showBoardSheet(page));
}

void BoardScreen::openPenSettingsSheet() {
    QVBoxLayout* column = nullptr;
    QWidget* page = sheetPage(column);
    column->addWidget(heading(u"زر القلم الجانبي", page));
    auto* button =
        new SegmentedControl({translate(u"تحديد"), translate(u"ممحاة")}, checkMark(page), page);
    button->setObjectName(QStringLiteral("button"));
    column->addWidget(button);
    column->addWidget(
        note(u"يعمل مع الأقلام ذات الزر مثل S Pen. تعود الأداة إلى القلم عند رفع "
             u"الزر. وإن فتح الزر تطبيق Samsung Notes فعطّل ذلك من إعدادات الهاتف: "
             u"ميزات متقدمة ← S Pen ← الأوامر الجوية.",
             page));
    column->addWidget(heading(u"رفض الكف", page));
    auto* palm =
        new SegmentedControl({translate(u"إيقاف"), translate(u"تلقائي"), translate(u"القلم فقط")},
                             checkMark(page), page);
    palm->setObjectName(QStringLiteral("palm"));
    column->addWidget(palm);
    column->addWidget(
        note(u"تلقائي: لا يرسم اللمس أثناء وجود القلم. القلم فقط: الأصابع تحرّك السبورة ولا ترسم.",
             page));
    // The segments are in the order of the values.
    auto refresh = [button, palm] {
        // The enum value is used directly as the segment index, and the `chosen` handlers cast it
        // back. A new enum value therefore needs its segment at the same position.
        button->setCurrent(int(appPenSettings().penButtonSetting));
        palm->setCurrent(int(appPenSettings().palmModeSetting));
    };
    refresh();
    connect(&penSettingsChanges(), &Notifier::changed, page, refresh);
    // Nothing is captured: the pen settings belong to the app and not to this board, so the
    // handlers save them through free functions.
    connect(button, &SegmentedControl::chosen, page,
            [](int index) { savePenButtonAction(PenButtonAction(index)); });
    connect(palm, &SegmentedControl::chosen, page,
            [](int index) { savePalmMode(PalmMode(index)); });
    detach(showBoardSheet(page));
}

}  // namespace velnor
