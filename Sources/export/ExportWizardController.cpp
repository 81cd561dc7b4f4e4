// ExportWizardController.cpp: the wizard's set-up, steps and navigation, the PST and folder
// tables, the progress display and closing. The export kinds' own parts are in
// ExportWizardController+<Kind>.cpp. See ExportWizardController.h.
#include "ExportWizardController.h"

#include "ui_ExportWizard.h"

#include "Alerts.h"
#include "ExportJob.h"
#include "ExportWorker.h"
#include "FolderTreeContent.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTPreferencesController.h"

#include <QTextDocument>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableWidgetItem>

namespace
{

QString tr_(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// The item has no parent; the table takes ownership in setItem. The flags leave out selection and
// editing, so the check box is the one thing the user can change.
QTableWidgetItem *checkItem(bool on)
{
    auto *item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return item;
}

// Leaving out Qt::ItemIsEditable keeps a double click from opening an editor on the path or folder
// name.
QTableWidgetItem *textItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setToolTip(Qt::convertFromPlainText(text)); // folder names are PST text
    return item;
}

} // namespace

// ---- the chains -------------------------------------------------------------------------------

QList<ExportWizardController::Step> ExportWizardController::chainForType(int type)
{
    // Other code counts from the end of these lists: ProgressStep must be second to last and
    // SummaryStep last, and the step before them gets the "Export" button. Steps may be added
    // ahead of those. An unknown type gives an empty chain, at which moveStep stops.
    switch (type) {
    case Messages:
        return {TypeStep, PstSelectionStep, FolderSelectionStep, DestinationStep, ProgressStep, SummaryStep};
    case Contacts:
        return {TypeStep, PstSelectionStep, DestinationStep, ProgressStep, SummaryStep};
    case Notes:
        return {TypeStep, PstSelectionStep, NotesOptionsStep, DestinationStep, ProgressStep, SummaryStep};
    case Calendar:
        return {TypeStep,     PstSelectionStep, CalendarOptionsStep, CalendarSelectionStep,
                ProgressStep, SummaryStep};
    case Tasks:
        return {TypeStep, PstSelectionStep, TasksOptionsStep, ProgressStep, SummaryStep};
    default:
        return {};
    }
}

// Each list runs parallel to the chain of the same type, and moveStep uses one index for both. For
// Notes, index 3 is DestinationStep and "Step 4: Destination folder". A step added to a chain
// needs a title at the same position here.
QStringList ExportWizardController::titlesForType(int type)
{
    QStringList keys;
    switch (type) {
    case Messages:
        keys = {"Step 1: Item type to export",
                "Step 2: PST files to export",
                "Step 3: Folders to export",
                "Step 4: Destination folder",
                "Exporting...",
                "Export Finished"};
        break;
    case Contacts:
        keys = {"Step 1: Item type to export", "Step 2: PST files to export", "Step 3: Destination folder",
                "Exporting...", "Export Finished"};
        break;
    case Notes:
        keys = {"Step 1: Item type to export",
                "Step 2: PST files to export",
                "Step 3: Export method",
                "Step 4: Destination folder",
                "Exporting",
                "Export Finished"};
        break;
    case Calendar:
        keys = {"Step 1: Item type to export",
                "Step 2: PST files to export",
                "Step 3: Export criteria",
                "Step 4: Calendar destination",
                "Exporting",
                "Export Finished"};
        break;
    case Tasks:
        keys = {"Step 1: Item type to export", "Step 2: PST files to export", "Step 3: Export options",
                "Exporting", "Export Finished"};
        break;
    default:
        break;
    }
    // The titles are looked up on each call, after the switch, so the lists above hold plain keys.
    QStringList titles;
    for (const QString &k : keys)
        titles.append(platform::localizedString(k));
    return titles;
}

bool ExportWizardController::isExportTypeAvailable(int type)
{
    return type >= Messages && type < kTotExportTypes;
}

// ---- set-up and tear-down ---------------------------------------------------------------------

void ExportWizardController::kickStartExportWizard(QWidget *parent)
{
    ExportWizardController wizard(FolderTreeContent::shared().topLevelNodes(), parent);
    // exec() returns once doProperClose has called done(). The wizard lives on the stack, so its
    // destructor runs straight afterwards.
    wizard.exec();
}

