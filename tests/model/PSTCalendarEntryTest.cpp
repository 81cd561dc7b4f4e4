// PSTCalendarEntryTest.cpp: calendar entries: the single, series and occurrence values of an
// occurrence with and without its exception, the rule that matches an exception to its
// occurrence, the duration texts, the attachment lists (plain values, the exception's own for a
// changed occurrence) and the print pages, which escape everything that comes from the file.
#include "appointment_support.h"

#include "HelperClass.h"
#include "PSTPreferencesController.h"
#include "UsEnglishDefaults.h"

#include "pst_message.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace appointment_test;
using namespace recurrence_test;
using Family = PSTCalendarEntry::Family;

namespace
{

// Removes a named property of a numeric LID (the writer's builders set some on every message).
void removeNamed(pf::PropertyList &list, const pf::Guid &set, uint32_t lid)
{
    std::erase_if(list.props, [&](const pf::Property &p) {
        return p.named && !p.named->isString && p.named->guid == set && p.named->lid == lid;
    });
}

pf::Property keywords(const std::vector<std::string> &names)
{
    return pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"), pf::mvText(0, names));
}

pf::Property contactsProperty(const std::vector<std::string> &names)
{
    return pf::named(pf::guids::PSETID_Common, 0x853A, pf::mvText(0, names));
}

pf::Property colourLabel(uint32_t label)
{
    return pf::named(pf::guids::PSETID_Appointment, 0x8214, pf::i32(0, label));
}

// The entry of `entries` that starts (as the user sees it) at `start`.
PSTCalendarEntry::Ptr entryAt(const QList<PSTAppointment::EntryPtr> &entries, const QDateTime &start)
{
    for (const PSTAppointment::EntryPtr &e : entries) {
        if (e->occurrence_instance_start() == start)
            return e;
    }
    return nullptr;
}

// A weekly series on Mondays at 09:00 UTC from 4 March 2024 with three changed occurrences:
// 11 March moved to 14:00 with its own subject, place, categories, colour and notes and no word on
// its reminder; 18 March with its reminder switched off; 25 March with a reminder of 30 minutes.
struct ChangedSeries {
    Calendar c;
    PSTAppointment::Ptr a;
    QList<PSTAppointment::EntryPtr> entries;
    QDateTime march4 = at(QTimeZone::utc(), 2024, 3, 4, 9);

    explicit ChangedSeries(const QString &tag)
    {
        const QTimeZone utc = QTimeZone::utc();
        pf::RecurrenceSpec r = endsAfter(weekly(QDate(2024, 3, 4), 0x02, 1), 5);
        r.endDate = minutesOf(QDate(2024, 4, 1)); // the last occurrence's day, as Outlook stores it
        const auto day = [](int d) { return minutesOf(QDate(2024, 3, d)); };
        r.deletedDates = {day(11), day(18), day(25)};
        r.modifiedDates = {day(11), day(18), day(25)};
        pf::AppointmentSpec spec = series("Weekly", r, utc);
        spec.location = "Room 1";
        spec.attendees = "Ann";
        spec.reminderMinutes = 15;
        spec.body = "Series notes";
        pf::Message &m = c.add(spec);
        m.set(keywords({"Red"}));
        m.set(contactsProperty({"Carl"}));
        m.set(colourLabel(1));
        m.addAttachment("agenda.pdf", pf::Bytes{'%', 'P', 'D', 'F'});

        pf::AppointmentSpec moved = spec;
        moved.location = "Room 2";
        moved.body = "Exception notes";
        pf::Message &e1 = exception(m, moved, "Moved", at(utc, 2024, 3, 11, 9), at(utc, 2024, 3, 11, 14),
                                    at(utc, 2024, 3, 11, 15));
        for (uint32_t lid : {0x8501u, 0x8502u, 0x8503u})
            removeNamed(e1, pf::guids::PSETID_Common, lid);
        e1.set(keywords({"Blue"}));
        e1.set(colourLabel(5));
        e1.addAttachment("slides.pptx", pf::Bytes{'P', 'K'});

        pf::AppointmentSpec off = spec;
        off.location.clear();
        off.reminderMinutes = -1;
        off.body.clear();
        exception(m, off, "Second", at(utc, 2024, 3, 18, 9), at(utc, 2024, 3, 18, 9),
                  at(utc, 2024, 3, 18, 10));

        pf::AppointmentSpec longer = off;
        longer.reminderMinutes = 30;
        exception(m, longer, "Third", at(utc, 2024, 3, 25, 9), at(utc, 2024, 3, 25, 9),
                  at(utc, 2024, 3, 25, 10));

        if (!c.open(tag))
            return;
        a = c.appointment(m);
        if (a)
            entries = a->occurrences(at(utc, 2024, 3, 1, 0), at(utc, 2024, 4, 15, 0));
    }
};

} // namespace

