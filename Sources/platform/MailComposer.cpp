// MailComposer.cpp: argument vectors for the mail programs and starting them. See the header.
#include "MailComposer.h"

#include "LocalizedStrings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform
{

namespace
{

// Control characters (line ends among them) become blanks: the text stays one line.
QString oneLine(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return out;
}

// Every line end as "\n".
QString unixLineEnds(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

QString encoded(const QString &text, const QByteArray &keep = QByteArray())
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(keep));
}

// The addresses of the recipients that have one, each one line, in order.
QStringList addressesOf(const QList<MailRecipient> &recipients)
{
    QStringList out;
    for (const MailRecipient &r : recipients) {
        const QString address = oneLine(r.address).trimmed();
        if (!address.isEmpty())
            out.append(address);
    }
    return out;
}

QString encodedAddressList(const QList<MailRecipient> &recipients)
{
    QStringList out;
    for (const QString &address : addressesOf(recipients))
        out.append(encoded(address, "@"));
    return out.join(u',');
}

// `text` as an RFC 5322 quoted string.
QString quoted(QString text)
{
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'"', QStringLiteral("\\\""));
    return u'"' + text + u'"';
}

// True when `text` may stand in an address unquoted: atoms of letters, digits, non-ASCII and
// !#$%&'*+-/=?^_`{|}~ joined by single dots.
bool isDotAtom(const QString &text)
{
    static const QString atext = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    if (text.isEmpty() || text.startsWith(u'.') || text.endsWith(u'.') || text.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : text)
        if (!(c.unicode() > 0x7f || c.isLetterOrNumber() || c == u'.' || atext.contains(c)))
            return false;
    return true;
}

// The address as an addr-spec that a mailbox-list parser reads as one address: the part before
// the last "@" quoted when it is not a dot-atom; an address whose domain is no dot-atom is quoted
// whole.
QString addrSpec(const QString &address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    const QString domain = at < 0 ? QString() : address.mid(at + 1);
    if (at <= 0 || !isDotAtom(domain))
        return isDotAtom(address) ? address : quoted(address);
    const QString local = address.left(at);
    return (isDotAtom(local) ? local : quoted(local)) + u'@' + domain;
}

// The recipients as an RFC 5322 mailbox list: "\"Name\" <address>", or "<address>" without a name.
QString mailboxList(const QList<MailRecipient> &recipients)
{
    QStringList out;
    for (const MailRecipient &r : recipients) {
        const QString address = oneLine(r.address).trimmed();
        if (address.isEmpty())
            continue;
        const QString name = oneLine(r.name).trimmed();
        const QString angle = u'<' + addrSpec(address) + u'>';
        out.append(name.isEmpty() ? angle : quoted(name) + u' ' + angle);
    }
    return out.join(QStringLiteral(", "));
}

QStringList absolutePaths(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        if (!p.isEmpty())
            out.append(QFileInfo(p).absoluteFilePath());
    return out;
}

// "file://" and the path, every byte but the unreserved ones and "/" percent-encoded.
QString fileUrl(const QString &absolutePath)
{
    return QStringLiteral("file://") +
           QString::fromLatin1(QFile::encodeName(absolutePath).toPercentEncoding("/"));
}

QString thunderbirdList(const MailDraft &draft)
{
    QStringList fields;
    const auto add = [&fields](const char *name, const QString &value) {
        if (!value.isEmpty())
            fields.append(QLatin1String(name) + u'=' + encoded(value));
    };
    add("to", mailboxList(draft.to));
    add("cc", mailboxList(draft.cc));
    add("bcc", mailboxList(draft.bcc));
    add("subject", oneLine(draft.subject));
    add("body", unixLineEnds(draft.body));
    QStringList urls;
    for (const QString &path : absolutePaths(draft.attachments))
        urls.append(fileUrl(path));
    add("attachment", urls.join(u','));
    return fields.join(u',');
}

// What went wrong, for the user, when a program ended with `status` (as waitpid gives it); empty
// for an exit with status 0.
QString failureOf(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return QString();
    if (WIFEXITED(status))
        return platform::format(localizedString(QStringLiteral("it ended with status %i")),
                                {WEXITSTATUS(status)});
    return platform::format(localizedString(QStringLiteral("it was stopped by signal %i")),
                            {WTERMSIG(status)});
}

// Waits, on a thread of its own, for the program taken as started to end (so that it never stays
// a zombie); an exit with a status other than 0 before `reportUntil` goes to `laterFailure`. A
// later end is not reported: the program started by the hand-over is often the mail program the
// user goes on using, and its end hours later says nothing of the message. Nor is an end by a
// signal: a program that ran that long was closed from outside (the session ending, the user).
void watchLater(pid_t pid, std::chrono::steady_clock::time_point reportUntil,
                std::function<void(const QString &)> laterFailure)
{
    std::thread([pid, reportUntil, laterFailure = std::move(laterFailure)] {
        int status = 0;
        pid_t done;
        while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (done == pid && WIFEXITED(status) && WEXITSTATUS(status) != 0 && laterFailure &&
            std::chrono::steady_clock::now() < reportUntil)
            laterFailure(failureOf(status));
    }).detach();
}

