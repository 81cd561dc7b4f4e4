// MainStatusBarView.cpp: the status strip's layout and drawing.
#include "MainStatusBarView.h"

#include "HelperClass.h"
#include "PercentagePie.h"
#include "SystemLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace
{

// Lays out a progress pie and a label in a strip of fixed height, and paints the background and
// the line along its top. The accessors keep no state here: text, percentage and modes are read
// from and written to the two child widgets. setHiddenMode hands its work to the main thread,
// while the other setters touch the widgets directly.
constexpr int kHeight = 26;
constexpr int kPieSize = 16;

} // namespace

MainStatusBarView::MainStatusBarView(QWidget *parent)
    : QWidget(parent), m_textField(new QLabel(this)), m_pie(new PercentagePie(this))
{
    m_textField->setTextFormat(Qt::PlainText);
    m_textField->setFont(helpers::systemFontOfSize(11));
    m_pie->setFixedSize(kPieSize, kPieSize);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 1, 8, 0); // the first point is the line along the top
    layout->setSpacing(6);
    layout->addWidget(m_pie);
    layout->addWidget(m_textField, 1);
    // With a fixed vertical policy the parent's layout takes the height from sizeHint() and does
    // not stretch the strip.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString MainStatusBarView::text() const
{
    return m_textField->text();
}

void MainStatusBarView::setText(const QString &text)
{
    m_textField->setText(text);
}

double MainStatusBarView::percent() const
{
    return m_pie->percentage();
}

void MainStatusBarView::setPercent(double value)
{
    m_pie->setPercentage(value);
}

bool MainStatusBarView::indeterminate() const
{
    return m_pie->indeterminate();
}

void MainStatusBarView::setIndeterminate(bool value)
{
    m_pie->setIndeterminate(value);
    if (value)
        m_pie->startAnimating();
    else
        m_pie->stopAnimating();
}

bool MainStatusBarView::hiddenMode() const
{
    // isHidden() reports the explicit hide, so the answer does not depend on whether the window
    // itself is on screen.
    return m_textField->isHidden();
}

void MainStatusBarView::setHiddenMode(bool hidden)
{
    // The view may be destroyed before the work runs; the pointer is then null and nothing is
    // done.
    QPointer<MainStatusBarView> self(this);
    HelperClass::executeOnMainThread([self, hidden] {
        if (!self)
            return;
        // Showing the pie again does not restart its spinning; setIndeterminate(true) does.
        if (hidden)
            self->m_pie->stopAnimating();
        self->m_textField->setHidden(hidden);
        self->m_pie->setHidden(hidden);
    });
}

QSize MainStatusBarView::sizeHint() const
{
    return {QWidget::sizeHint().width(), kHeight};
}

QSize MainStatusBarView::minimumSizeHint() const
{
    // No minimum width, so a long text cannot keep the window from being made narrower.
    return {0, kHeight};
}

void MainStatusBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), helpers::windowBackgroundColor(palette()));
    // Drawn after the background, which would otherwise cover it.
    painter.fillRect(QRect(0, 0, width(), 1), helpers::systemGrayColor());
}
