// MessageShortTest.cpp: the message summary, its recipient lists, the address pairs and the
// small look-ups, read from files made by the fixture writer in both layouts.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PstFixture.h"
#include "pstcore.h"

namespace pf = pstfixture;

namespace
{

// The handle functions take the address of a handle, so the deleter passes the address of its own
// copy. A unique_ptr skips the deleter when it holds null. Tests declare the Pst before any Msg,
// so messages are destroyed first and the file is still open when they are freed.
struct PstCloser {
    void operator()(pst_handler *h) const { pst_close(&h); }
};
using Pst = std::unique_ptr<pst_handler, PstCloser>;

// Same scheme as PstCloser, for a message summary; the recipients and strings reached through the
// handle must not be used once it is gone.
struct MsgCloser {
    void operator()(pst_short_msg_handler *m) const { pst_short_msg_free(&m); }
};
using Msg = std::unique_ptr<pst_short_msg_handler, MsgCloser>;

// The result goes into file names and into the test name suffix, where GoogleTest accepts only
// letters, digits and underscores, so keep it free of spaces and punctuation.
const char *layoutName(pf::Layout l)
{
    return l == pf::Layout::Ansi ? "ANSI" : "Unicode";
}

// Builds the store in the wanted layout, writes it to the temp directory and opens it through the
// library. The path depends only on tag and layout, so each test needs its own tag or it would
// overwrite another test's file. GoogleTest's ASSERT macros need a void function, so failures here
// are only recorded and the caller has to check the returned pointer itself.
Pst writeAndOpen(pf::Store &store, pf::Layout layout, const std::string &tag, pf::Image *image = nullptr)
{
    pf::Knobs knobs;
    knobs.layout = layout;
    std::string path = testing::TempDir() + "short-" + tag + "-" + layoutName(layout) + ".pst";
    pf::Image built = store.build(knobs);
    EXPECT_TRUE(built.writeFile(path)) << path;
    // The image is moved out only after the file has been written from it. Tests that ask for it
    // compare the block IDs recorded there with what the library reports.
    if (image)
        *image = std::move(built);
    Pst pst(pst_open(path.c_str()));
    EXPECT_NE(pst, nullptr) << path;
    return pst;
}

// Turns a date into fixed-width text, so one string comparison covers all seven fields: 5 March
// 2024, 9:07:02 gives "2024-03-05 09:07:02.000". The casts match the %u conversions, since
// narrower fields would otherwise be promoted to int.
std::string dateText(const pst_datetime &d)
{
    char t[40];
    snprintf(t, sizeof t, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned(d.year), unsigned(d.month),
             unsigned(d.day), unsigned(d.hour), unsigned(d.minute), unsigned(d.second),
             unsigned(d.milliseconds));
    return t;
}

// "name <address> flag" for each recipient of one array.
std::vector<std::string> describe(const pst_recipient *a, uint32_t n)
{
    // With n of 0 the array is never touched, so a null array is fine. Each entry counted must
    // have a non-null name and address, because both are turned into strings.
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(std::string(a[i].name) + " <" + a[i].address + "> " + std::to_string(a[i].internet));
    return out;
}

// Adds a recipient whose SMTP address, property 0x39FE, is present only when smtp is not null.
// Note that addRecipient takes the email before the address type, the reverse of the order here.
pf::Recipient &recipient(pf::Message &m, uint32_t type, const char *name, const char *addrType,
                         const char *email, const char *smtp)
{
    pf::Recipient &r = m.addRecipient(type, name, email, addrType);
    // Cleared first whatever addRecipient put there, so a null smtp surely means a row without the
    // property.
    r.remove(0x39FE);
    if (smtp)
        r.set(pf::text(0x39FE, smtp));
    return r;
}

// Holds no state; the parameter is the file layout, so each TEST_P below runs once per layout.
class ShortLayouts : public testing::TestWithParam<pf::Layout>
{
};

} // namespace

