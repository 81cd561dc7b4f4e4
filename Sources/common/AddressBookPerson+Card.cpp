// AddressBookPerson+Card.cpp: showing a person's card: in the desktop's contacts program, or in
// a popover beside a view. Part of the library commonwidgets (AddressBookPerson.cpp needs no
// widgets).
#include "AddressBookPerson.h"

#include "OpenWithMenu.h"
#include "SystemLook.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace helpers
{

namespace
{

ContactCardFactory gCardFactory; // GUI thread only

// The rectangle beside `anchor` on side `edge`, centred on that side.
QRect besideEdge(const QRect &anchor, const QSize &size, Qt::Edge edge)
{
    const int cx = anchor.left() + anchor.width() / 2;
    const int cy = anchor.top() + anchor.height() / 2;
    switch (edge) {
    case Qt::TopEdge:
        return QRect(QPoint(cx - size.width() / 2, anchor.top() - size.height()), size);
    case Qt::LeftEdge:
        return QRect(QPoint(anchor.left() - size.width(), cy - size.height() / 2), size);
    case Qt::RightEdge:
        return QRect(QPoint(anchor.right() + 1, cy - size.height() / 2), size);
    case Qt::BottomEdge:
        break;
    }
    return QRect(QPoint(cx - size.width() / 2, anchor.bottom() + 1), size);
}

// True when `r` lies within `screen` across `edge` (the other direction is moved in later).
bool fitsAcross(const QRect &r, const QRect &screen, Qt::Edge edge)
{
    if (edge == Qt::TopEdge || edge == Qt::BottomEdge)
        return r.top() >= screen.top() && r.bottom() <= screen.bottom();
    return r.left() >= screen.left() && r.right() <= screen.right();
}

Qt::Edge opposite(Qt::Edge edge)
{
    switch (edge) {
    case Qt::TopEdge:
        return Qt::BottomEdge;
    case Qt::LeftEdge:
        return Qt::RightEdge;
    case Qt::RightEdge:
        return Qt::LeftEdge;
    case Qt::BottomEdge:
        break;
    }
    return Qt::TopEdge;
}

} // namespace

bool showInContactsApp(const platform::ABPerson &person)
{
    if (person.filePath.isEmpty())
        return false;
    return openWithDefaultApplication(QUrl::fromLocalFile(person.filePath));
}

void setContactCardFactory(ContactCardFactory factory)
{
    gCardFactory = std::move(factory);
}

QRect popoverGeometry(const QRect &anchor, const QSize &size, Qt::Edge preferredEdge, const QRect &screen)
{
    QRect r = besideEdge(anchor, size, preferredEdge);
    if (!fitsAcross(r, screen, preferredEdge)) {
        const QRect other = besideEdge(anchor, size, opposite(preferredEdge));
        if (fitsAcross(other, screen, preferredEdge))
            r = other;
    }
    // Moved into the screen: right and bottom first, so that the top left corner wins.
    r.moveRight(std::min(r.right(), screen.right()));
    r.moveBottom(std::min(r.bottom(), screen.bottom()));
    r.moveLeft(std::max(r.left(), screen.left()));
    r.moveTop(std::max(r.top(), screen.top()));
    return r;
}

QWidget *showInPopoverFromView(const platform::ABPerson &person, QWidget *view, const QRect &rect,
                               Qt::Edge preferredEdge, bool)
{
    if (!view || !gCardFactory)
        return nullptr;
    auto *popover = new QFrame(view, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    // It shows a person from a viewer's content: in the content appearance (a window does not
    // take its parent's palette).
    helpers::followContentAppearance(popover);
    auto *layout = new QVBoxLayout(popover);
    QWidget *card = gCardFactory(person, popover);
    if (!card) {
        delete popover;
        return nullptr;
    }
    layout->addWidget(card);
    popover->adjustSize();
    const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
    QScreen *screen = view->screen() ? view->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), popover->size());
    popover->setGeometry(popoverGeometry(anchor, popover->size(), preferredEdge, available));
    popover->show();
    return popover;
}

QWidget *showInPopoverFromView(const platform::ABPerson &person, QWidget *view, Qt::Edge preferredEdge,
                               bool contactEditable)
{
    return showInPopoverFromView(person, view, view ? view->rect() : QRect(), preferredEdge, contactEditable);
}

} // namespace helpers
