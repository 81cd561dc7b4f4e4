// PSTItem.cpp: the item base, its factories and the active item kind. See PSTItem.h.
#include "PSTItem.h"

#include "ApplicationShell.h"
#include "CoreRecords.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTMessage.h"
#include "PSTMessageFolder.h"

#include "pst_folder.h"

#include <QObject>

// ---- factories ----

PSTItem::Ptr PSTItem::itemWithPSTFolder(const std::shared_ptr<PSTMessageFolder> &folder,
                                        const pst_folder_handler *folderHandler, uint32_t itemNumber)
{
    // The record may have been opened without its rows, so the flag and the array are tested
    // before the index. The row count is exclusive: with 3 rows, 2 is the last number accepted.
    // The reads of `items[itemNumber]` below rely on this test.
    if (!folder || !folderHandler || !folderHandler->items_loaded || !folderHandler->items ||
        itemNumber >= folderHandler->message_count)
        return nullptr;
    const uint32_t kind = folderHandler->items[itemNumber].kind;
    Ptr item;
    if (kind == Mail)
        item = PSTMessage::initWithPSTMessageFolder(folder, folderHandler, itemNumber);
    else if (kind >= Contact && kind <= Journal)
        item = itemForRowOfKind(kind, folder, folderHandler, itemNumber);
    // A kind of 0 or above 7 matched neither branch and leaves `item` null, so it ends here just
    // like a factory that gave nothing.
    if (!item)
        return nullptr;
    // Set after the kind's factory has run, so the folder's and the row's values replace any the
    // factory stored for these four.
    item->setItemPstFile(folder->pstfile());
    item->setItemNid(folderHandler->items[itemNumber].nid);
    item->setItemPnid(folder->nid());
    item->setItemClass(kind);
    return item;
}

PSTItem::Ptr PSTItem::itemWithPSTFile(const std::shared_ptr<PSTFile> &file, uint32_t nid,
                                      uint32_t parentFolderNid)
{
    // The local `handle` shares ownership of the file handle, so it stays alive until the item is
    // built.
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst())
        return nullptr;
    const PstShortMsgPtr summary = PSTClass::openMessageShortFromPst(handle->pst(), nid, 0);
    if (!summary)
        return nullptr;
    // The kind decides which factory is called and, unlike in the folder-row factory, is not
    // stored in the item here.
    const uint32_t kind = summary->kind;
    Ptr item;
    // The message factory only borrows the summary, which `summary` frees on return.
    if (kind == Mail)
        item = PSTMessage::initWithPSTFile(file, summary.get()); // the summary read once serves both
    else if (kind >= Contact && kind <= Journal)
        item = itemForNidOfKind(kind, file, nid);
    if (!item)
        return nullptr;
    item->setItemNid(nid);
    item->setItemPnid(parentFolderNid);
    item->setItemPstFile(file);
    return item;
}

PSTItem::Ptr PSTItem::itemWithPSTFileRow(const std::shared_ptr<PSTFile> &file,
                                         const pst_folder_handler *folderHandler, uint32_t itemNumber)
{
    // `row` points into the folder's record, so the record must stay open during the call below.
    const pst_folder_item *row = folderItemRow(folderHandler, itemNumber);
    return row ? itemWithPSTFileRow(file, *row) : nullptr;
}

PSTItem::Ptr PSTItem::itemWithPSTFileRow(const std::shared_ptr<PSTFile> &file, const pst_folder_item &row)
{
    if (!file)
        return nullptr;
    // The row's kind only picks the route. `itemWithPSTFile` reads the kind again from the
    // message's summary, and that one picks the class.
    if (row.kind != Mail)
        return itemWithPSTFile(file, row.nid, 0);
    Ptr item = PSTMessage::initWithPSTFile(file, row);
    if (!item)
        return nullptr;
    item->setItemNid(row.nid);
    item->setItemPstFile(file);
    return item;
}

// ---- the kind the user looks at ----

int PSTItem::activeItemType()
{
    return activeItemTypeForWindow(HelperClass::keyWindow());
}

int PSTItem::activeItemTypeForWindow(const QObject *keyWindow)
{
    if (!keyWindow)
        return ActiveOther;
    // Tested before the walk over the parents, so the main window is answered by its content
    // controller alone.
    if (HelperClass::isMainWindow(keyWindow)) {
        const FontChangeMainContent *main = HelperClass::mainContentController();
        if (!main)
            return ActiveOther;
        // The order is the priority, since the first test that holds ends the loop. It does not
        // follow the numbers: a task (3) is asked for before a journal entry (2).
        const std::pair<bool (FontChangeMainContent::*)() const, int> order[] = {
            {&FontChangeMainContent::loadedItemIsMessage, ActiveMessage},
            {&FontChangeMainContent::loadedItemIsNote, ActiveNote},
            {&FontChangeMainContent::loadedItemIsTask, ActiveTask},
            {&FontChangeMainContent::loadedItemIsJournal, ActiveJournal},
            {&FontChangeMainContent::loadedItemIsContact, ActiveContact},
            {&FontChangeMainContent::loadedItemIsList, ActiveDistList},
            {&FontChangeMainContent::loadedItemIsAppointment, ActiveAppointment},
        };
        for (const auto &[loaded, type] : order) {
            if ((main->*loaded)())
                return type;
        }
        // The calendar tab: a day (1), week (2) or month (3) view.
        const int calendarView = main->activeCalendarView();
        // Reached only when no loaded item was reported, so an open item wins over the calendar.
        // View 2 gives 6, view 0 gives 7.
        return calendarView >= 1 && calendarView <= 3 ? ActiveAppointment : ActiveOther;
    }
    // Starts at the window itself and goes outwards. The first object that is an item window
    // settles the answer, even when its kind is out of range and becomes 7.
    for (const QObject *o = keyWindow; o; o = o->parent()) {
        if (const auto *window = dynamic_cast<const FontChangeItemWindow *>(o)) {
            const int kind = window->fontChangeItemKind();
            return kind >= ActiveMessage && kind <= ActiveAppointment ? kind : ActiveOther;
        }
    }
    return ActiveOther;
}

