// PSTMessage.h: the light mail item of the item lists and search results. It holds copies of what
// a list row shows (sender, subject, recipients, date, flags, importance) and, when made from the
// message's summary record, the sender and recipient addresses; it keeps no core record. The
// categories are read from the file on first use, or for a whole list at once (readCategories).
//
// Three ways to make one:
//   initWithPSTMessageFolder(folder, folderRecord, row)   a row of a folder's item list: texts
//                                                          only, the address lists stay empty
//   initWithPSTMessageFolder(folder, summaryRecord)       the summary (pst_short_msg_handler) of a
//                                                          message listed in `folder`; the caller
//                                                          keeps and frees the record
//   initWithPSTFile(file, nid, parentNid)                  reads and frees the summary itself; no
//                                                          folder (a search hit)
// Addresses get the address map of the folder's file applied (PSTAddress::applyMap); a message
// made from a file and NID has no folder, so its Exchange addresses stay as stored.
//
// Missing texts of a summary stay null: from() then answers "noname" and subject() the localized
// "No subject". A row always has its texts (possibly empty).
//
// Threads: made on the loading queues, read anywhere. categories() may be asked from several
// threads at once; the first read is made once under the message's own lock (a failed read, and
// one refused for a cancelled request, is tried again at the next call: PSTReadWatch.h).
#pragma once

#include "PSTAddress.h"
#include "PSTItem.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PSTFile;
class PSTMessageFolder;
struct pst_datetime;
struct pst_folder_handler;
struct pst_folder_item;
struct pst_recipient_list;
struct pst_short_msg_handler;

class PSTMessage : public PSTItem
{
public:
    using Ptr = std::shared_ptr<PSTMessage>;

    // A row of a folder's item list; null when folder or record is missing, the record has no
    // item rows, or `item` is not below the row count.
    static Ptr initWithPSTMessageFolder(const std::shared_ptr<PSTMessageFolder> &folder,
                                        const pst_folder_handler *fldrHandler, uint32_t item);
    // A message of `folder` from its summary record; null when either is missing.
    static Ptr initWithPSTMessageFolder(const std::shared_ptr<PSTMessageFolder> &folder,
                                        const pst_short_msg_handler *msgHandler);
    // A row of a folder's item list as a message of `file` without its folder (pnid() is 0), as a
    // search hit is shown: a missing sender or subject is null, as from the summary; null as for
    // the row of a folder.
    static Ptr initWithPSTFile(const std::shared_ptr<PSTFile> &file, const pst_folder_handler *fldrHandler,
                               uint32_t item);
    // The same from a row read on its own (pst_folder_rows_read); null without a file.
    static Ptr initWithPSTFile(const std::shared_ptr<PSTFile> &file, const pst_folder_item &row);
    // Message `nid` of `file` from its summary, read and freed here; null when the file has no
    // open core file or the summary cannot be read. The parent NID is not kept (pnid() is 0).
    static Ptr initWithPSTFile(const std::shared_ptr<PSTFile> &file, uint32_t nid, uint32_t parentFolderNid);
    // Message of `file` from its summary record, already read (the caller keeps and frees it); no
    // folder. Null when either is missing.
    static Ptr initWithPSTFile(const std::shared_ptr<PSTFile> &file, const pst_short_msg_handler *msgHandler);

    // ---- helpers of the summary record ----

    // The display names of the recipients of `type` (1 To, 2 Cc, 3 Bcc) joined by "; "; "" for
    // none or another type.
    static QString recipientsFrom_pst_recipient_list(const pst_recipient_list &list, uint32_t type);
    // One address per recipient of `type` (recipients without name and address are left out),
    // each with the address map of the folder's file applied; empty for none or another type.
    QList<PSTAddress> addressArrayFrom_pst_recipient_list(const pst_recipient_list &list,
                                                          uint32_t type) const;
    // The sender as a list of one address (a missing name or address becomes ""), with the map
    // applied as above.
    QList<PSTAddress> originatorFrom_pst_short_msg_handler(const pst_short_msg_handler &msg) const;
    // The UTC moment of a core date (PSTClass::dateFrom_pst_datetime).
    static QDateTime dateFrom_pst_datetime(const pst_datetime *date);
    // Applies the folder's file's map to every address again; nothing without a map.
    void applyMapToAddresses();

    // ---- fields ----

