// ListSort.cpp: the radix sort of WordSort. See ListSort.h.
#include "ListSort.h"

#include <utility>

namespace listsort
{

void sortByWord(WordEntry *first, WordEntry *last, std::vector<WordEntry> &spare,
                std::vector<uint32_t> &counts)
{
    const auto n = size_t(last - first);
    // For short ranges the fixed cost of clearing and summing 2048 counters outweighs the passes
    // saved. std::sort promises no order among entries with equal words.
    if (n < 256) {
        std::sort(first, last, [](const WordEntry &a, const WordEntry &b) { return a.word < b.word; });
        return;
    }
    spare.resize(std::max(spare.size(), n));
    counts.resize(256 * 8);
    // The counts hold for all eight passes, since moving entries about does not change how often a
    // byte value occurs.
    std::fill(counts.begin(), counts.end(), 0);
    // Every byte's counts in one pass.
    for (size_t k = 0; k < n; ++k) {
        const uint64_t w = first[k].word;
        for (int b = 0; b < 8; ++b)
            ++counts[size_t(b) * 256 + size_t((w >> (8 * b)) & 0xff)];
    }
    WordEntry *from = first, *to = spare.data();
    for (int b = 0; b < 8; ++b) {
        uint32_t *c = counts.data() + size_t(b) * 256;
        if (c[(from[0].word >> (8 * b)) & 0xff] == n)
            continue; // one value for all
        uint32_t at = 0;
        // Turns counts into start positions: 3, 0, 2 become 0, 3, 3.
        for (int d = 0; d < 256; ++d)
            at += std::exchange(c[d], at);
        // Going forward keeps entries with equal bytes in the order of the earlier, lower bytes,
        // on which the result depends.
        for (size_t k = 0; k < n; ++k)
            to[c[(from[k].word >> (8 * b)) & 0xff]++] = from[k];
        std::swap(from, to);
    }
    // After an odd number of passes the sorted entries lie in spare.
    if (from != first)
        std::copy(from, from + n, first);
}

} // namespace listsort
