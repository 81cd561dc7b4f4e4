// ExportWizardController+Messages.cpp: the wizard's part of the message export: its options, its
// summary and revealing its files.
#include "ExportWizardController.h"

#include "ui_ExportWizard.h"

#include "LocalizedStrings.h"
#include "MessageExport.h"
#include "Workspace.h"

namespace
{

// Makes the message export's job, words its summary, and reveals the results of the wizard's
// export kinds. makeMessageJob reads the destination field and m_psts. fillMailSummary sets each
// figure itself, where the other summaries go through fillSummaryFigures. showFilesInFinder serves
// more than messages: it picks the place to reveal from m_exportType.
QString tr_(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

} // namespace

std::unique_ptr<ExportJob> ExportWizardController::makeMessageJob()
{
    MessageExportOptions options;
    options.destination = ui->destinationDirectory->text();
    options.psts = m_psts;
    return std::make_unique<MessageExport>(std::move(options));
}

// Tests for a stopped run before an incomplete one, so a cancelled run with skipped items reads as
// stopped. Result Fail has no text of its own here.
void ExportWizardController::fillMailSummary(const ExportSummary &summary)
{
    ui->summaryResult->setText(
        summary.result == ExportSummary::Cancelled
            ? tr_("The export was stopped before it finished. The files written so far "
                  "have been kept.")
        : !summary.complete() ? tr_("Not every message could be exported; see below.")
                              : tr_("Your messages have been exported."));
    ui->summaryFoldersLabel->setText(tr_("Folders exported:"));
    ui->summaryTotalFolders->setText(QString::number(summary.folders));
    ui->summaryItemsLabel->setText(tr_("Messages exported:"));
    ui->summaryTotalItems->setText(QString::number(summary.items));
    ui->summaryTimeLabel->setText(tr_("Time:"));
    ui->summaryTotalTime->setText(ExportSummary::timeText(summary.seconds));
    ui->summaryAverageLabel->setText(tr_("Messages per minute:"));
    // Whole messages per second times 60: 50 in 20 seconds give 2 * 60 = 120. Runs below 11
    // seconds show "-".
    ui->summaryAverage->setText(ExportSummary::averageText(summary.items, summary.seconds));
    ui->summaryAverageLabel->setVisible(true);
    ui->summaryAverage->setVisible(true);
    showSkipped(summary,
                "%i folders could not be read; %i messages could not be read or had nothing to export.",
                "The messages of %i of those folders could not be counted.");
    // This export has no options that leave items out, so the row is hidden.
    ui->summaryLeftOutLabel->setVisible(false);
    ui->summaryLeftOut->setVisible(false);
    ui->summaryInstructions->setText(
        tr_("Each folder became one mbox file, inside the folder \"Exported Emails\" of the destination. "
            "Thunderbird imports them with its ImportExportTools NG add-on; Evolution and KMail import them "
            "with File > Import; mutt opens them directly (mutt -f FILE)."));
    ui->showFilesButton->setVisible(true);
}

void ExportWizardController::showFilesInFinder()
{
    // Indexed by the value of m_exportType, so the entries must keep the order of the export
    // types. Null marks a kind without a folder of its own in the destination.
    static const char *const kFolders[kTotExportTypes] = {"Exported Emails", "Exported Contacts",
                                                          "Exported Notes", nullptr, nullptr};
    // These two kinds write to the local calendar store, so the destination field does not apply.
    if (m_exportType == Calendar || m_exportType == Tasks) {
        platform::Workspace::selectFile(calendarStoreFolder());
        return;
    }
    // The bound keeps a value outside the export kinds from reading past the table.
    const char *folder = m_exportType < kTotExportTypes ? kFolders[m_exportType] : nullptr;
    if (!folder)
        return;
    // The folder name is localized, so it is found only if the export named its folder through the
    // same key.
    platform::Workspace::selectFile(ui->destinationDirectory->text() + u'/' + tr_(folder));
}