// The order matters. setupUi comes first because the panes add their pages to its stacked widget.
// The stored choices are put into the widgets before the signals are connected, so that filling
// the wizard does not run the handlers and write settings back.
ExportWizardController::ExportWizardController(const QList<TreeNode::Ptr> &fileNodes, QWidget *parent,
                                               platform::UserDefaults *defaults)
    : QDialog(parent), ui(std::make_unique<Ui::ExportWizard>()), m_typeMatrix(new QButtonGroup(this)),
      m_settings(defaults)
{
    ui->setupUi(this);
    setWindowTitle(tr_("Export"));
    // Has to stay ahead of buildTasksPane, which reads its values from the cache that this call
    // fills.
    m_settings.integerForKey(ExportWizardSettings::kExportType, false); // loads the stored settings
    buildNotesPane();
    buildCalendarPanes();
    buildTasksPane();
    // Index 0 to 2 here is the row number used in updateProgressWithInfo, so both lists need three
    // entries in the same order.
    m_progressTexts = {ui->progressText1, ui->progressText2, ui->progressText3};
    m_progressBars = {ui->progressBar1, ui->progressBar2, ui->progressBar3};

    // The type rows: one per type, those whose export is not built hidden.
    const QList<QAbstractButton *> rows = {ui->typeRow0, ui->typeRow1, ui->typeRow2, ui->typeRow3,
                                           ui->typeRow4};
    for (int type = 0; type < rows.size(); ++type) {
        // The button id is the export type itself, so checkedId() and the id passed to onChoice
        // can be used as a type without a table.
        m_typeMatrix->addButton(rows[type], type);
        rows[type]->setVisible(isExportTypeAvailable(type));
    }
    const qint64 stored = m_settings.integerForKey(ExportWizardSettings::kExportType, false);
    // The range is checked on the 64-bit value, before the cast. A stored 260 cast straight to
    // uint8_t would become 4 and pass for a valid type. Values out of range fall back to Messages.
    m_exportType = (stored >= 0 && stored < kTotExportTypes && isExportTypeAvailable(int(stored)))
                       ? uint8_t(stored)
                       : uint8_t(Messages);
    if (QAbstractButton *row = m_typeMatrix->button(m_exportType))
        row->setChecked(true);
    ui->stopPending->setVisible(false);

    // Destination: the stored export folder while it can be read.
    const QUrl folder = PSTPreferencesController::sharedController()->exportFolder();
    // A folder that has been removed or cannot be read leaves the field empty, and validateView
    // then asks for one before the export can start.
    const QFileInfo info(folder.toLocalFile());
    ui->destinationDirectory->setText(!folder.isEmpty() && info.isDir() && info.isReadable() ? info.filePath()
                                                                                             : QString());

    // The PST list, in outline order.
    for (const TreeNode::Ptr &node : fileNodes) {
        // Null nodes and nodes without a back file are passed over, so positions in m_psts can
        // differ from positions in fileNodes.
        if (node && node->backFile())
            m_psts.append(PSTToExport::initWithNode(node));
    }
    ui->pstTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ui->foldersTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    reloadPstTable();
    if (!m_psts.isEmpty())
        refillFolderCombo();

    // Connected after the stored row was checked above; idToggled also fires for changes made by
    // code, and selectExportType would write the setting again.
    onChoice(m_typeMatrix, [this](int type) { selectExportType(type); });
    connect(ui->wz_continue, &QPushButton::clicked, this, &ExportWizardController::continueWizard);
    connect(ui->wz_goback, &QPushButton::clicked, this, &ExportWizardController::gobackWizard);
    connect(ui->wz_cancel, &QPushButton::clicked, this, &ExportWizardController::cancelWizard);
    connect(ui->changeDirectoryButton, &QPushButton::clicked, this, &ExportWizardController::changeDirectory);
    connect(ui->selectAllPSTsButton, &QPushButton::clicked, this, &ExportWizardController::selectAllPSTs);
    connect(ui->deselectAllPSTsButton, &QPushButton::clicked, this, &ExportWizardController::deselectAllPSTs);
    connect(ui->selectAllFoldersButton, &QPushButton::clicked, this,
            &ExportWizardController::selectAllFolders);
    connect(ui->deselectAllFoldersButton, &QPushButton::clicked, this,
            &ExportWizardController::deselectAllFolders);
    connect(ui->pstPopup, &QComboBox::currentIndexChanged, this, &ExportWizardController::changePstPopup);
    connect(ui->showFilesButton, &QPushButton::clicked, this, &ExportWizardController::showFilesInFinder);
    // The row number is used directly as an index into m_psts, which holds because reloadPstTable
    // fills the table in that order. Sorting the table would break it.
    connect(ui->pstTableView, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() != 0 || item->row() >= m_psts.size())
            return;
        PSTToExport &entry = m_psts[item->row()];
        const bool on = item->checkState() == Qt::Checked;
        // itemChanged also fires for changes that leave the check mark alone. Stopping here avoids
        // a needless refill, which would set the popup back to its first PST.
        if (entry.doExport() == on)
            return;
        entry.setDoExport(on);
        refillFolderCombo();
    });
    // The rows belong to the PST chosen in the popup, so the entry is looked up at each change and
    // not captured. With no PST ticked there is none, and the change is ignored.
    connect(ui->foldersTableView, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        PSTToExport *entry = folderArrayForPst();
        if (!entry || item->column() != 0 || item->row() >= entry->folders().size())
            return;
        entry->folders()[item->row()].include = item->checkState() == Qt::Checked;
    });

    // Step 0.
    ui->boxView->setCurrentWidget(ui->view_export_type);
    const QStringList titles = titlesForType(m_exportType);
    // value(0) gives an empty string for an empty list, where operator[] would be out of range.
    ui->step_title->setText(titles.value(0));
    ui->wz_goback->setEnabled(false);
    ui->wz_continue->setText(tr_("Continue"));
    updateTypeDescription();
}

