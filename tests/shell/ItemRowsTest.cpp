// ItemRowsTest.cpp: the rows of every kind of item as the item list shows them: their texts, their
// images and their heights, drawn by the list's delegate, under each contact name format; and what
// a screen reader reads of them.
#include "ApplicationHarness.h"
#include "HelperClass.h"
#include "ItemKinds.h"
#include "ItemListModel.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PSTPreferencesController.h"
#include "PstFixture.h"
#include "SystemLook.h"
#include "WidgetTesting.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QFile>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using namespace outlinetesting;
using qtsupport::countNear;
using qtsupport::waitFor;

namespace
{

const QColor kPhotoRed(220, 30, 30);

pf::Bytes redJpeg()
{
    const QByteArray jpeg = qtsupport::encodedImage(QSize(90, 90), kPhotoRed, "JPEG", 95);
    return pf::Bytes(jpeg.cbegin(), jpeg.cend());
}

// One folder per kind: "Contacts" (Zack Abbot with a photo and an address, Ann Other without an
// address, the list "Team" of one member and an unnamed empty list), "Notes" (blue, yellow and a
// colour number of no colour), "Journal", "Calendar" (a meeting, a whole-day holiday) and "Tasks"
// (completed, overdue, without dates).
QString writeEveryKind()
{
    pf::Store store;
    store.set(pf::text(0x3001, "Every kind"));
    pf::Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::ContactSpec zack = pf::person("Zack", "Abbot");
    zack.email1 = "zack@example.com";
    pf::setContactPhoto(pf::contact(contacts, zack), redJpeg());
    pf::contact(contacts, pf::person("Ann", "Other"));
    pf::distList(contacts, "Team", {}, {pf::oneOffEntryId("Zack Abbot", "SMTP", "zack@example.com")});
    pf::distList(contacts, "", {}, {});

    pf::Folder &notes = store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote");
    pf::note(notes, "Blue note", 0);
    pf::note(notes, "Yellow note", 3);
    pf::note(notes, "Odd note", 9);

    pf::Folder &journal = store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal");
    pf::journal(journal, pf::JournalSpec{});

    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::appointment(calendar, pf::AppointmentSpec{});
    pf::AppointmentSpec holiday;
    holiday.subject = "Holiday";
    holiday.allDay = true;
    holiday.start = pf::filetime(2024, 3, 5, 0, 0, 0);
    holiday.end = pf::filetime(2024, 3, 6, 0, 0, 0);
    pf::appointment(calendar, holiday);

    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::TaskSpec done;
    done.subject = "Done";
    done.status = 2;
    done.complete = true;
    done.percentComplete = 1;
    done.startDate = pf::filetime(2024, 1, 10, 0, 0, 0);
    done.dateCompleted = pf::filetime(2024, 1, 20, 0, 0, 0);
    done.dueDate = pf::filetime(2024, 1, 15, 0, 0, 0);
    pf::task(tasks, done);
    pf::TaskSpec late;
    late.subject = "Late";
    late.status = 1;
    late.percentComplete = 0.5;
    late.dueDate = pf::filetime(2020, 1, 1, 0, 0, 0);
    pf::task(tasks, late);
    pf::TaskSpec plain;
    plain.subject = "Plain";
    pf::task(tasks, plain);

    const QString path = ApplicationHarness::freshPath(QStringLiteral("every-kind.pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

// The item row whose first line is `line1` (not a group title), -1 when none.
int rowOf(const ItemListModel *model, const QString &line1)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (!model->isTitleRow(row) && model->rowTexts(row).line1 == line1)
            return row;
    }
    return -1;
}

// What a screen reader is told of a row of the table.
QString accessibleName(QTreeView *table, int row)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(table);
    QAccessibleTableInterface *t = iface ? iface->tableInterface() : nullptr;
    QAccessibleInterface *cell = t ? t->cellAt(row, 0) : nullptr;
    return cell ? cell->text(QAccessible::Name) : QString();
}

// The pixels of `rect` that are not the list's base colour.
int drawnPixels(const QImage &shot, const QRect &rect, const QColor &base)
{
    return rect.width() * rect.height() - countNear(shot, base, rect, 12);
}

// The image column of a row drawn by a cell: at its left, `side` points, centred in its height.
QRect imageRect(const QRect &row, int side)
{
    return QRect(row.left() + 10, row.top() + (row.height() - 1 - side) / 2, side, side);
}

class ItemRows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PSTPreferencesController *p = PSTPreferencesController::sharedController();
        p->setContactsFormat(0);
        p->setContactsSortByFirstname(false);
        p->setContactsNotBoldSortedKey(false);
        p->setContactsShowDistListsFirst(false);
        p->setNoteSortOrderField(1);
        p->setNoteGroupByField(4); // not grouped
        p->setTimezone_conversion(QStringLiteral("UTC"));
        path = writeEveryKind();
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(app.launch({path}));
        c = content(app);
        ASSERT_NE(c, nullptr);
        table = c->itemsTableView();
        model = c->itemListModel();
    }
    void TearDown() override
    {
        PSTPreferencesController *p = PSTPreferencesController::sharedController();
        p->setContactsFormat(0);
        p->setNoteGroupByField(5);
    }

    // The table as drawn now in its window, no row selected (the rows are drawn where the list
    // sits in the window, not at the window's corner).
    QImage shot(const QString &name)
    {
        table->clearSelection();
        QWidget *window = app.mainWindow();
        const QImage whole = qtsupport::grab(window, name + QStringLiteral("-window"));
        const QRect area(table->viewport()->mapTo(window, QPoint(0, 0)), table->viewport()->size());
        const QImage list = whole.copy(area);
        qtsupport::keepShot(list, name);
        return list;
    }

    QString path;
    ApplicationHarness app;
    MainContentController *c = nullptr;
    QTreeView *table = nullptr;
    const ItemListModel *model = nullptr;
};

} // namespace

