// CalendarViewController.cpp: the calendar viewer and its day list (CalendarViewController.h).
#include "CalendarViewController.h"

#include "AppointmentViewController.h"
#include "ColorMath.h"
#include "LocalizedStrings.h"
#include "PSTPreferencesController.h"
#include "RowViews.h"
#include "SystemLook.h"
#include "UserDefaults.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// Shows one calendar as month, week or day and keeps the three in step when the user switches,
// picks a zone or selects an appointment. The views report clicks and date changes through the
// delegate interface; the day controller sits in between, matching its list to its one-day column
// before it passes the call on to the viewer. The viewer opens the pop-up and carries the shown
// date from one view to the next. Zone changes go through the shared preferences, whose signals
// lead back to refreshTimeZoneSelection() and from there to the views.
QString L(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

constexpr int kEntryRole = Qt::UserRole + 1;

// Draws the day list's entry rows line by line, each line in its own font (linesAt); titles and
// the note are plain items.
class DayListDelegate : public SelectedRowDelegate
{
public:
    DayListDelegate(const CalendarDayController *day, QObject *parent)
        : SelectedRowDelegate(parent), m_day(day)
    {
    }

    // Draws the same lines in the same fonts that sizeHint() adds up, both from linesAt(). A
    // change to the lines or the spacing has to reach both, or the text is cut off or leaves a
    // gap.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!isEntry(index.row()))
            return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The item's text holds all lines joined together; left in, the style would paint it
        // underneath the lines drawn one by one below.
        opt.text.clear(); // the background and the selection
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QRect text = CalendarDayController::textRectInRow(opt.rect);
        const QList<DayListLine> lines = m_day->linesAt(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (!lines.isEmpty()) {
            // The bullet beside the subject, in the entry's colour made readable on the list.
            const int side = CalendarDayController::kBulletSide;
            // Centred on the first line, not on the row. With the text starting at 10, a line
            // height of 16 and a bullet of 8, the middle is 18 and the bullet spans 14 to 22.
            const int middle = text.top() + QFontMetrics(lines.first().font).height() / 2;
            painter->setPen(Qt::NoPen);
            painter->setBrush(m_day->bulletColorAt(index.row()));
            painter->drawEllipse(
                QRectF(opt.rect.left() + CalendarDayController::kPadding, middle - side / 2.0, side, side));
        }
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                             : QPalette::Text));
        int y = text.top();
        for (const DayListLine &line : lines) {
            const QFontMetrics metrics(line.font);
            painter->setFont(line.font);
            painter->drawText(QRect(text.left(), y, text.width(), metrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              CalendarDayController::fittedLine(line, text.width()));
            y += metrics.height();
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        if (!isEntry(index.row()))
            return base;
        // The padding above and below plus one font height for each line: a subject, a location
        // and one time make three heights.
        int height = 2 * CalendarDayController::kPadding;
        for (const DayListLine &line : m_day->linesAt(index.row()))
            height += QFontMetrics(line.font).height();
        return QSize(base.width(), height);
    }

private:
    // reloadList() replaces the rows before it refills the list, so a list row may briefly have no
    // counterpart in rows(). The range test makes such a row a plain item.
    bool isEntry(int row) const
    {
        return row >= 0 && row < m_day->rows().size() && m_day->rows().at(row).kind == DayListRow::Entry;
    }

    const CalendarDayController *m_day;
};

} // namespace

// ---- the day list -------------------------------------------------------------------------------

CalendarDayController::CalendarDayController(QWidget *parent)
    : QWidget(parent), m_multiDayView(new CalendarMultiDayView(1, this)), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("calendarDayController"));
    m_list->setObjectName(QStringLiteral("dayList"));
    m_list->setWordWrap(true);
    m_list->setItemDelegate(new DayListDelegate(this, m_list));
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_multiDayView);
    split->addWidget(m_list);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    m_multiDayView->calendarContentView()->setCalendarDelegate(this);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CalendarDayController::selectionChanged);
    // The entries arrive after the first shown day was reported: list them then too.
    connect(m_multiDayView->loader(), &CalendarOccurrenceLoader::loaded, this, [this] { reloadList(); });
    auto *prefs = PSTPreferencesController::sharedController();
    connect(prefs, &PSTPreferencesController::fontIncreaseForCalDayChanged, this, [this] { reloadList(); });
    connect(prefs, &PSTPreferencesController::timezone_conversionChanged, this, [this] { reloadList(); });
}

