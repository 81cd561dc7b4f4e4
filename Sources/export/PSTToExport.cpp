// PSTToExport.cpp: the export selection of one file. See PSTToExport.h.
#include "PSTToExport.h"

#include "pst_ndb.h"

namespace
{

// The second value is the include flag, so each folder starts out chosen, whichever list it came
// from.
QList<FolderToExport> toFolders(const QList<PSTFolderPath> &paths)
{
    QList<FolderToExport> out;
    out.reserve(paths.size());
    for (const PSTFolderPath &p : paths)
        out.append({p.name, true, p.nid, p.parentNid, p.subfoldersUnreachable});
    return out;
}

} // namespace

const QStringList &PSTToExport::mailFolderClasses()
{
    // Built once and kept for the life of the program, so initWithNode can pass its address on.
    static const QStringList classes = {
        QStringLiteral("IPF.Note"),
        QStringLiteral("IPF.Imap"),
        QStringLiteral("VELTRANE.IPF.Trash"),
        QStringLiteral("VELTRANE.IPF.Unknown"),
        QStringLiteral("VELTRANE.IPF.Outbox"),
        QStringLiteral("VELTRANE.IPF.Sent"),
        QStringLiteral("VELTRANE.IPF.Draft"),
        QStringLiteral("VELTRANE.IPF.StickyNote"),
    };
    return classes;
}

PSTToExport::PSTToExport(const QString &path, const QList<PSTFolderPath> &folders, PSTFile::Ptr file,
                         TreeNode::Ptr fileNode)
    : m_pstPath(path), m_folders(toFolders(folders)), m_file(std::move(file)), m_fileNode(std::move(fileNode))
{
    // Without a node the member defaults stand: root read, subfolders complete.
    if (m_fileNode) {
        m_rootRead = m_fileNode->rootRecordRead();
        m_rootSubfoldersUnreachable = m_fileNode->rootSubfoldersUnreachable();
    }
}

PSTToExport PSTToExport::initWithNode(const TreeNode::Ptr &fileNode)
{
    // The default entry has no file, so its fileHandler() is null.
    if (!fileNode)
        return {};
    const PSTFile::Ptr file = fileNode->backFile();
    return PSTToExport(file ? file->filePath() : QString(),
                       TreeNode::qualifySubfoldersFrom(*fileNode, QString(), &mailFolderClasses()), file,
                       fileNode);
}

PSTFileHandle::Ptr PSTToExport::fileHandler() const
{
    if (!m_file)
        return nullptr;
    // Fetched anew at each call rather than stored, so the answer follows the file's present
    // state.
    PSTFileHandle::Ptr handle = m_file->_file();
    if (!handle || !handle->pst())
        return nullptr;
    return handle;
}

FolderToExport PSTToExport::rootFolder() const
{
    const PSTFileHandle::Ptr handle = fileHandler();
    // Without an open handle the NID is 0; the parent NID is 0 in either case.
    return {m_file ? m_file->rootFolder() : QString(), true, handle ? handle->pst()->ipm_subtree_nid : 0, 0,
            m_rootSubfoldersUnreachable};
}

QList<FolderToExport> PSTToExport::markedFolders() const
{
    QList<FolderToExport> out;
    // Only the root folder depends on the open file. The included folders are listed regardless,
    // so callers need to check fileHandler() themselves.
    if (fileHandler())
        out.append(rootFolder());
    for (const FolderToExport &f : m_folders) {
        if (f.include)
            out.append(f);
    }
    return out;
}

QList<FolderToExport> PSTToExport::everyFolder() const
{
    if (!m_fileNode)
        return {};
    // Passing no class list takes in folders of every kind. The list is made from the outline, not
    // from m_folders, so include flags the user cleared have no effect on it.
    return toFolders(TreeNode::qualifySubfoldersFrom(*m_fileNode, QString(), nullptr));
}
