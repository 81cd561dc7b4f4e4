// TreeNode.cpp: nodes of the folder outline and the walk that builds a file's folder tree.
// See TreeNode.h.
#include "TreeNode.h"

#include "HelperClass.h"
#include "PSTClass.h"
#include "PSTFileItems.h"
#include "PSTPreferencesController.h"

#include <QObject>
#include <QSet>

#include <algorithm>

namespace
{

// One walk over a file's folders for the outline.
struct OutlineWalk {
    // The walk is handed down by reference through every level of loadSubfolders, so one visited
    // set serves the whole tree.
    PSTFile::Ptr file;
    // Borrowed from the file's handle: the walk does not own it, and the functions that start a
    // walk hold the handle until the walk returns.
    pst_handler *pst;
    // NIDs already placed in the tree, including the folder the walk starts from.
    QSet<uint32_t> visited;
};

// The sort is stable, so folders whose titles differ only in case, and nodes without a back
// object, keep the order in which the file lists them.
void sortNodes(QList<TreeNode::Ptr> &nodes)
{
    std::stable_sort(nodes.begin(), nodes.end(), [](const TreeNode::Ptr &a, const TreeNode::Ptr &b) {
        return TreeNode::alphabeticalComparator(*a, *b);
    });
}

// The nodes of `children`, the subfolders of folder `folderNid`.
QList<TreeNode::Ptr> loadSubfolders(OutlineWalk &walk, uint32_t folderNid, const QList<uint32_t> &children,
                                    const PSTMessageFolder::Ptr &parent, int depth)
{
    QList<TreeNode::Ptr> nodes;
    // The walk starts at depth 0, so levels 0 to kMaxFolderDepth are loaded and anything deeper is
    // left out without a report. This bounds the recursion on a damaged or extremely nested file.
    if (depth > PSTClass::kMaxFolderDepth)
        return nodes;
    for (uint32_t nid : children) {
        if (walk.visited.contains(nid))
            continue; // listed a second time: the folder is already in the tree
        // Marked before descending, so a folder that lists itself or one of its ancestors cannot
        // recurse endlessly. As the walk goes depth first, the first place reached wins: if the
        // root lists 10 and 20, and 10 lists 20 as well, then 20 appears under 10 and is skipped
        // at the root.
        walk.visited.insert(nid);
        PstFolderPtr record = PSTClass::openFolderQuicklyFromPst(walk.pst, nid, false);
        PSTMessageFolder::Ptr object;
        if (record) {
            object = PSTMessageFolder::initWithFolderHandle(record.get(), parent, nid, walk.file);
        } else if ((record = PSTClass::openUnreadFolderFromPst(walk.pst, nid, folderNid))) {
            // Its own record cannot be read: it keeps its place with what its parent's row says,
            // and its subfolders where its hierarchy table can still be read.
            object = PSTMessageFolder::initNotReadWithRow(record.get(), parent, nid, walk.file);
        }
        // When neither attempt gives a folder object, the node gets an empty back object. It still
        // takes its place among the siblings, and holdsUnreadable recognises it by that.
        TreeNode::Ptr node =
            object ? TreeNode::initWithPSTMessageFolder(object) : TreeNode::initWithBackObject({});
        if (record)
            node->setSubfolders(
                loadSubfolders(walk, nid, PSTClass::subfolderNidsOf(walk.pst, record.get(), nid, nullptr),
                               object, depth + 1));
        nodes.append(node);
    }
    // Each level is sorted once its nodes exist, since the order depends on their titles.
    sortNodes(nodes);
    return nodes;
}

// True when one of `nodes` is a folder nothing could be read of: its subfolders are not known.
bool holdsUnreadable(const QList<TreeNode::Ptr> &nodes)
{
    // Looks at the given level only, not at deeper ones; an empty list gives false.
    return std::any_of(nodes.begin(), nodes.end(),
                       [](const TreeNode::Ptr &n) { return !n->isPSTFile() && !n->isPSTMessageFolder(); });
}

} // namespace

