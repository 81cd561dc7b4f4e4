// TreeNode.h: one node of the folder outline. A node stands for a whole open file (its back
// object is a PSTFile) or for one folder (a PSTMessageFolder); it holds its child nodes, sorted by
// alphabeticalComparator. A folder whose own record cannot be read keeps its place with what its
// row in its parent's hierarchy table tells (PSTMessageFolder::recordRead() false) and the
// subfolders its own hierarchy table still gives; only one that row cannot be read of either has
// a node without a back object, titled "unnamed". Where a folder's hierarchy table cannot give its
// subfolders, they are those whose nodes name it as their parent (pst_folder_open); where nothing
// can be read of the file's top folder (the IPM subtree), the folders that name it as their parent
// are the file node's children.
//
// A file node is built with its whole folder tree in one call (initWithPSTPref for a registered
// file, initWithPSTBookmark for a newly added one) on the thread that opens the file, and then
// handed to the GUI thread, which adds it to the outline's content (FolderTreeContent). Folder
// NIDs come from the file, so the walk skips a folder it has already met (one listed under
// itself or under its own subfolder) and stops at PSTClass::kMaxFolderDepth.
//
// The shell shows the nodes through a QAbstractItemModel over FolderTreeContent; parentNode()
// and indexOfChild() give it the parent and row of a node.
//
// Ownership: std::shared_ptr; a node owns its children and shares its back object. Threads: built
// on one thread; afterwards the outline reads the nodes and toggles `expanded` on the GUI thread,
// and other threads read them while holding FolderTreeContent's lock. The child list and the icon
// are guarded by a mutex of the node, `expanded` is atomic.
#pragma once

#include "PSTFile.h"
#include "PSTMessageFolder.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <variant>

// One folder of a file's folder-path list (TreeNode::qualifySubfoldersFrom): its path below the
// starting point, each folder title made one safe path component (HelperClass::saneFilename) and
// joined by "/", its NID, and the NID of the listed folder above it (0 for a folder directly
// below the starting point), and whether it may have subfolders that could not be read (so are
// not listed: PSTMessageFolder::subfoldersUnreachable, or a subfolder nothing could be read of,
// an "unnamed" node). Two folders may share a path ("A/B" and "A_B" both give "A_B"); the NIDs
// tell them apart.
struct PSTFolderPath {
    QString name;
    uint32_t nid = 0;
    uint32_t parentNid = 0;
    bool subfoldersUnreachable = false;
};

class TreeNode
{
public:
    using Ptr = std::shared_ptr<TreeNode>;
    using BackObject = std::variant<std::monostate, PSTFile::Ptr, PSTMessageFolder::Ptr>;

    // A node for `backObject`, without children.
    static Ptr initWithBackObject(BackObject backObject);
    static Ptr initWithPSTMessageFolder(const PSTMessageFolder::Ptr &folder);
    // A file node with the file's whole folder tree; without an open core file, no children.
    static Ptr initFullWithPSTFile(const PSTFile::Ptr &file);
    // The node of a registered file (a registry entry, PSTFileItems.h): the handle from its
    // "PST Bookmark" with its "UUID", a PSTFile with the store's name and no delegate, its address
    // map and search index opened from the entry unless disabled in the preferences, and the
    // whole folder tree. Null when the file cannot be opened.
    static Ptr initWithPSTPref(const QVariantMap &entry);
    // The node of a newly added file: the handle from `bookmark` with a new uuid, a PSTFile asking
    // `delegate` whether to stop loading (the application delegate passes itself; null: nothing
    // is asked), and the whole folder tree. Null when the file cannot be opened or the delegate
    // stopped the load.
    static Ptr initWithPSTBookmark(const QByteArray &bookmark, PSTFileDelegate *delegate);
    // A file node with one level of children (the IPM subtree's subfolders, without their own
    // children or parent folder). Null when the file has no open core file.
    static Ptr initWithPSTFile(const PSTFile::Ptr &file);
    // The nodes of the subfolders of `folder` (a record opened with its subfolder NIDs; null
    // gives none), each with its own subtree, sorted. A subfolder whose record cannot be read is
    // made from its row in `folder`'s hierarchy table; one without a row gets an "unnamed" leaf
    // without a back object.
    static QList<Ptr> loadSubfolder(const pst_folder_handler *folder, const PSTFile::Ptr &file,
                                    const PSTMessageFolder::Ptr &parent);

