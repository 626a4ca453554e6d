#include "render/connector.h"

#include "render/element_painters.h"
#include "render/geometry.h"
#include "render/ink_primitives.h"

#include <QPainterPath>

#include <array>
#include <cmath>
#include <numbers>

namespace velnor {

namespace {

QPointF offsetFor(const OffsetOf& offsetOf, const BoardElement& element) {
    return offsetOf ? offsetOf(element) : QPointF(0, 0);
}

QPointF sideNormal(ConnectorAnchor side) {
    switch (side) {
        case ConnectorAnchor::top:
            return {0, -1};
        case ConnectorAnchor::right:
            return {1, 0};
        case ConnectorAnchor::bottom:
            return {0, 1};
        case ConnectorAnchor::left:
            return {-1, 0};
        case ConnectorAnchor::autoAnchor:
            break;
    }
    return {0, 0};
}

bool isZero(QPointF v) {
    return v.x() == 0 && v.y() == 0;
}

double length(QPointF v) {
    return std::hypot(v.x(), v.y());
}

const BoardElement* targetOf(const ConnectorEnd& end, const QList<ElementPtr>& elements) {
    return end.target ? findElementById(elements, *end.target) : nullptr;
}

}  // namespace

QPointF rectAnchorPoint(const QRectF& r, ConnectorAnchor anchor) {
    const QPointF c = r.center();
    switch (anchor) {
        case ConnectorAnchor::top:
            return {c.x(), r.top()};
        case ConnectorAnchor::right:
            return {r.right(), c.y()};
        case ConnectorAnchor::bottom:
            return {c.x(), r.bottom()};
        case ConnectorAnchor::left:
            return {r.left(), c.y()};
        case ConnectorAnchor::autoAnchor:
            break;
    }
    return c;
}

QPointF elementAnchorPoint(const BoardElement& element, ConnectorAnchor anchor) {
    return toBoardFromElement(element, rectAnchorPoint(elementRect(element), anchor));
}

ConnectorAnchor autoAnchorSide(const BoardElement& element, QPointF point) {
    const QPointF q = toElementFrame(element, point);
    const QPointF c = elementRect(element).center();
    const double hw = std::max(element.width / 2, 1.0);
    const double hh = std::max(element.height / 2, 1.0);
    const double dx = (q.x() - c.x()) / hw;
    const double dy = (q.y() - c.y()) / hh;
    if (std::abs(dx) > std::abs(dy)) {
        return dx >= 0 ? ConnectorAnchor::right : ConnectorAnchor::left;
    }
    return dy >= 0 ? ConnectorAnchor::bottom : ConnectorAnchor::top;
}

const BoardElement* findElementById(const QList<ElementPtr>& elements, const QString& id) {
    for (const ElementPtr& e : elements) {
        if (e && e->id == id && e->kind() != ElementKind::connector) {
            return e.get();
        }
    }
    return nullptr;
}

QPointF connectorEndPosition(const ConnectorEnd& end, const QList<ElementPtr>& elements,
                             const OffsetOf& offsetOf, QPointF connectorOffset) {
    if (const BoardElement* target = targetOf(end, elements)) {
        return elementRect(*target).center() + offsetFor(offsetOf, *target);
    }
    return QPointF(end.x, end.y) + connectorOffset;
}

ConnectorEndpoint connectorEndpoint(const ConnectorEnd& end, QPointF other,
                                    const QList<ElementPtr>& elements, const OffsetOf& offsetOf,
                                    QPointF connectorOffset) {
    const BoardElement* target = targetOf(end, elements);
    if (!target) {
        return {QPointF(end.x, end.y) + connectorOffset, QPointF(0, 0)};
    }
    const QPointF offset = offsetFor(offsetOf, *target);
    const ConnectorAnchor side = end.anchor == ConnectorAnchor::autoAnchor
                                     ? autoAnchorSide(*target, other - offset)
                                     : end.anchor;
    const QPointF n = sideNormal(side);
    const double radians = target->rotation * std::numbers::pi / 180;
    const double cs = std::cos(radians), sn = std::sin(radians);
    return {elementAnchorPoint(*target, side) + offset,
            QPointF(n.x() * cs - n.y() * sn, n.x() * sn + n.y() * cs)};
}

std::vector<QPointF> connectorPolyline(const ConnectorElement& connector,
                                       const QList<ElementPtr>& elements,
                                       const OffsetOf& offsetOf) {
    const QPointF k = offsetFor(offsetOf, connector);
    const QPointF rs = connectorEndPosition(connector.start, elements, offsetOf, k);
    const QPointF re = connectorEndPosition(connector.end, elements, offsetOf, k);
    const ConnectorEndpoint s = connectorEndpoint(connector.start, re, elements, offsetOf, k);
    const ConnectorEndpoint e = connectorEndpoint(connector.end, rs, elements, offsetOf, k);
    const QPointF S = s.point, E = e.point;

    switch (connector.style) {
        case ConnectorStyle::straight:
            break;
        case ConnectorStyle::elbow: {
            bool horizontal;
            if (!isZero(s.normal)) {
                horizontal = std::abs(s.normal.x()) > 0.5;
            } else if (!isZero(e.normal)) {
                horizontal = std::abs(e.normal.x()) > 0.5;
            } else {
                horizontal = std::abs(E.x() - S.x()) >= std::abs(E.y() - S.y());
            }
            if (horizontal) {
                const double m = (S.x() + E.x()) / 2;
                return {S, QPointF(m, S.y()), QPointF(m, E.y()), E};
            }
            const double m = (S.y() + E.y()) / 2;
            return {S, QPointF(S.x(), m), QPointF(E.x(), m), E};
        }
        case ConnectorStyle::curved: {
            const QPointF d = E - S;
            const double dist = length(d);
            const double g = std::max(0.4 * dist, 30.0);
            const QPointF c1 = !isZero(s.normal) ? S + s.normal * g
                               : dist > 0        ? S + d / dist * g
                                                 : S;
            const QPointF c2 = !isZero(e.normal) ? E + e.normal * g
                               : dist > 0        ? E - d / dist * g
                                                 : E;
            std::vector<QPointF> route;
            route.reserve(25);
            for (int j = 0; j <= 24; ++j) {
                const double t = j / 24.0;
                const double u = 1 - t;
                route.push_back(u * u * u * S + 3 * u * u * t * c1 + 3 * u * t * t * c2 +
                                t * t * t * E);
            }
            route.front() = S;
            route.back() = E;
            return route;
        }
    }
    return {S, E};
}

void paintPolyline(QPainter& p, std::span<const QPointF> points, const Paint& paint) {
    if (points.size() < 2) {
        return;
    }
    // Round joins and caps: the union of round-capped segments.
    const std::array<double, 1> width{paint.width};
    fillRoundSegments(p, points, width, paint.color);
}

void paintConnectorArrowHead(QPainter& p, std::span<const QPointF> points, Argb color,
                             double strokeWidth) {
    const std::size_t n = points.size();
    if (n < 2) {
        return;
    }
    const QPointF tip = points[n - 1];
    QPointF base = points[n - 2];
    for (std::size_t i = n - 1; i-- > 0;) {
        if (length(points[i] - tip) > 1) {
            base = points[i];
            break;
        }
    }
    const QPointF v = tip - base;
    const double len = length(v);
    if (!(len > 0)) {
        return;
    }
    const QPointF u = v / len;
    const double size = std::max(4 * strokeWidth, 12.0);
    const QPointF back = tip - u * size;
    const QPointF q = QPointF(-u.y(), u.x()) * (size / 2);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(back + q);
    head.lineTo(back - q);
    head.closeSubpath();
    p.fillPath(head, QColor::fromRgba(color));
}

void paintConnector(QPainter& p, const ConnectorElement& connector,
                    const QList<ElementPtr>& elements, Paper paper, const OffsetOf& offsetOf,
                    double inverseZoom, bool selected) {
    const std::vector<QPointF> route = connectorPolyline(connector, elements, offsetOf);
    const Argb color = elementColorForPaper(connector.color, kDefaultLineColor, paper);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    if (selected) {
        paintPolyline(p, route, strokePaint(kAccentGlow, connector.strokeWidth + 8 * inverseZoom));
    }
    paintPolyline(p, route, strokePaint(color, connector.strokeWidth));
    if (connector.arrow) {
        paintConnectorArrowHead(p, route, color, connector.strokeWidth);
    }
    p.restore();
}

}  // namespace velnor
