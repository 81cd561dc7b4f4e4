// block.cpp: reading blocks. A BID is looked up in the BBT (node_btree.cpp), its cb bytes are read
// at its file offset through pst_file_read, and a data block is decoded (encoding.cpp). A value
// larger than one block is stored as a data tree: an XBLOCK lists data blocks, an XXBLOCK lists
// XBLOCKs; pst_block_read joins the data blocks into one buffer and records where each began.
//
// Internal blocks (bit 1 of the BID set) are never encoded. Their common head:
//
//   OFFSET SIZE FIELD    MEANING
//      0    1   btype    1 XBLOCK/XXBLOCK, 2 SLBLOCK/SIBLOCK
//      1    1   cLevel   XBLOCK 1, XXBLOCK 2; SLBLOCK 0, SIBLOCK 1
//      2    2   cEnt     entries
//      4    4   lcbTotal XBLOCK/XXBLOCK: bytes of the whole value
//      8  cEnt x 4 (ANSI) / 8 (Unicode)  rgbid: BIDs of the data blocks (XBLOCK) or XBLOCKs
//
// The data blocks of a tree are counted and their sizes checked against lcbTotal before any byte
// is copied; the block count is capped at 65535 (the width of pst_data.count), every running
// offset is 64-bit and checked against lcbTotal, which pst_malloc caps at 300 MiB.

#include "pst_internal.h"

#include <cstdlib>

namespace
{

inline constexpr uint32_t kMaxDataBlocks = 65535;

// Decodes a data block's bytes in place by the file's method; key is the block's BID.
void decode_block(const pst_handler *h, uint8_t *bytes, uint64_t n, uint64_t bid)
{
    if (h->crypt_method == 1)
        pst_decode_permute(bytes, n);
    else if (h->crypt_method == 2)
        pst_decode_cyclic(bytes, n, (uint32_t)(bid & ~1ULL));
}

// Reads the BIDs listed in an XBLOCK or XXBLOCK (raw bytes of cb bytes) into ids[*n...]; checks
// the size of the entry list. lcbTotal in *total.
bool list_bids(const pst_handler *h, const pst_raw_block &b, uint8_t level, uint64_t **ids, uint32_t *n,
               uint32_t *cap, uint32_t *total)
{
    const uint8_t *p = b.bytes;
    const uint32_t cb = b.entry.cb;
    if (cb < 8 || p[0] != 1 || p[1] != level)
        return pst_corrupt();
    const uint32_t cEnt = pst_le16(p + 2);
    const uint32_t idBytes = h->unicode ? 8 : 4;
    if (cEnt > (cb - 8) / idBytes)
        return pst_corrupt();
    *total = pst_le32(p + 4);
    if (cEnt > kMaxDataBlocks - *n)
        return pst_corrupt();
    if (*n + cEnt > *cap) {
        uint32_t ncap = *cap ? *cap : 64;
        while (ncap < *n + cEnt)
            ncap *= 2;
        auto *grown = static_cast<uint64_t *>(pst_malloc((uint64_t)ncap * sizeof(uint64_t)));
        if (grown == nullptr)
            return false;
        if (*n)
            memcpy(grown, *ids, (uint64_t)*n * sizeof(uint64_t));
        free(*ids);
        *ids = grown;
        *cap = ncap;
    }
    for (uint32_t i = 0; i < cEnt; ++i)
        (*ids)[(*n)++] = pst_le_id(p + 8 + (uint64_t)i * idBytes, h->unicode);
    return true;
}

// Joins the data tree at raw block b (an XBLOCK or XXBLOCK) into one pst_data.
pst_data read_tree(pst_handler *h, const pst_raw_block &b)
{
    pst_data out{};
    uint64_t *ids = nullptr;
    uint32_t n = 0, cap = 0, total = 0;
    const uint8_t level = b.bytes[1];
    if (level == 1) {
        if (!list_bids(h, b, 1, &ids, &n, &cap, &total))
            return out;
    } else {
        // XXBLOCK: gather the data BIDs of each of its XBLOCKs, in order.
        uint64_t *xids = nullptr;
        uint32_t nx = 0, capx = 0;
        if (!list_bids(h, b, 2, &xids, &nx, &capx, &total)) {
            free(xids);
            return out;
        }
        for (uint32_t i = 0; i < nx; ++i) {
            pst_raw_block x;
            uint32_t xtotal = 0;
            if ((xids[i] & 2) == 0 || !pst_raw_block_read(h, xids[i], &x)) {
                (void)pst_corrupt();
                free(xids);
                free(ids);
                return out;
            }
            bool ok = list_bids(h, x, 1, &ids, &n, &cap, &xtotal);
            free(x.bytes);
            if (!ok) {
                free(xids);
                free(ids);
                return out;
            }
        }
        free(xids);
    }

    // Check every data block against lcbTotal before copying anything.
    pst_bbt_entry *entries =
        static_cast<pst_bbt_entry *>(pst_malloc((uint64_t)(n ? n : 1) * sizeof(pst_bbt_entry)));
    if (entries == nullptr) {
        free(ids);
        return out;
    }
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if ((ids[i] & 2) != 0 || !pst_bbt_get(h, ids[i], &entries[i])) {
            (void)pst_corrupt();
            free(entries);
            free(ids);
            return out;
        }
        sum += entries[i].cb;
        if (sum > total) {
            (void)pst_corrupt();
            free(entries);
            free(ids);
            return out;
        }
    }
    uint8_t *bytes = static_cast<uint8_t *>(pst_malloc(total));
    uint32_t *offsets = static_cast<uint32_t *>(pst_malloc((uint64_t)(n + 1) * sizeof(uint32_t)));
    if (bytes == nullptr || offsets == nullptr) {
        free(bytes);
        free(offsets);
        free(entries);
        free(ids);
        return out;
    }
    uint64_t pos = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const pst_bbt_entry &e = entries[i];
        if (PST_NEVER(pos + e.cb > total) || !pst_file_read(h, e.ib, e.cb, bytes + pos)) {
            free(bytes);
            free(offsets);
            free(entries);
            free(ids);
            return out;
        }
        decode_block(h, bytes + pos, e.cb, e.bid);
        offsets[i] = (uint32_t)pos;
        pos += e.cb;
    }
    // Bytes no data block covers (a total larger than the blocks) read as zero.
    if (pos < total)
        memset(bytes + pos, 0, total - pos);
    offsets[n] = (uint32_t)pos;
    free(entries);
    free(ids);
    out.length = total;
    out.bytes = bytes;
    out.offsets = offsets;
    out.count = (uint16_t)n;
    return out;
}

} // namespace

