// SortMenuTest.cpp: the sort and group menu of the item table's header: its entries mirror the
// preferences of the list shown, a choice made by clicking the header and the menu entry writes
// its preference and arranges the list again, and the choices are there after a restart.
#include "ApplicationHarness.h"
#include "ButtonTableHeaderView.h"
#include "ItemKinds.h"
#include "CoreRecords.h"
#include "ItemListModel.h"
#include "LocalizedStrings.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTFileHandle.h"
#include "PSTMessageFolder.h"
#include "PSTPreferencesController.h"
#include "PstFixture.h"
#include "RealFixtures.h"
#include "UserDefaults.h"
#include "WidgetTesting.h"

#include <QAction>
#include <QHash>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "pst_message.h"

namespace pf = pstfixture;
using namespace outlinetesting;
using qtsupport::waitFor;
using Kind = MainContentController::SortMenuKind;
using P = PSTPreferencesController;

namespace
{

// Every sort and group preference back to what a first start reads (notes: subject, by colour).
void resetSortPreferences(P &p)
{
    p.setAllowMessageCategoryGrouping(true);
    p.setMessageSortOrderField(0);
    p.setMessageSortSubjectDescending(false);
    p.setMessageSortDateDescending(false);
    p.setMessageSortFromDescending(false);
    p.setMessageSortToDescending(false);
    p.setMessageGroupByField(0);
    p.setSearchResultsSortOrderField(0);
    p.setSearchResultsSortSubjectDescending(false);
    p.setSearchResultsSortDateDescending(false);
    p.setSearchResultsGroupByField(0);
    p.setContactsSortByFirstname(false);
    p.setContactsSortDescending(false);
    p.setContactsFormat(0);
    p.setContactsShowDistListsFirst(false);
    p.setNoteSortOrderField(1);
    p.setNoteSortSubjectDescending(false);
    p.setNoteGroupByField(5);
    p.setJournalSortByField(0);
    p.setJournalSortBySubjectDescending(false);
    p.setJournalSortByDurationDescending(false);
    p.setJournalGroupByField(0);
    p.setCalendarSortByField(0);
    p.setCalendarSortBySubjectDescending(false);
    p.setCalendarSortByDateDescending(false);
    p.setCalendarGroupByField(0);
    p.setTasksSortByField(0);
    p.setTasksSortBySubjectDescending(false);
    p.setTasksGroupByField(0);
}

// The menu as text: labels, "-" for separators, "*" before the marked entries.
QStringList menuText(const MainContentController::SortMenu &menu)
{
    QStringList out;
    for (const ButtonTableHeaderView::Option &o : menu.options)
        out << (o.isSeparator() ? QStringLiteral("-")
                                : (o.isMarked() ? QStringLiteral("*") : QString()) + o.label);
    return out;
}

// Lists compared as one line, so that a failure shows them readably.
std::string joined(const QStringList &list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

QStringList marked(const MainContentController::SortMenu &menu)
{
    QStringList out;
    for (const ButtonTableHeaderView::Option &o : menu.options)
        if (o.isMarked())
            out << o.label;
    return out;
}

// A fresh settings file and a controller over it, as a first start sees them.
struct FreshPreferences {
    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<P> prefs;
    explicit FreshPreferences(const QString &file = QString())
    {
        defaults = std::make_unique<platform::UserDefaults>(
            file.isEmpty() ? dir.filePath(QStringLiteral("d.plist")) : file);
        prefs = std::make_unique<P>(*defaults);
    }
};

} // namespace

TEST(SortMenus, DefaultMenusOfEveryList)
{
    FreshPreferences fresh;
    const P &p = *fresh.prefs;
    struct Case {
        Kind kind;
        QStringList marked;
        QString title; // empty: the title is left as it was
    } cases[] = {
        {Kind::Messages, {"Subject", "A to Z", "Group by importance"}, "Sort by Subject"},
        {Kind::SearchResults, {"Unsorted", "Not grouped"}, "Unsorted"},
        {Kind::Contacts,
         {"Lastname", "A to Z", "Show as \"Firstname Lastname\"", "Contacts on Top"},
         "Sort by Lastname"},
        {Kind::Notes, {"Subject", "A to Z", "Group by Color"}, "Sort by Subject"},
        {Kind::Journal, {"Subject", "A to Z", "Group by Type"}, "Sort by Subject"},
        {Kind::Calendar, {"Subject", "A to Z", "Group by Month"}, "Sort by Subject"},
        {Kind::Tasks, {"Subject", "A to Z", "Group by status"}, "Sort by Subject"},
    };
    for (const Case &c : cases) {
        const auto menu = MainContentController::sortMenuFor(c.kind, p);
        EXPECT_EQ(marked(menu), c.marked) << int(c.kind);
        EXPECT_EQ(menu.title, c.title) << int(c.kind);
    }
    // Whole shapes: the directions of the current field only, between two separators; the
    // unsorted search results have no direction section and no first separator.
    EXPECT_EQ(menuText(MainContentController::sortMenuFor(Kind::Journal, p)),
              (QStringList{"*Subject", "Date", "Duration", "-", "*A to Z", "Z to A", "-", "Not grouped",
                           "*Group by Type", "Group by Category", "Group by Contact", "Group by Company"}));
    EXPECT_EQ(menuText(MainContentController::sortMenuFor(Kind::SearchResults, p)),
              (QStringList{"*Unsorted", "Subject", "Date", "From", "To", "-", "*Not grouped",
                           "Group by importance", "Group by mailbox"}));
    EXPECT_EQ(menuText(MainContentController::sortMenuFor(Kind::Contacts, p)),
              (QStringList{"Firstname", "*Lastname", "-", "*A to Z", "Z to A", "-",
                           "*Show as \"Firstname Lastname\"", "Show as \"Lastname Firstname\"",
                           "Show as \"Lastname, Firstname\"", "-", "*Contacts on Top",
                           "Distribution Lists on Top"}));
    EXPECT_TRUE(MainContentController::sortMenuFor(Kind::None, p).options.isEmpty());
}

TEST(SortMenus, MarksAndTagsFollowThePreferences)
{
    FreshPreferences fresh;
    P &p = *fresh.prefs;

    // Sorted by date: "Date" marked, the date pair, the date title.
    p.setMessageSortOrderField(1);
    p.setMessageSortDateDescending(true);
    auto menu = MainContentController::sortMenuFor(Kind::Messages, p);
    EXPECT_EQ(menuText(menu), (QStringList{"Subject", "*Date", "From", "To", "-", "Older on Top",
                                           "*Newer on Top", "-", "Not grouped", "*Group by importance"}));
    EXPECT_EQ(menu.title, QStringLiteral("Sort by Date"));
    // The categories entry only while category grouping is allowed.
    p.setAllowMessageCategoryGrouping(true);
    EXPECT_TRUE(
        menuText(MainContentController::sortMenuFor(Kind::Messages, p)).contains("Group by categories"));
    EXPECT_TRUE(
        menuText(MainContentController::sortMenuFor(Kind::SearchResults, p)).contains("Group by categories"));

    // A stored grouping the list does not know leaves it ungrouped: "Not grouped" is marked, not
    // the grouping of a neighbouring value.
    struct Unknown {
        Kind kind;
        void (P::*set)(qint64);
        qint64 value;
    } unknown[] = {
        {Kind::Notes, &P::setNoteGroupByField, 9},
        {Kind::Notes, &P::setNoteGroupByField, -1},
        {Kind::Messages, &P::setMessageGroupByField, 7},
        {Kind::Journal, &P::setJournalGroupByField, 12},
        {Kind::Calendar, &P::setCalendarGroupByField, 5},
        {Kind::Tasks, &P::setTasksGroupByField, 40},
        {Kind::SearchResults, &P::setSearchResultsGroupByField, 4},
    };
    for (const Unknown &u : unknown) {
        (p.*u.set)(u.value);
        const QStringList m = marked(MainContentController::sortMenuFor(u.kind, p));
        EXPECT_TRUE(m.contains("Not grouped")) << int(u.kind) << " " << u.value;
        EXPECT_FALSE(
            std::any_of(m.cbegin(), m.cend(), [](const QString &l) { return l.startsWith("Group by"); }))
            << int(u.kind) << " " << u.value;
    }

    // Choices: each entry writes its own preference; the marked entry and tags the menu does not
    // have write nothing.
    p.setNoteGroupByField(5);
    EXPECT_FALSE(
        MainContentController::applySortMenuChoice(Kind::Notes, 5 | ButtonTableHeaderView::kMarked, p));
    EXPECT_TRUE(MainContentController::applySortMenuChoice(Kind::Notes, 4, p));
    EXPECT_EQ(p.noteGroupByField(), 4);
    EXPECT_TRUE(MainContentController::applySortMenuChoice(Kind::Notes, 18, p));
    EXPECT_TRUE(p.noteSortModDescending());
    EXPECT_FALSE(MainContentController::applySortMenuChoice(Kind::Messages, 103, p)); // no field 3
    EXPECT_FALSE(MainContentController::applySortMenuChoice(Kind::Calendar, 305, p));
    EXPECT_FALSE(MainContentController::applySortMenuChoice(Kind::None, 100, p));
    EXPECT_TRUE(MainContentController::applySortMenuChoice(Kind::SearchResults, 1203, p));
    EXPECT_TRUE(p.searchResultsSortFromDescending());
    EXPECT_TRUE(MainContentController::applySortMenuChoice(Kind::Tasks, 1204, p));
    EXPECT_TRUE(p.tasksSortByDateCompletedDescending());
    EXPECT_TRUE(MainContentController::applySortMenuChoice(Kind::Calendar, 309, p));
    EXPECT_EQ(p.calendarGroupByField(), 9);
    EXPECT_TRUE(MainContentController::applySortMenuChoice(Kind::Contacts, 7, p));
    EXPECT_EQ(p.contactsFormat(), 2);
}

namespace
{

// A store with a folder of each kind, two or three items each that differ in every key the menus
// sort and group by.
QString writeSortStore(const QString &name)
{
    pf::Store store;
    store.set(pf::text(0x3001, name.toStdString()));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    const struct {
        const char *subject, *from;
        int importance, day;
    } mails[] = {{"beta", "Carol", 1, 3}, {"Alpha", "Bob", 2, 1}, {"gamma", "Alice", 1, 2}};
    for (const auto &m : mails) {
        pf::Message &msg = inbox.addMessage("IPM.Note");
        msg.set(pf::text(0x0037, m.subject));
        msg.set(pf::i32(0x0017, m.importance));
        msg.set(pf::systime(0x0039, uint64_t(pf::minutesSince1601(2024, 1, m.day)) * 600000000ULL));
        pf::mail::setSender(msg, m.from, std::string(m.from) + "@example.com");
    }

    pf::Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::contact(contacts, pf::ContactSpec{});
    pf::ContactSpec ann;
    ann.displayName = "Ann Other";
    ann.givenName = "Ann";
    ann.surname = "Other";
    pf::contact(contacts, ann);
    pf::distList(contacts, "Team", {}, {pf::oneOffEntryId("Ann", "SMTP", "ann@example.com")});

    pf::Folder &notes = store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote");
    pf::note(notes, "Shopping", 3);
    pf::note(notes, "Aardvark", 0);

    pf::Folder &journal = store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal");
    pf::JournalSpec call;
    call.subject = "Zeta call";
    pf::journal(journal, call);
    pf::JournalSpec meeting;
    meeting.subject = "alpha meeting";
    meeting.type = meeting.typeDescription = "Meeting";
    meeting.start = pf::filetime(2024, 1, 5, 9, 0, 0);
    meeting.end = pf::filetime(2024, 1, 5, 10, 30, 0);
    meeting.durationMinutes = 90;
    pf::journal(journal, meeting);

    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::AppointmentSpec review;
    review.subject = "Review";
    pf::appointment(calendar, review);
    pf::AppointmentSpec budget;
    budget.subject = "Budget";
    budget.start = pf::filetime(2024, 4, 10, 9, 0, 0);
    budget.end = pf::filetime(2024, 4, 10, 10, 0, 0);
    pf::appointment(calendar, budget);

    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::TaskSpec write;
    write.subject = "Write";
    write.dueDate = pf::filetime(2024, 5, 1, 0, 0, 0);
    pf::task(tasks, write);
    pf::TaskSpec archive;
    archive.subject = "Archive";
    archive.status = 2;
    archive.complete = true;
    archive.percentComplete = 1;
    archive.dueDate = pf::filetime(2024, 3, 1, 0, 0, 0);
    pf::task(tasks, archive);

    const QString path = ApplicationHarness::freshPath(name + QStringLiteral(".pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

// The rows of the item list: titles in brackets, messages by subject, other items by name.
QStringList listedRows(MainContentController *c)
{
    QStringList out;
    const ItemListModel *model = c->itemListModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const ItemListModel::RowTexts t = model->rowTexts(row);
        out << (t.kind == ItemListModel::RowKind::Title     ? QStringLiteral("[%1]").arg(t.line1)
                : t.kind == ItemListModel::RowKind::Message ? t.line2
                                                            : t.line1);
    }
    return out;
}

QStringList menuLabels(QMenu *menu, bool markedOnly)
{
    QStringList out;
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && (!markedOnly || a->isChecked()))
            out << a->text();
    return out;
}

} // namespace

TEST(SortMenus, EachListSortedAndGroupedByItsMenuAndRestoredAfterRestart)
{
    P *prefs = P::sharedController();
    resetSortPreferences(*prefs);
    prefs->setAllowMessageCategoryGrouping(false);
    ApplicationHarness app;
    const QString path = writeSortStore(QStringLiteral("Sorts"));
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);

