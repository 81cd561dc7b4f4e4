// Workspace.h: showing files to the user in the desktop's file manager.
//
// selectFile() asks the file manager, through the org.freedesktop.FileManager1 D-Bus service
// (ShowItems), to open the folder holding `path` with the item selected; where no file manager
// offers that service, the folder holding it (or a folder given itself) is opened with the
// desktop's default handler. Tests install a recorder instead.
//
// GUI thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace platform
{

class Workspace
{
public:
    Workspace() = delete;

    // Shows `path` selected in the file manager. False when neither way could be started.
    static bool selectFile(const QString &path);
    // Shows every one of `paths` selected (one ShowItems call; the tests' handler sees each path).
    static bool selectFiles(const QStringList &paths);

    // Replaces what selectFile does (nullptr restores it). For tests.
    static void setSelectFileHandlerForTesting(std::function<bool(const QString &)> handler);
};

} // namespace platform
