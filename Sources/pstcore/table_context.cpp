// table_context.cpp: table contexts (TC): folder hierarchy and contents tables, recipient and
// attachment tables. The heap's user root is TCINFO; rows live in a row matrix (a heap allocation,
// or a subnode for larger tables) and are found through a row-index BTH (row ID -> row position).
//
// TCINFO:
//   OFFSET SIZE FIELD        MEANING
//      0    1   bType        0x7C (not checked)
//      1    1   cCols        columns
//      2    8   rgib[4]      u16 ends of the 4-, 2- and 1-byte cells and of the existence bitmap;
//                            rgib[3] is the row width in bytes
//     10    4   hidRowIndex  the row-index BTH (keys: row ID u32; entries: row index u32 Unicode,
//                            u16 ANSI)
//     14    4   hnidRows     the row matrix: a HID, a NID of a subnode, or 0 for no rows
//     18    4   hidIndex     (not used)
//     22  8 x cCols rgTCOLDESC: type u16 @0, id u16 @2, ibData u16 @4, cbData u8 @6, iBit u8 @7
//
// A cell exists only when its bit in the row's cell existence bitmap is set; a missing cell reads
// as absent (a zeroed pst_data), fixed-size or not.
//
// In a subnode, each block of the row matrix holds floor(block capacity / row width) whole rows
// (capacity 8176 bytes Unicode, 8180 ANSI); rows never span blocks. A row width of 0 or wider than
// a block makes the table unreadable. Every cell is checked to lie within its row.

#include "pst_ltp.h"
#include "pst_internal.h"

#include <cstdlib>

namespace
{

uint8_t *copy_bytes(const uint8_t *p, uint64_t n)
{
    auto *c = static_cast<uint8_t *>(pst_malloc(n));
    if (c != nullptr && n > 0)
        memcpy(c, p, n);
    return c;
}

} // namespace

bool pst_tc_inline_type(uint16_t type)
{
    switch (type) {
    case PT_SHORT:
    case PT_LONG:
    case PT_FLOAT:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_ERROR:
    case PT_BOOLEAN:
    case PT_I8:
    case PT_SYSTIME:
        return true;
    default:
        return false;
    }
}

pst_tc *pst_tc_open(pst_handler *h, uint64_t nid)
{
    pst_nbt_entry e;
    if (h == nullptr || !pst_nbt_get(h, nid, &e))
        return nullptr;
    return pst_tc_open_blocks(h, e.bidData, e.bidSub);
}

pst_tc *pst_tc_open_blocks(pst_handler *h, uint64_t bidData, uint64_t bidSub)
{
    if (h == nullptr)
        return nullptr;
    auto *tc = static_cast<pst_tc *>(pst_malloc(sizeof(pst_tc)));
    if (tc == nullptr)
        return nullptr;
    *tc = pst_tc{};
    tc->bidData = bidData;
    tc->bidSub = bidSub;
    tc->heap = pst_heap_open(h, bidData);
    if (tc->heap == nullptr) {
        pst_tc_free(&tc);
        return nullptr;
    }
    pst_data info = pst_heap_user_root(tc->heap);
    if (info.bytes == nullptr || info.length < 22 || info.length < 22 + 8u * info.bytes[1]) {
        (void)pst_corrupt();
        pst_tc_free(&tc);
        return nullptr;
    }
    tc->tcinfo = copy_bytes(info.bytes, info.length);
    if (tc->tcinfo == nullptr) {
        pst_tc_free(&tc);
        return nullptr;
    }
    tc->tcinfo_length = info.length;
    tc->cCols = info.bytes[1];
    for (int i = 0; i < 4; ++i)
        tc->rgib[i] = pst_le16(info.bytes + 2 + 2 * i);
    tc->hidRowIndex = pst_le32(info.bytes + 10);
    tc->hnidRows = pst_le32(info.bytes + 14);
    const uint32_t width = tc->rgib[3];
    if (width == 0 || width > pst_max_block_data(h)) {
        (void)pst_corrupt();
        pst_tc_free(&tc);
        return nullptr;
    }
    tc->columns = static_cast<pst_tc_column_desc *>(
        pst_malloc((uint64_t)(tc->cCols ? tc->cCols : 1) * sizeof(pst_tc_column_desc)));
    if (tc->columns == nullptr) {
        pst_tc_free(&tc);
        return nullptr;
    }
    for (uint32_t i = 0; i < tc->cCols; ++i) {
        const uint8_t *c = info.bytes + 22 + 8 * i;
        tc->columns[i] = {pst_le16(c), pst_le16(c + 2), pst_le16(c + 4), c[6], c[7]};
    }
    if (bidSub != 0 && (tc->hnidRows & 0x1F) != 0) {
        tc->rows = pst_subnode_data(h, bidSub, tc->hnidRows);
        if (tc->rows.bytes == nullptr) {
            pst_tc_free(&tc);
            return nullptr;
        }
    }
    return tc;
}

void pst_tc_free(pst_tc **tc)
{
    if (tc == nullptr || *tc == nullptr)
        return;
    pst_heap_close(&(*tc)->heap);
    free((*tc)->tcinfo);
    free((*tc)->columns);
    pst_data_free(&(*tc)->rows);
    free(*tc);
    *tc = nullptr;
}

