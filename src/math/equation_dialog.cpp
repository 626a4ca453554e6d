#include "math/equation_dialog.h"

#include "base/detach.h"
#include "base/translation.h"
#include "platform/typesetter.h"
#include "render/bundled_fonts.h"
#include "render/icon_font.h"
#include "ui/circular_progress_indicator.h"
#include "ui/flow_layout.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/text_input_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

constexpr int kContentWidth = 460;
constexpr double kPreviewPx = 28;
constexpr double kStepPx = 20;
constexpr double kAnswerPx = 24;
constexpr char16_t kIconCalculate = 0xEA5F;
constexpr char16_t kIconHelp = 0xE887;
const QColor kErrorRed(0xC6, 0x28, 0x28);
const QColor kHintGrey(0x75, 0x75, 0x75);
const QColor kAnswerGreen(0x2E, 0x7D, 0x32);

// The three paragraphs of the help, one text.
const char16_t* const kHelp =
    u"LaTeX لغة لكتابة المعادلات بنص عادي ثم يحوّلها التطبيق إلى شكل رياضي. كل أمر يبدأ بشرطة "
    u"مائلة \\ ، والأقواس { } تجمع ما يخص الأمر الواحد.\n\nأمثلة: اكتب \\frac{1}{2} فيظهر كسر، "
    u"و\\sqrt{x} جذر، و x^{2} أس، و x_{1} دليل سفلي، و \\sum و \\int و \\pi رموز جاهزة.\n\nأسهل "
    u"طريقة: اضغط الأزرار أدناه فيُدرج الأمر في الصندوق، ثم بدّل الحروف داخل { } بما تريد وراقب "
    u"المعاينة. إن ظهر خطأ أحمر فراجع الأقواس.";
const char16_t* const kNotice =
    u"تنبيه: لا يصحّح التطبيق المعادلة تلقائياً. راجع كل رمز وقوس وفاصلة وعلامة قبل الإدراج، "
    u"ويمكنك لاحقاً تعديل أي جزء بتحديد المعادلة ثم زر تعديل المعادلة.";

QString colourCss(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

QIcon glyphIcon(char16_t glyph, const QColor& colour, int px = 20) {
    QPixmap pixmap(px * 2, px * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(iconFont(px));
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, px, px), Qt::AlignCenter, QString(QChar(glyph)));
    return QIcon(pixmap);
}

QLabel* wrappedLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A typeset formula at its natural size.
class FormulaView : public QWidget {
public:
    FormulaView(TypesetFormula formula, QWidget* parent) : QWidget(parent), formula_(formula) {
        setFixedSize(int(std::ceil(formula_.size.width())), int(std::ceil(formula_.size.height())));
        setLayoutDirection(Qt::LeftToRight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintFormula(painter, formula_, QPointF(0, 0));
    }

private:
    TypesetFormula formula_;
};

// Left to right whatever the UI language, scrolling sideways when wider than the box.
QScrollArea* sidewaysScroller(QWidget* content, QWidget* parent) {
    auto* scroller = new QScrollArea(parent);
    scroller->setLayoutDirection(Qt::LeftToRight);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setWidgetResizable(false);
    scroller->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    scroller->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroller->viewport()->setAutoFillBackground(false);
    scroller->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    content->setAutoFillBackground(false);
    scroller->setWidget(content);
    const int bar = scroller->horizontalScrollBar()->sizeHint().height();
    scroller->setFixedHeight(content->height() + bar + 2);
    return scroller;
}

// Scrolls its content vertically, but asks for the content's whole height, so the dialog
// grows with it until the window is full.
class ContentScroller : public QScrollArea {
public:
    explicit ContentScroller(QWidget* parent) : QScrollArea(parent) {}

    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        const int frame = 2 * frameWidth();
        return {content.width() + verticalScrollBar()->sizeHint().width() + frame,
                content.height() + frame};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }
};

