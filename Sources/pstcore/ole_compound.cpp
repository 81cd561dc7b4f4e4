// ole_compound.cpp: the compound-file reader and the OLE object preview. Reads a compound file
// held in memory (an OLE attachment's bytes); converts directory names through the charset layer
// and sniffs pictures with the MIME layer. Every number read from the file is checked in 64 bits
// before it is used, and every chain walk is bounded by the sectors the file can hold.
//
// Header (little-endian; offsets from the start of the file, which is also the first sector-sized
// block, so sector s starts at (s + 1) * sector size):
//   OFFSET SIZE FIELD                MEANING
//     30    2   sector shift         9 (512-byte sectors) or 12 (4096); anything else is refused
//     32    2   mini sector shift    6 (64-byte mini sectors); anything else is refused
//     48    4   first directory      first sector of the directory chain
//     56    4   mini stream cutoff   streams smaller than this live in the mini stream (4096)
//     60    4   first mini FAT       first sector of the mini FAT chain
//     68    4   first DIFAT sector   first extra DIFAT sector
//     72    4   DIFAT sectors        number of extra DIFAT sectors
//     76  436   DIFAT                the first 109 FAT sector numbers
// Directory entry (128 bytes):
//      0   64   name                 UTF-16LE, NUL-terminated
//     66    1   type                 1 storage, 2 stream, 5 root
//    116    4   starting sector      first sector (or mini sector) of the stream
//    120    4   stream size          bytes (the low 32 bits)
// Chain values at or above 0x80000000 (end of chain 0xFFFFFFFE, free 0xFFFFFFFF, ...) end a chain.
#include "pst_charset.h"
#include "pst_internal.h"
#include "pst_mime.h"
#include "pst_ole.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr uint64_t kHeaderDifatEntries = 109;
constexpr uint64_t kMaxDifatEntries = 65536;
constexpr uint32_t kEntryBytes = 128;

uint16_t le16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline bool ends_chain(uint32_t v)
{
    return v >= 0x80000000u;
}

// Sectors that fit in the file after its header block.
uint64_t sectors_in_file(const pst_cfb *f)
{
    return f->length / f->sector_size - 1;
}

// The bytes of sector s, or NULL when it does not lie wholly inside the file.
const uint8_t *sector_bytes(const pst_cfb *f, uint32_t s)
{
    uint64_t off = (uint64_t(s) + 1) * f->sector_size;
    if (off > f->length || f->length - off < f->sector_size)
        return nullptr;
    return f->bytes + off;
}

pst_data new_buffer(uint64_t n)
{
    pst_data d = {};
    if (n >= PST_MALLOC_CAP)
        return d;
    d.bytes = static_cast<uint8_t *>(pst_malloc(n + 1));
    if (!d.bytes)
        return d;
    d.bytes[n] = 0;
    d.length = uint32_t(n);
    return d;
}

// Walks a regular chain from start and calls visit(sector bytes) for each sector until the chain
// ends or visit returns false. Returns false when a sector is outside the file or the FAT, or the
// chain comes back to a sector it has visited (it loops), so every walk ends within the number of
// sectors the file holds.
template <typename Visit> bool walk_chain(const pst_cfb *f, uint32_t start, Visit visit)
{
    std::vector<bool> seen(sectors_in_file(f));
    for (uint32_t s = start; !ends_chain(s); s = f->fat[s]) {
        if (s >= f->fat_count || s >= seen.size() || seen[s])
            return pst_corrupt();
        seen[s] = true;
        const uint8_t *p = sector_bytes(f, s);
        if (!p)
            return pst_corrupt();
        if (!visit(p))
            return true;
    }
    return true;
}

// The same over the mini stream with the mini FAT.
template <typename Visit> bool walk_mini_chain(const pst_cfb *f, uint32_t start, Visit visit)
{
    std::vector<bool> seen(f->mini_stream_length / f->mini_sector_size);
    for (uint32_t m = start; !ends_chain(m); m = f->minifat[m]) {
        if (m >= f->minifat_count || m >= seen.size() || seen[m])
            return pst_corrupt();
        seen[m] = true;
        const uint64_t off = uint64_t(m) * f->mini_sector_size; // ends within: m < mini sectors
        if (!visit(f->mini_stream + off))
            return true;
    }
    return true;
}

// size bytes (fewer when the chain ends first) of a chain walked by `walk` in units of `unit`.
template <typename Walk> pst_data read_sized_chain(uint64_t size, uint32_t unit, Walk walk)
{
    if (size == 0)
        return pst_data{};
    uint64_t have = 0; // bytes the chain can give, up to size
    if (!walk([&](const uint8_t *) {
            have += unit;
            return have < size;
        }))
        return pst_data{};
    if (have > size)
        have = size;
    pst_data d = new_buffer(have);
    if (!d.bytes)
        return d;
    uint64_t done = 0;
    walk([&](const uint8_t *p) {
        uint64_t k = have - done < unit ? have - done : unit;
        memcpy(d.bytes + done, p, k);
        done += k;
        return done < have;
    });
    return d;
}

