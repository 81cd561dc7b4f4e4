// PSTNote.h: a sticky note of a PST file: subject, colour, text, dates and categories, with the
// keys of the note list and the page its viewer and printing show.
//
// Colours by number (the note's colour property, 0 when absent):
//
//   number   colour (red, green, blue)   name            icon
//   0        0.65 0.79 0.94              "Blue Notes"    "note_blue"
//   1        0.8  1.0  0.8               "Green Notes"   "note_green"
//   2        1.0  0.8  1.0               "Pink Notes"    "note_pink"
//   3        1.0  1.0  0.8               "Yellow Notes"  "note_yellow"
//   4        1.0  1.0  1.0               "White Notes"   "note_white"
//   other    1.0  1.0  0.8 (yellow)      "Other Notes"   "note_yellow"
//
// The viewers and the item table show the icon noteIconName() names, so that a note looks the
// same colour everywhere.
//
// Dates: a note without a client submit time (the core's 1970-01-01 placeholder) has no creation
// date. The list's date sort key is the modification date, computed when asked for, so that
// sorting never depends on what was shown before.
//
// The note keeps its message record (envelope) and a reference to the open core file for its
// whole life. Text, dates and categories are made on first use and kept (text and categories
// only from a sound read: PSTReadWatch.h).
//
// Threads: made on the loading queues; every getter may be called from any thread.
#pragma once

#include "CoreRecords.h"
#include "PSTItem.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

struct pst_folder_handler;
struct pst_handler;

class PSTNote : public PSTItem
{
public:
    using Ptr = std::shared_ptr<PSTNote>;

    // Row `item` of a folder record loaded with its rows, when the row is a note (kind 6).
    static Ptr noteFromFolderHandler(const pst_folder_handler *folderHandler,
                                     const std::shared_ptr<pst_handler> &pstHandler, uint32_t item);
    // The note of message `nid`; null when it cannot be read or is no note.
    static Ptr initWithHandle(const std::shared_ptr<pst_handler> &pst, uint32_t nid);

    // The subject, else the localized "noname".
    QString noteSubject() const { return m_subject; }
    // The best body as plain text, else the localized "This note is empty." Never empty.
    QString noteText() const;
    // The client submit time (invalid when the note has none) and the last modification time, UTC.
    QDateTime noteCreation() const;
    QDateTime noteModification() const;
    // Medium date and short time in the program's default time zone; "" without a date.
    QString noteCreationString() const;
    QString noteModificationString() const;
    QStringList categories() const;
    int64_t noteColorNumber() const { return m_colorNumber; }
    // See the table above.
    QColor noteColor() const;
    QString noteColorString() const;
    QString noteIconName() const { return noteIconNameForColorNumber(m_colorNumber); }
    static QString noteIconNameForColorNumber(int64_t number);
    static QColor noteColorForColorNumber(int64_t number);
    // The note page (HTML; every value escaped).
    QString html() const;
    uint32_t nid() const override;

    PSTNote *noteItem() override { return this; }
    QString sortBySubjectString() const override { return m_subject; }
    QString filterString() const override { return m_subject; }
    QDateTime sortByDateDate() const override { return noteModification(); }
    int64_t groupByImportanceNumber() const override;
    QString groupByImportanceDescription() const override;
    QStringList groupByCategoriesArray() const override { return categories(); }
    const ItemKeyTable &keyTable() const override;
    QString description() const override;

private:
    PSTNote() = default;

    std::shared_ptr<pst_handler> m_pst; // keeps the core file open under m_msg (declared first)
    PstMsgPtr m_msg;
    QString m_subject;
    int64_t m_colorNumber = 0;

    mutable std::mutex m_mutex; // guards the caches below
    mutable std::optional<QString> m_text;
    mutable std::optional<QStringList> m_categories;
};