// Three messages cover a summary with its fields set, one that falls back on defaults, and one
// whose sender has an Exchange address.
TEST_P(ShortLayouts, SummaryFieldsAndDefaults)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");

    pf::Message &full = inbox.addMessage("IPM.Task");
    full.set(pf::text(0x0037, "Plan"));
    full.set(pf::systime(0x0039, pf::filetime(2024, 3, 5, 9, 7, 2)));
    full.set(pf::text(0x0042, "Ann Sender"));
    full.set(pf::text(0x0064, "SMTP"));
    full.set(pf::text(0x0065, "ann@example.com"));
    full.set(pf::i32(0x0E07, 0x10));
    full.set(pf::i32(0x0017, 2));

    pf::Message &bare = inbox.addMessage("IPM.Note");
    // These two lines strip the message down so that the defaults are what gets read: class
    // "IPM.Note", empty subject and sender name, importance 1.
    bare.derivedProps = false;
    bare.remove(0x001A);

    pf::Message &exchange = inbox.addMessage("IPM.Note.SMIME");
    exchange.set(pf::text(0x0064, "EX"));
    // An address of type EX is returned as stored but is not an Internet address, so
    // sender_internet stays 0 although sender_email is set.
    exchange.set(pf::text(0x0065, "/o=Org/cn=ann"));
    exchange.set(pf::i32(0x0017, 0));

    Pst pst = writeAndOpen(store, GetParam(), "fields");
    ASSERT_TRUE(pst);

    Msg m(pst_short_msg_open(pst.get(), full.nid, 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->nid, full.nid);
    EXPECT_STREQ(m->subject, "Plan");
    EXPECT_STREQ(m->message_class, "IPM.Task");
    // The kind follows from the class: IPM.Task gives 5 and IPM.Note gives 3. IPM.Note.SMIME below
    // also gives 3, so a longer class under IPM.Note counts as the same kind.
    EXPECT_EQ(m->kind, 5);
    EXPECT_EQ(dateText(m->submit_time), "2024-03-05 09:07:02.000");
    EXPECT_STREQ(m->sender_name, "Ann Sender");
    EXPECT_STREQ(m->sender_email, "ann@example.com");
    EXPECT_EQ(m->sender_internet, 1);
    EXPECT_EQ(m->flags, 0x10u);
    EXPECT_EQ(m->importance, 2u);
    EXPECT_EQ(m->reserved, 0u);
    EXPECT_NE(m->pc, nullptr) << "the context stays open for later reads";

    Msg b(pst_short_msg_open(pst.get(), bare.nid, 0));
    ASSERT_TRUE(b);
    EXPECT_STREQ(b->message_class, "IPM.Note");
    EXPECT_EQ(b->kind, 3);
    EXPECT_STREQ(b->subject, "");
    EXPECT_STREQ(b->sender_name, "");
    // Unlike the subject and sender name, which default to empty strings, a missing sender address
    // is null, so callers must test it before use.
    EXPECT_EQ(b->sender_email, nullptr);
    EXPECT_EQ(b->sender_internet, 0);
    // A missing submit time reads as the start of 1970, not as an all-zero date.
    EXPECT_EQ(dateText(b->submit_time), "1970-01-01 00:00:00.000");
    EXPECT_EQ(b->flags, 0u);
    EXPECT_EQ(b->importance, 1u) << "a message without an importance is of normal importance";
    EXPECT_EQ(b->recipients.to_count + b->recipients.cc_count + b->recipients.bcc_count, 0u);

    Msg x(pst_short_msg_open(pst.get(), exchange.nid, 0));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->kind, 3);
    EXPECT_EQ(x->sender_internet, 0);
    EXPECT_STREQ(x->sender_email, "/o=Org/cn=ann");
    // A stored 0 must survive as 0; only an absent importance becomes 1.
    EXPECT_EQ(x->importance, 0u);

    EXPECT_EQ(pst_short_msg_open(pst.get(), 0x7FFFE4, 0), nullptr) << "a node that is not in the file";
    // Freeing accepts both a pointer to a null handle and a null pointer.
    pst_short_msg_handler *none = nullptr;
    pst_short_msg_free(&none);
    pst_short_msg_free(nullptr);
}

