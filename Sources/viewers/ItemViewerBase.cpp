// ItemViewerBase.cpp: the item viewers' common part and their shared helpers. See ItemViewerBase.h.
#include "ItemViewerBase.h"
#include "ItemViewerSupport.h"

#include "AddressBookPerson.h"
#include "AttachmentsButton.h"
#include "FolderTreeContent.h"
#include "HelperClass.h"
#include "ItemImages.h"
#include "ItemPrinting.h"
#include "ItemTableRows.h"
#include "LocalizedStrings.h"
#include "MultiUseScrollTable.h"
#include "TextViewLayout.h"
#include "NotificationCenter.h"
#include "PSTFileHandle.h"
#include "PSTMessageFull.h"
#include "PSTPreferencesController.h"
#include "PercentagePie.h"
#include "StringHelpers.h"
#include "SystemLook.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace itemviewers
{

// ---- shared helpers (ItemViewerSupport.h) ----

QString loc(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

QString itemWindowTitle(const char *kindKey, const QString &name)
{
    return QStringLiteral("%1 - %2").arg(loc(kindKey), helpers::stringOnOneLine(name));
}

PSTPreferencesController *prefs()
{
    return PSTPreferencesController::sharedController();
}

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel *headingLabel(QWidget *parent)
{
    QLabel *label = plainLabel(parent);
    label->setObjectName(QStringLiteral("heading"));
    label->setWordWrap(true);
    // A word longer than the line is cut at the edge: the label's least width is not that word's.
    label->setMinimumWidth(1);
    return label;
}

void setFontSize(QWidget *w, double points, bool bold)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setBold(bold);
    w->setFont(f);
}

// A read-only text view that follows no links and loads nothing from outside the document.
QTextBrowser *textBrowser(QWidget *parent)
{
    auto *view = new QTextBrowser(parent);
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

// A transient pop-over of `view`, deleted when it closes.
QFrame *newPopover(QWidget *view, const char *objectName)
{
    auto *popover = new QFrame(view, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setObjectName(QLatin1String(objectName));
    return popover;
}

// Shows `popover` beside `rect` of `view` on the side `edge`, or on the other side when it does
// not fit on the screen there.
void showPopover(QWidget *popover, QWidget *view, const QRect &rect, Qt::Edge edge)
{
    const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
    QScreen *screen = view->screen() ? view->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), popover->size());
    popover->setGeometry(helpers::popoverGeometry(anchor, popover->size(), edge, available));
    popover->show();
}

// A pop-over with a bold title over a read-only text view (filled by the caller).
QTextBrowser *titledTextPopover(QWidget *view, const char *objectName, const QString &title, QFrame **popover)
{
    *popover = newPopover(view, objectName);
    auto *layout = new QVBoxLayout(*popover);
    auto *heading = plainLabel(*popover);
    heading->setObjectName(QStringLiteral("popoverTitle"));
    heading->setText(title);
    setFontSize(heading, 13, true);
    auto *text = textBrowser(*popover);
    text->setObjectName(QStringLiteral("popoverText"));
    layout->addWidget(heading);
    layout->addWidget(text, 1);
    (*popover)->resize(300, 200);
    return text;
}

// A small borderless button that shows only while the mouse is over its tracking view.
QToolButton *hoverButton(QWidget *parent, const char *objectName, QStyle::StandardPixmap icon,
                         const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAutoRaise(true);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->hide();
    return button;
}

// ---- the common part ----

ItemViewerBase::ItemViewerBase(QWidget *parent)
    : QWidget(parent), m_queue(std::make_unique<platform::OperationQueue>(QStringLiteral("item viewer"), 1))
{
    setAutoFillBackground(true);
    // Texts without a colour of their own take the palette's: they follow the appearance.
    helpers::followContentAppearance(this);
}

ItemViewerBase::~ItemViewerBase()
{
    platform::NotificationCenter::defaultCenter().removeObserversOf(this);
    // Queued loads are dropped; one that is reading finishes on its thread, and its result finds
    // no viewer.
    m_queue->cancelAllOperations();
    m_queue.reset();
}

bool ItemViewerBase::attachedToMainWindow() const
{
    return HelperClass::isMainWindow(window());
}

void ItemViewerBase::queueLoad(bool cancelPrevious, std::function<Apply()> work)
{
    if (cancelPrevious)
        m_queue->cancelAllOperations();
    QPointer<ItemViewerBase> guard(this);
    m_queue->addOperation([guard, work](platform::Operation &op) {
        if (op.isCancelled())
            return;
        Apply apply = work();
        if (!apply || op.isCancelled())
            return;
        std::shared_ptr<platform::Operation> self = op.shared_from_this();
        QMetaObject::invokeMethod(
            qApp,
            [guard, apply, self] {
                if (!guard || self->isCancelled())
                    return;
                apply();
                emit guard->loadShown();
            },
            Qt::QueuedConnection);
    });
}

void ItemViewerBase::startPrint(const QString &documentName, ItemPrintJob::PageBuilder build,
                                ItemPrintJob::PageDecorator decorate)
{
    ItemPrintJob *job = ItemPrintJob::start(this, std::move(build), std::move(decorate), documentName);
    emit printStarted(job);
}

} // namespace itemviewers
