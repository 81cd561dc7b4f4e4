// LtpWriter.cpp: heap-on-node, BTH, property contexts and table contexts.
#include "PstLowLevel.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pstfixture
{

// Packs property lists and table rows into the byte layout that a PST node stores. Heap collects
// small allocations into pages and hands out an ID for each, and larger values go to subnodes
// through NodeBuild::storeValue. buildPc and buildTc encode their input, index it with buildBth
// and finish by recording the heap's user root, from which a reader starts. NodeBuild::writeHeap
// has to come after them, because it writes the heap as it stands at that moment.
Heap::Heap(uint8_t clientSig, uint32_t pageLimit) : clientSig_(clientSig), pageLimit_(pageLimit) {}

// Page 0 carries the full heap header with the signature, user root and first fill levels. Pages
// 8, 136, 264 and so on carry a 64-byte fill-level bitmap after the 2-byte map offset. Other pages
// have that offset alone.
size_t Heap::headerSize(size_t index) const
{
    if (index == 0)
        return 12;
    if (index >= 8 && (index - 8) % 128 == 0)
        return 66;
    return 2;
}

// Size the page would have once serialised, with extraCount more allocations totalling extraAlloc
// bytes. It must agree with the layout pages() writes. For example, a 3-byte allocation in an
// empty page 0 gives 12 + 3 = 15, padded to 16, then 4 bytes of counts and two 2-byte offsets, 24
// in all.
size_t Heap::pageBytes(size_t index, size_t extraAlloc, size_t extraCount) const
{
    const Page &p = pages_[index];
    size_t n = headerSize(index) + p.used + extraAlloc;
    n += n & 1;
    return n + 4 + (p.allocs.size() + extraCount + 1) * 2;
}

// Only the last page is tried, so space left in earlier pages is never reused. The returned ID
// holds the page index in the upper 16 bits and the 1-based allocation number from bit 5 up, with
// the low five bits clear: the first allocation of page 0 is 0x20, the first of page 1 is 0x10020.
// A zero-length allocation still gets an ID.
uint32_t Heap::alloc(const uint8_t *data, size_t len)
{
    if (len > kMaxHeapAlloc)
        throw std::length_error("heap allocation too large");
    if (pages_.empty())
        pages_.emplace_back();
    size_t i = pages_.size() - 1;
    // The allocation number has 11 bits in the ID, so a page holds at most 2047 allocations
    // however small they are.
    if (pageBytes(i, len, 1) > pageLimit_ || pages_[i].allocs.size() >= 2047) {
        pages_.emplace_back();
        ++i;
        if (pageBytes(i, len, 1) > pageLimit_)
            throw std::length_error("heap page size too small for this allocation");
    }
    Page &p = pages_[i];
    p.allocs.emplace_back(data, data + len);
    p.used += len;
    return uint32_t(i << 16) | uint32_t(p.allocs.size() << 5);
}

// Serialises each page as header, allocations, then the page map. A heap without allocations still
// yields one page, since the header has to exist.
std::vector<Bytes> Heap::pages() const
{
    static const Page kEmpty;
    const size_t count = pages_.empty() ? 1 : pages_.size();
    std::vector<Bytes> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Page &p = pages_.empty() ? kEmpty : pages_[i];
        Bytes b(headerSize(i), 0);
        b.reserve(headerSize(i) + p.used + 6 + 2 * p.allocs.size());
        std::vector<uint16_t> offsets;
        for (const Bytes &a : p.allocs) {
            offsets.push_back(uint16_t(b.size()));
            appendBytes(b, a);
        }
        // One offset more than there are allocations: an allocation's length is the difference
        // between its offset and the next. The end is recorded before the padding byte, so that
        // padding does not lengthen the last allocation.
        offsets.push_back(uint16_t(b.size()));
        if (b.size() & 1)
            b.push_back(0);
        const uint16_t ibHnpm = uint16_t(b.size());
        append16(b, uint16_t(p.allocs.size()));
        append16(b, 0);
        for (uint16_t o : offsets)
            append16(b, o);
        // The header's first field points to the page map, whose position is known only once the
        // allocations are in place.
        put16(b.data(), ibHnpm);
        if (i == 0) {
            b[2] = 0xEC;
            b[3] = clientSig_;
            put32(b.data() + 4, userRoot_);
        }
        out.push_back(std::move(b));
    }
    // Fill levels: block 0 records blocks 0-7, every bitmap block the 128 blocks from itself.
    auto level = [&](size_t block) -> uint8_t {
        // The level is the index of the first bound that the free space reaches, so a higher level
        // means a fuller page. With 600 bytes free, 512 is the first bound reached and the level
        // is 8; below 8 bytes it is 15.
        const size_t used = out[block].size();
        const size_t free = pageLimit_ > used ? pageLimit_ - used : 0;
        static const size_t kBounds[] = {3584, 2560, 2048, 1792, 1536, 1280, 1024, 768,
                                         512,  256,  128,  64,   32,   16,   8};
        for (uint8_t l = 0; l < 15; ++l)
            if (free >= kBounds[l])
                return l;
        return 15;
    };
    // Two levels share a byte, the even page in the low four bits and the odd one in the high
    // four. Entries past the last page stay 0.
    auto fill = [&](uint8_t *dst, size_t first, size_t count) {
        for (size_t k = 0; k < count && first + k < out.size(); ++k)
            dst[k / 2] |= uint8_t(level(first + k) << ((k % 2) * 4));
    };
    // Fill levels need the final size of pages that come later, so they are patched in after all
    // pages are built.
    fill(out[0].data() + 8, 0, 8);
    for (size_t i = 8; i < out.size(); i += 128)
        fill(out[i].data() + 2, i, 128);
    return out;
}

