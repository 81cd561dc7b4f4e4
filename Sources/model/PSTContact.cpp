// PSTContact.cpp: contacts. See PSTContact.h.
#include "PSTContact.h"

#include "DefaultTimeZone.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "ImageHelpers.h"
#include "PSTClass.h"
#include "PSTPreferencesController.h"
#include "PSTReadWatch.h"

#include "pst_attachment.h"
#include "pst_contact.h"
#include "pst_folder.h"
#include "pst_message.h"

namespace
{

// The key is either a symbolic label such as "clabel_title" or, in fullNameForTooltip, a format
// holding a %@ that the caller fills after the lookup.
QString L(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

QString esc(const QString &text)
{
    return HelperClass::escapeHTML(text);
}

// The match is on the whole name and case-sensitive, so "contactpicture.jpg" does not count as a
// photo. A null name matches nothing.
bool isPhotoName(const char *name)
{
    return name && (qstrcmp(name, "ContactPicture.jpg") == 0 || qstrcmp(name, "ContactPhoto") == 0);
}

constexpr uint32_t kPropDisplayName = 0x3001;

// The corner radius of a contact's photo, in pixels of the stored image.
constexpr double kPhotoCornerRadius = 25;

// Calls `use` with the bytes of each attachment named as a contact photo that has any, in the
// attachment table's order, until it returns true. The bytes are the core's, valid during the
// call only.
template <typename Use> void forEachPhotoAttachment(pst_msg_handler *msg, const Use &use)
{
    // A null message ends the loop at once, so callers may pass m_msg.get() unchecked.
    for (uint16_t row = 0; msg && row < msg->row_count; ++row) {
        // Names first, so that no other attachment's bytes are read.
        const PstAttachmentPtr named = PSTClass::attachmentOpenForMsg(msg, row, PST_ATTACH_NAMES_ONLY);
        // The name may stand in either field, so a match in one of them is enough.
        if (!named || !(isPhotoName(named->filename) || isPhotoName(named->display_name)))
            continue;
        const PstAttachmentPtr a = PSTClass::attachmentOpenForMsg(msg, row, PST_ATTACH_RAW);
        if (!a || !a->data.bytes || a->data.length == 0)
            continue;
        // fromRawData makes no copy, so a QByteArray that `use` merely assigned elsewhere would
        // still point into the core's buffer. Returning false moves on to the next matching
        // attachment; this is how a picture that cannot be decoded gives way to a later one.
        if (use(QByteArray::fromRawData(reinterpret_cast<const char *>(a->data.bytes),
                                        qsizetype(a->data.length))))
            return;
    }
}

} // namespace

// The item images are compiled into this static library; registered on first use so that the
// linker keeps them.
static void initItemImages()
{
    // The macro declares a function with external linkage, so this wrapper has to stay at global
    // scope. Inside the unnamed namespace above, the reference would not resolve to the resource's
    // real initializer.
    Q_INIT_RESOURCE(model);
}

// ---- making one ----

PSTContact::Ptr PSTContact::contactFromFolderHandler(const pst_folder_handler *folderHandler,
                                                     const std::shared_ptr<pst_handler> &pstFileHandle,
                                                     uint32_t item)
{
    // The tests run in order: the rows must be loaded before they are indexed, and the index
    // checked before the row's kind is read. With a message_count of 3, items 0 to 2 pass. The
    // kind test refuses other items without opening their message.
    if (!pstFileHandle || !folderHandler || !folderHandler->items_loaded || !folderHandler->items ||
        item >= folderHandler->message_count || folderHandler->items[item].kind != PST_ITEM_KIND_CONTACT)
        return nullptr;
    // The row supplies just the nid. The message is opened anew from it, so the contact keeps no
    // pointer into the folder record.
    return initWithHandle(pstFileHandle, folderHandler->items[item].nid);
}

PSTContact::Ptr PSTContact::initWithHandle(const std::shared_ptr<pst_handler> &pst, uint32_t nid,
                                           bool *otherKind)
{
    // Cleared before anything can fail, so that it is true on return in one case alone: the
    // message was read and is of another kind.
    if (otherKind)
        *otherKind = false;
    if (!pst)
        return nullptr;
    // The envelope carries the contact record; the attachment table is where the photo is found.
    PstMsgPtr msg = PSTClass::openMessageFromPst(pst.get(), nid, 0, PST_LOAD_TABLE);
    if (!msg)
        return nullptr;
    // The kind is tested before the contact record, so a message of another kind is reported as
    // such. A message of the contact kind that lacks its record returns null below with the flag
    // still false, just like an unreadable one.
    if (msg->item_kind != PST_ITEM_KIND_CONTACT) {
        if (otherKind)
            *otherKind = true;
        return nullptr;
    }
    if (!msg->contact)
        return nullptr;
    // The constructor is private, which rules out std::make_shared here.
    Ptr c(new PSTContact());
    // Members are destroyed in reverse order of declaration, so m_msg is released while this
    // reference still holds the file open.
    c->m_pst = pst;
    const pst_contact_handler &r = *msg->contact;
    c->m_firstName = coreText(r.given_name);
    c->m_middleName = coreText(r.middle_name);
    c->m_lastName = coreText(r.surname);
    c->m_email1 = emailStringFrom(r.email1);
    c->m_email2 = emailStringFrom(r.email2);
    c->m_email3 = emailStringFrom(r.email3);
    const auto empty = [](const char *t) { return !t || !*t; };
    // The raw record is tested here, not prefix() or nickname(). Those go through rest(), and as
    // m_msg is not set yet, the single load would run without a record and leave those fields
    // blank for good.
    if (empty(r.given_name) && empty(r.middle_name) && empty(r.surname) && empty(r.display_name_prefix) &&
        empty(r.generation) && empty(r.nickname)) {
        const PstCStringPtr display = PSTClass::findStringWithProperty(msg.get(), kPropDisplayName);
        // The display name property comes first and the subject is the fallback. Once this is set,
        // fullNameForView, letterIndex and sortByString use it in place of the name parts.
        c->m_displayName = display && *display ? QString::fromUtf8(display.get()) : coreText(msg->subject);
    }
    // The move stays last: the record reference, the display name lookup and the subject above all
    // depend on msg.
    c->m_msg = std::move(msg);
    return c;
}

QString PSTContact::emailStringFrom(const pst_contact_email *email)
{
    if (!email)
        return QStringLiteral("");
    // An empty text counts as missing, so an address of "" with the display name "Ann" gives
    // "Ann".
    for (const char *t : {email->address, email->display_name, email->original_display_name}) {
        if (t && *t)
            return QString::fromUtf8(t);
    }
    // QStringLiteral("") is empty but not null, unlike QString(), which keeps the rule that texts
    // are never null.
    return QStringLiteral("");
}

// ---- fields read on first use ----

const PSTContact::Rest &PSTContact::rest() const
{
    // Threads that arrive during the load wait for it to finish. Afterwards m_rest no longer
    // changes, so the returned reference can be read without a lock and stays valid as long as the
    // contact.
    std::call_once(m_restOnce, [this] { loadRest(); });
    return m_rest;
}

// Runs inside rest()'s call_once, so nothing here may call a getter built on rest(): it would wait
// for the very load it is part of. The work is done on the record already in memory.
void PSTContact::loadRest() const
{
    const pst_contact_handler *r = m_msg ? m_msg->contact : nullptr;
    if (!r)
        return;
    Rest &o = m_rest;
    o.prefix = coreText(r->display_name_prefix);
    o.suffix = coreText(r->generation);
    o.company = coreText(r->company);
    o.department = coreText(r->department);
    o.title = coreText(r->title);
    o.nickname = coreText(r->nickname);
    o.office_location = coreText(r->office_location);
    o.manager = coreText(r->manager);
    o.assistant = coreText(r->assistant);
    o.profession = coreText(r->profession);
    o.spouse = coreText(r->spouse);
    o.hobbies = coreText(r->hobbies);
    o.language = coreText(r->language);
    o.location = coreText(r->location);
    o.organizational_id = coreText(r->organizational_id);
    o.customer_id = coreText(r->customer_id);
    o.government_id = coreText(r->government_id);
    o.account = coreText(r->account);
    o.personal_page = coreText(r->personal_home_page);
    o.business_page = coreText(r->business_home_page);
    // An absent address is handled as one whose five parts are all absent, so the address getters
    // and the page need no separate case for it.
    const auto address = [](const pst_contact_address *a) {
        Address out;
        out.street = coreText(a ? a->street : nullptr);
        out.city = coreText(a ? a->city : nullptr);
        out.state = coreText(a ? a->state : nullptr);
        out.postal_code = coreText(a ? a->postal_code : nullptr);
        out.country = coreText(a ? a->country : nullptr);
        return out;
    };
    o.home = address(r->home_address);
    o.work = address(r->work_address);
    o.other = address(r->other_address);
    o.mail = address(r->mailing_address);
    // The stored fields are taken as a UTC time.
    o.birthday = HelperClass::app_dateFrom_pst_datetime(r->birthday, false);
    o.anniversary = HelperClass::app_dateFrom_pst_datetime(r->wedding_anniversary, false);
    // The days: from the local birthday and anniversary where the file has them (the day's
    // midnight), else from the stored instant (HelperClass::dayOfStoredDate).
    const auto day = [](const pst_datetime *local, const QDateTime &stored) {
        // The local value wins when it is valid because it names the day directly. For 5 May
        // entered at UTC+2, the instant may be stored as 4 May 22:00 UTC while the local value is
        // 5 May 00:00.
        const QDateTime l = HelperClass::app_dateFrom_pst_datetime(local, false);
        return HelperClass::dayOfStoredDate(l.isValid() ? l : stored);
    };
    // These two lines need o.birthday and o.anniversary as the fallback, so they must follow the
    // assignments above.
    o.birthdayDay = day(r->birthday_local, o.birthday);
    o.anniversaryDay = day(r->wedding_anniversary_local, o.anniversary);
    o.phone_pager = coreText(r->pager);
    o.phone_callback = coreText(r->callback);
    o.phone_business = coreText(r->business_phone);
    o.phone_business2 = coreText(r->business_phone2);
    o.phone_home = coreText(r->home_phone);
    o.phone_home2 = coreText(r->home_phone2);
    o.phone_primary = coreText(r->primary_phone);
    o.phone_mobile = coreText(r->mobile_phone);
    o.phone_radio = coreText(r->radio_phone);
    o.phone_car = coreText(r->car_phone);
    o.phone_other = coreText(r->other_phone);
    o.phone_assistant = coreText(r->assistant_phone);
    o.phone_ttyttd = coreText(r->tty_tdd_phone);
    o.phone_company = coreText(r->company_main_phone);
    o.phone_telex = coreText(r->telex);
    o.phone_isdn = coreText(r->isdn);
    o.fax_primary = coreText(r->primary_fax);
    o.fax_home = coreText(r->home_fax);
    o.fax_business = coreText(r->business_fax);
}

// Taken from the message record in memory at each call, so it needs neither the lock nor a cache.
QString PSTContact::subject() const
{
    return coreText(m_msg ? m_msg->subject : nullptr);
}

QString PSTContact::note() const
{
    // Held across the read, so a second thread waits for the result and does not read the file
    // again. attributedBody and categories take the same mutex, which is not recursive: none of
    // the three may call another while holding it.
    std::lock_guard<std::mutex> guard(m_mutex);
    // A kept "" counts as an answer too, so a contact without a note is not read again each time.
    if (m_note)
        return *m_note;
    // Made before the read so that it covers all of it. If the read was refused or broke off,
    // keep() leaves m_note unset and the next call tries again.
    const PSTReadWatch watch;
    const QString text = PSTClass::noteFromBody(m_msg.get());
    return watch.keep(m_note, text.isNull() ? QStringLiteral("") : text);
}

uint32_t PSTContact::nid() const
{
    return m_msg ? m_msg->nid : 0;
}

// ---- computed ----

QString PSTContact::fullNameForView() const
{
    // The test is isNull, not isEmpty: null is the mark that the contact has name parts or a
    // nickname. Nothing is lost by returning early, since a display name is set when prefix,
    // suffix and nickname are empty as well.
    if (!m_displayName.isNull())
        return m_displayName;
    QString name;
    // Empty parts add no blank: "Dr.", "", "", "Lee", "Jr." becomes "Dr. Lee Jr.".
    for (const QString &part : {prefix(), m_firstName, m_middleName, m_lastName, suffix()})
        appendString(part, name, QStringLiteral(" "));
    const QString nick = nickname();
    if (nick.isEmpty())
        return name;
    // A nickname on its own stands as the name, without the "a.k.a." wording. With a name present,
    // the result is like "Robert Lee (a.k.a. Bob)".
    if (name.isEmpty())
        return nick;
    return name + platform::format(QStringLiteral(" (a.k.a. %@)"), {nick});
}

QString PSTContact::companyPosition() const
{
    QString out;
    appendString(title(), out, QStringLiteral(" "));
    appendString(department(), out, QStringLiteral(" "));
    return out;
}

QString PSTContact::allEmails() const
{
    QString out;
    for (const QString &e : {m_email1, m_email2, m_email3})
        appendString(e, out, QStringLiteral("; "));
    return out;
}

// When contactsNotBoldSortedKey() is true, first, middle and last name are all bold. Otherwise
// sortBy() decides: 1 makes the last name bold, while 2 or 3 makes the first and middle names bold
// together.
bool PSTContact::boldFirstname() const
{
    return PSTPreferencesController::sharedController()->contactsNotBoldSortedKey() || sortBy() != 1;
}

// sortBy() returns 3 only when the first name is empty, so sharing the answer never makes a first
// name bold on account of a middle name that is the sort key.
bool PSTContact::boldMiddlename() const
{
    return boldFirstname();
}

bool PSTContact::boldLastname() const
{
    return PSTPreferencesController::sharedController()->contactsNotBoldSortedKey() || sortBy() == 1;
}

// Made of the first, middle and last names alone. Prefix, suffix, nickname and the stored display
// name play no part, so a contact known by its display name gives an empty result here.
AttributedString PSTContact::fullName() const
{
    AttributedString out;
    const QString blank = QStringLiteral(" ");
    switch (PSTPreferencesController::sharedController()->contactsFormat()) {
    case 0:
        appendString(m_firstName, out, blank, boldFirstname());
        appendString(m_middleName, out, blank, boldMiddlename());
        appendString(m_lastName, out, blank, boldLastname());
        break;
    case 1:
        appendString(m_lastName, out, blank, boldLastname());
        appendString(m_firstName, out, blank, boldFirstname());
        appendString(m_middleName, out, blank, boldMiddlename());
        break;
    case 2:
        appendString(m_lastName, out, blank, boldLastname());
        // The comma needs a last name before it and another name after it: "Lee" alone stays
        // "Lee", and with "Ann" it becomes "Lee, Ann". The blank after the comma is the separator
        // that the next appendString adds.
        if (!out.isEmpty() && (!m_firstName.isEmpty() || !m_middleName.isEmpty())) {
            TextStyle style;
            style.pointSize = 13;
            out.append(QStringLiteral(","), style);
        }
        appendString(m_firstName, out, blank, boldFirstname());
        appendString(m_middleName, out, blank, boldMiddlename());
        break;
    default:
        break;
    }
    return out;
}

std::optional<QString> PSTContact::fullNameForTooltip() const
{
    QString out;
    const std::pair<const char *, QString> parts[] = {
        {"Prefix: %@\n", prefix()},     {"Firstname: %@\n", m_firstName}, {"Middlename: %@\n", m_middleName},
        {"Lastname: %@\n", m_lastName}, {"Generation: %@\n", suffix()},   {"Nickname: %@\n", nickname()},
    };
    for (const auto &[format, value] : parts) {
        // The format is looked up first and the value put in afterwards, so the contact's own text
        // is never used as a lookup key.
        if (!value.isEmpty())
            out += platform::format(L(format), {value});
    }
    if (out.isEmpty())
        return std::nullopt;
    // Removes the newline that ends the last line. A translated format must therefore also end in
    // a newline, or the last character of the value would be cut off.
    out.chop(1);
    return out;
}

namespace
{

// A contact's date as text: the day itself, or with the debugging preference the stored instant
// with its time in the program's default zone.
QString contactDateText(const QDate &day, const QDateTime &stored)
{
    // The debugging form uses the stored instant, not the day, so its date can differ from the
    // normal text when the default zone's offset crosses midnight.
    if (PSTPreferencesController::sharedController()->contactsDebugBirthdayDate())
        return HelperClass::formatDate(stored, HelperClass::DateStyle::Long, HelperClass::DateStyle::Long,
                                       DefaultTimeZone::get());
    return HelperClass::formatDay(day, HelperClass::DateStyle::Long);
}

} // namespace

QString PSTContact::birthdayString() const
{
    return contactDateText(birthdayDay(), birthday());
}

QString PSTContact::anniversaryString() const
{
    return contactDateText(anniversaryDay(), anniversary());
}

QImage PSTContact::genericPersonImage()
{
    // A local static is initialized once, even with several threads calling, and later calls
    // return a QImage that shares the same pixels.
    static const QImage image = [] {
        // The resource has to be registered before the ":/images" path is opened, or the image
        // would load as null.
        initItemImages();
        return QImage(QStringLiteral(":/images/people_user.png"));
    }();
    return image;
}

QImage PSTContact::contactPhoto() const
{
    QImage photo;
    forEachPhotoAttachment(m_msg.get(), [&photo](const QByteArray &bytes) {
        // No format is given, so Qt detects it from the bytes and a photo named .jpg may hold
        // another format.
        const QImage image = QImage::fromData(bytes);
        if (!image.isNull())
            photo = helpers::roundCornersWithRadius(image, kPhotoCornerRadius);
        // False when the bytes did not decode, which lets the search go on to the next attachment
        // with a photo name.
        return !photo.isNull();
    });
    return photo.isNull() ? genericPersonImage() : photo;
}

QImage PSTContact::contactPhotoScaled(const QSize &pixels) const
{
    QImage photo;
    forEachPhotoAttachment(m_msg.get(), [&photo, &pixels](const QByteArray &bytes) {
        // The radius is given in pixels of the stored image and shrinks with it: a photo 200
        // pixels wide scaled to 50 gets corners of about 25 * 50 / 200, or 6 pixels.
        photo = helpers::roundedThumbnailFromData(bytes, pixels, kPhotoCornerRadius);
        return !photo.isNull();
    });
    return photo;
}

QByteArray PSTContact::photoData() const
{
    QByteArray data;
    forEachPhotoAttachment(m_msg.get(), [&data](const QByteArray &bytes) {
        data = QByteArray(bytes.constData(), bytes.size()); // a deep copy: the bytes are the core's
        // The first attachment with bytes is taken without trying to decode it. The result can
        // thus come from a different attachment than contactPhoto shows, when the first one is not
        // an image.
        return true;
    });
    return data;
}

AttributedString PSTContact::attributedBody() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_body)
        return *m_body;
    const PSTReadWatch watch;
    // A contact without a body is kept as an empty AttributedString, so its absence is remembered
    // as well.
    return watch.keep(m_body,
                      PSTClass::attributedStringForBestBodyInMsg(m_msg.get()).value_or(AttributedString()));
}

