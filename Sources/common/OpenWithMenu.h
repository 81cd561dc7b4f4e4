// OpenWithMenu.h: the "Open With" menu of an attachment file.
//
// The applications that can open a file come from GIO (desktop entries registered for the file's
// MIME type, which QMimeDatabase finds); the default one is the user's default for that type.
// The menu lists the default application first with " (default)", then at most the first 40
// capable applications sorted by title (case-insensitively), then "Other…". Each application item
// carries the map {"appPath": desktop entry path, "fileURL": file URL} as its data; "Other…"
// carries only {"fileURL": ...}. Applications are started by GIO with the file as an argument,
// never through a shell. GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QAction;
class QMenu;
class QObject;

namespace helpers
{

// An application able to open a file.
struct OpenWithApplication {
    QString title;   // the application's name
    QString appPath; // its desktop entry file; empty when it has none (then it is left out)
    QString version; // what tells two applications of one title apart (the desktop entry id)
};

// One entry of an open-with menu, in order.
struct OpenWithMenuEntry {
    enum class Kind { Application, Separator, None, Other };
    Kind kind;
    QString title;   // empty for separators
    QString appPath; // Application only
};

// The layout of the menu for the capable applications `apps` (in GIO's order) and the default
// application. No applications at all gives no entries. Without a default: a disabled "<None>",
// a separator and "Other…". With one: the default with " (default)", a separator, the first 40
// applications that have a desktop entry, titled by name and, when an earlier one of them had the
// same title, with " (version)" appended, sorted case-insensitively and followed by a separator
// (when any), then "Other…". The default application is therefore listed twice.
QList<OpenWithMenuEntry> openWithMenuLayout(const QList<OpenWithApplication> &apps,
                                            const std::optional<OpenWithApplication> &defaultApp);

// The open-with menu of the file at `file`, its actions connected with `target` as context (the
// menu itself when null); nullptr for an empty URL or when no file exists there. The caller owns
// the menu.
QMenu *openWithMenuItemForFile(const QUrl &file, QObject *target);
// The action of the file's default application, titled with the application's name; nullptr for
// an empty URL or when there is no default application. The caller owns the action.
QAction *openDefaultMenuItemForUrl(const QUrl &file, QObject *target);
// True when the file has a default application to open it with (openWithDefaultApplication). The
// file need not exist yet: its name gives its type then.
bool hasDefaultApplication(const QUrl &file);
// An action titled `title` that opens `fileURL` with the application of `path`, with that
// application's icon at 16 x 16. The caller owns the action.
QAction *menuItemForOpenWithForApplication(const QString &title, const QString &path, QObject *target,
                                           const QUrl &fileURL);
// Opens the action's "fileURL" with its "appPath"; logs "No app path" when it has none.
void openWithApplicationSelected(QAction *item);
// Lets the user choose an application (a desktop entry or a program) and opens the action's
// "fileURL" with it.
void openWithApplicationOtherSelected(QAction *item);
// Opens the file with the application: a desktop entry file through GIO, an executable program
// with the file's path as its one argument. False when it cannot be started.
bool openFileURL(const QUrl &file, const QUrl &withApplication);
// Opens the file with the user's default application for its type (openFileURL). False when there
// is none or it cannot be started.
bool openWithDefaultApplication(const QUrl &file);

} // namespace helpers