QString notStarted(int error)
{
    return platform::format(localizedString(QStringLiteral("it could not be started (%@)")),
                            {QString::fromLocal8Bit(strerror(error))});
}

} // namespace

QString MailComposer::executableName(Program program)
{
    switch (program) {
    case Program::Evolution:
        return QStringLiteral("evolution");
    case Program::Thunderbird:
        return QStringLiteral("thunderbird");
    case Program::XdgEmail:
        break;
    }
    return QStringLiteral("xdg-email");
}

QString MailComposer::mailtoUrl(const MailDraft &draft, bool withAttachments)
{
    QString url = QStringLiteral("mailto:") + encodedAddressList(draft.to);
    QStringList fields;
    const QString subject = oneLine(draft.subject);
    if (!subject.isEmpty())
        fields.append(QStringLiteral("subject=") + encoded(subject));
    const QString cc = encodedAddressList(draft.cc);
    if (!cc.isEmpty())
        fields.append(QStringLiteral("cc=") + cc);
    const QString bcc = encodedAddressList(draft.bcc);
    if (!bcc.isEmpty())
        fields.append(QStringLiteral("bcc=") + bcc);
    if (!draft.body.isEmpty()) {
        QString body = unixLineEnds(draft.body);
        body.replace(u'\n', QStringLiteral("\r\n"));
        fields.append(QStringLiteral("body=") + encoded(body));
    }
    if (withAttachments)
        for (const QString &path : absolutePaths(draft.attachments))
            fields.append(QStringLiteral("attach=") + encoded(fileUrl(path)));
    if (!fields.isEmpty())
        url += u'?' + fields.join(u'&');
    return url;
}

QStringList MailComposer::arguments(Program program, const MailDraft &draft)
{
    switch (program) {
    case Program::Evolution:
        return {mailtoUrl(draft, true)};
    case Program::Thunderbird: {
        const QString list = thunderbirdList(draft);
        return list.isEmpty() ? QStringList{QStringLiteral("-compose")}
                              : QStringList{QStringLiteral("-compose"), list};
    }
    case Program::XdgEmail:
        break;
    }
    QStringList args{QStringLiteral("--utf8")};
    for (const QString &path : absolutePaths(draft.attachments))
        args << QStringLiteral("--attach") << path;
    args << mailtoUrl(draft, false);
    return args;
}

QString MailComposer::executablePath(Program program)
{
    return QStandardPaths::findExecutable(executableName(program));
}

bool MailComposer::isRunning(Program program)
{
    if (program == Program::XdgEmail)
        return false;
    const QByteArray name = executableName(program).toLatin1().left(15); // the kernel keeps 15 bytes
    const uid_t me = getuid();
    const pid_t self = getpid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        const int n = pid.toInt(&numeric);
        if (!numeric || n == self)
            continue;
        const QByteArray dir = "/proc/" + pid.toLatin1();
        struct stat st;
        if (stat(dir.constData(), &st) != 0 || st.st_uid != me)
            continue;
        // "pid (name) state ...": the name may hold blanks and parentheses, the state follows the
        // last ")". A zombie has ended and only waits to be reaped.
        QFile statFile(QString::fromLatin1(dir + "/stat"));
        if (!statFile.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = statFile.read(512);
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open || close + 2 >= line.size())
            continue;
        const char state = line.at(close + 2);
        if (line.mid(open + 1, close - open - 1) == name && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

MailComposer::Result MailComposer::compose(Program program, const MailDraft &draft, int startedAfterMs,
                                           std::function<void(const QString &)> laterFailure)
{
    const QString path = executablePath(program);
    if (path.isEmpty())
        return {false, localizedString(QStringLiteral("it is not on the PATH"))};

    const QByteArray file = QFile::encodeName(path);
    std::vector<QByteArray> args{file};
    for (const QString &a : arguments(program, draft))
        args.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The program gets no descriptor of ours beyond the standard three, default signal handling
    // and no blocked signals, whatever the calling thread had.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, file.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return {false, notStarted(rc)};

    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::milliseconds(std::max(0, startedAfterMs));
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) // someone else reaped it: it did start, nothing more is known
            return {true, QString()};
        if (done == pid) {
            const QString failure = failureOf(status);
            return {failure.isEmpty(), failure};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Still running without a fault: started. xdg-email runs some mail programs in its
            // foreground until they end, and a mail program stays.
            watchLater(pid, started + std::chrono::milliseconds(kLaterFailureMs), std::move(laterFailure));
            return {true, QString()};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace platform
