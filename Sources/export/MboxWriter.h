// MboxWriter.h: the mbox format the exports write (the message export, and the notes export's
// mbox form), as mail programs on Linux read it (mutt, Python's mailbox, Thunderbird's import).
//
// Each entry is
//
//     From SENDER DATE            the separator line
//     the message text            CR LF line ends become LF; every line that matches ^>*From
//                                 gets one more ">" (mboxrd), so no line of a message is ever
//                                 taken for a separator and a reader can undo the quoting
//     (empty line)                the text is ended with a line end first when it lacks one
//
// SENDER is the sender's address, or "none" when there is none or it is not one word of
// printable UTF-8 (an Exchange address holds blanks); DATE is the message's date in UTC in the
// asctime form "Fri Mar  5 14:03:22 2004", 1970-01-01 00:00:00 when it has none.
//
// Pure formatting, any thread; the caller writes the bytes (ExportFile).
#pragma once

#include <QByteArray>

#include <cstddef>

struct pst_datetime;

class MboxWriter
{
public:
    MboxWriter() = delete;

    // The separator line of a message from `senderEmail` (UTF-8 or null) dated `date` (UTC, or
    // null for none), ending in LF.
    static QByteArray fromLine(const char *senderEmail, const pst_datetime *date);
    // The sender word of the separator line: the address, or "none".
    static QByteArray senderWord(const char *senderEmail);
    // `date` in asctime form; the 1970 date for null or a date that is no calendar date.
    static QByteArray asctimeDate(const pst_datetime *date);
    // Appends one entry (the separator line `fromLine`, the text quoted and with LF line ends, an
    // empty line) to `out`.
    static void appendEntry(QByteArray &out, const QByteArray &fromLine, const char *text, size_t length);
};
