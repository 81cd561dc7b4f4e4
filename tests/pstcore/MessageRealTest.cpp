// Loads every message of every real PST file (made by other programs) with the full load and
// with each staged load, opens every attachment with each attachment flag, and walks embedded
// messages. The damaged files must not open.
#include "pstcore.h"
#include "RealFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::string real(const char *name)
{
    return realfixtures::path(name);
}

struct Counts {
    int messages = 0;
    int attachments = 0;
    int embedded = 0;
    int html = 0, rtf = 0, plain = 0;
};

void check_loaded(const pst_msg_handler *m, Counts &c, int depth)
{
    ASSERT_NE(m->subject, nullptr);
    ASSERT_NE(m->sender_name, nullptr);
    ASSERT_NE(m->body.bytes, nullptr);
    ASSERT_GE(m->structure, PST_MIME_SINGLE);
    ASSERT_LE(m->structure, PST_MIME_PKCS7);
    ASSERT_GE(m->part_count, 1);
    ASSERT_EQ(m->attachment_count, m->related_count + m->mixed_count);
    if (m->body_kind == PST_BODY_HTML || m->body_kind == PST_BODY_HTML_FROM_RTF)
        ++c.html;
    else if (m->body_kind == PST_BODY_RTF)
        ++c.rtf;
    else
        ++c.plain;
    for (uint32_t i = 0; i < m->attachment_count; ++i) {
        const pst_attachment_handler *a = m->attachments[i];
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->filename, nullptr);
        ASSERT_NE(a->mime_header.bytes, nullptr);
        ++c.attachments;
        if (a->embedded) {
            ++c.embedded;
            check_loaded(a->embedded, c, depth + 1);
        } else {
            EXPECT_NE(a->data.bytes, nullptr) << a->filename;
        }
    }
}

// Row IDs of a folder's table (hierarchy 0x0D or contents 0x0E), read through the table context.
std::vector<uint32_t> table_rows(pst_handler *h, uint32_t folder, uint32_t type)
{
    std::vector<uint32_t> out;
    pst_tc *tc = pst_tc_open(h, (folder & ~0x1Fu) | type);
    if (!tc)
        return out;
    pst_row_index ri = pst_tc_row_index(tc);
    out.assign(ri.row_ids, ri.row_ids + ri.count);
    pst_tc_row_index_free(&ri);
    pst_tc_free(&tc);
    return out;
}

void load_message(pst_handler *h, uint32_t mnid, Counts &c)
{
    SCOPED_TRACE("message " + std::to_string(mnid));
    ++c.messages;
    pst_msg_handler *m = pst_msg_open(h, mnid, 0, 6);
    ASSERT_NE(m, nullptr);
    check_loaded(m, c, 0);
    pst_msg_free(&m);
    EXPECT_EQ(m, nullptr);
    for (uint8_t flags : {0, 1, 2, 3, 5, 7}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        pst_msg_handler *s = pst_msg_open(h, mnid, 0, flags);
        ASSERT_NE(s, nullptr);
        if (flags == 1 || flags == 2 || flags == 5) {
            EXPECT_EQ(s->attachment_count, 0u);
            EXPECT_EQ(s->structure, 0);
            EXPECT_EQ(s->part_count, 0);
        }
        if (flags == 1) {
            EXPECT_EQ(s->row_count, 0);
        }
        pst_msg_free(&s);
    }
}

void walk(pst_handler *h, uint32_t nid, Counts &c, int depth)
{
    ASSERT_LT(depth, 64);
    for (uint32_t m : table_rows(h, nid, 0x0E))
        load_message(h, m, c);
    for (uint32_t f : table_rows(h, nid, 0x0D))
        walk(h, f, c, depth + 1);
}

TEST(MessageRealFiles, EveryMessageOfEveryFileLoads)
{
    REQUIRE_REAL_FIXTURES();
    struct Case {
        const char *file;
        int min_messages;
    } cases[] = {
        {"mixed-items.pst", 10},
        {"contacts-72.pst", 72},
        {"contacts-6.pst", 6},
        {"empty-store.pst", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.file);
        pst_handler *h = pst_open(real(k.file).c_str());
        ASSERT_NE(h, nullptr);
        Counts c;
        walk(h, 0x122, c, 0); // the root folder: every folder of the store lies below it
        EXPECT_GE(c.messages, k.min_messages);
        if (strcmp(k.file, "mixed-items.pst") == 0) {
            EXPECT_GT(c.attachments, 1);
            EXPECT_GE(c.embedded, 1);
            EXPECT_GE(c.html, 1);
        }
        pst_close(&h);
    }
}

// Mail readers get the date the message list shows: every message of the real files whose row
// has a date carries the same one, and one whose row shows the 1970 placeholder carries none.
TEST(MessageRealFiles, MailDateIsTheListDate)
{
    REQUIRE_REAL_FIXTURES();
    pst_handler *h = pst_open(real("mixed-items.pst").c_str());
    ASSERT_NE(h, nullptr);
    int dated = 0, undated = 0;
    std::vector<uint32_t> folders = {0x122};
    for (size_t next = 0; next < folders.size() && next < 1000; ++next) {
        pst_folder_handler *f = pst_folder_open_with_flags(h, folders[next], PST_FOLDER_ITEM_ROWS);
        if (!f)
            continue;
        for (uint32_t i = 0; f->subfolder_nids && i < f->subfolder_count; ++i)
            folders.push_back(f->subfolder_nids[i]);
        for (uint32_t i = 0; f->items && i < f->message_count; ++i) {
            const pst_folder_item &row = f->items[i];
            SCOPED_TRACE("message " + std::to_string(row.nid));
            pst_msg_handler *m = pst_msg_open(h, row.nid, 0, PST_LOAD_ENVELOPE);
            ASSERT_NE(m, nullptr);
            pst_datetime date;
            const bool placeholder = row.date.year == 1970 && row.date.month == 1 && row.date.day == 1 &&
                                     row.date.hour == 0 && row.date.minute == 0 && row.date.second == 0;
            if (pst_msg_mail_date(m, &date)) {
                ++dated;
                EXPECT_EQ(pst_datetime_compare(date, row.date, false, false), 0);
            } else {
                ++undated;
                EXPECT_TRUE(placeholder);
            }
            pst_msg_free(&m);
        }
        pst_folder_free(&f);
    }
    EXPECT_GE(dated, 15);  // two of them have only a delivery time
    EXPECT_GE(undated, 1); // an item with neither time
    pst_close(&h);
}

TEST(MessageRealFiles, DamagedFilesDoNotOpen)
{
    REQUIRE_REAL_FIXTURES();
    for (const char *name : {"corrupt-bbt.pst", "not-a-pst.pst"}) {
        SCOPED_TRACE(name);
        pst_handler *h = pst_open(real(name).c_str());
        EXPECT_EQ(h, nullptr);
        pst_msg_handler *m = pst_msg_open(h, 0x200024, 0, 6);
        EXPECT_EQ(m, nullptr);
    }
}

} // namespace
