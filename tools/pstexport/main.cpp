// pstexport: the exports of the export wizard without the wizard, for tests and benchmarks (a
// developer tool, not installed).
//
//   pstexport mbox FILE.pst OUTDIR [FOLDER-PATH...]
//   pstexport notes [--rtf | --mbox] [--dates=before|after|none] [--submit-date] FILE.pst OUTDIR
//   pstexport vcard FILE.pst OUTDIR
//   pstexport tasks [--list=ID] [--since=YYYY-MM-DD] [--no-alarms] [--no-recurrence] FILE.pst STOREDIR
//   pstexport calendar [--calendar=ID | --title=TITLE] [--since=YYYY-MM-DD] [--no-recurring]
//             [--no-alarms] [--no-attendees] [--categories=MASK] FILE.pst STOREDIR [FOLDER-PATH...]
//
// opens FILE.pst as the folder outline would and exports it into the existing folder OUTDIR
// exactly as the wizard would. mbox: the folders offered as the wizard's folder step does, the
// given ones only (paths as the folder step lists them, such as "Inbox/Work"; every offered
// folder when none is given). notes: one text file per note (RTF with --rtf, one mbox file per
// folder with --mbox), the dates before the text (or after it, or none; the mbox entries dated by
// the submit time with --submit-date). vcard: one vCard per contact. tasks: into the calendar
// store in STOREDIR, a new reminder list per task folder (or into the list ID), the tasks from
// the given day on (UTC) or all. calendar: into the calendar ID of the calendar store in STOREDIR,
// or a new calendar titled TITLE (the file's name without extension when not given; its
// identifier is printed as "Calendar: ID"), the appointments of the given folders (every folder
// when none is given) that pass the filters: from the given day on (UTC), no series, no alarms,
// no attendee text, the colour labels of the bits of MASK (decimal or 0x hex). Progress goes to standard
// error (a line at most every tenth of a second), the summary to standard output, last. The environment
// variable PSTEXPORT_WORKERS sets the number of threads that load messages.
//
// Exit status: 0 when the export went through and exported everything, 1 when the file cannot be
// opened or the export failed, 2 for a usage error (also an unknown folder path; the offered paths
// are then listed), 3 when the export went through but passed something over (a folder or an item
// it could not read, subfolders it could not reach, or an item with nothing to write).
// The summary names the items of the kind ("Messages:", "Notes:", "Contacts:" ...).
//
// Adding a command for another export kind: its job and options (Sources/export), and a case in
// main().
#include "CalendarExport.h"
#include "ContactExport.h"
#include "ExportJob.h"
#include "ExportProgressDisplay.h"
#include "LocalizedStrings.h"
#include "MessageExport.h"
#include "NoteExport.h"
#include "TaskExport.h"
#include "PSTFileItems.h"
#include "TreeNode.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimeZone>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace
{

int usage()
{
    fputs("usage: pstexport mbox FILE.pst OUTDIR [FOLDER-PATH...]\n"
          "       pstexport notes [--rtf | --mbox] [--dates=before|after|none] [--submit-date] FILE.pst "
          "OUTDIR\n"
          "       pstexport vcard FILE.pst OUTDIR\n"
          "       pstexport tasks [--list=ID] [--since=YYYY-MM-DD] [--no-alarms] [--no-recurrence] FILE.pst "
          "STOREDIR\n"
          "       pstexport calendar [--calendar=ID | --title=TITLE] [--since=YYYY-MM-DD] [--no-recurring]\n"
          "                 [--no-alarms] [--no-attendees] [--categories=MASK] FILE.pst STOREDIR "
          "[FOLDER-PATH...]\n",
          stderr);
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

void printSummary(const ExportSummary &s, const QString &items)
{
    print(stdout, QStringLiteral("Result: %1")
                      .arg(s.result == ExportSummary::Cancelled ? QStringLiteral("stopped")
                           : s.result == ExportSummary::Fail    ? QStringLiteral("nothing exported")
                                                                : QStringLiteral("finished")));
    print(stdout, QStringLiteral("Folders: %1").arg(s.folders));
    print(stdout, QStringLiteral("%1: %2").arg(items).arg(s.items));
    print(stdout, QStringLiteral("Folders not read: %1").arg(s.foldersSkipped));
    if (s.foldersUnreached > 0)
        print(stdout,
              QStringLiteral("Folders whose subfolders could not be read: %1").arg(s.foldersUnreached));
    // The items of folders not read count where their folders' counts could be read.
    QString notExported = QString::number(s.itemsNotExported());
    if (s.foldersUncounted > 0)
        notExported +=
            QStringLiteral(", and an unknown number in %1 of the folders not read").arg(s.foldersUncounted);
    if (s.foldersUnreached > 0)
        notExported += QStringLiteral(", and an unknown number in the subfolders not read");
    print(stdout, QStringLiteral("%1 not exported: %2").arg(items, notExported));
    if (s.itemsLeftOut > 0)
        print(stdout, QStringLiteral("%1 left out by the options: %2").arg(items).arg(s.itemsLeftOut));
    print(stdout, QStringLiteral("Time: %1").arg(ExportSummary::timeText(s.seconds)));
    print(stdout,
          QStringLiteral("%1 per minute: %2").arg(items, ExportSummary::averageText(s.items, s.seconds)));
}

// Runs `job`, prints its summary and gives the exit status.
int runJob(ExportJob &job, const QString &itemWord, const QString &items)
{
    ExportControl control(progressPrinter(platform::localizedString(itemWord)));
    const ExportSummary summary = job.run(control);
    if (summary.failed())
        print(stderr,
              QStringLiteral("pstexport: %1: %2").arg(summary.failureInformative, summary.failureMessage));
    printSummary(summary, items);
    fflush(stdout);
    return summary.failed() ? 1 : summary.complete() ? 0 : 3;
}

TreeNode::Ptr openFile(const QString &pstPath)
{
    const TreeNode::Ptr node =
        TreeNode::initWithPSTBookmark(PSTFileItems::bookmarkFromPath(pstPath), nullptr);
    if (!node || !node->backFile()) {
        print(stderr, QStringLiteral("pstexport: %1: cannot open as a PST file").arg(pstPath));
        return nullptr;
    }
    return node;
}

// The day of a "--since=YYYY-MM-DD" flag, from its midnight in UTC; invalid when it names none.
QDateTime sinceDate(const QString &flag)
{
    return QDateTime(QDate::fromString(flag.mid(8), Qt::ISODate), QTime(0, 0), QTimeZone::utc());
}

// True when every one of `wanted` names one of `folders`; else lists the folders and says which.
bool knownFolders(const QStringList &wanted, const QList<FolderToExport> &folders)
{
    for (const QString &path : wanted) {
        bool found = false;
        for (const FolderToExport &f : folders)
            found = found || f.name == path;
        if (!found) {
            print(stderr, QStringLiteral("pstexport: no folder \"%1\"; the folders are:").arg(path));
            for (const FolderToExport &f : folders)
                print(stderr, QStringLiteral("  ") + f.name);
            return false;
        }
    }
    return true;
}

int exportMbox(const QString &pstPath, const QString &outDir, const QStringList &folderPaths)
{
    const TreeNode::Ptr node = openFile(pstPath);
    if (!node)
        return 1;
    PSTToExport entry = PSTToExport::initWithNode(node);
    if (!folderPaths.isEmpty()) {
        for (FolderToExport &f : entry.folders())
            f.include = folderPaths.contains(f.name);
        if (!knownFolders(folderPaths, entry.folders()))
            return 2;
    }
    MessageExportOptions options;
    options.destination = outDir;
    options.psts = {entry};
    options.workers = qEnvironmentVariableIntValue("PSTEXPORT_WORKERS");
    MessageExport job(options);
    return runJob(job, QStringLiteral("Message"), QStringLiteral("Messages"));
}

int exportNotes(const QStringList &flags, const QString &pstPath, const QString &outDir)
{
    NoteExportOptions options;
    for (const QString &flag : flags) {
        if (flag == QStringLiteral("--rtf"))
            options.format = NoteExportOptions::Format::Rtf;
        else if (flag == QStringLiteral("--mbox"))
            options.format = NoteExportOptions::Format::Mbox;
        else if (flag == QStringLiteral("--dates=before"))
            options.dateLocation = NoteExportOptions::DatesBefore;
        else if (flag == QStringLiteral("--dates=after"))
            options.dateLocation = NoteExportOptions::DatesAfter;
        else if (flag == QStringLiteral("--dates=none"))
            options.dateLocation = NoteExportOptions::NoDates;
        else if (flag == QStringLiteral("--submit-date"))
            options.useCreationDate = false;
        else
            return usage();
    }
    const TreeNode::Ptr node = openFile(pstPath);
    if (!node)
        return 1;
    options.destination = outDir;
    options.psts = {PSTToExport::initWithNode(node)};
    NoteExport job(options);
    return runJob(job, QStringLiteral("Note"), QStringLiteral("Notes"));
}

int exportTasks(const QStringList &flags, const QString &pstPath, const QString &storeDir)
{
    TaskExportOptions options;
    options.listPerFolder = true;
    for (const QString &flag : flags) {
        if (flag.startsWith(QStringLiteral("--list="))) {
            options.listPerFolder = false;
            options.listIdentifier = flag.mid(7);
        } else if (flag.startsWith(QStringLiteral("--since="))) {
            options.anyDate = false;
            options.since = sinceDate(flag);
            if (!options.since.isValid())
                return usage();
        } else if (flag == QStringLiteral("--no-alarms")) {
            options.ignoreAlarms = true;
        } else if (flag == QStringLiteral("--no-recurrence")) {
            options.ignoreRecurrence = true;
        } else {
            return usage();
        }
    }
    const TreeNode::Ptr node = openFile(pstPath);
    if (!node)
        return 1;
    options.storeFolder = storeDir;
    options.psts = {PSTToExport::initWithNode(node)};
    TaskExport job(options);
    return runJob(job, QStringLiteral("Task"), QStringLiteral("Tasks"));
}

int exportCalendar(const QStringList &flags, const QString &pstPath, const QString &storeDir,
                   const QStringList &folderPaths)
{
    CalendarExportOptions options;
    QString title = QFileInfo(pstPath).completeBaseName();
    for (const QString &flag : flags) {
        if (flag.startsWith(QStringLiteral("--calendar="))) {
            options.calendarIdentifier = flag.mid(11);
        } else if (flag.startsWith(QStringLiteral("--title="))) {
            title = flag.mid(8);
        } else if (flag.startsWith(QStringLiteral("--since="))) {
            options.anyDate = false;
            options.since = sinceDate(flag);
            if (!options.since.isValid())
                return usage();
        } else if (flag.startsWith(QStringLiteral("--categories="))) {
            bool ok = false;
            options.categories = flag.mid(13).toUInt(&ok, 0);
            if (!ok)
                return usage();
        } else if (flag == QStringLiteral("--no-recurring")) {
            options.ignoreRecurring = true;
        } else if (flag == QStringLiteral("--no-alarms")) {
            options.ignoreAlarms = true;
        } else if (flag == QStringLiteral("--no-attendees")) {
            options.ignoreAttendees = true;
        } else {
            return usage();
        }
    }
    const TreeNode::Ptr node = openFile(pstPath);
    if (!node)
        return 1;
    options.storeFolder = storeDir;
    options.psts = {PSTToExport::initWithNode(node)};
    if (!knownFolders(folderPaths, options.psts.first().calendarFolders()))
        return 2;
    options.folderPaths = folderPaths;
    if (options.calendarIdentifier.isEmpty()) {
        QString error;
        const std::optional<platform::CalendarStoreCalendar> made =
            platform::CalendarStore(storeDir).createCalendar(title, platform::CalendarStore::Kind::Events,
                                                             &error);
        if (!made) {
            print(stderr, QStringLiteral("pstexport: cannot create the calendar: %1").arg(error));
            return 1;
        }
        options.calendarIdentifier = made->identifier;
    }
    print(stdout, QStringLiteral("Calendar: %1").arg(options.calendarIdentifier));
    CalendarExport job(options);
    return runJob(job, QStringLiteral("Appointment"), QStringLiteral("Appointments"));
}

int exportContacts(const QString &pstPath, const QString &outDir)
{
    const TreeNode::Ptr node = openFile(pstPath);
    if (!node)
        return 1;
    ContactExportOptions options;
    options.destination = outDir;
    options.psts = {PSTToExport::initWithNode(node)};
    ContactExport job(options);
    return runJob(job, QStringLiteral("Contact"), QStringLiteral("Contacts"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    QStringList flags;
    while (!args.isEmpty() && args.first().startsWith(QStringLiteral("--")))
        flags.append(args.takeFirst());
    const bool takesFolders = command == QStringLiteral("mbox") || command == QStringLiteral("calendar");
    if (args.size() < 2 || (!takesFolders && args.size() != 2))
        return usage();
    if (!QFileInfo(args[1]).isDir()) {
        print(stderr, QStringLiteral("pstexport: %1: not a folder").arg(args[1]));
        return 2;
    }
    if (command == QStringLiteral("mbox") && flags.isEmpty())
        return exportMbox(args[0], args[1], args.mid(2));
    if (command == QStringLiteral("notes"))
        return exportNotes(flags, args[0], args[1]);
    if (command == QStringLiteral("tasks"))
        return exportTasks(flags, args[0], args[1]);
    if (command == QStringLiteral("calendar"))
        return exportCalendar(flags, args[0], args[1], args.mid(2));
    if (command == QStringLiteral("vcard") && flags.isEmpty())
        return exportContacts(args[0], args[1]);
    return usage();
}
