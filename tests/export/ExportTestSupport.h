// ExportTestSupport.h: what the export tests share. Every test program of this folder also has
// the item model's test support (tests/model/ModelTestSupport.h): its user defaults and data folder
// lie in a temporary folder of its own (modeltest::tempDir()), set before the first test; fixture
// files and export destinations go there too.
#pragma once

#include "ModelTestSupport.h" // also prints QString in failure messages
#include "PstFixture.h"
#include "TreeNode.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace exporttest
{

// A new empty folder "<modeltest::tempDir()>/<tag>-<n>".
QString freshDir(const QString &tag);
// Writes `store` to `path` (its folder is made); empty on failure, else the path.
QString writeStore(pstfixture::Store &store, const QString &path, const pstfixture::Knobs &knobs = {});
// Writes `store` to `path` with the heap of node `nid` broken (a folder's contents table or
// property context), so that the node cannot be read; empty on failure (also when the store has
// no such node), else the path.
QString writeStoreWithBrokenNode(pstfixture::Store &store, uint32_t nid, const QString &path);
// The same with the heaps of several nodes broken, written with `knobs` (nodes it omits from the
// node B-tree cannot be broken).
QString writeStoreWithBrokenNodes(pstfixture::Store &store, const std::vector<uint32_t> &nids,
                                  const QString &path, const pstfixture::Knobs &knobs = {});
// The NID of the hierarchy table of folder `folderNid`.
inline uint32_t hierarchyTableNid(uint32_t folderNid)
{
    return (folderNid & ~0x1Fu) | 0x0Du;
}
// The NID of the contents table of folder `folderNid`.
inline uint32_t contentsTableNid(uint32_t folderNid)
{
    return (folderNid & ~0x1Fu) | 0x0Eu;
}
// The file offset of the leaf page of the node B-tree that holds node `nid` in the PST file at
// `path` (pstfixture::nodePageOffset); 0 when there is none.
uint64_t nodePageOffset(const QString &path, uint32_t nid);
// A copy of `source` at `path` with the 512 bytes at `offset` zeroed; empty on failure, else the path.
QString writeZeroedCopy(const QString &source, uint64_t offset, const QString &path);
// The file node of `path`, opened as the outline opens a newly added file; null on failure.
TreeNode::Ptr openNode(const QString &path);

// The folders of the damaged-folder cases: "LostMail" (4 messages), "LostPeople" (3 contacts) and
// "Inbox/Nested" (5 messages, with a readable subfolder "Deeper" of 2) are the ones to break;
// "Inbox" (1 message) and "People" (1 contact) are not.
struct DamagedFolders {
    DamagedFolders();
    pstfixture::Store store;
    uint32_t lostMail = 0, lostPeople = 0, nested = 0;
};

struct ProcessResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out, err;
};
// Runs `program` with `args` (no shell) and waits up to `timeoutMs`.
ProcessResult run(const QString &program, const QStringList &args, int timeoutMs = 300000);
// A tool of the build (PSTSTRELL_BINARY_DIR/bin/name).
QString tool(const QString &name);
// The "Key: value" lines of pstexport's summary.
std::map<QString, QString> summaryOf(const QByteArray &out);

// Reads every mbox file below `root` with tests/export/mbox_check.py (Python's mailbox; with
// `mutt` also mutt in batch mode; with `pst` set, each message's attachments are compared with
// those of `pstdump --eml` on that file). The script's JSON report, or an empty object when it
// failed (its error output is then printed).
QJsonObject checkMboxes(const QString &root, bool mutt, const QString &pst = QString());
// The entries ("messages") of the mbox file `file` (its path below the root) in a report of
// checkMboxes(); empty when the report has no such file.
QJsonArray mboxMessages(const QJsonObject &report, const QString &file);

// Reads every .vcf file below `root` with tests/export/vcard_check.py (python3-vobject). The
// script's JSON report (by relative path: "cards", "long_lines", "bare_lf"), or an empty object
// when it failed (its error output is then printed).
QJsonObject checkVCards(const QString &root);

} // namespace exporttest
