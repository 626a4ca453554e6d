#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;

namespace velnor {

// The card of a long export: "جارٍ التصدير", the pages done of all, and a bar.
class ExportProgressCard : public QWidget {
    Q_OBJECT

public:
    explicit ExportProgressCard(QWidget* parent = nullptr);
    void setProgress(int done, int total);
    QString countText() const;
    int barValue() const;
    int barMaximum() const;

private:
    QLabel* count_;
    QProgressBar* bar_;
};

// The card shown modally over the window of `context` from the first update until close()
// or its own end: it takes all input while the window keeps repainting. UI thread.
class ExportProgressModal {
public:
    explicit ExportProgressModal(QWidget* context) : context_(context) {}
    ~ExportProgressModal() { close(); }
    ExportProgressModal(const ExportProgressModal&) = delete;
    ExportProgressModal& operator=(const ExportProgressModal&) = delete;

    void update(int done, int total);
    void close();
    ExportProgressCard* card() const { return card_; }

private:
    QPointer<QWidget> context_;
    QPointer<ExportProgressCard> card_;
    std::optional<QCoro::Task<QVariant>> shown_;
};

}  // namespace velnor