ExportWizardController::~ExportWizardController()
{
    // Before any member goes: the export's thread may still be reading what they own.
    stopExport();
}

bool ExportWizardController::isExportRunning() const
{
    // Before the first run, and after stopExport, there is no worker and the answer is false.
    return m_worker && m_worker->isRunning();
}

// Blocks the calling thread until the export has ended. The worker may be destroyed only after
// wait() returns, so the three calls must keep this order. Calling it again does nothing, which
// lets doProperClose, startExport and the destructor all use it.
void ExportWizardController::stopExport()
{
    if (!m_worker)
        return;
    m_worker->cancel();
    m_worker->wait();
    m_worker.reset();
}

// The one way out of the wizard: Done, reject and the window's close button all lead here. The
// flag is set first, so a second call returns at once and signals still queued by the worker are
// ignored by exportFinished and updateProgressWithInfo. The options are stored before the wait for
// the thread.
void ExportWizardController::doProperClose()
{
    if (m_closing)
        return;
    m_closing = true;
    noteOptionsSave();
    taskOptionsSave();
    stopExport();
    done(QDialog::Accepted);
}

// Switching rows in an exclusive group emits idToggled for both buttons. Going from 0 to 1 gives
// (0, false) and (1, true), and only the second reaches the callback, as chosen(1).
void ExportWizardController::onChoice(QButtonGroup *group, std::function<void(int id)> chosen)
{
    connect(group, &QButtonGroup::idToggled, this, [chosen = std::move(chosen)](int id, bool on) {
        if (on)
            chosen(id);
    });
}

// QDialog calls this for the Escape key. The override makes that path store the options and stop
// the export too; the dialog result is Accepted here as well.
void ExportWizardController::reject()
{
    doProperClose();
}

void ExportWizardController::closeEvent(QCloseEvent *event)
{
    doProperClose();
    event->accept();
}

// ---- navigation ---------------------------------------------------------------------------------

QWidget *ExportWizardController::pageForStep(Step step) const
{
    // Without a default label a compiler can warn about a Step that has no case. The return after
    // the switch covers values outside the enumeration.
    switch (step) {
    case TypeStep:
        return ui->view_export_type;
    case PstSelectionStep:
        return ui->view_pst_selection;
    case FolderSelectionStep:
        return ui->view_folder_selection;
    case DestinationStep:
        return ui->view_destination_dir;
    case ProgressStep:
        return ui->view_progress;
    case SummaryStep:
        return ui->view_summary;
    case NotesOptionsStep:
        return m_notesPane.page;
    case CalendarOptionsStep:
        return m_calPanes.optionsPage;
    case CalendarSelectionStep:
        return m_calPanes.selectionPage;
    case TasksOptionsStep:
        return m_tasksPane.page;
    }
    return nullptr;
}

