// WidgetTesting.cpp: grabbing widgets, saving screenshots on request, reading pixels, the rows on
// screen, waiting.
#include "WidgetTesting.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QThread>
#include <QTreeView>
#include <QWidget>

namespace qtsupport
{

// Turns widgets into images and measures colours in them, and also helps tests wait and make
// picture bytes. grab() brings each picture to ARGB32 and passes it to keepShot(), and the probes
// then read the returned image. The probes clip to the image, so a place outside it gives an
// invalid colour or adds no pixels.
QImage grab(QWidget *widget, const QString &name)
{
    QApplication::processEvents();
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    keepShot(image, name);
    return image;
}

void keepShot(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("PSTSTRELL_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

QColor pixel(const QImage &shot, QPointF point)
{
    // Rounds to the nearest pixel: x = 9.6 in an image 10 wide becomes 10, which is outside.
    const QPoint p = point.toPoint();
    if (!shot.rect().contains(p))
        return QColor();
    return shot.pixelColor(p);
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    // The components of an invalid colour read as 0, so without this it would match black.
    if (!a.isValid() || !b.isValid())
        return false;
    const QColor x = a.toRgb(), y = b.toRgb();
    return std::abs(x.red() - y.red()) <= tolerance && std::abs(x.green() - y.green()) <= tolerance &&
           std::abs(x.blue() - y.blue()) <= tolerance;
}

int countNear(const QImage &shot, const QColor &color, const QRectF &rect, int tolerance)
{
    // Rounds outward: x from 1.5 to 3.5 covers columns 1 to 3. An empty intersection leaves the
    // loops without a pass.
    const QRect r = rect.toAlignedRect().intersected(shot.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += near(shot.pixelColor(x, y), color, tolerance) ? 1 : 0;
    return n;
}

QColor dominantColor(const QImage &shot, const QRectF &rect)
{
    const QRect r = rect.toAlignedRect().intersected(shot.rect());
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            // Forcing alpha to opaque counts pixels that differ only in alpha as one colour.
            const QRgb p = shot.pixel(x, y) | 0xff000000u;
            const int n = ++counts[p];
            // On a tie the colour that reached the count first stays: A, B, B, A gives B.
            if (n > bestCount) {
                best = p;
                bestCount = n;
            }
        }
    }
    // When no pixel was read, best is still 0 and this returns opaque black.
    return QColor::fromRgb(best);
}

std::pair<int, int> visibleRows(const QTreeView *table, int count)
{
    const QRect area = table->viewport()->rect();
    const QModelIndex top = table->indexAt(area.topLeft());
    const QModelIndex bottom = table->indexAt(QPoint(0, area.bottom()));
    // With no rows and count 0 this gives {0, -1}, an empty range.
    return {top.isValid() ? top.row() : 0, bottom.isValid() ? bottom.row() : count - 1};
}

QByteArray encodedImage(const QSize &size, const QColor &color, const char *format, int quality)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Outside an event loop, objects deleted later are deleted only when asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1); // the condition may be waiting for a timer or another thread
    }
    return true;
}

} // namespace qtsupport
