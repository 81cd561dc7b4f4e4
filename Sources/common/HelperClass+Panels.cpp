// HelperClass+Panels.cpp: the members of HelperClass that ask the user with a folder panel: the
// attachments folder and choosing a folder. Part of the library commonwidgets (the other families
// need no widgets).
#include "HelperClass.h"

#include "Alerts.h"
#include "LocalizedStrings.h"
#include "UserDefaults.h"

#include <QFileDialog>

namespace
{

const QString kKeyAttachmentsBookmark = QStringLiteral("PSTK General Attachments Bookmark");

} // namespace

QUrl HelperClass::attachmentsFolder()
{
    platform::UserDefaults &d = platform::UserDefaults::standard();
    const QUrl stored = urlFromReadWriteBookmark(d.dataForKey(kKeyAttachmentsBookmark));
    if (!stored.toLocalFile().isEmpty())
        return stored;

    // Not sandboxed: the Downloads folder is the natural default.
    const QUrl downloads = downloadsDirectory();
    if (!downloads.isEmpty()) {
        const QByteArray bookmark = bookmarkReadWriteFromURL(downloads);
        if (!bookmark.isEmpty()) {
            d.setData(kKeyAttachmentsBookmark, bookmark);
            d.synchronize();
            return downloads;
        }
    }

    platform::Alert alert;
    alert.style = platform::Alert::Warning;
    alert.message = platform::localizedString(QStringLiteral("Select Attachments Folder"));
    alert.informativeText = platform::localizedString(QStringLiteral(
        "In order to open attachments, you first need to indicate a folder where to save them."));
    alert.buttons = {platform::localizedString(QStringLiteral("OK"))};
    platform::Alerts::run(alert);
    return selectAttachmentsFolderWithPanel();
}

QUrl HelperClass::selectFolderWithPanel()
{
    const QString path =
        QFileDialog::getExistingDirectory(nullptr, QString(), QString(), QFileDialog::ShowDirsOnly);
    if (path.isEmpty())
        return {};
    return QUrl::fromLocalFile(path);
}

QUrl HelperClass::selectAttachmentsFolderWithPanel()
{
    const QUrl folder = selectFolderWithPanel();
    if (folder.isEmpty())
        return {};
    const QByteArray bookmark = bookmarkReadWriteFromURL(folder);
    if (bookmark.isEmpty())
        return {};
    platform::UserDefaults &d = platform::UserDefaults::standard();
    d.setData(kKeyAttachmentsBookmark, bookmark);
    d.synchronize();
    return folder;
}
