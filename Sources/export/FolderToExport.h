// FolderToExport.h: one folder of the export selection: its path below the file's root folder,
// whether the user included it, its NID and its parent's.
//
// The path is the folder-path list's (TreeNode::qualifySubfoldersFrom): folder titles made one
// safe path component each and joined by "/". Two folders may have the same path ("A/B" and
// "A_B" are both "A_B"), so the exports tell folders apart by NID and place them by parentNid.
//
// A plain value: the wizard edits `include` on the GUI thread and hands a copy to the export.
#pragma once

#include <QString>

#include <cstdint>

struct FolderToExport {
    QString name;           // path below the root folder, "/"-separated safe components
    bool include = true;    // exported when set (message export)
    uint32_t nid = 0;       // the folder's NID
    uint32_t parentNid = 0; // the NID of the offered folder above it; 0 directly below the root folder
    bool subfoldersUnreachable = false; // it has subfolders that could not be read (not listed)
};
