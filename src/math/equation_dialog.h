#pragma once

#include "math/background_solver.h"
#include "math/equation_dialog_model.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QAbstractButton;
class QColor;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velnor {

class TimerSource;
class Typesetter;

// The equation dialog's content: the LaTeX field with its hint, the help, the quick-insert
// buttons, the live preview, solving with the worked solution, and the notice. It closes its
// modal with the trimmed text (the main button) or with nothing (cancel). Formulas arrive
// from the typesetter asynchronously; a picture is only ever shown for the text it was made
// of. The typesetter and `timers` (the spinner's) must outlive the dialog. UI thread.
class EquationDialog : public QWidget {
    Q_OBJECT

public:
    EquationDialog(QString initialText, Typesetter& typesetter, TimerSource& timers,
                   QWidget* parent = nullptr);
    ~EquationDialog() override;

    const EquationDialogModel& model() const { return model_; }
    QPlainTextEdit* field() const { return field_; }
    QLabel* hintLine() const { return hint_; }
    QAbstractButton* helpToggle() const { return helpToggle_; }
    QLabel* helpText() const { return helpText_; }
    QList<QPushButton*> quickInsertButtons() const { return quickButtons_; }
    // What the preview box shows: a formula, the red error text or the grey placeholder.
    QWidget* previewBox() const { return previewBox_; }
    QPushButton* solveButton() const { return solve_; }
    // The solution view of the stored result, or the spinner of a solve under way; null
    // without either.
    QWidget* solutionView() const { return solution_; }
    // The add-the-solution button; null unless the result has answers.
    QPushButton* addSolutionButton() const { return addSolution_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* mainButton() const { return main_; }
    // The text the preview box shows a formula of; empty while it shows none.
    const QString& previewShownFor() const { return previewShownFor_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void onFieldEdited();
    void insertQuick(int index);
    void solve();
    QCoro::Task<> runSolve(std::uint64_t solve, QString text);
    void addSolution();
    // Puts the model's text and selection into the field without counting it as an edit.
    void loadFieldFromModel();
    void fitFieldHeight();
    void refreshState();
    void refreshPreview();
    void rebuildSolution();
    QCoro::Task<> loadPreview(std::uint64_t generation, QString latex);
    void showPreview(QWidget* content, const QString& shownFor);
    // The placeholder or the error text in place of a formula.
    void showPreviewNote(const char16_t* key, const QColor& colour, const QString& objectName);

    EquationDialogModel model_;
    Typesetter* typesetter_;
    TimerSource& timers_;
    BackgroundSolver solver_;
    bool loadingField_ = false;
    std::uint64_t previewGeneration_ = 0;
    QString previewRequested_;
    QString previewShownFor_;
    QLabel* previewNote_ = nullptr;
    const char16_t* previewNoteKey_ = nullptr;

    QLabel* title_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* fieldLabel_ = nullptr;
    QPlainTextEdit* field_ = nullptr;
    QLabel* hint_ = nullptr;
    QAbstractButton* helpToggle_ = nullptr;
    QLabel* helpText_ = nullptr;
    QList<QPushButton*> quickButtons_;
    QLabel* previewLabel_ = nullptr;
    QWidget* previewBox_ = nullptr;
    QVBoxLayout* previewLayout_ = nullptr;
    QWidget* previewContent_ = nullptr;
    QPushButton* solve_ = nullptr;
    QVBoxLayout* solutionSlot_ = nullptr;
    QWidget* solution_ = nullptr;
    QPushButton* addSolution_ = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* main_ = nullptr;
};

// Shows the equation dialog as a modal dialog over the window of `context` and completes
// with the trimmed text, or with nothing when it is cancelled or dismissed by a tap outside.
// `initialText` is the LaTeX of the equation being edited, empty for a new one.
QCoro::Task<std::optional<QString>> openEquationDialog(QWidget* context, QString initialText,
                                                       Typesetter& typesetter, TimerSource& timers);

}  // namespace velnor
