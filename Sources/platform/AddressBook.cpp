// AddressBook.cpp: the vdir folder of vCards that stands in for the user's address book.
#include "AddressBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <sys/stat.h>

namespace platform
{

namespace
{

// Reads and saves one-card files in a folder, with parsed cards cached by file name. people() and
// both lookups take the mutex, call refresh() to match the cache to the folder, then walk the
// cache in file name order. save() neither locks nor touches the cache: it replaces the file on
// disk, and the next read notices the change.
const QString kExtension = QStringLiteral(".vcf");

bool isCardFileName(const QString &name)
{
    // The size test refuses a bare ".vcf", whose length equals the extension's. save() applies
    // this check too, so it writes back only to names that refresh() would list.
    return name.size() > kExtension.size() && name.endsWith(kExtension, Qt::CaseInsensitive) &&
           !name.startsWith(u'.');
}

QString newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A file name for a card with `uid`: the UID itself when it is a plain, short name, else a new
// random one (a UID comes from whoever wrote the card and may hold anything).
QString fileNameForUid(const QString &uid)
{
    // A leading dot is refused because isCardFileName() would then skip the saved file. The loop
    // below admits no "/", so a UID such as "../x" cannot lead out of the folder; it gets a random
    // name instead.
    bool plain = !uid.isEmpty() && uid.size() <= 200 && !uid.startsWith(u'.');
    for (const QChar c : uid) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
              u == '_' || u == '.' || u == '@'))
            plain = false;
    }
    return (plain ? uid : newUid()) + kExtension;
}

QString canonicalFolder(const QString &path)
{
    // canonicalFilePath() is empty for a path that does not exist; the cleaned absolute path then
    // still gives something to compare.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

} // namespace

AddressBook::AddressBook(const QString &folder) : m_folder(folder) {}

void AddressBook::refresh() const
{
    // The new map is filled from the listing alone, so entries of deleted files vanish at the
    // swap.
    std::map<QString, Entry> next;
    const QStringList names = QDir(m_folder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (!isCardFileName(name))
            continue;
        const QString path = m_folder + u'/' + name;
        struct stat st;
        if (stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        Entry entry;
        entry.size = st.st_size;
        // Widened before multiplying to keep the product in 64 bits: 5 s and 7 ns give 5000000007.
        // Nanoseconds tell apart two writes within one second.
        entry.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        entry.inode = st.st_ino;
        const auto old = m_entries.find(name);
        // All three must match; a file renamed into place usually differs by inode even if size
        // and time agree. Entries without a card are reused as well, so an unchanged file that is
        // no vCard is not parsed again.
        if (old != m_entries.end() && old->second.size == entry.size &&
            old->second.modifiedNs == entry.modifiedNs && old->second.inode == entry.inode) {
            next.emplace(name, old->second);
            continue;
        }
        // The read is capped as well, since the file may grow after stat(). A larger file keeps an
        // entry without a card, which the lookups pass over.
        if (entry.size <= kMaxCardBytes) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry.card = VCard::parse(file.read(kMaxCardBytes));
        }
        next.emplace(name, entry);
    }
    m_entries.swap(next);
}

QList<ABPerson> AddressBook::people() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    refresh();
    QList<ABPerson> out;
    for (const auto &[name, entry] : m_entries)
        if (entry.card)
            out.append(ABPerson{m_folder + u'/' + name, *entry.card});
    return out;
}

std::optional<ABPerson> AddressBook::personWithUniqueId(const QString &uid) const
{
    if (uid.isEmpty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    refresh();
    for (const auto &[name, entry] : m_entries)
        if (entry.card && entry.card->uid() == uid)
            return ABPerson{m_folder + u'/' + name, *entry.card};
    return std::nullopt;
}

std::optional<ABPerson> AddressBook::personWithEmail(const QString &address) const
{
    const QString wanted = address.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    refresh();
    for (const auto &[name, entry] : m_entries) {
        if (!entry.card)
            continue;
        for (const VCardTypedValue &email : entry.card->emails())
            if (email.value.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
                return ABPerson{m_folder + u'/' + name, *entry.card};
    }
    return std::nullopt;
}

bool AddressBook::save(ABPerson &person, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QDir().mkpath(m_folder))
        return fail(QStringLiteral("The folder %1 cannot be created.").arg(m_folder));

    // Work goes on in a copy: a UID made here reaches the caller only after commit() succeeds, and
    // a failed save leaves `person` unchanged.
    VCard card = person.card;
    if (card.uid().isEmpty())
        card.setUid(newUid());
    QString target;
    if (person.filePath.isEmpty()) {
        target = m_folder + u'/' + fileNameForUid(card.uid());
        // A taken name may belong to another person, so a random one is tried until it is free.
        // The card keeps its UID, which then differs from the file name.
        while (QFileInfo::exists(target))
            target = m_folder + u'/' + newUid() + kExtension;
    } else {
        // Folders are compared in canonical form, so a path that reaches the address book through
        // a symbolic link is accepted. The target is then rebuilt from m_folder and the bare file
        // name.
        const QFileInfo info(person.filePath);
        if (!isCardFileName(info.fileName()) ||
            canonicalFolder(info.absolutePath()) != canonicalFolder(m_folder))
            return fail(QStringLiteral("%1 is not a card of the address book.").arg(person.filePath));
        target = m_folder + u'/' + info.fileName();
    }

    QSaveFile file(target);
    file.setDirectWriteFallback(false); // always beside and renamed, never in place
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray data = card.toByteArray();
    if (file.write(data) != data.size()) {
        // The reason is copied first because cancelWriting() sets an error of its own.
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    person.card = card;
    person.filePath = target;
    return true;
}

} // namespace platform
