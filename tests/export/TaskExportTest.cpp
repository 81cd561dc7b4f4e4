// TaskExportTest.cpp: the task export as a user meets it: `pstexport tasks` into a calendar store,
// read back by python3-icalendar with the tasks' due dates, priorities and completion; a list per
// task folder titled by the folder's own name (never a path) and unique among the store's lists;
// the since-date filter.
#include "TaskExport.h"

#include "CalendarStore.h"
#include "ExportTestSupport.h"
#include "ItemKinds.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using exporttest::freshDir;
using exporttest::run;
using exporttest::tool;

namespace
{

QJsonObject readStore(const QString &root)
{
    const exporttest::ProcessResult r =
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(PSTSTRELL_SOURCE_DIR) + QStringLiteral("/tests/export/todo_check.py"), root});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

// "title: summary due priority status completed" of every to-do, sorted.
QStringList todosOf(const QJsonObject &store)
{
    QStringList out;
    for (const QJsonValue &list : store) {
        const QString title = list.toObject().value(QStringLiteral("title")).toString();
        for (const QJsonValue &v : list.toObject().value(QStringLiteral("todos")).toArray()) {
            const QJsonObject t = v.toObject();
            out.append(QStringLiteral("%1: %2 %3 %4 %5 %6")
                           .arg(title, t.value(QStringLiteral("summary")).toString(),
                                t.value(QStringLiteral("due")).toString(QStringLiteral("-")))
                           .arg(t.value(QStringLiteral("priority")).toInt())
                           .arg(t.value(QStringLiteral("status")).toString(),
                                t.value(QStringLiteral("completed")).toString(QStringLiteral("-"))));
        }
    }
    out.sort();
    return out;
}

} // namespace

