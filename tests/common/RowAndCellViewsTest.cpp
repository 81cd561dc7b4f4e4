// RowAndCellViewsTest.cpp: the task cell's lines and colours, the standard cell's colours, the
// row views, the background and separator views (border lines and what they draw) and the
// message list's context-menu rule.
#include "CellViews.h"
#include "HelperClass.h"
#include "NSTableViewForMessageList.h"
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
#include <QStandardItemModel>
#include <QTimeZone>

#include <gtest/gtest.h>

using qtsupport::near;
using qtsupport::pixel;

namespace
{

QString longDate(const QDateTime &d)
{
    return HelperClass::formatDate(d, HelperClass::DateStyle::Long, HelperClass::DateStyle::None, false);
}

QColor textColorOf(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

TEST(TaskCellTest, LinesAndColourRoles)
{
    using Color = TaskCell::LineColor;
    const QDateTime now(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC);
    const QDateTime past = now.addDays(-10), future = now.addDays(10), earlier = now.addDays(-3);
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
    EXPECT_EQ(cell.pieView()->percentage(), 0.5);
    EXPECT_FALSE(cell.checkImg()->pixmap().isNull()) << "completed: check mark";
    EXPECT_FALSE(cell.dateField()->isHidden());
    EXPECT_FALSE(cell.dueDateField()->isHidden());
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
    cell.setBackgroundStyle(helpers::BackgroundNormal);
    EXPECT_EQ(cell.pieView()->fillColor(), helpers::controlAccentColor(p));
    EXPECT_EQ(textColorOf(cell.dateField()), helpers::secondaryLabelColor(p));
    EXPECT_EQ(textColorOf(cell.dueDateField()), helpers::secondaryLabelColor(p));
    EXPECT_EQ(textColorOf(cell.subjectField()), helpers::labelColor(p));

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
    RowWithBackgroundView row;
    auto *cell = new StandardCell(&row);
    const QPalette &p = cell->palette();
    cell->setBackgroundStyle(helpers::BackgroundNormal);
    EXPECT_EQ(textColorOf(cell->textField()), p.color(QPalette::Text));
    row.setSelected(true);
    cell->setBackgroundStyle(helpers::BackgroundEmphasized);
    EXPECT_EQ(textColorOf(cell->textField()), p.color(QPalette::HighlightedText));
    EXPECT_EQ(textColorOf(cell->subField()), p.color(QPalette::HighlightedText));

    StandardCell stamp; // painted by a delegate: the host says whether the row is selected
    stamp.setBackgroundStyle(helpers::BackgroundEmphasized, true);
    EXPECT_EQ(textColorOf(stamp.textField()), p.color(QPalette::HighlightedText));
    stamp.setBackgroundStyle(helpers::BackgroundNormal, false);
    EXPECT_EQ(textColorOf(stamp.textField()), p.color(QPalette::Text));

    OneRowCellView one;
    FourRowCellView four;
    EXPECT_EQ(one.lineCount(), 1);
    EXPECT_EQ(four.lineCount(), 4);
    EXPECT_EQ(four.line(5), nullptr);
    EXPECT_EQ(four.line4()->textFormat(), Qt::PlainText);
    four.setBackgroundStyle(3);
    EXPECT_EQ(four.backgroundStyle(), 3);
}

TEST(RowViewsTest, SelectedRowDrawsTheAccent_MouseOverIsTracked_SeparatorKeepsTwoPoints)
{
    RowWithBackgroundView row;
    row.resize(100, 20);
    row.show();
    QImage shot = qtsupport::grab(&row, QStringLiteral("row-unselected"));
    EXPECT_FALSE(near(pixel(shot, {50, 10}), helpers::controlAccentColor(row.palette())));
    row.setSelected(true);
    shot = qtsupport::grab(&row, QStringLiteral("row-selected"));
    EXPECT_TRUE(near(pixel(shot, {50, 10}), helpers::controlAccentColor(row.palette()), 2));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.mouseIsOver());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.mouseIsOver());

