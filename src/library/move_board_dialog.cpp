/*
 * Lets the user pick a notebook and, inside it, a section, and hands the pair back to the awaiting
 * caller. What is on show follows from one chosen placement: a tap on a name changes it, then both
 * chip rows are thrown away and built again from it. A new name takes a detour through a text
 * input dialog and joins the same path afterwards. Confirming closes the modal with two strings,
 * which the outer coroutine turns back into a placement.
 */
#include "library/move_board_dialog.h"

#include "base/detach.h"
#include "base/translation.h"
#include "ui/app_theme.h"
#include "ui/choice_chip.h"
#include "ui/chrome.h"
#include "ui/flow_layout.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/text_input_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velnor {

namespace {

const QColor kChipBackground(0xFFF1F4F9);

// Keeps one rule throughout: chosen_.section is empty whenever chosen_.notebook is. The
// constructor and choose() both enforce it, so drawing the rows and closing the dialog can rely on
// it.
class MoveBoardDialog : public QWidget {
public:
    MoveBoardDialog(QStringList notebooks, SectionNamesOf sectionsOf, BoardPlacement start)
        : notebooks_(std::move(notebooks)),
          sectionsOf_(std::move(sectionsOf)),
          chosen_(std::move(start)) {
        if (chosen_.notebook.isEmpty()) {
            chosen_.section.clear();
        }
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        title_ = dialogHeading(this);
        column->addWidget(title_);

        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFixedWidth(320);
        scroll->setMaximumHeight(360);
        // Must exist before boldLabel() and the chip rows, which take it as their parent.
        // setWidget() further down hands it to the scroll area.
        body_ = new QWidget;
        auto* bodyColumn = new QVBoxLayout(body_);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        bodyColumn->setSpacing(8);
        notebookLabel_ = boldLabel();
        bodyColumn->addWidget(notebookLabel_);
        notebookChips_ = new QWidget(body_);
        // Constructing the layout on the widget also installs it there; addChip() and clearRow()
        // reach it through row->layout().
        new FlowLayout(notebookChips_);
        bodyColumn->addWidget(notebookChips_);
        sectionLabel_ = boldLabel();
        bodyColumn->addSpacing(8);
        bodyColumn->addWidget(sectionLabel_);
        sectionChips_ = new QWidget(body_);
        new FlowLayout(sectionChips_);
        bodyColumn->addWidget(sectionChips_);
        bodyColumn->addStretch(1);
        scroll->setWidget(body_);
        column->addWidget(scroll);

        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch(1);
        cancel_ = dialogTextButton(this);
        move_ = dialogFilledButton(currentTheme().primary, std::nullopt, this);
        actions->addWidget(cancel_);
        actions->addWidget(move_);
        column->addLayout(actions);
        connect(cancel_, &QPushButton::clicked, this, [this] { closeModal(this); });
        connect(move_, &QPushButton::clicked, this, [this] {
            // Two strings in every case, empty for no notebook or no section, because
            // showMoveBoardDialog() refuses a list of another size.
            closeModal(this, QStringList{chosen_.notebook, chosen_.section});
        });
        // The constructor sets no text and makes no chips outside this callback. The chips are
        // rebuilt here too, since some of their labels are translated.
        watchUiLanguage(this, [this] {
            setLayoutDirection(uiTextDirection());
            title_->setText(translate(u"نقل إلى دفتر"));
            notebookLabel_->setText(translate(u"الدفتر"));
            sectionLabel_->setText(translate(u"القسم"));
            cancel_->setText(buttonText(translate(u"إلغاء")));
            move_->setText(buttonText(translate(u"نقل")));
            rebuild();
        });
    }

private:
    QLabel* boldLabel() {
        auto* label = new QLabel(body_);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        return label;
    }

    // The dialog is the context of the queued connection, so a tap still waiting in the event loop
    // when the dialog is destroyed is dropped instead of reaching a dead `this`.
    ChoiceChip* addChip(QWidget* row, const QString& label, bool selected,
                        std::function<void()> onTap) {
        auto* chip = new ChoiceChip(label, kChipBackground, QColor::fromRgba(chrome::navy), row);
        chip->setSelected(selected);
        row->layout()->addWidget(chip);
        chip->show();  // made after the dialog was shown
        // Queued: the tap rebuilds the row, and with it this chip.
        connect(chip, &QAbstractButton::clicked, this, std::move(onTap), Qt::QueuedConnection);
        return chip;
    }

