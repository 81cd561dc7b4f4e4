// ExportWizardController+Tasks.cpp: the wizard's part of the task export: its option page ("Step
// 3: Export options": where the tasks go, which tasks, without alarms or recurrence), loaded each
// time the page is entered going forward and stored when the wizard closes; its job and summary.
#include "ExportWizardController.h"

#include "ui_ExportWizard.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "SeriesTimeZone.h"
#include "TaskExport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace
{

// The English text is itself the lookup key, so changing the wording of a literal also changes
// which translation is found for it.
QString tr_(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// Stored choices are found again by these exact strings. Renaming one leaves the value saved under
// the old name unread.
const QString kCreationType = QStringLiteral("PSTK Export Wizard Creation Type");
const QString kListName = QStringLiteral("PSTK Export Wizard Reminder List Name");
const QString kSinceDate = QStringLiteral("PSTK Export Wizard Since Date");
const QString kAnyDate = QStringLiteral("PSTK Export Wizard Any Date");
const QString kIgnoreDates = QStringLiteral("PSTK Export Wizard Ignore Dates");
const QString kIgnoreAlarms = QStringLiteral("PSTK Export Wizard Ignore Alarms");

} // namespace

// Runs once, from the constructor, after setupUi has made ui->boxView and after the settings have
// been loaded, since the first fill at the end reads them from the cache. The widgets are children
// of the page, and the page passes to the stacked widget, so nothing here is deleted by hand.
void ExportWizardController::buildTasksPane()
{
    TasksPane &p = m_tasksPane;
    p.page = new QWidget;
    p.page->setObjectName(QStringLiteral("view_tasks_options"));
    auto *layout = new QVBoxLayout(p.page);
    p.destinationType = new QButtonGroup(p.page);
    p.destinationType->setObjectName(QStringLiteral("taskOptionsDestinationType"));
    const char *const rows[] = {"Create a new reminder list for each task folder",
                                "Add every task to an existing reminder list"};
    // The loop index becomes the button id. That id is stored under kCreationType and tested in
    // validateView and makeTasksJob: 0 makes a list per folder, 1 uses one existing list.
    // Reordering the rows would change the meaning of settings already stored.
    for (int i = 0; i < 2; ++i) {
        auto *row = new QRadioButton(tr_(rows[i]), p.page);
        row->setObjectName(QStringLiteral("taskOptionsDestinationType%1").arg(i));
        p.destinationType->addButton(row, i);
        layout->addWidget(row);
    }
    auto *listRow = new QHBoxLayout;
    listRow->setContentsMargins(24, 0, 0, 0);
    p.listLabel = new QLabel(tr_("Reminder list:"), p.page);
    p.list = new QComboBox(p.page);
    p.list->setObjectName(QStringLiteral("taskOptionsDestinationListCombo"));
    listRow->addWidget(p.listLabel);
    listRow->addWidget(p.list, 1);
    layout->addLayout(listRow);

    p.anyDate = new QCheckBox(tr_("Export tasks of any date"), p.page);
    p.anyDate->setObjectName(QStringLiteral("taskOptionsAnyDateCheckbox"));
    layout->addWidget(p.anyDate);
    auto *sinceRow = new QHBoxLayout;
    sinceRow->setContentsMargins(24, 0, 0, 0);
    p.startOnLabel = new QLabel(tr_("Only tasks that start on or after:"), p.page);
    // One year back is the starting value, and it stays when no valid date has been stored. On 29
    // February addYears gives 28 February of the year before.
    p.startOn = new QDateEdit(QDate::currentDate().addYears(-1), p.page);
    p.startOn->setObjectName(QStringLiteral("taskOptionsStartOnPicker"));
    p.startOn->setCalendarPopup(true);
    sinceRow->addWidget(p.startOnLabel);
    sinceRow->addWidget(p.startOn);
    sinceRow->addStretch(1);
    layout->addLayout(sinceRow);
    p.ignoreDates = new QCheckBox(tr_("Do not export recurrence patterns"), p.page);
    p.ignoreDates->setObjectName(QStringLiteral("taskOptionsIgnoreDate"));
    p.ignoreAlarms = new QCheckBox(tr_("Do not export alarms"), p.page);
    p.ignoreAlarms->setObjectName(QStringLiteral("taskOptionsIgnoreAlarms"));
    layout->addWidget(p.ignoreDates);
    layout->addWidget(p.ignoreAlarms);
    p.storeText = new QLabel(p.page);
    // The text holds a folder path, which must not be taken for rich text if it contains markup
    // characters.
    p.storeText->setTextFormat(Qt::PlainText);
    p.storeText->setWordWrap(true);
    p.storeText->setText(
        platform::format(tr_("Reminder lists are kept in %@, one folder per list and one file "
                             "per task, where todoman, khal and vdirsyncer read them."),
                         {calendarStoreFolder()}));
    layout->addWidget(p.storeText);
    layout->addStretch(1);
    ui->boxView->addWidget(p.page);

    onChoice(p.destinationType, [this](int) { taskOptionsUpdateUI(); });
    connect(p.anyDate, &QCheckBox::toggled, this, &ExportWizardController::taskOptionsUpdateUI);
    // QComboBox emits activated for a choice made by the user, not for a change made by code, so
    // refilling the list does not open the name prompt. The last row is treated as the entry that
    // makes a new list; an entry added after it would take over that role.
    connect(p.list, &QComboBox::activated, this, [this](int index) {
        if (index == m_tasksPane.list->count() - 1)
            taskOptionsOpenCreateWindow();
        else
            taskOptionsActionReminderList();
    });
    taskOptionsLoadFromCache(true);
    // Needed although toggled is connected: setChecked emits nothing when the state stays the
    // same. With a stored "any date" of false the new box is already unchecked, and the date row
    // would never be updated.
    taskOptionsUpdateUI();
}

// The parameter governs the first read alone. With false that read fetches the stored settings
// anew, and the reads after it can then use the cache, so the creation type has to stay first.
void ExportWizardController::taskOptionsLoadFromCache(bool useCache)
{
    TasksPane &p = m_tasksPane;
    const qint64 type = m_settings.integerForKey(kCreationType, useCache);
    // The identifier now selected is handed over so that the refilled list selects the same entry
    // again, if it still exists.
    taskOptionsFillDropDown(p.list->currentData().toString());
    // Any stored value other than 0 selects the second row, so an unexpected 7 counts as 1 and a
    // row is still checked.
    if (QAbstractButton *b = p.destinationType->button(type == 0 ? 0 : 1))
        b->setChecked(true);
    // Without a valid stored day the picker keeps the date it already shows.
    const QDate since = m_settings.dayForKey(kSinceDate, true);
    if (since.isValid())
        p.startOn->setDate(since);
    p.anyDate->setChecked(m_settings.boolForKey(kAnyDate, true));
    p.ignoreDates->setChecked(m_settings.boolForKey(kIgnoreDates, true));
    p.ignoreAlarms->setChecked(m_settings.boolForKey(kIgnoreAlarms, true));
}

// Called by doProperClose, so choices on this page are not stored before the wizard closes. The
// name of the chosen list is the exception: taskOptionsActionReminderList stores it at the moment
// of choice.
void ExportWizardController::taskOptionsSave()
{
    const TasksPane &p = m_tasksPane;
    if (!p.page)
        return;
    m_settings.setInteger(kCreationType, p.destinationType->checkedId());
    m_settings.setDay(kSinceDate, p.startOn->date());
    m_settings.setBool(kAnyDate, p.anyDate->isChecked());
    m_settings.setBool(kIgnoreDates, p.ignoreDates->isChecked());
    m_settings.setBool(kIgnoreAlarms, p.ignoreAlarms->isChecked());
    m_settings.synchronizeSettings();
}

void ExportWizardController::taskOptionsUpdateUI()
{
    const TasksPane &p = m_tasksPane;
    p.startOnLabel->setEnabled(!p.anyDate->isChecked());
    p.startOn->setEnabled(!p.anyDate->isChecked());
    // checkedId() is -1 while no row is checked, which leaves the list disabled just as row 0
    // does.
    const bool oneList = p.destinationType->checkedId() == 1;
    p.listLabel->setEnabled(oneList);
    p.list->setEnabled(oneList);
}

// Entries are matched by identifier, not by title. An empty identifier matches none, even an entry
// whose own identifier is empty. The predicate holds a reference to the argument and must not be
// used after this call.
void ExportWizardController::taskOptionsFillDropDown(const QString &identifier)
{
    fillStoreDropDown(
        m_tasksPane.list, true, false,
        [&identifier](const QString &, const QString &id) {
            return !identifier.isEmpty() && id == identifier;
        },
        tr_("New Reminder list (recommended)"));
}

void ExportWizardController::taskOptionsActionReminderList()
{
    const QComboBox *combo = m_tasksPane.list;
    // Rows without an identifier stand for no real list, so their text is not stored as a list
    // name.
    if (combo->currentData().toString().isEmpty())
        return;
    m_settings.setObject(kListName, combo->currentText());
    m_settings.synchronizeSettings();
}

// Returns false after showing an alert, which makes the caller ask again. On success the drop-down
// is refilled with the new identifier first, because taskOptionsActionReminderList then stores the
// name of whatever entry is selected.
bool ExportWizardController::taskOptionsActionCreateNewReminder(const QString &title)
{
    QString error;
    platform::CalendarStore store(calendarStoreFolder());
    // A name of blanks alone counts as empty: the store is not asked, and the same alert appears
    // as for a failed creation.
    const std::optional<platform::CalendarStoreCalendar> made =
        title.trimmed().isEmpty() ? std::nullopt
                                  : TaskExport::createReminderListWithTitle(store, title.trimmed(), &error);
    if (!made) {
        showAlert(false, "Unable to create reminder list",
                  "Make sure the name does not exist already.\n\nIf problems persist, try using "
                  "the Reminder applcation to create the new list");
        return false;
    }
    taskOptionsFillDropDown(made->identifier);
    taskOptionsActionReminderList();
    return true;
}

void ExportWizardController::taskOptionsOpenCreateWindow()
{
    // The name is asked again while the list cannot be made; Cancel leaves no list chosen.
    QString title;
    for (;;) {
        bool ok = false;
        // The last typed name goes back in as the initial text, so after a failure the user can
        // correct it and need not type it again.
        title = QInputDialog::getText(this, tr_("New Reminder list"), tr_("Name:"), QLineEdit::Normal, title,
                                      &ok);
        if (!ok) {
            // Refilling with an empty identifier moves the selection off the "new list" row that
            // opened this prompt. The stored name goes too, so that it does not outlast the
            // choice.
            taskOptionsFillDropDown(QString());
            m_settings.removeObjectForKey(kListName);
            m_settings.synchronizeSettings();
            return;
        }
        if (taskOptionsActionCreateNewReminder(title))
            return;
    }
}

// Copies the choices out of the widgets on the GUI thread, before the job is handed to the worker,
// so the job needs no access to the page.
std::unique_ptr<ExportJob> ExportWizardController::makeTasksJob()
{
    const TasksPane &p = m_tasksPane;
    TaskExportOptions options;
    options.psts = m_psts;
    options.storeFolder = calendarStoreFolder();
    options.listPerFolder = p.destinationType->checkedId() == 0;
    // With one list per folder the identifier stays unset. Otherwise validateView has already
    // refused to leave the options page with an empty one.
    if (!options.listPerFolder)
        options.listIdentifier = p.list->currentData().toString();
    options.anyDate = p.anyDate->isChecked();
    // The picker gives a bare date, which becomes a moment only through a time zone. The display
    // zone is used, so the limit follows the user's own day: two hours ahead of UTC, 10 March
    // begins at 22:00 UTC on 9 March.
    options.since = SeriesTimeZone::fromZone(HelperClass::displayTimeZone(false)).toUtc(p.startOn->date(), 0);
    options.ignoreRecurrence = p.ignoreDates->isChecked();
    options.ignoreAlarms = p.ignoreAlarms->isChecked();
    return std::make_unique<TaskExport>(std::move(options));
}

void ExportWizardController::fillTasksSummary(const ExportSummary &summary)
{
    // The order of the tests decides the text. A cancelled run says so even if it is also
    // incomplete, and an incomplete run with the result Fail reports missing tasks instead of
    // claiming that none was found.
    ui->summaryResult->setText(
        summary.result == ExportSummary::Cancelled
            ? tr_("The export was stopped before it finished. The tasks exported so far "
                  "have been kept.")
        : !summary.complete()                   ? tr_("Not every task could be exported; see below.")
        : summary.result == ExportSummary::Fail ? tr_("No task was found to export.")
                                                : tr_("Your tasks have been exported."));
    // Has to come before the block below, because fillSummaryFigures hides the left-out row which
    // that block shows again.
    fillSummaryFigures(summary,
                       "Tasks exported:", "%i folders could not be read; %i tasks could not be exported.",
                       "The tasks of %i of those folders could not be counted.");
    // With the date filter on, how many tasks it left out (also none), so that a short count is
    // not taken for lost tasks.
    if (!m_tasksPane.anyDate->isChecked()) {
        ui->summaryLeftOutLabel->setText(tr_("Outside the dates:"));
        ui->summaryLeftOut->setText(platform::format(
            tr_("%i (starting before the chosen date, or without a start date)"), {summary.itemsLeftOut}));
        ui->summaryLeftOutLabel->setVisible(true);
        ui->summaryLeftOut->setVisible(true);
    }
    ui->summaryInstructions->setText(platform::format(
        tr_("The tasks are in reminder lists of the folder %@, which todoman, khal and vdirsyncer read."),
        {calendarStoreFolder()}));
    ui->showFilesButton->setVisible(true);
}
