// The guided tours' steps, their done marks in a real tour.json, and the tour cards over a
// real board controller on manual time, offscreen.
#include "library/tours.h"
#include "library/tour_card.h"

#include "base/translation.h"
#include "editor/board_ink_settings.h"
#include "library/tour_glyphs.h"
#include "render/icon_font.h"
#include "store/app_data_dir.h"
#include "support/editor_fixture.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace velnor {
namespace {

// A build that offers Google Drive to sign in to.
const QStringList kGoogleOffered{QStringLiteral("google")};

// The ids keep the order of the list, so comparing the joined text checks the order and any
// repeated step as well as which steps are there.
QStringList idsOf(const QList<TourStep>& steps) {
    QStringList ids;
    for (const TourStep& step : steps) {
        ids << step.id;
    }
    return ids;
}

// The list without audio is not written out again: it is derived from the full one by taking out
// "audio". The flag may therefore drop that one step only, and the other 26 have to keep their
// order.
TEST(TourSteps, TheBoardTourHasTheAudioStepOnlyWithTheFlagAndTheHomeTourEight) {
    const QStringList withAudio = idsOf(buildTourSteps(true, kGoogleOffered));
    ASSERT_EQ(withAudio.size(), 27);
    EXPECT_EQ(withAudio.join(u' '),
              QStringLiteral("welcome pen inkwell eyedropper undo zoom eraser quickBar penButtons "
                             "shapes ruler highlighter pages timeline select text equations files "
                             "audio qr present settings export saving notebooks web done"));
    QStringList without = withAudio;
    without.removeAll(QStringLiteral("audio"));
    EXPECT_EQ(idsOf(buildTourSteps(false, kGoogleOffered)), without);
    EXPECT_EQ(idsOf(homeTourSteps(kGoogleOffered)).join(u' '),
              QStringLiteral("welcome newBoard notebooks search import cloud language start"));

    // Exactly the steps of the table watch a measure.
    QStringList measured;
    // A step's `measure` is empty unless the step watches something the user does. The card tests
    // below rely on this: "pen" has one and waits for a stroke, while "inkwell" has none and stays
    // until a button is clicked.
    for (const TourStep& step : buildTourSteps(true, kGoogleOffered)) {
        if (step.measure) {
            measured << step.id;
        }
    }
    EXPECT_EQ(measured.join(u' '),
              QStringLiteral("pen undo eraser shapes ruler pages select text equations"));
    for (const TourStep& step : homeTourSteps(kGoogleOffered)) {
        EXPECT_FALSE(step.measure) << step.id.toStdString();
    }
}

TEST(TourSteps, EveryGlyphIsInTheIconFontOrTheStepPaintsItsOwn) {
    // The size does not matter here, since the question is only whether the font holds the glyph.
    // Without this check a missing glyph would show up as an empty box or come from some other
    // font.
    const QFontMetrics metrics(iconFont(24));
    QList<TourStep> all = buildTourSteps(true, kGoogleOffered);
    all.append(homeTourSteps(kGoogleOffered));
    for (const TourStep& step : all) {
        SCOPED_TRACE(step.id.toStdString());
        // This holds for "select" too, so a step that paints its own picture must still carry an
        // icon the font can draw.
        EXPECT_TRUE(metrics.inFontUcs4(step.icon));
        EXPECT_EQ(bool(step.customIcon), step.id == u"select") << "only the lasso is drawn";
    }
    // These glyphs are checked by name, apart from the steps' own icons. A failure prints the code
    // in hex.
    for (char16_t glyph : {tour_glyph::fileOpen, tour_glyph::language, tour_glyph::balance,
                           tour_glyph::help, tour_glyph::checkCircle}) {
        EXPECT_TRUE(metrics.inFontUcs4(glyph)) << std::hex << int(glyph);
    }
}

// A step holds finished strings, not keys looked up when it is shown. Lists built while the
// language is "en" must stay English after it is set back, so a caller that wants another language
// has to build the list again.
TEST(TourSteps, TitlesAndTextsAreTranslatedWhenTheListIsBuilt) {
    EXPECT_EQ(buildTourSteps(true, kGoogleOffered).first().title,
              QStringLiteral("مرحباً بك في فيلنور"));
    uiLanguage().setValue(QStringLiteral("en"));
    const QList<TourStep> board = buildTourSteps(true, kGoogleOffered);
    const QList<TourStep> home = homeTourSteps(kGoogleOffered);
    // Set back before the checks: this shows that the texts were fixed when the lists were built,
    // and a failed check leaves no English behind for the tests that follow.
    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(board.first().title, QStringLiteral("Welcome to Velnor"));
    EXPECT_EQ(board.last().title, QStringLiteral("Tour finished"));
    // Counting from zero in the home tour's order, welcome is 0, cloud is 5 and language is 6. A
    // step inserted before it moves this index.
    EXPECT_EQ(home.at(6).title, QStringLiteral("Language and policy"));
    for (const TourStep& step : board + home) {
        // One character of the Arabic block left in an English text means a sentence without a
        // translation. The message names the step it belongs to.
        EXPECT_FALSE(
            step.text.contains(QRegularExpression(QStringLiteral("[\\x{0600}-\\x{06FF}]"))))
            << step.id.toStdString();
    }
}

// The steps that ask the user to sign in name exactly the providers the build offers, in the
// cloud's order; a build without any has no step that sends the user to sign in or to link an
// account. Both tours tell the limited mode as the guest banner does.
TEST(TourSteps, StepsAskingToSignInNameTheOfferedProvidersAndWithoutAnyNoStepAsks) {
    // The phrases of both languages are searched in both passes. The comparison is case-sensitive,
    // so "Sign in" at the start of a sentence and "sign in" within one each need their own entry.
    const QStringList asks = {
        u"تسجيل الدخول بحساب"_qs, u"بعد تسجيل الدخول"_qs, u"سجّل الدخول"_qs, u"ربط حسابك"_qs,
        u"يربط حسابك"_qs,         u"تربط حسابك"_qs,       u"Sign in"_qs,    u"sign in"_qs,
        u"after signing in"_qs,   u"link your"_qs,        u"links your"_qs};
    const QString google = u"google"_qs;
    const QString microsoft = u"microsoft"_qs;
    // The four rows are all the combinations of the two providers. The empty names in the first
    // row are not compared with anything, because `names` below is false when nothing is offered.
    const struct {
        QStringList offered;
        // How the steps that name providers name them.
        QString arabic;
        QString english;
    } builds[] = {
        {{}, {}, {}},
        {{google}, u"Google Drive"_qs, u"Google Drive"_qs},
        {{microsoft}, u"OneDrive"_qs, u"OneDrive"_qs},
        {{google, microsoft}, u"Google Drive أو OneDrive"_qs, u"Google Drive or OneDrive"_qs},
    };
    // "import" is missing here on purpose of the check: it is among the steps that ask for a
    // sign-in, but it must not name a provider.
    const QStringList naming = {u"files"_qs, u"saving"_qs, u"cloud"_qs};
    for (const char* language : {"ar", "en"}) {
        // The language has to be set before the lists are built, since the texts are translated at
        // that moment.
        uiLanguage().setValue(QString::fromLatin1(language));
        for (const auto& build : builds) {
            SCOPED_TRACE(std::string(language) + " " + build.offered.join(u'+').toStdString());
            // The board's steps come first and the home tour's after them, which gives the order
            // expected of `asking`: files and saving from the board, then import and cloud from
            // home.
            QList<TourStep> steps = buildTourSteps(true, build.offered);
            steps.append(homeTourSteps(build.offered));
            QStringList asking;
            for (const TourStep& step : steps) {
                // A step is listed once however many of the phrases it contains, so the joined ids
                // can be compared exactly.
                if (std::any_of(asks.begin(), asks.end(),
                                [&](const QString& ask) { return step.text.contains(ask); })) {
                    asking << step.id;
                }
                const bool names = !build.offered.isEmpty() && naming.contains(step.id);
                if (names) {
                    EXPECT_TRUE(step.text.contains(isArabicUi() ? build.arabic : build.english))
                        << step.text.toStdString();
                }
                // The equality works both ways. With only Google offered, "files", "saving" and
                // "cloud" must contain "Google" and the other steps must not; with only Microsoft
                // offered, no step may contain it.
                EXPECT_EQ(step.text.contains(u"Google"), names && build.offered.contains(google))
                    << step.text.toStdString();
                EXPECT_EQ(step.text.contains(u"OneDrive"),
                          names && build.offered.contains(microsoft))
                    << step.text.toStdString();
                // The provider's id is "microsoft", but users are shown the name of its storage,
                // OneDrive, so the company's name in a text means that the id or a wrong label got
                // through.
                EXPECT_FALSE(step.text.contains(u"Microsoft")) << step.text.toStdString();
            }
            if (build.offered.isEmpty()) {
                EXPECT_TRUE(asking.isEmpty()) << asking.join(u' ').toStdString();
            } else {
                // The same four steps ask whichever providers are offered; the choice changes the
                // names within the texts, not which steps ask.
                EXPECT_EQ(asking.join(u' '), u"files saving import cloud"_qs);
            }
            // Each of these ids occurs in one tour only, "saving" on the board and "newBoard" at
            // home, so the first hit in the joined list is the right step. An id such as
            // "notebooks" is in both tours and would find the board's.
            for (const QString& id : {u"saving"_qs, u"newBoard"_qs}) {
                const auto it = std::find_if(steps.begin(), steps.end(),
                                             [&](const TourStep& step) { return step.id == id; });
                // An assertion, not an expectation, because the next check reads through the
                // iterator and the end must not be dereferenced.
                ASSERT_NE(it, steps.end());
                EXPECT_TRUE(it->text.contains(translate(u"الكتابة بالقلم والمحو")) ||
                            it->text.contains(u"write with the pen, erase"_qs))
                    << it->text.toStdString();
            }
        }
    }
    // The language is shared by the whole test program, and the tests that follow expect Arabic
    // texts.
    uiLanguage().setValue(QStringLiteral("ar"));
}

// tour.json in a data folder of the test's own.
class TourFileTest : public ::testing::Test {
protected:
    // The members are built before this runs, so LOCALAPPDATA already points to the test's folder
    // when the cached data folder is forgotten. The next lookup then finds the test's folder and
    // not the one of an earlier test.
    void SetUp() override { resetAppDataDirCache(); }
    // Forgotten again here because the cached folder is deleted together with `data_`; a later
    // test must not be handed its path.
    void TearDown() override { resetAppDataDirCache(); }

