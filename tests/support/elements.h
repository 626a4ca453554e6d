#pragma once

#include "model/elements.h"

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

namespace velnor::test {

// A shape with an id, a box and a rotation; the rest as a new shape has it.
inline std::shared_ptr<ShapeElement> shapeAt(const char* id, QRectF box, double rotation = 0) {
    auto s = std::make_shared<ShapeElement>();
    s->id = QString::fromLatin1(id);
    s->x = box.x();
    s->y = box.y();
    s->width = box.width();
    s->height = box.height();
    s->rotation = rotation;
    return s;
}

// A picture of asset "a.png"; with `latex` an equation, with `pdf` a page of that PDF.
inline std::shared_ptr<ImageElement> pictureAt(const char* id, QRectF box, double rotation = 0,
                                               bool locked = false,
                                               std::optional<QString> latex = std::nullopt,
                                               std::optional<QString> pdf = std::nullopt) {
    const std::optional<int> page = pdf ? std::optional<int>(0) : std::nullopt;
    return std::make_shared<ImageElement>(QString::fromLatin1(id), box.x(), box.y(), box.width(),
                                          box.height(), QStringLiteral("a.png"), QString(), 10, 10,
                                          locked, rotation, pdf, page, latex);
}

}  // namespace velnor::test
