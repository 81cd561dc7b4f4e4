// TaskExport.cpp: the task export. See TaskExport.h.
#include "TaskExport.h"

#include "ExportFolderPlaces.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTClass.h"
#include "PSTReadWatch.h"
#include "PSTTask.h"

#include <QDir>
#include <QSet>

TaskExport::TaskExport(TaskExportOptions options)
    // The destination is the store's folder: nothing is written there but through the store.
    : FolderWalkExport(options.storeFolder, options.psts, PST_FOLDER_KIND_TASK, PST_ITEM_KIND_TASK, false),
      m_options(std::move(options)), m_store(m_options.storeFolder)
{
    QDir().mkpath(m_options.storeFolder);
}

QString TaskExport::uniqueReminderListNameBasedOn(const platform::CalendarStore &store, const QString &title)
{
    QSet<QString> taken;
    for (const platform::CalendarStoreCalendar &c : store.calendars(platform::CalendarStore::Kind::Reminders))
        taken.insert(c.title.toCaseFolded());
    QString candidate = title;
    for (int n = 1; taken.contains(candidate.toCaseFolded()); ++n)
        candidate = title + QStringLiteral("-%1").arg(n);
    return candidate;
}

std::optional<platform::CalendarStoreCalendar>
TaskExport::createReminderListWithTitle(platform::CalendarStore &store, const QString &title, QString *error)
{
    return store.createCalendar(uniqueReminderListNameBasedOn(store, title),
                                platform::CalendarStore::Kind::Reminders, error);
}

void TaskExport::beginFolder(const FolderToExport &folder)
{
    m_folderTitle = ExportFolderPlaces::lastComponent(folder.name);
    m_list.reset();
    if (!m_options.listPerFolder)
        m_list = m_store.calendarWithIdentifier(m_options.listIdentifier);
}

TaskExport::ItemOutcome TaskExport::exportItem(const PSTFileHandle &file, uint32_t nid, QString *subject)
{
    const PSTReadWatch watch;
    // Only tasks go on: a mail or a note kept in a task folder is not one to export.
    bool otherKind = false;
    const PSTTask::Ptr task = PSTTask::initWithHandle(file.pstRef(), nid, &otherKind);
    if (!task)
        return otherKind ? ItemOutcome::OtherKind : ItemOutcome::Skipped;
    *subject = task->subject();
    if (!m_options.anyDate) {
        QDateTime date = task->startDate();
        if (!date.isValid()) {
            if (const std::shared_ptr<PSTRecurrence> r = task->recurrence()) {
                const pst_datetime start = r->startUTC();
                date = HelperClass::dateFromOutlookDate(&start, true);
            }
        }
        if (!date.isValid() || !m_options.since.isValid() || date < m_options.since)
            return ItemOutcome::LeftOut; // outside the dates chosen: counted apart
    }
    // The note is the one part read as the reminder is made: read here, it is kept only from a
    // sound read.
    task->noteText();
    if (!watch.sound())
        return ItemOutcome::Skipped; // a part of it could not be read
    QString error;
    if (!m_list && m_options.listPerFolder)
        m_list = createReminderListWithTitle(m_store, m_folderTitle, &error);
    if (!m_list) {
        fail(platform::localizedString(QStringLiteral("Reminder List Creation Failed")),
             QStringLiteral(
                 "The reminder list could not be created. Check your options. If the problem persist, try "
                 "creating the list manually from the Reminder app, and select it as the destination."),
             error);
        return ItemOutcome::Skipped;
    }
    if (!task->addAsReminderToCalendar(&*m_list, &m_store, m_options.ignoreAlarms, m_options.ignoreRecurrence,
                                       &error))
        return ItemOutcome::Skipped;
    return ItemOutcome::Exported;
}
