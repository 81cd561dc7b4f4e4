// ExportDestinationTest.cpp: names unique within a run, folders made without following links,
// files written beside and renamed over what was there.
#include "ExportDestination.h"

#include "ExportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace
{

// What the file system of the export folder can do, as this program's renameat2 and linkat make
// it look (they stand in for the C library's: ExportDestination's calls land here).
enum class FileSystem { Full, NoRenameFlags, NoRenameFlagsNorLinks };
FileSystem g_fileSystem = FileSystem::Full;

template <typename F> F realFunction(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to,
                         unsigned int flags) noexcept
{
    if (flags != 0 && g_fileSystem != FileSystem::Full) {
        errno = EINVAL; // as a FUSE or network mount answers an unknown flag
        return -1;
    }
    using Rename = int (*)(int, const char *, int, const char *, unsigned int);
    static const Rename real = realFunction<Rename>("renameat2");
    return real(fromFolder, from, toFolder, to, flags);
}

extern "C" int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags) noexcept
{
    if (g_fileSystem == FileSystem::NoRenameFlagsNorLinks) {
        errno = EPERM;
        return -1;
    }
    using Link = int (*)(int, const char *, int, const char *, int);
    static const Link real = realFunction<Link>("linkat");
    return real(fromFolder, from, toFolder, to, flags);
}

namespace
{

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ExportDestination, ReserveHandsOutEachNameOncePerFolderAndRun)
{
    const QString root = exporttest::freshDir(QStringLiteral("reserve"));
    std::unique_ptr<ExportDestination> d = ExportDestination::open(root);
    ASSERT_TRUE(d);
    const QStringList mbox = {QStringLiteral("mbox")};
    const QStringList top = {QStringLiteral("E")};
    struct Case {
        const char *name;
        QStringList folder;
        QString wanted;
        QStringList extensions;
        QString expected;
    } cases[] = {
        {"first Inbox", top, QStringLiteral("Inbox"), mbox, QStringLiteral("Inbox")},
        {"second Inbox", top, QStringLiteral("Inbox"), mbox, QStringLiteral("Inbox-1")},
        {"INBOX differs only in case", top, QStringLiteral("INBOX"), mbox, QStringLiteral("INBOX-2")},
        {"a folder named like the first's file", top, QStringLiteral("Inbox.mbox"), mbox,
         QStringLiteral("Inbox.mbox-1")},
        {"Inbox in another folder",
         {QStringLiteral("E"), QStringLiteral("Inbox")},
         QStringLiteral("Inbox"),
         mbox,
         QStringLiteral("Inbox")},
        {"a slash", top, QStringLiteral("A/B"), mbox, QStringLiteral("A_B")},
        {"what the slash became", top, QStringLiteral("A_B"), mbox, QStringLiteral("A_B-1")},
        {"dot dot", top, QStringLiteral(".."), mbox, QStringLiteral("_")},
        {"dot", top, QStringLiteral("."), mbox, QStringLiteral("_-1")},
        {"empty", top, QString(), mbox, QStringLiteral("_-2")},
        {"no extensions", top, QStringLiteral("plain"), {}, QStringLiteral("plain")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d->reserve(c.folder, c.wanted, c.extensions), c.expected);
    }
    // A long name leaves room for its extension and its suffix within 255 bytes.
    const QString longName(300, QChar(0x00E9)); // 2 bytes each in UTF-8
    const QString first = d->reserve(top, longName, mbox);
    const QString second = d->reserve(top, longName, mbox);
    EXPECT_LE((first + QStringLiteral(".mbox")).toUtf8().size(), 255);
    EXPECT_LE((second + QStringLiteral(".mbox")).toUtf8().size(), 255);
    EXPECT_TRUE(second.endsWith(QStringLiteral("-1")));
    EXPECT_NE(first, second);
    EXPECT_TRUE(d->makeFolder(top + QStringList{second}));
    EXPECT_TRUE(d->createFile(top, second + QStringLiteral(".mbox")));
}

