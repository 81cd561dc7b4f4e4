// PSTFileItemsTest.cpp: the file registry in the user defaults (round trips, migration of the
// older forms, look-ups), the guard on map and index file names read from it, the choosers of new
// file names, and the selection memory.
#include "PSTFileItems.h"

#include "HelperClass.h"
#include "ModelTestSupport.h"
#include "SelectionTracking.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// Each test starts from an empty registry and empty map and index folders.
class Registry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString &key :
             {PSTFileItems::kPstItemsKey, PSTFileItems::kExpandedNodesKey, PSTFileItems::kLastSelectionKey})
            defaults().removeObjectForKey(key);
        for (const QUrl &folder : {HelperClass::exchangeMapsDirectory(), HelperClass::indexDataDirectory()}) {
            QDir dir(folder.toLocalFile());
            for (const QString &name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden))
                dir.remove(name);
        }
    }

    // A file that exists, to be bookmarked.
    QString makeFile(const QString &name)
    {
        const QString path = modeltest::tempDir() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("!BDN plus a few bytes");
        return path;
    }
};

QVariantMap entry(const QByteArray &bookmark, const QString &lastPath = QString())
{
    QVariantMap e;
    e.insert(PSTFileItems::kBookmarkKey, bookmark);
    if (!lastPath.isNull())
        e.insert(PSTFileItems::kLastKnownPathKey, lastPath);
    e.insert(PSTFileItems::kUuidKey, HelperClass::UUIDData());
    return e;
}

} // namespace

// What the writer stores reads back the same after a save and a fresh read of the file, and the
// look-ups find entries by bookmark bytes.
TEST_F(Registry, RoundTripAndLookups)
{
    const QString a = makeFile("a.pst"), b = makeFile("b.pst");
    const QByteArray bmA = PSTFileItems::bookmarkFromPath(a), bmB = PSTFileItems::bookmarkFromPath(b);
    ASSERT_FALSE(bmA.isEmpty());
    QVariantMap ea = entry(bmA, a);
    ea.insert(PSTFileItems::kMapFileKey, QStringLiteral("00000001.map"));
    ea.insert(PSTFileItems::kMapBaseDateKey, QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC));
    ea.insert(PSTFileItems::kIdxFileKey, QStringLiteral("00000007.sk"));
    const QVariantMap eb = entry(bmB, b);
    PSTFileItems::setPstItems({ea, eb});
    defaults().reload();

    const QList<QVariantMap> back = PSTFileItems::pstItems();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0], ea);
    EXPECT_EQ(back[1], eb);
    EXPECT_EQ(PSTFileItems::lastKnownPathForBookmark(bmB), b);
    EXPECT_EQ(PSTFileItems::uuidForBookmark(bmA), ea.value(PSTFileItems::kUuidKey).toByteArray());
    EXPECT_TRUE(PSTFileItems::lastKnownPathForBookmark(QByteArray("no such bookmark")).isNull());
    EXPECT_TRUE(PSTFileItems::uuidForBookmark(QByteArray()).isNull());
    EXPECT_EQ(PSTFileItems::mapPathForEntry(ea),
              HelperClass::exchangeMapsDirectory().toLocalFile() + QStringLiteral("/00000001.map"));
    EXPECT_EQ(PSTFileItems::idxPathForEntry(ea),
              HelperClass::indexDataDirectory().toLocalFile() + QStringLiteral("/00000007.sk"));
    EXPECT_TRUE(PSTFileItems::idxPathForEntry(eb).isNull());

    // At shut-down each last known path becomes the path the bookmark resolves to now.
    QVariantMap stale = eb;
    stale.insert(PSTFileItems::kLastKnownPathKey, QStringLiteral("/old/place.pst"));
    PSTFileItems::setPstItems({ea, stale});
    PSTFileItems::updateLastKnownPaths();
    EXPECT_EQ(PSTFileItems::lastKnownPathForBookmark(bmB), b);
}

