// RecordingPrograms.h: stand-ins for the programs a test makes the application start (mail
// programs, openers). Including this header makes, for the whole test program, a folder of
// recording scripts the ENTIRE PATH: nothing real can be started, and a program the test has not
// installed is "not installed". Call programs by absolute path (/usr/bin/python3) in such tests.
//
//   recording::installScript("xdg-email");             // a script that records its arguments
//   ... the application starts xdg-email ...
//   QStringList args = recording::recordedArguments("xdg-email");  // waits for it
//
// A script writes its arguments, each ended by a NUL byte, to <records>/<name>.args, then creates
// <records>/<name>.done, and exits with $STATUS (0 when unset). With "--wait" as its only
// argument it instead waits for a line on its standard input (a program that keeps running).
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace recording
{

class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("bin")));
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("records")));
        setenv("PATH", QFile::encodeName(m_dir.filePath("bin")).constData(), 1);
        setenv("RECORD_DIR", QFile::encodeName(m_dir.filePath("records")).constData(), 1);
    }

private:
    QTemporaryDir m_dir;
};
[[maybe_unused]] inline ::testing::Environment *const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new Environment);

// The folder of the scripts (the PATH) and the folder of their records.
inline QString bin()
{
    return QString::fromLocal8Bit(qgetenv("PATH"));
}
inline QString records()
{
    return QString::fromLocal8Bit(qgetenv("RECORD_DIR"));
}

// Installs the script `name` in bin(), made of `body` (its whole text, "#!/bin/sh" line included).
inline void installScript(const QString &name, const QByteArray &body)
{
    const QString path = bin() + u'/' + name;
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(body);
    script.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Installs the recording script `name` in bin().
inline void installScript(const QString &name)
{
    installScript(name,
                  QStringLiteral("#!/bin/sh\n"
                                 "if [ \"$1\" = --wait ]; then read line; exit 0; fi\n"
                                 "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$RECORD_DIR/%1.args\"\n"
                                 ": > \"$RECORD_DIR/%1.done\"\n"
                                 "exit ${STATUS:-0}\n")
                      .arg(name)
                      .toUtf8());
}

// Removes every script and every record.
inline void removeScripts()
{
    for (const QString &folder : {bin(), records()}) {
        QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Files))
            dir.remove(name);
    }
}

// The arguments the script `name` was last started with; waits for it (a detached program
// records after the call that started it has returned). {"<not started>"} when it never ran.
inline QStringList recordedArguments(const QString &name)
{
    const QString done = records() + u'/' + name + QStringLiteral(".done");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(done); }, 30000)) << name.toStdString();
    QFile file(records() + u'/' + name + QStringLiteral(".args"));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<not started>")};
    QStringList args;
    for (const QByteArray &a : file.readAll().split('\0'))
        args.append(QString::fromUtf8(a));
    args.removeLast(); // after the last NUL
    QFile::remove(done);
    return args;
}

} // namespace recording
