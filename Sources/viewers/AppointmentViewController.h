// AppointmentViewController.h: shows one calendar entry: a header with the subject and a calendar
// icon in the entry's colour, and a label/value sheet of its dates, duration, all-day flag,
// reminder, contacts, categories, attendees, attachments and notes. An entry of a series has two
// sheets, one for the whole series and one for this occurrence, switched by a two-button
// segment; a single appointment shows one.
//
// Three hosts: the calendar's popup (loadOccurrence; buttons "Open Series" or "Open Appointment"
// and "Open This Occurrence", the exception note, no attachments or notes), a window of its own
// (AppointmentWindowController, ItemWindows.h: makeViewForWindow, then loadOccurrence or
// loadAppointment) and the main window's appointment tab (loadAppointment: the series sheet
// only, the jump to the calendar folder).
//
// What a sheet lists is computed by rowsFor() (plain values, tested on their own). The notes and
// the attachments read the file: a worker opens the message that holds them, lists the
// attachment names and makes the body page (HTML, RTF or plain text by the preferred order, as
// the message viewer shows a body); the sheet is filled again when they arrive, with an
// attachments button and the notes in a body web view (no JavaScript, remote content blocked).
// GUI thread only.
#pragma once

#include "AttributedString.h"
#include "ItemPrinting.h"
#include "MessageBodyWebview.h"
#include "PSTCalendarEntry.h"
#include "PSTMessageFull.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AttachmentsButton;
class FixedNSBoxSeparator;
struct MultiUseRow;
class MultiUseScrollTable;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
namespace platform
{
class OperationQueue;
}

class AppointmentViewController : public QWidget
{
    Q_OBJECT

public:
    using Family = PSTCalendarEntry::Family;

    // One row of a sheet, as plain values.
    struct Row {
        enum Kind { Text, Styled, CheckBox, Attachments, Notes, Separator };
        Kind kind = Text;
        QString labelKey; // localized when shown
        QString text;
        AttributedString styled;
        bool on = false;
        QStringList names; // attachments
        double separator = 0;
        bool operator==(const Row &) const = default;
    };
    // What the worker reads from the file for the window layout.
    struct Extras {
        // The names of the attachments, and which message holds them.
        PSTCalendarEntry::AttachmentList attachments;
        PSTMessageFull::Ptr attachmentsMessage; // that message, opened (null when it cannot be)
        PSTMessageFull::Ptr notesMessage;       // the message whose body the notes show
        MessageBodyPage notes;                  // its body page; bodyType 0 or 7: no notes
    };

    // The rows of `family`'s sheet. `windowLayout` adds the attachments row (from `extras`, when
    // given) and the notes row.
    static QList<Row> rowsFor(const PSTCalendarEntry &entry, Family family, bool windowLayout,
                              const Extras *extras = nullptr);

    explicit AppointmentViewController(QWidget *parent = nullptr);
    ~AppointmentViewController() override;

    // Shows the entry at once (popup and windows).
    void loadOccurrence(const PSTCalendarEntry::Ptr &entry);
    // Shows the whole appointment in appointment mode (the series sheet only).
    void loadAppointment(const PSTAppointment::Ptr &appointment);
    PSTCalendarEntry::Ptr calendarEntry() const { return m_entry; }

    void makeViewForWindow();
    void makeViewForAppointment();
    void showSingleInstance();
    void showSeries();
    void showOccurrence();
    void changeSeriesOcc();
    // Opens the entry in a window of its own (AppointmentWindowController), as the series or as
    // this occurrence.
    void openEventOnNewWindowAsSeries(bool series);
    // "Jump to Calendar Folder": asks for the folder that holds the shown appointment.
    void jumpToCalendar();
    // Prints the entry shown: its single-instance page, else the page of the selected segment.
    // Null when no entry is shown.
    itemviewers::ItemPrintJob *printCalendarEntry();

    // ---- what is shown (tests) ----
    bool runningInWindow() const { return m_notRunningInPopover; }
    int selectedSegment() const;
    bool segmentVisible() const;
    bool exceptionNoteVisible() const;
    QString subjectText() const;
    QString seriesButtonTitle() const;
    int currentTab() const;
    const QList<Row> &seriesRows() const { return m_seriesRows; }
    const QList<Row> &occurrenceRows() const { return m_occurrenceRows; }
    bool extrasLoaded() const { return m_extrasLoaded; }
    bool jumpButtonVisible() const;
    // The notes view and the attachments button of tab 0 (series) or 1 (occurrence); null
    // before they are made.
    MessageBodyWebview *notesView(int tab) const;
    AttachmentsButton *attachmentsButton(int tab) const;

signals:
    // The user asked for the calendar folder that holds the shown appointment, showing it.
    void jumpToCalendarRequested(const std::shared_ptr<PSTFile> &file, uint32_t folderNid,
                                 uint32_t appointmentNid);
    // The sheets were filled again (after a load and after the worker's extras arrived).
    void loaded();
    // printCalendarEntry started `job`.
    void printStarted(itemviewers::ItemPrintJob *job);

private:
    void fill();
    void fillHeader();
    void loadExtras();
    void clearExtras();
    void showExtras(int tab, const std::optional<Extras> &extras);
    QList<MultiUseRow> sheetRows(const QList<Row> &rows, int tab);
    MultiUseScrollTable *table(int tab) const;
    MessageBodyWebview *ensureNotesView(int tab);
    void updateFontSize();

    PSTCalendarEntry::Ptr m_entry;
    bool m_notRunningInPopover = false;
    bool m_showOnlyAppointment = false;
    bool m_extrasLoaded = false;
    std::optional<Extras> m_seriesExtras, m_occurrenceExtras;
    QList<Row> m_seriesRows, m_occurrenceRows;
    quint64 m_generation = 0;

    QLabel *m_image;
    QLabel *m_subject;
    QToolButton *m_segmentSeries;
    QToolButton *m_segmentOccurrence;
    QWidget *m_segment;
    QLabel *m_exceptionNote;
    QPushButton *m_buttonSeriesOrSingle;
    QPushButton *m_buttonOccurrence;
    FixedNSBoxSeparator *m_lowerLine;
    QPushButton *m_jumpButton;
    QStackedWidget *m_tabView;
    MultiUseScrollTable *m_tableSeries;
    MultiUseScrollTable *m_tableOccurrence;
    QPointer<QWidget> m_notes[2];                       // the notes rows' views (window layout)
    QPointer<AttachmentsButton> m_attachmentButtons[2]; // made when the extras arrive
    std::unique_ptr<platform::OperationQueue> m_queue;
};
