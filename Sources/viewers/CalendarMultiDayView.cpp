// CalendarMultiDayView.cpp: the week and day views (CalendarMultiDayView.h).
#include "CalendarMultiDayView.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "OutlinePaths.h"
#include "ColorMath.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace
{

// Formats at noon UTC, twelve hours from either midnight, so the time used lies well inside `day`.
QString wallTime(const QDate &day, const QString &format)
{
    return HelperClass::formatDate(QDateTime(day, QTime(12, 0), Qt::UTC), format, true);
}

// Weekday numbers 0 and 6 count as the weekend, whatever day the week is set to start on.
bool isWeekend(const QDate &day)
{
    const int weekday = calgeom::weekdayOf(day);
    return weekday == 0 || weekday == 6;
}

} // namespace

// ---- the day columns ----------------------------------------------------------------------------

CalendarMultiDayContentView::CalendarMultiDayContentView(QWidget *parent)
    : QWidget(parent), m_zone(CalendarOccurrenceLoader::displayZone()),
      m_animation(new QVariantAnimation(this)), m_snapTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("calendarMultiDayContentView"));
    setMinimumSize(100, 300);
    m_fontForDate = font();
    m_fontForDate.setPointSizeF(font().pointSizeF() + 2);
    m_fontForEvents = font();
    m_animation->setDuration(300);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step only moves the origin and repaints; the delegate and the container hear
    // of the new date from finishScrolling(), once the animation has run to its end.
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setOrigin(v.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, &CalendarMultiDayContentView::finishScrolling);
    // Each touchpad step restarts this timer, so it fires once, 180 ms after the last of them, and
    // snaps the columns to a whole day.
    m_snapTimer->setSingleShot(true);
    m_snapTimer->setInterval(180);
    connect(m_snapTimer, &QTimer::timeout, this, &CalendarMultiDayContentView::scrollToClosest);
    // Comes last because it uses the zone, the animation and m_epoch. The container connects to
    // finishedScrolling only after this constructor returns, so it does not hear this first signal
    // and sets its month label itself.
    scrollToDate(calgeom::today(m_zone), false);
}

// Keeps the first shown day in place while the number of columns changes. A count below 1 becomes
// 1, which keeps dayWidth() from dividing by zero.
void CalendarMultiDayContentView::setDaysShown(int days)
{
    const QDate first = firstDateShown();
    m_daysShown = std::max(1, days);
    // Writing the rounded day back drops any half-scrolled fraction: an origin of 10.4 becomes 10.
    m_origin = m_epoch.daysTo(first);
    update();
}

// Width of one column in pixels, 100 for a 700 pixel week. The fallback of 5 covers a widget that
// has no width yet, because the scrolling and hit-test code divides by this value.
double CalendarMultiDayContentView::dayWidth() const
{
    const double w = double(width()) / m_daysShown;
    return w > 0 ? w : 5;
}

// The header is the date line plus 11 pixels, which leaves room for the rule that paintEvent()
// draws 5 pixels below the date. Painting, hit testing and the container's hour labels all take
// their vertical positions from here, so they stay aligned.
calgeom::DayMetrics CalendarMultiDayContentView::metrics() const
{
    return calgeom::dayMetrics(height(), QFontMetricsF(m_fontForDate).height() + 1 + 10);
}

// An invalid zone falls back to UTC. The entries stay as they were expanded for the old zone until
// the container's loader delivers new ones through setEntries().
void CalendarMultiDayContentView::setZone(const QTimeZone &zone)
{
    m_zone = zone.isValid() ? zone : QTimeZone::utc();
    m_blocks.clear();
    update();
}

void CalendarMultiDayContentView::setEntries(const QList<CalendarShownEntry> &entries)
{
    m_entries = entries;
    // m_dayEntries runs parallel to m_entries: the same index means the same entry in both. The
    // layout sees only m_dayEntries, and the index in each block it returns is then used on
    // m_entries.
    m_dayEntries.clear();
    m_dayEntries.reserve(m_entries.size());
    for (const CalendarShownEntry &e : m_entries)
        m_dayEntries.append(e.day);
    // Cached blocks hold indexes into the old list, so they must go whenever the list is replaced.
    m_blocks.clear();
    update();
}

