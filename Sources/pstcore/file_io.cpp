// file_io.cpp: the one door to the disk. Every byte the core reads from a PST file comes through
// pst_file_read, which uses pread(2) on the handler's read-only descriptor: no shared file
// position exists, so callers on different threads never disturb each other's reads. Cancelling
// a message load and short reads are handled here and nowhere else.
//
// Sections: the process-wide flags; the damage funnel; positioned reads; the header CRC.
// New code goes into the section it belongs to.

#include "pst_internal.h"

#include <cerrno>
#include <unistd.h>

// ---- process-wide flags ------------------------------------------------------------------------

std::atomic<int> pst_load_cancelable{0};       // written by the facade's cancelable wrappers
std::atomic<int> pst_load_cancel_requested{0}; // written by the viewer starting a newer load
std::atomic<int> pst_load_cancelled{0};        // set here, read and cleared by the facade

// ---- damage funnel -----------------------------------------------------------------------------

// Kept out of line and without side effects so that a breakpoint here stops at the first damage.
__attribute__((noinline)) bool pst_corrupt(const char *file, int line)
{
    (void)file;
    (void)line;
    return false;
}

void pst_conversion_hook_begin(int unused) { (void)unused; }
void pst_conversion_hook_end(int unused) { (void)unused; }

// ---- positioned reads --------------------------------------------------------------------------

int pst_file_read(pst_handler *h, uint64_t offset, uint64_t length, void *buffer)
{
    if (h == nullptr || h->fd < 0 || (buffer == nullptr && length > 0)) return 0;
    if (pst_load_cancelable.load() != 0 && pst_load_cancel_requested.load() != 0) {
        pst_load_cancelled.store(1);
        return 0;
    }
    // Offsets come from the file: refuse anything pread cannot express.
    if (offset > (uint64_t)INT64_MAX || length > (uint64_t)INT64_MAX - offset) return 0;
    uint8_t *p = static_cast<uint8_t *>(buffer);
    uint64_t done = 0;
    while (done < length) {
        uint64_t want = length - done;
        if (want > (1u << 30)) want = 1u << 30;
        ssize_t got = pread(h->fd, p + done, (size_t)want, (off_t)(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (got == 0) return 0; // end of file: a short read is a failed read
        done += (uint64_t)got;
    }
    return 1;
}

int pst_offset_in_file(pst_handler *h, uint64_t offset)
{
    return h != nullptr && offset <= h->file_size;
}

// ---- header CRC --------------------------------------------------------------------------------

uint32_t pst_header_crc(pst_handler *h)
{
    uint8_t b[4];
    if (h == nullptr || h->fd < 0) return 0;
    if (!pst_file_read(h, 4, 4, b)) return 0;
    return pst_le32(b);
}