    // takeAt() gives up the layout item, so it is deleted here, but the chip itself goes only when
    // the event loop runs again. Hiding it at once keeps the old chips from showing among the new
    // ones until then.
    static void clearRow(QWidget* row) {
        while (QLayoutItem* item = row->layout()->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
    }

    void rebuild() {
        clearRow(notebookChips_);
        clearRow(sectionChips_);
        addChip(notebookChips_, translate(u"بدون دفتر"), chosen_.notebook.isEmpty(),
                [this] { choose({}, {}); });
        QStringList notebooks = notebooks_;
        // A typed name that already exists gets no second chip; the existing one is drawn selected
        // because it equals chosen_.notebook.
        if (!madeNotebook_.isEmpty() && !notebooks.contains(madeNotebook_)) {
            notebooks.append(madeNotebook_);
        }
        for (const QString& name : std::as_const(notebooks)) {
            addChip(notebookChips_, name, name == chosen_.notebook,
                    [this, name] { choose(name, {}); });
        }
        // Drawn unselected in every state: it is an action, and the name it leads to gets a chip
        // of its own in the rebuild that choose() triggers.
        addChip(notebookChips_, QStringLiteral("+ ") + translate(u"دفتر جديد"), false,
                [this] { detach(askName(true)); });

        // Without a notebook the section row stays empty and hidden, and sectionsOf_ is not asked.
        const bool sections = !chosen_.notebook.isEmpty();
        sectionLabel_->setVisible(sections);
        sectionChips_->setVisible(sections);
        if (!sections) {
            return;
        }
        addChip(sectionChips_, translate(u"بدون قسم"), chosen_.section.isEmpty(),
                [this] { choose(chosen_.notebook, {}); });
        // Asked again on each rebuild, for the notebook chosen now. Calling an empty std::function
        // would throw, so a missing one counts as no sections.
        QStringList names = sectionsOf_ ? sectionsOf_(chosen_.notebook) : QStringList();
        if (madeSection_.first == chosen_.notebook && !madeSection_.second.isEmpty() &&
            !names.contains(madeSection_.second)) {
            names.append(madeSection_.second);
        }
        for (const QString& name : std::as_const(names)) {
            addChip(sectionChips_, name, name == chosen_.section,
                    [this, name] { choose(chosen_.notebook, name); });
        }
        addChip(sectionChips_, QStringLiteral("+ ") + translate(u"قسم جديد"), false,
                [this] { detach(askName(false)); });
    }

    // Section chips pass chosen_.notebook itself as `notebook`; the self-assignment leaves it
    // unchanged, so the test after it still reads the right name. Notebook chips pass an empty
    // section, so even tapping the notebook already chosen resets the section to none.
    void choose(const QString& notebook, const QString& section) {
        chosen_.notebook = notebook;
        chosen_.section = notebook.isEmpty() ? QString() : section;
        rebuild();
    }

    QCoro::Task<> askName(bool notebook) {
        QPointer<MoveBoardDialog> self(this);
        QCoro::Task<std::optional<QString>> asking =
            notebook ? showTextInputDialog(this, QString::fromUtf16(u"اسم الدفتر"),
                                           QString::fromUtf16(u"دفتر جديد"))
                     : showTextInputDialog(this, QString::fromUtf16(u"اسم القسم"),
                                           QString::fromUtf16(u"قسم جديد"));
        const std::optional<QString> text = co_await std::move(asking);
        // `self` has to be tested first: the dialog may have gone during the wait, and the members
        // used below would go with it. Cancelling and a name of blanks both leave the choice as it
        // was.
        if (!self || !text || text->trimmed().isEmpty()) {
            co_return;
        }
        const QString name = text->trimmed();
        if (notebook) {
            madeNotebook_ = name;
            self->choose(name, {});
        } else if (!chosen_.notebook.isEmpty()) {
            // Filed under the notebook chosen when the answer arrives, not the one chosen when the
            // question was asked.
            madeSection_ = {chosen_.notebook, name};
            self->choose(chosen_.notebook, name);
        }
    }

    QStringList notebooks_;
    SectionNamesOf sectionsOf_;
    BoardPlacement chosen_;
    // The latest name typed for a new notebook, kept so that its chip survives rebuilds after
    // another notebook is chosen.
    QString madeNotebook_;
    // Notebook and section name. With {"Physics", "Optics"}, the "Optics" chip shows under
    // Physics, is left out under another notebook, and returns with Physics.
    std::pair<QString, QString> madeSection_;
    QLabel* title_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* notebookLabel_ = nullptr;
    QWidget* notebookChips_ = nullptr;
    QLabel* sectionLabel_ = nullptr;
    QWidget* sectionChips_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* move_ = nullptr;
};

}  // namespace

QCoro::Task<std::optional<BoardPlacement>> showMoveBoardDialog(QWidget* context,
                                                               QStringList notebooks,
                                                               SectionNamesOf sectionsOf,
                                                               BoardPlacement start) {
    if (!context) {
        co_return std::nullopt;
    }
    auto* content =
        new MoveBoardDialog(std::move(notebooks), std::move(sectionsOf), std::move(start));
    const std::optional<QStringList> chosen =
        co_await showModalDialog<QStringList>(context, content, OutsideTap::closes);
    // Tested before at() is used, which requires the index to exist.
    if (!chosen || chosen->size() != 2) {
        co_return std::nullopt;
    }
    co_return BoardPlacement{chosen->at(0), chosen->at(0).isEmpty() ? QString() : chosen->at(1)};
}

}  // namespace velnor
