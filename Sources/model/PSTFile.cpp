// PSTFile.cpp: an opened PST file: its folder lookup tree, message-to-folder look-ups, root folder
// object, change detection and status texts. The category list is in PSTFile+Categories.cpp.
// See PSTFile.h.
#include "PSTFile.h"

#include "Alerts.h"
#include "ExchangeToInternetMap.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "PSTClass.h"
#include "PSTMessageFolder.h"
#include "PSTPreferencesController.h"
#include "PSTReadWatch.h"
#include "PSTTextIndex.h"
#include "SelectionTracking.h"
#include "UserDefaults.h"

#include <QFile>
#include <QFileInfo>

// Turns an open PST file into a tree of folder nodes and then answers from it which folder holds a
// message, whether that folder lies below another and what its path is. The factory stores the
// handle, notes the header CRC, walks the folders depth first and fills the hashes; the loaded
// flag is set last. Look-ups then follow one of two routes: the quick mode asks the core for a
// message's parent, the old mode uses a hash filled during the walk. Status texts travel from the
// map or index through a callback to the observers, whose list has its own mutex.
std::atomic<bool> PSTFile::quickFolderEnumeration{true};
std::atomic<bool> PSTFile::detectFileModifications{true};

namespace
{

// How far up isMessageNidDescendantOfFolderNid looks for the scope folder.
constexpr int kDescendantSafety = 30;

// One walk that builds the lookup tree.
struct HierarchyWalk {
    pst_handler *pst;
    uint32_t ipmNid;
    QString rootFolder;
    bool quick;
    PSTFileDelegate *delegate;
    // Holds the NIDs already tried, readable or not, so folder records that list each other in a
    // ring cannot keep the walk going.
    QSet<uint32_t> visited;
    // The node pointers stay valid while the tree grows, because each node is held by a
    // unique_ptr: a growing children vector moves the owners, not the nodes.
    std::vector<std::pair<const PSTFolderHierarchyNode *, uint32_t>> messages;
};

// Reads folder `nid` into a new child of `parent`, then its subfolders, depth first. In the old
// mode collects the message NIDs (subfolders' first, then the folder's own). False when the
// delegate stopped the load. A folder whose record cannot be read is named and followed by what
// can still be read of it (PSTClass::openFolderNotReadFromPst; for the top folder, the folders
// that name it as their parent when nothing else can); one nothing can be read of, one already
// visited or one nested too deep contributes nothing.
bool addFolderNid(HierarchyWalk &walk, uint32_t nid, PSTFolderHierarchyNode *parent, int depth)
{
    // Skipping returns true because false means a cancelled load and would unwind the whole walk.
    // The top call passes depth 0, so a folder at exactly kMaxFolderDepth is still read.
    if (depth > PSTClass::kMaxFolderDepth || walk.visited.contains(nid))
        return true;
    walk.visited.insert(nid);
    PstFolderPtr folder = walk.quick ? PSTClass::openFolderQuicklyFromPst(walk.pst, nid, false)
                                     : PSTClass::openFolderFromPst(walk.pst, nid, false, false);
    if (!folder)
        folder = PSTClass::openFolderNotReadFromPst(walk.pst, nid, parent->folderNid);
    // The IPM subtree gets a node even when nothing of its record can be read, so the folder
    // pointer may be null from here on.
    if (!folder && nid != walk.ipmNid)
        return true;

    auto node = std::make_unique<PSTFolderHierarchyNode>();
    node->folderNid = nid;
    if (nid == walk.ipmNid && !walk.rootFolder.isEmpty())
        node->folderName = walk.rootFolder;
    else if (folder && folder->name && folder->name[0])
        node->folderName = QString::fromUtf8(folder->name);
    else
        node->folderName = QStringLiteral("?");
    node->parent = parent;
    // Taken before the move below empties `node`; the children and the message pairs need this
    // address.
    PSTFolderHierarchyNode *self = node.get();
    parent->children.push_back(std::move(node));

    const QList<uint32_t> subfolders = PSTClass::subfolderNidsOf(walk.pst, folder.get(), nid, nullptr);
    const QList<uint32_t> messages =
        (folder && !walk.quick && folder->message_nids)
            ? QList<uint32_t>(folder->message_nids, folder->message_nids + folder->message_count)
            : QList<uint32_t>();
    // The record is released before the recursion, so a deep chain of folders does not keep one
    // open per level. Both lists above are copies and outlive it.
    folder.reset();

    for (uint32_t child : subfolders) {
        if (!addFolderNid(walk, child, self, depth + 1))
            return false;
    }
    for (uint32_t message : messages) {
        // The pair is appended after the subfolders have added theirs. A false from the delegate
        // passes up through every level, and loadHierarchy then drops the tree.
        walk.messages.emplace_back(self, message);
        if (walk.delegate && walk.delegate->cancelObjectCreation())
            return false;
    }
    return true;
}

} // namespace

