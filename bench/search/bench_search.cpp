// bench_search: runs token searches over a PST file and its search index through the main content
// controller, from the tokens to the last result inserted into the item list, while a GUI-thread
// timer records the longest gap between its ticks (the longest time the window would have been
// frozen while results arrived).
//
//   QT_QPA_PLATFORM=offscreen PSTSTRELL_DEFAULTS=/tmp/x.plist
//       bench_search FILE.pst INDEX FIELD:WORD[,FIELD:WORD...] ...
//
// Each further argument is one search: its tokens, joined by AND (FIELD: subject, body, from,
// recipients, attachments, any). Prints per search "search ARG: SECONDS s, N results (longest
// stall MS ms)", then the longest stall overall.
#include "FolderTreeContent.h"
#include "ItemListModel.h"
#include "MainContentController.h"
#include "MemoryTuning.h"
#include "PSTClass.h"
#include "PSTFileItems.h"
#include "PSTTextIndex.h"
#include "TokenSearch.h"
#include "TreeNode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace
{

std::optional<TokenQueryParams> token(const QString &spec)
{
    static const QHash<QString, qint64> fields = {
        {QStringLiteral("any"), TokenQueryParams::Any},
        {QStringLiteral("from"), TokenQueryParams::From},
        {QStringLiteral("recipients"), TokenQueryParams::Recipient},
        {QStringLiteral("subject"), TokenQueryParams::Subject},
        {QStringLiteral("body"), TokenQueryParams::Body},
        {QStringLiteral("attachments"), TokenQueryParams::Attachment}};
    const qsizetype colon = spec.indexOf(u':');
    if (colon < 0 || !fields.contains(spec.left(colon)))
        return std::nullopt;
    return TokenQueryParams{spec.mid(colon + 1), fields.value(spec.left(colon))};
}

// The calling thread's processor time.
qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char **argv)
{
    platform::tuneAllocator(); // as the application's main does, before any thread
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_search FILE.pst INDEX FIELD:WORD[,FIELD:WORD...] ...\n");
        return 2;
    }
    PSTClass::initLock();
    const TreeNode::Ptr node = TreeNode::initWithPSTBookmark(
        PSTFileItems::bookmarkFromPath(QString::fromLocal8Bit(argv[1])), nullptr);
    const PSTTextIndex::Ptr index = PSTTextIndex::indexWithPath(QString::fromLocal8Bit(argv[2]));
    if (!node || !node->backFile() || !index || index->status() == PSTTextIndex::kStatusFailed) {
        std::fprintf(stderr, "bench_search: cannot open %s with its index %s\n", argv[1], argv[2]);
        return 1;
    }
    node->backFile()->setIdx(index);
    FolderTreeContent tree;
    tree.setTopLevelNodes({node});
    MainContentController controller(tree);
    controller.view()->resize(1400, 900);
    controller.view()->show();

    // The window is on screen before the first search: its first showing is not counted.
    {
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }

    // The stall meter.
    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    // The most processor time the GUI thread itself used between two ticks: on a loaded machine
    // the gaps also hold the time other programs had the processor.
    qint64 lastCpu = threadCpuMs(), longestWork = 0;
    QTimer meter;
    meter.setInterval(2);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 cpu = threadCpuMs();
        longestGap = std::max(longestGap, now - lastTick);
        longestWork = std::max(longestWork, cpu - lastCpu);
        lastTick = now;
        lastCpu = cpu;
    });
    clock.start();
    meter.start();
    qint64 overall = 0, overallWork = 0;
    for (int a = 3; a < argc; ++a) {
        QList<TokenQueryParams> tokens;
        for (const QString &spec : QString::fromLocal8Bit(argv[a]).split(u',')) {
            const auto t = token(spec);
            if (!t) {
                std::fprintf(stderr, "bench_search: bad token %s\n", qPrintable(spec));
                return 2;
            }
            tokens.append(*t);
        }
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (controller.searchSettled())
                loop.quit();
        });
        longestGap = 0;
        longestWork = 0;
        lastTick = clock.elapsed();
        lastCpu = threadCpuMs();
        QElapsedTimer timer;
        timer.start();
        controller.tokenSearch()->tokensChanged(tokens);
        poll.start();
        loop.exec();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        overall = std::max(overall, longestGap);
        overallWork = std::max(overallWork, longestWork);
        std::printf("search %s: %.3f s, %lld results (longest stall %lld ms, longest GUI work %lld ms)\n",
                    argv[a], seconds,
                    static_cast<long long>(controller.itemListModel()->searchResultsCount(false)),
                    static_cast<long long>(longestGap), static_cast<long long>(longestWork));
        std::fflush(stdout);
        // The search ends; the next starts from an empty field.
        controller.tokenSearch()->tokensChanged({});
        controller.tokenSearch()->waitForDone();
        QCoreApplication::processEvents();
    }
    meter.stop();
    std::printf("longest stall: %lld ms\n", static_cast<long long>(overall));
    std::printf("longest GUI work: %lld ms\n", static_cast<long long>(overallWork));
    return 0;
}
