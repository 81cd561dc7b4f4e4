// PSTMessageFolder.h: one folder of an open PST file as the item lists, the viewers and the export
// see it: its name, NID, counts, container class, parent and file, the item type the main window
// shows for it, and its outline icon.
//
// Ownership: made in std::shared_ptr. A folder shares ownership of its file and of its parent
// folder, except the root folder object a PSTFile caches for itself (PSTFile::rootFolderObject),
// which holds its file weakly so that the two do not keep each other alive.
//
// Threads: made on loading threads and read anywhere. Immutable after creation except for the
// type override (atomic). The icons are process-wide images loaded once under a lock; QImage, so
// any thread may ask.
#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class PSTFile;
struct pst_folder_handler;

class PSTMessageFolder
{
public:
    using Ptr = std::shared_ptr<PSTMessageFolder>;

    // Item types of a folder.
    enum Type : int64_t { Mail = 1, Contacts = 2, Notes = 4, Journal = 5, Calendar = 6, Tasks = 7 };

    // The folder of record `folder` (NID `nid`) of `file` below `parent` (null directly under the
    // IPM subtree). Null when the record or the file is missing. The name is the record's, or the
    // localized "No Name"; the class is the record's, or "VELTRANE.IPF.Sent" for a folder that has
    // a class and whose parent is a sent folder (so every folder below the Sent folder is one).
    static Ptr initWithFolderHandle(const pst_folder_handler *folder, const Ptr &parent, uint32_t nid,
                                    const std::shared_ptr<PSTFile> &file);
    // A folder whose own record could not be read, from what could (`row`: its row in its
    // parent's hierarchy table with its subfolder NIDs, PSTClass::openUnreadFolderFromPst): as
    // initWithFolderHandle, and recordRead() is false.
    static Ptr initNotReadWithRow(const pst_folder_handler *row, const Ptr &parent, uint32_t nid,
                                  const std::shared_ptr<PSTFile> &file);
    // The same for a file's root folder object: no parent, and the file held weakly.
    static Ptr initRootWithFolderHandle(const pst_folder_handler *folder, uint32_t nid,
                                        const std::weak_ptr<PSTFile> &file);
    // The same from plain values (`folderClass` NUL-terminated UTF-8 or null).
    static Ptr initWithPSTFile(const std::shared_ptr<PSTFile> &file, const QString &folderName, uint32_t nid,
                               uint32_t subfolderCount, uint32_t messagesCount, const Ptr &parent,
                               const char *folderClass);

    QString folderName() const { return m_folderName; }
    uint32_t nid() const { return m_nid; }
    uint32_t subfolders_count() const { return m_subfoldersCount; }
    uint32_t msgs_count() const { return m_msgsCount; }
    // The file; null once a root folder object's file has gone.
    std::shared_ptr<PSTFile> pstfile() const;
    Ptr parentFolder() const { return m_parentFolder; }
    // The container class ("IPF.Note", "VELTRANE.IPF.Sent", ...); "" when the record has none.
    QString folderClass() const { return m_folderClass; }
    // False for a folder whose own record could not be read (its name, class and counts come from
    // its parent's row): its items cannot be listed.
    bool recordRead() const { return m_recordRead; }
    // True when the folder has subfolders that could not be read (its hierarchy table is damaged
    // or gone): they are not among its children.
    bool subfoldersUnreachable() const { return m_subfoldersUnreachable; }

    // The item type by exact class: "IPF.Contact" 2, "IPF.StickyNote" 4, "IPF.Journal" 5,
    // "IPF.Appointment" 6, "IPF.Task" 7, anything else 1 (mail).
    int64_t type() const;
    // The override when set (not 0), else type().
    int64_t typeToShow() const;
    void setTypeToShow(int64_t type) { m_overriddenType.store(type); }
    void resetTypeToShow() { m_overriddenType.store(0); }
    // True for a folder of class "VELTRANE.IPF.Sent".
    bool sentFolder() const;

    // The outline icon by class (see the .cpp); the plain folder image when there is no other.
    QImage folderIcon() const;
    // The same choice without the plain-folder fallback: null where folderIcon would give it.
    QImage selectedFolderIcon() const;
    QImage selectedIcon() const { return QImage(); } // nothing sets it
    // Loads the nine folder images (once; later calls do nothing).
    static void createImages();

private:
    PSTMessageFolder() = default;
    static Ptr make(const pst_folder_handler *folder, const Ptr &parent, uint32_t nid);
    QImage chooseIcon(bool withFallback) const;

    QString m_folderName;
    uint32_t m_nid = 0;
    uint32_t m_subfoldersCount = 0;
    uint32_t m_msgsCount = 0;
    std::shared_ptr<PSTFile> m_file;   // null for a root folder object
    std::weak_ptr<PSTFile> m_weakFile; // a root folder object's file
    Ptr m_parentFolder;
    QString m_folderClass;
    bool m_recordRead = true;
    bool m_subfoldersUnreachable = false;
    std::atomic<int64_t> m_overriddenType{0};
};
