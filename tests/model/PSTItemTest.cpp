// PSTItemTest.cpp: list items: the two factories over a folder holding every item kind, the mail
// item made from a row, from a summary and from a NID, equality and hashing, the lazily read
// categories from several threads, the address renderings over a table of cases (hostile texts
// included), and the active item kind for the main window and the item windows.
#include "PSTItem.h"

#include "AddressBookPerson.h"
#include "FakeMainContent.h"
#include "HelperClass.h"
#include "ItemKinds.h"
#include "ModelTestSupport.h"
#include "PSTAddress.h"
#include "PSTClass.h"
#include "PSTMessage.h"
#include "PSTMessageFolder.h"
#include "PSTPreferencesController.h"
#include "UsEnglishDefaults.h"

#include "pst_message.h"
#include "pst_message_short.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <typeinfo>
#include <unordered_set>

namespace pf = pstfixture;
using modeltest::openFile;
using modeltest::writeStore;

namespace
{

// A folder with a mail of every feature and one item of each other kind.
struct ItemStore {
    pf::Store store;
    pf::Folder *inbox = nullptr;
    // The constructor fills these with the NIDs of the items it adds. The tests use them to find
    // the items' rows again and to open the items by NID.
    uint32_t mail = 0, bare = 0, contact = 0, list = 0, appointment = 0, task = 0, note = 0, journal = 0;
    QString path;

    // The items are added first and the file is written last, so that the file holds them all. An
    // item added to the store after this constructor has run is not in the file at `path`.
    ItemStore()
    {
        inbox = &store.addFolder(store.ipmSubtree(), "Inbox");
        pf::Message &m =
            pf::mail::plain(*inbox, "Quarterly <report>", "Body", "Ann Sender", "ann@example.com");
        // The four recipients differ on purpose: a plain SMTP one, an Exchange one whose address
        // must stay as stored, one in the Cc field, and a Bcc one with an empty name, for which
        // the address has to stand in.
        m.addRecipient(PST_RECIPIENT_TO, "Bob", "bob@example.com");
        m.addRecipient(PST_RECIPIENT_TO, "Exchange User", "/o=Org/ou=Site/cn=Recipients/cn=ex", "EX");
        m.addRecipient(PST_RECIPIENT_CC, "Carl", "carl@example.com");
        m.addRecipient(PST_RECIPIENT_BCC, "", "dan@example.com");
        m.set(pf::text(0x0E04, "Bob; Exchange User")); // the display texts of the list row
        m.set(pf::text(0x0E03, "Carl"));
        // The mail tests read this back as importance 2, which is grouped as "High".
        m.set(pf::i32(0x0017, 2));
        // These two keywords are the categories that CategoriesReadOnceFromManyThreads expects, in
        // this order.
        m.set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"),
                        pf::mvText(0, {"Red", "Blue"})));
        m.addAttachment("a.txt", pf::Bytes{'x'});
        mail = m.nid;
        // No sender, no subject, no date.
        bare = inbox->addMessage("IPM.Note").nid;
        contact = pf::contact(*inbox, pf::ContactSpec{}).nid;
        list = pf::distList(*inbox, "Team", {}, {pf::oneOffEntryId("Eve", "SMTP", "eve@example.com")}).nid;
        appointment = pf::appointment(*inbox, pf::AppointmentSpec{}).nid;
        task = pf::task(*inbox, pf::TaskSpec{}).nid;
        note = pf::note(*inbox, "A note").nid;
        journal = pf::journal(*inbox, pf::JournalSpec{}).nid;
        path = writeStore(store, QStringLiteral("items"));
    }
};

// An open file with its Inbox's folder object and record (with item rows).
struct OpenInbox {
    // Members are destroyed in reverse order: the record goes first, then the folder object, then
    // the file both were made from. Keep this order when adding members.
    PSTFile::Ptr file;
    PSTMessageFolder::Ptr folder;
    PstFolderPtr record;

    // If the file does not open, the constructor returns early and leaves `folder` and `record`
    // null. A constructor cannot use the ASSERT macros, so the tests check these members
    // themselves before they go on.
    OpenInbox(const QString &path, uint32_t nid)
    {
        file = openFile(path);
        if (!file)
            return;
        // The third argument asks for the item rows. Without it the row factories have nothing to
        // work on, as the `noRows` case in the first test shows.
        record = PSTClass::openFolderFromPst(file->_file()->pst(), nid, true, false);
        folder = PSTMessageFolder::initWithFolderHandle(record.get(), nullptr, nid, file);
    }
    // The row index of `nid`, or -1.
    int row(uint32_t nid) const
    {
        // The null check on `record` sits in the loop condition, so a folder that was not opened
        // gives -1 like an unknown NID. Callers that cast the result to uint32_t turn -1 into
        // 4294967295, which is no row of these small folders.
        for (uint32_t i = 0; record && i < record->message_count; ++i) {
            if (record->items[i].nid == nid)
                return int(i);
        }
        return -1;
    }
};

