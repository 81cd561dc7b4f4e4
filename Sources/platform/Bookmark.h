// Bookmark.h: persistent references to files and folders the user chose, kept in the user
// defaults as opaque data (the stand-in for security-scoped bookmarks).
//
// A bookmark records the item's canonical path (symbolic links and "." / ".." resolved), its
// device and inode numbers and the kind of access it was made for. Making one fails unless the
// item exists and the process has that access now; resolving one fails for data that is not a
// bookmark, for an item that no longer exists and for an item that lost the access the bookmark
// needs. When the path now names a different item (another device or inode, e.g. the file was
// replaced), the bookmark still resolves and reports itself stale.
//
// There is no sandbox on Linux, so starting and stopping access grant nothing; they only keep a
// per-path count, which lets tests check that every start is matched by a stop.
//
// All functions are safe to call from any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform
{

class Bookmark
{
public:
    // The access a bookmark is made for. The values are stored in the bookmark data.
    enum class Kind : uint8_t {
        ReadOnly = 1,  // read (and, for a folder, list and enter)
        ReadWrite = 2, // read and write
    };

    struct Resolved {
        QString path; // canonical absolute path recorded in the bookmark
        Kind kind;    // kind the bookmark was made for
        bool stale;   // true when the path now names another item than when it was made
    };

    // Returns bookmark data for the item at `path` (a file or a folder, absolute or relative to
    // the working directory), or an empty QByteArray when the item does not exist, its path cannot
    // be made canonical, or the process lacks the access `kind` needs. Write access counts only
    // when the file system is mounted read-write and the item has a write permission bit, so a
    // folder the user made read-only is refused even for the superuser.
    static QByteArray create(const QString &path, Kind kind);

    // Decodes `data` and checks its item. Returns nullopt for data that is not a well-formed
    // bookmark, for an item that no longer exists, when `access` is ReadWrite but the bookmark was
    // made read-only, or when the item lacks the access `access` needs. Staleness is reported, not
    // refused.
    static std::optional<Resolved> resolve(const QByteArray &data, Kind access);

    // Begins access to `path` and returns true (nothing needs granting here). Pair every call with
    // stopAccess.
    static bool startAccess(const QString &path);
    // Ends one access begun by startAccess; an unmatched stop is ignored.
    static void stopAccess(const QString &path);
    // Starts not yet matched by a stop for `path` (for tests and diagnostics).
    static int accessCount(const QString &path);
};

} // namespace platform
