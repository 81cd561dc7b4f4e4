// pstindex: builds and searches the search index of a PST file with the item model's own classes
// (PSTFile, PSTTextIndex), for tests and benchmarks. A developer tool: not installed, not part of
// the application.
//
//   pstindex build FILE.pst INDEX        builds INDEX from FILE.pst, or brings an existing INDEX
//                                        up to date (one made by an earlier version is built
//                                        again); progress and a summary on standard error
//   pstindex search INDEX FIELD QUERY    prints the NIDs QUERY finds, one a line, ascending
//
// FIELD is one of body, subject, from, recipients, attachments; QUERY is written as the token
// search hands it over ("(red* blu*) AND (\"annual report\"*)"). The build reads no address map,
// so Exchange senders are indexed by name only. Exit status: 0 done, 1 failed, 2 wrong usage, 3 done
// but some messages or folders could not be read (and are not in the index).
#include "PSTFile.h"
#include "PSTFileItems.h"
#include "PSTTextIndex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

namespace
{

int usage()
{
    std::fputs("usage: pstindex build FILE.pst INDEX\n"
               "       pstindex search INDEX FIELD QUERY\n"
               "FIELD: body, subject, from, recipients, attachments\n",
               stderr);
    return 2;
}

class Progress : public PSTTextIndexDelegate
{
public:
    void pstTextIndexProgressIsUpdate(bool isUpdate, double percent) override
    {
        std::fprintf(stderr, "pstindex: %s %.0f%%\n", isUpdate ? "updating" : "building", percent);
    }
    void pstTextIndexPausedIsUpdate(bool, bool isPaused) override
    {
        if (isPaused)
            std::fputs("pstindex: paused while an export runs\n", stderr);
    }
};

int build(const QString &pstPath, const QString &indexPath)
{
    const PSTFileHandle::Ptr handle =
        PSTFileHandle::initWithBookmark(PSTFileItems::bookmarkFromPath(pstPath));
    const PSTFile::Ptr file = handle ? PSTFile::initWithRootFolder(handle->name(), handle) : nullptr;
    if (!file) {
        std::fprintf(stderr, "pstindex: %s: cannot open the PST file\n", qPrintable(pstPath));
        return 1;
    }
    bool update = QFileInfo::exists(indexPath) && QFileInfo(indexPath).size() > 0;
    PSTTextIndex::Ptr index =
        update ? PSTTextIndex::indexWithPath(indexPath) : PSTTextIndex::createAtPath(indexPath);
    if (update && index && index->isOutdated()) {
        // Its words were cut otherwise: an update would keep them. Built again from the start.
        std::fprintf(stderr, "pstindex: %s: made by an earlier version, built again\n",
                     qPrintable(indexPath));
        index.reset();
        TextIndexDatabase::removeFiles(indexPath);
        update = false;
        index = PSTTextIndex::createAtPath(indexPath);
    }
    if (!index || index->status() == PSTTextIndex::kStatusFailed) {
        std::fprintf(stderr, "pstindex: %s: cannot %s the index\n", qPrintable(indexPath),
                     update ? "open" : "create");
        return 1;
    }
    Progress progress;
    QElapsedTimer timer;
    timer.start();
    const bool ok = index->fillIndexForPSTFile(file, &progress, update);
    const PSTTextIndex::BuildCounts c = index->lastBuildCounts();
    std::fprintf(stderr,
                 "pstindex: %d messages listed%s: %d indexed, %d unchanged, %d unreadable, %d read in part, "
                 "%d removed in %.2f s\n",
                 c.listed, c.walkComplete && !c.walkReadFailed ? "" : " (some folders could not be read)",
                 c.indexed, c.unchanged, c.unreadable, c.readFailed, c.removed,
                 double(timer.elapsed()) / 1000.0);
    if (!ok)
        std::fprintf(stderr, "pstindex: %s: the build failed\n", qPrintable(indexPath));
    if (!ok)
        return 1;
    return c.unreadable > 0 || c.readFailed > 0 || !c.walkComplete || c.walkReadFailed ? 3 : 0;
}

int search(const QString &indexPath, const QString &fieldName, const QString &query)
{
    TextIndexField field;
    if (!TextIndexDatabase::fieldFromName(fieldName, &field))
        return usage();
    const PSTTextIndex::Ptr index = PSTTextIndex::indexWithPath(indexPath);
    if (!index || index->status() == PSTTextIndex::kStatusFailed) {
        std::fprintf(stderr, "pstindex: %s: cannot open the index\n", qPrintable(indexPath));
        return 1;
    }
    const std::unique_ptr<PSTTextIndexSearch> running = index->searchIndex(field, query);
    if (!running)
        return 1;
    QList<uint32_t> nids;
    while (running->findMatches(4096, &nids)) {
    }
    for (uint32_t nid : nids)
        std::printf("%u\n", nid);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("build"))
        return build(args[2], args[3]);
    if (args.size() == 5 && args[1] == QLatin1String("search"))
        return search(args[2], args[3], args[4]);
    return usage();
}
