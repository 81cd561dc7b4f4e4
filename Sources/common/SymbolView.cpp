// SymbolView.cpp: the flashing square, its opacity animations and its symbol.
#include "SymbolView.h"

#include "ColorMath.h"
#include "PercentagePie.h"
#include "SystemLook.h"

#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace
{

// Draws a rounded square with an optional symbol or indicator, and controls how visible it is
// through one opacity effect that covers the child indicator too. Blinks and fades hand key frames
// to animateOpacity, which stops the previous animation first, so two never drive the effect at
// once. The progress calls set the opacity directly and do nothing for the other types. The symbol
// image is made while painting and kept for later paints.
constexpr double kCornerRadius = 35;
constexpr double kFadeSeconds = 0.2; // of a blink, at each end
constexpr int kFlashMs = 100;        // fadeIn and fadeOut

} // namespace

SymbolView::SymbolView(int type, QWidget *parent) : QWidget(parent), m_type(type)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_effect = new QGraphicsOpacityEffect(this);
    m_effect->setOpacity(0);
    setGraphicsEffect(m_effect);
    if (type == Progress) {
        m_progress = new PercentagePie(this);
        m_progress->setIndeterminate(true);
        m_progress->setGeometry(rect());
    }
}

double SymbolView::opacity() const
{
    return m_effect->opacity();
}

QList<std::pair<double, double>> SymbolView::blinkKeyFrames(double seconds)
{
    // Frames are fractions of the whole time: 0.5 s gives 0.2 / 0.5 = 0.4, so they lie at 0, 0.4,
    // 0.6 and 1. The cap of 0.5 keeps the second frame from passing the third, and a time of zero
    // or less takes it without dividing.
    const double edge = seconds > 0 ? std::min(kFadeSeconds / seconds, 0.5) : 0.5;
    return {{0, 0}, {edge, 1}, {1 - edge, 1}, {1, 0}};
}

QRectF SymbolView::symbolRect(const QRectF &bounds)
{
    // The height uses the same margin, taken from the width: 100 x 100 gives a margin of 10 and a
    // symbol of 80 x 80.
    const double m = bounds.width() / 10;
    return QRectF(bounds.left() + m, bounds.top() + m, bounds.width() - 2 * m, bounds.height() - 2 * m);
}

QColor SymbolView::baseGrey()
{
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f);
}

QColor SymbolView::gradientStartColor()
{
    return helpers::changeBrightness(baseGrey(), 0.9);
}

QColor SymbolView::outlineColor()
{
    return helpers::getDarkerColor(baseGrey());
}

void SymbolView::animateOpacity(const QList<std::pair<double, double>> &frames, int durationMs)
{
    if (m_animation)
        m_animation->stop(); // deletes itself
    m_animation = new QPropertyAnimation(m_effect, "opacity", this);
    // Qt rejects a negative duration and would keep its default, so a negative time becomes 0.
    m_animation->setDuration(std::max(durationMs, 0));
    for (const auto &[at, value] : frames)
        m_animation->setKeyValueAt(at, value);
    QPropertyAnimation *animation = m_animation;
    // The stopped animation is deleted later, from the event loop, so its destroyed signal can
    // arrive when a newer animation is already stored. The comparison keeps that late signal from
    // clearing the newer pointer.
    connect(animation, &QObject::destroyed, this, [this, animation] {
        if (m_animation == animation)
            m_animation = nullptr;
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SymbolView::blinkFor(double seconds)
{
    update();
    m_effect->setOpacity(0);
    animateOpacity(blinkKeyFrames(seconds), int(std::lround(seconds * 1000)));
}

void SymbolView::fadeIn()
{
    animateOpacity({{0, 0}, {1, 1}}, kFlashMs);
}

void SymbolView::fadeOut()
{
    animateOpacity({{0, 1}, {1, 0}}, kFlashMs);
}

void SymbolView::progressStart()
{
    if (!m_progress)
        return;
    // A blink or fade still running would overwrite the full opacity set below.
    if (m_animation)
        m_animation->stop();
    m_progress->setGeometry(rect());
    m_progress->startAnimating();
    m_effect->setOpacity(1);
    show();
}

void SymbolView::progressStop()
{
    if (!m_progress)
        return;
    m_progress->stopAnimating();
    m_effect->setOpacity(0);
    hide();
}

void SymbolView::resizeEvent(QResizeEvent *)
{
    if (m_progress)
        m_progress->setGeometry(rect());
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath square;
    square.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    QLinearGradient gradient(bounds.bottomLeft(), bounds.topLeft());
    gradient.setColorAt(0, gradientStartColor());
    gradient.setColorAt(1, baseGrey());
    painter.fillPath(square, gradient);
    painter.strokePath(square, QPen(outlineColor(), 1));

    const char *name = m_type == WrapBack ? "wrap-arrow-back" : m_type == Wrap ? "wrap-arrow" : nullptr;
    if (!name)
        return;
    const QRectF target = symbolRect(bounds);
    const qreal ratio = devicePixelRatioF();
    // A screen with another pixel ratio needs new pixels even when the size in points stays the
    // same. Sizes are compared in whole points because the image is requested that way.
    if (m_symbol.isNull() || m_symbol.deviceIndependentSize().toSize() != target.size().toSize() ||
        m_symbol.devicePixelRatio() != ratio)
        m_symbol = helpers::bundleImage(QString::fromLatin1(name), target.size().toSize(), ratio);
    painter.drawImage(target, m_symbol);
}
