// FolderNotRead.cpp: see FolderNotRead.h.
#include "FolderNotRead.h"

#include "PSTClass.h"

FolderNotRead FolderNotRead::lookUp(pst_handler *pst, uint32_t nid, uint32_t parentNid)
{
    FolderNotRead out;
    if (!pst)
        return out;
    // The folder's own properties, without its contents table.
    if (const PstFolderPtr own = PSTClass::openFolderQuicklyFromPst(pst, nid, false)) {
        out.kind = own->kind;
        out.countKnown = own->message_count_known != 0;
        out.count = out.countKnown ? own->message_count : 0;
        return out;
    }
    // Its row in the parent's hierarchy table (also where the parent's own properties cannot be
    // read either); the IPM subtree's is in the root folder's.
    const uint32_t parent = nid == pst->ipm_subtree_nid ? PST_ROOT_FOLDER_NID
                            : parentNid != 0            ? parentNid
                                                        : pst->ipm_subtree_nid;
    if (parent == nid)
        return out;
    if (const PstFolderPtr row = PSTClass::openUnreadFolderFromPst(pst, nid, parent)) {
        out.kind = row->kind;
        out.countKnown = row->message_count_known != 0;
        out.count = out.countKnown ? row->message_count : 0;
    }
    return out;
}
