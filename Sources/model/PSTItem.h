// PSTItem.h: the base of every item the lists and viewers show: messages (PSTMessage, and
// PSTMessageFull for an opened one), contacts, distribution lists, appointments, tasks, notes and
// journal entries.
//
// An item carries its file, its NID, its folder's NID, its kind (the core's item kind of its row)
// and, in the search results, the name of its folder. The grouped and sorted lists read an item
// through hooks named by key ("sortBySubjectString", "groupByImportanceNumber", ...), resolved
// once to an ItemKey and read through the kind's table of getters (value(), ItemKey.h); each kind
// answers its own and the base answers none. Kind tests (messageItem, contactItem, ...) tell the
// classes apart.
//
// Making items: two factories build the item of the right kind,
//
//   // a row of a folder record opened with its item rows (the item list):
//   PSTItem::Ptr item = PSTItem::itemWithPSTFolder(folder, folderRecord, row);
//   // a message NID of a file (a search hit):
//   PSTItem::Ptr item = PSTItem::itemWithPSTFile(file, nid, parentNid);
//
// By kind: 3 (mail) a PSTMessage; 1 contact, 2 distribution list, 4 appointment, 5 task, 6 note,
// 7 journal entry through the factory of the kind's class (PSTItem+Kinds.cpp). A kind whose
// class is not part of the model yet gives a plain PSTItem with its file, NIDs and kind set, so
// lists can show and count its row; the kind's class replaces it in PSTItem+Kinds.cpp. Kind 0 and
// kinds above 7 give no item.
//
// Items are values shared through std::shared_ptr: made on the loading queues and then only read
// (from any thread), except the folder name the search results set and a message's categories,
// read on first use; both are guarded.
//
// Equality: isEqual and hash agree (two messages are equal when NID and file object are; every
// other item only equals itself). Use PtrHash and PtrEqual to keep items in hashed containers.
#pragma once

#include "ItemKey.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <mutex>

class PSTAppointment;
class PSTContact;
class PSTDistList;
class PSTFile;
class PSTJournal;
class PSTMessage;
class PSTMessageFolder;
class PSTNote;
class PSTTask;
class QObject;
struct pst_folder_handler;
struct pst_folder_item;
struct pst_msg_handler;
struct pst_string_list;

class PSTItem : public std::enable_shared_from_this<PSTItem>
{
public:
    using Ptr = std::shared_ptr<PSTItem>;

    // The core's item kinds (of a folder row or a message record).
    enum Kind : uint32_t {
        Contact = 1,
        DistList = 2,
        Mail = 3,
        Appointment = 4,
        Task = 5,
        Note = 6,
        Journal = 7
    };
    // What activeItemType answers.
    enum ActiveType : int {
        ActiveMessage = 0,
        ActiveNote = 1,
        ActiveJournal = 2,
        ActiveTask = 3,
        ActiveContact = 4,
        ActiveDistList = 5,
        ActiveAppointment = 6,
        ActiveOther = 7,
    };

    virtual ~PSTItem() = default;
    PSTItem(const PSTItem &) = delete;
    PSTItem &operator=(const PSTItem &) = delete;

    // ---- factories ----

    // The item of row `itemNumber` of `folderHandler` (the folder's record opened with its item
    // rows; `folder` its folder object). Null when folder or record is missing, the rows were not
    // loaded, the row number is not below the row count, the row's kind is 0 or above 7, or the
    // kind's factory gives nothing. The item's file is the folder's, its NID the row's, its
    // parent NID the folder's and its kind the row's.
    static Ptr itemWithPSTFolder(const std::shared_ptr<PSTMessageFolder> &folder,
                                 const pst_folder_handler *folderHandler, uint32_t itemNumber);
    // The item of message `nid` of `file` (a search hit). Reads the message's summary through
    // PSTClass to learn its kind. Null when the file has no open core file, the summary cannot be
    // read, its kind is none of the seven, or the kind's factory gives nothing. The item's NID,
    // parent NID (`parentFolderNid`, 0 when unknown) and file are set; its kind stays 0.
    static Ptr itemWithPSTFile(const std::shared_ptr<PSTFile> &file, uint32_t nid, uint32_t parentFolderNid);
    // The same for the message of row `itemNumber` of its folder's record (opened with its item
    // rows), read with many other hits of that folder: a mail is made from the row without reading
    // the message (its texts and date the row's, no addresses, no folder); another kind is read by
    // NID as above. Parent NID 0 and kind 0 as above; null as above or for a row beyond the count.
    static Ptr itemWithPSTFileRow(const std::shared_ptr<PSTFile> &file,
                                  const pst_folder_handler *folderHandler, uint32_t itemNumber);
    // The same from a row read on its own (pst_folder_rows_read); null as above.
    static Ptr itemWithPSTFileRow(const std::shared_ptr<PSTFile> &file, const pst_folder_item &row);

    // ---- the kind the user looks at ----

    // The kind of item the key window shows (GUI thread): activeItemTypeForWindow of
    // HelperClass::keyWindow(), the application's active window (none in a program without
    // widgets: 7).
    static int activeItemType();
    // The computing half. For the main window (HelperClass::isMainWindow), the main content
    // controller (HelperClass::mainContentController, a FontChangeMainContent) is asked in this
    // order: a message 0, a note 1, a task 3, a journal entry 2, a contact 4, a distribution list
    // 5, an appointment 6; a calendar view shown (activeCalendarView 1 to 3) also answers 6;
    // anything else 7. For an item window, the kind
    // its controller reports (the first FontChangeItemWindow among the window and its parents),
    // 0 to 6. No window, another window, or a kind outside 0 to 6: 7.
    static int activeItemTypeForWindow(const QObject *keyWindow);