QStringList PSTContact::categories() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_categories)
        return *m_categories;
    const PSTReadWatch watch;
    return watch.keep(m_categories, categoriesOfMessage(m_msg.get()));
}

// ---- list keys ----

int PSTContact::sortBy() const
{
    // By first name the order of choice is first, middle, last; otherwise it is last, first,
    // middle. A contact with just a middle name gives 3 either way. With all three empty the
    // result is 1 or 3, and both lead letterIndex to an empty name.
    if (PSTPreferencesController::sharedController()->contactsSortByFirstname()) {
        if (!m_firstName.isEmpty())
            return 2;
        return m_middleName.isEmpty() ? 1 : 3;
    }
    if (!m_lastName.isEmpty())
        return 1;
    return m_firstName.isEmpty() ? 3 : 2;
}

QString PSTContact::letterIndex() const
{
    QString name;
    if (!m_displayName.isNull()) {
        name = m_displayName;
    } else {
        switch (sortBy()) {
        case 1:
            name = m_lastName;
            break;
        case 2:
            name = m_firstName;
            break;
        default:
            name = m_middleName;
            break;
        }
    }
    // Has to come before name.at(0) below, which requires at least one character.
    if (name.isEmpty())
        return QStringLiteral("#");
    // The first character (both halves of a surrogate pair).
    const QString first = name.left(name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1);
    // The letter test needs the whole code point. Half of a surrogate pair is not a letter by
    // itself, so a name starting with a letter outside the basic plane would otherwise be filed
    // under "#".
    const uint code = first.size() == 2 ? QChar::surrogateToUcs4(first[0], first[1]) : first[0].unicode();
    // "élan" gives "É" and "7th" gives "7", while "(Ann)" gives "#".
    if (code == 0 || !QChar::isLetterOrNumber(code))
        return QStringLiteral("#");
    // Upper-casing a string can lengthen it: "ß" becomes "SS". Callers should not count on a
    // single character.
    return first.toUpper();
}

