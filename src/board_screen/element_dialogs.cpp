/*
 * Builds the modal dialogs that edit a shape, a text box, a table cell or a sticky note, or set
 * the size of a table; each is a coroutine that resumes with the result or with nothing. An open
 * function fills a content widget, hands it to a DialogShell, gives the shell an answer function
 * and awaits showModalDialog. The confirm button runs that function and passes its value to
 * closeModal, while Cancel closes without one. Chip choices live in a shared state object that
 * click handlers change and the answer reads; field text is read at confirmation.
 */
#include "board_screen/element_dialogs.h"

#include "base/translation.h"
#include "board_screen/direction_following_edit.h"
#include "render/paper.h"
#include "ui/app_theme.h"
#include "ui/choice_chip.h"
#include "ui/flow_layout.h"
#include "ui/modal_overlay.h"
#include "ui/text_input_dialog.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace velnor {

namespace {

constexpr int kChipGap = 6;
constexpr QRgb kHeadingColour = 0xFF14213D;

// The width of a dialog's content: min(window width − 96, 420).
int boxWidth(const QWidget* context) {
    // Without a context the width is worked out as for an 800-unit window, which gives 420.
    const int window = context && context->window() ? context->window()->width() : 800;
    // A window of 1000 gives 420 and one of 400 gives 304; one of 200 would give 104 and is raised
    // to 120.
    return std::max(120, std::min(window - 96, 420));
}

QLabel* heading(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    // The size decides the weight: the 13 px section headings are bold, the 22 px title is not.
    font.setBold(pixels < 20);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(kHeadingColour).name()));
    return label;
}

// A multi-line field as tall as its text between `minLines` and `maxLines` visible lines,
// measured in its font's line spacing; beyond that it scrolls. Its text runs and aligns as
// the board will show it.
class LinesField : public DirectionFollowingEdit {
public:
    LinesField(const QString& text, int minLines, int maxLines, QWidget* parent)
        : DirectionFollowingEdit(text, parent), minLines_(minLines), maxLines_(maxLines) {
        // Tab moves on to the next control; otherwise it would be typed into the text.
        setTabChangesFocus(true);
        setStyleSheet(outlinedFieldStyleSheet(u"QPlainTextEdit", u"0"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::textChanged, this, &LinesField::fitHeight);
        // The text passed to the constructor was set before the connection, so the first height is
        // worked out here.
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fitHeight();  // a new width wraps the text anew
    }

private:
    void fitHeight() {
        // The layout of a plain text document reports its height in lines, not pixels, and counts
        // wrapped lines. The block count is the lower bound: one line for each paragraph.
        const int lines = std::max<int>(document()->blockCount(),
                                        int(document()->documentLayout()->documentSize().height()));
        // With limits of 2 and 4, an empty field shows two lines and seven lines of text show
        // four. minLines_ must not exceed maxLines_, since std::clamp needs ordered bounds.
        const int shown = std::clamp(lines, minLines_, maxLines_);
        const int chrome = 2 * frameWidth() + 2 * int(std::ceil(document()->documentMargin()));
        const int height = shown * fontMetrics().lineSpacing() + chrome;
        // setFixedHeight resizes the widget, which leads back here through resizeEvent; the
        // comparison ends that round once the height fits. minimumHeight is tested as well,
        // because the widget can happen to have the right height before it is fixed.
        if (height != this->height() || minimumHeight() != height) {
            setFixedHeight(height);
        }
    }

    int minLines_;
    int maxLines_;
};

// The content of a scrollable dialog, as tall as what it holds at the dialog's width; the
// overlay cuts it to the window and the column scrolls.
class ScrollColumn : public QScrollArea {
public:
    ScrollColumn(QWidget* inner, int width, QWidget* parent) : QScrollArea(parent), width_(width) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidget(inner);
        viewport()->setAutoFillBackground(false);
        // QScrollArea::setWidget turns on background filling for the widget it takes, so this has
        // to come after that call to have an effect.
        inner->setAutoFillBackground(false);
    }

    // Wrapping content is taller when narrower, so the height is asked for at the dialog's width
    // where the content supports that.
    QSize sizeHint() const override {
        const QWidget* inner = widget();
        const int height =
            inner->hasHeightForWidth() ? inner->heightForWidth(width_) : inner->sizeHint().height();
        return QSize(width_, height + 2);
    }

private:
    int width_;
};

