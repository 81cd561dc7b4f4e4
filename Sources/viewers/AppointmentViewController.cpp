// AppointmentViewController.cpp: the appointment viewer (AppointmentViewController.h).
#include "AppointmentViewController.h"

#include "AttachmentsButton.h"
#include "HelperClass.h"
#include "ItemPrinting.h"
#include "ItemWindows.h"
#include "LocalizedStrings.h"
#include "MultiUseScrollTable.h"
#include "OperationQueue.h"
#include "PlainViews.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTFileHandle.h"
#include "PSTMessage.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{

using Row = AppointmentViewController::Row;
using Family = PSTCalendarEntry::Family;

// Shows one calendar entry on two sheets, one for the series or single appointment and one for the
// occurrence. rowsFor turns the entry into plain Row values, and sheetRows turns those into table
// rows with their widgets. In the window layout loadExtras then reads attachments and notes
// through a queue, hands them to the GUI thread and has fill build the sheets again. m_entry and
// the two layout flags steer all of this, so a load sets them before it calls fillHeader and fill.
// m_generation tells a current result from a late one.
QString L(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// Stores only the label's key; sheetRows looks up the translation when it builds the table.
Row text(const char *key, const QString &value)
{
    Row r;
    r.kind = Row::Text;
    r.labelKey = QString::fromUtf8(key);
    r.text = value;
    return r;
}

Row separator(double height)
{
    Row r;
    r.kind = Row::Separator;
    r.separator = height;
    return r;
}

// An invalid date becomes an empty text, which addIfSet in rowsFor takes as "no row".
QString dateText(const QDateTime &date)
{
    return date.isValid() ? HelperClass::formatDate(date, HelperClass::DateStyle::Medium,
                                                    HelperClass::DateStyle::Short, false)
                          : QString();
}

} // namespace

// The order of the appends is the order on the sheet. `extras` is null until the attachments and
// notes have been read: the attachments row is then left out, while the notes row is made in the
// window layout either way.
QList<Row> AppointmentViewController::rowsFor(const PSTCalendarEntry &e, Family f, bool windowLayout,
                                              const Extras *extras)
{
    const bool single = f == Family::SingleInstance;
    QList<Row> rows;
    // An empty value drops its row together with the gap that would follow it, so a missing field
    // leaves no hole in the sheet.
    auto addIfSet = [&rows](const char *key, const QString &value, bool thenSeparator) {
        if (value.isEmpty())
            return;
        rows.append(text(key, value));
        if (thenSeparator)
            rows.append(separator(6));
    };
    addIfSet("location", e.location(f), true);
    addIfSet("calstart", dateText(e.start(f)), false);
    // A missing end is treated by family: a single appointment just has no such row, while a
    // series or an occurrence shows the word for "never".
    if (single)
        addIfSet("calend", dateText(e.end(f)), false);
    else
        rows.append(text("calend", e.end(f).isValid() ? dateText(e.end(f)) : L("never")));
    addIfSet("duration", e.durationStringFor(f), false);
    rows.append(separator(6));
    Row allDay;
    allDay.kind = Row::CheckBox;
    allDay.labelKey = QStringLiteral("all day");
    allDay.on = e.fullDay(f);
    rows.append(allDay);
    rows.append(separator(6));
    addIfSet("reminder", e.reminder(f), true);
    addIfSet("contacts", e.contacts(f).join(QStringLiteral(", ")), true);
    if (f == Family::Series) {
        const QString repeat = e.series_pattern(), from = e.series_range_start(), to = e.series_range_end();
        addIfSet("calrepeat", repeat, false);
        addIfSet("calrangestart", from, false);
        addIfSet("calrangeend", to, false);
        // The three rows share one gap, which is needed as soon as one of them was added.
        if (!repeat.isEmpty() || !from.isEmpty() || !to.isEmpty())
            rows.append(separator(6));
    }
    const QStringList categories = e.categories(f);
    if (!categories.isEmpty()) {
        Row r;
        r.kind = Row::Styled;
        r.labelKey = QStringLiteral("categories");
        const std::shared_ptr<const PSTAppointment> a = e.appointmentReference();
        const std::shared_ptr<PSTFile> file = a ? a->pst() : nullptr;
        // The colors come from the file. When the appointment or its file cannot be had, the names
        // are still shown, joined by commas.
        r.styled = file ? file->colorizedCategories(categories, nullptr, 0)
                        : AttributedString(categories.join(QStringLiteral(", ")));
        rows.append(r);
        if (single)
            rows.append(separator(6));
    }
    // Held in an array so that one test over all four can decide about the closing gap of a single
    // appointment.
    const QString attendees[] = {e.allAttendees(f), e.toAttendees(f), e.ccAttendees(f), e.bccAttendees(f)};
    addIfSet("all attendees", attendees[0], false);
    addIfSet("to attendees", attendees[1], false);
    addIfSet("cc attendees", attendees[2], false);
    addIfSet("bcc attendees", attendees[3], false);
    if (single && std::any_of(std::begin(attendees), std::end(attendees),
                              [](const QString &s) { return !s.isEmpty(); }))
        rows.append(separator(6));
    if (windowLayout) {
        rows.append(separator(6));
        if (extras && !extras->attachments.names.isEmpty()) {
            Row r;
            r.kind = Row::Attachments;
            r.labelKey = QStringLiteral(" ");
            r.names = extras->attachments.names;
            rows.append(r);
            rows.append(separator(4));
        }
        // Added even when there are no notes or they are not read yet; the row then holds the
        // empty box of NotesView.
        Row notes;
        notes.kind = Row::Notes;
        notes.labelKey = QStringLiteral("notes");
        rows.append(notes);
    }
    return rows;
}

