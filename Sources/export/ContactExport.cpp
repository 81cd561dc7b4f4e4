// ContactExport.cpp: the contact export. See ContactExport.h.
#include "ContactExport.h"

#include "CoreRecords.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTClass.h"
#include "PSTContact.h"
#include "PSTReadWatch.h"

namespace
{

using platform::VCardAddress;
using platform::VCardTypedValue;

// Empty values stop here, so callers can pass a contact's fields without testing them first, and a
// list closes up over the gaps: with only the first and third e-mail set, the result has two
// entries, in that order.
void addTyped(QList<VCardTypedValue> &list, const QString &value, const QStringList &types)
{
    if (!value.isEmpty())
        list.append({value, types});
}

void addAddress(QList<VCardAddress> &list, const QString &street, const QString &city, const QString &state,
                const QString &postalCode, const QString &country, const QStringList &types)
{
    VCardAddress a;
    // The replacement works in place, so it runs on a copy of the const street. Only the CR LF
    // pair is changed; a lone LF stays as it is.
    a.street = QString(street).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    a.locality = city;
    a.region = state;
    a.postalCode = postalCode;
    a.country = country;
    a.types = types;
    // Tested only after the fields are filled in, so a contact without, say, a work address adds
    // no entry for it.
    if (!a.isEmpty())
        list.append(a);
}

// The picture's type by its first bytes; JPEG unless it is plainly another.
QString photoType(const QByteArray &bytes)
{
    // The hex escape ends before the P, which is no hex digit, so this compares four bytes.
    // Shorter data matches neither test and falls through to JPEG.
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("PNG");
    // Four bytes cover both GIF87a and GIF89a.
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("GIF");
    return QStringLiteral("JPEG");
}

} // namespace

// The base class is initialised before m_options, so destination and psts are read from the
// parameter before it is moved from.
ContactExport::ContactExport(ContactExportOptions options)
    : FolderWalkExport(options.destination, options.psts, PST_FOLDER_KIND_CONTACT, PST_ITEM_KIND_CONTACT,
                       true),
      m_options(std::move(options))
{
}

// Prefix and suffix are left out, and the middle name counts only when given name and surname are
// both empty: Ann, B., Lee gives "Ann Lee" here, while the card's formatted name is "Ann B. Lee".
// An empty result makes exportItem number the contact instead.
QString ContactExport::contactName(const PSTContact &contact)
{
    const QString given = contact.firstName(), surname = contact.lastName();
    if (!given.isEmpty() && !surname.isEmpty())
        return given + u' ' + surname;
    if (!given.isEmpty())
        return given;
    if (!surname.isEmpty())
        return surname;
    if (!contact.middleName().isEmpty())
        return contact.middleName();
    // Many writers store only a display name; it is the name the list and the card (FN) show.
    return contact.fullNameForView();
}

