// RowViews.h: row views of the item lists: RowWithBackgroundView (a row that knows whether it is
// selected and whether the mouse is over it, and holds background colours for its host) and
// IndexLetterSeparatorRowView (the row between groups of a list, e.g. under an index letter).
//
// Both draw the standard row: nothing on a normal row, the accent colour (QPalette::Highlight) on
// a selected one. A RowWithBackgroundView stores its colour, gradient and mouse-over properties
// for the list that uses them; the standard row is all it draws. Cells placed in it read its
// selection (StandardCell). GUI thread only.
#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QPainter;

class RowWithBackgroundView : public QWidget
{
    Q_OBJECT

public:
    explicit RowWithBackgroundView(QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // Background: a solid colour, or a gradient of evenly spaced colours at an angle (degrees)
    // when the list is non-empty; another pair while the mouse is over the row; whether a selected
    // row shows it too; a triangle colour. Stored for the host; the row draws the standard row.
    QColor rowColor() const { return m_rowColor; }
    void setRowColor(const QColor &color) { m_rowColor = color; }
    QList<QColor> gradientColors() const { return m_gradientColors; }
    void setGradientColors(const QList<QColor> &colors) { m_gradientColors = colors; }
    double gradientAngle() const { return m_gradientAngle; }
    void setGradientAngle(double degrees) { m_gradientAngle = degrees; }
    QColor rowColorMouseOver() const { return m_rowColorMouseOver; }
    void setRowColorMouseOver(const QColor &color) { m_rowColorMouseOver = color; }
    QList<QColor> gradientColorsMouseOver() const { return m_gradientColorsMouseOver; }
    void setGradientColorsMouseOver(const QList<QColor> &colors) { m_gradientColorsMouseOver = colors; }
    bool drawWhenSelected() const { return m_drawWhenSelected; }
    void setDrawWhenSelected(bool value) { m_drawWhenSelected = value; }
    QColor triangleColor() const { return m_triangleColor; }
    void setTriangleColor(const QColor &color) { m_triangleColor = color; }

    // True while the mouse is over the row.
    bool mouseIsOver() const { return m_mouseIsOver; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_selected = false;
    bool m_mouseIsOver = false;
    QColor m_rowColor = Qt::white;
    QList<QColor> m_gradientColors;
    double m_gradientAngle = 0;
    QColor m_rowColorMouseOver;
    QList<QColor> m_gradientColorsMouseOver;
    bool m_drawWhenSelected = false;
    QColor m_triangleColor;
};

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

namespace helpers
{
// Paints the standard row in `rect`: the accent colour when selected, nothing otherwise.
void drawStandardRow(QPainter &painter, const QRect &rect, const QPalette &palette, bool selected);
} // namespace helpers
