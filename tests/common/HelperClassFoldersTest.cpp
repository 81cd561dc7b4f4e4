// HelperClassFoldersTest.cpp: the application folders, temporary message folders, collision-free
// and safe file names, the path checks before deletion, and bookmarks of URLs.
#include "HelperClass.h"

#include "Alerts.h"
#include "Bookmark.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

namespace
{

// XDG_DATA_HOME points into a temporary folder for the whole test program.
class FoldersEnvironment : public ::testing::Environment
{
public:
    // GoogleTest calls this once, after main has started the run and before the first test, so the
    // variables are in place before a test asks for a folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Links in the temporary path are resolved first, so strings built from dataHome() still
        // match if a helper returns a canonical path. The final 1 overwrites a value inherited
        // from the shell.
        setenv("XDG_DATA_HOME", QFile::encodeName(QDir(m_dir.path()).canonicalPath()).constData(), 1);
        setenv("PSTSTRELL_DEFAULTS", QFile::encodeName(m_dir.filePath("defaults.plist")).constData(), 1);
    }

private:
    // Deletes the folder and its contents on destruction. GoogleTest owns the registered
    // environment and keeps it past the last test, so the paths stay valid for the whole run.
    QTemporaryDir m_dir;
};
// Registration has to happen before the tests are started, so it is done by the initializer of a
// namespace-scope variable. The pointer itself is not read again, hence maybe_unused.
[[maybe_unused]] ::testing::Environment *const gFoldersEnvironment =
    ::testing::AddGlobalTestEnvironment(new FoldersEnvironment);

// Reads the variable at each call and needs SetUp() to have run. Called from a static initializer
// it could see the user's real value or none.
QString dataHome()
{
    return QFile::decodeName(getenv("XDG_DATA_HOME"));
}