// Row 0 is the title even for an invalid day, when its text is empty. selectionChanged() and
// calendarViewClickedItem() rely on this and look for entries from row 1 on. The note appears only
// when there are no entries.
QList<DayListRow> CalendarDayController::rowsForDay(const QDate &day,
                                                    const QList<CalendarShownEntry> &entries,
                                                    const QTimeZone &zone)
{
    QList<DayListRow> rows;
    DayListRow title;
    title.kind = DayListRow::Title;
    title.text = day.isValid() ? HelperClass::formatDate(QDateTime(day, QTime(12, 0), Qt::UTC),
                                                         HelperClass::DateStyle::Full,
                                                         HelperClass::DateStyle::None, true)
                               : QString();
    rows.append(title);
    // The column hands over all-day entries first; here the start alone decides. A meeting begun
    // at 22:00 the evening before comes ahead of an all-day entry that starts at midnight, while
    // entries with equal starts keep the order they came in.
    QList<CalendarShownEntry> sorted = entries;
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const CalendarShownEntry &a, const CalendarShownEntry &b) { return a.start < b.start; });
    for (const CalendarShownEntry &e : sorted) {
        DayListRow r;
        r.kind = DayListRow::Entry;
        r.text = e.subject;
        r.location = e.location;
        r.times = calgeom::dayListTimeTexts(e.start, e.end, day, zone);
        r.color = e.color.isValid() ? e.color : helpers::systemGrayColor();
        r.entry = e.entry;
        rows.append(r);
    }
    if (sorted.isEmpty()) {
        DayListRow note;
        note.kind = DayListRow::Note;
        note.text = L("No appointments for this date");
        rows.append(note);
    }
    return rows;
}

// The increase `f` is added to 16 points for the title and 12 for the rest, so 2 gives 18 and 14.
// A strongly negative increase stops at 1 point before the screen conversion, because QFont
// refuses sizes of zero or less.
QList<DayListLine> CalendarDayController::linesForRow(const DayListRow &row, const QFont &base, double f)
{
    const auto sized = [&](double points, bool bold) {
        QFont font = base;
        font.setPointSizeF(helpers::screenPointSize(std::max(1.0, points)));
        font.setBold(bold);
        return font;
    };
    switch (row.kind) {
    case DayListRow::Title:
        return {{row.text, sized(16 + f, false)}};
    case DayListRow::Note:
        return {{row.text, sized(12 + f, false)}};
    case DayListRow::Entry:
        break;
    }
    const QFont plain = sized(12 + f, false), bold = sized(12 + f, true);
    // Subject, location if there is one, then the times: the order in which reloadList() joins the
    // item's text, so that what is read aloud and what is drawn agree.
    QList<DayListLine> lines{{row.text, bold}};
    if (!row.location.isEmpty())
        lines.append({row.location, plain});
    for (const QString &time : row.times)
        lines.append({time, bold});
    return lines;
}

// Reads the preference on each call, so painting and measuring follow a new font increase without
// a cached copy to refresh. A row out of range gives no lines.
QList<DayListLine> CalendarDayController::linesAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return linesForRow(m_rows.at(row), m_list->font(),
                       PSTPreferencesController::sharedController()->fontIncreaseForCalDay());
}

QRect CalendarDayController::textRectInRow(const QRect &row)
{
    // With a padding of 4 and a bullet of 8 the text starts 20 pixels into the row. For a row 200
    // wide, whose right() is 199, that leaves 199 - 4 - 20 = 175 pixels. Very narrow rows end at
    // width 0, never below.
    const int left = row.left() + kPadding + kBulletSide + 2 * kPadding;
    return QRect(left, row.top() + kPadding, std::max(0, row.right() - kPadding - left),
                 std::max(0, row.height() - 2 * kPadding));
}

