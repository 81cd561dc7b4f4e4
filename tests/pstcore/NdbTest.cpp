// Tests of the node database layer that need no fixture writer: the substitution table and the two
// decodings, load cancellation, the header checks at open, and damaged copies of real files
// (every byte of a B-tree page or block may be wrong; opening and walking must never crash, hang
// or read outside a buffer; run under the sanitizers to see the last point).

#include "ndb_walk.h"
#include "pstcore.h"
#include "RealFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::string real(const char *name)
{
    return realfixtures::path(name);
}

std::vector<uint8_t> slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string temp_path(const char *tag)
{
    return std::string(PSTSTRELL_BINARY_DIR) + "/ndbtest-" + tag + "-" + std::to_string(getpid()) + ".pst";
}

void spit(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

uint64_t le64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// ---- substitution table -----------------------------------------------------------------------

TEST(CryptTable, PartsArePermutationsWithTheirInverseRelations)
{
    const uint8_t *r = pst_crypt_table, *s = pst_crypt_table + 256, *inv = pst_crypt_table + 512;
    for (const uint8_t *part : {r, s, inv}) {
        bool hit[256] = {};
        for (int x = 0; x < 256; ++x)
            hit[part[x]] = true;
        for (int x = 0; x < 256; ++x)
            ASSERT_TRUE(hit[x]) << "value " << x << " missing";
    }
    for (int x = 0; x < 256; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(inv[r[x]], x); // the third part is the inverse of the first
        EXPECT_EQ(r[inv[x]], x);
        EXPECT_EQ(s[s[x]], x); // the middle part is its own inverse
    }
}

TEST(CryptTable, PermutationRoundTripsAndChangesBytes)
{
    std::vector<uint8_t> all(256), buf(256);
    for (int i = 0; i < 256; ++i)
        all[i] = (uint8_t)i;
    buf = all;
    pst_encode_permute(buf.data(), buf.size());
    EXPECT_NE(buf, all);
    pst_decode_permute(buf.data(), buf.size());
    EXPECT_EQ(buf, all);
    pst_decode_permute(nullptr, 10); // accepted
}

TEST(CryptTable, CyclicTransformIsItsOwnInverseForAnyKey)
{
    std::mt19937 rng(7);
    for (uint32_t key : {0u, 1u, 0x12345678u, 0xFFFFFFFFu, 0x00010001u, 0x80000004u}) {
        SCOPED_TRACE(key);
        std::vector<uint8_t> plain(1000);
        for (auto &b : plain)
            b = (uint8_t)rng();
        std::vector<uint8_t> buf = plain;
        pst_decode_cyclic(buf.data(), buf.size(), key);
        EXPECT_NE(buf, plain);
        pst_decode_cyclic(buf.data(), buf.size(), key);
        EXPECT_EQ(buf, plain);
    }
    // The key matters: the same bytes encoded under two keys differ.
    std::vector<uint8_t> a(64, 0x41), b(64, 0x41);
    pst_decode_cyclic(a.data(), a.size(), 4);
    pst_decode_cyclic(b.data(), b.size(), 8);
    EXPECT_NE(a, b);
}

// ---- the real files through the NDB interface ----------------------------------------------------

TEST(Ndb, RealFileHeaderAndLookups)
{
    REQUIRE_REAL_FIXTURES();
    pst_handler *h = pst_open(real("mixed-items.pst").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->file_size, 1287168u);
    EXPECT_EQ(pst_header_crc(h), *reinterpret_cast<const uint32_t *>(h->header + 4));
    EXPECT_TRUE(pst_nbt_page_valid(h));
    EXPECT_TRUE(pst_bbt_page_valid(h));

    pst_nbt_entry store;
    ASSERT_TRUE(pst_nbt_get(h, 0x21, &store));
    EXPECT_EQ(store.nid, 0x21u);
    EXPECT_EQ(pst_bid_for_nid(h, 0x21), store.bidData);
    // A BID that differs from a stored one only in bit 0 finds that entry.
    pst_bbt_entry a, b;
    ASSERT_TRUE(pst_bbt_get(h, store.bidData, &a));
    ASSERT_TRUE(pst_bbt_get(h, store.bidData | 1, &b));
    EXPECT_EQ(a.ib, b.ib);
    EXPECT_EQ(a.cb, b.cb);
    // Keys below, between and above the stored ones are not found.
    pst_nbt_entry none;
    EXPECT_FALSE(pst_nbt_get(h, 0, &none));
    EXPECT_FALSE(pst_nbt_get(h, 0x23, &none));
    EXPECT_FALSE(pst_nbt_get(h, 0xFFFFFFFF, &none));
    EXPECT_EQ(none.bidData, 0u);

    pst_nbt_entry *copy = pst_nbt_lookup(h, 0x21);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->bidData, store.bidData);
    free(copy);
    EXPECT_EQ(pst_nbt_lookup(h, 0x23), nullptr);

    // The store's data decodes to a heap-on-node (signature 0xEC, client 0xBC for a PC).
    pst_data d = pst_block_read(h, store.bidData);
    ASSERT_NE(d.bytes, nullptr);
    ASSERT_GE(d.length, 12u);
    EXPECT_EQ(d.bytes[2], 0xEC);
    EXPECT_EQ(d.bytes[3], 0xBC);
    pst_data_free(&d);
    // bid 0 and a subnode block read as nothing.
    d = pst_block_read(h, 0);
    EXPECT_EQ(d.bytes, nullptr);
    pst_close(&h);
}