// An empty chain, or a step number beyond its end, counts as TypeStep, so callers always get a
// usable step.
ExportWizardController::Step ExportWizardController::currentStepKind() const
{
    const QList<Step> chain = currentChain();
    return m_currentStep < chain.size() ? chain[m_currentStep] : TypeStep;
}

// n is the length of the chain, and the special steps are counted from its end because chains
// differ in length. For Tasks, n is 5: step 2 shows "Export", 3 "Stop" and 4 "Done". For Messages,
// n is 6 and the same buttons come at 3, 4 and 5. Back stays visible on the summary so that
// another export can be set up.
void ExportWizardController::setButtonsForStep(uint16_t step, int n)
{
    QString title = tr_("Continue");
    bool cancelShown = true, backShown = true;
    if (step == n - 3) {
        title = tr_("Export");
    } else if (step == n - 2) {
        title = tr_("Stop");
        cancelShown = backShown = false;
    } else if (step == n - 1) {
        title = tr_("Done");
        cancelShown = false;
    }
    ui->wz_continue->setText(title);
    ui->wz_cancel->setVisible(cancelShown);
    ui->wz_cancel->setEnabled(cancelShown);
    ui->wz_goback->setVisible(backShown);
    ui->wz_goback->setEnabled(backShown && step != 0);
    // Also brings the button back after a stop, since continueWizard disables it while the export
    // is ending.
    ui->wz_continue->setEnabled(true);
}

// All movement between steps passes through here, by the buttons or by exportFinished. The order
// is: check the page being left, settle the new step, set buttons and title, refresh the page
// being entered, show it, and only then start the export if it is the progress page.
void ExportWizardController::moveStep(int direction)
{
    if (direction != 1 && direction != -1)
        return;
    // Going back is not checked, so a user can leave a page whose choices are incomplete.
    if (direction == 1 && !validateView())
        return;
    const QList<Step> chain = currentChain();
    const QStringList titles = titlesForType(m_exportType);
    if (m_exportType >= kTotExportTypes || chain.isEmpty() || titles.isEmpty())
        return;
    ui->stopPending->setVisible(false);
    const int n = int(chain.size());
    // For Tasks, Back on the summary goes from 4 to 3 here and to 2 below, which is the options
    // page. Stopping at 3 would start the export again.
    if (direction == -1 && m_currentStep == n - 1)
        --m_currentStep; // back from the summary skips the progress step
    // The summary has no next step; its Done button closes the wizard instead.
    if (direction == 1 && m_currentStep == n - 1) {
        doProperClose();
        return;
    }
    if (direction == -1 && m_currentStep == 0)
        return;
    // The returns above keep the result between 0 and n - 1.
    m_currentStep = uint16_t(m_currentStep + direction);
    setButtonsForStep(m_currentStep, n);

    ui->step_title->setText(titles.value(m_currentStep));
    const Step entered = m_currentStep < n ? chain[m_currentStep] : TypeStep;
    if (entered == CalendarSelectionStep) {
        // The store may have changed meanwhile: list it again, keeping the chosen calendar.
        const QString chosen = m_calPanes.calendar->currentData().toString();
        fillCalendarDropDown(QString());
        // findData gives -1 when the chosen calendar is no longer in the store. Then, as for row
        // 0, the selection made by the refill is left as it is.
        const int index = chosen.isEmpty() ? -1 : m_calPanes.calendar->findData(chosen);
        if (index > 0)
            m_calPanes.calendar->setCurrentIndex(index);
    } else if (entered == TasksOptionsStep && direction == 1) {
        // Done only when going forward. Coming back from the summary, a reload would replace the
        // choices just used with the stored ones, because this page is saved only when the wizard
        // closes.
        taskOptionsLoadFromCache(false);
        taskOptionsUpdateUI();
    }
    QWidget *page = m_currentStep < n ? pageForStep(chain[m_currentStep]) : nullptr;
    if (page)
        ui->boxView->setCurrentWidget(page);
    // Comes last so that the page and its Stop button are in place before the worker starts
    // reporting.
    if (m_currentStep < n && chain[m_currentStep] == ProgressStep)
        startExport();
}