// A step or an answer of the solution: typeset when it arrives, or its raw LaTeX in red.
class SolutionFormula : public QWidget {
public:
    SolutionFormula(QString latex, double px, Typesetter& typesetter, QWidget* parent)
        : QWidget(parent), latex_(std::move(latex)) {
        setObjectName(QStringLiteral("solutionFormula"));
        setLayoutDirection(Qt::LeftToRight);
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        detach(load(px, typesetter));
    }
    bool failed() const { return failed_; }
    bool drawn() const { return drawn_; }

private:
    QCoro::Task<> load(double px, Typesetter& typesetter) {
        QPointer<SolutionFormula> self(this);
        const QString latex = latex_;
        // A named task: g++ 12 mishandles non-trivial temporaries in co_await expressions.
        QCoro::Task<TypesetResult> typesetting = typesetter.typeset(latex, px, Qt::black);
        TypesetResult result = co_await std::move(typesetting);
        if (!self) {
            co_return;
        }
        if (result.ok()) {
            drawn_ = true;
            layout_->addWidget(sidewaysScroller(new FormulaView(*result.formula, nullptr), this));
        } else {
            failed_ = true;
            auto* raw = wrappedLabel(this);
            raw->setObjectName(QStringLiteral("rawLatex"));
            raw->setText(latex_);
            raw->setStyleSheet(QStringLiteral("color: %1;").arg(colourCss(kErrorRed)));
            layout_->addWidget(raw);
        }
    }

    QString latex_;
    QVBoxLayout* layout_;
    bool failed_ = false;
    bool drawn_ = false;
};

}  // namespace

EquationDialog::EquationDialog(QString initialText, Typesetter& typesetter, TimerSource& timers,
                               QWidget* parent)
    : QWidget(parent), model_(std::move(initialText)), typesetter_(&typesetter), timers_(timers) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);

    title_ = new QLabel(this);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(22);
    title_->setFont(titleFont);
    outer->addWidget(title_);

    scroll_ = new ContentScroller(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setFixedWidth(kContentWidth);
    scroll_->setWidget(content);
    content->installEventFilter(scroll_);
    scroll_->setMinimumWidth(kContentWidth + scroll_->verticalScrollBar()->sizeHint().width());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    outer->addWidget(scroll_, 1);

    // 2. The field: always left to right, monospaced.
    fieldLabel_ = new QLabel(content);
    column->addWidget(fieldLabel_);
    field_ = new QPlainTextEdit(content);
    field_->setLayoutDirection(Qt::LeftToRight);
    QTextOption option = field_->document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    field_->document()->setDefaultTextOption(option);
    field_->setFont(monospaceFont(field_->font()));
    // Qt draws the hint in the program's direction, whatever the field's.
    field_->setPlaceholderText(leftToRightIsolate(u"\\frac{a}{b} + \\sqrt{x}"));
    field_->setTabChangesFocus(true);
    field_->setStyleSheet(outlinedFieldStyleSheet(u"QPlainTextEdit", u"6px 8px"));
    column->addWidget(field_);

    // 3. The hint line.
    hint_ = wrappedLabel(content);
    column->addWidget(hint_);

    // 4. The help, collapsed.
    auto* toggle = new QToolButton(content);
    toggle->setCheckable(true);
    toggle->setChecked(false);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setIcon(glyphIcon(kIconHelp, QColor(0x45, 0x5A, 0x64)));
    toggle->setCursor(Qt::PointingHandCursor);
    helpToggle_ = toggle;
    column->addWidget(toggle);
    helpText_ = wrappedLabel(content);
    helpText_->setVisible(false);
    column->addWidget(helpText_);
    connect(toggle, &QToolButton::toggled, helpText_, &QWidget::setVisible);

    // 5. The quick-insert buttons, in a wrapping row.
    auto* quickRow = new QWidget(content);
    auto* flow = new FlowLayout(quickRow, 6, 6);
    for (int i = 0; i < int(kQuickInserts.size()); ++i) {
        // Qt draws a button's text in the program's direction, whatever the button's.
        auto* button = new QPushButton(
            buttonText(leftToRightIsolate(kQuickInserts[std::size_t(i)].label)), quickRow);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, i] { insertQuick(i); });
        flow->addWidget(button);
        quickButtons_.append(button);
    }
    column->addWidget(quickRow);

    // 6, 7. The preview.
    previewLabel_ = new QLabel(content);
    column->addWidget(previewLabel_);
    previewBox_ = new QFrame(content);
    previewBox_->setObjectName(QStringLiteral("previewBox"));
    previewBox_->setLayoutDirection(Qt::LeftToRight);
    previewBox_->setMinimumHeight(72);
    previewBox_->setStyleSheet(
        QStringLiteral("#previewBox { border: 1px solid #D0D5DD; border-radius: 8px;"
                       " background: white; }"));
    previewLayout_ = new QVBoxLayout(previewBox_);
    previewLayout_->setContentsMargins(10, 8, 10, 8);
    column->addWidget(previewBox_);

    // 8, 9. Solving and the solution.
    solve_ = new QPushButton(content);
    solve_->setIcon(glyphIcon(kIconCalculate, QColor(0x14, 0x21, 0x3D)));
    solve_->setCursor(Qt::PointingHandCursor);
    connect(solve_, &QPushButton::clicked, this, &EquationDialog::solve);
    column->addWidget(solve_, 0, Qt::AlignLeading);
    solutionSlot_ = new QVBoxLayout;
    solutionSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(solutionSlot_);

    // 10. The notice.
    notice_ = wrappedLabel(content);
    notice_->setObjectName(QStringLiteral("equationNotice"));
    notice_->setStyleSheet(
        QStringLiteral("#equationNotice { background: #FFF8E1; color: #5D4037; border-radius: 8px;"
                       " padding: 8px; }"));
    column->addWidget(notice_);
    column->addStretch(1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    cancel_ = dialogTextButton(this);
    main_ = dialogTextButton(this);
    actions->addWidget(cancel_);
    actions->addWidget(main_);
    outer->addLayout(actions);
    connect(cancel_, &QPushButton::clicked, this, [this] { closeModal(this); });
    connect(main_, &QPushButton::clicked, this, [this] {
        if (model_.usable()) {
            closeModal(this, model_.trimmedText());
        }
    });

    loadFieldFromModel();
    connect(field_, &QPlainTextEdit::textChanged, this, &EquationDialog::onFieldEdited);
    connect(field_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!loadingField_) {
            const QTextCursor cursor = field_->textCursor();
            model_.setSelection(cursor.anchor(), cursor.position());
        }
    });
    watchUiLanguage(this, [this] { retranslate(); });
    refreshState();
}

