// OutlinePaths.h: outline paths for the custom views: rounded rectangles with a
// per-corner choice, open outlines that start at a chosen corner, equilateral triangles and a
// two-segment dash.
//
// Coordinates are those of the rectangle given, minY being the smaller y (the top edge in a
// widget, where y grows downward). Corner bits:
//
//   bit  corner          bit  corner
//    1   (minX, minY)     4   (minX, maxY)
//    2   (maxX, minY)     8   (maxX, maxY)
//
// A rounded corner is a line to the start of a quarter-circle arc of radius r followed by the arc
// around the corner; a square corner is a line to the corner point. A BezierPath carries its
// stroke attributes with it; pen() gives a QPen for them.
#pragma once

#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

#include <optional>

namespace helpers
{

struct BezierPath {
    QPainterPath path;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::MiterJoin;
    QList<qreal> dash; // alternating dash and gap lengths in user units; empty: solid
    qreal dashPhase = 0;

    // A pen of `width` and `color` with this path's cap, join and dash.
    QPen pen(qreal width, const QColor &color) const;
    // Sets a dash of `solid` units drawn and `transparent` units left out, phase 0.
    void setDashSolid(qreal solid, qreal transparent);
};

enum Corner { MinXMinY = 1, MaxXMinY = 2, MinXMaxY = 4, MaxXMaxY = 8 };

// A closed-looking outline of `rect`: round cap and join; starts at the middle of the minY edge and
// runs (minX, minY), (minX, maxY), (maxX, maxY), (maxX, minY), each corner rounded when its flag is
// set, then a line back to the start (no close element).
BezierPath bezierForRect(const QRectF &rect, qreal radius, bool lt, bool rt, bool lb, bool rb);

// An outline starting at corner `startOnCorder` and following the corners in the cyclic order
// 1, 4, 8, 2, each rounded when its bit is in `roundCornerMask`. With `closed` a final line returns
// to the start point; without, the side between the last corner and the start stays open.
// No path for a start corner other than 1, 2, 4 or 8.
std::optional<BezierPath> bezierForRect(const QRectF &rect, qreal radius, int roundCornerMask,
                                        int startOnCorder, bool closed);

// Appends one corner of `rect` to `path`: the line and arc when `rounded`, else a line to the corner
// point. Any value other than 1, 2, 4 or 8 adds nothing.
void addToPath(QPainterPath &path, const QRectF &cornerForRect, qreal radius, bool rounded, int corner);

// Equilateral triangle of side `side` with base from `anchor` to anchor + (side, 0) and apex at
// height side * sqrt(3) / 2 toward smaller y (toward larger y when `flipped`); closed by a line
// back to the anchor.
BezierPath bezierForEquilateralTriangleAnchorPoint(qreal side, const QPointF &anchorPoint, bool flipped);
// The same triangle placed by its centre: anchor (cx - side / 2, cy - h / 2) whatever `flipped`.
BezierPath bezierForEquilateralTriangleCenterPoint(qreal side, const QPointF &centerPoint, bool flipped);

} // namespace helpers
