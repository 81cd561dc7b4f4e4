// PSTDistList.h: a distribution list of a PST file: its name, its members (resolved to the
// contacts and nested lists they refer to where the file that holds them is open), a one-line
// summary of the members, its notes, and the page its viewer and printing show.
//
// A list stores each member twice: as a one-off entry (display name, address type, address) and
// as an entry ID that may point at a contact or another list of a PST file (the store's record
// key and the member's NID). Resolving a member (listMembers):
//
//   entry type t                       member
//   bit 7 and low bits not 0 (contact) the contact in the open file of that record key: by
//                                      (t >> 4) & 7 its business (0), home (1) or primary (2)
//                                      fax, or its e-mail set 1, 2 or 3 (4, 5, 6)      kind 3
//   bits 7 and 2, low bits 0 (list)    the nested list's subject                       kind 2
//   anything else                      the one-off entry of the same index             kind 1
//
// A member whose file is not open, whose message cannot be read, or whose chosen fax or e-mail
// is empty falls back to the one-off entry of the same index; when the two lists do not have the
// same number of entries, every member is its one-off entry. A member that cannot be read never
// drops the list or another member.
//
// The list keeps its message record and a reference to the open core file for its whole life.
// Summary, members, notes, body and categories are made on first use and kept, when every read
// they took was sound (a read refused for a cancelled request or failed is made again next time:
// PSTReadWatch.h).
//
// Threads: made on the loading queues; every getter may be called from any thread (lazily read
// values are read once, under the list's own lock).
#pragma once

#include "AttributedString.h"
#include "CoreRecords.h"
#include "PSTItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

struct pst_distlist_oneoffs;
struct pst_folder_handler;
struct pst_handler;

class PSTDistList : public PSTItem
{
public:
    using Ptr = std::shared_ptr<PSTDistList>;

    // One member.
    struct Member {
        enum Kind { OneOff = 1, NestedList = 2, Contact = 3 };
        QString display; // the name shown ("" when none)
        QString address; // e-mail address or fax number ("" when none)
        QString type;    // the address type ("SMTP", "EX", ...); "MAPIPDL" for a nested list
        int kind = OneOff;
        uint32_t nid = 0; // kinds 2 and 3: the member message's NID
        QByteArray uid;   // kinds 2 and 3: the 16-byte record key of the file that holds it
    };

    // Row `item` of a folder record loaded with its rows, when the row is a list (kind 2); null
    // without a file or record, for a row past the end or of another kind, or when
    // initWithHandle gives nothing.
    static Ptr distListFromFolderHandler(const pst_folder_handler *folderHandler,
                                         const std::shared_ptr<pst_handler> &pstHandler, uint32_t item);
    // The list of message `nid`; null when it cannot be read or is no distribution list.
    static Ptr initWithHandle(const std::shared_ptr<pst_handler> &pst, uint32_t nid);

    // The subject, else the localized "noname".
    QString listName() const { return m_listName; }
    // The members' names joined by "; " ("%@ (L)" for a nested list known only by its address),
    // cut after the name that passes 170 characters with the localized " and %ld more"; the
    // localized "Empty list" when no member has a name or an address.
    QString summary() const;
    QList<Member> listMembers() const;
    // The member's display name, else its address, else "" (also for an index out of range).
    QString memberNameForIdx(qsizetype index) const;
    // Its address, else "".
    QString memberAddressForIdx(qsizetype index) const;
    // True when the member's type is "MAPIPDL" (a nested list).
    bool memberIdxIsGroup(qsizetype index) const;
    // The one-off member of that index (kind 1); its address is "" for a "MAPIPDL" entry.
    static Member dictionaryForOneOffEntry(const pst_distlist_oneoffs *oneOffs, uint32_t index);
    // The best body as plain text; the localized "No notes available for this list." when there
    // is none (emptyNotes() is then true).
    QString notes() const;
    bool emptyNotes() const;
    AttributedString attributedBody() const;
    QStringList categories() const;
    // The list page (HTML; every value escaped).
    QString html() const;
    // Appends `text` to `target`, after `separator` when the target is not empty; nothing for an
    // empty text.
    static void appendUTF8String(const QString &text, QString &target, const QString &separator);

    // ---- list keys ----

    int contactType() const { return 2; }
    // The localized "Distribution Lists".
    QString groupByString() const;
    QString sortByString() const { return m_listName; }
    // The list names compared ignoring case.
    int compareToDistList(const PSTDistList &other) const;
    uint32_t nid() const override;

    PSTDistList *distlistItem() override { return this; }
    QString sortBySubjectString() const override { return m_listName; }
    QString sortByFromString() const override { return summary(); }
    QString filterString() const override { return m_listName; }
    int64_t groupByImportanceNumber() const override;
    QString groupByImportanceDescription() const override;
    QStringList groupByCategoriesArray() const override { return categories(); }
    const ItemKeyTable &keyTable() const override;
    // "[name] [summary]".
    QString description() const override;

private:
    PSTDistList() = default;
    QList<Member> loadMembers() const;
    // The notes and whether there are none, read once (see notes()).
    std::pair<QString, bool> readNotes() const;
    std::optional<Member> resolveMember(uint8_t type, const uint8_t *uid, uint32_t nid) const;

    std::shared_ptr<pst_handler> m_pst; // keeps the core file open under m_msg (declared first)
    PstMsgPtr m_msg;
    QString m_listName;

    mutable std::mutex m_mutex; // guards the caches below
    mutable std::optional<QString> m_summary;
    mutable std::optional<QList<Member>> m_members;
    mutable std::optional<std::pair<QString, bool>> m_notes; // the text, and true when none
    mutable std::optional<AttributedString> m_body;
    mutable std::optional<QStringList> m_categories;
};