// Creates an empty file, or empties an existing one; the QFile destructor closes it. ASSERT_TRUE
// returns only from this helper: a failure is recorded, but the calling test continues.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(HelperClassFolders, Subfolders_CreatedOnDemandUnderDataFolder)
{
    const QString app = dataHome() + QStringLiteral("/com.veltrane.pststrell");
    EXPECT_EQ(HelperClass::appSupportDirectory().toLocalFile(), app);
    struct Case {
        QUrl (*fn)();
        const char *name;
    } cases[] = {
        {&HelperClass::indexDataDirectory, "IndexData"},
        {&HelperClass::exchangeMapsDirectory, "ExchangeMaps"},
        {&HelperClass::workDirectory, "Work"},
        {&HelperClass::tempAttachmentsFolder, "TmpAttachments"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl u = c.fn();
        EXPECT_EQ(u.toLocalFile(), app + u'/' + QString::fromLatin1(c.name));
        EXPECT_TRUE(QFileInfo(u.toLocalFile()).isDir());
        // The second call meets the folder that the first one made and has to return the same URL.
        EXPECT_EQ(c.fn(), u); // an existing folder is fine
    }
}

// Both functions number a taken name until one is free: report.pdf and report-1.pdf exist, so the
// answer is report-2.pdf. In this table they differ only for the name without an extension, where
// nonExistingFile keeps the point: "notes-1." against "notes-1".
TEST(HelperClassFolders, UniqueNames_SkipTakenNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString p = dir.path();
    for (const char *n : {"report.pdf", "report-1.pdf", "notes", "card.vcf", "x-1"})
        touch(p + u'/' + QString::fromLatin1(n));
    // The target does not exist, and QFile::exists() follows links, so a plain existence test
    // would call dangling.txt free.
    ASSERT_TRUE(QFile::link(p + QStringLiteral("/nowhere"), p + QStringLiteral("/dangling.txt")));

    struct Case {
        const char *name;
        const char *unique;      // uniqueIndexNameBasedOn
        const char *nonExisting; // nonExistingFile
    } cases[] = {
        {"report.pdf", "report-2.pdf", "report-2.pdf"},
        {"notes", "notes-1", "notes-1."},
        {"card.vcf", "card-1.vcf", "card-1.vcf"},
        {"fresh.txt", "fresh.txt", "fresh.txt"},
        {"dangling.txt", "dangling-1.txt", "dangling-1.txt"}, // a dangling link still takes the name
        {"a/b.txt", "a_b.txt", "a_b.txt"},
        {"..", "_", "_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This function returns the full URL in the folder, while nonExistingFile below returns
        // the bare name, so the expected values are built differently.
        EXPECT_EQ(HelperClass::uniqueIndexNameBasedOn(QString::fromUtf8(c.name), QUrl::fromLocalFile(p))
                      .toLocalFile(),
                  p + u'/' + QString::fromUtf8(c.unique));
        EXPECT_EQ(HelperClass::nonExistingFile(QString::fromUtf8(c.name), p),
                  QString::fromUtf8(c.nonExisting));
    }
    // A null name, a URL that is not a local file and a null folder each give an empty or null
    // result instead of a made-up name.
    EXPECT_TRUE(HelperClass::uniqueIndexNameBasedOn(QString(), QUrl::fromLocalFile(p)).isEmpty());
    EXPECT_TRUE(HelperClass::nonExistingFile(QString(), p).isNull());
    EXPECT_TRUE(HelperClass::uniqueIndexNameBasedOn(QStringLiteral("a"), QUrl(QStringLiteral("https://x/y")))
                    .isEmpty());
    EXPECT_TRUE(HelperClass::nonExistingFile(QStringLiteral("a"), QString()).isNull());

    // A taken name at the length limit: the stem gives way to the number.
    const QString longName = QString(251, u'a') + QStringLiteral(".pdf");
    // The name is 251 + 4 = 255 bytes long, so "-1" does not fit behind it. Two letters are
    // dropped from the stem: 249 + 2 + 4 = 255, and the extension survives.
    touch(p + u'/' + longName);
    const QString next = HelperClass::uniqueIndexNameBasedOn(longName, QUrl::fromLocalFile(p)).fileName();
    EXPECT_EQ(next, QString(249, u'a') + QStringLiteral("-1.pdf"));
    EXPECT_EQ(next.toUtf8().size(), 255);
}

// Separators and control characters each become one underscore, so "../../etc/passwd" turns into
// the single name ".._.._etc_passwd". Names that would be empty or mean a folder, "." and "..",
// become "_". A null string is kept apart from an empty one and stays null.
TEST(HelperClassFolders, SaneFilename_AlwaysOnePathComponent)
{
    struct Case {
        // A QString rather than a C string, because one case contains a NUL character, which would
        // end a C string early.
        QString given;
        QString expected;
    } cases[] = {
        {QStringLiteral("a/b~c*d?e"), QStringLiteral("a_b_c_d_e")},
        {QStringLiteral("plain name.txt"), QStringLiteral("plain name.txt")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".."), QStringLiteral("_")},
        {QStringLiteral(""), QStringLiteral("_")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral(".._.._etc_passwd")},
        {QString::fromUtf16(u"tab\there\nnl\x7f"), QStringLiteral("tab_here_nl_")},
        {QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("_x")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(HelperClass::saneFilename(c.given), c.expected);
    }
    EXPECT_TRUE(HelperClass::saneFilename(QString()).isNull());

    // Capped at 255 bytes without splitting a character: 100 x "é" (2 bytes) + 30 x "😀" (4 bytes).
    const QString wide = QString(100, QChar(0xe9)) + QString::fromUtf8("😀").repeated(30);
    const QString capped = HelperClass::saneFilename(wide);
    // The accented letters take 200 bytes and leave 55. Thirteen emoji use 52 of them, 252 in
    // total; a fourteenth would reach 256.
    EXPECT_LE(capped.toUtf8().size(), 255);
    EXPECT_EQ(capped, QString(100, QChar(0xe9)) + QString::fromUtf8("😀").repeated(13));
    // An emoji is two QChars. A cut between them would leave half a pair, which does not survive
    // the conversion to UTF-8 and back.
    EXPECT_EQ(QString::fromUtf8(capped.toUtf8()), capped); // still valid UTF-8
}

TEST(HelperClassFolders, SaveData_ExclusiveNeverExecutableInsideFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither "out" nor "sub" exists yet, so the first save also has to create the folders.
    const QString folder = dir.path() + QStringLiteral("/out/sub");
    ASSERT_TRUE(HelperClass::saveData("one", folder, QStringLiteral("att"), QStringLiteral("bin")));
    QString saved;
    // The name att.bin is taken by the first save. The last argument receives the path really
    // used, which the caller could not derive from the name it asked for.
    ASSERT_TRUE(HelperClass::saveData("two", folder, QStringLiteral("att"), QStringLiteral("bin"), &saved));
    EXPECT_EQ(saved, folder + QStringLiteral("/att-1.bin"));
    ASSERT_TRUE(HelperClass::saveData("three", folder, QStringLiteral("../../escape"), QString()));
    // QDir::Hidden is needed to list the name with the leading point. In the sorted list
    // "att-1.bin" precedes "att.bin" because '-' sorts before '.'. The list also shows that no
    // extra file was left in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList(
                  {QStringLiteral(".._.._escape"), QStringLiteral("att-1.bin"), QStringLiteral("att.bin")}));
    QFile f(folder + QStringLiteral("/att-1.bin"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("two"));
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(folder + QStringLiteral("/att.bin")).constData(), &st), 0);
    // The mask covers the execute bits of owner, group and others.
    EXPECT_EQ(st.st_mode & 0111, 0u);

    // A symbolic link planted under the chosen name is never written through.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/victim"), folder + QStringLiteral("/x.txt")));
    ASSERT_TRUE(HelperClass::saveData("data", folder, QStringLiteral("x"), QStringLiteral("txt")));
    // Opening x.txt in the ordinary way would follow the link and create "victim" outside the
    // folder. The link has to count as a taken name instead, which moves the data to x-1.txt.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/victim")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/x-1.txt")));
}

