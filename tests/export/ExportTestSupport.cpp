// ExportTestSupport.cpp: the per-program environment and the helpers of ExportTestSupport.h.
#include "ExportTestSupport.h"

#include "HelperClass.h"
#include "PSTFileItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace
{

QTemporaryDir *gDir = nullptr;

class ExportEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        gDir = new QTemporaryDir(QFile::decodeName(::testing::TempDir().c_str()) + QStringLiteral("/export-XXXXXX"));
        ASSERT_TRUE(gDir->isValid());
        const QString root = QDir(gDir->path()).canonicalPath();
        QDir().mkpath(root + QStringLiteral("/data"));
        setenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")).constData(), 1);
        setenv("PSTSTRELL_DEFAULTS", QFile::encodeName(root + QStringLiteral("/defaults.plist")).constData(), 1);
    }
    void TearDown() override
    {
        delete gDir;
        gDir = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment *const gExportEnvironment =
    ::testing::AddGlobalTestEnvironment(new ExportEnvironment);

} // namespace

namespace exporttest
{

QString tempDir()
{
    return QDir(gDir->path()).canonicalPath();
}

QString freshDir(const QString &tag)
{
    static std::atomic<int> counter{0};
    const QString path = tempDir() + QStringLiteral("/%1-%2").arg(tag).arg(++counter);
    QDir().mkpath(path);
    return path;
}

QString writeStore(pstfixture::Store &store, const QString &path, const pstfixture::Knobs &knobs)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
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

TreeNode::Ptr openNode(const QString &path)
{
    return TreeNode::initWithPSTBookmark(PSTFileItems::bookmarkFromPath(path), nullptr);
}

ProcessResult run(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    ProcessResult r;
    r.finished = p.waitForStarted(30000) && p.waitForFinished(timeoutMs);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QString tool(const QString &name)
{
    return QStringLiteral(PSTSTRELL_BINARY_DIR) + QStringLiteral("/bin/") + name;
}

QJsonObject checkMboxes(const QString &root, bool mutt, const QString &pst)
{
    QStringList args = {QStringLiteral(PSTSTRELL_SOURCE_DIR) + QStringLiteral("/tests/export/mbox_check.py"), root};
    if (mutt)
        args.append(QStringLiteral("--mutt"));
    if (!pst.isEmpty())
        args << QStringLiteral("--pst") << pst << QStringLiteral("--pstdump") << tool(QStringLiteral("pstdump"));
    const ProcessResult r = run(QStringLiteral("/usr/bin/python3"), args);
    if (!r.finished || r.exitCode != 0) {
        ADD_FAILURE() << "mbox_check.py failed: " << r.err.constData();
        return {};
    }
    return QJsonDocument::fromJson(r.out).object();
}

} // namespace exporttest
