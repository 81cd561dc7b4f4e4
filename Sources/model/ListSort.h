// ListSort.h: the sorting both list engines share (GroupArray, the search results' grouped array,
// and ItemComplexArray, the folder list's arrangement).
//
// stableSort: a long vector sorted in stretches on a few threads (ParallelParts.h), the stretches
// then merged two by two with the left one first among equals, so the order is exactly that of one
// std::stable_sort of the whole.
//
//   listsort::stableSort(entries, less);          // up to MaxThreads threads
//   listsort::stableSort(entries, less, 1);       // one thread (a comparison that is not thread-safe)
//
// WordSort: entries ordered by keys packed into 64-bit words, most significant word first: sorted
// by their first word (a radix sort by bytes for long stretches), each run of equal words by the
// next word, and so on; keys equal in every word take a full comparison. Many entries have their
// runs of equal first words shared out among threads, each run sorted by one of them.
//
//   listsort::WordSort sorter;                    // keeps its working memory for the next sort
//   std::vector<listsort::WordEntry> e(n);        // e[k] = {word 0 of key k, k}
//   sorter.sort(e, words, [&](uint32_t key, int w) { return keys[key][w]; }, fullLess);
#pragma once

#include "ParallelParts.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace listsort
{

// Below this many entries for each, another thread costs more than it saves.
constexpr size_t ParallelStretch = 16384;
// The threads one sort shares its work among, at most.
constexpr size_t MaxThreads = 4;

// Sorts `entries` by `less` (a strict weak order), keeping equal entries in their order, on up to
// `maxThreads` threads (less is then called on several threads at once).
template <typename T, typename Less>
void stableSort(std::vector<T> &entries, const Less &less, size_t maxThreads = MaxThreads)
{
    const size_t n = entries.size();
    const size_t parts = parallel::partsFor(n, ParallelStretch, std::max<size_t>(1, maxThreads));
    std::vector<size_t> bounds;
    for (size_t p = 0; p <= parts; ++p)
        bounds.push_back(n * p / parts);
    parallel::runParts(parts, [&](size_t p) {
        std::stable_sort(entries.begin() + std::ptrdiff_t(bounds[p]),
                         entries.begin() + std::ptrdiff_t(bounds[p + 1]), less);
    });
    std::vector<T> merged(bounds.size() > 2 ? n : 0);
    while (bounds.size() > 2) {
        const size_t stretches = bounds.size() - 1;
        parallel::runParts((stretches + 1) / 2, [&](size_t k) {
            const auto at = [&](size_t b) {
                return entries.begin() + std::ptrdiff_t(bounds[std::min(b, stretches)]);
            };
            std::merge(at(2 * k), at(2 * k + 1), at(2 * k + 1), at(2 * k + 2),
                       merged.begin() + std::ptrdiff_t(bounds[2 * k]), less);
        });
        std::swap(entries, merged);
        std::vector<size_t> next;
        for (size_t b = 0; b < bounds.size(); b += 2)
            next.push_back(bounds[b]);
        if (next.back() != n)
            next.push_back(n);
        bounds = std::move(next);
    }
}

// One entry of a WordSort: its key's current word and the key (an index into the caller's keys).
struct WordEntry {
    uint64_t word;
    uint32_t key;
};

// Sorts entries by word alone (the order of equal words is unspecified): a radix sort on bytes,
// lowest first, skipping bytes that all entries share; few entries are sorted by comparison.
// `spare` and `counts` are working memory, kept by the caller.
void sortByWord(WordEntry *first, WordEntry *last, std::vector<WordEntry> &spare,
                std::vector<uint32_t> &counts);

class WordSort
{
public:
    // Sorts `entries` (entries[k].word = wordOf(entries[k].key, 0)) by the keys' words 0 to
    // words - 1 in turn, then by fullLess(a, b) on entries whose words are all equal. wordOf and
    // fullLess may be called on several threads at once, each time for keys of one run.
    template <typename WordOf, typename FullLess>
    void sort(std::vector<WordEntry> &entries, int words, const WordOf &wordOf, const FullLess &fullLess)
    {
        const auto count = uint32_t(entries.size());
        const size_t parts = parallel::partsFor(count, ParallelStretch, MaxThreads);
        if (parts < 2) {
            m_work[0].runs.assign(1, {0, count, 0});
            sortRuns(m_work[0], entries, words, wordOf, fullLess);
            return;
        }
        // The first word sorts them all. The runs of equal first words are disjoint stretches of
        // the entries, sorted on several threads.
        sortByWord(entries.data(), entries.data() + count, m_work[0].spare, m_work[0].counts);
        std::vector<Run> &runs = m_runs;
        runs.clear();
        for (uint32_t a = 0; a < count;) {
            uint32_t b = a + 1;
            while (b < count && entries[b].word == entries[a].word)
                ++b;
            if (b - a > 1)
                runs.push_back({a, b, 1});
            a = b;
        }
        // Taken largest first, each by the next thread free.
        std::sort(runs.begin(), runs.end(),
                  [](const Run &x, const Run &y) { return x.last - x.first > y.last - y.first; });
        std::atomic<size_t> next = 0;
        parallel::runParts(parts, [&](size_t t) {
            Work &work = m_work[t];
            for (size_t r = next++; r < runs.size(); r = next++) {
                work.runs.assign(1, runs[r]);
                sortRuns(work, entries, words, wordOf, fullLess);
            }
        });
    }

private:
    // A stretch of entries equal in their words before `word`, to be sorted by the rest, and the
    // working memory of a thread sorting such runs.
    struct Run {
        uint32_t first, last;
        int word;
    };
    struct Work {
        std::vector<Run> runs;
        std::vector<WordEntry> spare;
        std::vector<uint32_t> counts;
    };

    // Sorts the runs on work's stack and the runs they split into.
    template <typename WordOf, typename FullLess>
    static void sortRuns(Work &work, std::vector<WordEntry> &entries, int words, const WordOf &wordOf,
                         const FullLess &fullLess)
    {
        std::vector<Run> &runs = work.runs;
        while (!runs.empty()) {
            const Run run = runs.back();
            runs.pop_back();
            WordEntry *first = entries.data() + run.first, *last = entries.data() + run.last;
            if (run.word == words) {
                std::sort(first, last, fullLess);
                continue;
            }
            if (run.last - run.first <= 16) {
                // A short run at once, by the rest of its words and then the full order.
                std::sort(first, last,
                          [&wordOf, &fullLess, words, w = run.word](const WordEntry &x, const WordEntry &y) {
                              for (int k = w; k < words; ++k) {
                                  const uint64_t a = wordOf(x.key, k), b = wordOf(y.key, k);
                                  if (a != b)
                                      return a < b;
                              }
                              return fullLess(x, y);
                          });
                continue;
            }
            if (run.word > 0) {
                for (WordEntry *e = first; e != last; ++e)
                    e->word = wordOf(e->key, run.word);
            }
            sortByWord(first, last, work.spare, work.counts);
            for (uint32_t a = run.first; a < run.last;) {
                uint32_t b = a + 1;
                while (b < run.last && entries[b].word == entries[a].word)
                    ++b;
                if (b - a > 1)
                    runs.push_back({a, b, run.word + 1});
                a = b;
            }
        }
    }

    Work m_work[MaxThreads]; // one for each thread sorting runs
    std::vector<Run> m_runs; // the runs of equal first words, for threads to take
};

} // namespace listsort
