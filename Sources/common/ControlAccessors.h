// ControlAccessors.h: reading a control's state from a worker thread. Each function reads
// its property on the GUI thread (MainThreadRunner, inline when already there) into a local value
// and returns that value after the hand-off. A refused hand-off (the application is quitting)
// gives the "nothing read" answer. Nothing in the program calls them today: an export job gets a
// copy of the wizard's choices before its thread starts (ExportJob.h) instead of reading the
// controls.
//
// The control must stay alive until the call returns; these functions do not own it.
#pragma once

#include <QFont>
#include <QString>
#include <QVariant>

#include <optional>

class QAction;
class QComboBox;
class QWidget;

namespace widgethelpers
{

// The control's text: a combo box's current text, a text edit's plain text, else the widget's
// "text" property (line edits, labels, buttons, spin boxes). Empty when none was read.
QString mainThreadStringValue(const QWidget *control);
// The control's font; no value for a null control or when nothing was read.
std::optional<QFont> mainThreadFont(const QWidget *control);
// The index of the pop-up's selected item; -1 when none is selected or nothing was read.
int mainThreadSelectedItem(const QComboBox *popUp);
// The object an item represents (its user data); an invalid QVariant when there is none.
QVariant mainThreadRepresentedObject(const QComboBox *popUp, int index);
QVariant mainThreadRepresentedObject(const QAction *menuItem);

} // namespace widgethelpers