pst_row_index pst_tc_row_index(pst_tc *tc)
{
    pst_row_index out{};
    if (tc == nullptr || tc->heap == nullptr || tc->hnidRows == 0)
        return out;
    const bool unicode = tc->heap->pst->unicode;
    const uint32_t want = unicode ? 8 : 6;
    if (pst_bth_key_size(tc->heap, tc->hidRowIndex) != 4 ||
        pst_bth_record_size(tc->heap, tc->hidRowIndex) != want)
        return out;
    uint8_t **records = pst_bth_records(tc->heap, tc->hidRowIndex);
    if (records == nullptr)
        return out;
    uint32_t n = 0;
    while (records[n] != nullptr)
        ++n;
    if (n > 0) {
        out.row_ids = static_cast<uint32_t *>(pst_malloc((uint64_t)n * 4));
        out.row_indices = static_cast<uint32_t *>(pst_malloc((uint64_t)n * 4));
        if (out.row_ids == nullptr || out.row_indices == nullptr) {
            pst_tc_row_index_free(&out);
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                out.row_ids[i] = pst_le32(records[i]);
                out.row_indices[i] = unicode ? pst_le32(records[i] + 4) : pst_le16(records[i] + 4);
            }
            out.count = n;
        }
        free(records[0]);
    }
    free(records);
    return out;
}

void pst_tc_row_index_free(pst_row_index *index)
{
    if (index == nullptr)
        return;
    free(index->row_ids);
    free(index->row_indices);
    *index = pst_row_index{};
}

const pst_tc_column_desc *pst_tc_column(const pst_tc *tc, uint32_t id)
{
    if (tc == nullptr || tc->columns == nullptr)
        return nullptr;
    const uint16_t want = (uint16_t)id;
    for (uint32_t i = 0; i < tc->cCols; ++i) {
        if (tc->columns[i].id == want)
            return &tc->columns[i];
    }
    return nullptr;
}

int pst_tc_value_location(const pst_tc_column_desc *column, uint32_t hnid)
{
    if (column == nullptr || pst_tc_inline_type(column->type))
        return 1;
    return (hnid & 0x1F) != 0 ? 3 : 2;
}

pst_data pst_tc_cell(pst_tc *tc, uint32_t row_index, uint32_t id, bool *owned)
{
    pst_data out{};
    *owned = false;
    if (tc == nullptr || tc->heap == nullptr)
        return out;
    const pst_tc_column_desc *col = pst_tc_column(tc, id);
    if (col == nullptr || tc->hnidRows == 0)
        return out;
    const uint64_t width = tc->rgib[3];
    if (PST_NEVER(width == 0))
        return out;

    // Find the row.
    const uint8_t *row = nullptr;
    if (tc->rows.bytes != nullptr) {
        const uint64_t per_block = pst_max_block_data(tc->heap->pst) / width;
        const uint64_t block = row_index / per_block;
        uint64_t start;
        if (tc->rows.offsets != nullptr) {
            if (block >= tc->rows.count)
                return out;
            start = tc->rows.offsets[block] + width * (row_index % per_block);
        } else {
            start = width * row_index;
        }
        if (!pst_span_ok(tc->rows.length, start, width))
            return out;
        row = tc->rows.bytes + start;
    } else {
        if ((tc->hnidRows & 0x1F) != 0)
            return out; // rows in a subnode the table does not have
        pst_data m = pst_heap_get(tc->heap, tc->hnidRows);
        if (m.bytes == nullptr || !pst_span_ok(m.length, width * row_index, width))
            return out;
        row = m.bytes + width * row_index;
    }

    // The cell must lie within the row.
    if (!pst_span_ok(width, col->ibData, col->cbData)) {
        (void)pst_corrupt();
        return out;
    }
    // A cell whose bit in the cell existence bitmap (bytes rgib[2] to rgib[3] of the row, bit
    // iBit counted from the most significant bit of byte 0) is clear holds no value, whatever its
    // bytes say. A bitmap too short for the bit counts as clear.
    const uint32_t ceb = tc->rgib[2];
    if (ceb > width || (uint64_t)col->iBit / 8 >= width - ceb)
        return out;
    if ((row[ceb + col->iBit / 8] & (0x80 >> (col->iBit % 8))) == 0)
        return out;

    const uint8_t *cell = row + col->ibData;
    if (pst_tc_inline_type(col->type)) {
        out.bytes = const_cast<uint8_t *>(cell);
        out.length = col->cbData;
        out.type = col->type;
        return out;
    }
    if (col->cbData < 4)
        return out;
    const uint32_t hnid = pst_le32(cell);
    if ((hnid & 0x1F) != 0) {
        // A NID: the subnode's data, with the column's type (a long value lives there).
        out = pst_subnode_data(tc->heap->pst, tc->bidSub, hnid);
        if (out.bytes != nullptr)
            out.type = col->type;
        *owned = out.bytes != nullptr;
        return out;
    }
    if ((hnid & 0xFFFF) <= 0x1F)
        return out;
    pst_data a = pst_heap_get(tc->heap, hnid);
    if (a.bytes == nullptr)
        return out;
    out.bytes = a.bytes;
    out.length = a.length;
    out.type = col->type;
    return out;
}

pst_data pst_tc_get(pst_tc *tc, uint32_t row_index, uint32_t id)
{
    bool owned = false;
    pst_data out = pst_tc_cell(tc, row_index, id, &owned);
    if (owned || out.bytes == nullptr)
        return out;
    out.bytes = copy_bytes(out.bytes, out.length);
    if (out.bytes == nullptr)
        return pst_data{};
    return out;
}

pst_data pst_tc_get_by_row_id(pst_tc *tc, uint32_t row_id, uint32_t id)
{
    if (tc == nullptr || tc->heap == nullptr || tc->hnidRows == 0)
        return pst_data{};
    pst_data e = pst_bth_find(tc->heap, tc->hidRowIndex, row_id);
    if (e.bytes == nullptr)
        return pst_data{};
    const uint32_t index = e.length >= 4 ? pst_le32(e.bytes) : (e.length >= 2 ? pst_le16(e.bytes) : 0);
    if (e.length < 2)
        return pst_data{};
    return pst_tc_get(tc, index, id);
}
