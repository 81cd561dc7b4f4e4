// FolderTreeContent.h: the content of the folder outline: the top-level nodes, one file node
// (TreeNode) per open file in outline order, and the lock that guards them.
//
// Every change of the content is made on the GUI thread while holding lock(); every read from
// another thread holds the same lock (topLevelNodes() copies the list under it). The shell shows
// the content through a QAbstractItemModel that registers as the observer: it is told before and
// after each change, on the GUI thread, with the lock held, and turns the calls into its
// begin/end notifications.
//
// One content exists for the main window (shared()); tests make their own.
#pragma once

#include "TreeNode.h"

#include <QList>

#include <cstdint>
#include <mutex>

class FolderTreeContentObserver
{
public:
    virtual ~FolderTreeContentObserver() = default;
    virtual void topLevelAboutToBeInserted(int /*first*/, int /*last*/) {}
    virtual void topLevelInserted(int /*first*/, int /*last*/) {}
    virtual void topLevelAboutToBeRemoved(int /*first*/, int /*last*/) {}
    virtual void topLevelRemoved(int /*first*/, int /*last*/) {}
    // Row `from` goes to the gap before row `gap` of the list as it is before the move.
    virtual void topLevelAboutToBeMoved(int /*from*/, int /*gap*/) {}
    virtual void topLevelMoved(int /*from*/, int /*gap*/) {}
    virtual void topLevelAboutToBeReset() {}
    virtual void topLevelReset() {}
};

class FolderTreeContent
{
public:
    // The outline content of the main window.
    static FolderTreeContent &shared();

    FolderTreeContent() = default;
    FolderTreeContent(const FolderTreeContent &) = delete;
    FolderTreeContent &operator=(const FolderTreeContent &) = delete;

    // The tree lock. Hold it around any read of the nodes from a thread other than the GUI thread.
    std::recursive_mutex &lock() const { return m_lock; }

    // A copy of the top-level nodes, taken under the lock. Any thread.
    QList<TreeNode::Ptr> topLevelNodes() const;
    // Changes (GUI thread): replace everything; append a node; insert a node at `row` (a row
    // below 0 or past the end appends; returns the row used, -1 for a null node); remove a node
    // (false when it is not a top-level node); move a node into the gap before row `gap` of the
    // list as it stands (0 the top, the node count the end; a gap out of range is the end), false
    // when the node is not a top-level node or the gap is on either side of it (nothing moves).
    void setTopLevelNodes(const QList<TreeNode::Ptr> &nodes);
    void addNode(const TreeNode::Ptr &node);
    int insertNode(const TreeNode::Ptr &node, int row);
    bool removeNode(const TreeNode::Ptr &node);
    bool moveNode(const TreeNode::Ptr &node, int gap);

    // The PSTFile of each file node, in outline order. Any thread.
    QList<PSTFile::Ptr> pstsInTree() const;
    // The folder paths (TreeNode::qualifySubfoldersFrom) of the first file node whose file's
    // path is `path`, starting from the file's title when `includeRootName` is set, else from "".
    // Empty when no open file has that path. Any thread.
    QList<PSTFolderPath> folderPathsForPst(const QString &path, bool includeRootName,
                                           const QStringList *classes) const;
    // The open file whose store record key is exactly these 16 bytes, or null (null for a null
    // pointer). Any thread.
    PSTFile::Ptr existingHandleForProviderId(const uint8_t *providerId) const;

    // The observer is not owned; null removes it.
    void setObserver(FolderTreeContentObserver *observer);

private:
    mutable std::recursive_mutex m_lock; // the tree lock; guards m_nodes and m_observer
    QList<TreeNode::Ptr> m_nodes;
    FolderTreeContentObserver *m_observer = nullptr;
};