// Builds the tree bottom-up and returns the ID of its header, not of the root. Records must arrive
// in ascending key order, because they are not sorted here and each index entry takes the first
// key of its child. A fanout of 0 leaves the heap allocation limit as the only cap. With no
// records the header is still written, with root 0.
uint32_t buildBth(Heap &heap, uint8_t cbKey, uint8_t cbEnt, const std::vector<Bytes> &records,
                  uint32_t fanout)
{
    uint8_t levels = 0;
    uint32_t root = 0;
    if (!records.empty()) {
        struct Node {
            Bytes key;
            uint32_t hid;
        };
        std::vector<Node> level;
        const uint32_t leafCap =
            std::min<uint32_t>(fanout ? fanout : 0xFFFF, kMaxHeapAlloc / (cbKey + cbEnt));
        if (leafCap < 1)
            throw std::invalid_argument("BTH fanout");
        for (size_t i = 0; i < records.size(); i += leafCap) {
            Bytes leaf;
            const size_t end = std::min(records.size(), i + leafCap);
            for (size_t k = i; k < end; ++k) {
                if (records[k].size() != size_t(cbKey + cbEnt))
                    throw std::invalid_argument("BTH record size");
                appendBytes(leaf, records[k]);
            }
            level.push_back({Bytes(records[i].begin(), records[i].begin() + cbKey), heap.alloc(leaf)});
        }
        const uint32_t idxCap = std::min<uint32_t>(fanout ? fanout : 0xFFFF, kMaxHeapAlloc / (cbKey + 4));
        // With one entry per index node a level would never get shorter, and the loop below would
        // not end. A single leaf needs no index, so a fanout of 1 is accepted there.
        if (level.size() > 1 && idxCap < 2)
            throw std::invalid_argument("BTH fanout must be at least 2");
        // Counts the index levels above the leaves. Ten records with fanout 3 make 4 leaves, then
        // 2 index nodes, then 1, so levels ends at 2; a lone leaf is itself the root at level 0.
        while (level.size() > 1) {
            std::vector<Node> up;
            for (size_t i = 0; i < level.size(); i += idxCap) {
                Bytes idx;
                const size_t end = std::min(level.size(), i + idxCap);
                for (size_t k = i; k < end; ++k) {
                    appendBytes(idx, level[k].key);
                    append32(idx, level[k].hid);
                }
                up.push_back({level[i].key, heap.alloc(idx)});
            }
            level = std::move(up);
            ++levels;
        }
        root = level[0].hid;
    }
    Bytes h;
    h.push_back(bTypeBTH);
    h.push_back(cbKey);
    h.push_back(cbEnt);
    h.push_back(levels);
    append32(h, root);
    return heap.alloc(h);
}

