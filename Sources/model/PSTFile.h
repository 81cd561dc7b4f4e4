// PSTFile.h: one opened PST file as the rest of the program sees it.
//
// A PSTFile owns the file's PSTFileHandle (the open core file), a lookup tree of its folders that
// tells which folder holds a message, its address map and search index with their status texts,
// the Outlook category list with its colours, the memory of the last selected message per folder
// (SelectionTracking) and the set of messages the current search found in it. It also notices
// when the PST file was changed on disk after it was opened.
//
// Making one: TreeNode (the outline) makes the PSTFile of a registered or newly added file on a
// loading thread; initWithRootFolder loads the lookup tree before it returns. PSTFiles are always
// held by std::shared_ptr (the factory functions make them so): folders and items share
// ownership of their file, except the root folder object that the file caches for itself, which
// holds it weakly.
//
// Lifetimes: _file() hands out an owning reference to the handle (SharedSlot). Closing the
// file (set_file(nullptr), also at shut-down) drops the file's own reference; a worker that took
// one before keeps the core file open until it lets go, so its reads never run on a freed file.
// Every worker reads the file this way:
//
//   if (PSTFileHandle::Ptr h = file->_file())
//       PstFolderPtr folder = PSTClass::openFolderFromPst(h->pst(), nid);
//
// After the change warning, reads go on through the offsets read at open; the core treats the
// file as possibly damaged, so they fail cleanly or give what they can, and never crash.
//
// The lookup tree: its top node carries the IPM subtree's NID and the file's display name; the
// top node's first child stands for the IPM subtree again (as read from the file), and below it
// every folder has one node with its NID and name. Folder NIDs come from the file: a folder met
// twice in the walk (one that lists itself or an ancestor as a subfolder) is left out the second
// time, and nesting deeper than PSTClass::kMaxFolderDepth is left out. The tree is built once in
// the factory and only read afterwards, so its look-ups need no lock.
//
// Folder enumeration: in the quick mode (the default) the tree is built from folder records
// without their contents, and a message's folder is found by asking the core for the message
// node's parent. In the old mode ("OldFolderEnumeration") every message NID is read at open and
// kept as a (folder node, message NID) pair.
//
// Address map and search index (ExchangeToInternetMap, PSTTextIndex): the file holds them as
// shared references (map(), idx()) and observes their status texts, which it passes on to its
// observers. The outline node that reopens a registered file opens them from its registry entry
// (openMapWithPrefs, openIndexWithPrefs); the indexing thread creates and updates them
// (createMapWithDelegate, ..., in PSTFile+MapAndIndex.cpp) and then records their file names and
// base dates in the registry.
//
// Threads: every member may be called from any thread. Observers are called on the thread that
// changed the status; the controllers above turn the calls into queued Qt signals.
#pragma once

#include "PSTFileHandle.h"
#include "SharedSlot.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AttributedString;
class ExchangeToInternetMap;
class ExchangeToInternetMapDelegate;
class PSTFile;
class PSTMessageFolder;
class PSTTextIndex;
class PSTTextIndexDelegate;
class QFont;
class SelectionTracking;

// Asked while a file's folder hierarchy loads; the application delegate adopts it.
class PSTFileDelegate
{
public:
    virtual ~PSTFileDelegate() = default;
    // True stops the loading (the file is then not made). Called on the loading thread.
    virtual bool cancelObjectCreation() { return false; }
};

// Told of a file's changing status texts, on the thread that changed them.
class PSTFileObserver
{
public:
    virtual ~PSTFileObserver() = default;
    virtual void mapStatusTextChanged(PSTFile * /*file*/, const QString & /*text*/) {}
    virtual void indexStatusTextChanged(PSTFile * /*file*/, const QString & /*text*/) {}
};

// A node of a file's folder lookup tree. Immutable once the file is made.
struct PSTFolderHierarchyNode {
    uint32_t folderNid = 0;                   // "folder_nid"
    QString folderName;                       // "folder_name"; "?" when the folder has none
    PSTFolderHierarchyNode *parent = nullptr; // null for the top node
    std::vector<std::unique_ptr<PSTFolderHierarchyNode>> children; // in the folder record's order
};

