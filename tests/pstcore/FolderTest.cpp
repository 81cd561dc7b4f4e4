// FolderTest.cpp: folders, their item rows and the class-to-kind tables, read from files made by
// the fixture writer in both layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PstFixture.h"
#include "pstcore.h"

namespace pf = pstfixture;

namespace
{

// The parameter is a copy of the pointer, so pst_close may clear it freely. Tests declare the Pst
// before the folders read from it; locals are destroyed in reverse order, so the folders go first.
struct PstCloser {
    void operator()(pst_handler *h) const { pst_close(&h); }
};
using Pst = std::unique_ptr<pst_handler, PstCloser>;

// Frees a folder opened by the test. Rows reached through a parent's subfolders array are plain
// pointers into the parent and must not be given to this deleter.
struct FolderCloser {
    void operator()(pst_folder_handler *f) const { pst_folder_free(&f); }
};
using Folder = std::unique_ptr<pst_folder_handler, FolderCloser>;

// The result goes into file names and into the names of the parameterized tests, where GoogleTest
// accepts only letters, digits and underscores.
const char *layoutName(pf::Layout l)
{
    return l == pf::Layout::Ansi ? "ANSI" : "Unicode";
}

// Writes the store to a fresh file in the test's temporary folder and opens it.
Pst writeAndOpen(pf::Store &store, pf::Layout layout, const std::string &tag)
{
    // Everything but the layout stays at the writer's defaults.
    pf::Knobs knobs;
    knobs.layout = layout;
    // The tag and the layout keep files apart. A test that writes a second file while the first is
    // still open needs another tag, as "flags" and "flags-assoc" do.
    std::string path = testing::TempDir() + "folder-" + tag + "-" + layoutName(layout) + ".pst";
    // EXPECT is used because ASSERT needs a function that returns void. A failure therefore still
    // returns, perhaps with an empty pointer, and callers assert on the result before using it.
    EXPECT_TRUE(store.writeFile(path, knobs)) << path;
    Pst pst(pst_open(path.c_str()));
    EXPECT_NE(pst, nullptr) << path;
    return pst;
}

// A folder that does not open comes back as an empty pointer, so tests can check success and
// failure with EXPECT_TRUE and EXPECT_FALSE directly.
Folder open(pst_handler *pst, uint32_t nid, uint32_t flags = 0)
{
    return Folder(pst_folder_open_with_flags(pst, nid, flags));
}

// Turns a date into fixed-width text so that a mismatch prints readably. The casts make the
// arguments match %u; a four-digit year takes 20 bytes with the terminator.
std::string dateText(const pst_datetime &d)
{
    char t[40];
    snprintf(t, sizeof t, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(d.year), unsigned(d.month),
             unsigned(d.day), unsigned(d.hour), unsigned(d.minute), unsigned(d.second));
    return t;
}

// The parameter is the layout of the written file. Tests that use this class run once for each
// value given at the end of the file.
class FolderLayouts : public testing::TestWithParam<pf::Layout>
{
};

} // namespace

// Both tables fall back to mail: an item class that is null, empty, unknown or differently cased
// gives 3, and such a folder class gives 259.
TEST(FolderKinds, ClassTables)
{
    struct Case {
        const char *cls;
        uint16_t itemKind;
    } items[] = {
        {"IPM.Contact", 1},
        {"IPM.DistList", 2},
        {"IPM.Note", 3},
        {nullptr, 3},
        {"", 3},
        {"IPM.Appointment", 4},
        {"IPM.Appointment.Occurrence", 4},
        {"IPM.Task", 5},
        {"IPM.Task.Custom", 5},
        {"IPM.TaskRequest", 3}, // continues with a letter: not a task
        {"IPM.StickyNote", 6},
        {"IPM.Activity", 7},
        {"ipm.contact", 3}, // case-sensitive
        {"IPM.Contac", 3},
    };
    for (const Case &c : items) {
        // The trace text cannot be made from a null pointer, and a null class is one of the cases.
        SCOPED_TRACE(c.cls ? c.cls : "(null)");
        EXPECT_EQ(pst_item_kind_from_class(c.cls), c.itemKind);
    }

    // The folder kinds listed are 256 plus an item kind: contacts are 256 + 1 = 257 and notes 256
    // + 6 = 262. The journal class is not in the table and reads as mail, 256 + 3 = 259.
    struct FCase {
        const char *cls;
        uint16_t folderKind;
    } folders[] = {
        {"IPF.Contact", 257},     {"IPF.Contact.MOC.QuickContacts", 257},
        {"IPF.ContactX", 259},    {"IPF.DistList", 258},
        {"IPF.Note", 259},        {nullptr, 259},
        {"IPF.Appointment", 260}, {"IPF.Appointment.Birthday", 260},
        {"IPF.Task", 261},        {"IPF.StickyNote", 262},
        {"IPF.Journal", 259},     {"ipf.task", 259},
    };
    for (const FCase &c : folders) {
        SCOPED_TRACE(c.cls ? c.cls : "(null)");
        EXPECT_EQ(pst_folder_kind_from_class(c.cls), c.folderKind);
    }

    // The first argument is the class sought, the second the class tested. A match is the same
    // text or a continuation after a dot, so "IPM.Note.SMIME" matches and "IPM.NoteX" does not. A
    // null on either side is no match.
    EXPECT_TRUE(pst_class_matches("IPM.Note", "IPM.Note"));
    EXPECT_TRUE(pst_class_matches("IPM.Note", "IPM.Note.SMIME"));
    EXPECT_FALSE(pst_class_matches("IPM.Note", "IPM.NoteX"));
    EXPECT_FALSE(pst_class_matches("IPM.Note", "IPM"));
    EXPECT_FALSE(pst_class_matches(nullptr, "IPM.Note"));
    EXPECT_FALSE(pst_class_matches("IPM.Note", nullptr));
}

TEST(FolderKinds, TableNids)
{
    // The low five bits of a NID are its type. 0x8022 without them is 0x8020, and adding the table
    // types 0x0D, 0x0E and 0x0F gives the three table NIDs of the same folder.
    EXPECT_EQ(pst_hierarchy_table_nid(0x8022), 0x802Du);
    EXPECT_EQ(pst_contents_table_nid(0x8022), 0x802Eu);
    EXPECT_EQ(pst_assoc_contents_table_nid(0x8022), 0x802Fu);
    EXPECT_EQ(pst_nid_clear_type(0x802F), 0x8020u);
    // A fresh item has normal importance, null strings and a zero year. Rows read from a file
    // differ: they get empty strings and 1970 in place of missing values.
    pst_folder_item item = pst_folder_item_new();
    EXPECT_EQ(item.importance, 1u);
    EXPECT_EQ(item.subject, nullptr);
    EXPECT_EQ(item.date.year, 0);
}