// Lays out a day the first time it is asked for and keeps the result, since painting and clicks
// ask for the same days again and again. Days without blocks are cached too. setEntries() and
// setZone() empty the cache.
QList<calgeom::DayBlock> CalendarMultiDayContentView::blocksForDate(const QDate &day) const
{
    auto it = m_blocks.constFind(day);
    if (it != m_blocks.constEnd())
        return *it;
    const QList<calgeom::DayBlock> blocks = calgeom::layoutDay(day, m_dayEntries);
    m_blocks.insert(day, blocks);
    return blocks;
}

QList<CalendarShownEntry> CalendarMultiDayContentView::entriesForDate(const QDate &day) const
{
    QList<CalendarShownEntry> out;
    for (const calgeom::DayBlock &b : blocksForDate(day))
        out.append(m_entries[b.entry]);
    return out;
}

// Turns a block's position, given in fractions of the column, into pixels of this widget. With
// columns 100 wide and a day two columns right of the origin, left is 205 and inner is 90, so a
// block with x 0.5 and width 0.5 starts at 250 and is 45 wide.
QRectF CalendarMultiDayContentView::rectForBlock(const QDate &day, const calgeom::DayBlock &block) const
{
    const double w = dayWidth();
    const double left = (m_epoch.daysTo(day) - m_origin) * w + 5;
    const double inner = std::max(0.0, w - 10);
    const calgeom::DayMetrics m = metrics();
    const double x = left + block.x * inner, bw = block.width * inner;
    if (block.allDay)
        return QRectF(x, m.allDayTop(), bw, m.hourHeight);
    const double slotHeight = m.hourHeight / 2;
    // Slots are half hours and endSlot is included, hence the + 1: slots 18 to 19 cover two half
    // hours, one full hourHeight.
    return QRectF(x, m.yForSlot(block.beginSlot), bw, (block.endSlot - block.beginSlot + 1) * slotHeight);
}

// Selects by appointment and drops any clicked entry; null clears the selection altogether.
// Scrolling jumps without animation, so the delegate and the container learn of the new date
// before this returns. Without a valid start the view stays where it is.
void CalendarMultiDayContentView::selectAppointment(const PSTAppointment::Ptr &appointment, bool scroll)
{
    m_selectedAppointment = appointment;
    m_selectedEntry.reset();
    if (scroll && appointment && appointment->wholeStart().isValid())
        scrollToDate(calgeom::dayOf(appointment->wholeStart(), m_zone), false);
    update();
}

// Matters only while a clicked entry is the selection; a selected appointment marks all its
// entries regardless of this flag.
void CalendarMultiDayContentView::setHighlightSeries(bool on)
{
    m_highlightSeries = on;
    update();
}

bool CalendarMultiDayContentView::isSelected(const CalendarShownEntry &e) const
{
    // By the appointment, not by object: the one selected may be another object of it (a search hit).
    const PSTAppointment *of = e.entry->appointmentReference().get();
    // A selected appointment decides alone; the clicked entry and the series flag are looked at
    // only when there is none.
    if (m_selectedAppointment)
        return PSTAppointment::sameAppointment(of, m_selectedAppointment.get());
    if (!m_selectedEntry)
        return false;
    // Without the series flag only the clicked entry object matches; with it, every entry of the
    // same appointment does.
    return e.entry == m_selectedEntry ||
           (m_highlightSeries &&
            PSTAppointment::sameAppointment(of, m_selectedEntry->appointmentReference().get()));
}

// ---- scrolling ----

QDate CalendarMultiDayContentView::dayForColumn(int column) const
{
    // Columns are numbered in days from m_epoch, so a column keeps its number while the view
    // scrolls, and days before the epoch have negative ones.
    return m_epoch.addDays(column);
}

QDate CalendarMultiDayContentView::firstDateShown() const
{
    return dayForColumn(int(std::lround(m_origin)));
}

