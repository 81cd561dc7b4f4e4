// PSTPrivateHandle.h: a second core handle on an open PST file, owned by one worker thread.
//
// The core lock serialises every read of a shared handle (a PSTFileHandle's pst_handler), because
// a handle keeps mutable state of its own (its page cache and read-ahead windows) that is not
// safe to use from two threads. Work that reads thousands of whole messages (the exports) would
// then run on one processor however many there are. The core keeps no state shared between
// handles, so a handle that only one thread ever uses needs no lock: each worker of such a job
// opens a private handle of its own on the same file and reads through it in parallel with the
// others.
//
// A private handle reopens the very file the shared handle has open (through the shared
// handle's descriptor, so a file renamed or replaced meanwhile changes nothing) read-only. The
// PSTClass wrappers that take a handle or a record read from one recognise a handle that is
// private to the calling thread and run their core call without the lock; every other wrapper
// still takes it (only slower). A private handle is never used by two threads: the object that
// owns it stays on the thread that made it, and so do the records read through it.
//
//   // on the worker thread, while holding a PSTFileHandle::Ptr of the file:
//   std::unique_ptr<PSTPrivateHandle> own = PSTPrivateHandle::open(handle->pst());
//   PstMsgPtr msg = PSTClass::openMessageFromPst(own->pst(), nid, 0, PST_LOAD_ALL_DATA); // no lock
//
// Threads: open() registers the handle with the calling thread; the object must be destroyed on
// that thread, and its pst() and the records read through it are used on that thread only.
#pragma once

#include <memory>

struct pst_handler;

class PSTPrivateHandle
{
public:
    // Opens, for the calling thread, a handle of its own on the file `shared` has open. Null when
    // `shared` is null or closed, or the file cannot be opened again or is no longer a PST file.
    // The caller keeps `shared` open for the duration of the call.
    static std::unique_ptr<PSTPrivateHandle> open(const pst_handler *shared);

    PSTPrivateHandle(const PSTPrivateHandle &) = delete;
    PSTPrivateHandle &operator=(const PSTPrivateHandle &) = delete;
    // Closes the handle. On the thread that opened it.
    ~PSTPrivateHandle();

    pst_handler *pst() const { return m_pst; }

    // True when `pst` is a private handle of the calling thread (false for null).
    static bool isOwnedByThisThread(const pst_handler *pst);

private:
    explicit PSTPrivateHandle(pst_handler *pst) : m_pst(pst) {}
    pst_handler *m_pst;
};
