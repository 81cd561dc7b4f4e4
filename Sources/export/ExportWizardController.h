// ExportWizardController.h: the export wizard, a modal dialog (Resources/ExportWizard.ui) that
// leads the user through the steps of one export and runs it.
//
// Entry point (the Export command of the main window):
//
//     ExportWizardController::kickStartExportWizard(mainWindow);
//
// builds the wizard over the files open in the folder outline (FolderTreeContent::shared()), runs
// it modally and returns when it has closed. The command itself first checks that a file is open
// (otherwise the alert "No pst files selected" of the command, not of the wizard).
//
// Steps. The user picks an export type on step 0; each type has a chain of steps, the last two
// being the progress step and the summary step:
//
//   type 0 messages:  type, PST files, folders, destination, progress, summary
//   type 1 contacts:  type, PST files, destination, progress, summary
//   type 2 notes:     type, PST files, notes options, destination, progress, summary
//   type 3 calendar:  type, PST files, calendar options, calendar choice, progress, summary
//   type 4 tasks:     type, PST files, task options, progress, summary
//
// Only the types whose pages and export exist are offered (isExportTypeAvailable); the others'
// rows are hidden. Continue validates the step (a PST file chosen; a destination folder that
// exists and is writable) and moves on; on the step before the progress step it reads "Export".
// Entering the progress step copies the choices into the type's options and starts its job
// (ExportJob) on an ExportWorker the wizard owns; the button then reads "Stop". The job's reports
// drive the three progress rows (ExportProgressDisplay); when it ends, a failure it met is shown
// as an alert and the summary step follows with "Done". Back from the summary returns to the step
// before the progress step, from where the export may run again. Cancel, Done, Escape and the
// window's close button all end in doProperClose(), which stops and joins a running export before
// the dialog closes.
//
// Adding a type's pages and export (the later export kinds):
//   - its option pages: widgets added to the stack (boxView) and returned by pageForStep();
//   - its job: a case in makeJob() that copies the options into a plain value (in a file
//     ExportWizardController+Kind.cpp, as +Messages.cpp does for messages);
//   - its summary: a case in fillSummary();
//   - validations and access checks: cases in validateView() and continueWizard();
//   - then isExportTypeAvailable() answers true for it.
//
// GUI thread only.
#pragma once

#include "ExportProgressDisplay.h"
#include "ExportSummary.h"
#include "ExportWizardPanes.h"
#include "ExportWizardSettings.h"
#include "PSTToExport.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;

class ExportJob;
class ExportWorker;
class QAbstractButton;
class QColor;
class QButtonGroup;
class QLabel;
class QProgressBar;

namespace Ui
{
class ExportWizard;
}

class ExportWizardController : public QDialog
{
    Q_OBJECT

public:
    enum ExportType : uint8_t { Messages = 0, Contacts = 1, Notes = 2, Calendar = 3, Tasks = 4 };
    static constexpr int kTotExportTypes = 5;

    enum Step {
        TypeStep,
        PstSelectionStep,
        FolderSelectionStep,
        DestinationStep,
        NotesOptionsStep,
        CalendarOptionsStep,
        CalendarSelectionStep,
        TasksOptionsStep,
        ProgressStep,
        SummaryStep,
    };

    // Builds the wizard over the file nodes of the folder outline, runs it modally and returns
    // when it has closed.
    static void kickStartExportWizard(QWidget *parent = nullptr);

    // The wizard over `fileNodes` (top-level nodes of the outline; nodes without a file are
    // skipped), with its settings in `defaults` (the standard user defaults when null). It opens
    // on step 0 with the last chosen type.
    explicit ExportWizardController(const QList<TreeNode::Ptr> &fileNodes, QWidget *parent = nullptr,
                                    platform::UserDefaults *defaults = nullptr);
    ~ExportWizardController() override;

    // Whether type `type` can be chosen (its pages and its export exist).
    static bool isExportTypeAvailable(int type);
    // The steps of each type's chain, and their titles (localized).
    static QList<Step> chainForType(int type);
    static QStringList titlesForType(int type);

    // ---- state (for the tests and the kind files) ----
    uint8_t exportType() const { return m_exportType; }
    uint16_t currentStep() const { return m_currentStep; }
    QList<Step> currentChain() const { return chainForType(m_exportType); }
    Step currentStepKind() const;
    QList<PSTToExport> &psts() { return m_psts; }
    // The summary of the last run that ended.
    const ExportSummary &lastSummary() const { return m_lastSummary; }
    // True while an export runs.
    bool isExportRunning() const;
    ExportWizardSettings &settings() { return m_settings; }

public Q_SLOTS:
    // ---- navigation ----
    void continueWizard();
    void gobackWizard() { moveStep(-1); }
    void cancelWizard() { doProperClose(); }
    // Moves by `direction` (+1 or -1; anything else does nothing); forward only when the step
    // validates.
    void moveStep(int direction);
    bool validateView();
    // Saves the options, stops and joins a running export and closes the dialog.
    void doProperClose();

    // ---- type and destination steps ----
    void selectExportType(int type);
    void updateTypeDescription();
    void changeDirectory();

    // ---- PST and folder steps ----
    void selectAllPSTs();
    void deselectAllPSTs();
    void refillFolderCombo();
    void selectAllFolders();
    void deselectAllFolders();
    void changePstPopup();

    // ---- progress and summary ----
    // Applies one report of the running export; null resets the rows.
    void updateProgressWithInfo(const ExportProgressInfo *info);
    // Reveals the type's export folder ("Exported Emails" ...), or the calendar store, in the
    // file manager.
    void showFilesInFinder();

