// PSTMessage.cpp: the list's mail item. See PSTMessage.h.
#include "PSTMessage.h"

#include "CoreRecords.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTMessageFolder.h"
#include "PSTPrivateHandle.h"
#include "PSTReadWatch.h"
#include "ParallelParts.h"

#include "pst_folder.h"
#include "pst_message_short.h"

#include <atomic>
#include <map>
#include <vector>

namespace
{

// A core string as text; null for NULL.
QString fromCore(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// The date a message is listed under: the submit time, else the delivery time (the folder row's
// date and the summary's mail date hold that); invalid when it has neither, for which the core
// gives 1970-01-01 00:00:00 (a row) or the all-zero date (a summary).
QDateTime mailDate(const pst_datetime &date)
{
    // Both placeholders are caught before the conversion. A message really dated 1970-01-01
    // 00:00:00 counts as undated too, while one second later is kept as a date.
    if (date.month == 0 || (date.year == 1970 && date.month == 1 && date.day == 1 && date.hour == 0 &&
                            date.minute == 0 && date.second == 0))
        return {};
    return PSTClass::dateFrom_pst_datetime(&date);
}

// A summary's text: null when the summary has none (the core gives "" for an absent one).
QString summaryText(const char *text)
{
    // Null and "" mean different things in this class: from() and subject() put their placeholder
    // in place of a null text only.
    return text && *text ? QString::fromUtf8(text) : QString();
}

// The recipients of one type in a list; empty for another type.
std::pair<const pst_recipient *, uint32_t> recipientsOfType(const pst_recipient_list &list, uint32_t type)
{
    // A null array always comes with a count of 0, even if the record says otherwise, so callers
    // can loop over the count without testing the pointer.
    switch (type) {
    case PST_RECIPIENT_TO:
        return {list.to, list.to ? list.to_count : 0};
    case PST_RECIPIENT_CC:
        return {list.cc, list.cc ? list.cc_count : 0};
    case PST_RECIPIENT_BCC:
        return {list.bcc, list.bcc ? list.bcc_count : 0};
    default:
        return {nullptr, 0};
    }
}

} // namespace

// The image of the list's attachment column is compiled into this static library; registered on
// first use so that the linker keeps it.
static void initAttachmentImage()
{
    Q_INIT_RESOURCE(model);
}

// ---- making one ----

PSTMessage::Ptr PSTMessage::fromRow(const std::shared_ptr<PSTFile> &file,
                                    const pst_folder_handler *fldrHandler, uint32_t item)
{
    // Finding the row is left to folderItemRow(). When it gives null, the result is a null
    // message.
    const pst_folder_item *row = folderItemRow(fldrHandler, item);
    return row ? fromRow(file, *row) : nullptr;
}

// Fills the item from the folder row alone, without opening the message. The row has no address
// lists, so m_addresses stays unset and addresses() answers four empty lists. The parent folder is
// left unset too; a caller that has one adds it.
PSTMessage::Ptr PSTMessage::fromRow(const std::shared_ptr<PSTFile> &file, const pst_folder_item &row)
{
    Ptr m(new PSTMessage());
    m->m_pst = file;
    m->m_nid = row.nid;
    // The same bit is tested in fillFromSummary(), so a message shows the same attachment state
    // whichever way it was made. Change both together.
    m->m_hasAttachments = (row.flags & 0x10) != 0;
    // Rows carry every text ("" when the cell is missing); keep them non-null.
    const auto text = [](const char *t) { return t ? QString::fromUtf8(t) : QStringLiteral(""); };
    m->m_fromString = text(row.sender);
    m->m_subject = text(row.subject);
    m->m_toString = text(row.to);
    m->m_ccString = text(row.cc);
    m->m_bccString = text(row.bcc);
    m->m_importance = row.importance;
    m->m_sent = mailDate(row.date);
    m->m_messageClass = row.kind;
    return m;
}

// Unlike the overloads that take a PSTFile and a row, this one keeps an empty sender or subject as
// "", so from() and subject() answer "" and not their placeholders.
PSTMessage::Ptr PSTMessage::initWithPSTMessageFolder(const std::shared_ptr<PSTMessageFolder> &folder,
                                                     const pst_folder_handler *fldrHandler, uint32_t item)
{
    if (!folder)
        return nullptr;
    Ptr m = fromRow(folder->pstfile(), fldrHandler, item);
    // The folder can be set after the fields here, because a row yields no addresses that would
    // need the folder's lookup.
    if (m)
        m->m_parentFolder = folder;
    return m;
}

PSTMessage::Ptr PSTMessage::initWithPSTFile(const std::shared_ptr<PSTFile> &file,
                                            const pst_folder_handler *fldrHandler, uint32_t item)
{
    const pst_folder_item *row = folderItemRow(fldrHandler, item);
    return row ? initWithPSTFile(file, *row) : nullptr;
}

PSTMessage::Ptr PSTMessage::initWithPSTFile(const std::shared_ptr<PSTFile> &file, const pst_folder_item &row)
{
    // Without a file the result is null, so the code below changes texts only on a message that
    // was made.
    Ptr m = file ? fromRow(file, row) : nullptr;
    if (m) {
        // As from the summary: no sender or subject is none ("noname", "No subject"), not "".
        if (m->m_fromString.isEmpty())
            m->m_fromString = QString();
        if (m->m_subject.isEmpty())
            m->m_subject = QString();
    }
    return m;
}

PSTMessage::Ptr PSTMessage::initWithPSTMessageFolder(const std::shared_ptr<PSTMessageFolder> &folder,
                                                     const pst_short_msg_handler *msgHandler)
{
    if (!folder || !msgHandler)
        return nullptr;
    Ptr m(new PSTMessage());
    // The folder has to be set before fillFromSummary() runs: the address lists built there reach
    // the file's address lookup through m_parentFolder.
    m->m_parentFolder = folder;
    m->m_pst = folder->pstfile();
    m->fillFromSummary(*msgHandler);
    return m;
}

PSTMessage::Ptr PSTMessage::initWithPSTFile(const std::shared_ptr<PSTFile> &file, uint32_t nid,
                                            uint32_t /*parentFolderNid*/)
{
    // The local handle is an owning reference, so the core file stays open until the summary has
    // been read and copied, even if the file is closed meanwhile.
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst())
        return nullptr;
    // May be null when the message cannot be read. The overload called next tests for that and
    // returns null.
    const PstShortMsgPtr summary = PSTClass::openMessageShortFromPst(handle->pst(), nid, 0);
    return initWithPSTFile(file, summary.get());
}

