// Tests of the compound-file reader and the OLE object preview, on compound files built here
// byte by byte (a small writer below), including damaged ones: looping chains, bad sector
// shifts, sectors outside the file, oversized tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pstcore.h"

namespace
{

// The four marker values that take the place of a sector number in the tables: kEnd closes a
// chain, kFree fills unused table slots and absent directory links, and kFatSect and kDifSect tag
// the FAT and DIFAT sectors in the FAT itself. They sit at the top of the 32-bit range, so they
// cannot collide with a real sector number in the small files built here.
constexpr uint32_t kEnd = 0xFFFFFFFEu, kFree = 0xFFFFFFFFu, kFatSect = 0xFFFFFFFDu, kDifSect = 0xFFFFFFFCu;

// Stores little-endian whatever the host's byte order. The vector must already reach past at + 1,
// since nothing is grown here; the same holds for put32 with four bytes.
void put16(std::vector<uint8_t> &v, size_t at, uint16_t x)
{
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void put32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(x >> (8 * i));
}
uint32_t get32(const std::vector<uint8_t> &v, size_t at)
{
    return uint32_t(v[at]) | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) |
           (uint32_t(v[at + 3]) << 24);
}

// Writes a compound file: a root entry and streams (no storages). Streams below 4096 bytes go
// into the mini stream. Sector order: regular streams, mini stream, mini FAT, directory, DIFAT
// sectors, FAT sectors. Remembers where everything went so tests can damage it.
struct CfbWriter {
    uint32_t shift = 9;
    struct Stream {
        std::string name;
        std::vector<uint8_t> data;
        uint32_t start = kEnd;
    };
    std::vector<Stream> streams;

    std::vector<uint8_t> bytes;
    // One entry per sector given out so far, so fat.size() is also the number of the next free
    // sector. That makes the order of the chain() calls in build() the order of the sectors in the
    // file.
    std::vector<uint32_t> fat;
    uint32_t dir_start = 0, minifat_start = kEnd, fat_first = 0, fat_count = 0;
    uint32_t ss() const { return 1u << shift; }
    // The header takes up a whole sector in front of sector 0, hence the + 1: with 512-byte
    // sectors, sector 0 starts at byte 512 and sector 13 at byte 7168.
    size_t offset(uint32_t sector) const { return size_t(sector + 1) * ss(); }

    void add(const std::string &name, std::vector<uint8_t> data)
    {
        streams.push_back({name, std::move(data)});
    }

