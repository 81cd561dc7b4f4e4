// PSTToExport.h: one open PST file of the export selection: whether it is exported, the folders
// the message export offers with their include flags, and the file itself.
//
// The wizard makes one per file node of the folder outline when it is set up (initWithNode) and
// shows them in its PST and folder tables; the exports ask each chosen entry for its folders and
// for an owning reference to its open file. Entries are plain values: the wizard edits its own
// list on the GUI thread and hands a copy to the export it starts.
//
// Which folders each export walks:
// - the message export: markedFolders(), the root folder first, then every offered folder the
//   user left included;
// - the contact, notes, calendar and task exports: every folder of the file whatever its kind
//   (contactFolders() and its twins), keeping those of their own folder kind themselves.
#pragma once

#include "FolderToExport.h"
#include "PSTFile.h"
#include "TreeNode.h"

#include <QList>
#include <QString>
#include <QStringList>

class PSTToExport
{
public:
    // The container classes of the folders the message export offers: mail folders and the
    // special folders that hold mail.
    static const QStringList &mailFolderClasses();

    PSTToExport() = default;
    // An entry for `path` offering `folders` (each included), for `file`, marked for export.
    PSTToExport(const QString &path, const QList<PSTFolderPath> &folders, PSTFile::Ptr file,
                TreeNode::Ptr fileNode = nullptr);
    // The entry of a file node of the outline: the file's path, its mail folders
    // (mailFolderClasses) and the file. Folder names start below the root folder.
    static PSTToExport initWithNode(const TreeNode::Ptr &fileNode);

    QString pstPath() const { return m_pstPath; }
    void setPstPath(const QString &path) { m_pstPath = path; }
    bool doExport() const { return m_doExport; }
    void setDoExport(bool on) { m_doExport = on; }
    const QList<FolderToExport> &folders() const { return m_folders; }
    QList<FolderToExport> &folders() { return m_folders; }
    PSTFile::Ptr pstFileObject() const { return m_file; }

    // An owning reference to the open file, or null when the file, its handle or the core file
    // is missing (the exports skip such an entry).
    PSTFileHandle::Ptr fileHandler() const;
    // The folders the message export writes: with an open file, the root folder first (named
    // after the store, with the IPM subtree's NID; rootFolder()), then each included folder in
    // order.
    QList<FolderToExport> markedFolders() const;
    // The file's root folder as the exports take it (named after the store, with the IPM
    // subtree's NID, and whether it may have subfolders that could not be found), and whether its
    // record could be read (an export that does not write the root folder counts it as not read
    // when not). From the file node; without one, read and complete.
    FolderToExport rootFolder() const;
    bool rootFolderRead() const { return m_rootRead; }
    // Every folder of the file in outline order, each included, from the file node; empty
    // without one.
    QList<FolderToExport> calendarFolders() const { return everyFolder(); }
    QList<FolderToExport> contactFolders() const { return everyFolder(); }
    QList<FolderToExport> noteFolders() const { return everyFolder(); }
    QList<FolderToExport> taskFolders() const { return everyFolder(); }

private:
    QList<FolderToExport> everyFolder() const;

    QString m_pstPath;
    bool m_doExport = true;
    QList<FolderToExport> m_folders;
    PSTFile::Ptr m_file;
    TreeNode::Ptr m_fileNode;
    bool m_rootRead = true;
    bool m_rootSubfoldersUnreachable = false;
};
