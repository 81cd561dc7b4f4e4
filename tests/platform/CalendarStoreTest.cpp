// Tests of the local calendar store: making and listing calendars and reminder lists, folders
// other programs made, item file names that never leave their folder, and saves that must not
// replace or escape.
#include "CalendarStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::CalendarStore;
using platform::CalendarStoreCalendar;

namespace
{

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList titles(const QList<CalendarStoreCalendar> &calendars)
{
    QStringList out;
    for (const CalendarStoreCalendar &c : calendars)
        out.append(c.title);
    return out;
}

} // namespace

TEST(CalendarStore, MakesAndListsCalendarsAndReminderLists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CalendarStore store(dir.filePath(QStringLiteral("Calendars")));
    EXPECT_TRUE(store.calendars(CalendarStore::Kind::Reminders).isEmpty()) << "no folder yet";

    const auto work = store.createCalendar(QStringLiteral("work"), CalendarStore::Kind::Reminders);
    // A title from a PST folder: separators and line breaks stay text.
    const auto odd =
        store.createCalendar(QStringLiteral("../Inbox/Tasks\nsecond"), CalendarStore::Kind::Reminders);
    const auto events = store.createCalendar(QStringLiteral("Appointments"), CalendarStore::Kind::Events,
                                             nullptr, QStringLiteral("#1a2B3c"));
    ASSERT_TRUE(work && odd && events);
    // The colour file holds "#RRGGBB"; anything else gives none.
    EXPECT_EQ(events->color, QStringLiteral("#1A2B3C"));
    EXPECT_TRUE(work->color.isEmpty());
    const auto badColour = store.createCalendar(QStringLiteral("x"), CalendarStore::Kind::Reminders, nullptr,
                                                QStringLiteral("red\nBEGIN"));
    ASSERT_TRUE(badColour);
    EXPECT_FALSE(QFileInfo::exists(badColour->path + QStringLiteral("/color")));
    QDir(badColour->path).removeRecursively();
    EXPECT_EQ(odd->title, QStringLiteral("../Inbox/Tasks second"));
    EXPECT_EQ(QFileInfo(odd->path).dir().absolutePath(), QFileInfo(store.rootFolder()).absoluteFilePath());
    EXPECT_TRUE(odd->holdsReminders && !odd->holdsEvents);

    // A folder another program made (no components file) holds both; a link or a dot folder
    // is no calendar.
    const QString foreign = store.rootFolder() + QStringLiteral("/personal");
    ASSERT_TRUE(QDir().mkpath(foreign));
    ASSERT_TRUE(QFile::link(dir.path(), store.rootFolder() + QStringLiteral("/linked")));
    ASSERT_TRUE(QDir().mkpath(store.rootFolder() + QStringLiteral("/.hidden")));

    EXPECT_EQ(titles(store.calendars(CalendarStore::Kind::Reminders)),
              (QStringList{"../Inbox/Tasks second", "personal", "work"}));
    EXPECT_EQ(titles(store.calendars(CalendarStore::Kind::Events)),
              (QStringList{"Appointments", "personal"}));
    EXPECT_EQ(store.calendarWithIdentifier(work->identifier)->title, QStringLiteral("work"));
    for (const char *bad : {"", "..", ".hidden", "linked", "a/b", "../Calendars"})
        EXPECT_FALSE(store.calendarWithIdentifier(QString::fromUtf8(bad))) << bad;
}

TEST(CalendarStore, ItemsStayInTheirFolderAndAreNeverReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CalendarStore store(dir.filePath(QStringLiteral("Calendars")));
    const auto list = store.createCalendar(QStringLiteral("Tasks"), CalendarStore::Kind::Reminders);
    ASSERT_TRUE(list);

    // UIDs that are plain names keep them; any other becomes a hash.
    const struct {
        const char *uid;
        bool plain;
    } uids[] = {
        {"0A1B-2C3D@example.com", true},
        {"a.b_c", true},
        {"../../escape", false},
        {".hidden", false},
        {"a/b", false},
        {"with space", false},
        {"", false},
    };
    for (const auto &u : uids) {
        const QString name = CalendarStore::fileNameForUid(QString::fromUtf8(u.uid));
        EXPECT_FALSE(name.contains(u'/')) << u.uid;
        EXPECT_TRUE(name.endsWith(QStringLiteral(".ics")));
        if (u.plain)
            EXPECT_EQ(name, QString::fromUtf8(u.uid) + QStringLiteral(".ics"));
        else
            EXPECT_EQ(name.size(), 64 + 4) << u.uid;
    }
    EXPECT_EQ(CalendarStore::fileNameForUid(QString(201, u'a')).size(), 68) << "too long a name";

    const QByteArray first = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    QString error;
    ASSERT_TRUE(store.saveItem(*list, QStringLiteral("../../escape"), first, &error)) << error.toStdString();
    const QString saved = list->path + u'/' + CalendarStore::fileNameForUid(QStringLiteral("../../escape"));
    EXPECT_EQ(readFile(saved), first);
    EXPECT_EQ(QFileInfo(saved).permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escape.ics"))));

    // The same UID again: refused, the first kept.
    EXPECT_FALSE(store.saveItem(*list, QStringLiteral("../../escape"), "other", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(saved), first);

    // A calendar of another store, or one made up, takes nothing.
    CalendarStore other(dir.filePath(QStringLiteral("Other")));
    const auto foreign = other.createCalendar(QStringLiteral("Foreign"), CalendarStore::Kind::Reminders);
    ASSERT_TRUE(foreign);
    EXPECT_FALSE(store.saveItem(*foreign, QStringLiteral("x"), first));
    CalendarStoreCalendar madeUp = *list;
    madeUp.identifier = QStringLiteral("..");
    EXPECT_FALSE(store.saveItem(madeUp, QStringLiteral("y"), first));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);
}
