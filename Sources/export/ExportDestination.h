// ExportDestination.h: the folder an export writes into, and the files it writes there.
//
// Every name below the destination comes from a PST file (a store, a folder, a subject) and is
// made one safe path component (HelperClass::saneFilename) before use. Folders are made and
// entered one component at a time relative to the destination's own descriptor, never following
// a symbolic link (a link where a folder should be is a failure), so nothing is ever written
// outside the destination. Files are written beside their final name under a temporary name and
// renamed into place when done: an earlier export's file of the same name is replaced whole, and
// a link of that name is replaced, never written through.
//
// The temporary names are ".pststrell-<random number in base 36>.part", and the file is locked
// (flock) from its making until it has its final name: it is made and locked while the export
// holds the folder's shared lock. An export that was killed leaves its temporary file behind,
// unlocked: the first file a later run starts in a folder first removes such leftovers there, at
// once, while it holds the folder's exclusive lock (so that no file it sees is one just made and
// not yet locked). Only regular files of the run's user whose name is exactly of that form and
// that are not locked (being written by a running export, of this program or another) are
// removed; links, folders and every other name stay. Where the folder cannot be locked, a leftover
// also has to be a minute old.
//
// Names are unique within a run: each reserve() hands out a name that no earlier reserve() of
// this destination handed out in the same folder (compared without regard to case, so that two
// folders "Inbox" and "INBOX" also stay apart on file systems that ignore case), adding "-1",
// "-2" ... where needed. Files of an earlier run are not in that set: they are replaced, except
// those started with createNewFile(), which never replaces a file that is there already.
//
// Threads: one thread at a time (the export's).
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ExportFile;

class ExportDestination
{
public:
    // The destination folder `path` (it must exist; a symbolic link to a folder is followed, as
    // the user chose it). Null with *error set (strerror text) when it cannot be opened.
    static std::unique_ptr<ExportDestination> open(const QString &path, QString *error = nullptr);
    ~ExportDestination();
    ExportDestination(const ExportDestination &) = delete;
    ExportDestination &operator=(const ExportDestination &) = delete;

    QString path() const { return m_path; }
    // The destination path joined with the components.
    QString pathOf(const QStringList &components) const;

    // A name for a new item `name` (cleaned) in the folder `folder` (components below the
    // destination) that this run has not handed out there, neither as it is nor with any of
    // `extensions` appended ("mbox" reserves both "Inbox" and "Inbox.mbox", for a folder's mbox
    // file and its folder of subfolders). The name is reserved with each of its extensions.
    QString reserve(const QStringList &folder, const QString &name, const QStringList &extensions = {});

    // Makes the folder (components below the destination, each cleaned) with the folders above
    // it, never following a link. False with *error set (strerror text) on failure.
    bool makeFolder(const QStringList &folder, QString *error = nullptr);
    // Starts the file `fileName` (cleaned) in `folder`, which is made first. Null with *error set
    // (strerror text) on failure.
    std::unique_ptr<ExportFile> createFile(const QStringList &folder, const QString &fileName,
                                           QString *error = nullptr);
    // Starts a new file "<name>.<extension>" (name cleaned) in `folder`, which is made first. Where
    // that name was handed out in this run or a file (or link) of that name is there, the first
    // free "<name>-1.<extension>", "<name>-2.<extension>" ... is taken instead. Its commit() never
    // replaces a file: one that appeared under the chosen name meanwhile makes the commit fail.
    // Null with *error set (strerror text) on failure.
    std::unique_ptr<ExportFile> createNewFile(const QStringList &folder, const QString &name,
                                              const QString &extension, QString *error = nullptr);

private:
    ExportDestination(int fd, const QString &path) : m_fd(fd), m_path(path) {}
    // The first free name for `name` (see reserve()); `alsoTaken` names candidates that are not
    // free for a reason of the caller's.
    QString pickName(const QStringList &folder, const QString &name, const QStringList &extensions,
                     const std::function<bool(const QString &)> &alsoTaken);
    // Starts a temporary file in the folder open as `folderFd` (taken over) for `fileName`.
    std::unique_ptr<ExportFile> startFile(int folderFd, const QStringList &folder, const QString &fileName,
                                          bool replace, QString *error);
    // A descriptor of the folder (made when missing); -1 with errno set on failure.
    int openFolder(const QStringList &folder);
    // Removes the leftover temporary files of killed exports from the folder open as `folderFd`,
    // once per folder and run.
    void sweepLeftovers(int folderFd, const QStringList &folder);

    int m_fd;
    QString m_path;
    QSet<QString> m_reserved; // "folder/name" of everything handed out or found taken, case-folded
    QSet<QString> m_swept;    // "folder" of every folder swept of leftovers in this run
};

// One file being written: a temporary file beside its final name, renamed into place by
// commit(). Removed again when it goes uncommitted.
class ExportFile
{
public:
    ~ExportFile();
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    // The final path (for messages).
    QString path() const { return m_path; }
    // Appends bytes (gathered and written in large pieces; `data` is kept, not copied, until
    // then). False, with errorText() set, on a failed write; later writes then do nothing and
    // fail too.
    bool write(const QByteArray &data);
    // Writes what is buffered, closes the file and renames it over the final name (for a file of
    // createNewFile(): to the final name, which must still be free). False, with errorText() set,
    // on failure (the temporary file is removed then).
    bool commit();
    // The strerror text of the first failure; empty when none.
    QString errorText() const { return m_error; }

private:
    friend class ExportDestination;
    ExportFile(int folderFd, int fd, const QByteArray &tempName, const QByteArray &finalName,
               const QString &path, bool replace);
    bool flush();
    // Renames the temporary file to the final name where no file has that name; false with errno
    // set otherwise (EEXIST when one has).
    bool renameNoReplace();
    // For a file system that can neither rename so nor make hard links: the temporary file's
    // contents copied into a new file of the final name, made only where no file has that name;
    // false with errno set otherwise.
    bool copyNoReplace();
    void fail(int error);

    int m_folderFd; // owned
    int m_fd;       // owned; -1 once closed
    QByteArray m_tempName, m_finalName;
    QString m_path;
    QList<QByteArray> m_pending; // written by the next flush, in order
    qsizetype m_pendingBytes = 0;
    QString m_error;
    bool m_committed = false;
    bool m_replace; // whether commit() may replace a file of the final name
};