// One category of the file's Outlook category list.
struct PSTCategory {
    QString name;
    int64_t color = 0; // category colour index: 0-24 is a colour, other values (-1) none
    QString guid;      // "" when the element has none
};

class PSTFile : public std::enable_shared_from_this<PSTFile>
{
public:
    using Ptr = std::shared_ptr<PSTFile>;

    // ---- process-wide switches, set by the application before any file is opened ----

    // Quick folder enumeration (true, the default) or the old mode.
    static std::atomic<bool> quickFolderEnumeration;
    // Change detection; cleared by the first change warning of the run.
    static std::atomic<bool> detectFileModifications;
    // Sets quickFolderEnumeration to the negation of the user default "OldFolderEnumeration" and
    // logs "Using old folder NID enumeration" when it is set.
    static void setQuickFolderEnumerationFromDefaults();

    // ---- making one ----

    // The file named `rootFolder` over `handle`; with an open core file its lookup tree is loaded
    // first, asking `delegate` (may be null; must outlive the call) whether to stop. Null when the
    // delegate stopped the load.
    static Ptr initWithRootFolder(const QString &rootFolder, const PSTFileHandle::Ptr &handle,
                                  PSTFileDelegate *delegate = nullptr);
    // An empty file object: no name, no handle, no tree.
    static Ptr init();
    ~PSTFile();
    PSTFile(const PSTFile &) = delete;
    PSTFile &operator=(const PSTFile &) = delete;

    // ---- the file ----

    QString rootFolder() const; // display name of the file
    void setRootFolder(const QString &name);
    // An owning reference to the handle, or null once the file is closed.
    PSTFileHandle::Ptr _file() const { return m_file.load(); }
    // Replaces the handle; null closes the file (once no reader holds the old handle any more).
    void set_file(PSTFileHandle::Ptr handle) { m_file.store(std::move(handle)); }
    // The handle's path; null without a handle or when its bookmark no longer resolves.
    QString filePath() const;

    // ---- the folder lookup tree ----

    bool isHierarchyLoaded() const { return m_hierarchyLoaded.load(); }
    // The top node, or null for a file made without a handle.
    const PSTFolderHierarchyNode *fileHierarchy() const { return m_hierarchy.get(); }
    // Number of folder nodes in the tree (the top node included).
    int folderNodeCount() const { return int(m_nodesByNid.size()) + (m_hierarchy ? 1 : 0); }
    // The node of the folder holding the message, or null (the old mode: null until loaded).
    // `through`, when given, is a private handle of the calling thread on this file
    // (PSTPrivateHandle.h): the message's parent is read through it, without the core lock.
    const PSTFolderHierarchyNode *folderTreeNodeForMessageNid(uint32_t messageNid,
                                                              pst_handler *through = nullptr) const;
    // `node` itself when it carries the NID, else the first hit of a depth-first search below it.
    const PSTFolderHierarchyNode *getFolderNodeForNid(uint32_t folderNid,
                                                      const PSTFolderHierarchyNode *fromNode) const;
    // True when the message's folder is exactly that folder. *messageFolder, when given, is set
    // to the message's folder node (null when not found). `through` as above.
    bool isMessageNidContainedInFolderNid(uint32_t messageNid, uint32_t folderNid,
                                          const PSTFolderHierarchyNode **messageFolder = nullptr,
                                          pst_handler *through = nullptr) const;
    // True when the message's folder is that folder or one of the 30 folders above it;
    // *messageFolder as above.
    bool isMessageNidDescendantOfFolderNid(uint32_t messageNid, uint32_t folderNid,
                                           const PSTFolderHierarchyNode **messageFolder = nullptr,
                                           pst_handler *through = nullptr) const;
    // True when `node` or one of its ancestors, at most `safety` nodes in all, carries the NID.
    bool isFolderNidDescendentOfFolderNode(uint32_t folderNid, const PSTFolderHierarchyNode *node,
                                           int safety) const;
    // "" for null and for a node of the IPM subtree; else the parent's path, "/", the node's name.
    QString folderNameForTreeNode(const PSTFolderHierarchyNode *node) const;
    // The path of the message's folder ("/Inbox", "/Inbox/Work"); null when not found.
    QString folderPathForMessageNid(uint32_t messageNid) const;
    // The name of the message's folder; null when not found.
    QString folderNameForMessageNid(uint32_t messageNid) const;
    // Old mode only: the (folder node, message NID) pairs read at open, in file order.
    const std::vector<std::pair<const PSTFolderHierarchyNode *, uint32_t>> &messageNidList() const
    {
        return m_messageNids;
    }