    IndexLetterSeparatorRowView separator;
    separator.resize(0, 50);
    EXPECT_EQ(separator.size(), QSize(2, 50));
    separator.resize(300, 18);
    separator.show();
    shot = qtsupport::grab(&separator, QStringLiteral("index-letter-separator"));
    EXPECT_TRUE(near(pixel(shot, {150, 9}), helpers::windowBackgroundColor(separator.palette()), 2));
}

TEST(PlainViewsTest, BorderLinesOfEachMask)
{
    const QSizeF size(40, 30);
    struct Case {
        int mask;
        QList<QLineF> lines;
    } cases[] = {
        {0, {}},
        {NSViewEnhanced::BorderAll, {}},
        {1, {QLineF(0, 0, 0, 30)}},
        {5, {QLineF(0, 0, 0, 30), QLineF(0, 0, 40, 0)}},
        {10, {QLineF(40, 0, 40, 30), QLineF(0, 30, 40, 30)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(NSViewEnhanced::borderLines(c.mask, size), c.lines);
    }
}

TEST(PlainViewsTest, EnhancedViewDrawsBackgroundAndChosenBorders_TellsItsDelegate)
{
    struct Case {
        int mask;
        bool left, top, right, bottom;
    } cases[] = {
        {5, true, true, false, false}, {10, false, false, true, true}, {0, false, false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        NSViewEnhanced view;
        view.resize(40, 30);
        view.setBackgroundColor(Qt::blue);
        view.setBorderColor(Qt::red);
        view.setBorderThickness(2);
        view.setBorderMask(c.mask);
        view.show();
        const QImage shot = qtsupport::grab(&view, QStringLiteral("enhanced-mask-%1").arg(c.mask));
        EXPECT_EQ(near(pixel(shot, {0, 15}), Qt::red), c.left);
        EXPECT_EQ(near(pixel(shot, {20, 0}), Qt::red), c.top);
        EXPECT_EQ(near(pixel(shot, {39, 15}), Qt::red), c.right);
        EXPECT_EQ(near(pixel(shot, {20, 29}), Qt::red), c.bottom);
        EXPECT_TRUE(near(pixel(shot, {20, 15}), Qt::blue));
    }

    QWidget host;
    host.setAutoFillBackground(true);
    host.setPalette(QPalette(Qt::black));
    host.resize(60, 60);
    auto *rounded = new NSViewEnhanced(&host);
    rounded->setGeometry(0, 0, 60, 60);
    rounded->setBackgroundColor(Qt::blue);
    rounded->setBorderColor(Qt::red);
    rounded->setBorderThickness(2);
    rounded->setBorderMask(NSViewEnhanced::BorderAll);
    rounded->setXRadius(12);
    rounded->setYRadius(12);
    host.show();
    const QImage shot = qtsupport::grab(&host, QStringLiteral("enhanced-rounded"));
    EXPECT_TRUE(near(pixel(shot, {1, 1}), Qt::black)) << "outside the rounded corner";
    EXPECT_TRUE(near(pixel(shot, {30, 0}), Qt::red, 60)) << "the outline";
    EXPECT_TRUE(near(pixel(shot, {30, 30}), Qt::blue));

    struct Recorder : NSViewEnhancedTrackingDelegate {
        int entered = 0, exited = 0;
        void trackMouseEntered(QEnterEvent *) override { ++entered; }
        void trackMouseExited(QEvent *) override { ++exited; }
    } recorder;
    NSViewEnhanced tracked;
    tracked.setTrackingDelegate(&recorder);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&tracked, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tracked, &leave);
    EXPECT_EQ(recorder.entered, 1);
    EXPECT_EQ(recorder.exited, 1);

    QWidget holder;
    holder.setAutoFillBackground(true);
    holder.setPalette(QPalette(Qt::black));
    holder.resize(20, 20);
    auto *invisible = new NSViewEnhanced(&holder);
    invisible->setTransparent(true);
    invisible->setBackgroundColor(Qt::blue);
    invisible->setGeometry(0, 0, 20, 20);
    holder.show();
    EXPECT_TRUE(
        near(pixel(qtsupport::grab(&holder, QStringLiteral("enhanced-transparent")), {10, 10}), Qt::black));
}

TEST(PlainViewsTest, SeparatorCornerAndRoundedBoxDrawWhereExpected)
{
    FixedNSBoxSeparator upright;
    upright.resize(10, 40);
    upright.setLineColor(Qt::red);
    upright.show();
    QImage shot = qtsupport::grab(&upright, QStringLiteral("separator-upright"));
    EXPECT_TRUE(near(pixel(shot, {0, 20}), Qt::red));
    EXPECT_FALSE(near(pixel(shot, {5, 20}), Qt::red));
    FixedNSBoxSeparator plain;
    EXPECT_EQ(plain.lineColor(), helpers::systemGrayColor());

    HeaderCornerView corner;
    corner.resize(16, 24);
    corner.show();
    shot = qtsupport::grab(&corner, QStringLiteral("header-corner"));
    EXPECT_TRUE(near(pixel(shot, {8, 10}), HeaderCornerView::fillColor(corner.palette()), 1));
    EXPECT_TRUE(near(pixel(shot, {8, 23}), HeaderCornerView::lineColor(corner.palette()), 1));
    EXPECT_TRUE(near(HeaderCornerView::fillColor(QApplication::style()->standardPalette()),
                     QColor(230, 230, 230), 1));

    QWidget host;
    host.setAutoFillBackground(true);
    host.setPalette(QPalette(Qt::black));
    host.resize(80, 50);
    auto *box = new RoundedBox(&host);
    box->setGeometry(0, 0, 80, 50);
    box->setPalette(QApplication::style()->standardPalette());
    host.show();
    shot = qtsupport::grab(&host, QStringLiteral("rounded-box"));
    EXPECT_TRUE(near(pixel(shot, {1, 1}), Qt::black)) << "outside the corner of radius 15";
    EXPECT_TRUE(near(pixel(shot, {40, 25}), helpers::windowBackgroundColor(box->palette()), 2));
}

struct RecordingProvider : MessageMenuProvider {
    QList<std::pair<int, bool>> asked;
    QMenu *messageMenuForRow(int row, bool isLoading) override
    {
        asked.append({row, isLoading});
        return nullptr;
    }
};

struct DelegateWithMenus : ApplicationShell {
    QList<std::pair<int, bool>> asked;
    QMenu *messageMenuForRow(int row, bool isLoading) override
    {
        asked.append({row, isLoading});
        return nullptr;
    }
    QWidget *mainWindow() const override { return nullptr; }
    bool isMainWindow(const QObject *) const override { return false; }
    void focusItemList() override {}
};

TEST(MessageListTest, RightClickSelectsAnUnselectedRowAndAsksForItsMenu)
{
    QStandardItemModel model(5, 2);
    NSTableViewForMessageList table;
    table.setModel(&model);
    table.resize(300, 300);
    table.show();
    RecordingProvider provider;
    table.setMenuProvider(&provider);
    table.selectRow(0);
    const QPoint row2 = table.visualRect(model.index(2, 1)).center();

    EXPECT_EQ(table.menuForPosition(row2), nullptr);
    ASSERT_EQ(provider.asked.size(), 1);
    EXPECT_EQ(provider.asked[0], std::make_pair(2, true)) << "not selected: selected now, still loading";
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(table.selectionModel()->isRowSelected(2, {}));

    table.menuForPosition(row2);
    EXPECT_EQ(provider.asked.last(), std::make_pair(2, false)) << "already selected";

    const QPoint below(5, table.viewport()->height() - 2);
    ASSERT_FALSE(table.indexAt(below).isValid());
    table.menuForPosition(below);
    EXPECT_EQ(provider.asked.size(), 2) << "no row, no menu";
    EXPECT_TRUE(table.selectionModel()->isRowSelected(2, {}));

    DelegateWithMenus delegate;
    HelperClass::setAppDelegate(&delegate);
    table.setMenuProvider(nullptr);
    table.menuForPosition(table.visualRect(model.index(4, 0)).center());
    HelperClass::setAppDelegate(nullptr);
    ASSERT_EQ(delegate.asked.size(), 1);
    EXPECT_EQ(delegate.asked[0], std::make_pair(4, true));
}

} // namespace