// A table of 32-bit little-endian values read from a chain's bytes.
bool table_from_chain(const pst_cfb *f, uint32_t start, uint32_t **table, uint32_t *count)
{
    *table = nullptr;
    *count = 0;
    if (ends_chain(start))
        return true; // no such table
    pst_data d = pst_cfb_read_chain(start, f);
    if (!d.bytes)
        return false;
    uint32_t n = d.length / 4;
    uint32_t *t = static_cast<uint32_t *>(pst_malloc(uint64_t(n) * 4 + 4));
    if (!t) {
        pst_data_free(&d);
        return false;
    }
    for (uint32_t i = 0; i < n; ++i)
        t[i] = le32(d.bytes + 4 * i);
    pst_data_free(&d);
    *table = t;
    *count = n;
    return true;
}

// The directory: the whole chain from the first directory sector.
pst_data read_directory(const pst_cfb *f)
{
    return pst_cfb_read_chain(f->first_dir_sector, f);
}

pst_ole_preview empty_preview()
{
    pst_ole_preview p = {};
    memcpy(p.type, "___", 4);
    return p;
}

} // namespace

// ---- compound file --------------------------------------------------------------------------

void pst_cfb_close(pst_cfb *f)
{
    assert(f);
    free(f->difat);
    free(f->fat);
    free(f->minifat);
    free(f->mini_stream);
    *f = pst_cfb{};
}

pst_cfb pst_cfb_open(const uint8_t *bytes, size_t n)
{
    pst_cfb f = {};
    if (!bytes || n <= 512)
        return f;
    const uint16_t shift = le16(bytes + 30);
    const uint16_t mini_shift = le16(bytes + 32);
    if ((shift != 9 && shift != 12) || (mini_shift & 0xFF) != 6) {
        (void)pst_corrupt();
        return f;
    }
    f.bytes = bytes;
    f.length = n;
    f.sector_size = 1u << shift;
    f.mini_sector_size = 1u << 6;
    if (f.length < 2ull * f.sector_size)
        goto fail; // not even one sector after the header
    f.first_dir_sector = le32(bytes + 48);
    f.mini_cutoff = le32(bytes + 56);

    {
        // DIFAT: the header's 109 entries, then those of the DIFAT sectors, each of which names
        // the next DIFAT sector in its last entry.
        const uint64_t per_sector = f.sector_size / 4 - 1;
        const uint64_t difat_sectors = le32(bytes + 72);
        const uint64_t count = kHeaderDifatEntries + difat_sectors * per_sector;
        if (count >= kMaxDifatEntries)
            goto fail;
        f.difat = static_cast<uint32_t *>(pst_malloc(count * 4));
        if (!f.difat)
            goto fail;
        for (uint64_t i = 0; i < kHeaderDifatEntries; ++i)
            f.difat[i] = le32(bytes + 76 + 4 * i);
        uint64_t filled = kHeaderDifatEntries;
        uint32_t s = le32(bytes + 68);
        for (uint64_t k = 0; k < difat_sectors && !ends_chain(s); ++k) {
            const uint8_t *p = sector_bytes(&f, s);
            if (!p)
                goto fail;
            for (uint64_t i = 0; i < per_sector; ++i)
                f.difat[filled++] = le32(p + 4 * i);
            s = le32(p + 4 * per_sector);
        }
        for (uint64_t i = filled; i < count; ++i)
            f.difat[i] = 0xFFFFFFFFu;
        f.difat_count = uint32_t(count);

        // FAT: the sectors the DIFAT names, up to its first end value. A file cannot need more
        // FAT sectors than it has sectors, so a longer list is damage, not a reason to allocate.
        uint64_t fat_sectors = 0;
        while (fat_sectors < count && !ends_chain(f.difat[fat_sectors]))
            ++fat_sectors;
        if (fat_sectors == 0 || fat_sectors > sectors_in_file(&f))
            goto fail;
        const uint64_t per_fat = f.sector_size / 4;
        f.fat = static_cast<uint32_t *>(pst_malloc(fat_sectors * f.sector_size));
        if (!f.fat)
            goto fail;
        for (uint64_t k = 0; k < fat_sectors; ++k) {
            const uint8_t *p = sector_bytes(&f, f.difat[k]);
            if (!p)
                goto fail;
            for (uint64_t i = 0; i < per_fat; ++i)
                f.fat[k * per_fat + i] = le32(p + 4 * i);
        }
        f.fat_count = uint32_t(fat_sectors * per_fat);
    }

    // Mini FAT and mini stream. Without them only regular streams can be read.
    if (!table_from_chain(&f, le32(bytes + 60), &f.minifat, &f.minifat_count)) {
        f.minifat = nullptr;
        f.minifat_count = 0;
    }
    {
        pst_data dir = read_directory(&f);
        if (dir.bytes && dir.length >= kEntryBytes) {
            const uint32_t root_start = le32(dir.bytes + 116);
            const uint32_t root_size = le32(dir.bytes + 120);
            if (root_size != 0) {
                pst_data mini = pst_cfb_read_stream(root_start, root_size, &f);
                f.mini_stream = mini.bytes;
                f.mini_stream_length = mini.bytes ? mini.length : 0;
                free(mini.offsets);
                free(mini.charset);
            }
        }
        pst_data_free(&dir);
    }
    return f;

fail:
    (void)pst_corrupt();
    pst_cfb_close(&f);
    return f;
}