// What the five dialogs share: the title, the content, "Cancel" and the filled confirm
// button, in the UI text direction, `width` wide.
class DialogShell : public QWidget {
public:
    DialogShell(const QString& title, QStringView confirm, int width) : width_(width) {
        setLayoutDirection(uiTextDirection());
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(16);
        // The cell dialog passes an empty title and gets neither a heading nor the spacing under
        // it.
        if (!title.isEmpty()) {
            column_->addWidget(heading(title, 22, this));
        }
        confirmText_ = translate(confirm);
    }

    // Adds the content and then the buttons, so that the content comes first in the focus
    // chain that the overlay walks; call once, before the dialog shows.
    void setContent(QWidget* content, bool scrollable) {
        content->setParent(this);
        if (scrollable) {
            auto* scroll = new ScrollColumn(content, width_, this);
            // The scroll area itself is no stop in the focus chain; the controls inside it still
            // can be.
            scroll->setFocusPolicy(Qt::NoFocus);
            column_->addWidget(scroll);
        } else {
            column_->addWidget(content);
        }
        const ThemeColors& theme = currentTheme();
        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch(1);
        auto* cancel = dialogTextButton(this);
        cancel->setText(translate(u"إلغاء"));
        auto* confirm = dialogFilledButton(theme.primary, theme.onPrimary, this);
        confirm->setText(confirmText_);
        actions->addWidget(cancel);
        actions->addWidget(confirm);
        column_->addLayout(actions);
        // Closes without a value, which sets cancelling apart from confirming.
        connect(cancel, &QPushButton::clicked, this, [this] { closeModal(this); });
        // The answer is worked out at the click, before the dialog closes, while the widgets it
        // reads still exist.
        connect(confirm, &QPushButton::clicked, this, [this] { closeModal(this, answer_()); });
    }
    // Must be set before the confirm button can be clicked, because calling an empty std::function
    // throws.
    void setAnswer(std::function<QVariant()> answer) { answer_ = std::move(answer); }
    // The field stays owned by the content; the shell just remembers it until showEvent gives it
    // the focus. With selectAll the first key typed replaces the old text.
    void setFocusField(QPlainTextEdit* field, bool selectAll) {
        focusField_ = field;
        selectAll_ = selectAll;
    }

    // The width is fixed and the height comes from the column layout.
    QSize sizeHint() const override { return QSize(width_, QWidget::sizeHint().height()); }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (focusField_) {
            focusField_->setFocus(Qt::OtherFocusReason);
            if (selectAll_) {
                focusField_->selectAll();
            }
        }
    }

private:
    int width_;
    QVBoxLayout* column_;
    QString confirmText_;
    std::function<QVariant()> answer_;
    QPlainTextEdit* focusField_ = nullptr;
    bool selectAll_ = false;
};

// A wrapping row of chips, 6 units apart both ways.
QWidget* chipRow(const QList<ChoiceChip*>& chips) {
    // Made without a parent; the layout the caller adds it to adopts it.
    auto* row = new QWidget;
    auto* flow = new FlowLayout(row, kChipGap, kChipGap);
    flow->setContentsMargins(0, 0, 0, 0);
    for (ChoiceChip* chip : chips) {
        flow->addWidget(chip);
    }
    return row;
}

QColor shapeChipText(Argb swatch) {
    return chipTextIsWhite(swatch) ? QColor(Qt::white) : QColor::fromRgba(kChipDarkText);
}

// The field's text, exactly as typed.
QString typed(const QPlainTextEdit* field) {
    return field->toPlainText();
}

}  // namespace

bool chipTextIsWhite(Argb swatch) {
    // Where the contrast of white and of 0xFF212121 (luminance 0.016) is the same.
    return relativeLuminance(swatch) < 0.21;
}

// Copies the editable values out of the shape. openShapeEditDialog works on such a copy and does
// not touch the element itself.
ShapeEditResult shapeEditValues(const ShapeElement& shape) {
    return ShapeEditResult{shape.text, shape.fill, shape.stroke, shape.strokeWidth};
}

