// MboxWriter.cpp: separator lines and quoted entries of mbox files. See MboxWriter.h.
#include "MboxWriter.h"

#include "pstcore.h"

#include <QUtf8StringView>

#include <cstdio>
#include <cstring>

QByteArray MboxWriter::senderWord(const char *senderEmail)
{
    const QByteArray none("none");
    if (!senderEmail || !*senderEmail)
        return none;
    const size_t n = strlen(senderEmail);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(senderEmail[i]);
        if (c <= 0x20 || c == 0x7F)
            return none;
    }
    if (!QUtf8StringView(senderEmail, qsizetype(n)).isValidUtf8())
        return none;
    return QByteArray(senderEmail, qsizetype(n));
}

QByteArray MboxWriter::asctimeDate(const pst_datetime *date)
{
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    pst_datetime d = pst_datetime_epoch();
    if (date && date->month >= 1 && date->month <= 12 && date->day >= 1 &&
        date->day <= pst_days_in_month(date->month, date->year) && date->hour < 24 && date->minute < 60 &&
        date->second < 61 && date->year <= 9999)
        d = *date;
    const uint8_t weekday = pst_datetime_day_of_week(d);
    char text[40];
    snprintf(text, sizeof text, "%s %s %2u %02u:%02u:%02u %u", kDays[weekday % 7], kMonths[d.month - 1],
             unsigned(d.day), unsigned(d.hour), unsigned(d.minute), unsigned(d.second), unsigned(d.year));
    return QByteArray(text);
}

QByteArray MboxWriter::fromLine(const char *senderEmail, const pst_datetime *date)
{
    return "From " + senderWord(senderEmail) + ' ' + asctimeDate(date) + '\n';
}

void MboxWriter::appendEntry(QByteArray &out, const QByteArray &fromLine, const char *text, size_t length)
{
    // Each line of the text becomes at most one byte longer (a quote; a CR LF only gets shorter),
    // the last one also gains its line end, and the empty line follows: the room below is grown
    // only when the text holds many lines to quote.
    qsizetype spare = 64;
    const qsizetype start = out.size();
    out.resize(start + fromLine.size() + qsizetype(length) + 2 + spare);
    char *w = out.data() + start;
    memcpy(w, fromLine.constData(), size_t(fromLine.size()));
    w += fromLine.size();
    const char *p = text;
    const char *const end = text + length;
    while (p < end) {
        // At the start of a line: quote a line that would read as a separator.
        const char *q = p;
        while (q < end && *q == '>')
            ++q;
        if (end - q >= 5 && memcmp(q, "From ", 5) == 0) {
            if (spare == 0) {
                const qsizetype at = w - out.data();
                spare = 4096;
                out.resize(out.size() + spare);
                w = out.data() + at;
            }
            *w++ = '>';
            --spare;
        }
        const char *nl = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        const char *contentEnd = nl ? nl : end;
        if (nl && nl > p && nl[-1] == '\r')
            --contentEnd;
        memcpy(w, p, size_t(contentEnd - p));
        w += contentEnd - p;
        *w++ = '\n';
        p = nl ? nl + 1 : end;
    }
    *w++ = '\n';
    out.resize(w - out.data());
}