// The origin is the left edge in days from m_epoch and may be fractional while scrolling. Nobody
// is told of the change here; callers that settle on a day go on to finishScrolling().
void CalendarMultiDayContentView::setOrigin(double origin)
{
    m_origin = origin;
    update();
}

bool CalendarMultiDayContentView::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void CalendarMultiDayContentView::animateTo(double origin)
{
    // Stopping midway does not emit finished, so an interrupted scroll reports no date. Starting
    // again from the current origin keeps the columns from jumping.
    m_animation->stop();
    m_animation->setStartValue(m_origin);
    m_animation->setEndValue(origin);
    m_animation->start();
}

// Runs when a scroll has settled, by animation or by a jump. The delegate is told first; the
// signal then makes the container update its month label and check whether more entries must be
// loaded.
void CalendarMultiDayContentView::finishScrolling()
{
    if (m_delegate)
        m_delegate->calendarViewChangedDate(this, firstDateShown());
    emit finishedScrolling();
}

// An invalid day is ignored. An animated scroll reports its date only when it ends; a jump reports
// it before returning.
void CalendarMultiDayContentView::scrollToDate(const QDate &day, bool animate)
{
    if (!day.isValid())
        return;
    const double target = m_epoch.daysTo(day);
    if (animate) {
        animateTo(target);
    } else {
        // A running animation would otherwise overwrite the new origin at its next step.
        m_animation->stop();
        setOrigin(target);
        finishScrolling();
    }
}

void CalendarMultiDayContentView::scrollToWeekOfDate(const QDate &day, bool animate)
{
    // The remainder turns a stored 7 into 0, so the weekday stays within 0 to 6.
    scrollToDate(calgeom::firstDayOfWeek(
                     day, PSTPreferencesController::sharedController()->calendarWeekStartsOn() % 7),
                 animate);
}

void CalendarMultiDayContentView::scrollDays(int days)
{
    scrollToDate(firstDateShown().addDays(days), false);
}

// Positive values move towards later days: 50 pixels with columns 100 wide add half a day. It
// leaves the origin between days and reports nothing; the snap that follows does both.
void CalendarMultiDayContentView::scrollByPixels(double pixels)
{
    m_animation->stop();
    setOrigin(m_origin + pixels / dayWidth());
}

void CalendarMultiDayContentView::scrollToClosest()
{
    const double w = dayWidth();
    // snapClosest() works in pixels, so the origin is multiplied by the column width and the
    // result divided by it again.
    animateTo(calgeom::snapClosest(m_origin * w, w) / w);
}

void CalendarMultiDayContentView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    // Days run sideways only, so a vertical movement scrolls them too when there is no horizontal
    // one.
    const int dx = pixels.x() != 0 ? pixels.x() : pixels.y();
    // An end event without a pixel delta does not enter this branch; the snap timer started by the
    // last movement then does the snapping.
    if (!pixels.isNull() && event->phase() != Qt::NoScrollPhase) {
        // A touchpad: follow the fingers, snap when they lift (or the momentum dies out).
        if (event->phase() == Qt::ScrollEnd) {
            scrollToClosest();
        } else {
            // The sign is turned so that the columns follow the fingers: a movement of 30 to the
            // right lowers the origin and brings in earlier days.
            scrollByPixels(-dx);
            m_snapTimer->start();
        }
        event->accept();
        return;
    }
    const QPoint angle = event->angleDelta();
    // One notch of a common wheel is 120 units. Integer division makes 240 two notches and -120
    // minus one, while less than 120 counts as none.
    const int notches = (angle.x() != 0 ? angle.x() : angle.y()) / 120;
    if (notches != 0) {
        const double w = dayWidth();
        // Further notches count from where the running animation is heading, not from where it is
        // now, so quick turns add up: heading for day 9, another notch up aims at day 8.
        const double from = m_animation->state() == QAbstractAnimation::Running
                                ? m_animation->endValue().toDouble()
                                : calgeom::snapClosest(m_origin * w, w) / w;
        animateTo(from - notches);
    }
    event->accept();
}

void CalendarMultiDayContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event); // the first shown day stays: the origin is counted in days
    update();
}

// ---- painting ----

QColor CalendarMultiDayContentView::backgroundColorForDay(const QDate &day) const
{
    const QPalette pal = palette();
    const QColor base = helpers::textBackgroundColor(pal);
    // Today is tested first, so a today that falls on a weekend gets today's colour.
    if (day == calgeom::today(m_zone))
        return helpers::namedColor(QStringLiteral("cal-today-bkg"), pal);
    // The weekend shade is laid over the base colour here, because blockColor() needs the colour
    // as seen to blend with.
    if (isWeekend(day))
        return helpers::compositeOver(helpers::namedColor(QStringLiteral("cal-weekend-bkg"), pal), base);
    return base;
}

QColor CalendarMultiDayContentView::titleColorForDay(const QDate &day) const
{
    const QPalette pal = palette();
    const QColor text = pal.color(QPalette::Text);
    if (day == calgeom::today(m_zone))
        return helpers::namedColor(QStringLiteral("cal-today-text"), pal);
    if (isWeekend(day))
        return helpers::secondaryTextColor(text, helpers::textBackgroundColor(pal));
    return text;
}

// An entry without a valid colour is drawn grey. Unselected blocks are mixed at 70 % with the
// background of the given day, so one entry running from Friday into Saturday can have two shades.
// The mixing is done here rather than by the painter, so that the text colour can be chosen
// against the resulting fill.
QColor CalendarMultiDayContentView::blockColor(const CalendarShownEntry &e, const QDate &day) const
{
    QColor c = e.color.isValid() ? e.color : helpers::systemGrayColor();
    if (isSelected(e))
        return c;
    c.setAlphaF(0.7);
    return helpers::compositeOver(c, backgroundColorForDay(day));
}

