// Tests of platform::adviseHugePages: a worker thread's arena is advised for huge pages where the
// kernel offers them, over the whole span it grows into, and the main thread's heap is left as it
// is.
#include "MemoryTuning.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace
{

// The VmFlags of the mapping that holds `address`, from /proc/self/smaps ("" when none does).
std::string flagsOfMappingAt(const void *address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            inside = at >= from && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

bool hasFlag(const std::string &flags, const char *flag)
{
    return flags.find(std::string(" ") + flag + " ") != std::string::npos ||
           (flags.size() >= 3 && flags.compare(flags.size() - 3, 3, std::string(" ") + flag) == 0);
}

// Transparent huge pages as the kernel offers them: "always", "madvise" or "never" (empty when
// the kernel has none).
std::string hugePageMode()
{
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(file, text);
    const size_t open = text.find('['), close = text.find(']');
    return open == std::string::npos || close == std::string::npos ? std::string()
                                                                   : text.substr(open + 1, close - open - 1);
}

TEST(MemoryTuningTest, AWorkerThreadsArenaIsAdvisedWhereverItGrows)
{
    const std::string mode = hugePageMode();
    std::string flags, grownFlags;
    bool sameHeap = false;
    std::thread grower([&] {
        platform::adviseHugePages();
        void *small = std::malloc(64);
        flags = flagsOfMappingAt(small);
        // The arena grows after the advice: 16 MB in blocks small enough to come from it (not
        // mappings of their own). The last one lies where the heap had not reached when advised.
        constexpr size_t kBlock = 32 * 1024, kBlocks = 512;
        void *blocks[kBlocks] = {};
        for (void *&block : blocks) {
            block = std::malloc(kBlock);
            if (block)
                std::memset(block, 1, kBlock);
        }
        const auto heapOf = [](const void *p) { return reinterpret_cast<std::uintptr_t>(p) >> 26; };
        sameHeap = blocks[kBlocks - 1] && heapOf(blocks[kBlocks - 1]) == heapOf(small);
        grownFlags = flagsOfMappingAt(blocks[kBlocks - 1]);
        for (void *block : blocks)
            std::free(block);
        std::free(small);
    });
    grower.join();
    ASSERT_FALSE(flags.empty()) << "the arena's mapping is in /proc/self/smaps";
    ASSERT_TRUE(sameHeap) << "the blocks come from the thread's arena";
    if (mode != "always" && mode != "madvise")
        GTEST_SKIP() << "the kernel offers no transparent huge pages (" << mode << ")";
    EXPECT_TRUE(hasFlag(flags, "hg")) << flags;
    EXPECT_TRUE(hasFlag(grownFlags, "hg")) << grownFlags;
}

TEST(MemoryTuningTest, TheMainThreadsHeapIsLeftAlone)
{
    void *small = std::malloc(64);
    const std::string before = flagsOfMappingAt(small);
    platform::adviseHugePages();
    const std::string after = flagsOfMappingAt(small);
    std::free(small);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(hasFlag(after, "hg")) << after;
}

} // namespace
