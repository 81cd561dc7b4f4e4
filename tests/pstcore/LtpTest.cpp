// Tests of the NDB and LTP layers on files made by the fixture writer: both layouts and all three
// encodings, multi-level B-trees, data trees, subnode trees, multi-block heaps, BTH levels, every
// property type in every place, table contexts with the row matrix in the heap and in a subnode,
// the name-to-ID map, the store's placeholders and damaged variants made with the patch API.

#include "PstFixture.h"
#include "ndb_walk.h"
#include "pstcore.h"
#include "core_handles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace pstfixture;

namespace
{

// A built file on disk, opened with pst_open; removed when the test is done.
struct Opened {
    // Unique name in the build directory, kept so that the destructor can remove the file.
    std::string path;
    // Null when pst_open refuses the file. Some tests expect that, so the constructor does not
    // check it; a test that needs the file must assert h itself before using it.
    pst_handler *h = nullptr;
    // Writes the image to disk and opens it. The tag makes a leftover file traceable to its test;
    // it has no effect on the content.
    Opened(const Image &image, const char *tag)
    {
        // The process ID keeps test programs running in parallel apart, and the counter keeps
        // apart the files of one process, including two that are open together under the same tag.
        static int serial = 0;
        path = std::string(PSTSTRELL_BINARY_DIR) + "/ltptest-" + tag + "-" + std::to_string(getpid()) + "-" +
               std::to_string(++serial) + ".pst";
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion returns from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(image.writeFile(path));
        h = pst_open(path.c_str());
    }
    // Also runs when a failed ASSERT leaves the test early, so neither the handle nor the file
    // outlives the test body. The handle is closed before the file is removed.
    ~Opened()
    {
        pst_close(&h);
        remove(path.c_str());
    }
};

// Repeatable pseudo-random bytes: the same n and seed give the same result, so a test can compute
// the expected value again instead of keeping it. With one seed, a shorter pattern is the
// beginning of a longer one.
Bytes pattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    // Unsigned arithmetic wraps, so any seed is accepted; seed 0 starts the sequence from x = 1.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator repeat after very few
        // steps; the lowest one merely alternates.
        b[i] = (uint8_t)(x >> 16);
    }
    return b;
}

// Copies the value and leaves v for the caller to free. An absent value (null bytes) and an empty
// one both become an empty vector, so a test that must tell them apart has to look at v.bytes.
Bytes bytes_of(pst_data v)
{
    return v.bytes ? Bytes(v.bytes, v.bytes + v.length) : Bytes();
}

const char *layout_name(Layout l)
{
    return l == Layout::Unicode ? "Unicode" : "ANSI";
}

// One way to write the same store. The last entry of the table differs from the fifth in wVer
// alone, so a failure in just that one points at how the version number is handled.
struct Variant {
    Layout layout;
    Crypt crypt;
    uint16_t wVer;
};
const Variant kVariants[] = {
    {Layout::Unicode, Crypt::None, 0},   {Layout::Unicode, Crypt::Permute, 0},
    {Layout::Unicode, Crypt::Cyclic, 0}, {Layout::Ansi, Crypt::None, 0},
    {Layout::Ansi, Crypt::Permute, 0},   {Layout::Ansi, Crypt::Cyclic, 0},
    {Layout::Ansi, Crypt::Permute, 15},
};

// ---- opening, both layouts and every encoding ----------------------------------------------------

TEST(Open, EveryLayoutAndEncodingReadsTheStoreAndAMessage)
{
    for (const Variant &v : kVariants) {
        SCOPED_TRACE(std::string(layout_name(v.layout)) + " crypt " + std::to_string((int)v.crypt) +
                     " wVer " + std::to_string(v.wVer));
        // The store is filled again for each variant, so the expected NIDs and the record key
        // below belong to the very image that is opened.
        Store store;
        store.displayName = "Mailbox \xC3\xA9t\xC3\xA9";
        Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
        Folder &sent = store.addFolder(store.ipmSubtree(), "Sent Items");
        // Sent Items and Contacts are registered as special folders and Drafts is not; the zero
        // expected for drafts_nid further down depends on that.
        store.setSpecial(Special::SentItems, sent);
        store.setSpecial(Special::Contacts, contacts);
        Message &m = inbox.addMessage();
        m.set(text(0x0037, "Hello"));
        // In a Unicode file these 6000 characters take 12000 bytes, more than one 8192-byte block
        // can hold, so the read also has to join blocks.
        m.set(text(0x1000, std::string(6000, 'x'))); // a body stored in a subnode
        Knobs k;
        k.layout = v.layout;
        k.crypt = v.crypt;
        k.wVer = v.wVer;
        Opened o(store.build(k), "variant");
        ASSERT_NE(o.h, nullptr);
        EXPECT_EQ(o.h->unicode, v.layout == Layout::Unicode);
        EXPECT_EQ(o.h->crypt_method, (uint8_t)v.crypt);
        // 65001 is the code page number of UTF-8 and 28591 that of ISO-8859-1.
        EXPECT_EQ(o.h->default_codepage, v.layout == Layout::Unicode ? 65001u : 28591u);
        // The handle gives the name in UTF-8 for both layouts, so the expected bytes are the same
        // although an ANSI file stores 8-bit text.
        EXPECT_STREQ(o.h->display_name, "Mailbox \xC3\xA9t\xC3\xA9");
        EXPECT_EQ(o.h->record_key_length, 16u);
        EXPECT_EQ(memcmp(o.h->record_key, store.recordKey, 16), 0);
        EXPECT_EQ(o.h->ipm_subtree_nid, store.ipmSubtree().nid);
        EXPECT_EQ(o.h->sent_items_nid, sent.nid);
        EXPECT_EQ(o.h->contacts_nid, contacts.nid);
        EXPECT_EQ(o.h->drafts_nid, 0u);

        pst_pc *pc = pst_pc_open(o.h, m.nid);
        ASSERT_NE(pc, nullptr);
        EXPECT_EQ(pc_text(pc, 0x0037), "Hello");
        pst_data body = pst_pc_get(pc, 0x1000);
        // text() follows the layout: the same call is stored as PT_UNICODE in one and as
        // PT_STRING8 in the other. value_text evens this out, so the next check needs no
        // distinction.
        EXPECT_EQ(body.type, v.layout == Layout::Unicode ? PT_UNICODE : PT_STRING8);
        EXPECT_EQ(value_text(body), std::string(6000, 'x'));
        pst_data_free(&body);
        pst_pc_free(&pc);
    }
}

