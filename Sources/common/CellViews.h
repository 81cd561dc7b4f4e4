// CellViews.h: the plain cell views of the item lists and viewers: holders of one to four text
// lines (OneRowCellView ... FourRowCellView), the standard cell of a text, a second text and an
// image (StandardCell), and the date-and-duration cell (DurationCell).
//
// Each is a widget with its lines as child QLabels that show plain text; the host fills them
// (`cell->line1()->setText(...)`). An item view with many rows uses one cell as a stamp: fill it
// for a row, passing the row's background style (and whether the row is selected) first, and draw
// it into the row's rectangle with helpers::drawCell (only visible rows are drawn). The stamp is
// made and laid out once; a row only changes its texts and images.
//
// Background styles are those of the rows the cells sit in; a selected row is drawn emphasized.
// GUI thread only.
#pragma once

#include <QWidget>

class AttributedString;
class QLabel;
class QPainter;

namespace helpers
{
// The background a cell is drawn on: Emphasized for a selected row.
enum BackgroundStyle {
    BackgroundNormal = 0,
    BackgroundEmphasized = 1,
    BackgroundRaised = 2,
    BackgroundLowered = 3
};

// Draws `cell` (a stamp: a widget never shown on screen) into `rect` of `painter`: the cell takes
// the rectangle's size, lays its lines out and paints its children there, on a transparent
// background; a plain-text line too long for its place is cut with an ellipsis. GUI thread only.
void drawCell(QWidget *cell, QPainter *painter, const QRect &rect);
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

    // The text field shows `text` with its styles (bold runs bold); every character is escaped,
    // so the text never becomes markup.
    void setAttributedText(const AttributedString &text);
    // The text field shows `text` as plain text (again, after setAttributedText).
    void setPlainText(const QString &text);
    // The image's side (16 points until set); the image sits centred beside the texts.
    void setImageSize(int side);
    // Shows `image` scaled to the image's side; a null image shows none.
    void setImage(const QImage &image);

    int backgroundStyle() const { return m_backgroundStyle; }
    // Stores the style and colours the two texts for the row's selection (`rowSelected`: the host
    // that draws the cell says whether its row is selected).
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

// An image, a text with a date under it, and a duration at the right (journal entries and
// appointments). Its texts are drawn in the highlighted-text colour on a selected row; otherwise
// the text in the text colour and the date and duration in the secondary label colour.
class DurationCell : public QWidget
{
    Q_OBJECT

public:
    explicit DurationCell(QWidget *parent = nullptr);
    QLabel *textField() const { return m_textField; }
    QLabel *imageView() const { return m_imageView; }
    QLabel *dateField() const { return m_dateField; }
    QLabel *durationField() const { return m_durationField; }

    // Shows `image` at the image's side (20 points); a null image shows none.
    void setImage(const QImage &image);
    void setRowSelected(bool selected);

protected:
    void changeEvent(QEvent *event) override; // colours follow the palette, light or dark

private:
    QLabel *m_textField;
    QLabel *m_imageView;
    QLabel *m_dateField;
    QLabel *m_durationField;
    bool m_rowSelected = false;
};