// Returns either a heap ID or a subnode's NID; readers tell them apart by the low five bits, which
// are clear in a heap ID. Data too large for one heap allocation goes to a subnode whatever the
// placement asks.
uint32_t NodeBuild::storeValue(const Bytes &data, Placement placement)
{
    Placement p = placement == Placement::Auto ? defaultPlacement : placement;
    // EmptyHid matters only for empty data, which then gets ID 0 instead of a zero-length
    // allocation. Other data falls back to Auto here, not to defaultPlacement, and so goes to the
    // heap if it fits.
    if (p == Placement::EmptyHid) {
        if (data.empty())
            return 0;
        p = Placement::Auto;
    }
    if (p == Placement::Subnode || data.size() > kMaxHeapAlloc) {
        if (!subnodes || !nextLtpIndex)
            throw std::logic_error("value needs a subnode but the node has no subnode list");
        const uint64_t bid = ndb.writeData(data);
        const uint32_t nid = makeNid(nidtype::Ltp, (*nextLtpIndex)++);
        subnodes->push_back({nid, bid, 0});
        return nid;
    }
    return heap.alloc(data);
}

// Each page becomes its own data block, because the upper half of a heap ID is a block index.
uint64_t NodeBuild::writeHeap()
{
    return ndb.writeDataBlocks(heap.pages());
}

void buildPc(NodeBuild &nb, const std::vector<RawProp> &props)
{
    std::vector<const RawProp *> sorted;
    for (const RawProp &p : props)
        sorted.push_back(&p);
    // buildBth needs ascending keys, and sorting also brings equal IDs together, so the duplicate
    // check only has to look at the neighbour. Pointers are sorted to avoid copying the values.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RawProp *a, const RawProp *b) { return a->id < b->id; });
    std::vector<Bytes> records;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const RawProp &p = *sorted[i];
        if (i > 0 && sorted[i - 1]->id == p.id)
            throw std::invalid_argument("duplicate property id in a property context");
        Bytes r;
        append16(r, p.id);
        append16(r, p.type);
        if (isInlineType(p.type)) {
            // An inline value sits in the record itself; one shorter than four bytes is padded
            // with zeros, and bytes past the fourth are dropped.
            uint8_t v[4] = {};
            std::memcpy(v, p.data.data(), std::min<size_t>(4, p.data.size()));
            r.insert(r.end(), v, v + 4);
        } else {
            append32(r, nb.storeValue(p.data, p.placement));
        }
        records.push_back(std::move(r));
    }
    // Each record is a 2-byte property ID as key, followed by 6 bytes: the type and the value or
    // its ID.
    nb.heap.setUserRoot(buildBth(nb.heap, 2, 6, records, nb.bthFanout));
}

namespace
{
uint32_t cellSize(uint16_t type)
{
    switch (type) {
    case pt::Boolean:
        return 1;
    case pt::Short:
        return 2;
    case pt::Long:
    case pt::Float:
    case pt::Error:
        return 4;
    case pt::Double:
    case pt::Currency:
    case pt::AppTime:
    case pt::I8:
    case pt::SysTime:
        return 8;
    default:
        return 4; // HNID
    }
}
// Has to name the same types as cellSize: a type listed there alone would get a cell of its own
// width but be written as a 4-byte ID.
bool cellIsHnid(uint16_t type)
{
    switch (type) {
    case pt::Boolean:
    case pt::Short:
    case pt::Long:
    case pt::Float:
    case pt::Error:
    case pt::Double:
    case pt::Currency:
    case pt::AppTime:
    case pt::I8:
    case pt::SysTime:
        return false;
    default:
        return true;
    }
}
} // namespace