EquationDialog::~EquationDialog() = default;

void EquationDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
    fitFieldHeight();
}

void EquationDialog::retranslate() {
    setLayoutDirection(uiTextDirection());
    title_->setText(translate(u"معادلة رياضية"));
    fieldLabel_->setText(translate(u"نص المعادلة (LaTeX)"));
    helpToggle_->setText(buttonText(translate(u"ما هو LaTeX وكيف أكتب المعادلة؟")));
    helpText_->setText(translate(kHelp));
    previewLabel_->setText(translate(u"المعاينة"));
    solve_->setText(buttonText(translate(u"حلّ المعادلة")));
    notice_->setText(translate(kNotice));
    cancel_->setText(buttonText(translate(u"إلغاء")));
    main_->setText(buttonText(translate(model_.mainButtonLabel())));
    // The texts that depend on the state, and the solution's headings.
    refreshState();
    if (previewNote_) {
        previewNote_->setText(translate(previewNoteKey_));
        previewNote_->setLayoutDirection(uiTextDirection());
    }
    rebuildSolution();
}

void EquationDialog::onFieldEdited() {
    if (loadingField_) {
        return;
    }
    const QTextCursor cursor = field_->textCursor();
    model_.userEdited(field_->toPlainText(), cursor.anchor(), cursor.position());
    solver_.dropPending();
    fitFieldHeight();
    refreshState();
    rebuildSolution();
}

void EquationDialog::insertQuick(int index) {
    model_.quickInsert(kQuickInserts[std::size_t(index)].text);
    loadFieldFromModel();
    field_->setFocus(Qt::OtherFocusReason);
    refreshState();
}

void EquationDialog::solve() {
    if (!model_.usable()) {
        return;
    }
    const std::uint64_t number = model_.beginSolve();
    refreshState();
    rebuildSolution();
    detach(runSolve(number, model_.text()));
}

