// WidgetTesting.h: looking at what a widget draws, and waiting for it, in the widget tests.
//
// grab() renders a widget as the user would see it and, when the environment variable
// PSTSTRELL_SCREENSHOTS names a folder, also saves the picture there as "<name>.png" (a test aid
// for looking at the views; off by default). The probes read colours back by widget coordinates.
// visibleRows() tells which rows of a list are on screen. waitFor() runs the event loop until a
// condition holds, never sleeping blindly. encodedImage() makes the bytes of a picture of one
// colour (a contact's photo, an attachment).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

#include <functional>
#include <utility>

class QTreeView;
class QWidget;

namespace qtsupport
{

// The widget as drawn now (pending events, layouts and paints processed first), in its own
// coordinates at device pixel ratio 1.
QImage grab(QWidget *widget, const QString &name);
// Saves an image made otherwise under the same rule as grab().
void keepShot(const QImage &image, const QString &name);

// The colour of the pixel at `point` (widget coordinates) of a grab; invalid outside it.
QColor pixel(const QImage &shot, QPointF point);
// True when each of red, green and blue of `a` and `b` differ by at most `tolerance` (0-255).
bool near(const QColor &a, const QColor &b, int tolerance = 10);
// The number of pixels in `rect` (widget coordinates) near `color`.
int countNear(const QImage &shot, const QColor &color, const QRectF &rect, int tolerance = 10);
// The most frequent colour (opaque) of `rect` (widget coordinates) in `shot`: what lies behind a
// text there, or the fill of a line of a button.
QColor dominantColor(const QImage &shot, const QRectF &rect);

// The first and the last row `table` shows now (of `count` rows; from 0, or to the last, when the
// top or the bottom of its viewport shows no row).
std::pair<int, int> visibleRows(const QTreeView *table, int count);

// A picture of `size` in `color`, encoded as `format` ("PNG", "JPEG") at `quality` (0-100, -1 for
// the format's default).
QByteArray encodedImage(const QSize &size, const QColor &color, const char *format = "PNG", int quality = -1);

// Processes events (deleting what was deleted later) until `condition` holds (true) or `timeoutMs`
// passes (false).
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000);

} // namespace qtsupport
