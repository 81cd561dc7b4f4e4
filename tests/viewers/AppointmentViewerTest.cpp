// AppointmentViewerTest.cpp: the appointment viewer in a window of its own (the notes in a body
// web view, the attachments button of the series and of a changed occurrence) and in the main
// window's appointment tab, whose "Jump to Calendar Folder" lists the appointment's calendar and
// shows its day.
#include "AppointmentViewController.h"
#include "ApplicationHarness.h"
#include "AttachmentsButton.h"
#include "CalendarMonthView.h"
#include "CalendarViewController.h"
#include "ItemListModel.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PSTPreferencesController.h"
#include "ScopeBarViewController.h"
#include "SearchTokenField.h"
#include "ViewerTestSupport.h"
#include "WidgetTesting.h"
#include "appointment_support.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace appointment_test;
using namespace recurrence_test;
using qtsupport::waitFor;

namespace
{

PSTCalendarEntry::Ptr entryAt(const QList<PSTAppointment::EntryPtr> &entries, const QDateTime &start)
{
    for (const PSTAppointment::EntryPtr &e : entries)
        if (e->occurrence_instance_start() == start)
            return e;
    return nullptr;
}

// The file names and contents of a loaded attachments button's copies, as "name=content".
QStringList copies(const AttachmentsButton *button)
{
    QStringList out;
    for (const QVariant &entry : button->attachments()) {
        QFile file(entry.toMap().value(QStringLiteral("url")).toUrl().toLocalFile());
        out << QFileInfo(file).fileName() + u'=' +
                   QString::fromUtf8(file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return out;
}

QString notesText(AppointmentViewController &viewer, int tab)
{
    MessageBodyWebview *web = viewer.notesView(tab);
    return web ? viewertest::pageText(web->page()).trimmed() : QStringLiteral("<no view>");
}

} // namespace

// A daily series with HTML notes (with a script) and an attachment; on the 5th a changed
// occurrence with plain notes of its own (markup as text) and an attachment of its own; on the
// 6th one without notes or attachments of its own; and a single appointment with neither.
TEST(AppointmentViewer, WindowShowsNotesAndAttachments)
{
    const DisplayZone display("UTC");
    const QTimeZone utc = QTimeZone::utc();
    Calendar c;
    pf::RecurrenceSpec r = endsOn(daily(QDate(2024, 3, 4), 1), QDate(2024, 3, 8));
    r.modifiedDates = {minutesOf(QDate(2024, 3, 5)), minutesOf(QDate(2024, 3, 6))};
    const pf::AppointmentSpec spec = series("Standup", r, utc);
    pf::Message &m = c.add(spec);
    m.set(pf::binary(0x1013, "<html><body><p id=\"n\">Agenda <b>first</b></p>"
                             "<script>document.getElementById('n').textContent = 'script ran';</script>"
                             "</body></html>"));
    m.addAttachment("agenda.txt", pf::Bytes{'o', 'n', 'e'});
    pf::AppointmentSpec moved = spec;
    moved.body = "Room <B> & snacks";
    exception(m, moved, "Moved", at(utc, 2024, 3, 5, 9), at(utc, 2024, 3, 5, 14), at(utc, 2024, 3, 5, 15))
        .addAttachment("slides.txt", pf::Bytes{'t', 'w', 'o'});
    exception(m, spec, "Quiet", at(utc, 2024, 3, 6, 9), at(utc, 2024, 3, 6, 10), at(utc, 2024, 3, 6, 11));
    const pf::Message &lone = c.add(single("Lone", at(utc, 2024, 3, 7, 12), at(utc, 2024, 3, 7, 13)));
    ASSERT_TRUE(c.open(QStringLiteral("appointment-extras")));
    const auto entries = c.appointment(m)->occurrences(at(utc, 2024, 3, 1, 0), at(utc, 2024, 4, 1, 0));
    const PSTCalendarEntry::Ptr movedEntry = entryAt(entries, at(utc, 2024, 3, 5, 14));
    const PSTCalendarEntry::Ptr quietEntry = entryAt(entries, at(utc, 2024, 3, 6, 10));
    ASSERT_TRUE(movedEntry && quietEntry);

    // The popup reads nothing: no notes view, no attachments button.
    AppointmentViewController popup;
    popup.loadOccurrence(movedEntry);
    EXPECT_FALSE(popup.notesView(0) || popup.notesView(1) || popup.attachmentsButton(0) ||
                 popup.attachmentsButton(1));
    // A line sets the popup's buttons apart; the window has neither.
    const auto lowerLine = [](const AppointmentViewController &v) {
        return v.findChild<QWidget *>(QStringLiteral("lowerHorizontalLine"));
    };
    ASSERT_TRUE(lowerLine(popup));
    EXPECT_FALSE(lowerLine(popup)->isHidden());

    AppointmentViewController window;
    window.resize(600, 700);
    window.makeViewForWindow();
    window.show();
    ASSERT_TRUE(lowerLine(window));
    EXPECT_FALSE(lowerLine(window)->isVisible());
    window.showOccurrence();
    window.loadOccurrence(movedEntry);
    ASSERT_TRUE(waitFor([&] { return window.extrasLoaded(); }, 60000));
    AttachmentsButton *seriesButton = window.attachmentsButton(0);
    AttachmentsButton *ownButton = window.attachmentsButton(1);
    ASSERT_TRUE(seriesButton && ownButton);
    ASSERT_TRUE(waitFor([&] { return !seriesButton->isLoading() && !ownButton->isLoading(); }, 60000));
    EXPECT_EQ(copies(seriesButton), QStringList{QStringLiteral("agenda.txt=one")});
    EXPECT_EQ(copies(ownButton), QStringList{QStringLiteral("slides.txt=two")});
    ASSERT_TRUE(window.notesView(0) && window.notesView(1));
    ASSERT_TRUE(waitFor(
        [&] { return window.notesView(0)->messageLoaded() && window.notesView(1)->messageLoaded(); }, 60000));
    EXPECT_EQ(notesText(window, 0), QStringLiteral("Agenda first")); // the page's script never ran
    EXPECT_EQ(notesText(window, 1), QStringLiteral("Room <B> & snacks"));
    qtsupport::grab(&window, QStringLiteral("appointment-window-notes"));
    // The notes follow the appointment font, not the message font.
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setFontIncreaseForAppointment(4);
    prefs->setFontIncreaseForMessage(10);
    EXPECT_NEAR(window.notesView(1)->zoomFactor(), 1.2, 1e-4);
    prefs->setFontIncreaseForAppointment(0);
    prefs->setFontIncreaseForMessage(0);
    EXPECT_NEAR(window.notesView(1)->zoomFactor(), 1.0, 1e-4);
    const QString seriesFolder = seriesButton->attachmentsFolder();
    EXPECT_TRUE(QFileInfo(seriesFolder).isDir());

    // An occurrence changed without notes or attachments of its own: the series' notes, no button.
    window.loadOccurrence(quietEntry);
    ASSERT_TRUE(
        waitFor([&] { return window.extrasLoaded() && window.notesView(1)->messageLoaded(); }, 60000));
    EXPECT_FALSE(window.attachmentsButton(1));
    EXPECT_EQ(notesText(window, 1), QStringLiteral("Agenda first"));

    // A single appointment with neither, chosen while the notes of the one before are still
    // loading: empty notes, no attachments row; the earlier buttons and their copies are gone.
    window.loadOccurrence(movedEntry);
    ASSERT_TRUE(waitFor([&] { return window.extrasLoaded(); }, 60000));
    window.loadOccurrence(PSTCalendarEntry::calendarEntryWithAppointment(c.appointment(lone)));
    ASSERT_TRUE(waitFor([&] { return window.extrasLoaded(); }, 60000));
    EXPECT_FALSE(window.attachmentsButton(0));
    for (const AppointmentViewController::Row &row : window.seriesRows())
        EXPECT_NE(row.kind, AppointmentViewController::Row::Attachments);
    EXPECT_TRUE(waitFor([&] { return notesText(window, 0).isEmpty(); }, 30000))
        << notesText(window, 0).toStdString();
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(seriesFolder); }, 30000));

    // Outside the main window the whole appointment shows without the jump button.
    window.loadAppointment(c.appointment(m));
    EXPECT_FALSE(window.jumpButtonVisible());
}

