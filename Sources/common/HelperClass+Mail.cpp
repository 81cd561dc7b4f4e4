// HelperClass+Mail.cpp: the mail programs that compose new messages, replies and forwards.
#include "HelperClass.h"

#include "Alerts.h"
#include "DispatchQueue.h"
#include "LocalizedStrings.h"
#include "UserDefaults.h"

#include <mutex>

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

QString HelperClass::mailAppNameFor(int64_t value)
{
    switch (value) {
    case 2: return platform::localizedString(QStringLiteral("Evolution"));
    case 3: return platform::localizedString(QStringLiteral("Thunderbird"));
    default: return platform::localizedString(QStringLiteral("Default Mail Program"));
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
    const platform::MailDraft draft{subject, content, to, cc, bcc, attachments};
    const platform::MailComposer::Result result =
        platform::MailComposer::compose(mailProgramFor(mailApplication()), draft);
    if (!result.ok)
        alertMailApplFailed(result.error);
    return result.ok;
}
