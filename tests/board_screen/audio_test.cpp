// Recording and playback through the real Qt Multimedia backend, from the private PulseAudio
// server that the main() of this executable starts. The recording itself is the only real
// time the tests spend; everything else waits on the recorder's and the player's signals.
#include "platform/audio.h"
#include "base/clock.h"
#include "base/timer.h"
#include "base/translation.h"
#include "board_screen/audio_panel.h"
#include "board_screen/board_screen.h"
#include "board_screen/board_view.h"
#include "board_screen/canvas_input.h"
#include "board_screen/recordings_controller.h"
#include "board_screen/tool_bar.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "editor/board_canvas.h"
#include "editor/board_controller.h"
#include "platform/fragmented_mp4.h"
#include "platform/secure_storage.h"
#include "store/board_cipher.h"
#include "store/json_settings_file.h"
#include "store/panel_layout_store.h"
#include "store/preferences_store.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "ui/modal_overlay.h"
#include "ui/screen_stack.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <numbers>

namespace velnor {
namespace {

using test::runSync;
using test::runUntil;

// The real backend, with every position its players report written down.
class PositionLog final : public AudioBackend {
public:
    bool hasMicrophone() override { return qtAudioBackend().hasMicrophone(); }
    bool encodesAac() override { return qtAudioBackend().encodesAac(); }
    std::unique_ptr<AudioRecorder> createRecorder() override {
        return qtAudioBackend().createRecorder();
    }
    std::unique_ptr<AudioPlayer> createPlayer() override {
        std::unique_ptr<AudioPlayer> player = qtAudioBackend().createPlayer();
        // The handlers capture this log and have no context object to end them early, so the log
        // must outlive the players it creates. The fixtures see to that by destroying controllers
        // and windows before their members go.
        QObject::connect(player.get(), &AudioPlayer::positionChanged,
                         [this](std::int64_t ms) { positions.append(ms); });
        QObject::connect(player.get(), &AudioPlayer::completed, [this] { ++completions; });
        // A player may report its length more than once, so each value is kept; the test of the
        // killed recording judges the last one.
        QObject::connect(player.get(), &AudioPlayer::durationChanged,
                         [this](std::int64_t ms) { durations.append(ms); });
        return player;
    }
    // Shared by all players of this backend and not reset between playbacks. A test that looks at
    // first() clears the list before it starts the playback it means.
    QList<std::int64_t> positions;
    QList<std::int64_t> durations;
    int completions = 0;
};

// What ffprobe finds in a finished file: an outside judgement that does not rest on the code that
// wrote the recording.
struct Probe {
    QString format;
    QStringList codecs;  // "codec_type codec_name profile" per stream
    double durationS = 0;
};

// Blocks until ffprobe ends. If it cannot start or prints no valid JSON, the parsed object is
// empty and the result keeps an empty format, no codecs and a length of 0, which the callers'
// expectations then reject.
Probe probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("format=format_name,duration:stream=codec_type,codec_name,profile"),
         QStringLiteral("-of"), QStringLiteral("json"), path});
    ffprobe.waitForFinished(30000);
    const QJsonObject o = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    Probe result;
    result.format = o["format"]["format_name"].toString();
    result.durationS = o["format"]["duration"].toString().toDouble();
    for (const QJsonValue& s : o["streams"].toArray()) {
        result.codecs.append(s["codec_type"].toString() + u' ' + s["codec_name"].toString() + u' ' +
                             s["profile"].toString());
    }
    return result;
}

