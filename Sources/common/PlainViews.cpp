// PlainViews.cpp: drawing of the background, border and separator views.
#include "PlainViews.h"

#include "SystemLook.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

NSViewEnhanced::NSViewEnhanced(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
}

void NSViewEnhanced::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void NSViewEnhanced::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void NSViewEnhanced::setBorderThickness(double points)
{
    m_borderThickness = points;
    update();
}

void NSViewEnhanced::setXRadius(double points)
{
    m_xRadius = points;
    update();
}

void NSViewEnhanced::setYRadius(double points)
{
    m_yRadius = points;
    update();
}

void NSViewEnhanced::setBorderMask(int mask)
{
    m_borderMask = mask;
    update();
}

QList<QLineF> NSViewEnhanced::borderLines(int mask, const QSizeF &size)
{
    QList<QLineF> lines;
    if (mask == BorderAll)
        return lines;
    const double w = size.width(), h = size.height();
    if (mask & BorderLeft)
        lines.append(QLineF(0, 0, 0, h));
    if (mask & BorderRight)
        lines.append(QLineF(w, 0, w, h));
    if (mask & BorderBottom)
        lines.append(QLineF(0, h, w, h));
    if (mask & BorderTop)
        lines.append(QLineF(0, 0, w, 0));
    return lines;
}

void NSViewEnhanced::paintEvent(QPaintEvent *)
{
    if (m_transparent)
        return;
    // Unset colours are taken from the palette at each paint (not stored), so that they follow a
    // change between light and dark.
    const QColor background =
        m_backgroundColor.isValid() ? m_backgroundColor : helpers::windowBackgroundColor(palette());
    const QColor border = m_borderColor.isValid() ? m_borderColor : helpers::labelColor(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), m_xRadius, m_yRadius);
    painter.fillPath(outline, background);
    if (m_borderMask == 0 || m_borderThickness <= 0)
        return;
    const QPen pen(border, m_borderThickness, Qt::SolidLine, Qt::FlatCap);
    if (m_borderMask == BorderAll) {
        painter.strokePath(outline, pen);
        return;
    }
    painter.setPen(pen);
    for (const QLineF &line : borderLines(m_borderMask, size()))
        painter.drawLine(line);
}

void NSViewEnhanced::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_trackingDelegate)
        m_trackingDelegate->trackMouseEntered(event);
}

void NSViewEnhanced::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_trackingDelegate)
        m_trackingDelegate->trackMouseExited(event);
}

FixedNSBoxSeparator::FixedNSBoxSeparator(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
}

QColor FixedNSBoxSeparator::lineColor() const
{
    return m_lineColor.isValid() ? m_lineColor : helpers::systemGrayColor();
}

void FixedNSBoxSeparator::setLineColor(const QColor &color)
{
    m_lineColor = color;
    update();
}

void FixedNSBoxSeparator::paintEvent(QPaintEvent *event)
{
    if (height() > width()) {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, 1, height()), lineColor());
        return;
    }
    QFrame::paintEvent(event);
}

QColor HeaderCornerView::fillColor(const QPalette &palette)
{
    return helpers::isDarkPalette(palette) ? palette.color(QPalette::Button)
                                           : QColor::fromRgbF(0.9f, 0.9f, 0.9f);
}

QColor HeaderCornerView::lineColor(const QPalette &palette)
{
    return helpers::isDarkPalette(palette) ? palette.color(QPalette::Mid)
                                           : QColor::fromRgbF(0.7f, 0.7f, 0.7f);
}

void HeaderCornerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), fillColor(palette()));
    painter.fillRect(QRect(0, height() - 1, width(), 1), lineColor(palette()));
}

void RoundedBox::drawRoundedRect(QPainter &painter, const QRectF &rect, double x, double y) const
{
    QPainterPath path;
    path.addRoundedRect(rect, x, y);
    const QColor color = helpers::windowBackgroundColor(palette());
    painter.strokePath(path, QPen(color, 1));
    painter.fillPath(path, color);
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawRoundedRect(painter, QRectF(0, 0, width(), height()), 15, 15);
}
