// ReadFaultsTest.cpp: one byte the disk refuses (EIO, as a bad sector gives) costs only what owns
// it. The core's reader seam (pst_file_reader, through tests/support/ReadFaults.h) refuses the
// byte; the read-ahead window around it must not take its neighbours down with it. Reads of a few
// bytes around the refused one; every message of a generated file read whole with a byte refused
// in a body block, a property block and B-tree pages (what is lost is what the damaged part
// reaches, no more); and the real mixed-items.pst, which opens and loses one message for a byte
// refused in that message's block.

#include "PstFixture.h"
#include "ItemKinds.h"
#include "ReadFaults.h"
#include "RealFixtures.h"
#include "core_handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pf = pstfixture;

namespace
{

std::string tempFile(const std::string &name)
{
    return ::testing::TempDir() + "/" + name;
}

uint64_t le64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What a reader of a message gets: its subject, its plain body and its attachment count, as one
// text; empty when the message cannot be read.
std::string messageText(pst_handler *h, uint32_t nid)
{
    Msg msg(pst_msg_open(h, nid, 0, PST_LOAD_ALL));
    if (!msg)
        return std::string();
    pst_data body = pst_msg_plain_body(msg.get());
    std::string text = std::string(msg->subject ? msg->subject : "") + "|";
    if (body.bytes)
        text.append(reinterpret_cast<const char *>(body.bytes), body.length);
    pst_data_free(&body);
    return text;
}

void collect(pst_handler *h, uint32_t folderNid, int depth, std::map<uint32_t, std::string> &out)
{
    if (depth > 8)
        return;
    pst_folder_handler *folder = pst_folder_open(h, folderNid, 0, 0);
    if (!folder)
        return;
    for (uint32_t i = 0; folder->message_nids && i < folder->message_count; ++i)
        out[folder->message_nids[i]] = messageText(h, folder->message_nids[i]);
    const std::vector<uint32_t> children(
        folder->subfolder_nids,
        folder->subfolder_nids ? folder->subfolder_nids + folder->subfolder_count : folder->subfolder_nids);
    pst_folder_free(&folder);
    for (uint32_t child : children)
        collect(h, child, depth + 1, out);
}

// Every message of the file by NID, read as messageText reads it; an empty map when it does not open.
std::map<uint32_t, std::string> readAll(const std::string &path, bool *opened = nullptr)
{
    std::map<uint32_t, std::string> out;
    Pst h(pst_open(path.c_str()));
    if (opened)
        *opened = h != nullptr;
    if (h)
        collect(h.get(), h->ipm_subtree_nid, 0, out);
    return out;
}

// The messages of `healthy` that `damaged` lacks or reads otherwise.
std::set<uint32_t> lost(const std::map<uint32_t, std::string> &healthy,
                        const std::map<uint32_t, std::string> &damaged)
{
    std::set<uint32_t> out;
    for (const auto &[nid, text] : healthy) {
        const auto at = damaged.find(nid);
        if (at == damaged.end() || at->second != text)
            out.insert(nid);
    }
    return out;
}

// The NIDs of the NBT entries below the Unicode NBT page at `offset` (its leaves' entries).
//   OFFSET SIZE FIELD   (Unicode B-tree page)
//      0   488  entries: intermediate 24 bytes (key, bid, ib); NBT leaf 32 bytes (nid at 0)
//    488     1  cEnt     491  1  cLevel (0 for a leaf)
void nbtNidsBelow(const pf::Image &image, uint64_t offset, std::vector<uint32_t> &out, int depth = 0)
{
    ASSERT_LE(offset + 512, image.bytes.size());
    ASSERT_LT(depth, 10);
    const uint8_t *page = image.bytes.data() + offset;
    const int cEnt = page[488];
    const int cLevel = page[491];
    for (int i = 0; i < cEnt; ++i) {
        if (cLevel == 0)
            out.push_back(le32(page + 32 * i));
        else
            nbtNidsBelow(image, le64(page + 24 * i + 16), out, depth + 1);
    }
}

// The pages of the NBT at `level` (0: leaves), in key order.
void nbtPagesAt(const pf::Image &image, uint64_t offset, int level, std::vector<uint64_t> &out)
{
    const uint8_t *page = image.bytes.data() + offset;
    const int cLevel = page[491];
    if (cLevel == level) {
        out.push_back(offset);
        return;
    }
    for (int i = 0; i < page[488]; ++i)
        nbtPagesAt(image, le64(page + 24 * i + 16), level, out);
}

bool isMessageNid(uint32_t nid)
{
    return pst_nid_type(nid) == 0x04;
}

// A file of 300 small mails in three folders, every twentieth with a body of 40 KiB that lies in a
// data tree of its own; small B-tree pages, so that the tree has leaves and a level above them.
struct ManyMails {
    std::string path;
    pf::Image image;
    std::vector<uint32_t> nids;
    std::vector<uint32_t> longNids;
};

ManyMails writeManyMails()
{
    ManyMails out;
    pf::Store store;
    pf::Folder *folders[] = {&store.addFolder(store.ipmSubtree(), "Inbox"),
                             &store.addFolder(store.ipmSubtree(), "Archive"),
                             &store.addFolder(store.ipmSubtree(), "Sent")};
    for (int i = 0; i < 300; ++i) {
        const bool longBody = i % 20 == 7;
        const std::string body =
            longBody ? std::string(20000, 'a') + "LONG" + std::to_string(i) + std::string(20000, 'z')
                     : "Short body of message " + std::to_string(i);
        pf::Message &m = pf::mail::plain(*folders[i % 3], "Message " + std::to_string(i), body);
        out.nids.push_back(m.nid);
        if (longBody)
            out.longNids.push_back(m.nid);
    }
    pf::Knobs knobs;
    knobs.btreeEntries = 8;
    knobs.crypt = pf::Crypt::None;
    out.image = store.build(knobs);
    out.path = tempFile("many-mails.pst");
    EXPECT_TRUE(out.image.writeFile(out.path));
    return out;
}

} // namespace

