#include "board_screen/recordings_controller.h"

#include "base/clock.h"
#include "base/file_io.h"
#include "base/fs_path.h"
#include "base/task_race.h"
#include "base/timer.h"
#include "platform/audio.h"
#include "platform/fragmented_mp4.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSet>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace velnor {

namespace {

constexpr auto kIndexName = QLatin1StringView("index.json");
constexpr auto kUnfinishedKey = QLatin1StringView("unfinished");

// The two settings a recording tries, in order.
constexpr AudioSettings kSettings[] = {{96'000, 44'100, 1}, {128'000, 44'100, 2}};

// An id names a file that is played and deleted, so only decimal digits pass.
bool validId(const QString& id) {
    if (id.isEmpty() || id.size() > 19) {
        return false;
    }
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<std::int64_t> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double d = value.toDouble();
    // The range check keeps the conversion defined.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

// An index entry; an unfinished one was written at the start of a recording whose stop has
// not come (yet).
struct IndexEntry {
    AudioRecording recording;
    bool unfinished = false;
};

std::optional<IndexEntry> parseEntry(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1StringView("id"));
    const std::optional<std::int64_t> createdAt = wholeNumber(object.value(u"createdAt"));
    const std::optional<std::int64_t> duration = wholeNumber(object.value(u"durationMs"));
    if (!id.isString() || !validId(id.toString()) || !createdAt || !duration) {
        return std::nullopt;
    }
    return IndexEntry{AudioRecording{id.toString(), *createdAt, *duration},
                      object.value(kUnfinishedKey).toBool(false)};
}

// The unfinished entries come first: they are the newest.
QByteArray encodeIndex(const QList<AudioRecording>& unfinished,
                       const QList<AudioRecording>& recordings) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    const auto write = [&writer](const AudioRecording& recording, bool isUnfinished) {
        const QByteArray id = recording.id.toUtf8();
        writer.StartObject();
        writer.Key("id");
        writer.String(id.constData(), rapidjson::SizeType(id.size()));
        writer.Key("createdAt");
        writer.Int64(recording.createdAt);
        writer.Key("durationMs");
        writer.Int64(recording.durationMs);
        if (isUnfinished) {
            writer.Key(kUnfinishedKey.data(), rapidjson::SizeType(kUnfinishedKey.size()));
            writer.Bool(true);
        }
        writer.EndObject();
    };
    for (const AudioRecording& recording : unfinished) {
        write(recording, true);
    }
    for (const AudioRecording& recording : recordings) {
        write(recording, false);
    }
    writer.EndArray();
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// A lock held by whoever records into "<id>.m4a", so that nobody else takes the file for the
// remains of a crash. Held locks are told apart from those a dead process left by the process
// id, never by age: a recording may run for hours.
std::unique_ptr<QLockFile> recordingLock(const QString& folder, const QString& id) {
    auto lock = std::make_unique<QLockFile>(folder + u'/' + id + QLatin1StringView(".lock"));
    lock->setStaleLockTime(0);
    return lock;
}

std::int64_t createdAtOf(const QString& id, const Clock& clock) {
    bool ok = false;
    const std::int64_t createdAt = id.toLongLong(&ok);
    return ok ? createdAt : clock.nowMicros() / 1000;
}

// True once the recorder has stopped (or failed), false when `limit` passes first.
QCoro::Task<bool> waitForStop(AudioRecorder& recorder, TimerSource& timers,
                              std::chrono::milliseconds limit) {
    if (recorder.stopped() || recorder.failed()) {
        co_return true;
    }
    struct State : detail::Awaited {
        bool timedOut = false;
    };
    auto state = std::make_shared<State>();
    // Queued, so that whoever resumes here may release the recorder: never from inside its
    // own signal.
    const QMetaObject::Connection connection = QObject::connect(
        &recorder, &AudioRecorder::changed, &recorder,
        [&recorder, state] {
            if (!state->done && (recorder.stopped() || recorder.failed())) {
                state->finish();
            }
        },
        Qt::QueuedConnection);
    TimerHandle timer = timers.schedule(limit, [weak = std::weak_ptr<State>(state)] {
        if (const std::shared_ptr<State> s = weak.lock(); s && !s->done) {
            s->timedOut = true;
            s->finish();
        }
    });
    detail::AwaitFinish finished{state};
    co_await finished;
    QObject::disconnect(connection);
    co_return !state->timedOut;
}

}  // namespace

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