QCoro::Task<std::optional<ShapeEditResult>> openShapeEditDialog(QWidget* context,
                                                                ShapeEditResult initial) {
    auto* shell = new DialogShell(translate(u"تعديل الشكل"), u"تم", boxWidth(context));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Shared because the click handlers, show and the answer each hold on to it and run after this
    // function has suspended. Its text stays at the initial value; the answer fills in the
    // field's.
    auto state = std::make_shared<ShapeEditResult>(initial);
    column->addWidget(heading(translate(u"نص داخل الشكل"), 13, content));
    auto* field = new LinesField(initial.text, 2, 4, content);
    column->addWidget(field);

    QList<ChoiceChip*> fills;
    QList<ChoiceChip*> strokes;
    QList<ChoiceChip*> widths;
    // The "no fill" chip takes index 0, so noteColours[i] belongs to fills[i + 1]. The outline
    // colours and widths have no such shift.
    fills.append(
        new ChoiceChip(translate(u"بدون تعبئة"), Qt::white, QColor::fromRgba(kChipDarkText)));
    for (const NamedColour& c : noteColours) {
        fills.append(
            new ChoiceChip(translate(c.name), QColor::fromRgba(c.colour), shapeChipText(c.colour)));
    }
    for (const NamedColour& c : outlineColours) {
        strokes.append(
            new ChoiceChip(translate(c.name), QColor::fromRgba(c.colour), shapeChipText(c.colour)));
    }
    for (const NamedWidth& w : outlineWidths) {
        widths.append(
            new ChoiceChip(translate(w.name), Qt::white, QColor::fromRgba(kChipDarkText)));
    }
    // Sets each chip from the state, so the former choice is cleared as the new one is marked. A
    // value that matches no chip leaves its row unmarked and is returned unchanged unless a chip
    // there is clicked.
    const auto show = [state, fills, strokes, widths] {
        fills[0]->setSelected(!state->fill);
        for (std::size_t i = 0; i < noteColours.size(); ++i) {
            fills[qsizetype(i) + 1]->setSelected(state->fill == noteColours[i].colour);
        }
        for (std::size_t i = 0; i < outlineColours.size(); ++i) {
            strokes[qsizetype(i)]->setSelected(state->stroke == outlineColours[i].colour);
        }
        for (std::size_t i = 0; i < outlineWidths.size(); ++i) {
            // Widths are compared with a tolerance, so a small rounding difference still marks the
            // chip.
            widths[qsizetype(i)]->setSelected(
                std::abs(state->strokeWidth - outlineWidths[i].width) < 0.01);
        }
    };
    // With the shell as context object, the connection ends when the dialog is destroyed.
    QObject::connect(fills[0], &QAbstractButton::clicked, shell, [state, show] {
        state->fill.reset();
        show();
    });
    for (std::size_t i = 0; i < noteColours.size(); ++i) {
        QObject::connect(fills[qsizetype(i) + 1], &QAbstractButton::clicked, shell,
                         [state, show, i] {
                             state->fill = noteColours[i].colour;
                             show();
                         });
    }
    for (std::size_t i = 0; i < outlineColours.size(); ++i) {
        QObject::connect(strokes[qsizetype(i)], &QAbstractButton::clicked, shell, [state, show, i] {
            state->stroke = outlineColours[i].colour;
            show();
        });
    }
    for (std::size_t i = 0; i < outlineWidths.size(); ++i) {
        QObject::connect(widths[qsizetype(i)], &QAbstractButton::clicked, shell, [state, show, i] {
            state->strokeWidth = outlineWidths[i].width;
            show();
        });
    }
    // Marks the initial choices before the dialog shows.
    show();

    column->addWidget(heading(translate(u"لون التعبئة"), 13, content));
    column->addWidget(chipRow(fills));
    column->addWidget(heading(translate(u"لون الحدود"), 13, content));
    column->addWidget(chipRow(strokes));
    column->addWidget(heading(translate(u"سماكة الحدود"), 13, content));
    column->addWidget(chipRow(widths));
    column->addStretch(1);

    shell->setContent(content, /*scrollable=*/true);
    shell->setFocusField(field, /*selectAll=*/false);
    shell->setAnswer([state, field] {
        // Copies the state so that the field's text can be put in without changing what the
        // handlers share.
        ShapeEditResult result = *state;
        result.text = typed(field);
        return QVariant::fromValue(result);
    });
    // The type here must stay the one the answer wraps in its QVariant. A tap outside leaves this
    // dialog open, while the back key cancels it.
    co_return co_await showModalDialog<ShapeEditResult>(context, shell, OutsideTap::staysOpen,
                                                        BackKey::cancels);
}

