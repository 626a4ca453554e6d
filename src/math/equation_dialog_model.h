#pragma once

#include "math/solver_latex.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace velnor {

// A quick-insert button of the equation dialog: its label, shown as written in every
// language, and the LaTeX it puts into the field.
struct QuickInsert {
    const char16_t* label;
    const char16_t* text;
};
extern const std::array<QuickInsert, 12> kQuickInserts;

// Any letter from the Arabic block U+0600..U+06FF.
bool containsArabicLetter(QStringView text);

// A solver's step text as the dialog shows it: a paragraph of `direction` whatever its first
// letter (a step may begin with "Δ"), each run of it without right-to-left letters that holds a
// letter or digit made a left-to-right island, so "Δ > 0" and "b² − 4ac" keep their order;
// the spaces and sentence marks around a run stay outside it.
QString stepTextInDirection(QStringView text, Qt::LayoutDirection direction);

// What the equation dialog holds and derives, without widgets: the field's text and
// selection, and the last solve result. Every edit by the user clears the result; a quick
// insertion and a change of language keep it.
class EquationDialogModel {
public:
    explicit EquationDialogModel(QString initialText);

    const QString& text() const { return text_; }
    // The selection as the field has it; start == end is the cursor.
    int selectionStart() const { return selectionStart_; }
    int selectionEnd() const { return selectionEnd_; }
    const std::optional<SolveResult>& result() const { return result_; }
    // A solve was begun and neither finished nor overtaken by an edit.
    bool solving() const { return solving_; }

    QString trimmedText() const { return text_.trimmed(); }
    bool hasArabicLetter() const { return containsArabicLetter(text_); }
    // Not blank, and without Arabic letters: what solve and the main button need.
    bool usable() const;
    // The main button's label (its Arabic key): saving an edit when opened with a text.
    const char16_t* mainButtonLabel() const;

    // The user changed the text; the result no longer belongs to it.
    void userEdited(QString text, int selectionStart, int selectionEnd);
    // The cursor or selection moved; the text is the same.
    void setSelection(int start, int end);
    // Replaces the selection (or inserts at the cursor; at the end when the selection is
    // not inside the text) and puts the cursor after the inserted text. The result stays.
    void quickInsert(QStringView snippet);
    // Solves the field's full text (not the trimmed one) and keeps the result.
    void solve();
    // The same in two halves, for a solve on a worker: begin clears the result and gives
    // the solve's number; finish keeps the result only while that solve is still the one
    // wanted (no edit and no newer solve since), and says whether it did.
    std::uint64_t beginSolve();
    bool finishSolve(std::uint64_t solve, SolveResult result);
    // With a result that has answers: the trimmed text, then " \;\Rightarrow\; " and the
    // answers joined by ",\; ", cursor at the end, result cleared. False, nothing changed,
    // otherwise.
    bool appendSolutionToEquation();

private:
    QString text_;
    bool editing_;
    int selectionStart_;
    int selectionEnd_;
    std::optional<SolveResult> result_;
    std::uint64_t solveNumber_ = 0;
    bool solving_ = false;
};

}  // namespace velnor