// ---- making nodes ----

TreeNode::Ptr TreeNode::initWithBackObject(BackObject backObject)
{
    return Ptr(new TreeNode(std::move(backObject)));
}

// A null folder becomes the empty back object, not a folder alternative holding null, so such a
// node ranks as neither file nor folder.
TreeNode::Ptr TreeNode::initWithPSTMessageFolder(const PSTMessageFolder::Ptr &folder)
{
    return initWithBackObject(folder ? BackObject(folder) : BackObject());
}

// Builds the whole outline at once. The result is never null: without a file, or with one whose
// handle is not open, it is a node without subfolders.
TreeNode::Ptr TreeNode::initFullWithPSTFile(const PSTFile::Ptr &file)
{
    Ptr node = initWithBackObject(file ? BackObject(file) : BackObject());
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst())
        return node;
    OutlineWalk walk{file, handle->pst(), {}};
    const uint32_t ipm = handle->pst()->ipm_subtree_nid;
    // The root counts as visited from the start, so a folder that lists it as a subfolder does not
    // bring the whole tree in again.
    walk.visited.insert(ipm);
    PstFolderPtr root = PSTClass::openFolderQuicklyFromPst(walk.pst, ipm, false);
    // Must be noted before the fallback below, which may fill root from another source and so hide
    // that the record itself was unreadable.
    node->m_rootRecordRead = root != nullptr;
    if (!root) // its row in the root folder's hierarchy table, with the subfolders found
        root = PSTClass::openUnreadFolderFromPst(walk.pst, ipm, 0);
    // Where nothing can be read of it, the folders that name it as their parent.
    bool complete = true;
    const QList<uint32_t> children = PSTClass::subfolderNidsOf(walk.pst, root.get(), ipm, &complete);
    node->m_rootSubfoldersUnreachable = !complete;
    // The top folders get no parent folder object; their parent in the outline is the file node,
    // which setSubfolders records.
    node->setSubfolders(loadSubfolders(walk, ipm, children, nullptr, 0));
    return node;
}

// Returns the nodes below one folder without making a node for the folder itself. Depth and
// visited set start afresh, so repeated folders are recognised within this branch only.
QList<TreeNode::Ptr> TreeNode::loadSubfolder(const pst_folder_handler *folder, const PSTFile::Ptr &file,
                                             const PSTMessageFolder::Ptr &parent)
{
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst())
        return {};
    OutlineWalk walk{file, handle->pst(), {}};
    if (!folder)
        return {};
    walk.visited.insert(folder->nid);
    return loadSubfolders(walk, folder->nid,
                          PSTClass::subfolderNidsOf(walk.pst, folder, folder->nid, nullptr), parent, 0);
}

TreeNode::Ptr TreeNode::initWithPSTPref(const QVariantMap &entry)
{
    const QByteArray bookmark = entry.value(PSTFileItems::kBookmarkKey).toByteArray();
    const PSTFileHandle::Ptr handle = PSTFileHandle::initWithBookmark(bookmark);
    if (!handle)
        return nullptr;
    const QVariant uuid = entry.value(PSTFileItems::kUuidKey);
    // An entry without a byte array here leaves the handle's UUID untouched.
    if (uuid.typeId() == QMetaType::QByteArray)
        handle->setUuid(uuid.toByteArray());
    const PSTFile::Ptr file = PSTFile::initWithRootFolder(handle->name(), handle);
    if (!file)
        return nullptr;
    const PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    // Address map and search index are switched off independently, and both are opened from the
    // same preferences entry before the folders are walked.
    if (!prefs->disable_address_map())
        file->openMapWithPrefs(entry);
    if (!prefs->disable_search_index())
        file->openIndexWithPrefs(entry);
    return initFullWithPSTFile(file);
}