    std::shared_ptr<PSTMessageFolder> parentFolder() const { return m_parentFolder; }
    uint32_t nid() const override { return m_nid; }
    // The parent folder's NID; 0 without a folder.
    uint32_t pnid() const override;
    std::shared_ptr<PSTFile> pst() const override { return m_pst; }
    bool hasAttachments() const { return m_hasAttachments; }
    // The sender's display name, else "noname".
    QString from() const;
    // The subject, else the localized "No subject".
    QString subject() const;
    // The stored texts (null when the summary had none).
    QString from_string() const { return m_fromString; }
    QString subject_string() const { return m_subject; }
    QString to_string() const { return m_toString; }
    QString cc_string() const { return m_ccString; }
    QString bcc_string() const { return m_bccString; }
    const QList<PSTAddress> &from_PSTAddresses() const { return addresses().from; }
    const QList<PSTAddress> &to_PSTAddresses() const { return addresses().to; }
    const QList<PSTAddress> &cc_PSTAddresses() const { return addresses().cc; }
    const QList<PSTAddress> &bcc_PSTAddresses() const { return addresses().bcc; }
    // The submit time, else the delivery time (UTC), from the folder row or the summary alike;
    // invalid when the message has neither.
    QDateTime sent() const { return m_sent; }
    uint32_t message_class() const { return m_messageClass; }
    // 0 low, 1 normal, 2 high.
    uint32_t importance() const { return m_importance; }

    // The categories (the "Keywords" strings in order), read from the file once (from the
    // message's property context alone); null (std::nullopt) while that cannot be read. Any thread.
    std::optional<QStringList> categories() const;
    // Reads the categories of the messages among `items` that have not read them yet, as
    // categories() would, on several threads at once for a large list, each through a private
    // handle of its own (PSTPrivateHandle.h), so that grouping a large folder by category does not
    // read its messages one after another under the core lock. Other items are left alone; a
    // message that cannot be read stays unread (categories() tries again). `cancelled` is polled
    // between messages. Not on the GUI thread.
    static void readCategories(const QList<PSTItem::Ptr> &items, const std::function<bool()> &cancelled = {});

    // The list's attachment image (loaded once), and that image when the message has attachments.
    static QImage attachmentIcon();
    QImage hadAttachmentIcon() const;
    // The sent date in the long date and time styles of the display zone; "" for the core's
    // 1970-01-01 00:00:00 placeholder.
    QString localizedSent() const;
    // "\n\nOn <date>, at <time>, <sender> wrote:\n\n" (localized; medium date, short time, the
    // first sender's nameOnAddress), and the "... wrote the attached e-mail." variant that
    // replies and forwards carry.
    QString quoteText() const;
    QString quoteTextAsAttachment() const;
    // quoteTextAsAttachment naming the first of `senders` (a list row has no addresses: an opened
    // message passes the sender of its full record).
    QString quoteTextAsAttachment(const QList<PSTAddress> &senders) const;

    // ---- item ----

    PSTMessage *messageItem() override { return this; }
    QString sortBySubjectString() const override { return subject(); }
    QString sortByFromString() const override { return from(); }
    QDateTime sortByDateDate() const override { return m_sent; }
    QString sortByToString() const override { return m_toString; }
    int64_t groupByImportanceNumber() const override { return m_importance; }
    // "Low" for 0, "High" for 2, "Normal" otherwise (localized).
    QString groupByImportanceDescription() const override;
    QStringList groupByCategoriesArray() const override { return categories().value_or(QStringList()); }
    // Subject, sender, To, Cc and Bcc texts, each present one followed by " ".
    QString filterString() const override;
    // Adds "subject", "from", "to_string", "cc_string", "bcc_string", "sent", "importance",
    // "hasAttachments", "message_class", "localizedSent" and "categories" to the base's keys.
    const ItemKeyTable &keyTable() const override;
    // The same object, or a message with the same NID and the same file object.
    bool isEqual(const PSTItem &other) const override;
    size_t hash() const override;
    QString description() const override;

private:
    PSTMessage() = default;
    void fillFromSummary(const pst_short_msg_handler &msg);
    // Null when the record has no item rows or `item` is not below the row count.
    static Ptr fromRow(const std::shared_ptr<PSTFile> &file, const pst_folder_handler *fldrHandler,
                       uint32_t item);
    static Ptr fromRow(const std::shared_ptr<PSTFile> &file, const pst_folder_item &row);
    QString quoteWith(const char *format, const QList<PSTAddress> &senders) const;

    std::shared_ptr<PSTMessageFolder> m_parentFolder; // null for a message made from a file and NID
    std::shared_ptr<PSTFile> m_pst;
    uint32_t m_nid = 0;
    bool m_hasAttachments = false; // message flags & 0x10
    QString m_fromString;          // null when the summary had no sender name
    QString m_subject;             // null when the summary had no subject
    QString m_toString, m_ccString, m_bccString;
    // Apart, so that the many messages made from rows (which have none) stay small.
    struct Addresses {
        QList<PSTAddress> from, to, cc, bcc;
    };
    const Addresses &addresses() const;
    std::unique_ptr<Addresses> m_addresses; // null: none
    QDateTime m_sent;
    uint32_t m_messageClass = 0; // the item kind (3 for mail)
    uint32_t m_importance = 1;

    mutable QMutex m_categoriesMutex;
    mutable std::optional<QStringList> m_categories;
};
