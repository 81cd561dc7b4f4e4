// AddressBook.h: the user's address book: a folder of vCard files, one person per ".vcf" file
// (the "vdir" layout that khal, khard and vdirsyncer share).
//
// Other programs write into the same folder at any time, so nothing is assumed about its files:
// every read lists the folder again, a file is parsed again only when its size, time or inode
// changed, files that are not vCards (or larger than kMaxCardBytes) are skipped, and a card keeps
// the properties this program does not understand. A save writes a new file beside the old one
// and renames it over, so a reader never sees half a card, and a failed save leaves the old file
// as it was.
//
// Every member may be called from any thread; one mutex guards the cache.
#pragma once

#include "VCard.h"

#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace platform
{

// One person of the address book: the card and the file it lives in.
struct ABPerson {
    QString filePath; // the card's file in the address book folder; empty until it is saved
    VCard card;

    QString uniqueId() const { return card.uid(); }
};

class AddressBook
{
public:
    static constexpr qint64 kMaxCardBytes = 16 * 1024 * 1024;

    // The address book kept in `folder` (made when the first person is saved).
    explicit AddressBook(const QString &folder);

    QString folder() const { return m_folder; }

    // Every person whose file holds a vCard, ordered by file name.
    QList<ABPerson> people() const;
    // The first person (by file name) whose UID is `uid`; nothing for an empty uid.
    std::optional<ABPerson> personWithUniqueId(const QString &uid) const;
    // The first person (by file name) with an e-mail address equal to `address`, ignoring case and
    // blanks around it; nothing for an empty address.
    std::optional<ABPerson> personWithEmail(const QString &address) const;

    // Saves `person`: a person without a file gets a new one named after its UID (a UID is made
    // when it has none); a person with a file is written to that file, which must lie directly in
    // this folder and end with ".vcf". On success sets filePath (and the UID) and returns true;
    // otherwise leaves any old file as it was, puts the reason into *error and returns false.
    bool save(ABPerson &person, QString *error = nullptr);

private:
    struct Entry {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        std::optional<VCard> card; // nothing when the file holds no vCard
    };

    // Brings the cache up to date with the folder. Called with m_mutex held.
    void refresh() const;

    QString m_folder;
    mutable std::mutex m_mutex;
    mutable std::map<QString, Entry> m_entries; // by file name; guarded by m_mutex
};

} // namespace platform