    // No folder: the header shows no button and a click opens nothing.
    ASSERT_TRUE(c->sortHeader()->loadingText().has_value());
    QTest::mouseClick(c->sortHeader(), Qt::LeftButton, {}, c->sortHeader()->capsuleRect().center());
    EXPECT_EQ(c->sortHeader()->shownMenu(), nullptr);

    // Each step: the folder, the entry clicked, then the rows listed and the entries marked.
    struct Step {
        const char *folder;
        const char *entry;
        QStringList rows;
        QStringList marked;
        const char *title;
    } steps[] = {
        {"Inbox",
         "Not grouped",
         {"Alpha", "beta", "gamma"},
         {"Subject", "A to Z", "Not grouped"},
         "Sort by Subject"},
        {"Inbox",
         "Date",
         {"Alpha", "gamma", "beta"},
         {"Date", "Older on Top", "Not grouped"},
         "Sort by Date"},
        {"Inbox",
         "Newer on Top",
         {"beta", "gamma", "Alpha"},
         {"Date", "Newer on Top", "Not grouped"},
         "Sort by Date"},
        {"Inbox", "From", {"gamma", "Alpha", "beta"}, {"From", "A to Z", "Not grouped"}, "Sort by From"},
        {"Inbox", "Z to A", {"beta", "Alpha", "gamma"}, {"From", "Z to A", "Not grouped"}, "Sort by From"},
        {"Inbox",
         "Group by importance",
         {"[Normal]", "beta", "gamma", "[High]", "Alpha"},
         {"From", "Z to A", "Group by importance"},
         "Sort by From"},
        {"Contacts",
         "Z to A",
         {"[S]", "John Smith", "[O]", "Ann Other", "[Distribution Lists]", "Team"},
         {"Lastname", "Z to A", "Show as \"Firstname Lastname\"", "Contacts on Top"},
         "Sort by Lastname"},
        {"Contacts",
         "Distribution Lists on Top",
         {"[Distribution Lists]", "Team", "[S]", "John Smith", "[O]", "Ann Other"},
         {"Lastname", "Z to A", "Show as \"Firstname Lastname\"", "Distribution Lists on Top"},
         "Sort by Lastname"},
        {"Notes",
         "Not grouped",
         {"Aardvark", "Shopping"},
         {"Subject", "A to Z", "Not grouped"},
         "Sort by Subject"},
        {"Notes",
         "Z to A",
         {"Shopping", "Aardvark"},
         {"Subject", "Z to A", "Not grouped"},
         "Sort by Subject"},
        {"Notes",
         "Group by Color",
         {"[Blue Notes]", "Aardvark", "[Yellow Notes]", "Shopping"},
         {"Subject", "Z to A", "Group by Color"},
         "Sort by Subject"},
        {"Journal",
         "Duration",
         {"[Meeting]", "alpha meeting", "[Phone call]", "Zeta call"},
         {"Duration", "Shorter on Top", "Group by Type"},
         "Sort by Duration"},
        {"Journal",
         "Not grouped",
         {"Zeta call", "alpha meeting"},
         {"Duration", "Shorter on Top", "Not grouped"},
         "Sort by Duration"},
        {"Journal",
         "Longer on Top",
         {"alpha meeting", "Zeta call"},
         {"Duration", "Longer on Top", "Not grouped"},
         "Sort by Duration"},
        {"Calendar",
         "Not grouped",
         {"Budget", "Review"},
         {"Subject", "A to Z", "Not grouped"},
         "Sort by Subject"},
        {"Calendar", "Date", {"Review", "Budget"}, {"Date", "Older on Top", "Not grouped"}, "Sort by Date"},
        {"Calendar",
         "Newer on Top",
         {"Budget", "Review"},
         {"Date", "Newer on Top", "Not grouped"},
         "Sort by Date"},
        {"Calendar",
         "Group by Year",
         {"[2024]", "Budget", "Review"},
         {"Date", "Newer on Top", "Group by Year"},
         "Sort by Date"},
        {"Tasks",
         "Not grouped",
         {"Archive", "Write"},
         {"Subject", "A to Z", "Not grouped"},
         "Sort by Subject"},
        {"Tasks", "Z to A", {"Write", "Archive"}, {"Subject", "Z to A", "Not grouped"}, "Sort by Subject"},
        {"Tasks",
         "Due date",
         {"Archive", "Write"},
         {"Due date", "Older on Top", "Not grouped"},
         "Sort by Due Date"},
        {"Tasks",
         "Group by frequency",
         {"[Non Recurrent]", "Archive", "Write"},
         {"Due date", "Older on Top", "Group by frequency"},
         "Sort by Due Date"},
    };
    QHash<QString, QStringList> lastRows;
    QHash<QString, QString> lastTitle;
    for (const Step &s : steps) {
        const QString folder = QString::fromUtf8(s.folder);
        if (!c->loadedFolder() || c->loadedFolder()->folderName() != folder) {
            ASSERT_TRUE(selectFolder(c, folder)) << s.folder;
        }
        ASSERT_TRUE(chooseFromHeaderMenu(c, QString::fromUtf8(s.entry))) << s.folder << " " << s.entry;
        EXPECT_EQ(joined(listedRows(c)), joined(s.rows)) << s.folder << " " << s.entry;
        EXPECT_EQ(c->sortHeader()->buttonTitle(), QString::fromUtf8(s.title)) << s.folder << " " << s.entry;
        QMenu *menu = openHeaderMenu(c);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(joined(menuLabels(menu, true)), joined(s.marked)) << s.folder << " " << s.entry;
        if (folder == QStringLiteral("Inbox")) { // category grouping is not allowed
            EXPECT_FALSE(menuLabels(menu, false).contains("Group by categories"));
        }
        menu->close();
        ASSERT_TRUE(waitFor([&] { return c->sortHeader()->shownMenu() == nullptr; }, 10000));
        lastRows[folder] = s.rows;
        lastTitle[folder] = QString::fromUtf8(s.title);
    }
    ApplicationHarness::screenshot(app.mainWindow(), QStringLiteral("sort-menu-tasks"));

