// ColorMath.h: colour arithmetic for the custom views: brightness changes, contrast after
// the WCAG definitions, gradient steps and colours from packed 0xRRGGBBAA values. All colours are
// sRGB; the functions keep no state and may run on any thread.
#pragma once

#include <QColor>

#include <cstdint>

namespace helpers
{

QColor getLighterColor(const QColor &color); // changeBrightness(color, 1.3)
QColor getDarkerColor(const QColor &color);  // changeBrightness(color, 0.75)
// Same hue, saturation and alpha; brightness (HSB value) times `factor`, capped at 1.
QColor changeBrightness(const QColor &color, double factor);

// WCAG relative luminance: each channel linearised (c / 12.92 up to 0.03928, else
// ((c + 0.055) / 1.055)^2.4), then 0.2126 R + 0.7152 G + 0.0722 B.
double relativeLuminance(const QColor &color);
// (L1 + 0.05) / (L2 + 0.05) with L1 the greater luminance: 1 (equal) to 21 (black on white).
double contrastWithColor(const QColor &color, const QColor &other);
// Black when the colour contrasts more with black than with white, else white (a tie: white).
// Either reads at 4.58:1 or more against an opaque colour.
QColor contrastTextColor(const QColor &color);
// `color` drawn over the opaque `background` (source over): the opaque colour that shows.
QColor compositeOver(const QColor &color, const QColor &background);
// The least contrast that text a reader is meant to read has against what is behind it.
constexpr double kReadableContrast = 4.5;
// `color` itself when it has at least `minimum` contrast with `background`; otherwise a colour of
// the same hue and saturation (HSL) at a lightness on the side away from the background: its own
// lightness l or 1 - l, whichever lies on that side, at most 0.9 on a dark background (black
// becomes #e6e6e6) and at least 0.1 on a light one (white becomes #1a1a1a), then moved further from
// the background until the contrast is at least `minimum`. Opaque; an invalid colour comes back
// invalid.
QColor readableColor(const QColor &color, const QColor &background, double minimum = kReadableContrast);

// Per channel: the smaller of the two components plus pct times their difference; alpha 1. The
// step always runs from the smaller value toward the larger, whichever colour holds it.
QColor gradientComponentToColor(const QColor &color, const QColor &other, double pct);

// 0xRRGGBBAA: each byte divided by 255.
QColor colorWithHex(uint32_t hex);
// The window background colour of the application's palette (light grey without an application).
QColor backwardsCompatibleWindowBackgroundColor();

} // namespace helpers
