// HelperClass+Folders.cpp: the application's folders under the XDG data folder, temporary message
// folders, collision-free file names and bookmarks. The attachments folder, which may ask the user
// with a folder panel, is in HelperClass+Panels.cpp.
//
// Names handed to the name helpers often come from PST files (attachment names, subjects), so
// every name is first made one safe path component (saneFilename) and every file is created
// exclusively, without execute permission. Checks that a path lies inside one of our folders
// compare canonical paths (realpath), never string prefixes, so ".." and symbolic links cannot
// lead a removal outside.
#include "HelperClass.h"

#include "Bookmark.h"

#include "pst_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The longest file name most Linux file systems take, in bytes.
constexpr qsizetype kMaxNameBytes = NAME_MAX;
// Candidates tried by the unique-name helpers before they give up.
constexpr int kMaxUniqueTries = 100000;

// The canonical form of an existing path (symbolic links, "." and ".." resolved), or an empty
// string when it does not exist or cannot be resolved.
QString canonical(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.contains('\0'))
        return {};
    char *zReal = realpath(encoded.constData(), nullptr);
    if (!zReal)
        return {};
    const QString out = QFile::decodeName(zReal);
    free(zReal);
    return out;
}

// Splits a sane name into its stem and extension, as "report.pdf" -> ("report", "pdf"). A name
// whose only point is its first character (".profile") has no extension.
void splitExtension(const QString &name, QString *stem, QString *extension)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) {
        *stem = name;
        extension->clear();
        return;
    }
    *stem = name.left(dot);
    *extension = name.mid(dot + 1);
}

// `stem` + `suffix` as one name of at most kMaxNameBytes bytes: the stem gives way first, then
// the suffix.
QString fitName(const QString &stem, const QString &suffix)
{
    const qsizetype suffixBytes = suffix.toUtf8().size();
    if (suffixBytes >= kMaxNameBytes)
        return HelperClass::truncatedUtf8(suffix, kMaxNameBytes);
    return HelperClass::truncatedUtf8(stem, kMaxNameBytes - suffixBytes) + suffix;
}

// True when anything (a dangling symbolic link included) has this path.
bool itemExists(const QString &path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The subfolder `name` of the application folder, created with its parents; empty on failure.
QUrl appSubfolder(const QString &name)
{
    const QUrl base = HelperClass::appSupportDirectory();
    if (base.isEmpty())
        return {};
    const QString path = base.toLocalFile() + u'/' + name;
    if (!QDir().mkpath(path))
        return {};
    return QUrl::fromLocalFile(path);
}

// True when `path` lies, after resolving, directly in `folder` (a folder URL) and its name ends
// with `ending`.
bool isOwnFileIn(const QString &path, const QUrl &folder, const QString &ending)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty() || name == u"." || name == u".." || !name.endsWith(ending))
        return false;
    const QString parent = canonical(info.path());
    const QString own = canonical(folder.toLocalFile());
    return !parent.isEmpty() && parent == own;
}

} // namespace

// ---- Folders -----------------------------------------------------------------------------------

QUrl HelperClass::appSupportDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    return QUrl::fromLocalFile(data + u'/' + QString::fromUtf8(pst_bundle_identifier()));
}

QUrl HelperClass::indexDataDirectory()
{
    return appSubfolder(QStringLiteral("IndexData"));
}

QUrl HelperClass::exchangeMapsDirectory()
{
    return appSubfolder(QStringLiteral("ExchangeMaps"));
}

QUrl HelperClass::workDirectory()
{
    return appSubfolder(QStringLiteral("Work"));
}

QUrl HelperClass::tempAttachmentsFolder()
{
    return appSubfolder(QStringLiteral("TmpAttachments"));
}

QUrl HelperClass::contactsDirectory()
{
    return appSubfolder(QStringLiteral("Contacts"));
}

QUrl HelperClass::calendarsDirectory()
{
    return appSubfolder(QStringLiteral("Calendars"));
}

QUrl HelperClass::downloadsDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty())
        return {};
    return QUrl::fromLocalFile(path);
}

// ---- Temporary message folders -----------------------------------------------------------------

QString HelperClass::createTempMsgDir()
{
    const QUrl work = workDirectory();
    if (work.isEmpty())
        return {};
    QByteArray templ = QFile::encodeName(work.toLocalFile() + QStringLiteral("/msg.XXXXXX"));
    if (!mkdtemp(templ.data())) // mode 0700
        return {};
    return QFile::decodeName(templ);
}

// Removes `path` with all it holds when its canonical path lies directly in `folder` under a
// name beginning with `prefix`.
static bool removeOwnItem(const QUrl &folder, const QString &path, const QString &prefix)
{
    if (folder.isEmpty())
        return false;
    const QString own = canonical(folder.toLocalFile());
    const QString target = canonical(path);
    if (own.isEmpty() || target.isEmpty() || !target.startsWith(own + u'/' + prefix) ||
        target.indexOf(u'/', own.size() + 1) >= 0)
        return false;
    // removeRecursively deletes symbolic links inside without following them.
    QFileInfo info(target);
    if (info.isDir())
        return QDir(target).removeRecursively();
    return QFile::remove(target);
}

bool HelperClass::removeTempMsgDir(const QString &path)
{
    return removeOwnItem(workDirectory(), path, QStringLiteral("msg."));
}

QString HelperClass::createTempAttachmentsDir()
{
    const QUrl folder = tempAttachmentsFolder();
    if (folder.isEmpty())
        return {};
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const qint64 hundredths = reference.msecsTo(QDateTime::currentDateTimeUtc()) / 10;
    QByteArray templ =
        QFile::encodeName(folder.toLocalFile() + QStringLiteral("/atts-%1-XXXXXX").arg(hundredths));
    if (!mkdtemp(templ.data())) // mode 0700
        return {};
    return QFile::decodeName(templ);
}