// A subject may start with the character 0x01 followed by one more character; both are dropped
// from the text returned. "\x01\x04RE: Hello" therefore reads as "RE: Hello".
TEST_P(ShortLayouts, SubjectPrefixMarker)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    bool unicode = GetParam() == pf::Layout::Unicode;
    // Stores the subject as a Unicode string or an 8-bit string according to the layout, so the
    // marker is checked in both string types.
    auto subject = [&](const std::string &s) {
        return unicode ? pf::unicode(0x0037, s) : pf::string8(0x0037, s);
    };
    pf::Message &re = inbox.addMessage();
    re.set(subject(std::string("\x01\x04RE: Hello")));
    pf::Message &lone = inbox.addMessage();
    // With no second character there is no complete marker, so the lone 0x01 is kept and nothing
    // is read past the end.
    lone.set(subject(std::string("\x01")));
    pf::Message &plain = inbox.addMessage();
    plain.set(subject("Hello"));

    Pst pst = writeAndOpen(store, GetParam(), "prefix");
    ASSERT_TRUE(pst);
    struct Case {
        uint32_t nid;
        const char *subject;
    } cases[] = {{re.nid, "RE: Hello"}, {lone.nid, "\x01"}, {plain.nid, "Hello"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subject);
        Msg m(pst_short_msg_open(pst.get(), c.nid, 0));
        ASSERT_TRUE(m);
        EXPECT_STREQ(m->subject, c.subject);
    }
}

// A summary property stored with the wrong type makes the whole open fail instead of falling back
// on a default. The message class is the exception: a wrong type there counts as no class.
TEST_P(ShortLayouts, MistypedPropertyFailsTheSummary)
{
    struct Case {
        const char *name;
        pf::Property prop;
        bool opens;
    } cases[] = {
        {"importance as PT_SHORT", pf::i16(0x0017, 1), false},
        {"flags as a string", pf::text(0x0E07, "16"), false},
        {"subject as binary", pf::binary(0x0037, std::string_view("Hello")), false},
        {"submit time as PT_LONG", pf::i32(0x0039, 5), false},
        {"sender name as PT_LONG", pf::i32(0x0042, 5), false},
        {"message code page as a string", pf::text(0x3FFD, "1252"), false},
        {"Internet code page as PT_I8", pf::i64(0x3FDE, 1252), false},
        {"class as binary (exempt)", pf::binary(0x001A, std::string_view("IPM.Task")), true},
        {"class as PT_LONG (exempt)", pf::i32(0x001A, 7), true},
    };
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    // Filled in the order of the cases, so the same index later finds both the message and its
    // expected result.
    std::vector<uint32_t> nids;
    for (const Case &c : cases) {
        pf::Message &m = inbox.addMessage();
        m.set(c.prop);
        nids.push_back(m.nid);
    }
    Pst pst = writeAndOpen(store, GetParam(), "mistyped");
    ASSERT_TRUE(pst);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        Msg m(pst_short_msg_open(pst.get(), nids[i], 0));
        EXPECT_EQ(m != nullptr, cases[i].opens);
        if (m) {
            // Even the binary value that spells "IPM.Task" is ignored: the class reads as IPM.Note
            // with kind 3, not 5.
            EXPECT_STREQ(m->message_class, "IPM.Note");
            EXPECT_EQ(m->kind, 3);
        }
    }
}

TEST_P(ShortLayouts, RecipientsOfEveryTypeInTheirOrder)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    recipient(m, 1, "To A", "SMTP", "a@example.com", nullptr);
    recipient(m, 2, "Cc B", "EX", "/o=Org/cn=b", "b@example.com");
    recipient(m, 4, "Other C", "SMTP", "c@example.com", nullptr);
    recipient(m, 1, "To D", "EX", "/o=Org/cn=d", nullptr);
    recipient(m, 3, "Bcc E", "ORCL", "e@example.com", nullptr);
    recipient(m, 2, "Cc G", "FAX", "123", nullptr);
    // An empty name does not drop the recipient; it is listed with an empty string.
    recipient(m, 1, "", "SMTP", "h@example.com", nullptr);

    pf::Message &none = inbox.addMessage();
    // A message without a recipient table still opens, with zero counts and null arrays.
    none.writeRecipientTable = false;

    Pst pst = writeAndOpen(store, GetParam(), "recipients");
    ASSERT_TRUE(pst);
    Msg s(pst_short_msg_open(pst.get(), m.nid, 0));
    ASSERT_TRUE(s);
    const pst_recipient_list &r = s->recipients;
    EXPECT_EQ(
        describe(r.to, r.to_count),
        (std::vector<std::string>{"To A <a@example.com> 1", "To D </o=Org/cn=d> 0", " <h@example.com> 1"}));
    EXPECT_EQ(describe(r.cc, r.cc_count),
              (std::vector<std::string>{"Cc B <b@example.com> 1", "Cc G <123> 0"}));
    EXPECT_EQ(describe(r.bcc, r.bcc_count), (std::vector<std::string>{"Bcc E <e@example.com> 1"}));

    Msg n(pst_short_msg_open(pst.get(), none.nid, 0));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->recipients.to_count + n->recipients.cc_count + n->recipients.bcc_count, 0u);
    EXPECT_EQ(n->recipients.to, nullptr);
}