    // Choosing the entry already marked changes nothing.
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    QMenu *menu = openHeaderMenu(c);
    ASSERT_NE(menu, nullptr);
    QAction *markedEntry = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Group by importance"))
            markedEntry = a;
    ASSERT_TRUE(markedEntry && markedEntry->isChecked());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(markedEntry).center());
    EXPECT_FALSE(c->isLoading());
    EXPECT_EQ(listedRows(c), lastRows.value(QStringLiteral("Inbox")));
    ASSERT_TRUE(app.quit());

    // The choices are in the settings file: a first read of it gives the same menus.
    {
        FreshPreferences stored(platform::UserDefaults::standardFilePath());
        const P &p = *stored.prefs;
        EXPECT_EQ(marked(MainContentController::sortMenuFor(Kind::Messages, p)),
                  (QStringList{"From", "Z to A", "Group by importance"}));
        EXPECT_EQ(marked(MainContentController::sortMenuFor(Kind::Contacts, p)),
                  (QStringList{"Lastname", "Z to A", "Show as \"Firstname Lastname\"",
                               "Distribution Lists on Top"}));
        EXPECT_EQ(marked(MainContentController::sortMenuFor(Kind::Notes, p)),
                  (QStringList{"Subject", "Z to A", "Group by Color"}));
        EXPECT_EQ(marked(MainContentController::sortMenuFor(Kind::Journal, p)),
                  (QStringList{"Duration", "Longer on Top", "Not grouped"}));
        EXPECT_EQ(marked(MainContentController::sortMenuFor(Kind::Calendar, p)),
                  (QStringList{"Date", "Newer on Top", "Group by Year"}));
        EXPECT_EQ(marked(MainContentController::sortMenuFor(Kind::Tasks, p)),
                  (QStringList{"Due date", "Older on Top", "Group by frequency"}));
    }

