// FolderWalkExport.cpp: see FolderWalkExport.h.
#include "FolderWalkExport.h"

#include "ExportRunningFlag.h"
#include "FolderNotRead.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTClass.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <vector>

ExportSummary FolderWalkExport::run(ExportControl &control)
{
    const ExportRunningFlag::Scope running;
    m_control = &control;
    control.resetProgress();
    QElapsedTimer timer;
    timer.start();
    QList<const PSTToExport *> entries;
    for (const PSTToExport &e : m_psts) {
        if (e.doExport() && e.fileHandler())
            entries.append(&e);
    }
    if (!entries.isEmpty()) {
        QString error;
        m_destination = ExportDestination::open(m_destinationPath, &error);
        if (!m_destination)
            fail(error, QStringLiteral("Failed to create directory: %@"), m_destinationPath);
    }
    for (qsizetype j = 0; j < entries.size() && !stopped(); ++j)
        walkFile(*entries[j], j, entries.size());
    m_summary.seconds = uint32_t(timer.elapsed() / 1000);
    if (stopped())
        m_summary.result = ExportSummary::Cancelled;
    else if (m_summary.items == 0)
        m_summary.result = ExportSummary::Fail;
    m_control = nullptr;
    return m_summary;
}

void FolderWalkExport::fail(const QString &message, const QString &informativeFormat, const QString &path)
{
    if (m_failed)
        return;
    m_failed = true;
    m_summary.failureMessage = message;
    m_summary.failureInformative = platform::format(platform::localizedString(informativeFormat), {path});
}

bool FolderWalkExport::writeNewFile(const QStringList &folder, const QString &name, const QString &extension,
                                    const QByteArray &data)
{
    QString error;
    std::unique_ptr<ExportFile> file = m_destination->createNewFile(folder, name, extension, &error);
    if (!file) {
        fail(error, QStringLiteral("Failed to create file: %@"),
             m_destination->pathOf(folder + QStringList{HelperClass::saneFilename(name) + u'.' + extension}));
        return false;
    }
    if (!file->write(data) || !file->commit()) {
        fail(file->errorText(), QStringLiteral("Failed to write file: %@"), file->path());
        return false;
    }
    return true;
}

QString FolderWalkExport::pstBaseName(const PSTToExport &entry)
{
    const QString filePath = entry.pstFileObject() ? entry.pstFileObject()->filePath() : QString();
    const QString base = filePath.isEmpty() ? QString() : QFileInfo(filePath).completeBaseName();
    return base.isEmpty() ? QStringLiteral("noname") : base;
}

QStringList FolderWalkExport::makeFilePlace(const PSTToExport &entry, const QString &topKey)
{
    const QStringList top = {platform::localizedString(topKey)};
    const QStringList fileFolder = top + QStringList{m_destination->reserve(top, pstBaseName(entry))};
    const QString root = entry.pstFileObject() ? entry.pstFileObject()->rootFolder() : QString();
    const QStringList place = fileFolder + QStringList{m_destination->reserve(fileFolder, root)};
    QString error;
    if (!m_destination->makeFolder(place, &error)) {
        fail(error, QStringLiteral("Failed to create directory: %@"), m_destination->pathOf(place));
        return {};
    }
    return place;
}

void FolderWalkExport::countFolderNotRead(pst_handler *pst, const FolderToExport &folder)
{
    const FolderNotRead unread = FolderNotRead::lookUp(pst, folder.nid, folder.parentNid);
    // A folder of another kind holds none of the export's items, unless they are taken from any
    // folder: then how many it held is not known.
    if (unread.kind != 0 && unread.kind != m_folderKind && !m_anyFolder)
        return;
    const bool counted = unread.countKnown && unread.kind == m_folderKind;
    m_summary.addFolderNotRead(counted ? std::optional<uint32_t>(unread.count) : std::nullopt);
}

void FolderWalkExport::walkFile(const PSTToExport &entry, qsizetype fileIndex, qsizetype fileCount)
{
    const PSTFileHandle::Ptr handle = entry.fileHandler(); // keeps the file open for the run
    if (!handle)
        return;
    pst_handler *const pst = handle->pst();
    ExportProgressInfo info;
    info.fileIndex = double(fileIndex);
    info.fileCount = double(fileCount);
    info.fileText = entry.pstPath();
    m_control->reportProgress(info, true);
    beginFile(entry);
    // The root folder is not walked, but what could not be read of it is told.
    const FolderToExport root = entry.rootFolder();
    if (root.subfoldersUnreachable)
        ++m_summary.foldersUnreached;
    if (!entry.rootFolderRead())
        countFolderNotRead(pst, root);
    const QList<FolderToExport> folders = foldersOf(entry);
    for (qsizetype g = 0; g < folders.size() && !stopped(); ++g) {
        const FolderToExport &f = folders[g];
        info.folderIndex = double(g);
        info.folderCount = double(folders.size());
        info.folderText = f.name;
        info.itemIndex = info.itemCount = 0;
        info.itemText.reset();
        m_control->reportProgress(info, true);
        if (f.subfoldersUnreachable)
            ++m_summary.foldersUnreached; // its subfolders may hold items of any kind
        const PstFolderPtr record = PSTClass::openFolderFromPst(pst, f.nid, true, false);
        if (!record) {
            countFolderNotRead(pst, f);
            continue;
        }
        // The items to try: every one of a folder of the kind, those of the item kind elsewhere,
        // each with the kind its row gives (0 where the folder gave no rows: the item tells).
        std::vector<uint32_t> nids;
        std::vector<uint16_t> kinds;
        const bool ofKind = record->kind == m_folderKind;
        const uint32_t rows = record->items_loaded && record->items ? record->message_count : 0;
        if (rows > 0) {
            for (uint32_t i = 0; i < rows; ++i) {
                if (ofKind || record->items[i].kind == m_itemKind) {
                    nids.push_back(record->items[i].nid);
                    kinds.push_back(record->items[i].kind);
                }
            }
        } else if (ofKind && record->message_nids) {
            nids.assign(record->message_nids, record->message_nids + record->message_count);
            kinds.assign(nids.size(), 0);
        }
        if (!ofKind && (!m_anyFolder || nids.empty()))
            continue;
        beginFolder(f);
        const uint32_t count = uint32_t(nids.size());
        int exported = 0;
        for (uint32_t i = 0; i < count && !stopped(); ++i) {
            if (kinds[i] != 0 && kinds[i] != m_itemKind)
                continue; // another kind (a mail in a calendar folder): not read, not counted
            QString subject;
            switch (exportItem(*handle, nids[i], &subject)) {
            case ItemOutcome::Exported:
                ++m_summary.items;
                ++exported;
                break;
            case ItemOutcome::Skipped:
                ++m_summary.itemsSkipped;
                break;
            case ItemOutcome::LeftOut:
                ++m_summary.itemsLeftOut;
                break;
            case ItemOutcome::OtherKind:
                continue; // not shown in the progress either
            }
            info.itemIndex = double(i);
            info.itemCount = double(count);
            info.itemText = subject;
            m_control->reportProgress(info);
        }
        const int lost = endFolder();
        m_summary.items -= lost;
        m_summary.itemsSkipped += lost;
        // A folder counts once what it gave is kept; an export that counts every folder of its
        // kind counts an empty one too, unless the run failed.
        const bool emptyCounts = ofKind && countsEveryFolderOfKind() && exported == 0 && !m_failed;
        if (exported > lost || emptyCounts)
            ++m_summary.folders;
    }
    if (!m_failed)
        endFile();
}
