// ButtonTableHeaderView.cpp: the sort button above the item table and its drop-down menu.
#include "ButtonTableHeaderView.h"

#include "LocalizedStrings.h"
#include "OutlinePaths.h"
#include "SystemLook.h"

#include <QAction>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace
{

// The header's colours follow the palette, light or dark.
struct HeaderColors {
    QColor background, capsule, normalText, highlightText;
};

HeaderColors headerColors(const QPalette &palette)
{
    const bool dark = helpers::isDarkPalette(palette);
    // The capsule colour is translucent, so it tints the band behind it: white at alpha 38 of 255
    // (about 15%) on a dark palette, black at 26 (about 10%) on a light one.
    return {helpers::windowBackgroundColor(palette), dark ? QColor(255, 255, 255, 38) : QColor(0, 0, 0, 26),
            helpers::secondaryLabelColor(palette), helpers::labelColor(palette)};
}

} // namespace

ButtonTableHeaderView::ButtonTableHeaderView(QWidget *parent)
    : QWidget(parent), m_title(platform::localizedString(QStringLiteral("Sort by Date"))),
      m_font(helpers::systemFontOfSize(11, true))
{
    setObjectName(QStringLiteral("itemsTableHeader"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // The height is fixed, so layouts can stretch the band only sideways; capsuleRect() centres
    // within this height.
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_title);
}

void ButtonTableHeaderView::setButtonTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    setAccessibleName(title);
    update();
}

void ButtonTableHeaderView::setLoadingText(const std::optional<QString> &text)
{
    // An empty string still counts as a loading text: paintEvent() and mousePressEvent() test
    // whether the optional holds a value, not whether it has characters.
    m_loadingText = text;
    setCursor(text ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void ButtonTableHeaderView::setMenuOptions(const QList<Option> &options)
{
    // Read at the next buildMenu(); a menu already on screen keeps the entries it was built with.
    m_options = options;
}

QSize ButtonTableHeaderView::sizeHint() const
{
    // QRect::right() is x + width - 1, so the 6 leaves 5 free pixels after the capsule. A title 80
    // wide gives a capsule 100 wide, right() 104 and a hint of 110.
    return {capsuleRect().right() + 6, kHeight};
}

QSize ButtonTableHeaderView::minimumSizeHint() const
{
    return {0, kHeight};
}

QRect ButtonTableHeaderView::capsuleRect() const
{
    const QFontMetrics metrics(m_font);
    const int w = metrics.horizontalAdvance(m_title);
    const int h = metrics.height();
    // The extra 2 pixels up balance the 4 added to the height below. With a font height of 14 in
    // the 30 pixel band, y is 8 - 2 = 6 and the capsule is 18 high, leaving 6 below it.
    const int y = (height() - h) / 2 - 2;
    return {5, y, w + 20, h + 4};
}

QMenu *ButtonTableHeaderView::buildMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sort_menu"));
    menu->setFont(helpers::systemFontOfSize(12));
    for (const Option &option : m_options) {
        // An empty label makes a separator even when the tag is not 0, so its tag can never be
        // chosen.
        if (option.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(option.label);
        action->setData(option.tag);
        // Only the current choices carry a check mark; the others show none (not an empty box).
        action->setCheckable(option.isMarked());
        // Must follow setCheckable(), as only a checkable action can be checked. Tag 0x8003 has
        // bit 15 set and gets the mark; tag 3 does not.
        action->setChecked(option.isMarked());
    }
    return menu;
}

void ButtonTableHeaderView::optionItemSelected(QAction *action)
{
    if (action && !action->isSeparator())
        emit itemClicked(action->data().toInt());
}

void ButtonTableHeaderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Worked out on each paint and not stored, so a palette change leaves no stale colours behind.
    const HeaderColors colors = headerColors(palette());
    p.fillRect(rect(), colors.background);
    const QRect c = capsuleRect();
    p.setFont(m_font);
    const QFontMetrics metrics(m_font);
    // Takes back the capsule's padding: the rectangle is as high as the font and 10 pixels wider
    // than the title, which leaves room for the triangle.
    const QRect textRect(c.x() + 5, c.y() + 2, c.width() - 10, c.height() - 4);
    if (m_loadingText) {
        p.setPen(helpers::labelColor(palette()));
        // Runs to the widget's right edge and not the capsule's, since the capsule is sized for
        // the title and a loading text may be longer.
        p.drawText(QRect(textRect.x(), textRect.y(), width() - textRect.x(), textRect.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *m_loadingText);
    } else {
        QColor text = colors.normalText;
        if (m_mouseOver) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors.capsule);
            p.drawRoundedRect(c, c.height() * 0.125, c.height() * 0.125);
            text = colors.highlightText;
        }
        p.setPen(text);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
        // The drop-down triangle, pointing down, its base on the title's x-height line.
        const qreal baseY = textRect.y() + (textRect.height() - metrics.height()) / 2.0 + metrics.ascent() -
                            metrics.xHeight() - 1;
        // For a title 80 wide the text ends at x = 90 and the anchor is at 104 - 12 + 1 = 93, 3
        // pixels after it.
        const helpers::BezierPath triangle =
            helpers::bezierForEquilateralTriangleAnchorPoint(7, QPointF(c.right() - 12 + 1, baseY), true);
        p.setPen(Qt::NoPen);
        p.setBrush(text);
        p.drawPath(triangle.path);
    }
    // The bottom edge.
    p.setPen(QPen(QColor::fromRgbF(0.7, 0.7, 0.7), 1));
    // A pen 1 wide centred half a pixel above the bottom covers just the last pixel row, from 29
    // to 30 in the 30 pixel band.
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

void ButtonTableHeaderView::enterEvent(QEnterEvent *event)
{
    m_mouseOver = true;
    update();
    QWidget::enterEvent(event);
}

void ButtonTableHeaderView::leaveEvent(QEvent *event)
{
    m_mouseOver = false;
    update();
    QWidget::leaveEvent(event);
}

void ButtonTableHeaderView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        m_font = helpers::systemFontOfSize(11, true);
        update();
    }
    QWidget::changeEvent(event);
}

void ButtonTableHeaderView::mousePressEvent(QMouseEvent *event)
{
    // m_menu stays set until the menu is deleted, so a press before then opens no second one.
    if (event->button() != Qt::LeftButton || m_loadingText || m_menu) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // Pops up just below the header's left end; the menu goes when it closes.
    QMenu *menu = buildMenu(this);
    // The deletion clears the QPointer m_menu, which lets the next press open a menu again.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::triggered, this, &ButtonTableHeaderView::optionItemSelected);
    // The pointer may be elsewhere when the menu goes, so the highlight is dropped here without
    // relying on a leave event.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        m_mouseOver = false;
        update();
    });
    m_menu = menu;
    // popup() returns at once, unlike exec(); the choice arrives later through the triggered
    // signal.
    menu->popup(mapToGlobal(QPoint(5, height() + 4)));
}