// The class reported for a special folder depends on the role the store gives it, not on its name.
// A folder with neither a role nor a class is reported as unknown.
TEST_P(FolderLayouts, SpecialFoldersGetPseudoClasses)
{
    pf::Store store;
    pf::Folder &ipm = store.ipmSubtree();
    // This drafts folder has a class of its own. The reported class is still the drafts one, but
    // the kind stays 259, as for "IPF.Note"; without a class of its own it is 256, as the second
    // store shows.
    pf::Folder &draftsWithClass = store.addFolder(ipm, "Drafts", "IPF.Note");
    pf::Folder &outbox = store.addFolder(ipm, "Outbox", "");
    pf::Folder &sent = store.addFolder(ipm, "Sent Items", "");
    pf::Folder &plain = store.addFolder(ipm, "No Class", "");
    pf::Folder &contacts = store.addFolder(ipm, "Contacts", "IPF.Contact");
    store.setSpecial(pf::Special::Drafts, draftsWithClass);
    store.setSpecial(pf::Special::Outbox, outbox);
    store.setSpecial(pf::Special::SentItems, sent);
    pf::Folder &trash = store.deletedItems();
    // Removes the container class, so that the trash folder is read by its role alone.
    trash.remove(0x3613);
    store.setSpecial(pf::Special::DeletedItems, trash);

    Pst pst = writeAndOpen(store, GetParam(), "special");
    ASSERT_TRUE(pst);

    struct Case {
        uint32_t nid;
        const char *cls;
        uint16_t kind;
    } cases[] = {
        {draftsWithClass.nid, "VELTRANE.IPF.Draft", 259},
        {outbox.nid, "VELTRANE.IPF.Outbox", 256},
        {sent.nid, "VELTRANE.IPF.Sent", 256},
        {trash.nid, "VELTRANE.IPF.Trash", 256},
        {plain.nid, "VELTRANE.IPF.Unknown", 256},
        {contacts.nid, "IPF.Contact", 257},
    };
    // First each folder opened by itself, from its own properties; the same table is then checked
    // against the parent's rows.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cls);
        Folder f = open(pst.get(), c.nid);
        ASSERT_TRUE(f);
        EXPECT_STREQ(f->container_class, c.cls);
        EXPECT_EQ(f->kind, c.kind);
    }

    // The same classes through the parent's subfolder rows (flag 1).
    Folder parent = open(pst.get(), ipm.nid, PST_FOLDER_SUBFOLDER_ROWS);
    // Without this check the loops below would go through a null parent. The loaded flag tells a
    // parent without subfolders from one whose rows were not read.
    ASSERT_TRUE(parent);
    ASSERT_EQ(parent->subfolders_loaded, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("row ") + c.cls);
        // The row is looked up by NID, since the parent lists other folders too and the cases are
        // not in row order.
        const pst_folder_handler *row = nullptr;
        for (uint32_t i = 0; i < parent->subfolder_count; ++i) {
            if (parent->subfolders[i].nid == c.nid)
                row = &parent->subfolders[i];
        }
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->container_class, c.cls);
        EXPECT_EQ(row->kind, c.kind);
    }

    // A drafts folder without a class of its own: the same class, kind 256.
    pf::Store store2;
    // A separate store, because the first one already has a drafts folder with a class.
    pf::Folder &drafts2 = store2.addFolder(store2.ipmSubtree(), "Drafts", "");
    store2.setSpecial(pf::Special::Drafts, drafts2);
    Pst pst2 = writeAndOpen(store2, GetParam(), "drafts-noclass");
    ASSERT_TRUE(pst2);
    Folder d = open(pst2.get(), drafts2.nid);
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->container_class, "VELTRANE.IPF.Draft");
    EXPECT_EQ(d->kind, 256);
}