RecordingsController::RecordingsController(QString boardId, RecordingsEnvironment environment,
                                           QObject* parent)
    : Notifier(parent),
      boardId_(std::move(boardId)),
      env_(std::move(environment)),
      life_(env_.servicesLife ? LifeToken(*env_.servicesLife) : LifeToken()) {
    Q_ASSERT_X(env_.clock && env_.timers && env_.audioRoot, "RecordingsController",
               "needs a clock, timers and the audio root");
}

RecordingsController::~RecordingsController() {
    life_.end();
}

const AudioRecording* RecordingsController::findRecording(const QString& id) const {
    for (const AudioRecording& recording : recordings_) {
        if (recording.id == id) {
            return &recording;
        }
    }
    return nullptr;
}

std::int64_t RecordingsController::elapsedMillis() const {
    return recording() && recorder_ ? recorder_->positionMs() : 0;
}

QString RecordingsController::folder(bool create) {
    if (folder_.isEmpty()) {
        try {
            const QString root = env_.audioRoot();
            if (root.isEmpty()) {
                return {};
            }
            folder_ = root + u'/' + audioFolderName(boardId_);
        } catch (...) {
            return {};
        }
    }
    if (create && !QDir().mkpath(folder_)) {
        return {};
    }
    return folder_;
}

QString RecordingsController::fileOf(const QString& folder, const QString& id) const {
    return folder + u'/' + id + QLatin1StringView(".m4a");
}