// The code page of a message comes from its own 0x3FFD before its 0x3FDE: with 1251 and 28591 it
// is 1251. A message with neither takes the 0x3FFD of its folder, and without that the default of
// the layout. The Internet code page is reported separately, as 0 with charset "utf-8" when
// absent.
TEST_P(ShortLayouts, CodePagesChooseTheCharset)
{
    bool ansi = GetParam() == pf::Layout::Ansi;
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m1200 = inbox.addMessage();
    m1200.set(pf::i32(0x3FFD, 1200));
    pf::Message &internetOnly = inbox.addMessage();
    internetOnly.set(pf::i32(0x3FDE, 28591));
    pf::Message &neither = inbox.addMessage();
    pf::Message &both = inbox.addMessage();
    both.set(pf::i32(0x3FDE, 28591)).set(pf::i32(0x3FFD, 1251));
    pf::Message &zeroInternet = inbox.addMessage();
    zeroInternet.set(pf::i32(0x3FDE, 0));
    // A message that states no code page, in a folder that states one.
    pf::Folder &cyrillic = store.addFolder(store.ipmSubtree(), "Cyrillic");
    cyrillic.set(pf::i32(0x3FFD, 1251));
    pf::Message &inFolder = cyrillic.addMessage();
    pf::Message &ownInFolder = cyrillic.addMessage();
    // Its own 1253 has to win over the 1251 of the folder.
    ownInFolder.set(pf::i32(0x3FFD, 1253));
    // One in another folder that states another, read between those of the first.
    pf::Folder &greek = store.addFolder(store.ipmSubtree(), "Greek");
    greek.set(pf::i32(0x3FFD, 1253));
    pf::Message &inGreek = greek.addMessage();
    // Latin-1 text read in cp1252 (0xE9 is e-acute in both) in an ANSI file.
    pf::Message &latin = inbox.addMessage();
    latin.set(pf::i32(0x3FFD, 1252));
    // The ANSI file stores the single byte 0xE9, while the Unicode branch passes the same letter
    // as UTF-8. Both must come back as the UTF-8 bytes C3 A9.
    if (ansi)
        latin.set(pf::string8(0x0037, "Caf\xE9"));
    else
        latin.set(pf::text(0x0037, "Caf\xC3\xA9"));

    // An ANSI message without code pages reads as 1252, as the full message does; 8-bit strings
    // are never UTF-16, so 1200 in a Unicode file names no code page of theirs.
    const char *dflt = ansi ? "cp1252" : "utf-8";
    struct Case {
        const char *name;
        uint32_t nid;
        uint32_t codepage;
        const char *charset;
        uint32_t internet;
        const char *internetCharset;
    } cases[] = {
        {"1200", m1200.nid, ansi ? 1252u : 65001u, dflt, 0, "utf-8"},
        {"Internet only", internetOnly.nid, 28591, "iso-8859-1", 28591, "iso-8859-1"},
        {"neither", neither.nid, ansi ? 1252u : 65001u, dflt, 0, "utf-8"},
        {"both", both.nid, 1251, "cp1251", 28591, "iso-8859-1"},
        {"Internet 0", zeroInternet.nid, ansi ? 1252u : 65001u, dflt, 0, "utf-8"},
        {"the folder's", inFolder.nid, 1251, "cp1251", 0, "utf-8"},
        {"another folder's", inGreek.nid, 1253, "cp1253", 0, "utf-8"},
        {"its own in the folder", ownInFolder.nid, 1253, "cp1253", 0, "utf-8"},
        {"the first folder's again", inFolder.nid, 1251, "cp1251", 0, "utf-8"},
    };
    Pst pst = writeAndOpen(store, GetParam(), "codepages");
    ASSERT_TRUE(pst);
    // All cases run on one open file in the order listed, so a code page kept from the Cyrillic
    // folder would show up wrongly in the Greek one, and the other way round.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Msg m(pst_short_msg_open(pst.get(), c.nid, 0));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->message_codepage, c.codepage);
        EXPECT_STREQ(m->message_charset, c.charset);
        EXPECT_EQ(m->internet_codepage, c.internet);
        EXPECT_STREQ(m->internet_charset, c.internetCharset);
        // The returned string belongs to the caller and is released with free. It is derived from
        // the message's properties alone, so the two messages that rely on their folder get the
        // layout's default here.
        char *pcCharset = pst_pc_charset(m->pc);
        EXPECT_STREQ(pcCharset, c.nid == inFolder.nid || c.nid == inGreek.nid ? dflt : c.charset)
            << "a context knows no folder";
        free(pcCharset);
    }
    Msg l(pst_short_msg_open(pst.get(), latin.nid, 0));
    ASSERT_TRUE(l);
    EXPECT_STREQ(l->subject, "Caf\xC3\xA9");
    EXPECT_EQ(pst_pc_charset(nullptr), nullptr);
}

