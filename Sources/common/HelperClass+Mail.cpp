// HelperClass+Mail.cpp: the mail programs that compose new messages, replies and forwards.
#include "HelperClass.h"

#include "Alerts.h"
#include "DispatchQueue.h"
#include "LocalizedStrings.h"
#include "MainThread.h"
#include "UserDefaults.h"

#include <QFile>

#include <QCoreApplication>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>

#include <mutex>

#include <sys/inotify.h>
#include <unistd.h>

namespace
{

const QString kKeyMailProgram = QStringLiteral("PSTK General Mail Program");

std::mutex gHookMutex;
std::function<void(bool)> gLaunchingWindowHook; // guarded by gHookMutex

void showLaunchingWindow(bool shown)
{
    std::function<void(bool)> hook;
    {
        std::lock_guard<std::mutex> lock(gHookMutex);
        hook = gLaunchingWindowHook;
    }
    if (hook)
        hook(shown);
}

// Removes a temporary message folder once its file has been read (an inotify watch on the file
// for "closed without writing"). Lives on the GUI thread, owned by the application object.
class ReadWatch : public QObject
{
public:
    ReadWatch(int fd, QString folder)
        : QObject(QCoreApplication::instance()), m_fd(fd), m_folder(std::move(folder))
    {
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n < 0)
                return; // EAGAIN: nothing yet
            bool done = false;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & (IN_CLOSE_NOWRITE | IN_IGNORED | IN_DELETE_SELF))
                    done = true;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
            if (!done)
                return;
            notifier->setEnabled(false);
            HelperClass::removeTempMsgDir(m_folder);
            deleteLater();
        });
    }
    ~ReadWatch() override { close(m_fd); }

private:
    const int m_fd;
    const QString m_folder;
};

// The alert "Mail application not available", naming the chosen program and `reason` (what went
// wrong). Any thread.
void alertMailApplFailed(const QString &reason)
{
    platform::Alert alert;
    alert.style = platform::Alert::Informational;
    alert.message = platform::localizedString(QStringLiteral("Mail application not available"));
    alert.informativeText =
        platform::format(platform::localizedString(QStringLiteral("%@ could not compose the message: %@.")),
                         {HelperClass::mailAppName(), reason});
    alert.buttons = {platform::localizedString(QStringLiteral("OK"))};
    platform::Alerts::run(alert);
}

} // namespace

int HelperClass::watchForRead(const QString &file)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return -1;
    if (inotify_add_watch(fd, QFile::encodeName(file).constData(), IN_CLOSE_NOWRITE | IN_DELETE_SELF) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void HelperClass::removeTempMsgDirOnceRead(int watch, const QString &folder)
{
    if (watch < 0)
        return;
    if (!executeOnMainThreadAsync([watch, folder] { new ReadWatch(watch, folder); }))
        close(watch); // quitting: the next launch purges the folder
}

QString HelperClass::mailAppNameFor(int64_t value)
{
    switch (value) {
    case 2:
        return platform::localizedString(QStringLiteral("Evolution"));
    case 3:
        return platform::localizedString(QStringLiteral("Thunderbird"));
    default:
        return platform::localizedString(QStringLiteral("Default Mail Program"));
    }
}

QString HelperClass::mailAppIdentifierFor(int64_t value)
{
    return platform::MailComposer::executableName(mailProgramFor(value));
}

platform::MailComposer::Program HelperClass::mailProgramFor(int64_t value)
{
    switch (value) {
    case 2:
        return platform::MailComposer::Program::Evolution;
    case 3:
        return platform::MailComposer::Program::Thunderbird;
    default:
        return platform::MailComposer::Program::XdgEmail;
    }
}

int64_t HelperClass::mailApplication()
{
    return platform::UserDefaults::standard().integerForKey(kKeyMailProgram);
}

QString HelperClass::mailAppIdentifier()
{
    return mailAppIdentifierFor(mailApplication());
}

QString HelperClass::mailAppName()
{
    return mailAppNameFor(mailApplication());
}

bool HelperClass::isForMailApplicationInstalled()
{
    return !platform::MailComposer::executablePath(mailProgramFor(mailApplication())).isEmpty();
}

bool HelperClass::isMailAppRunning()
{
    return platform::MailComposer::isRunning(mailProgramFor(mailApplication()));
}

bool HelperClass::isRemindersAppRunning()
{
    return false;
}

bool HelperClass::isiCalAppRunning()
{
    return false;
}

bool HelperClass::app_iCalRunningContinue()
{
    return false;
}

bool HelperClass::showMessageIfMailAppNotInstalled()
{
    if (isForMailApplicationInstalled())
        return false;
    // "Default Mail Program" names no program one could install: the executable is named too.
    QString name = mailAppName();
    const QString executable = mailAppIdentifier();
    if (name.compare(executable, Qt::CaseInsensitive) != 0)
        name += QStringLiteral(" (%1)").arg(executable);
    platform::Alert alert;
    alert.style = platform::Alert::Critical;
    alert.message = platform::format(platform::localizedString(QStringLiteral("%@ Not Installed")), {name});
    alert.informativeText = platform::format(
        platform::localizedString(QStringLiteral(
            "Please either installed %@, or select a different program from the Preferences window.")),
        {name});
    alert.buttons = {platform::localizedString(QStringLiteral("OK"))};
    platform::Alerts::run(alert);
    return true;
}

void HelperClass::setLaunchingMailAppWindowHook(std::function<void(bool)> hook)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    gLaunchingWindowHook = std::move(hook);
}