QString PSTContact::sortByString() const
{
    if (!m_displayName.isNull())
        return m_displayName;
    // The parts are joined in the order in which sortBy() tries them, so the first non-empty part
    // is the name whose letter letterIndex returns. Changing one order without the other would put
    // contacts under the wrong index letter.
    if (PSTPreferencesController::sharedController()->contactsSortByFirstname())
        return m_firstName + m_middleName + m_lastName;
    return m_lastName + m_firstName + m_middleName;
}

// Negative, zero or positive, as QString::compare gives it. The comparison goes by character
// value, not by the rules of a language, so "É" comes after "Z". Contacts with equal sort names
// give 0.
int PSTContact::compareToContact(const PSTContact &other) const
{
    return QString::compare(sortByString(), other.sortByString(), Qt::CaseInsensitive);
}

int64_t PSTContact::groupByImportanceNumber() const
{
    // 1 is normal importance in MAPI, which makes it the neutral value when there is no message.
    return m_msg ? m_msg->importance : 1;
}

QString PSTContact::groupByImportanceDescription() const
{
    return importanceDescription(groupByImportanceNumber());
}

const ItemKeyTable &PSTContact::keyTable() const
{
    using C = PSTContact;
    // Built once and shared by all contacts. The call to the base table must stay qualified: a
    // plain keyTable() would be dispatched back to this method while its static is still being
    // initialized.
    static const ItemKeyTable table(&PSTItem::keyTable(),
                                    {
                                        {ItemKey::ContactType, &itemGetter<C, &C::contactType>},
                                        {ItemKey::GroupByString, &itemGetter<C, &C::groupByString>},
                                        {ItemKey::LetterIndex, &itemGetter<C, &C::letterIndex>},
                                        {ItemKey::SortByString, &itemGetter<C, &C::sortByString>},
                                        {ItemKey::FullNameForView, &itemGetter<C, &C::fullNameForView>},
                                        {ItemKey::Categories, &itemGetter<C, &C::categories>},
                                    });
    return table;
}