PSTMessage::Ptr PSTMessage::initWithPSTFile(const std::shared_ptr<PSTFile> &file,
                                            const pst_short_msg_handler *msgHandler)
{
    if (!file || !msgHandler)
        return nullptr;
    Ptr m(new PSTMessage());
    m->m_pst = file;
    m->fillFromSummary(*msgHandler);
    return m;
}

// Fills the fields from a summary record. It gives the same basic fields as fromRow() and the
// address lists besides, but takes the To, Cc and Bcc texts from the recipients' names. Any parent
// folder must already be set.
void PSTMessage::fillFromSummary(const pst_short_msg_handler &msg)
{
    m_nid = msg.nid;
    m_hasAttachments = (msg.flags & 0x10) != 0;
    // A missing sender or subject becomes null here, which is what makes from() and subject()
    // answer their placeholders.
    m_fromString = summaryText(msg.sender_name);
    m_subject = summaryText(msg.subject);
    m_toString = recipientsFrom_pst_recipient_list(msg.recipients, PST_RECIPIENT_TO);
    m_ccString = recipientsFrom_pst_recipient_list(msg.recipients, PST_RECIPIENT_CC);
    m_bccString = recipientsFrom_pst_recipient_list(msg.recipients, PST_RECIPIENT_BCC);
    // Only messages made from a summary get this object, which spares the many made from rows four
    // empty lists each.
    m_addresses = std::make_unique<Addresses>();
    m_addresses->from = originatorFrom_pst_short_msg_handler(msg);
    m_addresses->to = addressArrayFrom_pst_recipient_list(msg.recipients, PST_RECIPIENT_TO);
    m_addresses->cc = addressArrayFrom_pst_recipient_list(msg.recipients, PST_RECIPIENT_CC);
    m_addresses->bcc = addressArrayFrom_pst_recipient_list(msg.recipients, PST_RECIPIENT_BCC);
    m_sent = mailDate(msg.mail_date);
    m_messageClass = msg.kind;
    m_importance = msg.importance;
}