// Judges the step being left, not the one being entered. It returns false after telling the user
// what is missing, and moveStep then stays where it is. Steps without a rule of their own pass.
bool ExportWizardController::validateView()
{
    switch (currentStepKind()) {
    case DestinationStep: {
        // The disk is asked each time, because the folder may have been removed or become
        // read-only since it was chosen, or since the constructor filled the field in.
        const QFileInfo folder(ui->destinationDirectory->text());
        if (ui->destinationDirectory->text().isEmpty() || !folder.isDir() || !folder.isWritable()) {
            showAlert(true, "Folder not specified!",
                      "Please select a destination directory, where exported date files will be created.");
            return false;
        }
        return true;
    }
    case PstSelectionStep:
        // One ticked PST is enough. The folders ticked inside it are not looked at.
        for (const PSTToExport &entry : m_psts) {
            if (entry.doExport())
                return true;
        }
        showAlert(true, "No pst files selected", "You should select at least one pst file to export.");
        return false;
    case CalendarSelectionStep:
        // The row for making a new calendar and an empty selection carry no identifier, so testing
        // the data rather than the text refuses both.
        if (m_calPanes.calendar->currentData().toString().isEmpty()) {
            showAlert(true, "No calendar selected",
                      "You should select a calendar, where new appointments will be created.\n\nThere is an "
                      "option to create a new calendar, in order to keep imported appointments separate "
                      "(recommended).");
            return false;
        }
        return true;
    case TasksOptionsStep:
        // A list is required only for row 1. With row 0 the lists come from the task folders, and
        // whatever the disabled drop-down holds does not matter.
        if (m_tasksPane.destinationType->checkedId() == 1 &&
            m_tasksPane.list->currentData().toString().isEmpty()) {
            showAlert(true, "No reminder list selected",
                      "You should select a reminder list, where new reminders will be created.\n\n"
                      "Alternatively, you may select the option to let PST Strell create reminder lists "
                      "automatically, based on the task folder name.");
            return false;
        }
        return true;
    default:
        return true;
    }
}

// One button serves as Continue, Export, Stop and Done. Only the Stop meaning is handled here; the
// others go to moveStep.
void ExportWizardController::continueWizard()
{
    // The access checks of the later kinds go here.
    const int n = int(currentChain().size());
    // n - 2 is the progress step, as in setButtonsForStep. With an empty chain it is -2, which no
    // step number equals. The flag lets one request through per run, and startExport clears it.
    if (!m_cancelExportFlag && m_currentStep == n - 2) {
        // "Stop": the export ends at its next item and then shows the summary itself.
        ui->wz_continue->setEnabled(false);
        ui->stopPending->setVisible(true);
        m_cancelExportFlag = true;
        // cancel() only asks. The wizard moves on later, when exportFinished calls moveStep
        // itself, so nothing here waits for the thread.
        if (m_worker)
            m_worker->cancel();
        return;
    }
    moveStep(1);
}

// ---- type and destination steps ------------------------------------------------------------------

void ExportWizardController::selectExportType(int type)
{
    // A type outside the range becomes Messages before the cast to uint8_t, which would otherwise
    // wrap it to some other number.
    if (type < 0 || type >= kTotExportTypes || !isExportTypeAvailable(type))
        type = Messages;
    m_exportType = uint8_t(type);
    m_settings.setInteger(ExportWizardSettings::kExportType, type);
    // The type is stored at once, unlike the task options, which wait until the wizard closes.
    m_settings.synchronizeSettings();
    updateTypeDescription();
}