    // Lays out every sector first, recording in `writes` what goes where, and copies the bytes
    // only once the total size is known. It can be run again on the same or a copied writer,
    // because the FAT is cleared and the starts of non-empty streams are assigned anew. The start
    // of each stream, dir_start, minifat_start, fat_first and fat_count are meaningful only after
    // this call.
    std::vector<uint8_t> build()
    {
        const uint32_t s = ss();
        fat.clear();
        // Holds pointers, not copies, so each buffer listed here has to live and keep its contents
        // until the copy loop near the end.
        std::vector<std::pair<uint32_t, const std::vector<uint8_t> *>> writes; // start sector, bytes
        // Reserves consecutive sectors for n_bytes and links each to the next. With s = 512, 5000
        // bytes take (5000 + 511) / 512 = 10 sectors; if the first is 0, the entries read 1, 2,
        // ... 9, kEnd. Zero bytes reserve nothing and give kEnd, the start value of an empty
        // chain.
        auto chain = [&](uint64_t n_bytes, uint32_t unit_marker) -> uint32_t {
            uint32_t n = uint32_t((n_bytes + s - 1) / s);
            if (n == 0)
                return kEnd;
            uint32_t first = uint32_t(fat.size());
            for (uint32_t i = 0; i < n; ++i)
                fat.push_back(i + 1 < n ? first + i + 1 : unit_marker);
            return first;
        };
        // Regular streams.
        for (Stream &st : streams)
            if (st.data.size() >= 4096) {
                st.start = chain(st.data.size(), kEnd);
                writes.push_back({st.start, &st.data});
            }
        // Mini stream and mini FAT.
        std::vector<uint8_t> mini;
        std::vector<uint32_t> minifat;
        for (Stream &st : streams)
            if (st.data.size() < 4096 && !st.data.empty()) {
                uint32_t n = uint32_t((st.data.size() + 63) / 64);
                // Each mini FAT entry stands for 64 bytes of `mini`, and both grow together, so
                // the current entry count is also the index of the stream's first mini sector. A
                // 100-byte stream gets two entries and is padded to 128 bytes; skipping the
                // padding would shift every later stream off its mini sector. Empty streams are
                // passed over and keep kEnd as their start.
                st.start = uint32_t(minifat.size());
                for (uint32_t i = 0; i < n; ++i)
                    minifat.push_back(i + 1 < n ? st.start + i + 1 : kEnd);
                std::vector<uint8_t> padded = st.data;
                padded.resize(size_t(n) * 64, 0);
                mini.insert(mini.end(), padded.begin(), padded.end());
            }
        uint32_t mini_start = chain(mini.size(), kEnd);
        writes.push_back({mini_start, &mini});
        std::vector<uint8_t> minifat_bytes(minifat.size() * 4);
        for (size_t i = 0; i < minifat.size(); ++i)
            put32(minifat_bytes, 4 * i, minifat[i]);
        minifat_start = chain(minifat_bytes.size(), kEnd);
        writes.push_back({minifat_start, &minifat_bytes});
        // Directory.
        std::vector<uint8_t> dir((streams.size() + 1) * 128, 0);
        // Fills one 128-byte directory entry. Name bytes are widened one by one to 16-bit units,
        // and the stored length counts bytes including the terminator, so "CONTENTS" gives 18. At
        // most 31 characters are copied while the length uses the whole name, so names passed to
        // add() should stay within 31 characters.
        auto entry = [&](size_t i, const std::string &name, uint8_t type, uint32_t start, uint32_t size) {
            size_t at = i * 128;
            for (size_t k = 0; k < name.size() && k < 31; ++k)
                put16(dir, at + 2 * k, uint8_t(name[k]));
            put16(dir, at + 64, uint16_t(2 * (name.size() + 1)));
            dir[at + 66] = type;
            put32(dir, at + 68, kFree);
            // The siblings form a plain list instead of a balanced tree: the root's child is entry
            // 1, and each stream entry points right to the next one, in the order of the add()
            // calls. The last entry has no right sibling.
            put32(dir, at + 72, i && i < streams.size() ? uint32_t(i + 1) : kFree);
            put32(dir, at + 76, i == 0 && !streams.empty() ? 1 : kFree);
            put32(dir, at + 116, start);
            put32(dir, at + 120, size);
        };
        // The root entry carries the start and length of the mini stream, which is where a reader
        // finds the 64-byte sectors of all small streams.
        entry(0, "Root Entry", 5, mini.empty() ? kEnd : mini_start, uint32_t(mini.size()));
        for (size_t i = 0; i < streams.size(); ++i)
            entry(i + 1, streams[i].name, 2, streams[i].start, uint32_t(streams[i].data.size()));
        dir_start = chain(dir.size(), kEnd);
        writes.push_back({dir_start, &dir});
        // DIFAT and FAT sectors: enough FAT sectors to cover every sector, themselves included.
        const uint32_t per = s / 4;
        uint32_t nfat = 1, ndif = 0;
        // Adding FAT or DIFAT sectors raises the number of sectors to cover, so the count is
        // raised until it covers itself. For the 7,500,000-byte stream, 14,650 sectors are taken
        // before this point: the first pass asks for 115 FAT sectors, those plus one DIFAT sector
        // make 14,766, which needs 116, and 116 then covers the 14,767 in total.
        for (;;) {
            // The header lists 109 FAT sectors. Each DIFAT sector lists per - 1 more, its last
            // slot being the link to the next one, so the excess is divided by per - 1 and rounded
            // up.
            ndif = nfat > 109 ? (nfat - 109 + per - 2) / (per - 1) : 0;
            uint32_t total = uint32_t(fat.size()) + nfat + ndif;
            uint32_t need = (total + per - 1) / per;
            if (need <= nfat)
                break;
            nfat = need;
        }
        uint32_t dif_first = uint32_t(fat.size());
        for (uint32_t i = 0; i < ndif; ++i)
            fat.push_back(kDifSect);
        fat_first = uint32_t(fat.size());
        fat_count = nfat;
        for (uint32_t i = 0; i < nfat; ++i)
            fat.push_back(kFatSect);
        // Taken before the padding below: the file has this many sectors, while the FAT is filled
        // up with kFree to whole sectors and usually has more entries.
        const uint32_t total = uint32_t(fat.size());
        fat.resize(size_t(nfat) * per, kFree);

        bytes.assign(size_t(total + 1) * s, 0);
        const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        memcpy(bytes.data(), sig, 8);
        put16(bytes, 24, 0x3E);
        put16(bytes, 26, shift == 9 ? 3 : 4);
        put16(bytes, 28, 0xFFFE);
        put16(bytes, 30, uint16_t(shift));
        put16(bytes, 32, 6);
        put32(bytes, 44, nfat);
        put32(bytes, 48, dir_start);
        put32(bytes, 56, 4096);
        put32(bytes, 60, minifat_start);
        put32(bytes, 64, uint32_t(minifat.size() * 4 + s - 1) / s);
        put32(bytes, 68, ndif ? dif_first : kEnd);
        put32(bytes, 72, ndif);
        for (uint32_t i = 0; i < 109; ++i)
            put32(bytes, 76 + 4 * i, i < nfat ? fat_first + i : kFree);
        for (uint32_t d = 0; d < ndif; ++d) {
            size_t at = offset(dif_first + d);
            for (uint32_t k = 0; k < per - 1; ++k) {
                // Continues the numbering after the header's 109 entries. With 512-byte sectors
                // the first DIFAT sector covers FAT sectors 109 to 235, the second starts at 236.
                uint32_t idx = 109 + d * (per - 1) + k;
                put32(bytes, at + 4 * k, idx < nfat ? fat_first + idx : kFree);
            }
            put32(bytes, at + 4 * (per - 1), d + 1 < ndif ? dif_first + d + 1 : kEnd);
        }
        for (uint32_t i = 0; i < nfat; ++i)
            for (uint32_t k = 0; k < per; ++k)
                put32(bytes, offset(fat_first + i) + 4 * k, fat[size_t(i) * per + k]);
        // Chains were handed out as consecutive sectors, so byte k lies k / s sectors after the
        // start and the FAT need not be followed. A start of kEnd means an empty mini stream or
        // mini FAT, which has no place in the file.
        for (auto &w : writes)
            if (w.first != kEnd) {
                for (size_t k = 0; k < w.second->size(); ++k) {
                    uint32_t sector = w.first + uint32_t(k / s);
                    bytes[offset(sector) + k % s] = (*w.second)[k];
                }
            }
        return bytes;
    }