TEST(ExportDestination, FilesReplaceWhatWasThereAndNeverWriteThroughALink)
{
    const QString root = exporttest::freshDir(QStringLiteral("files"));
    const QString outside = exporttest::freshDir(QStringLiteral("outside"));
    put(outside + QStringLiteral("/target"), "precious");
    std::unique_ptr<ExportDestination> d = ExportDestination::open(root);
    ASSERT_TRUE(d);
    const QStringList folder = {QStringLiteral("E"), QStringLiteral("P")};
    ASSERT_TRUE(d->makeFolder(folder));
    const QString dir = root + QStringLiteral("/E/P");
    put(dir + QStringLiteral("/old.mbox"), "from an earlier run");
    ASSERT_EQ(symlink(QFile::encodeName(outside + QStringLiteral("/target")).constData(),
                      QFile::encodeName(dir + QStringLiteral("/link.mbox")).constData()),
              0);

    for (const char *name : {"old.mbox", "link.mbox", "new.mbox"}) {
        SCOPED_TRACE(name);
        QString error;
        std::unique_ptr<ExportFile> f = d->createFile(folder, QString::fromUtf8(name), &error);
        ASSERT_TRUE(f) << error.toStdString();
        EXPECT_EQ(f->path(), dir + u'/' + QString::fromUtf8(name));
        EXPECT_TRUE(f->write(QByteArray("new ")));
        EXPECT_TRUE(f->write(QByteArray(300 * 1024, 'x'))); // more than one gathered piece
        EXPECT_TRUE(f->write(QByteArray(" end")));
        // Until committed, the final name keeps what it had.
        if (qstrcmp(name, "old.mbox") == 0) {
            EXPECT_EQ(contents(f->path()), QByteArray("from an earlier run"));
        }
        EXPECT_TRUE(f->commit()) << f->errorText().toStdString();
        const QFileInfo info(f->path());
        EXPECT_TRUE(info.isFile() && !info.isSymLink());
        EXPECT_EQ(contents(f->path()), QByteArray("new ") + QByteArray(300 * 1024, 'x') + " end");
    }
    EXPECT_EQ(contents(outside + QStringLiteral("/target")), QByteArray("precious"));

    // A file that goes uncommitted leaves nothing behind, not even its temporary file.
    {
        std::unique_ptr<ExportFile> f = d->createFile(folder, QStringLiteral("dropped.mbox"));
        ASSERT_TRUE(f);
        f->write(QByteArray("partial"));
    }
    EXPECT_EQ(
        QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
        QStringList({QStringLiteral("link.mbox"), QStringLiteral("new.mbox"), QStringLiteral("old.mbox")}));
}

