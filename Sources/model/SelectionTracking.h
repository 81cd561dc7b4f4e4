// SelectionTracking.h: the message last selected in each folder of one open file, so that the
// item list can reselect it when the folder is shown again, and the very last selection of the
// run, saved in the user defaults so that the next launch can reselect it.
//
// One SelectionTracking belongs to each PSTFile and lives as long as it; the per-folder history
// is not stored. "PSTK Last Message Selection" holds {"Last Pst": the file's path,
// "Last Folder Nid", "Last Message Nid"}.
//
// Threads: used from the GUI thread; a mutex makes every member safe from any thread.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class PSTFile;

struct SelectionTrackingElement {
    uint32_t fnid = 0; // folder NID
    uint32_t mnid = 0; // message NID last selected in it
};

class SelectionTracking
{
public:
    SelectionTracking() = default;
    // A history seeded with the saved last selection when it was made in the file at `filePath`
    // (the saved selection is read once per process).
    static std::shared_ptr<SelectionTracking> initForFile(const QString &filePath);

    // The element of that folder, or nullopt.
    std::optional<SelectionTrackingElement> selectionTrackingElementForFolderNid(uint32_t fnid) const;
    // The message remembered for that folder, 0 when none.
    uint32_t messageNidForFolderNid(uint32_t fnid) const;
    // Remembers `mnid` for the folder (one element per folder). When `file` is given and its path
    // is known, also stores the selection under "PSTK Last Message Selection" (not synchronized).
    void recordSelectionForFolderNid(uint32_t fnid, uint32_t mnid, const PSTFile *file);
    void removeSelectionForFolder(uint32_t fnid);
    QList<SelectionTrackingElement> elements() const;

private:
    mutable std::mutex m_mutex;
    QList<SelectionTrackingElement> m_history; // at most one element per folder NID
};
