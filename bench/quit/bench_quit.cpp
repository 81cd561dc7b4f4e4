// bench_quit: the whole program, as main() runs it, on one PST file, quit as a user quits it; the
// caller times the process's end.
//
//   QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=... bench_quit idle|scroll key|term FILE.pst
//
// Once FILE.pst is open, its largest folder is listed and the previews of the rows on screen have
// loaded. Then, in the state asked for:
//   idle    one second later,
//   scroll  right after the mouse wheel turned over the item list down to its last row and back up
//           to its first, while the rows passed on the way still wait for their loads,
// the program is quit by Ctrl+Q on the main window (key) or by a SIGTERM (term). Prints
// "pending row loads: N" (at that moment) and "quit at: SECONDS" (the wall clock, CLOCK_REALTIME,
// just before the key or the signal was sent); the program then ends through its own shut-down.
// Exits 1 with a message on stderr when a step does not happen within a minute.
#include "AppDelegate.h"
#include "FolderTreeContent.h"
#include "LargestFolder.h"
#include "MainContentController.h"
#include "MessageCell.h"
#include "PSTStrellMainWindow.h"
#include "ProgramMain.h"
#include "TreeNode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include <unistd.h>

namespace
{

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_quit: %s\n", what);
    std::fflush(nullptr);
    ::_exit(1);
}

// Processes events until `done` answers true; fails after a minute.
void waitUntil(const std::function<bool()> &done, const char *what)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000)
            fail(what);
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Turns the wheel over the list until it stands at its last row (down) or its first, a few
// hundred turns from one end to the other, each followed by the events it causes. The end is
// taken as it is at each turn: the list's height changes when the status bar comes or goes.
void wheelToEnd(QAbstractScrollArea *list, bool down)
{
    QWidget *viewport = list->viewport();
    QScrollBar *bar = list->verticalScrollBar();
    const QPointF pos = viewport->rect().center();
    // Each notch moves three rows.
    const int notches = std::max(1, bar->maximum() / 3 / 300);
    while (down ? bar->value() < bar->maximum() : bar->value() > 0) {
        QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, (down ? -120 : 120) * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
        QApplication::processEvents();
    }
}

void run(bool scroll, bool bySignal)
{
    AppDelegate *app = AppDelegate::shared();
    if (!app)
        fail("no application delegate");
    waitUntil([&] { return !app->pstsInTree().isEmpty(); }, "the file did not open");
    MainContentController *content = app->mainContentController();
    TreeNode::Ptr folder;
    for (const TreeNode::Ptr &node : app->mainTreeController().topLevelNodes())
        folder = largestFolder(node, folder);
    if (!folder || !content->selectFolderForPstFile(app->pstsInTree().first(), folder->backFolder()->nid()))
        fail("no folder to list");
    waitUntil([&] { return content->loadedFolder() && !content->isLoading(); }, "the folder was not listed");
    MessageCellLoader *rows = content->messageCellLoader();
    waitUntil([&] { return rows->pendingCount() == 0; }, "the rows on screen did not load");

    if (scroll) {
        wheelToEnd(content->itemsTableView(), true);
        wheelToEnd(content->itemsTableView(), false);
    } else {
        QElapsedTimer idle;
        idle.start();
        waitUntil([&] { return idle.elapsed() >= 1000; }, "");
    }
    std::printf("pending row loads: %d\n", rows->pendingCount());
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("quit at: %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
    std::fflush(stdout);
    if (bySignal)
        ::kill(::getpid(), SIGTERM);
    else
        QTest::keyClick(app->mainWindow(), Qt::Key_Q, Qt::ControlModifier);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "idle") != 0 && std::strcmp(argv[1], "scroll") != 0) ||
        (std::strcmp(argv[2], "key") != 0 && std::strcmp(argv[2], "term") != 0)) {
        std::fprintf(stderr, "usage: bench_quit idle|scroll key|term FILE.pst\n");
        return 2;
    }
    const bool scroll = std::strcmp(argv[1], "scroll") == 0;
    const bool bySignal = std::strcmp(argv[2], "term") == 0;
    // The program sees its own command line: the file alone.
    char *programArgv[] = {argv[0], argv[3], nullptr};
    int programArgc = 2;
    return runProgram(programArgc, programArgv,
                      [=] { QTimer::singleShot(0, [=] { run(scroll, bySignal); }); });
    // The shut-down ends the process; returning means another instance took the file.
}