// Three groups: values missing altogether, values too short to use, and values of the wrong type.
// The first two still give an open store with defaults; in the last, the expected outcome is
// listed case by case.
TEST(Open, StorePlaceholdersAndMistypedStoreValues)
{
    {
        SCOPED_TRACE("no display name, no record key");
        Store store;
        // An empty HID makes the property read as absent, so the key and the name take the
        // reader's placeholders.
        store.set(binary(0x0FF9, Bytes()).at(Placement::EmptyHid));
        store.set(unicode(0x3001, "").at(Placement::EmptyHid));
        Opened o(store.build(), "placeholders");
        ASSERT_NE(o.h, nullptr);
        EXPECT_STREQ(o.h->display_name, "NONAME_FOUND");
        EXPECT_STREQ(reinterpret_cast<char *>(o.h->record_key), "XXXXXXXX");
        // The length is what tells a real key from the placeholder: the buffer holds text, but 0
        // bytes of it count as a key.
        EXPECT_EQ(o.h->record_key_length, 0u);
    }
    {
        SCOPED_TRACE("short entry IDs leave the folder NIDs at 0; a short mask keeps 255");
        Store store;
        // An entry ID is 24 bytes, with the NID in the last four, so 23 is one byte short. The
        // bytes are 1 and not 0, so a NID taken from them by mistake would show up as non-zero.
        store.set(binary(0x35E4, Bytes(23, 1)));
        // The three bytes are 0, so a mask read from them would be 0; finding 255 proves that they
        // were ignored.
        store.set(binary(0x35DF, Bytes(3, 0)));
        Opened o(store.build(), "shortids");
        ASSERT_NE(o.h, nullptr);
        EXPECT_EQ(o.h->sent_items_nid, 0u);
        EXPECT_EQ(o.h->valid_folder_mask, 255u);
    }
    // Each case changes one property of an otherwise ordinary store; opens says whether pst_open
    // must still succeed.
    struct Case {
        const char *what;
        Property p;
        bool opens;
    } cases[] = {
        {"display name of type PT_BINARY", binary(0x3001, "name"), false},
        {"record key of type PT_UNICODE", unicode(0x0FF9, "key"), false},
        {"8-bit display name read as ISO-8859-1", string8(0x3001, "Caf\xE9"), true},
        {"no IPM subtree", binary(0x35E0, Bytes()).at(Placement::EmptyHid), false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        store.set(c.p);
        Opened o(store.build(), "storeprops");
        EXPECT_EQ(o.h != nullptr, c.opens);
        // The text check is tied to the label: it runs for the case whose description begins with
        // "8-bit". Rewording that label would drop the check without any failure. The single byte
        // E9 must come out as the UTF-8 pair C3 A9.
        if (o.h && std::string(c.what).find("8-bit") == 0) {
            EXPECT_STREQ(o.h->display_name, "Caf\xC3\xA9");
        }
    }
}

// ---- B-trees ------------------------------------------------------------------------------------

TEST(BTree, MultiLevelTreesFindEveryKeyAndNothingElse)
{
    for (Layout layout : {Layout::Unicode, Layout::Ansi}) {
        SCOPED_TRACE(layout_name(layout));
        Store store;
        Folder &f = store.addFolder(store.ipmSubtree(), "Many");
        // At three entries a page, the 60 messages alone need at least 20 leaf pages, then 7, 3
        // and 1 above them, so a lookup passes at least four levels.
        for (int i = 0; i < 60; ++i)
            f.addMessage().set(text(0x0037, "m" + std::to_string(i)));
        Knobs k;
        k.layout = layout;
        k.btreeEntries = 3; // three entries per page: several levels in both trees
        // The image is kept beside the opened file because its node and block lists are the
        // reference for what the reader must find.
        Image image = store.build(k);
        Opened o(image, "btree");
        ASSERT_NE(o.h, nullptr);
        for (const NodeRecord &n : image.nodes) {
            pst_nbt_entry e;
            ASSERT_TRUE(pst_nbt_get(o.h, n.nid, &e)) << n.nid;
            EXPECT_EQ(e.bidData, n.bidData);
            EXPECT_EQ(e.bidSub, n.bidSub);
            EXPECT_EQ(e.nidParent, n.nidParent);
            // Keys just below and just above a stored one (not stored themselves) are not found.
            for (uint32_t probe : {n.nid - 1, n.nid + 1}) {
                // A neighbour may be a stored key itself, and then finding it is right; such
                // probes are left out.
                if (image.node(probe) == nullptr) {
                    EXPECT_FALSE(pst_nbt_get(o.h, probe, &e)) << probe;
                }
            }
        }
        pst_nbt_entry e;
        EXPECT_FALSE(pst_nbt_get(o.h, 1, &e));          // below every key
        EXPECT_FALSE(pst_nbt_get(o.h, 0x7FFFFFFF, &e)); // above every key
        for (const BlockInfo &b : image.blocks) {
            pst_bbt_entry be;
            ASSERT_TRUE(pst_bbt_get(o.h, b.bid, &be)) << b.bid;
            EXPECT_EQ(be.ib, b.ib);
            EXPECT_EQ(be.cb, b.cb);
            pst_bbt_entry odd; // bit 0 is not part of the identifier
            ASSERT_TRUE(pst_bbt_get(o.h, b.bid | 1, &odd));
            EXPECT_EQ(odd.ib, b.ib);
            // The two low bits of a block ID are flags, so adding 4 gives the next possible
            // identifier. It is probed when the image has no such block.
            if (!image.block(b.bid + 4)) {
                pst_bbt_entry none;
                EXPECT_FALSE(pst_bbt_get(o.h, b.bid + 4, &none));
            }
        }
    }
}

// ---- data trees and subnodes ------------------------------------------------------------------------

TEST(Blocks, XblockAndXxblockValuesJoinInOrder)
{
    // Each case picks a size and limits that force one storage form for the attachment's data,
    // from a heap allocation up to a two-level data tree.
    struct Case {
        const char *what;
        size_t size;
        uint32_t blockSize;
        // Small limits keep the files small. With 512-byte blocks, 20000 bytes need at least 40
        // data blocks; at eight entries each these need at least five XBLOCKs, which in turn need
        // an XXBLOCK above them.
        uint32_t xblockEntries;
        int kind; // of the value's top block: 0 a heap value, 1 XBLOCK, 2 XXBLOCK, 4 one data block
    } cases[] = {
        {"heap value", 3000, 0, 0, 0}, {"one data block in a subnode", 5000, 0, 0, 4},
        {"XBLOCK", 50000, 0, 0, 1},    {"XBLOCK of small blocks", 5000, 512, 0, 1},
        {"XXBLOCK", 20000, 512, 8, 2}, {"XXBLOCK with a partial last XBLOCK", 20000 + 700, 512, 7, 2},
    };
    for (Layout layout : {Layout::Unicode, Layout::Ansi}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(layout_name(layout)) + " " + c.what);
            Store store;
            Message &m = store.addFolder(store.ipmSubtree(), "F").addMessage();
            // The bytes must vary: with a constant filler, blocks joined in the wrong order would
            // go unnoticed.
            const Bytes data = pattern(c.size, (uint32_t)c.size);
            m.addAttachment("a.bin", data);
            Knobs k;
            k.layout = layout;
            k.blockSize = c.blockSize;
            k.xblockEntries = c.xblockEntries;
            // The cyclic encoding depends on the block ID, so each data block has to be decoded
            // under its own ID before it is joined to the others.
            k.crypt = Crypt::Cyclic;
            Image image = store.build(k);
            Opened o(image, "xblock");
            ASSERT_NE(o.h, nullptr);
            pst_pc *msg = pst_pc_open(o.h, m.nid);
            ASSERT_NE(msg, nullptr);
            // An attachment is not in the node B-tree; it is reached through the subnode tree of
            // its message, whose root is msg->bidSub.
            pst_pc *att = pst_pc_open_subnode(o.h, msg->bidSub, m.attachments[0]->nid);
            ASSERT_NE(att, nullptr);
            pst_data v = pst_pc_get(att, 0x3701);
            EXPECT_EQ(v.type, PT_BINARY);
            EXPECT_EQ(bytes_of(v), data);
            // Up to this size the value lies in the attachment's own heap, where there is no data
            // tree to look at; the heap case therefore skips these checks.
            if (c.size > kMaxHeapAlloc) {
                // The value is the data of a subnode: its block starts are kept.
                const std::vector<SubnodeRecord> subs = image.subnodes(att->bidSub);
                // Fatal, because subs[0] is used next. The data is the one value here too big for
                // the heap, so one subnode is expected.
                ASSERT_EQ(subs.size(), 1u);
                std::vector<uint64_t> leaves = image.dataBlocks(subs[0].bidData);
                EXPECT_EQ(pst_block_kind(o.h, image.block(subs[0].bidData)->ib), c.kind);
                // count is the number of data blocks the value was joined from, which is 1 when a
                // single block holds it.
                EXPECT_EQ(v.count, leaves.size());
                if (v.offsets && leaves.size() > 1) {
                    // Running sum of the sizes of the blocks before this one: blocks of 512, 512
                    // and 100 bytes must start at 0, 512 and 1024.
                    uint32_t expect = 0;
                    for (size_t i = 0; i < leaves.size(); ++i) {
                        EXPECT_EQ(v.offsets[i], expect);
                        expect += image.block(leaves[i])->cb;
                    }
                }
            }
            pst_data_free(&v);
            pst_pc_free(&att);
            pst_pc_free(&msg);
        }
    }
}