// One inbox is opened with different flags. Its stored counts disagree with its tables on purpose,
// so the numbers show which source each kind of open has used.
TEST_P(FolderLayouts, OpenFlagsChooseWhatIsRead)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Folder &sub1 = store.addFolder(inbox, "Sub One", "IPF.Task");
    store.addFolder(inbox, "Sub Two");
    store.addFolder(sub1, "Deeper");
    // With derived properties off, the writer does not replace the counts set below; the name, the
    // class and the subfolder mark then have to be set by hand as well.
    inbox.derivedProps = false;
    inbox.set(pf::i32(0x3602, 7)); // a stored count that differs from the table's three rows
    inbox.set(pf::i32(0x3603, 2));
    inbox.set(pf::text(0x3001, "Inbox"));
    inbox.set(pf::text(0x3613, "IPF.Note"));
    inbox.set(pf::boolean(0x360A, true));
    for (int i = 0; i < 3; ++i)
        inbox.addMessage("IPM.Note").set(pf::text(0x0037, "Message " + std::to_string(i)));

    Pst pst = writeAndOpen(store, GetParam(), "flags");
    ASSERT_TRUE(pst);

    // A plain open reads the contents table for the NIDs and the count, 3 and not the stored 7,
    // but leaves the item rows and the subfolder records unread.
    Folder f0 = open(pst.get(), inbox.nid, 0);
    ASSERT_TRUE(f0);
    EXPECT_STREQ(f0->name, "Inbox");
    EXPECT_EQ(f0->message_count, 3u);
    ASSERT_NE(f0->message_nids, nullptr);
    EXPECT_EQ(f0->items, nullptr);
    EXPECT_EQ(f0->items_loaded, 0);
    // The unread count has no table to be counted from here: it is the stored 2.
    EXPECT_EQ(f0->unread_count, 2u);
    EXPECT_EQ(f0->has_subfolders, 1);
    EXPECT_EQ(f0->subfolder_count, 2u);
    EXPECT_EQ(f0->subfolders, nullptr);
    // The table NIDs keep the folder's index and replace the five type bits.
    EXPECT_EQ(f0->hierarchy_table_nid, (inbox.nid & ~0x1Fu) | 0x0D);
    EXPECT_EQ(f0->contents_table_nid, (inbox.nid & ~0x1Fu) | 0x0E);
    EXPECT_EQ(f0->assoc_contents_table_nid, (inbox.nid & ~0x1Fu) | 0x0F);
    EXPECT_EQ(f0->kind, 259);

    // With item rows, items and message_nids are parallel arrays of message_count entries, in
    // ascending NID order.
    Folder f2 = open(pst.get(), inbox.nid, PST_FOLDER_ITEM_ROWS);
    ASSERT_TRUE(f2);
    ASSERT_EQ(f2->items_loaded, 1);
    ASSERT_EQ(f2->message_count, 3u);
    std::vector<std::string> subjects;
    for (uint32_t i = 0; i < f2->message_count; ++i) {
        EXPECT_EQ(f2->items[i].nid, f2->message_nids[i]);
        if (i > 0) {
            EXPECT_LT(f2->message_nids[i - 1], f2->message_nids[i]) << "row-ID order";
        }
        subjects.push_back(f2->items[i].subject);
    }
    // Sorted because only the set of subjects matters here; the order of the rows was checked by
    // NID in the loop.
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string>{"Message 0", "Message 1", "Message 2"}));

    // A quick open skips the contents table: the count is the stored 7, and there are no NIDs to
    // go with it. Code that walks message_nids must not rely on message_count alone.
    Folder f4 = open(pst.get(), inbox.nid, PST_FOLDER_QUICK);
    ASSERT_TRUE(f4);
    EXPECT_EQ(f4->message_count, 7u);
    EXPECT_EQ(f4->message_nids, nullptr);
    EXPECT_EQ(f4->items, nullptr);
    EXPECT_EQ(f4->subfolder_count, 2u);

    // Quick open with subfolder rows, as the folder tree is built.
    Folder f5 = open(pst.get(), inbox.nid, PST_FOLDER_QUICK | PST_FOLDER_SUBFOLDER_ROWS);
    ASSERT_TRUE(f5);
    ASSERT_EQ(f5->subfolders_loaded, 1);
    ASSERT_EQ(f5->subfolder_count, 2u);
    // The two rows may come in either order, so the wanted one is picked by NID. The count
    // asserted above makes index 1 valid.
    const pst_folder_handler &r = f5->subfolders[0].nid == sub1.nid ? f5->subfolders[0] : f5->subfolders[1];
    EXPECT_STREQ(r.name, "Sub One");
    EXPECT_STREQ(r.container_class, "IPF.Task");
    EXPECT_EQ(r.kind, 261);
    // The row knows of "Deeper", one level further down, although "Sub One" was not opened by
    // itself.
    EXPECT_EQ(r.has_subfolders, 1);
    EXPECT_EQ(r.subfolder_count, 1u);
    // Neither folder sets a code page, so the row has the same one as its parent.
    EXPECT_EQ(r.codepage, f5->codepage);
    EXPECT_STREQ(r.charset, f5->charset);

    // The associated contents table instead of the contents table.
    inbox.addAssociated("IPM.Configuration.CategoryList");
    // The store has changed since the first file was written, so it is written again, under
    // another tag because the first file is still open.
    Pst pstA = writeAndOpen(store, GetParam(), "flags-assoc");
    ASSERT_TRUE(pstA);
    Folder fa(pst_folder_open(pstA.get(), inbox.nid, PST_FOLDER_ITEM_ROWS, PST_TABLE_ASSOC_CONTENTS));
    ASSERT_TRUE(fa);
    // One row, neither the three messages nor the stored count of 7: the count follows the table
    // that was asked for.
    ASSERT_EQ(fa->message_count, 1u);
    EXPECT_STREQ(fa->items[0].message_class, "IPM.Configuration.CategoryList");
}

// Each message lacks some properties, and the table of cases states what its row must show in
// their place.
TEST_P(FolderLayouts, ItemRowsTakeTheirPlaceholders)
{
    // Three different times, so that the date in a row tells which property it came from.
    const uint64_t submit = pf::filetime(2024, 3, 5, 9, 7, 2);
    const uint64_t delivery = pf::filetime(2023, 1, 2, 3, 4, 5);
    const uint64_t modified = pf::filetime(2022, 6, 7, 8, 9, 10);

    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    // The case keeps a pointer to the message and takes its NID after the file is written. This
    // relies on the fixture keeping earlier messages in place while more are added.
    struct Case {
        const char *name;
        pf::Message *m;
        std::string date;
        std::string modified;
        uint32_t importance;
        uint16_t kind;
        const char *cls;
    };
    std::vector<Case> cases;
    auto add = [&](const char *cls) -> pf::Message & { return inbox.addMessage(cls); };

    // With both times present the submit time, 0x0039, is the row's date and the delivery time,
    // 0x0E06, is ignored; 0x3008 gives the modification date.
    pf::Message &both = add("IPM.Note");
    both.set(pf::systime(0x0039, submit))
        .set(pf::systime(0x0E06, delivery))
        .set(pf::systime(0x3008, modified));
    both.set(pf::i32(0x0017, 2));
    cases.push_back({"submit wins", &both, "2024-03-05 09:07:02", "2022-06-07 08:09:10", 2, 3, "IPM.Note"});

    // Without a submit time the delivery time serves. An importance of 0 is a real value and must
    // not turn into the default of 1.
    pf::Message &deliveryOnly = add("IPM.Appointment");
    deliveryOnly.set(pf::systime(0x0E06, delivery)).set(pf::i32(0x0017, 0));
    cases.push_back(
        {"delivery", &deliveryOnly, "2023-01-02 03:04:05", "1970-01-01 00:00:00", 0, 4, "IPM.Appointment"});

    // With no time at all both dates are the start of 1970, not the zero year of a new item.
    pf::Message &none = add("IPM.Task");
    cases.push_back({"no dates", &none, "1970-01-01 00:00:00", "1970-01-01 00:00:00", 1, 5, "IPM.Task"});

    // A row without a class is given "IPM.Note" as well as the mail kind, so users of the row need
    // not test for null.
    pf::Message &noClass = add("IPM.Note");
    noClass.remove(0x001A);
    cases.push_back({"no class", &noClass, "1970-01-01 00:00:00", "1970-01-01 00:00:00", 1, 3, "IPM.Note"});

    // The full class is kept in the row; only the kind comes from its leading part.
    pf::Message &contact = add("IPM.Contact.Custom");
    contact.set(pf::systime(0x0039, submit));
    cases.push_back(
        {"contact", &contact, "2024-03-05 09:07:02", "1970-01-01 00:00:00", 1, 1, "IPM.Contact.Custom"});

    Pst pst = writeAndOpen(store, GetParam(), "rows");
    ASSERT_TRUE(pst);
    Folder f = open(pst.get(), inbox.nid, PST_FOLDER_ITEM_ROWS);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->message_count, cases.size());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const pst_folder_item *item = nullptr;
        for (uint32_t i = 0; i < f->message_count; ++i) {
            if (f->items[i].nid == c.m->nid)
                item = &f->items[i];
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(dateText(item->date), c.date);
        EXPECT_EQ(dateText(item->last_modified), c.modified);
        EXPECT_EQ(item->importance, c.importance);
        EXPECT_EQ(item->kind, c.kind);
        EXPECT_STREQ(item->message_class, c.cls);
        // None of these messages has a subject or recipients set, yet the strings must be there:
        // absent text is an empty string, never null.
        ASSERT_NE(item->subject, nullptr);
        ASSERT_NE(item->sender, nullptr);
        ASSERT_NE(item->to, nullptr);
        ASSERT_NE(item->cc, nullptr);
        ASSERT_NE(item->bcc, nullptr);
    }
}

