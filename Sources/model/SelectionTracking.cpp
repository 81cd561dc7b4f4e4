// SelectionTracking.cpp: the per-folder message selection of one open file. See SelectionTracking.h.
#include "SelectionTracking.h"

#include "PSTFile.h"
#include "PSTFileItems.h"
#include "UserDefaults.h"

#include <QVariantMap>

namespace
{

// The saved last selection, read once per process.
struct SavedSelection {
    QString path;
    uint32_t fnid = 0;
    uint32_t mnid = 0;
};

const SavedSelection &loadSavedElement()
{
    // A function-local static: the lambda runs on the first call, under C++'s thread-safe
    // initialization. A selection recorded later in this run is therefore not seen here.
    static const SavedSelection saved = [] {
        const QVariantMap map =
            platform::UserDefaults::standard().dictionaryForKey(PSTFileItems::kLastSelectionKey);
        SavedSelection s;
        s.path = map.value(QStringLiteral("Last Pst")).toString();
        s.fnid = map.value(QStringLiteral("Last Folder Nid")).toUInt();
        s.mnid = map.value(QStringLiteral("Last Message Nid")).toUInt();
        return s;
    }();
    return saved;
}

} // namespace

std::shared_ptr<SelectionTracking> SelectionTracking::initForFile(const QString &filePath)
{
    auto tracking = std::make_shared<SelectionTracking>();
    const SavedSelection &saved = loadSavedElement();
    // With nothing saved, saved.path is empty; without the first test a file with no path would
    // match it and be seeded with {0, 0}.
    if (!filePath.isEmpty() && saved.path == filePath)
        tracking->m_history.append({saved.fnid, saved.mnid});
    return tracking;
}

std::optional<SelectionTrackingElement>
SelectionTracking::selectionTrackingElementForFolderNid(uint32_t fnid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller holds no reference into the list once the lock is released.
    for (const SelectionTrackingElement &e : m_history) {
        if (e.fnid == fnid)
            return e;
    }
    return std::nullopt;
}

uint32_t SelectionTracking::messageNidForFolderNid(uint32_t fnid) const
{
    const auto element = selectionTrackingElementForFolderNid(fnid);
    return element ? element->mnid : 0;
}

void SelectionTracking::recordSelectionForFolderNid(uint32_t fnid, uint32_t mnid, const PSTFile *file)
{
    {
        // The inner block releases the mutex before the file and the user defaults are called.
        std::lock_guard<std::mutex> lock(m_mutex);
        bool found = false;
        for (SelectionTrackingElement &e : m_history) {
            if (e.fnid == fnid) {
                e.mnid = mnid;
                found = true;
                break;
            }
        }
        // Appending just when the search found nothing keeps one element per folder: recording {5,
        // 10} and then {5, 12} leaves {5, 12} alone.
        if (!found)
            m_history.append({fnid, mnid});
    }
    if (!file)
        return;
    const QString path = file->filePath();
    if (path.isEmpty())
        return;
    QVariantMap last;
    last.insert(QStringLiteral("Last Pst"), path);
    // qint64 holds the whole uint32_t range, so a NID above INT_MAX keeps its value until toUInt()
    // reads it back.
    last.insert(QStringLiteral("Last Folder Nid"), qint64(fnid));
    last.insert(QStringLiteral("Last Message Nid"), qint64(mnid));
    platform::UserDefaults::standard().setObject(PSTFileItems::kLastSelectionKey, last);
}

// Changes the in-memory history alone; a selection already saved in the user defaults stays there.
void SelectionTracking::removeSelectionForFolder(uint32_t fnid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (qsizetype i = 0; i < m_history.size(); ++i) {
        if (m_history[i].fnid == fnid) {
            m_history.removeAt(i);
            return;
        }
    }
}

QList<SelectionTrackingElement> SelectionTracking::elements() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_history;
}