// The decoded audio as mono 16-bit samples at 8 kHz.
QList<double> decode(const QString& path) {
    // Lets ffmpeg mix down to one channel, resample and write headerless samples to its standard
    // output, so no temporary file is needed. Output that is missing gives an empty list.
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
         QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"),
         QStringLiteral("-ar"), QStringLiteral("8000"), QStringLiteral("pipe:1")});
    ffmpeg.waitForFinished(30000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    QList<double> samples;
    // Two bytes make one sample; the i + 1 bound leaves out a lone last byte.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        // The low byte comes first. Going through quint8 stops a negative char from spreading its
        // sign over the high byte, and qint16 restores the sign of the whole: bytes 0x34 0xFF make
        // 0xFF34, which is -204.
        samples.append(qint16(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    }
    return samples;
}

// The power at `hz` (Goertzel), per sample.
double powerAt(const QList<double>& samples, double hz) {
    // The 8000 is the sample rate decode() asks ffmpeg for, and the two must change together. For
    // 1000 Hz the angle is a quarter of pi and k is about 1.414.
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / 8000);
    double s1 = 0, s2 = 0;
    // A two-step resonator tuned to hz: s1 and s2 hold the last two outputs, and only their final
    // values are needed for the power.
    for (double x : samples) {
        const double s = x + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The raw power of a steady tone grows with the square of the sample count, hence the two
    // divisions; a tone of amplitude A gives about A * A / 4 whatever its length. The list must
    // not be empty, which the caller asserts first.
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(samples.size()) / double(samples.size());
}

// The overall loudness, in units of 16-bit samples. An empty list counts as silence; the samples 3
// and -4 give the root of 25 / 2, about 3.5.
double rms(const QList<double>& samples) {
    double sum = 0;
    for (double x : samples) {
        sum += x * x;
    }
    return samples.isEmpty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// Gives each test the real backend behind a position log and a temporary folder of its own for the
// recordings.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from this function only, but googletest then leaves out the test
        // body. A derived SetUp has to check for the skip itself.
        if (qEnvironmentVariableIsSet("VELNOR_AUDIO_NO_SERVER")) {
            GTEST_SKIP() << "only the no-server case runs without the server";
        }
        // Fatal assertions in SetUp keep the test body from running, so a machine without the
        // source or the encoder fails here with a clear reason instead of in some later wait.
        ASSERT_TRUE(backend_.hasMicrophone()) << "the test server's source is not listed";
        ASSERT_TRUE(backend_.encodesAac()) << "voaacenc (gstreamer1.0-plugins-bad) is missing";
    }
    // The controller keeps a pointer to backend_ and a callback into this fixture, so it must be
    // gone before the fixture is; the tests hold it in a local variable.
    std::unique_ptr<RecordingsController> make() {
        return std::make_unique<RecordingsController>(
            QStringLiteral("b_real"),
            RecordingsEnvironment{&backend_, &systemClock(), &qtTimerSource(),
                                  [this] { return root_.path(); }});
    }

    // Starts a recording and waits for its first audio.
    QString startWithAudio(RecordingsController& c) {
        // Expectations rather than assertions, because a fatal assertion cannot be used in a
        // function that returns a value. After a failed start the id is empty instead of a read
        // from an empty optional.
        EXPECT_TRUE(c.startRecording());
        const QString id = c.recordingId().value_or(QString());
        runUntil([&] { return c.elapsedMillis() > 0; });
        return id;
    }

    // A child process records into its parent's folder.
    QString audioRoot() const {
        return qEnvironmentVariable("VELNOR_AUDIO_CHILD_ROOT", root_.path());
    }

    PositionLog backend_;
    QTemporaryDir root_;
};

