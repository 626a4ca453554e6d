// The recordings panel over a real recordings controller with a scripted audio backend,
// real files in a temporary audio folder, manual timers and the real dialogs and snack bar.
#include "board_screen/audio_panel.h"

#include "base/translation.h"
#include "board_screen/drawn_groups.h"
#include "board_screen/scripted_audio.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/test_pictures.h"
#include "ui/confirm_dialog.h"
#include "ui/continuous_slider.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar_host.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::runSync;

// The two messages for a failed start. kCantStart points at the permission and is for a microphone
// the recorder cannot use; kNoMicrophone is for a machine with no input device, where a permission
// would not help.
constexpr char16_t kCantStart[] = u"تعذر بدء التسجيل. تأكد من السماح للتطبيق باستخدام الميكروفون";
constexpr char16_t kNoMicrophone[] =
    u"تعذر بدء التسجيل: لم يُعثر على ميكروفون. صِل ميكروفوناً ثم حاول مرة أخرى";

// Sets the process's time zone (a POSIX rule) for as long as it lives.
class TimeZoneScope {
public:
    // Remembers the old TZ before writing the new one. tzset() makes the C library read the
    // variable again; without the call, local times could still follow the old zone.
    explicit TimeZoneScope(const char* rule)
        : previous_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", rule);
        tzset();
    }
    // had_ keeps an unset TZ apart from one set to nothing, since qgetenv returns an empty array
    // for both. The second tzset() puts the library back in step for the tests that follow.
    ~TimeZoneScope() {
        if (had_) {
            qputenv("TZ", previous_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray previous_;
    bool had_;
};

// Milliseconds since the epoch for a date and time given in UTC, so the inputs do not depend on
// the zone under test.
std::int64_t utcMs(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch();
}

TEST(AudioPanelFormats, MinutesSecondsAndLocalTitles) {
    // Part seconds are dropped, not rounded (59,999 ms is 00:59), minutes run on past an hour
    // (6,000,000 ms is 100:00) and a negative length reads as zero.
    const struct {
        std::int64_t ms;
        const char* text;
    } lengths[] = {
        {0, "00:00"},       {999, "00:00"},        {59'999, "00:59"}, {125'000, "02:05"},
        {600'000, "10:00"}, {6'000'000, "100:00"}, {-5, "00:00"},
    };
    for (const auto& row : lengths) {
        EXPECT_EQ(formatMinutesSeconds(row.ms), QString::fromLatin1(row.text)) << row.ms;
    }

    TimeZoneScope zone("XYZ-3");  // three hours east of UTC, no summer time
    // In a POSIX rule the offset is what must be added to local time to reach UTC, so -3 lies
    // east. 06:07:59 becomes 09:07 with the seconds dropped, 22:30 on 31 December lands in the
    // next year, and the year 999 is written without a leading zero.
    const struct {
        std::int64_t createdAt;
        const char* title;
    } titles[] = {
        {utcMs(2024, 3, 5, 6, 7, 59), "2024-03-05 09:07"},
        {utcMs(2024, 12, 31, 22, 30), "2025-01-01 01:30"},
        {utcMs(999, 1, 2, 3, 4), "999-01-02 06:04"},
    };
    for (const auto& row : titles) {
        EXPECT_EQ(formatRecordingTitle(row.createdAt), QString::fromLatin1(row.title));
    }
}

TEST(AudioPanelFormats, TheCardIsAtMost320WideOnWideScreensAndFitsNarrowOnes) {
    // At 340 pixels of screen the card is 320 wide; at 339 and below it is the screen less 16, so
    // 339 gives 323 and 200 gives 184. The height is 60 % of the screen, rounded down: 101 gives
    // 60.
    const struct {
        QSize screen;
        QSize card;
    } rows[] = {
        {{1000, 800}, {320, 480}},
        {{340, 500}, {320, 300}},
        {{339, 500}, {323, 300}},
        {{200, 101}, {184, 60}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AudioPanel::maxSizeFor(row.screen), row.card) << row.screen.width();
    }
}

// Builds a panel over a real controller whose clock, timers and audio are driven by hand. A test
// puts recordings on the device, opens the panel, clicks its widgets, and plays the audio
// backend's part by emitting the recorder's and player's signals. Time moves when a test advances
// it, so labels, buttons and rows can be checked between two steps.
class AudioPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // isVisible() is false for a child of a window that is not shown, so the window has to be
        // up before the visibility checks mean something.
        window_.resize(1000, 800);
        window_.show();
    }
    void TearDown() override {
        // The panel goes first, while the controller and timers it was given still exist. Tests
        // that delete it themselves set panel_ to null, which makes this delete do nothing. Then
        // widgets waiting in deleteLater() are destroyed and the shared language is put back.
        delete panel_;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        uiLanguage().setValue(QStringLiteral("ar"));
    }

    // The b1 at the end is the board id given to the controller below; the two must agree, or the
    // files would be written where the controller does not look.
    QString folder() const { return root_.path() + QStringLiteral("/b1"); }
    // Recordings already on the device, newest last in `entries`.
    void onDevice(const QList<AudioRecording>& entries) {
        // Writes one small file per recording and a fresh index.json, then has the controller
        // reload. A second call replaces the index and so the rows of an open panel, though the
        // audio files of the first call stay in the folder.
        QJsonArray index;
        for (const AudioRecording& r : entries) {
            test::writeFile(folder() + u'/' + r.id + ".m4a", "audio");
            index.append(QJsonObject{{"id", r.id},
                                     {"createdAt", qint64(r.createdAt)},
                                     {"durationMs", qint64(r.durationMs)}});
        }
        test::writeFile(folder() + "/index.json", QJsonDocument(index).toJson());
        runSync(recordings_->loadRecordingsIndex());
    }
    // Opens a panel in the window and remembers it in panel_ without deleting the former one, so a
    // test that opens twice must delete the first itself. The panel asks to be closed through the
    // callback, counted in closes_.
    AudioPanel* open() {
        panel_ = new AudioPanel(
            recordings_, [this] { ++closes_; }, timers_, &window_);
        panel_->move(8, 64);
        panel_->show();
        return panel_;
    }
    // A recording started from the panel, its first audio arrived.
    void startRecording() {
        // Goes through the notice as a user would. An ASSERT in a helper leaves the helper and not
        // the test, so a failure here is recorded while the caller carries on.
        QTest::mouseClick(panel_->recordButton(), Qt::LeftButton);
        ASSERT_TRUE(clickDialogButton(u"أوافق وأبدأ التسجيل"));
        ASSERT_TRUE(recordings_->recording());
        Q_EMIT audio_.recorder()->durationChanged(0);
    }
    // Finds a row by recording id, or gives null. The pointer goes into the panel's own list, so
    // fetch it again once the list may have been rebuilt.
    const AudioPanel::Row* row(const QString& id) const {
        for (const AudioPanel::Row& r : panel_->rows()) {
            if (r.id == id) {
                return &r;
            }
        }
        return nullptr;
    }

    // The first visible overlay in the window, or null. Hidden ones are passed over, because a
    // closed dialog can linger until its deferred deletion.
    ModalOverlay* dialog() const {
        for (ModalOverlay* overlay : window_.findChildren<ModalOverlay*>()) {
            if (overlay->isVisible()) {
                return overlay;
            }
        }
        return nullptr;
    }
    // Takes the Arabic text and compares with its translation, so the same call works when the UI
    // is English: إلغاء finds the button Cancel. False means that there was no dialog or no such
    // button.
    bool clickDialogButton(QStringView arabic) {
        ModalOverlay* overlay = dialog();
        if (!overlay) {
            return false;
        }
        for (QPushButton* b : overlay->findChildren<QPushButton*>()) {
            if (b->text() == translate(arabic)) {
                QTest::mouseClick(b, Qt::LeftButton);
                // Carries out deferred deletions at once instead of waiting for an event loop. The
                // overlay and the button may be gone after this line, so neither is used again.
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return true;
            }
        }
        return false;
    }
    QStringList dialogTexts() const {
        QStringList texts;
        if (ModalOverlay* overlay = dialog()) {
            for (const QLabel* l : overlay->findChildren<QLabel*>()) {
                texts << l->text();
            }
            for (const QPushButton* b : overlay->findChildren<QPushButton*>()) {
                texts << b->text();
            }
        }
        return texts;
    }
    // Empty when no message is showing, which is how the tests express silence.
    QString snack() const {
        const auto& current = host_->messages().current();
        return current ? *current : QString();
    }
    QStringList playerCalls() const {
        return audio_.player() ? audio_.player()->calls : QStringList();
    }

    // The order of these members matters. The controller is given pointers to audio_, clock_ and
    // timers_ and reads root_ through a lambda, so they are declared before it: built earlier and
    // destroyed later. host_ likewise needs window_ and timers_ first.
    QTemporaryDir root_;
    test::ManualClock clock_{1'760'000'000'000'000};
    test::ManualTimerSource timers_{clock_};
    test::ScriptedAudio audio_;
    std::shared_ptr<RecordingsController> recordings_ = std::make_shared<RecordingsController>(
        QStringLiteral("b1"),
        RecordingsEnvironment{&audio_, &clock_, &timers_, [this] { return root_.path(); }});
    QWidget window_;
    SnackBarHost* host_ = new SnackBarHost(&window_, timers_);
    AudioPanel* panel_ = nullptr;
    int closes_ = 0;
};

TEST_F(AudioPanelTest, TheRowsComeInOrderAndTheListScrollsInsideTheCard) {
    open();
    EXPECT_EQ(panel_->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(panel_->width(), 320);
    EXPECT_TRUE(panel_->emptyLabel()->isVisible());
    EXPECT_EQ(panel_->emptyLabel()->text(), u"لا توجد تسجيلات لهذه السبورة");
    EXPECT_FALSE(panel_->list()->isVisible());
    EXPECT_TRUE(panel_->recordButton()->isVisible());
    EXPECT_EQ(panel_->recordButton()->text(), u"تسجيل صوتي جديد");
    EXPECT_FALSE(panel_->stopButton()->isVisible());
    EXPECT_EQ(panel_->closeButton()->toolTip(), u"إغلاق");
    const QColor hint = panel_->hintLabel()->palette().color(QPalette::WindowText);
    EXPECT_EQ(hint.rgb(), qRgb(0, 0, 0));
    EXPECT_NEAR(hint.alphaF(), 0.54, 0.01);
    EXPECT_EQ(panel_->hintLabel()->font().pointSizeF(), 11);
    const int emptyHeight = panel_->height();

    // Ids and times rise together, a minute apart, so newest first means 1029 on top. Thirty rows
    // are more than a card of 480 pixels can show, which forces the list to scroll.
    QList<AudioRecording> many;
    for (int i = 0; i < 30; ++i) {
        many.append({QString::number(1000 + i), 1'700'000'000'000 + i * 60'000, 1000 * i});
    }
    onDevice(many);
    ASSERT_EQ(panel_->rows().size(), 30);
    EXPECT_EQ(panel_->rows().first().id, u"1029") << "newest first";
    EXPECT_FALSE(panel_->emptyLabel()->isVisible());
    EXPECT_EQ(panel_->height(), 480) << "60 % of the screen's height";
    EXPECT_GT(panel_->list()->verticalScrollBar()->maximum(), 0);
    const auto y = [this](QWidget* w) { return w->mapTo(panel_, QPoint()).y(); };
    EXPECT_LT(y(panel_->closeButton()), y(panel_->recordButton()));
    EXPECT_LT(y(panel_->recordButton()), y(panel_->list()));
    EXPECT_LT(y(panel_->list()), y(panel_->hintLabel()));
    EXPECT_LE(y(panel_->hintLabel()) + panel_->hintLabel()->height(), panel_->height());

    onDevice({{QStringLiteral("5"), 5, 2000}});
    EXPECT_EQ(panel_->rows().size(), 1);
    EXPECT_GT(panel_->height(), emptyHeight) << "sized to its content";
    EXPECT_LT(panel_->height(), 480);

    // A narrow screen.
    window_.resize(300, 400);
    panel_->fitToParent();
    // The size rule again: 300 - 16 = 284 wide, and at most 60 % of 400 = 240 high.
    EXPECT_EQ(panel_->width(), 284);
    EXPECT_LE(panel_->height(), 240);

    // A widget with NoFocus does not take the keyboard when clicked, so using these controls
    // leaves the focus where it was. Plain containers and labels are left out of the check.
    for (QWidget* child : panel_->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(child) || qobject_cast<ContinuousSlider*>(child) ||
            qobject_cast<QScrollArea*>(child)) {
            EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->metaObject()->className();
        }
    }
    QTest::mouseClick(panel_->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes_, 1);
}

TEST_F(AudioPanelTest, WhileRecordingTheClockRunsOnTicksAndTheListIsDisabled) {
    onDevice({{QStringLiteral("100"), 100, 3000}, {QStringLiteral("200"), 200, 4000}});
    // Other objects of the fixture may hold timers of their own, so the panel's timer is measured
    // against this count and not against zero.
    const std::size_t timersBefore = timers_.pending();
    open();
    EXPECT_EQ(timers_.pending(), timersBefore + 1) << "the refresh timer";
    for (const AudioPanel::Row& r : panel_->rows()) {
        EXPECT_TRUE(r.play->isEnabled());
        EXPECT_TRUE(r.remove->isEnabled());
    }

    startRecording();
    EXPECT_FALSE(panel_->recordButton()->isVisible());
    EXPECT_TRUE(panel_->recordingDot()->isVisible());
    EXPECT_TRUE(panel_->stopButton()->isVisible());
    EXPECT_EQ(panel_->stopButton()->text(), u"إيقاف التسجيل");
    for (const AudioPanel::Row& r : panel_->rows()) {
        EXPECT_FALSE(r.play->isEnabled()) << r.id.toStdString();
        EXPECT_FALSE(r.remove->isEnabled()) << r.id.toStdString();
    }
    const QString prefix = QStringLiteral("جارٍ التسجيل  ");
    EXPECT_EQ(panel_->recordingLabel()->text(), prefix + "00:00");

    // Nothing notifies between the ticks: each tick alone moves the clock, to the audio the
    // recorder has captured.
    QStringList seen;
    // The duration is reported first and the clock moved by one 500 ms step after, so the label is
    // checked once the tick has passed. The reports of 500, 1000 and so on to 3000 ms, cut to
    // whole seconds, give 0, 1, 1, 2, 2, 3.
    for (int tick = 1; tick <= 6; ++tick) {
        Q_EMIT audio_.recorder()->durationChanged(500 * tick);
        timers_.advance(500ms);
        const QString expected = formatMinutesSeconds(recordings_->elapsedMillis());
        EXPECT_EQ(panel_->recordingLabel()->text(), prefix + expected) << tick;
        seen << expected;
    }
    EXPECT_EQ(seen, QStringList({"00:00", "00:01", "00:01", "00:02", "00:02", "00:03"}));

    // Hidden, it is not redrawn; shown again, the next tick catches up.
    panel_->hide();
    // 2000 ms would be four refreshes, yet the label keeps 00:03 although the recorder is at 5000
    // ms.
    Q_EMIT audio_.recorder()->durationChanged(5000);
    timers_.advance(2000ms);
    EXPECT_EQ(panel_->recordingLabel()->text(), prefix + "00:03");
    panel_->show();
    timers_.advance(500ms);
    EXPECT_EQ(panel_->recordingLabel()->text(), prefix + "00:05");

    QTest::mouseClick(panel_->stopButton(), Qt::LeftButton);
    // Lets pending events run before the rows are counted: the two from the device and the new
    // one, which is on top as the newest.
    QApplication::processEvents();
    EXPECT_FALSE(recordings_->recording());
    ASSERT_EQ(panel_->rows().size(), 3);
    EXPECT_EQ(panel_->rows().first().length->text(), u"00:05");
    for (const AudioPanel::Row& r : panel_->rows()) {
        EXPECT_TRUE(r.play->isEnabled());
        EXPECT_TRUE(r.remove->isEnabled());
    }
    EXPECT_TRUE(panel_->recordButton()->isVisible());

    delete panel_;
    panel_ = nullptr;
    EXPECT_EQ(timers_.pending(), timersBefore) << "the panel's dispose cancels its timer";
}

TEST_F(AudioPanelTest, TheNoticeComesBeforeEveryRecordingAndOnlyAgreeingStarts) {
    enum class Answer { cancel, escape, agree };
    const struct {
        const char* name;
        Answer answer;
        bool microphone;
        bool refused;
        bool records;
        const char16_t* snack;
    } rows[] = {
        {"Cancel starts nothing and says nothing", Answer::cancel, true, false, false, u""},
        {"a dismissal starts nothing", Answer::escape, true, false, false, u""},
        // No input device: no permission to give.
        {"agreeing without a microphone says none was found", Answer::agree, false, false, false,
         kNoMicrophone},
        {"a microphone the recorder cannot use asks for the permission", Answer::agree, true, true,
         false, kCantStart},
        {"agreeing records", Answer::agree, true, false, true, u""},
    };
    open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the message of the row before, so that snack() shows what this answer caused.
        host_->messages().hideCurrent();
        // The script is set before the click. Refusing both channel counts makes the recorder's
        // start fail, whereas a missing microphone ends the attempt earlier: the count after the
        // loop has no recorder for it.
        audio_.script.microphone = row.microphone;
        audio_.script.refusedChannels = row.refused ? QList<int>{1, 2} : QList<int>{};
        QTest::mouseClick(panel_->recordButton(), Qt::LeftButton);
        ASSERT_NE(dialog(), nullptr) << "asked every time, never remembered";
        EXPECT_TRUE(dialogTexts().contains(u"تنبيه قبل التسجيل"));
        EXPECT_TRUE(dialogTexts().contains(
            u"لا تسجّل صوت المحاضر أو أي شخص آخر دون إذنه. يُحفظ التسجيل على جهازك فقط."));
        EXPECT_FALSE(recordings_->recording()) << "nothing records before the answer";
        switch (row.answer) {
            case Answer::cancel:
                ASSERT_TRUE(clickDialogButton(u"إلغاء"));
                break;
            case Answer::escape:
                QTest::keyClick(dialog(), Qt::Key_Escape);
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                break;
            case Answer::agree:
                ASSERT_TRUE(clickDialogButton(u"أوافق وأبدأ التسجيل"));
                break;
        }
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(recordings_->recording(), row.records);
        EXPECT_EQ(snack(), QString::fromUtf16(row.snack));
    }
    // The refused start's recorder, then the recording's.
    EXPECT_EQ(audio_.recordersCreated, 2);
    runSync(recordings_->stopRecording());
}

TEST_F(AudioPanelTest, APanelClosedOrHiddenBeforeTheAnswerStartsNothing) {
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "closed" : "hidden");
        open();
        QTest::mouseClick(panel_->recordButton(), Qt::LeftButton);
        ASSERT_NE(dialog(), nullptr);
        // The dialog is found under the window and outlives the panel, so its answer can arrive
        // when the panel is gone. The agreeing click must then do nothing, with no recorder made
        // and no message.
        if (deleted) {
            delete panel_;
            panel_ = nullptr;
        } else {
            panel_->hide();
        }
        ASSERT_TRUE(clickDialogButton(u"أوافق وأبدأ التسجيل"));
        EXPECT_FALSE(recordings_->recording());
        EXPECT_EQ(audio_.recordersCreated, 0);
        EXPECT_EQ(snack(), QString());
        delete panel_;
        panel_ = nullptr;
    }
}

// While the last file is being finished the record button says so and waits; a recording
// without audio says so while it runs.
TEST_F(AudioPanelTest, TheRecordRowShowsASaveUnderWayAndARecordingWithoutSound) {
    // The scripted recorder now does not finish a stop until finishStop() is called, which holds
    // the saving phase open for the checks.
    audio_.script.stopsAtOnce = false;
    open();
    // Not startRecording(): that helper reports audio at once, and this test needs a recording
    // that has heard nothing.
    QTest::mouseClick(panel_->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(clickDialogButton(u"أوافق وأبدأ التسجيل"));
    ASSERT_TRUE(recordings_->recording());
    EXPECT_FALSE(panel_->silentNote()->isVisible());
    timers_.advance(RecordingsController::kFirstAudioLimit);
    EXPECT_TRUE(panel_->silentNote()->isVisible());
    EXPECT_EQ(panel_->silentNote()->text(), u"لم يصل أي صوت من الميكروفون بعد");
    test::keepPicture(*panel_, QStringLiteral("audio-panel-no-sound"));
    Q_EMIT audio_.recorder()->durationChanged(20);
    EXPECT_FALSE(panel_->silentNote()->isVisible()) << "the sound came";

    QTest::mouseClick(panel_->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(recordings_->stopping());
    EXPECT_TRUE(panel_->recordButton()->isVisible());
    EXPECT_FALSE(panel_->recordButton()->isEnabled());
    EXPECT_EQ(panel_->recordButton()->text(), u"جارٍ حفظ التسجيل السابق…");
    EXPECT_FALSE(panel_->silentNote()->isVisible());
    test::keepPicture(*panel_, QStringLiteral("audio-panel-saving"));
    QTest::mouseClick(panel_->recordButton(), Qt::LeftButton);
    EXPECT_EQ(dialog(), nullptr) << "no notice while the last one is saved";

    audio_.recorder()->finishStop();
    QApplication::processEvents();
    EXPECT_FALSE(recordings_->stopping());
    EXPECT_TRUE(panel_->recordButton()->isEnabled());
    EXPECT_EQ(panel_->recordButton()->text(), u"تسجيل صوتي جديد");
    EXPECT_EQ(panel_->rows().size(), 1);
}

// The loaded recording's slider is drawn inside the list, which grows with it up to the
// card's limit.
TEST_F(AudioPanelTest, TheLoadedRecordingsSliderIsDrawnInsideTheList) {
    // One row and two rows leave the list under the card's limit, so a row that is cut off or a
    // list that scrolls means the height did not follow the slider.
    for (const int count : {1, 2}) {
        SCOPED_TRACE(count);
        QList<AudioRecording> entries;
        for (int i = 0; i < count; ++i) {
            entries.append({QString::number(100 + i), 100 + i, 3000});
        }
        onDevice(entries);
        open();
        const int before = panel_->height();
        // The last row is the oldest recording and the lowest on the card, where a slider that got
        // no room would be cut off.
        QTest::mouseClick(panel_->rows().last().play, Qt::LeftButton);
        QApplication::processEvents();
        const AudioPanel::Row& loaded = panel_->rows().last();
        ASSERT_TRUE(loaded.slider->isVisible());
        EXPECT_GT(panel_->height(), before) << "the card grows with the slider";
        const QRect viewport(panel_->list()->viewport()->mapTo(panel_, QPoint()),
                             panel_->list()->viewport()->size());
        for (const AudioPanel::Row& r : panel_->rows()) {
            const QRect rowRect(r.row->mapTo(panel_, QPoint()), r.row->size());
            EXPECT_TRUE(viewport.contains(rowRect)) << r.id.toStdString();
        }
        const QRect slider(loaded.slider->mapTo(panel_, QPoint()), loaded.slider->size());
        // Geometry alone does not prove painting, so the panel is drawn and the slider's rectangle
        // searched for something other than the white background.
        const QImage drawn = test::drawnImage(*panel_);
        EXPECT_FALSE(test::inkBounds(drawn, Qt::white, slider).isNull()) << "the slider is drawn";
        EXPECT_EQ(panel_->list()->verticalScrollBar()->maximum(), 0) << "nothing to scroll";
        test::keepPicture(*panel_, QStringLiteral("audio-panel-slider-%1").arg(count));
        delete panel_;
        panel_ = nullptr;
        // Stops the loaded recording, so the next round measures its starting height without a
        // slider.
        recordings_->stopPlayback();
    }
}

TEST_F(AudioPanelTest, PlayPauseAndSeekGoToTheLoadedRecordingAndPlayElsewhereStartsOver) {
    onDevice({{QStringLiteral("100"), 100, 3000},
              {QStringLiteral("200"), 200, 0},
              {QStringLiteral("300"), 300, 5000}});
    open();
    ASSERT_EQ(panel_->rows().size(), 3);
    const AudioPanel::Row* older = row(QStringLiteral("100"));
    EXPECT_EQ(older->length->text(), u"00:03");
    EXPECT_EQ(older->play->toolTip(), u"تشغيل");
    EXPECT_EQ(older->remove->toolTip(), u"حذف");
    for (const AudioPanel::Row& r : panel_->rows()) {
        EXPECT_FALSE(r.slider->isVisible()) << "nothing loaded";
    }

    QTest::mouseClick(older->play, Qt::LeftButton);
    ASSERT_NE(audio_.player(), nullptr);
    EXPECT_EQ(playerCalls(), QStringList({"load " + folder() + "/100.m4a", "play"}));
    // The test plays the backend here: it sends the state and position a running player would
    // report, and the row's tooltip and slider are checked against them.
    Q_EMIT audio_.player()->playingChanged(true);
    Q_EMIT audio_.player()->positionChanged(1200);
    older = row(QStringLiteral("100"));
    EXPECT_EQ(older->play->toolTip(), u"إيقاف مؤقت");
    ASSERT_TRUE(older->slider->isVisible());
    EXPECT_EQ(older->slider->maximum(), 3000);
    EXPECT_EQ(older->slider->value(), 1200);
    Q_EMIT audio_.player()->positionChanged(3400);
    EXPECT_EQ(older->slider->value(), 3000) << "clamped to the length";

    // Pause and play again resume where it was.
    audio_.player()->calls.clear();
    // A click on the loaded recording toggles it: the calls are pause and play with no second
    // load, so the position is kept.
    QTest::mouseClick(older->play, Qt::LeftButton);
    Q_EMIT audio_.player()->playingChanged(false);
    EXPECT_EQ(older->play->toolTip(), u"تشغيل");
    QTest::mouseClick(older->play, Qt::LeftButton);
    Q_EMIT audio_.player()->playingChanged(true);
    EXPECT_EQ(playerCalls(), QStringList({"pause", "play"}));

    // The slider seeks to whole milliseconds.
    audio_.player()->calls.clear();
    const QPoint at(older->slider->width() / 3, older->slider->height() / 2);
    // The slider's own mapping gives the value under the point. It may fall between two
    // milliseconds, and the panel is expected to round it, as llround does here, before it seeks.
    const double target = older->slider->valueAt(at.x());
    QTest::mouseClick(older->slider, Qt::LeftButton, {}, at);
    ASSERT_FALSE(playerCalls().isEmpty());
    EXPECT_EQ(playerCalls().first(), QStringLiteral("seek %1").arg(std::llround(target)));
    EXPECT_EQ(recordings_->positionMs(), std::llround(target));

    // Play on another recording switches to it, from its start.
    audio_.player()->calls.clear();
    QTest::mouseClick(row(QStringLiteral("300"))->play, Qt::LeftButton);
    EXPECT_EQ(playerCalls(), QStringList({"load " + folder() + "/300.m4a", "play"}));
    EXPECT_EQ(recordings_->playingId(), u"300");
    EXPECT_EQ(recordings_->positionMs(), 0);
    EXPECT_FALSE(row(QStringLiteral("100"))->slider->isVisible());
    EXPECT_TRUE(row(QStringLiteral("300"))->slider->isVisible());
    EXPECT_EQ(row(QStringLiteral("300"))->slider->value(), 0);

    // A recording of no length shows 00:00 and no slider, even loaded.
    QTest::mouseClick(row(QStringLiteral("200"))->play, Qt::LeftButton);
    EXPECT_EQ(recordings_->playingId(), u"200");
    EXPECT_EQ(row(QStringLiteral("200"))->length->text(), u"00:00");
    for (const AudioPanel::Row& r : panel_->rows()) {
        EXPECT_FALSE(r.slider->isVisible()) << r.id.toStdString();
    }
}

TEST_F(AudioPanelTest, DeletingAsksFirstAndOnlyDeleteRemoves) {
    onDevice({{QStringLiteral("100"), 100, 3000}, {QStringLiteral("200"), 200, 4000}});
    open();
    // Three rounds on the same recording: Cancel, Escape, then Delete. The first two must leave
    // the entry, so that the last one still finds something to delete.
    QTest::mouseClick(row(QStringLiteral("100"))->remove, Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialogTexts().contains(u"حذف التسجيل"));
    EXPECT_TRUE(dialogTexts().contains(u"سيُحذف هذا التسجيل من جهازك نهائياً"));
    ASSERT_TRUE(clickDialogButton(u"إلغاء"));
    EXPECT_EQ(recordings_->recordings().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(folder() + "/100.m4a"));

    QTest::mouseClick(row(QStringLiteral("100"))->remove, Qt::LeftButton);
    QTest::keyClick(dialog(), Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(recordings_->recordings().size(), 2) << "a dismissal keeps it";

    QTest::mouseClick(row(QStringLiteral("100"))->remove, Qt::LeftButton);
    ASSERT_TRUE(clickDialogButton(u"حذف"));
    EXPECT_EQ(recordings_->findRecording(QStringLiteral("100")), nullptr);
    EXPECT_FALSE(QFileInfo::exists(folder() + "/100.m4a"));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(panel_->rows().size(), 1);
    EXPECT_EQ(panel_->rows().first().id, u"200");
}

TEST_F(AudioPanelTest, InEnglishThePanelAndBothDialogsRunLeftToRight) {
    onDevice({{QStringLiteral("100"), 100, 3000}});
    // Set before open(), so that the panel is built in English; TearDown puts Arabic back.
    uiLanguage().setValue(QStringLiteral("en"));
    open();
    EXPECT_EQ(panel_->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(panel_->recordButton()->text(), u"New recording");
    EXPECT_EQ(panel_->closeButton()->toolTip(), u"Close");
    EXPECT_EQ(panel_->rows().first().play->toolTip(), u"Play");
    EXPECT_EQ(panel_->rows().first().remove->toolTip(), u"Delete");
    EXPECT_TRUE(panel_->hintLabel()->text().startsWith(u"Tap any writing"));
    const QPoint close = panel_->closeButton()->mapTo(panel_, QPoint());
    const QPoint record = panel_->recordButton()->mapTo(panel_, QPoint());
    EXPECT_GT(close.x(), panel_->width() / 2) << "the close button at the end, on the right";
    EXPECT_LT(record.x(), panel_->width() / 2);

    QTest::mouseClick(panel_->recordButton(), Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(dialogTexts().contains(u"Before you record"));
    EXPECT_TRUE(dialogTexts().contains(u"I agree, start recording"));
    EXPECT_TRUE(dialogTexts().contains(u"Cancel"));
    ASSERT_TRUE(clickDialogButton(u"إلغاء"));

    QTest::mouseClick(panel_->rows().first().remove, Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(dialogTexts().contains(u"Delete recording"));
    EXPECT_TRUE(
        dialogTexts().contains(u"This recording will be permanently deleted from your device"));
    EXPECT_TRUE(dialogTexts().contains(u"Delete"));
    ASSERT_TRUE(clickDialogButton(u"إلغاء"));
    EXPECT_EQ(recordings_->recordings().size(), 1);
}

TEST_F(AudioPanelTest, TheButtonsKeepTheirGlyphBesideTheLabelAndTheHintIsOneAndAHalfSpaced) {
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        open();
        test::expectOneCentredGroup(*panel_->recordButton());
        EXPECT_TRUE(test::expectLinePitch(*panel_->hintLabel(), 1.5)) << "two lines";
        test::keepPicture(*panel_, QStringLiteral("audio_panel_%1").arg(QLatin1String(language)));
        // open() overwrites panel_ in the next round, so this one is deleted here; null afterwards
        // keeps TearDown from deleting it again.
        delete panel_;
        panel_ = nullptr;
    }
}

}  // namespace
}  // namespace velnor