// A pair list links the stored address of a recipient with its SMTP address, in table order.
// Contacts, task requests and messages without a class give an empty list even though their
// recipients would qualify.
TEST_P(ShortLayouts, AddressPairsAndParents)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &mail = inbox.addMessage();
    recipient(mail, 1, "Ann", "EX", "/o=Org/cn=ann", "ann@example.com");
    recipient(mail, 1, "Bob", "SMTP", "bob@example.com", nullptr); // no SMTP address: left out
    recipient(mail, 2, "Cid", "EX", "/o=Org/cn=cid", "cid@example.com");
    pf::Message &contact = inbox.addMessage("IPM.Contact");
    recipient(contact, 1, "Ann", "EX", "/o=Org/cn=ann", "ann@example.com");
    pf::Message &task = inbox.addMessage("IPM.TaskRequest"); // a prefix match is enough to skip
    recipient(task, 1, "Ann", "EX", "/o=Org/cn=ann", "ann@example.com");
    pf::Message &noClass = inbox.addMessage();
    noClass.remove(0x001A);
    recipient(noClass, 1, "Ann", "EX", "/o=Org/cn=ann", "ann@example.com");

    pf::Image image;
    Pst pst = writeAndOpen(store, GetParam(), "pairs", &image);
    ASSERT_TRUE(pst);

    // Left uninitialised on purpose of the check: the open call has to set each field itself. It
    // therefore cannot release earlier contents, and a list must be freed before it is opened
    // again.
    pst_pair_list list;
    pst_pair_list_open(&list, pst.get(), mail.nid);
    EXPECT_EQ(list.nid, mail.nid);
    ASSERT_NE(image.node(mail.nid), nullptr);
    // The expected block ID comes from the writer's own record of the node, independent of the
    // library's look-up.
    EXPECT_EQ(list.bid_data, image.node(mail.nid)->bidData);
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.pairs[0].email, "/o=Org/cn=ann");
    EXPECT_STREQ(list.pairs[0].smtp, "ann@example.com");
    EXPECT_STREQ(list.pairs[0].address_type, "EX");
    EXPECT_STREQ(list.pairs[1].email, "/o=Org/cn=cid");
    EXPECT_STREQ(list.pairs[1].smtp, "cid@example.com");
    pst_pair_list_free(&list);
    EXPECT_EQ(list.pairs, nullptr);

    // The last two values are node 0 and a node that does not exist. Skipped messages and missing
    // nodes look alike to the caller: no pairs and a zero block ID.
    for (uint32_t nid : {contact.nid, task.nid, noClass.nid, 0u, 0x7FFFE4u}) {
        SCOPED_TRACE(nid);
        pst_pair_list_open(&list, pst.get(), nid);
        EXPECT_EQ(list.count, 0u);
        EXPECT_EQ(list.pairs, nullptr);
        EXPECT_EQ(list.bid_data, 0u);
        pst_pair_list_free(&list);
    }
    pst_pair_list_open(&list, nullptr, mail.nid);
    EXPECT_EQ(list.count, 0u);

    // The parent of a message is its folder, the parent of a folder is the folder above it, and 0
    // means the node was not found.
    EXPECT_EQ(pst_parent_nid(pst.get(), mail.nid), inbox.nid);
    EXPECT_EQ(pst_parent_nid(pst.get(), inbox.nid), store.ipmSubtree().nid);
    EXPECT_EQ(pst_parent_nid(pst.get(), 0x7FFFE4), 0u);
}

