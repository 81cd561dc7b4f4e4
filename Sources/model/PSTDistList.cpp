// PSTDistList.cpp: distribution lists. See PSTDistList.h.
#include "PSTDistList.h"

#include "FolderTreeContent.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTClass.h"
#include "PSTContact.h"
#include "PSTReadWatch.h"

#include "pst_contact.h"
#include "pst_folder.h"
#include "pst_message.h"

namespace
{

QString L(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// The comparison with this string is exact, so case counts. resolveMember gives a resolved nested
// list this same type, so memberIdxIsGroup can go by the type alone, whether the member was
// resolved or is a one-off entry.
const QString kGroupType = QStringLiteral("MAPIPDL");

// The summary is cut after the name that takes it past this many characters.
constexpr qsizetype kSummaryLength = 170;

// A one-off list's string of an index; "" when absent.
QString oneOffText(char *const *texts, uint32_t count, uint32_t index)
{
    // The array and the index are both tested because the names, types and addresses are separate
    // arrays: one of them may be absent while the others are there, and its column then reads as
    // empty.
    return texts && index < count ? PSTItem::coreText(texts[index]) : QStringLiteral("");
}

} // namespace

// ---- making one ----

PSTDistList::Ptr PSTDistList::distListFromFolderHandler(const pst_folder_handler *folderHandler,
                                                        const std::shared_ptr<pst_handler> &pstHandler,
                                                        uint32_t item)
{
    // The order of the tests matters: the row index is compared with message_count before the row
    // itself is read.
    if (!pstHandler || !folderHandler || !folderHandler->items_loaded || !folderHandler->items ||
        item >= folderHandler->message_count || folderHandler->items[item].kind != PST_ITEM_KIND_DISTLIST)
        return nullptr;
    // Only the row's NID is used. initWithHandle opens the message and checks the kind again on
    // the message record.
    return initWithHandle(pstHandler, folderHandler->items[item].nid);
}

PSTDistList::Ptr PSTDistList::initWithHandle(const std::shared_ptr<pst_handler> &pst, uint32_t nid)
{
    if (!pst)
        return nullptr;
    // Members, notes and categories are properties of the envelope.
    PstMsgPtr msg = PSTClass::openMessageFromPst(pst.get(), nid, 0, PST_LOAD_ENVELOPE);
    if (!msg || msg->item_kind != PST_ITEM_KIND_DISTLIST)
        return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    Ptr list(new PSTDistList());
    list->m_pst = pst;
    // The name has to be copied before the record is moved into the list on the next line, since
    // msg is null after that. A null and an empty subject both give the placeholder name.
    list->m_listName = msg->subject && *msg->subject ? QString::fromUtf8(msg->subject) : L("noname");
    list->m_msg = std::move(msg);
    return list;
}

uint32_t PSTDistList::nid() const
{
    return m_msg ? m_msg->nid : 0;
}

// ---- members ----

PSTDistList::Member PSTDistList::dictionaryForOneOffEntry(const pst_distlist_oneoffs *oneOffs, uint32_t index)
{
    Member m;
    if (!oneOffs)
        return m;
    m.display = oneOffText(oneOffs->display_names, oneOffs->count, index);
    m.type = oneOffText(oneOffs->address_types, oneOffs->count, index);
    // A group entry leaves its address empty here, but summary reads the address array directly,
    // so such a group can still appear there by its address.
    if (m.type != kGroupType)
        m.address = oneOffText(oneOffs->addresses, oneOffs->count, index);
    return m;
}

QString PSTDistList::summary() const
{
    // The mutex is not recursive. Code that runs under it must not call another getter that locks,
    // such as listMembers or notes; that is why the one-off entries are read directly below.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_summary)
        return *m_summary;
    const PSTReadWatch watch;
    QString out;
    // The summary uses just the one-off entries and resolves nothing, so it needs no other file to
    // be open. Its names can therefore differ from those listMembers gives for resolved members.
    const PstOneOffsPtr oneOffs = PSTClass::openContactDistListForMsg(m_msg.get());
    const uint32_t n = oneOffs ? oneOffs->count : 0;
    for (uint32_t i = 0; i < n; ++i) {
        QString name = oneOffText(oneOffs->display_names, n, i);
        if (name.isEmpty()) {
            const QString address = oneOffText(oneOffs->addresses, n, i);
            // An entry with neither name nor address is left out of the text, but it still counts
            // in the "more" number below, which is worked out from the index.
            if (address.isEmpty())
                continue;
            name = oneOffText(oneOffs->address_types, n, i) == kGroupType
                       ? platform::format(QStringLiteral("%@ (L)"), {address})
                       : address;
        }
        appendUTF8String(name, out, QStringLiteral("; "));
        // The length includes the separators, and names are never cut in the middle. With 10
        // entries, if the one at index 6 brings the text to 171 characters or more, 10 - 6 - 1 = 3
        // are reported as remaining; at exactly 170 the loop goes on. When the last entry passes
        // the limit, nothing is added.
        if (out.size() > kSummaryLength) {
            if (i + 1 < n)
                out += platform::format(L(" and %ld more"), {qint64(n - i - 1)});
            break;
        }
    }
    return watch.keep(m_summary, out.isEmpty() ? L("Empty list") : out);
}

QList<PSTDistList::Member> PSTDistList::listMembers() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_members)
        return *m_members;
    const PSTReadWatch watch;
    // loadMembers takes no lock itself and relies on the one held here. The watch is created
    // before it runs so that it covers all the reads made for the members.
    return watch.keep(m_members, loadMembers());
}