platform::VCard ContactExport::vCardFromContact(const PSTContact &c)
{
    platform::VCard card;
    platform::VCardName name;
    name.family = c.lastName();
    name.given = c.firstName();
    name.additional = c.middleName();
    name.prefix = c.prefix();
    name.suffix = c.suffix();
    card.setName(name);
    QStringList full;
    // Display order, unlike the family-first order of the structured name. Skipping empty parts
    // avoids doubled blanks: "Dr.", "Ann", "", "Lee", "" gives "Dr. Ann Lee".
    for (const QString &part : {name.prefix, name.given, name.additional, name.family, name.suffix}) {
        if (!part.isEmpty())
            full.append(part);
    }
    card.setFormattedName(full.isEmpty() ? c.fullNameForView() : full.join(u' '));
    card.setNickname(c.nickname());
    // A department alone is enough; it is then passed with an empty company, so it keeps its
    // second position.
    if (!c.company().isEmpty() || !c.department().isEmpty())
        card.setOrganization(c.company(), c.department());
    card.setTitle(c.title());

    QList<VCardTypedValue> emails;
    for (const QString &e : {c.email1(), c.email2(), c.email3()})
        addTyped(emails, e, {QStringLiteral("internet")});
    card.setEmails(emails);

    QList<VCardAddress> addresses;
    addAddress(addresses, c.home_address_street(), c.home_address_city(), c.home_address_state(),
               c.home_address_postal_code(), c.home_address_country(), {QStringLiteral("home")});
    addAddress(addresses, c.work_address_street(), c.work_address_city(), c.work_address_state(),
               c.work_address_postal_code(), c.work_address_country(), {QStringLiteral("work")});
    addAddress(addresses, c.other_address_street(), c.other_address_city(), c.other_address_state(),
               c.other_address_postal_code(), c.other_address_country(), {QStringLiteral("x-other")});
    addAddress(addresses, c.mail_address_street(), c.mail_address_city(), c.mail_address_state(),
               c.mail_address_postal_code(), c.mail_address_country(), {QStringLiteral("postal")});
    card.setAddresses(addresses);

    card.setBirthday(c.birthdayDay());
    card.setAnniversary(c.anniversaryDay());

    const QString voice = QStringLiteral("voice"), work = QStringLiteral("work"),
                  home = QStringLiteral("home"), fax = QStringLiteral("fax");
    // vCard 3.0 defines no telephone type for callback, radio, assistant, TTY, company or telex
    // numbers, so these carry x- extension names. Both business numbers get the same types, as do
    // both home numbers, so only their order here tells them apart.
    QList<VCardTypedValue> phones;
    addTyped(phones, c.phone_pager(), {QStringLiteral("pager")});
    addTyped(phones, c.phone_callback(), {QStringLiteral("x-callback")});
    addTyped(phones, c.phone_business(), {work, voice});
    addTyped(phones, c.phone_home(), {home, voice});
    addTyped(phones, c.phone_primary(), {QStringLiteral("pref"), voice});
    addTyped(phones, c.phone_business2(), {work, voice});
    addTyped(phones, c.phone_mobile(), {QStringLiteral("cell"), voice});
    addTyped(phones, c.phone_radio(), {QStringLiteral("x-radio")});
    addTyped(phones, c.phone_car(), {QStringLiteral("car"), voice});
    addTyped(phones, c.phone_other(), {voice});
    addTyped(phones, c.phone_assistant(), {QStringLiteral("x-assistant")});
    addTyped(phones, c.phone_home2(), {home, voice});
    addTyped(phones, c.phone_ttyttd(), {QStringLiteral("x-ttytdd")});
    addTyped(phones, c.phone_company(), {QStringLiteral("x-company")});
    addTyped(phones, c.phone_telex(), {QStringLiteral("x-telex")});
    addTyped(phones, c.phone_isdn(), {QStringLiteral("isdn")});
    addTyped(phones, c.fax_home(), {home, fax});
    addTyped(phones, c.fax_business(), {work, fax});
    card.setPhones(phones);

    QList<VCardTypedValue> urls;
    addTyped(urls, c.personalPage(), {home});
    addTyped(urls, c.business_page(), {work});
    card.setUrls(urls);

    card.setNote(c.note());
    card.setCategories(c.categories());
    const QByteArray photo = c.photoData();
    // The test must come before photoType, which would call empty data JPEG.
    if (!photo.isEmpty())
        card.setPhoto(photo, photoType(photo));
    return card;
}

void ContactExport::beginFile(const PSTToExport &entry)
{
    const QStringList rootPlace = makeFilePlace(entry, QStringLiteral("Exported Contacts"));
    // m_places is left as it was here. beginFolder dereferences it unchecked, so it may run only
    // after a beginFile that reached the emplace below.
    if (rootPlace.isEmpty())
        return;
    // emplace drops the places of the previous PST file and builds new ones from this entry's
    // contact folders.
    m_places.emplace(destination(), rootPlace, foldersOf(entry), QStringList());
}

void ContactExport::beginFolder(const FolderToExport &folder)
{
    m_folderPlace = m_places->placeOf(folder);
    // Numbering restarts with the folder, so two folders can each have a contact numbered 001.
    m_nameless = 0;
}

ContactExport::ItemOutcome ContactExport::exportItem(const PSTFileHandle &file, uint32_t nid,
                                                     QString *subject)
{
    // Must be created before the contact is opened, so that the check further down covers the
    // reads made for the name and the card too.
    const PSTReadWatch watch;
    bool otherKind = false;
    const PSTContact::Ptr contact = PSTContact::initWithHandle(file.pstRef(), nid, &otherKind);
    // otherKind separates an item that is no contact from one that could not be read; only the
    // latter counts as skipped. The subject stays unset in both cases.
    if (!contact)
        return otherKind ? ItemOutcome::OtherKind : ItemOutcome::Skipped;
    *subject = contact->subject();
    QString name = contactName(*contact);
    // The counter advances before the card is checked and written, so a skipped contact uses up
    // its number: if the second nameless one fails, the files are 001 and 003.
    if (name.isEmpty())
        name =
            platform::format(platform::localizedString(QStringLiteral("Unknown Name %03i")), {++m_nameless});
    const QByteArray data = vCardFromContact(*contact).toByteArray();
    // Checked once the card is complete, since building it reads the note and the picture as well,
    // and before writeNewFile, so that an incomplete card is never written.
    if (!watch.sound())
        return ItemOutcome::Skipped; // a part of it could not be read
    if (!writeNewFile(m_folderPlace, name, QStringLiteral("vcf"), data))
        return ItemOutcome::Skipped;
    return ItemOutcome::Exported;
}