    // Points FAT entry `sector` at `next` in the built bytes.
    void set_fat(uint32_t sector, uint32_t next)
    {
        // The FAT sectors are consecutive, so sector / per picks the FAT sector and sector % per
        // the slot in it. Only `bytes` changes, not `fat`, so call this after build() and use
        // `bytes`, not the vector build() returned earlier. `next` is not checked, which lets a
        // test write a bad link.
        uint32_t per = ss() / 4;
        put32(bytes, offset(fat_first + sector / per) + 4 * (sector % per), next);
    }
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    // The i * 7 part repeats every 256 bytes; adding i >> 8 shifts each 256-byte run by one.
    // Without it all full 512-byte sectors would be equal, and a reader that mixed up their order
    // would still pass.
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7 + (i >> 8));
    return v;
}

// Opens, finds and copies in one go, releasing the reader's buffers before returning. An empty
// result can mean a missing stream, an empty one or a refused file, so tests that need to tell
// them apart look at pst_cfb_open directly. DamageIsRefused also calls this on files that do not
// open, so a failed handle must be usable for lookup and closing.
std::vector<uint8_t> stream(const std::vector<uint8_t> &file, const char *name)
{
    pst_cfb f = pst_cfb_open(file.data(), file.size());
    pst_data d = pst_cfb_find_stream(&f, name);
    std::vector<uint8_t> v(d.bytes, d.bytes + d.length);
    pst_data_free(&d);
    pst_cfb_close(&f);
    return v;
}

