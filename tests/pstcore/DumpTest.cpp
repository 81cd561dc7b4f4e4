// DumpTest.cpp: the diagnostic dumps and their helpers, and pstdump --eml, --eml-all and --dump
// end to end on files of the fixture writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PstFixture.h"
#include "ItemKinds.h"
#include "pstcore.h"
#include "core_handles.h"

namespace pf = pstfixture;

namespace
{

// What fn writes to a stream.
std::string captured(const std::function<void(FILE *)> &fn)
{
    // open_memstream sets buf and n reliably only after a flush or close, so the stream is closed
    // before the string is built. The length is passed explicitly, which keeps zero bytes in the
    // output. The buffer belongs to the caller and is freed here.
    char *buf = nullptr;
    size_t n = 0;
    FILE *f = open_memstream(&buf, &n);
    fn(f);
    fclose(f);
    std::string s(buf, n);
    free(buf);
    return s;
}

// Holds the paths of the two fixture files and the node IDs the tests look up. One set of IDs
// serves both files, because both are written from the same store.
struct Files {
    std::string unicode, ansi;
    uint32_t inbox = 0, first = 0, outer = 0;
};

// Builds the two fixture files on the first call and returns the same record afterwards. The tests
// share these files, so they must only read them. The folder and message counts are part of the
// expected output further down: two messages in Inbox, one in Sub, and one more embedded in Outer.
const Files &files()
{
    static Files f = [] {
        Files out;
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        pf::Folder &sub = store.addFolder(inbox, "Sub");
        out.inbox = inbox.nid;
        out.first = pf::mail::plain(inbox, "First", "one", "Alice", "alice@example.com").nid;
        pf::mail::plain(inbox, "Second", "two", "Bob", "bob@example.com");
        pf::Message &outer = pf::mail::plain(sub, "Outer", "body", "Carol", "carol@example.com");
        pf::Attachment &emb = outer.addEmbedded("Inner");
        // The embedded message gets its properties one by one: 0x001A is the message class, 0x0037
        // the subject and 0x1000 the plain text body. The fetch test later looks for this subject
        // and for the body as part 2.1.
        emb.embedded->set(pf::text(0x001A, "IPM.Note"));
        emb.embedded->set(pf::text(0x0037, "Inner"));
        emb.embedded->set(pf::text(0x1000, "inner body"));
        out.outer = outer.nid;
        pf::Knobs k;
        k.btreeEntries = 3; // B-trees of several levels
        out.unicode = testing::TempDir() + "dump-test-unicode.pst";
        EXPECT_TRUE(store.writeFile(out.unicode, k));
        // Only the layout changes between the two writes, so a difference between the dumps comes
        // from the file format and not from the content.
        k.layout = pf::Layout::Ansi;
        out.ansi = testing::TempDir() + "dump-test-ansi.pst";
        EXPECT_TRUE(store.writeFile(out.ansi, k));
        return out;
    }();
    return f;
}

// Runs pstdump with the arguments; returns its standard output and sets *status.
std::string pstdump(const std::vector<std::string> &args, int *status, const std::string &env = "")
{
    // env is put directly in front of the program path, so a setting must end with a space, as in
    // "PSTDUMP_WORKERS=1 ". The arguments are wrapped in single quotes for the shell and must not
    // contain one themselves.
    std::string cmd = env + std::string(PSTSTRELL_BINARY_DIR) + "/bin/pstdump";
    for (const std::string &a : args)
        cmd += " '" + a + "'";
    // Error text is discarded, so that the callers compare standard output alone.
    cmd += " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[65536];
    size_t n;
    // The pipe is read to its end before pclose; closing it early could stop a program that still
    // has output to write. If popen failed, the loop is skipped and the status becomes -1.
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = p ? pclose(p) : -1;
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

} // namespace

TEST(DumpNames, TagsAndPartKinds)
{
    // The lookup takes the whole 32-bit value, so 0x12345 is unknown and is not cut down to
    // 0x2345. IDs from 0x8000 up are named properties whose meaning differs from store to store,
    // which is why 0x8005 has no fixed name.
    struct Case {
        uint32_t id;
        const char *name;
    } tags[] = {{0x0037, "PidTagSubject"},
                {0x3001, "PidTagDisplayName"},
                {0x0001, "PidTagTemplateData"},
                {0x7FFF, "PidTagAttachmentContactPhoto"},
                {0x1013, "PidTagHtml"},
                {0x0000, "UNKNOWN"},
                {0x8005, "UNKNOWN"},
                {0x12345, "UNKNOWN"}};
    for (const Case &c : tags)
        EXPECT_STREQ(pst_tag_name(c.id), c.name) << std::hex << c.id;
    // The position in the array is the kind number. The last entry stands for 8, one past the
    // highest known kind, and must fall back to the same name as 0.
    const char *kinds[] = {"PART_UNKNOWN",
                           "PART_TEXT",
                           "PART_MULTIPART_RELATED",
                           "PART_MULTIPART_MIXED",
                           "PART_MULTIPART_ALTERNATE",
                           "PART_ATTACHMENT_INLINE",
                           "PART_ATTACHMENT_NON_INLINE",
                           "PART_RFC822",
                           "PART_UNKNOWN"};
    for (uint32_t k = 0; k < 9; ++k)
        EXPECT_STREQ(pst_part_kind_name(k), kinds[k]);
    pst_debug_hook(nullptr); // callable, no effect
}

TEST(DumpFormats, SmallDumps)
{
    // The node ID splits into three parts: the low 5 bits are the type, the next 11 the index and
    // the upper 16 the block. For 0x200044 the low half is 0x0044, which gives type 4 and index 2,
    // and the upper half gives block 0x20.
    EXPECT_EQ(captured([](FILE *f) { pst_dump_nid(f, 0x200044); }), "NID      : 0x00200044 (2097220)\n"
                                                                    "NID TYPE :       0x04 (4)\n"
                                                                    "NID INDEX: 0x00000002 (2)\n"
                                                                    "NID BLOCK: 0x00000020 (32)\n");
    // Eighteen bytes fill one row of 16 and leave two for a second row, whose hex column must be
    // padded so the text stays aligned. In the text column 0x01, 0x02 and the newline become dots,
    // while 0x7F is printed as it is. The expected string is split after \x7f because the letters
    // that follow are hex digits and would be read as part of the escape.
    const uint8_t bytes[] = {'H', 'e', 'l', 'l', 'o', 0x01, 0x02, 0x7F, 'A',
                             'B', 'C', 'D', 'E', 'F', 'G',  'H',  'x',  '\n'};
    EXPECT_EQ(captured([&](FILE *f) { pst_dump_hex(f, bytes, sizeof bytes); }),
              "0x0000: 48 65 6C 6C 6F 01 02 7F  41 42 43 44 45 46 47 48 Hello..\x7f"
              "ABCDEFGH\n"
              "0x0010: 78 0A                                            x.\n"
              "\n");
    pst_datetime d{};
    d.year = 2024;
    d.month = 3;
    d.day = 5;
    d.hour = 9;
    d.minute = 7;
    d.second = 2;
    EXPECT_EQ(captured([&](FILE *f) { pst_dump_datetime(f, d, 7); }), "05/03/2024 09:07:02.7\n");
    // The biases are minutes and may be negative. The labels and their order are compared
    // character by character, so any change to the output format shows up here. Without a name,
    // the "CET: " prefix is left out together with its colon.
    pst_timezone_struct tz{};
    tz.lBias = -60;
    tz.lStandardBias = 0;
    tz.lDaylightBias = -60;
    tz.wStandardYear = 1;
    tz.wDaylightYear = 2;
    EXPECT_EQ(captured([&](FILE *f) { pst_dump_timezone(f, "CET", &tz); }),
              "CET: lBias(-60) lDaylighBias(-60) lStandardBias(0) wDaylightYear(2) wStandardYear(1)\n");
    EXPECT_EQ(captured([&](FILE *f) { pst_dump_timezone(f, nullptr, &tz); }),
              "lBias(-60) lDaylighBias(-60) lStandardBias(0) wDaylightYear(2) wStandardYear(1)\n");
}

TEST(DumpHelpers, TextAndFiles)
{
    // The first and last characters are marked so the test can tell that both ends survive. Of
    // 5000 characters the first 2000 and the last 2000, from offset 3000 on, are kept, with a
    // marker line between them. A short text comes back unchanged, but still as a new string that
    // the caller frees.
    std::string longText(5000, 'a');
    longText.replace(0, 1, "S");
    longText.replace(4999, 1, "E");
    char *s = pst_text_shorten(longText.c_str(), longText.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), longText.substr(0, 2000) + "\r\n...\r\n" + longText.substr(3000));
    free(s);
    s = pst_text_shorten("short", 5);
    EXPECT_STREQ(s, "short");
    free(s);

