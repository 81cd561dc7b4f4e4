// Bookmark.cpp: making, decoding and checking bookmark data. See Bookmark.h for the contract.
//
// Bookmark data layout (little-endian):
//
//   OFFSET SIZE FIELD    MEANING
//      0     8  magic    "PSTSBMK1"
//      8     1  version  1
//      9     1  kind     1 read-only, 2 read-write
//     10     2  reserved 0
//     12     4  cbPath   bytes of the path that follows; 1 ... kMaxPathBytes
//     16     8  dev      st_dev of the item when the bookmark was made
//     24     8  ino      st_ino of the item when the bookmark was made
//     32 cbPath path     canonical absolute path in the file system's encoding, no NUL
//
// The data is exactly 32 + cbPath bytes; anything else is refused.
#include "Bookmark.h"

#include <QFile>
#include <QHash>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform
{

namespace
{

constexpr char kMagic[8] = {'P', 'S', 'T', 'S', 'B', 'M', 'K', '1'};
constexpr uint8_t kVersion = 1;
constexpr int kHeaderBytes = 32;
constexpr uint32_t kMaxPathBytes = PATH_MAX;

void putLe(QByteArray &out, uint64_t v, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

uint64_t getLe(const char *p, int nBytes)
{
    uint64_t v = 0;
    for (int i = nBytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(p[i]);
    return v;
}

// True when the process may use the item at `zPath` (whose stat is `st`) as `kind` needs.
bool hasAccess(const char *zPath, const struct stat &st, Bookmark::Kind kind)
{
    int mode = R_OK;
    if (S_ISDIR(st.st_mode))
        mode |= X_OK;
    if (faccessat(AT_FDCWD, zPath, mode, AT_EACCESS) != 0)
        return false;
    if (kind == Bookmark::Kind::ReadOnly)
        return true;
    // access(2) grants the superuser write access to anything; a bookmark for writing also needs
    // a write bit on the item and a file system mounted for writing.
    if ((st.st_mode & 0222) == 0)
        return false;
    if (faccessat(AT_FDCWD, zPath, W_OK, AT_EACCESS) != 0)
        return false;
    struct statvfs vfs;
    if (statvfs(zPath, &vfs) != 0 || (vfs.f_flag & ST_RDONLY))
        return false;
    return true;
}

std::mutex gAccessMutex;
QHash<QString, int> gAccessCounts; // guarded by gAccessMutex

} // namespace

QByteArray Bookmark::create(const QString &path, Kind kind)
{
    if (path.isEmpty() || (kind != Kind::ReadOnly && kind != Kind::ReadWrite))
        return {};
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.contains('\0'))
        return {};
    char *zReal = realpath(encoded.constData(), nullptr);
    if (!zReal)
        return {};
    const QByteArray canonical(zReal);
    free(zReal);

    struct stat st;
    if (stat(canonical.constData(), &st) != 0 || !hasAccess(canonical.constData(), st, kind))
        return {};
    if (canonical.isEmpty() || uint64_t(canonical.size()) > kMaxPathBytes)
        return {};

    QByteArray out;
    out.reserve(kHeaderBytes + canonical.size());
    out.append(kMagic, sizeof kMagic);
    out.append(char(kVersion));
    out.append(char(kind));
    putLe(out, 0, 2);
    putLe(out, uint64_t(canonical.size()), 4);
    putLe(out, uint64_t(st.st_dev), 8);
    putLe(out, uint64_t(st.st_ino), 8);
    out.append(canonical);
    return out;
}

std::optional<Bookmark::Resolved> Bookmark::resolve(const QByteArray &data, Kind access)
{
    if (data.size() < kHeaderBytes || memcmp(data.constData(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    const char *p = data.constData();
    if (uint8_t(p[8]) != kVersion)
        return std::nullopt;
    const uint8_t kindByte = uint8_t(p[9]);
    if (kindByte != uint8_t(Kind::ReadOnly) && kindByte != uint8_t(Kind::ReadWrite))
        return std::nullopt;
    const uint64_t cbPath = getLe(p + 12, 4);
    if (cbPath == 0 || cbPath > kMaxPathBytes || cbPath != uint64_t(data.size() - kHeaderBytes))
        return std::nullopt;
    const QByteArray zPath = data.mid(kHeaderBytes);
    if (zPath.contains('\0') || zPath.at(0) != '/')
        return std::nullopt;

    const Kind kind = Kind(kindByte);
    if (access == Kind::ReadWrite && kind != Kind::ReadWrite)
        return std::nullopt;

    struct stat st;
    if (stat(zPath.constData(), &st) != 0 || !hasAccess(zPath.constData(), st, access))
        return std::nullopt;
    const bool stale = uint64_t(st.st_dev) != getLe(p + 16, 8) || uint64_t(st.st_ino) != getLe(p + 24, 8);
    return Resolved{QFile::decodeName(zPath), kind, stale};
}

bool Bookmark::startAccess(const QString &path)
{
    std::lock_guard lock(gAccessMutex);
    ++gAccessCounts[path];
    return true;
}

void Bookmark::stopAccess(const QString &path)
{
    std::lock_guard lock(gAccessMutex);
    auto it = gAccessCounts.find(path);
    if (it == gAccessCounts.end())
        return;
    if (--it.value() <= 0)
        gAccessCounts.erase(it);
}

int Bookmark::accessCount(const QString &path)
{
    std::lock_guard lock(gAccessMutex);
    return gAccessCounts.value(path, 0);
}

} // namespace platform
