// PSTFileItems.cpp: the file registry in the user defaults. See PSTFileItems.h.
#include "PSTFileItems.h"

#include "HelperClass.h"
#include "TextIndexDatabase.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// The registry is one array of maps in the user defaults, stored under the first key. The
// bookmark, path, UUID and file-name keys below name fields inside one such map. Readers get a
// fresh copy of the array and writers replace it whole, so a change to a copy counts only once the
// array is stored again.
const QString PSTFileItems::kPstItemsKey = QStringLiteral("PSTK Pst Items");
const QString PSTFileItems::kExpandedNodesKey = QStringLiteral("PSTK Expanded Nodes");
const QString PSTFileItems::kLastSelectionKey = QStringLiteral("PSTK Last Message Selection");
const QString PSTFileItems::kBookmarkKey = QStringLiteral("PST Bookmark");
const QString PSTFileItems::kLastKnownPathKey = QStringLiteral("PST Last Known Path");
const QString PSTFileItems::kUuidKey = QStringLiteral("UUID");
const QString PSTFileItems::kMapFileKey = QStringLiteral("MAP File");
const QString PSTFileItems::kMapBaseDateKey = QStringLiteral("MAP Base Date");
const QString PSTFileItems::kIdxFileKey = QStringLiteral("IDX File");
const QString PSTFileItems::kIdxBaseDateKey = QStringLiteral("IDX Base Date");
const QString PSTFileItems::kPathKey = QStringLiteral("PST Path");

