// FontMetrics.h: the line height of a font, for laying out the rows of lists and viewers.
#pragma once

class QFont;

namespace helpers
{

// The height, in pixels, of one line of text in `font` (ascent plus descent, as the text "_" in
// that font takes). Needs a QGuiApplication; safe on any thread.
double heightInAttributedString(const QFont &font);

} // namespace helpers
