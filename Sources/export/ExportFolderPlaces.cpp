// ExportFolderPlaces.cpp: see ExportFolderPlaces.h.
#include "ExportFolderPlaces.h"

#include "ExportDestination.h"
#include "PSTClass.h"

// Offered folders are indexed by NID, and a place is worked out on first request by climbing the
// parent links, then kept in m_placed, which setPlace() can also fill beforehand.
ExportFolderPlaces::ExportFolderPlaces(ExportDestination &destination, const QStringList &rootPlace,
                                       const QList<FolderToExport> &offered, const QStringList &extensions)
    : m_destination(destination), m_rootPlace(rootPlace), m_extensions(extensions)
{
    for (const FolderToExport &f : offered)
        m_offered.insert(f.nid, f);
}

QString ExportFolderPlaces::lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QStringList ExportFolderPlaces::placeOf(const FolderToExport &folder)
{
    return placeOf(folder, 0);
}

QStringList ExportFolderPlaces::placeOf(const FolderToExport &folder, int depth)
{
    // This lookup must come first: reserve() never repeats a name, so reserving again would move
    // the same folder to "Inbox-1".
    if (const auto at = m_placed.constFind(folder.nid); at != m_placed.constEnd())
        return *at;
    QStringList parent = m_rootPlace;
    const auto up = folder.parentNid ? m_offered.constFind(folder.parentNid) : m_offered.constEnd();
    // The self-parent and depth checks end the recursion on looping parent links; the folder then
    // goes below the root place.
    if (up != m_offered.constEnd() && up->nid != folder.nid && depth < PSTClass::kMaxFolderDepth)
        parent = placeOf(*up, depth + 1);
    QStringList place = parent;
    place.append(m_destination.reserve(parent, lastComponent(folder.name), m_extensions));
    m_placed.insert(folder.nid, place);
    return place;
}