namespace
{

// The notes row's view: a body web view as wide as the sheet's value cell and as tall as its page,
// within bounds (a taller page scrolls inside the view). Without notes the box is empty: the web
// view is hidden and the box shows the content's own background, light or dark as the content is
// (an engine page that never loaded paints white whatever the mode).
class NotesView : public QWidget
{
public:
    static constexpr int kMinimumHeight = 80;
    static constexpr int kMaximumHeight = 1600;

    NotesView(QWidget *parent, const std::function<void()> &heightChanged)
        : QWidget(parent), m_web(new MessageBodyWebview(this)), m_heightChanged(heightChanged)
    {
        setObjectName(QStringLiteral("appointmentNotes"));
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
        m_web->hide();
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_web);
        // A provisional size: followCell replaces the width once the view sits in a cell, and the
        // height stays at the minimum until the page reports its own.
        resize(300, kMinimumHeight);
        applyZoom();
        // The web view follows the message font and the content mode only at a message's load:
        // the notes follow the appointment font, also after a change of the message font.
        PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
        connect(prefs, &PSTPreferencesController::fontIncreaseForMessageChanged, this, &NotesView::applyZoom);
        connect(m_web, &MessageBodyWebview::loadedWithExitCode, this, [this] {
            applyZoom();
            m_web->updateDarkLight();
        });
        connect(m_web->page(), &QWebEnginePage::contentsSizeChanged, this, [this](const QSizeF &size) {
            // Rounded up, widened by 2 pixels and kept within the bounds: a page 120.3 high gives
            // 123, one of 20 gives 80 and one of 5000 gives 1600.
            const int h = std::clamp(int(std::ceil(size.height())) + 2, kMinimumHeight, kMaximumHeight);
            // Ending here on an equal height spares the sheet a new layout, and stops the round
            // when that layout makes the page report the same size again.
            if (h == height())
                return;
            resize(width(), h);
            if (m_heightChanged)
                m_heightChanged();
        });
    }
    MessageBodyWebview *web() const { return m_web; }
    void showNotes(const PSTMessageFull::Ptr &message, const MessageBodyPage &page)
    {
        m_web->show();
        m_web->showBodyPage(message, page);
    }
    void clear()
    {
        m_web->resetBodyContent();
        m_web->hide();
    }
    // The font increment counts in twentieths of the normal size: 0 gives a factor of 1.0, 10
    // gives 1.5 and -4 gives 0.8.
    void applyZoom()
    {
        m_web->setZoomFactor(
            float(PSTPreferencesController::sharedController()->fontIncreaseForAppointment() / 20.0 + 1.0));
    }

protected:
    // The sheet places the view in a cell of the value column and keeps its size: follow the
    // cell's width.
    bool event(QEvent *event) override
    {
        // This event arrives after the move, so parentWidget() is already the new cell. The filter
        // is taken off the old cell first, so that only the cell the view now sits in is watched.
        if (event->type() == QEvent::ParentChange) {
            if (m_cell)
                m_cell->removeEventFilter(this);
            m_cell = parentWidget();
            if (m_cell) {
                m_cell->installEventFilter(this);
                followCell();
            }
        }
        return QWidget::event(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only looks on: the event goes to the base class afterwards, so the cell still handles
        // its own resize.
        if (watched == m_cell && event->type() == QEvent::Resize)
            followCell();
        return QWidget::eventFilter(watched, event);
    }

private:
    void followCell()
    {
        // A cell without a width has not been laid out yet and would squeeze the view to nothing.
        // Only the width is taken over; the height belongs to the page.
        if (m_cell && m_cell->width() > 0 && m_cell->width() != width())
            resize(m_cell->width(), height());
    }

    MessageBodyWebview *m_web;
    // Clears itself when the sheet deletes the cell, so the next change of parent does not touch a
    // dead widget.
    QPointer<QWidget> m_cell;
    // Called after the view has changed its own height; may be empty.
    std::function<void()> m_heightChanged;
};

// Any other body type counts as no notes. readExtras uses this both to decide on its second read
// and to drop a message that has nothing to show.
bool hasNotes(const MessageBodyPage &page)
{
    return page.bodyType == PSTMessageFull::Html || page.bodyType == PSTMessageFull::Rtf ||
           page.bodyType == PSTMessageFull::Plain;
}

// Reads, on a worker, what the window layout shows of the family's message: its attachment names
// and the message itself for the attachments button, and the body page of the notes (an
// occurrence's own message without a body shows the series' notes).
AppointmentViewController::Extras readExtras(const PSTCalendarEntry &entry, Family f, int64_t order,
                                             PSTCancelToken *token)
{
    AppointmentViewController::Extras x;
    x.attachments = entry.attachments(f, token);
    const std::shared_ptr<const PSTAppointment> appointment = entry.appointmentReference();
    const PSTMessage::Ptr owner = appointment && appointment->pst()
                                      ? PSTMessage::initWithPSTFile(appointment->pst(), appointment->nid(), 0)
                                      : nullptr;
    // Names and message go together: rowsFor makes the attachments row from the names alone, but
    // without a message showExtras creates no button to put into it.
    if (!owner || token->isCancelRequested()) {
        x.attachments.names.clear();
        return x;
    }
    x.attachmentsMessage = PSTMessageFull::initWithRecordOf(owner, x.attachments.nid, x.attachments.bid);
    if (!x.attachmentsMessage)
        x.attachments.names.clear();
    x.notesMessage = x.attachmentsMessage;
    if (x.notesMessage)
        x.notes = MessageBodyWebview::bodyPageFor(x.notesMessage, MessageBodyWebview::Automatic, order);
    // The first read went through a nonzero bid and found no notes, so the appointment's own
    // record is read with bid 0. attachmentsMessage stays as it was: the button and the notes may
    // then belong to two different messages.
    if (!hasNotes(x.notes) && x.attachments.bid != 0) {
        x.notesMessage = PSTMessageFull::initWithRecordOf(owner, owner->nid(), 0);
        x.notes = x.notesMessage
                      ? MessageBodyWebview::bodyPageFor(x.notesMessage, MessageBodyWebview::Automatic, order)
                      : MessageBodyPage();
    }
    // showExtras takes a null notesMessage as "no notes" and clears the view, so a message without
    // a usable body must not remain here.
    if (!hasNotes(x.notes))
        x.notesMessage.reset();
    return x;
}

} // namespace

