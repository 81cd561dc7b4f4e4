// Tests of platform::adviseHugePages: a worker thread's arena is advised for huge pages where the
// kernel offers them, the main thread's heap is left as it is, and the memory stays usable.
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

TEST(MemoryTuningTest, AWorkerThreadsArenaIsAdvisedAndStaysUsable)
{
    const std::string mode = hugePageMode();
    std::string flags;
    bool filled = true;
    std::thread worker([&] {
        platform::adviseHugePages();
        // Memory from the arena after the advice: written and read back whole.
        const size_t size = size_t(8) << 20;
        auto *block = static_cast<unsigned char *>(std::malloc(size));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5a, size);
        for (size_t i = 0; i < size; i += 4093)
            filled = filled && block[i] == 0x5a;
        void *small = std::malloc(64);
        flags = flagsOfMappingAt(small);
        std::free(small);
        std::free(block);
    });
    worker.join();
    EXPECT_TRUE(filled);
    ASSERT_FALSE(flags.empty()) << "the arena's mapping is in /proc/self/smaps";
    if (mode != "always" && mode != "madvise")
        GTEST_SKIP() << "the kernel offers no transparent huge pages (" << mode << ")";
    EXPECT_TRUE(hasFlag(flags, "hg")) << flags;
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
