// PSTFileItems.h: the registry of the PST files the program has opened, kept in the user defaults
// (platform::UserDefaults::standard()), and the bookmarks that name them.
//
// User default "PSTK Pst Items": an array of dictionaries, one per registered file, in the order
// of the folder outline:
//
//   KEY                    TYPE          MEANING
//   "PST Bookmark"         data          read-only bookmark of the file; the key of every look-up
//   "PST Last Known Path"  string        the path as last resolved (at migration, at shut-down)
//   "UUID"                 data (16)     random identity of the file; keys the saved expansion
//   "MAP File"             string        file name of its address map in the "ExchangeMaps" folder
//   "MAP Base Date"        date          the PST file's modification date when the map was built
//   "IDX File"             string        file name of its search index in the "IndexData" folder
//   "IDX Base Date"        date          the PST file's modification date when the index was built
//   "PST Path"             string        older form: a path without a bookmark, converted at launch
//
// "PSTK Expanded Nodes" (the outline's expanded folders) holds {"UUID", "Folder Nids"} per file;
// its older form names the file by "Pst" (its path). "PSTK Last Message Selection" holds
// {"Last Pst", "Last Folder Nid", "Last Message Nid"} (SelectionTracking).
//
// The settings file is outside input: "MAP File" and "IDX File" are joined into paths of files
// that are later deleted, so only bare names of eight digits with their own extension
// ("00000001.map", "00000001.sk") are accepted; any other value reads as absent (mapFileName,
// idxFileName), and a joined path must stay inside its folder (mapPathForEntry, idxPathForEntry).
//
// Threads: every member may be called from any thread; the user defaults serialise each read and
// write. migratePreferences and updateLastKnownPaths run on the GUI thread (launch, shut-down).
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

class PSTFileItems
{
public:
    PSTFileItems() = delete;

    // Keys of the user defaults and of the registry entries.
    static const QString kPstItemsKey;      // "PSTK Pst Items"
    static const QString kExpandedNodesKey; // "PSTK Expanded Nodes"
    static const QString kLastSelectionKey; // "PSTK Last Message Selection"
    static const QString kBookmarkKey;      // "PST Bookmark"
    static const QString kLastKnownPathKey; // "PST Last Known Path"
    static const QString kUuidKey;          // "UUID"
    static const QString kMapFileKey;       // "MAP File"
    static const QString kMapBaseDateKey;   // "MAP Base Date"
    static const QString kIdxFileKey;       // "IDX File"
    static const QString kIdxBaseDateKey;   // "IDX Base Date"
    static const QString kPathKey;          // "PST Path" (older form)

    // The registry as stored (entries that are not dictionaries are left out).
    static QList<QVariantMap> pstItems();
    // Stores `items` under "PSTK Pst Items" and synchronizes.
    static void setPstItems(const QList<QVariantMap> &items);

    // Converts the older forms at launch (before the registered files are reopened): an entry
    // with a non-empty "PST Path" whose file can be bookmarked gets "PST Bookmark", "PST Last
    // Known Path" and a new "UUID" and loses "PST Path", and its "PSTK Expanded Nodes" element
    // moves from the path to the uuid; other entries stay as they are. Entries whose bookmark
    // equals an earlier one's are dropped. Stores both lists and synchronizes.
    static void migratePreferences();
    // Appends `entry` unless `toArray` already holds one with an equal "PST Bookmark" (an entry
    // without a bookmark is always appended). Returns whether it appended.
    static bool addPstEntry(const QVariantMap &entry, QList<QVariantMap> &toArray);
    // Replaces the first element of `expanded` whose "Pst" is `path` by a copy with "UUID" `uuid`
    // instead. False when an argument is empty or no element matches.
    static bool migrateExpendedItemsFromPath(const QString &path, const QByteArray &uuid,
                                             QVariantList &expanded);
    // Sets each entry's "PST Last Known Path" to the path its bookmark resolves to now (others are
    // kept) and synchronizes. At shut-down.
    static void updateLastKnownPaths();

    // Look-ups by bookmark data (the first entry with byte-equal "PST Bookmark"); null when none.
    static QString lastKnownPathForBookmark(const QByteArray &bookmark);
    static QByteArray uuidForBookmark(const QByteArray &bookmark);

    // The entry's "MAP File" / "IDX File" when it is a name of the accepted form, else null.
    static QString mapFileName(const QVariantMap &entry);
    static QString idxFileName(const QVariantMap &entry);
    // The valid "MAP File" ("IDX File") names of every entry (the launch purges keep these).
    static QSet<QString> registeredMapFileNames();
    static QSet<QString> registeredIdxFileNames();
    static bool isMapFileName(const QString &name); // "^[0-9]{8}\.map$"
    static bool isIdxFileName(const QString &name); // "^[0-9]{8}\.sk$"
    // The full path of the entry's map (index) file inside the address-map (index) folder; null
    // when the entry names none of the accepted form or the path would lead out of the folder.
    static QString mapPathForEntry(const QVariantMap &entry);
    static QString idxPathForEntry(const QVariantMap &entry);

    // True when a file (or anything else) exists at `path`, or when some entry's "MAP File"
    // ("IDX File") equals the path's last component. For an index, a file of SQLite's beside the
    // path ("-wal", "-shm", "-journal") makes it in use too.
    static bool mapFileInUse(const QString &path);
    static bool idxFileInUse(const QString &path);
    // The first free name "%08i.map" ("%08i.sk") in the address-map (index) folder, counting from
    // 1, that neither exists on disk (for an index: nor has SQLite's files beside it) nor is named
    // by the registry. The file is created empty and
    // exclusively (never through an existing name or link) before its path is returned, so two
    // callers never get the same name. Null when the folder cannot be made or no name is free.
    static QString obtainNewMapPath();
    static QString obtainNewIdxPath();

    // Bookmarks. bookmarkFromURL / urlFromBookmark are HelperClass's: a read-only bookmark, and
    // its resolution (empty when it no longer resolves), without starting access.
    static QByteArray bookmarkFromURL(const QUrl &url);
    static QByteArray bookmarkFromPath(const QString &path);
    static QUrl urlFromBookmark(const QByteArray &bookmark);
    static QString pathFromBookmark(const QByteArray &bookmark);
    // One bookmark per element that gives one, in order (empty when none does). The paths that
    // give none (missing, unreadable), but for empty ones, go to `refused` when it is given.
    static QList<QByteArray> bookmarksForURLs(const QList<QUrl> &urls);
    static QList<QByteArray> bookmarksForFilenames(const QStringList &paths, QStringList *refused = nullptr);
    // True when the bookmarked file opens and yields at least two bytes.
    static bool isBookmarkedFileReadable(const QByteArray &bookmark);
};
