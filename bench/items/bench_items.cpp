// bench_items: times what the item list does with a large folder, inside one process:
//
//   bench_items FILE [--runs N]
//
// The folder is the file's folder with the most items. Each run:
//
// build    the folder opened with its item rows, one item per row (PSTItem::itemWithPSTFolder),
//          and a GroupArray of them grouped by importance (titled by its description) and sorted
//          by date, newest first: the list as the main window first shows a mail folder
// regroup  the same array grouped by sender instead (a group per sender), then by subject (a
//          group per subject), then ungrouped; the slowest of the three counts
//
// The fastest run of each phase is printed in seconds, with the number of items and rows, as
// "build 0.4120 s", "regroup 0.0210 s" lines that bench/run-items reads.
#include "GroupArray.h"
#include "HelperClass.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTFileHandle.h"
#include "PSTFileItems.h"
#include "PSTMessageFolder.h"

#include <QCoreApplication>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_set>

namespace
{

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The calling thread's processor time in seconds and its minor page faults so far (the verbose
// lines show both: wall times move with the machine's load, these much less).
double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long threadFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// The NID of the folder with the most items, found without reading any rows.
uint32_t largestFolder(pst_handler *pst)
{
    uint32_t best = 0, bestCount = 0;
    std::unordered_set<uint32_t> seen;
    std::function<void(uint32_t, int)> walk = [&](uint32_t nid, int depth) {
        if (depth > PSTClass::kMaxFolderDepth || !seen.insert(nid).second)
            return;
        const PstFolderPtr f = PSTClass::openFolderQuicklyFromPst(pst, nid, true);
        if (!f)
            return;
        if (f->message_count > bestCount) {
            bestCount = f->message_count;
            best = nid;
        }
        for (uint32_t i = 0; f->subfolder_nids && i < f->subfolder_count; ++i)
            walk(f->subfolder_nids[i], depth + 1);
    };
    walk(0x122, 0);
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *path = nullptr;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            path = argv[i];
    }
    if (!path) {
        std::fprintf(stderr, "usage: bench_items FILE [--runs N]\n");
        return 2;
    }
    const PSTFileHandle::Ptr handle =
        PSTFileHandle::initWithBookmark(PSTFileItems::bookmarkFromPath(QString::fromLocal8Bit(path)));
    if (!handle) {
        std::fprintf(stderr, "bench_items: %s: cannot open as a PST file\n", path);
        return 1;
    }
    handle->setUuid(HelperClass::UUIDData());
    const PSTFile::Ptr file = PSTFile::initWithRootFolder(handle->name(), handle);
    const uint32_t nid = largestFolder(handle->pst());
    if (!file || nid == 0) {
        std::fprintf(stderr, "bench_items: %s: no folder with items\n", path);
        return 1;
    }

    double build = 1e9, regroup = 1e9;
    qsizetype items = 0, rows = 0;
    for (int run = 0; run < runs; ++run) {
        auto t0 = Clock::now();
        const PstFolderPtr record = PSTClass::openFolderFromPst(handle->pst(), nid, true, false);
        const PSTMessageFolder::Ptr folder =
            PSTMessageFolder::initWithFolderHandle(record.get(), nullptr, nid, file);
        QList<PSTItem::Ptr> list;
        list.reserve(record ? qsizetype(record->message_count) : 0);
        for (uint32_t i = 0; record && i < record->message_count; ++i) {
            if (PSTItem::Ptr item = PSTItem::itemWithPSTFolder(folder, record.get(), i))
                list.append(std::move(item));
        }
        GroupArray array;
        array.setGroupByKey(QStringLiteral("groupByImportanceNumber"));
        array.setGroupNameKey(QStringLiteral("groupByImportanceDescription"));
        array.setSortDescriptor(ItemSortDescriptor::named(u"sortByDateDate", false));
        array.setArray(list);
        rows = array.count();
        build = std::min(build, since(t0));
        items = list.size();

        double slowest = 0;
        for (const QString &key :
             {QStringLiteral("sortByFromString"), QStringLiteral("sortBySubjectString"), QString()}) {
            t0 = Clock::now();
            const double cpu0 = threadCpu();
            const long faults0 = threadFaults();
            array.setGroupByKey(key);
            array.setGroupNameKey(QString());
            (void)array.count();
            slowest = std::max(slowest, since(t0));
            if (getenv("BENCH_ITEMS_VERBOSE"))
                std::fprintf(stderr, "  regroup by '%s': %.4f s (%.4f s CPU, %ld page faults), %lld groups\n",
                             qPrintable(key), since(t0), threadCpu() - cpu0, threadFaults() - faults0,
                             static_cast<long long>(array.groupCount()));
        }
        regroup = std::min(regroup, slowest);
    }
    std::printf("items %lld, rows %lld\n", static_cast<long long>(items), static_cast<long long>(rows));
    std::printf("build %.4f s\n", build);
    std::printf("regroup %.4f s\n", regroup);
    return 0;
}