    const char *text = "one\r\ntwo\nthree";
    size_t remaining = strlen(text);
    std::vector<std::string> lines;
    // Each call returns one line as a new string and moves text and remaining past it, until a
    // null pointer ends the loop. Both \r\n and \n end a line and are removed, and the last line
    // needs no ending.
    while (char *line = pst_next_line(&text, &remaining)) {
        lines.push_back(line);
        free(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(remaining, 0u);

    // The first argument must be a heap string, as the function takes it over; only the joined
    // result is freed here.
    char *joined = pst_strcat_free(strdup("ab"), "cd");
    EXPECT_STREQ(joined, "abcd");
    free(joined);

    std::string path = testing::TempDir() + "dump-test-file.bin";
    // The data starts with a zero byte, so a write or read that treated it as text would lose
    // everything.
    const uint8_t data[] = {0, 1, 2, 'x'};
    EXPECT_EQ(captured([&](FILE *f) { EXPECT_EQ(pst_file_write_all(f, path.c_str(), data, 4), 0); }),
              "bytes written = 4\n");
    pst_data back = pst_file_read_all(path.c_str());
    // This has to hold before memcmp runs, because a failed read has no bytes to compare.
    ASSERT_EQ(back.length, 4u);
    EXPECT_EQ(memcmp(back.bytes, data, 4), 0);
    pst_data_free(&back);
    // The return value is 0 for success and 1 for failure, and the stream for messages may be
    // null. A failed read is reported by a null bytes pointer.
    EXPECT_EQ(pst_file_write_all(nullptr, "/nonexistent-dir/x", data, 4), 1);
    EXPECT_EQ(pst_file_read_all("/nonexistent-dir/x").bytes, nullptr);
}

TEST(DumpFile, TreesContextsAndFetch)
{
    for (bool ansi : {false, true}) {
        SCOPED_TRACE(ansi ? "ansi" : "unicode");
        Pst pst(pst_open((ansi ? files().ansi : files().unicode).c_str()));
        ASSERT_TRUE(pst);
        // The number in brackets is the count of messages directly in the folder, and each level
        // is indented by four spaces.
        EXPECT_EQ(captured([&](FILE *f) { pst_dump_folder_tree(f, pst.get(), files().inbox, 0); }),
                  "Inbox (2)\n    Sub (1)\n");
        std::string msgs =
            captured([&](FILE *f) { pst_dump_folder_messages(f, pst.get(), files().inbox, 2); });
        EXPECT_NE(msgs.find("   +- MSG 001 : 0x"), std::string::npos) << msgs;
        EXPECT_NE(msgs.find("<From: \"Alice\" <alice@example.com>\r\n"), std::string::npos) << msgs;
        std::string bodies =
            captured([&](FILE *f) { pst_dump_folder_bodies(f, pst.get(), files().inbox, 0); });
        EXPECT_NE(bodies.find("Inbox (2) (folder nid = 0x"), std::string::npos) << bodies;
        EXPECT_NE(bodies.find("  R: 0 H: 0 P: 1 - SUBJECT: First\n(\"TEXT\" \"PLAIN\""), std::string::npos)
            << bodies;

        std::string nbt = captured([&](FILE *f) { pst_dump_btree(f, pst.get(), PST_DUMP_NBT, 0); });
        EXPECT_EQ(nbt.find("not a valid page"), std::string::npos) << nbt;
        EXPECT_NE(nbt.find("KEY: 0x"), std::string::npos);
        // The two layouts print leaf entries differently, so each has its own pattern. 0x200044
        // has type 4 in its low five bits, a normal message, which is where the "(MSG)" label
        // comes from.
        if (ansi)
            EXPECT_NE(nbt.find("LEAF (MSG) NID: 0x00200044 (bid: 0x"), std::string::npos) << nbt;
        else
            EXPECT_NE(nbt.find("LEAF NID: 0x00000021 (bid: 0x"), std::string::npos) << nbt;
        std::string bbt = captured([&](FILE *f) { pst_dump_btree(f, pst.get(), PST_DUMP_BBT, 0); });
        EXPECT_NE(bbt.find("DATA ID: 0x"), std::string::npos);
        EXPECT_NE(bbt.find(ansi ? "** EXTERNAL BID: 0x" : "** EXTERNAL **"), std::string::npos);
        EXPECT_NE(bbt.find("INTERNAL -->> (2) SLBLOCK"), std::string::npos) << bbt;
        // A page offset that is not a page of the tree is reported, not walked.
        std::string bad = captured([&](FILE *f) { pst_dump_btree(f, pst.get(), PST_DUMP_NBT, 512); });
        EXPECT_NE(bad.find("not a valid page"), std::string::npos) << bad;

        // The subject has property type 0x001e, an 8-bit string, in the ANSI file and 0x001f, a
        // Unicode string, in the other. The printed value is the same for both.
        std::string pc = captured([&](FILE *f) { pst_dump_pc_values(f, pst.get(), files().first); });
        EXPECT_NE(pc.find(ansi ? "0x0037 - 0x001e 0x" : "0x0037 - 0x001f 0x"), std::string::npos) << pc;
        EXPECT_NE(pc.find(" - PidTagSubject - \nFirst\n"), std::string::npos) << pc;
        // A folder ID ends in type 0x02 and its contents table in type 0x0E with the same index.
        // Since 0x0E already includes the bit of 0x02, a simple OR turns one ID into the other.
        std::string cols =
            captured([&](FILE *f) { pst_dump_node_tc_columns(f, pst.get(), files().inbox | 0x0E); });
        // The pattern stops before the end of the property type, so it fits both layouts.
        EXPECT_NE(cols.find("0x0037 - 0x00"), std::string::npos);
        EXPECT_NE(cols.find(" - PidTagSubject\n"), std::string::npos) << cols;

        Msg outer(pst_msg_open(pst.get(), files().outer, 0, PST_LOAD_ALL_DATA));
        ASSERT_TRUE(outer);
        // Outer has its text as part 1 and the embedded message as part 2, whose own text is 2.1.
        // The IDs are copied into strings before the list is freed, since the entries go with it.
        pst_part_list parts = pst_part_list_make(outer.get());
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < parts.count; ++i)
            ids.push_back(parts.entries[i].id);
        pst_part_list_free(&parts);
        EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "2.1"}));
        char *fetch = pst_dump_fetch(outer.get());
        ASSERT_NE(fetch, nullptr);
        std::string ft = fetch;
        free(fetch);
        // Searching backwards from position 0 can only match at the very start, so this checks
        // that the text begins with the header section.
        EXPECT_EQ(
            ft.rfind("FETCH ---------------------------------- HEADER ----------------------------------\n",
                     0),
            0u);
        EXPECT_NE(ft.find("FETCH PART ID: <2> (PART_RFC822)\n"), std::string::npos);
        EXPECT_NE(ft.find("FETCH PART ID: <2.1> (PART_TEXT)\n"), std::string::npos);
        EXPECT_NE(ft.find("Subject: Inner\r\n"), std::string::npos);
    }
}

