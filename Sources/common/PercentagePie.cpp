// PercentagePie.cpp: the pie, the spinning arc and their geometry.
#include "PercentagePie.h"

#include "ColorMath.h"
#include "SystemLook.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kStepMs = 60;         // one step of the arc
// A full turn takes 360 / 20 = 18 steps, or about 1.1 seconds at 60 ms each.
constexpr double kStepDegrees = 20; // turned per step
constexpr double kArcBegin = 90, kArcEnd = 300;
constexpr double kRimWidth = 2;

} // namespace

PercentagePie::PercentagePie(QWidget *parent) : QWidget(parent)
{
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        advanceAnimation();
        update();
    });
}

void PercentagePie::setPercentage(double value)
{
    m_percentage = value >= 0 ? std::min(value, 1.0) : 0.0; // NaN fails the test too
    update();
}

void PercentagePie::setIndeterminate(bool value)
{
    if (value == m_indeterminate)
        return;
    m_indeterminate = value;
    if (value)
        m_animating = false;
    else
        stopAnimating();
}

void PercentagePie::startAnimating()
{
    if (m_animating || !m_indeterminate)
        return;
    // Each start resets both ends, so the arc begins at the same place however far the last run
    // had turned.
    m_animating = true;
    m_angleBegin = kArcBegin;
    m_angleEnd = kArcEnd;
    m_timer.start();
    update();
}

void PercentagePie::stopAnimating()
{
    m_animating = false;
    m_timer.stop();
    update();
}

void PercentagePie::advanceAnimation()
{
    // The angles are left to fall below zero; clockwiseArc() wraps them. Moving both ends equally
    // keeps the arc's length constant.
    m_angleBegin -= kStepDegrees;
    m_angleEnd -= kStepDegrees;
}

QColor PercentagePie::fillColor() const
{
    return helpers::controlAccentColor(palette());
}

QColor PercentagePie::borderColor() const
{
    return helpers::changeBrightness(fillColor(), 0.8);
}

QRectF PercentagePie::circleRect(const QRectF &bounds)
{
    // The inset leaves room for the outer half of the 2-wide rim. Bounds of 20 x 16 become 18 x
    // 14, so the circle is 14 across with its left edge at 10 - 7 = 3.
    const QRectF inset = bounds.adjusted(1, 1, -1, -1);
    const double d = std::max(0.0, inset.height());
    return QRectF(inset.center().x() - d / 2, inset.top(), d, d);
}

QPainterPath PercentagePie::wedgePath(const QRectF &circle, double fromAngle, double toAngle)
{
    QPainterPath path;
    path.moveTo(circle.center());
    // arcTo() sweeps counter-clockwise for positive values, hence the minus. At 25 % the angles
    // are 90 and 0, so the sweep is -90, from the top to three o'clock.
    path.arcTo(circle, fromAngle, -std::min(fromAngle - toAngle, 360.0));
    path.closeSubpath();
    return path;
}

QPainterPath PercentagePie::clockwiseArc(const QRectF &circle, double fromAngle, double toAngle)
{
    // fmod() keeps the sign of its first operand: 90 to 300 gives -210, and adding 360 makes the
    // 150-degree sweep.
    double sweep = std::fmod(fromAngle - toAngle, 360.0);
    if (sweep < 0)
        sweep += 360;
    QPainterPath path;
    // Starting with arcMoveTo() avoids a line from the path's origin to the arc.
    path.arcMoveTo(circle, fromAngle);
    path.arcTo(circle, fromAngle, -sweep);
    return path;
}

void PercentagePie::paintEvent(QPaintEvent *)
{
    if (m_indeterminate && !m_animating)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(helpers::windowBackgroundColor(palette()));
    painter.drawEllipse(circle);
    QPen rim(borderColor(), kRimWidth);
    if (m_indeterminate) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(rim);
        painter.drawPath(clockwiseArc(circle, m_angleBegin, m_angleEnd));
        return;
    }
    if (m_percentage > 0) {
        painter.setBrush(fillColor());
        painter.drawPath(wedgePath(circle, startAngle(), endAngle()));
    }
    // The brush is cleared so that the rim's ellipse does not paint over the wedge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(rim);
    painter.drawEllipse(circle);
}