QString CalendarDayController::fittedLine(const DayListLine &line, int width)
{
    const QFontMetrics metrics(line.font);
    if (metrics.horizontalAdvance(line.text) <= width)
        return line.text;
    // A cut time line keeps its mark of a day before or after (" ↑", " ↓"); the three spaces that
    // stand for no mark go first.
    for (const QString &mark : {QStringLiteral(" ↑"), QStringLiteral(" ↓")}) {
        // The mark's own width is set aside first. With 100 pixels to fill and a mark of 10, the
        // rest of the line is elided to 90 and the mark put back whole.
        if (line.text.endsWith(mark))
            return metrics.elidedText(line.text.chopped(mark.size()), Qt::ElideRight,
                                      std::max(0, width - metrics.horizontalAdvance(mark))) +
                   mark;
    }
    // Dropping the blanks may be enough: a line of 105 pixels with 9 of them in trailing spaces
    // fits into 100 with no ellipsis.
    QString text = line.text;
    if (text.endsWith(QStringLiteral("   ")))
        text.chop(3);
    return metrics.horizontalAdvance(text) <= width ? text : metrics.elidedText(text, Qt::ElideRight, width);
}

// Gives the texts paint() would draw, fitted to the row's present width, so the result changes
// when the list is resized. Titles, notes and rows out of range give an empty list.
QStringList CalendarDayController::drawnLinesAt(int row) const
{
    QStringList out;
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).kind != DayListRow::Entry)
        return out;
    const int width = textRectInRow(m_list->visualItemRect(m_list->item(row))).width();
    for (const DayListLine &line : linesAt(row))
        out << fittedLine(line, width);
    return out;
}

QColor CalendarDayController::bulletColor(const QColor &entryColor, const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Base);
    QColor color = entryColor.isValid() ? entryColor : helpers::systemGrayColor();
    // Contrast is compared between opaque colours, so any transparency has to go before the first
    // measurement.
    color.setAlphaF(1);
    // The nearest lightness that reads, so that a pale colour stays recognisably itself (a light
    // grey becomes a mid grey, not black): darker on a light list, lighter on a dark one.
    const double step = helpers::relativeLuminance(base) > 0.18 ? -0.02 : 0.02;
    // A grey has no hue and comes back as -1, which fromHslF() accepts again, so greys pass
    // through the loop unharmed.
    float h = 0, sat = 0, l = 0;
    color.getHslF(&h, &sat, &l);
    // Fifty steps of 0.02 span the whole lightness range, so the loop can get from one end to the
    // other. A lightness of 0.80 on a white list goes to 0.78, 0.76 and so on, and stops at the
    // first value with enough contrast. If none has it, readableColor() decides below.
    for (int i = 0; i < 50 && helpers::contrastWithColor(color, base) < kBulletContrast; ++i) {
        l = std::clamp(l + float(step), 0.0f, 1.0f);
        color = QColor::fromHslF(h, sat, l);
    }
    return helpers::contrastWithColor(color, base) >= kBulletContrast
               ? color
               : helpers::readableColor(color, base, kBulletContrast);
}

QColor CalendarDayController::bulletColorAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).kind != DayListRow::Entry)
        return QColor();
    return bulletColor(m_rows.at(row).color, m_list->palette());
}

// Rebuilds the rows and the list together, so that list row i is m_rows[i]; the delegate and the
// selection code index by that. It takes whatever entries the column holds now, and runs again
// when a load completes. The list's selection is lost in the process.
void CalendarDayController::reloadList()
{
    CalendarMultiDayContentView *content = m_multiDayView->calendarContentView();
    m_rows = rowsForDay(m_currentDate, content->entriesForDate(m_currentDate), content->zone());
    // Clearing a list with a selected row would otherwise call selectionChanged() while the rows
    // no longer match the items.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    const double f = PSTPreferencesController::sharedController()->fontIncreaseForCalDay();
    for (const DayListRow &r : m_rows) {
        auto *item = new QListWidgetItem(m_list);
        QFont font = m_list->font();
        switch (r.kind) {
        case DayListRow::Title:
            font.setPointSizeF(helpers::screenPointSize(std::max(1.0, 16 + f)));
            item->setText(r.text);
            // Enabled but not selectable: the title looks normal, yet a click on it does not make
            // it the selected row.
            item->setFlags(Qt::ItemIsEnabled);
            break;
        case DayListRow::Note:
            font.setPointSizeF(helpers::screenPointSize(std::max(1.0, 12 + f)));
            item->setText(r.text);
            item->setFlags(Qt::ItemIsEnabled);
            break;
        case DayListRow::Entry: {
            font.setPointSizeF(helpers::screenPointSize(std::max(1.0, 12 + f)));
            QStringList lines{r.text};
            if (!r.location.isEmpty())
                lines.append(r.location);
            lines.append(r.times);
            item->setText(lines.join(u'\n')); // what a screen reader reads; the delegate draws the lines
            // The address alone, which keeps nothing alive. The reference that owns the entry is
            // in m_rows, so the number may be stale once the rows are replaced.
            item->setData(kEntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(r.entry.get())));
            break;
        }
        }
        item->setFont(font);
    }
}