QString PSTContact::description() const
{
    // The arg overload with several strings replaces all the markers in one pass, so a name that
    // contains "%2" is left as it is.
    return QStringLiteral("[%1] [%2] [%3]").arg(m_lastName, m_firstName, m_middleName);
}

// ---- page ----

void PSTContact::appendString(const QString &string, QString &target, const QString &separator)
{
    if (string.isEmpty())
        return;
    if (!target.isEmpty())
        target += separator;
    target += string;
}

void PSTContact::appendString(const QString &string, AttributedString &target, const QString &separator,
                              bool useBold)
{
    if (string.isEmpty())
        return;
    TextStyle style;
    style.pointSize = 13;
    style.bold = useBold;
    // The separator takes the style of the text after it, so the blank before a bold name is bold
    // too.
    if (!target.isEmpty())
        target.append(separator, style);
    target.append(string, style);
}

QString PSTContact::composeCityZip(const QString &city, const QString &zip)
{
    if (!city.isEmpty() && !zip.isEmpty())
        return platform::format(QStringLiteral("%@, %@"), {city, zip});
    return !city.isEmpty() ? city : (!zip.isEmpty() ? zip : QStringLiteral(""));
}

void PSTContact::addLabelEscapedString(const QString &label, const QString &escapedValue, QString &html)
{
    if (escapedValue.isEmpty())
        return;
    html += QStringLiteral("<tr><td style=\"font-size: 12px; color: #BBBBBB; text-align: right; "
                           "vertical-align: top;\">");
    html += esc(label);
    html += QStringLiteral("</td><td style=\"font-size: 12px; color: #000000; text-align: left;\">");
    html += escapedValue;
    html += QStringLiteral("</td></tr>");
}

