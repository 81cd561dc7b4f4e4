// MultiUseScrollTable.h: the scrolling sheet of field names and values on which the item viewers
// show the fields of a task, journal entry, contact, appointment and the like.
//
// The sheet stacks, top to bottom, an optional upper view, a two-column table and an optional
// lower view, each inside margins of its own. The left column shows right-aligned field names in
// the secondary label colour; the right column the values: plain or styled text in a selectable
// text field, styled text in a text view, or a view the client supplies. A row may also be a
// blank spacer or a horizontal rule with an optional caption. The label column is as wide as the
// widest field name (plus 1 point) and never narrows when rows change; the value column takes the
// rest of the width. Every font is 12 points plus the sheet's font increment (captions 14, text
// views 15; design points, SystemLook.h). Nothing is editable and no row can be selected.
//
// Usage, on the GUI thread (a viewer builds its rows on its loading thread and hands them over):
//
//     auto *sheet = new MultiUseScrollTable(parent);
//     sheet->setTableMargins(MultiUseScrollTable::marginsWithLeft(10, 10, 8, 8));
//     sheet->setTableData({MultiUseRow::plainText(subjectLabel, subject),
//                          MultiUseRow::rule(1),
//                          MultiUseRow::textViewRow(notesLabel, notes)});
//     sheet->changeFontWithIncrement(preferences->fontIncreaseForTask());
//
// Links in styled values are not followed by the sheet: a click on one emits linkActivated with
// its URL, and the client decides what to do with it.
//
// Rows are changed and the table rebuilt in one step. The sheet takes the client views of its rows
// (and the upper and lower views): they become its children, and it deletes them when no row
// holds them any more (at the next turn of the event loop). Text from a PST file is shown as
// plain text or as escaped runs.
#pragma once

#include "AttributedString.h"
#include "MultiUseInternalCellViews.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

// One row of the sheet. Which fields are set decides its kind:
//   separator            a blank row of that height (at least 1 point), both cells empty
//   lineWidth            a rule of that thickness across the row, both cells empty; with
//                        lineMargins, lineColor, lineLabel (a caption above the rule) and
//                        lineSeparation (caption to rule; the sheet's default when unset)
//   otherwise            label in the left column (empty when unset) and, in the right column,
//                        the first of: text (plain or styled), view, textView; else nothing
struct MultiUseRow {
    using Text = std::variant<std::monostate, QString, AttributedString>;

    std::optional<QString> label;
    Text text;
    QPointer<QWidget> view;
    std::optional<AttributedString> textView;
    std::optional<double> separator;
    std::optional<double> lineWidth;
    std::optional<MultiUseMargins> lineMargins;
    QColor lineColor; // invalid: the secondary label colour
    Text lineLabel;
    std::optional<double> lineSeparation;

    static MultiUseRow plainText(const QString &label, const QString &text);
    static MultiUseRow styledText(const QString &label, const AttributedString &text);
    static MultiUseRow clientView(const QString &label, QWidget *view);
    static MultiUseRow textViewRow(const QString &label, const AttributedString &text);
    static MultiUseRow spacer(double height);
    static MultiUseRow rule(double lineWidth, const Text &caption = Text(),
                            const MultiUseMargins &margins = {}, const QColor &color = QColor());
};

class MultiUseScrollTable;

// The sheet's document: holds the upper view, the table and the lower view (top-down coordinates).
class MultiUseInternalContainer : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// The two-column table: lays its rows out top to bottom, each row as tall as the sheet measures
// it plus 4 points, the columns 6 points apart (3 on either side of each).
class MultiUseInternalTableView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kIntercellWidth = 6;
    static constexpr int kIntercellHeight = 4;

    MultiUseInternalTableView(MultiUseScrollTable *sheet, QWidget *parent);

    int labelColumnWidth() const { return m_labelWidth; }
    int dataColumnWidth() const { return m_dataWidth; }
    void setColumnWidths(int label, int data);
    // What the table adds to the two columns' widths.
    static int overhead() { return 2 * kIntercellWidth; }

    // Makes every row's views afresh from the sheet, then lays them out.
    void reloadData();
    // Measures every row again and lays the rows out (after a width or font change).
    void noteHeightOfRowsChanged();

    int numberOfRows() const { return int(m_rows.size()); }
    // The views made for row `row`: the row view, the "label" cell and the "data" cell.
    QWidget *rowView(int row) const;
    QWidget *viewAtColumn(int column, int row) const;
    QRect rectOfRow(int row) const;

    QSize sizeHint() const override { return size(); }

Q_SIGNALS:
    // The table was laid out again (its size may be unchanged).
    void frameChanged();

private:
    struct Row {
        QWidget *rowView = nullptr;
        QWidget *label = nullptr;
        QWidget *data = nullptr;
        int height = 0;
    };

    MultiUseScrollTable *m_sheet;
    QList<Row> m_rows;
    int m_labelWidth = 100;
    int m_dataWidth = 200;
};

class MultiUseScrollTable : public QScrollArea
{
    Q_OBJECT

public:
    explicit MultiUseScrollTable(QWidget *parent = nullptr);
    ~MultiUseScrollTable() override;

