// PlainViews.h: small views that draw a background or a line:
//   NSViewEnhanced        a background with rounded corners, a border on chosen sides, and a
//                         delegate told when the mouse enters and leaves (a pane of the main window)
//   FixedNSBoxSeparator   a separator line that can also stand upright
//   HeaderCornerView      the corner above the item table's vertical scroll bar
//   RoundedBox            a rounded box in the window background colour
// What each draws is computed by a static function (the tests call them); paintEvent only draws
// it. Colours default to the palette, so dark mode stays readable. GUI thread only.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLineF>
#include <QList>
#include <QWidget>

class QEnterEvent;
class QPainter;

// What an NSViewEnhanced tells its tracking delegate; both are optional.
class NSViewEnhancedTrackingDelegate
{
public:
    virtual ~NSViewEnhancedTrackingDelegate() = default;
    virtual void trackMouseEntered(QEnterEvent *) {}
    virtual void trackMouseExited(QEvent *) {}
};

class NSViewEnhanced : public QWidget
{
    Q_OBJECT

public:
    // Sides that get a border line.
    enum BorderSide { BorderLeft = 1, BorderRight = 2, BorderTop = 4, BorderBottom = 8 };
    static constexpr int BorderAll = 15; // the whole rounded outline

    explicit NSViewEnhanced(QWidget *parent = nullptr);

    // Colours: invalid means the palette's window background (background) or text colour (border)
    // at drawing time. Every setter except setTransparent repaints.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    double borderThickness() const { return m_borderThickness; }
    void setBorderThickness(double points);
    double xRadius() const { return m_xRadius; }
    void setXRadius(double points);
    double yRadius() const { return m_yRadius; }
    void setYRadius(double points);
    int borderMask() const { return m_borderMask; } // BorderSide bits; 0 (no border) at start
    void setBorderMask(int mask);
    // When set, the view draws nothing of its own.
    bool transparent() const { return m_transparent; }
    void setTransparent(bool value) { m_transparent = value; }
    NSViewEnhancedTrackingDelegate *trackingDelegate() const { return m_trackingDelegate; }
    void setTrackingDelegate(NSViewEnhancedTrackingDelegate *delegate) { m_trackingDelegate = delegate; }

    // The border lines for `mask` in a view of `size`, in drawing order (left, right, bottom,
    // top): each lies on its edge, so half its thickness falls outside. Empty for BorderAll (the
    // rounded outline is drawn instead) and for 0.
    static QList<QLineF> borderLines(int mask, const QSizeF &size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QColor m_backgroundColor;
    QColor m_borderColor;
    double m_borderThickness = 0;
    double m_xRadius = 0;
    double m_yRadius = 0;
    int m_borderMask = 0;
    bool m_transparent = false;
    NSViewEnhancedTrackingDelegate *m_trackingDelegate = nullptr; // not owned
};

// A separator: lying down, the ordinary horizontal line of a frame; standing (taller than wide),
// a 1-point vertical line at its left edge in lineColor.
class FixedNSBoxSeparator : public QFrame
{
    Q_OBJECT

public:
    explicit FixedNSBoxSeparator(QWidget *parent = nullptr);
    // The colour of the upright line; the system grey until set.
    QColor lineColor() const;
    void setLineColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_lineColor;
};

// A light grey corner with a darker 1-point line along its lower edge (in a dark palette: the
// palette's button colour with its mid colour as the line).
class HeaderCornerView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    static QColor fillColor(const QPalette &palette);
    static QColor lineColor(const QPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A box with corners of radius 15 in the window background colour, outlined in the same colour.
class RoundedBox : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    // Draws the rounded rectangle `rect` with radii x and y.
    void drawRoundedRect(QPainter &painter, const QRectF &rect, double x, double y) const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