void CalendarMultiDayContentView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Base));
    const double w = dayWidth();
    const calgeom::DayMetrics m = metrics();
    // Only columns touched by the exposed area are drawn, plus one on each side as a margin for
    // rounding. With origin 10, columns 100 wide and pixels 0 to 699 exposed, this gives columns 9
    // to 17.
    const int firstColumn = int(std::floor(m_origin + event->rect().left() / w)) - 1;
    const int lastColumn = int(std::floor(m_origin + event->rect().right() / w)) + 1;
    const double dateHeight = QFontMetricsF(m_fontForDate).height();

    for (int column = firstColumn; column <= lastColumn; ++column) {
        const QDate day = dayForColumn(column);
        const double left = (column - m_origin) * w;
        // The day's background starts at the all-day strip; the header above keeps the base colour
        // filled in before.
        const QRectF body(left, m.allDayTop(), w, height() - m.allDayTop());
        p.fillRect(body, backgroundColorForDay(day));

        // Header: "Mon 14".
        p.setFont(m_fontForDate);
        p.setPen(titleColorForDay(day));
        // The width is held at zero or more, since a column narrower than its two 5 pixel margins
        // would give a negative one.
        p.drawText(QRectF(left + 5, 0, std::max(0.0, w - 10), dateHeight), Qt::AlignCenter,
                   wallTime(day, QStringLiteral("EEE d")));
        p.setPen(QPen(pal.color(QPalette::Mid), 1));
        p.drawLine(QPointF(left + 5, dateHeight + 5), QPointF(left + w - 5, dateHeight + 5));

        // Hour and half-hour lines, the bar under the all-day strip.
        for (int hour = 0; hour < 24; ++hour) {
            const double y = m.yForHour(hour);
            p.setPen(QPen(pal.color(QPalette::Midlight), 1));
            p.drawLine(QPointF(left + 5, y), QPointF(left + w - 5, y));
            QPen dashed(pal.color(QPalette::Midlight), 1, Qt::DashLine);
            dashed.setDashPattern({1, 1});
            p.setPen(dashed);
            p.drawLine(QPointF(left + 5, y + m.hourHeight / 2), QPointF(left + w - 5, y + m.hourHeight / 2));
        }
        // Four pixels high and centred on the line where the hours begin.
        p.fillRect(QRectF(left + 5, m.hoursTop() - 2, std::max(0.0, w - 10), 4), pal.color(QPalette::Mid));

        // Blocks. A crowded day has many narrow ones: those get a plain fill and no text.
        p.setFont(m_fontForEvents);
        // This local hides the metrics() method inside the loop; the hour geometry is in `m`,
        // taken before it.
        const QFontMetricsF metrics(m_fontForEvents);
        const double lineHeight = metrics.height();
        const double minTextWidth = metrics.averageCharWidth() * 3;
        for (const calgeom::DayBlock &b : blocksForDate(day)) {
            const CalendarShownEntry &e = m_entries[b.entry];
            const bool selected = isSelected(e);
            const QColor fill = blockColor(e, day);
            // Trimmed by a pixel above, below and at the right, so neighbouring blocks do not
            // touch. Clicks are tested against the untrimmed rectangle.
            const QRectF r = rectForBlock(day, b).adjusted(0, 1, -1, -1);
            // Smooth edges cost much on a crowded day: only for blocks wide enough to show them.
            p.setRenderHint(QPainter::Antialiasing, r.width() >= 24);
            if (r.width() < 8 || r.height() < 4) {
                // Blocks this small get no outline even when selected; they then differ only by
                // their unmixed colour.
                p.fillRect(r, fill);
                continue;
            }
            // Square where it continues into the day before or after.
            const bool top = b.allDay || !b.extendsToPreviousDay, bottom = b.allDay || !b.extendsToNextDay;
            // The corner radius is at most half the height, so the curves of a flat block do not
            // overlap.
            const QPainterPath path =
                helpers::bezierForRect(r, std::min(5.0, r.height() / 2), top, top, bottom, bottom).path;
            p.fillPath(path, fill);
            if (selected)
                p.strokePath(path, QPen(Qt::black, 1));
            const double slotHeight = b.allDay ? m.hourHeight : m.hourHeight / 2;
            const double tw = r.width() - 8;
            // A subject needs a block of two slots or more, or a single slot taller than the text.
            // With hours 24 pixels high and a 15 pixel line, a half-hour block is 12 high and
            // stays blank, while a full hour shows its subject. The width must also hold about
            // three average characters.
            if ((b.endSlot > b.beginSlot || slotHeight > lineHeight) && tw >= minTextWidth) {
                p.setPen(helpers::contrastTextColor(fill));
                p.drawText(QRectF(r.x() + 4, r.y(), tw, lineHeight),
                           Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           metrics.elidedText(e.subject, Qt::ElideRight, tw));
            }
        }
    }
}

void CalendarMultiDayContentView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPointF pos = event->position();
    // Floor, not rounding, because a click belongs to the column it lies in: origin 10.5 and x 70
    // with columns 100 wide give 11.2, so column 11.
    const QDate day = dayForColumn(int(std::floor(m_origin + pos.x() / dayWidth())));
    for (const calgeom::DayBlock &b : blocksForDate(day)) {
        const QRectF r = rectForBlock(day, b);
        if (!r.contains(pos))
            continue;
        // The delegate gets the old entry, which may be null, before the new one replaces it.
        if (m_delegate)
            m_delegate->calendarViewDeselectEntry(this, m_selectedEntry);
        m_selectedEntry = m_entries[b.entry].entry;
        m_selectedAppointment.reset();
        // Only Shift by itself selects the series; Shift with Ctrl does not. The keypad flag is
        // masked out first.
        m_highlightSeries = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
        update();
        // A copy: the delegate may change the selection while it handles the click.
        const PSTCalendarEntry::Ptr clicked = m_selectedEntry;
        // The rectangle is one pixel wide at the clicked x and as high as the block, in this
        // widget's coordinates.
        if (m_delegate)
            m_delegate->calendarViewClickedItem(
                this, clicked, QRect(int(pos.x()), int(r.y()), 1, int(r.height())), event->modifiers());
        return;
    }
    // The click hit no block: the selection is cleared, after the delegate has been given the
    // entry that was selected.
    m_highlightSeries = false;
    if (m_delegate)
        m_delegate->calendarViewDeselectEntry(this, m_selectedEntry);
    m_selectedEntry.reset();
    m_selectedAppointment.reset();
    update();
}