    // After a restart each list comes arranged as it was left, its header titled so.
    ASSERT_TRUE(app.launch({path}));
    c = content(app);
    ASSERT_NE(c, nullptr);
    for (const QString folder : {"Inbox", "Contacts", "Notes", "Journal", "Calendar", "Tasks"}) {
        ASSERT_TRUE(selectFolder(c, folder)) << folder.toStdString();
        EXPECT_EQ(joined(listedRows(c)), joined(lastRows.value(folder))) << folder.toStdString();
        EXPECT_EQ(c->sortHeader()->buttonTitle(), lastTitle.value(folder)) << folder.toStdString();
        EXPECT_FALSE(c->sortHeader()->loadingText().has_value());
    }

    // A grouping value the notes list does not know (a settings file edited by hand, or written
    // by another version) lists the notes ungrouped, and the menu says so.
    prefs->setNoteGroupByField(9);
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Notes")));
    EXPECT_EQ(joined(listedRows(c)), "Shopping | Aardvark");
    QMenu *notesMenu = openHeaderMenu(c);
    ASSERT_NE(notesMenu, nullptr);
    EXPECT_EQ(joined(menuLabels(notesMenu, true)), "Subject | Z to A | Not grouped");
    notesMenu->close();
    ASSERT_TRUE(app.quit());
    resetSortPreferences(*prefs);
}

