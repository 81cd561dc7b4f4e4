// PSTCalendarEntry+Page.cpp: the print page of a calendar entry (one per family).
//
// Every text that comes from the PST file is escaped before it goes into the page: plain values
// with HelperClass::escapeHTML, styled ones (the coloured category list, the notes) through
// AttributedString::toHtml, which escapes each run it writes.
#include "PSTCalendarEntry.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTFile.h"

namespace
{

// One labelled row; `html` is already safe to insert.
void addRow(QString &page, const char *label, const QString &html)
{
    if (html.isEmpty())
        return;
    page += QStringLiteral("<tr><td style=\"font-size: 10px; font-weight: bold; text-align:right; "
                           "vertical-align: top; white-space: nowrap;\">%1:</td>"
                           "<td style=\"font-size: 10px; font-weight: normal;\">%2</td></tr>")
                .arg(HelperClass::escapeHTML(platform::localizedString(QString::fromUtf8(label))), html);
}

// A row of plain text from the file.
void addTextRow(QString &page, const char *label, const QString &text)
{
    addRow(page, label, HelperClass::escapeHTML(text));
}

// The runs without a font of their own, so that they take the table cell's, as the other values.
AttributedString inCellFont(const AttributedString &text)
{
    AttributedString out;
    for (TextRun run : text.runs()) {
        run.style.fontFamily.clear();
        run.style.pointSize = 0;
        out.append(run.text, run.style);
    }
    return out;
}

QVariantList variants(const QStringList &list)
{
    QVariantList out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

} // namespace

QString PSTCalendarEntry::html(Family f) const
{
    const auto longDate = [](const QDateTime &d) {
        return HelperClass::formatDate(d, HelperClass::DateStyle::Long, HelperClass::DateStyle::Long, false);
    };
    QString page = QStringLiteral("<html><body style=\"font-family: Lucida Grande\">"
                                  "<span style=\"font-size: 16px;\">%1</span><hr><table>")
                       .arg(HelperClass::escapeHTML(subject(f)));
    addTextRow(page, "Start Date", longDate(start(f)));
    addTextRow(page, "End Date", longDate(end(f)));
    addTextRow(page, "Event Duration", durationStringFor(f));
    addTextRow(page, "Location", location(f));
    addTextRow(page, "Full Day",
               platform::localizedString(fullDay(f) ? QStringLiteral("yes") : QStringLiteral("no")));
    if (f == Family::Series) {
        addTextRow(page, "Repeat", series_pattern());
        addTextRow(page, "Range Start", series_range_start());
        addTextRow(page, "Range End", series_range_end());
    }
    addTextRow(page, "Reminder", reminder(f));
    addTextRow(page, "All Attendees", allAttendees(f));
    addTextRow(page, "To Attendees", toAttendees(f));
    addTextRow(page, "Cc Attendees", ccAttendees(f));
    addTextRow(page, "Bcc Attendees", bccAttendees(f));
    addTextRow(page, "Contacts", HelperClass::stringFromArray(variants(contacts(f)), 0));
    const std::shared_ptr<PSTFile> file = m_appointment->pst();
    const QStringList names = categories(f);
    if (!names.isEmpty())
        addRow(page, "Categories",
               file ? inCellFont(file->colorizedCategories(names, nullptr, 0)).toHtml()
                    : HelperClass::escapeHTML(HelperClass::stringFromArray(variants(names), 0)));
    addTextRow(page, "Attachments", HelperClass::stringFromArray(variants(attachments(f).names), 0));
    page += QStringLiteral("</table><hr>");
    const std::optional<AttributedString> notes = rtfText(f);
    if (notes && !notes->isEmpty())
        page += notes->toHtml();
    page += QStringLiteral("</body></html>");
    return page;
}
