// ListDatesTest.cpp: the dates of the item list as the user sees them: date-only values (a task's
// due date, an all-day appointment) show the same day in every chosen zone, instants follow the
// chosen zone, and every row is redrawn as soon as the zone changes; a message without any date
// lists an empty date, one with only a delivery time lists that date.
#include "ApplicationHarness.h"
#include "HelperClass.h"
#include "ItemKinds.h"
#include "ItemListModel.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PSTPreferencesController.h"
#include "PstFixture.h"
#include "WidgetTesting.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimeZone>
#include <QTreeView>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using namespace outlinetesting;

namespace
{

uint64_t filetimeOf(const QDateTime &instant)
{
    const QDateTime u = instant.toUTC();
    return pf::filetime(u.date().year(), u.date().month(), u.date().day(), u.time().hour(), u.time().minute(),
                        u.time().second());
}

QString dateOfRow(const ItemListModel *model, const QString &line)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        const ItemListModel::RowTexts t = model->rowTexts(row);
        if (t.line1 == line || t.line2 == line)
            return t.date;
    }
    return QStringLiteral("<no row>");
}

} // namespace

TEST(ListDates, DaysStayAndInstantsFollowTheChosenZone)
{
    const QTimeZone newYork("America/New_York"), berlin("Europe/Berlin");
    pf::Store store;
    store.set(pf::text(0x3001, "Dates"));
    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::TaskSpec report;
    report.subject = "Report";
    report.dueDate = filetimeOf(QDateTime(QDate(2026, 12, 20), QTime(0, 0), newYork));
    pf::task(tasks, report);
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::AppointmentSpec holiday;
    holiday.subject = "Holiday";
    holiday.allDay = true;
    holiday.start = filetimeOf(QDateTime(QDate(2026, 12, 21), QTime(0, 0), berlin));
    holiday.end = filetimeOf(QDateTime(QDate(2026, 12, 24), QTime(0, 0), berlin));
    pf::appointment(calendar, holiday);
    pf::AppointmentSpec meeting;
    meeting.subject = "Meeting";
    meeting.start = pf::filetime(2026, 12, 16, 2, 0, 0); // 15 December in New York
    meeting.end = pf::filetime(2026, 12, 16, 3, 0, 0);
    pf::appointment(calendar, meeting);
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    inbox.addMessage("IPM.Note").set(pf::text(0x0037, "Undated"));
    pf::Message &delivered = inbox.addMessage("IPM.Note");
    delivered.set(pf::text(0x0037, "Delivered"));
    delivered.set(pf::systime(0x0E06, pf::filetime(2026, 12, 10, 12, 0, 0)));
    const QString path = ApplicationHarness::freshPath(QStringLiteral("list-dates.pst"));
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));

    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    const ItemListModel *model = c->itemListModel();
    const auto day = [](int y, int m, int d, HelperClass::DateStyle style) {
        return HelperClass::formatDay(QDate(y, m, d), style);
    };

    // The messages: no date at all lists nothing (never 1970), a delivery time lists that day.
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    EXPECT_EQ(dateOfRow(model, QStringLiteral("Undated")), QString());
    prefs->setTimezone_conversion(QStringLiteral("UTC"));
    EXPECT_EQ(dateOfRow(model, QStringLiteral("Delivered")),
              day(2026, 12, 10, HelperClass::DateStyle::Short));

    for (const char *zone : {"America/New_York", "Europe/Berlin", "UTC", "Pacific/Honolulu"}) {
        SCOPED_TRACE(zone);
        prefs->setTimezone_conversion(QString::fromLatin1(zone));
        ASSERT_TRUE(selectFolder(c, QStringLiteral("Tasks")));
        EXPECT_EQ(dateOfRow(model, QStringLiteral("Report")),
                  QStringLiteral("Due on %1").arg(day(2026, 12, 20, HelperClass::DateStyle::Long)));
        ASSERT_TRUE(selectFolder(c, QStringLiteral("Calendar")));
        EXPECT_EQ(dateOfRow(model, QStringLiteral("Holiday")),
                  day(2026, 12, 21, HelperClass::DateStyle::Medium));
    }

    // A new zone, chosen while the calendar is listed, redraws every row at once: the meeting
    // moves to the New York day.
    prefs->setTimezone_conversion(QStringLiteral("UTC"));
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Calendar")));
    QTreeView *table = c->itemsTableView();
    table->clearSelection();
    const QString utcText = dateOfRow(model, QStringLiteral("Meeting"));
    EXPECT_TRUE(utcText.startsWith(day(2026, 12, 16, HelperClass::DateStyle::Medium)))
        << utcText.toStdString();
    const QImage before = qtsupport::grab(table->viewport(), QStringLiteral("list-dates-utc"));
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    prefs->setTimezone_conversion(QStringLiteral("America/New_York"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), model->rowCount() - 1);
    const QString newYorkText = dateOfRow(model, QStringLiteral("Meeting"));
    EXPECT_TRUE(newYorkText.startsWith(day(2026, 12, 15, HelperClass::DateStyle::Medium)))
        << newYorkText.toStdString();
    const QImage after = qtsupport::grab(table->viewport(), QStringLiteral("list-dates-new-york"));
    EXPECT_NE(before, after);
    EXPECT_EQ(dateOfRow(model, QStringLiteral("Holiday")), day(2026, 12, 21, HelperClass::DateStyle::Medium));
    prefs->setTimezone_conversion(QStringLiteral("UTC"));
}
