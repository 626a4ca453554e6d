#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace velnor {

class HomeScreenState;

// The light blue band that asks for a backup: the reminder text, "export all" (the state's
// export-all hook) and "later" (its snooze hook). The home screen shows it while the
// reminder is due and the library is not view-only. `state` must outlive it. UI thread.
class BackupReminderBanner : public QWidget {
    Q_OBJECT

public:
    explicit BackupReminderBanner(HomeScreenState& state, QWidget* parent = nullptr);

    QLabel* text() const { return text_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* laterButton() const { return later_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HomeScreenState& state_;
    QLabel* text_;
    QPushButton* export_;
    QPushButton* later_;
};

}  // namespace velnor
