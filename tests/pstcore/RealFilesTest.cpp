// Opens the PST files written by other programs (Outlook and a third-party writer; all Unicode and
// permutation-encoded) and walks them completely through the NDB and LTP layers: every folder of
// the hierarchy, every contents-table row, every message's property context, recipient and
// attachment tables. The two damaged files must fail cleanly.

#include "pstcore.h"
#include "core_handles.h"
#include "RealFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

std::string real(const char *name)
{
    return realfixtures::path(name);
}

// UTF-8 text that a person wrote: no control characters except tab and line ends, no U+FFFD.
// A subject may start with the two-character prefix marker (SOH and the prefix length).
bool plausible_text(std::string s)
{
    // Stripped first because the marker byte, and often the length character after it, is below
    // 0x20 and would fail the loop. "\x01\x05Hello" is checked as "Hello". A string holding the
    // marker byte alone is too short to strip and counts as implausible.
    if (s.size() >= 2 && s[0] == '\x01')
        s.erase(0, 2);
    // The unsigned type matters: where char is signed, the UTF-8 bytes from 0x80 up would be
    // negative, compare below 0x20, and reject all non-ASCII text.
    for (unsigned char c : s) {
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return s.find("\xEF\xBF\xBD") == std::string::npos;
}

// Walks recursively from one folder: folder() calls message() for each contents row and itself for
// each hierarchy row. The walk only gathers names, texts and counts, which the test judges
// afterwards. It borrows the handle, so the caller closes it after the walk. Callers fill the
// first four members by position, so their order matters.
struct Walk {
    pst_handler *h;
    std::set<uint32_t> seen;
    std::vector<std::string> folder_names;
    std::vector<std::string> texts; // subjects, names, bodies
    int messages = 0;
    int attachments = 0;
    int recipients = 0;
    size_t longest_body = 0;

    // An ASSERT here returns from this call only, so after a failed message the calling folder()
    // goes on with its next row.
    void message(uint32_t nid)
    {
        pst_pc *pc = pst_pc_open(h, nid);
        ASSERT_NE(pc, nullptr) << "message " << nid;
        ++messages;
        texts.push_back(pc_text(pc, 0x0037)); // subject
        texts.push_back(pc_text(pc, 0x001A)); // message class
        std::string body = pc_text(pc, 0x1000);
        texts.push_back(body);
        longest_body = std::max(longest_body, body.size());
        // A zero bidSub means the message has no subnodes, hence no recipient or attachment table
        // to look for.
        if (pc->bidSub != 0) {
            pst_subnode_list rt = pst_subnodes_of_type(h, pc->bidSub, 0x12);
            if (rt.count > 0) {
                pst_tc *tc = pst_tc_open_blocks(h, rt.entries[0].bidData, rt.entries[0].bidSub);
                ASSERT_NE(tc, nullptr);
                pst_row_index ri = pst_tc_row_index(tc);
                // The row index gives two parallel arrays: row_indices[i] is the position that
                // pst_tc_get wants, row_ids[i] the NID of the object the row stands for. Mixing
                // them up would read the wrong row or object.
                for (uint32_t i = 0; i < ri.count; ++i) {
                    pst_data v = pst_tc_get(tc, ri.row_indices[i], 0x3001);
                    texts.push_back(value_text(v));
                    pst_data_free(&v);
                    ++recipients;
                }
                pst_tc_row_index_free(&ri);
                pst_tc_free(&tc);
            }
            pst_subnode_list_free(&rt);
            pst_subnode_list at = pst_subnodes_of_type(h, pc->bidSub, 0x11);
            if (at.count > 0) {
                pst_tc *tc = pst_tc_open_blocks(h, at.entries[0].bidData, at.entries[0].bidSub);
                ASSERT_NE(tc, nullptr);
                pst_row_index ri = pst_tc_row_index(tc);
                for (uint32_t i = 0; i < ri.count; ++i) {
                    // An attachment's NID is looked up in the subnode tree of its message, not in
                    // the file-wide node tree, hence pst_pc_open_subnode with the message's
                    // bidSub. This is why pc stays open until the end of the method.
                    pst_pc *apc = pst_pc_open_subnode(h, pc->bidSub, ri.row_ids[i]);
                    ASSERT_NE(apc, nullptr) << "attachment " << ri.row_ids[i];
                    texts.push_back(pc_text(apc, 0x3707)); // long file name
                    pst_data data = pst_pc_get(apc, 0x3701);
                    // Only binary content has to be non-empty; an attachment whose data is absent
                    // or of another type is still counted.
                    if (data.type == PT_BINARY) {
                        EXPECT_GT(data.length, 0u);
                    }
                    pst_data_free(&data);
                    pst_pc_free(&apc);
                    ++attachments;
                }
                pst_tc_row_index_free(&ri);
                pst_tc_free(&tc);
            }
            pst_subnode_list_free(&at);
        }
        pst_pc_free(&pc);
    }

    void folder(uint32_t nid, int depth)
    {
        ASSERT_LT(depth, 32);
        // Recorded before anything is opened, so a hierarchy that loops back to a folder stops at
        // its second visit, and seen.size() is the folder count the test uses.
        ASSERT_TRUE(seen.insert(nid).second) << "folder visited twice: " << nid;
        pst_pc *pc = pst_pc_open(h, nid);
        ASSERT_NE(pc, nullptr) << "folder " << nid;
        folder_names.push_back(pc_text(pc, 0x3001));
        pst_pc_free(&pc);

        // The low five bits of a NID are its type, and a folder's tables share the remaining bits.
        // Folder 0x122 becomes 0x120 once they are cleared, so its contents table is 0x12E and its
        // hierarchy table 0x12D.
        pst_tc *contents = pst_tc_open(h, (nid & ~0x1Fu) | 0x0E);
        // A folder without a contents table is not a failure; its subfolders are still walked.
        if (contents != nullptr) {
            pst_row_index ri = pst_tc_row_index(contents);
            for (uint32_t i = 0; i < ri.count; ++i) {
                pst_data subj = pst_tc_get(contents, ri.row_indices[i], 0x0037);
                texts.push_back(value_text(subj));
                pst_data_free(&subj);
                message(ri.row_ids[i]);
            }
            pst_tc_row_index_free(&ri);
            pst_tc_free(&contents);
        }
        pst_tc *hier = pst_tc_open(h, (nid & ~0x1Fu) | 0x0D);
        if (hier == nullptr)
            return;
        pst_row_index ri = pst_tc_row_index(hier);
        for (uint32_t i = 0; i < ri.count; ++i) {
            pst_data name = pst_tc_get(hier, ri.row_indices[i], 0x3001);
            EXPECT_EQ(name.type, PT_UNICODE);
            pst_data_free(&name);
            // The hierarchy table stays open during the recursion, so one table per level is held,
            // which the depth limit keeps below 32.
            folder(ri.row_ids[i], depth + 1);
        }
        pst_tc_row_index_free(&ri);
        pst_tc_free(&hier);
    }
};

TEST(RealFiles, EveryGoodFileOpensAndWalksCompletely)
{
    REQUIRE_REAL_FIXTURES();
    struct Case {
        const char *file;
        int min_folders;
        int min_messages;
    } cases[] = {
        {"mixed-items.pst", 25, 17},
        {"contacts-72.pst", 2, 72},
        {"contacts-6.pst", 2, 6},
        {"empty-store.pst", 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        pst_handler *h = pst_open(real(c.file).c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(h->unicode);
        EXPECT_EQ(h->crypt_method, 1);
        EXPECT_EQ(h->default_codepage, 65001u);
        ASSERT_NE(h->display_name, nullptr);
        EXPECT_STRNE(h->display_name, "NONAME_FOUND");
        EXPECT_TRUE(plausible_text(h->display_name)) << h->display_name;
        EXPECT_NE(h->ipm_subtree_nid, 0u);
        EXPECT_GT(h->nameid_count, 0u);
        EXPECT_EQ(h->record_key_length, 16u);

        Walk w{h, {}, {}, {}};
        // Starts at the root folder, not at the IPM subtree, so that reaching the subtree is
        // itself something to check. The root counts towards min_folders.
        w.folder(0x122, 0);
        EXPECT_GE((int)w.seen.size(), c.min_folders);
        EXPECT_GE(w.messages, c.min_messages);
        for (const std::string &s : w.folder_names)
            EXPECT_TRUE(plausible_text(s)) << s;
        for (const std::string &s : w.texts)
            EXPECT_TRUE(plausible_text(s)) << s;
        // The IPM subtree is one of the folders reached from the root.
        EXPECT_TRUE(w.seen.count(h->ipm_subtree_nid));
        if (std::string(c.file) == "mixed-items.pst") {
            EXPECT_GT(w.attachments, 0);
            EXPECT_GT(w.recipients, 0);
        }
        printf("%s: \"%s\", %zu folders, %d messages, %d attachments, %d recipients, longest body %zu\n",
               c.file, h->display_name, w.seen.size(), w.messages, w.attachments, w.recipients,
               w.longest_body);
        pst_close(&h);
        EXPECT_EQ(h, nullptr);
    }
}

TEST(RealFiles, AMissingCellReadsAsAbsent)
{
    REQUIRE_REAL_FIXTURES();
    // In this Inbox, Outlook's test message was never submitted: its row has a submit-time column
    // whose existence bit is clear, while the delivery time is there.
    pst_handler *h = pst_open(real("mixed-items.pst").c_str());
    ASSERT_NE(h, nullptr);
    // 0x8082 with its type bits cleared is 0x8080, so this opens contents table 0x808E.
    pst_tc *tc = pst_tc_open(h, (0x8082 & ~0x1Fu) | 0x0E);
    ASSERT_NE(tc, nullptr);
    pst_row_index ri = pst_tc_row_index(tc);
    int found = 0;
    for (uint32_t i = 0; i < ri.count; ++i) {
        pst_data subj = pst_tc_get(tc, ri.row_indices[i], 0x0037);
        std::string s = value_text(subj);
        pst_data_free(&subj);
        if (s.size() >= 2 && s[0] == '\x01')
            s.erase(0, 2);
        if (s != "Microsoft Office Outlook Test Message")
            continue;
        ++found;
        // An absent cell shows as null bytes with type 0, which tells it apart from a present
        // value such as the delivery time read next.
        pst_data submit = pst_tc_get(tc, ri.row_indices[i], 0x0039);
        EXPECT_EQ(submit.bytes, nullptr);
        EXPECT_EQ(submit.type, 0);
        pst_data delivery = pst_tc_get(tc, ri.row_indices[i], 0x0E06);
        EXPECT_EQ(delivery.type, PT_SYSTIME);
        EXPECT_EQ(delivery.length, 8u);
        pst_data_free(&delivery);
    }
    // Without this count the test would pass even if no row matched and no cell was checked.
    EXPECT_EQ(found, 1);
    pst_tc_row_index_free(&ri);
    pst_tc_free(&tc);
    pst_close(&h);
}

TEST(RealFiles, NameMapLookupFollowsItsRule)
{
    REQUIRE_REAL_FIXTURES();
    // The rule: the first numeric entry whose LID is the id, else a string-named entry whose
    // property ID is the id, else 0. Checked for every ID a caller can pass.
    pst_handler *h = pst_open(real("mixed-items.pst").c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_GT(h->nameid_count, 100u);
    // Two passes are needed so that a numeric entry wins even when a matching string-named entry
    // stands before it. The low bit of wGuid marks a string name. A numeric entry with wPropIdx
    // 0x12 yields 0x8012.
    auto rule = [h](uint32_t id) -> uint32_t {
        for (uint32_t i = 0; i < h->nameid_count; ++i)
            if ((h->nameids[i].wGuid & 1) == 0 && h->nameids[i].dwPropertyID == id)
                return 0x8000u | h->nameids[i].wPropIdx;
        for (uint32_t i = 0; i < h->nameid_count; ++i)
            if ((h->nameids[i].wGuid & 1) != 0 && (0x8000u | h->nameids[i].wPropIdx) == id)
                return id;
        return 0;
    };
    std::vector<uint32_t> ids;
    for (uint32_t id = 0x8000; id <= 0xFFFF; ++id)
        ids.push_back(id);
    // The range above holds the 32768 possible named property IDs; these add the stored
    // dwPropertyID values, so that LIDs below 0x8000 are looked up too.
    for (uint32_t i = 0; i < h->nameid_count; ++i)
        ids.push_back(h->nameids[i].dwPropertyID);
    int mapped = 0;
    for (uint32_t id : ids) {
        ASSERT_EQ(pst_nameid_map(h, id), rule(id)) << std::hex << id;
        mapped += rule(id) != 0;
    }
    // Guards against an empty agreement, where the lookup and the rule both answer 0 for nearly
    // every ID.
    EXPECT_GT(mapped, 100);
    pst_close(&h);
}

TEST(RealFiles, DamagedFilesFailCleanly)
{
    REQUIRE_REAL_FIXTURES();
    for (const char *name : {"corrupt-bbt.pst", "not-a-pst.pst"}) {
        SCOPED_TRACE(name);
        pst_handler *h = pst_open(real(name).c_str());
        EXPECT_EQ(h, nullptr);
        // The handle is null here, so this also exercises closing after a failed open.
        pst_close(&h);
    }
    EXPECT_EQ(pst_open((real("") + "no-such-file.pst").c_str()), nullptr);
    EXPECT_EQ(pst_open(nullptr), nullptr);
}

} // namespace
