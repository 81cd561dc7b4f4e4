// AddressBookPerson.h: what the program does with a person of the user's address book (the vCard
// folder of platform::AddressBook in the application folder's "Contacts"): list its e-mail
// addresses, open its card with the desktop's contacts program, give its vCard text, and show it
// in a contact-card popover. Opening the card and the popover (AddressBookPerson+Card.cpp) are in
// the library commonwidgets; the rest needs no widgets.
#pragma once

#include "AddressBook.h"

#include <QByteArray>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace helpers
{

// The user's address book, over HelperClass::contactsDirectory(). The same object is returned
// while that folder stays the same. Null when the folder cannot be made. Any thread.
std::shared_ptr<platform::AddressBook> addressBook();

// Every e-mail address of the person, in order.
QStringList allEmailAddresses(const platform::ABPerson &person);
// "Show in Contacts": opens the person's card file with the desktop's default application for
// vCards. False when the person has no file yet or nothing can open it. GUI thread.
bool showInContactsApp(const platform::ABPerson &person);
// The person's vCard as UTF-8 (vCard 3.0, notes included: our writer needs no mending).
QByteArray vCardRepresentationBugFix(const platform::ABPerson &person);

// The contact card shown in a popover: installed by the viewers, which own the card's class. It
// makes the card for `person` as a child of `popover` (a card closes the popover with
// popover->close()). Without a factory no popover is shown.
using ContactCardFactory = std::function<QWidget *(const platform::ABPerson &person, QWidget *popover)>;
void setContactCardFactory(ContactCardFactory factory);

// Shows the person's contact card in a transient popover beside `rect` of `view` (in the view's
// coordinates; the whole view in the second form), on the `preferredEdge` side when it fits there
// on the screen, else on the opposite side. Returns the popover (deleted when it closes), or
// nullptr without a factory or a view. `contactEditable` is not used: the card decides. GUI thread.
QWidget *showInPopoverFromView(const platform::ABPerson &person, QWidget *view, const QRect &rect,
                               Qt::Edge preferredEdge, bool contactEditable);
QWidget *showInPopoverFromView(const platform::ABPerson &person, QWidget *view, Qt::Edge preferredEdge,
                               bool contactEditable);

// Where a popover of `size` goes beside `anchor` (global coordinates): centred on the anchor's
// side `preferredEdge`; on the opposite side when it does not fit in `screen` across that edge
// and does there; then moved into `screen` as far as it can be.
QRect popoverGeometry(const QRect &anchor, const QSize &size, Qt::Edge preferredEdge, const QRect &screen);

} // namespace helpers
