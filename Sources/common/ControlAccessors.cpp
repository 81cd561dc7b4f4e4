// ControlAccessors.cpp: control reads handed to the GUI thread.
#include "ControlAccessors.h"

#include "MainThreadRunner.h"

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace widgethelpers
{

// The type tests run before the "text" fallback because combo boxes and the two multi-line edits
// have no property of that name; without their own branches they would read as empty.
QString mainThreadStringValue(const QWidget *control)
{
    QString value(QLatin1String(""));
    if (!control)
        return value;
    // The lambda writes to `value` by reference, so the hand-off has to finish before this
    // function returns; queueing it without waiting would leave it writing to a dead local.
    MainThreadRunner::executeOnMainThread([&] {
        if (auto *combo = qobject_cast<const QComboBox *>(control))
            value = combo->currentText();
        else if (auto *edit = qobject_cast<const QTextEdit *>(control))
            value = edit->toPlainText();
        else if (auto *plain = qobject_cast<const QPlainTextEdit *>(control))
            value = plain->toPlainText();
        else if (const QVariant text = control->property("text"); text.canConvert<QString>())
            value = text.toString();
    });
    return value;
}

std::optional<QFont> mainThreadFont(const QWidget *control)
{
    std::optional<QFont> font;
    if (!control)
        return font;
    MainThreadRunner::executeOnMainThread([&] { font = control->font(); });
    return font;
}

int mainThreadSelectedItem(const QComboBox *popUp)
{
    // The same -1 is what currentIndex() gives for an empty selection, so a caller can't tell that
    // apart from a null control.
    int index = -1;
    if (!popUp)
        return index;
    MainThreadRunner::executeOnMainThread([&] { index = popUp->currentIndex(); });
    return index;
}

QVariant mainThreadRepresentedObject(const QComboBox *popUp, int index)
{
    QVariant object;
    // A negative index is refused here without a hand-off; the upper bound has to wait for the GUI
    // thread, since the number of items may change until the lambda runs.
    if (!popUp || index < 0)
        return object;
    MainThreadRunner::executeOnMainThread([&] {
        if (index < popUp->count())
            object = popUp->itemData(index);
    });
    return object;
}

QVariant mainThreadRepresentedObject(const QAction *menuItem)
{
    QVariant object;
    if (!menuItem)
        return object;
    MainThreadRunner::executeOnMainThread([&] { object = menuItem->data(); });
    return object;
}

} // namespace widgethelpers