// Builds the table rows for one sheet, with that sheet as parent of the widgets made for it. The
// attachments button is not made here: showExtras must have stored it in m_attachmentButtons
// before. The notes view is made on first use and then handed over again at each fill, so its
// loaded page survives a rebuild of the rows.
QList<MultiUseRow> AppointmentViewController::sheetRows(const QList<Row> &rows, int tab)
{
    MultiUseScrollTable *parent = table(tab);
    QList<MultiUseRow> out;
    for (const Row &r : rows) {
        const QString label = platform::localizedString(r.labelKey);
        switch (r.kind) {
        case Row::Text:
            out.append(MultiUseRow::plainText(label, r.text));
            break;
        case Row::Styled:
            out.append(MultiUseRow::styledText(label, r.styled));
            break;
        case Row::CheckBox: {
            auto *box = new QCheckBox(parent);
            box->setChecked(r.on);
            // Disabled because the box only displays the stored state; nothing reads it back.
            box->setEnabled(false);
            out.append(MultiUseRow::clientView(label, box));
            break;
        }
        case Row::Attachments:
            // The pointer is null once the button has been deleted or cleared; the row is then
            // skipped, so the result can be shorter than `rows`.
            if (m_attachmentButtons[tab])
                out.append(MultiUseRow::clientView(label, m_attachmentButtons[tab]));
            break;
        case Row::Notes:
            ensureNotesView(tab);
            out.append(MultiUseRow::clientView(label, m_notes[tab]));
            break;
        case Row::Separator:
            out.append(MultiUseRow::spacer(r.separator));
            break;
        }
    }
    return out;
}