// ---- helpers of the summary record ----

QString PSTMessage::recipientsFrom_pst_recipient_list(const pst_recipient_list &list, uint32_t type)
{
    const auto [recipients, count] = recipientsOfType(list, type);
    QStringList names;
    // A recipient without a name still takes its place: the names "A", NULL and "B" give "A; ; B".
    for (uint32_t i = 0; i < count; ++i)
        names.append(fromCore(recipients[i].name));
    const QString joined = names.join(QStringLiteral("; "));
    // Joining no names gives a null string. It becomes "" so that the recipient texts are
    // non-null, as they are for a message made from a row.
    return joined.isNull() ? QStringLiteral("") : joined;
}

QList<PSTAddress> PSTMessage::addressArrayFrom_pst_recipient_list(const pst_recipient_list &list,
                                                                  uint32_t type) const
{
    const auto [recipients, count] = recipientsOfType(list, type);
    // Fetched once for the whole list, not for each recipient. A message without a parent folder
    // asks with a null file.
    const PSTAddress::Lookup map =
        PSTAddress::lookupForFile(m_parentFolder ? m_parentFolder->pstfile().get() : nullptr);
    QList<PSTAddress> out;
    for (uint32_t i = 0; i < count; ++i) {
        // Recipients that yield no address are left out, so this list can be shorter than the text
        // of names made from the same recipients.
        if (std::optional<PSTAddress> a = PSTAddress::initWith_pst_recipient(recipients[i])) {
            // The lookup is applied before the append, because the list stores a copy.
            a->applyMap(map);
            out.append(*a);
        }
    }
    return out;
}

// The result has exactly one address, even when the record has neither name nor e-mail, so a
// message made from a summary has a first sender for quoteWith().
QList<PSTAddress> PSTMessage::originatorFrom_pst_short_msg_handler(const pst_short_msg_handler &msg) const
{
    const auto text = [](const char *t) { return t ? QString::fromUtf8(t) : QStringLiteral(""); };
    PSTAddress sender(text(msg.sender_name), text(msg.sender_email), msg.sender_internet);
    sender.applyMap(PSTAddress::lookupForFile(m_parentFolder ? m_parentFolder->pstfile().get() : nullptr));
    return {sender};
}

QDateTime PSTMessage::dateFrom_pst_datetime(const pst_datetime *date)
{
    return PSTClass::dateFrom_pst_datetime(date);
}

void PSTMessage::applyMapToAddresses()
{
    // The lookup is fetched afresh, so calling this again brings addresses made earlier up to the
    // file's current one.
    const PSTAddress::Lookup map =
        PSTAddress::lookupForFile(m_parentFolder ? m_parentFolder->pstfile().get() : nullptr);
    if (!map || !m_addresses)
        return;
    // The loop runs over pointers to the four lists so that the stored addresses change in place.
    // Looping over the lists by value would alter copies.
    for (QList<PSTAddress> *list :
         {&m_addresses->from, &m_addresses->to, &m_addresses->cc, &m_addresses->bcc}) {
        for (PSTAddress &a : *list)
            a.applyMap(map);
    }
}

// ---- fields ----

const PSTMessage::Addresses &PSTMessage::addresses() const
{
    // One shared empty object, so that a reference can be returned for a message that has no
    // addresses.
    static const Addresses none;
    return m_addresses ? *m_addresses : none;
}

uint32_t PSTMessage::pnid() const
{
    // 0 stands for a message made from a file without a folder.
    return m_parentFolder ? m_parentFolder->nid() : 0;
}

QString PSTMessage::from() const
{
    // Only a null sender is replaced. An empty one, as a folder row can give, is returned as it
    // is.
    return m_fromString.isNull() ? QStringLiteral("noname") : m_fromString;
}

QString PSTMessage::subject() const
{
    return m_subject.isNull() ? platform::localizedString(QStringLiteral("No subject")) : m_subject;
}