void ExportWizardController::updateTypeDescription()
{
    // Indexed by export type, so the texts must stay in the order of the type values. The array
    // size bounds the number of texts but does not check their order.
    static const char *const kDescriptions[kTotExportTypes] = {
        "Messages are exported in mbox format, respecting the folder hierarchy. When the process is "
        "finished, "
        "you will be given instructions on how to import the data into other programs, such as Apple Mail.",
        "Contacts in your pst file are exported as .vcf files. At the end of the export process you will be "
        "given "
        "instructions on how to import those files into your Address Book",
        "Notes in your pst file can be exported as .txt, .rtf or as .mbox files. This last option, will let "
        "you "
        "import the notes into applications such as Apple Mail.",
        "Calendar entries are imported directly into the system's Calendar application.",
        "Tasks are imported directly into the system's Reminder app. Due to implementation differences "
        "between "
        "Outlook and Reminders, tasks with complex recurrence patterns may not have an exact equivalent in "
        "Reminders. In those cases, the closest match is used.",
    };
    // checkedId() is -1 when no row is checked; the field is then cleared instead of reading
    // before the array.
    const int row = m_typeMatrix->checkedId();
    ui->typeDescriptionField->setText(row >= 0 && row < kTotExportTypes ? tr_(kDescriptions[row])
                                                                        : QString());
}

void ExportWizardController::changeDirectory()
{
    PSTPreferencesController &prefs = *PSTPreferencesController::sharedController();
    QString start = prefs.exportFolder().toLocalFile();
    // The folder in the field wins over the stored one as the place where the dialog opens.
    if (!ui->destinationDirectory->text().isEmpty())
        start = ui->destinationDirectory->text();
    const QString chosen =
        QFileDialog::getExistingDirectory(this, tr_("Destination folder"), start, QFileDialog::ShowDirsOnly);
    // The dialog gives an empty string on Cancel; the field and the preference then keep their
    // values.
    if (chosen.isEmpty())
        return;
    ui->destinationDirectory->setText(chosen);
    // Goes to the shared preferences at once, where the constructor of the next wizard looks for
    // it, even if this export is never run.
    prefs.setExportFolder(QUrl::fromLocalFile(chosen));
}

// ---- PST and folder steps ------------------------------------------------------------------------

void ExportWizardController::reloadPstTable()
{
    // Setting items emits itemChanged, and its handler would act on rows while the table is only
    // half filled. The blocker lifts when the function returns.
    const QSignalBlocker blocker(ui->pstTableView);
    ui->pstTableView->setRowCount(int(m_psts.size()));
    for (int row = 0; row < m_psts.size(); ++row) {
        ui->pstTableView->setItem(row, 0, checkItem(m_psts[row].doExport()));
        ui->pstTableView->setItem(row, 1, textItem(m_psts[row].pstPath()));
    }
}

void ExportWizardController::reloadFolderTable()
{
    const QSignalBlocker blocker(ui->foldersTableView);
    // With no PST ticked there is no entry; the empty list then sets the row count to 0 and clears
    // the table.
    const PSTToExport *entry = folderArrayForPst();
    const QList<FolderToExport> folders = entry ? entry->folders() : QList<FolderToExport>();
    ui->foldersTableView->setRowCount(int(folders.size()));
    for (int row = 0; row < folders.size(); ++row) {
        ui->foldersTableView->setItem(row, 0, checkItem(folders[row].include));
        ui->foldersTableView->setItem(row, 1, textItem(folders[row].name));
    }
}

void ExportWizardController::selectAllPSTs()
{
    for (PSTToExport &entry : m_psts)
        entry.setDoExport(true);
    // Signals are blocked during the reload, so the itemChanged handler does not refill the popup.
    // That is why the call below is needed.
    reloadPstTable();
    refillFolderCombo();
}

void ExportWizardController::deselectAllPSTs()
{
    // The data is changed first, because both the table and the popup are rebuilt from it.
    for (PSTToExport &entry : m_psts)
        entry.setDoExport(false);
    reloadPstTable();
    refillFolderCombo();
}

// Call this after any change to which PSTs are ticked. The popup returns to its first entry, and
// the folder table follows.
void ExportWizardController::refillFolderCombo()
{
    {
        // The inner block ends the blocking before the table is reloaded. Without it, clear() and
        // the first addItem would each change the current index and reload the table in between.
        const QSignalBlocker blocker(ui->pstPopup);
        ui->pstPopup->clear();
        for (int i = 0; i < m_psts.size(); ++i) {
            if (m_psts[i].doExport())
                ui->pstPopup->addItem(m_psts[i].pstPath(), i);
        }
        if (ui->pstPopup->count() > 0)
            ui->pstPopup->setCurrentIndex(0);
    }
    reloadFolderTable();
}

