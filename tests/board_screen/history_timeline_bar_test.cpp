/*
 * Drives the timeline bar with mouse clicks and checks what it shows and what it does to the
 * controller and the layout store. The fixture puts the bar in a shown window: strokes go into the
 * controller, a notification brings the bar up to date, and a click on the slider starts a preview
 * that the tests read back from the controller's page. Time moves by hand through the clock, so
 * the ages of entries are exact. The interface language and the data folder cache outlive a test,
 * so both are reset before and after it.
 */
#include "board_screen/history_timeline_bar.h"

#include "base/translation.h"
#include "store/app_data_dir.h"
#include "support/editor_fixture.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using namespace std::chrono_literals;

using test::stroke;

// A bar over a real controller on manual time, in a shown window, with its layout store
// over "layout.json" in a temporary data folder.
class HistoryTimelineBarTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    void SetUp() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        resetAppDataDirCache();
        host_.resize(800, 200);
        bar_ = new HistoryTimelineBar(sharedController_, store_);
        auto* layout = new QVBoxLayout(&host_);
        // The layout hands the bar to host_, which deletes it. host_ is declared after store_ and
        // so is destroyed first, which keeps the store alive as long as the bar.
        layout->addWidget(bar_, 0, Qt::AlignCenter);
        host_.show();
        // The isVisible() checks on the buttons need a shown window. If this fails, the test body
        // does not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        resetAppDataDirCache();
    }

    // A stroke drawn on the current page and recorded, as ink capture does.
    void draw(const char* id) {
        test::commitStroke(controller_, stroke(id));
        controller_.notifyIfAlive(allTopics);
    }
    // Entries: the start (empty), A, A B, A B C; the last is the live page.
    void drawThreeEntries() {
        // The last entry is 32 s younger than the first, which the age check in the slider test
        // counts on.
        draw("A");
        clock_.advanceMicros(16'000'000);
        draw("B");
        clock_.advanceMicros(16'000'000);
        draw("C");
        ASSERT_EQ(controller_.currentHistory().size(), 4);
    }
    QString strokes() const {
        QString ids;
        for (const StrokePtr& s : controller_.currentPageStrokes().items()) {
            ids += s->id;
        }
        return ids;
    }
    // Asks the slider itself for the x of a value, so the helper works in either layout direction.
    // A disabled slider ignores the click.
    void clickSliderAt(int value) {
        TimelineSlider* slider = bar_->slider();
        QTest::mouseClick(slider, Qt::LeftButton, {},
                          QPoint(qRound(slider->xFor(value)), slider->height() / 2));
    }

    // The order of these members matters: the folder must exist before the variable points at it,
    // and both must stand before the store is built. Destruction runs the other way round.
    QTemporaryDir tmp_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
    PanelLayoutStore store_{
        JsonSettingsFile(QString::fromUtf16(productFolderName), QStringLiteral("layout.json"))};
    QWidget host_;
    HistoryTimelineBar* bar_ = nullptr;
};

TEST_F(HistoryTimelineBarTest, APageWithOneEntryShowsADisabledSliderAtItsEnd) {
    ASSERT_EQ(controller_.currentHistory().size(), 1);
    EXPECT_FALSE(bar_->slider()->isEnabled());
    EXPECT_EQ(bar_->slider()->minimum(), 0);
    // One entry would give the range 0 to 0; the maximum is held at 1 so that the handle can stand
    // at the far end. With two entries the maximum is still 1, but now it is a real index.
    EXPECT_EQ(bar_->slider()->maximum(), 1);
    EXPECT_EQ(bar_->slider()->value(), 1);
    EXPECT_EQ(bar_->timeLabel()->text(), u"الآن"_qs);
    EXPECT_TRUE(bar_->hideButton()->isVisible());
    EXPECT_FALSE(bar_->restoreButton()->isVisible());
    EXPECT_FALSE(bar_->backToNowButton()->isVisible());
    clickSliderAt(0);
    EXPECT_FALSE(controller_.previewing());

    // The second entry arrives with the first edit and the bar follows at once.
    draw("A");
    EXPECT_TRUE(bar_->slider()->isEnabled());
    EXPECT_EQ(bar_->slider()->maximum(), 1);
    EXPECT_EQ(bar_->slider()->value(), 1);

    // Read-only boards cannot scrub.
    controller_.setReadOnly(true);
    controller_.notifyIfAlive(allTopics);
    EXPECT_FALSE(bar_->slider()->isEnabled());
    clickSliderAt(0);
    EXPECT_FALSE(controller_.previewing());
}