// Each item is made twice, once from its folder row and once by its NID, and both must agree on
// NID, parent NID, file and class. The second half feeds the factories input that must give null.
TEST(PSTItem, FactoriesMakeEveryKindFromRowsAndNids)
{
    ItemStore s;
    ASSERT_FALSE(s.path.isEmpty());
    OpenInbox in(s.path, s.inbox->nid);
    ASSERT_TRUE(in.folder && in.record);

    // The expected kind numbers: 1 contact, 2 distribution list, 3 mail, 4 appointment, 5 task, 6
    // note, 7 journal. The bare mail is listed as well, so that missing texts do not change the
    // kind.
    const struct Case {
        uint32_t nid;
        uint32_t kind;
    } cases[] = {{s.mail, 3},        {s.bare, 3}, {s.contact, 1}, {s.list, 2},
                 {s.appointment, 4}, {s.task, 5}, {s.note, 6},    {s.journal, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const int row = in.row(c.nid);
        // A row of -1 must stop the test here, before the cast below makes a huge index of it.
        ASSERT_GE(row, 0);
        const PSTItem::Ptr fromRow = PSTItem::itemWithPSTFolder(in.folder, in.record.get(), uint32_t(row));
        // The NID alone does not tell the factory the folder. The parent NID is handed in and must
        // come back from itemPnid(); the search hit test passes 0 and gets 0.
        const PSTItem::Ptr fromNid = PSTItem::itemWithPSTFile(in.file, c.nid, s.inbox->nid);
        ASSERT_TRUE(fromRow && fromNid);
        for (const PSTItem::Ptr &item : {fromRow, fromNid}) {
            EXPECT_EQ(item->itemNid(), c.nid);
            EXPECT_EQ(item->itemPnid(), s.inbox->nid);
            EXPECT_EQ(item->itemPstFile(), in.file);
            // Each item is of its kind's class, and of no other.
            EXPECT_EQ(item->messageItem() != nullptr, c.kind == 3);
            EXPECT_EQ(item->contactItem() != nullptr, c.kind == 1);
            EXPECT_EQ(item->distlistItem() != nullptr, c.kind == 2);
            EXPECT_EQ(item->taskItem() != nullptr, c.kind == 5);
            EXPECT_EQ(item->noteItem() != nullptr, c.kind == 6);
            EXPECT_EQ(item->journalItem() != nullptr, c.kind == 7);
        }
        EXPECT_EQ(fromRow->itemClass(), c.kind);
        // Only the row factory records the kind, except for appointments, which record theirs
        // when made from a NID too.
        EXPECT_EQ(fromNid->itemClass(), c.kind == 4 ? c.kind : 0u);
        if (c.kind == 3) {
            EXPECT_EQ(fromRow->messageItem()->parentFolder(), in.folder);
            EXPECT_EQ(fromNid->messageItem()->parentFolder(), nullptr) << "a search hit has no folder";
        }
    }

    // What gives no item: a row past the end, rows not loaded, no folder, a NID of no message, a
    // closed file, and row kinds outside 1 to 7.
    EXPECT_EQ(PSTItem::itemWithPSTFolder(in.folder, in.record.get(), in.record->message_count), nullptr);
    // The record and the row are valid here, so the null folder alone must be what makes the
    // factory refuse.
    EXPECT_EQ(PSTItem::itemWithPSTFolder(nullptr, in.record.get(), 0), nullptr);
    // The same folder opened with the default arguments, which do not load the rows. Row 0 exists
    // in the folder but not in this record.
    const PstFolderPtr noRows = PSTClass::openFolderFromPst(in.file->_file()->pst(), s.inbox->nid);
    EXPECT_EQ(PSTItem::itemWithPSTFolder(in.folder, noRows.get(), 0), nullptr);
    EXPECT_EQ(PSTItem::itemWithPSTFile(in.file, 0x7FFFFFE4, 0), nullptr);
    EXPECT_EQ(PSTItem::itemWithPSTFile(nullptr, s.mail, 0), nullptr);
    // 0 and 8 are the values just outside the valid range 1 to 7, and 0xFFFF is the largest a
    // uint16_t holds.
    for (uint16_t kind : {uint16_t(0), uint16_t(8), uint16_t(0xFFFF)}) {
        // This is a reference into the loaded record, so the row is changed in memory and the file
        // stays as it is. The index needs no check here, because the loop above has already
        // asserted that the mail has a row.
        pst_folder_item &item = in.record->items[in.row(s.mail)];
        const uint16_t stored = item.kind;
        item.kind = kind;
        EXPECT_EQ(PSTItem::itemWithPSTFolder(in.folder, in.record.get(), uint32_t(in.row(s.mail))), nullptr)
            << kind;
        // The row is put back before the next pass. Otherwise that pass would save the bad kind as
        // the stored one.
        item.kind = stored;
    }
    // This differs from the null file above: the PSTFile object is still there, but it has lost
    // its handle. It is opened separately so that `in.file` stays usable.
    const PSTFile::Ptr closed = openFile(s.path);
    closed->set_file(nullptr);
    EXPECT_EQ(PSTItem::itemWithPSTFile(closed, s.mail, 0), nullptr);
    EXPECT_EQ(PSTMessage::initWithPSTFile(closed, s.mail, 0), nullptr);
}

// A search hit made from its folder's row is the item the hit read alone gives: no folder, parent
// NID 0, the kind's class; a mail takes the row's texts without reading the message.
TEST(PSTItem, SearchHitFromItsFolderRow)
{
    ItemStore s;
    OpenInbox in(s.path, s.inbox->nid);
    ASSERT_TRUE(in.folder && in.record);
    for (const uint32_t nid : {s.mail, s.bare, s.contact, s.list, s.appointment, s.task, s.note, s.journal}) {
        SCOPED_TRACE(nid);
        const uint32_t row = uint32_t(in.row(nid));
        // The same message made three ways: `hit` from the row but without a folder, `alone` by
        // NID, and `listed` as the folder list makes it. The hit must match `alone` in identity
        // and class and `listed` in its texts.
        const PSTItem::Ptr hit = PSTItem::itemWithPSTFileRow(in.file, in.record.get(), row);
        const PSTItem::Ptr alone = PSTItem::itemWithPSTFile(in.file, nid, 0);
        const PSTItem::Ptr listed = PSTItem::itemWithPSTFolder(in.folder, in.record.get(), row);
        ASSERT_TRUE(hit && alone && listed);
        EXPECT_EQ(hit->itemNid(), nid);
        // The row comes from the Inbox's record, yet the hit must not take over the Inbox as its
        // parent.
        EXPECT_EQ(hit->itemPnid(), 0u);
        EXPECT_EQ(hit->itemPstFile(), in.file);
        // By the rule of the first test this is 4 for the appointment and 0 for the other kinds,
        // even though the row used here knows the kind.
        EXPECT_EQ(hit->itemClass(), alone->itemClass());
        // typeid on the dereferenced items compares the classes they really have, which is
        // stricter than asking whether messageItem() and the like return something.
        EXPECT_EQ(typeid(*hit), typeid(*alone));
        // Entered for the two mails only; for the other kinds messageItem() is null.
        if (PSTMessage *m = hit->messageItem()) {
            const PSTMessage &l = *listed->messageItem();
            EXPECT_EQ(m->parentFolder(), nullptr);
            EXPECT_EQ(m->pnid(), 0u);
            EXPECT_EQ(m->pst(), in.file);
            EXPECT_EQ(m->nid(), nid);
            // The *_string() texts are compared with the row's item, while from() and subject()
            // below are compared with the item read by NID. The bare mail shows why: a listed row
            // gives an empty sender, the item read by NID gives "noname", and the hit has to
            // follow the latter.
            EXPECT_EQ(m->subject_string(), l.subject_string());
            EXPECT_EQ(m->from_string(), l.from_string());
            // A missing sender or subject reads as the hit read alone gives it.
            EXPECT_EQ(m->from(), alone->messageItem()->from());
            EXPECT_EQ(m->subject(), alone->messageItem()->subject());
            EXPECT_EQ(m->to_string(), l.to_string());
            EXPECT_EQ(m->cc_string(), l.cc_string());
            EXPECT_EQ(m->sent(), l.sent());
            EXPECT_EQ(m->importance(), l.importance());
            EXPECT_EQ(m->hasAttachments(), l.hasAttachments());
        }
    }
    EXPECT_EQ(PSTItem::itemWithPSTFileRow(in.file, in.record.get(), in.record->message_count), nullptr);
    EXPECT_EQ(PSTItem::itemWithPSTFileRow(nullptr, in.record.get(), 0), nullptr);
    EXPECT_EQ(PSTItem::itemWithPSTFileRow(in.file, nullptr, 0), nullptr);
}

// The three ways to make a mail item must give the same texts, date, importance and attachment
// flag. They differ in what a row cannot supply: the addresses, and the fallback texts for a
// missing sender or subject.
TEST(PSTItem, MailItemFromRowSummaryAndNid)
{
    ItemStore s;
    OpenInbox in(s.path, s.inbox->nid);
    ASSERT_TRUE(in.folder);
    const PSTMessage::Ptr row =
        PSTMessage::initWithPSTMessageFolder(in.folder, in.record.get(), uint32_t(in.row(s.mail)));
    const PstShortMsgPtr summary = PSTClass::openMessageShortFromPst(in.file->_file()->pst(), s.mail, 0);
    const PSTMessage::Ptr fromSummary = PSTMessage::initWithPSTMessageFolder(in.folder, summary.get());
    const PSTMessage::Ptr fromNid = PSTMessage::initWithPSTFile(in.file, s.mail, s.inbox->nid);
    ASSERT_TRUE(row && fromSummary && fromNid);

    for (const PSTMessage::Ptr &m : {row, fromSummary, fromNid}) {
        EXPECT_EQ(m->nid(), s.mail);
        // The angle brackets come back unchanged, because subject() returns plain text and does
        // not escape it for HTML.
        EXPECT_EQ(m->subject(), QStringLiteral("Quarterly <report>"));
        EXPECT_EQ(m->from(), QStringLiteral("Ann Sender"));
        EXPECT_EQ(m->to_string(), QStringLiteral("Bob; Exchange User"));
        EXPECT_EQ(m->cc_string(), QStringLiteral("Carl"));
        EXPECT_EQ(m->importance(), 2u);
        EXPECT_EQ(m->groupByImportanceDescription(), QStringLiteral("High"));
        EXPECT_TRUE(m->hasAttachments());
        EXPECT_FALSE(m->hadAttachmentIcon().isNull());
        // ItemStore sets no date itself, so this is the one pf::mail::plain gives its messages. It
        // is compared in UTC and does not depend on the machine's time zone.
        EXPECT_EQ(m->sent(), QDateTime(QDate(2024, 1, 15), QTime(10, 30), Qt::UTC));
        EXPECT_EQ(m->message_class(), 3u);
        // The two spaces at the end belong to the expected value, so trimming the filter string
        // would make this fail.
        EXPECT_EQ(m->filterString(),
                  QStringLiteral("Quarterly <report> Ann Sender Bob; Exchange User Carl  "));
        EXPECT_EQ(m->valueForKey(QStringLiteral("sortBySubjectString")).toString(), m->subject());
        EXPECT_EQ(m->valueForKey(QStringLiteral("groupByImportanceNumber")).toLongLong(), 2);
        // An unknown key gives an invalid QVariant, which a caller can tell apart from an empty
        // text.
        EXPECT_FALSE(m->valueForKey(QStringLiteral("noSuchKey")).isValid());
    }
    EXPECT_EQ(row->pnid(), s.inbox->nid);
    // The Inbox's NID was passed to initWithPSTFile above, but pnid() does not report it. This is
    // not the same as itemPnid(), which does return the NID handed to itemWithPSTFile.
    EXPECT_EQ(fromNid->pnid(), 0u);
    EXPECT_EQ(row->bcc_string(), QStringLiteral("")) << "the row's display text has no unnamed recipient";

    // A row has no addresses; a summary has them all, each kept as stored.
    EXPECT_TRUE(row->from_PSTAddresses().isEmpty() && row->to_PSTAddresses().isEmpty());
    for (const PSTMessage::Ptr &m : {fromSummary, fromNid}) {
        // The size is asserted and not just expected, because first() must not be called on an
        // empty list.
        ASSERT_EQ(m->from_PSTAddresses().size(), 1);
        EXPECT_EQ(m->from_PSTAddresses().first(),
                  PSTAddress(QStringLiteral("Ann Sender"), QStringLiteral("ann@example.com"), 1));
        ASSERT_EQ(m->to_PSTAddresses().size(), 2);
        // Entry 1 is "Exchange User", added second with the type "EX". Type 0 marks an address
        // that is not SMTP, type 1 an SMTP one.
        EXPECT_EQ(m->to_PSTAddresses().at(1).type(), 0)
            << "an Exchange address without a map stays as stored";
        EXPECT_EQ(m->cc_PSTAddresses().size(), 1);
        ASSERT_EQ(m->bcc_PSTAddresses().size(), 1);
        EXPECT_EQ(m->bcc_PSTAddresses().first().name(), QStringLiteral("dan@example.com"))
            << "the address stands in";
    }

    // A summary without texts: the fallbacks; a row without them: empty texts.
    const PSTMessage::Ptr bare = PSTMessage::initWithPSTFile(in.file, s.bare, 0);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->from(), QStringLiteral("noname"));
    EXPECT_EQ(bare->subject(), QStringLiteral("No subject"));
    EXPECT_EQ(bare->localizedSent(), QStringLiteral("")) << "no date";
    EXPECT_FALSE(bare->sortByDateDate().isValid()) << "no date, never 1970";
    EXPECT_EQ(bare->groupByImportanceDescription(), QStringLiteral("Normal"));
    // The same bare message through its row: here the missing texts stay empty and "noname" and
    // "No subject" do not appear.
    const PSTMessage::Ptr bareRow =
        PSTMessage::initWithPSTMessageFolder(in.folder, in.record.get(), uint32_t(in.row(s.bare)));
    EXPECT_EQ(bareRow->subject(), QStringLiteral(""));
    EXPECT_EQ(bareRow->from(), QStringLiteral(""));
    EXPECT_EQ(PSTMessage::initWithPSTMessageFolder(nullptr, summary.get()), nullptr);
    // The cast gives the null pointer the summary's type, so that the overload taking a summary is
    // the one tested and not the one taking a folder record.
    EXPECT_EQ(
        PSTMessage::initWithPSTMessageFolder(in.folder, static_cast<const pst_short_msg_handler *>(nullptr)),
        nullptr);

    // The quote lines name the first sender.
    const QString date = HelperClass::formatDate(row->sent(), HelperClass::DateStyle::Medium,
                                                 HelperClass::DateStyle::None, false);
    // Only the start and the end of the line are compared. The time of day between them is left
    // out, so the test need not know how it is formatted.
    EXPECT_TRUE(fromSummary->quoteTextAsAttachment().startsWith(QStringLiteral("\n\nOn %1, at ").arg(date)));
    EXPECT_TRUE(fromSummary->quoteTextAsAttachment().endsWith(
        QStringLiteral(", Ann Sender wrote the attached e-mail.\n\n")));
    // Two spaces stand before "wrote" because the sender's name between them is empty: the item
    // made from a row has no sender address to take it from.
    EXPECT_TRUE(row->quoteText().endsWith(QStringLiteral(",  wrote:\n\n"))) << "a row has no sender address";
}