    // ---- kind tests: the item itself (not owned) when it is of that class, else null ----

    virtual PSTMessage *messageItem() { return nullptr; }
    virtual PSTContact *contactItem() { return nullptr; }
    virtual PSTDistList *distlistItem() { return nullptr; }
    virtual PSTNote *noteItem() { return nullptr; }
    virtual PSTAppointment *appointmentItem() { return nullptr; }
    virtual PSTJournal *journalItem() { return nullptr; }
    virtual PSTTask *taskItem() { return nullptr; }

    // ---- what every item has ----

    std::shared_ptr<PSTFile> itemPstFile() const;
    void setItemPstFile(const std::shared_ptr<PSTFile> &file);
    uint32_t itemNid() const { return m_itemNid; }
    void setItemNid(uint32_t nid) { m_itemNid = nid; }
    uint32_t itemPnid() const { return m_itemPnid; }
    void setItemPnid(uint32_t pnid) { m_itemPnid = pnid; }
    // The row's kind (the folder-row factory sets it); 0 otherwise.
    uint32_t itemClass() const { return m_itemClass; }
    void setItemClass(uint32_t kind) { m_itemClass = kind; }
    // The name of the item's folder, set by the search results for grouping by folder; null
    // until set. Any thread.
    QString parentFolderName() const;
    void setParentFolderName(const QString &name);

    // The NID, the parent folder's NID and the file as the item's class knows them (0, 0, null
    // in the base).
    virtual uint32_t nid() const { return 0; }
    virtual uint32_t pnid() const { return 0; }
    virtual std::shared_ptr<PSTFile> pst() const { return nullptr; }

    // ---- hooks of the grouped, sorted and filtered lists (the base answers none) ----

    virtual QString sortBySubjectString() const { return QString(); }
    virtual QString sortByFromString() const { return QString(); }
    virtual QDateTime sortByDateDate() const { return QDateTime(); }
    virtual QString sortByToString() const { return QString(); }
    virtual int64_t groupByImportanceNumber() const { return 1; }
    virtual QString groupByImportanceDescription() const { return QString(); }
    virtual QStringList groupByCategoriesArray() const { return QStringList(); }
    virtual QString filterString() const { return QString(); }

    // ---- values by key (ItemKey.h) ----

    // The value of a hook or property by its resolved key path: the kind's table of getters
    // answers the keys it has; a key it has no getter for (or a name that is not listed) goes to
    // valueForKey by name. An invalid QVariant for a key the item does not have (or a hook that
    // answers none).
    QVariant value(const ItemKeyPath &key) const
    {
        if (const ItemKeyTable::Getter getter = keyTable().find(key.key))
            return getter(*this);
        return key.name.isEmpty() ? QVariant() : valueForKey(key.name);
    }
    // The same for a listed key, from the table only.
    QVariant value(ItemKey key) const
    {
        const ItemKeyTable::Getter getter = keyTable().find(key);
        return getter ? getter(*this) : QVariant();
    }
    // The text a listed key answers, where the kind keeps it as it is (ItemKeyTable's text
    // getters): no copy is made. Null where it has none kept; value() then answers.
    const QString *keptText(ItemKey key) const
    {
        const ItemKeyTable::TextGetter getter = keyTable().findText(key);
        return getter ? getter(*this) : nullptr;
    }
    // The kind's getters. The base answers the hooks above, "parentFolderName", "itemNid",
    // "itemPnid", "itemClass", "nid" and "pnid"; each kind extends its base's table.
    virtual const ItemKeyTable &keyTable() const;
    // The value by key name (a key path resolved at each call). The base answers the listed keys
    // through keyTable(); a kind may answer names of its own that are not listed.
    virtual QVariant valueForKey(const QString &key) const;

    // ---- identity ----

    // True for the same object; kinds may widen it (PSTMessage: the same NID and file).
    virtual bool isEqual(const PSTItem &other) const { return this == &other; }
    // Agrees with isEqual: equal items hash alike.
    virtual size_t hash() const;
    // A multi-line text of the fields, for debugging.
    virtual QString description() const;

    struct PtrHash {
        size_t operator()(const Ptr &item) const { return item ? item->hash() : 0; }
    };
    struct PtrEqual {
        bool operator()(const Ptr &a, const Ptr &b) const { return a == b || (a && b && a->isEqual(*b)); }
    };

    // ---- helpers the kinds share ----

    // "Low" for 0, "High" for 2, "Normal" otherwise (localized): the importance group titles.
    static QString importanceDescription(int64_t importance);
    // A core text as a string; "" for NULL.
    static QString coreText(const char *utf8);
    // The strings of a core list in order, NULL entries skipped; empty for NULL.
    static QStringList stringList(const pst_string_list *list);
    // The categories of a message (its "Keywords" strings); empty when it has none or msg is null.
    static QStringList categoriesOfMessage(pst_msg_handler *msg);

protected:
    PSTItem() = default;

private:
    // The factories of the kinds other than mail (PSTItem+Kinds.cpp), each given what its class's
    // factory takes. Null when the kind's class gives nothing.
    static Ptr itemForRowOfKind(uint32_t kind, const std::shared_ptr<PSTMessageFolder> &folder,
                                const pst_folder_handler *folderHandler, uint32_t itemNumber);
    static Ptr itemForNidOfKind(uint32_t kind, const std::shared_ptr<PSTFile> &file, uint32_t nid);

    uint32_t m_itemNid = 0;
    uint32_t m_itemPnid = 0;  // 0 when unknown
    uint32_t m_itemClass = 0; // the row's kind; 0 when not made from a row
    mutable QMutex m_mutex;   // guards the two below
    std::shared_ptr<PSTFile> m_itemPstFile;
    QString m_parentFolderName; // null until set
};
