// OpenWithMenu.cpp: open-with menus through GIO's application registry. See the header.
//
// GLib's headers name a struct field "signals", which Qt defines as a macro: they come first,
// with the macro set aside.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "OpenWithMenu.h"

#include "LocalizedStrings.h"
#include "Log.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QVariantMap>

#include <algorithm>

namespace helpers
{

namespace
{

// Applications listed beside the default one, at most.
constexpr qsizetype kMaxApplications = 40;

// Connects files to the applications GIO knows for their type. A file's content type yields plain
// OpenWithApplication records, openWithMenuLayout turns those into ordered entries, and the menu
// functions turn entries into actions. Each action carries its file, and its application where
// already known, as a QVariantMap under these two keys; the triggered handlers read them back and
// end in openFileURL, which starts the program.
const QString kAppPath = QStringLiteral("appPath");
const QString kFileURL = QStringLiteral("fileURL");

QString fromUtf8(const char *z)
{
    return z ? QString::fromUtf8(z) : QString();
}

// Copies what is needed into Qt strings, so info may be released afterwards; the caller keeps its
// reference.
OpenWithApplication describe(GAppInfo *info)
{
    OpenWithApplication app;
    app.title = fromUtf8(g_app_info_get_name(info));
    app.version = fromUtf8(g_app_info_get_id(info));
    // The suffix is 8 characters long: "editor.desktop" leaves "editor", which later tells equal
    // titles apart.
    if (app.version.endsWith(QStringLiteral(".desktop")))
        app.version.chop(8);
    // Only a desktop entry has a file name to read; for other kinds appPath stays empty, and the
    // callers leave such an application out or refuse to start it.
    if (G_IS_DESKTOP_APP_INFO(info))
        app.appPath = fromUtf8(g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info)));
    return app;
}

// The GIO content type of the file at `path`, or an empty string.
QByteArray contentTypeOf(const QString &path)
{
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    if (mime.isEmpty())
        return {};
    gchar *type = g_content_type_from_mime_type(mime.toUtf8().constData());
    if (!type)
        return {};
    const QByteArray out(type);
    g_free(type);
    return out;
}

std::optional<OpenWithApplication> defaultApplicationFor(const QByteArray &type)
{
    // FALSE also accepts applications that take only local paths, not URIs. The returned reference
    // is owned here and is dropped once describe has copied its strings.
    GAppInfo *info = g_app_info_get_default_for_type(type.constData(), FALSE);
    if (!info)
        return std::nullopt;
    OpenWithApplication app = describe(info);
    g_object_unref(info);
    return app;
}

// The default application of the file at `path` (which need not exist: its name decides then),
// when it has a desktop entry to start it by.
std::optional<OpenWithApplication> defaultApplicationForFile(const QString &path)
{
    const QByteArray type = contentTypeOf(path);
    if (type.isEmpty())
        return std::nullopt;
    std::optional<OpenWithApplication> app = defaultApplicationFor(type);
    if (!app || app->appPath.isEmpty())
        return std::nullopt;
    return app;
}

QIcon iconOfApplication(const QString &path)
{
    if (path.isEmpty())
        return {};
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData());
    if (!info)
        return {};
    QIcon icon;
    // The GIcon is borrowed from info and is not released here, while the string from
    // g_icon_to_string is a fresh allocation that must be freed.
    if (GIcon *gicon = g_app_info_get_icon(G_APP_INFO(info))) {
        gchar *name = g_icon_to_string(gicon);
        const QString n = fromUtf8(name);
        g_free(name);
        icon = n.startsWith(u'/') ? QIcon(n) : QIcon::fromTheme(n);
    }
    g_object_unref(info);
    if (icon.isNull())
        return {};
    return QIcon(icon.pixmap(16, 16));
}

} // namespace

