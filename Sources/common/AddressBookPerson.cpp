// AddressBookPerson.cpp: address-book persons: the address book, their addresses, their vCard.
// Opening their card and the card popover are in AddressBookPerson+Card.cpp (library
// commonwidgets).
#include "AddressBookPerson.h"

#include "HelperClass.h"

#include <QUrl>

#include <mutex>

namespace helpers
{

namespace
{

std::mutex gMutex;
std::shared_ptr<platform::AddressBook> gAddressBook; // guarded by gMutex

} // namespace

std::shared_ptr<platform::AddressBook> addressBook()
{
    const QUrl folder = HelperClass::contactsDirectory();
    if (folder.isEmpty())
        return nullptr;
    const QString path = folder.toLocalFile();
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gAddressBook || gAddressBook->folder() != path)
        gAddressBook = std::make_shared<platform::AddressBook>(path);
    return gAddressBook;
}

QStringList allEmailAddresses(const platform::ABPerson &person)
{
    QStringList out;
    for (const platform::VCardTypedValue &email : person.card.emails())
        out.append(email.value);
    return out;
}

QByteArray vCardRepresentationBugFix(const platform::ABPerson &person)
{
    return person.card.toByteArray();
}

} // namespace helpers