TEST(HelperClassFolders, TempFolders_CreatedPrivateAndRemovedOnlyInsideTheirFolder)
{
    // The message folders of the work folder and the attachment folders of the temporary
    // attachments folder follow the same rules.
    struct Kind {
        const char *prefix;
        QUrl (*folder)();
        QString (*create)();
        bool (*remove)(const QString &);
    } kinds[] = {
        {"msg.", &HelperClass::workDirectory, &HelperClass::createTempMsgDir, &HelperClass::removeTempMsgDir},
        {"atts-", &HelperClass::tempAttachmentsFolder, &HelperClass::createTempAttachmentsDir,
         &HelperClass::removeTempAttachmentsDir},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.prefix);
        const QString prefix = QString::fromLatin1(k.prefix);
        const QString work = k.folder().toLocalFile();
        const QString made = k.create();
        ASSERT_FALSE(made.isEmpty());
        EXPECT_TRUE(made.startsWith(work + u'/' + prefix));
        struct stat st;
        ASSERT_EQ(stat(QFile::encodeName(made).constData(), &st), 0);
        // Access for the owner only: the message content placed here must not be readable by other
        // users.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // With a file inside, the later removal has to be recursive; a plain rmdir would fail.
        touch(made + QStringLiteral("/message.eml"));
        // Made one after the other (within the same hundredth of a second, usually): distinct.
        const QString second = k.create();
        EXPECT_NE(second, made);
        EXPECT_TRUE(k.remove(second));
        EXPECT_TRUE(k.remove(made));
        EXPECT_FALSE(QFileInfo::exists(made));

        // Refusals: the folder itself, paths outside it or below an own folder, and ".." or
        // links leading out.
        const QString app = HelperClass::appSupportDirectory().toLocalFile();
        // Stands beside the work folder, with a file in it that shows whether a refused call
        // deleted something anyway.
        QDir().mkpath(app + QStringLiteral("/victim"));
        touch(app + QStringLiteral("/victim/keep"));
        const QString inner = k.create();
        ASSERT_FALSE(inner.isEmpty());
        // Carries the right prefix but lies one level too deep, so a check of the name alone would
        // accept it.
        QDir().mkpath(inner + u'/' + prefix + QStringLiteral("sub"));
        ASSERT_TRUE(
            QFile::link(app + QStringLiteral("/victim"), work + u'/' + prefix + QStringLiteral("link")));
        // The path with "../../victim" begins with the work folder as text but resolves to the
        // victim. The one made of work and prefix without a slash gives a sibling such as
        // "Workmsg.x", which a bare startsWith() on the folder would let through.
        const QString refused[] = {
            work,
            app + QStringLiteral("/victim"),
            inner + QStringLiteral("/../../victim"),
            inner + u'/' + prefix + QStringLiteral("sub"),
            work + u'/' + prefix + QStringLiteral("link"),
            work + prefix + QStringLiteral("x"),
            QString(),
        };
        for (const QString &path : refused) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_FALSE(k.remove(path));
        }
        EXPECT_TRUE(QFile::exists(app + QStringLiteral("/victim/keep")));
        EXPECT_TRUE(QFileInfo(work).isDir());
        EXPECT_TRUE(QFileInfo(inner).isDir());
        // The same call succeeds for a direct child with the right prefix, so the refusals above
        // come from the paths and not from a remove function that refuses everything.
        EXPECT_TRUE(k.remove(inner));
        // Removes the link itself, not the folder it points to.
        QFile::remove(work + u'/' + prefix + QStringLiteral("link"));
    }
    const QString msgDir = HelperClass::createTempMsgDir();
    EXPECT_EQ(QFileInfo(msgDir).fileName().size(), 10); // "msg.XXXXXX"
    EXPECT_TRUE(HelperClass::removeTempMsgDir(msgDir));
}

