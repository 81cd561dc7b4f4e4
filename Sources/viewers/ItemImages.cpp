/*
 * Paints small square icons with QPainter on a transparent image of the requested size: one
 * person, two overlapping people, or a ruled note sheet. Shapes are measured as fractions of the
 * size, so they scale with it. The lookup by name compares the name with the one PSTNote gives for
 * a colour number, then paints the sheet in that number's colour.
 */
#include "ItemImages.h"

#include "PSTNote.h"

#include <QPainter>
#include <QPainterPath>

namespace itemviewers
{

namespace
{

// Horizontal measures and the head come from the box's width alone, so the box should be square.
// In a 32 pixel box the head is a 12.8 pixel circle starting 2.56 below the top.
void drawPerson(QPainter &p, const QRectF &box, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double w = box.width();
    p.drawEllipse(QRectF(box.left() + w * 0.3, box.top() + w * 0.08, w * 0.4, w * 0.4));
    QPainterPath body;
    body.moveTo(box.left() + w * 0.1, box.bottom());
    body.cubicTo(box.left() + w * 0.1, box.top() + w * 0.5, box.right() - w * 0.1, box.top() + w * 0.5,
                 box.right() - w * 0.1, box.bottom());
    body.closeSubpath();
    p.drawPath(body);
}

QImage blank(int size)
{
    // A new QImage has undefined pixels, so it must be filled before anything is painted on it.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage personIcon(int size)
{
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawPerson(p, QRectF(0, 0, size, size), QColor(0x5a, 0x6e, 0x8c));
    return image;
}

QImage groupIcon(int size)
{
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawPerson(p, QRectF(size * 0.35, 0, size * 0.65, size * 0.65 + size * 0.35 * 0),
               QColor(0x8c, 0x9a, 0xb0));
    // Painted second so that it overlaps the paler figure behind. At size 32 this one spans 0 to
    // 22.4 across and 9.6 to 32 down, the other 11.2 to 32 across and 0 to 20.8 down.
    drawPerson(p, QRectF(0, size * 0.3, size * 0.7, size * 0.7), QColor(0x5a, 0x6e, 0x8c));
    return image;
}

QImage noteIcon(const QColor &color, int size)
{
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF sheet(size * 0.1, size * 0.1, size * 0.8, size * 0.8);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(color.isValid() ? color : QColor(Qt::white));
    p.drawRoundedRect(sheet, size * 0.08, size * 0.08);
    p.setPen(QPen(QColor(0, 0, 0, 70), 1));
    for (int i = 1; i <= 3; ++i) {
        // At size 32 the sheet runs from 3.2 to 28.8, and the three lines fall at about 8.9, 14.6
        // and 20.3.
        const double y = sheet.top() + sheet.height() * i / 4.5;
        p.drawLine(QPointF(sheet.left() + size * 0.12, y), QPointF(sheet.right() - size * 0.12, y));
    }
    return image;
}

QImage noteIconNamed(const QString &name, int size)
{
    // Colour numbers 0 to 4 each have an icon of their own; every other number shares one of them.
    for (int64_t number = 0; number <= 4; ++number) {
        if (PSTNote::noteIconNameForColorNumber(number) == name)
            return noteIcon(PSTNote::noteColorForColorNumber(number), size);
    }
    return QImage();
}

} // namespace itemviewers
