// TextViewLayout.h: font sizes and paragraph layout of the whole text of a text view. GUI
// thread only.
#pragma once

#include <QTextOption>

class QTextEdit;

namespace helpers
{

// Adds `points` (negative makes smaller) to the size of every run of the view's text, in one undo
// step; a run without a size of its own starts from the document's font. Sizes stay at least 1.
void changeFontSize(QTextEdit *view, double points);
void decrementFontSize(QTextEdit *view); // -1
void incrementFontSize(QTextEdit *view); // +1
// No indent at the start of the lines, and 10 points kept free at their end, for every paragraph.
void setNoMargins(QTextEdit *view);
// Wraps the view's lines by `mode`.
void setFullViewLineBreakMode(QTextEdit *view, QTextOption::WrapMode mode);

} // namespace helpers