// An appointment listed outside its calendar (the calendar listed as mail) shows in the appointment
// tab; "Jump to Calendar Folder" lists the calendar, selects the appointment and shows its month.
TEST(AppointmentViewer, JumpToCalendarFolder)
{
    const QTimeZone utc = QTimeZone::utc();
    pf::Store store;
    store.set(pf::text(0x3001, "Jump"));
    store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::appointment(calendar, single("Other", at(utc, 2024, 9, 2, 10), at(utc, 2024, 9, 2, 11)));
    const pf::Message &review =
        pf::appointment(calendar, single("Review", at(utc, 2023, 7, 19, 10), at(utc, 2023, 7, 19, 11)));
    const QString path = ApplicationHarness::freshPath(QStringLiteral("jump.pst"));
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));

    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = app.delegate()->mainContentController();
    ASSERT_TRUE(c);
    FoldersOutlineView *outline = c->outlineView();
    const QModelIndexList found =
        outline->model()->match(outline->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Calendar"), 1,
                                Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    outline->setLastModifierFlags(Qt::ControlModifier); // a Ctrl-click lists it as mail
    outline->setCurrentIndex(found.first());
    ASSERT_TRUE(waitFor(
        [&] {
            return !c->isLoading() && c->loadedFolder() &&
                   c->loadedFolder()->typeToShow() == PSTMessageFolder::Mail;
        },
        60000));
    ASSERT_TRUE(c->selectMessageNid(review.nid));
    ASSERT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_appointment"));
    auto *viewer = qobject_cast<AppointmentViewController *>(
        c->viewerForTab(ItemViewerFactory::Tab::Appointment)->widget());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->subjectText(), QStringLiteral("Review"));
    EXPECT_TRUE(viewer->jumpButtonVisible());
    app.screenshot(app.mainWindow(), QStringLiteral("appointment-tab"));

    auto *jump = viewer->findChild<QPushButton *>(QStringLiteral("jumpToCalendarButton"));
    ASSERT_TRUE(jump);
    jump->click();
    ASSERT_TRUE(waitFor(
        [&] {
            return !c->isLoading() && c->loadedFolder() &&
                   c->loadedFolder()->typeToShow() == PSTMessageFolder::Calendar &&
                   c->selectedTabIdentifier() == QStringLiteral("tab_calendar");
        },
        60000))
        << c->selectedTabIdentifier().toStdString();
    ASSERT_TRUE(c->selectedItem());
    EXPECT_EQ(c->selectedItem()->itemNid(), review.nid);
    auto *calendarView =
        qobject_cast<CalendarViewController *>(c->viewerForTab(ItemViewerFactory::Tab::Calendar)->widget());
    ASSERT_TRUE(calendarView);
    EXPECT_EQ(calendarView->calendarMonthView()->dateForCalendar(), QDate(2023, 7, 1));
    app.screenshot(app.mainWindow(), QStringLiteral("appointment-jumped"));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// A search hit is an object of its own, not the calendar's object of the same appointment. Jumped
