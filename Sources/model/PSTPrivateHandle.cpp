// PSTPrivateHandle.cpp: opening a file again for one thread, and the per-thread list of such
// handles that the PSTClass wrappers consult. See PSTPrivateHandle.h.
#include "PSTPrivateHandle.h"

#include "pstcore.h"

#include <QByteArray>

#include <algorithm>
#include <cassert>
#include <vector>

#include <sys/stat.h>

namespace
{

// The private handles of this thread (a few at most).
thread_local std::vector<const pst_handler *> t_owned;

// True when both descriptors are open on the same file.
bool sameFile(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

std::unique_ptr<PSTPrivateHandle> PSTPrivateHandle::open(const pst_handler *shared)
{
    if (!shared || shared->fd < 0)
        return nullptr;
    // Through the shared handle's descriptor: the file it has open, whatever its path names now.
    // Without /proc, the path it was opened from, when that still names the same file.
    pst_handler *pst = pst_open(QByteArray("/proc/self/fd/" + QByteArray::number(shared->fd)).constData());
    if (!pst && shared->path)
        pst = pst_open(shared->path);
    if (!pst)
        return nullptr;
    if (!sameFile(pst->fd, shared->fd)) {
        pst_close(&pst);
        return nullptr;
    }
    t_owned.push_back(pst);
    return std::unique_ptr<PSTPrivateHandle>(new PSTPrivateHandle(pst));
}

PSTPrivateHandle::~PSTPrivateHandle()
{
    const auto at = std::find(t_owned.begin(), t_owned.end(), m_pst);
    assert(at != t_owned.end() && "a private handle is destroyed on the thread that opened it");
    if (at != t_owned.end())
        t_owned.erase(at);
    pst_close(&m_pst);
}

bool PSTPrivateHandle::isOwnedByThisThread(const pst_handler *pst)
{
    return pst && std::find(t_owned.begin(), t_owned.end(), pst) != t_owned.end();
}