TEST_F(AudioTest, ARecordingIsAnAacFileOfTheToneThatPlaysFromAnyTime) {
    auto c = make();
    const QString id = startWithAudio(*c);
    // Two seconds give about 16000 samples at 8 kHz, well over the 8000 asserted below, and leave
    // audio after the seek to 1500 ms.
    runUntil([&] { return c->elapsedMillis() >= 2000; });
    runSync(c->stopRecording());
    ASSERT_EQ(c->recordings().size(), 1);
    const AudioRecording recording = c->recordings()[0];
    EXPECT_EQ(recording.id, id);

    const QString folder = root_.path() + QStringLiteral("/b_real");
    const QString file = folder + u'/' + id + QStringLiteral(".m4a");
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_TRUE(files.contains(id + QStringLiteral(".m4a"))) << files.join(u' ').toStdString();
    // Only the .m4a may remain in the folder once the recording has stopped.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.mp4")}).isEmpty())
        << files.join(u' ').toStdString();
    const Probe p = probe(file);
    // ffprobe names a family of formats separated by commas, so the name is searched for and not
    // compared whole.
    EXPECT_TRUE(p.format.contains(QStringLiteral("mp4"))) << p.format.toStdString();
    // Comparing the whole list also proves that the file has a single stream.
    EXPECT_EQ(p.codecs, QStringList({QStringLiteral("audio aac LC")}));
    // The stopwatch counts from the first audio. Measured over six runs: within 9 ms of the
    // file's length; the margin leaves room for a loaded machine.
    const double fileMs = p.durationS * 1000;
    EXPECT_NEAR(double(recording.durationMs), fileMs, 150)
        << "stopwatch " << recording.durationMs << " ms, file " << fileMs << " ms";

    const QList<double> samples = decode(file);
    ASSERT_GT(samples.size(), 8000);
    EXPECT_GT(rms(samples), 1000) << "silence is 0";
    // The recorded source must be a clean 440 Hz tone: the power there has to be 100 times that at
    // each of the other frequencies, which is ten times the amplitude. Noise or a wrong sample
    // rate would fail this.
    const double tone = powerAt(samples, 440);
    for (double other : {220.0, 330.0, 660.0, 1000.0}) {
        EXPECT_GT(tone, 100 * powerAt(samples, other)) << other << " Hz";
    }

    c->playRecording(id, 500);
    runUntil([&] { return c->playing(); });
    ASSERT_FALSE(backend_.positions.isEmpty());
    // The first reported position already lies at the requested start, so playback did not begin
    // at 0 and jump.
    EXPECT_GE(backend_.positions.first(), 500);
    c->seekRecording(1500);
    // Taken right after the seek, so positions[seeked] is the first position reported once the
    // call has returned; earlier entries may still lie before 1500.
    const qsizetype seeked = backend_.positions.size();
    runUntil([&] { return !c->playing(); });
    ASSERT_GT(backend_.positions.size(), seeked);
    EXPECT_GE(backend_.positions[seeked], 1500) << "a seek while playing";
    // Playing to the end clears playing() but leaves the recording as the current one.
    EXPECT_EQ(c->playingId(), id);
    // Waits for the controller's shutdown to finish before c and the folder are destroyed.
    runSync(c->disposeRecordings());
}

// The board screen with the real recorder, on real time: writing while recording, a seek
// tap, and closing the window while a recording runs.
// Measured with Qt's own recorder: the first audio came 1-3 s after the start, and one
// recording in four or five got none. Every recording of a row holds the audio from its start
// to its stop, and lists the length its file holds.
TEST_F(AudioTest, EveryRecordingHoldsItsAudioFromTheStartToTheStop) {
    auto c = make();
    // Called once ahead of the whole row, so the second and third recordings start without a new
    // preparation.
    c->prepareRecording();  // as the open panel does
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QElapsedTimer wall;
        ASSERT_TRUE(c->startRecording());
        // Starts once startRecording() has returned, so the time spent in that call is not
        // counted.
        wall.start();
        const QString id = *c->recordingId();
        runUntil([&] { return c->elapsedMillis() >= 1500; });
        // Wall time, including any wait before the first audio. If that wait were 1000 ms, this
        // would be about 2500 while the file held about 1500, and the check against ranMs - 500
        // below would fail.
        const qint64 ranMs = wall.elapsed();
        runSync(c->stopRecording());
        const AudioRecording* recording = c->findRecording(id);
        ASSERT_NE(recording, nullptr) << "every recording has audio";
        const Probe p = probe(root_.path() + QStringLiteral("/b_real/") + id + ".m4a");
        EXPECT_GE(p.durationS * 1000, double(ranMs) - 500) << "the audio starts with the start";
        EXPECT_NEAR(double(recording->durationMs), p.durationS * 1000, 150);
    }
}

