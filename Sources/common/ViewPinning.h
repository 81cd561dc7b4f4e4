// ViewPinning.h: pinning a view to its parent.
#pragma once

class QWidget;

namespace widgethelpers
{

// Makes `view` fill its parent widget, now and whenever the parent is resized, without a layout
// (several pinned views overlap; the later raised is on top). Does nothing for a view without a
// parent. Pinning the same view again changes nothing. GUI thread only.
void stretchToSuperview(QWidget *view);

} // namespace widgethelpers
