// Tests of the PST fixture writer against the published format facts and real files.
#include "ItemKinds.h"
#include "RealFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace pstfixture;

namespace
{

Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string realFixture(const char *name)
{
    return realfixtures::path(name);
}

} // namespace

// The three 256-byte parts of the substitution table: each a permutation, the third the
// inverse of the first, the middle its own inverse. Cyclic encoding is its own inverse.
TEST(PstWriterFormat, CryptTableInvariants)
{
    const uint8_t *r = kCryptTable, *s = kCryptTable + 256, *inv = kCryptTable + 512;
    for (const uint8_t *t : {r, s, inv}) {
        bool seen[256] = {};
        for (int i = 0; i < 256; ++i)
            seen[t[i]] = true;
        for (int i = 0; i < 256; ++i)
            EXPECT_TRUE(seen[i]) << "value " << i << " missing";
    }
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(inv[r[x]], x);
        EXPECT_EQ(s[s[x]], x);
    }
    // First entries as published.
    EXPECT_EQ(r[0], 0x41);
    EXPECT_EQ(r[1], 0x36);
    EXPECT_EQ(s[0], 0x14);
    EXPECT_EQ(inv[0], 0x47);

    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    for (Crypt c : {Crypt::Permute, Crypt::Cyclic}) {
        Bytes x = data;
        cryptData(x.data(), x.size(), c, 0x12345678, true);
        EXPECT_NE(x, data);
        cryptData(x.data(), x.size(), c, 0x12345678, false);
        EXPECT_EQ(x, data);
    }
}

// The CRC of the documentation (reflected 0xEDB88320, start 0, no final inversion), checked
// against a published check value and against the CRCs stored in a file written by Outlook.
TEST(PstWriterFormat, CrcMatchesRealFiles)
{
    REQUIRE_REAL_FIXTURES();
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Standard CRC-32 of "123456789" is 0xCBF43926; without the start and end inversions the
    // same table gives this value.
    EXPECT_EQ(crc32(check, 9, 0xFFFFFFFF) ^ 0xFFFFFFFF, 0xCBF43926u);

    const Bytes f = readFile(realFixture("empty-store.pst"));
    ASSERT_GE(f.size(), 0x4600u);
    EXPECT_EQ(get32(f.data() + 4), crc32(f.data() + 8, 471));   // dwCRCPartial
    EXPECT_EQ(get32(f.data() + 524), crc32(f.data() + 8, 516)); // dwCRCFull
    // The first AMap page: trailer CRC over the 496 data bytes, BID = offset.
    const uint8_t *amap = f.data() + 0x4400;
    EXPECT_EQ(amap[496], ptypeAMap);
    EXPECT_EQ(get32(amap + 500), crc32(amap, 496));
    EXPECT_EQ(get64(amap + 504), 0x4400u);
    // The NBT root page: signature and CRC.
    const uint64_t nbtBid = get64(f.data() + 216), nbtIb = get64(f.data() + 224);
    const uint8_t *nbt = f.data() + nbtIb;
    EXPECT_EQ(nbt[496], ptypeNBT);
    EXPECT_EQ(get16(nbt + 498), computeSig(nbtIb, nbtBid));
    EXPECT_EQ(get32(nbt + 500), crc32(nbt, 496));
}

