// CellViews.h: the plain cell views of the item lists and viewers: holders of one to four text
// lines (OneRowCellView ... FourRowCellView), the standard cell of a text, a second text and an
// image (StandardCell), and the date-and-duration cell (DurationCell).
//
// Each is a widget with its lines as child QLabels that show plain text; the host fills them
// (`cell->line1()->setText(...)`). An item view with many rows uses one cell as a stamp: fill it
// for a row, resize it to the row's rectangle and render() it into the row (only visible rows are
// drawn), passing the row's background style (and whether the row is selected) first.
//
// Background styles are those of the rows the cells sit in; a selected row is drawn emphasized.
// GUI thread only.
#pragma once

#include <QWidget>

class QLabel;

namespace helpers
{
// The background a cell is drawn on: Emphasized for a selected row.
enum BackgroundStyle {
    BackgroundNormal = 0,
    BackgroundEmphasized = 1,
    BackgroundRaised = 2,
    BackgroundLowered = 3
};
} // namespace helpers

// One to four lines of text stacked top to bottom; the background style is only stored.
class MultiRowCellView : public QWidget
{
    Q_OBJECT

public:
    // The cell's lines, 1-based; nullptr for a line the cell does not have.
    QLabel *line(int n) const;
    int lineCount() const { return int(m_lines.size()); }
    int backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(int style) { m_backgroundStyle = style; }

protected:
    MultiRowCellView(int lines, QWidget *parent);

private:
    QList<QLabel *> m_lines;
    int m_backgroundStyle = helpers::BackgroundNormal;
};

class OneRowCellView : public MultiRowCellView
{
    Q_OBJECT
public:
    explicit OneRowCellView(QWidget *parent = nullptr) : MultiRowCellView(1, parent) {}
    QLabel *line1() const { return line(1); }
};

class TwoRowCellView : public MultiRowCellView
{
    Q_OBJECT
public:
    explicit TwoRowCellView(QWidget *parent = nullptr) : MultiRowCellView(2, parent) {}
    QLabel *line1() const { return line(1); }
    QLabel *line2() const { return line(2); }
};

class ThreeRowCellView : public MultiRowCellView
{
    Q_OBJECT
public:
    explicit ThreeRowCellView(QWidget *parent = nullptr) : MultiRowCellView(3, parent) {}
    QLabel *line1() const { return line(1); }
    QLabel *line2() const { return line(2); }
    QLabel *line3() const { return line(3); }
};

class FourRowCellView : public MultiRowCellView
{
    Q_OBJECT
public:
    explicit FourRowCellView(QWidget *parent = nullptr) : MultiRowCellView(4, parent) {}
    QLabel *line1() const { return line(1); }
    QLabel *line2() const { return line(2); }
    QLabel *line3() const { return line(3); }
    QLabel *line4() const { return line(4); }
};

// An image at the left, a text and a smaller second text beside it. Its two texts are drawn in
// the palette's highlighted-text colour on a selected row and in its text colour otherwise.
class StandardCell : public QWidget
{
    Q_OBJECT

public:
    explicit StandardCell(QWidget *parent = nullptr);

    QLabel *textField() const { return m_textField; }
    QLabel *subField() const { return m_subField; }
    QLabel *imageView() const { return m_imageView; }

    int backgroundStyle() const { return m_backgroundStyle; }
    // Stores the style and colours the two texts for the row's selection: the row is selected
    // when `rowSelected` says so, or when a RowWithBackgroundView holding the cell is selected.
    void setBackgroundStyle(int style, bool rowSelected = false);
    // The text colour for a row that is (or is not) selected, in `palette`.
    static QColor textColor(const QPalette &palette, bool rowSelected);

protected:
    void changeEvent(QEvent *event) override; // colours follow the palette, light or dark

private:
    QLabel *m_textField;
    QLabel *m_subField;
    QLabel *m_imageView;
    int m_backgroundStyle = helpers::BackgroundNormal;
    bool m_rowSelected = false;
};

// A date above a duration (journal lists).
class DurationCell : public QWidget
{
    Q_OBJECT

public:
    explicit DurationCell(QWidget *parent = nullptr);
    QLabel *dateField() const { return m_dateField; }
    QLabel *durationField() const { return m_durationField; }

private:
    QLabel *m_dateField;
    QLabel *m_durationField;
};
