// MemoryTuning.cpp: the allocator's growth step (see MemoryTuning.h).
#include "MemoryTuning.h"

#include <cstdlib> // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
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

} // namespace platform