// The message gets more subnodes than one SLBLOCK may hold here, and each entry the image lists is
// then looked up in two ways, from the subnode block and from the node. Misses and the listing by
// type follow.
TEST(Subnodes, ListAndIndexBlocksFindEveryEntry)
{
    for (Layout layout : {Layout::Unicode, Layout::Ansi}) {
        SCOPED_TRACE(layout_name(layout));
        Store store;
        Message &m = store.addFolder(store.ipmSubtree(), "F").addMessage();
        for (int i = 0; i < 9; ++i)
            m.addAttachment("f" + std::to_string(i) + ".txt", pattern(10 + i, i));
        m.addRecipient(1, "Ann", "ann@example.com");
        Knobs k;
        k.layout = layout;
        k.subnodeEntries = 4; // SLBLOCKs of four entries under an SIBLOCK
        Image image = store.build(k);
        Opened o(image, "subnodes");
        ASSERT_NE(o.h, nullptr);
        pst_nbt_entry n;
        ASSERT_TRUE(pst_nbt_get(o.h, m.nid, &n));
        const pst_bbt_entry *top = nullptr;
        pst_bbt_entry topEntry;
        ASSERT_TRUE(pst_bbt_get(o.h, n.bidSub, &topEntry));
        top = &topEntry;
        EXPECT_EQ(pst_block_kind(o.h, top->ib), 3); // an SIBLOCK
        // Reading a subnode block as data gives nothing.
        pst_data raw = pst_block_read(o.h, n.bidSub);
        EXPECT_EQ(raw.bytes, nullptr);

        std::vector<SubnodeRecord> all = image.subnodes(n.bidSub);
        // Nine attachments plus the attachment table and the recipient table. At four entries a
        // block they need at least three SLBLOCKs, hence the SIBLOCK checked above.
        ASSERT_GE(all.size(), 11u);
        for (const SubnodeRecord &r : all) {
            pst_subnode_entry e = pst_subnode_find(o.h, n.bidSub, r.nid);
            EXPECT_EQ(e.nid, r.nid);
            EXPECT_EQ(e.bidData, r.bidData);
            EXPECT_EQ(e.bidSub, r.bidSub);
            // Same search, but starting from the message's NID: the function has to find bidSub in
            // the node B-tree first, and must arrive at the same entry.
            pst_subnode_entry e2 = pst_node_subnode_find(o.h, m.nid, r.nid);
            EXPECT_EQ(e2.bidData, r.bidData);
        }
        // NID 1 lies below the stored ones. The next probe, 0xFFFFFFE5, lies above them and has
        // type 5 in its low five bits, so it looks like an attachment with the highest possible
        // index.
        EXPECT_EQ(pst_subnode_find(o.h, n.bidSub, 1).bidData, 0u);
        EXPECT_EQ(pst_subnode_find(o.h, n.bidSub, 0xFFFFFFE5).bidData, 0u);
        // The type is the low five bits of a NID. The matching entries are spread over several
        // SLBLOCKs, so the count and the order below show that the blocks are visited in sequence.
        pst_subnode_list atts = pst_subnodes_of_type(o.h, n.bidSub, 0x05);
        EXPECT_EQ(atts.count, 9u);
        // Written as i + 1 < count because count is unsigned: count - 1 would wrap to a huge
        // number for an empty list.
        for (uint32_t i = 0; i + 1 < atts.count; ++i)
            EXPECT_LT(atts.entries[i].nid, atts.entries[i + 1].nid);
        pst_subnode_list_free(&atts);
        EXPECT_EQ(atts.entries, nullptr);
        // No subnode has this type. An empty result has null entries, so there is nothing to free.
        pst_subnode_list none = pst_subnodes_of_type(o.h, n.bidSub, 0x1E);
        EXPECT_EQ(none.count, 0u);
        EXPECT_EQ(none.entries, nullptr);
    }
}

