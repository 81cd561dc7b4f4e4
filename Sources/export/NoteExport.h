// NoteExport.h: the notes export: the sticky notes of every notes folder of the chosen PST files,
// one text or RTF file per note, or one mbox file per notes folder.
//
// Layout under the destination D (names cleaned to one component each and made unique within the
// run, see ExportDestination and ExportFolderPlaces):
//
//     D/Exported Notes/<file name without extension>/<store name>/               made for every file
//     D/Exported Notes/<file>/<store name>/Notes/<subject>.txt (or .rtf)          one file per note
//     D/Exported Notes/<file>/<store name>/Notes.mbox                             one mbox per folder
//
// ("Exported Notes" is localized.) A subject is cut to 60 characters; a note without one is
// "noname"; notes of equal subjects get "-1", "-2" ... A text or RTF file never replaces one that
// is there: a run into the same destination writes its notes beside those of an earlier one,
// their names made unique the same way (ExportDestination::createNewFile). A folder's mbox file
// is written beside and renamed into place, replacing that of an earlier run.
//
// A note's text (UTF-8, CR LF line ends): the date lines "Created on: <date>" and "Modified on:
// <date>" (localized; long date and time styles in the display zone; a line for each time the
// note has), then an empty line, then the body (dates before the text); or the body, "--" on a
// line of its own, then the date lines (dates after); or the body alone. A note whose text comes
// out empty gets no file and is counted as passed over.
//
// The RTF file is that text in one font, with "\", "{" and "}" escaped and every character
// outside ASCII written as "\uN?".
//
// An mbox entry (MboxWriter): the separator line dated by the chosen time (the creation time, or
// else the submit time; or the submit time, or else the modification time), then "Subject:" (RFC
// 2047 encoded when it holds anything but printable ASCII), "Date:", "MIME-Version: 1.0",
// "Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: 8bit", an empty line
// and the body.
//
// A file that cannot be made or written ends the run with that failure (files written before
// stay); on a cancel the mbox file of the folder being written keeps the notes written so far.
#pragma once

#include "ExportFolderPlaces.h"
#include "FolderWalkExport.h"

#include <QByteArray>

#include <memory>
#include <optional>

struct pst_msg_handler;
class ExportFile;

struct NoteExportOptions {
    enum class Format { Text, Rtf, Mbox };
    enum DateLocation { DatesBefore = 0, DatesAfter = 1, NoDates = 2 };

    QString destination;     // the folder the user chose; "Exported Notes" goes inside it
    QList<PSTToExport> psts; // the exported entries are those with doExport and an open file
    Format format = Format::Text;
    int dateLocation = DatesBefore; // text and RTF files: DateLocation; any other value: NoDates
    bool useCreationDate = true;    // mbox: the entry's date is the creation time (else the submit time)
    QString rtfFontFamily;          // RTF: the font; empty gives kDefaultRtfFont
    double rtfFontSize = 12;        // in points
};

class NoteExport : public FolderWalkExport
{
public:
    static constexpr const char *kDefaultRtfFont = "Helvetica";

    explicit NoteExport(NoteExportOptions options);
    ~NoteExport() override;

    // The note's text as described above; empty when there is none.
    static QByteArray textContent(pst_msg_handler *msg, int dateLocation);
    // `text` (UTF-8) as an RTF document in the font `family` of `points`.
    static QByteArray rtfDocument(const QByteArray &text, const QString &family, double points);
    // The note's mbox entry; empty when no date text can be made.
    static QByteArray mboxEntry(pst_msg_handler *msg, bool useCreationDate);

protected:
    QList<FolderToExport> foldersOf(const PSTToExport &entry) const override { return entry.noteFolders(); }
    void beginFile(const PSTToExport &entry) override;
    void beginFolder(const FolderToExport &folder) override;
    ItemOutcome exportItem(const PSTFileHandle &file, uint32_t nid, QString *subject) override;
    int endFolder() override;

private:
    bool writeNoteFile(const QString &subject, const QByteArray &content);

    NoteExportOptions m_options;
    std::optional<ExportFolderPlaces> m_places;
    QStringList m_folderPlace;          // the current folder's place
    std::unique_ptr<ExportFile> m_mbox; // the current folder's mbox file, from its first note on
    int m_mboxEntries = 0;              // the notes written to it
};
