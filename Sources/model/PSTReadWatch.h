// PSTReadWatch.h: whether what this thread read from PST files while a watch lived is what the
// files hold. A read refused because the thread's request was cancelled, or one that failed
// inside the file (the disk, a file cut short under the reader), leaves a result that is not the
// file's: a cache filled from it would keep the loss for the rest of the session. Every value
// kept after its first read is kept only when its reads were sound:
//
//   const PSTReadWatch watch;
//   QStringList value = readFromTheFile();
//   return watch.keep(m_cache, value);   // kept when sound; else the next ask reads again
//
// What damage in the file gives (a block that does not decode, a pointer past the end) is what
// the file holds: it reads the same every time and is kept.
//
// Threads: a watch counts only the reads of the thread that made it; make and ask it there.
#pragma once

#include "pst_ndb.h"

#include <optional>

class PSTReadWatch
{
public:
    PSTReadWatch() : m_before(pst_thread_read_failures()) {}
    PSTReadWatch(const PSTReadWatch &) = delete;
    PSTReadWatch &operator=(const PSTReadWatch &) = delete;

    // True while no read of this thread since the watch was made was refused or failed.
    bool sound() const { return pst_thread_read_failures() == m_before; }

    // Stores `value` in `cache` when the reads were sound; returns `value` either way.
    template <typename T> T keep(std::optional<T> &cache, T value) const
    {
        if (sound())
            cache = value;
        return value;
    }

private:
    uint64_t m_before;
};
