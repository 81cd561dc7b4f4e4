// SystemLook.h: the fonts, colours and images that the custom views name the way the desktop names
// them ("the label colour", "the system font of 12 points", "the bundle image 'wrap-arrow'").
//
// Colours come from a palette (the widget's own, so that a view follows the interface appearance,
// light or dark, that PSTPreferencesController gives the application). Fonts are the application's
// font at a size given in the points the views are designed in: those points are those of a
// desktop whose standard text is 13 points, so every size is scaled by the application font's own
// size over 13 (a user who chose a larger desktop font gets larger text everywhere). Images are
// the program's own artwork in Resources/images, compiled in.
//
// GUI thread only, except bundleImage (any thread).
#pragma once

#include "AttributedString.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

namespace helpers
{

// ---- Colours ----
QColor labelColor(const QPalette &palette); // text of labels and values
// Field names, hints: secondaryTextColor of the window text on the window background.
QColor secondaryLabelColor(const QPalette &palette);
QColor windowBackgroundColor(const QPalette &palette);
QColor textBackgroundColor(const QPalette &palette); // the background of text and lists
QColor controlAccentColor(const QPalette &palette);  // the selection colour (QPalette::Highlight)
QColor selectedTextColor(const QPalette &palette);   // text on the accent colour
QColor systemGrayColor();                            // a mid grey, the same in light and dark
QColor systemRedColor();
// True when the palette is a dark one (light text on a dark window).
bool isDarkPalette(const QPalette &palette);
// A quieter form of the text colour `text` on the opaque `background`: halfway to the background,
// or nearer to the text where halfway would read at less than 4.5:1 (the text colour itself when
// even that does not).
QColor secondaryTextColor(const QColor &text, const QColor &background);
// A colour the views name, with one value for a light and one for a dark palette
// (isDarkPalette); invalid for a name not listed here:
//   "cal-today-bkg"    today's day in the calendar views, under the palette's text colours
//   "cal-weekend-bkg"  the shading of Saturdays and Sundays, translucent: drawn over the view's
//                      background (helpers::compositeOver gives the colour that shows)
//   "cal-today-text"   today's date above its column in the week and day views, on the text
//                      background
QColor namedColor(const QString &name, const QPalette &palette);
// `text` as it reads on `background` of `palette` (the window, or the text background of a text
// view): runs of a colour of their own keep its hue at a lightness readable there, and runs
// without one take the label colour (AttributedString::readableOn).
AttributedString readableText(const AttributedString &text, const QPalette &palette,
                              QPalette::ColorRole background = QPalette::Window);

// ---- Fonts ----
// `points` design points in screen points (see above); never below 1.
double screenPointSize(double points);
// The application's font at `points` design points, bold when asked.
QFont systemFontOfSize(double points, bool bold = false);
// A copy of `text` whose runs with a font size of their own have it in screen points.
AttributedString screenScaled(const AttributedString &text);

// ---- Widgets ----
// Gives `widget` the text colour `color` (window text and text roles of its own palette).
void setTextColor(QWidget *widget, const QColor &color);
// Gives `widget`, and what it holds, the palette of the content appearance
// (PSTPreferencesController::contentPalette) now and again at every "com.veltrane.contentModeChanged",
// for as long as the widget lives. A window (a pop-up) does not take its parent's palette: a view
// that opens one calls this for it too.
void followContentAppearance(QWidget *widget);
// Gives `button`, a segment of a switch (checkable buttons side by side, one of them on), while it
// is on, the palette it inherits with its button and button text colours swapped where that
// palette is dark (a light one as it is), and the inherited palette itself while it is off, for as
// long as it lives. The style marks a button that is on with a fill a shade darker than its button
// colour, which shows on a light button colour and is lost on a dark one; the swapped colours set
// the segment apart from the others and from the bar behind them many times over, and its text
// reads on it as the others' on theirs.
void markCheckedSegment(QAbstractButton *button);
// Names the clear button of `field` (QLineEdit::setClearButtonEnabled, called before, on a field
// without actions of its own) for assistive technology: "Clear".
void nameClearButton(QLineEdit *field);
// Names the buttons that the tool bars and menu bars in `bars` (or `bars` itself) show when their
// items do not fit, for assistive technology: "More toolbar items", "More menus".
void nameOverflowButtons(QWidget *bars);
// A label for one line of text from a PST file: plain text, the system font at `points`, as wide
// as its place (the text is cut at the right edge).
QLabel *newTextLine(QWidget *parent, double points, bool bold = false);

// ---- Images ----
// The image "name" of Resources/images: an SVG drawn at `size` points (its own size when `size` is
// empty) with `devicePixelRatio` pixels per point, else a PNG at its own size. A null image when
// there is none.
QImage bundleImage(const QString &name, const QSize &size = QSize(), qreal devicePixelRatio = 1.0);

} // namespace helpers