// The date a message is listed under is the same in the folder list (its row), the search
// results (its summary, read by NID) and its header (the full message's mail date): the submit
// time, else the delivery time, else none.
TEST(PSTItem, ListsSearchResultsAndHeaderAgreeOnTheDate)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    // "Submitted" has both times, one hour apart, so taking the delivery time by mistake would
    // give 9:00 where 8:00 is expected. An empty optional means the property is not written at
    // all, which is not the same as a zero time.
    const struct {
        const char *subject;
        std::optional<uint64_t> submit, delivery;
        QDateTime expected;
    } cases[] = {
        {"Submitted", pf::filetime(2024, 5, 1, 8, 0, 0), pf::filetime(2024, 5, 1, 9, 0, 0),
         QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC)},
        {"Delivered", std::nullopt, pf::filetime(2024, 5, 2, 9, 0, 0),
         QDateTime(QDate(2024, 5, 2), QTime(9, 0), Qt::UTC)},
        {"Undated", std::nullopt, std::nullopt, QDateTime()},
    };
    std::vector<uint32_t> nids;
    for (const auto &c : cases) {
        pf::Message &m = inbox.addMessage("IPM.Note");
        m.set(pf::text(0x0037, c.subject));
        if (c.submit)
            m.set(pf::systime(0x0039, *c.submit));
        if (c.delivery)
            m.set(pf::systime(0x0E06, *c.delivery));
        // The NIDs are kept in the order of the cases, so nids[i] belongs to cases[i]. The row is
        // then looked up by NID, and the test does not rely on the order of the rows.
        nids.push_back(m.nid);
    }
    const QString path = writeStore(store, QStringLiteral("mail-dates"));
    OpenInbox in(path, inbox.nid);
    ASSERT_TRUE(in.folder);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].subject);
        const PSTMessage::Ptr row =
            PSTMessage::initWithPSTMessageFolder(in.folder, in.record.get(), uint32_t(in.row(nids[i])));
        const PSTMessage::Ptr hit = PSTMessage::initWithPSTFile(in.file, nids[i], 0);
        ASSERT_TRUE(row && hit);
        EXPECT_EQ(row->sent(), cases[i].expected);
        EXPECT_EQ(hit->sent(), cases[i].expected);
        // The envelope is enough for the date, so neither the body nor the attachments are asked
        // for.
        const PstMsgPtr full =
            PSTClass::openMessageFromPst(in.file->_file()->pst(), nids[i], 0, PST_LOAD_ENVELOPE);
        ASSERT_TRUE(full);
        // The value is converted only if pst_msg_mail_date reports that it found a date. For
        // "Undated" it must report none, which leaves the invalid QDateTime the case expects.
        pst_datetime header = pst_datetime_zero();
        const QDateTime headerDate = pst_msg_mail_date(full.get(), &header)
                                         ? HelperClass::dateFromOutlookDate(&header, true)
                                         : QDateTime();
        EXPECT_EQ(headerDate, cases[i].expected);
        // The displayed text must be empty exactly when there is no valid date, so an undated
        // message shows nothing in place of a made-up date.
        EXPECT_EQ(row->localizedSent().isEmpty(), !cases[i].expected.isValid());
    }
}