TEST(ExportDestination, ALinkWhereAFolderShouldBeIsRefused)
{
    const QString root = exporttest::freshDir(QStringLiteral("linkdir"));
    const QString outside = exporttest::freshDir(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/E")));
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(root + QStringLiteral("/E/P")).constData()),
              0);
    std::unique_ptr<ExportDestination> d = ExportDestination::open(root);
    ASSERT_TRUE(d);
    QString error;
    EXPECT_FALSE(d->makeFolder({QStringLiteral("E"), QStringLiteral("P"), QStringLiteral("R")}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(d->createFile({QStringLiteral("E"), QStringLiteral("P")}, QStringLiteral("x.mbox"), &error));
    EXPECT_TRUE(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

    // A destination that is not there cannot be opened.
    EXPECT_FALSE(ExportDestination::open(root + QStringLiteral("/missing"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// A new file never takes a name that is there: not a file, not a link (dangling or not), not a
// folder, not a name handed out in the run; a file that appears under its name before it is done
// makes it fail and stays as it is.
// On every kind of file system: one that renames without replacing, one that only makes hard
// links, and one that does neither (the contents are copied into a file made where none is).
TEST(ExportDestination, NewFilesNeverReplaceWhatIsThere)
{
    for (const FileSystem kind :
         {FileSystem::Full, FileSystem::NoRenameFlags, FileSystem::NoRenameFlagsNorLinks}) {
        SCOPED_TRACE(int(kind));
        g_fileSystem = kind;
        const QString root = exporttest::freshDir(QStringLiteral("new-files-%1").arg(int(kind)));
        std::unique_ptr<ExportDestination> d = ExportDestination::open(root);
        ASSERT_TRUE(d);
        const QStringList folder = {QStringLiteral("F")};
        ASSERT_TRUE(d->makeFolder(folder));
        const QString f = root + QStringLiteral("/F/");
        put(f + QStringLiteral("Note.txt"), "old");
        ASSERT_TRUE(QFile::link(f + QStringLiteral("nowhere"), f + QStringLiteral("Note-1.txt")));
        ASSERT_TRUE(QDir().mkpath(f + QStringLiteral("Note-2.txt")));
        ASSERT_EQ(d->reserve(folder, QStringLiteral("Note-3"), {QStringLiteral("txt")}),
                  QStringLiteral("Note-3"));

        QString error;
        std::unique_ptr<ExportFile> file =
            d->createNewFile(folder, QStringLiteral("Note"), QStringLiteral("txt"), &error);
        ASSERT_TRUE(file) << error.toStdString();
        EXPECT_EQ(file->path(), f + QStringLiteral("Note-4.txt"));
        ASSERT_TRUE(file->write("new"));
        ASSERT_TRUE(file->commit()) << file->errorText().toStdString();
        EXPECT_EQ(contents(f + QStringLiteral("Note.txt")), QByteArray("old"));
        EXPECT_EQ(contents(f + QStringLiteral("Note-4.txt")), QByteArray("new"));
        EXPECT_TRUE(QFileInfo(f + QStringLiteral("Note-1.txt")).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(f + QStringLiteral("nowhere")));

        // Another program makes the chosen name meanwhile: the commit fails and leaves that file.
        std::unique_ptr<ExportFile> late =
            d->createNewFile(folder, QStringLiteral("Late"), QStringLiteral("txt"));
        ASSERT_TRUE(late);
        EXPECT_EQ(late->path(), f + QStringLiteral("Late.txt"));
        put(f + QStringLiteral("Late.txt"), "theirs");
        ASSERT_TRUE(late->write("ours"));
        EXPECT_FALSE(late->commit());
        EXPECT_FALSE(late->errorText().isEmpty());
        late.reset();
        EXPECT_EQ(contents(f + QStringLiteral("Late.txt")), QByteArray("theirs"));
        // No temporary left
        EXPECT_EQ(QDir(f).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4);
    }
    g_fileSystem = FileSystem::Full;
}

// The temporary files an export killed mid-way left behind go with the first file a later run
// starts in their folder; files that only look like them, links, folders, and temporary files
// that an export is writing (locked) or has just made stay.
TEST(ExportDestination, LeftoversOfKilledExportsGoAndNothingElse)
{
    const QString root = exporttest::freshDir(QStringLiteral("leftovers"));
    const QString outside = exporttest::freshDir(QStringLiteral("leftovers-outside"));
    put(outside + QStringLiteral("/target"), "precious");
    const QString sub = root + QStringLiteral("/Sub");
    const QString untouched = root + QStringLiteral("/Untouched");
    ASSERT_TRUE(QDir().mkpath(sub) && QDir().mkpath(untouched));
    const auto age = [](const QString &path) {
        const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    const QStringList gone = {QStringLiteral(".pststrell-1.part"),
                              QStringLiteral(".pststrell-3w5e11264sgsf.part"),
                              QStringLiteral(".pststrell-k2x9q.part")};
    const QStringList lookAlikes = {QStringLiteral(".pststrell-K2X9Q.part"),
                                    QStringLiteral(".pststrell-0k2x9q.part"),
                                    QStringLiteral(".pststrell-.part"),
                                    QStringLiteral(".pststrell-k2x9q.part.bak"),
                                    QStringLiteral("pststrell-k2x9q.part"),
                                    QStringLiteral(".pststrell-k2x9q.Part"),
                                    QStringLiteral(".pststrell-3w5e11264sgsg.part"),
                                    QStringLiteral(".pststrell-k2 x9q.part"),
                                    QStringLiteral("notes.part")};
    for (const QString &folder : {root, sub, untouched}) {
        for (const QString &name : gone + lookAlikes) {
            put(folder + u'/' + name, "left");
            age(folder + u'/' + name);
        }
    }
    // A link, a folder and a file being written, all named as ours, stay; a file changed just now
    // and not locked was left by an export that ended before it could finish it: it goes.
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/target"), root + QStringLiteral("/.pststrell-link1.part")));
    age(root + QStringLiteral("/.pststrell-link1.part"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/.pststrell-dir1.part")));
    age(root + QStringLiteral("/.pststrell-dir1.part"));
    put(root + QStringLiteral("/.pststrell-fresh1.part"), "just made");
    put(root + QStringLiteral("/.pststrell-busy1.part"), "being written");
    age(root + QStringLiteral("/.pststrell-busy1.part"));
    const int busy = ::open(QFile::encodeName(root + QStringLiteral("/.pststrell-busy1.part")).constData(),
                            O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX | LOCK_NB), 0);

    std::unique_ptr<ExportDestination> d = ExportDestination::open(root);
    ASSERT_TRUE(d);
    for (const QStringList &folder : {QStringList(), QStringList{QStringLiteral("Sub")}}) {
        std::unique_ptr<ExportFile> f = d->createFile(folder, QStringLiteral("out.mbox"));
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->write("new"));
        ASSERT_TRUE(f->commit());
    }
    ::close(busy);

    const auto listing = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    };
    QStringList expectSub = lookAlikes + QStringList{QStringLiteral("out.mbox")};
    QStringList expectRoot = expectSub + QStringList{QStringLiteral(".pststrell-link1.part"),
                                                     QStringLiteral(".pststrell-dir1.part"),
                                                     QStringLiteral(".pststrell-busy1.part"),
                                                     QStringLiteral("Sub"), QStringLiteral("Untouched")};
    QStringList expectUntouched = gone + lookAlikes;
    for (QStringList *list : {&expectRoot, &expectSub, &expectUntouched})
        list->sort();
    EXPECT_EQ(listing(root), expectRoot);
    EXPECT_EQ(listing(sub), expectSub);
    // A folder this run writes nothing into is not looked at.
    EXPECT_EQ(listing(untouched), expectUntouched);
    EXPECT_EQ(contents(outside + QStringLiteral("/target")), QByteArray("precious"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/.pststrell-link1.part")).isSymLink());
}

// The temporary file of an export killed while it wrote goes as soon as a later run starts a file
// in its folder, however new it is; that of an export still running (in a process of its own)
// stays until that export has ended too.
TEST(ExportDestination, AKilledExportsTemporaryFileGoesAtOnceAndARunningOnesStays)
{
    const QString root = exporttest::freshDir(QStringLiteral("killed"));
    const auto temporaries = [&root] {
        return QDir(root).entryList({QStringLiteral(".pststrell-*.part")}, QDir::Files | QDir::Hidden,
                                    QDir::Name);
    };
    // An export in a child process that starts "big.mbox", writes more than it buffers, and then
    // waits to be killed. Its pid and its temporary file's name.
    int children = 0;
    const auto startExport = [&](pid_t *pid) -> QString {
        const QStringList before = temporaries();
        int report[2];
        if (::pipe(report) != 0)
            return QString();
        ++children;
        *pid = ::fork();
        if (*pid == 0) {
            ::close(report[0]);
            // A forked child starts from its parent's random state: each draws names of its own.
            for (int i = 0; i < children; ++i)
                QRandomGenerator::global()->generate64();
            std::unique_ptr<ExportDestination> d = ExportDestination::open(root);
            std::unique_ptr<ExportFile> f = d ? d->createFile({}, QStringLiteral("big.mbox")) : nullptr;
            const char ok = f && f->write(QByteArray(1024 * 1024, 'x')) ? 1 : 0;
            if (::write(report[1], &ok, 1) != 1 || !ok)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(report[1]);
        char ok = 0;
        const bool reported = *pid > 0 && ::read(report[0], &ok, 1) == 1 && ok == 1;
        ::close(report[0]);
        QStringList made = temporaries();
        for (const QString &name : before)
            made.removeAll(name);
        return reported && made.size() == 1 ? made.first() : QString();
    };
    const auto kill = [](pid_t pid) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };

    pid_t killedPid = 0, runningPid = 0;
    const auto cleanUp = qScopeGuard([&] {
        for (const pid_t pid : {killedPid, runningPid})
            if (pid > 0 && ::kill(pid, SIGKILL) == 0)
                ::waitpid(pid, nullptr, 0);
    });
    // One export keeps running while another one is killed: the killed one's file is left behind,
    // and it did not take the running one's.
    const QString running = startExport(&runningPid);
    ASSERT_FALSE(running.isEmpty());
    const QString killed = startExport(&killedPid);
    ASSERT_FALSE(killed.isEmpty());
    ASSERT_TRUE(kill(killedPid));
    killedPid = 0;
    QStringList both = {running, killed};
    both.sort();
    EXPECT_EQ(temporaries(), both);
    EXPECT_EQ(QFileInfo(root + u'/' + killed).size(), 1024 * 1024);

    // A rerun into the folder: the killed export's file goes at once, the running one's stays.
    std::unique_ptr<ExportDestination> d = ExportDestination::open(root);
    ASSERT_TRUE(d);
    std::unique_ptr<ExportFile> f = d->createFile({}, QStringLiteral("big.mbox"));
    ASSERT_TRUE(f && f->write("rerun") && f->commit());
    EXPECT_EQ(temporaries(), QStringList{running});
    EXPECT_EQ(contents(root + QStringLiteral("/big.mbox")), QByteArray("rerun"));

    // Once that export is killed too, the next run takes its file.
    ASSERT_TRUE(kill(runningPid));
    runningPid = 0;
    d = ExportDestination::open(root);
    f = d->createFile({}, QStringLiteral("big.mbox"));
    ASSERT_TRUE(f && f->commit());
    EXPECT_TRUE(temporaries().isEmpty());
}