// ---- making one ----

void PSTFile::setQuickFolderEnumerationFromDefaults()
{
    const bool old = platform::UserDefaults::standard().boolForKey(QStringLiteral("OldFolderEnumeration"));
    quickFolderEnumeration.store(!old);
    if (old)
        platform::Log().info(QStringLiteral("Using old folder NID enumeration"));
}

PSTFile::PSTFile() : m_selectionHistory(std::make_shared<SelectionTracking>()) {}

PSTFile::~PSTFile() = default;

PSTFile::Ptr PSTFile::init()
{
    // The constructor is private, so std::make_shared cannot reach it. Building the shared_ptr
    // from the raw pointer still sets up weak_from_this, which setMap, setIdx and rootFolderObject
    // rely on.
    return Ptr(new PSTFile());
}

PSTFile::Ptr PSTFile::initWithRootFolder(const QString &rootFolder, const PSTFileHandle::Ptr &handle,
                                         PSTFileDelegate *delegate)
{
    Ptr file(new PSTFile());
    file->m_rootFolder = rootFolder;
    // Must come before loadHierarchy, which fetches the handle through _file(). With a null handle
    // the file is still returned, but without a tree and with isHierarchyLoaded() false.
    file->m_file.store(handle);
    if (handle && handle->pst()) {
        // The partial CRC (offset 4) of the header the core read at open.
        const uint8_t *h = handle->pst()->header;
        // Assembled low byte first: bytes 78 56 34 12 give 0x12345678. The casts keep the top byte
        // from being shifted into the sign bit of an int. fileWasModified compares this value with
        // a fresh reading.
        file->m_crcAtLoad =
            uint32_t(h[4]) | (uint32_t(h[5]) << 8) | (uint32_t(h[6]) << 16) | (uint32_t(h[7]) << 24);
        if (!file->loadHierarchy(delegate))
            return nullptr;
    }
    return file;
}