// Read from the file on the first call and kept. No value means the categories could not be read;
// that is not remembered, so a later call tries again. An empty list means they were read and
// there are none.
std::optional<QStringList> PSTMessage::categories() const
{
    // Held during the read as well, so two threads asking for the same message do not both go to
    // the file.
    std::lock_guard<QMutex> guard(m_categoriesMutex);
    if (m_categories)
        return m_categories;
    const PSTFileHandle::Ptr handle = m_pst ? m_pst->_file() : nullptr;
    if (!handle || !handle->pst())
        return std::nullopt;
    bool readable = false;
    // Must be made before the read it watches over. The result is then handed to keep() with the
    // cache field, not assigned directly.
    const PSTReadWatch watch;
    const PstStringListPtr list = PSTClass::findKeywordsOfMessageNid(handle->pst(), m_nid, &readable);
    // The flag tells a failed read from a message without keywords, which the returned list alone
    // would not show.
    if (!readable)
        return std::nullopt;
    return watch.keep(m_categories, stringList(list.get()));
}

// Fills the categories of many messages ahead of use, so that categories() finds them kept. It
// first gathers the unread messages by file, then reads each file's share on one or more threads.
// Messages that fail are passed over and stay unread, so categories() can try them again.
void PSTMessage::readCategories(const QList<PSTItem::Ptr> &items, const std::function<bool()> &cancelled)
{
    // Messages a thread of its own is worth: below twice this many, one thread reads through the
    // shared handle.
    constexpr size_t kParallelFrom = 2048;
    constexpr size_t kMostThreads = 4;
    // The messages still to read, by file (the list keeps them alive).
    std::map<const PSTFile *, std::vector<PSTMessage *>> unread;
    for (const PSTItem::Ptr &item : items) {
        // Items of other kinds give null here and are skipped, so a mixed list may be passed.
        PSTMessage *m = item ? item->messageItem() : nullptr;
        if (!m || !m->m_pst)
            continue;
        // Locked only for the test, not until the read. Another thread may therefore fill the same
        // message in between, which is why the test is repeated before storing.
        std::lock_guard<QMutex> guard(m->m_categoriesMutex);
        if (!m->m_categories)
            unread[m->m_pst.get()].push_back(m);
    }
    for (const auto &[file, messages] : unread) {
        const PSTFileHandle::Ptr handle = messages.front()->m_pst->_file(); // owning: outlives a close
        if (!handle || !handle->pst())
            continue;
        const size_t n = messages.size();
        const size_t parts = parallel::partsFor(n, kParallelFrom, kMostThreads);
        // Only the calling thread asks `cancelled`; the others see its answer here.
        std::atomic<bool> stop = false;
        const auto work = [&](size_t part) {
            // With several parts, each opens its own handle so that they do not all read through
            // the shared one. If that fails, the part falls back to the shared handle and does not
            // give up its messages.
            std::unique_ptr<PSTPrivateHandle> own =
                parts > 1 ? PSTPrivateHandle::open(handle->pst()) : nullptr;
            pst_handler *pst = own ? own->pst() : handle->pst();
            // Multiplying before dividing splits the range without gaps or overlaps. With n = 7000
            // and 3 parts, the parts take 0 to 2332, 2333 to 4665 and 4666 to 6999.
            for (size_t i = n * part / parts; i < n * (part + 1) / parts; ++i) {
                // Cancelling is looked at only when the index is a multiple of 256, to keep the
                // test cheap. Part 0 starts at 0 and so asks before its first read; a part
                // starting at 2333 first looks at 2560. A part may thus read up to 256 more
                // messages after a cancel.
                if ((i & 0xFF) == 0) {
                    if (part == 0 && cancelled && cancelled())
                        stop = true;
                    if (stop)
                        return;
                }
                PSTMessage *m = messages[i];
                bool readable = false;
                const PSTReadWatch watch;
                const PstStringListPtr list = PSTClass::findKeywordsOfMessageNid(pst, m->m_nid, &readable);
                // Nothing is stored for an unreadable message or when the watch reports the read
                // as not sound. Storing an empty list would make the failure look like "no
                // categories" from then on.
                if (!readable || !watch.sound())
                    continue;
                // The list is converted before locking, so the mutex is held just for the test and
                // the move.
                QStringList categories = stringList(list.get());
                std::lock_guard<QMutex> guard(m->m_categoriesMutex);
                // A value stored meanwhile by another thread is left in place.
                if (!m->m_categories)
                    m->m_categories = std::move(categories);
            }
        };
        // The lambda refers to locals of this loop, and `stop` is read right after, so this relies
        // on runParts() returning only when all parts are done.
        parallel::runParts(parts, work);
        // A cancel ends the work for the remaining files too. Lists already stored are kept.
        if (stop)
            return;
    }
}

