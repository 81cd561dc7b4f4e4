// PSTJournal.cpp: journal entries. See PSTJournal.h.
#include "PSTJournal.h"

#include "DefaultTimeZone.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTClass.h"

#include "pst_contact.h"
#include "pst_folder.h"
#include "pst_message.h"

namespace
{

// The English text passed in is itself the lookup key, so rewording a label at a call site also
// changes which translation is found.
QString L(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

QString longDate(const QDateTime &date)
{
    // startDate() and endDate() are in UTC. The zone is applied only here, when the text for the
    // page is made.
    return HelperClass::formatDate(date, HelperClass::DateStyle::Long, HelperClass::DateStyle::Long,
                                   DefaultTimeZone::get());
}

// HelperClass::stringFromArray() is called with a QVariantList, because attachments may be names
// or URLs. Converting the plain string lists to the same type lets one loop in
// htmlWithAttachmentList() write all four rows.
QVariantList variants(const QStringList &list)
{
    QVariantList out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

} // namespace

// Must stay outside the anonymous namespace: Q_INIT_RESOURCE declares an external function and
// cannot be expanded inside a namespace.
static void initJournalImages()
{
    Q_INIT_RESOURCE(model);
}

PSTJournal::Ptr PSTJournal::journalFromFolderHandler(const pst_folder_handler *folderHandler,
                                                     const std::shared_ptr<pst_handler> &pstHandler,
                                                     uint32_t item)
{
    // The order matters. The pointers and the loaded flag are tested before the row is touched,
    // and the index before items[item] is read: with a message_count of 3, items 0 to 2 pass and 3
    // gives null.
    if (!pstHandler || !folderHandler || !folderHandler->items_loaded || !folderHandler->items ||
        item >= folderHandler->message_count || folderHandler->items[item].kind != PST_ITEM_KIND_JOURNAL)
        return nullptr;
    // The row supplies only the kind and the NID. All the entry's fields are read again from the
    // message itself, so no pointer into the folder record is kept.
    return initWithHandle(pstHandler, folderHandler->items[item].nid);
}

PSTJournal::Ptr PSTJournal::initWithHandle(const std::shared_ptr<pst_handler> &pst, uint32_t nid)
{
    if (!pst)
        return nullptr;
    // Only the envelope is asked for here. The body is fetched later, by rtfNote(), so making many
    // entries does not read their notes.
    PstMsgPtr msg = PSTClass::openMessageFromPst(pst.get(), nid, 0, PST_LOAD_ENVELOPE);
    // The kind is tested again because callers may pass any NID, not just one taken from a checked
    // row.
    if (!msg || msg->item_kind != PST_ITEM_KIND_JOURNAL)
        return nullptr;
    PstJournalPtr record = PSTClass::openJournal(msg.get());
    if (!record)
        return nullptr;
    // The constructor is private, so std::make_shared cannot be used here.
    Ptr j(new PSTJournal());
    // Members are destroyed in reverse order of declaration, so the two records go before this
    // reference to the core file does.
    j->m_pst = pst;
    // The copies from here on read through msg and record, so they must all come before the two
    // moves at the end, which leave both locals null.
    j->m_subject = coreText(msg->subject);
    j->m_type = coreText(record->log_type);
    j->m_typeDesc = coreText(record->description);
    j->m_flags = record->flags;
    j->m_iconIndex = record->icon_index;
    j->m_duration = record->duration;
    j->m_importance = msg->importance;
    j->m_printed = record->document_printed != 0;
    j->m_routed = record->document_routed != 0;
    j->m_saved = record->document_saved != 0;
    j->m_posted = record->document_posted != 0;
    j->m_categories = stringList(record->keywords);
    j->m_companies = stringList(record->companies);
    j->m_contacts = stringList(record->contacts);
    j->m_msg = std::move(msg);
    j->m_journal = std::move(record);
    return j;
}

uint32_t PSTJournal::nid() const
{
    // initWithHandle() sets both records before it hands an entry out, so 0 is only the answer of
    // an object without a message.
    return m_msg ? m_msg->nid : 0;
}

QDateTime PSTJournal::startDate() const
{
    // Converted from the kept record on each call and not cached. The getter therefore writes no
    // state, which lets several threads call it at once.
    return m_journal ? HelperClass::dateFromOutlookDate(m_journal->start, true) : QDateTime();
}

QDateTime PSTJournal::endDate() const
{
    return m_journal ? HelperClass::dateFromOutlookDate(m_journal->end, true) : QDateTime();
}

QString PSTJournal::durationString() const
{
    return HelperClass::stringFromDuration(m_duration);
}

// The table is indexed by the distance from 0x601, so its order is fixed. For example 0x60A gives
// 0x60A - 0x601 = 9, the tenth name, "journal-call". The last index, 0x615, gives 20, the end of
// the 21 names.
QString PSTJournal::iconImageNameForIndex(uint32_t iconIndex)
{
    static const char *const kNames[] = {
        "journal-conversation",     // 0x601
        "journal-email",            // 0x602
        "journal-meeting-request",  // 0x603
        "journal-meeting-response", // 0x604
        "journal-other",            // 0x605
        "journal-task-request",     // 0x606
        "journal-task-response",    // 0x607
        "journal-note",             // 0x608
        "journal-fax",              // 0x609
        "journal-call",             // 0x60A
        "journal-task",             // 0x60B
        "journal-letter",           // 0x60C
        "journal-ms-text",          // 0x60D
        "journal-ms-spreadsheet",   // 0x60E
        "journal-ms-presentation",  // 0x60F
        "journal-ms-database",      // 0x610
        "journal-other",            // 0x611
        "journal-doc",              // 0x612
        "journal-meeting",          // 0x613
        "journal-meeting-cancel",   // 0x614
        "journal-remote-session",   // 0x615
    };
    // The index is unsigned, so a value below 0x601 would wrap to a huge subscript without the
    // lower bound. Both bounds must move with the table if names are added.
    if (iconIndex >= 0x601 && iconIndex <= 0x615)
        return QString::fromLatin1(kNames[iconIndex - 0x601]);
    return QStringLiteral("journal-other");
}

QImage PSTJournal::iconImage() const
{
    // The images have to be registered before the path is opened. A name that is not among them
    // yields a null QImage, not an error.
    initJournalImages();
    return QImage(QStringLiteral(":/images/%1.png").arg(iconImageName()));
}

AttributedString PSTJournal::rtfNote() const
{
    if (!m_msg)
        return {};
    // The QByteArray made below copies exactly `length` bytes, so the text does not depend on this
    // buffer once the conversion starts. If neither RTF nor another body exists, value_or() turns
    // the missing result into an empty string.
    const PstData rtf = PSTClass::messageRtfBody(m_msg.get());
    if (!rtf.isEmpty())
        return AttributedString::fromRtf(
            QByteArray(reinterpret_cast<const char *>(rtf->bytes), qsizetype(rtf->length)));
    // Entries made by other programs may keep their notes as HTML or plain text only.
    return PSTClass::attributedStringForBestBodyInMsg(m_msg.get()).value_or(AttributedString());
}

// Both texts enter the markup unchanged, so the caller must escape them first, or a "<" in a value
// would be read as a tag. The colon after the label is added here and does not belong in the
// label.
void PSTJournal::addToString(QString &html, const QString &label, const QString &value)
{
    html += QStringLiteral("<tr><td style=\"font-size: 10px; font-weight: bold; text-align:right; "
                           "vertical-align: top;\">") +
            label + QStringLiteral(":</td><td style=\"font-size: 10px; font-weight: normal;\">") + value +
            QStringLiteral("</td></tr>");
}

QString PSTJournal::htmlWithAttachmentList(const QVariantList &attachments) const
{
    const auto esc = [](const QString &t) { return HelperClass::escapeHTML(t); };
    QString h =
        QStringLiteral("<html><body style=\"font-family: Lucida Grande\"><span style=\"font-size: 16px;\">") +
        esc(L("Journal Entry: ")) + esc(m_subject) + QStringLiteral("</span><hr><table>");
    addToString(h, esc(L("Type")), esc(m_typeDesc));
    addToString(h, esc(L("Start Date")), esc(longDate(startDate())));
    // An entry without a duration gets no end date row, though its duration row is still written.
    if (m_duration != 0)
        addToString(h, esc(L("End Date")), esc(longDate(endDate())));
    addToString(h, esc(L("Duration")), esc(durationString()));
    // The order of this array is the order of the rows on the page. The labels stay untranslated
    // here and are looked up in the loop.
    const std::pair<const char *, QVariantList> lists[] = {{"Categories", variants(m_categories)},
                                                           {"Contacts", variants(m_contacts)},
                                                           {"Companies", variants(m_companies)},
                                                           {"Attachments", attachments}};
    for (const auto &[label, list] : lists) {
        // A row is written only for a list with something in it, so no label stands without a
        // value.
        if (!list.isEmpty())
            addToString(h, esc(L(label)), esc(HelperClass::stringFromArray(list, 0)));
    }
    h += QStringLiteral("</table><hr>");
    // The note is already HTML, so it is appended without escaping, unlike the values in the
    // table; escaping it would show its tags as text.
    const QString note = rtfNote().toHtml();
    if (!note.isEmpty())
        h += note;
    return h;
}

QString PSTJournal::groupByImportanceDescription() const
{
    // Built from the group number, not from m_importance directly, so a group's heading agrees
    // with the number it is grouped by.
    return importanceDescription(groupByImportanceNumber());
}

const ItemKeyTable &PSTJournal::keyTable() const
{
    using J = PSTJournal;
    // Built once, on first use, and then shared by all entries. Duration answers the number of
    // minutes, which sorts correctly, and not the text of durationString(). Type answers the log
    // type, whereas the HTML page shows its description.
    static const ItemKeyTable table(&PSTItem::keyTable(),
                                    {
                                        {ItemKey::Subject, &itemGetter<J, &J::subject>},
                                        {ItemKey::Type, &itemGetter<J, &J::type>},
                                        {ItemKey::StartDate, &itemGetter<J, &J::startDate>},
                                        {ItemKey::EndDate, &itemGetter<J, &J::endDate>},
                                        {ItemKey::Duration, &itemGetter<J, &J::duration>},
                                        {ItemKey::Categories, &itemGetter<J, &J::categories>},
                                        {ItemKey::Contacts, &itemGetter<J, &J::contacts>},
                                        {ItemKey::Companies, &itemGetter<J, &J::companies>},
                                    });
    return table;
}

QString PSTJournal::description() const
{
    // Each line below fills its own format before it is appended, so a "%1" inside a subject or a
    // contact is not replaced by a later value.
    const auto flag = [](bool b) { return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); };
    const auto list = [](const QStringList &l) {
        return QStringLiteral("(%1)").arg(l.join(QStringLiteral(", ")));
    };
    QString out;
    out += QStringLiteral("{ subject             = %1\n").arg(m_subject);
    out += QStringLiteral("  type                = %1\n").arg(m_type);
    out += QStringLiteral("  type desc           = %1\n").arg(m_typeDesc);
    out += QStringLiteral("  start               = %1\n").arg(startDate().toString(Qt::ISODate));
    out += QStringLiteral("  end                 = %1\n").arg(endDate().toString(Qt::ISODate));
    // Padded with zeros to eight hex digits: an index of 0x60A is printed as 0x0000060a.
    out += QStringLiteral("  icon index          = 0x%1\n").arg(m_iconIndex, 8, 16, QLatin1Char('0'));
    out += QStringLiteral("  flags               = 0x%1\n").arg(m_flags, 8, 16, QLatin1Char('0'));
    out += QStringLiteral("  duration            = %1\n").arg(m_duration);
    out += QStringLiteral("  printed             = %1\n").arg(flag(m_printed));
    out += QStringLiteral("  routed              = %1\n").arg(flag(m_routed));
    out += QStringLiteral("  saved               = %1\n").arg(flag(m_saved));
    out += QStringLiteral("  posted              = %1\n").arg(flag(m_posted));
    out += QStringLiteral("  companies           = %1\n").arg(list(m_companies));
    out += QStringLiteral("  categories          = %1\n").arg(list(m_categories));
    out += QStringLiteral("  contacts            = %1\n").arg(list(m_contacts));
    return out + QStringLiteral("}");
}
