#pragma once

#include "base/life_token.h"
#include "editor/board_controller.h"
#include "editor/editor_settings.h"
#include "support/manual_time.h"
#include "support/strokes.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace velnor::test {

// A board controller over manual time: tests step `clock_` and `timers_` and never sleep.
// A fixture holds it as a base, so its members read like the fixture's own. The controller
// is shared, as the widgets that show it hold it; `controller_` is the same object. Its
// services end with the fixture (`servicesLife_`), so a controller something still holds
// touches none of them afterwards.
struct EditorOnManualTime {
    ManualClock clock_;
    ManualTimerSource timers_{clock_};
    EditorSettings settings_;
    LifeToken servicesLife_;
    std::shared_ptr<BoardController> sharedController_ = std::make_shared<BoardController>(
        EditorEnvironment{clock_, timers_, settings_, servicesLife_.watch()});
    BoardController& controller_ = *sharedController_;
};

// Replaces the controller's pages by one page a name, each holding one stroke with that id,
// and shows page `current` as it is (no history entry, no notification).
inline void makePages(BoardController& controller, std::initializer_list<const char*> names,
                      int current = 0) {
    std::vector<std::unique_ptr<EditorPage>> pages;
    for (const char* name : names) {
        pages.push_back(controller.newEditorPage({stroke(name)}));
    }
    controller.replacePages(std::move(pages), current);
}

// Adds `stroke` to the current page and records it as one undo step, as ink capture does.
inline void commitStroke(BoardController& controller, StrokePtr stroke) {
    auto command = std::make_unique<AddStrokeCommand>(std::move(stroke));
    command->apply(controller.currentPageContent());
    controller.pushUndo(std::move(command));
}

// The pages as their strokes' ids, "_" for a page without strokes: "AB_C".
inline QString pageNames(const BoardController& controller) {
    QString text;
    for (const auto& page : controller.editorPages()) {
        text +=
            page->content.strokes.isEmpty() ? QStringLiteral("_") : page->content.strokes.at(0)->id;
    }
    return text;
}

}  // namespace velnor::test