// Tab 0 is the series sheet, which also serves single appointments; any other number gives the
// occurrence sheet. The same numbers index m_notes and m_attachmentButtons.
MultiUseScrollTable *AppointmentViewController::table(int tab) const
{
    return tab == 0 ? m_tableSeries : m_tableOccurrence;
}

// Creates the tab's notes view at its first use. The callback tells the sheet when the page has
// changed the view's height, so that the rows below and the scroll range can follow. Unlike
// notesView, this does not check `tab`, which must be 0 or 1.
MessageBodyWebview *AppointmentViewController::ensureNotesView(int tab)
{
    if (!m_notes[tab]) {
        MultiUseScrollTable *sheet = table(tab);
        m_notes[tab] = new NotesView(sheet, [sheet] { sheet->scrollViewChangedSize(true); });
    }
    // m_notes holds plain QWidget pointers; the cast is right because what is stored above is a
    // NotesView.
    return static_cast<NotesView *>(m_notes[tab].data())->web();
}

// Creates nothing: null for a tab other than 0 or 1, and also before ensureNotesView has made the
// view or after it was deleted.
MessageBodyWebview *AppointmentViewController::notesView(int tab) const
{
    return tab >= 0 && tab < 2 && m_notes[tab] ? static_cast<NotesView *>(m_notes[tab].data())->web()
                                               : nullptr;
}

AttachmentsButton *AppointmentViewController::attachmentsButton(int tab) const
{
    return tab >= 0 && tab < 2 ? m_attachmentButtons[tab].data() : nullptr;
}