    // ---- notes options (ExportWizardController+Notes.cpp) ----
    // Enables the controls that apply to the chosen kind of file.
    void noteOptionsUpdateUI();
    // The controls from the stored settings (reloaded first unless useCache).
    void noteOptionsLoadFromCache(bool useCache);
    // Stores the controls' values (called when the wizard closes).
    void noteOptionsSave();
    // Lets the user choose the RTF files' font.
    void noteOptionsActionClickedFontButton();

    // ---- calendar options and calendar choice (ExportWizardController+Calendar.cpp) ----
    // Stores every calendar option from the controls.
    void calOptionsChanged();
    // The since-date applies only while "any date" is off.
    void changedImportAll();
    // Rebuilds the calendar pop-up and selects the calendar titled `title` (none when empty or
    // not found).
    void fillCalendarDropDown(const QString &title);
    // Stores the chosen calendar's title ("Calendar Name").
    void calendarChanged();
    // The window that creates a calendar (the pop-up's last item).
    void calendarCreation_openWindow();
    // Creates the calendar `title` of `color` in the store, selects and stores it; false (after
    // the alert "Unable to create calendar") when it cannot be made.
    bool calendarCreation_done(const QString &title, const QColor &color);

    // ---- task options (ExportWizardController+Tasks.cpp) ----
    void taskOptionsLoadFromCache(bool useCache);
    void taskOptionsSave();
    void taskOptionsUpdateUI();
    // Rebuilds the list pop-up and selects the list `identifier` (none when empty or not found).
    void taskOptionsFillDropDown(const QString &identifier);
    void taskOptionsActionReminderList();
    void taskOptionsOpenCreateWindow();
    // Creates the reminder list `title` and selects it; false (after the alert "Unable to create
    // reminder list") when it cannot be made.
    bool taskOptionsActionCreateNewReminder(const QString &title);

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Calls `chosen` with the id of the button of `group` that turns on, whether by a click, the
    // keyboard's Space or a screen reader's action (a toggle, not only a click).
    void onChoice(QButtonGroup *group, std::function<void(int id)> chosen);
    // Fills `combo` with "Select One", the local store's calendars (`reminders`: its reminder
    // lists) each with its identifier as data (and its colour when `swatches`), and `newLabel`;
    // selects the first calendar `chosen` accepts, else "Select One". Emits no signal.
    void fillStoreDropDown(QComboBox *combo, bool reminders, bool swatches,
                           const std::function<bool(const QString &title, const QString &identifier)> &chosen,
                           const QString &newLabel);
    QWidget *pageForStep(Step step) const;
    // The PST entry the folder step shows (by the popup), or null.
    PSTToExport *folderArrayForPst();
    void reloadPstTable();
    void reloadFolderTable();
    void setButtonsForStep(uint16_t step, int chainLength);
    void startExport();
    void exportFinished(const ExportSummary &summary);
    void stopExport();

    // ---- per type (ExportWizardController+<Kind>.cpp) ----
    std::unique_ptr<ExportJob> makeJob();
    void fillSummary(const ExportSummary &summary);
    QString itemWordForType() const;
    std::unique_ptr<ExportJob> makeMessageJob();
    void fillMailSummary(const ExportSummary &summary);
    std::unique_ptr<ExportJob> makeContactJob();
    void fillContactSummary(const ExportSummary &summary);
    void buildNotesPane();
    std::unique_ptr<ExportJob> makeNotesJob();
    void fillNotesSummary(const ExportSummary &summary);
    void buildCalendarPanes();
    void calOptionsLoadFromCache();
    std::unique_ptr<ExportJob> makeCalendarJob();
    void fillCalendarSummary(const ExportSummary &summary);
    void buildTasksPane();
    std::unique_ptr<ExportJob> makeTasksJob();
    void fillTasksSummary(const ExportSummary &summary);
    // The summary's figures and texts, shared by the kinds: `items` labels the item figure,
    // `skipped` and `uncounted` make the skipped text (skippedText).
    void fillSummaryFigures(const ExportSummary &summary, const char *items, const char *skipped,
                            const char *uncounted);
    // Shows the summary's row of what was passed over, hidden when nothing was: `skipped` with
    // one "%i" each for the folders not read and the items not exported, followed by `uncounted`
    // with the folders not read whose items could not be counted, when there are any.
    void showSkipped(const ExportSummary &summary, const char *skipped, const char *uncounted);
    // A validation or creation alert with one "OK" button (the texts are localized keys).
    static void showAlert(bool critical, const char *message, const char *informative);
    // The calendar store's folder, where the calendar and task exports write.
    static QString calendarStoreFolder();

    std::unique_ptr<Ui::ExportWizard> ui;
    QButtonGroup *m_typeMatrix;
    QList<QLabel *> m_progressTexts;
    QList<QProgressBar *> m_progressBars;
    ExportWizardSettings m_settings;
    ExportProgressDisplay m_progress;
    QList<PSTToExport> m_psts;
    uint8_t m_exportType = Messages;
    uint16_t m_currentStep = 0;
    bool m_cancelExportFlag = false; // Stop was pressed during the current run
    std::unique_ptr<ExportWorker> m_worker;
    ExportSummary m_lastSummary;
    bool m_closing = false;
    NotesPane m_notesPane;
    CalendarPanes m_calPanes;
    TasksPane m_tasksPane;
};
