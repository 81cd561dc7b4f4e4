// ViewerTestSupport.cpp: the item model's test helpers (ModelTestSupport.h) for the viewer tests,
// inside the home the application harness gives each test program.
#include "ModelTestSupport.h"

#include "ApplicationHarness.h"
#include "HelperClass.h"
#include "PSTFileItems.h"

#include <QDir>
#include <QFile>

#include <atomic>

namespace modeltest
{

QString tempDir()
{
    return ApplicationHarness::tempDir();
}

QString freshPath(const QString &tag)
{
    static std::atomic<int> counter{0};
    return tempDir() + QStringLiteral("/%1-%2.pst").arg(tag).arg(++counter);
}

QString writeStore(pstfixture::Store &store, const QString &tag, const pstfixture::Knobs &knobs)
{
    const QString path = freshPath(tag);
    return store.writeFile(QFile::encodeName(path).toStdString(), knobs) ? path : QString();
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
