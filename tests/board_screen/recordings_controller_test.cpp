// The recordings controller over a scripted audio backend, with real files in a temporary
// audio folder and stepped time.
#include "board_screen/recordings_controller.h"

#include "base/life_token.h"
#include "board_screen/scripted_audio.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// AudioRecording and outside the anonymous one below. Without it a failed comparison of recording
// lists would not show the three fields as readable text.
void PrintTo(const AudioRecording& r, std::ostream* os) {
    *os << "{" << r.id.toStdString() << ", " << r.createdAt << ", " << r.durationMs << "}";
}

namespace {

using namespace std::chrono_literals;
using test::runSync;
using Loss = RecordingsController::Loss;

// Every test builds its controllers through make(), and they reach the fixture's clock, timers and
// audio backend by pointer. A test therefore holds its controllers in locals, which die before the
// fixture does. The tests drive time and audio separately: timers_ and clock_ move only when told
// to, and audio arrives through hear() or the recorder's own signal.
class RecordingsTest : public ::testing::Test {
protected:
    // Several controllers may be made in one test. They then share the folder on disk, the backend
    // and the notification counter, as two windows on the same board would. servicesLife stays
    // empty unless a test wants to end the life of the services while the controller is still
    // there.
    std::unique_ptr<RecordingsController> make(const QString& boardId = QStringLiteral("b1"),
                                               std::optional<LifeWatch> servicesLife = {}) {
        auto controller = std::make_unique<RecordingsController>(
            boardId, RecordingsEnvironment{&audio_, &clock_, &timers_,
                                           [this] { return root_.path(); }, servicesLife});
        // The count runs over all controllers of the test and starts with the first load, so tests
        // set it back to 0 just before the step they measure.
        QObject::connect(controller.get(), &Notifier::changed, [this] { ++notifications_; });
        return controller;
    }
    // The id is used as the folder name unchanged, which holds for "b1" because it has no
    // character that gets replaced. A test with another kind of id has to spell the folder out
    // itself.
    QString folder(const QString& boardId = QStringLiteral("b1")) const {
        return root_.path() + u'/' + boardId;
    }
    QString file(const QString& id) const { return folder() + u'/' + id + ".m4a"; }
    QString index() const { return folder() + "/index.json"; }

    // The recorder has captured `ms` of audio.
    void hear(std::int64_t ms) { Q_EMIT audio_.recorder()->durationChanged(ms); }
    // A recording that captures `ms` of audio.
    QString record(RecordingsController& c, std::int64_t ms) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a QString. For the same reason the id falls back to an empty
        // string instead of dereferencing an empty optional.
        EXPECT_TRUE(c.startRecording());
        const QString id = c.recordingId().value_or(QString());
        // Clock and captured audio advance by the same amount here, 1000 ms being 1'000'000
        // microseconds. Tests about late or stalled audio move the two apart by hand instead of
        // calling record().
        clock_.advanceMicros(ms * 1000);
        hear(ms);
        runSync(c.stopRecording());
        // Ids are the clock's time in milliseconds, so one more millisecond gives the next
        // recording a different id even after a recording of 0 ms.
        clock_.advanceMicros(1000);
        return id;
    }
    // Reads the file afresh on each call and keeps its order, so a comparison checks what was
    // written and not what the controller holds in memory. Broken JSON or a non-array gives an
    // empty list, and a field of the wrong type gives an empty string or 0. The "unfinished" mark
    // is lost here; rawIndex() keeps it.
    QList<AudioRecording> indexEntries() const {
        QList<AudioRecording> entries;
        const QJsonArray array = QJsonDocument::fromJson(test::readFile(index())).array();
        for (const QJsonValue& v : array) {
            const QJsonObject o = v.toObject();
            entries.append(
                {o["id"].toString(), o["createdAt"].toInteger(), o["durationMs"].toInteger()});
        }
        return entries;
    }
    void writeIndex(const QByteArray& json) { test::writeFile(index(), json); }
    // The content is no real audio, only a non-empty file. That is enough for finished entries,
    // whose length comes from the index.
    void writeAudio(const QString& id) { test::writeFile(file(id), "audio"); }