// to from the appointment tab it is drawn selected in the month, the week and the day view alike.
TEST(AppointmentViewer, ASearchHitIsSelectedInEveryCalendarView)
{
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setDisable_address_map(true);
    prefs->setDisable_search_index(false);
    prefs->setSearchWithOROperand(false);
    const QTimeZone utc = QTimeZone::utc();
    const DisplayZone display("UTC");
    pf::Store store;
    store.set(pf::text(0x3001, "Hits"));
    pf::mail::plain(store.addFolder(store.ipmSubtree(), "Inbox"), "Hello", "text");
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::appointment(calendar, single("Other", at(utc, 2023, 7, 19, 14), at(utc, 2023, 7, 19, 15)));
    pf::appointment(calendar, single("Review", at(utc, 2023, 7, 19, 10), at(utc, 2023, 7, 19, 11)));
    const QString path = ApplicationHarness::freshPath(QStringLiteral("hits.pst"));
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));

    ApplicationHarness app;
    ASSERT_TRUE(app.start({path}));
    ASSERT_TRUE(app.waitForInitialLoad());
    ASSERT_TRUE(app.waitForIndexes(1, 120000));
    MainContentController *c = app.delegate()->mainContentController();
    ASSERT_TRUE(c);
    const auto search = [&](const QString &token) {
        c->scopeBar()->pressedScopeButtonAtIndex(0);
        SearchTokenField *field = c->searchTokenField();
        field->clearField();
        QTest::keyClicks(field->tokenView(), token);
        QTest::keyClick(field->tokenView(), Qt::Key_Return);
        if (!waitFor([&] { return c->searchSettled(); }, 60000))
            return -1;
        for (int row = 0; row < c->itemListModel()->rowCount(); ++row)
            if (const PSTItem::Ptr item = c->itemListModel()->itemAt(row); item && item->appointmentItem())
                return row;
        return -1;
    };
    const QDate day(2023, 7, 19);
    // The subjects each view draws selected, once its entries are loaded.
    const auto selectedIn = [&](CalendarViewController *view) {
        QStringList out;
        CalendarMonthView *month = view->calendarMonthView();
        EXPECT_TRUE(waitFor([&] { return !month->loader()->isLoading(); }));
        EXPECT_EQ(month->dateForCalendar(), QDate(2023, 7, 1));
        for (const CalendarShownEntry &e : month->entries())
            if (month->isSelected(e))
                out << QStringLiteral("month ") + e.subject;
        for (CalendarMultiDayView *days :
             {view->calendarWeekView(), view->calendarDayViewController()->multiDayView()}) {
            const QString name =
                days == view->calendarWeekView() ? QStringLiteral("week ") : QStringLiteral("day ");
            EXPECT_TRUE(waitFor([&] { return !days->loader()->isLoading(); }));
            CalendarMultiDayContentView *content = days->calendarContentView();
            EXPECT_LE(content->firstDateShown(), day);
            EXPECT_GE(content->lastDateShown(), day);
            for (const CalendarShownEntry &e : content->entriesForDate(day))
                if (content->isSelected(e))
                    out << name + e.subject;
        }
        return out;
    };
    const QStringList review{"month Review", "week Review", "day Review"};

    // From the Inbox's search results: the appointment tab, then its calendar.
    ASSERT_TRUE(outlinetesting::selectFolder(c, QStringLiteral("Inbox")));
    int hit = search(QStringLiteral("subject: Review"));
    ASSERT_GE(hit, 0);
    c->selectItemRow(hit);
    ASSERT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_appointment"));
    auto *viewer = qobject_cast<AppointmentViewController *>(
        c->viewerForTab(ItemViewerFactory::Tab::Appointment)->widget());
    ASSERT_TRUE(viewer);
    viewer->findChild<QPushButton *>(QStringLiteral("jumpToCalendarButton"))->click();
    ASSERT_TRUE(waitFor(
        [&] {
            return !c->isLoading() && c->loadedFolder() &&
                   c->loadedFolder()->typeToShow() == PSTMessageFolder::Calendar &&
                   c->selectedTabIdentifier() == QStringLiteral("tab_calendar");
        },
        60000));
    auto *calendarView =
        qobject_cast<CalendarViewController *>(c->viewerForTab(ItemViewerFactory::Tab::Calendar)->widget());
    ASSERT_TRUE(calendarView);
    EXPECT_EQ(selectedIn(calendarView), review);

    // Among the results while the calendar shows, after another appointment was chosen in the list.
    for (int row = 0; row < c->itemListModel()->rowCount(); ++row)
        if (c->itemListModel()->rowTexts(row).line1 == QStringLiteral("Other"))
            c->selectItemRow(row);
    ASSERT_EQ(selectedIn(calendarView), (QStringList{"month Other", "week Other", "day Other"}));
    // A hit found while the calendar folder is loaded opens in the appointment tab, as any search
    // hit does; the calendar comes back as the search ends.
    hit = search(QStringLiteral("subject: Review"));
    ASSERT_GE(hit, 0);
    c->selectItemRow(hit);
    ASSERT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_appointment"));
    app.screenshot(app.mainWindow(), QStringLiteral("calendar-search-hit"));
    c->searchTokenField()->clearField();
    ASSERT_TRUE(waitFor([&] { return !c->inSearchMode() && !c->isLoading(); }, 60000));
    ASSERT_TRUE(waitFor([&] { return c->selectedTabIdentifier() == QStringLiteral("tab_calendar"); }, 10000));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
    prefs->setDisable_address_map(false);
}