namespace {

// A label, a minus button, the value in bold in a 32-unit box and a plus button; the value
// stays within 1..`maximum`.
class Stepper : public QWidget {
public:
    // `maximum` must be at least 1, as step clamps to 1..maximum. The object name tells one
    // stepper from another, since the inner "minus", "value" and "plus" are named alike in each.
    Stepper(const QString& label, QString name, int value, int maximum, QWidget* parent)
        : QWidget(parent), value_(value), maximum_(maximum) {
        setObjectName(std::move(name));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* text = new QLabel(label, this);
        row->addWidget(text, 1);
        minus_ = stepButton(QStringLiteral("minus"), QStringLiteral("−"));
        value_label_ = new QLabel(this);
        value_label_->setObjectName(QStringLiteral("value"));
        value_label_->setFixedSize(32, 32);
        value_label_->setAlignment(Qt::AlignCenter);
        QFont bold = value_label_->font();
        bold.setBold(true);
        value_label_->setFont(bold);
        plus_ = stepButton(QStringLiteral("plus"), QStringLiteral("+"));
        row->addWidget(minus_);
        row->addWidget(value_label_);
        row->addWidget(plus_);
        connect(minus_, &QPushButton::clicked, this, [this] { step(-1); });
        connect(plus_, &QPushButton::clicked, this, [this] { step(1); });
        // A step of zero brings the starting value into range, writes it to the label and sets
        // whether each button is enabled.
        step(0);
    }

    int value() const { return value_; }

private:
    QPushButton* stepButton(const QString& name, const QString& glyph) {
        auto* button = new QPushButton(glyph, this);
        button->setObjectName(name);
        button->setFixedSize(36, 36);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    }

    void step(int by) {
        // At 1 a step of -1 gives 0 and is clamped back to 1. The button that would leave the
        // range is disabled: minus at 1, plus at 30 for a maximum of 30.
        value_ = std::clamp(value_ + by, 1, maximum_);
        value_label_->setText(QString::number(value_));
        minus_->setEnabled(value_ > 1);
        plus_->setEnabled(value_ < maximum_);
    }

    int value_;
    int maximum_;
    QPushButton* minus_;
    QLabel* value_label_;
    QPushButton* plus_;
};

// One field in a dialog of its own: the text, cell and note dialogs start so.
struct FieldDialog {
    DialogShell* shell;
    QWidget* content;
    QVBoxLayout* column;
    LinesField* field;
};

// Leaves the shell unfinished: the caller may add more to the column, then has to call setContent,
// which gives the content its parent, and setAnswer.
FieldDialog fieldDialog(QWidget* context, const QString& title, const QString& text,
                        QStringView hint, int minLines, int maxLines) {
    auto* shell = new DialogShell(title, u"تم", boxWidth(context));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* field = new LinesField(text, minLines, maxLines, content);
    if (!hint.isEmpty()) {
        field->setPlaceholderText(translate(hint));
    }
    column->addWidget(field);
    return {shell, content, column, field};
}

}  // namespace

QCoro::Task<std::optional<TableSize>> openTableInsertDialog(QWidget* context) {
    auto* shell = new DialogShell(translate(u"جدول"), u"إضافة", boxWidth(context));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Both steppers start at 3, with up to 30 rows and 12 columns.
    auto* rows = new Stepper(translate(u"الصفوف"), QStringLiteral("rows"), 3, 30, content);
    auto* columns = new Stepper(translate(u"الأعمدة"), QStringLiteral("columns"), 3, 12, content);
    column->addWidget(rows);
    column->addWidget(columns);
    shell->setContent(content, /*scrollable=*/false);
    // The steppers are read at confirmation, so the answer holds the values last shown.
    shell->setAnswer([rows, columns] {
        return QVariant::fromValue(TableSize{rows->value(), columns->value()});
    });
    co_return co_await showModalDialog<TableSize>(context, shell, OutsideTap::closes);
}

