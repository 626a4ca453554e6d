#pragma once

#include "app/error_reports.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace velnor {

// The consent dialog for one error report: the kind of problem, what is and is not sent,
// the exact text on request, and "send" or "do not send". Follows the UI language.
class ErrorReportDialog : public QWidget {
    Q_OBJECT

public:
    explicit ErrorReportDialog(ReportJson report, QWidget* parent = nullptr);

    const ReportJson& report() const { return report_; }
    // The expandable section, collapsed at first.
    QToolButton* previewToggle() const { return previewToggle_; }
    QLabel* preview() const { return preview_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* refuseButton() const { return refuse_; }

private:
    void retranslate();

    ReportJson report_;
    QString type_;
    QString typeDescription_;
    QLabel* title_ = nullptr;
    QLabel* typeLine_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* question_ = nullptr;
    QLabel* privacy_ = nullptr;
    QToolButton* previewToggle_ = nullptr;
    QLabel* preview_ = nullptr;
    QPushButton* refuse_ = nullptr;
    QPushButton* send_ = nullptr;
};

// Shows the dialog for `report` as a modal over the window of `context` that a tap outside
// does not close; true only for "send".
QCoro::Task<bool> askErrorReportConsent(QWidget* context, ReportJson report);

}  // namespace velnor
