// The time slider's history of the current page: timed snapshots, preview and restore.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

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
    HistorySnapshot entry{now, liveStrokesOf(d_->currentPage),
                          copyElements(liveElementsOf(d_->currentPage))};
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
        if (!d_->previewIndex) {
            return;
        }
        exitHistoryPreview();
        notifyIfAlive(contentTopic | historyTopic);
        return;
    }
    if (!d_->previewIndex) {
        d_->ink->cancel();
        clearSelection();
        d_->paint.focusedElementId.reset();
        d_->liveStrokesAside = currentPageStrokes().items();
        d_->liveElementsAside = currentPageElements();  // the live objects themselves
    }
    const HistorySnapshot& entry = history[*index];
    setContent(currentPageContent(), entry.strokes, copyElements(entry.elements));
    d_->previewIndex = index;
    releaseCapturedImage();
    notifyIfAlive(contentTopic | historyTopic);
}

void BoardController::exitHistoryPreview() {
    if (d_->liveStrokesAside && d_->liveElementsAside) {
        setContent(currentPageContent(), *d_->liveStrokesAside, *d_->liveElementsAside);
    }
    d_->liveStrokesAside.reset();
    d_->liveElementsAside.reset();
    d_->previewIndex.reset();
    releaseCapturedImage();
}

void BoardController::restoreHistory() {
    if (!d_->previewIndex || d_->readOnly) {
        return;
    }
    const HistorySnapshot entry = currentHistory()[*d_->previewIndex];
    exitHistoryPreview();
    std::vector<UndoCommandPtr> steps;
    steps.push_back(
        std::make_unique<ReplaceStrokesCommand>(currentPageStrokes().items(), entry.strokes));
    steps.push_back(
        std::make_unique<ReplaceElementsCommand>(currentPageElements(), entry.elements));
    auto command = std::make_unique<CompositeCommand>(std::move(steps));
    command->apply(currentPageContent());
    pushUndo(std::move(command));
    notifyIfAlive(contentTopic | historyTopic);
    detach(loadBoardFonts(*this));
}

namespace {

constexpr CountedText kMinutesAgo{u"قبل دقيقة", u"قبل دقيقتين", u"قبل {0} دقائق", u"قبل {0} دقيقة"};
constexpr CountedText kHoursAgo{u"قبل ساعة", u"قبل ساعتين", u"قبل {0} ساعات", u"قبل {0} ساعة"};

}  // namespace

QString BoardController::relativeTimeText(std::int64_t timeMs) const {
    const std::int64_t seconds = (nowMs(clock()) - timeMs) / 1000;  // toward zero
    if (seconds < 45) {
        return translate(u"قبل لحظات");
    }
    const std::int64_t minutes = std::llround(double(seconds) / 60);
    if (minutes > 59) {
        return trCount(kHoursAgo, std::llround(double(minutes) / 60));
    }
    return trCount(kMinutesAgo, minutes);
}

}  // namespace velnor
