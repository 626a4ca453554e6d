#pragma once

#include "base/notifier.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// One audio recording of a board.
struct AudioRecording {
    QString id;
    std::int64_t createdAt = 0;  // ms since the epoch
    std::int64_t durationMs = 0;
};

// The folder name of a board's recordings: the id with every character other than an ASCII
// letter, digit, "_" or "-" replaced by "_".
QString audioFolderName(const QString& boardId);

// The recordings of the open board, newest first, with the state of the one recording or
// playback under way. Notifies on every change of that state unless disposed. UI thread.
class RecordingsController : public Notifier {
    Q_OBJECT

public:
    explicit RecordingsController(QString boardId, QObject* parent = nullptr);

    const QString& boardId() const { return boardId_; }
    const QList<AudioRecording>& recordings() const { return recordings_; }
    const AudioRecording* recordingById(const QString& id) const;

    bool recording() const { return recordingId_.has_value(); }
    const std::optional<QString>& recordingId() const { return recordingId_; }
    const std::optional<QString>& playingId() const { return playingId_; }
    bool playing() const { return playing_; }
    std::int64_t positionMs() const { return positionMs_; }
    // The running recording's elapsed time; 0 while nothing records.
    std::int64_t elapsedMillis() const;

    QCoro::Task<> loadRecordingsIndex();
    void playRecording(const QString& id, std::int64_t fromMs);
    void stopPlayback();
    QCoro::Task<> stopRecording();
    // Stops a running recording first; afterwards nothing notifies.
    QCoro::Task<> disposeRecordings();
    bool disposed() const { return isDisposed(); }

private:
    QString boardId_;
    QList<AudioRecording> recordings_;
    std::optional<QString> recordingId_;
    std::optional<QString> playingId_;
    bool playing_ = false;
    std::int64_t positionMs_ = 0;
    QElapsedTimer stopwatch_;
};

}  // namespace velnor