// The seam refuses one byte: every read that covers it fails, with the file's error count; reads
// just before and after it, in the same read-ahead window, come back whole and right, the first
// time and again. Once the disk heals, the byte reads.
TEST(ReadFaults, OneRefusedByteFailsOnlyTheReadsThatCoverIt)
{
    const ManyMails file = writeManyMails();
    const uint64_t bad = 40000 + 123; // inside the file, in the middle of a window
    ASSERT_GT(file.image.bytes.size(), bad + 40000);
    const auto expect = [&](uint64_t offset, uint64_t length) {
        return std::vector<uint8_t>(file.image.bytes.begin() + long(offset),
                                    file.image.bytes.begin() + long(offset + length));
    };
    const struct {
        const char *name;
        uint64_t offset, length;
        bool fails;
    } reads[] = {
        {"the byte alone", bad, 1, true},
        {"a block around it", bad - 100, 512, true},
        {"ending just before it", bad - 512, 512, false},
        {"starting just after it", bad + 1, 512, false},
        {"the start of its window", bad - bad % 4096, 64, false},
        {"8 KiB before it", bad - 8192, 8192, false},
        {"a large read over it", bad - 20000, 40000, true},
        {"a large read beside it", bad + 1, 40000, false},
    };
    readfaults::Rules rules(file.path);
    rules.failAt(bad);
    Pst h(pst_open(file.path.c_str()));
    ASSERT_TRUE(h);
    const uint64_t errorsAtOpen = h->read_errors;
    uint64_t failures = 0;
    for (int pass = 0; pass < 2; ++pass) { // the second pass reads the remembered bad stretch
        SCOPED_TRACE(pass == 0 ? "first reads" : "read again");
        for (const auto &r : reads) {
            SCOPED_TRACE(r.name);
            std::vector<uint8_t> b(r.length, 0xEE);
            const int ok = pst_file_read(h.get(), r.offset, r.length, b.data());
            EXPECT_EQ(ok, r.fails ? 0 : 1);
            if (ok) {
                EXPECT_EQ(b, expect(r.offset, r.length));
            }
            failures += r.fails ? 1 : 0;
        }
    }
    EXPECT_EQ(h->read_errors - errorsAtOpen, failures);
    EXPECT_GT(rules.refused(), 0u);
    rules.heal();
    std::vector<uint8_t> b(512);
    ASSERT_TRUE(pst_file_read(h.get(), bad - 100, 512, b.data())) << "a healed disk gives the byte";
    EXPECT_EQ(b, expect(bad - 100, 512));
}

// The reader of one handler, set on it after open, refuses its bytes and no other handler's.
TEST(ReadFaults, AHandlersOwnReaderServesOnlyThatHandler)
{
    const ManyMails file = writeManyMails();
    struct Refusing {
        uint64_t bad;
        int calls = 0;
    } refusing{30000};
    const pst_file_reader reader{
        [](void *context, int fd, void *buffer, uint64_t length, uint64_t offset) -> int64_t {
            auto *r = static_cast<Refusing *>(context);
            ++r->calls;
            if (r->bad >= offset && r->bad - offset < length) {
                errno = EIO;
                return -1;
            }
            return ::pread(fd, buffer, size_t(length), off_t(offset));
        },
        &refusing};
    Pst own(pst_open(file.path.c_str()));
    Pst other(pst_open(file.path.c_str()));
    ASSERT_TRUE(own && other);
    own->reader = &reader;
    pst_header_crc(own.get()); // drops what open read ahead
    pst_header_crc(other.get());
    std::vector<uint8_t> b(100);
    EXPECT_FALSE(pst_file_read(own.get(), 29990, 100, b.data()));
    EXPECT_TRUE(pst_file_read(own.get(), 30001, 100, b.data()));
    EXPECT_TRUE(pst_file_read(other.get(), 29990, 100, b.data()));
    EXPECT_GT(refusing.calls, 0);
    EXPECT_EQ(own->read_errors, 1u);
    EXPECT_EQ(other->read_errors, 0u);
}

