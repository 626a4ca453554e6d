#pragma once

#include "model/elements.h"
#include "model/stroke.h"

#include <QList>

#include <cstdint>

namespace velnor {

// The elements of a live editor page in paint order, with a counter that caches key on:
// `changeCount` grows with every change to the list and every in-place edit of one of its
// elements that is reported through touch(); `stamp` changes with it and differs between
// lists, as StrokeList's does. Elements change in place through their pointers, which the
// list cannot see: whoever edits one calls touch() (the controller does for every change it
// announces on a page).
class ElementList {
public:
    ElementList() = default;
    // A list of these elements, counted as a change from nothing.
    ElementList(QList<ElementPtr> items) : items_(std::move(items)) {}  // NOLINT: implicit

    const QList<ElementPtr>& items() const { return items_; }
    operator const QList<ElementPtr>&() const { return items_; }  // NOLINT: implicit
    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    const ElementPtr& at(qsizetype i) const { return items_.at(i); }
    const ElementPtr& operator[](qsizetype i) const { return items_.at(i); }
    const ElementPtr& first() const { return items_.first(); }
    const ElementPtr& last() const { return items_.last(); }
    ElementPtr value(qsizetype i) const { return items_.value(i); }
    // The same elements in the same order, whatever either list's counters say.
    bool operator==(const ElementList& other) const { return items_ == other.items_; }
    QList<ElementPtr>::const_iterator begin() const { return items_.cbegin(); }
    QList<ElementPtr>::const_iterator end() const { return items_.cend(); }
    QList<ElementPtr>::const_iterator cbegin() const { return items_.cbegin(); }
    QList<ElementPtr>::const_iterator cend() const { return items_.cend(); }

    std::uint64_t changeCount() const { return changeCount_; }
    std::uint64_t stamp() const { return stamp_.value(); }

    // The list itself, for callers that change it. Counts as a change, before the change.
    QList<ElementPtr>& edit() {
        touch();
        return items_;
    }
    void append(ElementPtr element) { edit().append(std::move(element)); }
    void insert(qsizetype i, ElementPtr element) { edit().insert(i, std::move(element)); }
    void replace(qsizetype i, ElementPtr element) { edit().replace(i, std::move(element)); }
    void removeAt(qsizetype i) { edit().removeAt(i); }
    void move(qsizetype from, qsizetype to) { edit().move(from, to); }
    void clear() { edit().clear(); }
    ElementList& operator=(QList<ElementPtr> items) {
        edit() = std::move(items);
        return *this;
    }
    // An element of the list was edited in place.
    void touch() {
        ++changeCount_;
        stamp_.renew();
    }

private:
    QList<ElementPtr> items_;
    std::uint64_t changeCount_ = 0;
    ListStamp stamp_;
};

// The live content of an editor page: its strokes and its elements in paint order.
struct PageContent {
    StrokeList strokes;
    ElementList elements;
};

}  // namespace velnor
