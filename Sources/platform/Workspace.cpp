// Workspace.cpp: revealing files through the file manager's D-Bus interface. See Workspace.h.
#include "Workspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform
{

namespace
{

// The function-local static is built on first use and shared by selectFiles and the setter; while
// it is empty, the desktop is really asked.
std::function<bool(const QString &)> &testHandler()
{
    static std::function<bool(const QString &)> handler;
    return handler;
}

} // namespace

bool Workspace::selectFile(const QString &path)
{
    return selectFiles({path});
}

bool Workspace::selectFiles(const QStringList &paths)
{
    if (testHandler()) {
        bool all = !paths.isEmpty();
        // The handler call stands left of &&, so a failure does not hide later paths: results
        // false, true still call it twice and give false.
        for (const QString &path : paths)
            all = testHandler()(path) && all;
        return all;
    }
    // A null QString equals an empty one, so a single empty path rejects the whole list before
    // anything is sent.
    if (paths.isEmpty() || paths.contains(QString()))
        return false;
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
        QStringList uris;
        for (const QString &path : paths)
            uris << QUrl::fromLocalFile(path).toString();
        call << uris << QString();
        // send() queues the call without awaiting a reply, so true does not prove that the items
        // were shown, and an error reply starts no fallback.
        if (bus.send(call))
            return true;
    }
    // Only the first path counts here: for /a/x.txt and /b/y.txt just /a opens.
    const QFileInfo info(paths.first());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? paths.first() : info.absolutePath()));
}

void Workspace::setSelectFileHandlerForTesting(std::function<bool(const QString &)> handler)
{
    testHandler() = std::move(handler);
}

} // namespace platform