void CalendarDayController::selectionChanged()
{
    // The selected row: the list's current row follows the selection only after this is told.
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    const int row = selected.isEmpty() ? -1 : m_list->row(selected.first());
    // An emptied selection ends here too, as row -1. The flag is cleared on this path as well, so
    // that it cannot suppress the pop-up for a later selection.
    if (row < 1 || row >= m_rows.size() || m_rows[row].kind != DayListRow::Entry) {
        m_doNotOpenPopover = false;
        return;
    }
    // A copy of the pointer, so the entry outlives the calls below even if one of them leads to a
    // rebuilt m_rows.
    const PSTCalendarEntry::Ptr entry = m_rows[row].entry;
    // Marks the same appointment in the column without scrolling, so choosing a row does not move
    // the shown day away from the list.
    m_multiDayView->calendarContentView()->selectAppointment(
        std::const_pointer_cast<PSTAppointment>(entry->appointmentReference()), false);
    const QRect rect = m_list->visualItemRect(m_list->item(row));
    // The flag is set while a click in the column selects its row. That click is reported by
    // calendarViewClickedItem() itself, and reporting it here as well would open the pop-up twice,
    // the first time beside the list row.
    if (!m_doNotOpenPopover && m_delegate)
        m_delegate->calendarViewClickedItem(m_list->viewport(), entry, rect, Qt::NoModifier);
    if (m_delegate)
        m_delegate->calendarViewDeselectEntry(m_list->viewport(), entry);
    m_doNotOpenPopover = false;
}

void CalendarDayController::calendarViewClickedItem(QWidget *view, const PSTCalendarEntry::Ptr &clicked,
                                                    const QRect &rect, Qt::KeyboardModifiers modifiers)
{
    // Our own copy: `clicked` may be the column's selection, which selecting the row replaces.
    const PSTCalendarEntry::Ptr entry = clicked;
    for (int i = 1; i < m_rows.size(); ++i) {
        if (m_rows[i].entry == entry) {
            // Selecting the row calls selectionChanged() before setCurrentRow() returns, so the
            // flag must be up beforehand.
            m_doNotOpenPopover = true;
            m_list->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
            break;
        }
    }
    // If the row was already selected, no selection signal comes to clear the flag. Left set, it
    // would swallow the pop-up of the next row the user picks.
    m_doNotOpenPopover = false;
    if (m_delegate)
        m_delegate->calendarViewClickedItem(view, entry, rect, modifiers);
}

void CalendarDayController::calendarViewChangedDate(QWidget *view, const QDate &date)
{
    // Only a new date rebuilds the list; scrolling that ends on the same day keeps its selection.
    // The date is stored first because reloadList() reads it. The list is filled at once from the
    // entries at hand, and again if the range had to be expanded. The viewer is told in either
    // case.
    if (date != m_currentDate) {
        m_currentDate = date;
        m_multiDayView->computeOccurrencesForCurrentPosition();
        reloadList();
    }
    if (m_delegate)
        m_delegate->calendarViewChangedDate(view, date);
}

