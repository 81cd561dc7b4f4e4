// ListSortTest.cpp: the sorting both list engines share. The stable sort on a table of key cases
// (all equal, already sorted, reversed, few distinct keys, random), both directions, on one thread
// and on several, against one std::stable_sort of the whole: equal keys keep their order. The
// sort by packed words against a plain sort of the words, with keys sharing long beginnings,
// equal in every word (the full comparison decides), and enough of them for several threads.
#include "ListSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace
{

struct Entry {
    int key = 0;
    uint32_t arrival = 0;
    bool operator==(const Entry &o) const { return key == o.key && arrival == o.arrival; }
};

std::vector<Entry> keyCase(const std::string &name, size_t n)
{
    std::mt19937 rng(7);
    std::vector<Entry> out(n);
    for (size_t i = 0; i < n; ++i) {
        int key = 0;
        if (name == "sorted")
            key = int(i / 3);
        else if (name == "reversed")
            key = int((n - i) / 3);
        else if (name == "few keys")
            key = int(rng() % 5);
        else if (name == "random")
            key = int(rng() % 1000000) - 500000;
        out[i] = {key, uint32_t(i)};
    }
    return out;
}

} // namespace

TEST(ListSort, StableSortKeepsEqualKeysInTheirOrderOnAnyNumberOfThreads)
{
    // The largest size is split among several threads (four stretches of more than ParallelStretch
    // each, an odd stretch left over in the merges of three).
    const size_t sizes[] = {0,
                            1,
                            2,
                            100,
                            listsort::ParallelStretch * 2 + 5,
                            listsort::ParallelStretch * 3 + 1,
                            listsort::ParallelStretch * 4 + 7};
    for (const char *name : {"equal", "sorted", "reversed", "few keys", "random"}) {
        for (const size_t n : sizes) {
            for (const bool ascending : {true, false}) {
                for (const size_t threads : {size_t(1), listsort::MaxThreads}) {
                    SCOPED_TRACE(std::string(name) + " n=" + std::to_string(n) +
                                 (ascending ? " ascending" : " descending") +
                                 " threads=" + std::to_string(threads));
                    const auto less = [ascending](const Entry &a, const Entry &b) {
                        return ascending ? a.key < b.key : a.key > b.key;
                    };
                    std::vector<Entry> expected = keyCase(name, n);
                    std::vector<Entry> got = expected;
                    std::stable_sort(expected.begin(), expected.end(), less);
                    listsort::stableSort(got, less, threads);
                    ASSERT_EQ(got.size(), expected.size());
                    EXPECT_TRUE(got == expected);
                    // Among equal keys, the one that came first stays first.
                    for (size_t i = 1; i < got.size(); ++i) {
                        if (got[i - 1].key == got[i].key) {
                            ASSERT_LT(got[i - 1].arrival, got[i].arrival) << "at " << i;
                        }
                    }
                }
            }
        }
    }
}

TEST(ListSort, WordSortOrdersByEveryWordThenTheFullComparison)
{
    constexpr int Words = 3;
    std::mt19937_64 rng(11);
    for (const size_t n :
         {size_t(0), size_t(1), size_t(15), size_t(300), size_t(5000), listsort::ParallelStretch * 5}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        // Few distinct first words and many equal in the first two (long equal beginnings), some
        // equal in all three; bytes shared by all and bytes that differ; the key's number breaks
        // ties in reverse, so that the full comparison is seen to decide.
        std::vector<std::array<uint64_t, Words>> keys(n);
        for (auto &k : keys) {
            k[0] = (uint64_t(0x00AB) << 48) | (rng() % 7) << 8;
            k[1] = rng() % 3 == 0 ? rng() : 42;
            k[2] = rng() % 4 == 0 ? (rng() & 0xFFFF00FF) : 0;
        }
        const auto fullLess = [](const listsort::WordEntry &a, const listsort::WordEntry &b) {
            return a.key > b.key;
        };
        std::vector<listsort::WordEntry> entries(n);
        for (uint32_t k = 0; k < n; ++k)
            entries[k] = {keys[k][0], k};
        std::vector<uint32_t> expected(n);
        for (uint32_t k = 0; k < n; ++k)
            expected[k] = k;
        std::sort(expected.begin(), expected.end(),
                  [&keys](uint32_t a, uint32_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a > b; });

        listsort::WordSort sorter;
        for (int round = 0; round < 2; ++round) { // again with the working memory of the first
            std::vector<listsort::WordEntry> sorted = entries;
            sorter.sort(
                sorted, Words, [&keys](uint32_t key, int w) { return keys[key][size_t(w)]; }, fullLess);
            std::vector<uint32_t> got(n);
            for (size_t i = 0; i < n; ++i)
                got[i] = sorted[i].key;
            EXPECT_TRUE(got == expected) << "round " << round;
        }
    }
}
