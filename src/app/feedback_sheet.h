#pragma once

#include "app/error_reports.h"
#include "base/timer.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velnor {

class CircularProgressIndicator;

// The suggestions sheet: a suggestion (at most 4000 characters, with a counter), an
// optional way to reach the user, and "send", which posts it at once. A failed send keeps
// the sheet open with both texts and says why. Follows the UI language.
class FeedbackSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int suggestionLines = 8;
    static constexpr int contentWidth = 420;
    static constexpr qsizetype minimumSuggestion = 5;

    // `reports` and `timers` (the spinner's frames) must outlive the sheet.
    FeedbackSheet(ErrorReports& reports, TimerSource& timers, QWidget* parent = nullptr);

    QPlainTextEdit* suggestionField() const { return suggestion_; }
    QLineEdit* contactField() const { return contact_; }
    QLabel* counter() const { return counter_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* sendButton() const { return send_; }
    CircularProgressIndicator* spinner() const { return spinner_; }

    const QString& target() const { return target_; }
    bool busy() const { return busy_; }
    // The Arabic wording of the message under the fields, when there is one.
    const std::optional<QString>& errorText() const { return errorText_; }

    // The send button's action. On success the sheet closes and the window's snack bar
    // thanks the user; a sheet closed meanwhile ignores the result.
    QCoro::Task<> sendSuggestion();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void fitEightLines();
    void setBusy(bool busy);
    void setErrorText(std::optional<QString> text);
    void limitSuggestion();

    ErrorReports& reports_;
    QString target_ = QStringLiteral("app");
    bool busy_ = false;
    std::optional<QString> errorText_;
    // Where the last edit of the suggestion put text, for cutting what goes past the limit.
    int editEnd_ = -1;
    bool limiting_ = false;

    QLabel* title_ = nullptr;
    QLabel* intro_ = nullptr;
    QLabel* suggestionLabel_ = nullptr;
    QPlainTextEdit* suggestion_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* contactLabel_ = nullptr;
    QLineEdit* contact_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* send_ = nullptr;
    CircularProgressIndicator* spinner_ = nullptr;
};

// Shows the sheet as a modal dialog over the window of `context` that a tap outside closes;
// ends when it closes. The settings screen opens it through this.
QCoro::Task<> openFeedbackSheet(QWidget* context, ErrorReports& reports, TimerSource& timers);

}  // namespace velnor