QCoro::Task<> EquationDialog::runSolve(std::uint64_t solve, QString text) {
    QPointer<EquationDialog> self(this);
    QCoro::Task<std::optional<SolveResult>> solving = solver_.solve(std::move(text));
    std::optional<SolveResult> result = co_await std::move(solving);
    // An edit or a newer solve since: this answer is for a text no longer in the field.
    if (!self || !result || !model_.finishSolve(solve, std::move(*result))) {
        co_return;
    }
    refreshState();
    rebuildSolution();
}

void EquationDialog::addSolution() {
    if (model_.appendSolutionToEquation()) {
        loadFieldFromModel();
        refreshState();
        rebuildSolution();
    }
}

void EquationDialog::loadFieldFromModel() {
    loadingField_ = true;
    if (field_->toPlainText() != model_.text()) {
        field_->setPlainText(model_.text());
    }
    QTextCursor cursor = field_->textCursor();
    cursor.setPosition(model_.selectionStart());
    cursor.setPosition(model_.selectionEnd(), QTextCursor::KeepAnchor);
    field_->setTextCursor(cursor);
    loadingField_ = false;
    fitFieldHeight();
}

void EquationDialog::fitFieldHeight() {
    // The plain-text layout counts the document's height in lines.
    const int lines = std::clamp(int(std::ceil(field_->document()->size().height())), 4, 5);
    const QFontMetrics metrics(field_->font());
    const int margins = int(2 * field_->document()->documentMargin()) + 2 * field_->frameWidth() +
                        field_->contentsMargins().top() + field_->contentsMargins().bottom() + 12;
    field_->setFixedHeight(lines * metrics.lineSpacing() + margins);
}

void EquationDialog::refreshState() {
    const bool arabic = model_.hasArabicLetter();
    hint_->setText(arabic
                       ? translate(u"الحروف العربية داخل المعادلة غير مدعومة. اكتبها بالإنجليزية.")
                       : translate(u"تُكتب المعادلة بالحروف والرموز الإنجليزية فقط (LaTeX)."));
    hint_->setStyleSheet(
        QStringLiteral("color: %1;").arg(colourCss(arabic ? kErrorRed : kHintGrey)));
    const bool usable = model_.usable();
    solve_->setEnabled(usable && !model_.solving());
    main_->setEnabled(usable);
    refreshPreview();
}

void EquationDialog::showPreview(QWidget* content, const QString& shownFor) {
    if (previewContent_) {
        previewContent_->hide();
        previewContent_->deleteLater();
    }
    previewContent_ = content;
    previewShownFor_ = shownFor;
    previewNote_ = nullptr;
    previewLayout_->addWidget(content);
}

void EquationDialog::showPreviewNote(const char16_t* key, const QColor& colour,
                                     const QString& objectName) {
    auto* label = wrappedLabel(previewBox_);
    label->setObjectName(objectName);
    label->setText(translate(key));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colourCss(colour)));
    label->setLayoutDirection(uiTextDirection());
    showPreview(label, QString());
    previewNote_ = label;
    previewNoteKey_ = key;
}

void EquationDialog::refreshPreview() {
    const QString trimmed = model_.trimmedText();
    if (trimmed == previewRequested_ && previewContent_) {
        return;
    }
    previewRequested_ = trimmed;
    const std::uint64_t generation = ++previewGeneration_;
    if (trimmed.isEmpty()) {
        showPreviewNote(u"اكتب المعادلة لتظهر هنا", kHintGrey,
                        QStringLiteral("previewPlaceholder"));
        return;
    }
    detach(loadPreview(generation, trimmed));
}

QCoro::Task<> EquationDialog::loadPreview(std::uint64_t generation, QString latex) {
    QPointer<EquationDialog> self(this);
    Typesetter* typesetter = typesetter_;
    QCoro::Task<TypesetResult> typesetting = typesetter->preview(latex, kPreviewPx, Qt::black);
    TypesetResult result = co_await std::move(typesetting);
    // Only the answer for the text now in the field is shown; the last one stays until then.
    if (!self || generation != previewGeneration_) {
        co_return;
    }
    if (result.ok()) {
        auto* view = new FormulaView(*result.formula, nullptr);
        view->setObjectName(QStringLiteral("previewFormula"));
        showPreview(sidewaysScroller(view, previewBox_), latex);
    } else {
        showPreviewNote(u"في المعادلة خطأ. راجع الأقواس والرموز.", kErrorRed,
                        QStringLiteral("previewError"));
    }
}