// One small attachment keeps the subnode tree to a single block, which is why the expected message
// names an SLBLOCK and not an SIBLOCK.
TEST(Subnodes, VerboseModeNamesASubnodeBlockReadAsData)
{
    Store store;
    Message &m = store.addFolder(store.ipmSubtree(), "F").addMessage();
    m.addAttachment("a.txt", pattern(10, 1));
    Opened o(store.build(), "verbose");
    ASSERT_NE(o.h, nullptr);
    pst_nbt_entry n;
    ASSERT_TRUE(pst_nbt_get(o.h, m.nid, &n));
    // A global switch, so it must be off again before the second half and before other tests run.
    // No fatal assertion stands between here and the reset, which could otherwise be skipped.
    pst_verbose = true;
    testing::internal::CaptureStderr();
    pst_data d = pst_block_read(o.h, n.bidSub);
    const std::string err = testing::internal::GetCapturedStderr();
    pst_verbose = false;
    EXPECT_EQ(d.bytes, nullptr);
    // The whole output is compared, so a change of wording, an extra line or a lost newline in the
    // reader's message fails here.
    EXPECT_EQ(err, "pst_api: I should no be here. This is a SLBLOCK! Possible corrupt .pst\n");
    // Quiet without the switch.
    testing::internal::CaptureStderr();
    // d can be overwritten without a free, since the first read gave null bytes.
    d = pst_block_read(o.h, n.bidSub);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- heaps, BTHs, property contexts ---------------------------------------------------------------

// One of every property type, each stored in the place under test.
std::vector<Property> every_type()
{
    // The IDs run from 0x6601 to 0x661A without a gap, one for each type, so 0x6700 is free for
    // the absent case. The literal of 0x660D is split because a hex escape takes as many hex
    // digits as follow: joined, the "e" would become part of \x9F.
    return {
        i16(0x6601, -2),
        i32(0x6602, 0xDEADBEEF),
        f32(0x6603, 1.5f),
        f64(0x6604, 2.25),
        currency(0x6605, 123456789),
        apptime(0x6606, 45000.5),
        error(0x6607, 0x8004010F),
        boolean(0x6608, true),
        i64(0x6609, -5000000000LL),
        systime(0x660A, filetime(2024, 2, 29, 12, 30, 15)),
        clsid(0x660B, Guid::parse("{00062004-0000-0000-C000-000000000046}")),
        binary(0x660C, pattern(40, 1)),
        unicode(0x660D, "Gr\xC3\xBC\xC3\x9F"
                        "e"),
        string8(0x660E, "plain"),
        mvI16(0x660F, {1, -1, 3}),
        mvI32(0x6610, {7, 8}),
        mvF64(0x6611, {0.5, -0.25}),
        mvI64(0x6612, {1LL << 40}),
        mvSystime(0x6613, {filetime(2000, 1, 1)}),
        mvClsid(0x6614, {Guid::parse("{00020329-0000-0000-C000-000000000046}")}),
        mvBinary(0x6615, {pattern(3, 2), pattern(5, 3)}),
        mvUnicode(0x6616, {"one", "two"}),
        mvString8(0x6617, {"a", "bc"}),
        mvF32(0x6618, {1.0f}),
        mvCurrency(0x6619, {10000}),
        mvApptime(0x661A, {1.0}),
    };
}

// Runs the full list through both layouts and both placements, and compares the raw stored bytes
// rather than converted values.
TEST(PropertyContext, EveryTypeInlineInTheHeapAndInASubnode)
{
    for (Layout layout : {Layout::Unicode, Layout::Ansi}) {
        for (Placement place : {Placement::Heap, Placement::Subnode}) {
            SCOPED_TRACE(std::string(layout_name(layout)) +
                         (place == Placement::Heap ? " heap" : " subnode"));
            Store store;
            Message &m = store.addFolder(store.ipmSubtree(), "F").addMessage();
            std::vector<Property> props = every_type();
            // The placement is set on a copy, so props stays as it was and can serve as the
            // expected result below.
            for (Property &p : props)
                m.set(Property(p).at(place));
            Knobs k;
            k.layout = layout;
            Opened o(store.build(k), "types");
            ASSERT_NE(o.h, nullptr);
            pst_pc *pc = pst_pc_open(o.h, m.nid);
            ASSERT_NE(pc, nullptr);
            for (const Property &p : props) {
                SCOPED_TRACE(p.id);
                pst_data v = pst_pc_get(pc, p.id);
                // Unlike text(), unicode() and string8() fix the type themselves, so it must come
                // back unchanged in both layouts.
                EXPECT_EQ(v.type, p.type);
                // Types of at most four bytes are kept in the property record itself, so the
                // requested placement makes no difference to them.
                if (pst_pc_inline_type(p.type)) {
                    // Inline values come back as the whole 4-byte field.
                    ASSERT_EQ(v.length, 4u);
                    Bytes want = p.data;
                    // Shorter values are padded with zeros to the field's width: the 16-bit -2 is
                    // FE FF and is expected as FE FF 00 00.
                    want.resize(4, 0);
                    EXPECT_EQ(bytes_of(v), want);
                } else {
                    EXPECT_EQ(bytes_of(v), p.data);
                }
                pst_data_free(&v);
            }
            // An ID that is not set gives null bytes and type 0, the same answer as for an empty
            // HID, and needs no free.
            pst_data absent = pst_pc_get(pc, 0x6700);
            EXPECT_EQ(absent.bytes, nullptr);
            EXPECT_EQ(absent.type, 0);
            pst_pc_free(&pc);
            EXPECT_EQ(pc, nullptr);
        }
    }
}

// Two ways to store nothing with different meanings: a HID of zero reads as if the property were
// not there, while a heap allocation of length 0 is a present value with no bytes.
TEST(PropertyContext, EmptyHidReadsAsAbsentAndAnEmptyAllocationAsEmpty)
{
    Store store;
    Message &m = store.addFolder(store.ipmSubtree(), "F").addMessage();
    m.set(binary(0x6601, Bytes()).at(Placement::EmptyHid));
    m.set(binary(0x6602, Bytes()).at(Placement::Heap));
    Opened o(store.build(), "emptyhid");
    ASSERT_NE(o.h, nullptr);
    pst_pc *pc = pst_pc_open(o.h, m.nid);
    ASSERT_NE(pc, nullptr);
    pst_data a = pst_pc_get(pc, 0x6601);
    EXPECT_EQ(a.bytes, nullptr);
    EXPECT_EQ(a.type, 0);
    pst_data e = pst_pc_get(pc, 0x6602);
    // The pointer is what marks the value as present. It is non-null even for length 0, so the
    // value is freed like any other.
    EXPECT_NE(e.bytes, nullptr);
    EXPECT_EQ(e.length, 0u);
    EXPECT_EQ(e.type, PT_BINARY);
    pst_data_free(&e);
    pst_pc_free(&pc);
}

// The lengths run from 20 to 69 bytes and add up to 13350, which cannot fit in a few 1024-byte
// heap blocks. The lookups thus cross both heap blocks and index levels.
TEST(PropertyContext, MultiBlockHeapsAndBthLevels)
{
    for (Layout layout : {Layout::Unicode, Layout::Ansi}) {
        SCOPED_TRACE(layout_name(layout));
        Store store;
        Message &m = store.addFolder(store.ipmSubtree(), "F").addMessage();
        for (uint16_t i = 0; i < 300; ++i)
            m.set(binary((uint16_t)(0x6000 + i), pattern(20 + i % 50, i)));
        Knobs k;
        k.layout = layout;
        k.heapPageSize = 1024; // many heap blocks
        k.bthFanout = 4;       // several index levels
        Image image = store.build(k);
        Opened o(image, "heaplevels");
        ASSERT_NE(o.h, nullptr);
        pst_pc *pc = pst_pc_open(o.h, m.nid);
        ASSERT_NE(pc, nullptr);
        // count is the number of blocks the heap was read from. More than four shows that the page
        // size took effect; without that the rest would pass on a simple heap and prove little.
        EXPECT_GT(pc->heap->data.count, 4u);
        for (uint16_t i = 0; i < 300; ++i) {
            pst_data v = pst_pc_get(pc, 0x6000u + i);
            // Values 50 apart, such as those of 0 and 50, have equal lengths but different seeds,
            // so returning the wrong record is still noticed.
            EXPECT_EQ(bytes_of(v), pattern(20 + i % 50, i)) << i;
            pst_data_free(&v);
        }
        // Keys below, between and above the stored ones.
        for (uint32_t id : {0x5FFFu, 0x6000u + 300, 0x7FFFu}) {
            // 0x6000 + 300 is 0x612C, the first ID after the last one set in the loop above.
            pst_data v = pst_pc_get(pc, id);
            EXPECT_EQ(v.bytes, nullptr) << id;
        }
        // Every record, in key order, through the record list.
        uint8_t **records = pst_bth_records(pc->heap, 0);
        // The list is an array of pointers ended by a null one, which is how the loop below finds
        // its end.
        ASSERT_NE(records, nullptr);
        size_t n = 0;
        uint32_t prev = 0;
        for (; records[n]; ++n) {
            // The key is the first two bytes of a record, low byte first; it is put together by
            // hand so that alignment does not matter.
            uint32_t id = records[n][0] | (records[n][1] << 8);
            // Strictly greater, so a record listed twice fails as well as one out of order.
            EXPECT_GT(id, prev);
            prev = id;
        }
        // At least, not exactly: the message may hold more properties than the 300 set here.
        EXPECT_GE(n, 300u);
        // The records share one buffer that starts at records[0], so this single free releases
        // them all. It must come before the array is freed, since the array holds the pointer.
        free(records[0]);
        free(records);
        // Two bytes of key, the property ID, plus six bytes of entry: the type and a four-byte
        // value or reference.
        EXPECT_EQ(pst_bth_record_size(pc->heap, 0), 8u);
        pst_pc_free(&pc);
    }
}

// A small property context gives a heap of one block, and each bad HID breaks one condition of the
// lookup. The valid root is read afterwards, to show that good HIDs do work on the same heap.
TEST(Heap, AllocationLookupChecksEveryBound)
{
    Store store;
    Message &m = store.addFolder(store.ipmSubtree(), "F").addMessage();
    m.set(binary(0x6601, pattern(30, 1)));
    Opened o(store.build(), "heap");
    ASSERT_NE(o.h, nullptr);
    pst_pc *pc = pst_pc_open(o.h, m.nid);
    ASSERT_NE(pc, nullptr);
    const pst_heap *heap = pc->heap;
    EXPECT_EQ(pst_heap_get(heap, 0).bytes, nullptr); // allocation index 0
    // The low five bits of a HID are its type and the index starts above them, so 0x1F still has
    // index 0 and a non-zero type.
    EXPECT_EQ(pst_heap_get(heap, 0x1F).bytes, nullptr);
    EXPECT_EQ(pst_heap_get(heap, pst_hid_make(1, 1, 0)).bytes, nullptr);    // block past the count
    EXPECT_EQ(pst_heap_get(heap, pst_hid_make(0, 2000, 0)).bytes, nullptr); // index past cAlloc
    // Points into the heap's own memory, so it is not freed and must not be used after
    // pst_pc_free.
    pst_data root = pst_heap_user_root(heap);
    ASSERT_NE(root.bytes, nullptr);
    EXPECT_EQ(root.length, 8u); // the PC's BTH header
    EXPECT_TRUE(pst_bth_header_valid(heap, 0));
    EXPECT_EQ(pst_bth_key_size(heap, 0), 2u);
    EXPECT_EQ(pst_bth_entry_size(heap, 0), 6u);
    pst_pc_free(&pc);
}

// Keys are little-endian numbers of the given size. The arrays differ in the first and the last
// byte in opposite directions, so the size decides the answer.
TEST(Bth, KeyCompareReadsOnlyTheKeys)
{
    const uint8_t a[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    const uint8_t b[16] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // With two bytes, 1 is compared to 2. The last bytes, which would turn the result round, must
    // not be read.
    EXPECT_EQ(pst_bth_key_compare(a, b, 2), -1);
    EXPECT_EQ(pst_bth_key_compare(b, a, 4), 1);
    EXPECT_EQ(pst_bth_key_compare(a, b, 16), 1); // the last byte is the most significant
    EXPECT_EQ(pst_bth_key_compare(a, a, 8), 0);
    // A null key is reported as equal instead of being read.
    EXPECT_EQ(pst_bth_key_compare(nullptr, a, 2), 0);
}

// ---- table contexts ---------------------------------------------------------------------------------

TEST(TableContext, RowMatrixInTheHeapAndInASubnode)
{
    struct Case {
        Layout layout;
        // Auto leaves the choice to the fixture; with 400 rows the matrix is expected to land in a
        // subnode.
        MatrixPlacement matrix;
        int rows;
    } cases[] = {
        {Layout::Unicode, MatrixPlacement::Heap, 5},   {Layout::Unicode, MatrixPlacement::Subnode, 5},
        {Layout::Unicode, MatrixPlacement::Auto, 400}, {Layout::Ansi, MatrixPlacement::Heap, 5},
        {Layout::Ansi, MatrixPlacement::Subnode, 5},   {Layout::Ansi, MatrixPlacement::Auto, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(layout_name(c.layout)) + " matrix " + std::to_string((int)c.matrix) +
                     " rows " + std::to_string(c.rows));
        Store store;
        Folder &f = store.addFolder(store.ipmSubtree(), "F");
        // NIDs in the order of creation, so the position of a row ID in this list is the number in
        // that message's subject.
        std::vector<uint32_t> nids;
        for (int i = 0; i < c.rows; ++i) {
            Message &m = f.addMessage();
            m.set(text(0x0037, "subject " + std::to_string(i)));
            // i % 28 keeps the day between 1 and 28, valid in every month.
            m.set(systime(0x0E06, filetime(2020, 1, 1 + i % 28)));
            m.set(i32(0x0E08, 1000 + i));
            nids.push_back(m.nid);
        }
        Knobs k;
        k.layout = c.layout;
        k.rowMatrix = c.matrix;
        k.rowOrder = RowOrder::Reverse; // row positions differ from row-ID order
        Opened o(store.build(k), "tc");
        ASSERT_NE(o.h, nullptr);
        // A folder's contents table has the folder's index with type 0x0E in the low five bits:
        // folder 0x8022 has its table at 0x802E.
        pst_tc *tc = pst_tc_open(o.h, (f.nid & ~0x1Fu) | 0x0E);
        ASSERT_NE(tc, nullptr);
        // rows holds a matrix that was loaded from a subnode. When the matrix is in the heap it
        // stays null and the rows are read from there.
        if (c.matrix == MatrixPlacement::Heap) {
            EXPECT_EQ(tc->rows.bytes, nullptr);
        } else
            EXPECT_NE(tc->rows.bytes, nullptr);
        pst_row_index ri = pst_tc_row_index(tc);
        ASSERT_EQ(ri.count, (uint32_t)c.rows);
        for (uint32_t r = 0; r < ri.count; ++r) {
            if (r > 0) {
                EXPECT_LT(ri.row_ids[r - 1], ri.row_ids[r]);
            } // ascending row IDs
            // A row ID is the NID of the message. An unknown one gives nids.size(), which the next
            // line catches.
            size_t i = std::find(nids.begin(), nids.end(), ri.row_ids[r]) - nids.begin();
            ASSERT_LT(i, nids.size());
            // The cell functions take the position in the matrix, not the place in the sorted
            // list. As the matrix is reversed, passing r itself would fetch another message's
            // subject.
            pst_data s = pst_tc_get(tc, ri.row_indices[r], 0x0037);
            EXPECT_EQ(value_text(s), "subject " + std::to_string(i));
            pst_data_free(&s);
            pst_data size = pst_tc_get(tc, ri.row_indices[r], 0x0E08);
            // Fatal, because the bytes are read as a 32-bit number just below.
            ASSERT_EQ(size.length, 4u);
            EXPECT_EQ(size.type, PT_LONG);
            EXPECT_EQ(*reinterpret_cast<uint32_t *>(size.bytes), 1000u + i);
            pst_data_free(&size);
            pst_data t = pst_tc_get(tc, ri.row_indices[r], 0x0E06);
            EXPECT_EQ(t.length, 8u);
            EXPECT_EQ(t.type, PT_SYSTIME);
            pst_data_free(&t);
            // Takes the row ID directly and finds the position itself, without the row index made
            // above.
            pst_data id = pst_tc_get_by_row_id(tc, ri.row_ids[r], 0x0E08);
            EXPECT_EQ(id.length, 4u);
            pst_data_free(&id);
            // In place: the same bytes and type, in the table's own memory.
            for (uint32_t column : {0x0037u, 0x0E08u, 0x0E06u}) {
                pst_data copy = pst_tc_get(tc, ri.row_indices[r], column);
                // Starts as true so that the check below fails if pst_tc_cell does not write it.
                bool owned = true;
                // The cell belongs to the table and is not freed here, in contrast to the copy
                // from pst_tc_get. It may be used as long as tc is open.
                pst_data cell = pst_tc_cell(tc, ri.row_indices[r], column, &owned);
                EXPECT_FALSE(owned);
                ASSERT_NE(cell.bytes, nullptr);
                EXPECT_EQ(cell.type, copy.type);
                EXPECT_EQ(Bytes(cell.bytes, cell.bytes + cell.length),
                          Bytes(copy.bytes, copy.bytes + copy.length));
                pst_data_free(&copy);
            }
        }
        // Valid positions end at rows - 1. A position beyond them gives an absent value, as does
        // an unknown column.
        EXPECT_EQ(pst_tc_get(tc, (uint32_t)c.rows + 5, 0x0037).bytes, nullptr); // past the last row
        EXPECT_EQ(pst_tc_get(tc, 0, 0x7777).bytes, nullptr);                    // no such column
        ASSERT_NE(pst_tc_column(tc, 0x0037), nullptr);
        pst_tc_row_index_free(&ri);
        EXPECT_EQ(ri.count, 0u);
        pst_tc_free(&tc);
    }
}

// Two messages share one table, so a column exists as soon as one of them has the property. The
// other row still has room for the cell, and its existence bit is what says that nothing is there.
TEST(TableContext, CellsWhoseExistenceBitIsClearReadAsAbsent)
{
    for (Layout layout : {Layout::Unicode, Layout::Ansi}) {
        SCOPED_TRACE(layout_name(layout));
        Store store;
        Folder &f = store.addFolder(store.ipmSubtree(), "F");
        Message &with = f.addMessage();
        with.set(i32(0x0E08, 77));
        with.set(systime(0x0039, filetime(2021, 5, 6)));
        with.set(text(0x0037, "has all"));
        Message &without = f.addMessage(); // no size, no submit time, no subject
        without.derivedProps = false;
        without.remove(0x0E08);
        Knobs k;
        k.layout = layout;
        Opened o(store.build(k), "ceb");
        ASSERT_NE(o.h, nullptr);
        pst_tc *tc = pst_tc_open(o.h, (f.nid & ~0x1Fu) | 0x0E);
        ASSERT_NE(tc, nullptr);
        for (uint32_t id : {0x0E08u, 0x0039u, 0x0037u}) {
            SCOPED_TRACE(id);
            // The filled row proves that the column is present. Without this, the absent value
            // below could just as well come from a missing column.
            pst_data a = pst_tc_get_by_row_id(tc, with.nid, id);
            EXPECT_NE(a.bytes, nullptr);
            pst_data_free(&a);
            pst_data b = pst_tc_get_by_row_id(tc, without.nid, id);
            EXPECT_EQ(b.bytes, nullptr);
            EXPECT_EQ(b.type, 0);
        }
        pst_tc_free(&tc);
    }
}

// 5000 characters make 10000 bytes of UTF-16, too long for a heap allocation, so the cell refers
// to a subnode. The type must then come from the column, as a subnode's data carries none.
TEST(TableContext, LongCellValueInASubnodeKeepsItsType)
{
    Store store;
    Folder &f = store.addFolder(store.ipmSubtree(), "F");
    Message &m = f.addMessage();
    m.set(unicode(0x0037, std::string(5000, 's')));
    Opened o(store.build(), "tclong");
    ASSERT_NE(o.h, nullptr);
    pst_tc *tc = pst_tc_open(o.h, (f.nid & ~0x1Fu) | 0x0E);
    ASSERT_NE(tc, nullptr);
    pst_row_index ri = pst_tc_row_index(tc);
    ASSERT_EQ(ri.count, 1u);
    pst_data s = pst_tc_get(tc, ri.row_indices[0], 0x0037);
    EXPECT_EQ(s.type, PT_UNICODE);
    EXPECT_EQ(value_text(s), std::string(5000, 's'));
    // Starts as false, the opposite of what is expected, so an unwritten flag is noticed.
    bool owned = false;
    pst_data cell = pst_tc_cell(tc, ri.row_indices[0], 0x0037, &owned);
    EXPECT_TRUE(owned) << "a value read from its subnode is a copy";
    EXPECT_EQ(cell.type, PT_UNICODE);
    EXPECT_EQ(cell.length, s.length);
    // Freed because owned is true; a cell that lies in the table's memory must not be.
    pst_data_free(&cell);
    pst_data_free(&s);
    pst_tc_row_index_free(&ri);
    pst_tc_free(&tc);
}

// ---- name-to-ID map -------------------------------------------------------------------------------

TEST(NameMap, NumericAndStringNames)
{
    const Guid other = Guid::parse("{11111111-2222-3333-4444-555555555555}");
    Store store;
    Message &m = store.addFolder(store.ipmSubtree(), "F").addMessage();
    // The ID 0 given to binary() is a filler: the property gets its ID from its name, and the test
    // asks the store for it through namedId.
    m.set(named(guids::PSETID_Appointment, 0x8216, binary(0, pattern(12, 9))));
    m.set(named(other, 0x8216, binary(0, pattern(12, 10)))); // the same LID in another set
    m.set(named(NamedKey::string(guids::PS_PUBLIC_STRINGS, "Keywords"), mvUnicode(0, {"red", "blue"})));
    m.set(named(NamedKey::string(other, "x-custom"), unicode(0, "custom")));
    Image image = store.build();
    Opened o(image, "namemap");
    ASSERT_NE(o.h, nullptr);
    ASSERT_GE(o.h->nameid_count, 4u);
    const uint32_t first = store.namedId(NamedKey::number(guids::PSETID_Appointment, 0x8216));
    EXPECT_EQ(pst_nameid_map(o.h, 0x8216), first); // the first entry wins, whatever its GUID
    EXPECT_EQ(pst_nameid_map(o.h, 0x9999), 0u);
    const pst_nameid *e = pst_nameid_find(o.h, 0x8216);
    ASSERT_NE(e, nullptr);
    // The map keeps an index, and the property ID is 0x8000 plus that index.
    EXPECT_EQ(0x8000u + e->wPropIdx, first);

    pst_pc *pc = pst_pc_open(o.h, m.nid);
    ASSERT_NE(pc, nullptr);
    // The lookup maps the LID to the first matching property ID before it searches. Seed 9 in the
    // expected bytes shows that the first set's value came back, not the one with seed 10.
    pst_data v = pst_pc_get(pc, 0x8216);
    EXPECT_EQ(bytes_of(v), pattern(12, 9));
    pst_data_free(&v);

    const pst_named_string *kw = pst_named_string_find(o.h, "Keywords");
    ASSERT_NE(kw, nullptr);
    EXPECT_EQ(0x8000u + kw->entry.wPropIdx,
              store.namedId(NamedKey::string(guids::PS_PUBLIC_STRINGS, "Keywords")));
    // This ID passes through the same mapping as a LID and stays as it is, because no numeric name
    // here has that value. The next test covers the case where one does.
    v = pst_pc_get(pc, 0x8000u | kw->entry.wPropIdx);
    EXPECT_EQ(v.type, PT_MV_UNICODE);
    pst_data_free(&v);
    const pst_named_string *cu = pst_named_string_find(o.h, "x-custom");
    ASSERT_NE(cu, nullptr);
    EXPECT_EQ(pc_text(pc, 0x8000u | cu->entry.wPropIdx), "custom");
    // One character less and one more than a stored name: the match has to cover the full length
    // on both sides.
    EXPECT_EQ(pst_named_string_find(o.h, "Keyword"), nullptr);
    EXPECT_EQ(pst_named_string_find(o.h, "Keywordsx"), nullptr);

    // Ended by a null pointer, and released as a whole with pst_free_string_array. The names are
    // copied into got first, so the list can go before the checks.
    char **names = pst_named_strings_list(o.h);
    ASSERT_NE(names, nullptr);
    std::vector<std::string> got;
    for (char **p = names; *p; ++p)
        got.push_back(*p);
    pst_free_string_array(names);
    EXPECT_NE(std::find(got.begin(), got.end(), "Keywords"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "x-custom"), got.end());
    pst_pc_free(&pc);
}

TEST(NameMap, ALidThatEqualsAStringNamedIdMeansTheNumericName)
{
    // The string name is registered first and gets ID 0x8000; the numeric name with LID 0x8000
    // gets 0x8001. Asked for 0x8000, the map means the LID; an ID marked as already mapped is
    // taken as it is.
    Store store;
    Message &m = store.addFolder(store.ipmSubtree(), "F").addMessage();
    m.set(named(NamedKey::string(guids::PS_PUBLIC_STRINGS, "first"), unicode(0, "by name")));
    m.set(named(guids::PSETID_Common, 0x8000, unicode(0, "by lid")));
    Opened o(store.build(), "lidclash");
    ASSERT_NE(o.h, nullptr);
    // Fatal, because the clash depends on the order of registration: if the two IDs came out
    // differently, the checks below would test something else.
    ASSERT_EQ(store.namedId(NamedKey::string(guids::PS_PUBLIC_STRINGS, "first")), 0x8000);
    ASSERT_EQ(store.namedId(NamedKey::number(guids::PSETID_Common, 0x8000)), 0x8001);
    EXPECT_EQ(pst_nameid_map(o.h, 0x8000), 0x8001u);
    EXPECT_EQ(pst_nameid_map(o.h, PST_NAMEID_MAPPED | 0x8000), 0x8000u);
    // The mark skips the search for a LID but not the check that the ID exists, so an unknown ID
    // still gives 0.
    EXPECT_EQ(pst_nameid_map(o.h, PST_NAMEID_MAPPED | 0x1234), 0u);
    pst_pc *pc = pst_pc_open(o.h, m.nid);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc_text(pc, 0x8000), "by lid");
    EXPECT_EQ(pc_text(pc, PST_NAMEID_MAPPED | 0x8000), "by name");
    const pst_named_string *e = pst_named_string_find(o.h, "first");
    ASSERT_NE(e, nullptr);
    // An ID built from a string entry should carry the mark, as here; without it, index 0 would be
    // taken for LID 0x8000 and give "by lid".
    EXPECT_EQ(pc_text(pc, PST_NAMEID_MAPPED | 0x8000u | e->entry.wPropIdx), "by name");
    pst_pc_free(&pc);
}

// Builds the three streams of the map by hand, so that one entry is broken and the one after it is
// good. The broken one must be named as corrupt without costing the other.
TEST(NameMap, StringLengthPastTheStreamIsNamedCorrupt)
{
    Store store;
    // Entries: a string name at offset 0 whose length runs past the 8-byte stream, a good one at 8.
    Bytes entries, strings;
    append32(entries, 0);
    // The low bit marks a string name and the bits above it hold the GUID index, here 2: (2 << 1)
    // | 1 is 5. Index 2 stands for PS_PUBLIC_STRINGS without using the GUID stream, which can
    // therefore be empty.
    append16(entries, (2 << 1) | 1);
    append16(entries, 0);
    append32(entries, 8);
    append16(entries, (2 << 1) | 1);
    append16(entries, 1);
    // The stream comes to 16 bytes: a length of 200 with nothing to back it, four bytes of
    // padding, then a length of 4 and "ab" in UTF-16 at offset 8.
    append32(strings, 200); // claims 200 bytes
    append32(strings, 0);
    append32(strings, 4);
    appendBytes(strings, utf16le("ab"));
    store.nameMapOverride = std::vector<RawProp>{
        {0x0002, PT_BINARY, Bytes(), Placement::Auto},
        {0x0003, PT_BINARY, entries, Placement::Auto},
        {0x0004, PT_BINARY, strings, Placement::Auto},
    };
    Opened o(store.build(), "corruptnames");
    ASSERT_NE(o.h, nullptr);
    // The broken entry counts too; it keeps its place and its property index, and just its name is
    // replaced.
    EXPECT_EQ(o.h->nameid_count, 2u);
    const pst_named_string *c = pst_named_string_find(o.h, "Corrupt-String-Table");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->entry.wPropIdx, 0);
    const pst_named_string *ab = pst_named_string_find(o.h, "ab");
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->entry.wPropIdx, 1);
    // A string-named entry maps by its own ID, never by its stream offset.
    EXPECT_EQ(pst_nameid_map(o.h, 0x8001), 0x8001u);
    // 8 is the stream offset of "ab". A numeric entry keeps its LID in that same field, so a
    // lookup that ignored the string bit would wrongly find this one.
    EXPECT_EQ(pst_nameid_map(o.h, 8), 0u);
}