    QTemporaryDir root_;
    // Microseconds, so the first recording of a test gets the id 1760000000000. Ids like "100"
    // written by hand are thus older than anything recorded here and sort after it.
    test::ManualClock clock_{1'760'000'000'000'000};
    // Must stay declared after clock_: members are initialized in declaration order, and this one
    // takes the clock in its constructor.
    test::ManualTimerSource timers_{clock_};
    test::ScriptedAudio audio_;
    int notifications_ = 0;
};

TEST_F(RecordingsTest, EachBoardRecordsIntoAFolderNamedAfterItsIdWithUnsafeCharactersReplaced) {
    struct Row {
        const char* name;
        QString boardId;
        QString folder;
    };
    // Replacement goes unit by unit and does not merge neighbours: three Arabic letters of one
    // UTF-16 unit each plus the dot give four underscores, then the digit stays, hence "____1".
    const Row rows[] = {
        {"slash and space", QStringLiteral("a/b c"), QStringLiteral("a_b_c")},
        {"letters, digits, _ and - stay", QStringLiteral("Az09_-x"), QStringLiteral("Az09_-x")},
        {"each UTF-16 unit of Arabic and a dot", QStringLiteral("لوح.1"), QStringLiteral("____1")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(audioFolderName(row.boardId), row.folder);
    }
    // The table checks the naming function alone; this checks that both the audio file and the
    // index go through it. An unreplaced slash would have put them in a folder "b c" inside "a".
    auto c = make(QStringLiteral("a/b c"));
    const QString id = record(*c, 1000);
    EXPECT_TRUE(QFileInfo::exists(root_.path() + "/a_b_c/" + id + ".m4a"));
    EXPECT_TRUE(QFileInfo::exists(root_.path() + "/a_b_c/index.json"));
}

TEST_F(RecordingsTest, LoadingDropsEntriesWithoutFilesAndListsNewestFirstWithoutRewriting) {
    writeAudio("100");
    writeAudio("300");
    writeAudio("200");
    const QByteArray json =
        R"([{"id":"100","createdAt":100,"durationMs":5},{"id":"300","createdAt":300,"durationMs":7},)"
        R"({"id":"250","createdAt":250,"durationMs":1},{"id":"200","createdAt":200,"durationMs":6}])";
    writeIndex(json);
    // An hour back, so that a rewrite with the very same bytes would still show in the
    // modification time. Comparing the content alone would miss it.
    const QDateTime written = QDateTime::currentDateTimeUtc().addSecs(-3600);
    {
        // The file has to be open for its time to be set, and the block closes it again before the
        // controller reads it.
        QFile f(index());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    auto c = make();
    runSync(c->loadRecordingsIndex());
    // Entry 250 has no audio file and is left out; the other three are sorted by creation time
    // although the index holds them as 100, 300, 200.
    const QList<AudioRecording> expected{{"300", 300, 7}, {"200", 200, 6}, {"100", 100, 5}};
    EXPECT_EQ(c->recordings(), expected);
    EXPECT_EQ(notifications_, 1);
    EXPECT_EQ(test::readFile(index()), json);
    EXPECT_EQ(QFileInfo(index()).lastModified(), written);
    // An entry whose file is gone does not count as damage, so no copy of the index is set aside.
    EXPECT_EQ(QDir(folder()).entryList({"index-damaged-*"}, QDir::Files).size(), 0);
}

// One damaged entry must not cost the other recordings their place in the index.
TEST_F(RecordingsTest, ADamagedIndexKeepsEveryRecordingOfTheFolder) {
    struct Row {
        const char* name;
        QByteArray index;
        QList<AudioRecording> listed;
    };
    // A recording whose entry cannot be used is found again by its file name: the name gives id
    // and creation time, and the length becomes 0 for unknown. In the first row 150 has a string
    // as createdAt and comes back as {150, 150, 0}, while its neighbours keep their lengths 5 and
    // 6. In the last row no entry is usable, so even the plausible lengths in it are not taken
    // over.
    const Row rows[] = {
        {"one bad entry among two good ones",
         R"([{"id":"100","createdAt":100,"durationMs":5},{"id":"150","createdAt":"x","durationMs":1},)"
         R"({"id":"200","createdAt":200,"durationMs":6}])",
         {{"200", 200, 6}, {"150", 150, 0}, {"100", 100, 5}}},
        {"not JSON", "[{\"id\":\"100\",", {{"200", 200, 0}, {"150", 150, 0}, {"100", 100, 0}}},
        {"not an array", R"({"id":"100"})", {{"200", 200, 0}, {"150", 150, 0}, {"100", 100, 0}}},
        {"ids that are not decimal numbers",
         R"([{"id":"../100","createdAt":100,"durationMs":5},{"id":"2e2","createdAt":200,"durationMs":6},)"
         R"({"id":"","createdAt":1,"durationMs":1},{"id":150,"createdAt":150,"durationMs":1}])",
         {{"200", 200, 0}, {"150", 150, 0}, {"100", 100, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs an empty folder, since the copy set aside for the row before would spoil
        // the count of copies below.
        QDir(folder()).removeRecursively();
        writeAudio("100");
        writeAudio("150");
        writeAudio("200");
        // Its name is not a decimal number, so the search through the folder must pass it over;
        // the expected lists do not hold it.
        test::writeFile(folder() + "/notes.m4a", "not a recording of ours");
        writeIndex(row.index);
        auto c = make();
        runSync(c->loadRecordingsIndex());
        EXPECT_EQ(c->recordings(), row.listed);
        // The damaged index is kept byte for byte under another name before the mended one takes
        // its place, so nothing that was in it is lost.
        const QStringList copies = QDir(folder()).entryList({"index-damaged-*"}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(test::readFile(folder() + u'/' + copies[0]), row.index);
        EXPECT_EQ(indexEntries(), row.listed) << "the mended index is written";
    }
}

// The load has already mended the index from the files in the folder, so the write at the end of
// the new recording adds to a complete list instead of replacing it with a single entry.
TEST_F(RecordingsTest, TheNextRecordingAfterAnUnreadableIndexKeepsTheEarlierOnesListed) {
    writeAudio("100");
    writeAudio("200");
    writeIndex("not json at all");
    auto c = make();
    runSync(c->loadRecordingsIndex());
    const QString id = record(*c, 1500);
    const QList<AudioRecording> expected{
        {id, id.toLongLong(), 1500}, {"200", 200, 0}, {"100", 100, 0}};
    EXPECT_EQ(indexEntries(), expected);

    // The player tells the length of a found recording; it is kept from then on.
    c->playRecording("100");
    Q_EMIT audio_.player()->durationChanged(2345);
    EXPECT_EQ(c->findRecording("100")->durationMs, 2345);
    EXPECT_EQ(indexEntries().at(2), (AudioRecording{"100", 100, 2345}));
}

TEST_F(RecordingsTest, StartingARecordingGivesFalseWhenItCannotRun) {
    struct Row {
        const char* name;
        std::function<void(test::AudioScript&)> arrange;
        int recordersCreated;
        int starts;
    };
    // The first two rows fail before a recorder exists. In the third, one recorder is created and
    // asked twice, first with one channel and then with two, and both are refused.
    const Row rows[] = {
        {"no audio input: nothing is created", [](auto& s) { s.microphone = false; }, 0, 0},
        {"no AAC encoder", [](auto& s) { s.aac = false; }, 0, 0},
        {"both settings refused",
         [](auto& s) {
             s.refusedChannels = {1, 2};
         },
         1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh backend clears the script and the counters of the row before. The controller of
        // that row is already destroyed at this point, so nothing still uses the old recorder.
        audio_ = test::ScriptedAudio();
        row.arrange(audio_.script);
        auto c = make();
        notifications_ = 0;
        EXPECT_FALSE(c->startRecording());
        EXPECT_FALSE(c->recording());
        EXPECT_EQ(c->recordingId(), std::nullopt);
        // A refused start is announced too, exactly once, even though no recording state has
        // changed by the end of the call.
        EXPECT_EQ(notifications_, 1);
        EXPECT_EQ(audio_.recordersCreated, row.recordersCreated);
        // With no recorder created the pointer is null, and the number of starts counts as 0.
        EXPECT_EQ(audio_.recorder() ? audio_.recorder()->starts.size() : 0, row.starts);
    }
}

TEST_F(RecordingsTest, StartingStopsPlaybackTakesTheStereoSettingWhenMonoIsRefusedAndRunsOnce) {
    writeAudio("100");
    writeIndex(R"([{"id":"100","createdAt":100,"durationMs":3000}])");
    // One channel is refused and two are accepted, so the start has to fall through to the second
    // setting.
    audio_.script.refusedChannels = {1};
    auto c = make();
    runSync(c->loadRecordingsIndex());
    c->playRecording("100");
    ASSERT_EQ(c->playingId(), "100");
    ASSERT_TRUE(c->startRecording());
    EXPECT_EQ(c->playingId(), std::nullopt);
    EXPECT_EQ(audio_.player()->calls.last(), "stop");
    const auto& starts = audio_.recorder()->starts;
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[0].channels, 1);
    EXPECT_EQ(starts[0].bitRate, 96000);
    EXPECT_EQ(starts[1].channels, 2);
    EXPECT_EQ(starts[1].bitRate, 128000);
    EXPECT_EQ(starts[1].sampleRate, 44100);
    // The id is the start time in whole milliseconds; the clock has not moved since the start, so
    // it can be worked out again here.
    EXPECT_EQ(c->recordingId(), QString::number(clock_.nowMicros() / 1000));

    EXPECT_FALSE(c->startRecording()) << "one runs already";
    EXPECT_EQ(audio_.recorder()->starts.size(), 2);
    c->playRecording("100");
    EXPECT_EQ(c->playingId(), std::nullopt) << "nothing plays while recording";
}

// Strokes and the length take the recorder's own position: a clock of its own would run
// ahead of audio that comes late or stalls.
TEST_F(RecordingsTest, TheTimeIsTheAudioTheRecorderHasCaptured) {
    auto c = make();
    ASSERT_TRUE(c->startRecording());
    clock_.advanceMicros(1'500'000);
    EXPECT_EQ(c->elapsedMillis(), 0) << "no audio yet";
    hear(40);
    EXPECT_EQ(c->elapsedMillis(), 40);
    clock_.advanceMicros(2'000'000);
    EXPECT_EQ(c->elapsedMillis(), 40) << "a stalled recorder holds the time";
    hear(2000);
    EXPECT_EQ(c->elapsedMillis(), 2000);
    const QString id = *c->recordingId();
    runSync(c->stopRecording());
    ASSERT_EQ(c->recordings().size(), 1);
    // The clock has moved 3500 ms since the start, but the length is the 2000 ms the recorder
    // reported last.
    EXPECT_EQ(c->recordings()[0], (AudioRecording{id, id.toLongLong(), 2000}));
    EXPECT_EQ(indexEntries(), c->recordings());
    // The exact bytes pin the stored form: compact, keys in this order, numbers as integers, and
    // no trace of the "unfinished" mark once the recording is complete.
    EXPECT_EQ(test::readFile(index()),
              QByteArray(R"([{"id":")" + id.toLatin1() + R"(","createdAt":)" + id.toLatin1() +
                         R"(,"durationMs":2000}])"));
    EXPECT_EQ(c->elapsedMillis(), 0);
}

TEST_F(RecordingsTest, ARecordingWithoutAudioIsSilentUntilAudioComes) {
    auto c = make();
    ASSERT_TRUE(c->startRecording());
    // One millisecond short of the limit, so that the next step of 1 ms shows the change happening
    // at the limit itself and not somewhere before it.
    timers_.advance(RecordingsController::kFirstAudioLimit - 1ms);
    EXPECT_FALSE(c->silent());
    notifications_ = 0;
    timers_.advance(1ms);
    EXPECT_TRUE(c->silent());
    EXPECT_EQ(notifications_, 1);
    hear(10);
    EXPECT_FALSE(c->silent()) << "audio came late";
    EXPECT_EQ(notifications_, 2);
    runSync(c->stopRecording());
    EXPECT_EQ(c->recordings().size(), 1);

    // Audio in time: never silent.
    ASSERT_TRUE(c->startRecording());
    // A single report is enough to end the wait for the first audio; a later pause, here twice the
    // limit, does not make the recording silent again.
    hear(5);
    timers_.advance(RecordingsController::kFirstAudioLimit * 2);
    EXPECT_FALSE(c->silent());
    runSync(c->stopRecording());
    EXPECT_FALSE(c->silent());
}

// The microphone opens with the panel, and one recorder serves the recordings made while it
// is open; closing the panel closes it, but not under a running recording.
TEST_F(RecordingsTest, APreparedRecorderServesEveryRecordingUntilReleased) {
    auto c = make();
    c->prepareRecording();
    ASSERT_EQ(audio_.recordersCreated, 1);
    test::ScriptedRecorder* prepared = audio_.recorder();
    EXPECT_EQ(prepared->prepareCalls, 1);
    c->prepareRecording();
    EXPECT_EQ(prepared->prepareCalls, 1) << "once is enough";
    record(*c, 500);
    record(*c, 700);
    EXPECT_EQ(audio_.recordersCreated, 1);
    EXPECT_EQ(prepared->starts.size(), 2);
    EXPECT_EQ(c->recordings().size(), 2);

    ASSERT_TRUE(c->startRecording());
    // Releasing during a recording is only noted. The recorder has to survive until the stop,
    // because it still holds the audio being written.
    c->releasePreparedRecording();
    EXPECT_EQ(audio_.recordersCreated, 1) << "the running recording goes on";
    // A QPointer turns null when its object is destroyed, so it can be asked afterwards, unlike
    // the raw pointer above.
    QPointer<QObject> watched = prepared;
    hear(300);
    runSync(c->stopRecording());
    EXPECT_EQ(c->recordings().size(), 3);
    // Objects given to deleteLater() are destroyed by an event. Sending those events here makes
    // the destruction happen now, without a running event loop.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull()) << "released once the recording ended";

    // Unprepared, a recorder lives from the start to the end of its recording.
    record(*c, 200);
    EXPECT_EQ(audio_.recordersCreated, 2);
    watched = audio_.recorder();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());

    // Without a microphone nothing is prepared.
    audio_.script.microphone = false;
    c->prepareRecording();
    EXPECT_EQ(audio_.recordersCreated, 2);
}

TEST_F(RecordingsTest, StoppingListsOnlyAFinishedNonEmptyFileUnderItsIdName) {
    struct Row {
        const char* name;
        std::function<void(test::AudioScript&)> arrange;
        bool listed;
        bool fileThere;            // "<id>.m4a", listed or not: a file the recorder left stays
        std::optional<Loss> loss;  // what recordingLost() says
    };
    // Losing a recording does not mean deleting it: where the recorder left a file, it stays under
    // its id name even though it is not listed. In the third row the recorder has added a suffix,
    // and the file is renamed to "<id>.m4a" and listed as usual.
    const Row rows[] = {
        {"a failed stop", [](auto& s) { s.stopFails = true; }, false, true, Loss::NotSaved},
        {"an empty file", [](auto& s) { s.fileBytes.clear(); }, false, true, Loss::NotSaved},
        {"written as .m4a.mp4", [](auto& s) { s.writtenSuffix = ".mp4"; }, true, true, {}},
        {"never stopping", [](auto& s) { s.stopsAtOnce = false; }, false, false, Loss::NotSaved},
        {"no audio ever reported", [](auto& s) { s.reportsAudio = false; }, false, true,
         Loss::NoAudio},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(folder()).removeRecursively();
        audio_ = test::ScriptedAudio();
        auto c = make();
        // Made while the backend still works, so that each row also shows that a failure leaves an
        // earlier recording and its entry alone. The row's fault is switched on after it.
        const QString first = record(*c, 1000);
        const QByteArray indexBefore = test::readFile(index());
        row.arrange(audio_.script);
        ASSERT_TRUE(c->startRecording());
        const QString id = *c->recordingId();
        if (audio_.script.reportsAudio) {
            hear(900);
        }
        QList<std::pair<QString, Loss>> lost;
        QObject::connect(c.get(), &RecordingsController::recordingLost,
                         [&lost](const QString& lostId, Loss why) {
                             lost.append({lostId, why});
                         });
        // The stop takes effect as soon as it is called: recording() is already false before the
        // returned task is awaited. What remains is the recorder finishing its file, which
        // stopping() reports.
        auto stopping = c->stopRecording();
        EXPECT_FALSE(c->recording());
        EXPECT_EQ(c->stopping(), !audio_.script.stopsAtOnce);
        if (!audio_.script.stopsAtOnce) {
            // This row never answers the stop, so only the time limit can end the wait; the timers
            // must be advanced before the task is awaited, or it would never complete.
            EXPECT_FALSE(c->startRecording()) << "not while the last file is being finished";
            timers_.advance(RecordingsController::kStopLimit);
        }
        runSync(std::move(stopping));
        EXPECT_FALSE(c->stopping());
        EXPECT_EQ(c->findRecording(id) != nullptr, row.listed);
        EXPECT_EQ(c->recordings().size(), row.listed ? 2 : 1);
        if (!row.listed) {
            // The start had added an unfinished entry to the index. Equal bytes mean that a lost
            // recording's entry has been taken out again and the rest written back unchanged.
            EXPECT_EQ(test::readFile(index()), indexBefore);
        } else {
            EXPECT_EQ(indexEntries().at(0).id, id);
        }
        EXPECT_EQ(QFileInfo::exists(file(id)), row.fileThere);
        EXPECT_FALSE(QFileInfo::exists(file(id) + ".mp4"));
        if (row.loss) {
            EXPECT_EQ(lost, (QList<std::pair<QString, Loss>>{{id, *row.loss}}));
        } else {
            EXPECT_TRUE(lost.isEmpty());
        }
        EXPECT_TRUE(c->findRecording(first));
    }
}

TEST_F(RecordingsTest, ARecorderThatStopsLaterIsAwaitedBeforeTheFileIsChecked) {
    audio_.script.stopsAtOnce = false;
    auto c = make();
    ASSERT_TRUE(c->startRecording());
    hear(800);
    auto stopping = c->stopRecording();
    // Still within the wait for the recorder, so nothing is listed yet. Checking the file now
    // would find it missing or incomplete.
    timers_.advance(1s);
    EXPECT_TRUE(c->recordings().isEmpty());
    audio_.recorder()->finishStop();
    runSync(std::move(stopping));
    ASSERT_EQ(c->recordings().size(), 1);
    EXPECT_EQ(c->recordings()[0].durationMs, 800);
}

// A stop that ends after the services' owner has gone, by the recorder finishing its file or
// by the wait for it running out: nothing is listed, written or told.
TEST_F(RecordingsTest, AStopEndingAfterTheServicesOwnerWentTouchesNothing) {
    for (const bool recorderFinishes : {true, false}) {
        SCOPED_TRACE(recorderFinishes ? "the recorder finishes" : "the wait runs out");
        audio_.script.stopsAtOnce = false;
        // Declared before the controller so that it outlives it. Ending the token stands for the
        // owner going away while the controller itself still exists.
        LifeToken services;
        auto c = make(QStringLiteral("b1"), services.watch());
        ASSERT_TRUE(c->startRecording());
        hear(800);
        int told = 0;
        QObject::connect(c.get(), &RecordingsController::stopFinished, [&told] { ++told; });
        QObject::connect(c.get(), &RecordingsController::recordingLost, [&told] { ++told; });
        auto stopping = c->stopRecording();
        ASSERT_TRUE(c->stopping());
        // Listed as unfinished since the start: the next load takes what the file holds.
        const QByteArray indexBefore = test::readFile(index());
        ASSERT_TRUE(indexBefore.contains("unfinished"));
        notifications_ = 0;
        // From here on the stop may no longer use the services. The index must keep its unfinished
        // entry, as that is what lets a later load recover the recording.
        services.end();
        if (recorderFinishes) {
            audio_.recorder()->finishStop();
        } else {
            timers_.advance(RecordingsController::kStopLimit);
        }
        // The task still has to complete after the services have gone, otherwise whoever awaits it
        // would hang.
        runSync(std::move(stopping));
        EXPECT_EQ(notifications_, 0);
        EXPECT_EQ(told, 0);
        EXPECT_TRUE(c->recordings().isEmpty());
        EXPECT_EQ(test::readFile(index()), indexBefore);
    }
}

TEST_F(RecordingsTest, SeekingPlayingAndDeletingFollowTheLoadedRecording) {
    writeAudio("100");
    writeAudio("200");
    writeIndex(R"([{"id":"200","createdAt":200,"durationMs":3000},)"
               R"({"id":"100","createdAt":100,"durationMs":0}])");
    auto c = make();
    runSync(c->loadRecordingsIndex());
    c->seekRecording(100);
    EXPECT_EQ(audio_.player(), nullptr) << "no player before the first playback";

    c->playRecording("200", 1000);
    test::ScriptedPlayer& player = *audio_.player();
    // The order matters: the source is loaded first, the position set next, and playback begins
    // last, so nothing is heard from the beginning of the recording.
    EXPECT_EQ(player.calls, QStringList({"load " + file("200"), "seek 1000", "play"}));
    EXPECT_EQ(c->positionMs(), 1000);

    struct Seek {
        std::int64_t to;
        std::int64_t at;
    };
    // Positions are held between 0 and the known length of 3000: 5000 becomes 3000, -20 becomes 0,
    // and 2999 passes unchanged. The player is given the limited value too.
    for (const Seek& s : {Seek{5000, 3000}, Seek{-20, 0}, Seek{2999, 2999}}) {
        c->seekRecording(s.to);
        EXPECT_EQ(c->positionMs(), s.at) << s.to;
        EXPECT_EQ(player.calls.last(), QString("seek %1").arg(s.at));
    }

    player.calls.clear();
    c->playRecording("100");
    EXPECT_EQ(c->playingId(), "100");
    EXPECT_EQ(c->positionMs(), 0);
    // Another recording replaces the loaded one, and the position goes back to 0. Starting at the
    // beginning needs no seek, so none is sent.
    EXPECT_EQ(player.calls, QStringList({"load " + file("100"), "play"}));
    c->seekRecording(99999);
    EXPECT_EQ(c->positionMs(), 99999) << "no duration known: no upper limit";
    player.calls.clear();
    c->playRecording("200", 250);
    EXPECT_EQ(player.calls, QStringList({"load " + file("200"), "seek 250", "play"}));
    player.calls.clear();
    c->playRecording("200");
    EXPECT_EQ(player.calls, QStringList({"play"})) << "already loaded: resumes where it is";
    c->playRecording("missing");
    EXPECT_EQ(c->playingId(), "200");

    // The toggle goes by what the player has reported, not by what was last asked of it, so the
    // test has to send the player's answer between the two calls.
    Q_EMIT player.playingChanged(true);
    c->togglePlayPause();
    EXPECT_EQ(player.calls.last(), "pause");
    Q_EMIT player.playingChanged(false);
    c->togglePlayPause();
    EXPECT_EQ(player.calls.last(), "play");

    // Deleting the loaded recording unloads it first and resets the playback state; otherwise the
    // toggle below would start a file that is gone.
    c->deleteRecording("200");
    EXPECT_EQ(c->playingId(), std::nullopt);
    EXPECT_FALSE(c->playing());
    EXPECT_EQ(c->positionMs(), 0);
    EXPECT_FALSE(QFileInfo::exists(file("200")));
    EXPECT_EQ(indexEntries(), (QList<AudioRecording>{{"100", 100, 0}}));
    c->togglePlayPause();
    EXPECT_NE(player.calls.last(), "play") << "nothing loaded";
}

TEST_F(RecordingsTest, PlayerEventsNotifyOnlyOnChangesAndDisposingWhileRecordingKeepsIt) {
    writeAudio("100");
    writeIndex(R"([{"id":"100","createdAt":100,"durationMs":3000}])");
    auto c = make();
    runSync(c->loadRecordingsIndex());
    c->playRecording("100");
    test::ScriptedPlayer& player = *audio_.player();
    notifications_ = 0;
    // The second, equal report changes nothing and must not notify, or listeners would redraw for
    // nothing.
    Q_EMIT player.playingChanged(true);
    Q_EMIT player.playingChanged(true);
    EXPECT_EQ(notifications_, 1);
    EXPECT_TRUE(c->playing());
    Q_EMIT player.positionChanged(1234);
    EXPECT_EQ(c->positionMs(), 1234);
    EXPECT_EQ(notifications_, 2);
    Q_EMIT player.completed();
    EXPECT_FALSE(c->playing());
    EXPECT_EQ(notifications_, 3);
    EXPECT_EQ(c->playingId(), "100") << "the source stays loaded after the end";

    // Stopping comes in two forms: this one changes the state quietly, for callers that notify
    // themselves, and the next one tells the listeners.
    c->stopPlayback();
    EXPECT_EQ(notifications_, 3);
    c->stopPlaybackAndNotify();
    EXPECT_EQ(notifications_, 4);

    ASSERT_TRUE(c->startRecording());
    const QString id = *c->recordingId();
    hear(1700);
    // Disposing ends the running recording in the normal way, so it is listed with its 1700 ms and
    // written to the index. Afterwards the controller neither notifies nor starts another
    // recording.
    runSync(c->disposeRecordings());
    EXPECT_TRUE(c->disposed());
    ASSERT_EQ(c->recordings().size(), 2);
    EXPECT_EQ(c->recordings()[0], (AudioRecording{id, id.toLongLong(), 1700}));
    EXPECT_EQ(indexEntries().at(0).id, id);
    notifications_ = 0;
    c->deleteRecording("100");
    EXPECT_EQ(notifications_, 0);
    EXPECT_FALSE(c->startRecording());
}

TEST_F(RecordingsTest, DisposingWaitsForAStopStartedElsewhere) {
    audio_.script.stopsAtOnce = false;
    auto c = make();
    ASSERT_TRUE(c->startRecording());
    Q_EMIT audio_.recorder()->durationChanged(0);
    auto stopping = c->stopRecording();
    // Two tasks now wait for one and the same stop. Disposal may not count as done before the
    // recorder has finished, and the single entry at the end shows that the recording is not added
    // twice.
    auto disposing = c->disposeRecordings();
    EXPECT_FALSE(c->disposed());
    audio_.recorder()->finishStop();
    runSync(std::move(disposing));
    runSync(std::move(stopping));
    EXPECT_TRUE(c->disposed());
    EXPECT_EQ(c->recordings().size(), 1);
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

// Gives the entries as they stand in the file, with the "unfinished" mark that indexEntries()
// leaves out.
QJsonArray rawIndex(const QString& path) {
    return QJsonDocument::fromJson(test::readFile(path)).array();
}

TEST_F(RecordingsTest, TheIndexListsARecordingFromItsStartAndCompletesItAtItsStop) {
    auto c = make();
    const QString first = record(*c, 1000);
    ASSERT_TRUE(c->startRecording());
    const QString id = *c->recordingId();
    const QString lock = folder() + u'/' + id + ".lock";
    // Read in the middle of the recording: the new entry already stands first, marked unfinished,
    // so a kill from now on leaves something to recover from. The lock file beside it tells other
    // controllers that the recording is still running.
    const QJsonArray running = rawIndex(index());
    ASSERT_EQ(running.size(), 2);
    EXPECT_EQ(running[0]["id"].toString(), id);
    EXPECT_EQ(running[0]["createdAt"].toInteger(), id.toLongLong());
    EXPECT_TRUE(running[0]["unfinished"].toBool());
    EXPECT_EQ(running[1]["id"].toString(), first);
    EXPECT_FALSE(running[1].toObject().contains("unfinished"));
    EXPECT_EQ(c->findRecording(id), nullptr) << "listed for the user only once it is kept";
    EXPECT_TRUE(QFileInfo::exists(lock));

    clock_.advanceMicros(1'500'000);
    hear(1500);
    runSync(c->stopRecording());
    const QList<AudioRecording> expected{{id, id.toLongLong(), 1500},
                                         {first, first.toLongLong(), 1000}};
    EXPECT_EQ(indexEntries(), expected);
    EXPECT_FALSE(rawIndex(index())[0].toObject().contains("unfinished"));
    EXPECT_FALSE(QFileInfo::exists(lock));
}

// The app was killed while recording: the next opening of the board lists what the file holds.
TEST_F(RecordingsTest, ARecordingWhoseStopNeverCameIsListedWithTheAudioItsFileHolds) {
    // A recording killed after four whole fragments of 1.9505 s, with part of a fifth.
    const QByteArray killed =
        test::readFile(QStringLiteral(VELNOR_FIXTURES_DIR "/audio/killed_recording.m4a"));
    // The offsets and sizes below belong to this very file; a changed fixture should fail here and
    // not in a confusing row further down.
    ASSERT_EQ(killed.size(), 9884);
    // Appending 500 bytes taken from inside the file imitates a last fragment cut off in writing.
    // The result is 10384 bytes, of which recovery should keep the first 9884.
    const QByteArray cutInFragment = killed + killed.mid(3056, 500);
    // The lock of a process that has ended, as a kill leaves it.
    QProcess ended;
    // A program that exits at once supplies the id of a process that did exist and has ended. The
    // id must be read while QProcess still has it, between start and finish.
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    // Process id, application name and host name, one per line. The host has to be this machine,
    // because a process id can only be looked up where the process ran.
    const QByteArray deadLock =
        QByteArray::number(endedPid) + "\nvelnor\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    const QByteArray unfinished =
        R"({"id":"5000","createdAt":5000,"durationMs":0,"unfinished":true})";
    const QByteArray earlier = R"({"id":"100","createdAt":100,"durationMs":7})";
    struct Row {
        const char* name;
        QByteArray index;
        std::optional<QByteArray> file;
        std::optional<QByteArray> lock;
        std::optional<std::int64_t> listedMs;  // none: dropped from the list and the index
        qsizetype fileAfter;                   // -1: no file
    };
    // Recovery cuts the file back to its last whole piece and takes the length from what remains,
    // 1950 ms for the full fixture. Cut at 900 bytes, only 780 are whole and hold no audio, so the
    // entry goes but the file stays. A finished entry of the same id is believed as it is: length
    // 1234, and the file keeps all its 10384 bytes.
    const Row rows[] = {
        {"killed inside a fragment",
         "[" + unfinished + "," + earlier + "]",
         cutInFragment,
         {},
         1950,
         9884},
        {"killed with its lock left behind", "[" + unfinished + "," + earlier + "]", killed,
         deadLock, 1950, 9884},
        {"killed before the first fragment",
         "[" + unfinished + "," + earlier + "]",
         killed.left(900),
         {},
         {},
         780},
        {"no file", "[" + unfinished + "," + earlier + "]", {}, {}, {}, -1},
        {"a finished entry of the same id wins",
         "[" + unfinished + R"(,{"id":"5000","createdAt":5000,"durationMs":1234},)" + earlier + "]",
         cutInFragment,
         {},
         1234,
         cutInFragment.size()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(folder()).removeRecursively();
        writeAudio("100");
        writeIndex(row.index);
        if (row.file) {
            test::writeFile(file("5000"), *row.file);
        }
        const QString lock = folder() + "/5000.lock";
        if (row.lock) {
            test::writeFile(lock, *row.lock);
        }
        auto c = make();
        runSync(c->loadRecordingsIndex());
        QList<AudioRecording> expected{{"100", 100, 7}};
        // Recording 100 is older and must survive in every row; 5000 comes before it when it could
        // be recovered.
        if (row.listedMs) {
            expected.prepend({"5000", 5000, *row.listedMs});
        }
        EXPECT_EQ(c->recordings(), expected);
        EXPECT_EQ(indexEntries(), expected);
        EXPECT_FALSE(test::readFile(index()).contains("unfinished"));
        EXPECT_EQ(QFileInfo(file("5000")).exists() ? QFileInfo(file("5000")).size() : -1,
                  row.fileAfter);
        EXPECT_FALSE(QFileInfo::exists(lock));
        if (row.listedMs) {
            // A stroke written late in it seeks no further than its audio.
            c->playRecording("5000", 99'000);
            // The start at 99'000 is limited to the recovered length, so the player is told "seek
            // 1950", or 1234 in the last row. The whole list of calls is searched because "play"
            // follows the seek.
            EXPECT_TRUE(
                audio_.player()->calls.contains(QStringLiteral("seek %1").arg(*row.listedMs)))
                << audio_.player()->calls.join(u", ").toStdString();
        }
    }
}

TEST_F(RecordingsTest, ARecordingStillRunningInAnotherWindowIsLeftToItsOwnStop) {
    writeAudio("100");
    writeIndex(R"([{"id":"100","createdAt":100,"durationMs":7}])");
    auto recording = make();
    runSync(recording->loadRecordingsIndex());
    ASSERT_TRUE(recording->startRecording());
    const QString id = *recording->recordingId();
    hear(700);

    // This controller meets an unfinished entry whose lock is still held. It must neither list it
    // nor recover it, since the recorder is still writing that file.
    auto other = make();
    runSync(other->loadRecordingsIndex());
    EXPECT_EQ(other->recordings(), (QList<AudioRecording>{{"100", 100, 7}}));
    // Its own writes keep the running one's entry as it is.
    other->deleteRecording("100");
    // The deletion made the other controller write the index from its own list, which does not
    // hold the running recording. The entry is still there with its mark, so the write carried it
    // over.
    const QJsonArray written = rawIndex(index());
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0]["id"].toString(), id);
    EXPECT_TRUE(written[0]["unfinished"].toBool());

    runSync(recording->stopRecording());
    // A third controller knows nothing but what is on disk, so finding 700 ms here shows that the
    // recording's own stop completed the entry in the file.
    auto next = make();
    runSync(next->loadRecordingsIndex());
    ASSERT_NE(next->findRecording(id), nullptr);
    EXPECT_EQ(next->findRecording(id)->durationMs, 700);
}

}  // namespace
}  // namespace velnor