// "1 week, 1 day, 1 hour, 1 minute": each part in its own plural, parts that are 0 left out.
TEST(PSTCalendarEntry, DurationTexts)
{
    const struct {
        qint64 minutes;
        const char *text;
    } cases[] = {{0, "0 minutes"},
                 {-5, "0 minutes"},
                 {1, "1 minute"},
                 {59, "59 minutes"},
                 {60, "1 hour"},
                 {61, "1 hour, 1 minute"},
                 {1440, "1 day"},
                 {2 * 1440 + 120, "2 days, 2 hours"},
                 {10080, "1 week"},
                 {20160, "2 weeks"},
                 {10080 + 1440 + 60 + 1, "1 week, 1 day, 1 hour, 1 minute"},
                 {qint64(UINT32_MAX) + 1, "426088 weeks, 4 hours, 16 minutes"}};
    for (const auto &k : cases)
        EXPECT_EQ(PSTCalendarEntry::durationString(k.minutes).toStdString(), k.text) << k.minutes;
}

// An occurrence with its exception answers the exception's values where it states them, the
// series' elsewhere; the series family keeps the series' values at this occurrence, the single
// family the appointment's own.
TEST(PSTCalendarEntry, FamiliesOfAChangedOccurrence)
{
    const DisplayZone display("UTC");
    ChangedSeries s(QStringLiteral("families"));
    ASSERT_TRUE(s.a);
    ASSERT_EQ(s.entries.size(), 5);
    const QTimeZone utc = QTimeZone::utc();

    const PSTCalendarEntry::Ptr plain = entryAt(s.entries, s.march4);
    const PSTCalendarEntry::Ptr moved = entryAt(s.entries, at(utc, 2024, 3, 11, 14));
    const PSTCalendarEntry::Ptr off = entryAt(s.entries, at(utc, 2024, 3, 18, 9));
    const PSTCalendarEntry::Ptr longer = entryAt(s.entries, at(utc, 2024, 3, 25, 9));
    ASSERT_TRUE(plain && moved && off && longer);

    // The unchanged occurrence: every family but the single one is the series at this date.
    EXPECT_FALSE(plain->exceptionApplied());
    EXPECT_TRUE(plain->info().isEmpty());
    EXPECT_EQ(plain->calendar_entry_type(), PSTCalendarEntry::SeriesEntry);
    EXPECT_EQ(plain->occurrence_instance_subject(), QStringLiteral("Weekly"));
    EXPECT_EQ(plain->occurrence_instance_reminder(), QStringLiteral("15 minutes"));
    EXPECT_FALSE(plain->isDeletedInstanceFromAppointment(*s.a));
    EXPECT_FALSE(plain->isModifiedInstanceFromAppointment(*s.a));

    // Moved to 14:00, with its own subject, place, categories, colour and notes.
    EXPECT_TRUE(moved->occurrence_instance_is_exception());
    EXPECT_TRUE(moved->isModifiedInstanceFromAppointment(*s.a));
    EXPECT_EQ(moved->occurrence_instance_start(), at(utc, 2024, 3, 11, 14));
    EXPECT_EQ(moved->occurrence_instance_end(), at(utc, 2024, 3, 11, 15));
    EXPECT_EQ(moved->series_start(), at(utc, 2024, 3, 11, 9));
    EXPECT_EQ(moved->series_end(), at(utc, 2024, 3, 11, 10));
    EXPECT_EQ(moved->occurrenceStart(), moved->series_start());
    EXPECT_EQ(moved->single_instance_start(), s.march4);
    EXPECT_EQ(moved->occurrence_instance_duration_string(), QStringLiteral("1 hour"));
    EXPECT_EQ(moved->occurrence_instance_formattedStartHour().replace(QChar(0x202F), u' '),
              QStringLiteral("2:00 PM"));
    EXPECT_EQ(moved->occurrence_instance_subject(), QStringLiteral("Moved"));
    EXPECT_EQ(moved->series_subject(), QStringLiteral("Weekly"));
    EXPECT_EQ(moved->single_instance_subject(), QStringLiteral("Weekly"));
    EXPECT_EQ(moved->occurrence_instance_location(), QStringLiteral("Room 2"));
    EXPECT_EQ(moved->series_location(), QStringLiteral("Room 1"));
    EXPECT_EQ(moved->occurrence_instance_categories(), QStringList{"Blue"});
    EXPECT_EQ(moved->series_categories(), QStringList{"Red"});
    EXPECT_EQ(moved->occurrence_instance_contacts(), QStringList{"Carl"}) << "not stated: the series'";
    EXPECT_EQ(moved->occurrence_instance_allAttendees(), QStringLiteral("Ann"));
    EXPECT_EQ(moved->occurrence_instance_color(), 5u);
    EXPECT_EQ(moved->series_color(), 1u);
    EXPECT_EQ(moved->occurrence_instance_main_color(), HelperClass::colorForOldCategoryColorNumber(5));
    EXPECT_EQ(moved->series_main_color(), HelperClass::colorForOldCategoryColorNumber(1));
    EXPECT_FALSE(moved->occurrence_instance_icon().isNull());
    EXPECT_FALSE(moved->occurrence_instance_fullDay());
    EXPECT_EQ(moved->occurrence_instance_reminder(), QStringLiteral("15 minutes"))
        << "not stated: the series'";
    const QVariantMap info = moved->info();
    EXPECT_EQ(info.value(QStringLiteral("subject")).toString(), QStringLiteral("Moved"));
    EXPECT_EQ(info.value(QStringLiteral("wholeStart")).toDateTime(), at(utc, 2024, 3, 11, 14));
    EXPECT_EQ(info.value(QStringLiteral("color")).toUInt(), 5u);
    EXPECT_EQ(info.value(QStringLiteral("fullDay")).toBool(), false);
    EXPECT_FALSE(info.contains(QStringLiteral("hasReminder")));
    EXPECT_FALSE(info.contains(QStringLiteral("contacts")));
    EXPECT_TRUE(info.contains(QStringLiteral("nid")) && info.contains(QStringLiteral("bid")));
    ASSERT_TRUE(moved->occurrence_instance_rtf_text());
    EXPECT_EQ(moved->occurrence_instance_rtf_text()->plainText().trimmed(),
              QStringLiteral("Exception notes"));
    EXPECT_EQ(moved->series_rtf_text()->plainText().trimmed(), QStringLiteral("Series notes"));

    // Reminders: switched off by the exception, or given a lead time of its own.
    EXPECT_TRUE(off->occurrence_instance_reminder().isNull());
    EXPECT_EQ(off->series_reminder(), QStringLiteral("15 minutes"));
    EXPECT_EQ(off->occurrence_instance_location(), QStringLiteral("Room 1")) << "not stated: the series'";
    EXPECT_EQ(off->occurrence_instance_rtf_text()->plainText().trimmed(), QStringLiteral("Series notes"));
    EXPECT_EQ(longer->occurrence_instance_reminder(), QStringLiteral("30 minutes"));
    EXPECT_EQ(longer->occurrence_instance_subject(), QStringLiteral("Third"));

    // The pattern's texts belong to the series.
    EXPECT_EQ(moved->series_pattern(), s.a->recurrence()->recurrencePattern());
    EXPECT_FALSE(moved->series_pattern().isEmpty());
    EXPECT_EQ(moved->series_range(),
              s.a->recurrence()->recurrenceRangeWithFormatter(HelperClass::DateStyle::Medium));
    EXPECT_EQ(moved->series_range_start(), QStringLiteral("Mar 4, 2024"));
    EXPECT_EQ(moved->series_range_end(), QStringLiteral("Apr 1, 2024 (after 5 occurrences)"));

    // The entry of the whole appointment, and of a null one.
    const PSTCalendarEntry::Ptr whole = PSTCalendarEntry::calendarEntryWithAppointment(s.a);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->occurrenceStart(), s.march4);
    EXPECT_EQ(whole->duration(), 60);
    EXPECT_EQ(whole->exception(), 0u);
    EXPECT_EQ(PSTCalendarEntry::calendarEntryWithAppointment(nullptr), nullptr);
}