// An embedded message is no top-level node; it is found by its node ID within the subnode tree of
// its attachment. The third argument of the open call names that tree, where the other tests pass
// 0.
TEST_P(ShortLayouts, EmbeddedMessageBySubnode)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &outer = inbox.addMessage();
    pf::Attachment &att = outer.addEmbedded("Forwarded");
    // The inner message is created directly and not through addMessage, so its class and subject
    // are set by hand.
    att.embedded = std::make_unique<pf::Message>();
    att.embedded->set(pf::text(0x001A, "IPM.Note"));
    att.embedded->set(pf::text(0x0037, "Inner subject"));
    recipient(*att.embedded, 1, "Inner To", "SMTP", "inner@example.com", nullptr);

    pf::Image image;
    Pst pst = writeAndOpen(store, GetParam(), "embedded", &image);
    ASSERT_TRUE(pst);
    // Looks up the attachment among the subnodes of the outer message; its bidSub is the block
    // that leads to the embedded message.
    const pf::SubnodeRecord *a = image.subnode(outer.nid, att.nid);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(att.objectNid, 0u);
    Msg m(pst_short_msg_open(pst.get(), att.objectNid, a->bidSub));
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->subject, "Inner subject");
    ASSERT_EQ(m->recipients.to_count, 1u);
    EXPECT_STREQ(m->recipients.to[0].name, "Inner To");
    // Adding 0x20 moves to the next node index and leaves the low five bits, the node type,
    // unchanged. The ID is well formed but absent from this tree, so the open must fail.
    EXPECT_EQ(pst_short_msg_open(pst.get(), att.objectNid + 0x20, a->bidSub), nullptr);
}

// A count of 0 gives a null array and the entries of the others start out cleared, so a list can
// be freed before any entry is filled in. After the free the arrays are null but the counts
// remain, so a count alone does not prove that there are entries.
TEST(RecipientList, InitAndFree)
{
    pst_recipient_list list;
    ASSERT_TRUE(pst_recipient_list_init(&list, 2, 0, 1));
    EXPECT_EQ(list.to_count, 2u);
    EXPECT_NE(list.to, nullptr);
    EXPECT_EQ(list.cc, nullptr);
    EXPECT_NE(list.bcc, nullptr);
    EXPECT_EQ(list.to[1].name, nullptr);
    pst_recipient_list_free(&list);
    EXPECT_EQ(list.to, nullptr);
    EXPECT_EQ(list.bcc, nullptr);
    EXPECT_EQ(list.to_count, 2u) << "counts are left as they were";
    pst_recipient_list_free(nullptr);

    // The list still holds the old To count of 2 from above. A failed init must reset all three
    // arrays and counts, including those whose own size of 1 would have been fine.
    EXPECT_FALSE(pst_recipient_list_init(&list, 0xFFFFFFFFu, 1, 1)) << "beyond the allocation cap";
    EXPECT_EQ(list.to, nullptr);
    EXPECT_EQ(list.cc, nullptr);
    EXPECT_EQ(list.bcc, nullptr);
    EXPECT_EQ(list.to_count + list.cc_count + list.bcc_count, 0u) << "no counts without arrays";
}

// Runs the suite for both layouts and uses the layout name as suffix, as in
// Layouts/ShortLayouts.SubjectPrefixMarker/ANSI. The names must differ between parameters, or
// GoogleTest rejects the duplicates.
INSTANTIATE_TEST_SUITE_P(Layouts, ShortLayouts, testing::Values(pf::Layout::Unicode, pf::Layout::Ansi),
                         [](const testing::TestParamInfo<pf::Layout> &i) { return layoutName(i.param); });