// ---- the container ------------------------------------------------------------------------------

CalendarMultiDayView::CalendarMultiDayView(int daysShown, QWidget *parent)
    : QWidget(parent), m_content(new CalendarMultiDayContentView(this)), m_monthLabel(new QLabel(this)),
      m_loader(new CalendarOccurrenceLoader(this))
{
    setObjectName(daysShown == 1 ? QStringLiteral("calendarDayView") : QStringLiteral("calendarWeekView"));
    // Must come before updateFonts(), which chooses the font setting by the number of days.
    m_content->setDaysShown(daysShown);
    m_monthLabel->setObjectName(QStringLiteral("monthLabel"));
    m_monthLabel->setTextFormat(Qt::PlainText);
    // Also sets m_axisWidth, which the grid below needs. There is no layout yet at this point, so
    // updateFonts() skips its own column update.
    updateFonts();
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 10, 10, 10);
    grid->setVerticalSpacing(10);
    grid->addWidget(m_monthLabel, 0, 1, Qt::AlignRight);
    grid->addWidget(m_content, 1, 1);
    // Column 0 holds no widget; it keeps space free for the hour labels that paintEvent() draws
    // there.
    grid->setColumnMinimumWidth(0, m_axisWidth);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    connect(m_content, &CalendarMultiDayContentView::finishedScrolling, this, [this] {
        updateMonthLabel();
        computeOccurrencesForCurrentPosition();
    });
    connect(m_loader, &CalendarOccurrenceLoader::loaded, m_content, &CalendarMultiDayContentView::setEntries);
    auto *prefs = PSTPreferencesController::sharedController();
    const auto refreshFonts = [this] {
        updateFonts();
        update();
    };
    // Both settings are watched whatever the view shows; updateFonts() picks the one that applies.
    connect(prefs, &PSTPreferencesController::fontIncreaseForCalDayChanged, this, refreshFonts);
    connect(prefs, &PSTPreferencesController::fontIncreaseForCalWeekChanged, this, refreshFonts);
    updateMonthLabel();
}

void CalendarMultiDayView::updateFonts()
{
    auto *prefs = PSTPreferencesController::sharedController();
    const int days = m_content->daysShown();
    // Only the 1 day and 7 day views have a setting; other counts use the base sizes. The sizes
    // below are held at 4 points or more, so a large negative setting cannot make them zero or
    // negative.
    const double f = days == 1   ? prefs->fontIncreaseForCalDay()
                     : days == 7 ? prefs->fontIncreaseForCalWeek()
                                 : 0;
    QFont month = font();
    month.setPointSizeF(std::max(4.0, 20 + f));
    m_monthLabel->setFont(month);
    m_hourFont = font();
    m_hourFont.setPointSizeF(std::max(4.0, 12 + f));
    m_allDayFont = m_hourFont;
    m_allDayFont.setBold(true);
    // Wide enough for the bold all-day label and for a sample of a long time. Of the 20 extra
    // pixels, 10 separate the labels from the columns.
    m_axisWidth =
        int(std::ceil(std::max(QFontMetricsF(m_allDayFont).horizontalAdvance(hourLabels().value(0)),
                               QFontMetricsF(m_hourFont).horizontalAdvance(QStringLiteral("00:00 PM"))))) +
        20;
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->setColumnMinimumWidth(0, m_axisWidth);
}

// The index is the hour, except that index 0 holds the all-day label in place of midnight. The
// date is a dummy, as only the time is formatted.
QStringList CalendarMultiDayView::hourLabels() const
{
    QStringList out{platform::localizedString(QStringLiteral("all-day"))};
    for (int hour = 1; hour < 24; ++hour)
        out.append(HelperClass::formatDate(QDateTime(QDate(2000, 1, 1), QTime(hour, 0), Qt::UTC),
                                           HelperClass::DateStyle::None, HelperClass::DateStyle::Short,
                                           true));
    return out;
}