pst_data pst_cfb_read_chain(uint32_t start, const pst_cfb *f)
{
    assert(f);
    if (!f->bytes)
        return pst_data{};
    uint64_t sectors = 0;
    if (!walk_chain(f, start, [&](const uint8_t *) {
            ++sectors;
            return true;
        }))
        return pst_data{};
    if (sectors == 0)
        return pst_data{};
    pst_data d = new_buffer(sectors * f->sector_size);
    if (!d.bytes)
        return d;
    uint8_t *at = d.bytes;
    walk_chain(f, start, [&](const uint8_t *p) {
        memcpy(at, p, f->sector_size);
        at += f->sector_size;
        return true;
    });
    return d;
}

pst_data pst_cfb_read_stream(uint32_t start, uint64_t size, const pst_cfb *f)
{
    assert(f);
    if (!f->bytes || size == 0 || start >= f->fat_count)
        return pst_data{};
    return read_sized_chain(size, f->sector_size, [&](auto visit) { return walk_chain(f, start, visit); });
}

pst_data pst_cfb_read_mini_stream(uint32_t start, uint64_t size, const pst_cfb *f)
{
    assert(f);
    if (!f->bytes || !f->mini_stream || size == 0 || start >= f->minifat_count)
        return pst_data{};
    return read_sized_chain(size, f->mini_sector_size,
                            [&](auto visit) { return walk_mini_chain(f, start, visit); });
}

pst_data pst_cfb_read_sized(uint32_t start, uint64_t size, const pst_cfb *f)
{
    assert(f);
    return size < f->mini_cutoff ? pst_cfb_read_mini_stream(start, size, f)
                                 : pst_cfb_read_stream(start, size, f);
}

pst_data pst_cfb_entry_name(const uint8_t *name64)
{
    if (!name64)
        return pst_data{};
    uint32_t units = 0;
    while (units < 32 && le16(name64 + 2 * units) != 0)
        ++units;
    if (units == 0) {
        pst_data d = new_buffer(0);
        return d;
    }
    pst_data d = pst_utf16le_to_utf8(uint64_t(units) * 2, name64);
    if (!d.bytes)
        return pst_data{};
    // The conversion's length counts its NUL; this one does not.
    d.length = uint32_t(strnlen(reinterpret_cast<const char *>(d.bytes), d.length));
    return d;
}

pst_data pst_cfb_find_stream(const pst_cfb *f, const char *name)
{
    assert(f);
    if (!f->bytes || !name)
        return pst_data{};
    pst_data dir = read_directory(f);
    pst_data found = {};
    const size_t want = strlen(name);
    for (uint64_t off = 0; dir.bytes && off + kEntryBytes <= dir.length; off += kEntryBytes) {
        const uint8_t *e = dir.bytes + off;
        pst_data entry = pst_cfb_entry_name(e);
        const bool same = entry.bytes && entry.length == want && memcmp(entry.bytes, name, want) == 0;
        pst_data_free(&entry);
        if (!same)
            continue;
        found = pst_cfb_read_sized(le32(e + 116), le32(e + 120), f);
        break;
    }
    pst_data_free(&dir);
    return found;
}

void pst_cfb_list(const pst_cfb *f, FILE *out)
{
    assert(f && out);
    fprintf(out, "Type Size     Sector   Name\n");
    if (!f->bytes)
        return;
    pst_data dir = read_directory(f);
    for (uint64_t off = 0; dir.bytes && off + kEntryBytes <= dir.length; off += kEntryBytes) {
        const uint8_t *e = dir.bytes + off;
        pst_data entry = pst_cfb_entry_name(e);
        fprintf(out, "%3i  %8i %8i %s\n", e[66], int(le32(e + 120)), int(le32(e + 116)),
                entry.bytes ? reinterpret_cast<const char *>(entry.bytes) : "");
        pst_data_free(&entry);
    }
    pst_data_free(&dir);
}