bool HelperClass::composeWithMailApp(std::function<bool()> work, std::function<void(bool)> finished)
{
    if (showMessageIfMailAppNotInstalled())
        return false;
    if (isMailAppRunning()) {
        const bool ok = work();
        if (finished)
            finished(ok);
        return true;
    }
    showLaunchingWindow(true);
    platform::DispatchQueue::global().async([work = std::move(work), finished = std::move(finished)] {
        const bool ok = work();
        executeOnMainThreadAsync([finished, ok] {
            showLaunchingWindow(false);
            if (finished)
                finished(ok);
        });
    });
    return true;
}

void HelperClass::openNewEmailWindow()
{
    composeWithMailApp([] { return composeNewMessage(); });
}

bool HelperClass::composeNewMessage()
{
    return composeMessageWithSubject(QString(), QString(), {}, {}, {}, {});
}

bool HelperClass::composeMessageWithSubject(const QString &subject, const QString &content,
                                            const QList<platform::MailRecipient> &to,
                                            const QList<platform::MailRecipient> &cc,
                                            const QList<platform::MailRecipient> &bcc,
                                            const QStringList &attachments)
{
    // Each address once, in its first place (To before Cc before Bcc), whatever its case: a
    // sender who also got the message is one recipient of the reply to all.
    QSet<QString> seen;
    const auto once = [&seen](const QList<platform::MailRecipient> &list) {
        QList<platform::MailRecipient> out;
        for (const platform::MailRecipient &r : list) {
            const QString key = r.address.trimmed().toCaseFolded();
            if (key.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            out.append(r);
        }
        return out;
    };
    const platform::MailDraft draft{subject, content, once(to), once(cc), once(bcc), attachments};
    const platform::MailComposer::Program program = mailProgramFor(mailApplication());
    // On the GUI thread this hands the message to a mail program that runs already, which ends at
    // once: it is not waited for (composeWithMailApp starts every other on a worker).
    const int startedAfterMs =
        platform::MainThread::isMainThread() && program != platform::MailComposer::Program::XdgEmail
            ? 0
            : platform::MailComposer::kStartedAfterMs;
    const platform::MailComposer::Result result =
        platform::MailComposer::compose(program, draft, startedAfterMs, [](const QString &error) {
            // Taken as started, then failed: told as any failure, once the window is gone.
            executeOnMainThreadAsync([error] { alertMailApplFailed(error); });
        });
    if (!result.ok)
        alertMailApplFailed(result.error);
    return result.ok;
}
