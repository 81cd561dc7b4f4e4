// Tests of platform::UserDefaults: the property-list file, typed reads, atomic saves, threads.
#include "UserDefaults.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QPoint>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using platform::UserDefaults;

namespace
{

// A file that cannot be opened reads as an empty array, the same as an empty file. Comparing with
// non-empty expected bytes therefore also proves that the file exists; where absence matters, the
// tests ask QFile::exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function returning void and leaves only this helper, so after a failed open
// the calling test still runs on. The QFile closes at the end of the scope, which flushes the
// bytes before a store opens the same path.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own empty
// folder and an empty list of log lines.
class UserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The sink captures this, so it must not outlive the fixture. Only the message text is
        // kept, because the tests count lines and do not look at the level.
        platform::Log::setSinkForTesting([this](platform::Log::Level, const QString &,
                                                const QString &message) { m_logLines.append(message); });
    }
    // Runs before the fixture is destroyed, so the lambda holding this is gone before m_logLines
    // is.
    void TearDown() override { platform::Log::setSinkForTesting({}); }
    // Builds a name inside the temporary folder and creates nothing; tests rely on the file being
    // absent until something is saved or written there.
    QString path(const QString &name = QStringLiteral("defaults.plist")) const
    {
        return m_dir.filePath(name);
    }

    // Removes the folder with its content when the fixture is destroyed, including the damaged
    // copies and nested folders the tests leave behind.
    QTemporaryDir m_dir;
    QStringList m_logLines;
};