TEST_F(HistoryTimelineBarTest, TheSliderPreviewsEntriesAndItsEndIsTheLivePage) {
    drawThreeEntries();
    EXPECT_EQ(bar_->slider()->maximum(), 3);
    EXPECT_EQ(bar_->slider()->value(), 3);
    clock_.advanceMicros(10 * 60'000'000);  // the entry for "A" is 632 s old: 11 min

    clickSliderAt(1);
    ASSERT_EQ(controller_.previewIndex(), std::optional<int>(1));
    EXPECT_EQ(strokes(), u"A"_qs);
    EXPECT_EQ(bar_->slider()->value(), 1);
    // The first check ties the label to the controller's own wording, the second pins the wording
    // itself: 632 s is 10.53 min, shown as 11.
    EXPECT_EQ(bar_->timeLabel()->text(),
              controller_.relativeTimeText(controller_.currentHistory()[1].timeMs));
    EXPECT_EQ(bar_->timeLabel()->text(), QStringLiteral("قبل 11 دقيقة"));
    EXPECT_FALSE(bar_->hideButton()->isVisible());
    EXPECT_TRUE(bar_->restoreButton()->isVisible());
    EXPECT_TRUE(bar_->backToNowButton()->isVisible());

    clickSliderAt(0);  // from one entry to another
    EXPECT_EQ(controller_.previewIndex(), std::optional<int>(0));
    EXPECT_EQ(strokes(), u""_qs);

    // The newest entry is never previewed: the right end shows the live page put aside.
    clickSliderAt(3);
    EXPECT_FALSE(controller_.previewing());
    EXPECT_EQ(strokes(), u"ABC"_qs);
    EXPECT_EQ(bar_->timeLabel()->text(), u"الآن"_qs);
    EXPECT_TRUE(bar_->hideButton()->isVisible());
    EXPECT_FALSE(bar_->restoreButton()->isVisible());
}

TEST_F(HistoryTimelineBarTest, RestoreIsOneUndoableChangeAndBackToNowKeepsTheLivePage) {
    drawThreeEntries();
    // Previewing must leave this depth alone; a restore adds exactly one step, which undo and redo
    // then cross in both directions.
    const int undoDepth = controller_.undoDepth();

    clickSliderAt(1);
    QTest::mouseClick(bar_->backToNowButton(), Qt::LeftButton);
    EXPECT_FALSE(controller_.previewing());
    EXPECT_EQ(strokes(), u"ABC"_qs);
    EXPECT_EQ(controller_.undoDepth(), undoDepth);

    clickSliderAt(1);
    QTest::mouseClick(bar_->restoreButton(), Qt::LeftButton);
    EXPECT_FALSE(controller_.previewing());
    EXPECT_EQ(strokes(), u"A"_qs);
    EXPECT_EQ(controller_.undoDepth(), undoDepth + 1);
    EXPECT_EQ(bar_->timeLabel()->text(), u"الآن"_qs);
    controller_.undo();
    EXPECT_EQ(strokes(), u"ABC"_qs);
    controller_.redo();
    EXPECT_EQ(strokes(), u"A"_qs);
}

TEST_F(HistoryTimelineBarTest, HideWritesTheChoiceThroughTheLayoutStore) {
    ASSERT_EQ(store_.timeline(), std::nullopt);
    int notified = 0;
    QObject::connect(&store_, &Notifier::changed, [&notified] { ++notified; });
    QTest::mouseClick(bar_->hideButton(), Qt::LeftButton);
    EXPECT_EQ(store_.timeline(), std::optional<bool>(false));
    EXPECT_EQ(notified, 1);
    // Reads the file straight after the click, so the choice must already be on disk. A missing
    // key would give an undefined value, which does not equal false.
    const QJsonObject stored =
        QJsonDocument::fromJson(test::readFile(tmp_.path() + QStringLiteral("/Velnor/layout.json")))
            .object();
    EXPECT_EQ(stored.value(QStringLiteral("timeline")), QJsonValue(false));
}

TEST_F(HistoryTimelineBarTest, SizedToItsContentAndFollowsTheLanguage) {
    // The width is the screen's less 32, held between 240 and 560: 272 - 32 = 240, 500 - 32 = 468,
    // 592 - 32 = 560.
    const struct {
        int screenWidth;
        int barWidth;
    } widths[] = {{200, 240}, {272, 240}, {500, 468}, {592, 560}, {1920, 560}};
    for (const auto& w : widths) {
        SCOPED_TRACE(w.screenWidth);
        EXPECT_EQ(HistoryTimelineBar::barWidthFor(w.screenWidth), w.barWidth);
    }
    const int margin = 2 * HistoryTimelineBar::shadowMargin;
    EXPECT_EQ(bar_->sizeHint(), QSize(560 + margin, 44 + margin));  // in an 800 window
    QWidget narrow;
    narrow.resize(400, 200);
    // The parent's 400 gives 400 - 32 = 368, though this bar is never shown.
    const auto* inNarrow = new HistoryTimelineBar(sharedController_, store_, &narrow);
    EXPECT_EQ(inNarrow->sizeHint(), QSize(368 + margin, 44 + margin));
    EXPECT_EQ(bar_->hideButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(bar_->slider()->focusPolicy(), Qt::NoFocus);

    EXPECT_EQ(bar_->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(bar_->hideButton()->toolTip(), u"إخفاء شريط الزمن"_qs);
    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(bar_->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(bar_->hideButton()->toolTip(), u"Hide timeline"_qs);
    EXPECT_EQ(bar_->timeLabel()->text(), u"Now"_qs);

    // In Arabic the slider runs from the right: its start is at the right end.
    uiLanguage().setValue(QStringLiteral("ar"));
    drawThreeEntries();
    TimelineSlider* slider = bar_->slider();
    EXPECT_GT(slider->xFor(0), slider->xFor(3));
    // Going from value to x and back must agree in the mirrored direction too.
    EXPECT_EQ(slider->valueAt(slider->xFor(1)), 1);
}

}  // namespace
}  // namespace velnor