TEST(PSTItem, ImportanceGroups)
{
    // 0 Low, 2 High, 1 and every other value Normal.
    const std::pair<uint32_t, const char *> cases[] = {
        {0, "Low"}, {1, "Normal"}, {2, "High"}, {3, "Normal"}, {99, "Normal"}};
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    // One message per case, all with the same subject and body. The loop below uses the case index
    // as the row index, so this test relies on the rows coming in the order in which the messages
    // were added.
    for (const auto &[importance, name] : cases)
        pf::mail::plain(inbox, "s", "b").set(pf::i32(0x0017, importance));
    OpenInbox in(writeStore(store, QStringLiteral("importance")), inbox.nid);
    ASSERT_TRUE(in.folder);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        const PSTMessage::Ptr m = PSTMessage::initWithPSTMessageFolder(in.folder, in.record.get(), i);
        ASSERT_TRUE(m);
        // The number keeps the stored value even where the group name falls back: 99 stays 99
        // while its description is "Normal".
        EXPECT_EQ(uint32_t(m->groupByImportanceNumber()), cases[i].first);
        EXPECT_EQ(m->groupByImportanceDescription(), QString::fromUtf8(cases[i].second));
    }
}

TEST(PSTItem, EqualityAndHashAgree)
{
    ItemStore s;
    OpenInbox a(s.path, s.inbox->nid);
    OpenInbox b(s.path, s.inbox->nid); // the same file opened a second time: another file object
    ASSERT_TRUE(a.folder && b.folder);
    // These six items cover the pairs that matter: one message made two ways, the same message
    // from a second file object, another message of the same file, and one note made twice.
    const PSTItem::Ptr rowA = PSTItem::itemWithPSTFolder(a.folder, a.record.get(), uint32_t(a.row(s.mail)));
    const PSTItem::Ptr nidA = PSTItem::itemWithPSTFile(a.file, s.mail, 0);
    const PSTItem::Ptr rowB = PSTItem::itemWithPSTFolder(b.folder, b.record.get(), uint32_t(b.row(s.mail)));
    const PSTItem::Ptr otherA = PSTItem::itemWithPSTFile(a.file, s.bare, 0);
    const PSTItem::Ptr noteA = PSTItem::itemWithPSTFile(a.file, s.note, 0);
    const PSTItem::Ptr noteA2 = PSTItem::itemWithPSTFile(a.file, s.note, 0);
    ASSERT_TRUE(rowA && nidA && rowB && otherA && noteA && noteA2);

    const PSTItem::PtrEqual equal;
    const PSTItem::PtrHash hash;
    EXPECT_TRUE(equal(rowA, nidA)) << "same NID, same file object";
    EXPECT_TRUE(equal(nidA, rowA));
    // Equal items must have equal hashes, or an unordered_set would keep both. The two have
    // different parents, the Inbox's NID and 0, so neither the hash nor the comparison may depend
    // on the parent.
    EXPECT_EQ(hash(rowA), hash(nidA));
    EXPECT_FALSE(equal(rowA, rowB)) << "same NID in two open files";
    EXPECT_FALSE(equal(rowA, otherA));
    EXPECT_FALSE(equal(noteA, noteA2)) << "items without an identity of their own equal only themselves";
    EXPECT_TRUE(equal(noteA, noteA));
    EXPECT_FALSE(equal(rowA, noteA));

    // Six pointers go in and five stay: `nidA` equals `rowA` and is dropped, while the second
    // file's mail, the bare mail and both notes are kept.
    std::unordered_set<PSTItem::Ptr, PSTItem::PtrHash, PSTItem::PtrEqual> set{rowA,   nidA,  rowB,
                                                                              otherA, noteA, noteA2};
    EXPECT_EQ(set.size(), 5u);
}