// Covers the text columns of a row: plain values, missing ones, the marker in front of a subject,
// and non-ASCII text.
TEST_P(FolderLayouts, ItemRowStrings)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage("IPM.Note");
    // Keeps the writer from adding values of its own, so that the missing subject and bcc are
    // really missing and must read as "".
    m.derivedProps = false;
    m.set(pf::text(0x0042, "Ann Sender"));
    m.set(pf::text(0x0E04, "To One; To Two"));
    m.set(pf::text(0x0E03, "Cc Three"));
    m.set(pf::i32(0x0E07, 0x11));

    // The stored subject starts with 0x01 and a second character, which are removed together: the
    // row shows "RE: Hello". The hex escape ends at R because that is no hex digit; text starting
    // with A to F would be swallowed by it.
    pf::Message &prefixed = inbox.addMessage("IPM.Note");
    // The marker is stored in the layout's own string type, so both the 16-bit and the 8-bit path
    // of the reader are covered.
    if (GetParam() == pf::Layout::Unicode)
        prefixed.set(pf::unicode(0x0037, std::string("\x01\x04RE: Hello")));
    else
        prefixed.set(pf::string8(0x0037, std::string("\x01\x04RE: Hello")));

    pf::Message &marker = inbox.addMessage("IPM.Note"); // the marker alone is too short to strip
    if (GetParam() == pf::Layout::Unicode)
        marker.set(pf::unicode(0x0037, std::string("\x01")));
    else
        marker.set(pf::string8(0x0037, std::string("\x01")));

    // The accented letter must come back as the same two UTF-8 bytes in both layouts, and the
    // quotes without any escaping.
    pf::Message &accented = inbox.addMessage("IPM.Note");
    accented.set(pf::text(0x0037, "Caf\xC3\xA9 \"quoted\""));

    Pst pst = writeAndOpen(store, GetParam(), "strings");
    ASSERT_TRUE(pst);
    Folder f = open(pst.get(), inbox.nid, PST_FOLDER_ITEM_ROWS);
    ASSERT_TRUE(f);
    // Returns null for a NID without a row, so the result is asserted before it is used.
    auto row = [&](uint32_t nid) -> const pst_folder_item * {
        for (uint32_t i = 0; i < f->message_count; ++i)
            if (f->items[i].nid == nid)
                return &f->items[i];
        return nullptr;
    };
    const pst_folder_item *r = row(m.nid);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->sender, "Ann Sender");
    EXPECT_STREQ(r->to, "To One; To Two");
    EXPECT_STREQ(r->cc, "Cc Three");
    EXPECT_STREQ(r->bcc, "");
    EXPECT_STREQ(r->subject, "");
    EXPECT_EQ(r->flags, 0x11u);

    ASSERT_NE(row(prefixed.nid), nullptr);
    EXPECT_STREQ(row(prefixed.nid)->subject, "RE: Hello");
    ASSERT_NE(row(marker.nid), nullptr);
    EXPECT_STREQ(row(marker.nid)->subject, "\x01");
    ASSERT_NE(row(accented.nid), nullptr);
    EXPECT_STREQ(row(accented.nid)->subject, "Caf\xC3\xA9 \"quoted\"");

    // A subject override set on the handler replaces every row's subject.
    pst.get()->subject_override = strdup("Overridden");
    // Opened after the override was set, so that its rows are read with the override in force.
    Folder o = open(pst.get(), inbox.nid, PST_FOLDER_ITEM_ROWS);
    ASSERT_TRUE(o);
    for (uint32_t i = 0; i < o->message_count; ++i)
        EXPECT_STREQ(o->items[i].subject, "Overridden");
}

// A wrong type is treated according to the property: an unread count or a name of the wrong type
// fails the open, while a class of the wrong type falls back to mail. A missing name is no error.
TEST_P(FolderLayouts, MistypedPropertiesFailTheFolder)
{
    pf::Store store;
    pf::Folder &good = store.addFolder(store.ipmSubtree(), "Good");
    pf::Folder &badUnread = store.addFolder(store.ipmSubtree(), "Bad Unread");
    // Leaves the unread count set below as the one in the file.
    badUnread.derivedProps = false;
    badUnread.set(pf::text(0x3603, "three"));
    pf::Folder &shortUnread = store.addFolder(store.ipmSubtree(), "Short Unread");
    shortUnread.derivedProps = false;
    // The value would fit, but the stored type is 16-bit and a 32-bit one is required; the number
    // is not widened.
    shortUnread.set(pf::i16(0x3603, 3));
    pf::Folder &noName = store.addFolder(store.ipmSubtree(), "No Name");
    noName.remove(0x3001);
    pf::Folder &binaryName = store.addFolder(store.ipmSubtree(), "Binary Name");
    binaryName.set(pf::binary(0x3001, std::string_view("name")));
    pf::Folder &binaryClass = store.addFolder(store.ipmSubtree(), "Binary Class");
    binaryClass.set(pf::binary(0x3613, std::string_view("IPF.Task")));

    Pst pst = writeAndOpen(store, GetParam(), "mistyped");
    ASSERT_TRUE(pst);
    EXPECT_TRUE(open(pst.get(), good.nid));
    EXPECT_FALSE(open(pst.get(), badUnread.nid));
    EXPECT_FALSE(open(pst.get(), shortUnread.nid));
    Folder unnamed = open(pst.get(), noName.nid); // as the root folder of Outlook's files
    ASSERT_TRUE(unnamed) << "a missing name is an empty name";
    EXPECT_STREQ(unnamed->name, "");
    EXPECT_FALSE(open(pst.get(), binaryName.nid));
    EXPECT_FALSE(open(pst.get(), 0x7FFFE2)) << "a folder that is not in the file";
    // A class that is not a string makes a mail folder, not a failure.
    Folder bc = open(pst.get(), binaryClass.nid);
    ASSERT_TRUE(bc);
    EXPECT_STREQ(bc->container_class, "IPF.Note");
    EXPECT_EQ(bc->kind, 259);

    // In the subfolder rows a missing name is "", not a failure of the parent.
    Folder parent = open(pst.get(), store.ipmSubtree().nid, PST_FOLDER_SUBFOLDER_ROWS);
    ASSERT_TRUE(parent);
    bool sawNoName = false;
    // The flag proves that the row was met. Without it the test would pass if the parent silently
    // left the unnamed folder out.
    for (uint32_t i = 0; i < parent->subfolder_count; ++i) {
        if (parent->subfolders[i].nid == noName.nid) {
            sawNoName = true;
            EXPECT_STREQ(parent->subfolders[i].name, "");
        }
    }
    EXPECT_TRUE(sawNoName);
}