bool HelperClass::removeTempAttachmentsDir(const QString &path)
{
    return removeOwnItem(tempAttachmentsFolder(), path, QStringLiteral("atts-"));
}

// ---- Files and names ---------------------------------------------------------------------------

QString HelperClass::createFolderAtPath(const QString &path)
{
    if (path.isNull())
        return {};
    if (QDir().mkpath(path))
        return {};
    return QStringLiteral("The folder \u201c%1\u201d could not be created.").arg(path);
}

bool HelperClass::saveData(const QByteArray &data, const QString &inFolder, const QString &withName,
                           const QString &extension, QString *savedPath)
{
    if (inFolder.isEmpty() || !createFolderAtPath(inFolder).isEmpty())
        return false;
    QString name = withName;
    if (!extension.isEmpty())
        name += u'.' + extension;
    const QUrl folder = QUrl::fromLocalFile(inFolder);
    // Another writer may take the chosen name between the check and the creation: try the next.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QUrl target = uniqueIndexNameBasedOn(name, folder);
        if (target.isEmpty())
            return false;
        const QByteArray zPath = QFile::encodeName(target.toLocalFile());
        const int fd = open(zPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const char *p = data.constData();
        qsizetype left = data.size();
        bool ok = true;
        while (left > 0) {
            const ssize_t n = write(fd, p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            p += n;
            left -= n;
        }
        if (close(fd) != 0)
            ok = false;
        if (!ok)
            unlink(zPath.constData());
        else if (savedPath)
            *savedPath = target.toLocalFile();
        return ok;
    }
    return false;
}

QUrl HelperClass::uniqueIndexNameBasedOn(const QString &name, const QUrl &atURL)
{
    if (name.isNull() || !atURL.isLocalFile() || atURL.toLocalFile().isEmpty())
        return {};
    const QString folder = atURL.toLocalFile();
    const QString sane = saneFilename(name);
    if (!itemExists(folder + u'/' + sane))
        return QUrl::fromLocalFile(folder + u'/' + sane);
    QString stem, extension;
    splitExtension(sane, &stem, &extension);
    for (int i = 1; i <= kMaxUniqueTries; ++i) {
        const QString suffix = extension.isEmpty() ? QStringLiteral("-%1").arg(i)
                                                   : QStringLiteral("-%1.%2").arg(i).arg(extension);
        const QString candidate = fitName(stem, suffix);
        if (!itemExists(folder + u'/' + candidate))
            return QUrl::fromLocalFile(folder + u'/' + candidate);
    }
    return {};
}

QString HelperClass::nonExistingFile(const QString &name, const QString &inPath)
{
    if (name.isNull() || inPath.isEmpty())
        return {};
    const QString sane = saneFilename(name);
    if (!itemExists(inPath + u'/' + sane))
        return sane;
    QString stem, extension;
    splitExtension(sane, &stem, &extension);
    for (int i = 1; i <= kMaxUniqueTries; ++i) {
        // The extension is appended also when empty: "notes" gives "notes-1.".
        const QString candidate = fitName(stem, QStringLiteral("-%1.%2").arg(i).arg(extension));
        if (!itemExists(inPath + u'/' + candidate))
            return candidate;
    }
    return {};
}

QString HelperClass::truncatedUtf8(const QString &text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QString out;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n =
            (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const qsizetype b = text.mid(i, n).toUtf8().size();
        if (bytes + b > maxBytes)
            break;
        out += text.mid(i, n);
        bytes += b;
        i += n;
    }
    return out;
}

QString HelperClass::saneFilename(const QString &name)
{
    if (name.isNull())
        return {};
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'~' || u == u'*' || u == u'?' || u < 0x20 || u == 0x7f)
            out += u'_';
        else
            out += c;
    }
    out = HelperClass::truncatedUtf8(out, kMaxNameBytes);
    if (out.isEmpty() || out == u"." || out == u"..")
        return QStringLiteral("_");
    return out;
}

QDateTime HelperClass::modificationDateForFilePath(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

bool HelperClass::makeSureFileIsMap(const QString &path)
{
    return isOwnFileIn(path, exchangeMapsDirectory(), QStringLiteral("map"));
}

bool HelperClass::makeSureFileIsIndex(const QString &path)
{
    return isOwnFileIn(path, indexDataDirectory(), QStringLiteral("sk"));
}

// ---- Bookmarks ---------------------------------------------------------------------------------

QByteArray HelperClass::bookmarkFromURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    return platform::Bookmark::create(url.toLocalFile(), platform::Bookmark::Kind::ReadOnly);
}

QByteArray HelperClass::bookmarkReadWriteFromURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    return platform::Bookmark::create(url.toLocalFile(), platform::Bookmark::Kind::ReadWrite);
}

QUrl HelperClass::urlFromBookmark(const QByteArray &data)
{
    const auto r = platform::Bookmark::resolve(data, platform::Bookmark::Kind::ReadOnly);
    return r ? QUrl::fromLocalFile(r->path) : QUrl();
}

QUrl HelperClass::urlFromReadWriteBookmark(const QByteArray &data)
{
    const auto r = platform::Bookmark::resolve(data, platform::Bookmark::Kind::ReadWrite);
    return r ? QUrl::fromLocalFile(r->path) : QUrl();
}

QByteArray HelperClass::readOnlyBookmarkFromReadWriteBookmark(const QByteArray &)
{
    return {};
}