    // The path is spelled out instead of taken from tourFile(), so the tests also notice when the
    // code under test reads or writes somewhere else.
    QString path() const { return QDir(data_.path()).filePath(QStringLiteral("Velnor/tour.json")); }
    void writeRaw(const QByteArray& bytes) { test::writeFile(path(), bytes); }
    // A missing file and one that is not a JSON object both give an empty object. A comparison
    // with a filled object therefore fails in those cases too, without a check of its own.
    QJsonObject stored() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }

    // Declared before `localAppData_`, which is initialised with its path. Members are destroyed
    // in reverse, so the folder goes last.
    QTemporaryDir data_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
};

TEST_F(TourFileTest, OnlyAStoredTrueCountsAsDone) {
    struct Case {
        const char* name;
        // Without a value there is no file at all, which is a different case from a file with
        // unusable content.
        std::optional<QByteArray> file;
        bool board;
        bool home;
    };
    // The row "a text" pins the strictness: the string "true" and the number 1 are not the JSON
    // value true, so neither tour counts as done. A file that is cut off or has an array at its
    // root gives the same answer as no file.
    const Case cases[] = {
        {"no file", std::nullopt, false, false},
        {"damaged", QByteArray("{\"tour_done_v2\": tr"), false, false},
        {"not an object", QByteArray("[true]"), false, false},
        {"a text", QByteArray(R"({"tour_done_v2": "true", "home_tour_done_v1": 1})"), false, false},
        {"false", QByteArray(R"({"tour_done_v2": false})"), false, false},
        {"board done", QByteArray(R"({"tour_done_v2": true})"), true, false},
        {"both done", QByteArray(R"({"tour_done_v2": true, "home_tour_done_v1": true})"), true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the row before must go, or a row without a file would read the old one. In
        // the first round there is nothing to remove, which does no harm.
        QFile::remove(path());
        if (c.file) {
            writeRaw(*c.file);
        }
        // Without a key the question is about the board tour, stored as "tour_done_v2". The home
        // tour passes its own key, so one mark does not answer for the other.
        EXPECT_EQ(isTourDone(tourFile()), c.board);
        EXPECT_EQ(isTourDone(tourFile(), QString::fromUtf16(homeTourDoneKey)), c.home);
    }
}

TEST_F(TourFileTest, MarkingATourDoneKeepsTheOtherKeysAndReplacesADamagedFile) {
    // The unrelated "other" stands for whatever else may be in the file: marking has to read the
    // object, add its key and write it all back.
    writeRaw(R"({"home_tour_done_v1": true, "other": [1, 2]})");
    setTourDone(tourFile());
    EXPECT_EQ(stored(), QJsonObject({{"home_tour_done_v1", true},
                                     {"other", QJsonArray{1, 2}},
                                     {"tour_done_v2", true}}));
    writeRaw("not json");
    // Text that cannot be parsed has no keys to keep, so the result holds the new mark alone and
    // the board tour counts as not done.
    setTourDone(tourFile(), QString::fromUtf16(homeTourDoneKey));
    EXPECT_EQ(stored(), QJsonObject({{"home_tour_done_v1", true}}));
    EXPECT_FALSE(isTourDone(tourFile()));
}

// The tour cards over a real controller; the cards' data folder is the test's own.
class TourCardTest : public TourFileTest, public test::EditorOnManualTime {
protected:
    // The base's SetUp is called by hand because this one overrides it. The host's size is what
    // the placement checks count with: a card 400 wide in 1000 stands at (1000 - 400) / 2 = 300.
    void SetUp() override {
        TourFileTest::SetUp();
        host_.resize(1000, 800);
        host_.show();
        controller_.setViewport(QSizeF(1000, 800));
    }
    // The card goes first, while the controller, the timers and the data folder it was given are
    // all still there. Deleting a null pointer is fine, so tests without a card need nothing
    // special.
    void TearDown() override {
        delete tour_;
        TourFileTest::TearDown();
    }

    // Each call deletes the card before it and counts closes from zero, so a reference from an
    // earlier call is dangling afterwards. The close callback only counts and does not delete the
    // card, which lets a test look at the card after it has closed.
    BoardTour& start(bool audio = true) {
        delete tour_;
        closes_ = 0;
        tour_ = new BoardTour(
            sharedController_, audio, kGoogleOffered, [this] { ++closes_; }, timers_, tourFile(),
            &host_);
        tour_->show();
        return *tour_;
    }
    // A pen stroke through the controller's own input path.
    void penStroke(QPointF from, QPointF to) {
        // The tool is set for each stroke because a test may have switched to the eraser in
        // between.
        controller_.setTool(BoardTool::pen);
        controller_.handlePointerDown(from, 0.5);
        // Six even moves that end exactly on `to`: from (100, 100) to (300, 140) the third lands
        // on (200, 120). The divisor is a floating-point 6.0; with whole numbers the first five
        // moves would stay at the start.
        for (int i = 1; i <= 6; ++i) {
            controller_.handlePointerMove(from + (to - from) * (i / 6.0), 0.5);
        }
        controller_.handlePointerUp();
    }
    // Only a visible widget counts, so null means "not on the card now" even when a hidden widget
    // of that name exists. The card itself must be shown, since a child of a hidden widget is not
    // visible either.
    template <typename T>
    T* shown(const char* name) const {
        for (T* widget : tour_->findChildren<T*>(QString::fromLatin1(name))) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }
    // This and title() read through the result unchecked, so they are for a card that is on
    // screen.
    QString position() const { return shown<QLabel>("tourPosition")->text(); }
    QString title() const { return shown<QLabel>("tourTitle")->text(); }
    // A failed assertion leaves this helper only, not the calling test. The events are run
    // afterwards so that what the click posted has happened before the next check.
    void click(const char* name) {
        QPushButton* button = shown<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
    // Several rounds, because handling one event may post another.
    void pump() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }

    QWidget host_;
    BoardTour* tour_ = nullptr;
    int closes_ = 0;
};

TEST_F(TourCardTest, OneStrokeOnThePenStepPraisesAndMovesOnOneSecondLater) {
    BoardTour& tour = start();
    // From the welcome step to the pen step. The page is still empty there, so the baseline is 0
    // and a single stroke is enough.
    click("nextStep");
    ASSERT_EQ(tour.index(), 1);
    EXPECT_EQ(tour.baseline(), 0);
    EXPECT_EQ(shown<QLabel>("doStepHint")->text(), QStringLiteral("نفّذ الخطوة لننتقل"));
    EXPECT_NE(shown<QPushButton>("skipStep"), nullptr);
    // A step that watches a measure offers "skip" in place of "next".
    EXPECT_EQ(shown<QPushButton>("nextStep"), nullptr);

    penStroke({100, 100}, {300, 140});
    pump();
    EXPECT_TRUE(tour.stepDone());
    EXPECT_EQ(shown<QLabel>("wellDone")->text(), QStringLiteral("أحسنت"));
    EXPECT_NE(shown<QLabel>("wellDoneIcon"), nullptr);
    EXPECT_EQ(shown<QPushButton>("skipStep"), nullptr) << "no button while it moves on";

    // More strokes within that second move one step only.
    penStroke({100, 200}, {300, 240});
    // 600 and 399 make 999 ms, one short of the second. The stroke in between must not start the
    // second again: then the card would move on at 1600 ms and the check after the last
    // millisecond would fail.
    timers_.advance(std::chrono::milliseconds(600));
    penStroke({100, 300}, {300, 340});
    timers_.advance(std::chrono::milliseconds(399));
    EXPECT_EQ(tour.index(), 1);
    timers_.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(tour.index(), 2);
    EXPECT_FALSE(tour.stepDone());
    // A second timer started by one of the extra strokes would fire within these five seconds and
    // push the card to step 4. The position on the card counts from one, so index 2 reads "3 /
    // 27".
    timers_.advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(tour.index(), 2);
    EXPECT_EQ(title(), QStringLiteral("المحبرة"));
    EXPECT_EQ(position(), QStringLiteral("3 / 27"));
}

TEST_F(TourCardTest, ThePenStepCountsOnlyARiseOverTheStrokesItStartedWith) {
    penStroke({100, 100}, {300, 100});
    penStroke({100, 300}, {300, 300});
    BoardTour& tour = start();
    click("nextStep");
    EXPECT_EQ(tour.baseline(), 2) << "a page that already has strokes";

    // Erasing lowers the count: not done.
    controller_.setTool(BoardTool::eraser);
    // The whole stroke goes at once, so the count falls from 2 to 1. The eraser moves from y = 90
    // to 110 and crosses the stroke at y = 100 only, leaving the one at y = 300.
    controller_.inkSettings().setEraseWholeStroke(true);
    controller_.handlePointerDown({200, 90}, 0.5);
    controller_.handlePointerMove({200, 110}, 0.5);
    controller_.handlePointerUp();
    pump();
    // Unless the eraser really took a stroke, the checks below would show nothing about the
    // baseline.
    ASSERT_EQ(controller_.currentPageStrokes().size(), 1);
    EXPECT_FALSE(tour.stepDone());
    // Back to two is not above the baseline either; a third stroke is.
    penStroke({100, 500}, {300, 500});
    // Two strokes against a baseline of 2 is no rise; the next one makes 3 and completes the step.
    // The baseline stays what it was when the step began and does not follow the count down.
    EXPECT_FALSE(tour.stepDone());
    penStroke({100, 600}, {300, 600});
    EXPECT_TRUE(tour.stepDone());
    EXPECT_TRUE(tour.advanceTimerActive());
}

TEST_F(TourCardTest, SkipStepMovesOnAndSkipTourMarksTheTourDoneKeepingOtherKeys) {
    writeRaw(R"({"home_tour_done_v1": true})");
    BoardTour& tour = start();
    click("nextStep");
    click("skipStep");
    EXPECT_EQ(tour.index(), 2);
    // Skipping one step moves on within the tour; only skipping the whole tour calls the close
    // callback.
    EXPECT_EQ(closes_, 0);
    click("skipTour");
    EXPECT_EQ(closes_, 1);
    EXPECT_EQ(stored(), QJsonObject({{"home_tour_done_v1", true}, {"tour_done_v2", true}}));

    // Shown again, a tour starts at step 1 with new baselines.
    penStroke({100, 100}, {300, 100});
    // The tour is marked done by now and still opens at step 1: the card does not ask the mark, so
    // whoever opens it has to.
    BoardTour& again = start();
    EXPECT_EQ(again.index(), 0);
    EXPECT_EQ(position(), QStringLiteral("1 / 27"));
    click("nextStep");
    // The stroke drawn before this start is part of the new baseline, which is read on entering
    // the pen step.
    EXPECT_EQ(again.baseline(), 1);
}

TEST_F(TourCardTest, TheLastStepFinishesAndTheCardStopsWatchingWhenItGoes) {
    BoardTour& tour = start(/*audio=*/false);
    EXPECT_EQ(position(), QStringLiteral("1 / 26"));
    // Index 25 is the last of 26 steps. Measured steps have no "next", hence the choice of button;
    // the loop ends only because each click moves on by one step.
    while (tour.index() < 25) {
        click(shown<QPushButton>("nextStep") ? "nextStep" : "skipStep");
    }
    EXPECT_EQ(position(), QStringLiteral("26 / 26"));
    EXPECT_EQ(shown<QPushButton>("nextStep")->text(), QStringLiteral("إنهاء"));
    click("nextStep");
    EXPECT_EQ(closes_, 1);
    EXPECT_TRUE(isTourDone(tourFile()));

    // A card that goes away while its second runs leaves no timer behind.
    start();
    click("nextStep");
    penStroke({100, 100}, {300, 100});
    ASSERT_TRUE(tour_->advanceTimerActive());
    delete tour_;
    // Cleared so that TearDown does not delete the card a second time.
    tour_ = nullptr;
    EXPECT_EQ(timers_.pending(), 0u);
    penStroke({100, 200}, {300, 200});  // no listener left to reach the deleted card
}

TEST_F(TourCardTest, TheCardIsSizedToItsContentAndFollowsTheLanguage) {
    start();
    EXPECT_EQ(tour_->width(), 400);
    EXPECT_EQ(tour_->x(), 300);
    EXPECT_EQ(tour_->y(), 64);
    EXPECT_LT(tour_->height(), 400);
    // The host is narrower than the card wants, so the card keeps 8 px free on each side: 300 - 2
    // * 8 = 284.
    host_.resize(300, 600);
    EXPECT_EQ(tour_->geometry().left(), 8);
    EXPECT_EQ(tour_->width(), 284);

    // The step lists are fixed when built, yet an open card has to change its texts with the
    // language.
    uiLanguage().setValue(QStringLiteral("en"));
    pump();
    EXPECT_EQ(title(), QStringLiteral("Welcome to Velnor"));
    EXPECT_EQ(shown<QPushButton>("nextStep")->text(), QStringLiteral("Next"));
    EXPECT_EQ(shown<QPushButton>("skipTour")->text(), QStringLiteral("Skip tour"));
    uiLanguage().setValue(QStringLiteral("ar"));
    pump();
    EXPECT_EQ(title(), QStringLiteral("مرحباً بك في فيلنور"));
}

TEST_F(TourCardTest, TheHomeTourWalksEightStepsAndMarksItsOwnKey) {
    // Counted locally, since `closes_` belongs to the cards made by start().
    int closes = 0;
    auto* home = new HomeTour(
        kGoogleOffered, [&closes] { ++closes; }, tourFile(), &host_);
    home->show();
    EXPECT_EQ(home->width(), 420);
    // QRect's bottom is the last row inside the rectangle, so one is added to get the edge: the
    // card ends at 776, 24 px above the host's lower edge.
    EXPECT_EQ(home->geometry().bottom() + 1, 800 - 24);
    tour_ = nullptr;
    const auto text = [home](const char* name) {
        return home->findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    QStringList positions;
    for (int i = 0; i < 8; ++i) {
        QPushButton* next = nullptr;
        for (QPushButton* b : home->findChildren<QPushButton*>(QStringLiteral("nextStep"))) {
            next = b->isVisible() ? b : next;
        }
        positions << text("tourPosition");
        EXPECT_EQ(next->text(), i == 7 ? QStringLiteral("إنهاء") : QStringLiteral("التالي"));
        QTest::mouseClick(next, Qt::LeftButton);
        QApplication::processEvents();
    }
    EXPECT_EQ(positions.first(), QStringLiteral("1 / 8"));
    EXPECT_EQ(positions.last(), QStringLiteral("8 / 8"));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(stored(), QJsonObject({{"home_tour_done_v1", true}}));
    // Deleted here because its callback refers to the local counter, while the host that owns the
    // card outlives this function.
    delete home;
}

}  // namespace
}  // namespace velnor
namespace velnor {
namespace {

// The label as drawn, against "7 / 8" and "8 / 7" drawn left to right: the nearer one wins.
TEST(TourPosition, ReadsLeftToRightInAnArabicCard) {
    // The direction is set for the whole application, so it is put back at the end for the tests
    // that follow.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QWidget host;
    host.resize(1000, 800);
    host.show();
    auto* home = new HomeTour(kGoogleOffered, {}, tourFile(), &host);
    home->show();
    // Six moves from step 1 lead to step 7, whose position reads differently when reversed.
    for (int i = 0; i < 6; ++i) {
        home->nextStep();
    }
    QApplication::processEvents();
    QLabel* label = home->findChild<QLabel*>(QStringLiteral("tourPosition"));
    ASSERT_EQ(label->text(), QStringLiteral("7 / 8"));
    const QImage shown = label->grab().toImage();
    const auto distanceTo = [&](const QString& text) {
        // Same size, format and pixel ratio as the grabbed label, so that pixels at the same place
        // can be compared.
        QImage drawn(shown.size(), shown.format());
        drawn.setDevicePixelRatio(shown.devicePixelRatio());
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        painter.setLayoutDirection(Qt::LeftToRight);
        painter.setFont(label->font());
        painter.setPen(Qt::black);
        painter.drawText(QRect(QPoint(0, 0), label->size()), Qt::AlignTop | Qt::AlignHCenter, text);
        painter.end();
        long distance = 0;
        for (int y = 0; y < shown.height(); ++y) {
            // The left half is enough, as it holds the first digit: 7 in one order and 8 in the
            // other. Differences of colour or smoothing add to both sums, which is why the two are
            // compared with each other and not with a limit.
            for (int x = 0; x < shown.width() / 2; ++x) {
                distance += std::abs(qGray(shown.pixel(x, y)) - qGray(drawn.pixel(x, y)));
            }
        }
        return distance;
    };
    EXPECT_LT(distanceTo(QStringLiteral("7 / 8")), distanceTo(QStringLiteral("8 / 7")));
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

// Below first, then above, then the start side and the end side, always inside the area
// and clear of what is kept clear; none when nothing fits.
TEST(TourPlacement, TheCardStandsBesideItsTargetInsideTheArea) {
    const QRect area(0, 0, 1000, 800);
    const QSize card(400, 300);
    struct Case {
        const char* name;
        QRect target;
        // What the card must not cover. It can be larger than the target, as with the whole bar
        // around one button.
        QRect cleared;
        Qt::LayoutDirection direction;
        std::optional<QRect> placed;
    };
    // Under the button alone the card starts at 10 + 40 + 8 = 58; with the whole bar kept clear it
    // starts at 60 + 8 = 68. Centred, its left edge would be at 719, so it is moved back to 1000 -
    // 400 - 8 = 592.
    const QRect bar(0, 0, 1000, 60);
    const QRect button(900, 10, 40, 40);
    // Below, the card would end at 550 + 8 + 300 = 858, past 800; above, it would start at -58.
    // The 200 px left on either side are too few for a width of 400.
    const QRect middle(200, 250, 600, 300);  // no room on any side
    const QRect huge(100, 100, 800, 600);
    // At the bottom the card goes above: 740 - 8 - 300 = 432. Beside a target it is centred on its
    // height: the middle is 399, less 150 gives 249; to the right it starts at 300 + 100 + 8 =
    // 408, to the left at 600 - 8 - 400 = 192.
    const Case cases[] = {
        {"below, centred on the target and kept inside", button, button, Qt::RightToLeft,
         QRect(592, 58, 400, 300)},
        {"below the bar around the button", button, bar, Qt::LeftToRight, QRect(592, 68, 400, 300)},
        {"above a target at the bottom", QRect(480, 740, 40, 40), QRect(480, 740, 40, 40),
         Qt::LeftToRight, QRect(299, 432, 400, 300)},
        {"the start side in Arabic is the right", QRect(300, 250, 100, 300),
         QRect(300, 250, 100, 300), Qt::RightToLeft, QRect(408, 249, 400, 300)},
        {"the start side in English is the left", QRect(600, 250, 100, 300),
         QRect(600, 250, 100, 300), Qt::LeftToRight, QRect(192, 249, 400, 300)},
        {"no side has the room", middle, middle, Qt::LeftToRight, std::nullopt},
        {"nor around a huge target", huge, huge, Qt::RightToLeft, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QRect> placed =
            placeBeside(card, c.target, c.cleared, area, c.direction);
        EXPECT_EQ(placed, c.placed);
        if (placed) {
            // Checked apart from the exact rectangle, so that a wrongly worked-out expectation in
            // the table cannot pass unnoticed.
            EXPECT_TRUE(area.contains(*placed));
            EXPECT_FALSE(placed->intersects(c.cleared));
        }
    }
}

}  // namespace
}  // namespace velnor
