// WaitWindow.cpp: the wait window's content and layout.
#include "WaitWindow.h"

#include "PercentagePie.h"
#include "SystemLook.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace
{

// Builds a frameless window around a painted content widget that holds the message above the
// spinner; the outer layout keeps the window at its content's size. With no title bar to drag, the
// mouse handlers move the window themselves: a left press records an offset, which the following
// moves use.
constexpr int kSpinnerSize = 32; // a regular spinning indicator

} // namespace

void WaitWindowContent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), helpers::windowBackgroundColor(palette()));
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so a 200 by 100
    // widget draws 199 by 99 to keep its right and bottom lines visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

WaitWindow::WaitWindow(const QString &text, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    auto *content = new WaitWindowContent(this);
    m_text = new QLabel(content);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text->setFont(helpers::systemFontOfSize(18, true));
    m_text->setText(text);
    m_text->setAlignment(Qt::AlignCenter);
    m_spinner = new PercentagePie(content);
    m_spinner->setFixedSize(kSpinnerSize, kSpinnerSize);
    m_spinner->setIndeterminate(true);
    m_spinner->startAnimating();

    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(30, 20, 30, 30);
    inner->setSpacing(20);
    inner->addWidget(m_text);
    inner->addWidget(m_spinner, 0, Qt::AlignHCenter);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    setFocusPolicy(Qt::StrongFocus);
    adjustSize();
}

void WaitWindow::mousePressEvent(QMouseEvent *event)
{
    // A press at (430, 320) on a window at (400, 300) stores (30, 20); dragging to (500, 400) then
    // moves the window to (470, 380).
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void WaitWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}
