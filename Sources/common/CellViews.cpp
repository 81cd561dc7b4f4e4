// CellViews.cpp: layouts of the plain cell views and the standard cell's text colours.
#include "CellViews.h"

#include "RowViews.h"
#include "SystemLook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

MultiRowCellView::MultiRowCellView(int lines, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    for (int i = 0; i < lines; ++i) {
        m_lines.append(helpers::newTextLine(this, i == 0 ? 13 : 11));
        layout->addWidget(m_lines.last());
    }
    layout->addStretch(1);
}

QLabel *MultiRowCellView::line(int n) const
{
    return n >= 1 && n <= m_lines.size() ? m_lines[n - 1] : nullptr;
}

StandardCell::StandardCell(QWidget *parent)
    : QWidget(parent), m_textField(helpers::newTextLine(this, 13)),
      m_subField(helpers::newTextLine(this, 11)), m_imageView(new QLabel(this))
{
    m_imageView->setFixedSize(16, 16);
    m_imageView->setScaledContents(true);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(m_textField);
    texts->addWidget(m_subField);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(4);
    layout->addWidget(m_imageView, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    setBackgroundStyle(helpers::BackgroundNormal);
}

QColor StandardCell::textColor(const QPalette &palette, bool rowSelected)
{
    return palette.color(rowSelected ? QPalette::HighlightedText : QPalette::Text);
}

void StandardCell::setBackgroundStyle(int style, bool rowSelected)
{
    m_backgroundStyle = style;
    for (QWidget *w = parentWidget(); w && !rowSelected; w = w->parentWidget()) {
        if (auto *row = qobject_cast<RowWithBackgroundView *>(w))
            rowSelected = row->isSelected();
    }
    m_rowSelected = rowSelected;
    const QColor color = textColor(palette(), rowSelected);
    helpers::setTextColor(m_textField, color);
    helpers::setTextColor(m_subField, color);
}

void StandardCell::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        setBackgroundStyle(m_backgroundStyle, m_rowSelected);
    QWidget::changeEvent(event);
}

DurationCell::DurationCell(QWidget *parent)
    : QWidget(parent), m_dateField(helpers::newTextLine(this, 11)),
      m_durationField(helpers::newTextLine(this, 11))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    layout->addWidget(m_dateField);
    layout->addWidget(m_durationField);
    layout->addStretch(1);
}