// For a file that has no preferences entry yet: it gets a new UUID, and neither map nor index is
// opened here.
TreeNode::Ptr TreeNode::initWithPSTBookmark(const QByteArray &bookmark, PSTFileDelegate *delegate)
{
    const PSTFileHandle::Ptr handle = PSTFileHandle::initWithBookmark(bookmark);
    if (!handle)
        return nullptr;
    handle->setUuid(HelperClass::UUIDData());
    const PSTFile::Ptr file = PSTFile::initWithRootFolder(handle->name(), handle, delegate);
    if (!file)
        return nullptr;
    return initFullWithPSTFile(file);
}

// Builds one level only: the root's direct subfolders, whose own children are not loaded. Unlike
// initFullWithPSTFile it returns null when the file is not open, and it tries no fallback for a
// record that cannot be read.
TreeNode::Ptr TreeNode::initWithPSTFile(const PSTFile::Ptr &file)
{
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst())
        return nullptr;
    Ptr node = initWithBackObject(file);
    pst_handler *pst = handle->pst();
    PstFolderPtr root = PSTClass::openFolderFromPst(pst, pst->ipm_subtree_nid);
    QList<Ptr> children;
    if (root && root->subfolder_nids) {
        // Starts with the root's own NID, so a root listing itself is skipped just like a folder
        // listed twice.
        QSet<uint32_t> seen{pst->ipm_subtree_nid};
        for (uint32_t i = 0; i < root->subfolder_count; ++i) {
            const uint32_t nid = root->subfolder_nids[i];
            if (seen.contains(nid))
                continue;
            seen.insert(nid);
            PstFolderPtr record = PSTClass::openFolderFromPst(pst, nid);
            children.append(initWithPSTMessageFolder(
                PSTMessageFolder::initWithFolderHandle(record.get(), nullptr, nid, file)));
        }
    }
    sortNodes(children);
    node->setSubfolders(children);
    return node;
}

// ---- order ----

bool TreeNode::alphabeticalComparator(const TreeNode &a, const TreeNode &b)
{
    // Files come first, then folders, then nodes without a back object.
    const auto rank = [](const TreeNode &n) { return n.isPSTFile() ? 0 : n.isPSTMessageFolder() ? 1 : 2; };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb;
    // False in both directions makes two such nodes equivalent, as std::stable_sort requires of
    // its comparison.
    if (ra == 2)
        return false;
    return a.nodeTitle().compare(b.nodeTitle(), Qt::CaseInsensitive) < 0;
}

// ---- what a node shows ----

PSTFile::Ptr TreeNode::backFile() const
{
    const PSTFile::Ptr *file = std::get_if<PSTFile::Ptr>(&m_backObject);
    return file ? *file : nullptr;
}

PSTMessageFolder::Ptr TreeNode::backFolder() const
{
    const PSTMessageFolder::Ptr *folder = std::get_if<PSTMessageFolder::Ptr>(&m_backObject);
    return folder ? *folder : nullptr;
}

// A file node answers from the child nodes it holds, a folder node from its folder's own count. A
// folder may therefore report children although none have been loaded under its node, as in the
// tree initWithPSTFile builds.
bool TreeNode::isLeaf() const
{
    if (isPSTFile()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_subfolders.isEmpty();
    }
    if (const PSTMessageFolder::Ptr folder = backFolder())
        return folder->subfolders_count() == 0;
    return true;
}

bool TreeNode::rootSubfoldersUnreachable() const
{
    // Beyond the flag set while loading, a file node also answers true when a direct child is
    // unreadable, since whatever lies below that child is unknown.
    return m_rootSubfoldersUnreachable || (isPSTFile() && holdsUnreadable(subfolders()));
}

QString TreeNode::nodeTitle() const
{
    if (const PSTFile::Ptr file = backFile())
        return file->rootFolder();
    if (const PSTMessageFolder::Ptr folder = backFolder())
        return folder->folderName();
    return QStringLiteral("unnamed");
}

