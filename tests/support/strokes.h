#pragma once

#include "model/stroke.h"

#include <QPointF>
#include <QString>

#include <memory>

namespace velnor::test {

// A stroke with only an id and a width of 2, no points: what page, undo and history tests
// tell apart. Mutable, for a test that needs more of it.
inline std::shared_ptr<Stroke> stroke(const char* id) {
    auto s = std::make_shared<Stroke>();
    s->id = QString::fromLatin1(id);
    s->width = 2;
    return s;
}

// A black straight stroke from `from` to `to` at full pressure: ink that a saved, exported or
// sent board visibly holds.
inline std::shared_ptr<Stroke> line(const QString& id, QPointF from, QPointF to, double width) {
    auto s = std::make_shared<Stroke>();
    s->id = id;
    s->width = width;
    s->color = 0xFF000000;
    s->points = {StrokePoint{from.x(), from.y(), 1}, StrokePoint{to.x(), to.y(), 1}};
    return s;
}

}  // namespace velnor::test
