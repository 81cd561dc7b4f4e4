// PropertyTableTest.cpp: the label/data property sheet: row heights and cell kinds for every kind
// of row, the label column's width rules, margins and the stacking of the upper view, table and
// lower view, measuring that never cuts a value short, client views, and what the sheet draws.
#include "MultiUseScrollTable.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"
#include "WidgetTesting.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cmath>

using qtsupport::near;
using qtsupport::pixel;

namespace
{

using Cell = MultiUseInternalCellViewNormalText;
using LabelCell = MultiUseInternalCellViewLabelView;

// Long enough to need several lines at the widths of 60 to 200 used in these tests, both as a
// value and as a label.
const QString kLong =
    QStringLiteral("The quarterly review moved to the large meeting room on the third floor, "
                   "next to the kitchen; bring the printed figures and the signed forms.");

// Gives the whole text one style. The default of 12 points matches the size of plain values, so a
// styled row differs only when a test asks for it.
AttributedString styled(const QString &text, double points = 12, bool bold = false)
{
    TextStyle style;
    style.pointSize = points;
    style.bold = bold;
    return AttributedString(text, style);
}

// A row with neither text nor view nor line: its data cell is the empty one, and its height comes
// from the label alone.
MultiUseRow labelOnly(const QString &label)
{
    MultiUseRow row;
    row.label = label;
    return row;
}

TEST(PropertyTableTest, RowHeightsOfEveryKind)
{
    const int labelWidth = 80, dataWidth = 300;
    // The expected heights are built from the sheet's own measuring of one line, so the cases hold
    // with any font the platform supplies.
    const double lineHeight = Cell::heightForText(QStringLiteral("x"), dataWidth, 0);
    ASSERT_GT(lineHeight, 5);
    const double caption = MultiUseInternalLineSeparator::heightForText(QStringLiteral("Details"), 0);
    ASSERT_GT(caption, lineHeight) << "captions are 14 points, values 12";
    QWidget view;
    view.resize(120, 57);

    // A spacer that also has a line width is ambiguous. Its height is the spacer's 9, while the
    // cell test below shows that it gets the row view of a rule.
    MultiUseRow both = MultiUseRow::spacer(9);
    both.lineWidth = 2;
    // The margins are given as left, right, top, bottom. A rule adds its line, top and bottom
    // margin, 2 + 3 + 5 = 10. A caption adds its own height and the gap below it, here 10 in place
    // of the default 4.
    MultiUseRow ruleWithGap = MultiUseRow::rule(2, QStringLiteral("Details"), {0, 0, 3, 5});
    ruleWithGap.lineSeparation = 10;
    struct Case {
        const char *what;
        MultiUseRow row;
        double height;
    } cases[] = {
        {"spacer", MultiUseRow::spacer(12), 12},
        {"spacer of 0 gives 1", MultiUseRow::spacer(0), 1},
        {"negative spacer gives 1", MultiUseRow::spacer(-5), 1},
        {"a label without value is at least 20", labelOnly(QStringLiteral("Owner")), 20},
        {"one line of text: no 20-point minimum",
         MultiUseRow::plainText(QStringLiteral("Subject"), QStringLiteral("Hello")), lineHeight},
        {"client view at its own height", MultiUseRow::clientView(QStringLiteral("Photo"), &view), 57},
        {"rule without caption: no gap", MultiUseRow::rule(2, {}, {0, 0, 3, 5}), 10},
        {"rule with caption: default gap 4", MultiUseRow::rule(2, QStringLiteral("Details"), {0, 0, 3, 5}),
         caption + 2 + 3 + 5 + 4},
        {"rule with its own gap", ruleWithGap, caption + 2 + 3 + 5 + 10},
        {"spacer and rule: the spacer's height", both, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The last two arguments are the font increment, 0, and the default gap between caption
        // and line, 4, which counts only for a rule that has a caption and sets no gap itself.
        EXPECT_DOUBLE_EQ(MultiUseScrollTable::rowHeight(c.row, labelWidth, dataWidth, 0, 4), c.height);
    }

    // Values that wrap take as many lines as they need; a larger increment, more again.
    const MultiUseRow longText = MultiUseRow::plainText(QStringLiteral("Where"), kLong);
    // At 2000 points the text needs few lines and serves as the yardstick; at 150 it must take at
    // least four times that height.
    const double wide = MultiUseScrollTable::rowHeight(longText, labelWidth, 2000, 0, 4);
    const double narrow = MultiUseScrollTable::rowHeight(longText, labelWidth, 150, 0, 4);
    EXPECT_GE(narrow, 4 * wide);
    // With the width unchanged, larger type makes each line taller and fits fewer words on it, so
    // the row has to grow.
    EXPECT_GT(MultiUseScrollTable::rowHeight(longText, labelWidth, 150, 6, 4), narrow);
    // A label longer than its column wraps, and the row grows with it.
    EXPECT_GT(MultiUseScrollTable::rowHeight(MultiUseRow::plainText(kLong, QStringLiteral("x")), 60,
                                             dataWidth, 0, 4),
              3 * lineHeight);
}

TEST(PropertyTableTest, CellKindsOfEveryRow)
{
    MultiUseScrollTable sheet;
    auto *view = new QWidget; // the sheet takes its rows' views
    // Row 6 below: for the kind of row the line width outranks the spacer, so it is treated like
    // the plain rule in row 5.
    MultiUseRow both = MultiUseRow::spacer(9);
    both.lineWidth = 1;
    MultiUseRow textAndView = MultiUseRow::plainText(QStringLiteral("a"), QStringLiteral("b"));
    // The same view sits in two rows. Text outranks a view, so row 8 becomes a text cell and the
    // view is shown in row 2 alone.
    textAndView.view = view;
    sheet.setTableData({MultiUseRow::plainText(QStringLiteral("Subject"), QStringLiteral("Hi")),
                        MultiUseRow::styledText(QStringLiteral("Body"), styled(QStringLiteral("Hi"))),
                        MultiUseRow::clientView(QStringLiteral("Photo"), view),
                        MultiUseRow::textViewRow(QStringLiteral("Notes"), styled(QStringLiteral("Hi"))),
                        MultiUseRow::spacer(5), MultiUseRow::rule(1), both,
                        labelOnly(QStringLiteral("Owner")), textAndView});
    // The expected identifiers per row. Row 9 does not exist and must give empty identifiers
    // instead of reading past the end of the data.
    struct Case {
        int row;
        QString label, data, rowView;
    } cases[] = {
        {0, "labelCell", "normalTextCell", "rowView"},     {1, "labelCell", "normalTextCell", "rowView"},
        {2, "labelCell", "viewCell", "rowView"},           {3, "labelCell", "textViewCell", "rowView"},
        {4, "separatorCell", "separatorCell", "rowView"},  {5, "emptyCell", "emptyCell", "lineSeparatorRow"},
        {6, "emptyCell", "emptyCell", "lineSeparatorRow"}, {7, "labelCell", "emptyCell", "rowView"},
        {8, "labelCell", "normalTextCell", "rowView"},     {9, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(sheet.cellIdentifier(QStringLiteral("label"), c.row), c.label);
        EXPECT_EQ(sheet.cellIdentifier(QStringLiteral("data"), c.row), c.data);
        EXPECT_EQ(sheet.rowViewIdentifier(c.row), c.rowView);
        // Only real rows have cells to look up. The identifier is also the object name of the
        // widget, so this compares the kind announced with the kind really built.
        if (c.row < 9) {
            EXPECT_EQ(sheet.tableView()->viewAtColumn(0, c.row)->objectName(), c.label) << "the cell made";
            EXPECT_EQ(sheet.tableView()->viewAtColumn(1, c.row)->objectName(), c.data);
            EXPECT_EQ(sheet.tableView()->rowView(c.row)->objectName(), c.rowView);
        }
    }
    EXPECT_EQ(sheet.heightOfRow(9), 1) << "past the end";
}

// Adding rows can widen the label column, but taking them away or replacing them leaves it as it
// is. Only a font change measures afresh and lets it shrink.
TEST(PropertyTableTest, LabelColumnWidensWithRowsAndNarrowsOnlyWithTheFont)
{
    MultiUseScrollTable sheet;
    sheet.resize(500, 300);
    auto labelColumn = [&] { return sheet.tableView()->labelColumnWidth(); };
    sheet.setTableData({});
    EXPECT_EQ(labelColumn(), 1) << "no labels: 1 point";

    const QString shortLabel = QStringLiteral("Due"), longLabel = QStringLiteral("Reminder set for");
    // Widths come from the label cell's own measuring, so the test does not depend on a particular
    // font. The column is one point wider than its widest label, which is why a sheet without
    // labels gives 1.
    const int longWidth = LabelCell::widthForText(longLabel, 0);
    ASSERT_GT(longWidth, LabelCell::widthForText(shortLabel, 0));
    sheet.setTableData({MultiUseRow::plainText(shortLabel, QStringLiteral("x")),
                        MultiUseRow::plainText(longLabel, QStringLiteral("y"))});
    EXPECT_EQ(labelColumn(), longWidth + 1);
    EXPECT_EQ(sheet.widestLabelFromArray(sheet.tableData()), longWidth);
    const int overhead = MultiUseInternalTableView::overhead();
    // The value column takes what the viewport has left after the label column and the fixed
    // overhead of the table.
    EXPECT_EQ(sheet.tableView()->dataColumnWidth(), sheet.viewport()->width() - (longWidth + 1) - overhead);

    // Only the short label remains after this, so a column that followed the rows would shrink
    // here.
    sheet.removeDataAtIndex(1);
    EXPECT_EQ(labelColumn(), longWidth + 1) << "removing a row never narrows";
    sheet.setTableData({MultiUseRow::plainText(shortLabel, QStringLiteral("x"))});
    EXPECT_EQ(labelColumn(), longWidth + 1) << "shorter labels never narrow";
    sheet.addData(MultiUseRow::spacer(3));
    EXPECT_EQ(labelColumn(), longWidth + 1);

    // An increment of 0 leaves the type size as it was, yet the call still drops the remembered
    // width and measures the remaining label.
    sheet.changeFontWithIncrement(0);
    EXPECT_EQ(labelColumn(), LabelCell::widthForText(shortLabel, 0) + 1) << "the font re-measures";
    sheet.changeFontWithIncrement(6);
    EXPECT_EQ(labelColumn(), LabelCell::widthForText(shortLabel, 6) + 1);
    EXPECT_GT(LabelCell::widthForText(shortLabel, 6), LabelCell::widthForText(shortLabel, 0));
    // The minimum applies to the label's width before the extra point is added: 200 + 1 = 201.
    sheet.setFirstColumnMinimumWidth(200);
    EXPECT_EQ(labelColumn(), 201) << "the minimum, whatever the labels";

    // There are two rows now, so inserting is valid at 0 to 2. Index 3 is ignored and index 2
    // appends. With three rows, removing index 3 is out of range as well.
    const int count = int(sheet.tableData().size());
    sheet.insertData(labelOnly(QStringLiteral("end")), count + 1);
    EXPECT_EQ(sheet.tableData().size(), count) << "past the end: ignored";
    sheet.insertData(labelOnly(QStringLiteral("end")), count);
    EXPECT_EQ(sheet.tableData().size(), count + 1) << "at the end: appended";
    EXPECT_EQ(sheet.tableData().last().label, QStringLiteral("end"));
    sheet.removeDataAtIndex(count + 1);
    EXPECT_EQ(sheet.tableData().size(), count + 1) << "not a row: ignored";
    EXPECT_EQ(sheet.tableView()->numberOfRows(), count + 1) << "the table follows the rows at once";
}

TEST(PropertyTableTest, StackingAndMargins)
{
    using S = MultiUseScrollTable;
    // The arguments are the sizes of the upper view, table and lower view, then their margins in
    // the same order. Vertical margins add up and do not overlap: the table starts at 3 + 40 + 4 +
    // 5 = 52, the lower view at 52 + 100 + 6 + 9 = 167.
    const S::Stack s = S::stackLayout(QSizeF(200, 40), QSizeF(300, 100), QSizeF(150, 30), {1, 2, 3, 4},
                                      {10, 20, 5, 6}, {7, 8, 9, 11});
    EXPECT_EQ(s.upperOrigin, QPointF(1, 3));
    EXPECT_EQ(s.tableOrigin, QPointF(10, 3 + 40 + 4 + 5));
    EXPECT_EQ(s.lowerOrigin, QPointF(7, 52 + 100 + 6 + 9));
    // The width is that of the widest part with its side margins: the table's 10 + 300 + 20 = 330,
    // against 203 for the upper view and 165 for the lower. The height is 47 + 111 + 50 = 208.
    EXPECT_EQ(s.containerSize, QSizeF(330, (3 + 40 + 4) + (5 + 100 + 6) + (9 + 30 + 11)));
    const S::Stack bare = S::stackLayout(QSizeF(), QSizeF(300, 100), QSizeF(), {}, {}, {});
    EXPECT_EQ(bare.tableOrigin, QPointF(0, 0));
    EXPECT_EQ(bare.containerSize, QSizeF(300, 100));

    MultiUseScrollTable sheet;
    sheet.resize(500, 400);
    sheet.show();
    sheet.setTableData({MultiUseRow::plainText(QStringLiteral("Subject"), QStringLiteral("Hello"))});
    // Taken before the margins are set, so that the check below measures just their effect, 10 +
    // 20 = 30.
    const int dataWidth = sheet.tableView()->dataColumnWidth();
    sheet.setTableMargins(MultiUseScrollTable::marginsWithLeft(10, 20, 5, 0));
    EXPECT_EQ(sheet.tableView()->pos(), QPoint(10, 5));
    EXPECT_EQ(sheet.tableView()->dataColumnWidth(), dataWidth - 30) << "the side margins come off the values";

    auto *upper = new QWidget;
    upper->resize(200, 40);
    // Margins may be set before there is a view to apply them to; setUpperView() then places the
    // view by them.
    sheet.setUpperMargins({0, 0, 8, 2});
    sheet.setUpperView(upper);
    EXPECT_EQ(upper->parentWidget(), sheet.container());
    EXPECT_EQ(upper->pos(), QPoint(0, 8));
    EXPECT_EQ(sheet.tableView()->y(), 8 + 40 + 2 + 5);
    // Nothing is called on the sheet here: it has to notice the resize itself and stack again,
    // moving the table from 55 to 105.
    upper->resize(200, 90); // a client view that grows moves the table down
    EXPECT_EQ(sheet.tableView()->y(), 8 + 90 + 2 + 5);
    auto *lower = new QWidget;
    lower->resize(100, 20);
    sheet.setLowerView(lower);
    // The lower view has no margins and the table no bottom margin, so they touch. QRect::bottom()
    // is the last row inside, hence the + 1.
    EXPECT_EQ(lower->y(), sheet.tableView()->geometry().bottom() + 1);
    EXPECT_EQ(sheet.container()->height(), lower->geometry().bottom() + 1);
    // QPointer turns null when its widget is deleted, so it shows whether the old view was really
    // destroyed and not just taken out of the sheet.
    QPointer<QWidget> old(upper);
    sheet.setUpperView(nullptr);
    EXPECT_TRUE(old.isNull()) << "the sheet owns its upper view";
    // The upper margins still count when the view is gone, so the table stays at 8 + 2 + 5 = 15.
    EXPECT_EQ(sheet.tableView()->y(), 8 + 2 + 5);
}

TEST(PropertyTableTest, MeasuredHeightsHoldTheWholeValue)
{
    struct Case {
        const char *what;
        AttributedString text;
        int width;
        double increment;
    } cases[] = {
        {"one line", styled(QStringLiteral("Short note")), 300, 0},
        {"wrapped", styled(kLong), 160, 0},
        {"wrapped and larger", styled(kLong, 14, true), 200, 5},
        {"line breaks", styled(QStringLiteral("one\ntwo\nthree\nfour")), 300, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The height is measured without a widget first, then a real cell is given exactly that
        // size. If the two disagreed, the end of a value would be cut off in the sheet.
        const int height =
            MultiUseInternalCellViewTextView::heightForAttributedText(c.text, c.width, c.increment);
        MultiUseInternalCellViewTextView cell;
        cell.setAttributedText(c.text, c.increment);
        cell.resize(c.width, height);
        cell.show();
        // Lets the text view lay out its document at the new size; before that its scroll range
        // may not be up to date.
        QApplication::processEvents();
        EXPECT_EQ(cell.textView()->verticalScrollBar()->maximum(), 0) << "nothing hidden below";
        EXPECT_LE(cell.textView()->document()->size().height(), height);

        // The same text goes through the plain label cell, whose measured height is held against
        // what the label itself asks for at that width.
        const int plainHeight = Cell::heightForText(c.text.plainText(), c.width, c.increment);
        Cell plain;
        plain.setFontIncrement(c.increment);
        plain.setText(c.text.plainText());
        EXPECT_GE(plainHeight, plain.textField()->heightForWidth(c.width));
        EXPECT_GE(plainHeight, plain.textField()->minimumSizeHint().height());
    }
}

TEST(PropertyTableTest, DrawsLabelsValuesAndRules_TextStaysText)
{
    MultiUseScrollTable sheet;
    sheet.resize(460, 300);
    sheet.setTableMargins(MultiUseScrollTable::marginsWithLeft(10, 10, 10, 10));
    const QString markup = QStringLiteral("<b>not bold</b> & <i>not italic</i>");
    sheet.setTableData({MultiUseRow::plainText(QStringLiteral("Subject"), markup),
                        MultiUseRow::rule(3, QStringLiteral("Details"), {0, 0, 2, 2}, Qt::red),
                        MultiUseRow::styledText(QStringLiteral("Status"),
                                                styled(QStringLiteral("<script>x</script>"), 12, true)),
                        MultiUseRow::textViewRow(QStringLiteral("Notes"), styled(kLong))});
    sheet.show();
    const QImage shot = qtsupport::grab(&sheet, QStringLiteral("property-table"));

    auto *subject = qobject_cast<Cell *>(sheet.tableView()->viewAtColumn(1, 0));
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->textField()->textFormat(), Qt::PlainText);
    EXPECT_EQ(subject->text(), markup);
    auto *status = qobject_cast<Cell *>(sheet.tableView()->viewAtColumn(1, 2));
    ASSERT_NE(status, nullptr);
    // Styled values are shown as rich text, so their characters must be escaped on the way into
    // the label. text() gives back the original, while the label holds the escaped form.
    EXPECT_EQ(status->text(), QStringLiteral("<script>x</script>")) << "escaped runs show their text";
    EXPECT_TRUE(status->textField()->text().contains(QStringLiteral("&lt;script&gt;")));

    // Row and cell rectangles are in the table's coordinates, but the picture is of the whole
    // sheet, so they have to be shifted by the table's position.
    const QPoint origin = sheet.tableView()->mapTo(&sheet, QPoint(0, 0));
    // The rule: red, inside the row below the caption, across the row.
    const QRect ruleRow = sheet.tableView()->rectOfRow(1).translated(origin);
    const int red = qtsupport::countNear(shot, Qt::red, ruleRow, 30);
    // Three pixel rows of red across the width, with two pixels per row allowed for the ends.
    EXPECT_GE(red, 3 * (ruleRow.width() - 2)) << "a 3-point line across the row";
    // A strip 8 points high that starts below the rule's top margin of 2, where the caption is.
    // Red here would mean that the line runs through the text.
    const QRect captionArea(ruleRow.left(), ruleRow.top() + 2, ruleRow.width(), 8);
    EXPECT_EQ(qtsupport::countNear(shot, Qt::red, captionArea, 30), 0) << "the line lies below the caption";
    // Field names are right-aligned in their column, in the secondary colour.
    const QRect labelCell = sheet.tableView()->viewAtColumn(0, 0)->geometry().translated(origin);
    const QColor secondary = helpers::secondaryLabelColor(sheet.palette());
    // Two areas show the alignment: the label's colour must appear in the right half and be absent
    // from the first three columns at the left.
    const QRect rightHalf(labelCell.center().x(), labelCell.top(), labelCell.width() / 2, labelCell.height());
    const QRect leftEdge(labelCell.left(), labelCell.top(), 3, labelCell.height());
    EXPECT_GT(qtsupport::countNear(shot, secondary, rightHalf, 60), 5);
    EXPECT_EQ(qtsupport::countNear(shot, secondary, leftEdge, 20), 0);
    // Values are in the text colour, in the value column.
    const QRect valueCell = sheet.tableView()->viewAtColumn(1, 0)->geometry().translated(origin);
    // Letters have blended edges, so the tolerance is wide and only a modest number of matching
    // pixels is asked for.
    EXPECT_GT(qtsupport::countNear(shot, helpers::labelColor(sheet.palette()), valueCell, 60), 20);
    EXPECT_GT(valueCell.left(), labelCell.right());
    // Every row is as tall as measured: the text view row holds the whole note.
    auto *notes = qobject_cast<MultiUseInternalCellViewTextView *>(sheet.tableView()->viewAtColumn(1, 3));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->textView()->verticalScrollBar()->maximum(), 0);
}

TEST(PropertyTableTest, ClientViewsAreShownAtTheirSizeAndLetGoWithTheirRows)
{
    MultiUseScrollTable sheet;
    sheet.resize(400, 300);
    auto *photo = new QWidget;
    photo->resize(64, 48);
    // Follows the view's life without owning it; from the next call on the sheet decides when it
    // is deleted.
    QPointer<QWidget> watch(photo);
    sheet.setTableData({MultiUseRow::clientView(QStringLiteral("Photo"), photo)});
    auto *cell = qobject_cast<MultiUseInternalCellViewView *>(sheet.tableView()->viewAtColumn(1, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->cellView(), photo);
    EXPECT_EQ(photo->parentWidget(), cell);
    EXPECT_EQ(photo->geometry(), QRect(0, 0, 64, 48));
    // The row is as tall as the view, 48, plus the table's spacing between cells. The label's
    // minimum of 20 plays no part.
    EXPECT_EQ(sheet.tableView()->rectOfRow(0).height(), 48 + MultiUseInternalTableView::kIntercellHeight);

    // A font change builds new cells. Deleting a QWidget deletes its children, so the view has to
    // move to its new cell before the old one goes.
    sheet.changeFontWithIncrement(2); // rebuilding keeps the view
    EXPECT_FALSE(watch.isNull());
    EXPECT_EQ(photo->parentWidget(), sheet.tableView()->viewAtColumn(1, 0));

    // Emptied and filled again at once: the view is still there and shown.
    sheet.setTableData({});
    sheet.setTableData({MultiUseRow::clientView(QStringLiteral("Photo"), photo)});
    QApplication::processEvents();
    // processEvents() alone does not carry out deletions requested with deleteLater(), so they are
    // forced here; a view wrongly marked for deletion would be gone by the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(watch.isNull());
    EXPECT_EQ(photo->parentWidget(), sheet.tableView()->viewAtColumn(1, 0));

    sheet.setTableData({MultiUseRow::plainText(QStringLiteral("Name"), QStringLiteral("Ann"))});
    EXPECT_FALSE(watch.isNull()) << "not while the change is being made";
    // The deletion happens once control is back in the event loop, so it needs a wait.
    EXPECT_TRUE(qtsupport::waitFor([&] { return watch.isNull(); })) << "no row holds it: deleted";
}

TEST(PropertyTableTest, ColoursFollowTheAppearance)
{
    MultiUseScrollTable sheet;
    sheet.resize(400, 200);
    sheet.setTableData({MultiUseRow::plainText(QStringLiteral("Subject"), QStringLiteral("Hello")),
                        MultiUseRow::textViewRow(QStringLiteral("Notes"), styled(QStringLiteral("Text")))});
    sheet.show();
    const QPalette dark = PSTPreferencesController::darkPalette();
    // The cells already exist at this point, so they have to recolour themselves on the palette
    // change; colours picked only when a cell is built would stay light.
    sheet.setPalette(dark); // what switching to the dark interface does to every widget
    auto *label = qobject_cast<LabelCell *>(sheet.tableView()->viewAtColumn(0, 0));
    auto *value = qobject_cast<Cell *>(sheet.tableView()->viewAtColumn(1, 0));
    auto *notes = qobject_cast<MultiUseInternalCellViewTextView *>(sheet.tableView()->viewAtColumn(1, 1));
    ASSERT_TRUE(label && value && notes);
    EXPECT_EQ(label->textField()->palette().color(QPalette::WindowText), helpers::secondaryLabelColor(dark));
    EXPECT_EQ(value->textField()->palette().color(QPalette::WindowText), helpers::labelColor(dark));
    // A text view draws with the Text role, whereas the labels above use WindowText, so the colour
    // has to be set in a different role.
    EXPECT_EQ(notes->textView()->palette().color(QPalette::Text), helpers::labelColor(dark));
    const QImage shot = qtsupport::grab(&sheet, QStringLiteral("property-table-dark"));
    // The corner has no text, so it shows the background, which must be in the darker part of the
    // 0 to 255 lightness scale.
    EXPECT_LT(pixel(shot, {2, 2}).lightness(), 100);
}

} // namespace
