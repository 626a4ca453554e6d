#include "board_screen/recordings_controller.h"

namespace velnor {

QString audioFolderName(const QString& boardId) {
    QString name = boardId;
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                          (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!keep) {
            c = QLatin1Char('_');
        }
    }
    return name;
}

RecordingsController::RecordingsController(QString boardId, QObject* parent)
    : Notifier(parent), boardId_(std::move(boardId)) {}

const AudioRecording* RecordingsController::recordingById(const QString& id) const {
    for (const AudioRecording& recording : recordings_) {
        if (recording.id == id) {
            return &recording;
        }
    }
    return nullptr;
}

std::int64_t RecordingsController::elapsedMillis() const {
    return recording() && stopwatch_.isValid() ? stopwatch_.elapsed() : 0;
}

// Recording and playback come with the audio backend; until then a board has no recordings
// and nothing is ever recorded or played.
QCoro::Task<> RecordingsController::loadRecordingsIndex() {
    co_return;
}

void RecordingsController::playRecording(const QString& id, std::int64_t fromMs) {
    if (disposed() || !recordingById(id)) {
        return;
    }
    playingId_ = id;
    positionMs_ = fromMs;
    notify();
}

void RecordingsController::stopPlayback() {
    if (!playing_ && !playingId_) {
        return;
    }
    playing_ = false;
    playingId_.reset();
    notify();
}

QCoro::Task<> RecordingsController::stopRecording() {
    if (recordingId_) {
        recordingId_.reset();
        stopwatch_.invalidate();
        notify();
    }
    co_return;
}

QCoro::Task<> RecordingsController::disposeRecordings() {
    co_await stopRecording();
    stopPlayback();
    dispose();
}

}  // namespace velnor