QImage PSTMessage::attachmentIcon()
{
    // Loaded once, on first use, with the resource registered first; the other order would load a
    // null image and keep it. Later calls share the pixel data.
    static const QImage image = [] {
        initAttachmentImage();
        return QImage(QStringLiteral(":/images/attachment.png"));
    }();
    return image;
}

QImage PSTMessage::hadAttachmentIcon() const
{
    // A null image leaves the cell of a message without attachments blank.
    return m_hasAttachments ? attachmentIcon() : QImage();
}

QString PSTMessage::localizedSent() const
{
    // A date at second 0 of the epoch counts as none, just like an invalid one, so the column
    // stays blank instead of showing 1970.
    if (!m_sent.isValid() || m_sent.toSecsSinceEpoch() == 0)
        return QStringLiteral("");
    return HelperClass::formatDate(m_sent, HelperClass::DateStyle::Long, HelperClass::DateStyle::Long, false);
}

// The format is both the translation key and the pattern. Its three %@ are filled in the order
// date, time, sender, so a new format must use them in that order.
QString PSTMessage::quoteWith(const char *format, const QList<PSTAddress> &senders) const
{
    const QString date =
        HelperClass::formatDate(m_sent, HelperClass::DateStyle::Medium, HelperClass::DateStyle::None, false);
    const QString time =
        HelperClass::formatDate(m_sent, HelperClass::DateStyle::None, HelperClass::DateStyle::Short, false);
    // Only the first sender is named, and an empty list leaves the name blank.
    const QString sender = senders.isEmpty() ? QStringLiteral("") : senders.first().nameOnAddress();
    return platform::format(platform::localizedString(QString::fromUtf8(format)), {date, time, sender});
}

QString PSTMessage::quoteText() const
{
    // A message made from a folder row has no addresses, so its sender would be blank here. For
    // such a message, quoteTextAsAttachment() has an overload that takes the senders from the
    // caller.
    return quoteWith("\n\nOn %@, at %@, %@ wrote:\n\n", addresses().from);
}

QString PSTMessage::quoteTextAsAttachment() const
{
    return quoteTextAsAttachment(addresses().from);
}

QString PSTMessage::quoteTextAsAttachment(const QList<PSTAddress> &senders) const
{
    return quoteWith("\n\nOn %@, at %@, %@ wrote the attached e-mail.\n\n", senders);
}

// ---- item ----

QString PSTMessage::groupByImportanceDescription() const
{
    return importanceDescription(m_importance);
}

QString PSTMessage::filterString() const
{
    QString out;
    // The subject and sender come from their getters, so filtering for "noname" finds messages
    // that show that placeholder. The recipient fields are used as stored.
    for (const QString &part : {subject(), from(), m_toString, m_ccString, m_bccString}) {
        // The space after each part keeps a search from matching across the end of one text and
        // the start of the next.
        if (!part.isNull())
            out += part + u' ';
    }
    return out;
}