// A folder whose property context cannot be read is read from its row in its parent's hierarchy
// table (also when the parent's own context cannot be read either), with the subfolders its own
// hierarchy table gives. Where that table is gone or cannot be read (the folder still reads), its
// subfolders are those whose node B-tree entries name it as their parent (normal folders only: not
// a search folder listed with them, not its messages); it says its subfolders cannot be reached only where
// some may still be missing: none was found though it says it has some, or a node B-tree page that cannot be
// read may have held one (a lost page of another folder listed elsewhere leaves nothing missing). A message
// whose heap is damaged does not open, where it would read as a blank message.
TEST_P(FolderLayouts, WhatCanStillBeReadOfAFolderNotRead)
{
    // The tree is shared by the cases below; what differs is which nodes are left out, broken or
    // lost when the file is built.
    pf::Store store;
    pf::Folder &parent = store.addFolder(store.ipmSubtree(), "Parent");
    pf::Folder &child = store.addFolder(parent, "Child", "IPF.Task");
    for (int i = 0; i < 3; ++i)
        child.addMessage("IPM.Task").set(pf::text(0x0037, "Task " + std::to_string(i)));
    pf::Folder &grand = store.addFolder(child, "Grand");
    // Unrelated to the child: losing the page that holds it must not make the child's subfolders
    // count as unreachable.
    pf::Folder &other = store.addFolder(store.ipmSubtree(), "Other");
    pf::Folder &grand2 = store.addFolder(child, "Grand 2");
    pf::Folder &search = store.addFolder(child, "Search");
    // The new NID has the search folder type. It must be set before the lists below copy it and
    // before the file is built.
    search.nid = pf::makeNid(pf::nidtype::SearchFolder, 0x600);
    pf::Message &mail = parent.addMessage("IPM.Note");
    mail.set(pf::text(0x0037, "Damaged"));
    // The hierarchy table is a node of its own, so it can be lost or damaged while the child's
    // record stays sound, and the other way round.
    const uint32_t childTable = pf::tableNid(child.nid, pf::nidtype::HierarchyTable);
    // The hierarchy table lists all three subfolders. The search by parent in the node B-tree
    // gives normal folders only, so the search folder is missing from the second list.
    const std::vector<uint32_t> listed = {grand.nid, grand2.nid, search.nid}, found = {grand.nid, grand2.nid};

    const struct Case {
        const char *name;
        std::vector<uint32_t> omitted; // nodes left out of the node B-tree
        uint32_t broken;               // a node whose heap is broken; 0 for none
        uint32_t pageLost;             // a node whose node B-tree page is zeroed; 0 for none
        bool readable;                 // pst_folder_open reads the child
        std::vector<uint32_t> subfolders;
        bool unreachable;
    } cases[] = {
        {"record missing", {child.nid}, 0, 0, false, listed, false},
        {"record and hierarchy table missing", {child.nid, childTable}, 0, 0, false, found, false},
        {"records of the folder and its parent missing", {child.nid, parent.nid}, 0, 0, false, listed, false},
        {"hierarchy table missing", {childTable}, 0, 0, true, found, false},
        {"hierarchy table unreadable", {}, childTable, 0, true, found, false},
        {"record missing, hierarchy table unreadable", {child.nid}, childTable, 0, false, found, false},
        {"hierarchy table and the subfolders missing",
         {childTable, grand.nid, grand2.nid},
         0,
         0,
         true,
         {},
         true},
        {"hierarchy table missing, another folder's page lost",
         {childTable},
         0,
         other.nid,
         true,
         found,
         false},
        {"hierarchy table missing, a subfolder's page lost",
         {childTable},
         0,
         grand2.nid,
         true,
         {grand.nid},
         true},
        {"record and hierarchy table missing, a subfolder's page lost",
         {child.nid, childTable},
         0,
         grand2.nid,
         false,
         {grand.nid},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pf::Knobs knobs;
        knobs.layout = GetParam();
        knobs.omitNodes = c.omitted;
        knobs.btreeEntries = 2; // a page of its own for each pair of nodes
        // Built anew for each case, since the patches below change the image in place.
        pf::Image image = store.build(knobs);
        // Overwrites bytes 4 to 7 of the node, where a heap's header keeps the reference to its
        // root. The message is damaged in each case, the table only where the case names it.
        for (uint32_t nid : {mail.nid, c.broken})
            if (nid)
                image.patchNode(nid, 4, pf::Bytes{0xE0, 0xFF, 0x00, 0x00}); // a heap root it lacks
        if (c.pageLost) {
            // The offset is asserted to be above 0 before it is patched, as zeroing at 0 would
            // wipe the file header. The child must lie on another page, or its own record would be
            // lost too.
            const uint64_t page = pf::nodePageOffset(image.bytes, c.pageLost);
            ASSERT_GT(page, 0u);
            ASSERT_NE(pf::nodePageOffset(image.bytes, child.nid), page);
            image.patch(page, pf::Bytes(512, 0));
        }
        // The same path serves each case. The handler of the case before is closed at the end of
        // its iteration, before the file is written over.
        const std::string path = testing::TempDir() + "folder-not-read-" + layoutName(GetParam()) + ".pst";
        ASSERT_TRUE(image.writeFile(path));
        Pst pst(pst_open(path.c_str()));
        ASSERT_TRUE(pst);
        // The normal open must fail exactly where the case says the child's record cannot be read;
        // the other function is tried only then.
        Folder quick = open(pst.get(), child.nid, PST_FOLDER_QUICK);
        ASSERT_EQ(quick != nullptr, c.readable);
        Folder f =
            c.readable ? std::move(quick) : Folder(pst_folder_open_unread(pst.get(), child.nid, parent.nid));
        ASSERT_TRUE(f);
        EXPECT_STREQ(f->name, "Child");
        EXPECT_STREQ(f->container_class, "IPF.Task");
        EXPECT_EQ(f->kind, PST_FOLDER_KIND_TASK);
        EXPECT_EQ(f->message_count, 3u);
        EXPECT_EQ(f->message_count_known, 1);
        // Both ways of opening give a count without reading the contents table, so there are no
        // NIDs.
        EXPECT_EQ(f->message_nids, nullptr);
        // The expected lists are in ascending NID order, and the comparison checks that order as
        // well.
        EXPECT_EQ(std::vector<uint32_t>(f->subfolder_nids, f->subfolder_nids + f->subfolder_count),
                  c.subfolders);
        EXPECT_EQ(f->has_subfolders, c.subfolders.empty() ? 0 : 1);
        EXPECT_EQ(f->subfolders_unreachable, c.unreachable ? 1 : 0);
        // Limited to children that open normally, because the rows are asked for through the
        // normal open.
        if (c.readable && !c.subfolders.empty()) {
            // The summary records of subfolders found without rows come from their own properties.
            Folder rows = open(pst.get(), child.nid, PST_FOLDER_QUICK | PST_FOLDER_SUBFOLDER_ROWS);
            ASSERT_TRUE(rows);
            ASSERT_EQ(rows->subfolders_loaded, 1);
            ASSERT_EQ(rows->subfolder_count, c.subfolders.size());
            EXPECT_STREQ(rows->subfolders[0].name, "Grand");
            EXPECT_EQ(rows->subfolders[0].kind, PST_FOLDER_KIND_MAIL);
            EXPECT_STREQ(rows->subfolders[0].charset, rows->charset);
        }
        // Not a row of that parent; no such parent.
        EXPECT_FALSE(Folder(pst_folder_open_unread(pst.get(), child.nid, store.ipmSubtree().nid)));
        EXPECT_FALSE(Folder(pst_folder_open_unread(pst.get(), child.nid, 0x7FFFE2)));
        // The damaged message, by every load.
        for (uint8_t flags : {PST_LOAD_ENVELOPE, PST_LOAD_ALL}) {
            // The expected result is null, so the free below normally receives a null handle.
            pst_msg_handler *m = pst_msg_open(pst.get(), mail.nid, 0, flags);
            EXPECT_EQ(m, nullptr) << int(flags);
            pst_msg_free(&m);
        }
    }
}

// Subfolders found by their parent in the node B-tree: ascending, normal folders only, the root
// folder (which names itself) not its own subfolder, nothing for a NID no node names; complete on
// a sound file.
TEST_P(FolderLayouts, SubfoldersFoundByTheirParent)
{
    pf::Store store;
    pf::Folder &a = store.addFolder(store.ipmSubtree(), "A");
    pf::Folder &b = store.addFolder(a, "B");
    a.addMessage("IPM.Note").set(pf::text(0x0037, "In A"));
    pf::Folder &c = store.addFolder(a, "C");
    Pst pst = writeAndOpen(store, GetParam(), "by-parent");
    ASSERT_TRUE(pst);
    // Wraps the call and frees the array it allocates. The call succeeds even where nothing is
    // found; the count is then 0 and the result an empty vector.
    const auto found = [&](uint32_t nid, int *complete) {
        uint32_t count = 0, *nids = nullptr;
        EXPECT_TRUE(pst_folder_subfolders_by_parent(pst.get(), nid, &count, &nids, complete));
        std::vector<uint32_t> out(nids, nids + count);
        free(nids);
        return out;
    };
    int complete = 0;
    // The message in A also has A as its parent, but it is not a folder and must not appear.
    EXPECT_EQ(found(a.nid, &complete), (std::vector<uint32_t>{b.nid, c.nid}));
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(found(b.nid, &complete), std::vector<uint32_t>{});
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(found(store.root().nid, &complete),
              (std::vector<uint32_t>{store.ipmSubtree().nid, store.searchRoot().nid}));
    EXPECT_EQ(found(0x7FFFE2, &complete), std::vector<uint32_t>{});
}

// A contents table missing from the node B-tree of a normal folder that counts items is lost: the
// folder does not open with its items (its quick open still gives the count); with a count of 0 or
// none, or for a search folder, the folder is empty.
TEST_P(FolderLayouts, AMissingContentsTableOfAFolderThatCountsItemsIsLost)
{
    pf::Store store;
    pf::Folder &counted = store.addFolder(store.ipmSubtree(), "Counted");
    for (int i = 0; i < 3; ++i)
        counted.addMessage("IPM.Note").set(pf::text(0x0037, "M" + std::to_string(i)));
    pf::Folder &empty = store.addFolder(store.ipmSubtree(), "Empty");
    pf::Folder &uncounted = store.addFolder(store.ipmSubtree(), "Uncounted");
    // No count is written for this folder although it holds a message. Without a count there is no
    // sign that anything was lost, so it reads as empty.
    uncounted.derivedProps = false;
    uncounted.addMessage("IPM.Note").set(pf::text(0x0037, "U"));
    pf::Folder &search = store.addFolder(store.ipmSubtree(), "Search");
    // Changed before the table NIDs are worked out below, as these follow from the folder's NID.
    search.nid = pf::makeNid(pf::nidtype::SearchFolder, 0x600);
    search.addMessage("IPM.Note").set(pf::text(0x0037, "S"));
    pf::Knobs knobs;
    knobs.layout = GetParam();
    for (const pf::Folder *f : {&counted, &empty, &uncounted, &search})
        knobs.omitNodes.push_back(pf::tableNid(f->nid, pf::nidtype::ContentsTable));
    const std::string path = testing::TempDir() + "contents-missing-" + layoutName(GetParam()) + ".pst";
    ASSERT_TRUE(store.writeFile(path, knobs));
    Pst pst(pst_open(path.c_str()));
    ASSERT_TRUE(pst);

    // The three messages counted cannot be listed, so the open fails, with or without rows,
    // instead of showing an empty folder.
    EXPECT_FALSE(open(pst.get(), counted.nid));
    EXPECT_FALSE(open(pst.get(), counted.nid, PST_FOLDER_ITEM_ROWS));
    Folder quick = open(pst.get(), counted.nid, PST_FOLDER_QUICK);
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->message_count, 3u);
    // The associated contents table is a different node and was not left out, so this open is not
    // affected.
    EXPECT_TRUE(Folder(pst_folder_open(pst.get(), counted.nid, 0, PST_TABLE_ASSOC_CONTENTS)));
    for (const pf::Folder *f : {&empty, &uncounted, &search}) {
        Folder read = open(pst.get(), f->nid, PST_FOLDER_ITEM_ROWS);
        ASSERT_TRUE(read) << f->nid;
        EXPECT_EQ(read->message_count, 0u);
    }
}

