// file_io.cpp: the one door to the disk. Every byte the core reads from a PST file comes through
// pst_file_read, which uses pread(2) on the handler's read-only descriptor (or the reader a test
// puts in its place): no shared file position exists, so callers on different threads never
// disturb each other's reads. Cancelling a message load, short reads and bytes the disk refuses
// are handled here and nowhere else.
//
// Sections: cancelling a load; the damage funnel; the reader; positioned reads; the header CRC.
// New code goes into the section it belongs to.

#include "pst_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// ---- cancelling a load -------------------------------------------------------------------------

std::atomic<int> pst_load_cancelable{0};       // written by callers that cancel process-wide
std::atomic<int> pst_load_cancel_requested{0}; // written by callers that cancel process-wide
std::atomic<int> pst_load_cancelled{0};        // set here, read and cleared by those callers

namespace
{
// The token of the request running on this thread; set and restored by the caller around one
// core call, so it never outlives the token it points to.
thread_local pst_cancel_token *t_cancel_token = nullptr;
// Reads of this thread refused for a cancel or failed inside the file's size at open.
thread_local uint64_t t_read_failures = 0;
} // namespace

pst_cancel_token *pst_cancel_token_swap(pst_cancel_token *token)
{
    pst_cancel_token *previous = t_cancel_token;
    t_cancel_token = token;
    return previous;
}

pst_cancel_token *pst_cancel_token_current(void)
{
    return t_cancel_token;
}

uint64_t pst_thread_read_failures(void)
{
    return t_read_failures;
}

bool pst_load_was_cancelled(void)
{
    if (t_cancel_token != nullptr && t_cancel_token->cancelled.load() != 0)
        return true;
    return pst_load_cancelable.load() != 0 && pst_load_cancelled.load() != 0;
}

// ---- damage funnel -----------------------------------------------------------------------------

// Kept out of line and without side effects so that a breakpoint here stops at the first damage.
__attribute__((noinline)) bool pst_corrupt(const char *file, int line)
{
    (void)file;
    (void)line;
    return false;
}

void pst_conversion_hook_begin(int unused)
{
    (void)unused;
}
void pst_conversion_hook_end(int unused)
{
    (void)unused;
}

// ---- the reader ---------------------------------------------------------------------------------

namespace
{
std::atomic<const pst_file_reader *> g_reader{nullptr}; // written by pst_file_reader_swap (any thread)
} // namespace

const pst_file_reader *pst_file_reader_swap(const pst_file_reader *reader)
{
    return g_reader.exchange(reader);
}

// ---- positioned reads --------------------------------------------------------------------------