// Each older form is brought to the current one at launch: a path-only entry gets a bookmark, its
// path and a uuid, and its expanded-folder record moves to that uuid; an entry whose file is gone
// stays as it was; a second entry with the same bookmark is dropped; no registry at all becomes an
// empty one.
TEST_F(Registry, MigrationOfOlderForms)
{
    PSTFileItems::migratePreferences();
    EXPECT_TRUE(defaults().contains(PSTFileItems::kPstItemsKey));
    EXPECT_TRUE(PSTFileItems::pstItems().isEmpty());

    const QString oldPath = makeFile("old.pst");
    const QString kept = makeFile("kept.pst");
    const QByteArray bmKept = PSTFileItems::bookmarkFromPath(kept);
    const QVariantMap current = entry(bmKept, kept);
    QVariantMap duplicate = entry(bmKept, QStringLiteral("/elsewhere"));
    QVariantMap pathOnly;
    pathOnly.insert(PSTFileItems::kPathKey, oldPath);
    pathOnly.insert(PSTFileItems::kMapFileKey, QStringLiteral("00000002.map"));
    QVariantMap gone;
    gone.insert(PSTFileItems::kPathKey, QStringLiteral("/no/such/file.pst"));
    QVariantList items{current, pathOnly, duplicate, gone};
    defaults().setObject(PSTFileItems::kPstItemsKey, items);
    QVariantMap expandedOld;
    expandedOld.insert(QStringLiteral("Pst"), oldPath);
    expandedOld.insert(QStringLiteral("Folder Nids"), QVariantList{qint64(0x8022), qint64(0x8042)});
    QVariantMap expandedOther;
    expandedOther.insert(QStringLiteral("Pst"), QStringLiteral("/another.pst"));
    defaults().setObject(PSTFileItems::kExpandedNodesKey, QVariantList{expandedOther, expandedOld});

    PSTFileItems::migratePreferences();
    defaults().reload();

    const QList<QVariantMap> migrated = PSTFileItems::pstItems();
    ASSERT_EQ(migrated.size(), 3);
    EXPECT_EQ(migrated[0], current);
    const QVariantMap &converted = migrated[1];
    EXPECT_FALSE(converted.contains(PSTFileItems::kPathKey));
    EXPECT_EQ(converted.value(PSTFileItems::kLastKnownPathKey).toString(), oldPath);
    EXPECT_EQ(PSTFileItems::pathFromBookmark(converted.value(PSTFileItems::kBookmarkKey).toByteArray()),
              QFileInfo(oldPath).canonicalFilePath());
    const QByteArray uuid = converted.value(PSTFileItems::kUuidKey).toByteArray();
    EXPECT_EQ(uuid.size(), 16);
    EXPECT_EQ(converted.value(PSTFileItems::kMapFileKey).toString(), QStringLiteral("00000002.map"));
    EXPECT_EQ(migrated[2], gone);

    const QVariantList expanded = defaults().arrayForKey(PSTFileItems::kExpandedNodesKey);
    ASSERT_EQ(expanded.size(), 2);
    EXPECT_EQ(expanded[0].toMap(), expandedOther);
    const QVariantMap moved = expanded[1].toMap();
    EXPECT_FALSE(moved.contains(QStringLiteral("Pst")));
    EXPECT_EQ(moved.value(PSTFileItems::kUuidKey).toByteArray(), uuid);
    EXPECT_EQ(moved.value(QStringLiteral("Folder Nids")), expandedOld.value(QStringLiteral("Folder Nids")));
}

