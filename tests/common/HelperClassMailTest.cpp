// Tests of composing in the mail programs. The three programs are replaced by recording scripts,
// the only programs on the PATH, that write their argument vectors to a file (RecordingPrograms.h):
// nothing real is started. Alerts go to a recording sink.
#include "HelperClass.h"

#include "Alerts.h"
#include "RecordingPrograms.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using platform::MailRecipient;

namespace
{

// The tests store a number under this key to choose the program: 1 is xdg-email, 2 evolution and 3
// thunderbird.
const QString kKeyMailProgram = QStringLiteral("PSTK General Mail Program");

// The user defaults of this test program.
class MailEnvironment : public ::testing::Environment
{
public:
    // googletest sets up its environments before the first test, so the variable is in place by
    // the time a test body asks for the standard defaults. The last argument, 1, replaces a value
    // inherited from the caller's shell.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        setenv("PSTSTRELL_DEFAULTS", QFile::encodeName(m_dir.filePath("defaults.plist")).constData(), 1);
    }

private:
    // The directory lives as long as this environment object, so the defaults file stays available
    // while the tests run.
    QTemporaryDir m_dir;
};
// The initializer does the work: it registers the environment during static initialization, and
// googletest then owns the object. The variable itself is not read, hence maybe_unused.
[[maybe_unused]] ::testing::Environment *const gMailEnvironment =
    ::testing::AddGlobalTestEnvironment(new MailEnvironment);

using recording::installScript;
using recording::recordedArguments;
using recording::removeScripts;

void chooseProgram(int64_t value)
{
    platform::UserDefaults::standard().setInteger(kKeyMailProgram, value);
}

