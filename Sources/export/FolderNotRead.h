// FolderNotRead.h: what an export can still tell of a folder whose record it could not read, so
// that its summary counts the items the folder held: their number and the folder's kind, from the
// folder's own properties (when only one of its tables failed), else from the folder's row in its
// parent's hierarchy table (which can be read where the parent's own properties cannot). Either may
// be unknown (both unreadable, or no count stored).
#pragma once

#include "pst_ndb.h"

#include <cstdint>

struct FolderNotRead {
    bool countKnown = false;
    uint32_t count = 0; // the folder's items (PidTagContentCount) when countKnown
    uint16_t kind = 0;  // PST_FOLDER_KIND_*; 0 when not known

    // Folder `nid` of `pst`, listed in the hierarchy table of folder `parentNid` (0: the IPM
    // subtree; the IPM subtree itself is listed in the root folder's). Reads through PSTClass.
    static FolderNotRead lookUp(pst_handler *pst, uint32_t nid, uint32_t parentNid);
};
