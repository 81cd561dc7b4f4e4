// ExportDestination.cpp: folders made without following links, run-unique names, files written
// beside and renamed. See ExportDestination.h.
#include "ExportDestination.h"

#include "HelperClass.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{

// The bytes a file name may have on the common Linux file systems.
constexpr qsizetype kMaxNameBytes = NAME_MAX;
// Bytes (and pieces) an ExportFile gathers before it writes them.
constexpr qsizetype kFileBuffer = 256 * 1024;
constexpr qsizetype kMaxPieces = 64;

QString strerrorText(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

QString key(const QStringList &folder, const QString &name)
{
    return (folder.join(u'/') + u'/' + name).toCaseFolded();
}

// The temporary name of an ExportFile: the number in base 36 (lower case, no leading zeros)
// between a fixed beginning and end.
constexpr char kTempPrefix[] = ".pststrell-";
constexpr char kTempSuffix[] = ".part";
// Where the folder cannot be locked (a file system without flock), a leftover temporary file
// changed this recently may be one an export has just made and not yet locked: it stays.
constexpr time_t kLeftoverMinAgeSeconds = 60;

QByteArray tempFileName(quint64 number)
{
    return kTempPrefix + QByteArray::number(number, 36) + kTempSuffix;
}

// True when `name` is exactly a name tempFileName gives.
bool isTempFileName(const QByteArray &name)
{
    const qsizetype prefix = qsizetype(sizeof kTempPrefix) - 1, suffix = qsizetype(sizeof kTempSuffix) - 1;
    const qsizetype digits = name.size() - prefix - suffix;
    if (digits <= 0 || !name.startsWith(kTempPrefix) || !name.endsWith(kTempSuffix))
        return false;
    bool ok = false;
    const quint64 number = name.mid(prefix, digits).toULongLong(&ok, 36);
    return ok && tempFileName(number) == name;
}

// A descriptor of the folder open as `folderFd` that holds the folder's lock (flock) of `kind`,
// LOCK_SH or LOCK_EX; -1 when the folder cannot be locked. A temporary file is made and locked
// under the shared lock and leftovers are looked for under the exclusive one, so a sweep never
// sees a temporary file between its making and its locking: every unlocked one it sees is left
// behind. Closing the descriptor releases the lock, as does the end of its process. Exports hold
// the exclusive lock only for a look at the folder; a lock held longer (another program's) is
// waited for two seconds at most, and the folder then counts as one that cannot be locked.
int lockFolder(int folderFd, int kind)
{
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int locked = -1;
    for (int tries = 0; tries < 200; ++tries) {
        if ((locked = ::flock(fd, kind | LOCK_NB)) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
            break;
        if (errno == EWOULDBLOCK)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (locked != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the temporary file `name` of the folder open as `folderFd` when it is a regular file of
// ours that no export is writing: not locked (and, when the sweep could not lock the folder, not
// changed in the last minute).
void removeLeftover(int folderFd, const QByteArray &name, bool folderLocked)
{
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || (!folderLocked && st.st_mtime > ::time(nullptr) - kLeftoverMinAgeSeconds))
        return;
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    // The same file as looked at, and not locked by a running export (the lock goes with its
    // process, however that ends).
    struct stat opened, named;
    if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == st.st_dev && named.st_ino == st.st_ino)
        ::unlinkat(folderFd, name.constData(), 0);
    ::close(fd);
}

} // namespace

// ---- the destination ----------------------------------------------------------------------------

std::unique_ptr<ExportDestination> ExportDestination::open(const QString &path, QString *error)
{
    const QByteArray zPath = QFile::encodeName(path);
    const int fd = path.isEmpty() || zPath.contains('\0')
                       ? -1
                       : ::open(zPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = strerrorText(path.isEmpty() ? ENOENT : errno);
        return nullptr;
    }
    return std::unique_ptr<ExportDestination>(new ExportDestination(fd, path));
}

ExportDestination::~ExportDestination()
{
    ::close(m_fd);
}

QString ExportDestination::pathOf(const QStringList &components) const
{
    QString out = m_path;
    for (const QString &c : components)
        out += u'/' + c;
    return out;
}

QString ExportDestination::reserve(const QStringList &folder, const QString &name,
                                   const QStringList &extensions)
{
    return pickName(folder, name, extensions, {});
}

QString ExportDestination::pickName(const QStringList &folder, const QString &name,
                                    const QStringList &extensions,
                                    const std::function<bool(const QString &)> &alsoTaken)
{
    qsizetype longestExtension = 0;
    for (const QString &e : extensions)
        longestExtension = std::max(longestExtension, e.toUtf8().size() + 1);
    const QString sane = HelperClass::saneFilename(name.isNull() ? QStringLiteral("") : name);
    const auto reserveName = [&](const QString &chosen) {
        m_reserved.insert(key(folder, chosen));
        for (const QString &e : extensions)
            m_reserved.insert(key(folder, chosen + u'.' + e));
    };
    auto taken = [&](const QString &candidate) {
        if (m_reserved.contains(key(folder, candidate)))
            return true;
        for (const QString &e : extensions)
            if (m_reserved.contains(key(folder, candidate + u'.' + e)))
                return true;
        if (!alsoTaken || !alsoTaken(candidate))
            return false;
        // Found taken once, it is not asked about again: a run that writes many items of one
        // name into a folder that has them already looks at each existing file once.
        reserveName(candidate);
        return true;
    };
    QString chosen;
    for (int n = 0;; ++n) {
        const QString suffix = n == 0 ? QString() : QStringLiteral("-%1").arg(n);
        const qsizetype room = kMaxNameBytes - longestExtension - suffix.toUtf8().size();
        const QString candidate = HelperClass::truncatedUtf8(sane, room) + suffix;
        if (!taken(candidate)) {
            chosen = candidate;
            break;
        }
    }
    reserveName(chosen);
    return chosen;
}

int ExportDestination::openFolder(const QStringList &folder)
{
    int fd = ::dup(m_fd);
    if (fd < 0)
        return -1;
    for (const QString &component : folder) {
        const QByteArray name = QFile::encodeName(HelperClass::saneFilename(component));
        int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(fd, name.constData(), 0755) != 0 && errno != EEXIST) {
                const int e = errno;
                ::close(fd);
                errno = e;
                return -1;
            }
            next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int e = errno;
        ::close(fd);
        if (next < 0) {
            // A symbolic link where a folder should be gives ELOOP (or ENOTDIR): refused.
            errno = e;
            return -1;
        }
        fd = next;
    }
    return fd;
}

void ExportDestination::sweepLeftovers(int folderFd, const QStringList &folder)
{
    const QString folderKey = key(folder, QString());
    if (m_swept.contains(folderKey))
        return;
    m_swept.insert(folderKey);
    const int lockFd = lockFolder(folderFd, LOCK_EX);
    const auto unlock = qScopeGuard([lockFd] {
        if (lockFd >= 0)
            ::close(lockFd);
    });
    // A descriptor of its own for the listing, so that the folder's stays where it is.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    QList<QByteArray> leftovers;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (isTempFileName(name))
            leftovers.append(name);
    }
    ::closedir(dir);
    for (const QByteArray &name : leftovers)
        removeLeftover(folderFd, name, lockFd >= 0);
}

