// CalendarStore.cpp: local calendars and reminder lists as vdir folders. See CalendarStore.h.
#include "CalendarStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

// Keeps each calendar as a subfolder of the root, with small metadata files for title, components
// and color beside one file per item. readCalendar() checks and loads such a folder, and listing,
// lookup, creation and saving all go through it. Nothing is cached, so each call sees the disk as
// it is. Files are written by writeNewFile(), which refuses an existing name, so saving a UID a
// second time in the same calendar fails and leaves the first item in place.
const QString kDisplayName = QStringLiteral("displayname");
const QString kComponents = QStringLiteral("components");
const QString kColor = QStringLiteral("color");

bool isColor(const QString &text)
{
    // \z matches only at the very end, where $ would also accept a trailing line break. "#1a2B3c"
    // passes, "#FFF" does not.
    static const QRegularExpression hex(QStringLiteral("\\A#[0-9A-Fa-f]{6}\\z"));
    return hex.match(text).hasMatch();
}

// A small metadata file's first line; null when it cannot be read.
QString readLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The cap bounds what a huge file can cost. Trimming also drops the "\r" of a Windows line
    // end: "Home\r\nx" gives "Home".
    const QByteArray bytes = f.read(4096);
    return QString::fromUtf8(bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n')))
        .trimmed();
}

// Writes `bytes` to a new file `path` (O_EXCL, O_NOFOLLOW, mode 0644); on failure nothing stays.
bool writeNewFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write() may take only part of the data: if 6 of 10 bytes go out, the next round starts
        // at offset 6 with 4 left. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop might never end. The error text is made before
        // close() and unlink(), which may change errno.
        if (n <= 0) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            ::unlink(native.constData());
            return false;
        }
        done += n;
    }
    // Some file systems report a failed write only at close, so success is claimed only after it.
    if (::close(fd) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(native.constData());
        return false;
    }
    return true;
}

} // namespace

CalendarStore::CalendarStore(const QString &rootFolder) : m_root(QDir::cleanPath(rootFolder)) {}

std::optional<CalendarStoreCalendar> CalendarStore::readCalendar(const QString &identifier) const
{
    // The identifier must be one visible path component: "..", ".x" and "a/b" are refused before
    // any path is built from them.
    if (identifier.isEmpty() || identifier.startsWith(u'.') || identifier.contains(u'/'))
        return std::nullopt;
    const QString path = m_root + u'/' + identifier;
    const QFileInfo info(path);
    // isDir() follows symbolic links, so a link to a folder needs its own test to be refused.
    if (!info.isDir() || info.isSymLink())
        return std::nullopt;
    CalendarStoreCalendar c;
    c.identifier = identifier;
    c.path = info.absoluteFilePath();
    const QString title = readLine(path + u'/' + kDisplayName);
    c.title = title.isEmpty() ? identifier : title;
    const QString color = readLine(path + u'/' + kColor);
    // "#ff8800cc" is cut to "#ff8800" and stored as "#FF8800"; text that is no color leaves the
    // field at its default.
    if (isColor(color.left(7)))
        c.color = color.left(7).toUpper(); // vdirsyncer may add an alpha part
    const QString components = readLine(path + u'/' + kComponents);
    // Without a readable components file the kind is unknown, so the calendar is offered for both.
    // A file with text naming neither component puts it in neither list.
    if (components.isNull()) {
        c.holdsEvents = c.holdsReminders = true;
    } else {
        c.holdsEvents = components.contains(QStringLiteral("VEVENT"));
        c.holdsReminders = components.contains(QStringLiteral("VTODO"));
    }
    return c;
}

QList<CalendarStoreCalendar> CalendarStore::calendars(Kind kind) const
{
    QList<CalendarStoreCalendar> out;
    const QStringList names = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const std::optional<CalendarStoreCalendar> c = readCalendar(name);
        if (c && (kind == Kind::Events ? c->holdsEvents : c->holdsReminders))
            out.append(*c);
    }
    // The names arrive sorted and the sort is stable, so calendars with equal titles stay in
    // folder name order.
    std::stable_sort(out.begin(), out.end(),
                     [](const CalendarStoreCalendar &a, const CalendarStoreCalendar &b) {
                         return QString::compare(a.title, b.title, Qt::CaseInsensitive) < 0;
                     });
    return out;
}

std::optional<CalendarStoreCalendar> CalendarStore::calendarWithIdentifier(const QString &identifier) const
{
    return readCalendar(identifier);
}

std::optional<CalendarStoreCalendar> CalendarStore::createCalendar(const QString &title, Kind kind,
                                                                   QString *error, const QString &color)
{
    if (!QDir().mkpath(m_root)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(m_root);
        return std::nullopt;
    }
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = m_root + u'/' + identifier;
    // mkdir() fails if the folder exists, so the cleanup further down can only remove a folder
    // made by this call.
    if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    // One line: a title never carries a line break into the file.
    QString line = title;
    // readLine() returns only the first line, so a break would cut the title: "Work\nTeam" is
    // stored as "Work Team".
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    const QByteArray components =
        kind == Kind::Events ? QByteArrayLiteral("VEVENT\n") : QByteArrayLiteral("VTODO\n");
    // The chain stops at the first failure, whose reason is already in *error. A color that
    // isColor() rejects is left out without failing the call.
    if (!writeNewFile(path + u'/' + kDisplayName, line.toUtf8() + '\n', error) ||
        !writeNewFile(path + u'/' + kComponents, components, error) ||
        (isColor(color) && !writeNewFile(path + u'/' + kColor, color.toUpper().toLatin1() + '\n', error))) {
        QDir(path).removeRecursively();
        return std::nullopt;
    }
    // Reading back gives the caller what a later listing would show, such as the identifier as
    // title when the given one was blank.
    return readCalendar(identifier);
}

QString CalendarStore::fileNameForUid(const QString &uid)
{
    // Up to 200 plain characters, not starting with a dot, serve as the name. Other UIDs,
    // including an empty one, are hashed to 64 hex digits; the same UID thus maps to the same
    // file, which lets saveItem() detect a repeat.
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9_@-][A-Za-z0-9_.@-]{0,199}\\z"));
    if (plain.match(uid).hasMatch())
        return uid + QStringLiteral(".ics");
    return QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".ics");
}

bool CalendarStore::saveItem(const CalendarStoreCalendar &calendar, const QString &uid,
                             const QByteArray &icalendar, QString *error) const
{
    // Only a folder directly inside this store.
    const std::optional<CalendarStoreCalendar> c = readCalendar(calendar.identifier);
    // canonicalFilePath() is empty when the root does not exist. The calendar's canonical parent
    // must equal the root: for root "/cal", "/cal/X" passes. The path comes from the fresh read,
    // not from the caller's `calendar.path`.
    const QString root = QFileInfo(m_root).canonicalFilePath();
    if (!c || root.isEmpty() || QFileInfo(QFileInfo(c->path).canonicalFilePath()).path() != root) {
        if (error)
            *error = QStringLiteral("no such calendar: %1").arg(calendar.title);
        return false;
    }
    return writeNewFile(c->path + u'/' + fileNameForUid(uid), icalendar, error);
}

} // namespace platform
