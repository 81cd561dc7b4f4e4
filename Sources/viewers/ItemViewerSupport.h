// ItemViewerSupport.h: the small widget helpers the item viewers share: localized texts, the
// preferences, plain labels, read-only text views, pop-overs and hover buttons. GUI thread.
#pragma once

#include <QRect>
#include <QString>
#include <QStyle>
#include <Qt>

class PSTPreferencesController;
class QFrame;
class QLabel;
class QTextBrowser;
class QToolButton;
class QWidget;

namespace itemviewers
{

QString loc(const char *key);

// The title of an item's own window: the localized kind ("Message", "Task", ...), then the item's
// name from the file on one line.
QString itemWindowTitle(const char *kindKey, const QString &name);

PSTPreferencesController *prefs();

QLabel *plainLabel(QWidget *parent);

// The heading of a viewer (an item's subject): a plain label that wraps at word boundaries and asks
// for no width of its own, so that a long subject takes more lines rather than widening the window.
QLabel *headingLabel(QWidget *parent);

void setFontSize(QWidget *w, double points, bool bold);

// A read-only text view that follows no links and loads nothing from outside the document.
QTextBrowser *textBrowser(QWidget *parent);

// A transient pop-over of `view`, deleted when it closes.
QFrame *newPopover(QWidget *view, const char *objectName);

// Shows `popover` beside `rect` of `view` on the side `edge`, or on the other side when it does
// not fit on the screen there.
void showPopover(QWidget *popover, QWidget *view, const QRect &rect, Qt::Edge edge);

// A pop-over with a bold title over a read-only text view (filled by the caller).
QTextBrowser *titledTextPopover(QWidget *view, const char *objectName, const QString &title,
                                QFrame **popover);

// A small borderless button that shows only while the mouse is over its tracking view.
QToolButton *hoverButton(QWidget *parent, const char *objectName, QStyle::StandardPixmap icon,
                         const QString &tip);

} // namespace itemviewers