QCoro::Task<> RecordingsController::loadRecordingsIndex() {
    const QString dir = folder(false);
    const QString indexPath = dir + u'/' + kIndexName;
    if (dir.isEmpty() || !QFileInfo::exists(indexPath)) {
        co_return;
    }
    bool damaged = false;
    QJsonArray entries;
    try {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(readFileBytes(indexPath), &error);
        damaged = error.error != QJsonParseError::NoError || !document.isArray();
        entries = document.array();
    } catch (const FileError&) {
        damaged = true;
    }
    QList<AudioRecording> kept;
    QList<AudioRecording> unfinished;
    QSet<QString> listed;
    for (const QJsonValue& value : entries) {
        const std::optional<IndexEntry> entry = parseEntry(value);
        if (!entry) {
            damaged = true;
            continue;
        }
        const AudioRecording& recording = entry->recording;
        if (entry->unfinished) {
            unfinished.append(recording);
        } else if (!listed.contains(recording.id) && QFileInfo::exists(fileOf(dir, recording.id))) {
            listed.insert(recording.id);
            kept.append(recording);
        }
    }
    // A recording whose stop never came (the app was killed or the power went): what its file
    // holds up to the last whole fragment is the recording.
    bool recovered = false;
    QList<AudioRecording> recordingElsewhere;
    for (const AudioRecording& recording : unfinished) {
        if (listed.contains(recording.id)) {
            recovered = true;  // its stop came after all; the entry goes
            continue;
        }
        listed.insert(recording.id);
        const std::unique_ptr<QLockFile> lock = recordingLock(dir, recording.id);
        if (!lock->tryLock(0)) {
            // Still recording, in another window or process: its stop completes the entry.
            recordingElsewhere.append(recording);
            continue;
        }
        recovered = true;
        const QString file = fileOf(dir, recording.id);
        const std::optional<std::int64_t> duration =
            QFileInfo::exists(file) ? repairMp4Fragments(file) : std::nullopt;
        if (duration && *duration > 0) {
            kept.append(AudioRecording{recording.id, recording.createdAt, *duration});
        }
    }
    recordingElsewhere_ = std::move(recordingElsewhere);
    bool rewrite = recovered;
    if (damaged) {
        // The damaged index stays beside the new one, and every recording in the folder is
        // listed again, so that the next write of the index loses none of them.
        const QString copy =
            dir + QStringLiteral("/index-damaged-%1.json").arg(env_.clock->nowMicros() / 1000);
        rewrite = QFile::copy(indexPath, copy);
        const QStringList files =
            QDir(dir).entryList({QStringLiteral("*.m4a")}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            const QString id = file.chopped(4);
            if (validId(id) && !listed.contains(id)) {
                listed.insert(id);
                kept.append(AudioRecording{id, id.toLongLong(), 0});
            }
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    recordings_ = std::move(kept);
    if (rewrite) {
        writeIndex();
    }
    notify();
}

bool RecordingsController::hasMicrophone() const {
    return env_.backend && env_.backend->hasMicrophone();
}

bool RecordingsController::ensureRecorder() {
    // Without a microphone nothing is created: the backends crash or hang recording from none.
    if (!env_.backend || !env_.backend->hasMicrophone() || !env_.backend->encodesAac()) {
        return false;
    }
    if (!recorder_) {
        recorder_ = env_.backend->createRecorder();
        connect(recorder_.get(), &AudioRecorder::durationChanged, this,
                &RecordingsController::onRecorderDuration);
    }
    return true;
}

void RecordingsController::prepareRecording() {
    if (disposed() || prepared_) {
        return;
    }
    if (ensureRecorder()) {
        prepared_ = true;
        recorder_->prepare();
    }
}

void RecordingsController::releasePreparedRecording() {
    prepared_ = false;
    if (!recording() && !stopping()) {
        releaseRecorder();
    }
}

bool RecordingsController::startRecording() {
    if (disposed() || recording() || stopping()) {
        return false;
    }
    stopPlayback();
    const auto fail = [this] {
        recordingId_.reset();
        if (!prepared_) {
            releaseRecorder();
        }
        notify();
        return false;
    };
    if (!ensureRecorder()) {
        return fail();
    }
    const QString dir = folder(true);
    if (dir.isEmpty()) {
        return fail();
    }
    // Two recordings started within one millisecond still get files of their own.
    std::int64_t stamp = env_.clock->nowMicros() / 1000;
    while (findRecording(QString::number(stamp)) ||
           QFileInfo::exists(fileOf(dir, QString::number(stamp)))) {
        ++stamp;
    }
    const QString id = QString::number(stamp);
    // Taken before the file exists, so that no load takes it for a crashed recording.
    std::unique_ptr<QLockFile> lock = recordingLock(dir, id);
    lock->tryLock(0);
    for (const AudioSettings& settings : kSettings) {
        if (recorder_->start(fileOf(dir, id), settings)) {
            heardAudio_ = false;
            silent_ = false;
            recordingId_ = id;
            // Listed in the index from the start: after a crash the next load finds it.
            lock_ = std::move(lock);
            unfinished_ = AudioRecording{id, createdAtOf(id, *env_.clock), 0};
            writeIndex();
            silenceTimer_ = env_.timers->schedule(kFirstAudioLimit, [this] {
                if (recording() && !heardAudio_) {
                    silent_ = true;
                    notify();
                }
            });
            notify();
            return true;
        }
    }
    return fail();
}

void RecordingsController::onRecorderDuration(std::int64_t) {
    if (recording() && !heardAudio_) {
        heardAudio_ = true;
        silent_ = false;
        silenceTimer_.cancel();
        notify();
    }
}

QCoro::Task<> RecordingsController::stopRecording() {
    if (!recording()) {
        co_return;
    }
    const QString id = *recordingId_;
    // A recorder that never reported audio made no recording, whatever its file holds.
    const bool heardAudio = heardAudio_;
    silenceTimer_.cancel();
    silent_ = false;
    recordingId_.reset();
    // Counted before the notification, so that listeners see the file is being finished.
    ++stopsRunning_;
    notify();

    const LifeWatch alive = life_.watch();
    recorder_->stop();
    const bool stopped = co_await waitForStop(*recorder_, *env_.timers, kStopLimit);
    if (!alive) {
        co_return;
    }
    // A recorder that failed to stop leaves its file unlisted, where it is.
    const bool finished = stopped && !recorder_->failed();
    // What the file holds, now that the recorder has taken in the last of it.
    const std::int64_t duration = recorder_->positionMs();
    const bool kept = finished && heardAudio && keepRecording(id, duration);
    // The entry written at the start is now complete, or goes with the recording.
    unfinished_.reset();
    writeIndex();
    lock_.reset();
    --stopsRunning_;
    // A recorder stuck in its stop is not used again.
    if (!prepared_ || !stopped) {
        releaseRecorder();
    }
    if (prepared_ && !disposed() && ensureRecorder()) {
        recorder_->prepare();
    }
    Q_EMIT stopFinished();
    if (!kept) {
        Q_EMIT recordingLost(id, heardAudio ? Loss::NotSaved : Loss::NoAudio);
    }
    notify();
}

bool RecordingsController::keepRecording(const QString& id, std::int64_t durationMs) {
    const QString dir = folder(false);
    if (dir.isEmpty()) {
        return false;
    }
    const QString target = fileOf(dir, id);
    // Qt may have written elsewhere (".m4a.mp4"); the file is named by the id.
    const QString actual = recorder_->actualPath();
    if (!actual.isEmpty() && QFileInfo(actual) != QFileInfo(target) && QFileInfo::exists(actual)) {
        std::error_code error;
        std::filesystem::rename(toFsPath(actual), toFsPath(target), error);
    }
    const QFileInfo file(target);
    if (!file.exists() || file.size() <= 0) {
        return false;
    }
    recordings_.prepend(AudioRecording{id, createdAtOf(id, *env_.clock), durationMs});
    return true;
}

void RecordingsController::writeIndex() {
    const QString dir = folder(true);
    if (dir.isEmpty()) {
        return;
    }
    try {
        QList<AudioRecording> unfinished = recordingElsewhere_;
        if (unfinished_) {
            unfinished.prepend(*unfinished_);
        }
        writeFileAtomic(dir + u'/' + kIndexName, encodeIndex(unfinished, recordings_));
    } catch (const std::exception&) {
        // The list stays as it is; the next change writes it again.
    }
}

bool RecordingsController::ensurePlayer() {
    if (player_) {
        return true;
    }
    if (!env_.backend) {
        return false;
    }
    player_ = env_.backend->createPlayer();
    AudioPlayer* player = player_.get();
    connect(player, &AudioPlayer::playingChanged, this, [this](bool playing) {
        if (playing_ != playing) {
            playing_ = playing;
            notify();
        }
    });
    connect(player, &AudioPlayer::completed, this, [this] {
        playing_ = false;
        notify();
    });
    connect(player, &AudioPlayer::positionChanged, this, [this](std::int64_t ms) {
        positionMs_ = ms;
        notify();
    });
    connect(player, &AudioPlayer::durationChanged, this, &RecordingsController::onPlayerDuration);
    connect(player, &AudioPlayer::failed, this, [this] { notify(); });
    return true;
}

// A recording found in the folder without an index entry has no duration until the player
// tells it.
void RecordingsController::onPlayerDuration(std::int64_t ms) {
    if (!playingId_ || ms <= 0) {
        return;
    }
    for (AudioRecording& recording : recordings_) {
        if (recording.id == *playingId_ && recording.durationMs == 0) {
            recording.durationMs = ms;
            writeIndex();
            notify();
            return;
        }
    }
}

void RecordingsController::playRecording(const QString& id, std::optional<std::int64_t> fromMs) {
    if (disposed() || recording() || !findRecording(id) || !ensurePlayer()) {
        return;
    }
    if (playingId_ != id) {
        player_->load(fileOf(folder(false), id));
        playingId_ = id;
        positionMs_ = 0;
        notify();
    }
    if (fromMs) {
        seekRecording(*fromMs);
    }
    player_->play();
}

void RecordingsController::seekRecording(std::int64_t ms) {
    if (!player_ || !playingId_) {
        return;
    }
    std::int64_t target = std::max<std::int64_t>(ms, 0);
    if (const AudioRecording* loaded = findRecording(*playingId_);
        loaded && loaded->durationMs >= 1) {
        target = std::min(target, loaded->durationMs);
    }
    player_->seek(target);
    positionMs_ = target;
    notify();
}

void RecordingsController::togglePlayPause() {
    if (!player_ || !playingId_) {
        return;
    }
    if (playing_) {
        player_->pause();
    } else {
        player_->play();
    }
}

void RecordingsController::stopPlayback() {
    if (player_) {
        player_->stop();
    }
    playing_ = false;
    playingId_.reset();
    positionMs_ = 0;
}

void RecordingsController::stopPlaybackAndNotify() {
    stopPlayback();
    notify();
}

void RecordingsController::deleteRecording(const QString& id) {
    if (!findRecording(id)) {
        return;
    }
    if (playingId_ == id) {
        stopPlayback();
    }
    if (const QString dir = folder(false); !dir.isEmpty()) {
        QFile::remove(fileOf(dir, id));
    }
    recordings_.removeIf([&id](const AudioRecording& r) { return r.id == id; });
    writeIndex();
    notify();
}

QCoro::Task<> RecordingsController::disposeRecordings() {
    const LifeWatch alive = life_.watch();
    if (recording()) {
        co_await stopRecording();
        if (!alive) {
            co_return;
        }
    }
    // A stop started elsewhere (the audio flag turning off) finishes its file first.
    while (stopping()) {
        co_await qCoro(this, &RecordingsController::stopFinished);
    }
    dispose();
    // Released from the event loop: this may run inside one of their own signals.
    if (player_) {
        player_->disconnect(this);
        player_->stop();
        player_.release()->deleteLater();
    }
    releaseRecorder();
}

void RecordingsController::releaseRecorder() {
    if (recorder_) {
        recorder_->disconnect(this);
        recorder_.release()->deleteLater();
    }
}

}  // namespace velnor
