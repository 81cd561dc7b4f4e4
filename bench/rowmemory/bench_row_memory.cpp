// bench_row_memory: how much memory the item table's rows hold while a folder of contacts is
// listed, scrolled through and left, through the main content controller shown offscreen.
//
//   bench_row_memory --write FILE [--photos N] [--plain N]
//   QT_QPA_PLATFORM=offscreen PSTSTRELL_DEFAULTS="$(mktemp -d)/defaults.plist" bench_row_memory FILE
//
// --write makes FILE with the fixture writer: a contacts folder "Photos" of N contacts (default
// 3,000) each with a photo of 300 x 300 pixels (a JPEG of its own colours), one "Plain" of N
// contacts without photos (default 4,000), and an empty one, "Empty".
//
// Measuring, for "Photos" and then "Plain": the folder is listed (and the photos of the rows on
// screen loaded), then scrolled from its first row to its last one screen at a time, each screen's
// photos loaded and painted, then left for "Empty". After each of the three the resident memory is
// printed (VmRSS of /proc/self/status after malloc_trim, in MB, once it no longer falls: what a
// replaced list frees is freed on a worker). Goals: the scroll adds at most 150 MB to the memory
// listed, and leaving comes back to within 60 MB of it. Prints "name: value" lines and exits 1 on
// a failure, 3 when a goal is missed.
#include "FolderTreeContent.h"
#include "ItemKinds.h"
#include "ItemListModel.h"
#include "MainContentController.h"
#include "MemoryTuning.h"
#include "MessageCell.h"
#include "PSTClass.h"
#include "PSTFileItems.h"
#include "PSTMessageFolder.h"
#include "PstFixture.h"
#include "TreeNode.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>
#include <QWindow>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace
{

namespace pf = pstfixture;

constexpr double kScrollGoalMb = 150; // the most a scroll through a folder may add
constexpr double kLeaveGoalMb = 60;   // how close to the listed figure leaving must come back

// Resident memory in MB once the allocator has given back what it can.
double residentMb()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// residentMb() once what the workers free after a change (a replaced list is freed on the
// folder-loading queue) has been freed: read until two readings 200 ms apart differ by less than
// a megabyte, at most 5 s.
double settledResidentMb(QApplication &app)
{
    QElapsedTimer timer;
    timer.start();
    double last = residentMb();
    for (;;) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 200)
            app.processEvents(QEventLoop::AllEvents, 20);
        const double now = residentMb();
        if (std::abs(now - last) < 1 || timer.elapsed() > 5000)
            return now;
        last = now;
    }
}

// A 300 x 300 JPEG in colours of its own.
pf::Bytes photoJpeg(int i)
{
    QImage image(300, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 300, 300);
    gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 200, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 91 + 120) % 360, 160, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor::fromHsv((i * 53) % 360, 120, 250));
    painter.drawEllipse(QPoint(150, 120), 60 + i % 20, 70);
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return pf::Bytes(jpeg.begin(), jpeg.end());
}