// Decoding a data block of the real file with the table gives a heap-on-node header of a
// property context (bSig 0xEC, client signature 0xBC), and the stored block CRC matches.
TEST(PstWriterFormat, RealBlockDecodes)
{
    REQUIRE_REAL_FIXTURES();
    const Bytes f = readFile(realFixture("empty-store.pst"));
    ASSERT_GE(f.size(), 0x4600u);
    // Walk the BBT root (one level of leaves in this file) to find every block; decode each
    // one whose first bytes could be a heap header.
    const uint64_t bbtIb = get64(f.data() + 240);
    const uint8_t *root = f.data() + bbtIb;
    const uint8_t cEnt = root[488], cLevel = root[491];
    ASSERT_EQ(cLevel, 1);
    int heaps = 0, crcs = 0;
    for (int i = 0; i < cEnt; ++i) {
        const uint64_t leafIb = get64(root + i * 24 + 16);
        const uint8_t *leaf = f.data() + leafIb;
        for (int k = 0; k < leaf[488]; ++k) {
            const uint8_t *e = leaf + k * 24;
            const uint64_t bid = get64(e), ib = get64(e + 8);
            const uint16_t cb = get16(e + 16);
            const uint64_t size = (cb + 16 + 63) / 64 * 64;
            const uint8_t *t = f.data() + ib + size - 16;
            EXPECT_EQ(get16(t), cb);
            EXPECT_EQ(get16(t + 2), computeSig(ib, bid & ~1ull));
            EXPECT_EQ(get32(t + 4), crc32(f.data() + ib, cb));
            ++crcs;
            if (bid & 2)
                continue;
            Bytes d(f.begin() + long(ib), f.begin() + long(ib + cb));
            cryptData(d.data(), d.size(), Crypt::Permute, uint32_t(bid), false);
            if (cb >= 12 && d[2] == 0xEC) {
                ++heaps;
                EXPECT_TRUE(d[3] == bTypePC || d[3] == bTypeTC || d[3] == bTypeBTH);
                EXPECT_LE(get16(d.data()), cb);
            }
        }
    }
    EXPECT_GT(crcs, 10);
    EXPECT_GT(heaps, 5);
}

// The worked example of the compressed RTF format: 43 bytes of RTF in 49 bytes, CRC A7C7C5F1.
TEST(PstWriterFormat, CompressedRtfWorkedExample)
{
    const std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n";
    const Bytes example = {0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1,
                           0xc5, 0xc7, 0xa7, 0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32,
                           0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20, 0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62,
                           0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f, 0xa0};
    std::string out;
    ASSERT_TRUE(decompressRtf(example, out));
    EXPECT_EQ(out, rtf);
    EXPECT_EQ(crc32(example.data() + 16, example.size() - 16), 0xA7C7C5F1u);
    EXPECT_EQ(compressRtf(rtf), example);

    const std::string longer = rtf + std::string(3000, 'a') + "{\\b bold}{\\b bold}" + rtf;
    for (bool compress : {true, false}) {
        const Bytes c = compressRtf(longer, compress);
        ASSERT_TRUE(decompressRtf(c, out));
        EXPECT_EQ(out, longer);
    }
    EXPECT_LT(compressRtf(longer).size(), longer.size() / 4);
    const Bytes mela = compressRtf("{\\rtf1}", false);
    EXPECT_EQ(get32(mela.data() + 8), 0x414C454Du); // "MELA"
    EXPECT_EQ(get32(mela.data() + 12), 0u);
}