TEST(TaskExport, ToDosCarryDueDatesPrioritiesAndCompletion)
{
    pf::Store store;
    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::TaskSpec report;
    report.subject = "Report";
    report.startDate = pf::filetime(2024, 3, 1, 0, 0, 0);
    report.dueDate = pf::filetime(2024, 3, 8, 0, 0, 0);
    pf::task(tasks, report).set(pf::i32(0x0017, 2)); // high importance
    pf::TaskSpec done;
    done.subject = "Done";
    done.startDate = pf::filetime(2023, 12, 1, 0, 0, 0);
    done.dueDate = pf::filetime(2023, 12, 2, 0, 0, 0);
    done.complete = true;
    done.status = 2;
    done.percentComplete = 1;
    done.dateCompleted = pf::filetime(2023, 12, 2, 10, 0, 0);
    pf::task(tasks, done).set(pf::i32(0x0017, 0)); // low importance
    pf::TaskSpec weekly;                           // no start date: judged by its recurrence
    weekly.subject = "Weekly";
    pf::RecurrenceSpec r;
    r.patternType = 1;
    r.patternSpecific1 = 0x02; // Mondays
    r.firstDateTime = pf::minutesSince1601(2024, 1, 1, 0, 0);
    r.startDate = pf::minutesSince1601(2024, 1, 1, 0, 0);
    weekly.recurrence = r;
    pf::task(tasks, weekly);
    pf::TaskSpec sameDay = weekly; // a series due on its start day
    sameDay.subject = "Same day";
    sameDay.startDate = pf::filetime(2024, 2, 5, 0, 0, 0);
    sameDay.dueDate = pf::filetime(2024, 2, 5, 0, 0, 0);
    pf::task(tasks, sameDay);
    pf::TaskSpec undated;
    undated.subject = "Undated";
    pf::task(tasks, undated);
    pf::mail::plain(tasks, "A mail", "not a task\r\n");
    pf::TaskSpec nested;
    nested.subject = "Nested";
    nested.dueDate = pf::filetime(2024, 6, 1, 0, 0, 0);
    pf::task(store.addFolder(tasks, "../x", "IPF.Task"), nested);
    pf::Folder &empty = store.addFolder(store.ipmSubtree(), "Old", "IPF.Task");
    pf::TaskSpec old;
    old.subject = "Old";
    old.startDate = pf::filetime(2020, 1, 1, 0, 0, 0);
    pf::task(empty, old);

    const QString dir = freshDir(QStringLiteral("tasks"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/tasks.pst"));
    ASSERT_FALSE(pst.isEmpty());

    // Every task, a list per folder.
    const QString all = dir + QStringLiteral("/all");
    const QString since = dir + QStringLiteral("/since");
    QDir().mkpath(all);
    QDir().mkpath(since);
    exporttest::ProcessResult e = run(tool(QStringLiteral("pstexport")), {QStringLiteral("tasks"), pst, all});
    ASSERT_EQ(e.exitCode, 0) << e.err.constData(); // the mail in the task folder is no task to export
    EXPECT_TRUE(e.out.contains("Tasks not exported: 0\n")) << e.out.constData();
    EXPECT_TRUE(e.out.contains("Tasks: 7\n")) << e.out.constData();
    QJsonObject lists = readStore(all);
    EXPECT_EQ(todosOf(lists),
              QStringList({QStringLiteral(".._x: Nested 2024-06-01 5 NEEDS-ACTION -"),
                           QStringLiteral("Old: Old - 5 NEEDS-ACTION -"),
                           QStringLiteral("Tasks: Done 2023-12-02 9 COMPLETED 2023-12-02T10:00:00+00:00"),
                           QStringLiteral("Tasks: Report 2024-03-08 1 NEEDS-ACTION -"),
                           QStringLiteral("Tasks: Same day 2024-02-05 5 NEEDS-ACTION -"),
                           QStringLiteral("Tasks: Undated - 5 NEEDS-ACTION -"),
                           QStringLiteral("Tasks: Weekly - 5 NEEDS-ACTION -")}));
    // A folder named "../x" gives a title only: every list is a folder directly in the store.
    EXPECT_EQ(QDir(all).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/x")));
    for (const QJsonValue &list : lists) {
        for (const QJsonValue &t : list.toObject().value(QStringLiteral("todos")).toArray()) {
            const QString summary = t.toObject().value(QStringLiteral("summary")).toString();
            const bool rule = t.toObject().value(QStringLiteral("rrule")).toBool();
            EXPECT_EQ(rule, summary == QStringLiteral("Weekly") || summary == QStringLiteral("Same day"));
            // A rule counts from its start: never one without it.
            if (rule) {
                EXPECT_FALSE(t.toObject().value(QStringLiteral("start")).isNull()) << summary.toStdString();
            }
        }
    }

    // From 2024 on: the dated tasks from then, the recurring one by its pattern's start; a
    // folder left without tasks gets no list.
    e = run(tool(QStringLiteral("pstexport")),
            {QStringLiteral("tasks"), QStringLiteral("--since=2024-01-01"), pst, since});
    ASSERT_EQ(e.exitCode, 0) << e.err.constData(); // tasks left out by the date are not passed over
    lists = readStore(since);
    EXPECT_EQ(todosOf(lists), QStringList({QStringLiteral("Tasks: Report 2024-03-08 1 NEEDS-ACTION -"),
                                           QStringLiteral("Tasks: Same day 2024-02-05 5 NEEDS-ACTION -"),
                                           QStringLiteral("Tasks: Weekly - 5 NEEDS-ACTION -")}));

    // No list chosen: the run ends with the failure, nothing is counted as exported.
    e = run(tool(QStringLiteral("pstexport")),
            {QStringLiteral("tasks"), QStringLiteral("--list=missing"), pst, since});
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_TRUE(e.err.contains("Reminder List Creation Failed")) << e.err.constData();
    EXPECT_TRUE(e.out.contains("Tasks: 0\n")) << e.out.constData();
}

// A list made for a task folder gets a title no reminder list of the store has (ignoring case):
// "Tasks", else "Tasks-1", "Tasks-2" ... A second run makes new lists beside the first run's, and
// every to-do is in the list of its run.
TEST(TaskExport, NewListsGetTitlesNoListHas)
{
    pf::Store store;
    for (const char *folder : {"Tasks", "Project"}) {
        pf::TaskSpec t;
        t.subject = std::string("In ") + folder;
        pf::task(store.addFolder(store.ipmSubtree(), folder, "IPF.Task"), t);
    }
    const QString dir = freshDir(QStringLiteral("list-titles"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/titles.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString calendars = dir + QStringLiteral("/Calendars");
    QDir().mkpath(calendars);
    platform::CalendarStore user(calendars);
    ASSERT_TRUE(user.createCalendar(QStringLiteral("TASKS"), platform::CalendarStore::Kind::Reminders));
    EXPECT_EQ(TaskExport::uniqueReminderListNameBasedOn(user, QStringLiteral("tasks")),
              QStringLiteral("tasks-1"));
    EXPECT_EQ(TaskExport::uniqueReminderListNameBasedOn(user, QStringLiteral("Other")),
              QStringLiteral("Other"));

    for (int run = 1; run <= 2; ++run) {
        const exporttest::ProcessResult e =
            exporttest::run(tool(QStringLiteral("pstexport")), {QStringLiteral("tasks"), pst, calendars});
        ASSERT_EQ(e.exitCode, 0) << e.err.constData();
        EXPECT_TRUE(e.out.contains("Tasks: 2\n")) << e.out.constData();
    }
    EXPECT_EQ(todosOf(readStore(calendars)),
              QStringList({QStringLiteral("Project-1: In Project - 5 NEEDS-ACTION -"),
                           QStringLiteral("Project: In Project - 5 NEEDS-ACTION -"),
                           QStringLiteral("Tasks-1: In Tasks - 5 NEEDS-ACTION -"),
                           QStringLiteral("Tasks-2: In Tasks - 5 NEEDS-ACTION -")}));
    QStringList titles;
    for (const platform::CalendarStoreCalendar &c : user.calendars(platform::CalendarStore::Kind::Reminders))
        titles.append(c.title);
    EXPECT_EQ(titles,
              QStringList({QStringLiteral("Project"), QStringLiteral("Project-1"), QStringLiteral("TASKS"),
                           QStringLiteral("Tasks-1"), QStringLiteral("Tasks-2")}));
}