void EquationDialog::rebuildSolution() {
    if (solution_) {
        solution_->hide();
        solution_->deleteLater();
        solution_ = nullptr;
        addSolution_ = nullptr;
    }
    auto* content = scroll_->widget();
    if (model_.solving()) {
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("solving"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        auto* spinner = new CircularProgressIndicator(row, timers_);
        spinner->setObjectName(QStringLiteral("solvingSpinner"));
        spinner->setFixedSize(28, 28);
        spinner->setStrokeWidth(3);
        layout->addWidget(spinner, 0, Qt::AlignLeading);
        layout->addStretch(1);
        solution_ = row;
        solutionSlot_->addWidget(row);
        return;
    }
    const std::optional<SolveResult>& result = model_.result();
    if (!result) {
        return;
    }
    if (result->error) {
        auto* error = wrappedLabel(content);
        error->setObjectName(QStringLiteral("solutionError"));
        error->setText(*result->error);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(colourCss(kErrorRed)));
        solution_ = error;
        solutionSlot_->addWidget(error);
        return;
    }
    auto* panel = new QFrame(content);
    panel->setObjectName(QStringLiteral("solutionPanel"));
    panel->setStyleSheet(QStringLiteral(
        "#solutionPanel { border: 1px solid #D0D5DD; border-radius: 8px; background: #FAFBFC; }"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto heading = [panel, column](const char16_t* text, std::optional<QColor> colour) {
        auto* label = wrappedLabel(panel);
        label->setText(translate(text));
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        if (colour) {
            label->setStyleSheet(QStringLiteral("color: %1;").arg(colourCss(*colour)));
        }
        column->addWidget(label);
    };
    if (!result->steps.isEmpty()) {
        heading(u"خطوات الحل", std::nullopt);
        for (const SolveStep& step : result->steps) {
            if (step.latex) {
                column->addWidget(new SolutionFormula(*step.latex, kStepPx, *typesetter_, panel));
            } else if (step.text) {
                auto* text = wrappedLabel(panel);
                text->setObjectName(QStringLiteral("solutionStep"));
                text->setText(stepTextInDirection(*step.text, uiTextDirection()));
                column->addWidget(text);
            }
        }
    }
    if (!result->answers.isEmpty()) {
        heading(u"الجواب", kAnswerGreen);
        for (const QString& answer : result->answers) {
            column->addWidget(new SolutionFormula(answer, kAnswerPx, *typesetter_, panel));
        }
    }
    if (result->note) {
        auto* note = wrappedLabel(panel);
        note->setText(*result->note);
        column->addWidget(note);
    }
    auto* check = wrappedLabel(panel);
    check->setText(translate(u"راجع النتيجة بنفسك قبل الاعتماد عليها."));
    QFont small = check->font();
    small.setPixelSize(12);
    check->setFont(small);
    check->setStyleSheet(QStringLiteral("color: %1;").arg(colourCss(kHintGrey)));
    column->addWidget(check);
    if (!result->answers.isEmpty()) {
        addSolution_ = dialogTextButton(panel);
        addSolution_->setText(buttonText(translate(u"أضف الحل إلى المعادلة")));
        connect(addSolution_, &QPushButton::clicked, this, &EquationDialog::addSolution);
        column->addWidget(addSolution_, 0, Qt::AlignLeading);
    }
    solution_ = panel;
    solutionSlot_->addWidget(panel);
}

QCoro::Task<std::optional<QString>> openEquationDialog(QWidget* context, QString initialText,
                                                       Typesetter& typesetter,
                                                       TimerSource& timers) {
    auto* content = new EquationDialog(std::move(initialText), typesetter, timers);
    QCoro::Task<std::optional<QString>> showing =
        showModalDialog<QString>(context, content, OutsideTap::closes);
    co_return co_await std::move(showing);
}

}  // namespace velnor