// Builds the popover layout, with the exception note and the two buttons that open windows.
// makeViewForWindow and makeViewForAppointment later hide what a window does not need, so both
// layouts share one set of widgets.
AppointmentViewController::AppointmentViewController(QWidget *parent)
    : QWidget(parent), m_queue(std::make_unique<platform::OperationQueue>(QStringLiteral("appointment"), 1))
{
    setObjectName(QStringLiteral("appointmentViewController"));
    setAutoFillBackground(true);
    helpers::followContentAppearance(this);
    m_image = new QLabel(this);
    m_image->setFixedSize(32, 32);
    m_subject = new QLabel(this);
    m_subject->setObjectName(QStringLiteral("subject"));
    m_subject->setTextFormat(Qt::PlainText);
    m_subject->setWordWrap(true);
    m_subject->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_segment = new QWidget(this);
    auto *segmentLayout = new QHBoxLayout(m_segment);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    m_segmentSeries = new QToolButton(m_segment);
    m_segmentSeries->setObjectName(QStringLiteral("segmentSeries"));
    m_segmentSeries->setText(L("Series"));
    m_segmentOccurrence = new QToolButton(m_segment);
    m_segmentOccurrence->setObjectName(QStringLiteral("segmentOccurrence"));
    m_segmentOccurrence->setText(L("Occurrence"));
    auto *group = new QButtonGroup(this);
    for (QToolButton *b : {m_segmentSeries, m_segmentOccurrence}) {
        b->setCheckable(true);
        helpers::markCheckedSegment(b);
        segmentLayout->addWidget(b);
    }
    // The ids equal the tab numbers. The group is exclusive, so checking one button unchecks the
    // other and selectedSegment needs to ask only one of them.
    group->addButton(m_segmentSeries, 0);
    group->addButton(m_segmentOccurrence, 1);
    m_segmentSeries->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this, [this] { changeSeriesOcc(); });

    m_exceptionNote = new QLabel(L("This occurrence is an exception in the series"), this);
    m_exceptionNote->setObjectName(QStringLiteral("exceptionNote"));
    m_buttonSeriesOrSingle = new QPushButton(L("Open Series"), this);
    m_buttonOccurrence = new QPushButton(L("Open This Occurrence"), this);
    m_lowerLine = new FixedNSBoxSeparator(this);
    m_lowerLine->setObjectName(QStringLiteral("lowerHorizontalLine"));
    m_jumpButton = new QPushButton(L("Jump to Calendar Folder"), this);
    m_jumpButton->setObjectName(QStringLiteral("jumpToCalendarButton"));
    m_jumpButton->hide();
    connect(m_buttonSeriesOrSingle, &QPushButton::clicked, this,
            [this] { openEventOnNewWindowAsSeries(true); });
    connect(m_buttonOccurrence, &QPushButton::clicked, this, [this] { openEventOnNewWindowAsSeries(false); });
    connect(m_jumpButton, &QPushButton::clicked, this, &AppointmentViewController::jumpToCalendar);

    m_tabView = new QStackedWidget(this);
    m_tableSeries = new MultiUseScrollTable(m_tabView);
    m_tableOccurrence = new MultiUseScrollTable(m_tabView);
    for (MultiUseScrollTable *t : {m_tableSeries, m_tableOccurrence}) {
        t->setTableMargins(MultiUseScrollTable::marginsWithLeft(10, 10, 5, 8));
        t->setFirstColumnMinimumWidth(70);
        m_tabView->addWidget(t);
    }

    auto *header = new QHBoxLayout;
    header->addWidget(m_image);
    header->addWidget(m_subject, 1);
    header->addWidget(m_jumpButton);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_exceptionNote, 1);
    buttons->addWidget(m_buttonSeriesOrSingle);
    buttons->addWidget(m_buttonOccurrence);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(m_segment, 0, Qt::AlignHCenter);
    layout->addWidget(m_tabView, 1);
    layout->addWidget(m_lowerLine);
    layout->addLayout(buttons);

    QFont subjectFont = font();
    subjectFont.setPointSizeF(14);
    subjectFont.setBold(true);
    m_subject->setFont(subjectFont);
    connect(PSTPreferencesController::sharedController(),
            &PSTPreferencesController::fontIncreaseForAppointmentChanged, this, [this] {
                // A popover keeps its normal text sizes; only the window layout follows the
                // preference.
                if (m_notRunningInPopover)
                    updateFontSize();
            });
}

// Waiting after the cancel matters because a running operation posts its result to this object,
// which must exist until then. A result already posted but not yet delivered is discarded by Qt
// together with its receiver.
AppointmentViewController::~AppointmentViewController()
{
    m_queue->cancelAllOperations();
    m_queue->waitUntilAllOperationsAreFinished();
}

void AppointmentViewController::updateFontSize()
{
    const double f = PSTPreferencesController::sharedController()->fontIncreaseForAppointment();
    m_tableSeries->changeFontWithIncrement(f);
    m_tableOccurrence->changeFontWithIncrement(f);
    QFont subjectFont = m_subject->font();
    // Computed from the base size of 14 and not from the current size, so repeated calls do not
    // add up: an increment of 2 gives 16 each time.
    subjectFont.setPointSizeF(14 + f);
    m_subject->setFont(subjectFont);
    for (const QPointer<QWidget> &notes : m_notes)
        if (notes)
            static_cast<NotesView *>(notes.data())->applyZoom();
}

void AppointmentViewController::jumpToCalendar()
{
    const auto a = m_entry ? m_entry->appointmentReference() : nullptr;
    const PSTFileHandle::Ptr handle = a && a->pst() ? a->pst()->_file() : nullptr;
    // `handle` is only set when `a` is, so the last test may use `a` without a check of its own.
    if (!handle || !handle->pst() || !a->msg_handler())
        return;
    // Only announces the wish, with the file, the parent folder's id and the appointment's id; the
    // receiver does the jump.
    emit jumpToCalendarRequested(a->pst(), PSTClass::parentNidOnPst(handle->pst(), a->nid()), a->nid());
}