// Which exception an occurrence takes: the one first scheduled at its start (compared in UTC),
// else one first scheduled on its day in the series' zone; never the next or the previous day's,
// and the first match stays.
TEST(PSTCalendarEntry, ExceptionMatchingRule)
{
    const DisplayZone display("UTC");
    ChangedSeries s(QStringLiteral("matching"));
    ASSERT_TRUE(s.a);
    const QTimeZone newYork("America/New_York");
    const auto ny = [&](int day, int hour, int minute = 0) {
        return at(newYork, 2024, 3, day, hour, minute);
    };
    const auto make = [](const QDateTime &first, const char *subject) {
        auto e = std::make_shared<PSTException>(first);
        e->setSubject(QString::fromUtf8(subject));
        return PSTException::Ptr(e);
    };
    const PSTException::Ptr exact = make(ny(5, 9), "exact"), later = make(ny(5, 10, 30), "later that day"),
                            nextDay = make(ny(6, 9), "next day"),
                            lateBefore = make(ny(4, 23, 30), "day before");
    const struct {
        const char *name;
        QList<PSTException::Ptr> list;
        const char *applied; // nullptr: none
    } cases[] = {
        {"the same start", {exact}, "exact"},
        {"later the same day", {later}, "later that day"},
        {"the next day's", {nextDay}, nullptr},
        {"the day before's", {lateBefore}, nullptr},
        {"the same start before a day match", {later, exact}, "exact"},
        {"today's among the next day's", {nextDay, exact, lateBefore}, "exact"},
        {"none", {}, nullptr},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const PSTCalendarEntry::Ptr entry =
            PSTCalendarEntry::calendarEntryWithStart(ny(5, 9), ny(5, 10), s.a, minutesOf(QDate(2024, 3, 5)));
        EXPECT_EQ(entry->applyExceptions(k.list, newYork), k.applied != nullptr);
        EXPECT_EQ(entry->occurrence_instance_subject().toStdString(), k.applied ? k.applied : "Weekly");
    }
    const PSTCalendarEntry::Ptr single =
        PSTCalendarEntry::calendarEntryWithStart(ny(5, 9), ny(5, 10), s.a, 0);
    EXPECT_FALSE(single->applyExceptions({exact}, newYork)) << "a single appointment has no exceptions";
}

