// PSTFileHandle.h: one PST file opened by the core from its bookmark: the bookmark, the core's
// open-file record (pst_handler), the file's registry identity and the store's display name.
//
// Ownership and lifetime: the handle owns the pst_handler through a shared reference whose last
// owner closes the file under the core lock and ends the bookmark's access. The PSTFile that owns
// the handle drops it when the file is closed or the program quits; a worker still reading holds
// its own reference (PSTFile::_file() or pstRef()), so the core file is closed only after the
// last reader lets go, never under it.
//
// Threads: made on a loading thread; every member may then be called from any thread (uuid,
// mountName and username are guarded by a mutex, the rest never changes).
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

struct pst_handler;

// The failure of a model operation, for the caller to show. Code 0 means no error.
struct ModelError {
    QString domain;      // "ComPstzarnDomain"
    int code = 0;        // 1: the file could not be opened
    QString description; // localized, for the user
};

class PSTFileHandle
{
public:
    using Ptr = std::shared_ptr<PSTFileHandle>;

    // Opens the file `bookmark` names (PSTClass::openPstFromBookmark). Null for an empty bookmark
    // (error untouched) and when the file cannot be opened: *error is then domain
    // "ComPstzarnDomain", code 1, with the localized "Unable to open .pst file.".
    static Ptr initWithBookmark(const QByteArray &bookmark, ModelError *error = nullptr);

    PSTFileHandle(const PSTFileHandle &) = delete;
    PSTFileHandle &operator=(const PSTFileHandle &) = delete;
    ~PSTFileHandle();

    // The bookmark resolved now, as a file-system path; null when it no longer resolves.
    QString path() const;
    // The open core file; valid while this handle lives.
    pst_handler *pst() const { return m_pst.get(); }
    // A reference that keeps the core file open on its own (for records that outlive a call).
    std::shared_ptr<pst_handler> pstRef() const { return m_pst; }
    QByteArray bookmark() const { return m_bookmark; }
    // The store's display name as the core read it.
    QString name() const { return m_name; }
    // True for the Unicode layout (the header's version without bit 0 is not 14).
    bool isUnicode() const { return m_isUnicode; }

    QByteArray uuid() const;
    void setUuid(const QByteArray &uuid);
    QString mountName() const;
    void setMountName(const QString &name);
    QString username() const;
    void setUsername(const QString &name);

private:
    PSTFileHandle() = default;

    QByteArray m_bookmark;
    std::shared_ptr<pst_handler> m_pst; // closes under the core lock and stops the bookmark's access
    QString m_name;
    bool m_isUnicode = false;

    mutable std::mutex m_mutex; // guards the three below
    QByteArray m_uuid;          // 16 bytes once set; empty before
    QString m_mountName;
    QString m_username;
};