QList<PSTDistList::Member> PSTDistList::loadMembers() const
{
    QList<Member> members;
    const PstOneOffsPtr oneOffs = PSTClass::openContactDistListForMsg(m_msg.get());
    // The one-off entries decide how many members there are: without them the result is empty, and
    // the entry IDs are not even opened.
    if (!oneOffs || oneOffs->count == 0)
        return members;
    const PstDistListPtr entries = PSTClass::openMasterContactDistListForMsg(m_msg.get());
    // The two lists are matched by index alone. With 5 one-off entries and 4 entry IDs there is no
    // telling which one lacks its partner, so none is resolved and wrong pairs are avoided.
    const bool paired = entries && entries->count == oneOffs->count && entries->types && entries->entries;
    for (uint32_t i = 0; i < oneOffs->count; ++i) {
        std::optional<Member> resolved;
        if (paired && entries->entries[i])
            resolved = resolveMember(entries->types[i], entries->entries[i]->uid, entries->entries[i]->nid);
        // Exactly one member is appended per one-off entry, so an index in the result is also the
        // index of the stored entry.
        members.append(resolved ? *resolved : dictionaryForOneOffEntry(oneOffs.get(), i));
    }
    return members;
}

std::optional<PSTDistList::Member> PSTDistList::resolveMember(uint8_t type, const uint8_t *uid,
                                                              uint32_t nid) const
{
    // The low two bits keep the cases apart. 0xC3 has bit 7 and low bits 3, so it is a contact;
    // 0xB4 has bits 7 and 2 with low bits 0, so it is a nested list; 0x43 lacks bit 7 and is
    // neither.
    const bool contact = (type & 0x80) != 0 && (type & 0x03) != 0;
    const bool nestedList = (type & 0x84) == 0x84 && (type & 0x03) == 0;
    if (!contact && !nestedList)
        return std::nullopt;
    // The NID belongs to the file with this record key, which need not be the list's own file, so
    // the message is opened through that file's handle and not through m_pst.
    const PSTFile::Ptr file = FolderTreeContent::shared().existingHandleForProviderId(uid);
    // The handle is kept in a local declared before msg, so it is released after the message
    // record that was opened through it.
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst())
        return std::nullopt;
    const PstMsgPtr msg = PSTClass::openMessageFromPst(handle->pst(), nid, 0, PST_LOAD_ENVELOPE);
    if (!msg)
        return std::nullopt;
    Member m;
    m.nid = nid;
    // This constructor copies the 16 bytes. The copy is needed because uid points into the entry
    // list, which loadMembers releases when it returns.
    m.uid = QByteArray(reinterpret_cast<const char *>(uid), 16);
    if (nestedList) {
        // A nested list without a subject is not given the "noname" text; the one-off entry may
        // still hold a usable name.
        if (!msg->subject || !*msg->subject)
            return std::nullopt;
        m.display = QString::fromUtf8(msg->subject);
        m.address = QStringLiteral("");
        m.type = kGroupType;
        m.kind = Member::NestedList;
        return m;
    }
    const pst_contact_handler *c = msg->contact;
    if (!c)
        return std::nullopt;
    m.kind = Member::Contact;
    // Bits 4 to 6 choose the property. 0x93 gives (0x93 >> 4) & 7 = 1, the home fax; 0xC3 gives 4,
    // the first e-mail set.
    const int pick = (type >> 4) & 7;
    if (pick <= 2) {
        const char *const faxes[] = {c->business_fax, c->home_fax, c->primary_fax};
        const char *const labels[] = {"Business Fax", "Home Fax", "Primary Fax"};
        // Just the chosen number is tried. Another fax of the same contact would not be the one
        // the list refers to.
        if (!faxes[pick] || !*faxes[pick])
            return std::nullopt;
        QString name;
        // Empty parts add no separator, so a contact without a middle name gets one space between
        // given name and surname.
        for (const char *part : {c->given_name, c->middle_name, c->surname})
            appendUTF8String(coreText(part), name, QStringLiteral(" "));
        m.display = name + platform::format(QStringLiteral(" (%@)"), {L(labels[pick])});
        m.address = QString::fromUtf8(faxes[pick]);
        m.type = QStringLiteral("");
        return m;
    }
    if (pick >= 4 && pick <= 6) {
        const pst_contact_email *set = pick == 4 ? c->email1 : (pick == 5 ? c->email2 : c->email3);
        const auto present = [](const char *t) { return t && *t; };
        // One filled field out of the three is enough, so a resolved member can have a display
        // name and an empty address.
        if (!set || !(present(set->address) || present(set->display_name) || present(set->address_type)))
            return std::nullopt;
        m.display = coreText(set->display_name);
        m.address = coreText(set->address);
        m.type = coreText(set->address_type);
        return m;
    }
    // Picks 3 and 7 end here and leave the member to its one-off entry.
    return std::nullopt;
}