// Every message of the file read whole, with one byte refused in a table of places: the loss is
// the message that owns the byte, or the messages a B-tree page leads to, and nothing else.
TEST(ReadFaults, ARefusedByteLosesOnlyWhatItReaches)
{
    const ManyMails file = writeManyMails();
    const std::map<uint32_t, std::string> healthy = readAll(file.path);
    ASSERT_EQ(healthy.size(), 300u);

    struct Case {
        std::string name;
        uint64_t offset;
        std::set<uint32_t> lost;
    };
    std::vector<Case> cases;
    {
        // A data block in the middle of a long body, and the property block of a short mail.
        const uint32_t longNid = file.longNids[5];
        // The body is stored in UTF-16LE.
        pf::Bytes marker;
        for (char c : "LONG" + std::to_string(5 * 20 + 7))
            marker.insert(marker.end(), {uint8_t(c), 0});
        const pf::BlockInfo *body = nullptr;
        for (const pf::BlockInfo &b : file.image.blocks) {
            const pf::Bytes data = file.image.blockData(b.bid);
            if (!b.internal &&
                std::search(data.begin(), data.end(), marker.begin(), marker.end()) != data.end())
                body = &b;
        }
        ASSERT_NE(body, nullptr);
        cases.push_back({"a block of a long body", body->ib + body->cb / 2, {longNid}});

        const uint32_t shortNid = file.nids[150];
        const pf::BlockInfo *property = file.image.block(file.image.node(shortNid)->bidData);
        ASSERT_NE(property, nullptr);
        cases.push_back({"the property block of a short mail", property->ib + property->cb / 2, {shortNid}});
    }
    {
        // A leaf of the NBT and a page above leaves, each leading to messages only.
        for (int level : {0, 1}) {
            std::vector<uint64_t> pages;
            nbtPagesAt(file.image, file.image.nbtRoot, level, pages);
            ASSERT_GT(pages.size(), 2u) << "level " << level;
            bool found = false;
            for (auto it = pages.rbegin(); it != pages.rend() && !found; ++it) {
                std::vector<uint32_t> below;
                nbtNidsBelow(file.image, *it, below);
                if (!below.empty() && std::all_of(below.begin(), below.end(), isMessageNid)) {
                    cases.push_back({level == 0 ? "an NBT leaf page" : "an NBT page above the leaves",
                                     *it + 100, std::set<uint32_t>(below.begin(), below.end())});
                    found = true;
                }
            }
            ASSERT_TRUE(found) << "level " << level;
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        readfaults::Rules rules(file.path);
        rules.failAt(c.offset);
        bool opened = false;
        const std::map<uint32_t, std::string> damaged = readAll(file.path, &opened);
        ASSERT_TRUE(opened);
        EXPECT_EQ(lost(healthy, damaged), c.lost);
        EXPECT_GT(rules.refused(), 0u);
    }
}

// The real file with a byte refused in one message's property block: it opens, and only that
// message is lost. Every message of the file in turn.
TEST(ReadFaults, TheRealFileWithARefusedByteOpensAndLosesOneMessage)
{
    REQUIRE_REAL_FIXTURES();
    const std::string path = realfixtures::path("mixed-items.pst");
    const std::map<uint32_t, std::string> healthy = readAll(path);
    ASSERT_GT(healthy.size(), 10u);
    Pst h(pst_open(path.c_str()));
    ASSERT_TRUE(h);
    int tried = 0;
    for (const auto &[nid, text] : healthy) {
        if (text.empty())
            continue; // not readable on a healthy disk either
        pst_nbt_entry node;
        pst_bbt_entry block;
        ASSERT_TRUE(pst_nbt_get(h.get(), nid, &node));
        ASSERT_TRUE(pst_bbt_get(h.get(), node.bidData, &block));
        SCOPED_TRACE("message " + std::to_string(nid) + ", byte " + std::to_string(block.ib + block.cb / 2));
        readfaults::Rules rules(path);
        rules.failAt(block.ib + block.cb / 2);
        bool opened = false;
        const std::map<uint32_t, std::string> damaged = readAll(path, &opened);
        ASSERT_TRUE(opened);
        EXPECT_EQ(lost(healthy, damaged), std::set<uint32_t>{nid});
        ++tried;
    }
    EXPECT_GT(tried, 10);
}
