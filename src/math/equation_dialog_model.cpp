/*
 * Keeps the equation dialog's text, selection and last solve result, and marks solver steps so
 * they read correctly in either layout direction. A solve runs as beginSolve, then finishSolve
 * with the number that beginSolve returned. That number and the solving flag decide whether a late
 * answer is still accepted; an accepted one that has answers can then be appended to the text.
 */
#include "math/equation_dialog_model.h"

#include "base/translation.h"
#include "math/equation_solver.h"

#include <QStringList>

#include <algorithm>

namespace velnor {

const std::array<QuickInsert, 12> kQuickInserts = {{
    {u"Fraction", u"\\frac{a}{b}"},
    {u"Root", u"\\sqrt{x}"},
    {u"Power", u"x^{2}"},
    {u"Subscript", u"x_{i}"},
    {u"Sum", u"\\sum_{i=1}^{n} i"},
    {u"Integral", u"\\int_{a}^{b} f(x)\\,dx"},
    {u"Limit", u"\\lim_{x \\to 0} f(x)"},
    {u"Matrix", u"\\begin{bmatrix} a & b \\\\ c & d \\end{bmatrix}"},
    {u"π", u"\\pi"},
    {u"α", u"\\alpha"},
    {u"≤", u"\\leq"},
    {u"≠", u"\\neq"},
}};

bool containsArabicLetter(QStringView text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; });
}

namespace {

bool isRightToLeftLetter(QChar c) {
    const QChar::Direction d = c.direction();
    return d == QChar::DirR || d == QChar::DirAL;
}

// Spaces and the marks that end a clause, which belong to the sentence, not the formula.
bool isSentenceEdge(QChar c) {
    return c.isSpace() || QStringView(u":،,.;؛").contains(c);
}

}  // namespace

QString stepTextInDirection(QStringView text, Qt::LayoutDirection direction) {
    // An invisible strong mark comes first, so first-strong detection takes the paragraph
    // direction from it and not from the step's own letters.
    QString shown(direction == Qt::RightToLeft ? QChar(0x200F) : QChar(0x200E));
    qsizetype i = 0;
    while (i < text.size()) {
        if (isRightToLeftLetter(text[i])) {
            shown += text[i++];
            continue;
        }
        qsizetype end = i;
        bool hasLetterOrDigit = false;
        // The character at i is already known not to be right-to-left, so the run is never empty
        // and the outer loop advances.
        while (end < text.size() && !isRightToLeftLetter(text[end])) {
            hasLetterOrDigit = hasLetterOrDigit || text[end].isLetterOrNumber();
            ++end;
        }
        qsizetype first = i, last = end;
        while (first < last && text[first].isSpace()) {
            ++first;
        }
        // For "Δ > 0: " last drops from 7 to 5: "Δ > 0" is isolated and ": " follows outside it.
        while (last > first && isSentenceEdge(text[last - 1])) {
            --last;
        }
        shown += text.mid(i, first - i);
        if (hasLetterOrDigit && first < last) {
            shown += leftToRightIsolate(text.mid(first, last - first));
        } else {
            shown += text.mid(first, last - first);
        }
        shown += text.mid(last, end - last);
        i = end;
    }
    return shown;
}

// text_ is declared first in the class, so the other members read the stored text, not the
// moved-from parameter.
EquationDialogModel::EquationDialogModel(QString initialText)
    : text_(std::move(initialText)),
      editing_(!text_.isEmpty()),
      selectionStart_(int(text_.size())),
      selectionEnd_(int(text_.size())) {}

bool EquationDialogModel::usable() const {
    return !trimmedText().isEmpty() && !hasArabicLetter();
}

const char16_t* EquationDialogModel::mainButtonLabel() const {
    return editing_ ? u"حفظ التعديل" : u"إدراج";
}

void EquationDialogModel::userEdited(QString text, int selectionStart, int selectionEnd) {
    text_ = std::move(text);
    setSelection(selectionStart, selectionEnd);
    result_.reset();
    // A solve still under way is for the old text: its answer is not wanted.
    ++solveNumber_;
    solving_ = false;
}

void EquationDialogModel::setSelection(int start, int end) {
    selectionStart_ = std::min(start, end);
    selectionEnd_ = std::max(start, end);
}

void EquationDialogModel::quickInsert(QStringView snippet) {
    int start = selectionStart_;
    int end = selectionEnd_;
    // setSelection keeps start <= end, so these two tests cover both ends.
    if (start < 0 || end > text_.size()) {
        start = end = int(text_.size());
    }
    text_.replace(start, end - start, snippet.toString());
    selectionStart_ = selectionEnd_ = start + int(snippet.size());
}

void EquationDialogModel::solve() {
    const std::uint64_t number = beginSolve();
    // Solver failures come back as the result's error, not as exceptions, so solving_ is still
    // cleared.
    finishSolve(number, solveEquationSafely(text_));
}

std::uint64_t EquationDialogModel::beginSolve() {
    result_.reset();
    solving_ = true;
    return ++solveNumber_;
}

bool EquationDialogModel::finishSolve(std::uint64_t solve, SolveResult result) {
    // If solve 1 is followed by an edit and a new solve, the number is 3 and answer 1 is refused.
    // The flag also refuses a second delivery of the same number.
    if (!solving_ || solve != solveNumber_) {
        return false;
    }
    solving_ = false;
    result_ = std::move(result);
    return true;
}

bool EquationDialogModel::appendSolutionToEquation() {
    if (!result_ || result_->answers.isEmpty()) {
        return false;
    }
    // The answers are read from result_ here, so it may be reset only afterwards.
    text_ = trimmedText() + QStringLiteral(" \\;\\Rightarrow\\; ") +
            QStringList(result_->answers).join(QStringLiteral(",\\; "));
    selectionStart_ = selectionEnd_ = int(text_.size());
    result_.reset();
    return true;
}

}  // namespace velnor