void PSTContact::addLabelString(const QString &label, const QString &value, QString &html)
{
    addLabelEscapedString(label, esc(value), html);
}

void PSTContact::addLabelArray(const QString &label, const QStringList &values, QString &html)
{
    bool first = true;
    for (const QString &v : values) {
        if (v.isEmpty())
            continue;
        html += QStringLiteral("<tr><td style=\"font-size: 12px; color: #BBBBBB; text-align: right;\">");
        if (first)
            html += esc(label);
        // Cleared only once a row has been written, so the label goes to the first value shown,
        // not the first in the list. {"", "Paris, 75001", "", "France"} gives two rows: the label
        // with "Paris, 75001", then an empty label cell with "France".
        first = false;
        html += QStringLiteral("</td><td style=\"font-size: 12px; color: #000000; text-align: left;\">");
        html += esc(v);
        html += QStringLiteral("</td></tr>");
    }
}

void PSTContact::addEmptyRowToHTML(QString &html)
{
    // Written whether or not the group around it has rows, so empty groups leave several of these
    // 3-pixel gaps in a row.
    html += QStringLiteral("<tr style=\"height: 3px;\"><td></td><td></td></tr>");
}

QString PSTContact::html() const
{
    // The page is two tables: a head with the photo cell, name, position and company, then the
    // labelled rows. The photo cell is left empty here and carries an id by which it can be found.
    QString h =
        QStringLiteral("<html><body style=\"font-family: Lucida Grande\"><table border=0>"
                       "<tr><td id=\"veltrane_from_photo\" style=\"padding: 5px; border: 1px black solid; "
                       "text-align: right; vertical-align: top;\"></td>"
                       "<td style=\"padding-left: 15px; vertical-align: top;\">");
    // `style` is inserted as markup and must be a fixed string, while `text` is escaped. An empty
    // text still writes its span but no line break, so it takes up no line.
    const auto line = [&h](const char *style, const QString &text) {
        h += QString::fromLatin1(style) + esc(text) + QStringLiteral("</span>");
        if (!text.isEmpty())
            h += QStringLiteral("<br>");
    };
    line("<span style=\"font-size:16px; font-weight: bold;\">", fullNameForView());
    line("<span style=\"font-size:13px;\">", companyPosition());
    line("<span style=\"font-size:13px;\">", company());
    h += QStringLiteral("</td></tr></table><hr><table>");

    addEmptyRowToHTML(h);
    addLabelString(L("clabel_title"), title(), h);
    addLabelString(L("clabel_firstname"), m_firstName, h);
    addLabelString(L("clabel_middlename"), m_middleName, h);
    addLabelString(L("clabel_lastname"), m_lastName, h);
    addLabelString(L("clabel_nickname"), nickname(), h);
    addEmptyRowToHTML(h);
    addLabelString(L("clabel_company"), company(), h);
    addLabelString(L("clabel_department"), department(), h);
    addLabelString(L("clabel_position"), companyPosition(), h);
    addLabelString(L("clabel_office location"), office_location(), h);
    addEmptyRowToHTML(h);
    addLabelArray(L("clabel_e-mail"), {m_email1, m_email2, m_email3}, h);
    addEmptyRowToHTML(h);
    addLabelString(L("clabel_business page"), business_page(), h);
    addLabelString(L("clabel_personal page"), personalPage(), h);
    addEmptyRowToHTML(h);
    const std::pair<const char *, QString> phones[] = {
        {"clabel_mobile", phone_mobile()},       {"clabel_business", phone_business()},
        {"clabel_business2", phone_business2()}, {"clabel_home", phone_home()},
        {"clabel_home2", phone_home2()},         {"clabel_primary", phone_primary()},
        {"clabel_pager", phone_pager()},         {"clabel_callback", phone_callback()},
        {"clabel_radio", phone_radio()},         {"clabel_car", phone_car()},
        {"clabel_other", phone_other()},         {"clabel_assistant", phone_assistant()},
        {"clabel_company", phone_company()},     {"clabel_ttyttd", phone_ttyttd()},
        {"clabel_telex", phone_telex()},         {"clabel_isdn", phone_isdn()},
    };
    for (const auto &[label, value] : phones)
        addLabelString(L(label), value, h);
    addEmptyRowToHTML(h);
    addLabelString(L("clabel_fax primary"), fax_primary(), h);
    addLabelString(L("clabel_fax home"), fax_home(), h);
    addLabelString(L("clabel_fax business"), fax_business(), h);
    addEmptyRowToHTML(h);
    // The pointers below refer into this object, which is safe to hold because rest() never
    // changes it after loading.
    const Rest &r = rest();
    const std::pair<const char *, const Address *> addresses[] = {{"clabel_home", &r.home},
                                                                  {"clabel_other", &r.other},
                                                                  {"clabel_work", &r.work},
                                                                  {"clabel_mail", &r.mail}};
    // City and postal code share one row, and the missing parts of an address drop out. An address
    // with no parts writes nothing, not even its label.
    for (const auto &[label, a] : addresses)
        addLabelArray(L(label), {a->street, composeCityZip(a->city, a->postal_code), a->state, a->country},
                      h);
    addEmptyRowToHTML(h);
    addLabelString(L("clabel_birthday"), birthdayString(), h);
    addLabelString(L("clabel_anniversary"), anniversaryString(), h);

    // The styled body is preferred, and the plain note is used when the body yields no HTML, so
    // the notes appear at most once.
    const QString bodyHtml = attributedBody().toHtml();
    if (!bodyHtml.isEmpty()) {
        addEmptyRowToHTML(h);
        addLabelEscapedString(L("clabel_notes"), bodyHtml, h);
    } else if (!note().isEmpty()) {
        addEmptyRowToHTML(h);
        // plainToHTMLFromString already returns HTML, so the escaped form of the row is used.
        // addLabelString would escape it a second time and show its markup as text.
        addLabelEscapedString(L("clabel_notes"), HelperClass::plainToHTMLFromString(note()), h);
    }
    h += QStringLiteral("</table>");
    return h;
}
