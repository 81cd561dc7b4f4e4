// RowViews.cpp: the standard row and the separator row.
#include "RowViews.h"

#include "SystemLook.h"

#include <QPainter>

namespace helpers
{

void drawStandardRow(QPainter &painter, const QRect &rect, const QPalette &palette, bool selected)
{
    // An unselected row is left untouched, so whatever the caller painted beneath it stays
    // visible.
    if (selected)
        painter.fillRect(rect, controlAccentColor(palette));
}

} // namespace helpers

void SelectedRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The base call fills in option->state, so the flag must be cleared after it. Only this paint
    // option changes: the item keeps its real focus, and an unselected current row keeps its
    // frame.
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->state & QStyle::State_Selected)
        option->state &= ~QStyle::State_HasFocus;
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