// A small plain Windows metafile: header (type 1, header size 9 words, version 0x0300) and an
// end record.
std::vector<uint8_t> wmf_bytes()
{
    std::vector<uint8_t> v(24, 0);
    put16(v, 0, 1);
    put16(v, 2, 9);
    put16(v, 4, 0x0300);
    // The file size in 16-bit words: 18 header bytes plus the 6-byte end record make 24 bytes, or
    // 12 words.
    put32(v, 6, 12);
    put32(v, 18, 3); // EOF record: size 3 words, function 0
    return v;
}

// Only the signature and the length field are filled in; the other bytes are zero. That is enough
// for a picture to be recognised as "bmp", not for one that could be drawn.
std::vector<uint8_t> bmp_bytes()
{
    std::vector<uint8_t> v(62, 0);
    v[0] = 'B';
    v[1] = 'M';
    put32(v, 2, 62);
    return v;
}

// A presentation stream with a standard clipboard format (or a named one when `name` is given),
// a target device of `target` bytes (4 = none), the picture's width and height and the picture.
std::vector<uint8_t> olepres(const std::vector<uint8_t> &pic, uint32_t target = 4,
                             const std::string &name = "", uint32_t width = 320, uint32_t height = 200)
{
    std::vector<uint8_t> v;
    auto add32 = [&v](uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
    };
    if (name.empty()) {
        add32(0xFFFFFFFFu);
        add32(3); // CF_METAFILEPICT
    } else {
        add32(uint32_t(name.size() + 1));
        v.insert(v.end(), name.begin(), name.end());
        v.push_back(0);
    }
    // The target device size counts its own four bytes, so 4 means no device data and 20 means 16
    // filler bytes follow. With the default arguments the fields before the picture add up to 40
    // bytes.
    add32(target);
    for (uint32_t i = 4; i < target; ++i)
        v.push_back(0xAA); // target device bytes
    add32(1);              // aspect
    add32(0xFFFFFFFF);     // lindex
    add32(2);              // advf
    add32(0);              // reserved
    add32(width);
    add32(height);
    add32(uint32_t(pic.size()));
    v.insert(v.end(), pic.begin(), pic.end());
    return v;
}

