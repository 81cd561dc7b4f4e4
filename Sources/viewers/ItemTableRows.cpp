/*
 * Turns contacts, tasks and journal entries into rows for a table, and makes the header and date
 * texts that go with them. The row functions feed a RowBuilder in display order; it drops empty
 * values and sets spacers between groups, so callers mostly pass fields unchecked. Rows with
 * links, styled text or notes are appended to its list directly and need their own test for
 * emptiness. No state is kept between calls.
 */
#include "ItemTableRows.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "DayArithmetic.h"
#include "PSTContact.h"
#include "PSTFile.h"
#include "PSTJournal.h"
#include "PSTRecurrence.h"
#include "PSTTask.h"

#include <QFont>
#include <QUrl>

namespace itemviewers
{

namespace
{

QString loc(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

QVariantList variants(const QStringList &list)
{
    QVariantList out;
    for (const QString &s : list)
        out << s;
    return out;
}

// Builds a table group by group: a separator closes a group only when it added rows.
class RowBuilder
{
public:
    QList<MultiUseRow> rows;

    void text(const char *labelKey, const QString &value)
    {
        if (!value.isEmpty())
            rows << MultiUseRow::plainText(loc(labelKey), value);
    }
    // The non-empty lines joined by "\n", as one row.
    void lines(const char *labelKey, const QStringList &values)
    {
        QStringList kept;
        for (const QString &v : values) {
            if (!v.isEmpty())
                kept << v;
        }
        // When every value is empty the joined text is empty too, and text() then adds no row.
        text(labelKey, kept.join(QLatin1Char('\n')));
    }
    // Closes the current group. With 3 rows the first call adds a spacer and records 4; a second
    // call with nothing added since finds 4 again and adds none. The spacer is placed without
    // knowing whether more rows follow, so a table can end with one.
    void separator(double height)
    {
        if (!rows.isEmpty() && rows.size() != m_atLastSeparator)
            rows << MultiUseRow::spacer(height);
        m_atLastSeparator = rows.size();
    }

private:
    // The number of rows after the last separator call, its spacer included.
    qsizetype m_atLastSeparator = 0;
};

// With both parts present, a work address gives "Berlin, 10115" and the others "Berlin [10115]"; a
// single part stands alone. Missing parts come back as empty strings, which RowBuilder::lines
// removes.
QStringList addressLines(const QString &street, const QString &city, const QString &postalCode,
                         const QString &state, const QString &country, bool work)
{
    QString cityLine;
    if (!city.isEmpty() && !postalCode.isEmpty())
        cityLine = work ? QStringLiteral("%1, %2").arg(city, postalCode)
                        : QStringLiteral("%1 [%2]").arg(city, postalCode);
    else
        cityLine = city.isEmpty() ? postalCode : city;
    return {street, cityLine, state, country};
}

AttributedString categoriesText(const PSTItem &item, const QStringList &categories)
{
    // The colours come from the item's file, held by this pointer during the call. Without a file
    // the names are joined as uncoloured text.
    const std::shared_ptr<PSTFile> file = item.itemPstFile();
    if (file) {
        QFont font;
        font.setPointSizeF(12);
        return file->colorizedCategories(categories, &font, 0);
    }
    return AttributedString(HelperClass::stringFromArray(variants(categories), 0));
}

} // namespace

// Makes a link only of an http or https address with a host; other schemes and text that strict
// parsing refuses become a plain row. A bare host name has no scheme and is tried again with http
// in front. The row shows the text as stored, while the link uses the trimmed form.
MultiUseRow linkRow(const QString &label, const QString &pageText)
{
    const QString trimmed = pageText.trimmed();
    QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && url.scheme().isEmpty())
        url = QUrl(QStringLiteral("http://") + trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https"))
        return MultiUseRow::styledText(label, AttributedString::hyperlink(pageText, url));
    return MultiUseRow::plainText(label, pageText);
}

QList<MultiUseRow> contactTableRows(const PSTContact &c)
{
    RowBuilder b;
    b.text("clabel_nickname", c.nickname());
    b.text("clabel_title", c.title());
    b.text("clabel_company", c.company());
    b.text("clabel_department", c.department());
    b.text("clabel_office location", c.office_location());
    b.separator(5);
    b.text("clabel_manager", c.manager());
    b.text("clabel_assistant", c.assistant());
    b.text("clabel_profession", c.profession());
    b.separator(5);
    b.lines("clabel_e-mail", {c.email1(), c.email2(), c.email3()});
    b.separator(5);
    // linkRow always returns a row, so an empty page has to be skipped here.
    if (!c.business_page().isEmpty())
        b.rows << linkRow(loc("clabel_business page"), c.business_page());
    if (!c.personalPage().isEmpty())
        b.rows << linkRow(loc("clabel_personal page"), c.personalPage());
    b.separator(5);
    b.text("clabel_mobile", c.phone_mobile());
    b.text("clabel_business", c.phone_business());
    b.text("clabel_business2", c.phone_business2());
    b.text("clabel_home", c.phone_home());
    b.text("clabel_home2", c.phone_home2());
    b.text("clabel_primary", c.phone_primary());
    b.text("clabel_pager", c.phone_pager());
    b.text("clabel_callback", c.phone_callback());
    b.text("clabel_radio", c.phone_radio());
    b.text("clabel_car", c.phone_car());
    b.text("clabel_other", c.phone_other());
    // The assistant and company labels already head names further up; here they head phone
    // numbers. The home label likewise serves both a phone number and an address.
    b.text("clabel_assistant", c.phone_assistant());
    b.text("clabel_company", c.phone_company());
    b.text("clabel_ttyttd", c.phone_ttyttd());
    b.text("clabel_telex", c.phone_telex());
    b.text("clabel_isdn", c.phone_isdn());
    b.separator(5);
    b.text("clabel_fax primary", c.fax_primary());
    b.text("clabel_fax home", c.fax_home());
    b.text("clabel_fax business", c.fax_business());
    b.separator(5);
    // Each address becomes one row of several lines, and an address with no parts gives no row.
    b.lines("clabel_home",
            addressLines(c.home_address_street(), c.home_address_city(), c.home_address_postal_code(),
                         c.home_address_state(), c.home_address_country(), false));
    b.lines("clabel_work",
            addressLines(c.work_address_street(), c.work_address_city(), c.work_address_postal_code(),
                         c.work_address_state(), c.work_address_country(), true));
    b.lines("clabel_other",
            addressLines(c.other_address_street(), c.other_address_city(), c.other_address_postal_code(),
                         c.other_address_state(), c.other_address_country(), false));
    b.lines("clabel_mail",
            addressLines(c.mail_address_street(), c.mail_address_city(), c.mail_address_postal_code(),
                         c.mail_address_state(), c.mail_address_country(), false));
    b.separator(5);
    b.text("clabel_birthday", c.birthdayString());
    b.text("clabel_anniversary", c.anniversaryString());
    b.separator(5);
    const AttributedString body = c.attributedBody();
    if (!body.isEmpty())
        b.rows << MultiUseRow::textViewRow(loc("clabel_notes"), body);
    return b.rows;
}

ContactHeader contactHeader(const PSTContact &c)
{
    ContactHeader h;
    h.name = c.fullNameForView();
    h.line1 = c.companyPosition();
    h.line2 = c.company();
    // Without a position the company moves up, so the second line is never filled below an empty
    // first one.
    if (h.line1.isEmpty()) {
        h.line1 = h.line2;
        h.line2.clear();
    }
    h.toolTip = c.fullNameForTooltip();
    return h;
}

QList<MultiUseRow> taskTableRows(const PSTTask &t)
{
    RowBuilder b;
    b.text("status", t.statusDescription());
    b.text("estimated work", t.estimatedEffortString());
    b.text("actual work", t.actualEffortString());
    // The percentage is held as a fraction: 0.25 becomes 25. The localized text is itself the
    // format, so a translation must keep its one number placeholder and the doubled percent sign.
    // Progress is shown at 0 as well.
    b.text("progress", platform::format(loc("%.0f %% completed"), {t.percentage() * 100.0}));
    b.separator(10);
    // Without a recurrence this group stays empty, and the separator after it adds no second
    // spacer.
    if (const std::shared_ptr<PSTRecurrence> rec = t.recurrence()) {
        b.text("pattern", rec->recurrencePattern());
        b.text("range", rec->recurrenceRangeWithFormatter(HelperClass::DateStyle::Long));
    }
    b.separator(10);
    b.text("priority", t.priorityDescription());
    b.text("owner", t.owner());
    b.text("milage", t.milage());
    b.text("billing info", t.billing());
    b.separator(10);
    // Both are needed: a stored date does not count while the reminder is switched off.
    if (t.reminderDate().isValid() && t.reminderIsSet())
        b.text("reminder", HelperClass::formatDate(t.reminderDate(), HelperClass::DateStyle::Long,
                                                   HelperClass::DateStyle::Short, false));
    b.separator(10);
    if (!t.companies().isEmpty())
        b.text("companies", HelperClass::stringFromArray(variants(t.companies()), 0));
    if (!t.contacts().isEmpty())
        b.text("contacts", HelperClass::stringFromArray(variants(t.contacts()), 0));
    if (!t.categories().isEmpty())
        b.rows << MultiUseRow::styledText(loc("categories"), categoriesText(t, t.categories()));
    b.separator(10);
    const AttributedString body = t.attributedBody();
    if (!body.isEmpty())
        b.rows << MultiUseRow::textViewRow(loc("notes"), body);
    return b.rows;
}

QList<MultiUseRow> journalTableRows(const PSTJournal &j, bool hasNotes)
{
    RowBuilder b;
    b.text("Type", j.typeDesc());
    if (!j.companies().isEmpty())
        b.text("Companies", HelperClass::stringFromArray(variants(j.companies()), 0));
    if (!j.contacts().isEmpty())
        b.text("Contacts", HelperClass::stringFromArray(variants(j.contacts()), 0));
    if (!j.categories().isEmpty())
        b.rows << MultiUseRow::styledText(loc("Categories"), categoriesText(j, j.categories()));
    // Adds only the ruled heading, not the notes, so hasNotes should be true just when the caller
    // shows them below. The spacer is appended directly and appears even when no row precedes it.
    if (hasNotes) {
        b.rows << MultiUseRow::spacer(10);
        b.rows << MultiUseRow::rule(2, loc("Notes"));
    }
    return b.rows;
}

QString journalDateLine(const PSTJournal &j)
{
    const QDateTime start = j.startDate();
    // Without a start the line is empty, even if an end is set.
    if (!start.isValid())
        return QString();
    const QString from =
        HelperClass::formatDate(start, HelperClass::DateStyle::Long, HelperClass::DateStyle::Short, false);
    const QDateTime end = j.endDate();
    if (!end.isValid())
        return from;
    // An end on the same day shows its time only, so an entry from 9:00 to 10:30 names the day
    // once; an end on another day gets its full date.
    const auto endDateStyle =
        helpers::onSameDay(start, end, false) ? HelperClass::DateStyle::None : HelperClass::DateStyle::Long;
    return QStringLiteral("%1 - %2").arg(
        from, HelperClass::formatDate(end, endDateStyle, HelperClass::DateStyle::Short, false));
}

QString noteDateLine(const QString &labelKey, const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    // Both values go in with one arg call, so a percent sequence inside the label is not taken for
    // a placeholder.
    return QStringLiteral("%1 %2").arg(
        platform::localizedString(labelKey),
        HelperClass::formatDate(date, HelperClass::DateStyle::Long, HelperClass::DateStyle::Long, false));
}

} // namespace itemviewers
