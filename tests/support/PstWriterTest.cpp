// Tests of the PST fixture writer against the published format facts and real files.
#include "PstFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace pstfixture;

namespace {

Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string realFixture(const char *name) { return std::string(PSTSTRELL_REAL_FIXTURES) + "/" + name; }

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
