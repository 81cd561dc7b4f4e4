// BookmarkTest.cpp: bookmark data made, resolved, refused and reported stale.
#include "Bookmark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::Bookmark;

namespace
{

// The ASSERT macros only return from the function they stand in, so a failed write marks the test
// as failed but does not stop the caller. They also require a void return type. The file is
// closed, and so flushed, when f goes out of scope; callers can therefore make a bookmark of the
// path straight away.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Each test runs on its own fixture object and so in its own temporary folder; file names can
// repeat between tests without clashing.
class BookmarkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // A temporary folder may itself be reached through a link. The tests compare resolved
        // paths with root plus a name, so root has to be canonical or those comparisons would
        // fail.
        root = QDir(tmp.path()).canonicalPath();
    }
    // Runs after each test, also those that never made "ro"; chmod then simply fails and its
    // result is ignored. It has to happen here because tmp removes the folder later, when the
    // fixture is destroyed.
    void TearDown() override
    {
        // Give back write permission so the temporary folder can be removed.
        chmod(QFile::encodeName(root + "/ro").constData(), 0700);
    }
    QTemporaryDir tmp;
    QString root;
};

TEST_F(BookmarkTest, RoundTrip_FileAndFolder_GiveCanonicalPathAndKind)
{
    writeFile(root + "/a.pst", "x");
    ASSERT_TRUE(QDir(root).mkdir("sub"));
    ASSERT_TRUE(QFile::link(root + "/a.pst", root + "/sub/link.pst"));

    // The last case goes through "..", "." and a link: "/sub/../sub/./link.pst" is
    // "/sub/link.pst", which points to "/a.pst", and that target is the path expected back.
    struct Case {
        QString given;
        QString canonical;
        Bookmark::Kind kind;
    } cases[] = {
        {root + "/a.pst", root + "/a.pst", Bookmark::Kind::ReadOnly},
        {root + "/a.pst", root + "/a.pst", Bookmark::Kind::ReadWrite},
        {root + "/sub", root + "/sub", Bookmark::Kind::ReadWrite},
        {root + "/sub/../sub/./link.pst", root + "/a.pst", Bookmark::Kind::ReadOnly},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        const QByteArray data = Bookmark::create(c.given, c.kind);
        ASSERT_FALSE(data.isEmpty());
        auto r = Bookmark::resolve(data, c.kind);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->path, c.canonical);
        EXPECT_EQ(r->kind, c.kind);
        EXPECT_FALSE(r->stale);
        // A read-write bookmark may always be used for reading.
        EXPECT_TRUE(Bookmark::resolve(data, Bookmark::Kind::ReadOnly).has_value());
    }
}

// The two halves signal refusal differently: create() returns empty data, resolve() returns no
// value.
TEST_F(BookmarkTest, MissingItem_RefusedAtCreationAndAtResolution)
{
    EXPECT_TRUE(Bookmark::create(root + "/nothing.pst", Bookmark::Kind::ReadOnly).isEmpty());
    EXPECT_TRUE(Bookmark::create(QString(), Bookmark::Kind::ReadOnly).isEmpty());

    writeFile(root + "/gone.pst", "x");
    const QByteArray data = Bookmark::create(root + "/gone.pst", Bookmark::Kind::ReadOnly);
    ASSERT_FALSE(data.isEmpty());
    // The data was accepted as good when it was made, so the refusal below can only come from the
    // file having gone.
    ASSERT_TRUE(QFile::remove(root + "/gone.pst"));
    EXPECT_FALSE(Bookmark::resolve(data, Bookmark::Kind::ReadOnly).has_value());
}

TEST_F(BookmarkTest, GarbageData_Refused)
{
    writeFile(root + "/a.pst", "x");
    const QByteArray good = Bookmark::create(root + "/a.pst", Bookmark::Kind::ReadWrite);
    ASSERT_FALSE(good.isEmpty());

    // Works on a copy of the good bookmark, so each patched case differs from it in a single byte.
    auto patched = [&](int offset, char value) {
        QByteArray b = good;
        b[offset] = value;
        return b;
    };
    QByteArray relative = good;
    relative[32] = 'x'; // the path no longer begins with "/"
    QByteArray withNul = good;
    // Overwrites the last byte in place: the data keeps its size, so a check of the size alone
    // would not catch this case.
    withNul[int(withNul.size()) - 1] = '\0';

    // All cases are resolved for reading, which an undamaged read-write bookmark allows, so the
    // damage is what gets them refused. The size has to fit exactly: one byte less and one byte
    // more both fail. The path starts at offset 32, so the first 32 bytes alone carry none.
    struct Case {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},          {"text", QByteArray("/etc/passwd")},
        {"header only", good.left(32)},   {"truncated path", good.left(good.size() - 1)},
        {"trailing byte", good + 'x'},    {"wrong magic", patched(0, 'Q')},
        {"wrong version", patched(8, 2)}, {"kind 0", patched(9, 0)},
        {"kind 3", patched(9, 3)},        {"length too large", patched(15, char(0x7f))},
        {"relative path", relative},      {"NUL in path", withNul},
        {"zeros", QByteArray(64, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Bookmark::resolve(c.data, Bookmark::Kind::ReadOnly).has_value());
    }
}