namespace
{

// The rows of the list: titles in brackets, items by NID.
QStringList rowsByNid(MainContentController *c)
{
    QStringList out;
    const ItemListModel *model = c->itemListModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const PSTItem::Ptr item = model->itemAt(row);
        out << (item ? QString::number(item->itemNid(), 16)
                     : QStringLiteral("[%1]").arg(model->rowTexts(row).line1));
    }
    return out;
}

// The category groups of `sorted` (items in the list's order) by the grouping rules, each item's
// categories read one at a time the way the message reader reads them (the message opened, then
// its "Keywords"): each distinct category once, in case-insensitive order, with every item that
// has it; the items without any last under "No Category Assigned".
QStringList categoryGroupsReadOneByOne(const PSTFile::Ptr &file, const QList<PSTItem::Ptr> &sorted)
{
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle)
        return {};
    QHash<QString, QStringList> members;
    QStringList others;
    for (const PSTItem::Ptr &item : sorted) {
        const QString id = QString::number(item->itemNid(), 16);
        const PstMsgPtr msg =
            PSTClass::openMessageFromPst(handle->pst(), item->itemNid(), 0, PST_LOAD_ENVELOPE);
        QStringList categories = PSTItem::categoriesOfMessage(msg.get());
        categories.removeDuplicates();
        categories.removeAll(QString());
        if (categories.isEmpty())
            others << id;
        for (const QString &category : categories)
            members[category] << id;
    }
    QStringList titles = members.keys();
    std::sort(titles.begin(), titles.end(), [](const QString &a, const QString &b) {
        const int r = a.compare(b, Qt::CaseInsensitive);
        return r != 0 ? r < 0 : a < b;
    });
    QStringList out;
    for (const QString &title : titles)
        out << QStringLiteral("[%1]").arg(title) << members[title];
    if (!others.isEmpty())
        out << QStringLiteral("[%1]").arg(platform::localizedString(QStringLiteral("No Category Assigned")))
            << others;
    return out;
}