namespace
{

// One read of the handler's reader, as pread(2) answers.
int64_t read_once(pst_handler *h, uint8_t *p, uint64_t length, uint64_t offset)
{
    const pst_file_reader *r = h->reader != nullptr ? h->reader : g_reader.load();
    if (r != nullptr && r->read != nullptr)
        return r->read(r->context, h->fd, p, length, offset);
    return pread(h->fd, p, (size_t)length, (off_t)offset);
}

// Reads up to want bytes at offset, stopping early only at the end of the file. Returns the
// bytes read, or -1 on an I/O error.
int64_t read_upto(pst_handler *h, uint8_t *p, uint64_t want, uint64_t offset)
{
    uint64_t done = 0;
    while (done < want) {
        uint64_t piece = want - done;
        if (piece > (1u << 30))
            piece = 1u << 30;
        int64_t got = read_once(h, p + done, piece, offset + done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += (uint64_t)got;
    }
    return (int64_t)done;
}

// The read-ahead windows. The blocks of one message lie close together in the file, and so do
// the B-tree pages that lead to them; most reads are a few hundred bytes to 8 KiB. One read of
// kWindowBytes serves the many small reads that follow it in the same stretch of the file, each
// of which would otherwise be a system call of its own. A few windows are kept (the least
// recently used one is refilled), so that reads alternating between the B-tree pages and the
// data do not throw each other's window away. Larger reads bypass the windows. The windows hold
// bytes of the file as the B-tree page cache does; pst_header_crc drops them so that a changed
// file is still seen.
//
// A window that cannot be filled (a byte in it the disk refuses) fails no read by itself: the
// read that wanted it reads exactly its own bytes instead, and fails only when they are refused.
// The stretch is remembered, so that the reads after it there go straight to their own bytes
// rather than ask the disk for the bad stretch again each time (a bad sector can take seconds to
// refuse). Nothing read from a remembered stretch is kept: a disk that heals gives every byte.
constexpr uint64_t kWindowBytes = 32 * 1024;
constexpr uint64_t kWindowAlign = 4096;
constexpr uint64_t kWindowedReadMax = 8 * 1024 + 64;
constexpr int kWindows = 4;
constexpr int kBadStretches = 16;

} // namespace

struct pst_read_window {
    struct Window {
        uint64_t offset; // file offset of bytes[0]
        uint64_t length; // bytes of bytes[] read from the file; 0 when empty
        uint64_t used;   // tick of the last read served
        uint8_t bytes[kWindowBytes];
    } windows[kWindows];
    uint64_t tick;
    // File offsets of windows that could not be filled, each + 1 (0: an empty slot); the oldest
    // is replaced when all are taken.
    uint64_t bad[kBadStretches];
    int next_bad; // the slot written next, 0 to kBadStretches - 1
};

void pst_read_window_free(pst_read_window *w)
{
    free(w);
}

namespace
{

void drop_windows(pst_read_window *w)
{
    if (w == nullptr)
        return;
    for (auto &x : w->windows)
        x.length = 0;
}

// Reads exactly length bytes at offset. Returns 1 when all came, 0 on an I/O error or when the
// file ends before them.
int read_exact(pst_handler *h, uint64_t offset, uint64_t length, uint8_t *p)
{
    int64_t got = read_upto(h, p, length, offset);
    return got >= 0 && (uint64_t)got == length ? 1 : 0;
}

bool is_bad_stretch(const pst_read_window *w, uint64_t window_offset)
{
    for (uint64_t b : w->bad) {
        if (b == window_offset + 1)
            return true;
    }
    return false;
}

void remember_bad_stretch(pst_read_window *w, uint64_t window_offset)
{
    if (is_bad_stretch(w, window_offset))
        return;
    w->bad[w->next_bad] = window_offset + 1;
    w->next_bad = (w->next_bad + 1) % kBadStretches;
}

// Serves a small read from the windows, refilling the least recently used one when none holds
// it; a window that cannot be filled leaves the read to its own bytes (read_exact). Returns 1
// when served, 0 when the file is too short or the asked bytes are unreadable.
int read_windowed(pst_handler *h, pst_read_window *w, uint64_t offset, uint64_t length, uint8_t *p)
{
    pst_read_window::Window *hit = nullptr, *oldest = &w->windows[0];
    for (auto &x : w->windows) {
        if (x.length > 0 && offset >= x.offset && offset + length <= x.offset + x.length) {
            hit = &x;
            break;
        }
        if (x.length == 0 || x.used < oldest->used)
            oldest = &x;
    }
    if (hit == nullptr) {
        const uint64_t start = offset - offset % kWindowAlign;
        if (is_bad_stretch(w, start))
            return read_exact(h, offset, length, p);
        hit = oldest;
        hit->length = 0;
        hit->offset = start;
        int64_t got = read_upto(h, hit->bytes, kWindowBytes, hit->offset);
        if (got < 0) {
            remember_bad_stretch(w, start);
            return read_exact(h, offset, length, p);
        }
        hit->length = (uint64_t)got;
        if (offset + length > hit->offset + hit->length)
            return 0; // a short read is a failed read
    }
    hit->used = ++w->tick;
    memcpy(p, hit->bytes + (offset - hit->offset), (size_t)length);
    return 1;
}

} // namespace

int pst_file_read(pst_handler *h, uint64_t offset, uint64_t length, void *buffer)
{
    if (h == nullptr || h->fd < 0 || (buffer == nullptr && length > 0))
        return 0;
    if (t_cancel_token != nullptr && t_cancel_token->requested.load() != 0) {
        t_cancel_token->cancelled.store(1);
        ++t_read_failures;
        return 0;
    }
    if (pst_load_cancelable.load() != 0 && pst_load_cancel_requested.load() != 0) {
        pst_load_cancelled.store(1);
        ++t_read_failures;
        return 0;
    }
    // Offsets come from the file: refuse anything pread cannot express.
    if (offset > (uint64_t)INT64_MAX || length > (uint64_t)INT64_MAX - offset)
        return 0;
    if (length == 0)
        return 1;
    uint8_t *p = static_cast<uint8_t *>(buffer);
    int ok = 0;
    if (length <= kWindowedReadMax && h->read_window == nullptr) {
        h->read_window = static_cast<pst_read_window *>(pst_malloc(sizeof(pst_read_window)));
        if (h->read_window != nullptr) {
            drop_windows(h->read_window);
            h->read_window->tick = 0;
            for (auto &x : h->read_window->windows)
                x.used = 0;
            for (uint64_t &b : h->read_window->bad)
                b = 0;
            h->read_window->next_bad = 0;
        }
    }
    if (length <= kWindowedReadMax && h->read_window != nullptr)
        ok = read_windowed(h, h->read_window, offset, length, p);
    else
        ok = read_exact(h, offset, length, p);
    // A read past the size the file had at open follows a damaged pointer; one inside it that
    // fails means the file changed under us (cut short) or the disk failed.
    if (!ok && offset + length <= h->file_size) {
        ++h->read_errors;
        ++t_read_failures;
    }
    return ok;
}

int pst_offset_in_file(pst_handler *h, uint64_t offset)
{
    return h != nullptr && offset <= h->file_size;
}

// ---- header CRC --------------------------------------------------------------------------------

uint32_t pst_header_crc(pst_handler *h)
{
    uint8_t b[4];
    if (h == nullptr || h->fd < 0)
        return 0;
    drop_windows(h->read_window); // read the file as it is now
    if (!pst_file_read(h, 4, 4, b))
        return 0;
    return pst_le32(b);
}
