// ContactExportTest.cpp: the contact export as a user meets it: vCards of writer contacts with
// hostile values and of every contact of a real file, read back by python3-vobject with the same
// fields and photo bytes; file names; birthdays in the display zone; a failed write; a second run
// beside the first.
#include "ContactExport.h"
#include "RealFixtures.h"

#include "ExportTestSupport.h"
#include "ItemKinds.h"
#include "PSTClass.h"
#include "PSTContact.h"
#include "PSTPreferencesController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

namespace pf = pstfixture;
using exporttest::freshDir;

namespace
{

// Runs the export in this process on one PST, under a control that is never told to stop. The
// check on the node is EXPECT because a fatal gtest ASSERT can't be used in a function that
// returns a value; if the PST doesn't open, the failure is recorded and the export still runs,
// with no PST in its options.
ExportSummary exportContacts(const QString &pst, const QString &destination)
{
    ContactExportOptions options;
    options.destination = destination;
    const TreeNode::Ptr node = exporttest::openNode(pst);
    EXPECT_TRUE(node) << pst.toStdString();
    if (node)
        options.psts = {PSTToExport::initWithNode(node)};
    ExportControl control;
    return ContactExport(options).run(control);
}

// Flattens a JSON array into strings. An inner array becomes one string joined with '|', so a
// phone with its types reads "+1 555 0100|voice|work". A value that is no array gives an empty
// list, and an element that is neither string nor array gives an empty string, so a missing key
// shows up as a mismatch, not a crash.
QStringList strings(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out.append(v.isArray() ? strings(v).join(u'|') : v.toString());
    return out;
}

// Puts the fixture's bytes in the form the report gives a photo in, so the two compare as text.
QString base64(const pf::Bytes &b)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size())).toBase64());
}

// A zone for the duration of a test.
struct DisplayZone {
    // The setting lives in the shared controller, so it holds for the whole process and not just
    // for the test that made this object.
    explicit DisplayZone(const QString &zone)
    {
        PSTPreferencesController::sharedController()->setTimezone_conversion(zone);
    }
    // Goes back to UTC, not to whatever zone was set before. As a destructor it also runs when an
    // ASSERT leaves the test early, so later tests don't inherit the zone.
    ~DisplayZone()
    {
        PSTPreferencesController::sharedController()->setTimezone_conversion(QStringLiteral("UTC"));
    }
};

} // namespace

