// dump_eml.cpp: `pstdump --eml`, `--eml-all` and `--dump`.
//
// --eml-all streams: worker threads load and assemble the messages (each with a PST handle of its
// own) while the calling thread writes them in folder order; only a few messages are in memory at
// any time.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "dump_eml.h"
#include "pstcore.h"

namespace
{

constexpr uint32_t kRootFolderNid = 0x122;
constexpr int kMaxFolderDepth = 256; // deeper folders are taken as damage and skipped

// The message NIDs of folder nid and its subfolders, depth-first in hierarchy-table order, handed
// to `found` one folder at a time.
void collectMessages(pst_handler *pst, uint32_t nid, int depth, std::unordered_set<uint32_t> &seen,
                     const std::function<void(const uint32_t *, uint32_t)> &found)
{
    if (depth > kMaxFolderDepth || !seen.insert(nid).second)
        return;
    pst_folder_handler *f = pst_folder_open_with_flags(pst, nid, 0);
    if (!f) {
        fprintf(stderr, "pstdump: folder 0x%" PRIx32 " cannot be read, skipped\n", nid);
        return;
    }
    if (f->message_nids && f->message_count)
        found(f->message_nids, f->message_count);
    std::vector<uint32_t> children;
    if (f->subfolder_nids)
        children.assign(f->subfolder_nids, f->subfolder_nids + f->subfolder_count);
    pst_folder_free(&f);
    for (uint32_t child : children)
        collectMessages(pst, child, depth + 1, seen, found);
}

// One message on its way from a worker to the writer.
struct Slot {
    uint32_t nid = 0;
    bool ready = false;
    bool loaded = false; // the message could be read
    pst_data text{};     // its text; empty when it has none
};

// Messages are loaded and assembled by worker threads, each with a PST handle of its own (the
// core keeps no state shared between handles), and written by the calling thread in folder
// order. A collector thread walks the folders meanwhile and appends the message NIDs it finds.
// Workers claim runs of up to kRun messages and stay at most `window` messages ahead of the
// writer, so memory stays bounded by a few dozen messages. Threads are woken only when someone
// waits for what just happened.
class EmlPipeline
{
public:
    static constexpr size_t kRun = 8;

    EmlPipeline(const char *path, unsigned workers)
        : path_(path), window_(2 * kRun * workers), slots_(window_)
    {
        threads_.emplace_back([this] { collect(); });
        for (unsigned i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }

    // Writes every message to out; false when writing failed.
    bool write(FILE *out)
    {
        bool ok = true;
        for (size_t i = 0;; ++i) {
            Slot slot;
            bool wake = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                Slot &s = slots_[i % window_];
                auto done = [&] { return s.ready || (collected_ && i >= nids_.size()); };
                if (!done()) {
                    waitingFor_ = i;
                    writerReady_.wait(lock, done);
                    waitingFor_ = SIZE_MAX;
                }
                if (!s.ready)
                    break; // every message written
                slot = s;
                s = Slot();
                written_ = i + 1;
                wake = workersWaiting_ > 0 && next_ < nids_.size() && next_ + kRun <= written_ + window_;
            }
            if (wake)
                workersReady_.notify_all();
            if (ok && slot.loaded) {
                if (fprintf(out, "=== NID %" PRIu32 "\n", slot.nid) < 0 ||
                    (slot.text.bytes &&
                     fwrite(slot.text.bytes, 1, slot.text.length, out) != slot.text.length) ||
                    putc('\n', out) == EOF)
                    ok = false;
                if (!slot.text.bytes)
                    fprintf(stderr, "pstdump: message %" PRIu32 " has no RFC 822 text\n", slot.nid);
            } else if (!slot.loaded) {
                fprintf(stderr, "pstdump: message %" PRIu32 " cannot be read, skipped\n", slot.nid);
            }
            pst_data_free(&slot.text);
            if (!ok)
                break;
        }
        stop();
        return ok;
    }

    ~EmlPipeline() { stop(); }

private:
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        workersReady_.notify_all();
        for (std::thread &t : threads_)
            if (t.joinable())
                t.join();
        threads_.clear();
        for (Slot &s : slots_)
            pst_data_free(&s.text);
    }