std::vector<uint8_t> ole_stream()
{
    // The first four bytes read little-endian as 0x02000001, the ole_version that
    // PresentationStream expects.
    return {1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Owns one preview and frees it when the test scope ends. Callers pass temporaries such as
// w.build(), whose bytes are gone before picture() runs, so the preview's pointers must lead to
// its own memory and not into the file.
struct Preview {
    pst_ole_preview p;
    explicit Preview(const std::vector<uint8_t> &file) : p(pst_ole_object_preview(file.data(), file.size()))
    {
    }
    ~Preview() { pst_ole_preview_free(&p); }
    std::string type() const { return p.type; }
    std::vector<uint8_t> picture() const
    {
        return p.picture ? std::vector<uint8_t>(p.picture, p.picture + p.picture_size)
                         : std::vector<uint8_t>();
    }
};

} // namespace

TEST(CompoundFile, MiniAndRegularStreams)
{
    for (uint32_t shift : {9u, 12u}) {
        SCOPED_TRACE(shift);
        CfbWriter w;
        w.shift = shift;
        // The sizes straddle the 4096-byte limit: `exact` is the smallest stream stored in regular
        // sectors, while `small` and `tiny` go to the mini stream with 2 + 1 mini sectors, the 3 *
        // 64 bytes checked below.
        const auto small = pattern(100, 1), big = pattern(5000, 2), exact = pattern(4096, 3),
                   tiny = pattern(1, 4);
        w.add("small", small);
        w.add("big", big);
        w.add("exact", exact);
        w.add("tiny", tiny);
        w.add("empty", {});
        std::vector<uint8_t> file = w.build();

        pst_cfb f = pst_cfb_open(file.data(), file.size());
        ASSERT_NE(f.bytes, nullptr);
        EXPECT_EQ(f.sector_size, 1u << shift);
        EXPECT_EQ(f.mini_sector_size, 64u);
        EXPECT_EQ(f.mini_stream_length, 3u * 64);
        pst_cfb_close(&f);

        EXPECT_EQ(stream(file, "small"), small); // two 64-byte mini sectors
        EXPECT_EQ(stream(file, "big"), big);     // ten 512-byte sectors, the last partly
        EXPECT_EQ(stream(file, "exact"), exact);
        EXPECT_EQ(stream(file, "tiny"), tiny);
        EXPECT_TRUE(stream(file, "empty").empty());
        EXPECT_TRUE(stream(file, "missing").empty());
        // A name that is only a prefix of an existing one must not match.
        EXPECT_TRUE(stream(file, "smal").empty());
    }
}

TEST(CompoundFile, EntryNamesAndListing)
{
    uint8_t name[64] = {};
    const char16_t *u = u"\u0001Ole\u00e9";
    for (int i = 0; u[i]; ++i) {
        name[2 * i] = uint8_t(u[i]);
        name[2 * i + 1] = uint8_t(u[i] >> 8);
    }
    pst_data d = pst_cfb_entry_name(name);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d.bytes), d.length), "\x01Ole\xC3\xA9");
    pst_data_free(&d);
    uint8_t full[64];
    for (int i = 0; i < 32; ++i)
        full[2 * i] = 'a', full[2 * i + 1] = 0; // no NUL: stops at 32
    d = pst_cfb_entry_name(full);
    EXPECT_EQ(d.length, 32u);
    pst_data_free(&d);

    CfbWriter w;
    w.add("CONTENTS", pattern(10, 0));
    std::vector<uint8_t> file = w.build();
    pst_cfb f = pst_cfb_open(file.data(), file.size());
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    pst_cfb_list(&f, out);
    // The memory stream's buffer and length are final only after fclose, and the buffer then
    // belongs to the caller. The two blank rows appear because a 512-byte directory sector holds
    // four entries and only two are used.
    fclose(out);
    EXPECT_EQ(std::string(buf, len), "Type Size     Sector   Name\n  5        64        0 Root Entry\n"
                                     "  2        10        0 CONTENTS\n"
                                     "  0         0        0 \n  0         0        0 \n"); // unused entries
    free(buf);
    pst_cfb_close(&f);
}

TEST(CompoundFile, MoreThan109FatSectorsUseDifatSectors)
{
    CfbWriter w;
    w.add("huge", pattern(7500000, 9)); // about 14,650 sectors: 115 FAT sectors
    std::vector<uint8_t> file = w.build();
    ASSERT_GT(w.fat_count, 109u);
    pst_cfb f = pst_cfb_open(file.data(), file.size());
    ASSERT_NE(f.bytes, nullptr);
    EXPECT_EQ(f.fat_count, w.fat_count * 128);
    pst_cfb_close(&f);
    EXPECT_EQ(stream(file, "huge"), pattern(7500000, 9));
}