// Works on plain values, without GIO calls. No applications gives an empty list, without even the
// Other entry. With no default the result is <None>, separator, Other; otherwise it is default,
// separator, sorted applications, separator, Other.
QList<OpenWithMenuEntry> openWithMenuLayout(const QList<OpenWithApplication> &apps,
                                            const std::optional<OpenWithApplication> &defaultApp)
{
    using Kind = OpenWithMenuEntry::Kind;
    QList<OpenWithMenuEntry> out;
    if (apps.isEmpty())
        return out;
    if (!defaultApp) {
        out.append({Kind::None, QStringLiteral("<None>"), QString()});
        out.append({Kind::Separator, QString(), QString()});
    } else {
        out.append(
            {Kind::Application, defaultApp->title + QStringLiteral(" (default)"), defaultApp->appPath});
        out.append({Kind::Separator, QString(), QString()});
        QList<OpenWithMenuEntry> listed;
        QSet<QString> used;
        // The cap is applied before entries without a path are skipped, so fewer than 40 may
        // remain.
        for (const OpenWithApplication &app : apps.mid(0, kMaxApplications)) {
            if (app.appPath.isEmpty())
                continue;
            QString title = app.title;
            // Two applications titled "Editor" with versions "a" and "b" become "Editor" and
            // "Editor (b)": the first one met keeps its bare title. The default is not entered in
            // used, so it can appear again here without a suffix.
            if (used.contains(title))
                title += QStringLiteral(" (%1)").arg(app.version);
            used.insert(title);
            listed.append({Kind::Application, title, app.appPath});
        }
        // Sorting comes after the titles are settled, so suffixes depend on input order; titles
        // differing only in case keep that order too.
        std::stable_sort(listed.begin(), listed.end(),
                         [](const OpenWithMenuEntry &a, const OpenWithMenuEntry &b) {
                             return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
                         });
        if (!listed.isEmpty()) {
            out.append(listed);
            out.append({Kind::Separator, QString(), QString()});
        }
    }
    out.append({Kind::Other, platform::localizedString(QStringLiteral("Other\u2026")), QString()});
    return out;
}

// Returns nullptr unless file is an existing local file; an unknown type or no registered
// applications gives an empty menu. The menu has no parent, so the caller must delete it.
QMenu *openWithMenuItemForFile(const QUrl &file, QObject *target)
{
    if (file.isEmpty() || !file.isLocalFile() || !QFileInfo(file.toLocalFile()).isFile())
        return nullptr;
    auto *menu = new QMenu;
    // The context bounds the life of the connections: when it is destroyed, Qt drops them and
    // triggering the actions no longer starts anything.
    QObject *context = target ? target : menu;
    const QByteArray type = contentTypeOf(file.toLocalFile());
    if (type.isEmpty())
        return menu;

    QList<OpenWithApplication> apps;
    GList *all = g_app_info_get_all_for_type(type.constData());
    for (GList *l = all; l; l = l->next)
        apps.append(describe(G_APP_INFO(l->data)));
    g_list_free_full(all, g_object_unref);

    const std::optional<OpenWithApplication> defaultApp = defaultApplicationFor(type);
    if (!apps.isEmpty() && !defaultApp)
        platform::Log().info(QStringLiteral("No default app for %1").arg(file.toLocalFile()));

    for (const OpenWithMenuEntry &e : openWithMenuLayout(apps, defaultApp)) {
        switch (e.kind) {
        case OpenWithMenuEntry::Kind::Separator:
            menu->addSeparator();
            break;
        case OpenWithMenuEntry::Kind::None: {
            QAction *none = menu->addAction(e.title);
            none->setEnabled(false);
            break;
        }
        case OpenWithMenuEntry::Kind::Application: {
            QAction *a = menuItemForOpenWithForApplication(e.title, e.appPath, context, file);
            // QMenu::addAction does not take ownership of an existing action, so the parent is set
            // for the menu to delete it.
            a->setParent(menu);
            menu->addAction(a);
            break;
        }
        case OpenWithMenuEntry::Kind::Other: {
            QAction *other = menu->addAction(e.title);
            other->setData(QVariantMap{{kFileURL, file}});
            QObject::connect(other, &QAction::triggered, context,
                             [other] { openWithApplicationOtherSelected(other); });
            break;
        }
        }
    }
    return menu;
}

