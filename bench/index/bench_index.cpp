// bench_index: the search index's build measured against SQLite alone, and its search latencies.
//
//   bench_index FILE.pst WORKDIR [REPEATS]
//
// build      PSTTextIndex::fillIndexForPSTFile of the whole file into WORKDIR/build.sk: reading
//            every message through the model and writing its five texts
// read       the same messages read and their five texts made, kept in memory (not written)
// insert     those texts written from memory into WORKDIR/reference.sk, the same layout, the
//            same batches: the reference the build is compared with
// searches   one-word, short-prefix and two-word AND queries on build.sk, each run REPEATS
//            times (default 20) with its search opened and every match fetched; the 50th and
//            95th percentile and the slowest run of each kind, in milliseconds
//
// Prints one line per figure; the build's peak memory is measured as a process of its own
// (pstindex build) by bench/run.
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTFileItems.h"
#include "PSTTextIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Document {
    uint32_t nid;
    uint64_t bid;
    TextIndexTexts texts;
};

void removeIndex(const QString &path)
{
    QFile::remove(path);
    for (const QString &suffix : TextIndexDatabase::companionSuffixes())
        QFile::remove(path + suffix);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: bench_index FILE.pst WORKDIR [REPEATS]\n");
        return 2;
    }
    const QString pstPath = QString::fromLocal8Bit(argv[1]);
    const QString work = QString::fromLocal8Bit(argv[2]);
    const int repeats = argc == 4 ? std::max(1, std::atoi(argv[3])) : 20;
    QDir().mkpath(work);
    const PSTFileHandle::Ptr handle =
        PSTFileHandle::initWithBookmark(PSTFileItems::bookmarkFromPath(pstPath));
    const PSTFile::Ptr file = handle ? PSTFile::initWithRootFolder(handle->name(), handle) : nullptr;
    if (!file) {
        std::fprintf(stderr, "bench_index: %s: cannot open\n", argv[1]);
        return 1;
    }

    // The build.
    const QString buildPath = work + QStringLiteral("/build.sk");
    removeIndex(buildPath);
    const PSTTextIndex::Ptr index = PSTTextIndex::createAtPath(buildPath);
    auto t0 = Clock::now();
    double c0 = cpuSeconds();
    if (!index->fillIndexForPSTFile(file, nullptr, false)) {
        std::fprintf(stderr, "bench_index: the build failed\n");
        return 1;
    }
    const double buildWall = since(t0), buildCpu = cpuSeconds() - c0;
    const int messages = index->lastBuildCounts().indexed;

    // The same texts read into memory.
    t0 = Clock::now();
    c0 = cpuSeconds();
    std::vector<Document> docs;
    pst_handler *pst = handle->pst();
    for (uint32_t nid : PSTClass::messageNidsForPst(pst)) {
        const PstMsgPtr msg = PSTClass::openMessageFromPst(pst, nid, 0, PST_LOAD_TABLE);
        if (msg)
            docs.push_back({nid, msg->bidData, PSTTextIndex::textsForMessage(msg.get())});
    }
    const double readWall = since(t0), readCpu = cpuSeconds() - c0;
    double textBytes = 0;
    for (const Document &d : docs)
        textBytes += double(d.texts.subject.size() + d.texts.body.size() + d.texts.from.size() +
                            d.texts.recipients.size() + d.texts.attachments.size());

    // The reference: those texts written from memory in the same batches.
    const QString referencePath = work + QStringLiteral("/reference.sk");
    removeIndex(referencePath);
    t0 = Clock::now();
    c0 = cpuSeconds();
    {
        const std::unique_ptr<TextIndexDatabase> db =
            TextIndexDatabase::open(referencePath, TextIndexDatabase::Mode::Create);
        bool ok = db && db->begin();
        for (size_t i = 0; ok && i < docs.size(); ++i) {
            ok = db->putDocument(docs[i].nid, docs[i].bid, docs[i].texts);
            if (ok && i % 500 == 0)
                ok = db->commit() && db->begin();
        }
        ok = ok && db->commit();
        if (!ok) {
            std::fprintf(stderr, "bench_index: the reference insert failed\n");
            return 1;
        }
        db->checkpoint();
    }
    const double insertWall = since(t0), insertCpu = cpuSeconds() - c0;
    docs.clear();
    docs.shrink_to_fit();
    removeIndex(referencePath);

    std::printf("messages %d, text %.1f MB, index file %.1f MB\n", messages, textBytes / 1e6,
                double(QFile(buildPath).size()) / 1e6);
    std::printf("build    %7.2f s wall %7.2f s CPU\n", buildWall, buildCpu);
    std::printf("read     %7.2f s wall %7.2f s CPU  (texts into memory)\n", readWall, readCpu);
    std::printf("insert   %7.2f s wall %7.2f s CPU  (reference)\n", insertWall, insertCpu);
    std::printf("ratio    %7.2fx (build / insert)\n", buildWall / (insertWall > 0 ? insertWall : 0.001));

    // Searches.
    struct Kind {
        const char *name;
        PSTTextIndex::Field field;
        std::vector<const char *> queries;
    };
    const std::vector<Kind> kinds = {
        {"one word", PSTTextIndex::Field::Body, {"(project*)", "(budget*)", "(tomorrow*)", "(Monday*)"}},
        {"prefix", PSTTextIndex::Field::Body, {"(pr*)", "(de*)", "(con*)", "(re*)"}},
        {"two-word AND",
         PSTTextIndex::Field::Body,
         {"(meeting*) AND (budget*)", "(client*) AND (invoice*)", "(server*) AND (network*)",
          "(release*) AND (Friday*)"}},
        {"one word", PSTTextIndex::Field::Subject, {"(project*)", "(budget*)", "(tomorrow*)", "(Monday*)"}},
        {"prefix", PSTTextIndex::Field::Subject, {"(pr*)", "(de*)", "(con*)", "(re*)"}},
        {"two-word AND",
         PSTTextIndex::Field::Subject,
         {"(meeting*) AND (budget*)", "(client*) AND (invoice*)", "(server*) AND (network*)",
          "(release*) AND (Friday*)"}},
        {"one word", PSTTextIndex::Field::From, {"(anna*)", "(weber*)", "(example*)", "(zoe*)"}},
    };
    for (const Kind &kind : kinds) {
        std::vector<double> ms;
        qsizetype hits = 0;
        for (int r = 0; r < repeats; ++r) {
            for (const char *q : kind.queries) {
                const auto s0 = Clock::now();
                const QList<uint32_t> nids = index->matchingNids(kind.field, QString::fromUtf8(q));
                ms.push_back(since(s0) * 1000.0);
                hits += nids.size();
            }
        }
        std::printf(
            "search   %-12s %-8s p50 %6.1f ms  p95 %6.1f ms  max %6.1f ms  (%lld matches per query)\n",
            kind.name, qPrintable(TextIndexDatabase::tableName(kind.field)), percentile(ms, 0.5),
            percentile(ms, 0.95), percentile(ms, 1.0), static_cast<long long>(hits / qsizetype(ms.size())));
    }
    removeIndex(buildPath);
    return 0;
}
