#pragma once

// An audio backend that does what the test tells it: which settings it refuses, how a
// stop ends and what file it leaves, and the player's events, sent by hand.
#include "platform/audio.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

namespace velnor::test {

struct AudioScript {
    bool microphone = true;
    bool aac = true;
    // Channel counts whose settings the recorder refuses.
    QList<int> refusedChannels;
    // What a stop writes, at the path plus `writtenSuffix`.
    QByteArray fileBytes = QByteArrayLiteral("m4a audio");
    QString writtenSuffix;
    bool stopFails = false;
    // Whether the test sends the recorder's duration reports, as audio arriving does.
    bool reportsAudio = true;
    // When false, the stop finishes only at finishStop().
    bool stopsAtOnce = true;
};

class ScriptedRecorder final : public AudioRecorder {
public:
    // The position follows the duration reports the test sends, as the file's audio does.
    explicit ScriptedRecorder(const AudioScript& script) : script_(script) {
        connect(this, &AudioRecorder::durationChanged, this,
                [this](std::int64_t ms) { position_ = ms; });
    }

    void prepare() override { ++prepareCalls; }

    bool start(const QString& path, const AudioSettings& settings) override {
        starts.append(settings);
        if (script_.refusedChannels.contains(settings.channels)) {
            return false;
        }
        path_ = path + script_.writtenSuffix;
        position_ = 0;
        stopped_ = false;
        failed_ = false;
        return true;
    }
    void stop() override {
        ++stopCalls;
        if (script_.stopsAtOnce) {
            finishStop();
        }
    }
    // Writes the file, even for a failing stop: what a recorder leaves must stay.
    void finishStop() {
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(script_.fileBytes);
        }
        failed_ = script_.stopFails;
        stopped_ = true;
        Q_EMIT changed();
    }
    bool stopped() const override { return stopped_; }
    bool failed() const override { return failed_; }
    QString actualPath() const override { return path_; }
    std::int64_t positionMs() const override { return position_; }

    QList<AudioSettings> starts;
    int stopCalls = 0;
    int prepareCalls = 0;

private:
    const AudioScript& script_;
    QString path_;
    std::int64_t position_ = 0;
    bool stopped_ = true;
    bool failed_ = false;
};

class ScriptedPlayer final : public AudioPlayer {
public:
    void load(const QString& path) override { calls.append(QStringLiteral("load ") + path); }
    void play() override { calls.append(QStringLiteral("play")); }
    void pause() override { calls.append(QStringLiteral("pause")); }
    void stop() override { calls.append(QStringLiteral("stop")); }
    void seek(std::int64_t ms) override { calls.append(QStringLiteral("seek %1").arg(ms)); }

    QStringList calls;
};

class ScriptedAudio final : public AudioBackend {
public:
    bool hasMicrophone() override { return script.microphone; }
    bool encodesAac() override { return script.aac; }
    std::unique_ptr<AudioRecorder> createRecorder() override {
        auto recorder = std::make_unique<ScriptedRecorder>(script);
        recorder_ = recorder.get();
        ++recordersCreated;
        return recorder;
    }
    std::unique_ptr<AudioPlayer> createPlayer() override {
        auto player = std::make_unique<ScriptedPlayer>();
        player_ = player.get();
        return player;
    }

    // The last ones created; valid while their controller holds them.
    ScriptedRecorder* recorder() const { return recorder_; }
    ScriptedPlayer* player() const { return player_; }

    AudioScript script;
    int recordersCreated = 0;

private:
    ScriptedRecorder* recorder_ = nullptr;
    ScriptedPlayer* player_ = nullptr;
};

}  // namespace velnor::test