void buildTc(NodeBuild &nb, std::vector<TcColumn> columns, const std::vector<TcRow> &rows, RowOrder order,
             MatrixPlacement matrix)
{
    const bool unicode = nb.ndb.layout().unicode();
    const uint32_t kRowId = 0x67F20003, kRowVer = 0x67F30003;
    // The row ID and row version columns have fixed offsets and existence bits, so any the caller
    // passed are removed and added again below.
    columns.erase(std::remove_if(columns.begin(), columns.end(),
                                 [&](const TcColumn &c) { return c.tag == kRowId || c.tag == kRowVer; }),
                  columns.end());
    std::sort(columns.begin(), columns.end(),
              [](const TcColumn &a, const TcColumn &b) { return a.tag < b.tag; });
    columns.erase(std::unique(columns.begin(), columns.end(),
                              [](const TcColumn &a, const TcColumn &b) { return a.tag == b.tag; }),
                  columns.end());
    struct Col {
        uint32_t tag;
        uint16_t ib;
        uint8_t cb;
        uint8_t iBit;
    };
    std::vector<Col> cols;
    cols.push_back({kRowId, 0, 4, 0});
    cols.push_back({kRowVer, 4, 4, 1});
    uint8_t bit = 2;
    for (const TcColumn &c : columns)
        cols.push_back({c.tag, 0, uint8_t(cellSize(uint16_t(c.tag))), bit++});
    // Cells are laid out by falling width after the two fixed columns, with the existence bitmap
    // last. One 8-byte, one 4-byte and one Boolean column land at 8, 16 and 20; end4 and end2 are
    // both 20, end1 is 21, and five columns need one bitmap byte, so a row takes 22 bytes.
    uint16_t off = 8;
    for (uint32_t size : {8u, 4u}) {
        for (Col &c : cols)
            if (c.tag != kRowId && c.tag != kRowVer && c.cb == size) {
                c.ib = off;
                off = uint16_t(off + size);
            }
    }
    const uint16_t end4 = off;
    for (Col &c : cols)
        if (c.cb == 2) {
            c.ib = off;
            off = uint16_t(off + 2);
        }
    const uint16_t end2 = off;
    for (Col &c : cols)
        if (c.cb == 1) {
            c.ib = off;
            off = uint16_t(off + 1);
        }
    const uint16_t end1 = off;
    const uint16_t rowSize = uint16_t(end1 + (cols.size() + 7) / 8);
    // Column descriptors are written in tag order. Offsets and bits were assigned before this sort
    // and travel with their column.
    std::sort(cols.begin(), cols.end(), [](const Col &a, const Col &b) { return a.tag < b.tag; });

    std::vector<const TcRow *> ordered;
    for (const TcRow &r : rows)
        ordered.push_back(&r);
    if (order == RowOrder::Reverse)
        std::reverse(ordered.begin(), ordered.end());
    else if (order == RowOrder::ById)
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const TcRow *a, const TcRow *b) { return a->rowId < b->rowId; });

    Bytes matrixBytes;
    matrixBytes.reserve(size_t(rowSize) * ordered.size());
    for (const TcRow *r : ordered) {
        Bytes row(rowSize, 0);
        uint8_t *ceb = row.data() + end1;
        // Bits count from the high end of each byte: column bit 0 is 0x80 of the first byte, bit 9
        // is 0x40 of the second.
        auto setBit = [&](uint8_t b) { ceb[b / 8] |= uint8_t(0x80 >> (b % 8)); };
        put32(row.data(), r->rowId);
        put32(row.data() + 4, 1);
        setBit(0);
        setBit(1);
        // A cell without a matching column is ignored, and a column without a cell keeps zero
        // bytes and a clear existence bit. Cells for the two fixed columns are skipped, as their
        // values are set above.
        for (const RawProp &cell : r->cells) {
            for (const Col &c : cols) {
                if (c.tag != cell.tag() || c.tag == kRowId || c.tag == kRowVer)
                    continue;
                if (cellIsHnid(cell.type)) {
                    put32(row.data() + c.ib, nb.storeValue(cell.data, cell.placement));
                } else {
                    std::memcpy(row.data() + c.ib, cell.data.data(),
                                std::min<size_t>(c.cb, cell.data.size()));
                }
                setBit(c.iBit);
                break;
            }
        }
        appendBytes(matrixBytes, row);
    }

    uint32_t hnidRows = 0;
    if (!matrixBytes.empty()) {
        // Asking for the heap is a preference: a matrix over the allocation limit still goes to a
        // subnode. Without rows, hnidRows stays 0.
        const bool inHeap = matrix == MatrixPlacement::Heap      ? matrixBytes.size() <= kMaxHeapAlloc
                            : matrix == MatrixPlacement::Subnode ? false
                                                                 : matrixBytes.size() <= kMaxHeapAlloc;
        if (inHeap) {
            hnidRows = nb.heap.alloc(matrixBytes);
        } else {
            if (!nb.subnodes || !nb.nextLtpIndex)
                throw std::logic_error("row matrix needs a subnode but the node has no subnode list");
            // Blocks hold whole rows, so no row crosses a block boundary. With 8176 bytes per
            // block and 22-byte rows, 371 rows fill 8162 bytes and the rest of the block is left
            // out.
            const size_t perBlock = nb.ndb.layout().maxBlockData() / rowSize;
            std::vector<Bytes> blocks;
            for (size_t i = 0; i < matrixBytes.size(); i += perBlock * rowSize)
                blocks.emplace_back(matrixBytes.begin() + i,
                                    matrixBytes.begin() +
                                        std::min(matrixBytes.size(), i + perBlock * rowSize));
            const uint64_t bid = nb.ndb.writeDataBlocks(blocks);
            hnidRows = makeNid(nidtype::Ltp, (*nb.nextLtpIndex)++);
            nb.subnodes->push_back({hnidRows, bid, 0});
        }
    }

    // Maps each row ID to its position in the matrix, which need not be in ID order. Rows 1, 2, 3
    // stored in reverse give the pairs (1, 2), (2, 1), (3, 0). The sort supplies the key order
    // buildBth relies on.
    std::vector<std::pair<uint32_t, uint32_t>> index;
    for (size_t i = 0; i < ordered.size(); ++i)
        index.push_back({ordered[i]->rowId, uint32_t(i)});
    std::sort(index.begin(), index.end());
    std::vector<Bytes> records;
    for (const auto &e : index) {
        Bytes r;
        append32(r, e.first);
        if (unicode)
            append32(r, e.second);
        else
            append16(r, uint16_t(e.second));
        records.push_back(std::move(r));
    }
    const uint32_t hidRowIndex = buildBth(nb.heap, 4, unicode ? 4 : 2, records, nb.bthFanout);

    Bytes info;
    info.push_back(bTypeTC);
    info.push_back(uint8_t(cols.size()));
    append16(info, end4);
    append16(info, end2);
    append16(info, end1);
    append16(info, rowSize);
    append32(info, hidRowIndex);
    append32(info, hnidRows);
    append32(info, 0);
    for (const Col &c : cols) {
        append32(info, c.tag);
        append16(info, c.ib);
        info.push_back(c.cb);
        info.push_back(c.iBit);
    }
    // The table's user root is this descriptor, which leads to both the row index and the matrix,
    // so it can be allocated only once their IDs are known.
    nb.heap.setUserRoot(nb.heap.alloc(info));
}

// The flags stay zero. recordKey must point to at least 16 readable bytes, since the array bound
// in the parameter is not enforced.
Bytes entryId(const uint8_t recordKey[16], uint32_t nid)
{
    Bytes b(24, 0); // rgbFlags (4), the store's record key (16), the NID (4)
    std::memcpy(b.data() + 4, recordKey, 16);
    put32(b.data() + 20, nid);
    return b;
}

} // namespace pstfixture
