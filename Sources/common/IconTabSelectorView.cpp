// IconTabSelectorView.cpp: the folder-kind toggles.
#include "IconTabSelectorView.h"

#include "LocalizedStrings.h"
#include "ImageHelpers.h"
#include "SystemLook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QToolButton>

namespace
{

// Shows a row of checkable icon buttons and keeps the one that is on in step with a stored type.
// setImages builds the buttons and gives each its index as a tag. A click passes through
// pressedButton and a caller's choice through setSelectedType; both end in processChange, which
// sets the check marks by tag and tells the delegate. m_images and m_buttons run in parallel, so
// updateIcons can tint image k for button k, at build time and again when the palette changes.
constexpr int kButtonSize = 20;
constexpr int kIconSize = 16;
constexpr int kGap = 10;

} // namespace

IconTabSelectorView::IconTabSelectorView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(kGap);
    QList<QImage> images;
    for (const QString &name : imageNames())
        images.append(helpers::bundleImage(name, QSize(kIconSize, kIconSize), devicePixelRatioF()));
    setImages(images);
}

QStringList IconTabSelectorView::imageNames()
{
    return {QStringLiteral("tab_folder"),   QStringLiteral("tab_emails"), QStringLiteral("tab_contacts"),
            QStringLiteral("tab_calendar"), QStringLiteral("tab_tasks"),  QStringLiteral("tab_journal"),
            QStringLiteral("tab_notes")};
}

QString IconTabSelectorView::tabItemTooltip(int index)
{
    static const char *const keys[] = {
        "Show all folder types",          "Show only e-mail folders", "Show only contact folders",
        "Show only calendar folders",     "Show only tasks folders",  "Show only journal folders",
        "Show only sticky notes folders",
    };
    // The bound 6 is the last entry of keys and must move with the table. A button built for an
    // eighth image (index 7) gets an empty tooltip instead of a read past the end.
    if (index < 0 || index > 6)
        return QString();
    return platform::localizedString(QString::fromLatin1(keys[index]));
}

void IconTabSelectorView::setImages(const QList<QImage> &images)
{
    // Keeps the current buttons, and guarantees that m_buttons.first() below has an element.
    if (images.isEmpty())
        return;
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_images = images;
    auto *row = static_cast<QHBoxLayout *>(layout());
    // Clears what the layout still holds, such as the stretches of an earlier build. takeAt hands
    // over ownership, so the item is deleted here.
    while (row->count() > 0)
        delete row->takeAt(0);
    row->addStretch(1);
    for (int k = 0; k < images.size(); ++k) {
        auto *button = new QToolButton(this);
        button->setToolTip(tabItemTooltip(k));
        // The button shows only its icon: assistive technology reads what the tooltip says.
        button->setAccessibleName(tabItemTooltip(k));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setFixedSize(kButtonSize, kButtonSize);
        button->setIconSize(QSize(kIconSize, kIconSize));
        // The tag is what ties a button to its type; pressedButton and processChange both read it
        // back.
        button->setProperty("tag", k);
        // setChecked does not emit clicked, so processChange can set the check marks without
        // coming back here.
        connect(button, &QToolButton::clicked, this, [this, button] { pressedButton(button); });
        m_buttons.append(button);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    updateIcons();
    m_buttons.first()->setChecked(true);
}

void IconTabSelectorView::updateIcons()
{
    // The artwork is a template: its shapes take the button text colour, and the accent colour
    // while the toggle is on.
    const QColor off = palette().color(QPalette::ButtonText), on = helpers::controlAccentColor(palette());
    for (int k = 0; k < m_buttons.size(); ++k) {
        QIcon icon;
        // One icon carries both tints and the button picks by its checked state, so a toggle needs
        // no new icon.
        icon.addPixmap(QPixmap::fromImage(helpers::imageTintedWithColor(m_images[k], off)), QIcon::Normal,
                       QIcon::Off);
        icon.addPixmap(QPixmap::fromImage(helpers::imageTintedWithColor(m_images[k], on)), QIcon::Normal,
                       QIcon::On);
        m_buttons[k]->setIcon(icon);
    }
}

void IconTabSelectorView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
    QWidget::changeEvent(event);
}

void IconTabSelectorView::pressedButton(QToolButton *button)
{
    const int tag = button ? button->property("tag").toInt() : 0;
    m_selectedType = tag >= 1 && tag <= 6 ? tag : 0;
    processChange();
}

void IconTabSelectorView::setSelectedType(int type)
{
    // There is no test for an unchanged type: the delegate is told each time, so a delegate that
    // calls this from its callback would recurse.
    m_selectedType = type;
    processChange();
}

void IconTabSelectorView::processChange()
{
    const int on = m_selectedType >= 1 && m_selectedType <= 6 ? m_selectedType : 0;
    // The buttons are not in an exclusive group. A click on the toggle that is on has already
    // switched it off by now, and this loop switches it on again.
    for (QToolButton *button : m_buttons)
        button->setChecked(button->property("tag").toInt() == on);
    if (m_delegate)
        m_delegate->iconTabSelectorViewChangedTo(this, m_selectedType);
}

void IconTabSelectorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), helpers::textBackgroundColor(palette()));
}
