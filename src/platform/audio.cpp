#include "platform/audio.h"

#ifdef VELNOR_GST_RECORDER
#include "platform/audio_capture.h"
#endif

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QUrl>

#include <optional>
#include <utility>

namespace velnor {

namespace {

// Qt's own recorder, where the program has no capture pipeline of its own. Each start gets
// a new capture session: measured with gstreamer, a second recording through one session got
// no audio.
class QtAudioRecorder final : public AudioRecorder {
public:
    bool start(const QString& path, const AudioSettings& settings) override {
        if (!stopped()) {
            return false;
        }
        failed_ = false;
        position_ = 0;
        session_ = std::make_unique<Session>();
        QMediaRecorder& recorder = session_->recorder;
        connect(&recorder, &QMediaRecorder::recorderStateChanged, this, &AudioRecorder::changed);
        connect(&recorder, &QMediaRecorder::errorOccurred, this, [this] {
            failed_ = true;
            Q_EMIT changed();
        });
        connect(&recorder, &QMediaRecorder::durationChanged, this, [this](qint64 ms) {
            position_ = ms;
            Q_EMIT durationChanged(ms);
        });
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        recorder.setMediaFormat(format);
        recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
        recorder.setAudioBitRate(settings.bitRate);
        recorder.setAudioSampleRate(settings.sampleRate);
        recorder.setAudioChannelCount(settings.channels);
        recorder.setOutputLocation(QUrl::fromLocalFile(path));
        recorder.record();
        return !failed();
    }
    void stop() override {
        if (session_) {
            session_->recorder.stop();
        }
    }
    bool stopped() const override {
        return !session_ || session_->recorder.recorderState() == QMediaRecorder::StoppedState;
    }
    bool failed() const override {
        return failed_ || (session_ && session_->recorder.error() != QMediaRecorder::NoError);
    }
    QString actualPath() const override {
        return session_ ? session_->recorder.actualLocation().toLocalFile() : QString();
    }
    std::int64_t positionMs() const override { return position_; }

private:
    struct Session {
        Session() : input(QMediaDevices::defaultAudioInput()) {
            session.setAudioInput(&input);
            session.setRecorder(&recorder);
        }
        QMediaCaptureSession session;
        QAudioInput input;
        QMediaRecorder recorder;
    };

    std::unique_ptr<Session> session_;
    std::int64_t position_ = 0;
    bool failed_ = false;
};

class QtAudioPlayer final : public AudioPlayer {
public:
    QtAudioPlayer() {
        player_.setAudioOutput(&output_);
        // The output keeps the device it was made with: after the device list changed, a
        // player made without one, or with one since gone, would stay "playing" with its
        // position frozen and no sound.
        connect(&devices_, &QMediaDevices::audioOutputsChanged, this,
                &QtAudioPlayer::followDefaultOutput);
        connect(&player_, &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState state) {
                    // A pause that waits for a seek is not the user's.
                    if (!pendingSeek_) {
                        Q_EMIT playingChanged(state == QMediaPlayer::PlayingState);
                    }
                });
        connect(&player_, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
            if (!pendingSeek_) {
                Q_EMIT positionChanged(ms);
            }
        });
        connect(&player_, &QMediaPlayer::durationChanged, this,
                [this](qint64 ms) { Q_EMIT durationChanged(ms); });
        connect(&player_, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
            if (seekable) {
                applyPendingSeek();
            }
        });
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus status) {
                    if (status == QMediaPlayer::EndOfMedia) {
                        Q_EMIT completed();
                    } else if (status == QMediaPlayer::BufferedMedia && !player_.isSeekable() &&
                               pendingSeek_) {
                        // Never seekable: it plays from the start rather than not at all.
                        pendingSeek_.reset();
                        if (std::exchange(playAfterSeek_, false)) {
                            player_.play();
                        }
                    }
                });
        connect(&player_, &QMediaPlayer::errorOccurred, this, [this] {
            pendingSeek_.reset();
            Q_EMIT failed();
        });
    }

    void load(const QString& path) override {
        pendingSeek_.reset();
        player_.setSource(QUrl::fromLocalFile(path));
    }
    void play() override {
        if (pendingSeek_) {
            playAfterSeek_ = true;
        } else {
            player_.play();
        }
    }
    void pause() override {
        playAfterSeek_ = false;
        player_.pause();
    }
    void stop() override {
        pendingSeek_.reset();
        playAfterSeek_ = false;
        player_.stop();
    }
    // Measured with gstreamer: a position set before the file has become seekable is
    // dropped, and playback starts at 0. The file is paused (prerolled) until it is.
    void seek(std::int64_t ms) override {
        if (player_.isSeekable()) {
            player_.setPosition(ms);
            return;
        }
        if (!pendingSeek_) {
            playAfterSeek_ = player_.playbackState() == QMediaPlayer::PlayingState;
        }
        pendingSeek_ = ms;
        player_.pause();
    }

private:
    void followDefaultOutput() {
        const QAudioDevice wanted = QMediaDevices::defaultAudioOutput();
        if (output_.device() == wanted) {
            return;
        }
        const bool wasPlaying =
            player_.playbackState() == QMediaPlayer::PlayingState || playAfterSeek_;
        const std::int64_t at = pendingSeek_.value_or(player_.position());
        const QUrl source = player_.source();
        output_.setDevice(wanted);
        if (source.isEmpty()) {
            return;
        }
        // The playing pipeline keeps its old sink: load the file again and go on from where
        // it was.
        pendingSeek_.reset();
        playAfterSeek_ = false;
        player_.stop();
        player_.setSource(QUrl());
        player_.setSource(source);
        seek(at);
        if (wasPlaying) {
            play();
        }
    }

    void applyPendingSeek() {
        if (!pendingSeek_) {
            return;
        }
        player_.setPosition(*std::exchange(pendingSeek_, std::nullopt));
        if (std::exchange(playAfterSeek_, false)) {
            player_.play();
        } else {
            Q_EMIT playingChanged(false);
        }
    }

    QMediaDevices devices_;
    QAudioOutput output_;
    QMediaPlayer player_;
    std::optional<std::int64_t> pendingSeek_;
    bool playAfterSeek_ = false;
};

class QtAudioBackend final : public AudioBackend {
public:
    bool hasMicrophone() override { return !QMediaDevices::defaultAudioInput().isNull(); }
    bool encodesAac() override {
#ifdef VELNOR_GST_RECORDER
        return captureEncodesAac();
#else
        return QMediaFormat(QMediaFormat::Mpeg4Audio)
            .supportedAudioCodecs(QMediaFormat::Encode)
            .contains(QMediaFormat::AudioCodec::AAC);
#endif
    }
    std::unique_ptr<AudioRecorder> createRecorder() override {
#ifdef VELNOR_GST_RECORDER
        return createCaptureRecorder();
#else
        return std::make_unique<QtAudioRecorder>();
#endif
    }
    std::unique_ptr<AudioPlayer> createPlayer() override {
        return std::make_unique<QtAudioPlayer>();
    }
};

}  // namespace

AudioBackend& qtAudioBackend() {
    static QtAudioBackend backend;
    return backend;
}

void chooseMediaBackend() {
#ifdef Q_OS_LINUX
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
#endif
}

}  // namespace velnor