// pstdump --eml, --eml-all and --dump end to end.
TEST(DumpPstdump, EmlCommands)
{
    Pst pst(pst_open(files().unicode.c_str()));
    ASSERT_TRUE(pst);
    int status = -1;
    std::string all = pstdump({"--eml-all", files().unicode}, &status);
    EXPECT_EQ(status, 0);
    // Each message: "=== NID <decimal>", its text, an empty line; every message of every folder.
    std::vector<uint32_t> nids;
    size_t at = 0;
    std::string rebuilt;
    // Walks through the output by its marker lines and builds the same text again with library
    // calls. The marker is 8 characters long: the number starts at at + 8, and moving on by 8
    // keeps the search from finding the same marker twice.
    while ((at = all.find("=== NID ", at)) != std::string::npos) {
        EXPECT_TRUE(at == 0 || all.compare(at - 1, 1, "\n") == 0);
        uint32_t nid = (uint32_t)strtoul(all.c_str() + at + 8, nullptr, 10);
        nids.push_back(nid);
        Msg m(pst_msg_open(pst.get(), nid, 0, PST_LOAD_ALL_DATA));
        ASSERT_TRUE(m);
        pst_data text = pst_msg_fetch(m.get(), "", PST_FETCH_RFC822, nullptr);
        rebuilt += "=== NID " + std::to_string(nid) + "\n" +
                   std::string((const char *)text.bytes, text.length) + "\n";
        pst_data_free(&text);
        at += 8;
    }
    // Two messages in Inbox and one in Sub. The embedded message is part of Outer and gets no
    // entry of its own.
    EXPECT_EQ(nids.size(), 3u);
    // Comparing the whole output also catches stray bytes before, between or after the messages,
    // which the marker search would miss.
    EXPECT_EQ(all, rebuilt);

    std::string one = pstdump({"--eml", std::to_string(files().first), files().unicode}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(one.rfind("From: \"Alice\" <alice@example.com>\r\n", 0), 0u);
    // 0x12345 is a valid number that names no message, which gives status 1. The "x" below can't
    // be read as a number at all and counts as wrong usage, status 2.
    pstdump({"--eml", "0x12345", files().unicode}, &status);
    EXPECT_EQ(status, 1);
    pstdump({"--eml", "x", files().unicode}, &status);
    EXPECT_EQ(status, 2);

    EXPECT_EQ(pstdump({"--dump", "tree", std::to_string(files().inbox), files().unicode}, &status),
              "Inbox (2)\n    Sub (1)\n");
    EXPECT_EQ(status, 0);
    // This dump only takes the number apart, so no file is given. 0x21 is 33 in decimal.
    EXPECT_EQ(pstdump({"--dump", "nid", "0x21"}, &status).rfind("NID      : 0x00000021 (33)\n", 0), 0u);
    pstdump({"--dump", "nonsense", files().unicode}, &status);
    EXPECT_EQ(status, 2);
}

// Many messages through the worker threads: the output keeps folder order and is the same for any
// number of workers.
TEST(DumpPstdump, EmlAllOrderWithWorkers)
{
    pf::Store store;
    std::vector<uint32_t> want;
    // Three folders of 40 messages make the 120 expected below. Each subject holds folder and
    // message number, such as "S1-39", so a position in the output can be traced to its source.
    for (int f = 0; f < 3; ++f) {
        pf::Folder &folder = store.addFolder(store.ipmSubtree(), "F" + std::to_string(f));
        for (int i = 0; i < 40; ++i) {
            pf::Message &m =
                pf::mail::plain(folder, "S" + std::to_string(f) + "-" + std::to_string(i), "body");
            // Every fifth message carries an attachment, from 1000 bytes at i = 0 to 4395 at i =
            // 35. This makes the work per message uneven, so that workers may finish out of order.
            if (i % 5 == 0)
                m.addAttachment("a.bin", pf::Bytes(size_t(1000 + 97 * i), uint8_t(i)),
                                "application/octet-stream");
        }
    }
    const std::string path = testing::TempDir() + "dump-test-many.pst";
    ASSERT_TRUE(store.writeFile(path, pf::Knobs{}));
    int status = -1;
    // The run with a single worker is the reference for the runs below.
    const std::string one = pstdump({"--eml-all", path}, &status, "PSTDUMP_WORKERS=1 ");
    EXPECT_EQ(status, 0);
    size_t count = 0;
    for (size_t at = 0; (at = one.find("=== NID ", at)) != std::string::npos; at += 8)
        ++count;
    EXPECT_EQ(count, 120u);
    for (const char *workers : {"2", "5", "16"}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(pstdump({"--eml-all", path}, &status, std::string("PSTDUMP_WORKERS=") + workers + " "),
                  one);
        EXPECT_EQ(status, 0);
    }
    // Subjects come in folder order, messages in row-ID order within each folder.
    EXPECT_LT(one.find("Subject: S0-0\r\n"), one.find("Subject: S1-0\r\n"));
    // The line end is part of the pattern, so that a subject can't match the start of a longer
    // one, as "S1-3" would in "S1-39". This compares the last message of one folder with the first
    // of the next.
    EXPECT_LT(one.find("Subject: S1-39\r\n"), one.find("Subject: S2-0\r\n"));
}
