// pstexport: the exports of the export wizard without the wizard, for tests and benchmarks (a
// developer tool, not installed).
//
//   pstexport mbox FILE.pst OUTDIR [FOLDER-PATH...]
//
// opens FILE.pst as the folder outline would, offers its folders as the wizard's folder step
// does, and exports the given folders (paths as the folder step lists them, such as
// "Inbox/Work"; every offered folder when none is given) into the existing folder OUTDIR exactly
// as the wizard would. Progress goes to standard error (a line at most every tenth of a second),
// the summary to standard output, last. The environment variable PSTEXPORT_WORKERS sets the
// number of threads that load messages.
//
// Exit status: 0 when the export went through, 1 when the file cannot be opened or the export
// failed, 2 for a usage error (also an unknown folder path; the offered paths are then listed).
//
// Adding a command for another export kind: its job and options (Sources/export), and a case in
// main() next to "mbox".
#include "ExportJob.h"
#include "ExportProgressDisplay.h"
#include "LocalizedStrings.h"
#include "MessageExport.h"
#include "PSTFileItems.h"
#include "TreeNode.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace
{

int usage()
{
    fputs("usage: pstexport mbox FILE.pst OUTDIR [FOLDER-PATH...]\n", stderr);
    return 2;
}

void print(FILE *out, const QString &text)
{
    fputs(text.toLocal8Bit().constData(), out);
    fputc('\n', out);
}

// Progress lines on standard error: the three rows of the wizard, joined.
ExportControl::ProgressSink progressPrinter(const QString &itemWord)
{
    auto display = std::make_shared<ExportProgressDisplay>(itemWord);
    auto labels = std::make_shared<std::array<QString, 3>>();
    return [display, labels](const ExportProgressInfo *info) {
        if (!info) {
            display->reset();
            return;
        }
        const auto rows = display->update(*info);
        for (int i = 0; i < 3; ++i) {
            if (rows[i].label)
                (*labels)[i] = *rows[i].label;
            else if (i == 1 && !info->folderText)
                (*labels)[i].clear();
            else if (i == 2 && !info->itemText)
                (*labels)[i].clear();
        }
        QStringList parts;
        for (const QString &l : *labels)
            if (!l.isEmpty())
                parts.append(l);
        print(stderr, parts.join(QStringLiteral(" | ")));
    };
}

void printSummary(const ExportSummary &s)
{
    print(stdout, QStringLiteral("Result: %1")
                      .arg(s.result == ExportSummary::Cancelled ? QStringLiteral("stopped")
                                                                : QStringLiteral("finished")));
    print(stdout, QStringLiteral("Folders: %1").arg(s.folders));
    print(stdout, QStringLiteral("Messages: %1").arg(s.items));
    print(stdout, QStringLiteral("Folders not read: %1").arg(s.foldersSkipped));
    print(stdout, QStringLiteral("Messages not exported: %1").arg(s.itemsSkipped));
    print(stdout, QStringLiteral("Time: %1").arg(ExportSummary::timeText(s.seconds)));
    print(stdout,
          QStringLiteral("Messages per minute: %1").arg(ExportSummary::averageText(s.items, s.seconds)));
}

int exportMbox(const QString &pstPath, const QString &outDir, const QStringList &folderPaths)
{
    const TreeNode::Ptr node =
        TreeNode::initWithPSTBookmark(PSTFileItems::bookmarkFromPath(pstPath), nullptr);
    if (!node || !node->backFile()) {
        print(stderr, QStringLiteral("pstexport: %1: cannot open as a PST file").arg(pstPath));
        return 1;
    }
    PSTToExport entry = PSTToExport::initWithNode(node);
    if (!folderPaths.isEmpty()) {
        for (FolderToExport &f : entry.folders())
            f.include = folderPaths.contains(f.name);
        for (const QString &wanted : folderPaths) {
            bool found = false;
            for (const FolderToExport &f : entry.folders())
                found = found || f.name == wanted;
            if (!found) {
                print(stderr, QStringLiteral("pstexport: no folder \"%1\"; the folders are:").arg(wanted));
                for (const FolderToExport &f : entry.folders())
                    print(stderr, QStringLiteral("  ") + f.name);
                return 2;
            }
        }
    }
    MessageExportOptions options;
    options.destination = outDir;
    options.psts = {entry};
    options.workers = qEnvironmentVariableIntValue("PSTEXPORT_WORKERS");
    ExportControl control(progressPrinter(platform::localizedString(QStringLiteral("Message"))));
    const ExportSummary summary = MessageExport(options).run(control);
    if (summary.failed())
        print(stderr,
              QStringLiteral("pstexport: %1: %2").arg(summary.failureInformative, summary.failureMessage));
    printSummary(summary);
    fflush(stdout);
    return summary.failed() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return usage();
    if (args[1] == QStringLiteral("mbox")) {
        if (!QFileInfo(args[3]).isDir()) {
            print(stderr, QStringLiteral("pstexport: %1: not a folder").arg(args[3]));
            return 2;
        }
        return exportMbox(args[2], args[3], args.mid(4));
    }
    return usage();
}
