#pragma once

#include "base/timer.h"
#include "board_screen/recordings_controller.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velnor {

class ContinuousSlider;

// A length in milliseconds as minutes and seconds: "02:05"; the minutes take more than two
// digits from 100 on. Negative lengths count as 0.
QString formatMinutesSeconds(std::int64_t ms);
// When a recording started (ms since the epoch), in local time: "2024-03-05 09:07".
QString formatRecordingTitle(std::int64_t createdAtMs);

// The recordings panel of a board: a card that starts and stops recordings, lists the board's
// recordings newest first with their start and length, plays, pauses and seeks them, and
// deletes them. Before every recording it asks the user to confirm a notice about recording
// other people; the answer is never remembered. All recording and playback state is the
// controller's, so a panel made again shows everything as it is.
//
// A child of the board screen; it sizes itself to its content within the screen's bounds
// and takes no keyboard focus, so the board keeps its input and shortcuts. While it lives it
// is redrawn on every notification of the controller and, while a recording runs, every
// 500 ms on `timers` (which must outlive it). UI thread.
class AudioPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int cornerRadius = 14;
    static constexpr std::chrono::milliseconds refreshInterval{500};
    static constexpr QRgb recordingRed = 0xFFF44336;

    // The card's largest size on a screen of `screen`.
    static QSize maxSizeFor(QSize screen);

    AudioPanel(std::shared_ptr<RecordingsController> recordings, std::function<void()> close,
               TimerSource& timers, QWidget* parent);
    ~AudioPanel() override;

    // The notice first; on agreement, while the panel is still shown, starts a recording, and
    // says so in the snack bar when it cannot.
    QCoro::Task<> startRecordingFromPanel();
    // True only when the user agreed to the notice.
    QCoro::Task<bool> askRecordingConsent();
    // Deletes `id` only when the user confirms.
    QCoro::Task<> confirmDeleteRecording(QString id);

    // Sizes the card to its content within the bounds of the parent's size.
    void fitToParent();

    // ---- the view ----
    QToolButton* closeButton() const { return close_; }
    // Shown while nothing records.
    QToolButton* recordButton() const { return record_; }
    // Shown while a recording runs: the red dot, the label with the clock and the stop button.
    QWidget* recordingDot() const { return dot_; }
    QLabel* recordingLabel() const { return recordingLabel_; }
    QToolButton* stopButton() const { return stop_; }
    QScrollArea* list() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    QLabel* hintLabel() const { return hint_; }
    // Shown while a recording runs without any audio yet.
    QLabel* silentNote() const { return silentNote_; }

    struct Row {
        QString id;
        QWidget* row = nullptr;
        QToolButton* play = nullptr;
        QLabel* title = nullptr;
        QLabel* length = nullptr;
        QToolButton* remove = nullptr;
        // Shown under the loaded recording when it has a length.
        ContinuousSlider* slider = nullptr;
    };
    const QList<Row>& rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool shown() const;
    void refresh();
    void retranslate();
    void rebuildRows();
    void refreshRows();
    void onTick();

    std::shared_ptr<RecordingsController> recordings_;
    std::function<void()> closeAction_;
    Timer refreshTimer_;
    QVBoxLayout* column_ = nullptr;
    QLabel* heading_ = nullptr;
    QToolButton* close_ = nullptr;
    QToolButton* record_ = nullptr;
    QWidget* recordingRow_ = nullptr;
    QWidget* dot_ = nullptr;
    QLabel* recordingLabel_ = nullptr;
    QToolButton* stop_ = nullptr;
    QScrollArea* list_ = nullptr;
    QWidget* listContent_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* silentNote_ = nullptr;
    QList<Row> rows_;
    // What the rows were built for.
    QList<AudioRecording> shownRecordings_;
    bool rowsBuilt_ = false;
};

}  // namespace velnor
