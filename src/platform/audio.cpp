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
                    Q_EMIT playingChanged(state == QMediaPlayer::PlayingState);
                });
        connect(&player_, &QMediaPlayer::positionChanged, this,
                [this](qint64 ms) { Q_EMIT positionChanged(ms); });
        connect(&player_, &QMediaPlayer::durationChanged, this,
                [this](qint64 ms) { Q_EMIT durationChanged(ms); });
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus status) {
                    if (status == QMediaPlayer::EndOfMedia) {
                        Q_EMIT completed();
                    }
                });
        connect(&player_, &QMediaPlayer::errorOccurred, this, &AudioPlayer::failed);
    }

    void load(const QString& path) override { player_.setSource(QUrl::fromLocalFile(path)); }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void stop() override { player_.stop(); }
    void seek(std::int64_t ms) override { player_.setPosition(ms); }

private:
    QAudioOutput output_;
    QMediaPlayer player_;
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