QString PSTDistList::memberNameForIdx(qsizetype index) const
{
    const QList<Member> members = listMembers();
    if (index < 0 || index >= members.size())
        return QStringLiteral("");
    // The reference points into the local copy of the list, so it must not outlive this call.
    const Member &m = members[index];
    return !m.display.isEmpty() ? m.display : m.address;
}

QString PSTDistList::memberAddressForIdx(qsizetype index) const
{
    const QList<Member> members = listMembers();
    return index >= 0 && index < members.size() ? members[index].address : QStringLiteral("");
}

bool PSTDistList::memberIdxIsGroup(qsizetype index) const
{
    const QList<Member> members = listMembers();
    return index >= 0 && index < members.size() && members[index].type == kGroupType;
}

// ---- notes, body, categories ----

QString PSTDistList::notes() const
{
    return readNotes().first;
}

bool PSTDistList::emptyNotes() const
{
    return readNotes().second;
}

std::pair<QString, bool> PSTDistList::readNotes() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_notes)
        return *m_notes;
    const PSTReadWatch watch;
    const QString text = PSTClass::noteFromBody(m_msg.get());
    const bool none = text.isEmpty();
    // Text and flag are kept as one pair, so notes and emptyNotes agree. The flag is needed
    // because the placeholder cannot be told from real notes by its text.
    return watch.keep(m_notes, std::pair(none ? L("No notes available for this list.") : text, none));
}

AttributedString PSTDistList::attributedBody() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_body)
        return *m_body;
    const PSTReadWatch watch;
    // A message without a body yields an empty value rather than nullopt, because nullopt in
    // m_body means that the body has not been read yet.
    return watch.keep(m_body,
                      PSTClass::attributedStringForBestBodyInMsg(m_msg.get()).value_or(AttributedString()));
}