// "MAP File" and "IDX File" come from the settings file and name files that are later deleted:
// only bare eight-digit names with their own extension are taken; anything else reads as absent.
TEST_F(Registry, HostileFileNamesReadAsAbsent)
{
    struct Case {
        QVariant value;
        bool map; // accepted as "MAP File"
        bool idx; // accepted as "IDX File"
    } cases[] = {
        {QStringLiteral("00000001.map"), true, false},
        {QStringLiteral("00000001.sk"), false, true},
        {QStringLiteral("12345678.sk"), false, true},
        {QStringLiteral("../x.sk"), false, false},
        {QStringLiteral("../../00000001.map"), false, false},
        {QStringLiteral("/etc/passwd"), false, false},
        {QStringLiteral("00000001.sk/.."), false, false},
        {QStringLiteral("00000001.map/../../x"), false, false},
        {QStringLiteral("0000001.sk"), false, false},
        {QStringLiteral("000000001.sk"), false, false},
        {QStringLiteral("00000001.sk\n"), false, false},
        {QStringLiteral("00000001.SK"), false, false},
        {QStringLiteral(".sk"), false, false},
        {QStringLiteral(""), false, false},
        {QByteArray("00000001.sk"), false, false}, // data, not a string
        {qint64(1), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        QVariantMap e;
        e.insert(PSTFileItems::kMapFileKey, c.value);
        e.insert(PSTFileItems::kIdxFileKey, c.value);
        EXPECT_EQ(!PSTFileItems::mapFileName(e).isNull(), c.map);
        EXPECT_EQ(!PSTFileItems::idxFileName(e).isNull(), c.idx);
        const QString mapPath = PSTFileItems::mapPathForEntry(e);
        const QString idxPath = PSTFileItems::idxPathForEntry(e);
        EXPECT_EQ(!mapPath.isNull(), c.map);
        EXPECT_EQ(!idxPath.isNull(), c.idx);
        if (!idxPath.isNull()) {
            EXPECT_EQ(QFileInfo(idxPath).path(), HelperClass::indexDataDirectory().toLocalFile());
        }
    }
}

// New names skip the names the registry gives and the files on disk, and the file is made at once
// (exclusively), so a second chooser never gets the same name.
TEST_F(Registry, NewFileNames)
{
    QVariantMap a, b;
    a.insert(PSTFileItems::kIdxFileKey, QStringLiteral("00000001.sk"));
    b.insert(PSTFileItems::kIdxFileKey, QStringLiteral("00000003.sk"));
    b.insert(PSTFileItems::kMapFileKey, QStringLiteral("00000001.map"));
    PSTFileItems::setPstItems({a, b});
    const QString indexDir = HelperClass::indexDataDirectory().toLocalFile();

    const QString first = PSTFileItems::obtainNewIdxPath();
    EXPECT_EQ(first, indexDir + QStringLiteral("/00000002.sk"));
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_EQ(PSTFileItems::obtainNewIdxPath(), indexDir + QStringLiteral("/00000004.sk"));
    // A stray file and a dangling link on disk are in use too.
    ASSERT_EQ(::symlink("/nonexistent/target",
                        QFile::encodeName(indexDir + QStringLiteral("/00000005.sk")).constData()),
              0);
    EXPECT_EQ(PSTFileItems::obtainNewIdxPath(), indexDir + QStringLiteral("/00000006.sk"));
    EXPECT_EQ(PSTFileItems::obtainNewMapPath(),
              HelperClass::exchangeMapsDirectory().toLocalFile() + QStringLiteral("/00000002.map"));

    // In use: a file on disk, or a name of the registry even without a file.
    EXPECT_TRUE(PSTFileItems::idxFileInUse(indexDir + QStringLiteral("/00000003.sk")));
    EXPECT_TRUE(PSTFileItems::idxFileInUse(first));
    EXPECT_FALSE(PSTFileItems::idxFileInUse(indexDir + QStringLiteral("/00000009.sk")));
    EXPECT_TRUE(PSTFileItems::mapFileInUse(QStringLiteral("/anywhere/00000001.map")));
    EXPECT_FALSE(PSTFileItems::mapFileInUse(QStringLiteral("/anywhere/00000003.map")));
}

// Bookmarks of several paths: the ones that give none are left out, and named to the caller who
// asks (an empty path is no file to name).
TEST_F(Registry, BookmarksOfPaths)
{
    const QString a = makeFile("one.pst");
    EXPECT_TRUE(PSTFileItems::bookmarksForFilenames({QStringLiteral("/no/such.pst"), QString()}).isEmpty());
    QStringList refused;
    const QList<QByteArray> some =
        PSTFileItems::bookmarksForFilenames({QStringLiteral("/no/such.pst"), a, QString()}, &refused);
    EXPECT_EQ(refused, QStringList{QStringLiteral("/no/such.pst")});
    ASSERT_EQ(some.size(), 1);
    EXPECT_EQ(PSTFileItems::pathFromBookmark(some[0]), QFileInfo(a).canonicalFilePath());
    EXPECT_EQ(
        PSTFileItems::bookmarksForURLs({QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://x/y.pst"))})
            .size(),
        1);
    EXPECT_TRUE(PSTFileItems::isBookmarkedFileReadable(some[0]));
    EXPECT_FALSE(PSTFileItems::isBookmarkedFileReadable(QByteArray("garbage")));
}

// One element per folder, the last selection wins; the very last selection of a file with a path
// is saved for the next launch.
TEST_F(Registry, SelectionMemory)
{
    pstfixture::Store store;
    store.addFolder(store.ipmSubtree(), "Inbox");
    const QString path = modeltest::writeStore(store, QStringLiteral("selection"));
    const PSTFile::Ptr file = modeltest::openFile(path);
    ASSERT_TRUE(file);
    SelectionTracking &tracking = *file->selectionHistory();
    tracking.recordSelectionForFolderNid(0x8022, 0x200024, nullptr);
    tracking.recordSelectionForFolderNid(0x8022, 0x200044, file.get());
    tracking.recordSelectionForFolderNid(0x8042, 0x200064, nullptr);
    ASSERT_EQ(tracking.elements().size(), 2);
    EXPECT_EQ(tracking.messageNidForFolderNid(0x8022), 0x200044u);
    EXPECT_EQ(tracking.messageNidForFolderNid(0x9999), 0u);
    tracking.removeSelectionForFolder(0x8042);
    EXPECT_FALSE(tracking.selectionTrackingElementForFolderNid(0x8042).has_value());

    const QVariantMap last = defaults().dictionaryForKey(PSTFileItems::kLastSelectionKey);
    EXPECT_EQ(last.value(QStringLiteral("Last Pst")).toString(), file->filePath());
    EXPECT_EQ(last.value(QStringLiteral("Last Folder Nid")).toUInt(), 0x8022u);
    EXPECT_EQ(last.value(QStringLiteral("Last Message Nid")).toUInt(), 0x200044u);
}