// Expects a handle with an open core file, which the factory has checked. It works on local
// objects until the walk has succeeded, so a cancelled load leaves the members untouched. The
// hashes are filled without a lock because the factory has not yet handed the file out.
bool PSTFile::loadHierarchy(PSTFileDelegate *delegate)
{
    const PSTFileHandle::Ptr handle = _file();
    pst_handler *pst = handle->pst();
    HierarchyWalk walk{pst, pst->ipm_subtree_nid, rootFolder(), quickFolderEnumeration.load(), delegate, {},
                       {}};

    auto top = std::make_unique<PSTFolderHierarchyNode>();
    top->folderNid = walk.ipmNid;
    top->folderName = walk.rootFolder;
    if (!addFolderNid(walk, walk.ipmNid, top.get(), 0))
        return false;

    // The first node of each NID below the top, for look-ups by NID (depth first, in order).
    std::vector<const PSTFolderHierarchyNode *> stack;
    // Children are pushed last to first so that they are popped in folder order: for A, B the
    // stack gets B, then A, and A comes off first. That makes "first node of a NID" mean the same
    // as in a recursive walk.
    for (auto it = top->children.rbegin(); it != top->children.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        const PSTFolderHierarchyNode *node = stack.back();
        stack.pop_back();
        if (!m_nodesByNid.contains(node->folderNid))
            m_nodesByNid.insert(node->folderNid, node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
    // Only ownership moves here; the nodes stay where they are, so the pointers in m_nodesByNid
    // and in the message pairs remain good.
    m_hierarchy = std::move(top);

    if (!walk.quick) {
        m_messageNids = std::move(walk.messages);
        for (const auto &[node, message] : m_messageNids) {
            // QHash::insert would replace an earlier entry. The test keeps the first pair, so a
            // message listed both in a folder and in its subfolder belongs to the subfolder, which
            // the walk collected first.
            if (!m_folderByMessage.contains(message))
                m_folderByMessage.insert(message, node);
        }
    }
    // Set after the tree and hashes are complete, since the look-ups test this flag before they
    // use them.
    m_hierarchyLoaded.store(true);
    return true;
}

// ---- the file ----

QString PSTFile::rootFolder() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rootFolder;
}

void PSTFile::setRootFolder(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rootFolder = name;
}

QString PSTFile::filePath() const
{
    const PSTFileHandle::Ptr handle = _file();
    return handle ? handle->path() : QString();
}

// ---- the folder lookup tree ----

const PSTFolderHierarchyNode *PSTFile::folderTreeNodeForMessageNid(uint32_t messageNid,
                                                                   pst_handler *through) const
{
    // The route depends on the switch as it is now, not as it was when this file was loaded. A
    // file loaded in quick mode has an empty m_folderByMessage, so changing the switch later would
    // make its look-ups fail.
    if (!quickFolderEnumeration.load()) {
        if (!isHierarchyLoaded())
            return nullptr;
        return m_folderByMessage.value(messageNid, nullptr);
    }
    const PSTFileHandle::Ptr handle = _file();
    if (!handle || !m_hierarchy)
        return nullptr;
    const uint32_t parent = PSTClass::parentNidOnPst(through ? through : handle->pst(), messageNid);
    if (parent == 0)
        return nullptr;
    // For a message directly in the IPM subtree this gives the top node, while the old mode gives
    // its first child. Both carry the same NID, and folderNameForTreeNode returns "" for either.
    return getFolderNodeForNid(parent, m_hierarchy.get());
}

const PSTFolderHierarchyNode *PSTFile::getFolderNodeForNid(uint32_t folderNid,
                                                           const PSTFolderHierarchyNode *fromNode) const
{
    if (!fromNode)
        return nullptr;
    if (fromNode->folderNid == folderNid)
        return fromNode;
    // From the top node the hash gives the same node as the search below would, because
    // loadHierarchy filled it in the same depth-first order.
    if (fromNode == m_hierarchy.get())
        return m_nodesByNid.value(folderNid, nullptr);
    std::vector<const PSTFolderHierarchyNode *> stack;
    for (auto it = fromNode->children.rbegin(); it != fromNode->children.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        const PSTFolderHierarchyNode *node = stack.back();
        stack.pop_back();
        if (node->folderNid == folderNid)
            return node;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

bool PSTFile::isMessageNidContainedInFolderNid(uint32_t messageNid, uint32_t folderNid,
                                               const PSTFolderHierarchyNode **messageFolder,
                                               pst_handler *through) const
{
    if (messageFolder)
        *messageFolder = nullptr;
    if (!isHierarchyLoaded())
        return false;
    const PSTFolderHierarchyNode *node = folderTreeNodeForMessageNid(messageNid, through);
    if (messageFolder)
        *messageFolder = node;
    return node && node->folderNid == folderNid;
}

bool PSTFile::isMessageNidDescendantOfFolderNid(uint32_t messageNid, uint32_t folderNid,
                                                const PSTFolderHierarchyNode **messageFolder,
                                                pst_handler *through) const
{
    if (messageFolder)
        *messageFolder = nullptr;
    if (!isHierarchyLoaded())
        return false;
    const PSTFolderHierarchyNode *node = folderTreeNodeForMessageNid(messageNid, through);
    if (messageFolder)
        *messageFolder = node;
    if (!node)
        return false;
    if (node->folderNid == folderNid)
        return true;
    // Starts at the parent because the message's own folder was compared just above; the limit
    // therefore counts ancestors only.
    return isFolderNidDescendentOfFolderNode(folderNid, node->parent, kDescendantSafety);
}

bool PSTFile::isFolderNidDescendentOfFolderNode(uint32_t folderNid, const PSTFolderHierarchyNode *node,
                                                int safety) const
{
    if (!isHierarchyLoaded())
        return false;
    // With safety 2 and a node "/Inbox/Work", Work and Inbox are compared and the walk ends. A
    // null node or a safety of 0 compares nothing and gives false.
    for (; node && safety >= 1; node = node->parent, --safety) {
        if (node->folderNid == folderNid)
            return true;
    }
    return false;
}

QString PSTFile::folderNameForTreeNode(const PSTFolderHierarchyNode *node) const
{
    const uint32_t ipm = m_hierarchy ? m_hierarchy->folderNid : 0;
    QStringList names;
    // Climbing stops at the first node with the IPM NID, so the file's display name stays out of
    // the path. For Work below Inbox the names become Inbox, Work and the path "/Inbox/Work".
    for (; node && !(m_hierarchy && node->folderNid == ipm); node = node->parent)
        names.prepend(node->folderName);
    QString path;
    for (const QString &name : names)
        path += QLatin1Char('/') + name;
    // An empty but non-null string for the IPM subtree lets callers of folderPathForMessageNid
    // tell it from the null string that means no folder was found.
    return path.isNull() ? QStringLiteral("") : path;
}

QString PSTFile::folderPathForMessageNid(uint32_t messageNid) const
{
    const PSTFolderHierarchyNode *node = folderTreeNodeForMessageNid(messageNid);
    return node ? folderNameForTreeNode(node) : QString();
}

QString PSTFile::folderNameForMessageNid(uint32_t messageNid) const
{
    const PSTFolderHierarchyNode *node = folderTreeNodeForMessageNid(messageNid);
    return node ? node->folderName : QString();
}

// ---- folders ----

std::shared_ptr<PSTMessageFolder> PSTFile::rootFolderObject()
{
    // Held during the read as well, so a second caller waits and then gets the object kept by the
    // first.
    std::lock_guard<std::mutex> lock(m_rootFolderMutex);
    if (m_rootFolderObject)
        return m_rootFolderObject;
    const PSTFileHandle::Ptr handle = _file();
    if (!handle)
        return nullptr;
    // Made before the read so that it covers it; sound() is asked once the folder object has been
    // built.
    const PSTReadWatch watch;
    PstFolderPtr record = PSTClass::openFolderFromPst(handle->pst(), handle->pst()->ipm_subtree_nid);
    if (!record)
        return nullptr;
    // The file keeps this folder, so a shared reference back to the file would form a cycle and
    // neither would be freed.
    std::shared_ptr<PSTMessageFolder> folder =
        PSTMessageFolder::initRootWithFolderHandle(record.get(), record->nid, weak_from_this());
    if (watch.sound()) // else read again on the next call
        m_rootFolderObject = folder;
    return folder;
}

uint32_t PSTFile::lastNidForFolder(const PSTMessageFolder &folder)
{
    const PSTFile::Ptr file = folder.pstfile();
    if (!file || !file->selectionHistory())
        return 0;
    return file->selectionHistory()->messageNidForFolderNid(folder.nid());
}

// ---- change detection ----

bool PSTFile::fileWasModified() const
{
    const PSTFileHandle::Ptr handle = _file();
    if (!handle || !handle->pst())
        return false;
    // The file as it is now, against what the core measured at open; one look at the path. Its
    // modification time is not asked: touch and the sync tools set it on a file whose bytes stay
    // the same, while a program that writes the file changes its header.
    pst_handler *pst = handle->pst();
    PSTClass::FileStamp now;
    const uint32_t crc = PSTClass::fileCRCForFile(pst, false, &now);
    return now.size != int64_t(pst->file_size) || crc != m_crcAtLoad;
}

bool PSTFile::warnIfFileWasModified()
{
    // The file is checked before the switch is touched, so an unchanged file leaves detection on
    // for the others.
    if (!detectFileModifications.load() || !fileWasModified())
        return false;
    // Only the thread that turns detection off warns: the warning comes once per run.
    if (!detectFileModifications.exchange(false))
        return false;
    const PSTFileHandle::Ptr handle = _file();
    platform::Alert alert;
    alert.style = platform::Alert::Warning;
    alert.message = platform::localizedString(QStringLiteral("File modification detected"));
    // Several open files often share a store name ("Outlook"): the file's name tells them apart,
    // and the details give its whole path.
    const QString storeName = handle ? handle->name() : rootFolder();
    const QString path =
        handle && handle->pst() && handle->pst()->path ? QFile::decodeName(handle->pst()->path) : filePath();
    const QString fileName = QFileInfo(path).fileName();
    // A store "Outlook" in work.pst is shown as "Outlook (work.pst)"; when both names are equal,
    // or the path gives none, the store name stands alone.
    const QString named =
        fileName.isEmpty() || fileName == storeName
            ? storeName
            : platform::format(platform::localizedString(QStringLiteral("%@ (%@)")), {storeName, fileName});
    alert.informativeText =
        platform::format(platform::localizedString(QStringLiteral("file_in_use_text_description")), {named});
    alert.detailedText = path;
    platform::Alerts::run(alert);
    return true;
}

// ---- address map, search index, status texts ----

void PSTFile::setMap(std::shared_ptr<ExchangeToInternetMap> map)
{
    // A replaced map may live on with another holder; without this its later texts would still
    // trigger notifications here.
    if (const std::shared_ptr<ExchangeToInternetMap> old = m_map.load(); old && old != map)
        old->setStatusTextObserver({});
    if (map) {
        // The file owns the map and the map owns this callback, so capturing a shared pointer
        // would keep both alive for good.
        const std::weak_ptr<PSTFile> self = weak_from_this();
        map->setStatusTextObserver([self](const QString &text) {
            if (const Ptr file = self.lock())
                file->setMapStatusText(text);
        });
    }
    m_map.store(std::move(map));
    // Sent after the store so that mapStatusText() reads the new map, or the text for no map when
    // null was set.
    notifyObservers(true, mapStatusText());
}

void PSTFile::setIdx(std::shared_ptr<PSTTextIndex> index)
{
    if (const std::shared_ptr<PSTTextIndex> old = m_idx.load(); old && old != index)
        old->setStatusTextObserver({});
    if (index) {
        const std::weak_ptr<PSTFile> self = weak_from_this();
        index->setStatusTextObserver([self](const QString &text) {
            if (const Ptr file = self.lock())
                file->setIndexStatusText(text);
        });
    }
    // Stored before the notification for the same reason as in setMap: the getter must already see
    // the new index.
    m_idx.store(std::move(index));
    notifyObservers(false, indexStatusText());
}

QString PSTFile::mapStatusText() const
{
    // An existing map speaks for itself even when address maps are disabled; the preference
    // matters only without one.
    if (const std::shared_ptr<ExchangeToInternetMap> m = map())
        return m->statusText();
    const bool disabled = PSTPreferencesController::sharedController()->disable_address_map();
    return platform::localizedString(disabled ? QStringLiteral("disabled") : QStringLiteral("create pending"),
                                     QStringLiteral("Status"));
}

QString PSTFile::indexStatusText() const
{
    if (const std::shared_ptr<PSTTextIndex> i = idx())
        return i->statusText();
    const bool disabled = PSTPreferencesController::sharedController()->disable_search_index();
    return platform::localizedString(disabled ? QStringLiteral("disabled") : QStringLiteral("create pending"),
                                     QStringLiteral("Status"));
}

// The passed text is ignored in favour of the getter, so a late call from a map just replaced
// cannot show its outdated text.
void PSTFile::setMapStatusText(const QString &)
{
    notifyObservers(true, mapStatusText());
}

void PSTFile::setIndexStatusText(const QString &)
{
    notifyObservers(false, indexStatusText());
}

void PSTFile::addObserver(PSTFileObserver *observer)
{
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    // Null is ignored and a second registration has no effect, so one change is not told twice to
    // the same observer.
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void PSTFile::removeObserver(PSTFileObserver *observer)
{
    // Waits for a notification running on another thread, so the observer may be destroyed once
    // this returns there.
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    m_observers.removeAll(observer);
}

void PSTFile::notifyObservers(bool map, const QString &text)
{
    // Recursive so that an observer may add or remove observers, or cause another notification,
    // from inside its callback.
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    // The loop runs over a copy, so changes to m_observers made by a callback do not disturb it;
    // an observer added meanwhile is first told at the next change.
    const QList<PSTFileObserver *> observers = m_observers;
    for (PSTFileObserver *observer : observers) {
        if (map)
            observer->mapStatusTextChanged(this, text);
        else
            observer->indexStatusTextChanged(this, text);
    }
}
