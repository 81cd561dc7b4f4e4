// CellViews.cpp: layouts of the plain cell views and the standard cell's text colours.
#include "CellViews.h"

#include "AttributedString.h"
#include "SystemLook.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmapCache>
#include <QPixmap>
#include <QVBoxLayout>

namespace helpers
{

void drawCell(QWidget *cell, QPainter *painter, const QRect &rect)
{
    if (rect.isEmpty())
        return;
    if (cell->size() != rect.size())
        cell->resize(rect.size());
    // A stamp is never shown, so nothing lays it out on its own: its lines changed since the last
    // row, and their places follow from their new texts.
    if (QLayout *layout = cell->layout()) {
        layout->invalidate();
        layout->activate();
    }
    // A plain line longer than its place ends with an ellipsis rather than being cut.
    for (QLabel *label : cell->findChildren<QLabel *>()) {
        if (label->textFormat() != Qt::PlainText || label->text().isEmpty())
            continue;
        const QFontMetrics metrics(label->font());
        const int width = label->contentsRect().width();
        if (width > 0 && metrics.horizontalAdvance(label->text()) > width)
            label->setText(metrics.elidedText(label->text(), Qt::ElideRight, width));
    }
    // Drawn into an image of its own first: a widget rendered straight into the painter of
    // another widget's paint event lands where that widget sits in its window, not in the row.
    static QPixmap buffer; // GUI thread only; reused while the rows keep their size
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize pixels = rect.size() * ratio;
    if (buffer.size() != pixels || buffer.devicePixelRatioF() != ratio) {
        buffer = QPixmap(pixels);
        buffer.setDevicePixelRatio(ratio);
    }
    buffer.fill(Qt::transparent);
    cell->render(&buffer, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->drawPixmap(rect.topLeft(), buffer);
}

} // namespace helpers

namespace
{

// Shows `image` in `view` at the view's side, sharp on screens of any pixel ratio; a null image
// shows none. A list's delegate shows the same few images row after row, at every paint: each
// is scaled once per size and kept (in Qt's pixmap cache, which is bounded). An image made at the
// size shown (a row's own photo) is shown as it is and not kept: thousands of rows would only
// push the shared images out of the cache.
void showImage(QLabel *view, const QImage &image)
{
    if (image.isNull()) {
        view->clear();
        return;
    }
    const qreal ratio = view->devicePixelRatioF();
    const QSize pixels = view->size() * ratio;
    if (image.size() == pixels) {
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
        view->setPixmap(pixmap);
        return;
    }
    const QString key = QStringLiteral("pststrell-cell-%1-%2x%3")
                            .arg(image.cacheKey())
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        QPixmapCache::insert(key, pixmap);
    }
    view->setPixmap(pixmap);
}

} // namespace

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
    m_imageView->setAlignment(Qt::AlignCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addStretch(1);
    texts->addWidget(m_textField);
    texts->addWidget(m_subField);
    texts->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(8);
    layout->addWidget(m_imageView, 0, Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    setBackgroundStyle(helpers::BackgroundNormal);
}

void StandardCell::setAttributedText(const AttributedString &text)
{
    m_textField->setTextFormat(Qt::RichText);
    m_textField->setText(helpers::screenScaled(text).toHtml());
}

void StandardCell::setPlainText(const QString &text)
{
    m_textField->setTextFormat(Qt::PlainText);
    m_textField->setText(text);
}

void StandardCell::setImageSize(int side)
{
    m_imageView->setFixedSize(side, side);
}

void StandardCell::setImage(const QImage &image)
{
    showImage(m_imageView, image);
}

QColor StandardCell::textColor(const QPalette &palette, bool rowSelected)
{
    return palette.color(rowSelected ? QPalette::HighlightedText : QPalette::Text);
}

void StandardCell::setBackgroundStyle(int style, bool rowSelected)
{
    m_backgroundStyle = style;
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
    : QWidget(parent), m_textField(helpers::newTextLine(this, 13, true)), m_imageView(new QLabel(this)),
      m_dateField(helpers::newTextLine(this, 11)), m_durationField(helpers::newTextLine(this, 11))
{
    m_imageView->setFixedSize(20, 20);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_durationField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_durationField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(1);
    layout->setRowStretch(0, 1);
    layout->addWidget(m_imageView, 1, 0, 2, 1, Qt::AlignVCenter);
    layout->addWidget(m_textField, 1, 1);
    layout->addWidget(m_durationField, 1, 2);
    layout->addWidget(m_dateField, 2, 1, 1, 2);
    layout->setRowStretch(3, 1);
    layout->setColumnStretch(1, 1);
    setRowSelected(false);
}

void DurationCell::setImage(const QImage &image)
{
    showImage(m_imageView, image);
}

void DurationCell::setRowSelected(bool selected)
{
    m_rowSelected = selected;
    const QPalette &p = palette();
    helpers::setTextColor(m_textField, StandardCell::textColor(p, selected));
    const QColor secondary = selected ? StandardCell::textColor(p, true) : helpers::secondaryLabelColor(p);
    helpers::setTextColor(m_dateField, secondary);
    helpers::setTextColor(m_durationField, secondary);
}

void DurationCell::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        setRowSelected(m_rowSelected);
    QWidget::changeEvent(event);
}