// isHidden() tells whether the button itself was hidden. isVisible() would also be false while the
// surrounding window is not shown. segmentVisible and exceptionNoteVisible ask in the same way.
bool AppointmentViewController::jumpButtonVisible() const
{
    return !m_jumpButton->isHidden();
}

// Switches from the popover to the window layout; a second call does nothing. Call it before
// loadOccurrence, which reads the flag to decide whether attachments and notes are loaded at all.
void AppointmentViewController::makeViewForWindow()
{
    if (m_notRunningInPopover)
        return;
    m_notRunningInPopover = true;
    m_exceptionNote->hide();
    m_buttonSeriesOrSingle->hide();
    m_buttonOccurrence->hide();
    m_lowerLine->hide();
}

// The window layout reduced to one appointment without the choice between series and occurrence.
// loadOccurrence clears the flag again, so one viewer can alternate between both kinds of load.
void AppointmentViewController::makeViewForAppointment()
{
    if (m_showOnlyAppointment)
        return;
    m_showOnlyAppointment = true;
    makeViewForWindow();
    m_segment->hide();
    // Decided when this mode is entered, so the viewer must already sit in its window by then.
    m_jumpButton->setVisible(HelperClass::isMainWindow(window()));
}

// Only checks the segment. setChecked does not emit the group's idClicked, so sheet and header
// stay as they are until changeSeriesOcc runs. The same holds for showSeries and showOccurrence. A
// single appointment uses the first segment because its rows are on tab 0.
void AppointmentViewController::showSingleInstance()
{
    m_segmentSeries->setChecked(true);
}

void AppointmentViewController::showSeries()
{
    m_segmentSeries->setChecked(true);
}

void AppointmentViewController::showOccurrence()
{
    m_segmentOccurrence->setChecked(true);
}

int AppointmentViewController::selectedSegment() const
{
    return m_segmentOccurrence->isChecked() ? 1 : 0;
}

bool AppointmentViewController::segmentVisible() const
{
    return !m_segment->isHidden();
}

bool AppointmentViewController::exceptionNoteVisible() const
{
    return !m_exceptionNote->isHidden();
}

QString AppointmentViewController::subjectText() const
{
    return m_subject->text();
}

QString AppointmentViewController::seriesButtonTitle() const
{
    return m_buttonSeriesOrSingle->text();
}

int AppointmentViewController::currentTab() const
{
    return m_tabView->currentIndex();
}

void AppointmentViewController::changeSeriesOcc()
{
    if (!m_entry)
        return;
    // A single appointment ignores the segment, which is hidden for it but may still be set to the
    // occurrence from an entry shown before.
    m_tabView->setCurrentIndex(
        m_entry->calendar_entry_type() == PSTCalendarEntry::SingleEntry ? 0 : selectedSegment());
    fillHeader();
}

// Chooses subject and icon by the same conditions as the visible sheet, so it has to run after the
// entry, the segment or the appointment-only flag changes.
void AppointmentViewController::fillHeader()
{
    if (!m_entry)
        return;
    QString subject;
    QImage icon;
    if (m_entry->calendar_entry_type() == PSTCalendarEntry::SingleEntry) {
        subject = m_entry->series_subject();
        icon = m_entry->single_instance_icon();
    } else if (selectedSegment() == 0 || m_showOnlyAppointment) {
        subject = m_entry->series_subject();
        icon = m_entry->series_icon();
    } else {
        subject = m_entry->occurrence_instance_subject();
        icon = m_entry->occurrence_instance_icon();
    }
    m_subject->setText(subject);
    // A null icon sets an empty pixmap, which removes the icon of the entry shown before. Others
    // are scaled without distortion: 64 by 32 becomes 32 by 16.
    m_image->setPixmap(icon.isNull() ? QPixmap()
                                     : QPixmap::fromImage(icon.scaled(32, 32, Qt::KeepAspectRatio,
                                                                      Qt::SmoothTransformation)));
}

