#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace velnor {

// What a recording is asked for. Automatic gain control, echo cancellation, noise
// suppression and pausing on an audio interruption are meant to be off / on, but Qt 6.4
// offers no setting for any of them, so they are left to the platform.
struct AudioSettings {
    int bitRate = 0;  // bit/s
    int sampleRate = 0;
    int channels = 0;
};

// Records from the microphone: AAC in an MPEG-4 audio container, one file per start; once
// stopped() holds it may start again. Stopping is asynchronous: stop() returns at once and
// changed() follows once stopped() holds. UI thread.
class AudioRecorder : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the microphone ahead of a start, so that the start captures from its first
    // moment; what is heard before it is dropped. The microphone stays open until the
    // recorder goes. A recorder that cannot open it early opens it at the start.
    virtual void prepare() {}
    // Starts recording into `path`; false when the recorder refuses these settings.
    virtual bool start(const QString& path, const AudioSettings& settings) = 0;
    virtual void stop() = 0;
    virtual bool stopped() const = 0;
    // Whether the recorder reported an error since the last start.
    virtual bool failed() const = 0;
    // The file the recorder wrote, which may not be the path it was given.
    virtual QString actualPath() const = 0;
    // How much audio the running recording has captured, in ms: 0 until its first audio.
    virtual std::int64_t positionMs() const = 0;

Q_SIGNALS:
    // The state or the error changed.
    void changed();
    // The captured audio grew to `ms`.
    void durationChanged(std::int64_t ms);
};

// Plays one file at a time and keeps it loaded after the end. UI thread.
class AudioPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void load(const QString& path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seek(std::int64_t ms) = 0;

Q_SIGNALS:
    void playingChanged(bool playing);
    void positionChanged(std::int64_t ms);
    void durationChanged(std::int64_t ms);
    // The end of the file was reached.
    void completed();
    void failed();
};

// Where recorders and players come from. The queries may be asked at any time and open
// nothing; a recorder is only created once a microphone is there, because the backends crash
// or hang when recording without one. UI thread.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual bool hasMicrophone() = 0;
    // Whether the backend has an AAC encoder for MPEG-4 audio. Without one, gstreamer takes
    // AAC without complaint and writes MP3 or an empty file.
    virtual bool encodesAac() = 0;
    virtual std::unique_ptr<AudioRecorder> createRecorder() = 0;
    virtual std::unique_ptr<AudioPlayer> createPlayer() = 0;
};

// The Qt Multimedia backend; lives for the whole process.
AudioBackend& qtAudioBackend();

// Picks Qt's media backend before the application object exists: gstreamer on Linux (the
// ffmpeg one is a preview in Qt 6.4 and lost most of a recording once), unless the user
// chose one. Elsewhere Qt's platform backend stays.
void chooseMediaBackend();

}  // namespace velnor