// Paths start at the IPM subtree, which is what "/" itself gives. They need the leading slash, may
// end in one, and match whole names: "/Inbox/Work" does not find "Work Items".
TEST_P(FolderLayouts, PathLookupIgnoresAsciiCase)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Folder &work = store.addFolder(inbox, "Work Items");
    store.addFolder(store.ipmSubtree(), "inbox"); // a later folder of the same name loses

    Pst pst = writeAndOpen(store, GetParam(), "path");
    ASSERT_TRUE(pst);
    struct Case {
        const char *path;
        uint32_t nid; // 0: not found
    } cases[] = {
        {"/", store.ipmSubtree().nid},
        {"/inbox", inbox.nid},
        {"/INBOX", inbox.nid},
        {"/Inbox/", inbox.nid},
        {"/inbox/work items", work.nid},
        {"/Inbox/Work Items/", work.nid},
        {"inbox", 0},
        {"", 0},
        {"/Outbox", 0},
        {"/Inbox/Work", 0},
        {"/Inbox/Work Items/More", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Folder f(pst_folder_open_path(pst.get(), c.path));
        if (c.nid == 0) {
            EXPECT_FALSE(f);
        } else {
            ASSERT_TRUE(f);
            EXPECT_EQ(f->nid, c.nid);
        }
    }
    EXPECT_EQ(pst_folder_open_path(pst.get(), nullptr), nullptr);
}

