// ExportWizardController+Notes.cpp: the wizard's part of the notes export: its option page
// ("Step 3: Export method") with its stored settings, its job and its summary.
#include "ExportWizardController.h"

#include "ui_ExportWizard.h"

#include "LocalizedStrings.h"
#include "NoteExport.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace
{

// Builds the notes options page, carries its choices to and from the settings, and makes the notes
// job and its summary from them. buildNotesPane fills m_notesPane first; the other methods work on
// those widgets. The page itself holds the state until noteOptionsSave writes it out, as changing
// a row only updates which controls are enabled. The chosen font has no variable of its own: it
// lives in the sample label, where saving, the font dialog and the job read it.
QString tr_(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

const QString kDateLocation = QStringLiteral("PSTK Export Wizard Notes Date Location");
const QString kExportType = QStringLiteral("PSTK Export Wizard Notes Export Type");
const QString kFileType = QStringLiteral("PSTK Export Wizard Notes File Type");
const QString kMailDate = QStringLiteral("PSTK Export Wizard Notes Date Use In Mail");
const QString kRtfFont = QStringLiteral("PSTK Export Wizard Notes RTF Font");

// A group of radio buttons, one per title, stacked in `layout`; row `i` has id i.
QButtonGroup *radioRows(QWidget *parent, QBoxLayout *layout, const char *name,
                        const QList<const char *> &titles)
{
    auto *group = new QButtonGroup(parent);
    group->setObjectName(QString::fromUtf8(name));
    for (int i = 0; i < titles.size(); ++i) {
        auto *row = new QRadioButton(tr_(titles[i]), parent);
        row->setObjectName(QStringLiteral("%1%2").arg(QString::fromUtf8(name)).arg(i));
        group->addButton(row, i);
        layout->addWidget(row);
    }
    // The first row starts checked, so checkedId gives a real row from the beginning. `titles`
    // must not be empty, or there is no button 0.
    group->button(0)->setChecked(true);
    return group;
}

// Checks the row with this id. A stored number that fits no row finds no button and leaves the
// current choice alone.
void checkRow(QButtonGroup *group, qint64 row)
{
    if (QAbstractButton *b = group->button(int(row)))
        b->setChecked(true);
}

} // namespace

// Builds the page from top to bottom, then loads the stored choices and finally sets which
// controls are enabled.
void ExportWizardController::buildNotesPane()
{
    NotesPane &p = m_notesPane;
    p.page = new QWidget;
    p.page->setObjectName(QStringLiteral("view_notes_options"));
    auto *layout = new QVBoxLayout(p.page);
    auto *exportLabel = new QLabel(tr_("Export notes as:"), p.page);
    layout->addWidget(exportLabel);
    p.exportType = radioRows(p.page, layout, "noteOptionsExportType",
                             {"One file per note", "One mbox file per notes folder"});

    auto *fileBox = new QVBoxLayout;
    fileBox->setContentsMargins(24, 0, 0, 0);
    p.fileType = radioRows(p.page, fileBox, "noteOptionsFileType", {"Plain text (.txt)", "Rich text (.rtf)"});
    auto *dateRow = new QFormLayout;
    p.datePopUp = new QComboBox(p.page);
    p.datePopUp->setObjectName(QStringLiteral("noteOptionsDatePopUp"));
    p.datePopUp->addItems({tr_("Before the text"), tr_("After the text"), tr_("Not at all")});
    dateRow->addRow(tr_("Dates of the note:"), p.datePopUp);
    fileBox->addLayout(dateRow);
    auto *fontRow = new QHBoxLayout;
    p.sampleText = new QLabel(tr_("Sample text"), p.page);
    p.sampleText->setObjectName(QStringLiteral("noteOptionsSampleText"));
    QFont sampleFont = p.sampleText->font(); // the system font of 12 points until one is chosen
    sampleFont.setPointSize(12);
    p.sampleText->setFont(sampleFont);
    p.fontButton = new QPushButton(tr_("Font..."), p.page);
    p.fontButton->setObjectName(QStringLiteral("noteOptionsFontButton"));
    fontRow->addWidget(p.sampleText, 1);
    fontRow->addWidget(p.fontButton);
    fileBox->addLayout(fontRow);
    // Each choice's own options sit under it: the file options under "One file per note", the
    // mbox option under "One mbox file per notes folder".
    QAbstractButton *mboxRow = p.exportType->button(1);
    // radioRows put both rows directly under each other. The mbox row is taken out and added again
    // after fileBox so that the file options come between them; it stays in its button group with
    // id 1.
    layout->removeWidget(mboxRow);
    layout->addLayout(fileBox);
    layout->addWidget(mboxRow);

    auto *mailBox = new QVBoxLayout;
    mailBox->setContentsMargins(24, 0, 0, 0);
    mailBox->addWidget(new QLabel(tr_("Date of each mbox entry:"), p.page));
    p.mailDate = radioRows(p.page, mailBox, "noteOptionsMailDate", {"Creation date", "Last sent date"});
    layout->addLayout(mailBox);
    layout->addStretch(1);
    ui->boxView->addWidget(p.page);

    // Only these two groups decide what is enabled, so the date choices need no handler.
    for (QButtonGroup *group : {p.exportType, p.fileType})
        onChoice(group, [this](int) { noteOptionsUpdateUI(); });
    connect(p.fontButton, &QPushButton::clicked, this,
            &ExportWizardController::noteOptionsActionClickedFontButton);
    // Loading comes first because noteOptionsUpdateUI works from the checked rows.
    noteOptionsLoadFromCache(false);
    noteOptionsUpdateUI();
}

// The file options apply only to one file per note, the entry date only to mbox, and the font only
// to rich text files. Disabled controls keep their values.
void ExportWizardController::noteOptionsUpdateUI()
{
    const NotesPane &p = m_notesPane;
    const bool mbox = p.exportType->checkedId() == 1;
    const bool rtf = p.fileType->checkedId() == 1;
    for (QAbstractButton *b : p.fileType->buttons())
        b->setEnabled(!mbox);
    p.datePopUp->setEnabled(!mbox);
    p.sampleText->setEnabled(!mbox && rtf);
    p.fontButton->setEnabled(!mbox && rtf);
    for (QAbstractButton *b : p.mailDate->buttons())
        b->setEnabled(mbox);
}

// `useCache` applies to the date location alone; the other settings are read with true.
void ExportWizardController::noteOptionsLoadFromCache(bool useCache)
{
    NotesPane &p = m_notesPane;
    const qint64 date = m_settings.integerForKey(kDateLocation, useCache);
    // The stored number is a position in the pop-up. With its three entries 0 to 2 are taken as
    // they are, while 3 or -1 fall back to 0, "Before the text".
    p.datePopUp->setCurrentIndex(date >= 0 && date < p.datePopUp->count() ? int(date) : 0);
    checkRow(p.exportType, m_settings.integerForKey(kExportType, true));
    checkRow(p.fileType, m_settings.integerForKey(kFileType, true));
    checkRow(p.mailDate, m_settings.integerForKey(kMailDate, true));
    const QVariantMap font = m_settings.objectForKey(kRtfFont, true).toMap();
    const QString family = font.value(QStringLiteral("font")).toString();
    const double size = font.value(QStringLiteral("size")).toDouble();
    // Without a usable family and size the label keeps the 12-point font set when the page was
    // built.
    if (!family.isEmpty() && size > 0) {
        QFont f(family);
        f.setPointSizeF(size);
        p.sampleText->setFont(f);
    }
}

void ExportWizardController::noteOptionsSave()
{
    const NotesPane &p = m_notesPane;
    // Without a page there are no widgets to read, so nothing is written.
    if (!p.page)
        return;
    m_settings.setInteger(kDateLocation, p.datePopUp->currentIndex());
    m_settings.setInteger(kExportType, p.exportType->checkedId());
    m_settings.setInteger(kFileType, p.fileType->checkedId());
    m_settings.setInteger(kMailDate, p.mailDate->checkedId());
    // pointSizeF is -1 for a font sized in pixels. Loading ignores such a size, and the job uses
    // 12 in its place.
    const QFont font = p.sampleText->font();
    m_settings.setObject(kRtfFont, QVariantMap{{QStringLiteral("font"), font.family()},
                                               {QStringLiteral("size"), font.pointSizeF()}});
    m_settings.synchronizeSettings();
}

// Changes only the sample label; the settings get the font at the next noteOptionsSave. On cancel
// `ok` is false and the label keeps its font.
void ExportWizardController::noteOptionsActionClickedFontButton()
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, m_notesPane.sampleText->font(), this, tr_("Font"));
    if (ok)
        m_notesPane.sampleText->setFont(font);
}