// ---- object preview -------------------------------------------------------------------------

void pst_ole_preview_free(pst_ole_preview *p)
{
    assert(p);
    free(p->clipboard_format_name);
    pst_data_free(&p->stream);
    *p = empty_preview();
}

pst_ole_preview pst_ole_object_preview(const uint8_t *bytes, size_t n)
{
    pst_ole_preview pv = empty_preview();
    pst_cfb f = pst_cfb_open(bytes, n);
    if (!f.bytes)
        return pv;

    uint64_t pic_at = 0, pic_size = 0;
    bool have_picture = false;
    pst_data ole = pst_cfb_find_stream(&f, "\x01Ole");
    if (ole.bytes && ole.length > 7) {
        pv.ole_version = le32(ole.bytes);
        pv.ole_flags = le32(ole.bytes + 4);
    }
    const bool ole_ok = ole.bytes && ole.length > 7;
    pst_data_free(&ole);
    if (!ole_ok) {
        pst_cfb_close(&f);
        return empty_preview();
    }

    // The presentation stream with the smallest number: "\2OlePres" and three digits.
    unsigned best = 1000;
    {
        pst_data dir = read_directory(&f);
        for (uint64_t off = 0; dir.bytes && off + kEntryBytes <= dir.length; off += kEntryBytes) {
            pst_data name = pst_cfb_entry_name(dir.bytes + off);
            const char *s = reinterpret_cast<const char *>(name.bytes);
            if (s && name.length == 11 && memcmp(s, "\x02OlePres", 8) == 0 && s[8] >= '0' && s[8] <= '9' &&
                s[9] >= '0' && s[9] <= '9' && s[10] >= '0' && s[10] <= '9') {
                unsigned number = unsigned(s[8] - '0') * 100 + (s[9] - '0') * 10 + (s[10] - '0');
                if (number < best)
                    best = number;
            }
            pst_data_free(&name);
        }
        pst_data_free(&dir);
    }

    if (best < 1000) {
        char name[24];
        snprintf(name, sizeof name, "\x02OlePres%03u", unsigned(best));
        pv.stream = pst_cfb_find_stream(&f, name);
        const uint8_t *s = pv.stream.bytes;
        const uint64_t len = pv.stream.length;
        if (!s || len <= 35)
            goto empty;
        uint64_t p0;
        const uint32_t format = le32(s);
        if (format < 0xFFFFFFFEu) {
            // A registered format: its name's length, then the name.
            if (format > 513 || len < 4 + uint64_t(format))
                goto empty;
            if (format) {
                pv.clipboard_format_name = static_cast<char *>(pst_malloc(uint64_t(format) + 1));
                if (!pv.clipboard_format_name)
                    goto empty;
                memcpy(pv.clipboard_format_name, s + 4, format);
                pv.clipboard_format_name[format] = 0;
            }
            p0 = 4 + uint64_t(format);
        } else {
            if (len < 40)
                goto empty;
            pv.clipboard_format = le32(s + 4);
            p0 = 8;
        }
        // Target device size F counts its own four bytes: 4 (or less) means no target device.
        if (len < p0 + 4)
            goto empty;
        const uint64_t target = le32(s + p0);
        const uint64_t p = target < 5 ? p0 : p0 + target - 4;
        if (p > len || len - p < 32)
            goto empty;
        pv.width = le32(s + p + 20);
        pv.height = le32(s + p + 24);
        const uint64_t g = le32(s + p + 28);
        if (g > len - (p + 32))
            goto empty;
        pic_at = p + 32;
        pic_size = g;
        have_picture = true;
    } else {
        pv.stream = pst_cfb_find_stream(&f, "CONTENTS");
        if (pv.stream.bytes) {
            pic_at = 0;
            pic_size = pv.stream.length;
            have_picture = true;
        } else {
            pv.stream = pst_cfb_find_stream(&f, "\x01Ole10Native");
            if (pv.stream.bytes && pv.stream.length >= 5) {
                const uint64_t e = le32(pv.stream.bytes);
                if (e <= pv.stream.length - 4) {
                    pic_at = 4;
                    pic_size = e;
                    have_picture = true;
                }
            }
        }
    }
    if (!have_picture)
        goto empty;
    pst_cfb_close(&f);
    pv.picture = pv.stream.bytes + pic_at;
    pv.picture_size = uint32_t(pic_size);
    memcpy(pv.type, pst_picture_type(pv.picture_size, pv.picture), 4);
    return pv;

empty:
    pst_cfb_close(&f);
    pst_ole_preview_free(&pv);
    return pv;
}