TEST_F(UserDefaultsTest, EveryKind_SurvivesSaveAndReload)
{
    // A leap day with whole seconds. The date form in the file ends at seconds, as in
    // 2023-05-06T07:08:09Z, so milliseconds here could not be expected to come back.
    const QDateTime when = QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::UTC);
    // The length is given because the data starts with a zero byte; taken as a C string it would
    // be empty. The last three bytes are XML markup characters.
    const QByteArray blob("\x00\x01\xfe\xff<&>", 7);
    // Puts an array, a date and an empty dictionary inside a dictionary, so that reading and
    // writing have to recurse and an empty container must not vanish.
    QVariantMap nested{{"inner", QVariantList{qint64(1), QStringLiteral("two"), true}},
                       {"when", when},
                       {"empty", QVariantMap()}};
    {
        UserDefaults d(path());
        d.setBool("flag", true);
        d.setBool("off", false);
        // The magnitude of this value, 9223372036854775808, is one more than the largest qint64,
        // so digits parsed as a positive number and then negated would overflow.
        d.setInteger("big", std::numeric_limits<qint64>::min());
        d.setDouble("pi", 3.141592653589793);
        // 250.5 is exact in binary, so the equality check after the reload does not depend on
        // rounding. The value of pi does need its 16 digits written out in full.
        d.setFloat("width", 250.5f);
        d.setString("text", QStringLiteral("a < b & \"c\" \u00e9\u4e2d"));
        // An empty text must be stored as a value of its own and not be mistaken for a missing
        // key; emptyBlob checks the same for data.
        d.setString("emptyText", QString(""));
        d.setData("blob", blob);
        d.setData("emptyBlob", QByteArray(""));
        d.setDate("when", when);
        EXPECT_TRUE(d.setObject("list", QStringList{"x", "y"}));
        EXPECT_TRUE(d.setObject("dict", nested));
        // Saved explicitly inside the scope, so the result can be checked and the store is gone
        // before the file is read.
        EXPECT_TRUE(d.synchronize());
    }
    const QByteArray xml = readFile(path());
    EXPECT_TRUE(xml.contains("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
    EXPECT_TRUE(xml.contains("<key>flag</key>"));
    // A second object on the same path can know the values only from the file, which makes the
    // checks below a real round trip.
    UserDefaults r(path());
    EXPECT_TRUE(r.boolForKey("flag"));
    // The default is the opposite of the stored value, so false proves that the key was found. The
    // "absent" defaults below serve the same purpose.
    EXPECT_FALSE(r.boolForKey("off", true));
    EXPECT_EQ(r.integerForKey("big"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(r.doubleForKey("pi"), 3.141592653589793);
    EXPECT_EQ(r.floatForKey("width"), 250.5f);
    EXPECT_EQ(r.stringForKey("text"), QStringLiteral("a < b & \"c\" \u00e9\u4e2d"));
    EXPECT_TRUE(r.contains("emptyText"));
    EXPECT_EQ(r.stringForKey("emptyText", "absent"), QString(""));
    EXPECT_EQ(r.dataForKey("blob"), blob);
    EXPECT_TRUE(r.contains("emptyBlob"));
    EXPECT_EQ(r.dataForKey("emptyBlob", "absent"), QByteArray());
    EXPECT_EQ(r.dateForKey("when"), when);
    EXPECT_EQ(r.stringArrayForKey("list"), (QStringList{"x", "y"}));
    EXPECT_EQ(r.dictionaryForKey("dict"), nested);
    // Ten typed setters and two setObject calls give twelve keys; a lost or additional entry shows
    // here.
    EXPECT_EQ(r.dictionaryRepresentation().size(), 12);
}

// A getter that meets a value of another kind hands back the caller's default, just as for a
// missing key. Each row of the table names a key, a getter and whether the default is expected.
TEST_F(UserDefaultsTest, ValueOfWrongKind_ReadsAsAbsent)
{
    UserDefaults d(path());
    // Looks like a number on purpose: a getter that converted text would give 12 and not the
    // default.
    d.setString("str", "12");
    d.setInteger("int", 7);
    d.setBool("bool", true);
    d.setDouble("real", 2.75);
    // These bytes are also valid text, so reading them as a string fails because of the kind and
    // not because of the content.
    d.setData("data", "ab");
    d.setDate("date", QDateTime::currentDateTimeUtc());
    // One number among the strings makes stringArrayForKey give its default for the list as a
    // whole, while arrayForKey still returns it.
    d.setObject("mixed", QVariantList{QStringLiteral("a"), qint64(2)});
    d.setObject("dict", QVariantMap{{"k", 1}});

    struct Case {
        const char *key;
        const char *getter;
        bool absentExpected;
    } cases[] = {
        {"str", "bool", true},
        {"str", "integer", true},
        {"str", "double", true},
        {"int", "string", true},
        {"int", "data", true},
        {"int", "date", true},
        {"int", "array", true},
        {"int", "dictionary", true},
        {"data", "string", true},
        {"date", "string", true},
        {"dict", "array", true},
        {"mixed", "stringArray", true},
        {"mixed", "dictionary", true},
        {"missing", "integer", true},
        {"missing", "string", true},
        // The number kinds read as each other.
        {"bool", "integer", false},
        {"real", "integer", false},
        {"int", "bool", false},
        {"int", "double", false},
        {"mixed", "array", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " as " + c.getter);
        const QString key = QString::fromLatin1(c.key);
        const QString g = QString::fromLatin1(c.getter);
        // A getter name that no branch below matches leaves this false, so a new getter in the
        // table needs its own branch.
        bool absent = false;
        // No single default can reveal an absent bool, so it is asked twice with opposite
        // defaults. Only an absent value echoes both; the integer 7 reads as true each time and
        // counts as present.
        if (g == "bool")
            absent = d.boolForKey(key, false) == false && d.boolForKey(key, true) == true;
        else if (g == "integer")
            absent = d.integerForKey(key, -99) == -99;
        else if (g == "double")
            absent = d.doubleForKey(key, -99.5) == -99.5;
        else if (g == "string")
            absent = d.stringForKey(key, "ABSENT") == "ABSENT";
        else if (g == "data")
            absent = d.dataForKey(key, "ABSENT") == "ABSENT";
        else if (g == "date")
            absent = !d.dateForKey(key).isValid();
        else if (g == "array")
            absent = d.arrayForKey(key, QVariantList{"ABSENT"}) == QVariantList{"ABSENT"};
        else if (g == "stringArray")
            absent = d.stringArrayForKey(key, QStringList{"ABSENT"}) == QStringList{"ABSENT"};
        else if (g == "dictionary")
            absent = d.dictionaryForKey(key, QVariantMap{{"ABSENT", 1}}).contains("ABSENT");
        EXPECT_EQ(absent, c.absentExpected);
    }
    // 2.75 becomes 2: the fraction is cut off, where rounding would give 3.
    EXPECT_EQ(d.integerForKey("real"), 2);
    EXPECT_EQ(d.integerForKey("bool"), 1);
    EXPECT_TRUE(d.boolForKey("real"));
}

TEST_F(UserDefaultsTest, HandWrittenPropertyList_IsRead)
{
    // The layout macOS writes: DOCTYPE, tab indentation, base64 broken over lines.
    writeFile(path(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<dict>\n"
                      "\t<key>PSTK Pst Items</key>\n\t<array>\n\t\t<dict>\n"
                      "\t\t\t<key>path</key>\n\t\t\t<string>/home/a/x.pst</string>\n"
                      "\t\t\t<key>UUID</key>\n\t\t\t<data>\n\t\t\tAAECAwQFBgcICQoLDA0ODw==\n\t\t\t</data>\n"
                      "\t\t</dict>\n\t</array>\n"
                      "\t<key>PSTK General HTML Timeout</key>\n\t<real>1.5</real>\n"
                      "\t<key>Exit Gracefully</key>\n\t<true/>\n"
                      "\t<key>PSTK Update Check Last</key>\n\t<date>2023-05-06T07:08:09Z</date>\n"
                      "\t<key>TooBig</key>\n\t<integer>99999999999999999999</integer>\n"
                      "</dict>\n</plist>\n");
    UserDefaults d(path());
    // The oversized integer is dropped without a log line, unlike a damaged file, which logs
    // exactly one.
    EXPECT_TRUE(m_logLines.isEmpty());
    const QVariantList items = d.arrayForKey("PSTK Pst Items");
    // Stops the test before items[0] is touched if the array did not come through.
    ASSERT_EQ(items.size(), 1);
    const QVariantMap item = items[0].toMap();
    EXPECT_EQ(item.value("path").toString(), "/home/a/x.pst");
    // The base64 text stands between line breaks and tabs, which must be skipped; it decodes to
    // the sixteen bytes 00 to 0f.
    EXPECT_EQ(item.value("UUID").toByteArray(), QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(d.doubleForKey("PSTK General HTML Timeout"), 1.5);
    EXPECT_TRUE(d.boolForKey("Exit Gracefully"));
    EXPECT_EQ(d.dateForKey("PSTK Update Check Last"), QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC));
    EXPECT_FALSE(d.contains("TooBig")); // no 64-bit value: absent, not wrapped
}

// A file that cannot be read gives an empty store, but is not lost: it is moved aside, beside it,
// under a name of its own ("<name>.<yyyyMMdd-HHmmss>.damaged", numbered when taken), before any
// save can replace it, and the notice for the user is answered once. An empty file holds nothing
// and is simply an empty store.
TEST_F(UserDefaultsTest, DamagedFile_IsKeptAsideAndTheNextSaveWritesAFreshOne)
{
    // The first row needs an explicit length because of its leading zero byte. The deep one makes
    // 1400 spaces and replaces each group of seven with the seven characters of <array>, giving
    // 200 nested arrays.
    struct Case {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"not XML", QByteArray("\x00\x01garbage", 9)},
        {"cut short", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><integer>1</inte"},
        {"root is an array", "<plist version=\"1.0\"><array><string>a</string></array></plist>"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"unknown element", "<plist><dict><key>a</key><colour>red</colour></dict></plist>"},
        {"nested too deeply", "<plist><dict><key>a</key>" +
                                  QByteArray(200 * 7, ' ').replace(QByteArray(7, ' '), "<array>") +
                                  "</dict></plist>"},
    };
    // Anchored at both ends, so nothing may stand around the name; the group with the number is
    // optional.
    const QRegularExpression keptName(
        QStringLiteral("\\Adefaults\\.plist\\.\\d{8}-\\d{6}(-\\d+)?\\.damaged\\z"));
    // Cases that run within the same second would share a time stamp, so the names are collected
    // to prove that each copy got its own.
    QStringList kept;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The loop shares one fixture; without this the count of one line would also include the
        // earlier cases.
        m_logLines.clear();
        writeFile(path(), c.bytes);
        // The constructor already reads the file and moves it aside: the checks below find the
        // copy before any setter or save is called.
        UserDefaults d(path());
        EXPECT_TRUE(d.dictionaryRepresentation().isEmpty());
        EXPECT_EQ(m_logLines.size(), 1);
        const QString copy = d.damagedFileCopy();
        EXPECT_FALSE(kept.contains(copy));
        kept.append(copy);
        EXPECT_EQ(QFileInfo(copy).path(), m_dir.path());
        EXPECT_TRUE(keptName.match(QFileInfo(copy).fileName()).hasMatch()) << copy.toStdString();
        EXPECT_EQ(readFile(copy), c.bytes);
        // The file is moved and not copied, so its old place is free until the save below.
        EXPECT_FALSE(QFile::exists(path()));
        // takeDamagedFileNotice answers once and then gives an empty string. The name itself is
        // still needed after that, so the test keeps it in copy.
        EXPECT_EQ(d.takeDamagedFileNotice(), copy);
        EXPECT_EQ(d.takeDamagedFileNotice(), QString()); // told once
        d.setInteger("fresh", 5);
        ASSERT_TRUE(d.synchronize());
        UserDefaults again(path());
        EXPECT_EQ(again.integerForKey("fresh"), 5);
        // The fresh file reads well, so a store opened later reports no damage, although the old
        // copy still lies beside it.
        EXPECT_EQ(again.damagedFileCopy(), QString());
        EXPECT_EQ(readFile(copy), c.bytes);
    }
    // One kept file per case: six in all, none overwritten by a later one. The cast gives both
    // sides the signed type of the list size.
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("*.damaged")}, QDir::Files).size(),
              qsizetype(std::size(cases)));

    m_logLines.clear();
    // Spaces and a line break count as empty too: no log line, no copy and no notice.
    writeFile(path(), "  \n");
    UserDefaults empty(path());
    EXPECT_TRUE(empty.dictionaryRepresentation().isEmpty());
    EXPECT_EQ(empty.damagedFileCopy(), QString());
    EXPECT_EQ(empty.takeDamagedFileNotice(), QString());
    EXPECT_TRUE(m_logLines.isEmpty());
}