std::unique_ptr<ExportJob> ExportWizardController::makeNotesJob()
{
    const NotesPane &p = m_notesPane;
    NoteExportOptions options;
    options.destination = ui->destinationDirectory->text();
    options.psts = m_psts;
    // Mbox is tested first and wins over the file type, whose row stays checked while disabled:
    // with mbox and "Rich text" both checked the format is Mbox.
    options.format = p.exportType->checkedId() == 1 ? NoteExportOptions::Format::Mbox
                     : p.fileType->checkedId() == 1 ? NoteExportOptions::Format::Rtf
                                                    : NoteExportOptions::Format::Text;
    // Passed on as the position in the pop-up: 0 before the text, 1 after it, 2 not at all.
    // Reordering the entries would change what the job does and what stored settings mean.
    options.dateLocation = p.datePopUp->currentIndex();
    options.useCreationDate = p.mailDate->checkedId() == 0;
    options.rtfFontFamily = p.sampleText->font().family();
    options.rtfFontSize = p.sampleText->font().pointSizeF() > 0 ? p.sampleText->font().pointSizeF() : 12;
    return std::make_unique<NoteExport>(std::move(options));
}

// Stopped comes before incomplete, and incomplete before nothing found, so "No note was found"
// appears only when nothing was passed over.
void ExportWizardController::fillNotesSummary(const ExportSummary &summary)
{
    ui->summaryResult->setText(
        summary.result == ExportSummary::Cancelled
            ? tr_("The export was stopped before it finished. The files written so far "
                  "have been kept.")
        : !summary.complete()                   ? tr_("Not every note could be exported; see below.")
        : summary.result == ExportSummary::Fail ? tr_("No note was found to export.")
                                                : tr_("Your notes have been exported."));
    fillSummaryFigures(summary,
                       "Notes exported:", "%i folders could not be read; %i notes could not be read.",
                       "The notes of %i of those folders could not be counted.");
    // Goes by the row checked now, so it describes the run only while the export type is unchanged
    // since the job was made.
    ui->summaryInstructions->setText(
        m_notesPane.exportType->checkedId() == 1
            ? tr_("Each notes folder became one mbox file, inside the folder \"Exported Notes\" of the "
                  "destination. Thunderbird (with ImportExportTools NG), Evolution and mutt read mbox files.")
            : tr_("Each note became one file, inside the folder \"Exported Notes\" of the destination."));
    ui->showFilesButton->setVisible(true);
}
