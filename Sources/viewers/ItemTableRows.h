// ItemTableRows.h: what the contact, task and journal viewers show, computed apart from the
// widgets that paint it (label/value rows for MultiUseScrollTable and header lines).
//
// Every function reads the item through the item model (and so may read the PST file); run them
// on a worker, never on the GUI thread, for items of a real file.
#pragma once

#include "MultiUseScrollTable.h"

#include <QList>
#include <QString>
#include <optional>

class PSTContact;
class PSTJournal;
class PSTTask;

namespace itemviewers
{

// The clickable link of a page address taken from an item's text: only http and https become
// links (a bare host name gets "http://"); anything else stays plain text.
MultiUseRow linkRow(const QString &label, const QString &pageText);

// Rows of a contact: its filled fields in fixed groups, each group closed by a 5-point separator
// when it added rows, then the notes.
QList<MultiUseRow> contactTableRows(const PSTContact &contact);

// The header of a contact: the name line, the two company lines and the tool tip (none when the
// contact has no tool-tip text).
struct ContactHeader {
    QString name;
    QString line1;
    QString line2;
    std::optional<QString> toolTip;
};
ContactHeader contactHeader(const PSTContact &contact);

// Rows of a task (the progress row is always there) and of a journal entry (`hasNotes`: its
// rtfNote is not empty, which adds the "Notes" rule).
QList<MultiUseRow> taskTableRows(const PSTTask &task);
QList<MultiUseRow> journalTableRows(const PSTJournal &journal, bool hasNotes);

// The journal entry's date line: start with the long date and short time, end with the short time
// (and the long date when it falls on another day); empty without a start.
QString journalDateLine(const PSTJournal &journal);

// The note's "Created on: " / "Modified on: " lines (empty when the date is missing).
QString noteDateLine(const QString &labelKey, const QDateTime &date);

} // namespace itemviewers