// The header and root structures of written files, for both layouts, at the documented offsets.
TEST(PstWriterOutput, HeaderLayout)
{
    struct Case {
        Layout layout;
        uint16_t wVer;
        Crypt crypt;
    } cases[] = {{Layout::Unicode, 0, Crypt::Permute},
                 {Layout::Ansi, 0, Crypt::None},
                 {Layout::Ansi, 15, Crypt::Cyclic},
                 {Layout::Unicode, 0, Crypt::Cyclic}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.layout) * 100 + int(c.crypt));
        Store store;
        Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        mail::plain(inbox, "Hello", "Body");
        Knobs k;
        k.layout = c.layout;
        k.wVer = c.wVer;
        k.crypt = c.crypt;
        const Image img = store.build(k);
        const Bytes &f = img.bytes;
        const bool u = c.layout == Layout::Unicode;
        ASSERT_GE(f.size(), 0x4800u);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "!BDN");
        EXPECT_EQ(f[8], 'S');
        EXPECT_EQ(f[9], 'M');
        EXPECT_EQ(get16(f.data() + 10), c.wVer ? c.wVer : (u ? 23 : 14));
        EXPECT_EQ(get32(f.data() + 4), crc32(f.data() + 8, 471));
        EXPECT_EQ(f[u ? 512 : 460], 0x80);
        EXPECT_EQ(f[u ? 513 : 461], uint8_t(c.crypt));
        if (u) {
            EXPECT_EQ(get32(f.data() + 524), crc32(f.data() + 8, 516));
        }
        const uint64_t eof = u ? get64(f.data() + 184) : get32(f.data() + 168);
        EXPECT_EQ(eof, f.size());
        const uint64_t nbt = u ? get64(f.data() + 224) : get32(f.data() + 188);
        const uint64_t bbt = u ? get64(f.data() + 240) : get32(f.data() + 196);
        EXPECT_EQ(nbt, img.nbtRoot);
        EXPECT_EQ(bbt, img.bbtRoot);
        const uint32_t dataLen = u ? 496 : 500;
        EXPECT_EQ(f[nbt + dataLen], ptypeNBT);
        EXPECT_EQ(f[bbt + dataLen], ptypeBBT);
        // First AMap page at 0x4400; PMap at 0x4600.
        EXPECT_EQ(f[0x4400 + dataLen], ptypeAMap);
        EXPECT_EQ(f[0x4600 + dataLen], ptypePMap);
        // Every block's trailer: size, signature, CRC.
        for (const BlockInfo &b : img.blocks) {
            const uint64_t t = img.trailerOffset(b.bid);
            EXPECT_EQ(get16(f.data() + t), b.cb);
            EXPECT_EQ(get16(f.data() + t + 2), computeSig(b.ib, b.bid));
            EXPECT_EQ(img.blockCrc(b.bid), crc32(f.data() + b.ib, b.cb));
            EXPECT_EQ(b.internal, (b.bid & 2) != 0);
        }
        // The store's heap starts with the heap signature and the property-context client type.
        const Bytes store21 = img.data(img.node(nid::MessageStore)->bidData);
        EXPECT_EQ(store21[2], 0xEC);
        EXPECT_EQ(store21[3], bTypePC);
    }
}

// NID layout: five type bits under the index; the tables of a folder share its index.
TEST(PstWriterOutput, NidLayout)
{
    EXPECT_EQ(makeNid(nidtype::NormalFolder, 0x401), 0x8022u);
    EXPECT_EQ(tableNid(0x8022, nidtype::HierarchyTable), 0x802Du);
    EXPECT_EQ(tableNid(0x8022, nidtype::ContentsTable), 0x802Eu);
    EXPECT_EQ(tableNid(nid::RootFolder, nidtype::AssocContentsTable), 0x12Fu);
    EXPECT_EQ(nidType(nid::RecipientTable), nidtype::RecipientTable);
    EXPECT_EQ(nidType(nid::AttachmentTable), nidtype::AttachmentTable);
}

namespace
{
// The allocation `hid` of a heap whose blocks are given (decoded).
Bytes heapItem(const std::vector<Bytes> &blocks, uint32_t hid)
{
    const Bytes &b = blocks.at(hid >> 16);
    const uint16_t ibHnpm = get16(b.data());
    const uint16_t index = uint16_t((hid >> 5) & 0x7FF);
    const uint16_t from = get16(b.data() + ibHnpm + 4 + 2 * (index - 1));
    const uint16_t to = get16(b.data() + ibHnpm + 4 + 2 * index);
    return Bytes(b.begin() + from, b.begin() + to);
}
} // namespace