void AppointmentViewController::loadOccurrence(const PSTCalendarEntry::Ptr &entry)
{
    m_showOnlyAppointment = false;
    if (!entry)
        return;
    m_entry = entry;
    if (m_notRunningInPopover) {
        updateFontSize();
        m_segment->show();
        m_jumpButton->hide();
    }
    // The note belongs to the popover layout only; makeViewForWindow hides it, and this must not
    // bring it back.
    m_exceptionNote->setVisible(!m_notRunningInPopover && entry->occurrence_instance_is_exception());
    const bool single = entry->calendar_entry_type() == PSTCalendarEntry::SingleEntry;
    m_segment->setVisible(!single);
    m_buttonSeriesOrSingle->setText(single ? L("Open Appointment") : L("Open Series"));
    // The checked segment carries over from the previous entry, so someone going through recurring
    // entries stays on the sheet they chose.
    m_tabView->setCurrentIndex(single ? 0 : selectedSegment());
    fillHeader();
    // Must come before fill, or the new entry's rows would be built with the attachments and notes
    // of the old one. The text rows appear at once, and loadExtras adds the rest later.
    clearExtras();
    fill();
    if (m_notRunningInPopover)
        loadExtras();
}

void AppointmentViewController::loadAppointment(const PSTAppointment::Ptr &appointment)
{
    if (!appointment)
        return;
    const PSTCalendarEntry::Ptr entry = PSTCalendarEntry::calendarEntryWithAppointment(appointment);
    if (!entry)
        return;
    // Set only after both null checks, so a failed load leaves the present content alone.
    // makeViewForAppointment follows directly because fillHeader, fill and loadExtras all read the
    // flag it sets.
    m_entry = entry;
    makeViewForAppointment();
    m_segment->hide();
    m_tabView->setCurrentIndex(0);
    updateFontSize();
    fillHeader();
    clearExtras();
    fill();
    loadExtras();
}

// Rebuilds both sheets from m_entry and whatever extras are present. In the window layout it runs
// twice for a load: first with the text alone, then from loadExtras with attachments and notes.
void AppointmentViewController::fill()
{
    if (!m_entry)
        return;
    const bool single = m_entry->calendar_entry_type() == PSTCalendarEntry::SingleEntry;
    // In appointment-only mode even a single appointment goes by the Series family. loadExtras
    // makes the same choice and must stay in step, or the sheet would show the extras of another
    // family than its text.
    m_seriesRows =
        rowsFor(*m_entry, single && !m_showOnlyAppointment ? Family::SingleInstance : Family::Series,
                m_notRunningInPopover, m_seriesExtras ? &*m_seriesExtras : nullptr);
    // An empty list still goes to the table below, which removes the rows of an earlier entry.
    m_occurrenceRows = single || m_showOnlyAppointment
                           ? QList<Row>()
                           : rowsFor(*m_entry, Family::Occurrence, m_notRunningInPopover,
                                     m_occurrenceExtras ? &*m_occurrenceExtras : nullptr);
    m_tableSeries->setTableData(sheetRows(m_seriesRows, 0));
    m_tableOccurrence->setTableData(sheetRows(m_occurrenceRows, 1));
    // Emitted by each fill, so a listener that needs attachments and notes has to check that
    // m_extrasLoaded is set as well.
    emit loaded();
}

void AppointmentViewController::clearExtras()
{
    m_seriesExtras.reset();
    m_occurrenceExtras.reset();
    for (int tab = 0; tab < 2; ++tab) {
        // The sheet deletes a button no row holds any more; its extraction stops with it.
        m_attachmentButtons[tab] = nullptr;
        if (m_notes[tab])
            static_cast<NotesView *>(m_notes[tab].data())->clear();
    }
}