TEST_F(UserDefaultsTest, Synchronize_WritesOnlyWhenChanged_AndKeepsChangesWhenItFails)
{
    {
        UserDefaults d(path());
        EXPECT_TRUE(d.synchronize());
        EXPECT_FALSE(QFile::exists(path())); // nothing to save, nothing written
        // Setting and removing the key leaves the store as empty as it began, yet it counts as
        // changed. The save therefore writes a file, and that file holds an empty dictionary.
        d.setInteger("a", 1);
        d.removeObjectForKey("a");
        EXPECT_TRUE(d.synchronize());
        EXPECT_TRUE(QFile::exists(path()));
        EXPECT_TRUE(UserDefaults(path()).dictionaryRepresentation().isEmpty());
    }

    // A folder where the file should be: the save fails, no temporary file is left, the change
    // stays in memory and is saved once the way is clear.
    const QString blocked = path("blocked.plist");
    ASSERT_TRUE(QDir().mkdir(blocked));
    UserDefaults d(blocked);
    d.setString("k", "v");
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(d.stringForKey("k"), "v");
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    // No setter runs between the failed save and this one, so success with the value in the file
    // proves that the change was still marked as unsaved.
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults(blocked).stringForKey("k"), "v");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2); // defaults.plist, blocked.plist

    // The folder of the file is made on demand.
    UserDefaults deep(m_dir.filePath("one/two/defaults.plist"));
    deep.setBool("b", true);
    EXPECT_TRUE(deep.synchronize());
    EXPECT_TRUE(UserDefaults(m_dir.filePath("one/two/defaults.plist")).boolForKey("b"));
}