// Needs a local URL but not an existing file. The returned action has no parent and belongs to the
// caller.
QAction *openDefaultMenuItemForUrl(const QUrl &file, QObject *target)
{
    if (file.isEmpty() || !file.isLocalFile())
        return nullptr;
    const std::optional<OpenWithApplication> app = defaultApplicationForFile(file.toLocalFile());
    if (!app)
        return nullptr;
    return menuItemForOpenWithForApplication(app->title, app->appPath, target, file);
}

bool hasDefaultApplication(const QUrl &file)
{
    return file.isLocalFile() && defaultApplicationForFile(file.toLocalFile()).has_value();
}

// Without an icon the action shows its text only. With no target the action itself is the
// connection context, so the handler lives as long as the action.
QAction *menuItemForOpenWithForApplication(const QString &title, const QString &path, QObject *target,
                                           const QUrl &fileURL)
{
    auto *action = new QAction(title);
    action->setData(QVariantMap{{kAppPath, path}, {kFileURL, fileURL}});
    const QIcon icon = iconOfApplication(path);
    if (!icon.isNull())
        action->setIcon(icon);
    QObject::connect(action, &QAction::triggered, target ? target : action,
                     [action] { openWithApplicationSelected(action); });
    return action;
}

void openWithApplicationSelected(QAction *item)
{
    if (!item)
        return;
    const QVariantMap info = item->data().toMap();
    const QString appPath = info.value(kAppPath).toString();
    if (appPath.isEmpty()) {
        platform::Log().info(QStringLiteral("No app path"));
        return;
    }
    openFileURL(info.value(kFileURL).toUrl(), QUrl::fromLocalFile(appPath));
}

void openWithApplicationOtherSelected(QAction *item)
{
    if (!item)
        return;
    const QUrl file = item->data().toMap().value(kFileURL).toUrl();
    // Either a desktop entry or an executable can be chosen, as openFileURL tells them apart by
    // suffix. Cancelling gives an empty string and nothing is started.
    const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(),
                                                        QStringLiteral("/usr/share/applications"));
    if (chosen.isEmpty())
        return;
    openFileURL(file, QUrl::fromLocalFile(chosen));
}

// Starts a desktop entry through GIO and any other executable file as a detached process. True
// means the launch was accepted, not that the application managed to open the file.
bool openFileURL(const QUrl &file, const QUrl &withApplication)
{
    if (!file.isLocalFile() || !withApplication.isLocalFile())
        return false;
    const QString app = withApplication.toLocalFile();
    const QString path = file.toLocalFile();
    if (app.endsWith(QStringLiteral(".desktop"))) {
        GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(app).constData());
        if (!info)
            return false;
        GFile *gfile = g_file_new_for_path(QFile::encodeName(path).constData());
        GList *files = g_list_append(nullptr, gfile);
        GError *error = nullptr;
        const bool ok = g_app_info_launch(G_APP_INFO(info), files, nullptr, &error);
        if (error) {
            platform::Log().error(
                QStringLiteral("Cannot open %1 with %2: %3").arg(path, app, fromUtf8(error->message)));
            g_error_free(error);
        }
        // g_list_free releases only the node, so gfile needs its own unref; both must outlast the
        // launch call.
        g_list_free(files);
        g_object_unref(gfile);
        g_object_unref(info);
        return ok;
    }
    const QFileInfo program(app);
    if (!program.isFile() || !program.isExecutable())
        return false;
    // The path travels as one argument without a shell, so spaces and quotes in it need no
    // escaping.
    return QProcess::startDetached(program.absoluteFilePath(), {path});
}

bool openWithDefaultApplication(const QUrl &file)
{
    if (!file.isLocalFile())
        return false;
    const std::optional<OpenWithApplication> app = defaultApplicationForFile(file.toLocalFile());
    if (!app) {
        platform::Log().info(QStringLiteral("No default app for %1").arg(file.toLocalFile()));
        return false;
    }
    return openFileURL(file, QUrl::fromLocalFile(app->appPath));
}

} // namespace helpers
