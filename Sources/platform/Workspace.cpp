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

std::function<bool(const QString &)> &testHandler()
{
    static std::function<bool(const QString &)> handler;
    return handler;
}

} // namespace

bool Workspace::selectFile(const QString &path)
{
    if (testHandler())
        return testHandler()(path);
    if (path.isEmpty())
        return false;
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        if (bus.send(call))
            return true;
    }
    const QFileInfo info(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? path : info.absolutePath()));
}

void Workspace::setSelectFileHandlerForTesting(std::function<bool(const QString &)> handler)
{
    testHandler() = std::move(handler);
}

} // namespace platform