TEST(HelperClassMail, ProgramTable)
{
    // Values 1 and 7 and a missing value share one name and identifier; 2 and 3 have their own.
    struct Case {
        int64_t value; // -1: not stored
        const char *name;
        const char *identifier;
    } cases[] = {
        {-1, "Default Mail Program", "xdg-email"},
        {1, "Default Mail Program", "xdg-email"},
        {2, "Evolution", "evolution"},
        {3, "Thunderbird", "thunderbird"},
        {7, "Default Mail Program", "xdg-email"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The store is shared by the tests of this program, so a number left by an earlier one has
        // to be removed to get the "not stored" case.
        if (c.value < 0)
            platform::UserDefaults::standard().removeObjectForKey(kKeyMailProgram);
        else
            chooseProgram(c.value);
        // The number comes back as stored, even 7, for which the name and the identifier fall back
        // to the default program. For the -1 row max gives 0, the answer when nothing is stored.
        EXPECT_EQ(HelperClass::mailApplication(), std::max<int64_t>(c.value, 0));
        EXPECT_EQ(HelperClass::mailAppName(), QString::fromUtf8(c.name));
        EXPECT_EQ(HelperClass::mailAppIdentifier(), QString::fromUtf8(c.identifier));
    }
}

TEST(HelperClassMail, EachProgramGetsItsExactArguments)
{
    // Starts without the scripts of an earlier test; the loop below then installs the three that
    // this test uses.
    removeScripts();
    for (const char *name : {"xdg-email", "evolution", "thunderbird"})
        installScript(QString::fromUtf8(name));
    platform::ScopedRecordingAlerts alerts;
    // The space and the comma in the path have to survive three ways of passing it: as a plain
    // argument, in a mailto link and in Thunderbird's comma-separated list.
    const QString attachment = QStringLiteral("/tmp/pststrell attach/a b,c.eml");
    // The second recipient has no name and the third no address. The third must be missing from
    // the expected arguments of all three programs.
    const QList<MailRecipient> to = {{QStringLiteral("Ann Example"), QStringLiteral("ann@example.com")},
                                     {QString(), QStringLiteral("bob@example.com")},
                                     {QStringLiteral("No SMTP Address"), QString()}};
    const QList<MailRecipient> cc = {{QStringLiteral("Carl"), QStringLiteral("carl@example.com")}};
    const QList<MailRecipient> bcc = {{QString(), QStringLiteral("dan@example.com")}};
    // The comma between addresses stays bare because it separates them, while the one in the
    // subject becomes %2C. The line feed of the body is sent as %0D%0A.
    const QString mailto = QStringLiteral("mailto:ann@example.com,bob@example.com"
                                          "?subject=Re%3A%20Hello%2C%20world%20%26%20more"
                                          "&cc=carl@example.com&bcc=dan@example.com"
                                          "&body=Line%201%0D%0ALine%202");
    // The path is percent-encoded twice: a space becomes %20 in the file URL, and its percent sign
    // then becomes %25, which gives %2520. The comma goes the same way to %252C.
    const QString fileUrl = QStringLiteral("file%3A%2F%2F%2Ftmp%2Fpststrell%2520attach%2Fa%2520b%252Cc.eml");
    // xdg-email takes the attachment as a plain path in an argument of its own, and evolution as
    // one more field of the link. Thunderbird's fields are joined by bare commas, so commas inside
    // a value must be %2C, and its body breaks lines with %0A alone.
    struct Case {
        int64_t value;
        const char *program;
        QStringList message; // a message with every field
        QStringList empty;   // a new, empty message
    } cases[] = {
        {1, "xdg-email", {"--utf8", "--attach", attachment, mailto}, {"--utf8", "mailto:"}},
        {2, "evolution", {mailto + QStringLiteral("&attach=") + fileUrl}, {"mailto:"}},
        {3,
         "thunderbird",
         {"-compose", "to=%22Ann%20Example%22%20%3Cann%40example.com%3E%2C%20%3Cbob%40example.com%3E,"
                      "cc=%22Carl%22%20%3Ccarl%40example.com%3E,bcc=%3Cdan%40example.com%3E,"
                      "subject=Re%3A%20Hello%2C%20world%20%26%20more,body=Line%201%0ALine%202,"
                      "attachment=" +
                          fileUrl},
         {"-compose"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        chooseProgram(c.value);
        EXPECT_TRUE(HelperClass::composeMessageWithSubject(QStringLiteral("Re: Hello, world & more"),
                                                           QStringLiteral("Line 1\nLine 2"), to, cc, bcc,
                                                           {attachment}));
        // The whole argument vector is compared, so an extra, missing or reordered argument fails
        // the case.
        EXPECT_EQ(recordedArguments(QString::fromUtf8(c.program)), c.message);
        EXPECT_TRUE(HelperClass::composeNewMessage());
        EXPECT_EQ(recordedArguments(QString::fromUtf8(c.program)), c.empty);
    }
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

TEST(HelperClassMail, MissingOrFailingProgram_GivesItsAlert)
{
    removeScripts();
    platform::ScopedRecordingAlerts alerts;

    // Not installed: the critical alert, and the composing work never runs.
    struct Missing {
        int64_t value;
        const char *name;
    } missing[] = {{3, "Thunderbird"}, {1, "Default Mail Program (xdg-email)"}};
    for (const Missing &m : missing) {
        SCOPED_TRACE(m.name);
        chooseProgram(m.value);
        // The work would set this flag and return true, so the two checks below show both that it
        // was not called and that the answer is the failure's own.
        bool ran = false;
        EXPECT_FALSE(HelperClass::composeWithMailApp([&] { return ran = true; }));
        EXPECT_FALSE(ran);
        ASSERT_FALSE(alerts.alerts().isEmpty());
        // The sink collects alerts over the whole test, so the newest one belongs to this case.
        // This loop leaves two, at positions 0 and 1.
        const platform::Alert alert = alerts.alerts().last();
        EXPECT_EQ(alert.style, platform::Alert::Critical);
        EXPECT_EQ(alert.message, QString::fromUtf8(m.name) + QStringLiteral(" Not Installed"));
        EXPECT_EQ(alert.informativeText,
                  QStringLiteral("Please either install %1, or select a different program "
                                 "from the Preferences window.")
                      .arg(QString::fromUtf8(m.name)));
    }

    // xdg-email ends with status 3 (no mail program it knows).
    installScript(QStringLiteral("xdg-email"));
    chooseProgram(1);
    // The script inherits this variable and ends with its value. It is unset right after the call,
    // or scripts started later would fail as well.
    qputenv("STATUS", "3");
    EXPECT_FALSE(HelperClass::composeNewMessage());
    qunsetenv("STATUS");
    // A program that is there but cannot be started (no interpreter line, not a program).
    const QString broken = recording::bin() + QStringLiteral("/evolution");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes start like an ELF program but do not go on as one, so the system refuses to run
    // them. The literal is split because the E would otherwise be read as a further hex digit of
    // \x7f.
    file.write("\x7f"
               "ELF not really");
    // Closing writes out the buffered bytes, and Linux does not execute a file that is still open
    // for writing.
    file.close();
    // With the execute permission the file counts as an installed program, so composing gets as
    // far as starting it and fails there, not with the "Not Installed" alert.
    ASSERT_TRUE(QFile::setPermissions(broken, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    chooseProgram(2);
    EXPECT_FALSE(HelperClass::composeNewMessage());

    // Two alerts from the missing programs, one from the exit status and one from the failed
    // start. It is an ASSERT because at(2) and at(3) below need the list to be that long.
    ASSERT_EQ(alerts.alerts().size(), 4);
    const platform::Alert exited = alerts.alerts().at(2);
    EXPECT_EQ(exited.message, QStringLiteral("Mail application not available"));
    EXPECT_EQ(exited.informativeText,
              QStringLiteral("Default Mail Program could not compose the message: it ended with status 3."));
    const platform::Alert unstartable = alerts.alerts().at(3);
    EXPECT_EQ(unstartable.style, platform::Alert::Informational);
    // Just the beginning is compared, since the reason after the bracket is left open here.
    EXPECT_TRUE(unstartable.informativeText.startsWith(
        QStringLiteral("Evolution could not compose the message: it could not be started (")))
        << unstartable.informativeText.toStdString();
}

TEST(HelperClassMail, LaunchingWindow_ShowsOnlyWhileAProgramStarts)
{
    removeScripts();
    installScript(QStringLiteral("evolution"));
    chooseProgram(2);
    platform::ScopedRecordingAlerts alerts;
    QList<bool> shown;
    // The hook holds references to locals of this test, so it has to be cleared before the test
    // ends.
    HelperClass::setLaunchingMailAppWindowHook([&](bool s) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        shown.append(s);
    });

    // Not running: the window shows, the work runs on another thread, the window closes.
    std::atomic<bool> onWorker = false;
    bool finished = false, answer = false;
    ASSERT_TRUE(HelperClass::composeWithMailApp(
        [&] {
            onWorker = QThread::currentThread() != qApp->thread();
            return HelperClass::composeNewMessage();
        },
        [&](bool ok) {
            answer = ok;
            finished = true;
        }));
    // The call has returned with the window still open. The closing call arrives later, while
    // qWaitFor runs the event loop.
    EXPECT_EQ(shown, QList<bool>({true}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(answer);
    EXPECT_EQ(shown, QList<bool>({true, false}));
    EXPECT_EQ(recordedArguments(QStringLiteral("evolution")), QStringList({QStringLiteral("mailto:")}));

    // Running already (a process of ours named evolution): the work runs at once, no window.
    QProcess running;
    // With --wait the script stays alive until it gets the newline written further down, which
    // gives the test a running evolution for as long as it needs.
    running.start(recording::bin() + QStringLiteral("/evolution"), {QStringLiteral("--wait")});
    ASSERT_TRUE(running.waitForStarted(30000));
    // Polled, because the check looks for a process by name and may see it a little later than
    // waitForStarted returns.
    EXPECT_TRUE(QTest::qWaitFor([] { return HelperClass::isMailAppRunning(); }, 30000));
    shown.clear();
    finished = false;
    // The answer is checked without running the event loop, so the completion must have been
    // called before composeWithMailApp returned.
    ASSERT_TRUE(HelperClass::composeWithMailApp([] { return true; }, [&](bool ok) { finished = ok; }));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(shown.isEmpty());
    running.write("\n");
    running.closeWriteChannel();
    EXPECT_TRUE(running.waitForFinished(30000));
    // waitForFinished has collected the child by now, so no process of that name is left from this
    // test.
    EXPECT_FALSE(HelperClass::isMailAppRunning());

    // xdg-email never counts as running.
    chooseProgram(1);
    EXPECT_FALSE(HelperClass::isMailAppRunning());
    HelperClass::setLaunchingMailAppWindowHook(nullptr);
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

} // namespace
