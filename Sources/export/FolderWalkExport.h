// FolderWalkExport.h: the run the item exports share (notes, contacts, calendar entries, tasks):
// every folder of each chosen PST file, in outline order, and every item of the folders of one
// kind.
//
// For each exported file (doExport set and the file open), in order: beginFile(), then for each
// folder of the file: its record is read with its contents table; a folder that cannot be read is
// counted as not read with the items of the export's kind it held (its count, where its folder kind
// is the export's and the count can still be read; else not known), unless it is known to be of
// another kind and the export takes no items from such folders. A folder of the export's kind, or (for kinds
// that ask for it) any folder whose contents table lists items of the export's item kind, gets beginFolder(),
// exportItem() for each of its items of that kind in order (the rows of the contents table name each
// item's kind; a folder of the kind that gives no rows, for each of its items), endFolder(); other
// folders are passed over. A
// folder counts in the summary when at least one of its items was exported; for an export that
// asks for it (countsEveryFolderOfKind()), every folder of its kind counts once it is walked, the
// empty ones too. The file's root folder (the IPM subtree) is not walked; where its record could not
// be read it is counted as a folder not read as the others are, and where it may have subfolders
// that could not be found, so is that.
// The cancel flag is asked before each folder and each item; a hook that fails (fail()) ends the
// run after it returns. Progress goes out as the wizard's three rows (file, folder, item).
//
// The summary: folders items were exported from, items exported, items the options left out,
// folders not read, folders whose subfolders could not be reached (whatever their kind), items
// passed over (not readable, or nothing to write); the result is Cancelled
// after a cancel or a failure, Fail when nothing was exported, else Success.
//
// Every read of the file goes through PSTClass with the file's shared handle.
#pragma once

#include "ExportDestination.h"
#include "ExportJob.h"
#include "PSTToExport.h"

#include <QList>
#include <QString>

#include <memory>

class FolderWalkExport : public ExportJob
{
public:
    ExportSummary run(ExportControl &control) final;

protected:
    enum class ItemOutcome {
        Exported,  // counted as exported
        Skipped,   // could not be read, or nothing to write: counted as passed over
        LeftOut,   // an item of this export that the options leave out: counted as left out
        OtherKind, // not an item of this export: not counted
    };

    // `folderKind` and `itemKind`: PST_FOLDER_KIND_* and PST_ITEM_KIND_*. With `anyFolder`, the
    // items of the kind are also taken from folders of other kinds (where the message export passes
    // them over, so that they are not lost).
    FolderWalkExport(QString destination, QList<PSTToExport> psts, uint16_t folderKind, uint16_t itemKind,
                     bool anyFolder)
        : m_destinationPath(std::move(destination)), m_psts(std::move(psts)), m_folderKind(folderKind),
          m_itemKind(itemKind), m_anyFolder(anyFolder)
    {
    }

    // Hooks, called on the run's thread. The destination exists when they are called.
    // The folders of `entry` the run walks (the entry's list for the kind).
    virtual QList<FolderToExport> foldersOf(const PSTToExport &entry) const = 0;
    // A file begins.
    virtual void beginFile(const PSTToExport &entry) = 0;
    virtual void beginFolder(const FolderToExport & /*folder*/) {}
    // Item `nid` of the current folder, of the export's item kind where the folder's contents
    // table says so; where the folder gave no rows its kind is not known: an item of another kind
    // is OtherKind. `subject` receives its subject for the progress rows. An item that a read of
    // the disk failed for, in part too (its body, say), is Skipped and not written short: a
    // PSTReadWatch made before the first read is asked before writing.
    virtual ItemOutcome exportItem(const PSTFileHandle &file, uint32_t nid, QString *subject) = 0;
    // After the folder's items, also when the run was cancelled or failed in it. Returns how
    // many of the folder's items counted as exported were lost after all (a file gathering them
    // failed or was dropped).
    virtual int endFolder() { return 0; }
    // Whether every folder of the export's kind counts in the summary, not only those an item
    // was exported from.
    virtual bool countsEveryFolderOfKind() const { return false; }
    virtual void endFile() {}

    ExportDestination &destination() { return *m_destination; }
    // Ends the run with a failure: `message` (strerror text), the localized `informativeFormat`
    // with `path` in its "%@".
    void fail(const QString &message, const QString &informativeFormat, const QString &path);
    bool failed() const { return m_failed; }
    bool cancelled() const { return m_control && m_control->isCancelled(); }

    // Writes `data` to a new file "<name>.<extension>" in `folder` beside whatever is there
    // (ExportDestination::createNewFile). False after a failure (fail()).
    bool writeNewFile(const QStringList &folder, const QString &name, const QString &extension,
                      const QByteArray &data);

    // The file name of `entry` without directory and last extension, "noname" without a path.
    static QString pstBaseName(const PSTToExport &entry);
    // Makes the folder "<top (localized)>/<file name without extension>/<store name>" of `entry`
    // (names reserved for the run) and returns its place; empty after a failure (fail()).
    QStringList makeFilePlace(const PSTToExport &entry, const QString &topKey);

private:
    void walkFile(const PSTToExport &entry, qsizetype fileIndex, qsizetype fileCount);
    // Counts `folder`, whose record could not be read, with the items of the export's kind it held.
    void countFolderNotRead(pst_handler *pst, const FolderToExport &folder);
    bool stopped() const { return m_failed || cancelled(); }

    const QString m_destinationPath;
    const QList<PSTToExport> m_psts;
    const uint16_t m_folderKind;
    const uint16_t m_itemKind;
    const bool m_anyFolder;
    ExportControl *m_control = nullptr;
    std::unique_ptr<ExportDestination> m_destination;
    ExportSummary m_summary;
    bool m_failed = false;
};