// The knobs give the deep structures they promise in a small file: a three-level NBT, an
// XXBLOCK data tree, a SIBLOCK subnode tree, a multi-block heap and a BTH with index levels.
TEST(PstWriterOutput, KnobsGiveDeepStructures)
{
    for (Layout layout : {Layout::Unicode, Layout::Ansi}) {
        SCOPED_TRACE(int(layout));
        Store store;
        for (int i = 0; i < 12; ++i)
            store.addFolder(store.ipmSubtree(), "Folder " + std::to_string(i));
        Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        Message &m = mail::plain(inbox, "Big", std::string(20000, 'b'));
        for (int i = 0; i < 6; ++i)
            m.addAttachment("f" + std::to_string(i) + ".bin", Bytes(50, uint8_t(i)));
        for (int i = 0; i < 40; ++i)
            m.set(i32(uint16_t(0x6000 + i), uint32_t(i)));
        Knobs k;
        k.layout = layout;
        k.btreeEntries = 3;
        k.blockSize = 512;
        k.xblockEntries = 10;
        k.subnodeEntries = 3;
        k.heapPageSize = 400;
        k.bthFanout = 4;
        const Image img = store.build(k);
        const bool u = layout == Layout::Unicode;

        EXPECT_GE(img.bytes[img.nbtRoot + (u ? 488 : 496) + 3], 2) << "NBT levels";
        const NodeRecord *n = img.node(m.nid);
        ASSERT_NE(n, nullptr);
        // Subnode tree: a SIBLOCK (type 2, level 1) over SLBLOCKs.
        const Bytes sub = img.blockStored(n->bidSub);
        EXPECT_EQ(sub[0], 2);
        EXPECT_EQ(sub[1], 1);
        // The body (UTF-16 or 8-bit) is a subnode under an XXBLOCK (type 1, level 2).
        bool xx = false;
        for (const SubnodeRecord &s : img.subnodes(n->bidSub)) {
            if (nidType(s.nid) != nidtype::Ltp || !(s.bidData & 2))
                continue;
            const Bytes x = img.blockStored(s.bidData);
            if (x[0] == 1 && x[1] == 2) {
                xx = true;
                const Bytes body = u ? utf16le(std::string(20000, 'b')) : Bytes(20000, 'b');
                EXPECT_EQ(get32(x.data() + 4), body.size());
                EXPECT_EQ(img.data(s.bidData), body);
            }
        }
        EXPECT_TRUE(xx);
        // The message's heap spans several blocks; its property BTH has index levels.
        ASSERT_TRUE(n->bidData & 2);
        std::vector<Bytes> blocks;
        for (uint64_t b : img.dataBlocks(n->bidData))
            blocks.push_back(img.blockData(b));
        EXPECT_GE(blocks.size(), 2u);
        const Bytes bth = heapItem(blocks, get32(blocks[0].data() + 4));
        ASSERT_EQ(bth.size(), 8u);
        EXPECT_EQ(bth[0], bTypeBTH);
        EXPECT_EQ(bth[1], 2);
        EXPECT_EQ(bth[2], 6);
        EXPECT_GE(bth[3], 1) << "BTH index levels";
    }
}

// pstgen: the same arguments give the same file; a different seed gives another file.
TEST(Pstgen, Deterministic)
{
    const std::string bin = std::string(PSTSTRELL_BINARY_DIR) + "/bin/pstgen";
    if (!std::ifstream(bin))
        GTEST_SKIP() << "pstgen not built";
    const std::string dir = std::string(PSTSTRELL_BINARY_DIR) + "/pstgen-test";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    auto run = [&](const char *seed, const std::string &out) {
        const std::string cmd =
            "'" + bin + "' --layout ansi --crypt 2 --folders 4 --messages 150 --attachments 0.5 --seed " +
            seed + " -o '" + out + "' 2>/dev/null";
        return std::system(cmd.c_str());
    };
    ASSERT_EQ(run("3", dir + "/a.pst"), 0);
    ASSERT_EQ(run("3", dir + "/b.pst"), 0);
    ASSERT_EQ(run("4", dir + "/c.pst"), 0);
    const Bytes a = readFile(dir + "/a.pst"), b = readFile(dir + "/b.pst"), c = readFile(dir + "/c.pst");
    ASSERT_GT(a.size(), 100000u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(get16(a.data() + 10), 14);
    EXPECT_EQ(a[461], 2);
}
