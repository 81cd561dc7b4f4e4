// MemoryTuning.cpp: the allocator's growth step (see MemoryTuning.h).
#include "MemoryTuning.h"

#include <cstdlib> // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace platform
{

void tuneAllocator()
{
#if defined(__GLIBC__)
    constexpr int kGrowthStep = 16 * 1024 * 1024;
    mallopt(M_TOP_PAD, kGrowthStep);
#endif
}

void adviseHugePages()
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    if constexpr (sizeof(void *) != 8)
        return;
    // A worker thread's arena is a heap of its own: 64 MB of address space, aligned to its size,
    // used from its start as it grows. The process's main heap (below the program break) grows
    // in pieces the advice would not reach: it is left alone.
    constexpr std::uintptr_t kHeapSpan = std::uintptr_t(64) << 20;
    void *probe = malloc(64);
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    free(probe);
    if (at == 0 || at < reinterpret_cast<std::uintptr_t>(sbrk(0)))
        return;
    // Asked by every thread given the arena (a system call on memory already advised changes
    // nothing). The pages the arena touched before its first advice stay small ones.
    madvise(reinterpret_cast<void *>(at & ~(kHeapSpan - 1)), kHeapSpan, MADV_HUGEPAGE);
#endif
}

} // namespace platform
