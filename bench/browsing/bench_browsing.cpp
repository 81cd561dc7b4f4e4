// bench_browsing: lists the largest folder of a PST file through the main content controller, then
// sorts and groups it again by several keys, while a GUI-thread timer records the longest gap
// between its ticks (the longest time the window would have been frozen).
//
//   QT_QPA_PLATFORM=offscreen PSTSTRELL_DEFAULTS=/tmp/x.plist bench_browsing FILE.pst
//
// Prints one "name: value" line per figure: the folder, its item count, the seconds until its
// items were listed, the seconds of each arrangement the sort menu offers ("arrange sort by date,
// newer on top: 0.123 s", each chosen through the menu), the longest stall while scrolling the
// list end to end and in all, and the resident and peak memory in MB. With PSTSTRELL_BENCH_EVENTS=1 it also
// prints the longest single event deliveries of the GUI thread (receiver class and event type), and the kinds
// that took longest within each phase's longest gap, to find what stalls.
#include "FolderTreeContent.h"
#include "LargestFolder.h"
#include "ItemListModel.h"
#include "MainContentController.h"
#include "MemoryTuning.h"
#include "PSTClass.h"
#include "PSTFileItems.h"
#include "PSTPreferencesController.h"
#include "TreeNode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QString>
#include <QTreeView>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <algorithm>
#include <map>
#include <vector>

namespace
{

// The "VmRSS" or "VmHWM" line of /proc/self/status, in MB.
double memoryMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Times every outermost event delivery of the GUI thread and keeps the longest of each kind.
class TimingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool timing = false;
    std::map<QString, qint64> longest;   // "Receiver/event type" -> ns
    qint64 busyNs = 0;                   // in event deliveries since the meter's last tick
    std::map<QString, qint64> sinceTick; // the same by "Receiver/event type"

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!timing || depth > 0)
            return QApplication::notify(receiver, event);
        const QString key = QStringLiteral("%1/%2").arg(
            QString::fromLatin1(receiver->metaObject()->className()), QString::number(int(event->type())));
        ++depth;
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = timer.nsecsElapsed();
        --depth;
        busyNs += ns;
        sinceTick[key] += ns;
        qint64 &slot = longest[key];
        slot = std::max(slot, ns);
        return result;
    }

    // Prints the `count` longest deliveries since the last call, and forgets them.
    void printLongest(size_t count)
    {
        if (!timing)
            return;
        std::vector<std::pair<qint64, QString>> events;
        for (const auto &[key, ns] : longest)
            events.emplace_back(ns, key);
        std::sort(events.rbegin(), events.rend());
        for (size_t i = 0; i < events.size() && i < count; ++i)
            std::printf("  event %s: %.1f ms\n", qPrintable(events[i].second), double(events[i].first) / 1e6);
        longest.clear();
    }