TEST(Ndb, CancelledLoadRefusesEveryRead)
{
    REQUIRE_REAL_FIXTURES();
    pst_handler *h = pst_open(real("mixed-items.pst").c_str());
    ASSERT_NE(h, nullptr);
    uint64_t bid = pst_bid_for_nid(h, 0x21);
    pst_load_cancelable = 1;
    pst_load_cancel_requested = 1;
    pst_load_cancelled = 0;
    pst_data d = pst_block_read(h, bid);
    EXPECT_EQ(d.bytes, nullptr);
    EXPECT_EQ(pst_load_cancelled.load(), 1);
    // Cancellable alone, or requested alone, reads normally.
    pst_load_cancel_requested = 0;
    pst_load_cancelled = 0;
    d = pst_block_read(h, bid);
    EXPECT_NE(d.bytes, nullptr);
    EXPECT_EQ(pst_load_cancelled.load(), 0);
    pst_data_free(&d);
    pst_load_cancelable = 0;
    pst_close(&h);
}

// A read inside the size the file had at open that fails (the file was cut short under the
// reader) is counted; a read past that size (a damaged pointer) and a cancelled read are not.
TEST(Ndb, FailedReadsInsideTheFileAreCounted)
{
    REQUIRE_REAL_FIXTURES();
    const std::string path = temp_path("cut");
    spit(path, slurp(real("mixed-items.pst")));
    pst_handler *h = pst_open(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->read_errors, 0u);
    std::vector<uint8_t> buf(64 * 1024);
    EXPECT_EQ(pst_file_read(h, h->file_size - 8, 16, buf.data()), 0); // past the end: damage
    EXPECT_EQ(h->read_errors, 0u);
    pst_load_cancelable = 1;
    pst_load_cancel_requested = 1;
    EXPECT_EQ(pst_file_read(h, 0, 16, buf.data()), 0);
    pst_load_cancelable = 0;
    pst_load_cancel_requested = 0;
    pst_load_cancelled = 0;
    EXPECT_EQ(h->read_errors, 0u);

    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    (void)pst_header_crc(h); // drops the read-ahead windows, as the change check does
    EXPECT_EQ(pst_file_read(h, h->file_size / 2, 16, buf.data()), 0);         // a small read
    EXPECT_EQ(pst_file_read(h, h->file_size / 3, buf.size(), buf.data()), 0); // a large one
    EXPECT_EQ(h->read_errors, 2u);
    EXPECT_EQ(pst_file_read(h, 0, 16, buf.data()), 1); // what is left still reads
    EXPECT_EQ(h->read_errors, 2u);
    pst_close(&h);
    std::remove(path.c_str());
}