// Lists the mail folder `title` ungrouped, then groups it by category through the header's menu,
// and compares the groups with those read one message at a time. False when it is not a mail
// folder.
bool checkCategoryGroups(MainContentController *c, const QString &title)
{
    P *prefs = P::sharedController();
    EXPECT_TRUE(selectFolder(c, title)) << title.toStdString();
    if (!c->loadedFolder() || c->loadedFolder()->typeToShow() != PSTMessageFolder::Mail)
        return false;
    if (prefs->messageGroupByField() != 5) {
        EXPECT_TRUE(chooseFromHeaderMenu(c, QStringLiteral("Not grouped"))) << title.toStdString();
    }
    QList<PSTItem::Ptr> sorted;
    for (int row = 0; row < c->itemListModel()->rowCount(); ++row)
        if (const PSTItem::Ptr item = c->itemListModel()->itemAt(row))
            sorted << item;
    const QStringList expected = categoryGroupsReadOneByOne(c->loadedFolder()->pstfile(), sorted);
    EXPECT_TRUE(chooseFromHeaderMenu(c, QStringLiteral("Group by categories"))) << title.toStdString();
    EXPECT_EQ(rowsByNid(c), expected) << title.toStdString();
    return true;
}

} // namespace

// Grouping by category reads a large folder's categories on several threads at once, each message
// from its property context alone; the groups are those the messages' own categories make when
// each message is opened as the message reader opens it: on a generated folder large enough to be
// read in parallel, and on every mail folder of a real file.
TEST(SortMenus, CategoryGroupsMatchTheCategoriesReadOneMessageAtATime)
{
    P *prefs = P::sharedController();
    resetSortPreferences(*prefs);
    pf::Store store;
    pf::Folder &tagged = store.addFolder(store.ipmSubtree(), "Tagged");
    // Case variants are categories of their own; a repeated category counts once; some messages
    // have none.
    const std::vector<std::vector<std::string>> sets = {
        {"Red"},
        {"red", "Blue"},
        {"Blue", "Blue"},
        {"Zeta", "alpha", "Red"},
        {"\xc3\x9c"
         "bersicht"},
        {"Work"},
    };
    const int count = 5000;
    for (int i = 0; i < count; ++i) {
        pf::Message &m = tagged.addMessage("IPM.Note");
        m.set(pf::text(0x0037, "Message " + std::to_string((i * 7919) % count)));
        if (i % 7 != 0)
            m.set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"),
                            pf::mvText(0, sets[size_t(i) % sets.size()])));
    }
    const QString path = ApplicationHarness::freshPath(QStringLiteral("Tagged.pst"));
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));
    {
        ApplicationHarness app;
        ASSERT_TRUE(app.launch({path}));
        MainContentController *c = content(app);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(checkCategoryGroups(c, QStringLiteral("Tagged")));
        EXPECT_GT(c->itemListModel()->arrangement()->itemRowCount, count)
            << "listed once under each category";
    }

    REQUIRE_REAL_FIXTURES();
    const QString real = ApplicationHarness::realFixture(QStringLiteral("mixed-items.pst"));
    resetSortPreferences(*prefs);
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({ApplicationHarness::copyOf(real)}));
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);
    QStringList titles;
    const QAbstractItemModel *outline = c->outlineView()->model();
    const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < outline->rowCount(parent); ++row) {
            const QModelIndex index = outline->index(row, 0, parent);
            if (parent.isValid())
                titles << index.data().toString();
            walk(index);
        }
    };
    walk({});
    int mailFolders = 0;
    for (const QString &title : titles)
        mailFolders += checkCategoryGroups(c, title) ? 1 : 0;
    EXPECT_GT(mailFolders, 0);
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}
