#pragma once

#include "model/stroke.h"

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

}  // namespace velnor::test
