#include "model/stroke.h"

namespace velnor {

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

qsizetype pointCount(const QList<StrokePtr>& strokes) {
    qsizetype points = 0;
    for (const StrokePtr& stroke : strokes) {
        points += stroke->points.size();
    }
    return points;
}

}  // namespace velnor
