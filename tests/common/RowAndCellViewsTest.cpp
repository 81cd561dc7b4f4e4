// RowAndCellViewsTest.cpp: the task cell's lines and colours, the standard cell's colours, the
// rows of the item lists and the separator view.
#include "CellViews.h"
#include "HelperClass.h"
#include "PSTPreferencesController.h"
#include "PercentagePie.h"
#include "PlainViews.h"
#include "RowViews.h"
#include "SystemLook.h"
#include "TaskCell.h"
#include "WidgetTesting.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QTimeZone>

#include <gtest/gtest.h>

using qtsupport::near;
using qtsupport::pixel;

namespace
{

// Expected dates go through the same formatter as the cell's lines, so the test does not depend on
// the language or date format of the system.
QString longDate(const QDateTime &d)
{
    return HelperClass::formatDate(d, HelperClass::DateStyle::Long, HelperClass::DateStyle::None, false);
}

// A QLabel draws its text in the WindowText role, so this is the colour that is seen on screen.
QColor textColorOf(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

TEST(TaskCellTest, LinesAndColourRoles)
{
    using Color = TaskCell::LineColor;
    // taskLines() is given the current time as an argument. With a fixed one, the days before and
    // after it stay past and future whenever the test runs.
    const QDateTime now(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC);
    const QDateTime past = now.addDays(-10), future = now.addDays(10), earlier = now.addDays(-3);
    // A task lists its subject, completed share, status, start, completion and due date. Status 2
    // means completed. The last two cases have the same past due date and differ in share and
    // status: only the unfinished one is shown as overdue.
    struct Case {
        const char *what;
        TaskCell::Task task;
        QString dateLine;
        Color dateColor;
        QString dueLine;
        Color dueColor;
    } cases[] = {
        {"no dates",
         {QStringLiteral("a"), 0, 0, {}, {}, {}},
         QStringLiteral("No start/end dates set."),
         Color::Secondary,
         QStringLiteral("No due date set."),
         Color::Secondary},
        {"started and completed",
         {QStringLiteral("b"), 1, 2, past, earlier, {}},
         QStringLiteral("Started on %1. Completed on %2").arg(longDate(past), longDate(earlier)),
         Color::Label,
         QStringLiteral("No due date set."),
         Color::Secondary},
        {"starts later",
         {QStringLiteral("c"), 0, 0, future, {}, future},
         QStringLiteral("Starts on %1").arg(longDate(future)),
         Color::Label,
         QStringLiteral("Due on %1").arg(longDate(future)),
         Color::Label},
        {"only completed",
         {QStringLiteral("d"), 1, 2, {}, earlier, {}},
         QStringLiteral("Completed on %1").arg(longDate(earlier)),
         Color::Label,
         QStringLiteral("No due date set."),
         Color::Secondary},
        {"overdue",
         {QStringLiteral("e"), 0.5, 1, {}, {}, past},
         QStringLiteral("No start/end dates set."),
         Color::Secondary,
         QStringLiteral("Due on %1").arg(longDate(past)),
         Color::Overdue},
        {"completed after its due date",
         {QStringLiteral("f"), 1, 2, {}, {}, past},
         QStringLiteral("No start/end dates set."),
         Color::Secondary,
         QStringLiteral("Due on %1").arg(longDate(past)),
         Color::Label},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TaskCell::Lines lines = TaskCell::taskLines(c.task, now);
        EXPECT_EQ(lines.dateLine, c.dateLine);
        EXPECT_EQ(lines.dateColor, c.dateColor);
        EXPECT_EQ(lines.dueLine, c.dueLine);
        EXPECT_EQ(lines.dueColor, c.dueColor);
    }
}

TEST(TaskCellTest, SelectedRowTurnsAllLinesToHighlightedText_AndBack)
{
    TaskCell cell;
    cell.resize(320, 56);
    TaskCell::Task task{QStringLiteral("Send <b>report</b>"), 0.5, 2, {}, {}, {}};
    cell.populateTask(task);
    EXPECT_EQ(cell.subjectField()->text(), task.subject);
    EXPECT_EQ(cell.subjectField()->textFormat(), Qt::PlainText);
    // The pie takes the task's share as it is: a completed status with a share of 0.5 still draws
    // half a pie, next to the check mark.
    EXPECT_EQ(cell.pieView()->percentage(), 0.5);
    EXPECT_FALSE(cell.checkImg()->pixmap().isNull()) << "completed: check mark";
    EXPECT_FALSE(cell.dateField()->isHidden());
    EXPECT_FALSE(cell.dueDateField()->isHidden());
    // This refers to the cell's own palette and is not a copy, so it is used for the checks made
    // before the palette is replaced below.
    const QPalette &p = cell.palette();
    EXPECT_EQ(textColorOf(cell.dateField()), helpers::secondaryLabelColor(p));
    EXPECT_EQ(textColorOf(cell.subjectField()), helpers::labelColor(p));
    cell.show();
    qtsupport::grab(&cell, QStringLiteral("task-cell"));

    cell.setBackgroundStyle(helpers::BackgroundEmphasized);
    for (QLabel *l : {cell.subjectField(), cell.dateField(), cell.dueDateField()})
        EXPECT_EQ(textColorOf(l), helpers::selectedTextColor(p));
    // The pie fills in the selected text's colour: the accent colour would vanish on the row.
    EXPECT_EQ(cell.pieView()->fillColor(), helpers::selectedTextColor(p));
    // Deselecting must give each line its own role back, secondary for the dates and normal for
    // the subject, so the cell cannot simply set one colour for all.
    cell.setBackgroundStyle(helpers::BackgroundNormal);
    EXPECT_EQ(cell.pieView()->fillColor(), helpers::controlAccentColor(p));
    EXPECT_EQ(textColorOf(cell.dateField()), helpers::secondaryLabelColor(p));
    EXPECT_EQ(textColorOf(cell.dueDateField()), helpers::secondaryLabelColor(p));
    EXPECT_EQ(textColorOf(cell.subjectField()), helpers::labelColor(p));

    // Cells are filled again with other tasks, so an unfinished one has to clear the check mark
    // left by the task before.
    task.status = 1;
    cell.populateTask(task);
    EXPECT_TRUE(cell.checkImg()->pixmap().isNull());

    const QPalette dark = PSTPreferencesController::darkPalette(); // switching to dark repaints readably
    cell.setPalette(dark);
    EXPECT_EQ(textColorOf(cell.subjectField()), helpers::labelColor(dark));
    EXPECT_EQ(textColorOf(cell.dateField()), helpers::secondaryLabelColor(dark));
}

TEST(CellViewsTest, StandardCellFollowsItsRowsSelection_LinesArePlainText)
{
    StandardCell stamp; // painted by a delegate: the host says whether the row is selected
    const QPalette &p = stamp.palette();
    stamp.setBackgroundStyle(helpers::BackgroundNormal);
    EXPECT_EQ(textColorOf(stamp.textField()), p.color(QPalette::Text));
    // The second argument states the selection outright, which a cell that is only painted cannot
    // find out from a parent row. Both lines must change, or one would be unreadable on the
    // highlight.
    stamp.setBackgroundStyle(helpers::BackgroundEmphasized, true);
    EXPECT_EQ(textColorOf(stamp.textField()), p.color(QPalette::HighlightedText));
    EXPECT_EQ(textColorOf(stamp.subField()), p.color(QPalette::HighlightedText));
    stamp.setBackgroundStyle(helpers::BackgroundNormal, false);
    EXPECT_EQ(textColorOf(stamp.textField()), p.color(QPalette::Text));

    OneRowCellView one;
    FourRowCellView four;
    EXPECT_EQ(one.lineCount(), 1);
    EXPECT_EQ(four.lineCount(), 4);
    // Lines are numbered from 1, so 5 is past the end of a four-line cell and gives null; callers
    // have to check before using it.
    EXPECT_EQ(four.line(5), nullptr);
    EXPECT_EQ(four.line4()->textFormat(), Qt::PlainText);
    four.setBackgroundStyle(3);
    EXPECT_EQ(four.backgroundStyle(), 3);
}

TEST(RowViewsTest, SelectedRowDrawsTheAccent_SeparatorKeepsTwoPoints)
{
    const QPalette palette = QApplication::palette();
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        QImage row(100, 20, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels. Clearing it first makes sure that an accent colour
        // found later was really drawn.
        row.fill(Qt::transparent);
        QPainter painter(&row);
        helpers::drawStandardRow(painter, row.rect(), palette, selected);
        // The painter must finish before the image is read.
        painter.end();
        // Both directions are tested by one comparison: the accent must be there when the row is
        // selected and must be absent when it is not.
        EXPECT_EQ(near(row.pixelColor(50, 10), helpers::controlAccentColor(palette), 2), selected);
    }

    IndexLetterSeparatorRowView separator;
    // A width of 0 is raised to 2, while the height is taken as asked.
    separator.resize(0, 50);
    EXPECT_EQ(separator.size(), QSize(2, 50));
    separator.resize(300, 18);
    separator.show();
    const QImage shot = qtsupport::grab(&separator, QStringLiteral("index-letter-separator"));
    EXPECT_TRUE(near(pixel(shot, {150, 9}), helpers::windowBackgroundColor(separator.palette()), 2));
}

TEST(PlainViewsTest, SeparatorDrawsUpright)
{
    FixedNSBoxSeparator upright;
    // The box is taller than wide, and its line runs down the left edge: x = 0 is red at half
    // height, while x = 5 is left alone.
    upright.resize(10, 40);
    upright.setLineColor(Qt::red);
    upright.show();
    QImage shot = qtsupport::grab(&upright, QStringLiteral("separator-upright"));
    EXPECT_TRUE(near(pixel(shot, {0, 20}), Qt::red));
    EXPECT_FALSE(near(pixel(shot, {5, 20}), Qt::red));
    // A separator whose colour was not set uses the system grey, the same as the line along the
    // top of the status bar.
    FixedNSBoxSeparator plain;
    EXPECT_EQ(plain.lineColor(), helpers::systemGrayColor());
}

} // namespace
