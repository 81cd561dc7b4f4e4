// MboxWriterTest.cpp: the separator line (sender word, asctime date) and the quoting of entries.
// Whole files are read back by Python's mailbox and mutt in MessageExportTest.
#include "MboxWriter.h"

#include "pstcore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

// Nothing is checked here, so impossible dates such as month 0 or 31 February reach fromLine as
// they stand. The casts only narrow the values to the field widths.
pst_datetime date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    pst_datetime d{};
    d.year = uint16_t(year);
    d.month = uint8_t(month);
    d.day = uint8_t(day);
    d.hour = uint8_t(hour);
    d.minute = uint8_t(minute);
    d.second = uint8_t(second);
    return d;
}

// Starts from an empty buffer, so the result is exactly one entry: the fixed separator line, then
// the converted text.
std::string entry(const std::string &text)
{
    QByteArray out;
    MboxWriter::appendEntry(out, QByteArray("From x Thu Jan  1 00:00:00 1970\n"), text.data(), text.size());
    return out.toStdString();
}

} // namespace

// A sender that is null, empty, not valid UTF-8 or holds a blank, tab or line end becomes "none",
// since it has to stay one word on one line. A missing or impossible date becomes the start of
// 1970.
TEST(MboxWriter, FromLineNamesTheSenderOrNoneAndTheDateInAsctimeForm)
{
    struct Case {
        const char *name;
        const char *sender;
        std::optional<pst_datetime> when;
        // The day is padded to two columns with a blank: 5 March 2004 gives "Fri Mar  5", 31
        // December 2024 gives "Tue Dec 31".
        const char *line;
    } cases[] = {
        {"address and date", "alice@example.com", date(2004, 3, 5, 14, 3, 22),
         "From alice@example.com Fri Mar  5 14:03:22 2004\n"},
        {"two-digit day", "a@b", date(2024, 12, 31, 23, 59, 59), "From a@b Tue Dec 31 23:59:59 2024\n"},
        {"no sender, no date", nullptr, std::nullopt, "From none Thu Jan  1 00:00:00 1970\n"},
        {"empty sender", "", date(2011, 6, 21, 23, 51, 7), "From none Tue Jun 21 23:51:07 2011\n"},
        {"Exchange address with blanks", "/O=ORG/OU=EXCHANGE ADMIN GROUP/CN=ALICE", date(2011, 6, 21),
         "From none Tue Jun 21 00:00:00 2011\n"},
        {"a line end in the address", "a@b\r\nFrom evil@c", date(2011, 6, 21),
         "From none Tue Jun 21 00:00:00 2011\n"},
        {"a tab", "a\t@b", date(2011, 6, 21), "From none Tue Jun 21 00:00:00 2011\n"},
        {"not UTF-8", "caf\xe9@example.com", date(2011, 6, 21), "From none Tue Jun 21 00:00:00 2011\n"},
        {"UTF-8 address", "jos\xc3\xa9@example.com", date(2011, 6, 21),
         "From jos\xc3\xa9@example.com Tue Jun 21 00:00:00 2011\n"},
        {"month 0 is no date", "a@b", date(2011, 0, 21), "From a@b Thu Jan  1 00:00:00 1970\n"},
        {"31 February is no date", "a@b", date(2011, 2, 31), "From a@b Thu Jan  1 00:00:00 1970\n"},
        {"leap day", "a@b", date(2024, 2, 29, 12), "From a@b Thu Feb 29 12:00:00 2024\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An absent date is passed as a null pointer. Otherwise the pointer leads into the table
        // row, which outlives the call.
        const pst_datetime *d = c.when ? &*c.when : nullptr;
        EXPECT_EQ(MboxWriter::fromLine(c.sender, d).toStdString(), c.line);
    }
}

// A line gets one more ">" when it is "From " after zero or more ">", so ">From there" becomes
// ">>From there". "From" without a blank after it, "Fromage" and an indented " From x" stay as
// they are.
TEST(MboxWriter, EntryQuotesSeparatorLinesEndsLinesWithLfAndAddsAnEmptyLine)
{
    // Must stay equal to the separator that entry() passes, or every case fails.
    const std::string head = "From x Thu Jan  1 00:00:00 1970\n";
    struct Case {
        const char *name;
        std::string text;
        std::string body; // what follows the separator line
    } cases[] = {
        {"CR LF lines", "Subject: a\r\n\r\nbody\r\n", "Subject: a\n\nbody\n\n"},
        {"LF lines", "Subject: a\n\nbody\n", "Subject: a\n\nbody\n\n"},
        {"no line end at the end", "Subject: a\r\n\r\nlast", "Subject: a\n\nlast\n\n"},
        {"From lines get one more >",
         "S: a\r\n\r\nFrom here\r\n>From there\r\n>>From far\r\nFrom\r\nFromage\r\n From x\r\n",
         "S: a\n\n>From here\n>>From there\n>>>From far\nFrom\nFromage\n From x\n\n"},
        {"a From line as the first line", "From x\r\n", ">From x\n\n"},
        {"a lone CR stays", "a\rb\r\n", "a\rb\n\n"},
        {"many From lines",
         std::string(10000, 'x') + "\n" +
             [] {
                 std::string s;
                 for (int i = 0; i < 5000; ++i)
                     s += "From " + std::to_string(i) + "\n";
                 return s;
             }(),
         std::string(10000, 'x') + "\n" +
             [] {
                 // Counts exactly as the input loop does: each of the 5000 lines grows by one
                 // byte, "From 7" to ">From 7".
                 std::string s;
                 for (int i = 0; i < 5000; ++i)
                     s += ">From " + std::to_string(i) + "\n";
                 return s;
             }() +
             "\n"},
        {"an empty text", "", "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entry(c.text), head + c.body);
    }
}

// The text lacks a final line end, so its "x" gets one LF to close the line and another for the
// empty line.
TEST(MboxWriter, EntriesAppendToWhatIsThere)
{
    QByteArray out("earlier\n");
    const std::string text = "S: b\r\n\r\nx";
    MboxWriter::appendEntry(out, QByteArray("From a@b Thu Jan  1 00:00:00 1970\n"), text.data(), text.size());
    EXPECT_EQ(out.toStdString(), "earlier\nFrom a@b Thu Jan  1 00:00:00 1970\nS: b\n\nx\n\n");
}