// ---- damaged variants -----------------------------------------------------------------------------

// The offset of the first page a tree walk reads below the root, and the root itself.
uint64_t le_at(const Bytes &b, uint64_t off, bool unicode)
{
    // File offsets are eight bytes wide in a Unicode file and four in an ANSI one.
    return unicode ? get64(&b[off]) : get32(&b[off]);
}

// Each case changes one field of the root page or of its first child. The reader may then fail to
// find nodes, but must not return wrong ones.
TEST(Damage, BTreePagesThatLieAreRefused)
{
    for (Layout layout : {Layout::Unicode, Layout::Ansi}) {
        SCOPED_TRACE(layout_name(layout));
        const bool u = layout == Layout::Unicode;
        // Size of the entry area of a B-tree page. The bytes after it are cEnt, cEntMax, cbEnt and
        // cLevel, at area + 0 to area + 3.
        const uint32_t area = u ? 488 : 496;
        Store store;
        Folder &f = store.addFolder(store.ipmSubtree(), "F");
        for (int i = 0; i < 30; ++i)
            f.addMessage();
        Knobs k;
        k.layout = layout;
        k.btreeEntries = 4;
        Image good = store.build(k);
        const uint64_t root = good.nbtRoot;
        ASSERT_GT(good.bytes[root + area + 3], 0) << "the NBT must have an intermediate root";
        // File offset of the first child page. It follows the key and the block ID in the entry: 8
        // + 8 bytes in a Unicode file, 4 + 4 in an ANSI one.
        const uint64_t child = le_at(good.bytes, root + (u ? 16 : 8), u);
        // Offsets count from the start of the file. In the second case the count is one more than
        // fits: 488 / 24 is 20, and 21 entries need 504 bytes; for ANSI 496 / 12 is 41, and 42
        // need 504.
        struct Case {
            const char *what;
            uint64_t offset;
            Bytes bytes;
        } cases[] = {
            {"cEnt above cEntMax", root + area, {200}},
            {"cEnt x cbEnt beyond the entry area", root + area, {(uint8_t)(area / (u ? 24 : 12) + 1)}},
            {"entry size of a leaf on an intermediate page", root + area + 2, {(uint8_t)(u ? 32 : 16)}},
            {"level above 20", root + area + 3, {21}},
            {"child page at the same level as its parent", child + area + 3, {good.bytes[root + area + 3]}},
            {"child page pointing back at the root", root + (u ? 16 : 8),
             u ? Bytes{(uint8_t)root, (uint8_t)(root >> 8), (uint8_t)(root >> 16), (uint8_t)(root >> 24), 0,
                       0, 0, 0}
               : Bytes{(uint8_t)root, (uint8_t)(root >> 8), (uint8_t)(root >> 16), (uint8_t)(root >> 24)}},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            // Built anew for each case, so damage does not add up. The offsets were taken from
            // good, so this relies on equal knobs giving an equal layout.
            Image bad = store.build(k);
            bad.patch(c.offset, c.bytes);
            Opened o(bad, "btdamage");
            if (o.h == nullptr)
                continue; // the store itself was behind the damage
            // What is still found is found correctly, and the damage hides something.
            int missing = 0;
            for (const NodeRecord &n : good.nodes) {
                pst_nbt_entry e;
                if (pst_nbt_get(o.h, n.nid, &e)) {
                    EXPECT_EQ(e.bidData, n.bidData);
                } else
                    ++missing;
            }
            // Guards the test itself: if nothing were missing, the damaged page would have been
            // accepted or never visited.
            EXPECT_GT(missing, 0);
        }
        // A damaged root refuses every lookup (the store cannot be found: the open fails).
        Image bad = store.build(k);
        bad.patch(root + area, {200});
        Opened o(bad, "btroot");
        EXPECT_EQ(o.h, nullptr);
    }
}

