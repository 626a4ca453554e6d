#include "platform/audio_capture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <array>

namespace velnor {

namespace {

constexpr int kFragmentMs = 1000;

constexpr std::array<const char*, 5> kElements = {"appsrc", "audioconvert", "voaacenc", "mp4mux",
                                                  "filesink"};

bool gstReady() {
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    return ready;
}

class CaptureRecorder final : public AudioRecorder {
public:
    ~CaptureRecorder() override {
        // Joins the pipeline's threads first, so that no bus message is on its way to us.
        dropPipeline();
        closeSource();
    }

    void prepare() override {
        prepared_ = true;
        if (!source_) {
            openSource(kPrepared);
        }
        // Loads the encoder's plugins now rather than at the first start.
        for (const char* name : kElements) {
            if (GstElement* element = gst_element_factory_make(name, nullptr)) {
                gst_object_unref(element);
            }
        }
    }

    bool start(const QString& path, const AudioSettings& settings) override {
        if (pipeline_ || settings.sampleRate <= 0 || settings.channels <= 0 || !gstReady()) {
            return false;
        }
        if (source_ && (format_.sampleRate() != settings.sampleRate ||
                        format_.channelCount() != settings.channels)) {
            closeSource();
        }
        if (!source_ && !openSource(settings)) {
            return false;
        }
        if (!buildPipeline(path, settings)) {
            return false;
        }
        // What was heard before the start is not part of the recording.
        io_->readAll();
        pending_.clear();
        frames_ = 0;
        failed_ = false;
        recording_ = true;
        path_ = path;
        return true;
    }

    void stop() override {
        if (!recording_) {
            return;
        }
        readAudio();
        recording_ = false;
        if (!prepared_) {
            closeSource();
        }
        // The muxer writes the file's length and index at the end of the stream; the bus
        // says when.
        gst_app_src_end_of_stream(GST_APP_SRC(appsrc_));
    }

    bool stopped() const override { return pipeline_ == nullptr; }
    bool failed() const override { return failed_; }
    QString actualPath() const override { return path_; }
    std::int64_t positionMs() const override {
        const int rate = format_.sampleRate();
        return rate > 0 ? frames_ * 1000 / rate : 0;
    }

private:
    static constexpr AudioSettings kPrepared{96'000, 44'100, 1};

    bool openSource(const AudioSettings& settings) {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        QAudioFormat format;
        format.setSampleRate(settings.sampleRate);
        format.setChannelCount(settings.channels);
        format.setSampleFormat(QAudioFormat::Int16);
        if (device.isNull() || !device.isFormatSupported(format)) {
            return false;
        }
        // Qt's own buffer size: the audio then comes in small pieces, so the position a stroke
        // takes is close to its moment (a buffer of 2 s came as 2 s pieces). The server keeps
        // what a busy UI thread reads late.
        source_ = std::make_unique<QAudioSource>(device, format);
        io_ = source_->start();
        if (!io_) {
            source_.reset();
            return false;
        }
        format_ = format;
        connect(io_, &QIODevice::readyRead, this, &CaptureRecorder::readAudio);
        return true;
    }

    void closeSource() {
        if (source_) {
            source_->stop();
            source_.reset();
            io_ = nullptr;
        }
    }

    bool buildPipeline(const QString& path, const AudioSettings& settings) {
        GstElement* pipeline = gst_pipeline_new(nullptr);
        std::array<GstElement*, kElements.size()> elements{};
        bool made = true;
        for (std::size_t i = 0; i < kElements.size(); ++i) {
            elements[i] = gst_element_factory_make(kElements[i], nullptr);
            made = made && elements[i];
        }
        if (!made) {
            for (GstElement* element : elements) {
                if (element) {
                    gst_object_unref(element);
                }
            }
            gst_object_unref(pipeline);
            return false;
        }
        auto [src, convert, encoder, muxer, sink] = elements;
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE",
                                            "layout", G_TYPE_STRING, "interleaved", "rate",
                                            G_TYPE_INT, settings.sampleRate, "channels", G_TYPE_INT,
                                            settings.channels, nullptr);
        g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "max-bytes",
                     guint64(0), nullptr);
        gst_caps_unref(caps);
        g_object_set(encoder, "bitrate", settings.bitRate, nullptr);
        // A fragment a second, each written through to the disk at once: a crash or a power
        // loss then costs the last second or two, not the file's index and with it the whole
        // recording. A normal stop still gives the file its length and index at the end.
        g_object_set(muxer, "fragment-duration", guint(kFragmentMs), nullptr);
        g_object_set(sink, "location", QFile::encodeName(path).constData(), "buffer-mode", 2,
                     "o-sync", TRUE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), src, convert, encoder, muxer, sink, nullptr);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_sync_handler(bus, &CaptureRecorder::onBusMessage, this, nullptr);
        gst_object_unref(bus);
        pipeline_ = pipeline;
        appsrc_ = src;
        if (!gst_element_link_many(src, convert, encoder, muxer, sink, nullptr) ||
            gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            dropPipeline();
            return false;
        }
        return true;
    }

    void dropPipeline() {
        if (!pipeline_) {
            return;
        }
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
        appsrc_ = nullptr;
    }

    void readAudio() {
        if (!io_) {
            return;
        }
        const QByteArray data = io_->readAll();
        if (!recording_ || data.isEmpty()) {
            return;
        }
        pending_ += data;
        const int frameBytes = format_.bytesPerFrame();
        const qsizetype whole = pending_.size() / frameBytes * frameBytes;
        if (whole == 0) {
            return;
        }
        const std::int64_t frames = whole / frameBytes;
        const int rate = format_.sampleRate();
        GstBuffer* buffer = gst_buffer_new_memdup(pending_.constData(), gsize(whole));
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(guint64(frames_), GST_SECOND, guint64(rate));
        GST_BUFFER_DURATION(buffer) =
            gst_util_uint64_scale(guint64(frames), GST_SECOND, guint64(rate));
        pending_.remove(0, whole);
        frames_ += frames;
        gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer);
        Q_EMIT durationChanged(positionMs());
    }

    // On a pipeline thread: the end of the stream or an error is handed to the UI thread.
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer self) {
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
            auto* recorder = static_cast<CaptureRecorder*>(self);
            const bool error = type == GST_MESSAGE_ERROR;
            QMetaObject::invokeMethod(
                recorder, [recorder, error] { recorder->finish(error); }, Qt::QueuedConnection);
        }
        return GST_BUS_DROP;
    }

    void finish(bool error) {
        if (!pipeline_) {
            return;
        }
        dropPipeline();
        if (recording_) {
            // An error ended the recording before its stop.
            recording_ = false;
            if (!prepared_) {
                closeSource();
            }
        }
        failed_ = failed_ || error;
        Q_EMIT changed();
    }

    std::unique_ptr<QAudioSource> source_;
    QIODevice* io_ = nullptr;
    QAudioFormat format_;
    GstElement* pipeline_ = nullptr;
    GstElement* appsrc_ = nullptr;
    QByteArray pending_;
    std::int64_t frames_ = 0;
    QString path_;
    bool prepared_ = false;
    bool recording_ = false;
    bool failed_ = false;
};

}  // namespace

bool captureEncodesAac() {
    if (!gstReady()) {
        return false;
    }
    for (const char* name : kElements) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) {
            return false;
        }
        gst_object_unref(factory);
    }
    return true;
}

std::unique_ptr<AudioRecorder> createCaptureRecorder() {
    return std::make_unique<CaptureRecorder>();
}

}  // namespace velnor
