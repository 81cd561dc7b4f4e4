// ModelFileSupport.cpp: the fixture-file helpers of ModelTestSupport.h (writing a store, the real
// files, opening a file as the outline would).
#include "ModelTestSupport.h"

#include "HelperClass.h"
#include "PSTFileItems.h"

#include <QDir>
#include <QFile>

namespace modeltest
{

// Puts fixture stores on disk under fresh names, finds the real fixture files, and turns a path
// into an open file by way of a bookmark and a handle.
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
    const QDir dir(QFile::decodeName(realfixtures::folder().c_str()));
    // entryList gives bare names sorted by name, so cases meet the files in a steady order;
    // filePath joins the folder back on.
    for (const QString &name : dir.entryList({QStringLiteral("*.pst")}, QDir::Files, QDir::Name))
        out.append(dir.filePath(name));
    return out;
}

QString realFixture(const QString &name)
{
    return QFile::decodeName(realfixtures::path(QFile::encodeName(name).toStdString()).c_str());
}

PSTFile::Ptr openFile(const QString &path)
{
    const PSTFileHandle::Ptr handle = PSTFileHandle::initWithBookmark(PSTFileItems::bookmarkFromPath(path));
    // Without a handle there is nothing to give a uuid or a name to, so the null result must leave
    // here.
    if (!handle)
        return nullptr;
    handle->setUuid(HelperClass::UUIDData());
    return PSTFile::initWithRootFolder(handle->name(), handle);
}

} // namespace modeltest