// Each case damages the one XBLOCK and reads it by its block ID, so the result does not depend on
// the layers above.
TEST(Damage, DataTreesThatLieGiveNothing)
{
    for (Layout layout : {Layout::Unicode, Layout::Ansi}) {
        SCOPED_TRACE(layout_name(layout));
        const bool u = layout == Layout::Unicode;
        Store store;
        Message &m = store.addFolder(store.ipmSubtree(), "F").addMessage();
        const Bytes data = pattern(20000, 5);
        m.addAttachment("a.bin", data);
        Knobs k;
        k.layout = layout;
        k.blockSize = 1000;
        Image good = store.build(k);
        // Find the XBLOCK holding the attachment's data.
        uint64_t xbid = 0;
        for (const BlockInfo &b : good.blocks) {
            // An XBLOCK starts with type 1 and level 1. The internal flag is needed as well,
            // because the first bytes of a data block can have any value.
            if (b.internal && good.bytes[b.ib] == 1 && good.bytes[b.ib + 1] == 1)
                xbid = b.bid;
        }
        ASSERT_NE(xbid, 0u);
        const uint64_t xib = good.block(xbid)->ib;
        const uint32_t total = get32(&good.bytes[xib + 4]);
        // The XBLOCK header has its level at 1, the entry count at 2, the total size at 4 and its
        // first entry at 8. Replacing the low byte of that entry is enough, since the flag for
        // internal blocks is in it.
        struct Case {
            const char *what;
            uint64_t offset;
            Bytes bytes;
        } cases[] = {
            {"data blocks run past lcbTotal",
             xib + 4,
             {(uint8_t)(total - 1), (uint8_t)((total - 1) >> 8), (uint8_t)((total - 1) >> 16), 0}},
            {"cEnt beyond the block", xib + 2, {0xFF, 0x7F}},
            {"an entry naming an internal block", xib + 8, {(uint8_t)(xbid & 0xFF)}},
            {"a level that is neither XBLOCK nor XXBLOCK", xib + 1, {3}},
            {"lcbTotal above the allocation cap", xib + 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            Image bad = store.build(k);
            bad.patch(c.offset, c.bytes);
            Opened o(bad, "xdamage");
            // The damage is confined to an attachment's data, so the store itself must still open.
            ASSERT_NE(o.h, nullptr);
            pst_data v = pst_block_read(o.h, xbid);
            EXPECT_EQ(v.bytes, nullptr);
            EXPECT_EQ(v.length, 0u);
            pst_data_free(&v);
        }
        (void)u;
    }
}

// Works on the contents table and then on a message. The offsets to damage are measured in an
// intact copy, because they depend on how the fixture laid out the heap.
TEST(Damage, TablesAndHeapsThatLieGiveNothing)
{
    Store store;
    Folder &f = store.addFolder(store.ipmSubtree(), "F");
    Message &m = f.addMessage();
    m.set(text(0x0037, "s"));
    const uint32_t contents = (f.nid & ~0x1Fu) | 0x0E;
    Image good = store.build();
    // Offsets inside the contents table's heap: the user root (TCINFO) begins at allocation 1's start.
    Opened probe(good, "tcprobe");
    ASSERT_NE(probe.h, nullptr);
    pst_tc *tc = pst_tc_open(probe.h, contents);
    ASSERT_NE(tc, nullptr);
    // Offset within the node's data, which is what patchNode takes. It is worked out before
    // pst_tc_free, while both pointers are still valid.
    const uint64_t info = (uint64_t)(pst_heap_user_root(tc->heap).bytes - tc->heap->data.bytes);
    pst_tc_free(&tc);
    // In TCINFO the column count is at 1 and the row width at 8. 0x1FF1 is 8177, one more than the
    // 8176 data bytes that a block of a Unicode file holds. Offset 0 of the node is the heap
    // header, which begins with the page map offset.
    struct Case {
        const char *what;
        uint64_t at;
        Bytes bytes;
        bool opens;
    } cases[] = {
        {"row width 0", info + 8, {0, 0}, false},
        {"row width wider than a block", info + 8, {0xF1, 0x1F}, false},
        {"more columns than TCINFO holds", info + 1, {0xFF}, false},
        {"page map offset past the block", 0, {0xFF, 0x7F}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image bad = store.build();
        bad.patchNode(contents, c.at, c.bytes);
        Opened o(bad, "tcdamage");
        ASSERT_NE(o.h, nullptr);
        pst_tc *t = pst_tc_open(o.h, contents);
        EXPECT_EQ(t != nullptr, c.opens);
        pst_tc_free(&t);
    }
    {
        SCOPED_TRACE("a row index whose records are not 8 bytes has no rows");
        pst_tc *t0 = pst_tc_open(probe.h, contents);
        ASSERT_NE(t0, nullptr);
        // Start of the row index's BTH header. Its key size is at 1 and its entry size at 2, hence
        // the + 2 in the patch.
        const uint64_t rih = (uint64_t)(pst_heap_get(t0->heap, t0->hidRowIndex).bytes - t0->heap->data.bytes);
        pst_tc_free(&t0);
        Image bad = store.build();
        bad.patchNode(contents, rih + 2, {2}); // cbEnt 2: records of 6 bytes in a Unicode file
        Opened o(bad, "ridamage");
        ASSERT_NE(o.h, nullptr);
        pst_tc *t = pst_tc_open(o.h, contents);
        // The table itself still opens: the row index is judged when the rows are asked for.
        ASSERT_NE(t, nullptr);
        pst_row_index ri = pst_tc_row_index(t);
        EXPECT_EQ(ri.count, 0u);
        EXPECT_EQ(ri.row_ids, nullptr);
        pst_tc_free(&t);
    }
    {
        SCOPED_TRACE("a cell past its row");
        Image bad = store.build();
        // The first column descriptor's ibData (at TCINFO + 22 + 4) moved beyond the row.
        bad.patchNode(contents, info + 22 + 4, {0xF0, 0x0F});
        Opened o(bad, "celldamage");
        ASSERT_NE(o.h, nullptr);
        pst_tc *t = pst_tc_open(o.h, contents);
        ASSERT_NE(t, nullptr);
        pst_row_index ri = pst_tc_row_index(t);
        ASSERT_EQ(ri.count, 1u);
        // columns[0] is the column whose descriptor was moved. The row is still listed, and the
        // value is refused when the cell is read.
        pst_data v = pst_tc_get(t, ri.row_indices[0], t->columns[0].id);
        EXPECT_EQ(v.bytes, nullptr);
        pst_tc_row_index_free(&ri);
        pst_tc_free(&t);
    }
    {
        SCOPED_TRACE("a PC whose BTH header is invalid reads nothing");
        Image bad = store.build();
        Opened p(good, "pcprobe");
        pst_pc *pc = pst_pc_open(p.h, m.nid);
        ASSERT_NE(pc, nullptr);
        const uint64_t hdr = (uint64_t)(pst_heap_user_root(pc->heap).bytes - pc->heap->data.bytes);
        pst_pc_free(&pc);
        // A BTH key has 2, 4, 8 or 16 bytes, so 3 makes the header invalid.
        bad.patchNode(m.nid, hdr + 1, {3}); // cbKey 3
        Opened o(bad, "pcdamage");
        ASSERT_NE(o.h, nullptr);
        pst_pc *d = pst_pc_open(o.h, m.nid);
        // Opening succeeds even so; the header is checked by the lookup, which then finds nothing.
        ASSERT_NE(d, nullptr);
        pst_data v = pst_pc_get(d, 0x0037);
        EXPECT_EQ(v.bytes, nullptr);
        pst_pc_free(&d);
    }
}

// Overwrites a few random bytes and then walks whatever still opens. No result is compared after
// the damage: the test passes if the calls return.
TEST(Damage, RandomDamageInEveryLayoutAndEncodingNeverCrashes)
{
    // A store that uses every structure: multi-level B-trees, SIBLOCKs, XXBLOCKs, multi-block
    // heaps with BTH levels, row matrices in subnodes, named properties.
    Store store;
    Folder &f = store.addFolder(store.ipmSubtree(), "F");
    store.addFolder(f, "Sub");
    for (int i = 0; i < 40; ++i) {
        Message &m = f.addMessage();
        m.set(text(0x0037, "subject " + std::to_string(i)));
        m.set(named(guids::PSETID_Common, 0x8580, i32(0, (uint32_t)i)));
        // Messages 0, 10, 20 and 30. With the knobs below, 9000 bytes take at least 13 blocks of
        // 700 and these at least four XBLOCKs, so the attachment needs an XXBLOCK.
        if (i % 10 == 0) {
            m.addAttachment("big.bin", pattern(9000, (uint32_t)i));
            m.addRecipient(1, "Ann", "ann@example.com");
            for (uint16_t p = 0; p < 40; ++p)
                m.set(binary((uint16_t)(0x6000 + p), pattern(30, p)));
        }
    }
    // A fixed seed makes a failure repeatable. The generator runs on across the variants, so
    // adding one or changing the number of rounds alters the damage that later ones get.
    std::mt19937_64 rng(99);
    for (const Variant &v : kVariants) {
        SCOPED_TRACE(std::string(layout_name(v.layout)) + " crypt " + std::to_string((int)v.crypt));
        Knobs k;
        k.layout = v.layout;
        k.crypt = v.crypt;
        k.wVer = v.wVer;
        k.btreeEntries = 5;
        k.subnodeEntries = 3;
        k.blockSize = 700;
        k.xblockEntries = 4;
        k.heapPageSize = 600;
        k.bthFanout = 3;
        k.rowMatrix = MatrixPlacement::Subnode;
        const Image good = store.build(k);
        {
            // Checks that the undamaged file opens; otherwise each round could be skipped by the
            // continue below and the test would pass without doing anything.
            Opened o(good, "rnd-good");
            ASSERT_NE(o.h, nullptr);
        }
        for (int round = 0; round < 60; ++round) {
            // Copied instead of built again, and each round starts from the intact image, so
            // damage does not pile up.
            Image bad = good;
            const int hits = 1 + (int)(rng() % 6);
            for (int i = 0; i < hits; ++i) {
                // Positions run from 512 to the last byte. The first 512 bytes stay as built, and
                // with them the signature and version that decide how the file is read.
                const uint64_t at = 512 + rng() % (bad.bytes.size() - 512);
                bad.patch(at, {(uint8_t)rng()});
            }
            Opened o(bad, "rnd");
            if (o.h == nullptr)
                continue;
            // Upper limit for the whole walk, passed by pointer so that its steps draw on one
            // count. It ends the walk even if damage has made the structures refer to each other
            // in a circle.
            int budget = 200;
            // 0x122 is the NID of the root folder, from which the folders and messages can be
            // reached.
            ndb_walk_blind(o.h, 0x122, 0, &budget);
            pst_named_strings_build(o.h);
        }
    }
}

} // namespace