// Adds a shown window, a screen stack and the stores a board needs, so that the tests work the
// recorder through real strokes, clicks and panels.
class AudioBoardTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that call; without this
        // check the window and cipher would be set up for a test that does not run.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        runSync(cipher_.ensureCipherReady());
        window_ = std::make_unique<QWidget>();
        stack_ = new ScreenStack(window_.get());
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack_);
        // A plain widget as the bottom screen, over which open() pushes the board.
        stack_->setRoot(new QWidget);
        window_->resize(1000, 800);
        window_->show();
    }
    void TearDown() override {
        // The order matters: the window goes first and starts closing its boards, then the closing
        // boards are waited for, then the cipher's work, and only then is the key removed. Also
        // runs after a skip or after a test that has destroyed the window itself, where reset()
        // does nothing.
        window_.reset();
        runUntil([] {
            // Objects given to deleteLater() are destroyed only when this event is delivered;
            // sending it here lets them go without returning to an outer event loop.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return closingBoardCount().value() == 0;
        });
        runSync(cipher_.idle());
        runSync(secrets_.remove(QString::fromUtf16(secure_entries::boardKey)));
    }

    // The services point at members of this fixture, so the screen has to be destroyed before
    // them; TearDown does that by way of the window. Returns once the board has loaded, so strokes
    // can be drawn at once.
    BoardScreen* open(const QString& id) {
        BoardScreenServices services;
        services.clock = &systemClock();
        services.timers = &qtTimerSource();
        services.editorSettings = &settings_;
        services.penSettings = &pen_;
        services.layout = &layout_;
        services.audioFeatureEnabled = &audioFlag_;
        services.audio = &backend_;
        services.audioRoot = [this] { return audioRoot(); };
        auto* screen = new BoardScreen(
            BoardScreenConfig{sync_, local_, id, preferences_, false, std::nullopt}, services);
        pushed_.emplace(stack_->push(screen));
        runSync(screen->untilLoaded());
        return screen;
    }
    void penStroke(BoardScreen* screen, QPointF from, QPointF to) {
        test::penStroke(screen->canvas(), from, to);
    }
    // Reads the list from disk and not from the controller, so it shows what another process or a
    // later start would find. Ids come in file order, and content that is not a JSON array gives
    // an empty list.
    QStringList indexIds(const QString& boardId) {
        QStringList ids;
        const QByteArray bytes = test::readFile(root_.path() + u'/' + boardId + "/index.json");
        for (const QJsonValue& v : QJsonDocument::fromJson(bytes).array()) {
            ids.append(v["id"].toString());
        }
        return ids;
    }

    // A child process works on its parent's boards, under the parent's key.
    SecureStorage secrets_{qEnvironmentVariableIsSet("VELNOR_AUDIO_CHILD")
                               ? qEnvironmentVariable("VELNOR_AUDIO_CHILD")
                               : test::testSecureStorageService() + QStringLiteral("-audio")};
    // The members from secrets_ to sync_ are built in this order and destroyed in reverse. Each is
    // handed references to earlier ones, cipher_ to secrets_, local_ to cipher_, sync_ to cloud_
    // and local_, so their order must stay.
    BoardCipher cipher_{secrets_, qtTimerSource(), {std::chrono::hours(1), [] { return false; }}};
    std::unique_ptr<CloudService> cloud_ = createCloudService(secrets_);
    LocalLibrary local_{cipher_};
    CloudSyncService sync_{*cloud_, local_};
    PreferencesStore preferences_;
    EditorSettings settings_;
    PenSettings pen_;
    // The screen gets a pointer to this flag, so a test switches the audio feature off and on by
    // setting it while the board is open.
    ValueNotifier<bool> audioFlag_{true};
    PanelLayoutStore layout_{
        JsonSettingsFile(QStringLiteral("Velnor"), QStringLiteral("layout_audio_test.json"))};
    std::unique_ptr<QWidget> window_;
    // Owned by window_ as its child; not to be used after window_ has been reset.
    ScreenStack* stack_ = nullptr;
    std::optional<QCoro::Task<std::optional<QVariant>>> pushed_;
};

