// PSTItem+Kinds.cpp: the factories of the item kinds other than mail, one pair per kind, which
// PSTItem's two factories call by the row's or the summary's kind:
//
//   kind  class           from a folder row                                  from a file and NID
//   1     PSTContact      contactFromFolderHandler(folderHandler, pst, row)      initWithHandle(pst, nid)
//   2     PSTDistList     distListFromFolderHandler(folderHandler, pst, row)     initWithHandle(pst, nid)
//   4     PSTAppointment  calendarFromFolderHandler(folderHandler, file, row)    initWithHandle(file, nid)
//   5     PSTTask         taskFromFolderHandler(folderHandler, pst, row)         initWithHandle(pst, nid)
//   6     PSTNote         noteFromFolderHandler(folderHandler, pst, row)         initWithHandle(pst, nid)
//   7     PSTJournal      journalFromFolderHandler(folderHandler, pst, row)      initWithHandle(pst, nid)
//
// (pst: the file's open core file, held by the item for as long as it keeps its records; file: the
// PSTFile itself.) Each kind's class, once part of the model, replaces its placeholder below with
// a call of its own factory. Until then a row or NID of that kind becomes a plain PSTItem with its
// kind in itemClass() (also when made from a NID), so the lists can show and count it; its kind
// tests all answer null.
#include "PSTItem.h"

#include "PSTAppointment.h"
#include "PSTContact.h"
#include "PSTDistList.h"
#include "PSTFile.h"
#include "PSTJournal.h"
#include "PSTMessageFolder.h"
#include "PSTNote.h"
#include "PSTTask.h"

#include "pst_folder.h"

namespace
{

class PlaceholderItem : public PSTItem
{
public:
    explicit PlaceholderItem(uint32_t kind) { setItemClass(kind); }
};

// The stand-in of a kind whose class is not part of the model yet.
PSTItem::Ptr placeholder(uint32_t kind)
{
    return kind >= PSTItem::Contact && kind <= PSTItem::Journal && kind != PSTItem::Mail
               ? std::make_shared<PlaceholderItem>(kind)
               : nullptr;
}

} // namespace

PSTItem::Ptr PSTItem::itemForRowOfKind(uint32_t kind, const std::shared_ptr<PSTMessageFolder> &folder,
                                       const pst_folder_handler *folderHandler, uint32_t itemNumber)
{
    const PSTFile::Ptr file = folder ? folder->pstfile() : nullptr;
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    const std::shared_ptr<pst_handler> pst = handle ? handle->pstRef() : nullptr;
    switch (kind) {
    case Appointment:
        return PSTAppointment::calendarFromFolderHandler(folderHandler, file, itemNumber);
    case Contact:
        return PSTContact::contactFromFolderHandler(folderHandler, pst, itemNumber);
    case DistList:
        return PSTDistList::distListFromFolderHandler(folderHandler, pst, itemNumber);
    case Task:
        return PSTTask::taskFromFolderHandler(folderHandler, pst, itemNumber);
    case Note:
        return PSTNote::noteFromFolderHandler(folderHandler, pst, itemNumber);
    case Journal:
        return PSTJournal::journalFromFolderHandler(folderHandler, pst, itemNumber);
    default:
        return placeholder(kind);
    }
}

PSTItem::Ptr PSTItem::itemForNidOfKind(uint32_t kind, const std::shared_ptr<PSTFile> &file, uint32_t nid)
{
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    const std::shared_ptr<pst_handler> pst = handle ? handle->pstRef() : nullptr;
    switch (kind) {
    case Appointment:
        return PSTAppointment::initWithHandle(file, nid);
    case Contact:
        return PSTContact::initWithHandle(pst, nid);
    case DistList:
        return PSTDistList::initWithHandle(pst, nid);
    case Task:
        return PSTTask::initWithHandle(pst, nid);
    case Note:
        return PSTNote::initWithHandle(pst, nid);
    case Journal:
        return PSTJournal::initWithHandle(pst, nid);
    default:
        return placeholder(kind);
    }
}