TEST(HelperClassFolders, MapAndIndexChecks_CompareCanonicalPaths)
{
    // These calls also create the folders, which must exist before paths through them can be
    // resolved.
    const QString maps = HelperClass::exchangeMapsDirectory().toLocalFile();
    const QString index = HelperClass::indexDataDirectory().toLocalFile();
    const QString app = HelperClass::appSupportDirectory().toLocalFile();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // A folder with the right name in the wrong place: comparing only the parent's name would
    // accept its map file.
    QDir().mkpath(elsewhere.path() + QStringLiteral("/ExchangeMaps"));

    // The .map and .sk files are not created here, and Qt gives an empty canonical path for a
    // missing file. A correct answer therefore has to come from resolving the parent folder, not
    // the file.
    struct Case {
        QString path;
        bool isMap;
        bool isIndex;
    } cases[] = {
        {maps + QStringLiteral("/00000001.map"), true, false},
        {maps + QStringLiteral("/00000001map"), true, false}, // the letters, without a point
        {maps + QStringLiteral("/00000001.sk"), false, false},
        {index + QStringLiteral("/00000001.sk"), false, true},
        {elsewhere.path() + QStringLiteral("/ExchangeMaps/00000001.map"), false, false},
        {maps + QStringLiteral("/../../x/ExchangeMaps/a.map"), false, false},
        {maps + QStringLiteral("/../ExchangeMaps/a.map"), true, false}, // resolves into the folder
        {maps + QStringLiteral("/sub/a.map"), false, false},
        {app + QStringLiteral("/a.map"), false, false},
        {maps, false, false},
        {QString(), false, false},
    };
    // Both checks run on each path, so a map must also be refused as an index and the other way
    // round.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(HelperClass::makeSureFileIsMap(c.path), c.isMap);
        EXPECT_EQ(HelperClass::makeSureFileIsIndex(c.path), c.isIndex);
    }
}

