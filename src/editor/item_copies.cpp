#include "editor/item_copies.h"

#include "editor/transform_gesture.h"
#include "model/board_json.h"
#include "model/element_copy.h"
#include "render/element_painters.h"
#include "render/geometry.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

constexpr double kPasteStep = 24;

ElementPtr remadeElement(const BoardElement& element, const QString& id) {
    QJsonObject json = QJsonDocument::fromJson(elementToJson(element)).object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("locked"), false);
    try {
        return elementFromJson(QJsonDocument(json).toJson(QJsonDocument::Compact));
    } catch (const BoardFormatError&) {
        return nullptr;
    }
}

void rebind(ConnectorEnd& end, const QHash<QString, QString>& newIds, OutsideBinding outside) {
    if (!end.target) {
        return;
    }
    if (const auto found = newIds.constFind(*end.target); found != newIds.cend()) {
        end.target = *found;
    } else if (outside == OutsideBinding::drop) {
        end.target.reset();
    }
}

}  // namespace

ItemCopies makeItemCopies(const QList<StrokePtr>& strokes, const QList<ElementPtr>& elements,
                          const ItemCopyRule& rule) {
    const QString prefix = rule.letter + QString::number(rule.stamp) + QLatin1Char('_');
    int counter = 0;
    ItemCopies copies;
    for (const StrokePtr& stroke : strokes) {
        Stroke copy = *copyStrokeWith(*stroke, rule.offset, false);  // shares the points list
        copy.id = prefix + QString::number(counter++);
        copy.rec.reset();
        copy.at.reset();
        copies.strokes.append(std::make_shared<const Stroke>(std::move(copy)));
    }
    QHash<QString, QString> newIds;
    for (const ElementPtr& element : elements) {
        const QString id = prefix + QString::number(counter);
        ElementPtr copy = remadeElement(*element, id);
        if (!copy) {
            continue;
        }
        ++counter;
        newIds.insert(element->id, id);
        copies.elements.append(std::move(copy));
    }
    for (const ElementPtr& copy : copies.elements) {
        if (auto* connector = elementAs<ConnectorElement>(copy.get())) {
            rebind(connector->start, newIds, rule.outside);
            rebind(connector->end, newIds, rule.outside);
        }
        if (auto* text = elementAs<TextElement>(copy.get()); text && rule.fitTexts) {
            fitTextElementSize(*text);
        }
        setBounds(*copy, elementRect(*copy).translated(rule.offset));
    }
    return copies;
}

std::optional<QRectF> contentBox(const QList<StrokePtr>& strokes,
                                 const QList<ElementPtr>& elements) {
    std::optional<QRectF> found;
    const auto add = [&found](const QRectF& box) { found = found ? found->united(box) : box; };
    for (const StrokePtr& stroke : strokes) {
        const double grow = drawnWidth(stroke->width, stroke->style);
        add(strokeBounds(*stroke).adjusted(-grow, -grow, grow, grow));
    }
    for (const ElementPtr& element : elements) {
        add(elementRotatedBounds(*element));
    }
    return found;
}

QPointF pasteOffset(int k) {
    return QPointF(kPasteStep, kPasteStep) * k;
}

QPointF placeClearOf(const QList<ElementPtr>& elements, QPointF centre, QSizeF size) {
    const QRectF box(centre - QPointF(size.width(), size.height()) / 2, size);
    const auto near = [](QPointF a, QPointF b) {
        return std::hypot(a.x() - b.x(), a.y() - b.y()) < kPasteStep;
    };
    const auto taken = [&](const QRectF& spot) {
        return std::any_of(elements.cbegin(), elements.cend(), [&](const ElementPtr& e) {
            const QRectF r = elementRect(*e).normalized();
            return e->kind() != ElementKind::connector &&
                   (near(r.topLeft(), spot.topLeft()) || near(r.center(), spot.center()));
        });
    };
    // Spots lie a step's diagonal apart, so an element's corner and its centre are each near
    // at most two of them: among 4n + 1 spots one is always free.
    for (qsizetype k = 0; k <= 4 * elements.size(); ++k) {
        const QRectF spot = box.translated(pasteOffset(int(k)));
        if (!taken(spot)) {
            return spot.topLeft();
        }
    }
    return box.topLeft();
}

}  // namespace velnor