    // ---- folders ----

    // The folder object of the IPM subtree, made once (also when two threads ask at once) and
    // kept; it holds the file weakly. Null while it cannot be read (tried again at the next call);
    // one read while a read was refused or failed is handed out but not kept (PSTReadWatch.h).
    std::shared_ptr<PSTMessageFolder> rootFolderObject();
    // The message remembered for the folder by its file's selection history, 0 when none.
    static uint32_t lastNidForFolder(const PSTMessageFolder &folder);

    // ---- categories ----

    // The Outlook category list, read on first use (once, also from two threads at once) and kept
    // from a sound read only: one cut short by a cancelled request or a failed read is handed out
    // but not kept, so the next use reads the file again (PSTReadWatch.h).
    QList<PSTCategory> categoryList();
    // Reads the list again from the file and keeps it (when the read was sound).
    QList<PSTCategory> loadCategoryList();
    // The colour of the first category named `name` (an index outside 0-24 gives grey); invalid
    // when the list has no such category.
    QColor colorForCategory(const QString &name);
    // The colour of the first name that has a category with an index in 0-24; invalid when none.
    QColor colorForFirstColoredCategoryFromArray(const QStringList &names);
    // `text` in `font` (12-point system font when null) and the label colour; empty for null.
    AttributedString attributedStringWithLabelColor(const QString &text, const QFont *font);
    // The category name after a coloured dot "⬤ " when it has a colour; empty for null.
    AttributedString attributedStringFromString(const QString &name, const QFont *font);
    // The names, each as above, separated by ", ", and before the last by " or " (operator 1),
    // " and " (another non-zero operator) or ", " (0). Empty for no names.
    AttributedString colorizedCategories(const QStringList &names, const QFont *font, int withOperator);

    // ---- change detection ----

    // True when the file on disk is no longer the one opened: its size differs from what it was
    // at open (a file cut short keeps its header), or the header's partial CRC read now (without
    // the core lock) differs from the one read then (every writer of the file changes its
    // header). A new modification time alone is no change: touch and the sync tools set it on a
    // file whose bytes stay the same. A file that can no longer be read counts as modified. False
    // for a closed file.
    bool fileWasModified() const;
    // Before a folder or item of this file is shown: false while detection is off or the file is
    // unchanged. Otherwise turns detection off for the run (one atomic step: only one warning
    // ever), shows "File modification detected" (platform::Alerts, on the GUI thread, waiting),
    // naming the store and the file's name, with its path in the details, and returns true: the
    // caller then does not show the folder or item. Never call it while holding the core lock.
    bool warnIfFileWasModified();

    // ---- address map, search index, status texts ----

    // The map, as an owning reference: it stays usable (and its file on disk) while the caller
    // holds it, also when the indexing thread replaces or drops it meanwhile.
    std::shared_ptr<ExchangeToInternetMap> map() const { return m_map.load(); }
    // Replaces the map and observes the new one's status text (the old one is no longer observed
    // and goes when its last holder lets it go).
    void setMap(std::shared_ptr<ExchangeToInternetMap> map);
    std::shared_ptr<PSTTextIndex> idx() const { return m_idx.load(); }
    void setIdx(std::shared_ptr<PSTTextIndex> index);
    // The map's status text; without a map the localized "disabled" when address maps are
    // disabled in the preferences, else "create pending".
    QString mapStatusText() const;
    QString indexStatusText() const;
    // Called when the map's (index's) status text changed, on the changing thread: tells the
    // observers the text the getter gives now.
    void setMapStatusText(const QString &text);
    void setIndexStatusText(const QString &text);

