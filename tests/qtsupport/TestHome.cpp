// TestHome.cpp: the test program's home (TestHome.h), made by a test environment before the first
// test and removed after the last one.
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// Points the environment variables for data, configuration, runtime and defaults into one
// temporary folder, so code reading them later finds its files there. SetUp() creates the folder
// and keeps it in gHome, which folder() reads. folder() may therefore be called only between
// SetUp() and TearDown().
QTemporaryDir *gHome = nullptr;

class HomeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        gHome = new QTemporaryDir(QFile::decodeName(::testing::TempDir().c_str()) +
                                  QStringLiteral("/home-XXXXXX"));
        ASSERT_TRUE(gHome->isValid());
        const QString root = testhome::folder();
        const auto set = [&](const char *variable, const QString &folder) {
            QDir().mkpath(root + folder);
            setenv(variable, QFile::encodeName(root + folder).constData(), 1);
        };
        set("XDG_DATA_HOME", QStringLiteral("/data"));
        set("XDG_CONFIG_HOME", QStringLiteral("/config"));
        set("XDG_RUNTIME_DIR", QStringLiteral("/run"));
        // mkpath() leaves the mode to the umask, so the runtime folder is narrowed to its owner
        // explicitly.
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setenv("PSTSTRELL_DEFAULTS", QFile::encodeName(root + QStringLiteral("/defaults.plist")).constData(),
               1);
    }
    void TearDown() override
    {
        delete gHome;
        gHome = nullptr;
    }
};
// Registers during static initialization; GoogleTest owns the environment and deletes it.
[[maybe_unused]] ::testing::Environment *const gHomeEnvironment =
    ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

} // namespace

namespace testhome
{

QString folder()
{
    // canonicalPath() resolves symbolic links, so paths built on it compare equal to canonical
    // ones.
    return QDir(gHome->path()).canonicalPath();
}

} // namespace testhome
