// OutlinePaths.cpp: outline paths.
//
// Arcs are described by their centre and the angles, in degrees, of their end points measured with
// y growing the same way as the rectangle's y: the point at angle a is (cx + r cos a, cy + r sin a),
// so 270 is (cx, cy - r) and 180 is (cx - r, cy). Every arc here turns 90 degrees from its first
// angle down to its second one. QPainterPath measures angles the other way round (its point at
// angle a is (cx + r cos a, cy - r sin a)), so the arc starts at Qt angle -a1 and sweeps +90.
#include "OutlinePaths.h"

#include <array>

namespace helpers
{

namespace
{

void lineToUnlessThere(QPainterPath &path, const QPointF &to)
{
    if (path.currentPosition() != to)
        path.lineTo(to);
}

void arcAround(QPainterPath &path, const QPointF &centre, qreal r, qreal fromAngle)
{
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -fromAngle, 90);
}

} // namespace

QPen BezierPath::pen(qreal width, const QColor &color) const
{
    QPen p(color, width, Qt::SolidLine, lineCap, lineJoin);
    if (!dash.isEmpty() && width > 0) {
        // QPen measures dashes in pen widths.
        QList<qreal> pattern;
        for (qreal d : dash)
            pattern.append(d / width);
        p.setDashPattern(pattern);
        p.setDashOffset(dashPhase / width);
    }
    return p;
}

void BezierPath::setDashSolid(qreal solid, qreal transparent)
{
    dash = {solid, transparent};
    dashPhase = 0;
}

void addToPath(QPainterPath &path, const QRectF &rect, qreal r, bool rounded, int corner)
{
    const qreal minX = rect.left(), minY = rect.top(), maxX = rect.right(), maxY = rect.bottom();
    switch (corner) {
    case MinXMinY:
        if (!rounded)
            return lineToUnlessThere(path, QPointF(minX, minY));
        lineToUnlessThere(path, QPointF(minX + r, minY));
        return arcAround(path, QPointF(minX + r, minY + r), r, 270);
    case MinXMaxY:
        if (!rounded)
            return lineToUnlessThere(path, QPointF(minX, maxY));
        lineToUnlessThere(path, QPointF(minX, maxY - r));
        return arcAround(path, QPointF(minX + r, maxY - r), r, 180);
    case MaxXMaxY:
        if (!rounded)
            return lineToUnlessThere(path, QPointF(maxX, maxY));
        lineToUnlessThere(path, QPointF(maxX - r, maxY));
        return arcAround(path, QPointF(maxX - r, maxY - r), r, 90);
    case MaxXMinY:
        if (!rounded)
            return lineToUnlessThere(path, QPointF(maxX, minY));
        lineToUnlessThere(path, QPointF(maxX, minY + r));
        return arcAround(path, QPointF(maxX - r, minY + r), r, 0);
    default:
        return;
    }
}

BezierPath bezierForRect(const QRectF &rect, qreal radius, bool lt, bool rt, bool lb, bool rb)
{
    BezierPath b;
    b.lineCap = Qt::RoundCap;
    b.lineJoin = Qt::RoundJoin;
    const QPointF start(rect.left() + rect.width() / 2, rect.top());
    b.path.moveTo(start);
    addToPath(b.path, rect, radius, lt, MinXMinY);
    addToPath(b.path, rect, radius, lb, MinXMaxY);
    addToPath(b.path, rect, radius, rb, MaxXMaxY);
    addToPath(b.path, rect, radius, rt, MaxXMinY);
    b.path.lineTo(start);
    return b;
}

std::optional<BezierPath> bezierForRect(const QRectF &rect, qreal r, int mask, int startOnCorder, bool closed)
{
    static constexpr std::array<int, 4> kOrder{MinXMinY, MinXMaxY, MaxXMaxY, MaxXMinY};
    const qreal minX = rect.left(), minY = rect.top(), maxX = rect.right(), maxY = rect.bottom();
    QPointF start;
    switch (startOnCorder) {
    case MinXMinY:
        start = QPointF((mask & MinXMinY) ? minX + r : minX, minY);
        break;
    case MaxXMinY:
        start = QPointF(maxX, (mask & MaxXMinY) ? minY + r : minY);
        break;
    case MinXMaxY:
        start = QPointF(minX, (mask & MinXMaxY) ? maxY - r : maxY);
        break;
    case MaxXMaxY:
        start = QPointF((mask & MaxXMaxY) ? maxX - r : maxX, maxY);
        break;
    default:
        return std::nullopt;
    }
    BezierPath b;
    b.lineCap = Qt::RoundCap;
    b.lineJoin = Qt::RoundJoin;
    b.path.moveTo(start);
    const int first = int(std::find(kOrder.begin(), kOrder.end(), startOnCorder) - kOrder.begin());
    for (int k = 0; k < 4; ++k) {
        const int corner = kOrder[(first + k) % 4];
        addToPath(b.path, rect, r, (mask & corner) != 0, corner);
    }
    if (closed)
        b.path.lineTo(start);
    return b;
}

BezierPath bezierForEquilateralTriangleAnchorPoint(qreal side, const QPointF &anchor, bool flipped)
{
    const qreal h = side * 0.8660254037844386;
    BezierPath b;
    b.path.moveTo(anchor);
    b.path.lineTo(anchor.x() + side, anchor.y());
    b.path.lineTo(anchor.x() + side / 2, flipped ? anchor.y() + h : anchor.y() - h);
    b.path.lineTo(anchor);
    return b;
}

BezierPath bezierForEquilateralTriangleCenterPoint(qreal side, const QPointF &centre, bool flipped)
{
    const qreal h = side * 0.8660254037844386;
    return bezierForEquilateralTriangleAnchorPoint(side, QPointF(centre.x() - side / 2, centre.y() - h / 2),
                                                   flipped);
}

} // namespace helpers