QStringList PSTDistList::categories() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_categories)
        return *m_categories;
    const PSTReadWatch watch;
    return watch.keep(m_categories, categoriesOfMessage(m_msg.get()));
}

void PSTDistList::appendUTF8String(const QString &text, QString &target, const QString &separator)
{
    PSTContact::appendString(text, target, separator);
}

// ---- page ----

QString PSTDistList::html() const
{
    QString h =
        QStringLiteral("<html><body style=\"font-family: Lucida Grande\"><span style=\"font-size: 15px;\">") +
        HelperClass::escapeHTML(m_listName) +
        QStringLiteral("</span><hr><table border=0 style=\"font-size: 10px; vertical-align: bottom;\">");
    // No lock is held while the page is built. Each getter used here locks for itself, so taking
    // m_mutex around them would deadlock.
    const QList<Member> members = listMembers();
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QString name = memberNameForIdx(i);
        const QString address = memberAddressForIdx(i);
        if (name.isEmpty() && address.isEmpty())
            continue;
        h += memberIdxIsGroup(i)
                 ? QStringLiteral("<tr><td><img name=\"veltrane_list_icon\" src=\"\"></td><td>")
                 : QStringLiteral("<tr><td><img name=\"veltrane_contact_icon\" src=\"\"></td><td>");
        h += QStringLiteral("<td style=\"vertical-align: bottom;\">") + HelperClass::escapeHTML(name) +
             QStringLiteral("</td>");
        h += QStringLiteral("<td style=\"vertical-align: bottom;\">") + HelperClass::escapeHTML(address) +
             QStringLiteral("</td>");
        h += QStringLiteral("</tr>");
    }
    h += QStringLiteral("</table>");
    // The formatted body comes first; the plain notes are used when it gives no HTML, so the notes
    // never appear twice.
    const QString bodyHtml = attributedBody().toHtml();
    if (!bodyHtml.isEmpty()) {
        h += QStringLiteral("<br>") + HelperClass::escapeHTML(L("clabel_notes")) + QStringLiteral("<hr>") +
             bodyHtml;
    } else {
        const QString text = notes();
        // The emptyNotes test keeps the "no notes" placeholder off the page.
        if (!text.isEmpty() && !emptyNotes())
            h += QStringLiteral("<br>") + HelperClass::escapeHTML(L("clabel_notes")) +
                 QStringLiteral("<hr>") + HelperClass::plainToHTMLFromString(text);
    }
    return h;
}

// ---- list keys ----

QString PSTDistList::groupByString() const
{
    return L("Distribution Lists");
}

int PSTDistList::compareToDistList(const PSTDistList &other) const
{
    // Names that differ only in case compare as 0, so a result of 0 does not mean the same list.
    return QString::compare(m_listName, other.m_listName, Qt::CaseInsensitive);
}

int64_t PSTDistList::groupByImportanceNumber() const
{
    return m_msg ? m_msg->importance : 1;
}

QString PSTDistList::groupByImportanceDescription() const
{
    return importanceDescription(groupByImportanceNumber());
}

const ItemKeyTable &PSTDistList::keyTable() const
{
    using D = PSTDistList;
    // Built once, on the first call, even when several threads arrive together, and shared by all
    // lists. The entries name getters and hold no values of a particular list.
    static const ItemKeyTable table(&PSTItem::keyTable(),
                                    {
                                        {ItemKey::ContactType, &itemGetter<D, &D::contactType>},
                                        {ItemKey::GroupByString, &itemGetter<D, &D::groupByString>},
                                        {ItemKey::SortByString, &itemGetter<D, &D::sortByString>},
                                        {ItemKey::ListName, &itemGetter<D, &D::listName>},
                                        {ItemKey::Summary, &itemGetter<D, &D::summary>},
                                        {ItemKey::Categories, &itemGetter<D, &D::categories>},
                                    });
    return table;
}

QString PSTDistList::description() const
{
    // Passing both texts in one arg call fills them in a single pass, so a "%2" inside a list name
    // stays as it is. summary takes the lock and may read the file.
    return QStringLiteral("[%1] [%2]").arg(m_listName, summary());
}