// Returns a pointer into m_psts, which stays good only until that list is changed or copied and
// modified, so callers use it at once and do not keep it. It is null while the popup is empty,
// since currentData() is then invalid.
PSTToExport *ExportWizardController::folderArrayForPst()
{
    const QVariant index = ui->pstPopup->currentData();
    if (!index.isValid() || index.toInt() < 0 || index.toInt() >= m_psts.size())
        return nullptr;
    return &m_psts[index.toInt()];
}

void ExportWizardController::selectAllFolders()
{
    // Affects only the PST shown in the popup; the folders of the other PSTs keep their marks.
    if (PSTToExport *entry = folderArrayForPst()) {
        for (FolderToExport &f : entry->folders())
            f.include = true;
    }
    reloadFolderTable();
}

void ExportWizardController::deselectAllFolders()
{
    if (PSTToExport *entry = folderArrayForPst()) {
        for (FolderToExport &f : entry->folders())
            f.include = false;
    }
    reloadFolderTable();
}

void ExportWizardController::changePstPopup()
{
    reloadFolderTable();
}

// ---- the run ------------------------------------------------------------------------------------

void ExportWizardController::startExport()
{
    stopExport(); // the thread of an earlier run, already ended
    // Still true if the run before this one was stopped; left so, continueWizard would not treat
    // the next press of Stop as a request to cancel.
    m_cancelExportFlag = false;
    m_progress.setItemWord(itemWordForType());
    // A null argument resets the progress state but does not touch the widgets, so the texts and
    // bars of an earlier run are cleared separately below.
    updateProgressWithInfo(nullptr);
    for (QLabel *text : m_progressTexts)
        text->clear();
    for (QProgressBar *bar : m_progressBars)
        bar->setValue(0);
    // The job is built from the widgets here, before the thread exists.
    std::unique_ptr<ExportJob> job = makeJob();
    if (!job)
        return;
    m_worker = std::make_unique<ExportWorker>(std::move(job));
    // The handlers work on widgets, which belong to the GUI thread. Queued connections make them
    // run there and not in the thread that emits, and connecting before start() ensures that no
    // early signal is missed.
    connect(
        m_worker.get(), &ExportWorker::progressReset, this, [this] { updateProgressWithInfo(nullptr); },
        Qt::QueuedConnection);
    connect(
        m_worker.get(), &ExportWorker::progressChanged, this,
        [this](const ExportProgressInfo &info) { updateProgressWithInfo(&info); }, Qt::QueuedConnection);
    connect(m_worker.get(), &ExportWorker::finished, this, &ExportWizardController::exportFinished,
            Qt::QueuedConnection);
    m_worker->start();
}

// Runs on the GUI thread through the queued connection. The summary page is filled before moveStep
// shows it, so it never appears with the figures of an earlier run.
void ExportWizardController::exportFinished(const ExportSummary &summary)
{
    // The report can still be waiting in the event queue when the user closes the wizard. It is
    // dropped then, so no alert appears and no step is taken during closing.
    if (m_closing)
        return;
    if (m_worker)
        m_worker->wait(); // the thread's last act was to report this
    m_lastSummary = summary;
    if (summary.failed()) {
        platform::Alert alert;
        alert.style = platform::Alert::Warning;
        alert.message = summary.failureMessage;
        alert.informativeText = summary.failureInformative;
        alert.buttons = {tr_("OK")};
        platform::Alerts::run(alert);
    }
    fillSummary(summary);
    // Checked again because a report is only a reason to move on from the progress page; from any
    // other page moveStep(1) would skip a step or close the wizard.
    if (currentStepKind() == ProgressStep)
        moveStep(1);
}

// A null pointer means reset. Otherwise the tracker turns the report into up to three rows, and a
// row's bar or label without a value leaves that widget as it was.
void ExportWizardController::updateProgressWithInfo(const ExportProgressInfo *info)
{
    if (m_closing)
        return;
    if (!info) {
        m_progress.reset();
        return;
    }
    const auto rows = m_progress.update(*info);
    for (int row = 0; row < 3; ++row) {
        // The bar counts in tenths, so one decimal survives the cast to int: 42.57 gives 425.
        if (rows[row].bar)
            m_progressBars[row]->setValue(int(*rows[row].bar * 10));
        if (rows[row].label)
            m_progressTexts[row]->setText(*rows[row].label);
    }
}

