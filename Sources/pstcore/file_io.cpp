// file_io.cpp: the one door to the disk. Every byte the core reads from a PST file comes through
// pst_file_read, which uses pread(2) on the handler's read-only descriptor: no shared file
// position exists, so callers on different threads never disturb each other's reads. Cancelling
// a message load and short reads are handled here and nowhere else.
//
// Sections: cancelling a load; the damage funnel; positioned reads; the header CRC.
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

// ---- positioned reads --------------------------------------------------------------------------

namespace
{

// Reads up to want bytes at offset, stopping early only at the end of the file. Returns the
// bytes read, or -1 on an I/O error.
int64_t read_upto(int fd, uint8_t *p, uint64_t want, uint64_t offset)
{
    uint64_t done = 0;
    while (done < want) {
        uint64_t piece = want - done;
        if (piece > (1u << 30))
            piece = 1u << 30;
        ssize_t got = pread(fd, p + done, (size_t)piece, (off_t)(offset + done));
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
constexpr uint64_t kWindowBytes = 32 * 1024;
constexpr uint64_t kWindowAlign = 4096;
constexpr uint64_t kWindowedReadMax = 8 * 1024 + 64;
constexpr int kWindows = 4;

} // namespace

struct pst_read_window {
    struct Window {
        uint64_t offset; // file offset of bytes[0]
        uint64_t length; // bytes of bytes[] read from the file; 0 when empty
        uint64_t used;   // tick of the last read served
        uint8_t bytes[kWindowBytes];
    } windows[kWindows];
    uint64_t tick;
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

// Serves a small read from the windows, refilling the least recently used one when none holds
// it. Returns 1 when served, 0 when the file is too short or unreadable.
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
        hit = oldest;
        hit->length = 0;
        hit->offset = offset - offset % kWindowAlign;
        int64_t got = read_upto(h->fd, hit->bytes, kWindowBytes, hit->offset);
        if (got < 0)
            return 0;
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
        }
    }
    if (length <= kWindowedReadMax && h->read_window != nullptr) {
        ok = read_windowed(h, h->read_window, offset, length, p);
    } else {
        int64_t got = read_upto(h->fd, p, length, offset);
        ok = got >= 0 && (uint64_t)got == length ? 1 : 0;
    }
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