const ItemKeyTable &PSTMessage::keyTable() const
{
    using M = PSTMessage;
    // The first list answers values through the getters; the second gives direct access to the
    // stored texts. A sort key and its display key name the same field there, so both must be
    // changed together.
    static const ItemKeyTable table(&PSTItem::keyTable(),
                                    {
                                        {ItemKey::Subject, &itemGetter<M, &M::subject>},
                                        {ItemKey::From, &itemGetter<M, &M::from>},
                                        {ItemKey::ToString, &itemGetter<M, &M::to_string>},
                                        {ItemKey::CcString, &itemGetter<M, &M::cc_string>},
                                        {ItemKey::BccString, &itemGetter<M, &M::bcc_string>},
                                        {ItemKey::Sent, &itemGetter<M, &M::sent>},
                                        {ItemKey::Importance, &itemGetter<M, &M::importance>},
                                        {ItemKey::HasAttachments, &itemGetter<M, &M::hasAttachments>},
                                        {ItemKey::MessageClass, &itemGetter<M, &M::message_class>},
                                        {ItemKey::LocalizedSent, &itemGetter<M, &M::localizedSent>},
                                        {ItemKey::Categories,
                                         [](const PSTItem &i) {
                                             // A plain itemGetter does not fit the optional
                                             // result. Categories that could not be read become an
                                             // invalid QVariant, distinct from an empty list.
                                             // Asking for this key can read the file, unlike the
                                             // others.
                                             const std::optional<QStringList> c =
                                                 static_cast<const M &>(i).categories();
                                             return c ? QVariant(*c) : QVariant();
                                         }},
                                    },
                                    {
                                        // The texts are set when the message is made; a null one is "noname",
                                        // "No subject" or none, which the getters answer.
                                        {ItemKey::SortBySubjectString, &itemTextGetter<M, &M::m_subject>},
                                        {ItemKey::Subject, &itemTextGetter<M, &M::m_subject>},
                                        {ItemKey::SortByFromString, &itemTextGetter<M, &M::m_fromString>},
                                        {ItemKey::From, &itemTextGetter<M, &M::m_fromString>},
                                        {ItemKey::SortByToString, &itemTextGetter<M, &M::m_toString>},
                                        {ItemKey::ToString, &itemTextGetter<M, &M::m_toString>},
                                        {ItemKey::CcString, &itemTextGetter<M, &M::m_ccString>},
                                        {ItemKey::BccString, &itemTextGetter<M, &M::m_bccString>},
                                    });
    return table;
}

bool PSTMessage::isEqual(const PSTItem &other) const
{
    if (this == &other)
        return true;
    const auto *m = dynamic_cast<const PSTMessage *>(&other);
    // A NID identifies a message only within one file, so the file object is compared too. The
    // texts are not compared: the same message made from a row and from a summary counts as equal.
    return m && m->m_nid == m_nid && m->m_pst == m_pst;
}

size_t PSTMessage::hash() const
{
    // Uses the same two values as isEqual(), so equal messages have equal hashes. A change to one
    // must be made in the other.
    return std::hash<uint32_t>()(m_nid) ^ (std::hash<const void *>()(m_pst.get()) << 1);
}

QString PSTMessage::description() const
{
    QStringList lines;
    // Prints the stored texts, not the getters' answers, so a null sender shows as blank and not
    // as "noname". Categories are left out, so making this text never reads the file.
    lines << QStringLiteral("PSTMessage nid 0x%1 (folder 0x%2)").arg(m_nid, 0, 16).arg(pnid(), 0, 16)
          << QStringLiteral("  from: %1").arg(m_fromString) << QStringLiteral("  subject: %1").arg(m_subject)
          << QStringLiteral("  to: %1").arg(m_toString) << QStringLiteral("  cc: %1").arg(m_ccString)
          << QStringLiteral("  bcc: %1").arg(m_bccString)
          << QStringLiteral("  sent: %1").arg(m_sent.toString(Qt::ISODate))
          << QStringLiteral("  kind %1, importance %2, attachments %3")
                 .arg(m_messageClass)
                 .arg(m_importance)
                 .arg(m_hasAttachments ? QStringLiteral("yes") : QStringLiteral("no"));
    const Addresses &all = addresses();
    // Each address gets a line of its own under its list's label. A message made from a folder row
    // adds none.
    for (const auto &[label, list] :
         {std::pair{"from", &all.from}, {"to", &all.to}, {"cc", &all.cc}, {"bcc", &all.bcc}}) {
        for (const PSTAddress &a : *list)
            lines << QStringLiteral("  %1 address: %2").arg(QLatin1String(label), a.description());
    }
    return lines.join(u'\n');
}
