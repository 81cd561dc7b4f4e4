// PlainViews.cpp: drawing of the separator view.
#include "PlainViews.h"

#include "SystemLook.h"

#include <QPainter>

// Chooses at each paint between two drawings: a widget taller than wide gets a one-unit column
// filled here, while any other shape, a square included, is left to QFrame, which does not use
// lineColor().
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
