// ToolbarItemAlign.cpp: the aligning toolbar spacer.
#include "ToolbarItemAlign.h"

#include <QEvent>

#include <algorithm>

ToolbarItemAlign::ToolbarItemAlign(const QString &itemIdentifier, QWidget *parent) : QWidget(parent)
{
    setObjectName(itemIdentifier);
    setFixedSize(1, 1);
}

void ToolbarItemAlign::setViewToAlignWith(QWidget *view, bool updateAutomatically)
{
    if (m_view)
        m_view->removeEventFilter(this);
    m_view = view;
    if (view && updateAutomatically)
        view->installEventFilter(this);
}

int ToolbarItemAlign::alignedWidth(const QRect &aligned, const QRect &own)
{
    int width = 0;
    if (!aligned.isNull()) {
        // QRect::right() is the last pixel; the edge lies one further.
        const int l = aligned.x() + aligned.width() - own.x();
        width = l > 0 ? l - 8 : 0;
    }
    return std::max(width, 1);
}

void ToolbarItemAlign::updateWidth()
{
    QRect aligned, own;
    // A hidden view (the panes while no file is open) has nothing to line up with.
    if (m_view && m_view->isVisibleTo(m_view->window())) {
        // Both in the coordinates of their own window.
        aligned = QRect(m_view->mapTo(m_view->window(), QPoint(0, 0)), m_view->size());
        own = QRect(mapTo(window(), QPoint(0, 0)), size());
    }
    setFixedSize(alignedWidth(aligned, own), 1);
}

bool ToolbarItemAlign::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        updateWidth();
    return QWidget::eventFilter(watched, event);
}