bool ExportDestination::makeFolder(const QStringList &folder, QString *error)
{
    const int fd = openFolder(folder);
    if (fd < 0) {
        if (error)
            *error = strerrorText(errno);
        return false;
    }
    ::close(fd);
    return true;
}

std::unique_ptr<ExportFile> ExportDestination::createFile(const QStringList &folder, const QString &fileName,
                                                          QString *error)
{
    const int folderFd = openFolder(folder);
    if (folderFd < 0) {
        if (error)
            *error = strerrorText(errno);
        return nullptr;
    }
    return startFile(folderFd, folder, HelperClass::saneFilename(fileName), true, error);
}

std::unique_ptr<ExportFile> ExportDestination::createNewFile(const QStringList &folder, const QString &name,
                                                             const QString &extension, QString *error)
{
    const int folderFd = openFolder(folder);
    if (folderFd < 0) {
        if (error)
            *error = strerrorText(errno);
        return nullptr;
    }
    // A name is taken when anything answers to it in the folder, a dangling link included. A
    // folder that cannot be searched ends the search at its first name with that error.
    int statError = 0;
    const QString base = pickName(folder, name, {extension}, [&](const QString &candidate) {
        if (statError != 0)
            return false;
        struct stat st;
        const QByteArray z = QFile::encodeName(candidate + u'.' + extension);
        if (::fstatat(folderFd, z.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
        if (errno != ENOENT)
            statError = errno;
        return false;
    });
    if (statError != 0) {
        ::close(folderFd);
        if (error)
            *error = strerrorText(statError);
        return nullptr;
    }
    return startFile(folderFd, folder, base + u'.' + extension, false, error);
}

std::unique_ptr<ExportFile> ExportDestination::startFile(int folderFd, const QStringList &folder,
                                                         const QString &fileName, bool replace,
                                                         QString *error)
{
    const QByteArray finalName = QFile::encodeName(fileName);
    sweepLeftovers(folderFd, folder);
    // Made and locked under the folder's shared lock: no sweep sees it unlocked while it lives.
    const int birthLock = lockFolder(folderFd, LOCK_SH);
    const auto born = qScopeGuard([birthLock] {
        if (birthLock >= 0)
            ::close(birthLock);
    });
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray tempName = tempFileName(QRandomGenerator::global()->generate64());
        const int fd = ::openat(folderFd, tempName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Locked while it is written, so that another export's sweep leaves it alone.
            ::flock(fd, LOCK_EX | LOCK_NB);
            return std::unique_ptr<ExportFile>(
                new ExportFile(folderFd, fd, tempName, finalName, pathOf(folder) + u'/' + fileName, replace));
        }
        if (errno != EEXIST)
            break;
    }
    const int e = errno;
    ::close(folderFd);
    if (error)
        *error = strerrorText(e);
    return nullptr;
}

// ---- one file ---------------------------------------------------------------------------------

ExportFile::ExportFile(int folderFd, int fd, const QByteArray &tempName, const QByteArray &finalName,
                       const QString &path, bool replace)
    : m_folderFd(folderFd), m_fd(fd), m_tempName(tempName), m_finalName(finalName), m_path(path),
      m_replace(replace)
{
}

ExportFile::~ExportFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlinkat(m_folderFd, m_tempName.constData(), 0);
    ::close(m_folderFd);
}