// A new export type needs a case here and in fillSummary, as well as in the chain, title,
// description and item word lists. A type without a case gives null, and startExport then creates
// no worker.
std::unique_ptr<ExportJob> ExportWizardController::makeJob()
{
    switch (m_exportType) {
    case Messages:
        return makeMessageJob();
    case Contacts:
        return makeContactJob();
    case Notes:
        return makeNotesJob();
    case Calendar:
        return makeCalendarJob();
    case Tasks:
        return makeTasksJob();
    default:
        return nullptr;
    }
}

void ExportWizardController::fillSummary(const ExportSummary &summary)
{
    // The type cannot have been switched since the job was made, because its rows are on the first
    // page and Back is hidden during the run.
    switch (m_exportType) {
    case Messages:
        fillMailSummary(summary);
        break;
    case Contacts:
        fillContactSummary(summary);
        break;
    case Notes:
        fillNotesSummary(summary);
        break;
    case Calendar:
        fillCalendarSummary(summary);
        break;
    case Tasks:
        fillTasksSummary(summary);
        break;
    default:
        break;
    }
}

// Both texts are lookup keys and must be passed untranslated. Text that is already complete, such
// as a failure message from a summary, goes into an Alert directly, as in exportFinished.
void ExportWizardController::showAlert(bool critical, const char *message, const char *informative)
{
    platform::Alert alert;
    alert.style = critical ? platform::Alert::Critical : platform::Alert::Warning;
    alert.message = tr_(message);
    alert.informativeText = tr_(informative);
    alert.buttons = {tr_("OK")};
    platform::Alerts::run(alert);
}

// The task page, the creation of lists and the task job all take the folder from here, so the path
// shown to the user is the one written to.
QString ExportWizardController::calendarStoreFolder()
{
    return HelperClass::calendarsDirectory().toLocalFile();
}

// The first text takes two numbers, folders then items, and the second takes one. With 2 folders
// skipped, 5 tasks not exported and 1 folder uncounted, the result is "2 folders could not be
// read; 5 tasks could not be exported. The tasks of 1 of those folders could not be counted."
void ExportWizardController::showSkipped(const ExportSummary &summary, const char *skipped,
                                         const char *uncounted)
{
    const bool shown = !summary.complete();
    ui->summarySkippedLabel->setVisible(shown);
    ui->summarySkipped->setVisible(shown);
    QString text = platform::format(tr_(skipped), {summary.foldersSkipped, summary.itemsNotExported()});
    if (summary.foldersUncounted > 0)
        text += u' ' + platform::format(tr_(uncounted), {summary.foldersUncounted});
    if (summary.foldersUnreached > 0)
        text += u' ' + platform::format(tr_("The subfolders of %i folders could not be read; what they hold "
                                            "is not known."),
                                        {summary.foldersUnreached});
    // Set even while the row is hidden, so the text of an earlier run does not remain in it.
    ui->summarySkipped->setText(text);
}

// Fills the rows common to the export kinds. The average and left-out rows are hidden here,
// because a second run in the same wizard could otherwise show old values; a kind that needs one
// shows it after this call, as fillTasksSummary does.
void ExportWizardController::fillSummaryFigures(const ExportSummary &summary, const char *items,
                                                const char *skipped, const char *uncounted)
{
    ui->summaryFoldersLabel->setText(tr_("Folders:"));
    ui->summaryTotalFolders->setText(QString::number(summary.folders));
    ui->summaryItemsLabel->setText(tr_(items));
    ui->summaryTotalItems->setText(QString::number(summary.items));
    ui->summaryTimeLabel->setText(tr_("Time:"));
    ui->summaryTotalTime->setText(ExportSummary::timeText(summary.seconds));
    ui->summaryAverageLabel->setVisible(false);
    ui->summaryAverage->setVisible(false);
    showSkipped(summary, skipped, uncounted);
    ui->summaryLeftOutLabel->setVisible(false);
    ui->summaryLeftOut->setVisible(false);
}

// The words follow the order of the export types, as the descriptions do. A type outside the table
// gives an empty string.
QString ExportWizardController::itemWordForType() const
{
    static const char *const kWords[kTotExportTypes] = {"Message", "Contact", "Note", "Appointment", "Task"};
    return m_exportType < kTotExportTypes ? tr_(kWords[m_exportType]) : QString();
}