TEST(PSTItem, CategoriesReadOnceFromManyThreads)
{
    ItemStore s;
    OpenInbox in(s.path, s.inbox->nid);
    const PSTMessage::Ptr m =
        PSTMessage::initWithPSTMessageFolder(in.folder, in.record.get(), uint32_t(in.row(s.mail)));
    ASSERT_TRUE(m);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start, and each thread writes its own
    // element, so the results need no lock. They are read only after every thread has been joined.
    std::vector<std::optional<QStringList>> got(8);
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = m->categories(); });
    for (std::thread &t : threads)
        t.join();
    // Comparing the optional with a list also checks that it holds a value, since an empty
    // optional equals no list.
    for (const std::optional<QStringList> &c : got)
        EXPECT_EQ(c, QStringList({QStringLiteral("Red"), QStringLiteral("Blue")}));
    EXPECT_EQ(m->groupByCategoriesArray(), QStringList({QStringLiteral("Red"), QStringLiteral("Blue")}));

    // A message that cannot be opened has none, and is asked again the next time.
    const PSTMessage::Ptr bare = PSTMessage::initWithPSTFile(in.file, s.bare, 0);
    // This message can be opened and simply has no keywords, so the optional holds an empty list.
    // That differs from the std::nullopt expected below, which means that the message could not be
    // read.
    EXPECT_EQ(bare->categories(), QStringList());
    const PSTFile::Ptr closed = openFile(s.path);
    // The item has to be made while the file is still open, because initWithPSTFile returns null
    // for a closed one. Closing the file afterwards leaves an item whose categories can no longer
    // be read.
    const PSTMessage::Ptr gone = PSTMessage::initWithPSTFile(closed, s.mail, 0);
    closed->set_file(nullptr);
    EXPECT_EQ(gone->categories(), std::nullopt);
    // The grouping list does not pass on the difference between "none" and "not readable": both
    // give an empty list.
    EXPECT_TRUE(gone->groupByCategoriesArray().isEmpty());
}

