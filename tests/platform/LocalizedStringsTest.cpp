// Tests of platform::localizedString, the .strings reader and format().
#include "LocalizedStrings.h"

#include "Log.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::format;
using platform::localizedString;

namespace
{

// A failed lookup returns the key itself, whether the key or the whole table is missing. Tables
// are not searched in turn: "loaded" is in Status, but asking Localizable for it gives only the
// key back.
TEST(LocalizedStringsTest, CompiledInTables_GiveTheirTextsAndMissingKeysGiveTheKey)
{
    struct Case {
        const char *key;
        const char *table;
        const char *expected;
    } cases[] = {
        {"Restart %@?", "", "Restart %@?"},
        {"Restart needed", "Localizable", "%@ needs to be restarted"},
        {"creating... %i%%", "Status", "creating... %i%%"},
        {"loaded", "Status", "loaded"},
        {"no such key", "", "no such key"},
        {"no such key", "Status", "no such key"},
        {"loaded", "Localizable", "loaded"},         // a key of another table
        {"Restart %@", "NoSuchTable", "Restart %@"}, // a table that does not exist
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.table);
        EXPECT_EQ(localizedString(QString::fromUtf8(c.key), QString::fromUtf8(c.table)),
                  QString::fromUtf8(c.expected));
    }
    // A missing key would come back unchanged, so a different text proves that this one was found.
    EXPECT_NE(localizedString("For this changes to take effect, %@ needs to be restarted."),
              "For this changes to take effect, %@ needs to be restarted.");
}

TEST(LocalizedStringsTest, Parser_ReadsEscapesAndComments_AndStopsAtDamage)
{
    bool ok = false;
    const auto entries = platform::parseStringsTable(
        "\xef\xbb\xbf/* head */\n\"a\" = \"1\";\n// line comment\n"
        "\"quote \\\"x\\\"\"=\"back\\\\slash\\nnew\\tline\";  \"\\U00e9t\\u00e9\" = \"summer\";",
        &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], qMakePair(QString("a"), QString("1")));
    EXPECT_EQ(entries[1], qMakePair(QString("quote \"x\""), QString("back\\slash\nnew\tline")));
    EXPECT_EQ(entries[2].first, QString::fromUtf8("\xc3\xa9t\xc3\xa9"));

    // Entries completed before the damage are kept, and the broken one is dropped: in the first
    // case "a" has its semicolon and counts, "b" does not, so one entry remains.
    struct Bad {
        const char *text;
        int entriesBefore;
    } bad[] = {
        {"\"a\" = \"1\"; \"b\" = \"2\"", 1}, // missing semicolon
        {"\"a\" = \"1;", 0},                 // no closing quote
        {"\"a\" \"1\";", 0},                 // no equals sign
        {"a = \"1\";", 0},                   // key not quoted
        {"\"a\" = \"\\U12\";", 0},           // short \U escape
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        // Starts as true so that the check below passes only if the parser clears it.
        bool good = true;
        EXPECT_EQ(platform::parseStringsTable(QString::fromUtf8(b.text), &good).size(), b.entriesBefore);
        EXPECT_FALSE(good);
    }
}

TEST(LocalizedStringsTest, TablesFromAFolder_ReplaceTheCompiledInOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("Calendar.strings"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the "f" of "ftlich" would become part of \xa4. The second entry breaks off after its
    // equals sign, so the table loads with "Business" only.
    f.write("\"Business\" = \"Gesch\xc3\xa4"
            "ftlich\";\n\"Broken\" = ");
    f.close();
    QStringList logged;
    // Has to be in place before the first lookup in Calendar, since the damage is logged while
    // that table loads. Later lookups in it log nothing more, hence one message for two lookups.
    platform::Log::setSinkForTesting(
        [&](platform::Log::Level, const QString &, const QString &m) { logged << m; });
    platform::setStringsDirectoryForTesting(dir.path());
    EXPECT_EQ(localizedString("Business", "Calendar"), QString::fromUtf8("Gesch\xc3\xa4"
                                                                         "ftlich"));
    EXPECT_EQ(localizedString("Broken", "Calendar"), "Broken");
    EXPECT_EQ(logged.size(), 1); // the damaged end is reported once, when the table loads
    EXPECT_EQ(localizedString("Restart %@?"), "Restart %@?"); // no Localizable.strings there
    // Both settings outlive this test, so they are undone here; the sink also refers to the local
    // list of messages. The last lookup shows that the compiled-in texts are back.
    platform::setStringsDirectoryForTesting(QString());
    platform::Log::setSinkForTesting({});
    EXPECT_EQ(localizedString("Restart needed"), "%@ needs to be restarted");
}

TEST(LocalizedStringsTest, Format_FillsPlaceholders)
{
    // Some results need a second look: %.0f rounds 49.6 to 50, %08i pads 1234 with zeros to eight
    // digits, and 1 shifted left by 40 is 1099511627776, which needs a 64-bit argument. Positions
    // such as %2$@ count from 1, so the second argument comes out first. %c takes a number as a
    // character code, 65 giving "A", and of a text only its first letter, "Bee" giving "B".
    struct Case {
        const char *format;
        QVariantList args;
        const char *expected;
    } cases[] = {
        {"Restart %@?", {"PST Strell"}, "Restart PST Strell?"},
        {"creating... %i%%", {42}, "creating... 42%"},
        {"%i-%@", {7, "Jan"}, "7-Jan"},
        {"%08i.%@", {1234, "sk"}, "00001234.sk"},
        {"%.1f KB|%.0f %% completed", {1.5, 49.6}, "1.5 KB|50 % completed"},
        {"%ld %lld %lu %qi", {-1, qint64(1) << 40, 7u, 3}, "-1 1099511627776 7 3"},
        {"0x%02x 0x%02X", {10, 255}, "0x0a 0xFF"},
        {"[%5s|%-4d|%+d]", {"ab", 7, 3}, "[   ab|7   |+3]"},
        {"%2$@ %1$@", {"world", "hello"}, "hello world"},
        {"%@ and %@", {"one"}, "one and %@"}, // no argument: copied
        {"100%", {}, "100%"},
        {"%y %", {1}, "%y %"}, // not understood: copied
        {"%c%c", {65, "Bee"}, "AB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(format(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected));
    }
}

} // namespace