TEST(CompoundFile, DamageIsRefused)
{
    CfbWriter w;
    w.add("big", pattern(5000, 2));
    w.add("small", pattern(100, 1));
    const std::vector<uint8_t> good = w.build();
    // Read after build(), which assigns it. The file has 14 sectors: big in 0 to 9, then the mini
    // stream in 10, the mini FAT in 11, the directory in 12 and the FAT in 13.
    const uint32_t big_start = w.streams[0].start;

    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        // Kept apart from big_reads because a bad link inside one stream's chain must not stop the
        // file from opening; only reading that stream has to fail.
        bool opens;
        bool big_reads;
    };
    std::vector<Case> cases;
    cases.push_back({"intact", good, true, true});
    cases.push_back({"512 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 512), false, false});
    {
        auto v = good;
        put16(v, 30, 10);
        cases.push_back({"sector shift 10", v, false, false});
    }
    {
        auto v = good;
        put16(v, 30, 31);
        cases.push_back({"sector shift 31", v, false, false});
    }
    {
        auto v = good;
        put16(v, 32, 7);
        cases.push_back({"mini sector shift 7", v, false, false});
    }
    {
        auto v = good;
        put32(v, 72, 0x10000000);
        cases.push_back({"DIFAT count overflows", v, false, false});
    }
    {
        auto v = good;
        put32(v, 76, 0x00FFFFFF);
        cases.push_back({"FAT sector outside the file", v, false, false});
    }
    {
        auto v = good;
        // Every header slot names the one real FAT sector, so each entry alone is in range; only
        // the number of them, 109 in a file of 14 sectors, gives the damage away.
        for (uint32_t i = 0; i < 109; ++i)
            put32(v, 76 + 4 * i, get32(v, 76));
        cases.push_back({"more FAT sectors than the file has", v, false, false});
    }
    {
        CfbWriter l = w;
        l.build();
        // The chain now runs 0, 1, 2, 3, 1, 2, 3 and so on, with every link inside the FAT, so a
        // range check alone does not end it.
        l.set_fat(big_start + 3, big_start + 1);
        cases.push_back({"looping chain", l.bytes, true, false});
    }
    {
        CfbWriter l = w;
        l.build();
        l.set_fat(big_start + 3, big_start + 3);
        cases.push_back({"chain pointing at itself", l.bytes, true, false});
    }
    {
        CfbWriter l = w;
        l.build();
        l.set_fat(big_start + 3, 0x7FFFFFFF);
        cases.push_back({"next sector beyond the FAT", l.bytes, true, false});
    }
    {
        auto v = good;
        // The file shrinks from 7680 to 6980 bytes, which removes the FAT sector at 7168 and the
        // end of the directory sector at 6656.
        v.resize(v.size() - 700); // cut through the last sectors
        cases.push_back({"truncated file", v, false, false});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pst_cfb f = pst_cfb_open(c.file.data(), c.file.size());
        EXPECT_EQ(f.bytes != nullptr, c.opens);
        pst_cfb_close(&f);
        std::vector<uint8_t> big = stream(c.file, "big");
        EXPECT_EQ(!big.empty(), c.big_reads);
        if (!big.empty()) {
            EXPECT_EQ(big, pattern(5000, 2));
        }
    }
}

TEST(CompoundFile, ChainReadsAreBoundedByTheFat)
{
    CfbWriter w;
    w.add("big", pattern(5000, 2));
    w.build();
    const uint32_t start = w.streams[0].start;
    w.set_fat(start + 9, start); // the stream's last sector leads back to its first
    pst_cfb f = pst_cfb_open(w.bytes.data(), w.bytes.size());
    ASSERT_NE(f.bytes, nullptr);
    // Without a length the reader can stop only at the end marker, so the loop must be noticed and
    // nothing returned. The sized read below needs exactly the ten sectors 0 to 9 and never
    // follows the last link.
    pst_data chain = pst_cfb_read_chain(start, &f);
    EXPECT_EQ(chain.bytes, nullptr);
    // A sized read that stops before the loop still succeeds.
    pst_data part = pst_cfb_read_stream(start, 5000, &f);
    EXPECT_EQ(part.length, 5000u);
    pst_data_free(&part);
    // fat_count is the first index with no FAT entry, so this checks the exact edge of the table.
    pst_data too_far = pst_cfb_read_stream(f.fat_count, 10, &f);
    EXPECT_EQ(too_far.bytes, nullptr);
    pst_data mini_far = pst_cfb_read_mini_stream(f.minifat_count + 5, 10, &f);
    EXPECT_EQ(mini_far.bytes, nullptr);
    pst_cfb_close(&f);
}

TEST(OlePreview, PresentationStream)
{
    const auto wmf = wmf_bytes(), bmp = bmp_bytes();
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
        std::string type;
        std::vector<uint8_t> picture;
        uint32_t format;
        const char *format_name;
    } cases[] = {
        {"metafile after a standard format",
         {{"\x01Ole", ole_stream()}, {"\x02OlePres000", olepres(wmf)}},
         "wmf",
         wmf,
         3,
         nullptr},
        {"the lowest number wins",
         {{"\x01Ole", ole_stream()}, {"\x02OlePres001", olepres(bmp)}, {"\x02OlePres000", olepres(wmf)}},
         "wmf",
         wmf,
         3,
         nullptr},
        {"named clipboard format",
         {{"\x01Ole", ole_stream()}, {"\x02OlePres002", olepres(bmp, 4, "PNG")}},
         "bmp",
         bmp,
         0,
         "PNG"},
        {"target device skipped",
         {{"\x01Ole", ole_stream()}, {"\x02OlePres000", olepres(wmf, 20)}},
         "wmf",
         wmf,
         3,
         nullptr},
        {"CONTENTS holds the picture",
         {{"\x01Ole", ole_stream()}, {"CONTENTS", bmp}},
         "bmp",
         bmp,
         0,
         nullptr},
        {"native data",
         {{"\x01Ole", ole_stream()},
          {"\x01Ole10Native",
           [&] {
               // Native data is a four-byte length followed by the bytes. The extra 0x99 lies past
               // that length and must not turn up in the picture.
               std::vector<uint8_t> v(4);
               put32(v, 0, uint32_t(bmp.size()));
               v.insert(v.end(), bmp.begin(), bmp.end());
               v.push_back(0x99);
               return v;
           }()}},
         "bmp",
         bmp,
         0,
         nullptr},
        {"picture of unknown kind",
         {{"\x01Ole", ole_stream()}, {"CONTENTS", pattern(50, 0)}},
         "___",
         pattern(50, 0),
         0,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CfbWriter w;
        for (auto &s : c.streams)
            w.add(s.first, s.second);
        Preview p(w.build());
        EXPECT_EQ(p.type(), c.type);
        EXPECT_EQ(p.picture(), c.picture);
        EXPECT_EQ(p.p.clipboard_format, c.format);
        if (c.format_name) {
            ASSERT_NE(p.p.clipboard_format_name, nullptr);
            EXPECT_STREQ(p.p.clipboard_format_name, c.format_name);
        }
        EXPECT_EQ(p.p.ole_version, 0x02000001u);
        // Relies on every case listing the "\x01Ole" stream first and at least one more after it.
        // Width and height come from the defaults of olepres(), so only presentation streams are
        // checked for them.
        if (c.streams[1].first.rfind("\x02OlePres", 0) == 0) {
            EXPECT_EQ(p.p.width, 320u);
            EXPECT_EQ(p.p.height, 200u);
        }
    }
}

TEST(OlePreview, EmptyWhenNothingFits)
{
    const auto wmf = wmf_bytes();
    auto cut_pres = olepres(wmf);
    // The stream still announces 24 picture bytes but only 23 follow. The case using it also has a
    // good CONTENTS stream, to show that a bad presentation stream ends the search instead of
    // falling through.
    cut_pres.resize(cut_pres.size() - 1); // the picture's last byte is missing
    auto long_name = olepres(wmf, 4, std::string(600, 'x'));
    std::vector<uint8_t> native(8, 0);
    put32(native, 0, 5); // claims 5 bytes, has 4
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
    } cases[] = {
        {"no Ole stream", {{"CONTENTS", bmp_bytes()}}},
        {"Ole stream too short", {{"\x01Ole", {1, 0, 0, 2, 0, 0, 0}}, {"CONTENTS", bmp_bytes()}}},
        {"presentation cut short, CONTENTS not tried",
         {{"\x01Ole", ole_stream()}, {"\x02OlePres000", cut_pres}, {"CONTENTS", bmp_bytes()}}},
        {"format name too long", {{"\x01Ole", ole_stream()}, {"\x02OlePres000", long_name}}},
        {"presentation of 35 bytes", {{"\x01Ole", ole_stream()}, {"\x02OlePres000", pattern(35, 0)}}},
        {"native data claims too much", {{"\x01Ole", ole_stream()}, {"\x01Ole10Native", native}}},
        {"nothing to show", {{"\x01Ole", ole_stream()}, {"\x02OlePresent", olepres(wmf)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CfbWriter w;
        for (auto &s : c.streams)
            w.add(s.first, s.second);
        Preview p(w.build());
        EXPECT_EQ(p.type(), "___");
        EXPECT_EQ(p.p.picture, nullptr);
        EXPECT_EQ(p.p.stream.bytes, nullptr);
    }
    Preview tiny(std::vector<uint8_t>(512, 0));
    EXPECT_EQ(tiny.type(), "___");
    // The length is plausible, so only a check of the pointer itself keeps this call from reading.
    pst_ole_preview none = pst_ole_object_preview(nullptr, 4000);
    EXPECT_STREQ(none.type, "___");
}
