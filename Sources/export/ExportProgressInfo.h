// ExportProgressInfo.h: where an export is, as it reports it to the wizard: the zero-based
// position and the count of the current PST file, folder and item, and the label text of each of
// the three progress rows.
//
// A count of 0 means the level is not shown; an absent text leaves that row's label as it is and
// lets its bar start again from 0 (ExportProgressDisplay). A plain value, copied across threads.
#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

struct ExportProgressInfo {
    double fileIndex = 0, folderIndex = 0, itemIndex = 0;
    double fileCount = 0, folderCount = 0, itemCount = 0;
    std::optional<QString> fileText, folderText, itemText; // the PST path, folder name, item subject
};

Q_DECLARE_METATYPE(ExportProgressInfo)