    void collect()
    {
        pst_handler *pst = pst_open(path_);
        if (pst) {
            std::unordered_set<uint32_t> seen;
            collectMessages(pst, kRootFolderNid, 0, seen, [this](const uint32_t *nids, uint32_t n) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    nids_.insert(nids_.end(), nids, nids + n);
                }
                workersReady_.notify_all();
            });
            pst_close(&pst);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            collected_ = true;
        }
        workersReady_.notify_all();
        writerReady_.notify_one();
    }

    void work()
    {
        pst_handler *pst = pst_open(path_);
        uint32_t run[kRun];
        for (;;) {
            size_t first, count;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                auto canClaim = [&] {
                    return stopping_ || (collected_ && next_ >= nids_.size()) ||
                           (next_ < nids_.size() && next_ + kRun <= written_ + window_);
                };
                if (!canClaim()) {
                    ++workersWaiting_;
                    workersReady_.wait(lock, canClaim);
                    --workersWaiting_;
                }
                if (stopping_ || next_ >= nids_.size())
                    break;
                first = next_;
                count = std::min(kRun, nids_.size() - next_);
                std::copy(nids_.begin() + first, nids_.begin() + first + count, run);
                next_ += count;
            }
            for (size_t k = 0; k < count; ++k) {
                const size_t i = first + k;
                Slot slot;
                slot.nid = run[k];
                slot.ready = true;
                pst_msg_handler *m = pst ? pst_msg_open(pst, run[k], 0, PST_LOAD_ALL_DATA) : nullptr;
                if (m) {
                    slot.loaded = true;
                    // Its RFC 822 text (for signed or PKCS #7 content: the header followed by the
                    // stored content); empty when none.
                    slot.text = pst_msg_fetch(m, "", PST_FETCH_RFC822, nullptr);
                    pst_msg_free(&m);
                }
                bool wake;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    slots_[i % window_] = slot;
                    wake = waitingFor_ == i;
                }
                if (wake)
                    writerReady_.notify_one();
            }
        }
        pst_close(&pst);
    }

    const char *path_;
    size_t window_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable writerReady_;  // the slot the writer waits for is filled, or the end
    std::condition_variable workersReady_; // more NIDs, or room for another run
    std::vector<uint32_t> nids_;           // messages found so far, in folder order
    bool collected_ = false;               // every folder walked
    size_t next_ = 0;                      // first message not yet claimed
    size_t written_ = 0;                   // messages handed to the writer
    size_t waitingFor_ = SIZE_MAX;         // the slot the writer waits for
    size_t workersWaiting_ = 0;
    bool stopping_ = false;
};

unsigned workerCount()
{
    if (const char *e = getenv("PSTDUMP_WORKERS")) {
        const int n = atoi(e);
        if (n >= 1 && n <= 64)
            return unsigned(n);
    }
    unsigned n = std::thread::hardware_concurrency();
    return n <= 2 ? 1 : (n - 1 > 6 ? 6 : n - 1);
}

// A large output buffer: the text is written in many small pieces.
void bufferStdout()
{
    static char buffer[1 << 20];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

} // namespace

int pstdump_eml(const char *path, uint32_t nid)
{
    pst_handler *pst = pst_open(path);
    if (!pst) {
        fprintf(stderr, "pstdump: %s: cannot open as a PST file\n", path);
        return 1;
    }
    bufferStdout();
    int status = 0;
    pst_msg_handler *m = pst_msg_open(pst, nid, 0, PST_LOAD_ALL_DATA);
    if (!m) {
        fprintf(stderr, "pstdump: message %" PRIu32 " cannot be read\n", nid);
        status = 1;
    } else if (pst_msg_write_rfc822(m, stdout) < 0) {
        fprintf(stderr, "pstdump: message %" PRIu32 " has no RFC 822 text\n", nid);
        status = 1;
    }
    pst_msg_free(&m);
    if (fflush(stdout) != 0)
        status = 1;
    pst_close(&pst);
    return status;
}

int pstdump_eml_all(const char *path)
{
    pst_handler *pst = pst_open(path);
    if (!pst) {
        fprintf(stderr, "pstdump: %s: cannot open as a PST file\n", path);
        return 1;
    }
    pst_close(&pst);

    bufferStdout();
    bool ok;
    {
        EmlPipeline pipeline(path, workerCount());
        ok = pipeline.write(stdout);
    }
    if (fflush(stdout) != 0 || !ok) {
        fprintf(stderr, "pstdump: cannot write the output\n");
        return 1;
    }
    return 0;
}

int pstdump_eml_command(int argc, char **argv)
{
    if (argc < 2)
        return -1;
    const char *cmd = argv[1];
    if (strcmp(cmd, "--eml") == 0) {
        char *end = nullptr;
        if (argc != 4 || !*argv[2])
            goto usage;
        unsigned long long nid = strtoull(argv[2], &end, 0);
        if (*end || nid > UINT32_MAX)
            goto usage;
        return pstdump_eml(argv[3], (uint32_t)nid);
    }
    if (strcmp(cmd, "--eml-all") == 0) {
        if (argc != 3)
            goto usage;
        return pstdump_eml_all(argv[2]);
    }
    if (strcmp(cmd, "--dump") == 0)
        return pstdump_dump(argc - 2, argv + 2);
    return -1;
usage:
    fputs("usage: pstdump --eml NID FILE | --eml-all FILE | --dump WHAT [ARG...] FILE\n", stderr);
    return 2;
}

