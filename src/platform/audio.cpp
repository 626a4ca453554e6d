#include "platform/audio.h"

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

class QtAudioRecorder final : public AudioRecorder {
public:
    QtAudioRecorder() : input_(QMediaDevices::defaultAudioInput()) {
        session_.setAudioInput(&input_);
        session_.setRecorder(&recorder_);
        connect(&recorder_, &QMediaRecorder::recorderStateChanged, this, &AudioRecorder::changed);
        connect(&recorder_, &QMediaRecorder::errorOccurred, this, [this] {
            failed_ = true;
            Q_EMIT changed();
        });
        connect(&recorder_, &QMediaRecorder::durationChanged, this,
                [this](qint64 ms) { Q_EMIT durationChanged(ms); });
    }

    bool start(const QString& path, const AudioSettings& settings) override {
        failed_ = false;
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        recorder_.setMediaFormat(format);
        recorder_.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
        recorder_.setAudioBitRate(settings.bitRate);
        recorder_.setAudioSampleRate(settings.sampleRate);
        recorder_.setAudioChannelCount(settings.channels);
        recorder_.setOutputLocation(QUrl::fromLocalFile(path));
        recorder_.record();
        return !failed_ && recorder_.error() == QMediaRecorder::NoError;
    }
    void stop() override { recorder_.stop(); }
    bool stopped() const override {
        return recorder_.recorderState() == QMediaRecorder::StoppedState;
    }
    bool failed() const override { return failed_ || recorder_.error() != QMediaRecorder::NoError; }
    QString actualPath() const override { return recorder_.actualLocation().toLocalFile(); }

private:
    QMediaCaptureSession session_;
    QAudioInput input_;
    QMediaRecorder recorder_;
    bool failed_ = false;
};

class QtAudioPlayer final : public AudioPlayer {
public:
    QtAudioPlayer() {
        player_.setAudioOutput(&output_);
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

    QAudioOutput output_;
    QMediaPlayer player_;
    std::optional<std::int64_t> pendingSeek_;
    bool playAfterSeek_ = false;
};

class QtAudioBackend final : public AudioBackend {
public:
    bool hasMicrophone() override { return !QMediaDevices::defaultAudioInput().isNull(); }
    bool encodesAac() override {
        return QMediaFormat(QMediaFormat::Mpeg4Audio)
            .supportedAudioCodecs(QMediaFormat::Encode)
            .contains(QMediaFormat::AudioCodec::AAC);
    }
    std::unique_ptr<AudioRecorder> createRecorder() override {
        return std::make_unique<QtAudioRecorder>();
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
