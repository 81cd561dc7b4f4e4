// PercentagePie.h: a small round progress indicator.
//
// Determinate (the default), it shows `percentage` (0 to 1) as a pie that fills clockwise from
// the top, in the accent colour (QPalette::Highlight), inside a rim of the accent colour at 80 %
// brightness. Indeterminate, it shows nothing until startAnimating(), and then spins a 150-degree
// arc in the rim colour, turning 20 degrees every 60 ms, until stopAnimating() (or until it is
// made determinate again). The spinning costs one timer wake-up and one repaint per step while it
// runs and nothing when stopped.
//
// Usage: place it (16 x 16 points suits a status bar), then either setPercentage() as work
// advances, or setIndeterminate(true) and startAnimating() for work of unknown length.
// The geometry it draws (angles, wedge, rim) is computed by the static and const functions below,
// which the tests call directly. GUI thread only.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class PercentagePie : public QWidget
{
    Q_OBJECT

public:
    explicit PercentagePie(QWidget *parent = nullptr);

    // The filled fraction. The setter keeps values within 0 ... 1 (1.5 is stored as 1, a negative
    // value or NaN as 0) and repaints.
    double percentage() const { return m_percentage; }
    void setPercentage(double value);

    // Spinning-arc mode. Turning it on does not start the arc; turning it off stops a running arc
    // and repaints. Setting the value it already has does nothing.
    bool indeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool value);
    bool isAnimating() const { return m_animating; }
    // Starts the arc at 90 to 300 degrees; does nothing while it runs or when the pie is
    // determinate.
    void startAnimating();
    void stopAnimating();

    // ---- What it draws ----
    // Angles in degrees, counter-clockwise from three o'clock; the pie runs clockwise from
    // startAngle to endAngle.
    static constexpr double startAngle() { return 90; }
    double endAngle() const { return startAngle() - 360 * m_percentage; }
    double animationAngleBegin() const { return m_angleBegin; }
    double animationAngleEnd() const { return m_angleEnd; }
    // One step of the arc: both ends turn back (clockwise) by 20 degrees.
    void advanceAnimation();
    QColor fillColor() const;   // the accent colour
    QColor borderColor() const; // the accent colour at 80 % brightness
    // The circle drawn in `bounds`: bounds inset by 1 on every side, then the centred square of
    // its height.
    static QRectF circleRect(const QRectF &bounds);
    // The wedge from the centre of `circle` along its edge clockwise from `fromAngle` to
    // `toAngle` (toAngle <= fromAngle; a difference of 360 or more is the whole disc).
    static QPainterPath wedgePath(const QRectF &circle, double fromAngle, double toAngle);
    // The open arc along `circle` clockwise from `fromAngle` to `toAngle`, taken modulo 360.
    static QPainterPath clockwiseArc(const QRectF &circle, double fromAngle, double toAngle);

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_percentage = 0;
    bool m_indeterminate = false;
    bool m_animating = false;
    double m_angleBegin = 90; // the arc's ends, degrees
    double m_angleEnd = 300;
    QTimer m_timer; // one step of the arc per timeout while animating
};
