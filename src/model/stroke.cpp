#include "model/stroke.h"

#include <atomic>

namespace velnor {

std::uint64_t ListStamp::next() noexcept {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

QList<StrokePtr>& StrokeList::itemsForRewrite() {
    bumpStructural();
    return items_;
}

void strokeListAdd(StrokeList& list, StrokePtr stroke) {
    list.items_.append(std::move(stroke));
    list.bumpAppend();
}

void strokeListAddAll(StrokeList& list, const QList<StrokePtr>& strokes) {
    list.items_.append(strokes);
    list.bumpAppend();
}

void strokeListSet(StrokeList& list, qsizetype index, StrokePtr stroke) {
    list.items_[index] = std::move(stroke);
    list.bumpStructural();
}

void strokeListRemoveAt(StrokeList& list, qsizetype index) {
    list.items_.removeAt(index);
    list.bumpStructural();
}

StrokePtr strokeListRemoveLast(StrokeList& list) {
    StrokePtr last = list.items_.takeLast();
    list.bumpStructural();
    return last;
}

void strokeListRemoveWhere(StrokeList& list, const std::function<bool(const Stroke&)>& pred) {
    list.bumpStructural();
    list.items_.removeIf([&](const StrokePtr& s) { return pred(*s); });
}

void strokeListClear(StrokeList& list) {
    list.items_.clear();
    list.bumpStructural();
}

void strokeListTouch(StrokeList& list) {
    list.bumpStructural();
}

void strokeListReplace(StrokeList& list, qsizetype index, const QList<StrokePtr>& pieces) {
    StrokeListEdit edit;
    edit.sizeBefore = list.items_.size();
    edit.index = index;
    edit.removed = list.items_.at(index);
    edit.inserted = pieces;
    if (pieces.isEmpty()) {
        list.items_.removeAt(index);
    } else {
        list.items_[index] = pieces.front();
        list.items_.insert(index + 1, pieces.size() - 1, StrokePtr());
        for (qsizetype k = 1; k < pieces.size(); ++k) {
            list.items_[index + k] = pieces[k];
        }
    }
    ++list.changeCount_;
    list.stamp_.renew();
    edit.version = ++list.structuralVersion_;
    if (list.edits_.size() == StrokeList::kMaxEdits) {
        list.edits_.pop_front();
    }
    list.edits_.push_back(std::move(edit));
}

std::optional<std::vector<const StrokeListEdit*>> StrokeList::editsSince(std::uint64_t seen) const {
    std::vector<const StrokeListEdit*> result;
    if (seen == structuralVersion_) {
        return result;
    }
    if (seen > structuralVersion_ || edits_.empty() || edits_.front().version > seen + 1 ||
        edits_.back().version != structuralVersion_) {
        return std::nullopt;
    }
    for (const StrokeListEdit& e : edits_) {
        if (e.version > seen) {
            result.push_back(&e);
        }
    }
    return result;
}

qsizetype pointCount(const QList<StrokePtr>& strokes) {
    qsizetype points = 0;
    for (const StrokePtr& stroke : strokes) {
        points += stroke->points.size();
    }
    return points;
}

}  // namespace velnor
