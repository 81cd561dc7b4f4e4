// ColorMath.cpp: colour arithmetic.
#include "ColorMath.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace helpers
{

namespace
{

// Turns a gamma-encoded sRGB channel in 0..1 into linear light, so that the luminance weights can
// be applied: 0.5 becomes about 0.214.
double linearise(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

QColor getLighterColor(const QColor &color)
{
    return changeBrightness(color, 1.3);
}

QColor getDarkerColor(const QColor &color)
{
    return changeBrightness(color, 0.75);
}

// Scales only the HSV value, keeping hue, saturation and alpha. The product is clamped, so 0.9 at
// factor 1.3 stops at 1.0, and black stays black at every factor.
QColor changeBrightness(const QColor &color, double factor)
{
    const QColor hsv = color.toHsv();
    float h, s, v, a;
    hsv.getHsvF(&h, &s, &v, &a);
    if (h < 0)
        h = 0; // achromatic: Qt's "no hue"
    const double value = std::clamp(double(v) * factor, 0.0, 1.0);
    return QColor::fromHsvF(h, s, float(value), a).toRgb();
}

// The weights sum to 1, giving 0 for black and 1 for white. Alpha plays no part, so a translucent
// colour counts as if it were opaque.
double relativeLuminance(const QColor &color)
{
    const QColor c = color.toRgb();
    return 0.2126 * linearise(c.redF()) + 0.7152 * linearise(c.greenF()) + 0.0722 * linearise(c.blueF());
}

// Symmetric in its arguments; the result runs from 1 for equal luminances to 1.05 / 0.05 = 21 for
// black and white.
double contrastWithColor(const QColor &color, const QColor &other)
{
    const double a = relativeLuminance(color), b = relativeLuminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor contrastTextColor(const QColor &color)
{
    const QColor black = QColor::fromRgbF(0, 0, 0), white = QColor::fromRgbF(1, 1, 1);
    // A tie goes to white.
    return contrastWithColor(color, black) > contrastWithColor(color, white) ? black : white;
}

QColor compositeOver(const QColor &color, const QColor &background)
{
    const QColor a = color.toRgb(), b = background.toRgb();
    // Only the alpha of `color` weighs the mix; the background counts as opaque. White at alpha
    // 0.25 over black gives 0.25 per channel.
    const double t = a.alphaF();
    auto mix = [t](double x, double y) { return float(x * t + y * (1 - t)); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            1.0f);
}

QColor readableColor(const QColor &color, const QColor &background, double minimum)
{
    if (!color.isValid())
        return color;
    QColor opaque = color.toRgb();
    // Contrast is measured without alpha, so transparency is dropped first; even a colour that
    // already reads well comes back opaque.
    opaque.setAlphaF(1);
    if (contrastWithColor(opaque, background) >= minimum)
        return opaque;
    float h, s, l, a;
    opaque.toHsl().getHslF(&h, &s, &l, &a);
    if (h < 0)
        h = 0; // achromatic: Qt's "no hue"
    // Black on white and white on black are the extremes: the background's own luminance tells
    // which side has room (a background of mid luminance has more room toward black).
    const bool upward = contrastWithColor(background, Qt::white) > contrastWithColor(background, Qt::black);
    constexpr double kLightest = 0.9, kDarkest = 0.1; // #e6e6e6 and #1a1a1a for a grey
    // The search starts from the mirrored lightness if that lies on the wanted side: going upward,
    // 0.2 starts at 0.8, 0.7 stays, and 0.05 gives 0.95, capped to 0.9.
    double lightness = upward ? std::min(std::max(double(l), 1.0 - l), kLightest)
                              : std::max(std::min(double(l), 1.0 - l), kDarkest);
    const double step = upward ? 0.01 : -0.01;
    QColor candidate = QColor::fromHslF(h, s, float(lightness)).toRgb();
    // Ends at lightness 0 or 1 at the latest, so a minimum out of reach yields black or white
    // instead of looping forever.
    while (contrastWithColor(candidate, background) < minimum && lightness > 0 && lightness < 1) {
        lightness = std::clamp(lightness + step, 0.0, 1.0);
        candidate = QColor::fromHslF(h, s, float(lightness)).toRgb();
    }
    return candidate;
}

QColor gradientComponentToColor(const QColor &color, const QColor &other, double pct)
{
    const QColor a = color.toRgb(), b = other.toRgb();
    // Each channel runs from the smaller value to the larger, so swapping the colours changes
    // nothing: 0.8 and 0.2 at 0.25 give 0.35.
    auto step = [pct](double x, double y) { return std::min(x, y) + pct * std::fabs(x - y); };
    return QColor::fromRgbF(float(step(a.redF(), b.redF())), float(step(a.greenF(), b.greenF())),
                            float(step(a.blueF(), b.blueF())), 1.0f);
}

QColor colorWithHex(uint32_t hex)
{
    // Byte order is red, green, blue, alpha from the top: 0xff000080 is red at alpha 128/255.
    return QColor::fromRgbF(float(((hex >> 24) & 0xff) / 255.0), float(((hex >> 16) & 0xff) / 255.0),
                            float(((hex >> 8) & 0xff) / 255.0), float((hex & 0xff) / 255.0));
}

QColor backwardsCompatibleWindowBackgroundColor()
{
    // The cast fails without an application object or with a plain QCoreApplication; the fixed
    // grey below serves those cases.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Window);
    return QColor(0xec, 0xec, 0xec);
}

} // namespace helpers
