// ModelTestSupport.cpp: the per-program environment and the helpers of ModelTestSupport.h.
#include "ModelTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace
{

QTemporaryDir *gDir = nullptr;

class ModelEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        gDir = new QTemporaryDir(QFile::decodeName(::testing::TempDir().c_str()) +
                                 QStringLiteral("/model-XXXXXX"));
        ASSERT_TRUE(gDir->isValid());
        const QString root = QDir(gDir->path()).canonicalPath();
        QDir().mkpath(root + QStringLiteral("/data"));
        setenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")).constData(), 1);
        setenv("PSTSTRELL_DEFAULTS", QFile::encodeName(root + QStringLiteral("/defaults.plist")).constData(),
               1);
    }
    void TearDown() override
    {
        delete gDir;
        gDir = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment *const gModelEnvironment =
    ::testing::AddGlobalTestEnvironment(new ModelEnvironment);

} // namespace

namespace modeltest
{

QString tempDir()
{
    return QDir(gDir->path()).canonicalPath();
}

QString freshPath(const QString &tag)
{
    static std::atomic<int> counter{0};
    return tempDir() + QStringLiteral("/%1-%2.pst").arg(tag).arg(++counter);
}

} // namespace modeltest
