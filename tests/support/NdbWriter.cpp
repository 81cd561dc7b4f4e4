// NdbWriter.cpp: blocks, data trees, subnode trees, B-trees, allocation maps and the header.
#include "PstLowLevel.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pstfixture
{

namespace
{
// Lays a PST file down from front to back. allocate hands out offsets from a moving cursor,
// writeBlock and writePage add trailers and pass the bytes to the sink, and bbt_ and nbt_ collect
// the records of blocks and nodes. Values too large for one block become trees whose parents are
// written after their children, since a parent stores its children's BIDs. finish comes last: it
// turns nbt_ and bbt_ into page trees, fixes eof_, writes the allocation maps from gaps_, and then
// the header, which needs the roots and the map totals.
constexpr uint64_t kFirstAMap = 0x4400;
uint64_t alignUp(uint64_t v, uint64_t a)
{
    return (v + a - 1) / a * a;
}
bool hasPMap(uint64_t n)
{
    return n % 8 == 0;
}
// First true for section 128, then every 496 sections: 624, 1120 and so on.
bool hasFMap(uint64_t n)
{
    return n >= 128 && (n - 128) % 496 == 0;
}
// First true for section 1024, then every 3968 sections, so next for 4992.
bool hasFPMap(uint64_t n)
{
    return n >= 1024 && (n - 1024) % (496 * 8) == 0;
}
} // namespace

uint64_t amapOffset(uint64_t n)
{
    return kFirstAMap + n * kAMapCoverage;
}

// Bytes the map pages take at the start of section n: 1024 for section 0 (AMap and PMap), 512 for
// section 1, 1536 for section 128, which is also a multiple of 8. writeMaps must write the same
// set of pages, or they would run into data.
uint64_t mapPagesAt(uint64_t n)
{
    return 512 * (1 + (hasPMap(n) ? 1 : 0) + (hasFMap(n) ? 1 : 0) + (hasFPMap(n) ? 1 : 0));
}

NdbWriter::NdbWriter(Sink &sink, const NdbOptions &options) : sink_(sink), opt_(options), li_{options.layout}
{
    // Data starts behind the maps of section 0, at 0x4400 + 1024 = 0x4800. The room below 0x4400
    // holds the header, written at offset 0 by finish.
    cursor_ = amapOffset(0) + mapPagesAt(0);
}

// Returns an aligned offset for size bytes and moves the cursor behind them. No request may
// straddle a section boundary, because the next section's map pages sit there. A request must fit
// in the data area of one section, as the loop ends only when it does.
uint64_t NdbWriter::allocate(uint64_t size, uint64_t align)
{
    for (;;) {
        uint64_t c = alignUp(cursor_, align);
        uint64_t n = (c - kFirstAMap) / kAMapCoverage;
        uint64_t dataStart = amapOffset(n) + mapPagesAt(n);
        if (c < dataStart)
            c = alignUp(dataStart, align);
        uint64_t next = amapOffset(n + 1);
        // The rest of this section is too small, so it is noted as a gap, which writeMaps marks
        // free, and the search restarts behind the maps of the next section.
        if (c + size > next) {
            if (next > cursor_)
                gaps_.push_back({cursor_, next - cursor_});
            cursor_ = next + mapPagesAt(n + 1);
            continue;
        }
        // ANSI files store offsets in 32 bits; the end of the request is tested, not just its
        // start.
        if (!li_.unicode() && c + size > 0x7FFFFFFFull)
            throw std::length_error("ANSI files are limited to 2 GB");
        if (c > cursor_)
            gaps_.push_back({cursor_, c - cursor_});
        cursor_ = c + size;
        return c;
    }
}

// Blocks and B-tree pages draw from one counter, so BIDs rise in the order of writing and none
// repeats. A counter of 5 gives 20 for a data block and 22 for an internal one; bit 1 is what
// tells a reader that a block holds references instead of data.
uint64_t NdbWriter::nextBid(bool internal)
{
    return (bidCounter_++ << 2) | (internal ? 2 : 0);
}

// Writes one block, padded to a multiple of 64 bytes, and records it for the BBT. Empty data is
// allowed and still takes a block of its own; data above maxBlockData throws before anything is
// allocated.
uint64_t NdbWriter::writeBlock(const uint8_t *data, size_t len, bool internal)
{
    if (len > li_.maxBlockData())
        throw std::length_error("block data too large");
    const uint32_t tr = li_.blockTrailer();
    const uint64_t total = alignUp(len + tr, 64);
    // Offset and BID must be known before the trailer is filled, as the signature is computed from
    // both.
    const uint64_t ib = allocate(total, 64);
    const uint64_t bid = nextBid(internal);
    Bytes buf(total, 0);
    if (len)
        std::memcpy(buf.data(), data, len);
    // Only data blocks are encoded, with the low 32 bits of the BID passed as the key. This has to
    // precede the CRC, which covers the bytes as stored.
    if (!internal && opt_.crypt != Crypt::None)
        cryptData(buf.data(), len, opt_.crypt, uint32_t(bid), true);
    // The trailer sits at the very end of the padded block. With 100 data bytes and a 16-byte
    // trailer, total is 128, the trailer starts at 112, and bytes 100 to 111 are zero padding
    // outside the CRC.
    uint8_t *t = buf.data() + total - tr;
    put16(t, uint16_t(len));
    put16(t + 2, computeSig(ib, bid));
    const uint32_t crc = crc32(buf.data(), len);
    // The layouts differ in field order as well as width: CRC then BID in Unicode, BID then CRC in
    // ANSI.
    if (li_.unicode()) {
        put32(t + 4, crc);
        put64(t + 8, bid);
    } else {
        put32(t + 4, uint32_t(bid));
        put32(t + 8, crc);
    }
    sink_.write(ib, buf.data(), buf.size());
    bbt_.push_back({bid, ib, uint16_t(len), 2});
    return bid;
}

// Drops the node's records from the list that finish writes. Its blocks stay in the file and in
// the BBT. It has no effect on the file once finish has built the tree.
void NdbWriter::removeNode(uint32_t nid)
{
    nbt_.erase(std::remove_if(nbt_.begin(), nbt_.end(), [nid](const NodeRecord &n) { return n.nid == nid; }),
               nbt_.end());
}

// Raises the reference count of a block that gets one more user, instead of writing its data
// twice. The search runs from the newest block back; an unknown BID is ignored.
void NdbWriter::addRef(uint64_t bid)
{
    for (auto it = bbt_.rbegin(); it != bbt_.rend(); ++it)
        if (it->bid == bid) {
            ++it->cRef;
            return;
        }
}

namespace
{
// A child of a data tree: its BID and the number of data bytes below it. An XBLOCK is returned in
// the same form, so a second level can sum sizes the same way.
struct Leaf {
    uint64_t bid;
    uint64_t size;
};
} // namespace

// Joins data blocks, in stream order, under one XBLOCK or, when they exceed its fan-out, under an
// XXBLOCK of XBLOCKs. Returns the top block's BID.
static uint64_t buildXTree(NdbWriter &w, const std::vector<Leaf> &leaves)
{
    const LayoutInfo &li = w.layout();
    const uint32_t bs = li.bidSize();
    // The 8 bytes are the header makeX writes: type, level, 16-bit count and 32-bit total. With
    // 8176 data bytes and 8-byte BIDs, 1021 children fit.
    const uint32_t maxFan = (li.maxBlockData() - 8) / bs;
    const uint32_t fan = w.options().xblockEntries ? std::min(w.options().xblockEntries, maxFan) : maxFan;
    if (fan < 2)
        throw std::invalid_argument("xblockEntries must be at least 2");
    auto makeX = [&](uint8_t level, const std::vector<Leaf> &kids) {
        Bytes b;
        b.push_back(0x01);
        b.push_back(level);
        append16(b, uint16_t(kids.size()));
        uint64_t total = 0;
        for (const Leaf &l : kids)
            total += l.size;
        append32(b, uint32_t(total));
        for (const Leaf &l : kids) {
            if (bs == 8)
                append64(b, l.bid);
            else
                append32(b, uint32_t(l.bid));
        }
        return Leaf{w.writeBlock(b, true), total};
    };
    if (leaves.size() <= fan)
        return makeX(1, leaves).bid;
    std::vector<Leaf> xs;
    // Each group but the last is full. 2500 leaves at a fan-out of 1021 give XBLOCKs of 1021, 1021
    // and 458 entries.
    for (size_t i = 0; i < leaves.size(); i += fan)
        xs.push_back(makeX(
            1, std::vector<Leaf>(leaves.begin() + i, leaves.begin() + std::min(leaves.size(), i + fan))));
    // Two levels are the limit, so a tree holds at most fan * fan data blocks; a small
    // xblockEntries reaches that quickly.
    if (xs.size() > fan)
        throw std::length_error("data tree too large for an XXBLOCK");
    return makeX(2, xs).bid;
}

// Stores a value of any length and returns the BID to put in a node. Up to one chunk it is a plain
// data block with no tree above it, which includes the empty value. 20000 bytes in chunks of 8176
// become blocks of 8176, 8176 and 3648.
uint64_t NdbWriter::writeData(const uint8_t *data, size_t len)
{
    const uint32_t chunk = opt_.blockSize ? std::min(opt_.blockSize, li_.maxBlockData()) : li_.maxBlockData();
    if (len <= chunk)
        return writeBlock(data, len, false);
    std::vector<Leaf> leaves;
    for (size_t off = 0; off < len; off += chunk) {
        size_t n = std::min<size_t>(chunk, len - off);
        leaves.push_back({writeBlock(data + off, n, false), n});
    }
    return buildXTree(*this, leaves);
}

// Like writeData, but keeps the block boundaries the caller chose. Each item must fit in one
// block, or writeBlock throws.
uint64_t NdbWriter::writeDataBlocks(const std::vector<Bytes> &blocks)
{
    if (blocks.empty())
        return writeBlock(nullptr, 0, false);
    if (blocks.size() == 1)
        return writeBlock(blocks[0], false);
    std::vector<Leaf> leaves;
    for (const Bytes &b : blocks)
        leaves.push_back({writeBlock(b, false), b.size()});
    return buildXTree(*this, leaves);
}

// Writes a subnode tree and returns its BID, or 0 for no subnodes, the value a node then carries
// as bidSub. Entries are taken by value because they are sorted here by NID, the order lookups
// depend on.
uint64_t NdbWriter::writeSubnodes(std::vector<SubnodeRecord> entries)
{
    if (entries.empty())
        return 0;
    std::sort(entries.begin(), entries.end(),
              [](const SubnodeRecord &a, const SubnodeRecord &b) { return a.nid < b.nid; });
    const bool u = li_.unicode();
    const uint32_t hdr = u ? 8 : 4;
    // A leaf entry holds three fields (NID, data BID, subnode BID), an index entry two (NID, BID),
    // each 8 bytes wide in Unicode and 4 in ANSI. From 8176 bytes that gives 340 and 510 entries.
    const uint32_t slMax = (li_.maxBlockData() - hdr) / (u ? 24 : 12);
    const uint32_t siMax = (li_.maxBlockData() - hdr) / (u ? 16 : 8);
    const uint32_t slFan = opt_.subnodeEntries ? std::min(opt_.subnodeEntries, slMax) : slMax;
    const uint32_t siFan = opt_.subnodeEntries ? std::min(opt_.subnodeEntries, siMax) : siMax;
    auto header = [&](Bytes &b, uint8_t level, size_t count) {
        b.push_back(0x02);
        b.push_back(level);
        append16(b, uint16_t(count));
        if (u)
            append32(b, 0);
    };
    auto putBid = [&](Bytes &b, uint64_t v) {
        if (u)
            append64(b, v);
        else
            append32(b, uint32_t(v));
    };
    auto makeSL = [&](size_t from, size_t to) {
        Bytes b;
        header(b, 0, to - from);
        for (size_t i = from; i < to; ++i) {
            putBid(b, entries[i].nid);
            putBid(b, entries[i].bidData);
            putBid(b, entries[i].bidSub);
        }
        return writeBlock(b, true);
    };
    if (entries.size() <= slFan)
        return makeSL(0, entries.size());
    Bytes si;
    // Rounded up: 1000 entries at 340 per leaf make 3 groups. The count is needed up front because
    // it goes in the index header; one index level is the limit.
    size_t groups = (entries.size() + slFan - 1) / slFan;
    if (groups > siFan)
        throw std::length_error("too many subnodes");
    header(si, 1, groups);
    for (size_t i = 0; i < entries.size(); i += slFan) {
        uint64_t bid = makeSL(i, std::min(entries.size(), i + slFan));
        // The first NID of a leaf is its key in the index, which works only because entries are
        // sorted.
        putBid(si, entries[i].nid);
        putBid(si, bid);
    }
    return writeBlock(si, true);
}

void NdbWriter::addNode(uint32_t nid, uint64_t bidData, uint64_t bidSub, uint32_t nidParent)
{
    nbt_.push_back({nid, nidParent, bidData, bidSub});
}

// Completes a 512-byte page in place by filling its trailer, then writes it. The CRC covers all
// bytes before the trailer, so the contents must be final. Only B-tree pages get a signature; map
// pages carry 0.
void NdbWriter::writePage(uint64_t ib, uint8_t *page, uint8_t ptype, uint64_t bid)
{
    const uint32_t dataLen = 512 - li_.pageTrailer();
    uint8_t *t = page + dataLen;
    t[0] = ptype;
    t[1] = ptype;
    const bool btPage = ptype == ptypeBBT || ptype == ptypeNBT;
    put16(t + 2, btPage ? computeSig(ib, bid) : 0);
    const uint32_t crc = crc32(page, dataLen);
    if (li_.unicode()) {
        put32(t + 4, crc);
        put64(t + 8, bid);
    } else {
        put32(t + 4, uint32_t(bid));
        put32(t + 8, crc);
    }
    sink_.write(ib, page, 512);
}

namespace
{
struct BranchRef {
    uint64_t key, bid, ib;
};
} // namespace

// Writes a B-tree bottom-up: leaf pages from `count` entries given by callbacks, then branch
// levels until one root page remains. Returns the root page's offset.
static uint64_t writeTree(NdbWriter &w, size_t count, const std::function<uint64_t(size_t)> &keyOf,
                          const std::function<void(size_t, uint8_t *)> &leafEntry, uint8_t ptype,
                          uint32_t leafSize, uint64_t &rootBid,
                          const std::function<void(uint64_t, uint8_t *, uint8_t, uint64_t)> &writePage)
{
    const LayoutInfo &li = w.layout();
    const bool u = li.unicode();
    std::vector<BranchRef> level;
    uint8_t cLevel = 0;
    for (;;) {
        const bool leaf = cLevel == 0;
        const size_t n = leaf ? count : level.size();
        const uint32_t entSize = leaf ? leafSize : li.btBranchEntry();
        const uint32_t maxEnt = li.btEntriesBytes() / entSize;
        // The knob can only lower the fan-out. It may be below 2 if there is a single entry, but
        // otherwise each level would be as long as the one below and no root would be reached.
        const uint32_t fan = w.options().btreeEntries ? std::min(w.options().btreeEntries, maxEnt) : maxEnt;
        if (fan < 2 && n > 1)
            throw std::invalid_argument("btreeEntries must be at least 2");
        std::vector<BranchRef> up;
        size_t i = 0;
        // The body runs once even for no entries, so an empty tree still gets a root: a leaf page
        // with count 0.
        do {
            const size_t k = std::min<size_t>(fan, n - i);
            uint8_t page[512] = {};
            for (size_t e = 0; e < k; ++e) {
                uint8_t *p = page + e * entSize;
                if (leaf) {
                    leafEntry(i + e, p);
                } else if (u) {
                    put64(p, level[i + e].key);
                    put64(p + 8, level[i + e].bid);
                    put64(p + 16, level[i + e].ib);
                } else {
                    put32(p, uint32_t(level[i + e].key));
                    put32(p + 4, uint32_t(level[i + e].bid));
                    put32(p + 8, uint32_t(level[i + e].ib));
                }
            }
            // Entry count, capacity, entry size and level. The capacity is what the page could
            // hold, even when btreeEntries keeps it emptier.
            uint8_t *m = page + li.btEntriesBytes();
            m[0] = uint8_t(k);
            m[1] = uint8_t(maxEnt);
            m[2] = uint8_t(entSize);
            m[3] = cLevel;
            const uint64_t ib = w.allocate(512, 512);
            const uint64_t bid = w.nextBid(false);
            writePage(ib, page, ptype, bid);
            // A page is known to its parent by its first key. With 10 entries and a fan-out of 3,
            // the levels have 4, 2 and 1 pages.
            up.push_back({k ? (leaf ? keyOf(i) : level[i].key) : 0, bid, ib});
            i += k;
        } while (i < n);
        if (up.size() == 1) {
            rootBid = up[0].bid;
            return up[0].ib;
        }
        level = std::move(up);
        ++cLevel;
    }
}

// Runs once; later calls return the same size. Blocks and nodes must all be added before, as the
// trees are built from the lists as they stand now.
uint64_t NdbWriter::finish()
{
    if (finished_)
        return eof_;
    finished_ = true;
    const bool u = li_.unicode();
    auto pageWriter = [this](uint64_t ib, uint8_t *page, uint8_t ptype, uint64_t bid) {
        writePage(ib, page, ptype, bid);
    };

    std::sort(nbt_.begin(), nbt_.end(),
              [](const NodeRecord &a, const NodeRecord &b) { return a.nid < b.nid; });
    // Blocks are normally in BID order already, since each takes the next BID as it is recorded.
    if (!std::is_sorted(bbt_.begin(), bbt_.end(),
                        [](const BlockRecord &a, const BlockRecord &b) { return a.bid < b.bid; }))
        std::sort(bbt_.begin(), bbt_.end(),
                  [](const BlockRecord &a, const BlockRecord &b) { return a.bid < b.bid; });
    nbtRoot_ = writeTree(
        *this, nbt_.size(), [this](size_t i) { return uint64_t(nbt_[i].nid); },
        [this, u](size_t i, uint8_t *p) {
            const NodeRecord &n = nbt_[i];
            if (u) {
                put64(p, n.nid);
                put64(p + 8, n.bidData);
                put64(p + 16, n.bidSub);
                put32(p + 24, n.nidParent);
            } else {
                put32(p, n.nid);
                put32(p + 4, uint32_t(n.bidData));
                put32(p + 8, uint32_t(n.bidSub));
                put32(p + 12, n.nidParent);
            }
        },
        ptypeNBT, li_.nbtLeafEntry(), nbtRootBid_, pageWriter);
    bbtRoot_ = writeTree(
        *this, bbt_.size(), [this](size_t i) { return bbt_[i].bid; },
        [this, u](size_t i, uint8_t *p) {
            const BlockRecord &b = bbt_[i];
            if (u) {
                put64(p, b.bid);
                put64(p + 8, b.ib);
                put16(p + 16, b.cb);
                put16(p + 18, b.cRef);
            } else {
                put32(p, uint32_t(b.bid));
                put32(p + 4, uint32_t(b.ib));
                put16(p + 8, b.cb);
                put16(p + 10, b.cRef);
            }
        },
        ptypeBBT, li_.bbtLeafEntry(), bbtRootBid_, pageWriter);
    // Taken after both trees, whose pages also move the cursor. Maps come before the header
    // because they set amapLast_ and amapFree_.
    eof_ = cursor_;
    writeMaps();
    writeHeader();
    // The file ends at eof_ exactly.
    uint8_t last = 0;
    sink_.read(eof_ - 1, &last, 1);
    sink_.write(eof_ - 1, &last, 1);
    if (auto *fs = dynamic_cast<FileSink *>(&sink_)) {
        fs->flush();
        fs->truncate(eof_);
    }
    if (auto *ms = dynamic_cast<MemorySink *>(&sink_))
        ms->bytes.resize(eof_);
    return eof_;
}

// Writes the map pages of each section that begins before eof_, at the places allocate kept clear.
// Gaps are sorted first so that one index, g, can move forward through them across all sections.
void NdbWriter::writeMaps()
{
    std::sort(gaps_.begin(), gaps_.end());
    size_t g = 0;
    amapFree_ = 0;
    for (uint64_t n = 0; amapOffset(n) < eof_; ++n) {
        const uint64_t start = amapOffset(n);
        uint8_t page[512] = {};
        // The bitmap is 496 bytes long, one bit per 64 bytes of file, so 253952 bytes a section.
        // ANSI pages have 4 bytes in front of it.
        uint8_t *bits = page + (li_.unicode() ? 0 : 4);
        for (uint32_t i = 0; i < 496 * 8; ++i) {
            const uint64_t a = start + uint64_t(i) * 64;
            bool used = a < eof_;
            while (g < gaps_.size() && gaps_[g].first + gaps_[g].second <= a)
                ++g;
            // A slot is free only if a single gap covers it whole. Slots at or past eof_ are free
            // as well and count in amapFree_.
            if (used && g < gaps_.size() && gaps_[g].first <= a && a + 64 <= gaps_[g].first + gaps_[g].second)
                used = false;
            if (used)
                bits[i / 8] |= uint8_t(0x80 >> (i % 8));
            else
                amapFree_ += 64;
        }
        // Map pages use their own offset as BID instead of one from the counter.
        writePage(start, page, ptypeAMap, start);
        amapLast_ = start;
        uint64_t at = start + 512;
        if (hasPMap(n)) {
            uint8_t p[512] = {};
            std::memset(p + (li_.unicode() ? 0 : 4), 0xFF, 496);
            writePage(at, p, ptypePMap, at);
            at += 512;
        }
        if (hasFMap(n)) {
            uint8_t p[512] = {};
            writePage(at, p, ptypeFMap, at);
            at += 512;
        }
        if (hasFPMap(n)) {
            uint8_t p[512] = {};
            writePage(at, p, ptypeFPMap, at);
        }
    }
}

// Fills a zeroed buffer field by field and writes it at offset 0. CRCs come last, once the bytes
// they cover are final.
void NdbWriter::writeHeader()
{
    const bool u = li_.unicode();
    uint8_t h[564] = {};
    std::memcpy(h, "!BDN", 4);
    h[8] = 'S';
    h[9] = 'M';
    put16(h + 10, opt_.wVer ? opt_.wVer : (u ? 23 : 14));
    put16(h + 12, 19);
    h[14] = 1;
    h[15] = 1;
    // Default next NID indexes.
    uint32_t nids[32];
    for (uint32_t t = 0; t < 32; ++t)
        nids[t] = 0x400;
    nids[nidtype::SearchFolder] = 0x4000;
    nids[nidtype::NormalMessage] = 0x10000;
    nids[nidtype::AssocMessage] = 0x8000;
    // Each counter must lie above every index in use: a normal message with index 0x10005 raises
    // its type's entry to 0x10006. Non-zero entries of rgnid then replace the result, even with a
    // lower value.
    for (const NodeRecord &n : nbt_)
        nids[nidType(n.nid)] = std::max(nids[nidType(n.nid)], nidIndex(n.nid) + 1);
    for (uint32_t t = 0; t < 32; ++t)
        if (rgnid[t])
            nids[t] = rgnid[t];
    // The counter already points past the last BID used, so this is the next free one.
    const uint64_t nextB = bidCounter_ << 2;
    if (u) {
        put64(h + 32, nextB);
        put32(h + 40, dwUnique);
        for (int t = 0; t < 32; ++t)
            put32(h + 44 + 4 * t, nids[t]);
        uint8_t *r = h + 180;
        put64(r + 4, eof_);
        put64(r + 12, amapLast_);
        put64(r + 20, amapFree_);
        put64(r + 28, 0);
        put64(r + 36, nbtRootBid_);
        put64(r + 44, nbtRoot_);
        put64(r + 52, bbtRootBid_);
        put64(r + 60, bbtRoot_);
        r[68] = 2;
        std::memset(h + 256, 0xFF, 256);
        h[512] = 0x80;
        h[513] = uint8_t(opt_.crypt);
        put64(h + 516, nextB);
        put32(h + 4, crc32(h + 8, 471));
        // This range ends at byte 523, just before the field itself, and so takes in the encoding
        // byte at 513, which the shorter CRC at offset 4 leaves out.
        put32(h + 524, crc32(h + 8, 516));
        sink_.write(0, h, 564);
    } else {
        // The ANSI header has 32-bit fields at other offsets and a single CRC. The casts of file
        // offsets lose nothing, as allocate stops at 2 GB.
        put32(h + 24, uint32_t(nextB));
        put32(h + 28, uint32_t(nextB));
        put32(h + 32, dwUnique);
        for (int t = 0; t < 32; ++t)
            put32(h + 36 + 4 * t, nids[t]);
        uint8_t *r = h + 164;
        put32(r + 4, uint32_t(eof_));
        put32(r + 8, uint32_t(amapLast_));
        put32(r + 12, uint32_t(amapFree_));
        put32(r + 16, 0);
        put32(r + 20, uint32_t(nbtRootBid_));
        put32(r + 24, uint32_t(nbtRoot_));
        put32(r + 28, uint32_t(bbtRootBid_));
        put32(r + 32, uint32_t(bbtRoot_));
        r[36] = 2;
        std::memset(h + 204, 0xFF, 256);
        h[460] = 0x80;
        h[461] = uint8_t(opt_.crypt);
        put32(h + 4, crc32(h + 8, 471));
        sink_.write(0, h, 512);
    }
}

} // namespace pstfixture
