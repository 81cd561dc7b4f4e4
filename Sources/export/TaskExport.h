// TaskExport.h: the task export: the tasks of every task folder of the chosen PST files as to-dos
// (VTODO, written by PSTTask::addAsReminderToCalendar) of the local reminder lists
// (platform::CalendarStore, the "Calendars" folder of the data folder).
//
// The tasks go into one chosen list, or (listPerFolder) into a new list per task folder titled
// with the folder's own name (the last component of its path), made when the folder's first task
// is exported: a folder whose tasks all fail the date test gets no list. A new list's title is
// made unique against the store's reminder lists (ignoring case): "Tasks", else "Tasks-1",
// "Tasks-2" ..., so a second run makes new lists beside those of the first. Titles are only
// titles: the lists' folders are named by generated identifiers.
//
// Date test (unless anyDate): the task's start date, else its recurrence's start, on or after
// `since`; a task with neither, or without a since-date, is not exported and is counted in the
// summary as left out.
//
// Only tasks are exported: another item kept in a task folder (a mail, a note) is neither
// exported nor passed over; a task that cannot be read is passed over and counted.
//
// A list that cannot be had (none chosen, the chosen one gone, or one that cannot be made) ends
// the run with the failure "Reminder List Creation Failed"; a to-do that cannot be saved is
// passed over and counted. A second run adds the tasks again.
#pragma once

#include "CalendarStore.h"
#include "FolderWalkExport.h"

#include <QDateTime>

#include <optional>

struct TaskExportOptions {
    QList<PSTToExport> psts;    // the exported entries are those with doExport and an open file
    QString storeFolder;        // the calendar store's folder (HelperClass::calendarsDirectory())
    QString listIdentifier;     // the chosen list (not with listPerFolder)
    bool listPerFolder = false; // a new list per task folder
    bool anyDate = true;        // every task; else only those from `since` on
    QDateTime since;
    bool ignoreAlarms = false;
    bool ignoreRecurrence = false;
};

class TaskExport : public FolderWalkExport
{
public:
    explicit TaskExport(TaskExportOptions options);

    // `title` itself when no reminder list of `store` has that title (ignoring case), else the
    // first of "<title>-1", "<title>-2" ... that none has.
    static QString uniqueReminderListNameBasedOn(const platform::CalendarStore &store, const QString &title);
    // A new reminder list of `store` titled uniqueReminderListNameBasedOn(title). Nullopt when it
    // cannot be made (*error says why).
    static std::optional<platform::CalendarStoreCalendar>
    createReminderListWithTitle(platform::CalendarStore &store, const QString &title,
                                QString *error = nullptr);

protected:
    QList<FolderToExport> foldersOf(const PSTToExport &entry) const override { return entry.taskFolders(); }
    void beginFile(const PSTToExport &) override {}
    void beginFolder(const FolderToExport &folder) override;
    ItemOutcome exportItem(const PSTFileHandle &file, uint32_t nid, QString *subject) override;

private:
    TaskExportOptions m_options;
    platform::CalendarStore m_store;
    QString m_folderTitle;                                 // the current folder's own name
    std::optional<platform::CalendarStoreCalendar> m_list; // where the current folder's tasks go
};