void CalendarDayController::calendarViewDeselectEntry(QWidget *view, const PSTCalendarEntry::Ptr &entry)
{
    {
        // Blocked so that clearing does not run selectionChanged(). The inner scope lifts the
        // block before the delegate is called.
        const QSignalBlocker quiet(m_list);
        m_list->clearSelection();
    }
    if (m_delegate)
        m_delegate->calendarViewDeselectEntry(view, entry);
}

// ---- the viewer ---------------------------------------------------------------------------------

CalendarViewController::CalendarViewController(QWidget *parent)
    : QWidget(parent), m_zone(CalendarOccurrenceLoader::displayZone()), m_tabView(new QStackedWidget(this)),
      m_month(new CalendarMonthView(this)), m_week(new CalendarMultiDayView(7, this)),
      m_day(new CalendarDayController(this)), m_typeSegment(new QButtonGroup(this)),
      m_tzPopUp(new QComboBox(this)), m_popover(new QFrame(this, Qt::Popup)),
      m_popoverViewer(new AppointmentViewController(m_popover))
{
    setObjectName(QStringLiteral("calendarViewController"));
    // The order of adding fixes the tab numbers: 0 month, 1 week, 2 day. The type buttons below
    // are numbered the other way round, 0 day to 2 month, and selectTab() converts between the
    // two.
    m_tabView->addWidget(m_month);
    m_tabView->addWidget(m_week);
    m_tabView->addWidget(m_day);

    // Back, today, forward.
    auto *bar = new QHBoxLayout;
    const char *todayNames[] = {"calendarBack", "calendarToday", "calendarForward"};
    const QString todayTitles[] = {QStringLiteral("‹"), L("Today"), QStringLiteral("›")};
    // The loop index is the segment number passed on: 0 back, 1 today, 2 forward.
    for (int i = 0; i < 3; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromUtf8(todayNames[i]));
        b->setText(todayTitles[i]);
        connect(b, &QToolButton::clicked, this, [this, i] { todaySegmentPressed(i); });
        bar->addWidget(b);
    }
    bar->addStretch(1);
    const char *typeKeys[] = {"calendarType_Day", "calendarType_Week", "calendarType_Month"};
    for (int i = 0; i < 3; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromUtf8(typeKeys[i]));
        b->setText(L(typeKeys[i]));
        b->setCheckable(true);
        helpers::markCheckedSegment(b);
        m_typeSegment->addButton(b, i);
        bar->addWidget(b);
    }
    // idClicked comes from clicks, not from setChecked(), so selectTab() can check a button
    // without entering changedViewType() again.
    connect(m_typeSegment, &QButtonGroup::idClicked, this, &CalendarViewController::changedViewType);
    bar->addStretch(1);
    m_tzPopUp->setObjectName(QStringLiteral("tzPopUp"));
    m_tzPopUp->setMaxVisibleItems(20);
    bar->addWidget(m_tzPopUp);
    connect(m_tzPopUp, &QComboBox::activated, this, &CalendarViewController::updateTimezone);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_tabView, 1);

    auto *popoverLayout = new QVBoxLayout(m_popover);
    popoverLayout->setContentsMargins(4, 4, 4, 4);
    popoverLayout->addWidget(m_popoverViewer);
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->resize(380, 420);
    // The views, their bar and the pop-up (a window of its own) show content: they take the
    // content appearance, not the interface's, the bar's background included.
    setAutoFillBackground(true);
    helpers::followContentAppearance(this);
    helpers::followContentAppearance(m_popover);

    m_month->setCalendarDelegate(this);
    m_week->calendarContentView()->setCalendarDelegate(this);
    m_day->setCalendarDelegate(this);
    m_month->setDateForCalendar(calgeom::today(m_zone));

    auto *prefs = PSTPreferencesController::sharedController();
    connect(prefs, &PSTPreferencesController::timezone_conversionChanged, this,
            &CalendarViewController::refreshTimeZoneSelection);
    connect(prefs, &PSTPreferencesController::timezone_recent_selectionsChanged, this,
            &CalendarViewController::refreshTimeZoneSelection);
    refreshTimeZoneSelection();

    // The month is the default. Clamping comes before the cast to int, so a stored 7 becomes 2 and
    // a stored -1 becomes 0. The stack still shows the month at this point, so a stored week or
    // day starts from the month's date.
    const qint64 stored =
        platform::UserDefaults::standard().integerForKey(QString::fromUtf8(kLastViewTypeKey), 2);
    changedViewType(int(std::clamp<qint64>(stored, 0, 2)));
}

