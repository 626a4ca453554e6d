#pragma once

#include "model/enums.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace velnor {

// A 32-bit ARGB colour; 0xFFFFFFFF is opaque white.
using Argb = std::uint32_t;

// One point of a stroke. `w` (the computed width, on eraser pieces only) and `t` (the pen's
// tilt) are optional; "none" is NaN, which keeps a point at five doubles.
struct StrokePoint {
    double x = 0;
    double y = 0;
    double p = 0;  // pressure 0..1
    double w = std::numeric_limits<double>::quiet_NaN();
    double t = std::numeric_limits<double>::quiet_NaN();

    bool hasWidth() const { return !std::isnan(w); }
    bool hasTilt() const { return !std::isnan(t); }
    std::optional<double> width() const { return hasWidth() ? std::optional(w) : std::nullopt; }
    std::optional<double> tilt() const { return hasTilt() ? std::optional(t) : std::nullopt; }

    bool operator==(const StrokePoint& o) const {
        auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        return x == o.x && y == o.y && p == o.p && same(w, o.w) && same(t, o.t);
    }
};

// A place where the renderer keeps its cache of an object (recorded drawings of a stroke,
// of a page's strokes). The model never looks inside. UI thread only; the renderer owns
// what it puts here and it is freed with the object. A copy starts empty, so an edited copy
// never shows the pixels of its original; caches also check their own keys on every use.
class RenderCacheSlot {
public:
    RenderCacheSlot() = default;
    RenderCacheSlot(const RenderCacheSlot&) noexcept {}
    RenderCacheSlot(RenderCacheSlot&&) noexcept {}
    RenderCacheSlot& operator=(const RenderCacheSlot&) noexcept {
        value.reset();
        return *this;
    }
    RenderCacheSlot& operator=(RenderCacheSlot&&) noexcept {
        value.reset();
        return *this;
    }
    ~RenderCacheSlot() = default;

    mutable std::shared_ptr<void> value;
};

// One ink stroke. A stroke on a page never changes: moving, locking or cutting replaces it,
// so strokes are shared between pages, undo commands and history through StrokePtr. Only
// the stroke being drawn, not yet on a page, gains points.
struct Stroke {
    QString id;
    Argb color = 0xFF000000;
    double width = 0;  // base width; drawnWidth() applies the style's factor
    StrokeStyle style = StrokeStyle::fountain;
    bool locked = false;
    bool flat = false;               // an eraser piece: points already resampled, widths in `w`
    bool cs = false;                 // the piece starts on an eraser cut
    bool ce = false;                 // the piece ends on an eraser cut
    std::optional<QString> rec;      // recording running when the stroke began
    std::optional<std::int64_t> at;  // that recording's elapsed ms at the start
    int ly = 0;                      // layer 0..4
    QList<StrokePoint> points;

    // Bounding box of the points, filled on first use by the geometry code. A stroke on a
    // page never changes, so the cache stays valid; appending a point must reset it.
    // UI thread only: it is written lazily.
    mutable std::optional<QRectF> cachedBounds;
    // The renderer's recorded drawings of this stroke.
    RenderCacheSlot renderCache;
};

using StrokePtr = std::shared_ptr<const Stroke>;

// One replacement kept in a StrokeList's log: the stroke at `index` of a list of
// `sizeBefore` strokes gave way to the `inserted` strokes. `version` is the list's
// structuralVersion after it.
struct StrokeListEdit {
    std::uint64_t version = 0;
    qsizetype sizeBefore = 0;
    qsizetype index = 0;
    StrokePtr removed;
    QList<StrokePtr> inserted;
};

// A number that no other list, nor an earlier state of the same list, has had in this
// process: new lists, copies and renew() each take a fresh one. Any thread.
class ListStamp {
public:
    ListStamp() noexcept : value_(next()) {}
    ListStamp(const ListStamp&) noexcept : value_(next()) {}
    ListStamp& operator=(const ListStamp&) noexcept {
        value_ = next();
        return *this;
    }
    ~ListStamp() = default;

    void renew() noexcept { value_ = next(); }
    std::uint64_t value() const { return value_; }

private:
    static std::uint64_t next() noexcept;

    std::uint64_t value_;
};

// The strokes of a live editor page, with two counters that caches key on:
// `changeCount` grows on every change, appends included; `structuralVersion` on every
// change that is not an append. Both start at 0 and only grow. A copy counts its own
// changes from the original's counts, so caches that outlive a list or are handed another
// one key on `stamp`, which changes with every change and differs between lists.
class StrokeList {
public:
    const QList<StrokePtr>& items() const { return items_; }
    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    const StrokePtr& at(qsizetype i) const { return items_.at(i); }

    std::uint64_t changeCount() const { return changeCount_; }
    std::uint64_t structuralVersion() const { return structuralVersion_; }
    std::uint64_t stamp() const { return stamp_.value(); }

    // The list itself, for callers that rewrite it (the eraser replacing a stroke by its
    // pieces). Counts as a structural change, before the rewrite.
    QList<StrokePtr>& itemsForRewrite();

    // The replacements since structural version `seen`, oldest first, so a cache can follow
    // them instead of starting over; none when some change since then was not logged (or
    // fell out of the short log).
    std::optional<std::vector<const StrokeListEdit*>> editsSince(std::uint64_t seen) const;

    // The renderer's recorded drawing of the whole list, keyed on `changeCount`.
    RenderCacheSlot renderCache;

private:
    friend void strokeListAdd(StrokeList&, StrokePtr);
    friend void strokeListAddAll(StrokeList&, const QList<StrokePtr>&);
    friend void strokeListSet(StrokeList&, qsizetype, StrokePtr);
    friend void strokeListRemoveAt(StrokeList&, qsizetype);
    friend StrokePtr strokeListRemoveLast(StrokeList&);
    friend void strokeListRemoveWhere(StrokeList&, const std::function<bool(const Stroke&)>&);
    friend void strokeListClear(StrokeList&);
    friend void strokeListTouch(StrokeList&);
    friend void strokeListReplace(StrokeList&, qsizetype, const QList<StrokePtr>&);

    static constexpr std::size_t kMaxEdits = 1024;

    void bumpAppend() {
        ++changeCount_;
        stamp_.renew();
    }
    // A change the log cannot describe: caches rebuild.
    void bumpStructural() {
        ++changeCount_;
        ++structuralVersion_;
        stamp_.renew();
        edits_.clear();
    }

    QList<StrokePtr> items_;
    std::uint64_t changeCount_ = 0;
    std::uint64_t structuralVersion_ = 0;
    std::deque<StrokeListEdit> edits_;
    ListStamp stamp_;
};

void strokeListAdd(StrokeList& list, StrokePtr stroke);
void strokeListAddAll(StrokeList& list, const QList<StrokePtr>& strokes);
void strokeListSet(StrokeList& list, qsizetype index, StrokePtr stroke);
void strokeListRemoveAt(StrokeList& list, qsizetype index);
// Precondition: the list is not empty.
StrokePtr strokeListRemoveLast(StrokeList& list);
// Counts as a change even when nothing matches.
void strokeListRemoveWhere(StrokeList& list, const std::function<bool(const Stroke&)>& pred);
void strokeListClear(StrokeList& list);
void strokeListTouch(StrokeList& list);
// Replaces the stroke at `index` by `pieces` (none removes it), logged for the caches.
void strokeListReplace(StrokeList& list, qsizetype index, const QList<StrokePtr>& pieces);

// The points of all the strokes together.
qsizetype pointCount(const QList<StrokePtr>& strokes);

}  // namespace velnor
