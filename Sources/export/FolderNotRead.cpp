// FolderNotRead.cpp: see FolderNotRead.h.
#include "FolderNotRead.h"

#include "PSTClass.h"

FolderNotRead FolderNotRead::lookUp(pst_handler *pst, uint32_t nid, uint32_t parentNid)
{
    FolderNotRead out;
    if (!pst)
        return out;
    // The folder's own properties without its contents table, else its row in the parent's
    // hierarchy table (also where the parent's own properties cannot be read either).
    if (const PstFolderPtr f =
            PSTClass::openFolderNotReadFromPst(pst, nid, parentNid != 0 ? parentNid : pst->ipm_subtree_nid)) {
        out.kind = f->kind;
        out.countKnown = f->message_count_known != 0;
        out.count = out.countKnown ? f->message_count : 0;
    }
    return out;
}