    // ---- Rows ----
    const QList<MultiUseRow> &tableData() const { return m_tableData; }
    // Replaces the rows; widens the label column when the new rows' widest label is at least as
    // wide as the column's label width.
    void setTableData(const QList<MultiUseRow> &rows);
    void addData(const MultiUseRow &row);
    void addDataArray(const QList<MultiUseRow> &rows);
    // Ignored when `index` is past the end (equal to the count appends).
    void insertData(const MultiUseRow &row, int index);
    // Ignored when `index` is not a row.
    void removeDataAtIndex(int index);

    // ---- Parts and margins ----
    QWidget *upperView() const { return m_upperView; }
    QWidget *lowerView() const { return m_lowerView; }
    // Takes the view (the old one is deleted); it is re-laid out whenever it changes size.
    void setUpperView(QWidget *view);
    void setLowerView(QWidget *view);
    MultiUseMargins upperMargins() const { return m_upperMargins; }
    MultiUseMargins tableMargins() const { return m_tableMargins; }
    MultiUseMargins lowerMargins() const { return m_lowerMargins; }
    void setUpperMargins(const MultiUseMargins &margins);
    void setTableMargins(const MultiUseMargins &margins);
    void setLowerMargins(const MultiUseMargins &margins);
    static MultiUseMargins marginsWithLeft(double left, double right, double top, double bottom);

    // ---- Label column and fonts ----
    double firstColumnMinimumWidth() const { return m_firstColumnMinimumWidth; }
    // The label column becomes the minimum + 1 wide, whatever the labels.
    void setFirstColumnMinimumWidth(double width);
    double fontIncrement() const { return m_fontIncrement; }
    // Every font becomes 12 points plus `points` (captions 14, text views 15); the label column is
    // re-measured (it may narrow) and the table rebuilt.
    void changeFontWithIncrement(double points);
    double widestLabel() const { return m_widestLabel; }
    void setLabelColumnWidth(double width);
    // The widest label of `rows` at the current increment (0 for none).
    double widestLabelFromArray(const QList<MultiUseRow> &rows) const;
    double defaultLineSeparation() const { return m_defaultLineSeparation; }

    // ---- Layout ----
    MultiUseInternalContainer *container() const { return m_container; }
    MultiUseInternalTableView *tableView() const { return m_tableView; }
    // Places the three parts and sizes the container (see stackLayout).
    void layoutEverything();
    // Sizes the columns for the sheet's width and, with `remeasure`, re-measures the rows.
    void scrollViewChangedSize(bool remeasure = true);

    // ---- What the table asks (its data source) ----
    int numberOfRows() const { return int(m_tableData.size()); }
    // The reuse identifier of the cell of `column` ("label" or "data") in `row`: "labelCell",
    // "normalTextCell", "viewCell", "textViewCell", "separatorCell" or "emptyCell"; "" past the end.
    QString cellIdentifier(const QString &column, int row) const;
    // "lineSeparatorRow" for a rule row, "rowView" for others, "" past the end.
    QString rowViewIdentifier(int row) const;
    // A new cell for `column` and `row`.
    QWidget *viewForColumn(const QString &column, int row, QWidget *parent);
    // A new row view for `row`; nullptr past the end.
    QWidget *rowViewForRow(int row, QWidget *parent);
    // The height of `row` at the current column widths and increment; 1 past the end.
    double heightOfRow(int row) const;

    // ---- Computing half ----
    struct Stack {
        QPointF upperOrigin, tableOrigin, lowerOrigin;
        QSizeF containerSize;
    };
    // Places parts of sizes U, T, L (empty for a missing part) with margins u, t, l: each below the
    // one above with its margins, the container as wide as the widest part with its margins and as
    // tall as all three.
    static Stack stackLayout(const QSizeF &upper, const QSizeF &table, const QSizeF &lower,
                             const MultiUseMargins &u, const MultiUseMargins &t, const MultiUseMargins &l);
    // The height of `row` for the given column widths, increment and default line separation.
    static double rowHeight(const MultiUseRow &row, int labelWidth, int dataWidth, double increment,
                            double defaultLineSeparation);

Q_SIGNALS:
    // A link of a styled value was clicked.
    void linkActivated(const QUrl &url);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reload();
    void replaceView(QPointer<QWidget> &slot, QWidget *view);
    void dropUnusedClientViews();

    QList<MultiUseRow> m_tableData;
    MultiUseInternalContainer *m_container;
    MultiUseInternalTableView *m_tableView;
    QPointer<QWidget> m_upperView;
    QPointer<QWidget> m_lowerView;
    QList<QPointer<QWidget>> m_clientViews; // the row views the sheet holds
    double m_defaultLineSeparation = 4.0;
    double m_firstColumnMinimumWidth = 0;
    double m_widestLabel = 0;
    MultiUseMargins m_upperMargins, m_tableMargins, m_lowerMargins;
    double m_fontIncrement = 0;
    bool m_layingOut = false;   // guards against re-entering layoutEverything from its own resizes
    bool m_dropPending = false; // a check for views no row holds is queued
};
