// Replays the inputs kept in tests/pstcore/regressions through the core, each exactly as the fuzz
// target named by its file name prefix handles it (open-, message-, rtf-, ole-, values-). Every
// file there is an input that once crashed, leaked, hung or over-allocated; run under the
// sanitizers (./test --sanitize) this test shows a fault coming back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define LLVMFuzzerTestOneInput replayOpen
#include "../../fuzz/fuzz_open.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayMessage
#include "../../fuzz/fuzz_message.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayRtf
#include "../../fuzz/fuzz_rtf.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayOle
#include "../../fuzz/fuzz_ole.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayValues
#include "../../fuzz/fuzz_values.cpp"
#undef LLVMFuzzerTestOneInput

namespace
{

namespace fs = std::filesystem;

using Replay = int (*)(const uint8_t *, size_t);

struct Target {
    const char *prefix;
    Replay replay;
};
const Target kTargets[] = {{"open-", replayOpen},
                           {"message-", replayMessage},
                           {"rtf-", replayRtf},
                           {"ole-", replayOle},
                           {"values-", replayValues}};

std::vector<uint8_t> readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Regression, EveryKeptInputRunsCleanAndQuickly)
{
    const fs::path dir = fs::path(PSTSTRELL_SOURCE_DIR) / "tests" / "pstcore" / "regressions";
    ASSERT_TRUE(fs::is_directory(dir));
    size_t replayed = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".bin")
            continue;
        SCOPED_TRACE(name);
        const Target *target = nullptr;
        for (const Target &t : kTargets)
            if (name.rfind(t.prefix, 0) == 0)
                target = &t;
        ASSERT_NE(target, nullptr) << "no fuzz target named by the file name";
        const std::vector<uint8_t> input = readFile(e.path());
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(target->replay(input.data(), input.size()), 0);
        // The fuzzers allow 2 s per input with optimised code; the tests may run unoptimised
        // under the sanitizers on a busy machine, so only a gross hang fails here.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 60.0);
        ++replayed;
    }
    RecordProperty("replayed", int(replayed));
}

// Inputs that are not regression cases of any target still go through every target cleanly:
// an empty input, a lone byte, and the first bytes of a PST header.
TEST(Regression, TinyInputsThroughEveryTarget)
{
    const std::vector<std::vector<uint8_t>> inputs = {
        {}, {0x00}, {0xFF}, {'!', 'B', 'D', 'N'}, {'!', 'B', 'D', 'N', 0, 0, 0, 0, 'S', 'M', 23, 0}};
    for (const Target &t : kTargets)
        for (const std::vector<uint8_t> &in : inputs) {
            SCOPED_TRACE(std::string(t.prefix) + std::to_string(in.size()));
            EXPECT_EQ(t.replay(in.data(), in.size()), 0);
        }
}

} // namespace