    // Opening from the registry entry (on the thread that opens the file). The map: loaded from
    // the entry's "MAP File" in the address-map folder; dropped when it cannot be read; marked as
    // needing an update when "MAP Base Date" is missing or differs (to the second) from the PST
    // file's modification date. The index likewise from "IDX File" and "IDX Base Date"; an index
    // file that cannot be opened leaves the file without an index (so that a new one is built),
    // and is deleted when it is no index of this version or damaged.
    void openMapWithPrefs(const QVariantMap &entry);
    void openIndexWithPrefs(const QVariantMap &entry);
    // Building (on the indexing thread; `delegate` may be null and must outlive the call). Create
    // makes a new map (index) for this file and fills it; update brings the existing one up to
    // date. True when the build ran to the end; the base date then becomes the PST file's
    // modification date as it was when the build began. A build after which the file is no longer
    // the one opened (fileWasModified) did not run to the end: false, and an updated map or index
    // keeps its old base date (so the next start updates it again). Damage is part of the file:
    // the build is recorded without what it held. Reads that failed meanwhile (a block the disk
    // refuses) make the build incomplete (isIncomplete of the map or index, status "incomplete,
    // pending"): it is kept and recorded without a base date, so the next opening updates it and
    // reads again only what failed; it is not built again in the same run.
    // The map is saved by the caller. An index
    // whose build fails or is stopped is marked for deletion and dropped, so that a new one is
    // built later; so is a new index whose file cannot be laid out.
    bool createMapWithDelegate(ExchangeToInternetMapDelegate *delegate);
    bool updateMapWithDelegate(ExchangeToInternetMapDelegate *delegate);
    bool createIndexWithDelegate(PSTTextIndexDelegate *delegate);
    bool updateIndexWithDelegate(PSTTextIndexDelegate *delegate);
    // Observers are not owned; remove one before it goes. Calls to an observer never overlap its
    // removal.
    void addObserver(PSTFileObserver *observer);
    void removeObserver(PSTFileObserver *observer);

    // ---- search and selection ----

    std::shared_ptr<SelectionTracking> selectionHistory() const { return m_selectionHistory; }
    // The NIDs the current search found in this file (owned by the search); null until set.
    std::shared_ptr<QSet<uint32_t>> searchResultsSet() const { return m_searchResults.load(); }
    void setSearchResultsSet(std::shared_ptr<QSet<uint32_t>> set) { m_searchResults.store(std::move(set)); }

    // Always 0 (kept for the registry's writers).
    uint32_t status() const { return 0; }

private:
    PSTFile();
    bool loadHierarchy(PSTFileDelegate *delegate);
    void discardIndex(const std::shared_ptr<PSTTextIndex> &index);
    void notifyObservers(bool map, const QString &text);
    // After a build of `product` ("Search index"): true when the file is still the one opened
    // (fileWasModified); else logs why.
    bool builtOnTheOpenedFile(const QString &product) const;

    SharedSlot<PSTFileHandle> m_file;
    SharedSlot<ExchangeToInternetMap> m_map;
    SharedSlot<PSTTextIndex> m_idx;
    SharedSlot<QSet<uint32_t>> m_searchResults;
    std::shared_ptr<SelectionTracking> m_selectionHistory;

    // Written only while the factory builds the file; read-only afterwards.
    std::unique_ptr<PSTFolderHierarchyNode> m_hierarchy;
    QHash<uint32_t, const PSTFolderHierarchyNode *> m_nodesByNid; // first node of each NID below the top
    std::vector<std::pair<const PSTFolderHierarchyNode *, uint32_t>> m_messageNids; // old mode only
    QHash<uint32_t, const PSTFolderHierarchyNode *> m_folderByMessage; // old mode: first pair of each message
    std::atomic<bool> m_hierarchyLoaded{false};
    uint32_t m_crcAtLoad = 0; // the header's partial CRC as read at open

    mutable std::mutex m_mutex; // guards the fields below
    QString m_rootFolder;
    std::optional<QList<PSTCategory>> m_categories;

    std::mutex m_rootFolderMutex; // serialises the first build of the root folder object
    std::shared_ptr<PSTMessageFolder> m_rootFolderObject;

    std::recursive_mutex m_observerMutex; // held while observers are called
    QList<PSTFileObserver *> m_observers;
};