// ---- what every item has ----

std::shared_ptr<PSTFile> PSTItem::itemPstFile() const
{
    // The returned copy is made before the guard unlocks, so the caller keeps its own reference
    // even if another thread sets a new file right after.
    std::lock_guard<QMutex> guard(m_mutex);
    return m_itemPstFile;
}

void PSTItem::setItemPstFile(const std::shared_ptr<PSTFile> &file)
{
    std::lock_guard<QMutex> guard(m_mutex);
    m_itemPstFile = file;
}

QString PSTItem::parentFolderName() const
{
    std::lock_guard<QMutex> guard(m_mutex);
    return m_parentFolderName;
}

void PSTItem::setParentFolderName(const QString &name)
{
    std::lock_guard<QMutex> guard(m_mutex);
    m_parentFolderName = name;
}

const ItemKeyTable &PSTItem::keyTable() const
{
    using I = PSTItem;
    // Built once, on first use, and shared by all threads; C++ makes the initialization of a local
    // static thread-safe. Calls through pointers to virtual members still dispatch by the object's
    // class, so an overridden hook answers with the kind's own version.
    static const ItemKeyTable table(
        nullptr,
        {
            {ItemKey::SortBySubjectString, &itemGetter<I, &I::sortBySubjectString>},
            {ItemKey::SortByFromString, &itemGetter<I, &I::sortByFromString>},
            {ItemKey::SortByDateDate, &itemGetter<I, &I::sortByDateDate>},
            {ItemKey::SortByToString, &itemGetter<I, &I::sortByToString>},
            {ItemKey::GroupByImportanceNumber, &itemGetter<I, &I::groupByImportanceNumber>},
            {ItemKey::GroupByImportanceDescription, &itemGetter<I, &I::groupByImportanceDescription>},
            {ItemKey::GroupByCategoriesArray, &itemGetter<I, &I::groupByCategoriesArray>},
            {ItemKey::FilterString, &itemGetter<I, &I::filterString>},
            {ItemKey::ParentFolderName, &itemGetter<I, &I::parentFolderName>},
            {ItemKey::ItemNid, &itemGetter<I, &I::itemNid>},
            {ItemKey::ItemPnid, &itemGetter<I, &I::itemPnid>},
            {ItemKey::ItemClass, &itemGetter<I, &I::itemClass>},
            {ItemKey::Nid, &itemGetter<I, &I::nid>},
            {ItemKey::Pnid, &itemGetter<I, &I::pnid>},
        });
    return table;
}

QVariant PSTItem::valueForKey(const QString &key) const
{
    // Passes the resolved `path.key`, not `path`: the overload taking a key path falls back to
    // this method for names without a getter, and the two would call each other endlessly.
    const ItemKeyPath path = ItemKeyPath::named(key);
    return path.key != ItemKey::None ? value(path.key) : QVariant();
}

// ---- helpers the kinds share ----

QString PSTItem::importanceDescription(int64_t importance)
{
    // Any number but 0 and 2 counts as normal, so 1, 5 and -1 share one group title.
    switch (importance) {
    case 0:
        return platform::localizedString(QStringLiteral("Low"));
    case 2:
        return platform::localizedString(QStringLiteral("High"));
    default:
        return platform::localizedString(QStringLiteral("Normal"));
    }
}

QString PSTItem::coreText(const char *utf8)
{
    // NULL becomes an empty string that is not a null QString, so `isNull()` is false while
    // `isEmpty()` is true.
    return utf8 ? QString::fromUtf8(utf8) : QStringLiteral("");
}

QStringList PSTItem::stringList(const pst_string_list *list)
{
    QStringList out;
    // The list is tested in the loop condition, so a null list or array ends the loop before the
    // first pass.
    for (uint32_t i = 0; list && list->items && i < list->count; ++i) {
        // Skipping closes the gaps: "a", NULL, "b" gives two strings, and positions need not match
        // the core's.
        if (list->items[i])
            out.append(QString::fromUtf8(list->items[i]));
    }
    return out;
}

QStringList PSTItem::categoriesOfMessage(pst_msg_handler *msg)
{
    if (!msg)
        return {};
    // `list` owns the core's strings until the return; `stringList` copies them, so the result
    // outlives it. A null list gives an empty result.
    const PstStringListPtr list = PSTClass::findMultiStringWithNameIdForMsg(msg, QStringLiteral("Keywords"));
    return stringList(list.get());
}

// ---- identity ----

size_t PSTItem::hash() const
{
    // Hashes the address, matching the base's `isEqual`. A kind that widens `isEqual` must
    // override this too, or equal items land in different buckets of a hashed container.
    return std::hash<const void *>()(this);
}

QString PSTItem::description() const
{
    // Both NIDs are printed in hexadecimal, so 8354 appears as 0x20a2; the kind is decimal.
    return QStringLiteral("PSTItem nid 0x%1 (folder 0x%2), kind %3")
        .arg(m_itemNid, 0, 16)
        .arg(m_itemPnid, 0, 16)
        .arg(m_itemClass);
}