// The tab number, not the segment number that is stored and passed to changedViewType(): the month
// is 0 here and 2 there.
int CalendarViewController::viewType() const
{
    return m_tabView->currentIndex();
}

void CalendarViewController::selectTab(int tab)
{
    m_tabView->setCurrentIndex(tab);
    // Tab 0, the month, belongs to button 2, and tab 2, the day, to button 0; the week is 1 in
    // both.
    if (QAbstractButton *b = m_typeSegment->button(2 - tab))
        b->setChecked(true);
}

void CalendarViewController::setAppointments(const QList<PSTAppointment::Ptr> &appointments)
{
    m_appointments = appointments;
    m_month->setAppointments(appointments);
    m_week->setAppointments(appointments);
    m_day->multiDayView()->setAppointments(appointments);
}

void CalendarViewController::selectAppointment(const PSTAppointment::Ptr &appointment)
{
    // An appointment that is null or has no valid start gives no day to go to, so the views stay
    // where they are. The month view is still told of it after this block.
    if (appointment && appointment->wholeStart().isValid()) {
        const QDate day = calgeom::dayOf(appointment->wholeStart(), m_zone);
        m_month->setDateForCalendar(QDate(day.year(), day.month(), 15));
        m_week->calendarContentView()->selectAppointment(appointment, true);
        m_day->multiDayView()->calendarContentView()->selectAppointment(appointment, true);
    }
    m_month->highlightAppointmentSeries(appointment);
}

void CalendarViewController::changedViewType(int segment)
{
    if (segment < 0 || segment > 2)
        return;
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setInteger(QString::fromUtf8(kLastViewTypeKey), segment);
    defaults.synchronize();
    // Read before selectTab() changes it, since the view being left supplies the date for the one
    // being entered.
    const int shown = m_tabView->currentIndex();
    CalendarMultiDayContentView *week = m_week->calendarContentView();
    CalendarMultiDayContentView *day = m_day->multiDayView()->calendarContentView();
    switch (segment) {
    case 2: { // month
        QDate carried;
        // The last day decides the month, as it does for the week view's label: a week from 29
        // January to 4 February opens February. The 15th then stands for the month. Coming from
        // the month itself, nothing is carried and it stays put.
        if (shown == 1)
            carried = week->lastDateShown();
        else if (shown == 2)
            carried = day->firstDateShown();
        if (carried.isValid())
            m_month->setDateForCalendar(QDate(carried.year(), carried.month(), 15));
        selectTab(0);
        break;
    }
    case 1: // week
        // From the month, the week of the first date on its grid is shown; from the day view, the
        // week around the shown day. Choosing the week while it is already shown does not scroll
        // it.
        if (shown == 0)
            week->scrollToWeekOfDate(m_month->dateOnFirstGrid(), false);
        else if (shown == 2)
            week->scrollToWeekOfDate(day->firstDateShown(), false);
        selectTab(1);
        break;
    case 0: // day
        // Already on the day view, so there is nothing to carry. After this test `shown` can only
        // mean month or week, which the choice below depends on.
        if (shown == 2)
            break;
        day->scrollToDate(shown == 0 ? m_month->dateForCalendar() : week->firstDateShown(), false);
        selectTab(2);
        break;
    }
}

void CalendarViewController::todaySegmentPressed(int segment)
{
    switch (m_tabView->currentIndex()) {
    case 0:
        m_month->pressedTodaySegment(segment);
        break;
    case 1:
        m_week->pressedTodaySegment(segment);
        break;
    case 2:
        m_day->pressedTodaySegment(segment);
        break;
    default:
        break;
    }
}