int writeFile(const QString &path, int photos, int plain)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Row memory"));
    const auto fill = [](pf::Folder &folder, int count, bool withPhoto) {
        for (int i = 0; i < count; ++i) {
            pf::ContactSpec spec;
            spec.givenName = "Given" + std::to_string(i);
            spec.surname = "Surname" + std::to_string(count - i);
            spec.displayName = spec.givenName + " " + spec.surname;
            spec.email1 = "person" + std::to_string(i) + "@example.com";
            pf::Message &contact = pf::contact(folder, spec);
            if (withPhoto)
                pf::setContactPhoto(contact, photoJpeg(i));
        }
    };
    fill(store.addFolder(store.ipmSubtree(), "Photos", "IPF.Contact"), photos, true);
    fill(store.addFolder(store.ipmSubtree(), "Plain", "IPF.Contact"), plain, false);
    store.addFolder(store.ipmSubtree(), "Empty", "IPF.Contact");
    if (!store.writeFile(QFile::encodeName(path).toStdString())) {
        std::fprintf(stderr, "bench_row_memory: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}

TreeNode::Ptr folderNamed(const TreeNode::Ptr &node, const QString &name)
{
    for (int i = 0; i < node->subfolderCount(); ++i) {
        const TreeNode::Ptr child = node->subfolderAt(i);
        if (!child)
            continue;
        if (child->backFolder() && child->backFolder()->folderName() == name)
            return child;
        if (TreeNode::Ptr found = folderNamed(child, name))
            return found;
    }
    return nullptr;
}

// Runs the event loop until `done` or `ms` have passed; false on the time-out.
bool waitFor(QApplication &app, int ms, const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        app.processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    platform::tuneAllocator(); // as the application's main does, before any thread
    QApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) {
        int photos = 3000, plain = 4000;
        for (int i = 3; i + 1 < argc; i += 2) {
            if (std::strcmp(argv[i], "--photos") == 0)
                photos = std::atoi(argv[i + 1]);
            else if (std::strcmp(argv[i], "--plain") == 0)
                plain = std::atoi(argv[i + 1]);
        }
        return writeFile(QString::fromLocal8Bit(argv[2]), photos, plain);
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: bench_row_memory FILE.pst | --write FILE.pst [--photos N] [--plain N]\n");
        return 2;
    }
    PSTClass::initLock();
    const TreeNode::Ptr root = TreeNode::initWithPSTBookmark(
        PSTFileItems::bookmarkFromPath(QString::fromLocal8Bit(argv[1])), nullptr);
    if (!root || !root->backFile()) {
        std::fprintf(stderr, "bench_row_memory: cannot open %s\n", argv[1]);
        return 1;
    }
    FolderTreeContent tree;
    tree.setTopLevelNodes({root});
    const TreeNode::Ptr empty = folderNamed(root, QStringLiteral("Empty"));
    if (!empty) {
        std::fprintf(stderr, "bench_row_memory: no folder \"Empty\"\n");
        return 1;
    }
    MainContentController controller(tree);
    controller.view()->resize(1400, 900);
    controller.view()->show();
    waitFor(app, 5000, [&] {
        return controller.view()->windowHandle() && controller.view()->windowHandle()->isExposed();
    });
    MessageCellLoader *loader = controller.messageCellLoader();
    QTreeView *table = controller.itemsTableView();
    // Shows `folder`, its rows on screen loaded and painted.
    const auto show = [&](const TreeNode::Ptr &node) {
        bool listed = false;
        const auto connection =
            QObject::connect(&controller, &MainContentController::itemsListed, [&] { listed = true; });
        controller.loadFolder(node->backFolder());
        const bool ok = waitFor(app, 120000, [&] { return listed; });
        QObject::disconnect(connection);
        // The rows shown, their loads asked for (after a pass of the event loop) and finished.
        app.processEvents(QEventLoop::AllEvents, 50);
        return ok && waitFor(app, 60000, [&] { return loader->pendingCount() == 0; });
    };
    if (!show(empty)) {
        std::fprintf(stderr, "bench_row_memory: cannot list the empty folder\n");
        return 1;
    }
    std::printf("start: %.0f MB\n", settledResidentMb(app));

    bool met = true;
    for (const QString &name : {QStringLiteral("Photos"), QStringLiteral("Plain")}) {
        const TreeNode::Ptr node = folderNamed(root, name);
        if (!node || !show(node)) {
            std::fprintf(stderr, "bench_row_memory: cannot list \"%s\"\n", qPrintable(name));
            return 1;
        }
        const int rows = controller.itemListModel()->rowCount();
        const double listed = settledResidentMb(app);
        // Top to bottom, a screen at a time, each screen's rows loaded and painted.
        QScrollBar *bar = table->verticalScrollBar();
        QElapsedTimer timer;
        timer.start();
        for (int value = 0;; value = std::min(bar->maximum(), value + bar->pageStep())) {
            bar->setValue(value);
            app.processEvents(QEventLoop::AllEvents, 20);
            if (!waitFor(app, 60000, [&] { return loader->pendingCount() == 0; })) {
                std::fprintf(stderr, "bench_row_memory: rows of \"%s\" never loaded\n", qPrintable(name));
                return 1;
            }
            if (value == bar->maximum())
                break;
        }
        const double scrollSeconds = double(timer.elapsed()) / 1000;
        const int cached = loader->cachedCount();
        const double cachedMb = double(loader->cachedBytes()) / (1024 * 1024);
        const double scrolled = settledResidentMb(app);
        if (!show(empty)) {
            std::fprintf(stderr, "bench_row_memory: cannot leave \"%s\"\n", qPrintable(name));
            return 1;
        }
        const double left = settledResidentMb(app);
        const bool scrollOk = scrolled - listed <= kScrollGoalMb, leaveOk = left - listed <= kLeaveGoalMb;
        met = met && scrollOk && leaveOk;
        std::printf("%s: %d rows\n", qPrintable(name), rows);
        std::printf("  listed: %.0f MB\n", listed);
        std::printf(
            "  scrolled: %.0f MB (+%.0f MB, goal at most +%.0f)%s, %.1f s; row cache %d rows, %.1f MB\n",
            scrolled, scrolled - listed, kScrollGoalMb, scrollOk ? "" : "   goal missed", scrollSeconds,
            cached, cachedMb);
        std::printf("  left: %.0f MB (%+.0f MB, goal at most +%.0f)%s; row cache %d rows\n", left,
                    left - listed, kLeaveGoalMb, leaveOk ? "" : "   goal missed", loader->cachedCount());
        std::fflush(stdout);
    }
    std::printf("%s\n", met ? "goals met" : "goals missed");
    return met ? 0 : 3;
}
