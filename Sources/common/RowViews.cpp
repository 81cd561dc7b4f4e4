// RowViews.cpp: the standard row, mouse tracking and the separator row.
#include "RowViews.h"

#include "SystemLook.h"

#include <QPainter>

namespace helpers
{

void drawStandardRow(QPainter &painter, const QRect &rect, const QPalette &palette, bool selected)
{
    if (selected)
        painter.fillRect(rect, controlAccentColor(palette));
}

} // namespace helpers

RowWithBackgroundView::RowWithBackgroundView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
}

void RowWithBackgroundView::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void RowWithBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    helpers::drawStandardRow(painter, rect(), palette(), m_selected);
}

void RowWithBackgroundView::enterEvent(QEnterEvent *event)
{
    m_mouseIsOver = true;
    update();
    QWidget::enterEvent(event);
}

void RowWithBackgroundView::leaveEvent(QEvent *event)
{
    m_mouseIsOver = false;
    update();
    QWidget::leaveEvent(event);
}

IndexLetterSeparatorRowView::IndexLetterSeparatorRowView(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(2, 2);
}

void IndexLetterSeparatorRowView::drawRow(QPainter &painter, const QRect &rect, const QPalette &palette)
{
    painter.fillRect(rect, helpers::windowBackgroundColor(palette));
}

void IndexLetterSeparatorRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawRow(painter, rect(), palette());
}