private:
    int depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    platform::tuneAllocator(); // as the application's main does, before any thread
    TimingApplication app(argc, argv);
    app.timing = qEnvironmentVariableIntValue("PSTSTRELL_BENCH_EVENTS") != 0;
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_browsing FILE.pst\n");
        return 2;
    }
    PSTClass::initLock();
    const TreeNode::Ptr node = TreeNode::initWithPSTBookmark(
        PSTFileItems::bookmarkFromPath(QString::fromLocal8Bit(argv[1])), nullptr);
    if (!node || !node->backFile()) {
        std::fprintf(stderr, "bench_browsing: cannot open %s\n", argv[1]);
        return 1;
    }
    FolderTreeContent tree;
    tree.setTopLevelNodes({node});
    const TreeNode::Ptr folderNode = largestFolder(node);
    if (!folderNode) {
        std::fprintf(stderr, "bench_browsing: no folder\n");
        return 1;
    }
    MainContentController controller(tree);
    controller.view()->resize(1400, 900);
    controller.view()->show();
    // The window's first show (fonts, backing store) belongs to start-up, not to browsing: it
    // ends before the meter starts.
    QElapsedTimer settle;
    settle.start();
    const auto exposed = [&] {
        return controller.view()->windowHandle() && controller.view()->windowHandle()->isExposed();
    };
    while (!exposed() && settle.elapsed() < 5000)
        app.processEvents(QEventLoop::AllEvents, 50);
    app.processEvents(QEventLoop::AllEvents, 200);
    app.longest.clear();

    // The stall meter.
    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    QTimer meter;
    meter.setInterval(2);
    qint64 busyInLongestGap = 0;            // ms of event deliveries within the longest gap
    std::map<QString, qint64> inLongestGap; // the same by kind
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - lastTick > longestGap) {
            longestGap = now - lastTick;
            busyInLongestGap = app.busyNs / 1000000;
            inLongestGap = app.sinceTick;
        }
        app.busyNs = 0;
        app.sinceTick.clear();
        lastTick = now;
    });
    const auto run = [&](const char *name, const std::function<void()> &start) {
        QEventLoop loop;
        const auto connection =
            QObject::connect(&controller, &MainContentController::itemsListed, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        const qint64 before = longestGap;
        longestGap = 0;
        timer.start();
        start();
        loop.exec();
        QObject::disconnect(connection);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        // What the new list costs the GUI thread after it is listed (the table's layout, the first
        // paint) stalls the window as well: the phase's meter runs until that is done.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            app.processEvents(QEventLoop::AllEvents, 10);
        const qint64 phase = longestGap;
        longestGap = std::max(before, phase);
        std::printf("%s: %.3f s (longest stall %lld ms)\n", name, seconds, static_cast<long long>(phase));
        if (app.timing) {
            std::printf("  events within the longest gap: %lld ms\n",
                        static_cast<long long>(busyInLongestGap));
            std::vector<std::pair<qint64, QString>> kinds;
            for (const auto &[key, ns] : inLongestGap)
                kinds.emplace_back(ns, key);
            std::sort(kinds.rbegin(), kinds.rend());
            for (size_t i = 0; i < kinds.size() && i < 3; ++i)
                std::printf("    %s: %.1f ms\n", qPrintable(kinds[i].second), double(kinds[i].first) / 1e6);
        }
        inLongestGap.clear();
        app.printLongest(3);
        std::fflush(stdout);
    };
    clock.start();
    meter.start();
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setAllowMessageCategoryGrouping(true);
    std::printf("folder: %s\n", qPrintable(folderNode->backFolder()->folderName()));
    run("load", [&] { controller.loadFolder(folderNode->backFolder()); });
    std::printf("items: %lld\n",
                static_cast<long long>(controller.itemListModel()->arrangement()->itemRowCount));
    std::printf("rss after listing: %.0f MB\n", memoryMb("VmRSS:"));
    std::fflush(stdout);

    // Every arrangement the sort menu of a mail folder offers, chosen through the menu: each sort
    // field in both directions (grouped as the folder was listed), then each grouping. A choice
    // that is already made changes nothing, so each field's current direction is taken second.
    const auto choose = [&](const QString &name, int tag) {
        run(qPrintable(QStringLiteral("arrange %1").arg(name)),
            [&] { controller.buttonTableHeaderViewItemClicked(tag); });
    };
    struct Field {
        int number;
        const char *name, *ascending, *descending;
        bool (PSTPreferencesController::*descendingNow)() const;
    };
    const Field fields[] = {
        {0, "subject", "A to Z", "Z to A", &PSTPreferencesController::messageSortSubjectDescending},
        {1, "date", "older on top", "newer on top", &PSTPreferencesController::messageSortDateDescending},
        {2, "sender", "A to Z", "Z to A", &PSTPreferencesController::messageSortFromDescending},
        {4, "recipients", "A to Z", "Z to A", &PSTPreferencesController::messageSortToDescending},
    };
    for (const Field &f : fields) {
        const bool descending = (prefs->*f.descendingNow)();
        const QString now =
            QStringLiteral("sort by %1, %2")
                .arg(QLatin1String(f.name), QLatin1String(descending ? f.descending : f.ascending));
        const QString other =
            QStringLiteral("sort by %1, %2")
                .arg(QLatin1String(f.name), QLatin1String(descending ? f.ascending : f.descending));
        if (prefs->messageSortOrderField() != f.number)
            choose(now, 100 + f.number);
        choose(other, (descending ? 200 : 1200) + f.number);
        choose(now, (descending ? 1200 : 200) + f.number);
    }
    struct Grouping {
        int number;
        const char *name;
    };
    const Grouping groupings[] = {{5, "not grouped"}, {1, "group by category"}, {0, "group by importance"}};
    for (const Grouping &g : groupings)
        if (prefs->messageGroupByField() != g.number)
            choose(QString::fromLatin1(g.name), 300 + g.number);

    // The list scrolled from its first row to its last, a few hundred steps, each painted.
    {
        QScrollBar *bar = controller.itemsTableView()->verticalScrollBar();
        const qint64 before = longestGap;
        longestGap = 0;
        QElapsedTimer timer;
        timer.start();
        constexpr int steps = 400;
        for (int i = 0; i <= steps; ++i) {
            bar->setValue(int(qint64(bar->maximum()) * i / steps));
            QElapsedTimer frame;
            frame.start();
            while (frame.elapsed() < 8)
                app.processEvents(QEventLoop::AllEvents, 8);
        }
        const qint64 phase = longestGap;
        longestGap = std::max(before, phase);
        std::printf("scroll end to end: %.3f s (longest stall %lld ms)\n", double(timer.nsecsElapsed()) / 1e9,
                    static_cast<long long>(phase));
        app.printLongest(3);
    }
    meter.stop();
    std::printf("longest stall: %lld ms\n", static_cast<long long>(longestGap));

    std::printf("rss: %.0f MB\n", memoryMb("VmRSS:"));
    std::printf("peak rss: %.0f MB\n", memoryMb("VmHWM:"));
    return 0;
}