// A request's cancel token refuses reads only on the thread whose current token it is: another
// thread reading the same file at the same time is not disturbed, and a thread without a token
// reads normally. Putting the previous token back ends the request's effect.
TEST(Ndb, CancelTokenRefusesReadsOnlyOnItsThread)
{
    REQUIRE_REAL_FIXTURES();
    pst_handler *h = pst_open(real("mixed-items.pst").c_str());
    ASSERT_NE(h, nullptr);
    const uint64_t bid = pst_bid_for_nid(h, 0x21);
    pst_cancel_token token;
    token.requested = 1;
    pst_cancel_token *previous = pst_cancel_token_swap(&token);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(pst_cancel_token_current(), &token);
    pst_data d = pst_block_read(h, bid);
    EXPECT_EQ(d.bytes, nullptr);
    EXPECT_EQ(token.cancelled.load(), 1);
    EXPECT_TRUE(pst_load_was_cancelled());
    EXPECT_EQ(pst_load_cancelled.load(), 0); // the process-wide flags are left alone

    // Another thread opening its own handle of the file meanwhile reads normally.
    bool otherRead = false;
    std::thread other([&] {
        pst_handler *h2 = pst_open(real("mixed-items.pst").c_str());
        if (h2 == nullptr)
            return;
        pst_data d2 = pst_block_read(h2, bid);
        otherRead = d2.bytes != nullptr && !pst_load_was_cancelled();
        pst_data_free(&d2);
        pst_close(&h2);
    });
    other.join();
    EXPECT_TRUE(otherRead);

    EXPECT_EQ(pst_cancel_token_swap(previous), &token);
    d = pst_block_read(h, bid);
    EXPECT_NE(d.bytes, nullptr);
    EXPECT_FALSE(pst_load_was_cancelled());
    pst_data_free(&d);
    pst_close(&h);
}

TEST(Ndb, HeaderChecksAtOpen)
{
    REQUIRE_REAL_FIXTURES();
    const std::vector<uint8_t> good = slurp(real("empty-store.pst"));
    ASSERT_GT(good.size(), 600u);
    struct Case {
        const char *what;
        size_t offset;
        std::vector<uint8_t> bytes;
        size_t truncate_to; // 0: keep the size
        bool opens;
    } cases[] = {
        {"unchanged", 0, {}, 0, true},
        {"short header", 0, {}, 563, false},
        {"empty file", 0, {}, 1, false},
        {"wrong magic", 0, {'!', 'B', 'D', 'X'}, 0, false},
        {"4 KiB-page layout (wVer 36)", 10, {36, 0}, 0, false},
        {"wVer 15 read as ANSI: the Unicode store is not found", 10, {15, 0}, 0, false},
        {"wVer 21 read as Unicode", 10, {21, 0}, 0, true},
        {"NBT root beyond the file", 224, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0, false},
        {"BBT root at offset 0", 240, {0, 0, 0, 0, 0, 0, 0, 0}, 0, false},
        {"unknown encoding read as none", 513, {0x10}, 0, false},
    };
    const std::string path = temp_path("header");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + (long)c.offset);
        if (c.truncate_to)
            bytes.resize(c.truncate_to);
        spit(path, bytes);
        pst_handler *h = pst_open(path.c_str());
        EXPECT_EQ(h != nullptr, c.opens);
        pst_close(&h);
    }
    remove(path.c_str());
}

TEST(Ndb, DamagedCopiesOfARealFileNeverCrash)
{
    REQUIRE_REAL_FIXTURES();
    const std::vector<uint8_t> good = slurp(real("mixed-items.pst"));
    ASSERT_GT(good.size(), 100000u);
    // Where the damage goes: B-tree pages (found from the roots) and the rest of the file.
    const uint64_t nbt = le64(&good[224]), bbt = le64(&good[240]);
    const std::string path = temp_path("damaged");
    std::mt19937_64 rng(20240611);
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = good;
        int hits = 1 + (int)(rng() % 8);
        for (int i = 0; i < hits; ++i) {
            uint64_t at;
            switch (rng() % 4) {
            case 0:
                at = nbt + rng() % 512;
                break;
            case 1:
                at = bbt + rng() % 512;
                break;
            default:
                at = 564 + rng() % (good.size() - 564);
                break;
            }
            bytes[at] = (uint8_t)rng();
        }
        spit(path, bytes);
        pst_handler *h = pst_open(path.c_str());
        if (h != nullptr) {
            ++opened;
            int budget = 400;
            ndb_walk_blind(h, 0x122, 0, &budget);
            pst_named_strings_build(h);
            pst_close(&h);
        }
    }
    remove(path.c_str());
    EXPECT_GT(opened, 0); // some damage misses everything the open reads
}

} // namespace
