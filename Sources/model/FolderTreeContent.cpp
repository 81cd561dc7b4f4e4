// FolderTreeContent.cpp: the top-level nodes of the folder outline. See FolderTreeContent.h.
#include "FolderTreeContent.h"

#include "pst_ndb.h"

#include <cstring>

FolderTreeContent &FolderTreeContent::shared()
{
    // Constructed on the first call; the language makes threads that arrive meanwhile wait for
    // that one construction.
    static FolderTreeContent content;
    return content;
}

QList<TreeNode::Ptr> FolderTreeContent::topLevelNodes() const
{
    // The result is copied before the guard lets go, so callers can walk their list without the
    // lock while the outline changes. The copy shares the nodes themselves.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_nodes;
}

void FolderTreeContent::setTopLevelNodes(const QList<TreeNode::Ptr> &nodes)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The observer runs with the lock held; because the mutex is recursive, it can call
    // topLevelNodes() from inside the notification without deadlock.
    if (m_observer)
        m_observer->topLevelAboutToBeReset();
    m_nodes = nodes;
    if (m_observer)
        m_observer->topLevelReset();
}

void FolderTreeContent::addNode(const TreeNode::Ptr &node)
{
    // Row -1 is out of range, which insertNode turns into an append; a null node is ignored there.
    insertNode(node, -1);
}

int FolderTreeContent::insertNode(const TreeNode::Ptr &node, int row)
{
    if (!node)
        return -1;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Settled before the observer is told, so both notifications and the return value carry the
    // row really used.
    if (row < 0 || row > int(m_nodes.size()))
        row = int(m_nodes.size());
    if (m_observer)
        m_observer->topLevelAboutToBeInserted(row, row);
    m_nodes.insert(row, node);
    if (m_observer)
        m_observer->topLevelInserted(row, row);
    return row;
}

bool FolderTreeContent::removeNode(const TreeNode::Ptr &node)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int row = int(m_nodes.indexOf(node));
    if (row < 0)
        return false;
    if (m_observer)
        m_observer->topLevelAboutToBeRemoved(row, row);
    m_nodes.removeAt(row);
    if (m_observer)
        m_observer->topLevelRemoved(row, row);
    return true;
}

bool FolderTreeContent::moveNode(const TreeNode::Ptr &node, int gap)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int from = int(m_nodes.indexOf(node));
    if (from < 0)
        return false;
    if (gap < 0 || gap > int(m_nodes.size()))
        gap = int(m_nodes.size());
    // A node at row 2 already lies between gaps 2 and 3. Leaving before the notifications matters,
    // since a Qt model's beginMoveRows refuses such a move.
    if (gap == from || gap == from + 1)
        return false;
    // The observer gets the gap as counted before the move: taking A from A B C D to gap 3 reports
    // (0, 3), while the list call is move(0, 2), giving B C A D.
    if (m_observer)
        m_observer->topLevelAboutToBeMoved(from, gap);
    // The gap was counted with the node still in place: below it, one row less once it is out.
    m_nodes.move(from, gap > from ? gap - 1 : gap);
    if (m_observer)
        m_observer->topLevelMoved(from, gap);
    return true;
}

QList<PSTFile::Ptr> FolderTreeContent::pstsInTree() const
{
    QList<PSTFile::Ptr> files;
    // Walks a copy, so the lock is not held during backFile(). Nodes without a file are skipped,
    // so positions in the result need not be outline rows.
    for (const TreeNode::Ptr &node : topLevelNodes()) {
        if (PSTFile::Ptr file = node->backFile())
            files.append(file);
    }
    return files;
}

QList<PSTFolderPath> FolderTreeContent::folderPathsForPst(const QString &path, bool includeRootName,
                                                          const QStringList *classes) const
{
    if (path.isEmpty())
        return {};
    for (const TreeNode::Ptr &node : topLevelNodes()) {
        const PSTFile::Ptr file = node->backFile();
        if (file && file->filePath() == path)
            return TreeNode::qualifySubfoldersFrom(*node, includeRootName ? node->nodeTitle() : QString(),
                                                   classes);
    }
    return {};
}

PSTFile::Ptr FolderTreeContent::existingHandleForProviderId(const uint8_t *providerId) const
{
    if (!providerId)
        return nullptr;
    for (const PSTFile::Ptr &file : pstsInTree()) {
        const PSTFileHandle::Ptr handle = file->_file();
        const pst_handler *pst = handle ? handle->pst() : nullptr;
        // The length is tested first because memcmp reads 16 bytes whatever the key's real length.
        if (pst && pst->record_key_length == 16 && std::memcmp(pst->record_key, providerId, 16) == 0)
            return file;
    }
    return nullptr;
}

void FolderTreeContent::setObserver(FolderTreeContentObserver *observer)
{
    // Waits for a change under way on another thread, so one observer gets both the before and
    // after calls.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_observer = observer;
}
