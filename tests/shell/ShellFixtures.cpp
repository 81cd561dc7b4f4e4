// ShellFixtures.cpp: the fixture files of the shell's tests.
#include "ShellFixtures.h"

#include "ApplicationHarness.h"
#include "ItemKinds.h"
#include "PstFixture.h"

#include <QFile>

namespace pf = pstfixture;

namespace shellfixtures
{

// The store is built in memory and reaches the disk only at the final write. `storeName` also
// becomes the file name, so it must be usable as one.
QString writeStore(const QString &storeName, const QStringList &folders)
{
    pf::Store store;
    store.set(pf::text(0x3001, storeName.toStdString()));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    inbox.addMessage("IPM.Note").set(pf::text(0x0037, "Hello"));
    // Names are not checked for duplicates: "Inbox" in the list would ask for a second folder of
    // that name.
    for (const QString &name : folders)
        store.addFolder(store.ipmSubtree(), name.toStdString());
    const QString path = ApplicationHarness::freshPath(storeName + QStringLiteral(".pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

QString writeLargeStore(const QString &storeName, int folderCount)
{
    pf::Store store;
    store.set(pf::text(0x3001, storeName.toStdString()));
    // Numbering starts at 0, so a count of 3 gives "Folder 0" to "Folder 2"; zero or less adds no
    // folder, and there is no "Inbox" here.
    for (int i = 0; i < folderCount; ++i) {
        pf::Folder &folder = store.addFolder(store.ipmSubtree(), "Folder " + std::to_string(i));
        folder.addMessage("IPM.Note").set(pf::text(0x0037, "Message " + std::to_string(i)));
    }
    const QString path = ApplicationHarness::freshPath(storeName + QStringLiteral(".pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

} // namespace shellfixtures