TEST(ContactExport, HostileValuesComeBackAsWritten)
{
    // Must be a named object that lives past the export: a temporary would put UTC back at the end
    // of this statement.
    const DisplayZone zone(QStringLiteral("America/New_York"));
    pf::Bytes photo;
    // Stepping by 7 visits each of the 256 byte values before repeating, since 7 and 256 share no
    // factor. 3000 bytes make 4000 base64 characters, far more than one 75-octet line holds, so
    // the photo tests folding as well.
    for (int i = 0; i < 3000; ++i)
        photo.push_back(uint8_t(i * 7 + 1));
    photo[0] = 0xFF, photo[1] = 0xD8;

    pf::Store store;
    pf::Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::ContactSpec hostile;
    // The semicolon separates the parts of a vCard name, the comma separates values within a part
    // and the backslash escapes. The surname ends in a backslash, which if written bare would
    // escape the separator after it and run two parts together.
    hostile.givenName = "Jo;hn";
    hostile.surname = "Sm,ith\\";
    // Written raw, the line break would end the company and start a second title property.
    hostile.company = "ACME\r\nTITLE:hacked";
    hostile.jobTitle = std::string(100, 'T') + "\xC3\xA9\xC3\xA9\xC3\xA9"; // folded at 75 octets
    hostile.email1 = "jo@example.com";
    hostile.businessPhone = "+1 555 0100";
    hostile.mobilePhone = "+1 555 0199";
    hostile.workStreet = "Line 1\r\nLine 2";
    hostile.workCity = "Spring;field";
    // Stored as local midnight of 1980-02-29 in New York, in UTC.
    hostile.birthday = pf::filetime(1980, 2, 29, 5, 0, 0);
    pf::Message &h = pf::contact(contacts, hostile);
    // If these line breaks reached the file unescaped, the card would end in the middle of its
    // note and a second one would begin; the check for one card per file would then fail.
    h.set(pf::text(0x1000, "Likes {braces}\r\nEND:VCARD\r\nBEGIN:VCARD"));
    // The second keyword holds a semicolon and must come back as one category, not two.
    h.set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"),
                    pf::mvText(0, {"Work", "A;B"})));
    pf::setContactPhoto(h, photo);
    // Left at the spec's defaults, which give the name John Smith. Added twice to one folder, it
    // makes the export tell the files apart: "John Smith.vcf" and "John Smith-1.vcf".
    pf::ContactSpec twin; // the same names again
    pf::contact(contacts, twin);
    pf::contact(contacts, twin);
    pf::ContactSpec slash;
    slash.givenName = "a/b?";
    slash.surname = "";
    pf::contact(contacts, slash);
    for (int i = 0; i < 2; ++i) {
        pf::ContactSpec nameless;
        nameless.givenName = nameless.surname = "";
        nameless.displayName = "";
        pf::contact(contacts, nameless);
    }
    pf::ContactSpec displayOnly; // as some writers store a contact: a display name and no parts
    displayOnly.givenName = displayOnly.surname = "";
    // The slash must not act as a path separator in the file name, which becomes ".._Grace
    // Hopper.vcf" in the contact's own folder. The card itself keeps the name as stored.
    displayOnly.displayName = "../Grace Hopper";
    pf::contact(contacts, displayOnly);
    // Has the same default name as the twins but sits in a folder of its own, so its file needs no
    // suffix: names have to differ only within a folder.
    pf::ContactSpec other;
    pf::contact(store.addFolder(contacts, "Family", "IPF.Contact"), other); // nested folder
    pf::mail::plain(contacts, "A mail", "not a contact\r\n");

    const QString dir = freshDir(QStringLiteral("hostile"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/people.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const ExportSummary s = exportContacts(pst, dir);
    EXPECT_EQ(s.result, ExportSummary::Success);
    // One hostile contact, two twins, one with a slash, two nameless, one with just a display name
    // and one in the nested folder make 8. The mail in the contact folder is counted neither here
    // nor as skipped.
    EXPECT_EQ(s.items, 8);
    EXPECT_EQ(s.itemsSkipped, 0);

    const QJsonObject report = exporttest::checkVCards(dir + QStringLiteral("/Exported Contacts"));
    // Report keys are paths below "Exported Contacts": the PST's file name without its extension,
    // then the folders from the store's top folder down.
    const QString base = QStringLiteral("people/Personal Folders/Contacts/");
    QStringList names = report.keys();
    // The expected list is written in this sort's order, by character code: '-' comes before '.',
    // so "John Smith-1.vcf" precedes "John Smith.vcf", and capitals come before "a_b_.vcf". A new
    // name has to be put in its place by that order.
    names.sort();
    EXPECT_EQ(
        names,
        QStringList({base + QStringLiteral(".._Grace Hopper.vcf"),
                     base + QStringLiteral("Family/John Smith.vcf"),
                     base + QStringLiteral("Jo;hn Sm,ith\\.vcf"), base + QStringLiteral("John Smith-1.vcf"),
                     base + QStringLiteral("John Smith.vcf"), base + QStringLiteral("Unknown Name 001.vcf"),
                     base + QStringLiteral("Unknown Name 002.vcf"), base + QStringLiteral("a_b_.vcf")}));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject file = report.value(name).toObject();
        EXPECT_EQ(file.value(QStringLiteral("cards")).toArray().size(), 1);
        // The default of -1 makes a key missing from the report fail the check instead of passing
        // as zero.
        EXPECT_EQ(file.value(QStringLiteral("long_lines")).toInt(-1), 0);
        EXPECT_EQ(file.value(QStringLiteral("bare_lf")).toInt(-1), 0);
    }

    const QJsonArray graceCards = report.value(base + QStringLiteral(".._Grace Hopper.vcf"))
                                      .toObject()
                                      .value(QStringLiteral("cards"))
                                      .toArray();
    ASSERT_EQ(graceCards.size(), 1);
    EXPECT_EQ(graceCards[0].toObject().value(QStringLiteral("fn")).toString(),
              QStringLiteral("../Grace Hopper"));

    const QJsonArray cards = report.value(base + QStringLiteral("Jo;hn Sm,ith\\.vcf"))
                                 .toObject()
                                 .value(QStringLiteral("cards"))
                                 .toArray();
    ASSERT_EQ(cards.size(), 1);
    const QJsonObject card = cards[0].toObject();
    // A vCard name has five parts with the surname first; the last three are empty here but still
    // present.
    EXPECT_EQ(
        strings(card.value(QStringLiteral("n"))),
        QStringList({QStringLiteral("Sm,ith\\"), QStringLiteral("Jo;hn"), QString(), QString(), QString()}));
    EXPECT_EQ(card.value(QStringLiteral("fn")).toString(), QStringLiteral("Jo;hn Sm,ith\\"));
    // One element: the text after the line break stayed part of the company. The break was stored
    // as CR LF and is read back as a plain LF, as in the street and the note below.
    EXPECT_EQ(strings(card.value(QStringLiteral("org"))),
              QStringList({QStringLiteral("ACME\nTITLE:hacked")}));
    EXPECT_EQ(card.value(QStringLiteral("title")).toString(),
              QString(100, u'T') + QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9"));
    EXPECT_EQ(strings(card.value(QStringLiteral("emails"))), QStringList({QStringLiteral("jo@example.com")}));
    EXPECT_EQ(
        strings(card.value(QStringLiteral("tels"))),
        QStringList({QStringLiteral("+1 555 0100|voice|work"), QStringLiteral("+1 555 0199|cell|voice")}));
    const QJsonArray adrs = card.value(QStringLiteral("adrs")).toArray();
    ASSERT_EQ(adrs.size(), 1);
    EXPECT_EQ(adrs[0].toObject().value(QStringLiteral("street")).toString(),
              QStringLiteral("Line 1\nLine 2"));
    EXPECT_EQ(adrs[0].toObject().value(QStringLiteral("city")).toString(), QStringLiteral("Spring;field"));
    // New York is five hours behind UTC in February, so the stored 05:00 UTC is 00:00 on the 29th.
    // An offset even one hour further west would give the 28th.
    EXPECT_EQ(card.value(QStringLiteral("bday")).toString(), QStringLiteral("1980-02-29"));
    EXPECT_EQ(card.value(QStringLiteral("note")).toString(),
              QStringLiteral("Likes {braces}\nEND:VCARD\nBEGIN:VCARD"));
    EXPECT_EQ(strings(card.value(QStringLiteral("categories"))),
              QStringList({QStringLiteral("Work"), QStringLiteral("A;B")}));
    EXPECT_EQ(card.value(QStringLiteral("photo")).toString(), base64(photo));
    // No property beyond those written (the hostile values added none).
    EXPECT_EQ(strings(card.value(QStringLiteral("names"))),
              QStringList({QStringLiteral("adr"), QStringLiteral("bday"), QStringLiteral("categories"),
                           QStringLiteral("email"), QStringLiteral("fn"), QStringLiteral("n"),
                           QStringLiteral("note"), QStringLiteral("org"), QStringLiteral("photo"),
                           QStringLiteral("tel"), QStringLiteral("title"), QStringLiteral("version")}));
}

// Reads the same contacts by two routes, the item model and the exported files, turns each contact
// into one line of text and compares the sorted lines. A field added to one side must be added to
// the other at the same position.
TEST(ContactExport, EveryContactOfARealFile)
{
    REQUIRE_REAL_FIXTURES();
    const QString pst = modeltest::realFixture(QStringLiteral("contacts-72.pst"));
    const QString dir = freshDir(QStringLiteral("real"));
    const ExportSummary s = exportContacts(pst, dir);
    EXPECT_EQ(s.result, ExportSummary::Success);
    EXPECT_EQ(s.items, 72);

    // What the item model reads of each contact, against what vobject reads of the files.
    const TreeNode::Ptr node = exporttest::openNode(pst);
    ASSERT_TRUE(node);
    const PSTToExport entry = PSTToExport::initWithNode(node);
    const PSTFileHandle::Ptr handle = entry.fileHandler();
    QStringList fromModel;
    for (const FolderToExport &f : entry.contactFolders()) {
        const PstFolderPtr folder = PSTClass::openFolderFromPst(handle->pst(), f.nid);
        if (!folder || !folder->message_nids)
            continue; // (the file keeps its contacts in a mail folder)
        for (uint32_t i = 0; i < folder->message_count; ++i) {
            const PSTContact::Ptr c = PSTContact::initWithHandle(handle->pstRef(), folder->message_nids[i]);
            if (!c)
                continue;
            // Empty addresses are left out so the rest close up: a contact with just a first and a
            // third address gives two entries, as a card listing those two would.
            QStringList emails;
            for (const QString &e : {c->email1(), c->email2(), c->email3()})
                if (!e.isEmpty())
                    emails.append(e);
            // Seven fields joined with '#': surname, first name, company, addresses, business
            // phone, note, photo. The note is trimmed on both sides, so white space at its ends
            // doesn't count as a difference.
            fromModel.append(QStringList({c->lastName(), c->firstName(), c->company(), emails.join(u','),
                                          c->phone_business(), c->note().trimmed(),
                                          QString::fromLatin1(c->photoData().toBase64())})
                                 .join(u'#'));
        }
    }
    QStringList fromFiles;
    const QJsonObject report = exporttest::checkVCards(dir + QStringLiteral("/Exported Contacts"));
    for (const QJsonValue &file : report) {
        for (const QJsonValue &v : file.toObject().value(QStringLiteral("cards")).toArray()) {
            const QJsonObject card = v.toObject();
            const QStringList n = strings(card.value(QStringLiteral("n")));
            QString business;
            // Takes the first phone whose types are exactly voice and work, and cuts the types
            // off: "+1 555 0100|voice|work" gives "+1 555 0100". A mobile, ending in
            // "|cell|voice", is passed over.
            for (const QString &tel : strings(card.value(QStringLiteral("tels"))))
                if (business.isEmpty() && tel.endsWith(QStringLiteral("|voice|work")))
                    business = tel.section(u'|', 0, 0);
            // value() gives an empty string past the end of a list, so a card without a company
            // matches a contact whose company is empty.
            fromFiles.append(
                QStringList({n.value(0), n.value(1), strings(card.value(QStringLiteral("org"))).value(0),
                             strings(card.value(QStringLiteral("emails"))).join(u','), business,
                             card.value(QStringLiteral("note")).toString().trimmed(),
                             card.value(QStringLiteral("photo")).toString()})
                    .join(u'#'));
        }
    }
    // Folders and files are walked in different orders, so both lists are sorted before they are
    // compared.
    fromModel.sort();
    fromFiles.sort();
    // Folders and messages that couldn't be read were passed over silently above; this count shows
    // that no contact was lost that way and that the comparison isn't between two empty lists.
    EXPECT_EQ(fromModel.size(), 72);
    EXPECT_EQ(fromFiles, fromModel);
}

// Every real contact whose card has a name gets a file named after a person, never "Unknown
// Name": many of them hold only a display name.
TEST(ContactExport, RealContactsAreNamedAsTheirCards)
{
    REQUIRE_REAL_FIXTURES();
    for (const char *name : {"contacts-72.pst", "contacts-6.pst", "mixed-items.pst"}) {
        SCOPED_TRACE(name);
        const QString dir = freshDir(QStringLiteral("named"));
        const ExportSummary s = exportContacts(modeltest::realFixture(QString::fromLatin1(name)), dir);
        EXPECT_EQ(s.result, ExportSummary::Success);
        const QJsonObject report = exporttest::checkVCards(dir + QStringLiteral("/Exported Contacts"));
        // One file per exported item. This relies on the folder holding no cards from the previous
        // pass, which used the same name.
        EXPECT_EQ(report.size(), s.items);
        for (auto file = report.begin(); file != report.end(); ++file) {
            const QJsonArray cards = file.value().toObject().value(QStringLiteral("cards")).toArray();
            ASSERT_EQ(cards.size(), 1) << file.key().toStdString();
            const QString fn = cards[0].toObject().value(QStringLiteral("fn")).toString();
            // A card whose name is blank or just white space may have an "Unknown Name" file, so
            // it isn't checked.
            if (!fn.trimmed().isEmpty()) {
                EXPECT_FALSE(QFileInfo(file.key()).fileName().startsWith(QStringLiteral("Unknown Name")))
                    << file.key().toStdString() << " holds " << fn.toStdString();
            }
        }
    }
}

// Blocks the export with an ordinary file where it needs a folder. Unlike a folder without write
// permission, this also stops a run as root.
TEST(ContactExport, AFailedWriteIsNoSuccess)
{
    pf::Store store;
    pf::contact(store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact"), pf::ContactSpec{});
    const QString dir = freshDir(QStringLiteral("fail"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/one.pst"));
    ASSERT_FALSE(pst.isEmpty());
    // A file where the contact's folder goes.
    const QString blocked = dir + QStringLiteral("/Exported Contacts/one/Personal Folders");
    ASSERT_TRUE(QDir().mkpath(blocked));
    QFile f(blocked + QStringLiteral("/Contacts"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const ExportSummary s = exportContacts(pst, dir);
    // Nothing asked this run to stop; a run that couldn't write its contact reports the same
    // result as a cancelled one, and failed() is true for it.
    EXPECT_EQ(s.result, ExportSummary::Cancelled);
    EXPECT_EQ(s.items, 0);
    EXPECT_TRUE(s.failed());
}

// `pstexport vcard` run twice into one destination: the second run's cards lie beside the first
// run's, named "-2", "-3" ... where a name is taken, and the first run's files stay as written.
TEST(ContactExport, ASecondRunWritesBesideTheFirst)
{
    pf::Store store;
    pf::Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::ContactSpec john; // "John Smith"
    pf::contact(contacts, john);
    // With two of the same name, the first run takes both "John Smith" and "John Smith-1", so the
    // second has to go on at "-2" while Ann Lee starts at "-1".
    pf::contact(contacts, john);
    pf::ContactSpec ann;
    ann.givenName = "Ann";
    ann.surname = "Lee";
    pf::contact(contacts, ann);
    const QString dir = freshDir(QStringLiteral("again"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/people.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString out = dir + QStringLiteral("/out");
    QDir().mkpath(out);
    const QString base = QStringLiteral("people/Personal Folders/Contacts/");
    const QString root = out + QStringLiteral("/Exported Contacts");
    std::map<QString, QByteArray> first;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // Each pass is a process of its own and remembers no names from the one before, so the
        // second can learn which are taken only from what is on disk.
        const exporttest::ProcessResult r = exporttest::run(exporttest::tool(QStringLiteral("pstexport")),
                                                            {QStringLiteral("vcard"), pst, out});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        // Stays 3 in the second pass too: the summary counts what this run wrote, not the six
        // files then in the folder.
        EXPECT_EQ(exporttest::summaryOf(r.out)[QStringLiteral("Contacts")], QStringLiteral("3"));
        const QJsonObject report = exporttest::checkVCards(root);
        QStringList names = report.keys();
        names.sort();
        QStringList expected = {base + QStringLiteral("Ann Lee.vcf"),
                                base + QStringLiteral("John Smith-1.vcf"),
                                base + QStringLiteral("John Smith.vcf")};
        if (pass == 1)
            expected += {base + QStringLiteral("Ann Lee-1.vcf"), base + QStringLiteral("John Smith-2.vcf"),
                         base + QStringLiteral("John Smith-3.vcf")};
        expected.sort();
        EXPECT_EQ(names, expected);
        for (const QString &name : names) {
            SCOPED_TRACE(name.toStdString());
            const QJsonArray cards = report.value(name).toObject().value(QStringLiteral("cards")).toArray();
            ASSERT_EQ(cards.size(), 1);
            const QString fn = cards[0].toObject().value(QStringLiteral("fn")).toString();
            // The suffix belongs to the file name alone: "John Smith-3.vcf" still holds a card for
            // John Smith.
            EXPECT_EQ(fn, name.contains(QStringLiteral("Ann")) ? QStringLiteral("Ann Lee")
                                                               : QStringLiteral("John Smith"));
            QFile f(root + u'/' + name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The first pass stores each file's bytes and the second compares them. The second
            // run's own three files have no entry in the map and are passed over; count() is used
            // because first[name] would add an empty one.
            if (pass == 0) {
                first[name] = f.readAll();
            } else if (first.count(name)) {
                EXPECT_EQ(f.readAll(), first[name]); // the first run's file, untouched
            }
        }
    }
}
