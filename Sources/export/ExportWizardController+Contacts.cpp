// ExportWizardController+Contacts.cpp: the wizard's part of the contact export: its job and its
// summary (the kind has no options of its own).
#include "ExportWizardController.h"

#include "ui_ExportWizard.h"

#include "ContactExport.h"
#include "LocalizedStrings.h"

namespace
{

// Makes the contact export's job from the wizard's destination and PST list, and words its outcome
// on the summary page when given the run's figures.
QString tr_(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

} // namespace

std::unique_ptr<ExportJob> ExportWizardController::makeContactJob()
{
    ContactExportOptions options;
    // Read when the job is made; a later edit of the field does not reach this job.
    options.destination = ui->destinationDirectory->text();
    options.psts = m_psts;
    return std::make_unique<ContactExport>(std::move(options));
}

// An incomplete run is tested before an empty one: with one unreadable folder and no contact
// exported, the text is "Not every contact could be exported", since contacts may have been passed
// over.
void ExportWizardController::fillContactSummary(const ExportSummary &summary)
{
    ui->summaryResult->setText(
        summary.result == ExportSummary::Cancelled
            ? tr_("The export was stopped before it finished. The files written so far "
                  "have been kept.")
        : !summary.complete()                   ? tr_("Not every contact could be exported; see below.")
        : summary.result == ExportSummary::Fail ? tr_("No contact was found to export.")
                                                : tr_("Your contacts have been exported."));
    // The two formats go in as untranslated keys.
    fillSummaryFigures(summary,
                       "Contacts exported:", "%i folders could not be read; %i contacts could not be read.",
                       "The contacts of %i of those folders could not be counted.");
    ui->summaryInstructions->setText(
        tr_("Each contact became one vCard file, inside the folder \"Exported Contacts\" of the destination. "
            "Evolution, KAddressBook and Thunderbird import vCard files."));
    ui->showFilesButton->setVisible(true);
}
