#include "board_screen/layers_section.h"

#include "base/translation.h"
#include "board_screen/pages_panel.h"
#include "support/editor_fixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

StrokePtr strokeOn(const char* id, int layer) {
    auto stroke = std::make_shared<Stroke>(*test::stroke(id));
    stroke->ly = layer;
    return stroke;
}

// The section inside a real pages panel over a real controller, in a shown window.
class LayersSectionTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    void SetUp() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        host_.resize(800, 900);
        layout_ = new QVBoxLayout(&host_);
        openPanel();
        host_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void openPanel() {
        delete panel_;
        panel_ = new PagesPanel(sharedController_, [] {});
        layout_->addWidget(panel_, 0, Qt::AlignCenter);
        panel_->show();
    }
    LayersSection& section() const { return *panel_->layers(); }
    // The row of layer i.
    LayerRow& row(int layer) const { return *section().rows().at(4 - layer); }
    void expand() {
        if (!section().expanded()) {
            QTest::mouseClick(section().header(), Qt::LeftButton);
        }
        ASSERT_TRUE(section().expanded());
    }
    void drawPenStroke() {
        controller_.setTool(BoardTool::pen);
        controller_.handlePointerDown({100, 100}, 0.5);
        controller_.handlePointerMove({140, 130}, 0.5);
        controller_.handlePointerMove({180, 160}, 0.5);
        controller_.handlePointerUp();
    }

    QWidget host_;
    QVBoxLayout* layout_ = nullptr;
    PagesPanel* panel_ = nullptr;
};

TEST_F(LayersSectionTest, RowsCountTheCurrentPagesStrokesPerLayer) {
    uiLanguage().setValue(QStringLiteral("en"));
    std::vector<std::unique_ptr<EditorPage>> pages;
    pages.push_back(
        controller_.newEditorPage({strokeOn("a", 0), strokeOn("b", 0), strokeOn("c", 3)}));
    pages.push_back(controller_.newEditorPage({strokeOn("d", 1)}));
    controller_.replacePages(std::move(pages), 0);
    controller_.setActiveLayer(2);
    expand();
    ASSERT_EQ(section().rows().size(), 5);
    EXPECT_EQ(section().header()->text(), QStringLiteral("Advanced: layers"));
    EXPECT_TRUE(section().helpLabel()->isVisible());
    EXPECT_EQ(section().rows().first()->titleLabel()->text(), QStringLiteral("Layer 5"));
    EXPECT_EQ(row(0).subtitleLabel()->text(), QStringLiteral("Strokes: 2"));
    EXPECT_EQ(row(3).subtitleLabel()->text(), QStringLiteral("Strokes: 1"));
    EXPECT_EQ(row(2).subtitleLabel()->text(), QStringLiteral("Drawing on it now · strokes: 0"));
    EXPECT_EQ(row(1).hideButton()->text(), QStringLiteral("Hide"));
    EXPECT_EQ(row(1).lockButton()->text(), QStringLiteral("Lock"));

    controller_.selectPage(1);
    EXPECT_EQ(row(0).subtitleLabel()->text(), QStringLiteral("Strokes: 0"));
    EXPECT_EQ(row(1).subtitleLabel()->text(), QStringLiteral("Strokes: 1"));
}

TEST_F(LayersSectionTest, HidingOrLockingClearsTheSelectionAndTheyToggleIndependently) {
    std::vector<std::unique_ptr<EditorPage>> pages;
    pages.push_back(controller_.newEditorPage({strokeOn("s0", 0), strokeOn("s4", 4)}));
    controller_.replacePages(std::move(pages), 0);
    expand();
    const struct {
        const char* name;
        int layer;
        bool lock;
    } cases[] = {{"hide another layer", 2, false},
                 {"lock another layer", 2, true},
                 {"hide the selection's layer", 4, false},
                 {"lock its layer", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller_.setSelection({QStringLiteral("s0"), QStringLiteral("s4")}, {});
        ASSERT_TRUE(controller_.hasSelection());
        QPushButton* button = c.lock ? row(c.layer).lockButton() : row(c.layer).hideButton();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(controller_.hasSelection());
        QTest::mouseClick(button, Qt::LeftButton);  // back as it was
    }
    EXPECT_TRUE(controller_.paint().hiddenLayers.isEmpty());
    EXPECT_TRUE(controller_.lockedLayers().isEmpty());

    QTest::mouseClick(row(1).hideButton(), Qt::LeftButton);
    QTest::mouseClick(row(1).lockButton(), Qt::LeftButton);
    EXPECT_EQ(row(1).hideButton()->text(), QStringLiteral("إظهار"));
    EXPECT_EQ(row(1).lockButton()->text(), QStringLiteral("فك القفل"));
    QTest::mouseClick(row(1).hideButton(), Qt::LeftButton);
    EXPECT_EQ(controller_.paint().hiddenLayers, QSet<int>());
    EXPECT_EQ(controller_.lockedLayers(), QSet<int>{1}) << "still locked";
    EXPECT_EQ(row(1).hideButton()->text(), QStringLiteral("إخفاء"));
}

TEST_F(LayersSectionTest, AHiddenActiveLayerStaysActiveAndTakesNoInkUntilShown) {
    expand();
    int notified = 0;
    QObject::connect(&controller_, &Notifier::changed, [&] { ++notified; });
    QTest::mouseClick(&row(0), Qt::LeftButton, {}, QPoint(4, row(0).height() / 2));
    EXPECT_EQ(notified, 0) << "the active row changes nothing";

    QTest::mouseClick(row(0).hideButton(), Qt::LeftButton);
    EXPECT_EQ(controller_.activeLayer(), 0);
    EXPECT_TRUE(row(0).isActive());
    EXPECT_EQ(row(0).hideButton()->text(), QStringLiteral("إظهار"));
    drawPenStroke();
    EXPECT_TRUE(controller_.currentPageStrokes().isEmpty());

    QTest::mouseClick(row(0).hideButton(), Qt::LeftButton);
    drawPenStroke();
    EXPECT_EQ(controller_.currentPageStrokes().size(), 1);

    QTest::mouseClick(&row(3), Qt::LeftButton, {}, QPoint(4, row(3).height() / 2));
    EXPECT_EQ(controller_.activeLayer(), 3);
    controller_.setActiveLayer(5);
    controller_.setActiveLayer(-1);
    EXPECT_EQ(controller_.activeLayer(), 3);
}

TEST_F(LayersSectionTest, ExpandedSurvivesNotificationsAndResetsWithANewPanel) {
    EXPECT_FALSE(section().expanded());
    EXPECT_FALSE(section().helpLabel()->isVisible());
    const int collapsed = panel_->sizeHint().height();
    expand();
    EXPECT_GT(panel_->sizeHint().height(), collapsed + 5 * 30) << "the card grows with it";
    controller_.addPageAfterCurrent();
    controller_.notifyIfAlive();
    EXPECT_TRUE(section().expanded());
    EXPECT_TRUE(section().helpLabel()->isVisible());
    QTest::mouseClick(section().header(), Qt::LeftButton);
    EXPECT_FALSE(section().helpLabel()->isVisible());
    expand();
    openPanel();
    EXPECT_FALSE(section().expanded());
}

}  // namespace
}  // namespace velnor
