// The time slider's history of the current page: timed snapshots, preview and restore.
#include "editor/board_controller.h"

#include "base/detach.h"
#include "base/translation.h"
#include "editor/board_fonts.h"
#include "model/element_copy.h"

#include <cmath>

namespace velnor {

namespace {

std::int64_t nowMs(const Clock& clock) {
    const std::int64_t us = clock.nowMicros();
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);  // rounded down
}

void setContent(PageContent& page, const QList<StrokePtr>& strokes,
                const QList<ElementPtr>& elements) {
    strokeListClear(page.strokes);
    strokeListAddAll(page.strokes, strokes);
    page.elements = elements;
}

}  // namespace

void BoardController::takeHistorySnapshot(bool force) {
    QList<HistorySnapshot>& history = currentHistory();
    const std::int64_t now = nowMs(clock());
    // During a preview the live content is recorded, never the previewed one.
    HistorySnapshot entry{now, liveStrokesOf(currentPage_),
                          copyElements(liveElementsOf(currentPage_))};
    if (force || history.size() < 2 || now - history.last().timeMs > historyMergeMs) {
        history.append(std::move(entry));
    } else {
        history.last() = std::move(entry);
    }
    while (history.size() > maxHistoryEntries) {
        history.removeAt(1);  // the page's starting point stays
    }
}

void BoardController::previewHistory(std::optional<int> index) {
    const QList<HistorySnapshot>& history = currentHistory();
    if (!index || *index < 0 || *index >= history.size()) {
        if (!previewIndex_) {
            return;
        }
        exitHistoryPreview();
        notifyIfAlive();
        return;
    }
    if (!previewIndex_) {
        ink_.cancel();
        clearSelection();
        paint_.focusedElementId.reset();
        liveStrokesAside_ = currentPageStrokes().items();
        liveElementsAside_ = currentPageElements();  // the live objects themselves
    }
    const HistorySnapshot& entry = history[*index];
    setContent(currentPageContent(), entry.strokes, copyElements(entry.elements));
    previewIndex_ = index;
    releaseCapturedImage();
    notifyIfAlive();
}

void BoardController::exitHistoryPreview() {
    if (liveStrokesAside_ && liveElementsAside_) {
        setContent(currentPageContent(), *liveStrokesAside_, *liveElementsAside_);
    }
    liveStrokesAside_.reset();
    liveElementsAside_.reset();
    previewIndex_.reset();
    releaseCapturedImage();
}

void BoardController::restoreHistory() {
    if (!previewIndex_ || readOnly_) {
        return;
    }
    const HistorySnapshot entry = currentHistory()[*previewIndex_];
    exitHistoryPreview();
    std::vector<UndoCommandPtr> steps;
    steps.push_back(
        std::make_unique<ReplaceStrokesCommand>(currentPageStrokes().items(), entry.strokes));
    steps.push_back(
        std::make_unique<ReplaceElementsCommand>(currentPageElements(), entry.elements));
    auto command = std::make_unique<CompositeCommand>(std::move(steps));
    command->apply(currentPageContent());
    pushUndo(std::move(command));
    notifyIfAlive();
    detach(loadBoardFonts(*this));
}

QString BoardController::relativeTimeText(std::int64_t timeMs) const {
    const std::int64_t seconds = (nowMs(clock()) - timeMs) / 1000;  // toward zero
    if (seconds < 45) {
        return translate(u"قبل لحظات");
    }
    const std::int64_t minutes = std::llround(double(seconds) / 60);
    if (minutes > 59) {
        return trArgs(u"قبل {0} ساعة", std::llround(double(minutes) / 60));
    }
    return trArgs(u"قبل {0} دقيقة", minutes);
}

}  // namespace velnor