// The attachments of an entry are plain values: the message that holds them and their names.
// A changed occurrence lists its exception's own attachments; hidden ones (the exceptions
// themselves) never show.
TEST(PSTCalendarEntry, AttachmentsAsPlainValues)
{
    const DisplayZone display("UTC");
    ChangedSeries s(QStringLiteral("attachments"));
    ASSERT_TRUE(s.a);
    const PSTCalendarEntry::Ptr plain = entryAt(s.entries, s.march4);
    const PSTCalendarEntry::Ptr moved = entryAt(s.entries, at(QTimeZone::utc(), 2024, 3, 11, 14));
    const PSTCalendarEntry::Ptr off = entryAt(s.entries, at(QTimeZone::utc(), 2024, 3, 18, 9));
    ASSERT_TRUE(plain && moved && off);

    for (const PSTCalendarEntry::AttachmentList &list :
         {plain->occurrence_instance_attachments(), plain->series_attachments(), moved->series_attachments(),
          moved->single_instance_attachments()}) {
        EXPECT_EQ(list.names, QStringList{"agenda.pdf"});
        EXPECT_EQ(list.nid, s.a->nid());
        EXPECT_EQ(list.bid, 0u);
    }
    const PSTCalendarEntry::AttachmentList own = moved->occurrence_instance_attachments();
    EXPECT_EQ(own.names, QStringList{"slides.pptx"});
    EXPECT_NE(own.bid, 0u);
    EXPECT_TRUE(off->occurrence_instance_attachments().names.isEmpty());
    // The pair names the exception's message, which the attachments button opens again.
    const PstMsgPtr reopened =
        PSTClass::openMessageFromPst(s.a->msg_handler()->pst, own.nid, own.bid, PST_LOAD_TABLE);
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->row_count, 1u);
    EXPECT_STREQ(reopened->row_names[0], "slides.pptx");

    // A cancelled request lists nothing.
    PSTCancelToken token;
    token.cancel();
    EXPECT_TRUE(plain->series_attachments(&token).names.isEmpty());
}