bool pst_raw_block_read(pst_handler *h, uint64_t bid, pst_raw_block *out)
{
    assert(out != nullptr);
    *out = {};
    if (h == nullptr || bid == 0)
        return false;
    pst_bbt_entry e;
    if (!pst_bbt_get(h, bid, &e))
        return false;
    if (e.ib > h->file_size || e.cb > h->file_size - e.ib)
        return pst_corrupt();
    uint8_t *bytes = static_cast<uint8_t *>(pst_malloc(e.cb));
    if (bytes == nullptr)
        return false;
    if (!pst_file_read(h, e.ib, e.cb, bytes)) {
        free(bytes);
        return false;
    }
    out->entry = e;
    out->bytes = bytes;
    return true;
}

pst_data pst_block_read(pst_handler *h, uint64_t bid)
{
    pst_data out{};
    if (h == nullptr || bid == 0)
        return out;
    pst_raw_block b;
    if (!pst_raw_block_read(h, bid, &b))
        return out;
    if ((bid & 2) == 0) {
        // An external block: the data itself.
        decode_block(h, b.bytes, b.entry.cb, b.entry.bid);
        out.length = b.entry.cb;
        out.bytes = b.bytes;
        out.count = 1;
        return out;
    }
    if (b.entry.cb >= 4 && b.bytes[0] == 1 && (b.bytes[1] == 1 || b.bytes[1] == 2)) {
        out = read_tree(h, b);
    } else if (b.entry.cb >= 4 && b.bytes[0] == 2 && b.bytes[1] <= 1) {
        pst_verbose_log("I should no be here. This is a %s! Possible corrupt .pst\n",
                        b.bytes[1] == 0 ? "SLBLOCK" : "SIBLOCK");
    } else {
        (void)pst_corrupt();
    }
    free(b.bytes);
    return out;
}

pst_data pst_node_data(pst_handler *h, uint64_t nid)
{
    pst_nbt_entry e;
    if (!pst_nbt_get(h, nid, &e))
        return pst_data{};
    return pst_block_read(h, e.bidData);
}

uint64_t pst_block_disk_size(pst_handler *h, uint64_t cb)
{
    uint64_t trailer = (h != nullptr && !h->unicode) ? 12 : 16;
    if (cb > UINT64_MAX - trailer - 63)
        return 0;
    return (cb + trailer + 63) / 64 * 64;
}

bool pst_block_first_bytes(pst_handler *h, const pst_bbt_entry *entry, uint8_t out[8])
{
    if (h == nullptr || entry == nullptr || out == nullptr)
        return false;
    memset(out, 0, 8);
    return pst_file_read(h, entry->ib, 8, out) != 0;
}

int pst_block_kind(pst_handler *h, uint64_t offset)
{
    uint8_t b[32];
    if (h == nullptr || !pst_file_read(h, offset, sizeof b, b))
        return 255;
    if (b[0] == 1 && b[1] == 1)
        return 1;
    if (b[0] == 1 && b[1] == 2)
        return 2;
    if (b[0] == 2 && b[1] == 1)
        return 3;
    return 4;
}
