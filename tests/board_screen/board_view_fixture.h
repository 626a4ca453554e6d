/*
 * Builds BoardView instances for the tests that derive from it, all working on one controller, one
 * set of stores and one window. SetUp fixes the language and the panel layout and waits until the
 * window is exposed; a test then sets its callbacks and calls makeView, which gathers the shared
 * parts into a config. A view is a child of window_, so a test may delete it early or leave it to
 * the window.
 */
#pragma once

// A board view over a real controller on manual time, in an 800 x 600 window shown
// offscreen, with input that goes in through the window.
#include "base/translation.h"
#include "board_screen/board_view.h"
#include "board_screen/window_input.h"
#include "store/panel_layout_store.h"
#include "store/preferences_store.h"
#include "support/editor_fixture.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace velnor::test {

class BoardViewOnManualTime : public ::testing::Test, protected EditorOnManualTime {
protected:
    explicit BoardViewOnManualTime(const char* layoutFile)
        : layout_(JsonSettingsFile(QStringLiteral("Velnor"), QString::fromLatin1(layoutFile))) {}

    void SetUp() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        layout_.setTimelineLayout(false);
        window_.resize(800, 600);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }
    void TearDown() override { uiLanguage().setValue(QStringLiteral("ar")); }

    BoardView* makeView(bool presenting = false) {
        BoardViewConfig config;
        config.controller = sharedController_;
        config.preferences = &preferences_;
        config.penSettings = &pen_;
        config.layout = &layout_;
        config.timers = &timers_;
        config.presenting = presenting;
        // Both callbacks are taken as they stand now, so a test has to set them before it calls
        // makeView.
        config.showControls = showControls_;
        config.editEquation = editEquation_;
        auto* view = new BoardView(std::move(config), &window_);
        view->setGeometry(window_.rect());
        view->show();
        return view;
    }

    PenSettings pen_;
    PreferencesStore preferences_;
    PanelLayoutStore layout_;
    std::function<void()> showControls_;  // what Escape runs while presenting
    std::function<void(ImageElement*)> editEquation_;
    // Declared after the stores because members are destroyed in reverse: views left in the window
    // go with it while the objects they point to still exist.
    QWidget window_;
    WindowInput input_{window_, clock_};
};

}  // namespace velnor::test
