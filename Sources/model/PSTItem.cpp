// PSTItem.cpp: the item base, its factories and the active item kind. See PSTItem.h.
#include "PSTItem.h"

#include "FontChangeSegment.h"
#include "HelperClass.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTMessage.h"
#include "PSTMessageFolder.h"

#include "pst_folder.h"

#include <QApplication>
#include <QWidget>

#include <functional>

// ---- factories ----

PSTItem::Ptr PSTItem::itemWithPSTFolder(const std::shared_ptr<PSTMessageFolder> &folder,
                                        const pst_folder_handler *folderHandler, uint32_t itemNumber)
{
    if (!folder || !folderHandler || !folderHandler->items_loaded || !folderHandler->items ||
        itemNumber >= folderHandler->message_count)
        return nullptr;
    const uint32_t kind = folderHandler->items[itemNumber].kind;
    Ptr item;
    if (kind == Mail)
        item = PSTMessage::initWithPSTMessageFolder(folder, folderHandler, itemNumber);
    else if (kind >= Contact && kind <= Journal)
        item = itemForRowOfKind(kind, folder, folderHandler, itemNumber);
    if (!item)
        return nullptr;
    item->setItemPstFile(folder->pstfile());
    item->setItemNid(folderHandler->items[itemNumber].nid);
    item->setItemPnid(folder->nid());
    item->setItemClass(kind);
    return item;
}

PSTItem::Ptr PSTItem::itemWithPSTFile(const std::shared_ptr<PSTFile> &file, uint32_t nid,
                                      uint32_t parentFolderNid)
{
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst())
        return nullptr;
    const PstShortMsgPtr summary = PSTClass::openMessageShortFromPst(handle->pst(), nid, 0);
    if (!summary)
        return nullptr;
    const uint32_t kind = summary->kind;
    Ptr item;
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

// ---- the kind the user looks at ----

int PSTItem::activeItemType()
{
    return activeItemTypeForWindow(QApplication::activeWindow());
}

int PSTItem::activeItemTypeForWindow(const QWidget *keyWindow)
{
    if (!keyWindow)
        return ActiveOther;
    if (keyWindow->inherits("PSTStrellMainWindow")) {
        const auto *main = dynamic_cast<const FontChangeMainContent *>(HelperClass::mainContentController());
        if (!main)
            return ActiveOther;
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
        return calendarView >= 1 && calendarView <= 3 ? ActiveAppointment : ActiveOther;
    }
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
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_itemPstFile;
}

void PSTItem::setItemPstFile(const std::shared_ptr<PSTFile> &file)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_itemPstFile = file;
}

QString PSTItem::parentFolderName() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_parentFolderName;
}

void PSTItem::setParentFolderName(const QString &name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_parentFolderName = name;
}

QVariant PSTItem::valueForKey(const QString &key) const
{
    // A null string or date answers none.
    const auto text = [](const QString &s) { return s.isNull() ? QVariant() : QVariant(s); };
    static const QHash<QString, std::function<QVariant(const PSTItem &)>> keys = {
        {QStringLiteral("sortBySubjectString"),
         [text](const PSTItem &i) { return text(i.sortBySubjectString()); }},
        {QStringLiteral("sortByFromString"), [text](const PSTItem &i) { return text(i.sortByFromString()); }},
        {QStringLiteral("sortByDateDate"),
         [](const PSTItem &i) {
             const QDateTime d = i.sortByDateDate();
             return d.isValid() ? QVariant(d) : QVariant();
         }},
        {QStringLiteral("sortByToString"), [text](const PSTItem &i) { return text(i.sortByToString()); }},
        {QStringLiteral("groupByImportanceNumber"),
         [](const PSTItem &i) { return QVariant(qint64(i.groupByImportanceNumber())); }},
        {QStringLiteral("groupByImportanceDescription"),
         [text](const PSTItem &i) { return text(i.groupByImportanceDescription()); }},
        {QStringLiteral("groupByCategoriesArray"),
         [](const PSTItem &i) { return QVariant(i.groupByCategoriesArray()); }},
        {QStringLiteral("filterString"), [text](const PSTItem &i) { return text(i.filterString()); }},
        {QStringLiteral("parentFolderName"), [text](const PSTItem &i) { return text(i.parentFolderName()); }},
        {QStringLiteral("itemNid"), [](const PSTItem &i) { return QVariant(qint64(i.itemNid())); }},
        {QStringLiteral("itemPnid"), [](const PSTItem &i) { return QVariant(qint64(i.itemPnid())); }},
        {QStringLiteral("itemClass"), [](const PSTItem &i) { return QVariant(qint64(i.itemClass())); }},
        {QStringLiteral("nid"), [](const PSTItem &i) { return QVariant(qint64(i.nid())); }},
        {QStringLiteral("pnid"), [](const PSTItem &i) { return QVariant(qint64(i.pnid())); }},
    };
    const auto it = keys.constFind(key);
    return it != keys.constEnd() ? (*it)(*this) : QVariant();
}

// ---- identity ----

size_t PSTItem::hash() const
{
    return std::hash<const void *>()(this);
}

QString PSTItem::description() const
{
    return QStringLiteral("PSTItem nid 0x%1 (folder 0x%2), kind %3")
        .arg(m_itemNid, 0, 16)
        .arg(m_itemPnid, 0, 16)
        .arg(m_itemClass);
}