TEST_F(AudioBoardTest, AStrokePlaysFromItsTimeAndSwitchingOffOrClosingKeepsTheRecording) {
    BoardScreen* screen = open(QStringLiteral("b_audio_real"));
    RecordingsController& recordings = screen->recordings();
    const QString id = startWithAudio(recordings);
    runUntil([&] { return recordings.elapsedMillis() >= 700; });
    // The stroke's time must fall between two readings of the same stopwatch. With readings of 702
    // and 731, any time from 702 to 731 passes, however slow the machine is.
    const std::int64_t before = recordings.elapsedMillis();
    penStroke(screen, {100, 100}, {300, 200});
    const std::int64_t after = recordings.elapsedMillis();
    ASSERT_EQ(screen->controller().currentPageStrokes().size(), 1);
    const Stroke& stroke = *screen->controller().currentPageStrokes().at(0);
    EXPECT_EQ(stroke.rec, id);
    ASSERT_TRUE(stroke.at);
    EXPECT_GE(*stroke.at, before);
    EXPECT_LE(*stroke.at, after);
    // Keeps recording past the stroke, so there is audio left to play from its time.
    runUntil([&] { return recordings.elapsedMillis() >= 1500; });
    runSync(recordings.stopRecording());
    ASSERT_TRUE(recordings.findRecording(id));

    screen->toggleAudioPanel();
    ASSERT_TRUE(screen->audioPanelOpen());
    backend_.positions.clear();
    // The point halfway along the stroke from (100, 100) to (300, 200). A middle click on a stroke
    // plays its recording from the time the stroke was written.
    QTest::mouseClick(screen->canvas(), Qt::MiddleButton, {}, QPoint(200, 150));
    EXPECT_EQ(recordings.playingId(), id);
    runUntil([&] { return !backend_.positions.isEmpty(); });
    EXPECT_GE(backend_.positions.first(), *stroke.at);
    screen->toggleAudioPanel();
    EXPECT_EQ(recordings.playingId(), std::nullopt) << "closing the panel stops playback";

    // The audio feature switched off while recording: the recording ends and is kept.
    screen->toggleAudioPanel();
    const QString switchedOff = startWithAudio(recordings);
    runUntil([&] { return recordings.elapsedMillis() >= 300; });
    audioFlag_.setValue(false);
    // recording() turns false within setValue(), but the file is still being finished; the index
    // is read only after stopping() has ended.
    EXPECT_FALSE(recordings.recording());
    EXPECT_FALSE(screen->audioPanelOpen());
    runUntil([&] { return !recordings.stopping(); });
    // The index lists the newest recording first.
    EXPECT_EQ(indexIds(QStringLiteral("b_audio_real")), QStringList({switchedOff, id}));
    audioFlag_.setValue(true);

    // A third recording runs when the window closes; quitting waits for it to be listed.
    const QString running = startWithAudio(recordings);
    runUntil([&] { return recordings.elapsedMillis() >= 500; });
    // Destroys the screen and its recordings, so from here on only the ids and the files on disk
    // may be used.
    window_.reset();
    // The board still counts as closing after its window is gone, because the running recording
    // has yet to be finished and listed.
    EXPECT_GT(closingBoardCount().value(), 0);
    runUntil([] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closingBoardCount().value() == 0;
    });
    EXPECT_EQ(indexIds(QStringLiteral("b_audio_real")), QStringList({running, switchedOff, id}));
    EXPECT_TRUE(QFileInfo::exists(root_.path() + "/b_audio_real/" + running + ".m4a"));
}

TEST_F(AudioBoardTest, ThePanelRecordsAfterTheNoticeAndPlaysTheRecordingToItsEnd) {
    BoardScreen* screen = open(QStringLiteral("b_panel_real"));
    RecordingsController& recordings = screen->recordings();
    screen->boardView()->toolBar()->actions().audio();
    AudioPanel* panel = screen->audioPanel();
    ASSERT_NE(panel, nullptr);
    // Looks for the notice's button by its translated text and clicks the first visible one.
    // Returns false if none is shown, which tells a missing notice from a failed start.
    const auto agree = [this] {
        for (QPushButton* b : window_->findChildren<QPushButton*>()) {
            if (b->isVisible() && b->text() == translate(u"أوافق وأبدأ التسجيل")) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        }
        return false;
    };
    QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(agree());
    ASSERT_TRUE(recordings.recording());
    runUntil([&] { return recordings.elapsedMillis() > 0; });
    const QString id = *recordings.recordingId();
    // The panel's own timer moves the clock.
    const QString running = translate(u"جارٍ التسجيل") + QStringLiteral("  00:01");
    // The text must match exactly, so the wait ends only during the second in which the clock
    // shows 00:01.
    runUntil([&] { return panel->recordingLabel()->text() == running; });
    const QString folder = qEnvironmentVariable("VELNOR_TEST_ARTIFACTS");
    // The picture is saved only when the variable names a folder; otherwise the test leaves no
    // files behind.
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(panel->grab().save(QDir(folder).filePath("audio_panel_recording.png")));
    }
    runUntil([&] { return recordings.elapsedMillis() >= 2000; });
    QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
    runUntil([&] { return !recordings.stopping(); });
    ASSERT_EQ(panel->rows().size(), 1);
    const AudioRecording* recording = recordings.findRecording(id);
    ASSERT_NE(recording, nullptr);
    EXPECT_GE(recording->durationMs, 2000);
    EXPECT_EQ(panel->rows().first().length->text(), formatMinutesSeconds(recording->durationMs));

    backend_.positions.clear();
    QTest::mouseClick(panel->rows().first().play, Qt::LeftButton);
    runUntil([&] { return recordings.playing(); });
    EXPECT_EQ(panel->rows().first().play->toolTip(), translate(u"إيقاف مؤقت"));
    // Waits for both the player's signal and the controller's own state, since the tooltip checked
    // below follows the latter. This test plays only once, so a count above 0 means this playback.
    runUntil([&] { return backend_.completions > 0 && !recordings.playing(); });
    ASSERT_FALSE(backend_.positions.isEmpty());
    // Positions come at intervals, so the last one may fall a little short of the end: for 2100
    // ms, 1800 is enough.
    EXPECT_GE(backend_.positions.last(), recording->durationMs - 300) << "played to the end";
    EXPECT_EQ(panel->rows().first().play->toolTip(), translate(u"تشغيل"));
}