namespace
{

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// The bookmark of an entry: data only (another kind reads as none).
QByteArray bookmarkOf(const QVariantMap &entry)
{
    // The type is checked first because toByteArray() would also turn a string into bytes, and
    // that would then pass for a bookmark.
    const QVariant v = entry.value(PSTFileItems::kBookmarkKey);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QString stringOf(const QVariantMap &entry, const QString &key)
{
    // Without the type check a stored number such as 5 would come back as the text "5".
    const QVariant v = entry.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// The first entry whose bookmark equals `bookmark`, or nullptr.
const QVariantMap *entryForBookmark(const QList<QVariantMap> &items, const QByteArray &bookmark)
{
    // Entries without a usable bookmark read as empty, so an empty search value would match the
    // first of them.
    if (bookmark.isEmpty())
        return nullptr;
    // The result points into `items`; a caller must keep that list alive and unchanged while it
    // uses the entry.
    for (const QVariantMap &entry : items) {
        if (bookmarkOf(entry) == bookmark)
            return &entry;
    }
    return nullptr;
}

// True when anything, also a dangling symbolic link, has the name `path`.
bool existsOnDisk(const QString &path)
{
    struct stat st;
    // A path with an embedded null character would be cut short at it by lstat, which would then
    // test a different name.
    const QByteArray encoded = QFile::encodeName(path);
    return !encoded.contains('\0') && ::lstat(encoded.constData(), &st) == 0;
}

// The names the registry gives under `key`, as stored (valid or not: a name in use is in use).
QSet<QString> registeredNames(const QString &key)
{
    QSet<QString> names;
    for (const QVariantMap &entry : PSTFileItems::pstItems()) {
        const QString name = stringOf(entry, key);
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

// The files that belong with a file of the registry's kind: an index database's SQLite files
// ("-wal", "-shm", ...); none for an address map.
QStringList companionSuffixes(const QString &key)
{
    return key == PSTFileItems::kIdxFileKey ? TextIndexDatabase::companionSuffixes() : QStringList();
}

// True when the file or one of its companions exists: a stale "-wal" must never meet a new
// database of the same name.
bool existsWithCompanions(const QString &path, const QString &key)
{
    if (existsOnDisk(path))
        return true;
    for (const QString &suffix : companionSuffixes(key))
        if (existsOnDisk(path + suffix))
            return true;
    return false;
}

bool fileInUse(const QString &path, const QString &key)
{
    if (path.isEmpty())
        return false;
    // Either sign is enough: a registered name stays taken when its file is gone. The registry
    // holds bare names, so only the last part of the path is compared.
    return existsWithCompanions(path, key) || registeredNames(key).contains(QFileInfo(path).fileName());
}

// "%08i.<extension>" names from 1 up in `folder`; see obtainNewMapPath.
QString obtainNewPath(const QUrl &folder, const QString &extension, const QString &key)
{
    if (folder.isEmpty() || !folder.isLocalFile())
        return QString();
    const QString dir = folder.toLocalFile();
    const QSet<QString> registered = registeredNames(key);
    constexpr int kMaxTries = 100000;
    for (int i = 1; i <= kMaxTries; ++i) {
        // The zero padding keeps the names in the form that isMapFileName and isIdxFileName
        // accept: 1 gives "00000001.map", and the last try, 100000, gives "00100000.map".
        const QString name = QString::asprintf("%08i.", i) + extension;
        if (registered.contains(name))
            continue;
        const QString path = dir + QLatin1Char('/') + name;
        if (existsWithCompanions(path, key))
            continue;
        const QByteArray encoded = QFile::encodeName(path);
        // O_EXCL makes the test for a free name and the creation one step, so two callers racing
        // for the same number cannot both get it.
        const int fd =
            ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays behind as the reservation of the name; a caller that does not
            // use the path has to remove it, or the number remains taken.
            return path;
        }
        // EEXIST means that the name was taken after the check above, so the next number is tried.
        // Another error, such as a missing folder, would most likely recur for every number, so
        // the search ends.
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

// `name` joined to the folder, when the result stays directly inside it.
QString pathInside(const QUrl &folder, const QString &name)
{
    if (folder.isEmpty() || !folder.isLocalFile() || name.isEmpty())
        return QString();
    // Both paths are cleaned before the comparison, so ".." is resolved in the text: with the
    // folder /a/maps, the name "../x" becomes /a/x, whose parent /a differs, and the result is
    // null. A name with a subfolder, "b/x", fails in the same way. Symbolic links are not resolved
    // here.
    const QString dir = QDir::cleanPath(folder.toLocalFile());
    const QString path = QDir::cleanPath(dir + QLatin1Char('/') + name);
    if (QFileInfo(path).path() != dir)
        return QString();
    return path;
}

} // namespace

// ---- the registry ----

QList<QVariantMap> PSTFileItems::pstItems()
{
    QList<QVariantMap> items;
    // Elements that are not maps are skipped, so they also vanish from the defaults when a list
    // read here is stored again.
    for (const QVariant &v : defaults().arrayForKey(kPstItemsKey)) {
        if (v.typeId() == QMetaType::QVariantMap)
            items.append(v.toMap());
    }
    return items;
}

// Replaces the whole array, so callers start from pstItems() and pass back the entries they did
// not change too.
void PSTFileItems::setPstItems(const QList<QVariantMap> &items)
{
    QVariantList list;
    for (const QVariantMap &entry : items)
        list.append(entry);
    defaults().setObject(kPstItemsKey, list);
    defaults().synchronize();
}

// Turns entries that name their file by path into entries with a bookmark, a last known path and a
// UUID. Running it again is harmless: a converted entry has no path key left and passes through as
// it is, while one whose path gave no bookmark keeps its path and is tried again.
void PSTFileItems::migratePreferences()
{
    // Remembered so that the expanded-nodes key is not created as an empty array where there was
    // none.
    const bool hadExpanded = defaults().contains(kExpandedNodesKey);
    QVariantList expanded = defaults().arrayForKey(kExpandedNodesKey);
    QList<QVariantMap> migrated;
    for (QVariantMap entry : pstItems()) {
        const QString path = stringOf(entry, kPathKey);
        if (!path.isEmpty()) {
            const QByteArray bookmark = bookmarkFromPath(path);
            if (!bookmark.isEmpty()) {
                const QByteArray uuid = HelperClass::UUIDData();
                entry.insert(kBookmarkKey, bookmark);
                entry.insert(kLastKnownPathKey, path);
                entry.insert(kUuidKey, uuid);
                entry.remove(kPathKey);
                // The expanded-nodes record is switched to the same new UUID, which from now on is
                // what links it to this entry.
                migrateExpendedItemsFromPath(path, uuid, expanded);
            }
        }
        // Entries that were never converted go through here too, so of several with an equal
        // bookmark only the first is kept.
        addPstEntry(entry, migrated);
    }
    QVariantList list;
    for (const QVariantMap &entry : migrated)
        list.append(entry);
    // Both arrays are set before the one synchronize, since the expanded nodes now refer to UUIDs
    // that exist only in the migrated entries.
    defaults().setObject(kPstItemsKey, list);
    if (hadExpanded)
        defaults().setObject(kExpandedNodesKey, expanded);
    defaults().synchronize();
}

// Refuses an entry whose bookmark is already in the list and returns false. Entries without a
// bookmark are appended without a check, as nothing shows that two of them mean the same file.
bool PSTFileItems::addPstEntry(const QVariantMap &entry, QList<QVariantMap> &toArray)
{
    const QByteArray bookmark = bookmarkOf(entry);
    if (!bookmark.isEmpty() && entryForBookmark(toArray, bookmark))
        return false;
    toArray.append(entry);
    return true;
}

// Changes the first record that carries this path from the path to the UUID and returns true;
// later records with the same path stay as they are. The caller stores `expanded`.
bool PSTFileItems::migrateExpendedItemsFromPath(const QString &path, const QByteArray &uuid,
                                                QVariantList &expanded)
{
    if (path.isEmpty() || uuid.isEmpty() || expanded.isEmpty())
        return false;
    for (QVariant &element : expanded) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap map = element.toMap();
        if (stringOf(map, QStringLiteral("Pst")) != path)
            continue;
        map.remove(QStringLiteral("Pst"));
        map.insert(kUuidKey, uuid);
        // toMap() gave a copy, so the changed map has to be put back into the list.
        element = map;
        return true;
    }
    return false;
}

void PSTFileItems::updateLastKnownPaths()
{
    QList<QVariantMap> items = pstItems();
    for (QVariantMap &entry : items) {
        const QString path = pathFromBookmark(bookmarkOf(entry));
        // When the bookmark does not resolve, the earlier path is kept: it is then the only hint
        // of where the file was.
        if (!path.isEmpty())
            entry.insert(kLastKnownPathKey, path);
    }
    setPstItems(items);
}

QString PSTFileItems::lastKnownPathForBookmark(const QByteArray &bookmark)
{
    const QList<QVariantMap> items = pstItems();
    const QVariantMap *entry = entryForBookmark(items, bookmark);
    return entry ? stringOf(*entry, kLastKnownPathKey) : QString();
}

// Bookmarks are compared byte by byte, so another bookmark made for the same file finds the entry
// only if its bytes are equal. The result is empty when there is no such entry or its UUID is not
// stored as data.
QByteArray PSTFileItems::uuidForBookmark(const QByteArray &bookmark)
{
    const QList<QVariantMap> items = pstItems();
    const QVariantMap *entry = entryForBookmark(items, bookmark);
    if (!entry)
        return QByteArray();
    const QVariant v = entry->value(kUuidKey);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

// ---- map and index file names ----

bool PSTFileItems::isMapFileName(const QString &name)
{
    // \A and \z: "$" would also match before a final line feed.
    static const QRegularExpression re(QStringLiteral("\\A[0-9]{8}\\.map\\z"));
    return re.match(name).hasMatch();
}

bool PSTFileItems::isIdxFileName(const QString &name)
{
    // "00000012.sk" passes; "12.sk" and "00000012.sk-wal" do not.
    static const QRegularExpression re(QStringLiteral("\\A[0-9]{8}\\.sk\\z"));
    return re.match(name).hasMatch();
}

// A stored name of any other form gives a null string, so it never becomes part of a path in
// mapPathForEntry.
QString PSTFileItems::mapFileName(const QVariantMap &entry)
{
    const QString name = stringOf(entry, kMapFileKey);
    return isMapFileName(name) ? name : QString();
}

QString PSTFileItems::idxFileName(const QVariantMap &entry)
{
    const QString name = stringOf(entry, kIdxFileKey);
    return isIdxFileName(name) ? name : QString();
}

QString PSTFileItems::mapPathForEntry(const QVariantMap &entry)
{
    const QString name = mapFileName(entry);
    return name.isNull() ? QString() : pathInside(HelperClass::exchangeMapsDirectory(), name);
}

QString PSTFileItems::idxPathForEntry(const QVariantMap &entry)
{
    const QString name = idxFileName(entry);
    return name.isNull() ? QString() : pathInside(HelperClass::indexDataDirectory(), name);
}

// Holds well-formed names only, unlike registeredNames, which keeps whatever text is stored so
// that new names avoid that as well.
QSet<QString> PSTFileItems::registeredMapFileNames()
{
    QSet<QString> names;
    for (const QVariantMap &entry : pstItems())
        if (const QString name = mapFileName(entry); !name.isEmpty())
            names.insert(name);
    return names;
}

QSet<QString> PSTFileItems::registeredIdxFileNames()
{
    QSet<QString> names;
    for (const QVariantMap &entry : pstItems())
        if (const QString name = idxFileName(entry); !name.isEmpty())
            names.insert(name);
    return names;
}

bool PSTFileItems::mapFileInUse(const QString &path)
{
    return fileInUse(path, kMapFileKey);
}

// For an index the companion files count too: a leftover "00000003.sk-wal" keeps that name in use
// after the database itself is gone.
bool PSTFileItems::idxFileInUse(const QString &path)
{
    return fileInUse(path, kIdxFileKey);
}

QString PSTFileItems::obtainNewMapPath()
{
    return obtainNewPath(HelperClass::exchangeMapsDirectory(), QStringLiteral("map"), kMapFileKey);
}

QString PSTFileItems::obtainNewIdxPath()
{
    return obtainNewPath(HelperClass::indexDataDirectory(), QStringLiteral("sk"), kIdxFileKey);
}

// ---- bookmarks ----

QByteArray PSTFileItems::bookmarkFromURL(const QUrl &url)
{
    return HelperClass::bookmarkFromURL(url);
}

QByteArray PSTFileItems::bookmarkFromPath(const QString &path)
{
    if (path.isEmpty())
        return QByteArray();
    return bookmarkFromURL(QUrl::fromLocalFile(path));
}

QUrl PSTFileItems::urlFromBookmark(const QByteArray &bookmark)
{
    if (bookmark.isEmpty())
        return QUrl();
    return HelperClass::urlFromBookmark(bookmark);
}

QString PSTFileItems::pathFromBookmark(const QByteArray &bookmark)
{
    // An empty bookmark gives an empty URL, which is not a local file, so callers get a null path
    // without testing the bookmark first.
    const QUrl url = urlFromBookmark(bookmark);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// URLs that give no bookmark are left out, so positions in the result need not match those in
// `urls`.
QList<QByteArray> PSTFileItems::bookmarksForURLs(const QList<QUrl> &urls)
{
    QList<QByteArray> out;
    for (const QUrl &url : urls) {
        const QByteArray bookmark = bookmarkFromURL(url);
        if (!bookmark.isEmpty())
            out.append(bookmark);
    }
    return out;
}

// Paths that give no bookmark are appended to `refused`, which is not cleared first; empty paths
// are dropped without being reported.
QList<QByteArray> PSTFileItems::bookmarksForFilenames(const QStringList &paths, QStringList *refused)
{
    QList<QByteArray> out;
    for (const QString &path : paths) {
        const QByteArray bookmark = bookmarkFromPath(path);
        if (!bookmark.isEmpty())
            out.append(bookmark);
        else if (refused && !path.isEmpty())
            refused->append(path);
    }
    return out;
}

bool PSTFileItems::isBookmarkedFileReadable(const QByteArray &bookmark)
{
    const QString path = pathFromBookmark(bookmark);
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Opening alone does not show that data can be read, so two bytes are fetched. A file of 0 or
    // 1 byte therefore counts as unreadable; the content of the bytes is not checked.
    char b[2];
    return file.read(b, 2) == 2;
}