TEST_F(UserDefaultsTest, SetObject_RefusesValuesWithoutPropertyListKind)
{
    UserDefaults d(path());
    d.setInteger("k", 3);
    // The key already holds 3, and each refused call must leave it so. A single bad element
    // refuses the complete list or dictionary.
    EXPECT_FALSE(d.setObject("k", QVariant::fromValue(QPoint(1, 2))));
    EXPECT_FALSE(d.setObject("k", std::nan("")));
    EXPECT_FALSE(d.setObject("k", QVariantList{1, QVariant::fromValue(QPoint(1, 2))}));
    EXPECT_FALSE(d.setObject("k", QVariantMap{{"d", QDateTime()}}));
    // 18446744073709551615 is above 9223372036854775807, the largest signed 64-bit value, so it is
    // refused and not stored as -1.
    EXPECT_FALSE(d.setObject("k", std::numeric_limits<quint64>::max()));
    EXPECT_EQ(d.integerForKey("k"), 3);
    EXPECT_TRUE(d.setObject("k", QVariant())); // an invalid value removes the key
    EXPECT_FALSE(d.contains("k"));
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndSaves_LoseNothing)
{
    UserDefaults d(path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&d, t] {
            for (int i = 0; i < 200; ++i) {
                // The thread number is part of the key, so no two threads write the same one. That
                // is why each thread can expect its own value straight after setting it.
                const QString key = QStringLiteral("t%1_%2").arg(t).arg(i);
                d.setInteger(key, i);
                EXPECT_EQ(d.integerForKey(key), i);
                // Saves at i = 0, 50, 100 and 150, so 32 saves run in among the 1600 writes.
                if (i % 50 == 0)
                    d.synchronize();
            }
        });
    }
    for (auto &th : threads)
        th.join();
    // A last save after the joins is needed: values set after i = 150 may not have reached the
    // file yet.
    ASSERT_TRUE(d.synchronize());
    UserDefaults r(path());
    EXPECT_EQ(r.dictionaryRepresentation().size(), 8 * 200);
    EXPECT_EQ(r.integerForKey("t7_199"), 199);
}

TEST_F(UserDefaultsTest, StandardStore_UsesTheFileNamedByTheEnvironment)
{
    const QString file = path("standard.plist");
    // Has to be set before the first call of standard(), so that the shared store opens the file
    // in the temporary folder.
    qputenv("PSTSTRELL_DEFAULTS", file.toLocal8Bit());
    EXPECT_EQ(UserDefaults::standardFilePath(), file);
    UserDefaults &s = UserDefaults::standard();
    // ASSERT and not EXPECT: on a mismatch the test ends before the setter and the save below can
    // run.
    ASSERT_EQ(s.filePath(), file); // never write the user's own settings
    s.setString("Install Number", "abc");
    EXPECT_TRUE(s.synchronize());
    EXPECT_EQ(UserDefaults(file).stringForKey("Install Number"), "abc");

    // standardFilePath looks at the environment on each call, so removing the variable brings back
    // the default path. The test compares only the end of it, as the start depends on the machine.
    qunsetenv("PSTSTRELL_DEFAULTS");
    EXPECT_TRUE(
        UserDefaults::standardFilePath().endsWith("/com.veltrane.pststrell/com.veltrane.pststrell.plist"));
}

} // namespace
