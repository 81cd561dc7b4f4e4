// RowViews.h: the rows of the item lists: the standard row (helpers::drawStandardRow: nothing on
// a normal row, the accent colour (QPalette::Highlight) on a selected one), which the item list's
// delegate draws under every item, and IndexLetterSeparatorRowView, the row between groups of a
// list (e.g. under an index letter); SelectedRowDelegate, the item delegate of lists whose
// selected rows must read as well as the selection colour allows. GUI thread only.
#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

class QPainter;

// A separator row: the standard row filled with the window background; never smaller than 2 x 2
// points.
class IndexLetterSeparatorRowView : public QWidget
{
    Q_OBJECT

public:
    explicit IndexLetterSeparatorRowView(QWidget *parent = nullptr);

    // What the row draws in `rect`, also for a list that paints its rows itself: the window
    // background.
    static void drawRow(QPainter &painter, const QRect &rect, const QPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// An item delegate that draws no focus frame on a selected row: the selection itself shows the
// row, and the frame a style draws there (Fusion fills it with a lighter gradient over the
// selection) takes the selected text below the contrast the selection colour was chosen for.
class SelectedRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

namespace helpers
{
// Paints the standard row in `rect`: the accent colour when selected, nothing otherwise.
void drawStandardRow(QPainter &painter, const QRect &rect, const QPalette &palette, bool selected);
} // namespace helpers