TEST(PSTAddress, RenderingsTable)
{
    using A = PSTAddress;
    // Each row gives one address and its expected renderings. Addresses of type 1 are shown, while
    // those of type 0 are left out everywhere: with a name only the name remains, and without one
    // the result is empty.
    const struct Case {
        A address;
        const char *header; // with showAddressOnHeader off
        const char *headerOn;
        const char *full;
        const char *print;
        const char *html;
    } cases[] = {
        {A(QStringLiteral("Ann"), QStringLiteral("ann@example.com"), 1), "Ann", "Ann <ann@example.com>",
         "Ann <ann@example.com>", "'Ann' <ann@example.com>; ",
         "Ann <span style=\"color: #666666;\">&lt;ann@example.com&gt;</span> "},
        {A(QStringLiteral("Ex"), QStringLiteral("/o=Org/cn=ex"), 0), "Ex", "Ex", "Ex", "'Ex'; ", "Ex"},
        {A(QStringLiteral("Only Name"), QString(), 1), "Only Name", "Only Name", "Only Name", "'Only Name'; ",
         "Only Name"},
        {A(QString(), QStringLiteral("bob@example.com"), 1), "bob@example.com", "bob@example.com",
         "bob@example.com", "bob@example.com; ", "<span style=\"color: #666666;\">bob@example.com</span> "},
        {A(QString(), QStringLiteral("/o=Org/cn=ex"), 0), "", "", "", "", ""},
        {A(), "", "", "", "", ""},
        // Hostile texts stay text in HTML.
        {A(QStringLiteral("<b>\"Eve\" & 'co'</b>"), QStringLiteral("e<v>e@example.com"), 1),
         "<b>\"Eve\" & 'co'</b>", "<b>\"Eve\" & 'co'</b> <e<v>e@example.com>",
         "<b>\"Eve\" & 'co'</b> <e<v>e@example.com>", "'<b>\"Eve\" & 'co'</b>' <e<v>e@example.com>; ",
         "&lt;b&gt;&quot;Eve&quot; &amp; &#39;co&#39;&lt;/b&gt; <span style=\"color: "
         "#666666;\">&lt;e&lt;v&gt;e@example.com&gt;</span> "},
    };
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.description().toStdString());
        // The header is the one rendering with two expected values, so it is checked with the
        // setting off and then on. The three others are compared while it is on.
        prefs->setShowAddressOnHeader(false);
        EXPECT_EQ(c.address.headerString(), QString::fromUtf8(c.header));
        prefs->setShowAddressOnHeader(true);
        EXPECT_EQ(c.address.headerString(), QString::fromUtf8(c.headerOn));
        EXPECT_EQ(c.address.fullString(), QString::fromUtf8(c.full));
        EXPECT_EQ(c.address.printName(), QString::fromUtf8(c.print));
        EXPECT_EQ(c.address.htmlPrintName(), QString::fromUtf8(c.html));
    }
    // The controller is shared by the whole program, so the setting is switched off again for the
    // tests that run after this one.
    prefs->setShowAddressOnHeader(false);

    const A smtp(QStringLiteral("Ann"), QStringLiteral("ann@example.com"), 1);
    const A exchange(QStringLiteral("Ex"), QStringLiteral("/o=Org/cn=ex"), 0);
    EXPECT_EQ(smtp.smtpAddress(), QStringLiteral("ann@example.com"));
    // isNull() is stricter than a comparison with "", because QString treats a null and an empty
    // string as equal.
    EXPECT_TRUE(exchange.smtpAddress().isNull());
    EXPECT_EQ(A(QString(), QStringLiteral("x@example.com"), 1).nameOnAddress(),
              QStringLiteral("x@example.com"));
    EXPECT_EQ(A(QString(), QStringLiteral("/o=x"), 0).nameOnAddress(), QStringLiteral(""));
    EXPECT_EQ(exchange.mailRecipient().address, QString()) << "never a made-up address";
    EXPECT_EQ(exchange.mailRecipient().name, QStringLiteral("Ex"));
    EXPECT_EQ(smtp.asDictionary(),
              (QVariantMap{{QStringLiteral("address"), QStringLiteral("ann@example.com")},
                           {QStringLiteral("name"), QStringLiteral("Ann")}}));
    // Keys without a value are left out, so an address without a name has no "name" entry instead
    // of an empty one.
    EXPECT_EQ(A(QString(), QStringLiteral("a@b"), 1).asDictionary().keys(),
              QStringList{QStringLiteral("address")});
    EXPECT_TRUE(A().asDictionary().isEmpty());
    // An empty address still takes a place in the array, as an empty dictionary, so the positions
    // match those of the input list.
    EXPECT_EQ(A::asArrayOfDictionary({smtp, A()}).size(), 2);
}