QColor CalendarMultiDayView::hourLabelColor() const
{
    const QPalette pal = palette();
    return helpers::secondaryTextColor(helpers::labelColor(pal), helpers::windowBackgroundColor(pal));
}

void CalendarMultiDayView::setAppointments(const QList<PSTAppointment::Ptr> &appointments)
{
    m_appointments = appointments;
    // Clearing the range forces a new load; otherwise the check in
    // computeOccurrencesForCurrentPosition() could find the shown days covered and return.
    m_computedFrom = m_computedTo = QDate();
    computeOccurrencesForCurrentPosition();
}

void CalendarMultiDayView::setZone(const QTimeZone &zone)
{
    // The content comes first: the load request and the dates below are read from it.
    m_content->setZone(zone);
    m_computedFrom = m_computedTo = QDate();
    computeOccurrencesForCurrentPosition();
    updateMonthLabel();
}

// Loads 60 days on each side and asks again only when fewer than 15 remain on one. For 1 to 7 June
// that is 2 April to 6 August; after six weeks forward 18 days are left and nothing is loaded, the
// seventh leaves 11 and starts a new load. The content keeps its present entries until the loader
// delivers.
void CalendarMultiDayView::computeOccurrencesForCurrentPosition()
{
    const QDate first = m_content->firstDateShown(), last = m_content->lastDateShown();
    if (m_computedFrom.isValid() && m_computedFrom.daysTo(first) >= 15 && last.daysTo(m_computedTo) >= 15)
        return;
    m_computedFrom = first.addDays(-60);
    m_computedTo = last.addDays(60);
    m_loader->request(m_appointments, m_computedFrom, m_computedTo, m_content->zone());
}

void CalendarMultiDayView::pressedTodaySegment(int segment)
{
    switch (segment) {
    case 0:
        // Moves by a whole page, as a jump; only the way to today is animated.
        m_content->scrollDays(-m_content->daysShown());
        break;
    case 1:
        scrollToToday();
        break;
    case 2:
        m_content->scrollDays(m_content->daysShown());
        break;
    default:
        break;
    }
}

// The week view goes to the start of today's week, while other views put today in the first
// column. Label and entries follow when the animation ends.
void CalendarMultiDayView::scrollToToday()
{
    const QDate today = calgeom::today(m_content->zone());
    if (m_content->daysShown() == 7)
        m_content->scrollToWeekOfDate(today, true);
    else
        m_content->scrollToDate(today, true);
}

QString CalendarMultiDayView::monthLabelText() const
{
    return m_monthLabel->text();
}

void CalendarMultiDayView::updateMonthLabel()
{
    // The last shown day names the month, so a week from 28 June to 4 July is titled July.
    const QDate last = m_content->lastDateShown();
    if (last.isValid())
        m_monthLabel->setText(calgeom::monthTitle(last));
}

void CalendarMultiDayView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    const calgeom::DayMetrics m = m_content->metrics();
    // The content's metrics count from its own top edge, so its offset in this widget is added to
    // each label's position.
    const double top = m_content->geometry().top();
    const QStringList labels = hourLabels();
    p.setPen(hourLabelColor());
    p.setFont(m_allDayFont);
    QFontMetricsF allDay(m_allDayFont);
    p.drawText(QRectF(0, top + m.allDayTop() + (m.hourHeight - allDay.height()) / 2, m_axisWidth - 10,
                      allDay.height()),
               Qt::AlignRight | Qt::AlignVCenter, labels.value(0));
    p.setFont(m_hourFont);
    QFontMetricsF hour(m_hourFont);
    // Starts at 1 because label 0 is the all-day text, drawn above in its own strip.
    for (int i = 1; i < 24; ++i) {
        // The middle of the capitals on the hour's line.
        const double y = top + m.yForHour(i) - hour.ascent() + hour.capHeight() / 2;
        p.drawText(QRectF(0, y, m_axisWidth - 10, hour.height()), Qt::AlignRight | Qt::AlignTop,
                   labels.value(i));
    }
}