QString TreeNode::nodePath() const
{
    PSTFile::Ptr file = backFile();
    if (!file) {
        if (const PSTMessageFolder::Ptr folder = backFolder())
            file = folder->pstfile();
    }
    const QString path = file ? file->filePath() : QString();
    return path.isEmpty() ? QStringLiteral("?") : path;
}

QString TreeNode::nodeMapStatus() const
{
    const PSTFile::Ptr file = backFile();
    return file ? file->mapStatusText() : QStringLiteral("");
}

QString TreeNode::nodeIndexStatus() const
{
    const PSTFile::Ptr file = backFile();
    return file ? file->indexStatusText() : QStringLiteral("");
}

// ---- children and the rest ----

namespace
{

// Appends each folder before its descendants, so a reader of the list meets a parent ahead of its
// children.
void collectFolderPaths(const TreeNode &node, const QString &parentPath, uint32_t parentNid,
                        const QStringList *classes, int depth, QList<PSTFolderPath> &out)
{
    if (depth > PSTClass::kMaxFolderDepth)
        return;
    for (const TreeNode::Ptr &child : node.subfolders()) {
        const PSTMessageFolder::Ptr folder = child->backFolder();
        // An unreadable node has no name or NID to list; the entry of the folder above it carries
        // the flag instead.
        if (!folder)
            continue;
        // A folder of a class not wanted takes its whole branch with it, even subfolders whose
        // class would match. Null classes lets every folder through.
        if (classes && !HelperClass::array(classes, folder->folderClass(), false))
            continue;
        // Each name is cleaned before joining, so the separators added here stay intact: "Work"
        // below "Inbox" gives "Inbox/Work". Siblings with equal names get equal paths; the NID
        // tells them apart.
        const QString name = HelperClass::saneFilename(child->nodeTitle());
        const QString path = parentPath.isEmpty() ? name : parentPath + u'/' + name;
        out.append({path, folder->nid(), parentNid,
                    folder->subfoldersUnreachable() || holdsUnreadable(child->subfolders())});
        collectFolderPaths(*child, path, folder->nid(), classes, depth + 1, out);
    }
}

} // namespace

// The starting node is not listed itself, and its direct subfolders get parent NID 0 even when
// that node is a folder.
QList<PSTFolderPath> TreeNode::qualifySubfoldersFrom(const TreeNode &node, const QString &parentPath,
                                                     const QStringList *classes)
{
    QList<PSTFolderPath> out;
    collectFolderPaths(node, parentPath, 0, classes, 0, out);
    return out;
}

QList<TreeNode::Ptr> TreeNode::subfolders() const
{
    // Callers get a copy and can iterate without the lock while another thread replaces the list.
    // The mutex is not recursive, so code already holding it must not call this.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_subfolders;
}

int TreeNode::subfolderCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_subfolders.size());
}

TreeNode::Ptr TreeNode::subfolderAt(int row) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Range check and access share one lock, so the list cannot shrink between them; a row out of
    // range gives null.
    return row >= 0 && row < m_subfolders.size() ? m_subfolders.at(row) : nullptr;
}

void TreeNode::setSubfolders(const QList<Ptr> &children)
{
    // Parents are set before the list is published, so a thread that finds a child through this
    // node also finds its parent. The pointer does not keep this node alive.
    for (const Ptr &child : children)
        child->m_parent.store(this);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subfolders = children;
}

// Compares by identity, not by title or NID; -1 when the node is not a direct child.
int TreeNode::indexOfChild(const TreeNode *child) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (qsizetype i = 0; i < m_subfolders.size(); ++i) {
        if (m_subfolders[i].get() == child)
            return int(i);
    }
    return -1;
}

QImage TreeNode::icon() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_icon;
}

void TreeNode::setIcon(const QImage &icon)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_icon = icon;
}