// The print pages: every text from the file is escaped, including the coloured category list and
// the notes; the series page adds the pattern's rows; the attachments row lists the names
// without any button having been made.
TEST(PSTCalendarEntry, PagesEscapeEverythingFromTheFile)
{
    const DisplayZone display("UTC");
    Calendar c;
    const QTimeZone utc = QTimeZone::utc();
    pf::RecurrenceSpec r = endsAfter(daily(QDate(2024, 3, 4), 1), 3);
    r.deletedDates = {minutesOf(QDate(2024, 3, 5))};
    r.modifiedDates = {minutesOf(QDate(2024, 3, 5))};
    pf::AppointmentSpec spec = series("<script>alert('subject')</script>", r, utc);
    spec.location = "<b>R&D</b>";
    spec.attendees = "\"Eve\" <eve@example.com>";
    spec.body = "<script>alert('notes')</script>";
    pf::Message &m = c.add(spec);
    m.set(keywords({"<img src=x onerror=alert(1)>", "Plain & simple"}));
    m.set(contactsProperty({"<i>Carl</i>"}));
    m.addAttachment("<svg onload=alert(1)>.txt", pf::Bytes{'x'});
    pf::AppointmentSpec changed = spec;
    changed.body = "<iframe src=\"javascript:alert(2)\">";
    exception(m, changed, "<style>body{}</style>", at(utc, 2024, 3, 5, 9), at(utc, 2024, 3, 5, 11),
              at(utc, 2024, 3, 5, 12));
    const pf::Message &lone = c.add(single("Lone <u>", at(utc, 2024, 3, 4, 9), at(utc, 2024, 3, 4, 10)));
    ASSERT_TRUE(c.open(QStringLiteral("pages")));
    const PSTAppointment::Ptr a = c.appointment(m), loneAppointment = c.appointment(lone);
    ASSERT_TRUE(a && loneAppointment);
    const auto entries = a->occurrences(at(utc, 2024, 3, 1, 0), at(utc, 2024, 4, 1, 0));
    const PSTCalendarEntry::Ptr changedEntry = entryAt(entries, at(utc, 2024, 3, 5, 11));
    ASSERT_TRUE(changedEntry);
    const PSTCalendarEntry::Ptr single = PSTCalendarEntry::calendarEntryWithAppointment(loneAppointment);

    const struct {
        const char *name;
        QString page;
        bool repeat;
        std::vector<const char *> contains;
    } pages[] = {
        {"series",
         changedEntry->series_html(),
         true,
         {"&lt;script&gt;alert(&#39;subject&#39;)&lt;/script&gt;", "&lt;b&gt;R&amp;D&lt;/b&gt;",
          "&quot;Eve&quot; &lt;eve@example.com&gt;", "&lt;img src=x onerror=alert(1)&gt;",
          "Plain &amp; simple", "&lt;i&gt;Carl&lt;/i&gt;", "&lt;svg onload=alert(1)&gt;.txt",
          "&lt;script&gt;alert(&#39;notes&#39;)",
          "Repeat:", "Range Start:", "Range End:", "Start Date:", "March 5, 2024 at 9:00:00 AM"}},
        {"occurrence",
         changedEntry->occurrence_instance_html(),
         false,
         {"&lt;style&gt;body{}&lt;/style&gt;", "&lt;iframe src=&quot;javascript:alert(2)&quot;&gt;",
          "March 5, 2024", "11:00:00 AM"}},
        {"single", single->single_instance_html(), false, {"Lone &lt;u&gt;", "Event Duration:", "1 hour"}},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.name);
        const QString page = QString(p.page).replace(QChar(0x202F), u' '); // ICU's narrow space before AM
        EXPECT_TRUE(page.startsWith(QStringLiteral("<html><body style=\"font-family: Lucida Grande\">")));
        EXPECT_TRUE(page.endsWith(QStringLiteral("</body></html>")));
        for (const char *tag : {"<script", "<img", "<svg", "<iframe", "<style", "<b>", "<i>", "<u>"})
            EXPECT_FALSE(page.contains(QLatin1String(tag), Qt::CaseInsensitive)) << tag << "\n"
                                                                                 << page.toStdString();
        for (const char *text : p.contains)
            EXPECT_TRUE(page.contains(QString::fromUtf8(text))) << text << "\n" << page.toStdString();
        EXPECT_EQ(page.contains(QStringLiteral("Repeat:")), p.repeat);
    }
    EXPECT_FALSE(single->single_instance_html().contains(QStringLiteral("Attachments:")));
    EXPECT_EQ(single->series_pattern(), QString()) << "no pattern";
    EXPECT_EQ(single->series_range_start(), QString());
    EXPECT_EQ(single->calendar_entry_type(), PSTCalendarEntry::SingleEntry);
}