// Prepares the widgets that sheetRows places, so it must run before fill. An empty `extras`, as
// for the occurrence of a single appointment, creates no button and clears the notes view if there
// is one.
void AppointmentViewController::showExtras(int tab, const std::optional<Extras> &extras)
{
    if (extras && extras->attachmentsMessage && !extras->attachments.names.isEmpty()) {
        auto *button = new AttachmentsButton(table(tab));
        button->hide();
        // The button is also the connection's context, so the connection ends when the sheet
        // deletes the button.
        connect(button, &AttachmentsButton::attachmentsChanged, button, [button] { button->adjustSize(); });
        button->loadAttachmentsOf(extras->attachmentsMessage, true);
        button->adjustSize();
        m_attachmentButtons[tab] = button;
    }
    if (extras && extras->notesMessage) {
        ensureNotesView(tab);
        static_cast<NotesView *>(m_notes[tab].data())->showNotes(extras->notesMessage, extras->notes);
    } else if (m_notes[tab]) {
        static_cast<NotesView *>(m_notes[tab].data())->clear();
    }
}

void AppointmentViewController::loadExtras()
{
    m_extrasLoaded = false;
    m_queue->cancelAllOperations();
    // Cancelling cannot call back a result that is already posted, so each load gets a number. If
    // one entry is loaded as 4 and the next as 5, a late result marked 4 no longer matches
    // m_generation and is dropped.
    const quint64 generation = ++m_generation;
    // The operation works on its own pointer, since m_entry may be replaced while it reads.
    const PSTCalendarEntry::Ptr entry = m_entry;
    const bool single = entry->calendar_entry_type() == PSTCalendarEntry::SingleEntry;
    const Family seriesFamily = single && !m_showOnlyAppointment ? Family::SingleInstance : Family::Series;
    const bool withOccurrence = !single && !m_showOnlyAppointment;
    // Read here and passed by value, so the operation does not have to ask the preferences from
    // its thread.
    const int64_t order = PSTPreferencesController::sharedController()->body_format_order();
    QPointer<AppointmentViewController> self(this);
    m_queue->addOperation(
        [self, entry, seriesFamily, withOccurrence, generation, order](platform::Operation &op) {
            const auto token = PSTCancelToken::create();
            const Extras series = readExtras(*entry, seriesFamily, order, token.get());
            std::optional<Extras> occurrence;
            // Left empty when there is no occurrence to show; showExtras then clears tab 1.
            if (withOccurrence && !op.isCancelled())
                occurrence = readExtras(*entry, Family::Occurrence, order, token.get());
            if (op.isCancelled())
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, series, occurrence, generation] {
                    // Compared in the GUI thread, where m_generation is also changed, so the
                    // counter needs no lock.
                    if (!self || generation != self->m_generation)
                        return;
                    self->m_seriesExtras = series;
                    self->m_occurrenceExtras = occurrence;
                    self->showExtras(0, self->m_seriesExtras);
                    self->showExtras(1, self->m_occurrenceExtras);
                    // Set before fill, because fill emits loaded and a listener may ask at that
                    // moment whether the extras are there.
                    self->m_extrasLoaded = true;
                    self->fill();
                },
                Qt::QueuedConnection);
        });
}

void AppointmentViewController::openEventOnNewWindowAsSeries(bool series)
{
    auto *window = itemviewers::AppointmentWindowController::initWithCalendarEntry(m_entry, series);
    if (!window)
        return;
    AppointmentViewController *viewer = window->appointmentViewController();
    if (series)
        viewer->showSeries();
    else
        viewer->showOccurrence();
    // Needed because showSeries and showOccurrence only check a segment; this call turns the new
    // window to the matching sheet and header.
    viewer->changeSeriesOcc();
    window->raise();
    window->activateWindow();
}

itemviewers::ItemPrintJob *AppointmentViewController::printCalendarEntry()
{
    const PSTCalendarEntry::Ptr entry = m_entry;
    if (!entry)
        return nullptr;
    // The segment counts only for a recurring entry outside the appointment-only mode, where the
    // user can see and change it.
    Family family = Family::Series;
    if (entry->calendar_entry_type() == PSTCalendarEntry::SingleEntry)
        family = Family::SingleInstance;
    else if (selectedSegment() == 1 && !m_showOnlyAppointment)
        family = Family::Occurrence;
    // The function for the page captures entry and family by value, so the job prints what was
    // chosen here even if the viewer has loaded another entry by the time it runs.
    itemviewers::ItemPrintJob *job = itemviewers::ItemPrintJob::start(
        this, [entry, family] { return entry->html(family); }, {}, entry->subject(family));
    emit printStarted(job);
    return job;
}