// A contents table kept open gives the row of a message, read alone, as the full read gives it:
// whatever the order of the row matrix, its placement or the heap's blocks. A NID without a row
// reads nothing; a table that cannot be read does not open.
TEST_P(FolderLayouts, RowsReadOneByOneAsTheFullRead)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Folder &empty = store.addFolder(store.ipmSubtree(), "Empty");
    // The divisors differ so that rows combine present and absent columns in many ways. The dates
    // stay valid throughout: for i = 36 the month is 1, the day 9 and the minute 36.
    for (int i = 0; i < 40; ++i) {
        pf::Message &m = inbox.addMessage(i % 7 == 3 ? "IPM.Contact" : "IPM.Note");
        m.set(pf::text(0x0037, (i % 2 ? "RE: Subject " : "Subject ") + std::to_string(i)));
        m.set(pf::text(0x0042, "Sender Caf\xC3\xA9 " + std::to_string(i % 5)));
        if (i % 3 == 0)
            m.set(pf::text(0x0E04, "To " + std::to_string(i)));
        if (i % 4 == 0)
            m.set(pf::systime(0x0039, pf::filetime(2024, 1 + i % 12, 1 + i % 28, 9, i, 0)));
        m.set(pf::i32(0x0017, uint32_t(i % 3)));
        m.set(pf::i32(0x0E07, i % 2 ? 0x11u : 0x01u));
    }
    // Compares the fields of two rows without stopping at the first difference, so one run shows
    // everything that differs.
    const auto same = [](const pst_folder_item &a, const pst_folder_item &b) {
        EXPECT_EQ(a.nid, b.nid);
        EXPECT_STREQ(a.subject, b.subject);
        EXPECT_STREQ(a.sender, b.sender);
        EXPECT_STREQ(a.to, b.to);
        EXPECT_STREQ(a.cc, b.cc);
        EXPECT_STREQ(a.bcc, b.bcc);
        EXPECT_EQ(dateText(a.date), dateText(b.date));
        EXPECT_EQ(dateText(a.last_modified), dateText(b.last_modified));
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_STREQ(a.message_class, b.message_class);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.importance, b.importance);
    };

    // Moves the stored rows about: reversed order, the row matrix in a subnode, small heap pages
    // and a narrow index. The content is unchanged, and so must be the rows read.
    pf::Knobs scattered;
    scattered.rowOrder = pf::RowOrder::Reverse;
    scattered.rowMatrix = pf::MatrixPlacement::Subnode;
    scattered.heapPageSize = 512;
    scattered.bthFanout = 4;
    // A non-zero heap page size also serves as the mark of the scattered variant, in the trace and
    // in the file name.
    for (pf::Knobs knobs : {pf::Knobs(), scattered}) {
        knobs.layout = GetParam();
        SCOPED_TRACE(knobs.heapPageSize ? "scattered" : "plain");
        const std::string path = testing::TempDir() + "folder-rows-" + layoutName(GetParam()) +
                                 (knobs.heapPageSize ? "-scattered" : "") + ".pst";
        ASSERT_TRUE(store.writeFile(path, knobs));
        Pst pst(pst_open(path.c_str()));
        ASSERT_TRUE(pst);
        Folder full = open(pst.get(), inbox.nid, PST_FOLDER_ITEM_ROWS);
        ASSERT_TRUE(full);
        // The loop below steps down by two with an unsigned index and ends only when it hits 0
        // exactly, as it does from 40. An odd number of messages would wrap past zero.
        ASSERT_EQ(full->message_count, 40u);
        pst_folder_rows *rows = pst_folder_rows_open(pst.get(), inbox.nid);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(pst_folder_rows_count(rows), 40u);
        // Every other message, last first: reading a row does not depend on what was read before.
        for (uint32_t i = full->message_count; i > 0; i -= 2) {
            // Not initialized here: the read fills it in. Its strings belong to the caller and are
            // freed in each pass.
            pst_folder_item item;
            ASSERT_EQ(pst_folder_rows_read(rows, full->items[i - 1].nid, &item), 1);
            same(item, full->items[i - 1]);
            pst_folder_item_free_strings(&item);
        }
        pst_folder_item item;
        // The NID is that of a folder, so no row can have it. The read returns 0 and still clears
        // the item, which was declared without a value.
        EXPECT_EQ(pst_folder_rows_read(rows, empty.nid, &item), 0) << "a NID of no row";
        EXPECT_EQ(item.subject, nullptr);
        // Closing sets the caller's pointer to null, and closing that null pointer once more must
        // do no harm.
        pst_folder_rows_close(&rows);
        EXPECT_EQ(rows, nullptr);
        pst_folder_rows_close(&rows);

        // A folder without messages still has a table to open, with no rows in it; null is kept
        // for a table that cannot be opened.
        pst_folder_rows *none = pst_folder_rows_open(pst.get(), empty.nid);
        ASSERT_NE(none, nullptr) << "a folder without messages";
        EXPECT_EQ(pst_folder_rows_count(none), 0u);
        EXPECT_EQ(pst_folder_rows_read(none, full->items[0].nid, &item), 0);
        pst_folder_rows_close(&none);
        EXPECT_EQ(pst_folder_rows_open(pst.get(), 0x7FFFE2), nullptr) << "a folder that is not in the file";
        EXPECT_EQ(pst_folder_rows_read(nullptr, full->items[0].nid, &item), 0);
        EXPECT_EQ(pst_folder_rows_count(nullptr), 0u);
    }

    // A contents table whose row width is 0 cannot be read: the table does not open, as the
    // folder does not with its rows.
    const uint32_t contents = pst_contents_table_nid(inbox.nid);
    uint64_t info = 0;
    {
        // A sound file is opened first to learn where the table's description lies. The block
        // closes it again before the damaged file is made.
        Pst pst = writeAndOpen(store, GetParam(), "rows-probe");
        ASSERT_TRUE(pst);
        pst_tc *tc = pst_tc_open(pst.get(), contents);
        ASSERT_NE(tc, nullptr);
        // The distance from the start of the heap's data to its root is the offset to patch. It
        // holds for the second file because that is built from the same store with the same
        // settings.
        info = uint64_t(pst_heap_user_root(tc->heap).bytes - tc->heap->data.bytes);
        pst_tc_free(&tc);
    }
    pf::Knobs knobs;
    knobs.layout = GetParam();
    pf::Image bad = store.build(knobs);
    // At byte 8 of the table's description are the two bytes that give the end of the last column
    // group, which is the width of a row.
    bad.patchNode(contents, info + 8, {0, 0});
    const std::string path = testing::TempDir() + "folder-rows-bad-" + layoutName(GetParam()) + ".pst";
    ASSERT_TRUE(bad.writeFile(path));
    Pst pst(pst_open(path.c_str()));
    ASSERT_TRUE(pst);
    EXPECT_FALSE(open(pst.get(), inbox.nid, PST_FOLDER_ITEM_ROWS));
    EXPECT_EQ(pst_folder_rows_open(pst.get(), inbox.nid), nullptr);
}