TEST_F(ItemRows, ContactsShowTheChosenNameFormatAtOnce_AddressesAndPhoto)
{
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Contacts")));
    const QColor base = table->palette().color(QPalette::Base);
    struct Format {
        const char *entry;
        const char *zack, *ann;
    } formats[] = {
        {"Show as \"Lastname Firstname\"", "Abbot Zack", "Other Ann"},
        {"Show as \"Lastname, Firstname\"", "Abbot, Zack", "Other, Ann"},
        {"Show as \"Firstname Lastname\"", "Zack Abbot", "Ann Other"},
    };
    QImage before = shot(QStringLiteral("item-rows-contacts-first-last"));
    for (const Format &f : formats) {
        SCOPED_TRACE(f.entry);
        ASSERT_TRUE(chooseFromHeaderMenu(c, QString::fromUtf8(f.entry)));
        const int zack = rowOf(model, QString::fromUtf8(f.zack));
        const int ann = rowOf(model, QString::fromUtf8(f.ann));
        ASSERT_GE(zack, 0);
        ASSERT_GE(ann, 0);
        // The list is drawn anew with the new names, without a scroll or a click.
        const QImage after = shot(QStringLiteral("item-rows-contacts-format-%1").arg(&f - formats));
        EXPECT_NE(after, before);
        before = after;

        const ItemListModel::RowTexts z = model->rowTexts(zack);
        EXPECT_EQ(z.kind, ItemListModel::RowKind::Contact);
        EXPECT_EQ(z.line2, QStringLiteral("zack@example.com"));
        EXPECT_EQ(model->rowTexts(ann).line2, QStringLiteral("No email address"));
        // Sorted by last name: the last name is bold, the first name is not.
        QString bold, plainRuns;
        for (const TextRun &run : z.name.runs())
            (run.style.bold ? bold : plainRuns) += run.text;
        EXPECT_EQ(bold.remove(QLatin1Char(',')).trimmed(), QStringLiteral("Abbot"));
        EXPECT_TRUE(plainRuns.contains(QStringLiteral("Zack")));
        EXPECT_EQ(model->data(model->index(zack), Qt::DisplayRole).toString(), QString::fromUtf8(f.zack));
        EXPECT_EQ(accessibleName(table, zack),
                  QString::fromUtf8(f.zack) + QStringLiteral("\nzack@example.com"));
        EXPECT_EQ(table->visualRect(model->index(zack)).height(), 50);
    }

    // Zack's photo (red) is loaded in the background and drawn at the left of his row.
    const int zack = rowOf(model, QStringLiteral("Zack Abbot"));
    ASSERT_TRUE(waitFor([&] { return model->rowTexts(zack).restLoaded; }, 30000));
    EXPECT_FALSE(model->rowTexts(zack).photo.isNull());
    const QImage photos = shot(QStringLiteral("item-rows-contacts-photo"));
    const QRect photo = imageRect(table->visualRect(model->index(zack)), ItemListModel::kContactImageSize);
    EXPECT_GT(countNear(photos, kPhotoRed, photo.adjusted(8, 8, -8, -8), 40), 200);

    // Lists: name and summary, or "No name" and "Empty list"; the group image.
    const int team = rowOf(model, QStringLiteral("Team"));
    ASSERT_GE(team, 0);
    EXPECT_EQ(model->rowTexts(team).kind, ItemListModel::RowKind::DistList);
    EXPECT_EQ(model->rowTexts(team).line2, QStringLiteral("Zack Abbot"));
    const int unnamed = rowOf(model, QStringLiteral("No name"));
    ASSERT_GE(unnamed, 0);
    EXPECT_EQ(model->rowTexts(unnamed).line2, QStringLiteral("Empty list"));
    EXPECT_GT(drawnPixels(photos, imageRect(table->visualRect(model->index(team)), 40), base), 200);
    EXPECT_EQ(table->visualRect(model->index(team)).height(), 50);
    EXPECT_EQ(accessibleName(table, unnamed), QStringLiteral("No name\nEmpty list"));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

TEST_F(ItemRows, NotesJournalAppointmentsAndTasksShowTheirCells)
{
    const QColor base = table->palette().color(QPalette::Base);

    // Notes: subject, the modification date (sorted by subject), the icon of the colour; a colour
    // number without a colour of its own is yellow.
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Notes")));
    const struct {
        const char *subject, *icon;
    } notes[] = {{"Blue note", "note_blue"}, {"Yellow note", "note_yellow"}, {"Odd note", "note_yellow"}};
    for (const auto &n : notes) {
        const int row = rowOf(model, QString::fromUtf8(n.subject));
        ASSERT_GE(row, 0) << n.subject;
        const ItemListModel::RowTexts t = model->rowTexts(row);
        EXPECT_EQ(t.icon, QString::fromUtf8(n.icon)) << n.subject;
        EXPECT_FALSE(t.line2.isEmpty()) << n.subject;
        EXPECT_EQ(table->visualRect(model->index(row)).height(), 40);
    }
    QImage drawn = shot(QStringLiteral("item-rows-notes"));
    const QRect blue = imageRect(table->visualRect(model->index(rowOf(model, QStringLiteral("Blue note")))),
                                 ItemListModel::kNoteIconSize);
    EXPECT_GT(countNear(drawn, QColor::fromRgbF(0.65f, 0.79f, 0.94f), blue, 8), 100);

    // Journal: subject, start as short date and time in the chosen zone, duration, type icon.
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Journal")));
    const int call = rowOf(model, QStringLiteral("Phone call"));
    ASSERT_GE(call, 0);
    ItemListModel::RowTexts t = model->rowTexts(call);
    EXPECT_EQ(t.kind, ItemListModel::RowKind::Journal);
    EXPECT_EQ(t.date,
              HelperClass::formatDate(QDateTime(QDate(2024, 2, 1), QTime(14, 0), Qt::UTC),
                                      HelperClass::DateStyle::Short, HelperClass::DateStyle::Short, false));
    EXPECT_FALSE(t.extra.isEmpty());
    EXPECT_FALSE(t.image.isNull());
    EXPECT_EQ(accessibleName(table, call), QStringLiteral("Phone call\n%1\n%2").arg(t.date, t.extra));
    drawn = shot(QStringLiteral("item-rows-journal"));
    EXPECT_GT(drawnPixels(drawn, imageRect(table->visualRect(model->index(call)), 20), base), 40);
    EXPECT_EQ(table->visualRect(model->index(call)).height(), 40);

    // Appointments: medium date with a short time, no time for a whole day; the calendar icon.
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Calendar")));
    const int meeting = rowOf(model, QStringLiteral("Meeting"));
    const int holiday = rowOf(model, QStringLiteral("Holiday"));
    ASSERT_GE(meeting, 0);
    ASSERT_GE(holiday, 0);
    EXPECT_EQ(model->rowTexts(meeting).date,
              HelperClass::formatDate(QDateTime(QDate(2024, 3, 4), QTime(9, 0), Qt::UTC),
                                      HelperClass::DateStyle::Medium, HelperClass::DateStyle::Short, false));
    EXPECT_EQ(model->rowTexts(holiday).date,
              HelperClass::formatDay(QDate(2024, 3, 5), HelperClass::DateStyle::Medium));
    EXPECT_FALSE(model->rowTexts(meeting).extra.isEmpty());
    drawn = shot(QStringLiteral("item-rows-calendar"));
    EXPECT_GT(drawnPixels(drawn, imageRect(table->visualRect(model->index(meeting)), 20), base), 40);
    EXPECT_EQ(table->visualRect(model->index(meeting)).height(), 40);

    // Tasks: the task cell's two lines, the check mark of the completed one, the pie, the due
    // line in red once overdue.
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Tasks")));
    const auto longDay = [](int y, int m, int d) {
        return HelperClass::formatDay(QDate(y, m, d), HelperClass::DateStyle::Long);
    };
    const int done = rowOf(model, QStringLiteral("Done"));
    const int late = rowOf(model, QStringLiteral("Late"));
    const int plain = rowOf(model, QStringLiteral("Plain"));
    ASSERT_GE(done, 0);
    ASSERT_GE(late, 0);
    ASSERT_GE(plain, 0);
    EXPECT_EQ(
        model->rowTexts(done).line2,
        QStringLiteral("Started on %1. Completed on %2").arg(longDay(2024, 1, 10), longDay(2024, 1, 20)));
    EXPECT_EQ(model->rowTexts(done).date, QStringLiteral("Due on %1").arg(longDay(2024, 1, 15)));
    EXPECT_EQ(model->rowTexts(late).line2, QStringLiteral("No start/end dates set."));
    EXPECT_EQ(model->rowTexts(late).date, QStringLiteral("Due on %1").arg(longDay(2020, 1, 1)));
    EXPECT_EQ(model->rowTexts(plain).date, QStringLiteral("No due date set."));
    EXPECT_EQ(accessibleName(table, plain),
              QStringLiteral("Plain\nNo start/end dates set.\nNo due date set."));
    EXPECT_EQ(table->visualRect(model->index(done)).height(), 60);
    drawn = shot(QStringLiteral("item-rows-tasks"));
    const QColor red = helpers::systemRedColor();
    const QRect lateRow = table->visualRect(model->index(late));
    const QRect doneRow = table->visualRect(model->index(done));
    EXPECT_GT(countNear(drawn, red, lateRow, 40), 20) << "overdue: the due line is red";
    EXPECT_EQ(countNear(drawn, red, doneRow, 40), 0) << "completed: never red";
    // The pie sits at the left of the subject: a finished task's pie is filled, an untouched
    // one's is not, a half-done one's is half filled; the check mark sits at the right of a
    // completed task's subject.
    const QRect plainRow = table->visualRect(model->index(plain));
    const QPoint pieCentre(20, 12);
    const QColor filled = qtsupport::pixel(drawn, doneRow.topLeft() + pieCentre);
    const QColor empty = qtsupport::pixel(drawn, plainRow.topLeft() + pieCentre);
    EXPECT_FALSE(qtsupport::near(filled, empty, 30));
    EXPECT_FALSE(qtsupport::near(filled, base, 30));
    EXPECT_TRUE(
        qtsupport::near(qtsupport::pixel(drawn, lateRow.topLeft() + pieCentre + QPoint(3, 0)), filled, 30));
    EXPECT_TRUE(
        qtsupport::near(qtsupport::pixel(drawn, lateRow.topLeft() + pieCentre - QPoint(3, 0)), empty, 30));
    const QRect doneCheck(doneRow.right() - 30, doneRow.top() + 2, 24, 20);
    const QRect plainCheck(plainRow.right() - 30, plainRow.top() + 2, 24, 20);
    EXPECT_GT(drawnPixels(drawn, doneCheck, base), 10);
    EXPECT_EQ(drawnPixels(drawn, plainCheck, base), 0);
    ApplicationHarness::screenshot(app.mainWindow(), QStringLiteral("item-rows-tasks-window"));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// Subjects and names holding line breaks (CR LF, LF, CR) and tabs: every kind of row shows one
// line, each break as a space, in what it draws and in what a screen reader is told.
TEST(ItemRowsOneLine, BreaksInSubjectsAndNamesShowAsSpaces)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Breaks"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::plain(inbox, "Subject with\r\nBcc: injected", "body", "Alice\nSender", "alice@example.com");
    pf::Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::ContactSpec four;
    four.displayName = "Ann\r\nMarie\nOther\rSmith";
    four.givenName = "Ann\r\nMarie";
    four.surname = "Other\rSmith";
    four.email1 = "ann@example.com";
    pf::contact(contacts, four);
    pf::distList(contacts, "Team\nBlue", {}, {});
    pf::Folder &notes = store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote");
    pf::note(notes, "Note", 0).set(pf::text(0x0037, "Note\ttab\r\nand break"));
    pf::Folder &journal = store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal");
    pf::JournalSpec call;
    call.subject = "Call\r\nback";
    pf::journal(journal, call);
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::AppointmentSpec meeting;
    meeting.subject = "Meeting\nroom 4";
    pf::appointment(calendar, meeting);
    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::TaskSpec task;
    task.subject = "Task\r\n\r\ntwo breaks";
    pf::task(tasks, task);
    const QString path = ApplicationHarness::freshPath(QStringLiteral("breaks.pst"));
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));

    PSTPreferencesController::sharedController()->setContactsFormat(0);
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);
    const ItemListModel *model = c->itemListModel();
    QTreeView *table = c->itemsTableView();
    const auto oneLine = [](const QString &text) {
        return !text.contains(u'\n') && !text.contains(u'\r') && !text.contains(u'\t');
    };
    const struct {
        const char *folder;
        ItemListModel::RowKind kind;
        const char *shown; // line2 of a message, line1 of the others
    } cases[] = {
        {"Inbox", ItemListModel::RowKind::Message, "Subject with Bcc: injected"},
        {"Contacts", ItemListModel::RowKind::DistList, "Team Blue"},
        {"Notes", ItemListModel::RowKind::Note, "Note tab and break"},
        {"Journal", ItemListModel::RowKind::Journal, "Call back"},
        {"Calendar", ItemListModel::RowKind::Appointment, "Meeting room 4"},
        {"Tasks", ItemListModel::RowKind::Task, "Task  two breaks"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.folder);
        ASSERT_TRUE(selectFolder(c, QString::fromUtf8(k.folder)));
        int found = -1;
        for (int row = 0; row < model->rowCount(); ++row) {
            const ItemListModel::RowTexts t = model->rowTexts(row);
            for (const QString &text : {t.line1, t.line2, t.date, t.extra, t.preview, t.name.plainText()})
                EXPECT_TRUE(oneLine(text)) << text.toStdString();
            EXPECT_TRUE(oneLine(t.task.subject));
            if (t.kind == k.kind)
                found = row;
        }
        ASSERT_GE(found, 0);
        const ItemListModel::RowTexts t = model->rowTexts(found);
        const QString shown = QString::fromUtf8(k.shown);
        EXPECT_EQ(k.kind == ItemListModel::RowKind::Message ? t.line2 : t.line1, shown);
        if (k.kind == ItemListModel::RowKind::Message) {
            EXPECT_EQ(t.line1, QStringLiteral("Alice Sender"));
        }
        if (k.kind == ItemListModel::RowKind::Task) {
            EXPECT_EQ(t.task.subject, shown);
        }
        // A screen reader reads the row line by line: the subject is one of its lines.
        EXPECT_TRUE(accessibleName(table, found).split(u'\n').contains(shown));
        if (k.kind == ItemListModel::RowKind::DistList) {
            int person = -1;
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->rowTexts(row).kind == ItemListModel::RowKind::Contact)
                    person = row;
            ASSERT_GE(person, 0);
            const ItemListModel::RowTexts p = model->rowTexts(person);
            EXPECT_TRUE(p.line1.contains(QStringLiteral("Ann Marie"))) << p.line1.toStdString();
            EXPECT_TRUE(p.line1.contains(QStringLiteral("Other Smith"))) << p.line1.toStdString();
            EXPECT_EQ(p.name.plainText(), p.line1);
        }
    }
    ApplicationHarness::screenshot(app.mainWindow(), QStringLiteral("item-rows-one-line"));
}