QCoro::Task<std::optional<QString>> openCellTextDialog(QWidget* context, QString text) {
    FieldDialog dialog = fieldDialog(context, QString(), text, {}, 2, 5);
    dialog.shell->setContent(dialog.content, /*scrollable=*/false);
    // The whole text is selected, so typing replaces the cell's content at once; the text box and
    // note dialogs leave it unselected.
    dialog.shell->setFocusField(dialog.field, /*selectAll=*/true);
    LinesField* field = dialog.field;
    // An emptied field still gives a valid QVariant holding an empty string, unlike Cancel, which
    // passes no value.
    dialog.shell->setAnswer([field] { return QVariant(typed(field)); });
    co_return co_await showModalDialog<QString>(context, dialog.shell, OutsideTap::closes,
                                                BackKey::cancels);
}

QCoro::Task<std::optional<QString>> openTextBoxDialog(QWidget* context, QString text, bool isNew) {
    // isNew changes the title and nothing else.
    FieldDialog dialog = fieldDialog(context, translate(isNew ? u"إضافة نص" : u"تعديل النص"), text,
                                     u"اكتب النص هنا", 6, 10);
    // No outer scrolling here: the field grows from six to ten lines and then scrolls by itself.
    dialog.shell->setContent(dialog.content, /*scrollable=*/false);
    dialog.shell->setFocusField(dialog.field, /*selectAll=*/false);
    LinesField* field = dialog.field;
    dialog.shell->setAnswer([field] { return QVariant(typed(field)); });
    co_return co_await showModalDialog<QString>(context, dialog.shell, OutsideTap::staysOpen,
                                                BackKey::cancels);
}

QCoro::Task<std::optional<StickyNoteResult>> openStickyNoteDialog(QWidget* context, QString text,
                                                                  Argb noteColor, bool isNew) {
    FieldDialog dialog =
        fieldDialog(context, translate(isNew ? u"إضافة ملاحظة لاصقة" : u"تعديل الملاحظة"), text,
                    u"اكتب الملاحظة هنا", 6, 8);
    // Holds the choice for the handlers and the answer. A starting colour that is not among
    // noteColours marks no chip and is returned as it came unless one is clicked.
    auto colour = std::make_shared<Argb>(noteColor);
    QList<ChoiceChip*> chips;
    for (const NamedColour& c : noteColours) {
        // Dark text on each of these swatches, whereas the shape dialog chooses white or dark by
        // luminance.
        chips.append(new ChoiceChip(translate(c.name), QColor::fromRgba(c.colour),
                                    QColor::fromRgba(kChipDarkText)));
    }
    const auto show = [colour, chips] {
        for (std::size_t i = 0; i < noteColours.size(); ++i) {
            chips[qsizetype(i)]->setSelected(*colour == noteColours[i].colour);
        }
    };
    for (std::size_t i = 0; i < noteColours.size(); ++i) {
        QObject::connect(chips[qsizetype(i)], &QAbstractButton::clicked, dialog.shell,
                         [colour, show, i] {
                             *colour = noteColours[i].colour;
                             show();
                         });
    }
    show();
    // The heading and chips land under the field, which fieldDialog has already put in the column.
    dialog.column->addWidget(heading(translate(u"لون الملاحظة"), 13, dialog.content));
    dialog.column->addWidget(chipRow(chips));
    dialog.column->addStretch(1);
    // The column scrolls as a whole here, because the chip row can wrap and add to the field's
    // height.
    dialog.shell->setContent(dialog.content, /*scrollable=*/true);
    dialog.shell->setFocusField(dialog.field, /*selectAll=*/false);
    LinesField* field = dialog.field;
    // Joins the field's text with the colour last chosen, both read when the dialog is confirmed.
    dialog.shell->setAnswer([field, colour] {
        return QVariant::fromValue(StickyNoteResult{typed(field), *colour});
    });
    co_return co_await showModalDialog<StickyNoteResult>(context, dialog.shell,
                                                         OutsideTap::staysOpen, BackKey::cancels);
}

}  // namespace velnor