void CalendarViewController::calendarViewClickedItem(QWidget *view, const PSTCalendarEntry::Ptr &entry,
                                                     const QRect &rect, Qt::KeyboardModifiers modifiers)
{
    if (!entry || !view)
        return;
    // A single appointment has no series, so the modifiers do not matter for it. For a series,
    // Shift alone asks for the series; the keypad bit is masked out, and Shift with Ctrl still
    // shows the occurrence.
    if (entry->calendar_entry_type() == PSTCalendarEntry::SingleEntry)
        m_popoverViewer->showSingleInstance();
    else if ((modifiers & ~Qt::KeypadModifier) == Qt::ShiftModifier)
        m_popoverViewer->showSeries();
    else
        m_popoverViewer->showOccurrence();
    m_popoverViewer->loadOccurrence(entry);
    // Below the anchor, kept on the screen.
    QPoint at = view->mapToGlobal(rect.bottomLeft() + QPoint(0, 4));
    if (const QScreen *screen = view->screen()) {
        const QRect area = screen->availableGeometry();
        // std::clamp() needs its lower bound not to exceed its upper one. The inner maximum
        // ensures that when the pop-up is wider than the screen, which then puts it at the left
        // edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_popover->width())));
        // No room below means placing it above the anchor. For a row from 800 to 820 on a screen
        // ending at 1079, a pop-up 420 high would reach 824 + 420 = 1244, so it goes to 800 - 420
        // - 4 = 376. It never starts above the screen's top.
        if (at.y() + m_popover->height() > area.bottom())
            at.setY(std::max(area.top(), view->mapToGlobal(rect.topLeft()).y() - m_popover->height() - 4));
    }
    m_popover->move(at);
    m_popover->show();
}

void CalendarViewController::calendarViewChangedDate(QWidget *, const QDate &date)
{
    if (date != m_calendarDate)
        m_calendarDate = date;
}

void CalendarViewController::calendarViewDeselectEntry(QWidget *, const PSTCalendarEntry::Ptr &)
{
    if (m_itemsTableView)
        m_itemsTableView->clearSelection();
}

// Goes to the day directly instead of through changedViewType(), so the stored view type stays as
// it was and the day asked for is not replaced by one carried over from the month.
void CalendarViewController::calendarViewShowDetailForDate(QWidget *, const QDate &date)
{
    m_day->multiDayView()->calendarContentView()->scrollToDate(date, false);
    selectTab(2);
}

// ---- the zone ----

void CalendarViewController::refreshTimeZoneSelection()
{
    auto *prefs = PSTPreferencesController::sharedController();
    // The menu is kept because updateTimezone() looks up the pop-up's index in it; both must be
    // replaced together and in the same order.
    m_zoneMenu = PSTPreferencesOther::currentTimezoneMenu(prefs);
    PSTPreferencesOther::fillTimezonePopUp(m_tzPopUp, m_zoneMenu);
    const int index = PSTPreferencesOther::timezoneItemForSetting(m_zoneMenu, prefs->timezone_conversion());
    if (index >= 0) {
        const QSignalBlocker quiet(m_tzPopUp);
        m_tzPopUp->setCurrentIndex(index);
    }
    reselectAppointments();
}

void CalendarViewController::reselectAppointments()
{
    const QTimeZone zone = CalendarOccurrenceLoader::displayZone();
    // Recent selections also lead here, without a change of zone. Returning early then spares the
    // three views a new expansion of every appointment.
    if (zone == m_zone && zone.id() == m_zone.id())
        return;
    m_zone = zone;
    m_month->setZone(zone);
    m_week->setZone(zone);
    m_day->multiDayView()->setZone(zone);
    // The day list also listens to the preference, but connected earlier and so ran while its
    // column still had the old zone. This reload writes the times in the new one.
    m_day->reloadList();
}

void CalendarViewController::updateTimezone(int index)
{
    if (index < 0 || index >= m_zoneMenu.size())
        return;
    // This item is a command, not a zone, so it must be caught before the choice is passed on as a
    // setting.
    if (m_zoneMenu[index].kind == PSTPreferencesOther::ZoneItem::ClearRecent) {
        clearRecentTimezones();
        return;
    }
    // The preference's signals rebuild the pop-up and move the views to the zone.
    PSTPreferencesOther::chooseTimezone(PSTPreferencesController::sharedController(), m_zoneMenu[index]);
}

void CalendarViewController::clearRecentTimezones()
{
    PSTPreferencesController::sharedController()->setTimezone_recent_selections({});
}
