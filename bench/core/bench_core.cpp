// bench_core: times the phases of reading a whole PST file in one thread, to show where the time
// of `pstdump --json` and `pstdump --eml-all` goes:
//
//   bench_core FILE
//
// open      pst_open
// walk      every folder from the root folder with its item rows (what pstdump --json reads)
// load      pst_msg_open of every item with every stage, attachments with their data
// assemble  pst_msg_write_rfc822 of every loaded message to /dev/null
// free      pst_msg_free
//
// Prints one line per phase (wall seconds, share) and the process's CPU seconds and peak memory.
#include "pstcore.h"

#include <sys/resource.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <unordered_set>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Totals {
    double open = 0, walk = 0, load = 0, assemble = 0, free = 0;
    uint64_t folders = 0, items = 0, loaded = 0, failed = 0, bytes = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: bench_core FILE\n");
        return 2;
    }
    FILE *devnull = fopen("/dev/null", "wb");
    if (!devnull)
        return 1;
    Totals t;
    const auto start = Clock::now();
    auto t0 = Clock::now();
    pst_handler *pst = pst_open(argv[1]);
    t.open = since(t0);
    if (!pst) {
        fprintf(stderr, "bench_core: %s: cannot open as a PST file\n", argv[1]);
        return 1;
    }
    std::unordered_set<uint32_t> seen;
    std::vector<std::pair<uint32_t, int>> todo{{0x122, 0}};
    while (!todo.empty()) {
        auto [nid, depth] = todo.back();
        todo.pop_back();
        if (depth > 256 || !seen.insert(nid).second)
            continue;
        t0 = Clock::now();
        pst_folder_handler *f = pst_folder_open_with_flags(pst, nid, PST_FOLDER_ITEM_ROWS);
        t.walk += since(t0);
        if (!f)
            continue;
        ++t.folders;
        std::vector<uint32_t> items;
        if (f->items_loaded && f->items)
            for (uint32_t i = 0; i < f->message_count; ++i)
                items.push_back(f->items[i].nid);
        if (f->subfolder_nids)
            for (uint32_t i = f->subfolder_count; i > 0; --i)
                todo.emplace_back(f->subfolder_nids[i - 1], depth + 1);
        t0 = Clock::now();
        pst_folder_free(&f);
        t.walk += since(t0);
        t.items += items.size();
        for (uint32_t item : items) {
            t0 = Clock::now();
            pst_msg_handler *m = pst_msg_open(pst, item, 0, PST_LOAD_ALL_DATA);
            t.load += since(t0);
            if (!m) {
                ++t.failed;
                continue;
            }
            ++t.loaded;
            t0 = Clock::now();
            const int64_t n = pst_msg_write_rfc822(m, devnull);
            t.assemble += since(t0);
            if (n > 0)
                t.bytes += uint64_t(n);
            t0 = Clock::now();
            pst_msg_free(&m);
            t.free += since(t0);
        }
    }
    pst_close(&pst);
    fclose(devnull);
    const double total = since(start);
    struct rusage ru {
    };
    getrusage(RUSAGE_SELF, &ru);
    const double cpu =
        ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    printf("folders %" PRIu64 ", items %" PRIu64 ", loaded %" PRIu64 ", failed %" PRIu64
           ", RFC 822 bytes %" PRIu64 "\n",
           t.folders, t.items, t.loaded, t.failed, t.bytes);
    const struct {
        const char *name;
        double secs;
    } phases[] = {
        {"open", t.open}, {"walk", t.walk}, {"load", t.load}, {"assemble", t.assemble}, {"free", t.free}};
    for (const auto &p : phases)
        printf("%-9s %8.3f s %5.1f%%\n", p.name, p.secs, total > 0 ? 100 * p.secs / total : 0);
    printf("total     %8.3f s wall, %.3f s CPU, %.1f MB peak\n", total, cpu, ru.ru_maxrss * 1024 / 1e6);
    return 0;
}