// The code page a folder states, the file's layout and the list of known code pages together
// decide the charset its 8-bit text is read in.
TEST(FolderCodePage, AnsiUtf16CodePageReadsAs1252)
{
    pf::Store store;
    pf::Folder &f1200 = store.addFolder(store.ipmSubtree(), "Code Page 1200");
    f1200.set(pf::i32(0x3FFD, 1200));
    pf::Folder &f1251 = store.addFolder(store.ipmSubtree(), "Code Page 1251");
    f1251.set(pf::i32(0x3FFD, 1251));
    pf::Folder &plain = store.addFolder(store.ipmSubtree(), "Default");
    pf::Folder &unlisted = store.addFolder(store.ipmSubtree(), "Unlisted");
    // A code page that is not in the list is still reported as stored, 1234, but the charset falls
    // back to utf-8.
    unlisted.set(pf::i32(0x3FFD, 1234));

    struct Case {
        pf::Layout layout;
        uint32_t nid;
        uint32_t codepage;
        const char *charset;
    } cases[] = {
        {pf::Layout::Ansi, f1200.nid, 1252, "cp1252"},    {pf::Layout::Unicode, f1200.nid, 1200, "utf-16le"},
        {pf::Layout::Ansi, f1251.nid, 1251, "cp1251"},    {pf::Layout::Ansi, plain.nid, 28591, "iso-8859-1"},
        {pf::Layout::Unicode, plain.nid, 65001, "utf-8"}, {pf::Layout::Ansi, unlisted.nid, 1234, "utf-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(layoutName(c.layout)) + " " + c.charset);
        // Cases of one layout share a file name; the handler and the folder of the previous case
        // are gone by the end of its iteration.
        Pst pst = writeAndOpen(store, c.layout, "codepage");
        ASSERT_TRUE(pst);
        Folder f = open(pst.get(), c.nid);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->codepage, c.codepage);
        EXPECT_STREQ(f->charset, c.charset);
    }
}

// The 8-bit name of a subfolder's hierarchy row reads in the code page the row states, else in the
// one the subfolder's own properties state, else in its parent's: 1200 names no code page of 8-bit
// text in a Unicode file (the parent's serves), and reads as 1252 in an ANSI file.
TEST(FolderCodePage, SubfolderRowNamesReadInTheCodePageTheyState)
{
    // Each byte is one letter in its code page, and each letter takes two bytes in UTF-8, so the
    // six stored bytes become twelve.
    const std::string cyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2", greek = "\xC3\xE5\xE9\xE1";
    const struct {
        const char *name;
        pf::Layout layout;
        uint32_t codepage; // the subfolder's PidTagMessageCodepage, also in its row; 0: none
        std::string stored;
        const char *utf8;
    } cases[] = {
        {"1200, Unicode", pf::Layout::Unicode, 1200, cyrillic,
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"its own", pf::Layout::Unicode, 1253, greek, "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xB1"},
        {"none", pf::Layout::Unicode, 0, cyrillic, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"1200, ANSI", pf::Layout::Ansi, 1200, "Caf\xE9", "Caf\xC3\xA9"},
        {"its own, ANSI", pf::Layout::Ansi, 1253, greek, "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xB1"},
    };
    // Each file gets the subfolders of every case, also those meant for the other layout; only the
    // names of its own layout are compared.
    for (pf::Layout layout : {pf::Layout::Unicode, pf::Layout::Ansi}) {
        pf::Store store;
        pf::Folder &parent = store.addFolder(store.ipmSubtree(), "Parent");
        // The parent's code page is the last resort, and the cyrillic cases without a usable one
        // of their own depend on it.
        parent.set(pf::i32(0x3FFD, 1251));
        // Property 0x3FFD with type 0x0003, a 32-bit integer. The extra column puts the code page
        // into the rows, where it is looked for first.
        parent.extraHierarchyColumns.push_back(0x3FFD0003);
        std::vector<uint32_t> nids;
        for (const auto &c : cases) {
            pf::Folder &sub = store.addFolder(parent, "");
            // The name is set as 8-bit bytes, which replaces the empty one given above and makes
            // the result depend on the code page.
            sub.set(pf::string8(0x3001, c.stored));
            if (c.codepage)
                sub.set(pf::i32(0x3FFD, c.codepage));
            // Parallel to the cases: nids[i] is the subfolder of cases[i], for both layouts.
            nids.push_back(sub.nid);
        }
        Pst pst = writeAndOpen(store, layout, "row-names");
        ASSERT_TRUE(pst);
        Folder f = open(pst.get(), parent.nid, PST_FOLDER_QUICK | PST_FOLDER_SUBFOLDER_ROWS);
        ASSERT_TRUE(f);
        ASSERT_EQ(f->subfolder_count, std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            if (cases[i].layout != layout)
                continue;
            SCOPED_TRACE(cases[i].name);
            const pst_folder_handler *row = nullptr;
            for (uint32_t k = 0; k < f->subfolder_count; ++k)
                if (f->subfolders[k].nid == nids[i])
                    row = &f->subfolders[k];
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->name, cases[i].utf8);
        }
    }
}

// Runs the parameterized tests in both layouts and ends their names in "Unicode" or "ANSI", so a
// failure shows the layout.
INSTANTIATE_TEST_SUITE_P(Layouts, FolderLayouts, testing::Values(pf::Layout::Unicode, pf::Layout::Ansi),
                         [](const testing::TestParamInfo<pf::Layout> &i) { return layoutName(i.param); });
