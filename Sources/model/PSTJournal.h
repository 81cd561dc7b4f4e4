// PSTJournal.h: a journal entry of a PST file: its type, start and end, duration, document
// flags, companies, contacts and categories, its RTF note, with the keys of the journal list and
// the page its viewer prints.
//
// Everything but the two dates and the note is read when the entry is made. The entry keeps its
// message record (envelope) and the core's journal record, and a reference to the open core file,
// for its whole life. The list's date sort key is the start date, computed when asked for, so
// that sorting never depends on what was shown before.
//
// Threads: made on the loading queues; every getter may be called from any thread.
#pragma once

#include "AttributedString.h"
#include "CoreRecords.h"
#include "PSTItem.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

struct pst_folder_handler;
struct pst_handler;

class PSTJournal : public PSTItem
{
public:
    using Ptr = std::shared_ptr<PSTJournal>;

    // Row `item` of a folder record loaded with its rows, when the row is a journal entry (kind 7).
    static Ptr journalFromFolderHandler(const pst_folder_handler *folderHandler,
                                        const std::shared_ptr<pst_handler> &pstHandler, uint32_t item);
    // The entry of message `nid`; null when it cannot be read, is no journal entry, or has no
    // journal record.
    static Ptr initWithHandle(const std::shared_ptr<pst_handler> &pst, uint32_t nid);

    QString subject() const { return m_subject; }
    // The log type and its description; "" when absent.
    QString type() const { return m_type; }
    QString typeDesc() const { return m_typeDesc; }
    // The start and end, UTC; invalid when absent.
    QDateTime startDate() const;
    QDateTime endDate() const;
    uint32_t flags() const { return m_flags; }
    uint32_t iconIndex() const { return m_iconIndex; }
    // Minutes.
    uint32_t duration() const { return m_duration; }
    uint32_t importance() const { return m_importance; }
    bool printed() const { return m_printed; }
    bool routed() const { return m_routed; }
    bool saved() const { return m_saved; }
    bool posted() const { return m_posted; }
    QStringList categories() const { return m_categories; }
    QStringList companies() const { return m_companies; }
    QStringList contacts() const { return m_contacts; }
    // HelperClass::stringFromDuration of the duration.
    QString durationString() const;
    // The image of the entry's type: "journal-<type>" by icon index (0x601 to 0x615), else
    // "journal-other".
    QString iconImageName() const { return iconImageNameForIndex(m_iconIndex); }
    static QString iconImageNameForIndex(uint32_t iconIndex);
    QImage iconImage() const;
    // The notes as styled text: the RTF body, else the best other body (HTML, plain text); empty
    // without a body.
    AttributedString rtfNote() const;
    // The journal page (HTML; every value escaped); `attachments` are names or URLs (listed by
    // their file names) of the entry's attachments.
    QString htmlWithAttachmentList(const QVariantList &attachments) const;
    // A page row: label (localized by the caller) and value, as given.
    static void addToString(QString &html, const QString &label, const QString &value);
    // The full message record (the viewer's attachments button reads its file and NID).
    pst_msg_handler *mhandler() const { return m_msg.get(); }
    uint32_t nid() const override;

    PSTJournal *journalItem() override { return this; }
    QString sortBySubjectString() const override { return m_subject; }
    QString filterString() const override { return m_subject; }
    QDateTime sortByDateDate() const override { return startDate(); }
    int64_t groupByImportanceNumber() const override { return m_msg ? m_importance : 1; }
    QString groupByImportanceDescription() const override;
    QStringList groupByCategoriesArray() const override { return m_categories; }
    const ItemKeyTable &keyTable() const override;
    // "{ subject = ... }", one line per field.
    QString description() const override;

private:
    PSTJournal() = default;

    std::shared_ptr<pst_handler> m_pst; // keeps the core file open under the records (declared first)
    PstMsgPtr m_msg;
    PstJournalPtr m_journal;
    QString m_subject, m_type, m_typeDesc;
    uint32_t m_flags = 0, m_iconIndex = 0, m_duration = 0, m_importance = 1;
    bool m_printed = false, m_routed = false, m_saved = false, m_posted = false;
    QStringList m_categories, m_companies, m_contacts;
};
