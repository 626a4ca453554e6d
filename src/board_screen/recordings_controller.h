#pragma once

#include "base/life_token.h"
#include "base/notifier.h"
#include "base/timer.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLockFile;

namespace velnor {

class AudioBackend;
class AudioPlayer;
class AudioRecorder;
class Clock;
class TimerSource;

// One audio recording of a board.
struct AudioRecording {
    QString id;  // decimal ms since the epoch at the start; names the file "<id>.m4a"
    std::int64_t createdAt = 0;  // ms since the epoch
    std::int64_t durationMs = 0;

    bool operator==(const AudioRecording&) const = default;
};

// The folder name of a board's recordings: the id with every character other than an ASCII
// letter, digit, "_" or "-" replaced by "_".
QString audioFolderName(const QString& boardId);

// What a recordings controller works with. All must outlive it, or their owner is watched by
// `servicesLife`: a stop that comes back after that owner ended touches none of them.
struct RecordingsEnvironment {
    AudioBackend* backend = nullptr;
    const Clock* clock = nullptr;
    // Bounds the wait for a recorder to stop.
    TimerSource* timers = nullptr;
    // The folder holding every board's audio folder; may throw when it cannot be found.
    std::function<QString()> audioRoot;
    std::optional<LifeWatch> servicesLife = std::nullopt;
};

// The recordings of the open board, newest first, and the one recording or playback under
// way. Each board has a folder of "<id>.m4a" files and an "index.json" listing them.
// Notifies on every change of that state unless disposed. UI thread.
class RecordingsController : public Notifier {
    Q_OBJECT

public:
    // How long a recorder may take to finish its file after stop().
    static constexpr std::chrono::milliseconds kStopLimit{10'000};
    // How long a recording may go without audio before it counts as silent.
    static constexpr std::chrono::milliseconds kFirstAudioLimit{3'000};

    // Why a recording that ran was not kept.
    enum class Loss { NoAudio, NotSaved };

    RecordingsController(QString boardId, RecordingsEnvironment environment,
                         QObject* parent = nullptr);
    ~RecordingsController() override;

    const QString& boardId() const { return boardId_; }
    const QList<AudioRecording>& recordings() const { return recordings_; }
    const AudioRecording* findRecording(const QString& id) const;

    bool recording() const { return recordingId_.has_value(); }
    const std::optional<QString>& recordingId() const { return recordingId_; }
    // The recording loaded in the player.
    const std::optional<QString>& playingId() const { return playingId_; }
    bool playing() const { return playing_; }
    std::int64_t positionMs() const { return positionMs_; }
    // How much audio the running recording holds: the recorder's own position, so that a
    // stroke's time is the moment of the audio it was written over. 0 while nothing records.
    std::int64_t elapsedMillis() const;
    // The running recording has had no audio for kFirstAudioLimit since its start.
    bool silent() const { return silent_; }
    // Whether a recorder is still finishing a file.
    bool stopping() const { return stopsRunning_ > 0; }

    // Whether an input device is there to record from.
    bool hasMicrophone() const;
    // Opens the microphone ahead of a recording (the audio panel is open), so that a start
    // captures from the press. Does nothing without a microphone or an encoder.
    void prepareRecording();
    // Closes a microphone opened ahead, once no recording runs or finishes.
    void releasePreparedRecording();

    // Reads the index. An entry of the wrong shape is skipped; when any was, or the index
    // is unreadable, a copy of it is kept and the folder's unlisted recordings are listed.
    // A recording whose stop never came, and that nobody records any more, is listed with
    // the audio its file holds (the file is mended to play to that end), or dropped when it
    // holds none.
    QCoro::Task<> loadRecordingsIndex();
    // True when a recording runs. Stops playback first. The index lists the recording as
    // unfinished from here until its stop.
    bool startRecording();
    // Ends the running recording and lists it once the recorder has finished the file, when
    // that file holds audio: a failed stop, an empty file or a recorder that never reported
    // audio lists nothing, leaves the file where it is and says so with recordingLost().
    QCoro::Task<> stopRecording();
    // Whether the running recording has had any audio yet.
    bool heardAudio() const { return recording() && heardAudio_; }
    // Plays `id` from `fromMs`, or from where it is when already loaded and no time is given.
    void playRecording(const QString& id, std::optional<std::int64_t> fromMs = std::nullopt);
    void seekRecording(std::int64_t ms);
    void togglePlayPause();
    // Stops the player; nothing is loaded afterwards. Does not notify.
    void stopPlayback();
    void stopPlaybackAndNotify();
    void deleteRecording(const QString& id);
    // Stops a running recording first and keeps it; afterwards nothing notifies.
    QCoro::Task<> disposeRecordings();
    bool disposed() const { return isDisposed(); }

Q_SIGNALS:
    // A stopRecording() has finished with its file.
    void stopFinished();
    // A recording that ran is not listed: nothing may point at `id` any more.
    void recordingLost(const QString& id, RecordingsController::Loss why);

private:
    // The board's folder, created when `create`; empty when the data folder is not there.
    QString folder(bool create);
    QString fileOf(const QString& folder, const QString& id) const;
    void writeIndex();
    bool ensurePlayer();
    // From the event loop: this may run inside one of the recorder's signals.
    void releaseRecorder();
    bool ensureRecorder();
    void onRecorderDuration(std::int64_t ms);
    void onPlayerDuration(std::int64_t ms);
    bool keepRecording(const QString& id, std::int64_t durationMs);

    QString boardId_;
    RecordingsEnvironment env_;
    QString folder_;
    QList<AudioRecording> recordings_;
    std::unique_ptr<AudioRecorder> recorder_;
    std::unique_ptr<AudioPlayer> player_;
    std::optional<QString> recordingId_;
    // The index entry of the recording running or being stopped, and the lock that keeps
    // its file from being taken for a crashed one.
    std::optional<AudioRecording> unfinished_;
    std::unique_ptr<QLockFile> lock_;
    // Unfinished entries of recordings still running elsewhere, written back as they are.
    QList<AudioRecording> recordingElsewhere_;
    std::optional<QString> playingId_;
    bool playing_ = false;
    std::int64_t positionMs_ = 0;
    bool heardAudio_ = false;
    bool silent_ = false;
    bool prepared_ = false;
    TimerHandle silenceTimer_;
    int stopsRunning_ = 0;
    // Ends with this object or with its services' owner.
    LifeToken life_;
};

}  // namespace velnor
