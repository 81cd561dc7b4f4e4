// ModelTestSupport.cpp: the per-program environment and the helpers of ModelTestSupport.h.
#include "ModelTestSupport.h"

#include "HelperClass.h"
#include "PSTFileItems.h"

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

QString writeStore(pstfixture::Store &store, const QString &tag, const pstfixture::Knobs &knobs)
{
    const QString path = freshPath(tag);
    if (!store.writeFile(QFile::encodeName(path).toStdString(), knobs))
        return QString();
    return path;
}

QStringList realFiles()
{
    QStringList out;
    const QDir dir(QStringLiteral(PSTSTRELL_REAL_FIXTURES));
    for (const QString &name : dir.entryList({QStringLiteral("*.pst")}, QDir::Files, QDir::Name))
        out.append(dir.filePath(name));
    return out;
}

PSTFile::Ptr openFile(const QString &path)
{
    const PSTFileHandle::Ptr handle = PSTFileHandle::initWithBookmark(PSTFileItems::bookmarkFromPath(path));
    if (!handle)
        return nullptr;
    handle->setUuid(HelperClass::UUIDData());
    return PSTFile::initWithRootFolder(handle->name(), handle);
}

} // namespace modeltest