TEST(PSTAddress, FromRecipientsMapAndAddressBook)
{
    // These are writable arrays because string literals do not convert to the char pointers of
    // pst_recipient. The cases point into them, so they must live as long as the table.
    char name[] = "Ann", empty[] = "", addr[] = "ann@example.com";
    const struct Case {
        pst_recipient recipient;
        std::optional<PSTAddress> expected;
    } cases[] = {
        {{name, 1, addr}, PSTAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.com"), 1)},
        {{name, 0, empty}, PSTAddress(QStringLiteral("Ann"), QStringLiteral(""), 0)},
        {{name, 0, nullptr}, PSTAddress(QStringLiteral("Ann"), QStringLiteral(""), 0)},
        {{empty, 1, addr},
         PSTAddress(QStringLiteral("ann@example.com"), QStringLiteral("ann@example.com"), 1)},
        {{nullptr, 1, addr},
         PSTAddress(QStringLiteral("ann@example.com"), QStringLiteral("ann@example.com"), 1)},
        {{empty, 0, empty}, std::nullopt},
        {{nullptr, 0, nullptr}, std::nullopt},
    };
    // A null pointer and an empty string count as the same. A missing name is replaced by the
    // address, a missing address becomes an empty one, and if both are missing there is no address
    // at all.
    for (const Case &c : cases)
        EXPECT_EQ(PSTAddress::initWith_pst_recipient(c.recipient), c.expected);
    const std::optional<PSTAddress> nameOnly = PSTAddress::initWith_pst_recipient(cases[1].recipient);
    EXPECT_EQ(nameOnly->printName(), QStringLiteral("'Ann'; "));

    // A map turns only non-SMTP addresses it knows into SMTP ones.
    const PSTAddress::Lookup map = [](const QString &x) {
        // A null QString is how the map says that it does not know an address.
        return x == u"/o=Org/cn=ex" ? QStringLiteral("ex@example.com") : QString();
    };
    PSTAddress ex(QStringLiteral("Ex"), QStringLiteral("/o=Org/cn=ex"), 0);
    PSTAddress unknown(QStringLiteral("U"), QStringLiteral("/o=Org/cn=u"), 0);
    // Its address is the very one the map knows, but its type is 1. It must stay unchanged, which
    // shows that the type is looked at and not just the text.
    PSTAddress smtp(QStringLiteral("S"), QStringLiteral("/o=Org/cn=ex"), 1);
    // An empty lookup changes nothing, so `ex` can still be mapped by the next call.
    EXPECT_FALSE(ex.applyMap({}));
    EXPECT_TRUE(ex.applyMap(map));
    // A successful mapping replaces the address and sets the type to 1 together; the name is kept.
    EXPECT_EQ(ex, PSTAddress(QStringLiteral("Ex"), QStringLiteral("ex@example.com"), 1));
    EXPECT_FALSE(unknown.applyMap(map));
    EXPECT_EQ(unknown.type(), 0);
    EXPECT_FALSE(smtp.applyMap(map));
    EXPECT_EQ(smtp.addr(), QStringLiteral("/o=Org/cn=ex"));

    // The address book: the person with that e-mail address, case ignored.
    platform::ABPerson person;
    person.card.setFormattedName(QStringLiteral("Ann Example"));
    person.card.setEmails({{QStringLiteral("Ann@Example.com"), {QStringLiteral("work")}}});
    ASSERT_TRUE(helpers::addressBook()->save(person));
    const std::optional<platform::ABPerson> found =
        PSTAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.COM"), 1).person();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->card.formattedName(), QStringLiteral("Ann Example"));
    // The name matches the saved person's first name, but without an address there is no match, so
    // the name alone is not searched for.
    EXPECT_FALSE(PSTAddress(QStringLiteral("Ann"), QString(), 1).person());
    EXPECT_FALSE(PSTAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.com"), 1).person());
}

// An item window's controller reporting a chosen kind.
class ItemWindowController : public QObject, public FontChangeItemWindow
{
public:
    // The test sets this before each question. It is returned unchecked, so a kind outside the
    // known ones can be reported too.
    int kind = 0;
    int fontChangeItemKind() const override { return kind; }
};

TEST(PSTItem, ActiveItemType)
{
    qtsupport::FakeMainContent main;
    // The provider and the application delegate set below refer to locals of this test. Both are
    // reset at the end, because HelperClass would otherwise keep pointers to objects that are
    // gone.
    HelperClass::setMainContentControllerProvider([&] { return &main; });
    QWidget mainWindow;
    qtsupport::FakeApplicationShell shell;
    shell.window = &mainWindow;
    HelperClass::setAppDelegate(&shell);
    // The main window: the loaded item; the calendar tab (a day, week or month view) is 6.
    const struct {
        int kind, calendarView, expected;
    } mainCases[] = {{0, 4, 0}, {1, 4, 1}, {2, 4, 2}, {3, 4, 3}, {4, 4, 4}, {5, 4, 5},
                     {6, 0, 6}, {7, 1, 6}, {7, 2, 6}, {7, 3, 6}, {7, 4, 7}, {7, 0, 7}};
    // Kinds 0 to 6 come back as they are, whatever the calendar view. Kind 7 depends on the view:
    // 1, 2 and 3 give 6, while 0 and 4 give 7.
    for (const auto &c : mainCases) {
        main.kind = c.kind;
        main.calendarView = c.calendarView;
        EXPECT_EQ(PSTItem::activeItemTypeForWindow(&mainWindow), c.expected)
            << c.kind << " " << c.calendarView;
    }
    HelperClass::setMainContentControllerProvider(nullptr);
    // The fake would now answer 0, so the 7 expected below shows that it is not asked once the
    // provider is gone.
    main.kind = 0;
    EXPECT_EQ(PSTItem::activeItemTypeForWindow(&mainWindow), 7) << "no controller";

    // Item windows: the kind their controller (an ancestor of the window) reports.
    ItemWindowController controller;
    std::unique_ptr<QWidget> itemWindow(new QWidget());
    // The call names QObject because QWidget's own setParent hides it and takes only a widget, and
    // the controller is not one.
    itemWindow->QObject::setParent(&controller);
    for (int kind : {0, 1, 2, 3, 4, 5, 6}) {
        controller.kind = kind;
        EXPECT_EQ(PSTItem::activeItemTypeForWindow(itemWindow.get()), kind);
    }
    // A kind outside the known range is not passed on but becomes 7, the value for "nothing
    // special is active".
    controller.kind = 9;
    EXPECT_EQ(PSTItem::activeItemTypeForWindow(itemWindow.get()), 7);
    // A QObject parent deletes its children, so the window is detached and the unique_ptr is left
    // as its only owner.
    itemWindow->QObject::setParent(nullptr);

    // Another window (an About window) and no window at all.
    QWidget about;
    EXPECT_EQ(PSTItem::activeItemTypeForWindow(&about), 7);
    EXPECT_EQ(PSTItem::activeItemTypeForWindow(nullptr), 7);
    EXPECT_EQ(PSTItem::activeItemType(), 7) << "no window is active offscreen here";

    // The main window is the one the application delegate names: another delegate, another window.
    main.kind = 0;
    HelperClass::setMainContentControllerProvider([&] { return &main; });
    // Kind 0 is used because it differs from the fallback 7, so the result shows that the main
    // content was really asked.
    EXPECT_EQ(PSTItem::activeItemTypeForWindow(&mainWindow), 0);
    // activeItemType asks the key window of the provider the program installs (the active window).
    HelperClass::setKeyWindowProvider([&]() -> QObject * { return &mainWindow; });
    EXPECT_EQ(PSTItem::activeItemType(), 0);
    // Only the fake's kind changes, not the provider, so the next check shows that the type is
    // worked out anew on each call.
    main.kind = 3;
    EXPECT_EQ(PSTItem::activeItemType(), 3);
    HelperClass::setKeyWindowProvider([&]() -> QObject * { return &about; });
    EXPECT_EQ(PSTItem::activeItemType(), 7);
    HelperClass::setKeyWindowProvider(nullptr);
    EXPECT_EQ(PSTItem::activeItemType(), 7) << "no provider, no key window";
    main.kind = 0;
    // The delegate now names `about` as the main window. `mainWindow` itself is unchanged and the
    // fake would still answer 0, but it now counts as just another window.
    shell.window = &about;
    EXPECT_EQ(PSTItem::activeItemTypeForWindow(&mainWindow), 7);
    // `about` was the main window a moment ago, but without a delegate no window is, so it gives 7
    // even though the content provider is still installed.
    HelperClass::setAppDelegate(nullptr);
    EXPECT_EQ(PSTItem::activeItemTypeForWindow(&about), 7) << "no application delegate";
    HelperClass::setMainContentControllerProvider(nullptr);
}

} // namespace
