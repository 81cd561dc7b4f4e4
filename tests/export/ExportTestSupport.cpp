// ExportTestSupport.cpp: the helpers of ExportTestSupport.h.
#include "ExportTestSupport.h"

#include "ModelTestSupport.h"

#include "HelperClass.h"
#include "ItemKinds.h"
#include "PSTFileItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>

namespace exporttest
{

// Makes PST fixtures on disk, whole or damaged on purpose, and runs outside programs whose output
// the tests then inspect. A store is built in memory and written either as it is or with some
// nodes patched first; a written file can also be copied with one page blanked. The helpers that
// write files report failure as an empty path, so a test has to check the result before using it.
// Both script checkers go through run() and turn the script's standard output into JSON.
QString freshDir(const QString &tag)
{
    // One counter serves all tags, so a number is not used twice in a process: "a" then "b" give
    // a-1 and b-2.
    static std::atomic<int> counter{0};
    const QString path = modeltest::tempDir() + QStringLiteral("/%1-%2").arg(tag).arg(++counter);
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

QString writeStoreWithBrokenNode(pstfixture::Store &store, uint32_t nid, const QString &path)
{
    return writeStoreWithBrokenNodes(store, {nid}, path);
}

QString writeStoreWithBrokenNodes(pstfixture::Store &store, const std::vector<uint32_t> &nids,
                                  const QString &path, const pstfixture::Knobs &knobs)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    pstfixture::Image image = store.build(knobs);
    for (uint32_t nid : nids) {
        // Nothing has been written yet at this point, so an unknown node leaves no half-damaged
        // file behind.
        if (!image.node(nid))
            return QString();
        // The heap's root allocation (hidUserRoot) names one the heap does not have.
        image.patchNode(nid, 4, pstfixture::Bytes{0xE0, 0xFF, 0x00, 0x00});
    }
    if (!image.writeFile(QFile::encodeName(path).toStdString()))
        return QString();
    return path;
}

// A file that cannot be opened also gives 0, so callers must rule out 0 before they use the
// offset; writeZeroedCopy() would take it as the start of the file.
uint64_t nodePageOffset(const QString &path, uint32_t nid)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    return pstfixture::nodePageOffset(pstfixture::Bytes(bytes.begin(), bytes.end()), nid);
}

QString writeZeroedCopy(const QString &source, uint64_t offset, const QString &path)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = in.readAll();
    // The whole range must lie inside the file, so the copy keeps the source's length: in 1024
    // bytes, offset 512 is accepted and 513 is refused.
    if (offset + 512 > uint64_t(bytes.size()))
        return QString();
    bytes.replace(qsizetype(offset), 512, QByteArray(512, '\0'));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Only builds the store; the caller breaks the nodes when writing it. The counts feed expected
// summaries: with the three folders broken, a mail export passes over 5 + 4 = 9 messages and still
// exports 1 + 2 = 3, so changing a loop here changes those texts.
DamagedFolders::DamagedFolders()
{
    namespace pf = pstfixture;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::plain(inbox, "Kept", "x\r\n");
    pf::Folder &n = store.addFolder(inbox, "Nested");
    for (int i = 0; i < 5; ++i)
        pf::mail::plain(n, "Nested " + std::to_string(i), "x\r\n");
    pf::Folder &deeper = store.addFolder(n, "Deeper");
    for (int i = 0; i < 2; ++i)
        pf::mail::plain(deeper, "Deeper " + std::to_string(i), "x\r\n");
    pf::Folder &mail = store.addFolder(store.ipmSubtree(), "LostMail");
    for (int i = 0; i < 4; ++i)
        pf::mail::plain(mail, "Lost " + std::to_string(i), "x\r\n");
    pf::contact(store.addFolder(store.ipmSubtree(), "People", "IPF.Contact"), pf::ContactSpec{});
    pf::Folder &people = store.addFolder(store.ipmSubtree(), "LostPeople", "IPF.Contact");
    for (int i = 0; i < 3; ++i) {
        pf::ContactSpec c;
        c.displayName = "Lost " + std::to_string(i);
        pf::contact(people, c);
    }
    lostMail = mail.nid;
    lostPeople = people.nid;
    // The folder references are still used after later addFolder() calls, so this relies on the
    // store keeping its folders in place.
    nested = n.nid;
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
    // The start has its own limit of 30 seconds, and timeoutMs counts only from there. After a
    // failed start or a timeout the exit code can still read 0, so callers test finished as well.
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
    QStringList args = {QStringLiteral(PSTSTRELL_SOURCE_DIR) + QStringLiteral("/tests/export/mbox_check.py"),
                        root};
    if (mutt)
        args.append(QStringLiteral("--mutt"));
    if (!pst.isEmpty())
        args << QStringLiteral("--pst") << pst << QStringLiteral("--pstdump")
             << tool(QStringLiteral("pstdump"));
    const ProcessResult r = run(QStringLiteral("/usr/bin/python3"), args);
    // The failure is recorded without ending the test, which goes on with an empty report.
    if (!r.finished || r.exitCode != 0) {
        ADD_FAILURE() << "mbox_check.py failed: " << r.err.constData();
        return {};
    }
    return QJsonDocument::fromJson(r.out).object();
}

QJsonArray mboxMessages(const QJsonObject &report, const QString &file)
{
    // A missing key yields an undefined value that converts to an empty object or array, so no
    // step of the chain needs a check.
    return report.value(QStringLiteral("files"))
        .toObject()
        .value(file)
        .toObject()
        .value(QStringLiteral("messages"))
        .toArray();
}

std::map<QString, QString> summaryOf(const QByteArray &out)
{
    std::map<QString, QString> m;
    for (const QByteArray &line : out.split('\n')) {
        // Splits at the first ": ", so "Path: a: b" gives the key "Path" and the value "a: b".
        // Lines without a separator or with nothing before it are skipped, and a repeated key
        // keeps its last value.
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0)
            m[QString::fromUtf8(line.left(colon))] = QString::fromUtf8(line.mid(colon + 2));
    }
    return m;
}

QJsonObject checkVCards(const QString &root)
{
    const ProcessResult r =
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(PSTSTRELL_SOURCE_DIR) + QStringLiteral("/tests/export/vcard_check.py"), root});
    if (!r.finished || r.exitCode != 0) {
        ADD_FAILURE() << "vcard_check.py failed: " << r.err.constData();
        return {};
    }
    return QJsonDocument::fromJson(r.out).object();
}

} // namespace exporttest
