// ExportFolderPlaces.h: where each folder of a PST file goes below an export's destination,
// keeping the folder hierarchy as folders.
//
// A folder's place is a list of components below the destination: its parent's place (the root
// place for a folder directly below the root folder, or one whose parent is not offered) and its
// own name, its last path component, made unique in its parent's place for this run
// (ExportDestination::reserve, with the extensions the export writes beside it: "mbox" reserves
// both "Inbox" and "Inbox.mbox"). Folders are told apart by NID, so two folders whose names clean
// alike ("A/B" and "A_B") get "A_B" and "A_B-1", and a subfolder goes with its own parent.
//
// Threads: the export's, like the destination.
#pragma once

#include "FolderToExport.h"

#include <QHash>
#include <QList>
#include <QStringList>

class ExportDestination;

class ExportFolderPlaces
{
public:
    // The folders `offered` of one file (their parentNid links), placed below `rootPlace`.
    ExportFolderPlaces(ExportDestination &destination, const QStringList &rootPlace,
                       const QList<FolderToExport> &offered, const QStringList &extensions);

    // The place of `folder` (one of the offered folders, or any folder below the root).
    QStringList placeOf(const FolderToExport &folder);
    // Sets the place of the folder `nid` (the root folder's own place).
    void setPlace(uint32_t nid, const QStringList &place) { m_placed.insert(nid, place); }

    // The last component of a folder path.
    static QString lastComponent(const QString &path);

private:
    QStringList placeOf(const FolderToExport &folder, int depth);

    ExportDestination &m_destination;
    const QStringList m_rootPlace;
    const QStringList m_extensions;
    QHash<uint32_t, FolderToExport> m_offered;
    QHash<uint32_t, QStringList> m_placed;
};