TEST(HelperClassFolders, Bookmarks_RoundTripAndRefusals)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Made canonical so that the URL read back from a bookmark can be compared for equality even
    // if the temporary folder is reached through a link.
    const QString file = QDir(dir.path()).canonicalPath() + QStringLiteral("/a.pst");
    touch(file);
    const QUrl url = QUrl::fromLocalFile(file);

    const QByteArray ro = HelperClass::bookmarkFromURL(url);
    const QByteArray rw = HelperClass::bookmarkReadWriteFromURL(url);
    ASSERT_FALSE(ro.isEmpty());
    ASSERT_FALSE(rw.isEmpty());
    EXPECT_EQ(HelperClass::urlFromBookmark(ro), url);
    EXPECT_EQ(HelperClass::urlFromBookmark(rw), url);
    // The kinds are not interchangeable: urlFromBookmark accepts both, but
    // urlFromReadWriteBookmark turns down the read-only one.
    EXPECT_EQ(HelperClass::urlFromReadWriteBookmark(rw), url);
    EXPECT_TRUE(HelperClass::urlFromReadWriteBookmark(ro).isEmpty());
    EXPECT_TRUE(HelperClass::readOnlyBookmarkFromReadWriteBookmark(rw).isEmpty());
    EXPECT_TRUE(HelperClass::urlFromBookmark(QByteArray("garbage")).isEmpty());
    EXPECT_TRUE(HelperClass::bookmarkFromURL(QUrl(QStringLiteral("https://example.com/a.pst"))).isEmpty());
    EXPECT_TRUE(
        HelperClass::bookmarkFromURL(QUrl::fromLocalFile(file + QStringLiteral(".missing"))).isEmpty());
    QFile::remove(file);
    // The same bytes resolved a moment ago. Resolving looks at the file system each time, so a
    // bookmark gives an empty URL once its file is gone.
    EXPECT_TRUE(HelperClass::urlFromBookmark(ro).isEmpty());
}

TEST(HelperClassFolders, AttachmentsFolder_StoredBookmarkElseDownloads)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString root = QDir(home.path()).canonicalPath();
    // Home and configuration both move into the temporary folder, so neither the user's real
    // Downloads nor a desktop setting that renames it can affect the result.
    setenv("HOME", QFile::encodeName(root).constData(), 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")).constData(), 1);
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("Downloads")));
    const QString key = QStringLiteral("PSTK General Attachments Bookmark");
    platform::UserDefaults &d = platform::UserDefaults::standard();
    // The test has to start without a stored bookmark. The key is removed again at the end so that
    // later tests do not inherit a folder that has been deleted.
    d.removeObjectForKey(key);
    platform::ScopedRecordingAlerts alerts;

    // No usable bookmark: the Downloads folder is taken and its bookmark stored.
    const QUrl downloads = QUrl::fromLocalFile(root + QStringLiteral("/Downloads"));
    EXPECT_EQ(HelperClass::attachmentsFolder(), downloads);
    // Reading it with the read-write function also proves which kind was stored, since a read-only
    // bookmark would give an empty URL.
    EXPECT_EQ(HelperClass::urlFromReadWriteBookmark(d.dataForKey(key)), downloads);

    // A stored bookmark wins.
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("chosen")));
    const QUrl chosen = QUrl::fromLocalFile(root + QStringLiteral("/chosen"));
    d.setData(key, HelperClass::bookmarkReadWriteFromURL(chosen));
    EXPECT_EQ(HelperClass::attachmentsFolder(), chosen);

    // A bookmark whose folder is gone falls back to Downloads again.
    ASSERT_TRUE(QDir(root).rmdir(QStringLiteral("chosen")));
    EXPECT_EQ(HelperClass::attachmentsFolder(), downloads);
    // Both fallbacks to Downloads and the stored choice went through without showing the user an
    // alert.
    EXPECT_TRUE(alerts.alerts().isEmpty());
    d.removeObjectForKey(key);
}

TEST(HelperClassFolders, ModificationDateAndCreateFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/m.txt");
    touch(file);
    const QDateTime m = HelperClass::modificationDateForFilePath(file);
    EXPECT_TRUE(m.isValid());
    // secsTo() allows for differing time zones. The minute of tolerance absorbs a slow machine and
    // coarse file times, and qAbs() a time stamp slightly ahead of the clock.
    EXPECT_LE(qAbs(m.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_FALSE(HelperClass::modificationDateForFilePath(file + QStringLiteral(".none")).isValid());

    // An empty result means success, and missing parents are created on the way. Below a regular
    // file no folder can be made, so the result there is not empty. A null path also returns
    // empty, which a caller cannot tell from success.
    EXPECT_TRUE(HelperClass::createFolderAtPath(dir.path() + QStringLiteral("/a/b/c")).isEmpty());
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/a/b/c")).isDir());
    EXPECT_FALSE(HelperClass::createFolderAtPath(file + QStringLiteral("/under-a-file")).isEmpty());
    EXPECT_TRUE(HelperClass::createFolderAtPath(QString()).isEmpty());
}

} // namespace