// The app killed while it records, after a stroke written meanwhile was saved: started again
// on the same data folder, the recording is listed with the audio its file holds, plays, and
// the stroke seeks into it. The child is this executable, running only the first half.
TEST_F(AudioBoardTest, ARecordingKilledMidwayIsListedAtTheNextStartAndItsStrokeSeeksIntoIt) {
    const QString boardId = QStringLiteral("b_killed");
    // audioRoot() gives the same folder in both processes, so parent and child build the same
    // paths.
    const QString folder = audioRoot() + u'/' + boardId;
    if (qEnvironmentVariableIsSet("VELNOR_AUDIO_CHILD")) {
        BoardScreen* screen = open(boardId);
        RecordingsController& recordings = screen->recordings();
        const QString id = startWithAudio(recordings);
        // Past the first fragment: a player that knows only that one cannot seek there.
        runUntil([&] { return recordings.elapsedMillis() >= 1500; });
        penStroke(screen, {100, 100}, {300, 200});
        ASSERT_EQ(screen->controller().currentPageStrokes().size(), 1);
        const std::optional<std::int64_t> at = screen->controller().currentPageStrokes().at(0)->at;
        ASSERT_TRUE(at);
        // The kill leaves no chance to save, so the stroke has to be on disk before the parent is
        // told anything.
        runUntil([&] { return screen->session().saved.value(); });
        // Killed once the file's whole fragments hold a second past the stroke.
        const QString file = folder + u'/' + id + QStringLiteral(".m4a");
        // Reads the file while it is still being written. Before it holds readable fragments there
        // is no value and the wait goes on; for a stroke at 1510 ms it ends at 2510 ms of whole
        // fragments.
        runUntil([&] {
            const std::optional<Mp4Fragments> held = readMp4Fragments(file);
            return held && held->durationMs >= *at + 1000;
        });
        // The leading newline puts the message on a line of its own whatever was printed before;
        // the parent searches for exactly this form.
        std::printf("\nrecording %s %lld\n", qPrintable(id), static_cast<long long>(*at));
        // Standard output to a pipe is buffered in full, so without the flush the line would stay
        // in this process and be lost with it.
        std::fflush(stdout);
        runUntil([] { return false; });  // until the kill; the bound only ends a lost child
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Passes on the name of the key's storage. SetUp has already made the parent's cipher ready,
    // so both processes read and write the board under one key.
    env.insert(QStringLiteral("VELNOR_AUDIO_CHILD"), secrets_.service());
    env.insert(QStringLiteral("VELNOR_AUDIO_CHILD_ROOT"), audioRoot());
    child.setProcessEnvironment(env);
    // With both streams in one, a failure message below shows all that the child printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AudioBoardTest.ARecordingKilled*")});
    QByteArray output;
    QString id;
    std::int64_t at = 0;
    runUntil(
        [&] {
            // Output arrives in pieces of any size, so it is collected and searched anew each
            // time. The line is parsed only once its closing newline is there; otherwise a time
            // cut off halfway could be taken for the whole.
            output += child.readAll();
            const qsizetype line = output.indexOf("\nrecording ");
            const qsizetype end = line < 0 ? -1 : output.indexOf('\n', line + 1);
            if (end > 0) {
                // A line "recording abc 1512" splits into three words, giving the id abc and the
                // time 1512.
                const QList<QByteArray> words = output.mid(line + 1, end - line - 1).split(' ');
                id = QString::fromLatin1(words.value(1));
                at = words.value(2).toLongLong();
            }
            // A child that ends early also ends the wait, and the empty id then fails with the
            // child's output.
            return !id.isEmpty() || child.state() == QProcess::NotRunning;
        },
        240'000);
    ASSERT_FALSE(id.isEmpty()) << output.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(60'000));
    // Qt reports an end by signal as a crash, which shows that the child was killed and did not
    // end by itself.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString file = folder + u'/' + id + QStringLiteral(".m4a");
    ASSERT_TRUE(QFileInfo::exists(file));
    // Checked before this process opens the board, so the entry can only have been written by the
    // child before it was killed.
    EXPECT_EQ(indexIds(boardId), QStringList{id}) << "listed from the start of the recording";

    BoardScreen* screen = open(boardId);
    RecordingsController& recordings = screen->recordings();
    const AudioRecording* recording = recordings.findRecording(id);
    ASSERT_NE(recording, nullptr);
    // The child had at least this much in whole fragments when it reported, so the listed length
    // may not be shorter.
    EXPECT_GE(recording->durationMs, at + 1000);
    const Probe p = probe(file);
    EXPECT_EQ(p.codecs, QStringList({QStringLiteral("audio aac LC")}));
    EXPECT_NEAR(p.durationS * 1000, double(recording->durationMs), 30);
    ASSERT_EQ(screen->controller().currentPageStrokes().size(), 1);
    const Stroke& stroke = *screen->controller().currentPageStrokes().at(0);
    EXPECT_EQ(stroke.rec, id);
    EXPECT_EQ(stroke.at, at);

    // The stroke's middle, wherever opening the board placed the view.
    const BoardPaintState& view = screen->controller().paint();
    // Turns the board point into a widget point by scaling and then shifting. With a zoom of 1.5
    // and an offset of (10, 20), the point (200, 150) lands at (310, 245).
    const QPointF middle = QPointF(200, 150) * view.zoom + view.panOffset;
    screen->toggleAudioPanel();
    backend_.positions.clear();
    QTest::mouseClick(screen->canvas(), Qt::MiddleButton, {}, middle.toPoint());
    EXPECT_EQ(recordings.playingId(), id);
    runUntil([&] { return backend_.completions > 0; });
    ASSERT_FALSE(backend_.positions.isEmpty());
    EXPECT_GE(backend_.positions.first(), at);
    EXPECT_GE(backend_.positions.last(), recording->durationMs - 300) << "played to its end";
    ASSERT_FALSE(backend_.durations.isEmpty());
    // The last reported length counts, because a player may first know only a part of the file.
    EXPECT_NEAR(double(backend_.durations.last()), double(recording->durationMs), 30)
        << "the player knows the whole length";
}

// Run in a child process of its own, without any audio server.
TEST(AudioWithoutServer, StartingGivesFalseAtOnceAndTheProcessEndsNormally) {
    // The first run is the parent: it starts this executable again with the variable set and
    // judges it from outside, so a hang or crash at exit is noticed too. The child takes the part
    // below.
    if (!qEnvironmentVariableIsSet("VELNOR_AUDIO_NO_SERVER")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELNOR_AUDIO_NO_SERVER"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=AudioWithoutServer.*")});
        ASSERT_TRUE(child.waitForFinished(120000)) << "the process hung";
        const QString output = QString::fromUtf8(child.readAll());
        // Comes before the exit code, which means something only after a normal exit.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // An exit code of 0 is not enough: googletest also ends with 0 when the filter matches no
        // test or the test is skipped.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    QTemporaryDir root;
    RecordingsController c(
        QStringLiteral("b_silent"),
        RecordingsEnvironment{&qtAudioBackend(), &systemClock(), &qtTimerSource(),
                              [&root] { return root.path(); }});
    EXPECT_FALSE(qtAudioBackend().hasMicrophone());
    EXPECT_FALSE(c.startRecording());
    EXPECT_FALSE(c.recording());
    // A refused start must leave neither a board folder nor an index behind.
    EXPECT_TRUE(QDir(root.path()).isEmpty()) << "nothing was created";
}

}  // namespace
}  // namespace velnor