namespace
{

int dumpUsage()
{
    fputs("usage: pstdump --dump WHAT [ARG...] FILE, WHAT one of:\n"
          "  tree [NID]            folder tree (default: the IPM subtree)\n"
          "  messages [NID]        folder tree with each message's header fields\n"
          "  bodies [NID]          folder tree with each message's size, bodies and structure\n"
          "  nbt | bbt             node or block B-tree\n"
          "  pc NID                property context of a node\n"
          "  pc-values NID         ... with string values\n"
          "  subnode-pc NID SUB    property context of subnode SUB of node NID\n"
          "  tc NID                columns of a node's table context\n"
          "  fetch NID             every fetch of a message and its MIME parts\n"
          "  hex NID               the node's data in hex\n"
          "  nid NID               the parts of a NID (no FILE)\n",
          stderr);
    return 2;
}

bool parseId(const char *s, uint32_t *out)
{
    char *end = nullptr;
    if (!s || !*s)
        return false;
    unsigned long long v = strtoull(s, &end, 0);
    if (*end || v > UINT32_MAX)
        return false;
    *out = (uint32_t)v;
    return true;
}

} // namespace

int pstdump_dump(int argc, char **argv)
{
    if (argc < 1)
        return dumpUsage();
    const std::string what = argv[0];
    uint32_t a = 0, b = 0;
    if (what == "nid") {
        if (argc != 2 || !parseId(argv[1], &a))
            return dumpUsage();
        pst_dump_nid(stdout, a);
        return 0;
    }
    // Arguments between WHAT and FILE.
    const int nargs = argc - 2;
    if (nargs < 0)
        return dumpUsage();
    const bool optionalNid = what == "tree" || what == "messages" || what == "bodies";
    const bool oneNid =
        what == "pc" || what == "pc-values" || what == "tc" || what == "fetch" || what == "hex";
    if (optionalNid) {
        if (nargs > 1 || (nargs == 1 && !parseId(argv[1], &a)))
            return dumpUsage();
    } else if (oneNid) {
        if (nargs != 1 || !parseId(argv[1], &a))
            return dumpUsage();
    } else if (what == "subnode-pc") {
        if (nargs != 2 || !parseId(argv[1], &a) || !parseId(argv[2], &b))
            return dumpUsage();
    } else if (what != "nbt" && what != "bbt") {
        return dumpUsage();
    } else if (nargs != 0) {
        return dumpUsage();
    }
    const char *path = argv[argc - 1];
    pst_handler *pst = pst_open(path);
    if (!pst) {
        fprintf(stderr, "pstdump: %s: cannot open as a PST file\n", path);
        return 1;
    }
    bufferStdout();
    int status = 0;
    if (what == "tree")
        pst_dump_folder_tree(stdout, pst, a, 0);
    else if (what == "messages")
        pst_dump_folder_messages(stdout, pst, a, 0);
    else if (what == "bodies")
        pst_dump_folder_bodies(stdout, pst, a, 0);
    else if (what == "nbt")
        pst_dump_btree(stdout, pst, PST_DUMP_NBT, 0);
    else if (what == "bbt")
        pst_dump_btree(stdout, pst, PST_DUMP_BBT, 0);
    else if (what == "pc")
        pst_dump_pc(stdout, pst, a);
    else if (what == "pc-values")
        pst_dump_pc_values(stdout, pst, a);
    else if (what == "subnode-pc")
        pst_dump_subnode_pc(stdout, pst, a, b);
    else if (what == "tc")
        pst_dump_node_tc_columns(stdout, pst, a);
    else if (what == "hex") {
        pst_data d = pst_node_data(pst, a);
        pst_dump_hex(stdout, d.bytes, d.bytes ? d.length : 0);
        pst_data_free(&d);
    } else if (what == "fetch") {
        pst_msg_handler *m = pst_msg_open(pst, a, 0, PST_LOAD_ALL_DATA);
        char *text = pst_dump_fetch(m);
        if (text)
            fputs(text, stdout);
        else {
            fprintf(stderr, "pstdump: message %" PRIu32 " cannot be read\n", a);
            status = 1;
        }
        free(text);
        pst_msg_free(&m);
    }
    if (fflush(stdout) != 0)
        status = 1;
    pst_close(&pst);
    return status;
}