TEST_F(BookmarkTest, ReadWrite_OnReadOnlyFolder_Refused)
{
    const QString ro = root + "/ro";
    ASSERT_TRUE(QDir(root).mkdir("ro"));
    // Has to be made while the folder is still writable; after the chmod below, create() refuses
    // this kind.
    const QByteArray madeWritable = Bookmark::create(ro, Bookmark::Kind::ReadWrite);
    ASSERT_FALSE(madeWritable.isEmpty());
    // Mode 0500 leaves the owner reading and entering the folder but not writing to it.
    ASSERT_EQ(chmod(QFile::encodeName(ro).constData(), 0500), 0);

    EXPECT_TRUE(Bookmark::create(ro, Bookmark::Kind::ReadWrite).isEmpty());
    EXPECT_FALSE(Bookmark::create(ro, Bookmark::Kind::ReadOnly).isEmpty());
    // An existing read-write bookmark no longer resolves for writing, still for reading.
    EXPECT_FALSE(Bookmark::resolve(madeWritable, Bookmark::Kind::ReadWrite).has_value());
    EXPECT_TRUE(Bookmark::resolve(madeWritable, Bookmark::Kind::ReadOnly).has_value());
}

// The file itself is writable here, so the refusal comes from the kind the bookmark was made with,
// not from the file's permissions.
TEST_F(BookmarkTest, ReadOnlyBookmark_NeverGrantsWriting)
{
    writeFile(root + "/a.pst", "x");
    const QByteArray data = Bookmark::create(root + "/a.pst", Bookmark::Kind::ReadOnly);
    ASSERT_FALSE(data.isEmpty());
    EXPECT_FALSE(Bookmark::resolve(data, Bookmark::Kind::ReadWrite).has_value());
}

TEST_F(BookmarkTest, ReplacedFile_ResolvesStale)
{
    writeFile(root + "/a.pst", "old");
    const QByteArray data = Bookmark::create(root + "/a.pst", Bookmark::Kind::ReadOnly);
    ASSERT_FALSE(data.isEmpty());
    // The new file exists before the old one goes, so it cannot reuse the old inode.
    writeFile(root + "/new.pst", "new");
    // POSIX rename() replaces an existing target in one step, which QFile::rename() refuses to do.
    // The path therefore still names a file, but a different one: resolve() succeeds with the same
    // path and reports the change only through stale.
    ASSERT_EQ(rename(QFile::encodeName(root + "/new.pst").constData(),
                     QFile::encodeName(root + "/a.pst").constData()),
              0);
    auto r = Bookmark::resolve(data, Bookmark::Kind::ReadOnly);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->stale);
    EXPECT_EQ(r->path, root + "/a.pst");
}

// Access is counted per path, and the file need not exist: a.pst is never written here. Two starts
// and three stops must end at 0, not -1; the start after them shows this by giving 1, where a
// counted extra stop would have left 0.
TEST_F(BookmarkTest, StartAndStopAccess_Balanced)
{
    const QString p = root + "/a.pst";
    EXPECT_EQ(Bookmark::accessCount(p), 0);
    EXPECT_TRUE(Bookmark::startAccess(p));
    EXPECT_TRUE(Bookmark::startAccess(p));
    EXPECT_EQ(Bookmark::accessCount(p), 2);
    Bookmark::stopAccess(p);
    Bookmark::stopAccess(p);
    Bookmark::stopAccess(p); // unmatched: ignored
    EXPECT_EQ(Bookmark::accessCount(p), 0);
    EXPECT_TRUE(Bookmark::startAccess(p));
    EXPECT_EQ(Bookmark::accessCount(p), 1);
    Bookmark::stopAccess(p);
}

} // namespace