void ExportFile::fail(int error)
{
    if (m_error.isEmpty())
        m_error = strerrorText(error);
}

bool ExportFile::flush()
{
    iovec pieces[kMaxPieces];
    qsizetype first = 0;
    size_t skip = 0; // bytes of m_pending[first] already written
    while (first < m_pending.size() && m_error.isEmpty()) {
        int n = 0;
        for (qsizetype i = first; i < m_pending.size() && n < kMaxPieces; ++i, ++n) {
            const size_t offset = i == first ? skip : 0;
            pieces[n].iov_base = const_cast<char *>(m_pending[i].constData()) + offset;
            pieces[n].iov_len = size_t(m_pending[i].size()) - offset;
        }
        ssize_t written = ::writev(m_fd, pieces, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            fail(written < 0 ? errno : ENOSPC);
            break;
        }
        while (written > 0 && first < m_pending.size()) {
            const size_t left = size_t(m_pending[first].size()) - skip;
            if (size_t(written) >= left) {
                written -= ssize_t(left);
                ++first;
                skip = 0;
            } else {
                skip += size_t(written);
                written = 0;
            }
        }
    }
    m_pending.clear();
    m_pendingBytes = 0;
    return m_error.isEmpty();
}

bool ExportFile::write(const QByteArray &data)
{
    if (!m_error.isEmpty() || m_fd < 0)
        return false;
    if (data.isEmpty())
        return true;
    m_pending.append(data);
    m_pendingBytes += data.size();
    if (m_pendingBytes >= kFileBuffer || m_pending.size() >= kMaxPieces)
        return flush();
    return true;
}

bool ExportFile::renameNoReplace()
{
    if (::renameat2(m_folderFd, m_tempName.constData(), m_folderFd, m_finalName.constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that flag: a hard link is made only where no name is.
    if (::linkat(m_folderFd, m_tempName.constData(), m_folderFd, m_finalName.constData(), 0) == 0) {
        ::unlinkat(m_folderFd, m_tempName.constData(), 0);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return false;
    // Nor hard links (network and FUSE mounts): the contents copied into a file created only
    // where no name is.
    return copyNoReplace();
}

bool ExportFile::copyNoReplace()
{
    const int out = ::openat(m_folderFd, m_finalName.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
        return false;
    const int in = ::openat(m_folderFd, m_tempName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = in >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                if (put == 0)
                    errno = ENOSPC;
                ok = false;
            } else {
                done += put;
            }
        }
    }
    int error = ok ? 0 : errno;
    if (in >= 0)
        ::close(in);
    if (::close(out) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        // Only the file made here goes.
        ::unlinkat(m_folderFd, m_finalName.constData(), 0);
        errno = error;
        return false;
    }
    ::unlinkat(m_folderFd, m_tempName.constData(), 0);
    return true;
}

bool ExportFile::commit()
{
    if (m_committed)
        return true;
    bool ok = m_fd >= 0 && flush();
    // The lock on the temporary file stays until it has its final name (a second descriptor of
    // the same open file holds it), so that another export's sweep of leftovers never takes it.
    const int hold = m_fd >= 0 ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
    const auto release = qScopeGuard([hold] {
        if (hold >= 0)
            ::close(hold);
    });
    if (m_fd >= 0 && ::close(m_fd) != 0 && ok) {
        fail(errno);
        ok = false;
    }
    m_fd = -1;
    // rename replaces whatever has the final name, a symbolic link included, without following it.
    if (ok && m_replace &&
        ::renameat(m_folderFd, m_tempName.constData(), m_folderFd, m_finalName.constData()) != 0) {
        fail(errno);
        ok = false;
    }
    if (ok && !m_replace && !renameNoReplace()) {
        fail(errno);
        ok = false;
    }
    m_committed = ok;
    return ok;
}
