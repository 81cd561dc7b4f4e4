// Tests of the small text helpers: plain text as HTML, list phrases, byte sizes, the string and
// list operations, and the font-size and margin operations of text views.
#include "AttributedString.h"
#include "HelperClass.h"
#include "StringLists.h"
#include "FontMetrics.h"
#include "ByteCounts.h"
#include "StringHelpers.h"
#include "TextViewLayout.h"

#include "pst_data.h"

#include <QAction>
#include <QKeySequence>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace
{

// Each row goes through both entry points, as a string and as a pst_data block, and the whole
// output is compared, so a changed style in the opening span fails here too. A "\r\n" pair gives
// one break, while "\n\n" gives two.
TEST(HelperClassText, PlainToHTML_EscapesAndBreaksEveryLineEnd)
{
    const QString open = QStringLiteral("<span style=\"font-family: courier; font-size: 12px;\">");
    struct Case {
        const char *in;
        const char *body;
    } cases[] = {
        {"a\r\nb\rc", "a<br>b<br>c"},
        {"a\n\nb", "a<br><br>b"},
        {"<script>x</script> & \"'", "&lt;script&gt;x&lt;/script&gt; &amp; &quot;&#39;"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        const QString expected = open + QString::fromUtf8(c.body) + QStringLiteral("</span>");
        EXPECT_EQ(HelperClass::plainToHTMLFromString(QString::fromUtf8(c.in)), expected);
        // pst_data holds only a pointer, so this array has to stay alive and unchanged until the
        // conversion below has run. Its size leaves out the closing NUL of the literal.
        QByteArray bytes(c.in);
        pst_data data{};
        data.bytes = reinterpret_cast<uint8_t *>(bytes.data());
        data.length = uint32_t(bytes.size());
        // The last row shows where the two entry points differ: an empty string still gives the
        // span with nothing in it, whereas a block of length 0 gives an empty result without a
        // span.
        EXPECT_EQ(HelperClass::plainToHTMLFrom_pst_data(&data), bytes.isEmpty() ? QString() : expected);
    }
    // Qt's own HTML reader keeps the line breaks too.
    EXPECT_EQ(
        AttributedString::fromHtml(HelperClass::plainToHTMLFromString(QStringLiteral("a\r\nb\nc")).toUtf8())
            .plainText(),
        QStringLiteral("a\nb\nc"));
    // A null QString gives an empty result, unlike the non-null empty string in the table, which
    // gets its span. Code that tests isEmpty() instead of isNull() would break one of the two.
    EXPECT_EQ(HelperClass::plainToHTMLFromString(QString()), QString());
    EXPECT_EQ(HelperClass::plainToHTMLFrom_pst_data(nullptr), QString());
}

// The text is the day without a leading zero, a hyphen and the short English month name. Months
// outside 1 to 12, tried here with 0 and 13, give an empty string, as does a null date.
TEST(HelperClassText, HtmlForDate_StartsWithJan)
{
    // Zeroed first, so that just the day and month set below are filled in; the result shows no
    // year.
    pst_datetime d{};
    d.day = 7;
    for (const auto &[month, text] :
         {std::pair{1, "7-Jan"}, {3, "7-Mar"}, {12, "7-Dec"}, {0, ""}, {13, ""}}) {
        d.month = uint8_t(month);
        EXPECT_EQ(HelperClass::htmlForDate(&d), QString::fromUtf8(text)) << month;
    }
    EXPECT_EQ(HelperClass::htmlForDate(nullptr), QString());
}

// The items are joined with ", " except before the last one, where op picks the joiner: 0 keeps
// the comma, 1 gives " or ", and the other values tried, 2 and -5, give " and ". With a single
// item no joiner appears. A bare file URL shows as its file name, but a map with a "url" entry
// shows the full path, and a number shows as its digits.
TEST(HelperClassText, StringFromArray_Phrases)
{
    const QVariantList three = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    struct Case {
        QVariantList array;
        int64_t op;
        const char *text;
    } cases[] = {
        {{}, 1, ""},
        {three, 0, "A, B, C"},
        {three, 1, "A, B or C"},
        {three, 2, "A, B and C"},
        {three, -5, "A, B and C"},
        {{QStringLiteral("A"), QStringLiteral("B")}, 2, "A and B"},
        {{QUrl::fromLocalFile(QStringLiteral("/tmp/x/report.pdf"))}, 1, "report.pdf"},
        {{QVariantMap{{QStringLiteral("url"), QUrl::fromLocalFile(QStringLiteral("/a/b.txt"))}}, 42},
         1,
         "/a/b.txt or 42"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HelperClass::stringFromArray(c.array, c.op), QString::fromUtf8(c.text));
    }
}

// The last argument of array() turns case sensitivity on: "alpha" finds "Alpha" only when it is
// false. A null list or a null search string counts as not found.
TEST(HelperClassText, ArrayContainsAndRemoveChar)
{
    const QStringList list = {QStringLiteral("Alpha"), QStringLiteral("beta")};
    EXPECT_TRUE(HelperClass::array(&list, QStringLiteral("alpha"), false));
    EXPECT_FALSE(HelperClass::array(&list, QStringLiteral("alpha"), true));
    EXPECT_TRUE(HelperClass::array(&list, QStringLiteral("beta"), true));
    EXPECT_FALSE(HelperClass::array(nullptr, QStringLiteral("beta"), true));
    EXPECT_FALSE(HelperClass::array(&list, QString(), false));

    // The removal works in place: the three NULs go, the kept bytes move up to "abc", and the
    // return value is the number kept, 3. The three places left over at the end are filled with
    // 0x01.
    char bytes[] = {'a', '\0', 'b', '\0', '\0', 'c'};
    EXPECT_EQ(HelperClass::removeCharFromCString(bytes, 6, '\0'), 3u);
    // The length is given on both sides so that the filled tail is compared along with the kept
    // bytes.
    EXPECT_EQ(QByteArray(bytes, 6), QByteArray("abc\x01\x01\x01", 6));
    char none[] = {'x', 'y'};
    EXPECT_EQ(HelperClass::removeCharFromCString(none, 2, '\0'), 2u);
    // With no buffer to work on, the length passed in comes back unchanged.
    EXPECT_EQ(HelperClass::removeCharFromCString(nullptr, 4, '\0'), 4u);
}

// The boolean of the prefix and suffix functions means case sensitive. When a prefix does not
// match, the removing function returns its text unchanged, as "FW: x" shows with a sensitive
// search for "fw: ".
TEST(StringCategories, Table)
{
    using namespace helpers;
    EXPECT_EQ(stringTruncatedAt(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    EXPECT_EQ(stringTruncatedAt(QStringLiteral("ab"), 3), QStringLiteral("ab"));
    EXPECT_EQ(stringWithHtmlEntitiesAdded(QStringLiteral("a<b&'\">")),
              QStringLiteral("a&lt;b&amp;&#39;&quot;&gt;"));
    EXPECT_TRUE(hasPrefix(QStringLiteral("Re: x"), QStringLiteral("re:"), false));
    EXPECT_FALSE(hasPrefix(QStringLiteral("Re: x"), QStringLiteral("re:"), true));
    EXPECT_TRUE(hasSuffix(QStringLiteral("a.EML"), QStringLiteral(".eml"), false));
    EXPECT_FALSE(hasSuffix(QStringLiteral("a.EML"), QStringLiteral(".eml"), true));
    EXPECT_EQ(stringByRemovingPrefix(QStringLiteral("FW: x"), QStringLiteral("fw: "), false),
              QStringLiteral("x"));
    EXPECT_EQ(stringByRemovingPrefix(QStringLiteral("FW: x"), QStringLiteral("fw: "), true),
              QStringLiteral("FW: x"));
    EXPECT_EQ(stringByRemovingSuffix(QStringLiteral("a.eml"), QStringLiteral(".EML"), false),
              QStringLiteral("a"));
    // Tabs and line ends count as spaces, and only the named end is trimmed: the trailing " \n"
    // stays here.
    EXPECT_EQ(stringWithNoLeadingSpaces(QStringLiteral(" \t\n a b \n")), QStringLiteral("a b \n"));
    EXPECT_EQ(stringWithNoTrailingSpaces(QStringLiteral(" a b \t\n")), QStringLiteral(" a b"));
    // The no-break space U+00A0 and the em space U+2003 are stripped as well, so a test for ASCII
    // blanks alone would not do.
    EXPECT_EQ(stringWithNoLeadingAndTrailingSpaces(QStringLiteral("\u00a0 a \u2003")), QStringLiteral("a"));
    EXPECT_EQ(stringWithUTF8StringEvenIfNull(nullptr), QStringLiteral(""));
    EXPECT_EQ(stringWithUTF8StringEvenIfNull("gr\xc3\xbc\xc3\x9f"), QString::fromUtf8("grüß"));
    EXPECT_TRUE(stringContainsString(QStringLiteral("Hello World"), QStringLiteral("o w")));
    EXPECT_EQ(capitalizedStringFirstChar(QStringLiteral("élan vital")), QStringLiteral("Élan vital"));
    EXPECT_EQ(capitalizedStringFirstChar(QString()), QString());
    // Line ends are removed with nothing put in their place, so the words run together; the next
    // function puts a space there instead.
    EXPECT_EQ(stringCompressed(QStringLiteral("one\r\ntwo\nthree\rfour\u2028five")),
              QStringLiteral("onetwothreefourfive"));
    // Each line end or tab becomes one space, and "\r\n" counts as one. The line end at the very
    // end is replaced too, not trimmed.
    EXPECT_EQ(
        stringOnOneLine(QStringLiteral("one\r\ntwo\nthree\rfour\u2028five\u2029six\u0085seven\tend\r\n")),
        QStringLiteral("one two three four five six seven end "));
    // Runs are not merged: "\r\r\n" is a lone "\r" followed by a pair, hence two spaces.
    EXPECT_EQ(stringOnOneLine(QStringLiteral("a\n\nb\r\r\nc")), QStringLiteral("a  b  c"));
    // Commas, semicolons and backslashes get a backslash in front, and "\r\n" becomes a backslash
    // and the letter n. The lone "\r" at the end vanishes. Backslashes added by the escaping must
    // not be doubled again.
    EXPECT_EQ(stringEscapedForVCard(QStringLiteral("Smith, John; note\r\nwith \\ and \r")),
              QStringLiteral("Smith\\, John\\; note\\nwith \\\\ and "));

    // The empty string and the number are skipped together with their separators, so no ", " is
    // left dangling.
    EXPECT_EQ(joinStringsWithSeparator(QVariantList{QString(""), QStringLiteral("b"), 3, QStringLiteral("c")},
                                       QStringLiteral(", ")),
              QStringLiteral("b, c"));
    EXPECT_EQ(
        joinStringsWithSeparator(QStringList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("-")),
        QStringLiteral("a-b"));

    // The unit changes at 1024 and at 1048576, before rounding: 1048575 / 1024 is 1023.999, which
    // prints as 1024.0 KB and not as 1.0 MB. The value 5e9 still prints in MB: 5e9 / 1048576 =
    // 4768.37, rounded to 4768.4.
    struct Size {
        double bytes;
        const char *text;
    } sizes[] = {{0, "0 bytes"},         {1023, "1023 bytes"}, {1024, "1.0 KB"},  {1536, "1.5 KB"},
                 {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},  {5e9, "4768.4 MB"}};
    for (const Size &s : sizes)
        EXPECT_EQ(numberAsByteSize(s.bytes), QString::fromUtf8(s.text)) << s.bytes;
}

// A name from a file or a path as the title of a menu item (the attachments menu, an address's
// menu, the outline's file menu, Open Recent) shows as it stands: none of its "&" is a mnemonic.
TEST(StringCategories, MenuTitleShowsTheTextAsItStands)
{
    const QString cases[] = {
        "R&D plan.pdf", "&&&", "trailing&", "<b>Report.pdf</b>", "/home/me/Tom & Jerry/x.pst", "plain"};
    for (const QString &text : cases) {
        SCOPED_TRACE(text.toStdString());
        const QString title = helpers::stringAsMenuTitle(text);
        EXPECT_TRUE(QKeySequence::mnemonic(title).isEmpty());
        // An action with no icon text of its own derives it from its text by stripping the
        // mnemonic marks, so getting the input back proves that each "&" was escaped. "&&&" and
        // "trailing&" cover a run and an "&" with nothing after it.
        EXPECT_EQ(QAction(title).iconText(), text);
    }
}

TEST(TextViewCategories, FontSizesAndMargins)
{
    QTextEdit view;
    // The default size is fixed at 12 before the HTML is loaded, because text without a size of
    // its own is counted from it.
    QFont base = view.document()->defaultFont();
    base.setPointSizeF(12);
    view.document()->setDefaultFont(base);
    view.setHtml(QStringLiteral("<p>plain <span style=\"font-size:20pt\">big</span></p><p>second</p>"));
    // Lists the point size of each text fragment in document order. A fragment that carries no
    // size property reports 12, the document default set above.
    const auto sizes = [&] {
        QList<double> out;
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                out << (f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : 12.0);
            }
        return out;
    };
    ASSERT_EQ(sizes(), (QList<double>{12, 20, 12}));
    helpers::incrementFontSize(&view);
    EXPECT_EQ(sizes(), (QList<double>{13, 21, 13}));
    // Sizes stop at 1: 13 - 15 would be -2 and becomes 1, while 21 - 15 gives 6. Undo must
    // therefore restore the old sizes; adding 15 back would give 16.
    helpers::changeFontSize(&view, -15);
    EXPECT_EQ(sizes(), (QList<double>{1, 6, 1}));
    view.document()->undo();
    EXPECT_EQ(sizes(), (QList<double>{13, 21, 13})); // one step undoes the whole change

    // Despite the name, the right margin ends up at 10; only the left margin and the first-line
    // indent become 0.
    helpers::setNoMargins(&view);
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
        EXPECT_EQ(b.blockFormat().leftMargin(), 0);
        EXPECT_EQ(b.blockFormat().textIndent(), 0);
        EXPECT_EQ(b.blockFormat().rightMargin(), 10);
    }
    helpers::setFullViewLineBreakMode(&view, QTextOption::WrapAnywhere);
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAnywhere);

    // Heights depend on the fonts installed, so the test compares two sizes with each other and
    // expects no exact number.
    QFont small, large;
    small.setPointSize(9);
    large.setPointSize(30);
    EXPECT_GT(helpers::heightInAttributedString(small), 0);
    EXPECT_GT(helpers::heightInAttributedString(large), helpers::heightInAttributedString(small));
}

} // namespace