    // The order of sibling nodes: true when `a` goes before `b`. File nodes come first, then
    // folder nodes, both by their titles compared without regard to case; nodes without a back
    // object come last and are equal to each other. A strict weak order.
    static bool alphabeticalComparator(const TreeNode &a, const TreeNode &b);

    const BackObject &_backObject() const { return m_backObject; }
    bool isPSTFile() const { return std::holds_alternative<PSTFile::Ptr>(m_backObject); }
    bool isPSTMessageFolder() const { return std::holds_alternative<PSTMessageFolder::Ptr>(m_backObject); }
    PSTFile::Ptr backFile() const;
    PSTMessageFolder::Ptr backFolder() const;

    // For a file node: whether the record of the file's top folder (the IPM subtree) could be
    // read, and whether it may have subfolders that could not be found (not among the children:
    // its hierarchy table and what its subfolders' nodes say could not give them all, or one of
    // them could not be read at all). The file's other folders tell theirs in their
    // PSTFolderPath. Set when the tree is built; true and false for any other node.
    bool rootRecordRead() const { return m_rootRecordRead; }
    bool rootSubfoldersUnreachable() const;

    // A file node without children, a folder node whose folder has no subfolders, or a node
    // without a back object.
    bool isLeaf() const;
    // The file's name, the folder's name, or "unnamed".
    QString nodeTitle() const;
    // The path of the node's file, "?" when there is none.
    QString nodePath() const;
    // The file's map / index status text for a file node, else "".
    QString nodeMapStatus() const;
    QString nodeIndexStatus() const;

    // The folder paths below `node`, depth first in outline order: for each child that stands
    // for a folder, its path (`parentPath`, "/" unless `parentPath` is empty, the title made safe)
    // and NID, then the paths of its own children. With `classes` set, only folders whose
    // container class is one of them (compared without regard to case) are listed, and a folder
    // that is not is left out together with everything below it. The walk stops at
    // PSTClass::kMaxFolderDepth levels.
    static QList<PSTFolderPath> qualifySubfoldersFrom(const TreeNode &node, const QString &parentPath,
                                                      const QStringList *classes);

    QList<Ptr> subfolders() const;
    // The number of children and the child at `row` (null outside 0 .. count - 1), without
    // copying the list (an item model asks for one row at a time).
    int subfolderCount() const;
    Ptr subfolderAt(int row) const;
    // Replaces the children; each child's parentNode() becomes this node.
    void setSubfolders(const QList<Ptr> &children);
    // The node whose child this is; null for a top-level node. Valid while the parent lives.
    TreeNode *parentNode() const { return m_parent.load(); }
    // The row of `child` among the children, -1 when it is none of them.
    int indexOfChild(const TreeNode *child) const;

    QImage icon() const;
    void setIcon(const QImage &icon);
    bool expanded() const { return m_expanded.load(); }
    void setExpanded(bool expanded) { m_expanded.store(expanded); }
    bool enableIndex() const { return false; }
    QString enableIndexButtonText() const { return QStringLiteral("on"); }

private:
    explicit TreeNode(BackObject backObject) : m_backObject(std::move(backObject)) {}

    const BackObject m_backObject;
    mutable std::mutex m_mutex; // guards the children and the icon
    QList<Ptr> m_subfolders;
    QImage m_icon;
    std::atomic<TreeNode *> m_parent{nullptr};
    std::atomic<bool> m_expanded{false};
    bool m_rootRecordRead = true;             // written only while the tree is built
    bool m_rootSubfoldersUnreachable = false; // the same
};
