// ItemKindsTest.cpp: contacts, distribution lists, tasks, notes and journal entries read from
// the writer's files and from the real files: their fields, list keys (through the kinds' tables
// of getters), index letters, pages with hostile texts escaped, the contact photo, list members
// of every entry-ID kind with their fallbacks, and the task reminder as the VTODO an independent
// iCalendar reader sees.
#include "appointment_support.h"
#include "RealFixtures.h"

#include "CalendarStore.h"
#include "DefaultTimeZone.h"
#include "FolderTreeContent.h"
#include "LocalizedStrings.h"
#include "PSTContact.h"
#include "PSTDistList.h"
#include "PSTJournal.h"
#include "PSTNote.h"
#include "PSTTask.h"
#include "TreeNode.h"
#include "UsEnglishDefaults.h"
#include "WidgetTesting.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>

#include <gtest/gtest.h>

#include <unicode/timezone.h>

using appointment_test::DisplayZone;
namespace pf = pstfixture;

namespace
{

// Expected labels are looked up by key instead of being spelled out, so the comparisons hold for
// whatever text the localizer gives for that key. A mistyped key would show up as a mismatch
// against the model's text.
QString L(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// Holds the four characters that matter in HTML text and attributes: <, >, & and the double quote.
// The tests check that the raw form is missing from a page and, beside that, that the escaped form
// is there, because the first check alone would also pass if the value had been dropped.
const QString kHostile = QStringLiteral("<b>Tom & \"Jerry\"</b>");
const QString kHostileEscaped = QStringLiteral("&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;");

// Reads a value the way a list column does, by key path, which may start with "self.". The result
// stays a QVariant, so a caller converts it to the type it expects or asks isValid() to tell a
// missing date from a stored one.
QVariant valueOf(const PSTItem &item, const char *keyPath)
{
    return item.value(ItemKeyPath::named(QString::fromUtf8(keyPath)));
}

// A store with one folder of items; written and opened as the outline would.
struct Items {
    // Must stay declared before folder: members are initialised in order of declaration, and
    // folder is bound to what store.addFolder returns in the constructor. file stays null until
    // open() has succeeded.
    pf::Store store;
    pf::Folder &folder;
    PSTFile::Ptr file;

    explicit Items(const char *containerClass = "IPF.Note")
        : folder(store.addFolder(store.ipmSubtree(), "Items", containerClass))
    {
    }

    // Writes the store as it stands at this moment, so a property set afterwards needs another
    // open() under a new tag, which then replaces file. Message NIDs exist before this call, which
    // lets a test build entry IDs that point to other messages. False means the file could not be
    // written or opened.
    bool open(const QString &tag)
    {
        const QString path = modeltest::writeStore(store, tag);
        file = path.isEmpty() ? nullptr : modeltest::openFile(path);
        return file != nullptr;
    }
    // Dereferences file, so it may be called only once open() has returned true; the tests put
    // open() in an ASSERT_TRUE for that reason.
    std::shared_ptr<pst_handler> pst() const { return file->_file()->pstRef(); }
};

// The file shown in the outline for the life of the value, so that list members can be
// resolved in it.
struct InOutline {
    TreeNode::Ptr node;
    explicit InOutline(const PSTFile::Ptr &file) : node(TreeNode::initWithPSTFile(file))
    {
        // The outline is one object shared by the whole process. A node left in it would let a
        // later test resolve list members that it expects to find unresolved, so the destructor
        // takes the node out again.
        FolderTreeContent::shared().addNode(node);
    }
    ~InOutline() { FolderTreeContent::shared().removeNode(node); }
    // A copy would remove the same node a second time, and the first of the two to end would take
    // the file out of the outline while the other still relied on it.
    InOutline(const InOutline &) = delete;
    InOutline &operator=(const InOutline &) = delete;
};

// The default zone for the life of the value (UTC again after it).
struct Zone {
    // Being a member, display is set up before the constructor body runs and torn down after the
    // destructor body, so the default zone changes while the display zone is in force.
    DisplayZone display;
    explicit Zone(const char *id) : display(id)
    {
        DefaultTimeZone::set(DefaultTimeZone::named(QString::fromUtf8(id)));
    }
    // Goes back to UTC and not to the zone found on entry, so two of these must not be nested:
    // when the inner one ended, the outer one would be left with UTC as its default zone.
    ~Zone() { DefaultTimeZone::set(DefaultTimeZone::named(QStringLiteral("UTC"))); }
};

// What Python's icalendar reads in the first VTODO of each calendar text: property name to
// text, and "VALARM.ACTION" / "VALARM.TRIGGER" for its alarm. One run of the reader for all.
QList<QJsonObject> readTodos(const QList<QByteArray> &calendars)
{
    // Paths keep the order of the calendars and the script answers in the order of its arguments,
    // so result i belongs to calendar i. An empty list stands for failure, which is why a caller
    // has to compare the sizes before it indexes.
    QStringList paths;
    for (const QByteArray &ics : calendars) {
        paths.append(modeltest::freshPath(QStringLiteral("todo")) + QStringLiteral(".ics"));
        // The file object ends with each pass of the loop, and its destructor closes and so
        // flushes the file. Python therefore finds the complete text when it is started below.
        QFile f(paths.last());
        if (!f.open(QIODevice::WriteOnly) || f.write(ics) != ics.size())
            return {};
    }
    // A property goes into the result only when the VTODO has it, so contains() on the C++ side
    // tells a missing property from an empty one. A calendar without a VTODO makes next() raise,
    // which ends Python with a non-zero code and fails the test. Of several alarms the first is
    // reported.
    static const char *const kScript = R"(
import icalendar, json, sys
result = []
for path in sys.argv[1:]:
    cal = icalendar.Calendar.from_ical(open(path, 'rb').read())
    todo = next(c for c in cal.walk('VTODO'))
    out = {}
    for key in ('SUMMARY', 'STATUS', 'DESCRIPTION', 'DTSTART', 'DUE', 'COMPLETED', 'RRULE'):
        if key in todo:
            out[key] = todo[key].to_ical().decode()
    alarms = todo.walk('VALARM')
    if alarms:
        out['VALARM.ACTION'] = str(alarms[0]['ACTION'])
        out['VALARM.TRIGGER'] = alarms[0]['TRIGGER'].to_ical().decode()
    result.append(out)
print(json.dumps(result))
)";
    QProcess p;
    // With -c the script itself is no file argument, so the paths appended here arrive as
    // sys.argv[1:].
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"), QString::fromUtf8(kScript)} + paths);
    // Waits up to two minutes for the one run. The first condition also catches a Python that
    // could not be started, in which case the error text may be empty.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return {};
    }
    QList<QJsonObject> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        out.append(v.toObject());
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Contacts

TEST(PSTContact, FieldsKeysPhotoAndPage)
{
    Items items("IPF.Contact");
    pf::ContactSpec spec = pf::person("Ann", "Lee");
    spec.company = kHostile.toStdString();
    spec.jobTitle = "Engineer";
    spec.businessPhone = "+1 555 0100";
    spec.mobilePhone = "+1 555 0199";
    spec.workStreet = "1 Main St";
    spec.workCity = "Springfield";
    spec.workState = "IL";
    spec.workPostalCode = "62701";
    spec.workCountry = "USA";
    spec.birthday = pf::filetime(1980, 5, 17, 0, 0, 0); // midnight UTC: the 16th, 19:00 in New York
    pf::Message &ann = pf::contact(items.folder, spec);
    // The three e-mail slots differ on purpose: name and address, name without address, address
    // without name. email1() to email3() and the joined allEmails() below show which part is used
    // in each case.
    pf::setContactEmail(ann, 1, "Ann", "ann@example.com");
    pf::setContactEmail(ann, 2, "Ann at home", "");
    pf::setContactEmail(ann, 3, "", "ann3@example.com");
    ann.set(pf::text(0x1000, "Met at <script>alert(1)</script>"));
    const QSize photoSize(60, 60);
    // A plain red picture, so that the colour can be checked after decoding. JPEG loses detail,
    // hence the checks below use limits for red and green and not exact values.
    const QByteArray jpeg = qtsupport::encodedImage(photoSize, Qt::red, "JPEG", 95);
    ASSERT_FALSE(jpeg.isEmpty());
    pf::setContactPhoto(ann, pf::Bytes(jpeg.begin(), jpeg.end()));

    // A contact with only a display name sorts and indexes by it; one whose name starts with a
    // non-letter goes under "#"; a lower-case accented first letter is upper-cased.
    pf::ContactSpec onlyDisplay;
    // Given name and surname are cleared explicitly, which leaves the display name as the one
    // source for the sort key, the index letter and the name shown.
    onlyDisplay.displayName = "zeta corp";
    onlyDisplay.givenName = onlyDisplay.surname = "";
    pf::Message &zeta = pf::contact(items.folder, onlyDisplay);
    pf::ContactSpec digits;
    digits.givenName = "";
    digits.surname = "(555) Pizza";
    pf::Message &pizza = pf::contact(items.folder, digits);
    pf::ContactSpec accented;
    accented.givenName = "Émile";
    accented.surname = "élan";
    pf::Message &emile = pf::contact(items.folder, accented);
    // A nickname alone; a dash-led last name; a middle name only.
    pf::ContactSpec nick;
    nick.givenName = nick.surname = "";
    pf::Message &bo = pf::contact(items.folder, nick);
    bo.set(pf::text(0x3A4F, "Bo"));
    pf::ContactSpec dash;
    dash.givenName = "";
    dash.surname = "-dash";
    pf::Message &dashed = pf::contact(items.folder, dash);
    pf::ContactSpec middle;
    middle.givenName = middle.surname = "";
    pf::Message &mid = pf::contact(items.folder, middle);
    mid.set(pf::text(0x3A44, "Quincy"));
    // Still in time, as the store is written in the next statement. The nickname adds "(a.k.a.
    // Annie)" to the name for view but leaves the sort keys "LeeAnn" and "AnnLee" as they are.
    ann.set(pf::text(0x3A4F, "Annie"));
    ASSERT_TRUE(items.open(QStringLiteral("contacts")));

    const PSTContact::Ptr c = PSTContact::initWithHandle(items.pst(), ann.nid);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->firstName(), QStringLiteral("Ann"));
    EXPECT_EQ(c->lastName(), QStringLiteral("Lee"));
    // Qt compares a null QString equal to an empty one, so this accepts either; where the
    // difference matters, the tests ask isNull().
    EXPECT_EQ(c->middleName(), QString(""));
    EXPECT_EQ(c->email1(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(c->email2(), QStringLiteral("Ann at home")) << "no address: the display name";
    EXPECT_EQ(c->email3(), QStringLiteral("ann3@example.com"));
    EXPECT_EQ(c->allEmails(), QStringLiteral("ann@example.com; Ann at home; ann3@example.com"));
    EXPECT_EQ(c->company(), kHostile);
    EXPECT_EQ(c->title(), QStringLiteral("Engineer"));
    EXPECT_EQ(c->phone_business(), QStringLiteral("+1 555 0100"));
    EXPECT_EQ(c->phone_mobile(), QStringLiteral("+1 555 0199"));
    EXPECT_EQ(c->work_address_street(), QStringLiteral("1 Main St"));
    EXPECT_EQ(c->work_address_city(), QStringLiteral("Springfield"));
    EXPECT_EQ(c->work_address_state(), QStringLiteral("IL"));
    EXPECT_EQ(c->work_address_postal_code(), QStringLiteral("62701"));
    EXPECT_EQ(c->work_address_country(), QStringLiteral("USA"));
    EXPECT_EQ(c->home_address_city(), QString(""));
    EXPECT_EQ(c->birthday(), QDateTime(QDate(1980, 5, 17), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(c->note(), QStringLiteral("Met at <script>alert(1)</script>"));
    EXPECT_EQ(c->fullNameForView(), QStringLiteral("Ann Lee (a.k.a. Annie)"));
    EXPECT_EQ(c->nid(), ann.nid);
    EXPECT_EQ(c->contactItem(), c.get());

    // A birthday is a date: the 17th in every chosen zone.
    for (const char *zone : {"Asia/Tokyo", "America/Los_Angeles", "America/New_York", "UTC"}) {
        // Made anew in each pass and ended with it. The stored instant is 17 May 00:00 UTC, which
        // is 09:00 of the 17th in Tokyo but still the 16th in Los Angeles, so a string made by
        // converting to the chosen zone would be a day early there.
        const Zone z(zone);
        EXPECT_EQ(c->birthdayString(), QStringLiteral("May 17, 1980")) << zone;
    }

    // The photo stays an image of the model, its corners rounded.
    const QImage photo = c->contactPhoto();
    ASSERT_FALSE(photo.isNull());
    EXPECT_EQ(photo.size(), photoSize);
    EXPECT_EQ(qAlpha(photo.pixel(0, 0)), 0) << "rounded corner";
    // The centre lies away from the rounded corners, so its colour is that of the picture itself:
    // strongly red with little green.
    const QColor centre = photo.pixelColor(30, 30);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    const PSTContact::Ptr noPhoto = PSTContact::initWithHandle(items.pst(), pizza.nid);
    // A contact without a photo still gets a picture from contactPhoto(), the generic person.
    // contactPhotoScaled() below returns a null image for the same contact, so a caller can tell
    // that there is none.
    EXPECT_EQ(noPhoto->contactPhoto(), PSTContact::genericPersonImage());
    // The contact keeps no copy of the decoded photo: the image handed out is the only one.
    QImage handedOut = c->contactPhoto();
    // QImage shares its pixels between copies, and isDetached() is true when no other QImage
    // refers to them. If the contact had kept the decoded photo in a member, the two would share
    // and this would fail.
    EXPECT_TRUE(handedOut.isDetached());
    // Scaled for a row: decoded at the size asked for, rounded as the whole photo is, kept by no
    // one either; none for a contact without a photo of its own.
    QImage thumbnail = c->contactPhotoScaled(QSize(30, 30));
    EXPECT_EQ(thumbnail.size(), QSize(30, 30));
    EXPECT_EQ(thumbnail.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(thumbnail.pixel(0, 0)), 0) << "rounded corner";
    EXPECT_GT(thumbnail.pixelColor(15, 15).red(), 200);
    EXPECT_TRUE(thumbnail.isDetached());
    // A request for 200 by 200 gives the stored 60 by 60, so whoever draws the thumbnail must go
    // by the size of the image returned and not by the size asked for.
    EXPECT_EQ(c->contactPhotoScaled(QSize(200, 200)).size(), QSize(60, 60)) << "never enlarged";
    EXPECT_TRUE(noPhoto->contactPhotoScaled(QSize(30, 30)).isNull());

    // Every value of the page is escaped: the hostile company and the plain-text note.
    const QString page = c->html();
    EXPECT_FALSE(page.contains(kHostile));
    EXPECT_TRUE(page.contains(kHostileEscaped));
    EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(page.contains(QStringLiteral("ann3@example.com")));
    // On the page the city is followed directly by the postal code; the state "IL" does not come
    // between the two.
    EXPECT_TRUE(page.contains(QStringLiteral("Springfield, 62701")));

    // The name in each order of the preference.
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    // Format 3 lies beyond the three known orders and gives an empty name, not one of the others.
    const std::pair<qint64, const char *> formats[] = {
        {0, "Ann Lee"}, {1, "Lee Ann"}, {2, "Lee, Ann"}, {3, ""}};
    for (const auto &[format, text] : formats) {
        // The same contact object answers differently after each change, so fullName() follows the
        // current preference and must not be fixed when the contact is loaded.
        prefs->setContactsFormat(format);
        EXPECT_EQ(c->fullName().plainText(), QString::fromUtf8(text)) << format;
    }
    // "Last, First" with no first name must not leave a comma or a space behind: the surname
    // "-dash" comes out unchanged.
    prefs->setContactsFormat(2);
    EXPECT_EQ(PSTContact::initWithHandle(items.pst(), dashed.nid)->fullName().plainText(),
              QStringLiteral("-dash"));
    // The preferences are shared by the whole process. The rows below expect first name before
    // last in the name for view, so the format has to be 0 again before they run.
    prefs->setContactsFormat(0);

    // List keys, read through the kind's table, by last name and by first name.
    struct Row {
        uint32_t nid;
        bool byFirstName;
        // Sort keys join the two names without a separator, as in "LeeAnn" or "élanÉmile". The
        // letter is the upper-cased first character of the key, or "#" when that is no letter, as
        // for "(555) Pizza". A nickname does not count for sorting: Bo has an empty key and goes
        // under "#", though the name shown is "Bo".
        const char *letter, *sortBy, *view;
    } rows[] = {
        {ann.nid, false, "L", "LeeAnn", "Ann Lee (a.k.a. Annie)"},
        {ann.nid, true, "A", "AnnLee", "Ann Lee (a.k.a. Annie)"},
        {bo.nid, false, "#", "", "Bo"},
        {dashed.nid, false, "#", "-dash", "-dash"},
        {mid.nid, true, "Q", "Quincy", "Quincy"},
        {mid.nid, false, "Q", "Quincy", "Quincy"},
        {zeta.nid, false, "Z", "zeta corp", "zeta corp"},
        {zeta.nid, true, "Z", "zeta corp", "zeta corp"},
        {pizza.nid, false, "#", "(555) Pizza", "(555) Pizza"},
        {emile.nid, false, "É", "élanÉmile", "Émile élan"},
        {emile.nid, true, "É", "Émileélan", "Émile élan"},
    };
    for (const Row &row : rows) {
        // The preference is set before the contact of the row is made, so the keys are right
        // whether they are computed on loading or on request.
        prefs->setContactsSortByFirstname(row.byFirstName);
        const PSTContact::Ptr k = PSTContact::initWithHandle(items.pst(), row.nid);
        ASSERT_TRUE(k);
        SCOPED_TRACE(QStringLiteral("%1 by first name %2").arg(row.view).arg(row.byFirstName).toStdString());
        EXPECT_EQ(valueOf(*k, "letterIndex").toString(), QString::fromUtf8(row.letter));
        EXPECT_EQ(valueOf(*k, "groupByString").toString(), QString::fromUtf8(row.letter));
        EXPECT_EQ(valueOf(*k, "sortByString").toString(), QString::fromUtf8(row.sortBy));
        EXPECT_EQ(valueOf(*k, "fullNameForView").toString(), QString::fromUtf8(row.view));
        EXPECT_EQ(valueOf(*k, "self.sortBySubjectString").toString(), QString::fromUtf8(row.view));
        // contactType tells persons from lists in the same folder: 1 for a contact, 2 for a
        // distribution list, as the list test checks.
        EXPECT_EQ(valueOf(*k, "contactType").toLongLong(), 1);
    }
    // Puts back sorting by last name, which the letter checks on the real files depend on.
    prefs->setContactsSortByFirstname(false);
}

TEST(PSTContact, RealFiles)
{
    REQUIRE_REAL_FIXTURES();
    // The contact of the mixed file as its writer stored it.
    const PSTFile::Ptr mixed = modeltest::openFile(modeltest::realFixture(QStringLiteral("mixed-items.pst")));
    ASSERT_TRUE(mixed);
    // In hexadecimal the NID is 0x200284. Its low five bits are 4, the PST node type of a normal
    // message.
    const PSTContact::Ptr saqib = PSTContact::initWithHandle(mixed->_file()->pstRef(), 2097796);
    ASSERT_TRUE(saqib);
    EXPECT_EQ(saqib->fullNameForView(), QStringLiteral("Saqib Razzaq"));
    EXPECT_EQ(saqib->email1(), QStringLiteral("saqib.razzaq@xp.local"));
    EXPECT_EQ(saqib->company(), QStringLiteral("Aspose"));
    EXPECT_EQ(saqib->title(), QStringLiteral("Developer"));
    EXPECT_EQ(saqib->phone_mobile(), QStringLiteral("3334443333"));
    EXPECT_EQ(saqib->business_page(), QStringLiteral("www.aspose.com"));
    // The letter comes from the surname, so sorting by first name must be off when this runs.
    EXPECT_EQ(saqib->letterIndex(), QStringLiteral("R"));
    EXPECT_FALSE(saqib->attributedBody().isEmpty()) << "RTF notes";
    EXPECT_TRUE(saqib->html().contains(QStringLiteral("saqib.razzaq@xp.local")));

    // All 72 contacts of the other file are read, each with a name to list it by; those stored
    // with only a display name list under it rather than under "#".
    const PSTFile::Ptr file = modeltest::openFile(modeltest::realFixture(QStringLiteral("contacts-72.pst")));
    ASSERT_TRUE(file);
    const PstFolderPtr record = PSTClass::openFolderFromPst(file->_file()->pst(), 32898, true, false);
    ASSERT_TRUE(record);
    // A fatal check, because the loop takes its bounds from this count: with a shorter folder it
    // would otherwise test fewer contacts and could still pass.
    ASSERT_EQ(record->message_count, 72u);
    int hashes = 0;
    for (uint32_t row = 0; row < record->message_count; ++row) {
        // Made from a row of the folder's table and not from a NID. The folder record is lent as a
        // raw pointer, so record has to outlive the call.
        const PSTContact::Ptr c =
            PSTContact::contactFromFolderHandler(record.get(), file->_file()->pstRef(), row);
        ASSERT_TRUE(c) << row;
        EXPECT_FALSE(c->fullNameForView().isEmpty()) << row;
        EXPECT_FALSE(c->html().isEmpty());
        // The comparison adds 0 or 1. The sum is checked once after the loop, so one failure
        // covers the whole folder.
        hashes += c->letterIndex() == u"#";
        // One contact is checked by value. Its letter is the initial of the first word of its name
        // although sorting is by surname, as happens when a contact is listed under its display
        // name.
        if (c->nid() == 2099300) {
            EXPECT_EQ(c->fullNameForView(), QStringLiteral("Sebastian Wright"));
            EXPECT_EQ(c->letterIndex(), QStringLiteral("S"));
        }
    }
    EXPECT_EQ(hashes, 0);
}

// ---------------------------------------------------------------------------------------------
// Distribution lists

TEST(PSTDistList, MembersOfEveryKindAndTheirFallbacks)
{
    Items items("IPF.Contact");
    pf::ContactSpec spec;
    spec.givenName = "Carl";
    spec.surname = "Cole";
    pf::Message &carl = pf::contact(items.folder, spec);
    pf::setContactEmail(carl, 1, "Carl Cole", "carl@example.com");
    pf::setContactEmail(carl, 2, "Carl (home)", "carl@home.example");
    carl.set(pf::text(0x3A24, "+1 555 0142")); // business fax
    pf::Message &nested = pf::distList(items.folder, "Inner <team>", {}, {});

    // Entry types: 0xC3 e-mail 1 (0x80 | 4 << 4 | 3), 0xD3 e-mail 2, 0x83 business fax, 0xB4
    // a nested list; 0xE3 e-mail 3, which Carl does not have; a member in no open file; a
    // member whose NID is no message; a one-off member.
    const pf::Bytes missingStore = [&] {
        // The wrapped entry ID ends in a 24-byte one: 4 bytes of flags, 16 of record key, 4 of
        // NID. The key therefore starts 20 bytes from the end. Flipping the bits of its first byte
        // changes it whatever it was, so the ID names a store that is not open while the NID stays
        // valid.
        pf::Bytes b = pf::wrappedEntryId(items.store, carl.nid, 0xC3);
        b[b.size() - 20] ^= 0xFF; // the record key (after the entry-ID's flags)
        return b;
    }();
    // Runs parallel to oneOffs below: member i falls back to one-off i when it cannot be resolved.
    // Entries 0 to 3 resolve, 4 to 6 fail for three different reasons, and 7 is a one-off to begin
    // with.
    const std::vector<pf::Bytes> members = {
        pf::wrappedEntryId(items.store, carl.nid, 0xC3),
        pf::wrappedEntryId(items.store, carl.nid, 0xD3),
        pf::wrappedEntryId(items.store, carl.nid, 0x83),
        pf::wrappedEntryId(items.store, nested.nid, 0xB4),
        pf::wrappedEntryId(items.store, carl.nid, 0xE3),
        missingStore,
        pf::wrappedEntryId(items.store, 0x7FFFE4, 0xC3),
        pf::oneOffEntryId("Olga", "SMTP", "olga@example.com"),
    };
    // The names differ from those of the real contacts, so the text of a member shows where it
    // came from: "Carl Cole" from the contact, "one-off 4" from the fallback.
    const std::vector<pf::Bytes> oneOffs = {
        pf::oneOffEntryId("one-off 0", "SMTP", "zero@example.com"),
        pf::oneOffEntryId("one-off 1", "SMTP", "one@example.com"),
        pf::oneOffEntryId("one-off 2", "FAX", "fax@example.com"),
        pf::oneOffEntryId("one-off 3", "MAPIPDL", "list@example.com"),
        pf::oneOffEntryId("one-off 4", "SMTP", "four@example.com", false),
        pf::oneOffEntryId("one-off 5", "SMTP", "five@example.com"),
        pf::oneOffEntryId("one-off 6", "SMTP", "six@example.com"),
        pf::oneOffEntryId("Olga", "SMTP", "olga@example.com"),
    };
    pf::Message &list = pf::distList(items.folder, kHostile.toStdString(), members, oneOffs);
    list.set(pf::text(0x1000, "Team notes & <more>"));
    // The two member lists disagree in length: every member is its one-off entry.
    pf::Message &uneven = pf::distList(items.folder, "Uneven", {members[0]}, {oneOffs[0], oneOffs[1]});
    // An entry ID that cannot be read at all.
    pf::Message &broken = pf::distList(items.folder, "Broken", {pf::Bytes{1, 2, 3}}, {oneOffs[7]});
    pf::Message &empty = pf::distList(items.folder, "", {}, {});
    ASSERT_TRUE(items.open(QStringLiteral("lists")));
    // Has to come after open(), which supplies the file, and before the lists are made, since
    // members are looked up in the files shown in the outline. It stays alive to the end of the
    // test.
    const InOutline shown(items.file);

    const PSTDistList::Ptr l = PSTDistList::initWithHandle(items.pst(), list.nid);
    ASSERT_TRUE(l);
    struct Expected {
        // Resolved members show what the contact holds now. A fax member gets a suffix in its
        // name, the number as address and an empty type; a nested list has a type but no address.
        int kind;
        const char *display, *address, *type;
    } expected[] = {
        {PSTDistList::Member::Contact, "Carl Cole", "carl@example.com", "SMTP"},
        {PSTDistList::Member::Contact, "Carl (home)", "carl@home.example", "SMTP"},
        {PSTDistList::Member::Contact, "Carl Cole (Business Fax)", "+1 555 0142", ""},
        {PSTDistList::Member::NestedList, "Inner <team>", "", "MAPIPDL"},
        {PSTDistList::Member::OneOff, "one-off 4", "four@example.com", "SMTP"},
        {PSTDistList::Member::OneOff, "one-off 5", "five@example.com", "SMTP"},
        {PSTDistList::Member::OneOff, "one-off 6", "six@example.com", "SMTP"},
        {PSTDistList::Member::OneOff, "Olga", "olga@example.com", "SMTP"},
    };
    const QList<PSTDistList::Member> got = l->listMembers();
    // Fatal, as the loop indexes expected by the positions of got.
    ASSERT_EQ(got.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, expected[i].kind);
        EXPECT_EQ(got[i].display, QString::fromUtf8(expected[i].display));
        EXPECT_EQ(got[i].address, QString::fromUtf8(expected[i].address));
        EXPECT_EQ(got[i].type, QString::fromUtf8(expected[i].type));
        // A member found in an open file carries a 16-byte uid beside its NID, which together tell
        // where it lives. For a one-off the uid stays empty.
        EXPECT_EQ(got[i].uid.size(), got[i].kind == PSTDistList::Member::OneOff ? 0 : 16);
    }
    EXPECT_EQ(got[0].nid, carl.nid);
    EXPECT_EQ(got[3].nid, nested.nid);
    EXPECT_TRUE(l->memberIdxIsGroup(3));
    EXPECT_FALSE(l->memberIdxIsGroup(0));
    // An index past the end yields an empty name, so a caller with a stale index gets text it can
    // show.
    EXPECT_EQ(l->memberNameForIdx(99), QString(""));
    EXPECT_EQ(l->listName(), kHostile);
    // The summary is built from the stored one-off names even for members that were resolved: it
    // says "one-off 0" where listMembers() says "Carl Cole". It therefore reads the same whether
    // or not the file is in the outline.
    EXPECT_EQ(l->summary(),
              QStringLiteral("one-off 0; one-off 1; one-off 2; one-off 3; one-off 4; one-off 5; "
                             "one-off 6; Olga"));
    EXPECT_EQ(l->notes(), QStringLiteral("Team notes & <more>"));
    EXPECT_FALSE(l->emptyNotes());

    const QString page = l->html();
    EXPECT_TRUE(page.contains(kHostileEscaped));
    EXPECT_TRUE(page.contains(QStringLiteral("Inner &lt;team&gt;")));
    EXPECT_FALSE(page.contains(kHostile));
    EXPECT_FALSE(page.contains(QStringLiteral("<more>")));
    // The icons account for the eight members: one nested list and seven shown as contacts, the
    // fallbacks among them.
    EXPECT_EQ(page.count(QStringLiteral("veltrane_list_icon")), 1);
    EXPECT_EQ(page.count(QStringLiteral("veltrane_contact_icon")), 7);

    // List keys through the table.
    EXPECT_EQ(valueOf(*l, "contactType").toLongLong(), 2);
    // Lists share one group heading and are not filed under a letter as contacts are; within the
    // group they sort by their name.
    EXPECT_EQ(valueOf(*l, "groupByString").toString(), L("Distribution Lists"));
    EXPECT_EQ(valueOf(*l, "sortByString").toString(), kHostile);
    EXPECT_EQ(valueOf(*l, "summary").toString(), l->summary());

    const PSTDistList::Ptr u = PSTDistList::initWithHandle(items.pst(), uneven.nid);
    ASSERT_TRUE(u);
    // The one-offs set the count here: one member against two one-offs gives two entries. The
    // first stays a one-off although its entry ID could be resolved, because with unequal lengths
    // the pairing by index cannot be relied on.
    ASSERT_EQ(u->listMembers().size(), 2);
    EXPECT_EQ(u->listMembers()[0].kind, PSTDistList::Member::OneOff);
    EXPECT_EQ(u->memberNameForIdx(0), QStringLiteral("one-off 0"));

    const PSTDistList::Ptr b = PSTDistList::initWithHandle(items.pst(), broken.nid);
    ASSERT_TRUE(b) << "an unreadable member never drops the list";
    ASSERT_EQ(b->listMembers().size(), 1);
    // The three bytes are no entry ID, so the one-off at the same index supplies the name.
    EXPECT_EQ(b->memberNameForIdx(0), QStringLiteral("Olga"));

    const PSTDistList::Ptr e = PSTDistList::initWithHandle(items.pst(), empty.nid);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->listName(), L("noname"));
    EXPECT_EQ(e->summary(), L("Empty list"));
    EXPECT_TRUE(e->listMembers().isEmpty());
    // notes() gives a placeholder text for a list without notes, so emptyNotes() is the way to
    // tell that from notes someone wrote.
    EXPECT_TRUE(e->emptyNotes());
    EXPECT_EQ(e->notes(), L("No notes available for this list."));

    EXPECT_EQ(PSTDistList::initWithHandle(items.pst(), carl.nid), nullptr) << "a contact is no list";
}

TEST(PSTDistList, WithoutTheFileOpenMembersAreTheirOneOffs)
{
    Items items("IPF.Contact");
    pf::Message &carl = pf::contact(items.folder, pf::ContactSpec{});
    pf::setContactEmail(carl, 1, "Carl", "carl@example.com");
    pf::Message &list = pf::distList(items.folder, "Team", {pf::wrappedEntryId(items.store, carl.nid, 0xC3)},
                                     {pf::oneOffEntryId("Carl (one-off)", "SMTP", "carl.old@example.com")});
    ASSERT_TRUE(items.open(QStringLiteral("list-closed")));
    // The file is open and the entry ID valid, but there is no InOutline here. The contact is
    // therefore not found, and the older address in the one-off is used in place of the current
    // one.
    const PSTDistList::Ptr l = PSTDistList::initWithHandle(items.pst(), list.nid);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->listMembers().size(), 1);
    EXPECT_EQ(l->listMembers()[0].kind, PSTDistList::Member::OneOff);
    EXPECT_EQ(l->memberAddressForIdx(0), QStringLiteral("carl.old@example.com"));
}

TEST(PSTDistList, SummaryIsCutAfterTheNameThatPassesTheLimit)
{
    Items items("IPF.Contact");
    std::vector<pf::Bytes> oneOffs;
    for (int i = 0; i < 30; ++i)
        oneOffs.push_back(pf::oneOffEntryId("Member number " + std::to_string(i), "SMTP", "m@example.com"));
    // A member known only by the address of a nested list.
    oneOffs.insert(oneOffs.begin(), pf::oneOffEntryId("", "MAPIPDL", "lists@example.com"));
    // The list has no member entry IDs at all, so the 31 entries come from the one-offs alone.
    pf::Message &list = pf::distList(items.folder, "Many", {}, oneOffs);
    ASSERT_TRUE(items.open(QStringLiteral("list-many")));
    const PSTDistList::Ptr l = PSTDistList::initWithHandle(items.pst(), list.nid);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->listMembers().size(), 31);
    // With no display name, the address of the nested list becomes its name, followed by "(L)" in
    // the summary; the address itself is then left empty.
    EXPECT_EQ(l->listMembers()[0].address, QString("")) << "a nested list's one-off has no address";
    EXPECT_TRUE(l->memberIdxIsGroup(0));
    const QString summary = l->summary();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("lists@example.com (L); Member number 0; ")))
        << summary.toStdString();
    // "lists@example.com (L)" is 21 characters and each further name 18 (plus "; "): the name
    // that passes 170 is the tenth entry, 21 remain.
    EXPECT_TRUE(summary.endsWith(QStringLiteral("Member number 8") +
                                 platform::format(L(" and %ld more"), {qint64(21)})))
        << summary.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Tasks

TEST(PSTTask, FieldsTextsAndPage)
{
    Items items("IPF.Task");
    pf::TaskSpec spec;
    spec.subject = kHostile.toStdString();
    spec.status = 1;
    spec.percentComplete = 0.25;
    spec.startDate = pf::filetime(2024, 3, 4, 0, 0, 0);
    spec.dueDate = pf::filetime(2024, 3, 8, 0, 0, 0);
    spec.owner = "Owner <o@example.com>";
    spec.assigners = {"Boss One", "Boss Two"};
    spec.body = "Do <it>";
    pf::Message &m = pf::task(items.folder, spec);
    m.set(pf::named(pf::guids::PSETID_Common, 0x8539, pf::mvText(0, {"Acme & Co"})));
    m.set(pf::named(pf::guids::PSETID_Common, 0x853A, pf::mvText(0, {"Carl"})));
    // Stored importance runs 0 to 2, while importance() is centred on zero: 2 reads as 1 here and
    // the 0 of the second task as -1. The group order is the stored value plus one, so 3 for this
    // task and 1 for the other.
    m.set(pf::i32(0x0017, 2)); // high importance
    pf::TaskSpec done;
    done.subject = "Done";
    done.status = 2;
    done.complete = true;
    done.percentComplete = 1;
    done.dateCompleted = pf::filetime(2024, 3, 9, 15, 0, 0);
    pf::Message &d = pf::task(items.folder, done);
    d.set(pf::i32(0x0017, 0));
    ASSERT_TRUE(items.open(QStringLiteral("tasks")));

    const PSTTask::Ptr t = PSTTask::initWithHandle(items.pst(), m.nid);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->subject(), kHostile);
    EXPECT_EQ(t->status(), 1u);
    EXPECT_DOUBLE_EQ(t->percentage(), 0.25);
    EXPECT_EQ(t->startDate(), QDateTime(QDate(2024, 3, 4), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(t->dueDate(), QDateTime(QDate(2024, 3, 8), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(t->completed());
    EXPECT_EQ(t->owner(), QStringLiteral("Owner <o@example.com>"));
    EXPECT_EQ(t->assigners(), (QStringList{"Boss One", "Boss Two"}));
    EXPECT_EQ(t->companies(), QStringList{"Acme & Co"});
    EXPECT_EQ(t->contacts(), QStringList{"Carl"});
    EXPECT_EQ(t->importance(), 1);
    EXPECT_EQ(t->priorityGroupOrder(), 3);
    EXPECT_EQ(t->priorityDescription(), L("infoTaskPrioHigh"));
    EXPECT_EQ(t->statusDescription(), L("taskStatus_in progress"));
    EXPECT_EQ(t->recurrence(), nullptr);
    // A task without a recurrence has a group of its own, 0x8000. That is above the 0x200B of a
    // weekly task, so by number the non-recurring group comes after it.
    EXPECT_EQ(t->frequencyGroupOrder(), 0x8000u);
    EXPECT_EQ(t->frequencyDrescription(), L("Non Recurrent"));
    EXPECT_EQ(t->noteText(), QStringLiteral("Do <it>"));
    // The date key is the start date, although this task has a due date as well.
    EXPECT_EQ(valueOf(*t, "sortByDateDate").toDateTime(), t->startDate());
    EXPECT_EQ(valueOf(*t, "statusDescription").toString(), t->statusDescription());
    EXPECT_EQ(valueOf(*t, "priorityGroupOrder").toLongLong(), 3);
    EXPECT_EQ(valueOf(*t, "frequencyGroupOrder").toLongLong(), 0x8000);
    EXPECT_EQ(valueOf(*t, "companies").toStringList(), QStringList{"Acme & Co"});
    EXPECT_EQ(valueOf(*t, "percentage").toDouble(), 0.25);

    const QString page = t->html();
    EXPECT_FALSE(page.contains(kHostile));
    EXPECT_TRUE(page.contains(kHostileEscaped));
    EXPECT_TRUE(page.contains(QStringLiteral("Owner &lt;o@example.com&gt;")));
    EXPECT_TRUE(page.contains(QStringLiteral("Acme &amp; Co")));
    EXPECT_FALSE(page.contains(QStringLiteral("<it>")));

    const PSTTask::Ptr c = PSTTask::initWithHandle(items.pst(), d.nid);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->completed());
    EXPECT_EQ(c->dateCompleted(), QDateTime(QDate(2024, 3, 9), QTime(15, 0), Qt::UTC));
    EXPECT_EQ(c->statusDescription(), L("taskStatus_complete"));
    EXPECT_EQ(c->importance(), -1);
    EXPECT_EQ(c->priorityGroupOrder(), 1);
    // Checks for null and not just empty, so a caller can tell a task without a body from one
    // whose body has no text.
    EXPECT_TRUE(c->noteText().isNull()) << "no body";

    // Effort texts: weeks of 5 days of 8 hours, minutes below an hour dropped.
    const struct {
        // In a row, a null number means the whole text is the "not set" label, and an empty number
        // means the text merely has to differ from that label. By the 8-hour day, 600 minutes are
        // 1.25 days; by the 40-hour week, 3600 are 1.5 weeks. 1500 minutes would be 3.125 days and
        // stay "25 hours". 1525252318 is still an effort, one more is the mark for none.
        uint32_t minutes;
        const char *number, *unit;
    } efforts[] = {
        {0, "0", "hours"},      {30, "0", "hours"},        {2400, "1", "weeks"},
        {3600, "1.5", "weeks"}, {960, "2", "days"},        {600, "1.25", "days"},
        {1500, "25", "hours"},  {1525252318, "", "weeks"}, {1525252319, nullptr, "not set"},
    };
    for (const auto &e : efforts) {
        const QString text = PSTTask::stringForEffort(e.minutes);
        if (!e.number)
            EXPECT_EQ(text, L(e.unit)) << e.minutes;
        else if (*e.number)
            EXPECT_EQ(text, QString::fromUtf8(e.number) + u' ' + L(e.unit)) << e.minutes;
        else
            EXPECT_NE(text, L("not set")) << e.minutes;
    }

    // Without a recurrence the page has no pattern rows; an unknown status has its own text.
    EXPECT_FALSE(page.contains(L("Pattern")));
    EXPECT_FALSE(page.contains(L("Range")));
    m.set(pf::named(pf::guids::PSETID_Task, 0x8101, pf::i32(0, 7)));
    // The changed status reaches the reader only through a second file. After this call
    // items.pst() refers to that file, while t and page above still come from the first one.
    ASSERT_TRUE(items.open(QStringLiteral("tasks-status")));
    EXPECT_EQ(PSTTask::initWithHandle(items.pst(), m.nid)->statusDescription(),
              L("taskStatus_unknown status"));

    // A NID that exists but belongs to a folder gives no task.
    EXPECT_EQ(PSTTask::initWithHandle(items.pst(), items.folder.nid), nullptr);
}

// The reminder of a task as Python's icalendar reads it: dates, status, alarm, and the rule of
// a recurring task whose start date is missing, in a zone east and one west of UTC.
TEST(PSTTask, ReminderAsVtodo)
{
    Items items("IPF.Task");
    pf::TaskSpec plain;
    plain.subject = "Report";
    plain.startDate = pf::filetime(2024, 3, 4);
    plain.dueDate = pf::filetime(2024, 3, 8);
    plain.body = "Quarterly";
    pf::Message &p = pf::task(items.folder, plain);
    // These three properties, the last one included, belong to the alarm that is checked as AUDIO
    // at 08:30 UTC below. The completed task gets the reminder time alone and must come out
    // without an alarm.
    p.set(pf::named(pf::guids::PSETID_Common, 0x8503, pf::boolean(0, true)));
    p.set(pf::named(pf::guids::PSETID_Common, 0x8502, pf::systime(0, pf::filetime(2024, 3, 4, 8, 30))));
    p.set(pf::named(pf::guids::PSETID_Common, 0x851E, pf::boolean(0, true)));

    pf::TaskSpec done;
    done.subject = "";
    done.status = 2;
    done.complete = true;
    done.dueDate = pf::filetime(2024, 3, 8);
    done.dateCompleted = pf::filetime(2024, 3, 7, 16, 0);
    pf::Message &c = pf::task(items.folder, done);
    c.set(pf::named(pf::guids::PSETID_Common, 0x8502, pf::systime(0, pf::filetime(2024, 3, 6, 9, 0))));

    // Weekly on Mondays from Monday 4 March 2024, five times, without a start date of its own.
    pf::TaskSpec weekly;
    weekly.subject = "Weekly";
    pf::RecurrenceSpec r;
    // Together these fields have to come out as FREQ=WEEKLY;COUNT=5;BYDAY=MO: the frequency, the
    // bit for Monday and an end after a number of occurrences.
    r.frequency = 0x200B;
    r.patternType = 1;
    r.patternSpecific1 = 0x02;
    r.startDate = pf::minutesSince1601(2024, 3, 4);
    // The remainder of the start within one week of 10080 minutes. It is 0 here, since 1 January
    // 1601, from which the minutes are counted, and 4 March 2024 are both Mondays.
    r.firstDateTime = r.startDate % (7 * 24 * 60);
    r.endType = 0x2022;
    r.occurrenceCount = 5;
    // The fifth Monday counted from 4 March: 4, 11, 18 and 25 March, then 1 April. It has to agree
    // with the count above if the start or the count is changed.
    r.endDate = pf::minutesSince1601(2024, 4, 1);
    weekly.recurrence = r;
    pf::Message &w = pf::task(items.folder, weekly);
    // The same series due on its start day: the rule keeps its start.
    pf::TaskSpec sameDay = weekly;
    // The specification was copied after the recurrence had been put into weekly, so this task
    // carries the same rule and differs in subject and dates.
    sameDay.subject = "Same day";
    sameDay.startDate = pf::filetime(2024, 3, 4);
    sameDay.dueDate = pf::filetime(2024, 3, 4);
    pf::Message &sd = pf::task(items.folder, sameDay);
    ASSERT_TRUE(items.open(QStringLiteral("reminders")));

    // Later checks find their result by position: 0 and 1 are the report, 2 the completed task, 3
    // to 6 the weekly task in two zones, 7 and 8 the task due on its start day. A calendar added
    // in between shifts the indices below.
    QList<QByteArray> calendars;
    const PSTTask::Ptr report = PSTTask::initWithHandle(items.pst(), p.nid);
    const PSTTask::Ptr completed = PSTTask::initWithHandle(items.pst(), c.nid);
    ASSERT_TRUE(report && completed);
    // The first flag leaves out the alarm, the second the recurrence. Writing the report with and
    // without the first shows that the flag alone removes the alarm.
    calendars << report->reminderICalendar(QStringLiteral("uid-1"), false, false)
              << report->reminderICalendar(QStringLiteral("uid-2"), true, false)
              << completed->reminderICalendar(QStringLiteral("uid-3"), false, false);
    const char *const zones[] = {"Asia/Tokyo", "America/Los_Angeles"};
    for (const char *zone : zones) {
        SCOPED_TRACE(zone);
        const Zone z(zone);
        // Loaded and written while the zone is in force. The calendar text is fixed by then, so it
        // does not matter that Python reads it after the zone has ended.
        const PSTTask::Ptr t = PSTTask::initWithHandle(items.pst(), w.nid);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->recurrence());
        // Without a start date on the task, the DTSTART seen below can come only from the
        // recurrence.
        EXPECT_FALSE(t->startDate().isValid());
        EXPECT_EQ(t->frequencyGroupOrder(), 0x200Bu);
        calendars << t->reminderICalendar(QStringLiteral("uid-4"), false, false)
                  << t->reminderICalendar(QStringLiteral("uid-5"), false, true);
    }
    const PSTTask::Ptr same = PSTTask::initWithHandle(items.pst(), sd.nid);
    ASSERT_TRUE(same);
    calendars << same->reminderICalendar(QStringLiteral("uid-6"), false, false)
              << same->reminderICalendar(QStringLiteral("uid-7"), false, true);
    const QList<QJsonObject> todos = readTodos(calendars);
    // Also catches the empty list that readTodos returns on failure, before the fixed indices
    // below would run past the end.
    ASSERT_EQ(todos.size(), calendars.size());
    // Every rule beside its start.
    for (const QJsonObject &t : todos) {
        if (t.contains("RRULE")) {
            // A recurrence rule counts its occurrences from DTSTART, so a rule without one would
            // leave a reader nothing to count from.
            EXPECT_TRUE(t.contains("DTSTART")) << t.value("SUMMARY").toString().toStdString();
        }
    }
    const QJsonObject &sameSeries = todos[todos.size() - 2];
    EXPECT_EQ(sameSeries.value("DTSTART").toString(), QStringLiteral("20240304"));
    // Start and due date are equal here and both are kept, because the rule needs its start. The
    // next result, written without the rule, has no such need and drops the start.
    EXPECT_EQ(sameSeries.value("DUE").toString(), QStringLiteral("20240304"));
    EXPECT_EQ(sameSeries.value("RRULE").toString(), QStringLiteral("FREQ=WEEKLY;COUNT=5;BYDAY=MO;WKST=SU"));
    const QJsonObject &sameOnce = todos[todos.size() - 1];
    EXPECT_FALSE(sameOnce.contains("RRULE"));
    EXPECT_FALSE(sameOnce.contains("DTSTART")) << "a start not before the due date gives way";
    EXPECT_EQ(sameOnce.value("DUE").toString(), QStringLiteral("20240304"));

    const QJsonObject &a = todos[0];
    EXPECT_EQ(a.value("SUMMARY").toString(), QStringLiteral("Report"));
    // Eight digits are a date without time or zone, so the day stays the same wherever the
    // calendar is read. The alarm trigger and the completion below are instants and end in Z.
    EXPECT_EQ(a.value("DTSTART").toString(), QStringLiteral("20240304"));
    EXPECT_EQ(a.value("DUE").toString(), QStringLiteral("20240308"));
    EXPECT_EQ(a.value("STATUS").toString(), QStringLiteral("NEEDS-ACTION"));
    EXPECT_EQ(a.value("DESCRIPTION").toString(), QStringLiteral("Quarterly"));
    EXPECT_EQ(a.value("VALARM.ACTION").toString(), QStringLiteral("AUDIO"));
    EXPECT_EQ(a.value("VALARM.TRIGGER").toString(), QStringLiteral("20240304T083000Z"));
    EXPECT_FALSE(todos[1].contains("VALARM.ACTION")) << "alarms ignored";

    const QJsonObject &b = todos[2];
    // The empty subject is replaced by a label, so the reminder does not appear without a title.
    EXPECT_EQ(b.value("SUMMARY").toString(), L("No description"));
    EXPECT_EQ(b.value("STATUS").toString(), QStringLiteral("COMPLETED"));
    EXPECT_EQ(b.value("COMPLETED").toString(), QStringLiteral("20240307T160000Z"));
    EXPECT_FALSE(b.contains("DTSTART"));
    EXPECT_FALSE(b.contains("VALARM.ACTION")) << "a reminder date without the reminder flag";

    // The series' own first day in both zones, not the day its local midnight falls on in UTC.
    for (qsizetype i = 0; i < qsizetype(std::size(zones)); ++i) {
        SCOPED_TRACE(zones[i]);
        // Each zone added two calendars after the first three: i = 0 (Tokyo) has 3 with the rule
        // and 4 without, i = 1 (Los Angeles) has 5 and 6.
        const QJsonObject &v = todos[3 + 2 * i];
        // The two zones catch opposite mistakes. Midnight of 4 March in Tokyo is 15:00 UTC on the
        // 3rd, so converting to UTC would give the 3rd; midnight UTC read in Los Angeles is also
        // still the 3rd.
        EXPECT_EQ(v.value("DTSTART").toString(), QStringLiteral("20240304"));
        EXPECT_EQ(v.value("RRULE").toString(), QStringLiteral("FREQ=WEEKLY;COUNT=5;BYDAY=MO;WKST=SU"));
        const QJsonObject &once = todos[4 + 2 * i];
        EXPECT_FALSE(once.contains("RRULE")) << "recurrence ignored";
        EXPECT_FALSE(once.contains("DTSTART")) << "nor its start";
    }

    // Into a reminder list of the local store: one new item file per task.
    platform::CalendarStore store(modeltest::tempDir() + QStringLiteral("/reminders"));
    const auto list = store.createCalendar(QStringLiteral("Tasks"), platform::CalendarStore::Kind::Reminders);
    ASSERT_TRUE(list);
    // A missing list or a missing store is refused with false. The count of two files below shows
    // that neither of these calls left one behind.
    EXPECT_FALSE(report->addAsReminderToCalendar(nullptr, &store, false, false));
    EXPECT_FALSE(report->addAsReminderToCalendar(&*list, nullptr, false, false));
    QString error;
    EXPECT_TRUE(report->addAsReminderToCalendar(&*list, &store, false, false, &error)) << error.toStdString();
    EXPECT_TRUE(completed->addAsReminderToCalendar(&*list, &store, false, false, &error))
        << error.toStdString();
    const QStringList files = QDir(list->path).entryList({QStringLiteral("*.ics")}, QDir::Files);
    // One file for each of the two calls that succeeded, which also shows that the second task did
    // not overwrite the first.
    ASSERT_EQ(files.size(), 2);
    for (const QString &name : files) {
        QFile f(list->path + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("BEGIN:VTODO")) << name.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Notes

TEST(PSTNote, ColoursDatesKeysAndPage)
{
    Items items("IPF.StickyNote");
    struct Row {
        // Numbers 0 to 4 are the known colours. Others, up to the largest 32-bit value, are named
        // "Other Notes" but use the icon and colour of the yellow ones.
        uint32_t color;
        const char *name, *icon;
        QColor rgb;
    } rows[] = {
        {0, "Blue Notes", "note_blue", QColor::fromRgbF(0.65f, 0.79f, 0.94f)},
        {1, "Green Notes", "note_green", QColor::fromRgbF(0.8f, 1.0f, 0.8f)},
        {2, "Pink Notes", "note_pink", QColor::fromRgbF(1.0f, 0.8f, 1.0f)},
        {3, "Yellow Notes", "note_yellow", QColor::fromRgbF(1.0f, 1.0f, 0.8f)},
        {4, "White Notes", "note_white", QColor::fromRgbF(1.0f, 1.0f, 1.0f)},
        {5, "Other Notes", "note_yellow", QColor::fromRgbF(1.0f, 1.0f, 0.8f)},
        {7, "Other Notes", "note_yellow", QColor::fromRgbF(1.0f, 1.0f, 0.8f)},
        {0xFFFFFFFFu, "Other Notes", "note_yellow", QColor::fromRgbF(1.0f, 1.0f, 0.8f)},
    };
    // Filled in the order of rows, so nids[i] is the note made for rows[i].
    std::vector<uint32_t> nids;
    for (const Row &row : rows)
        nids.push_back(pf::note(items.folder, "Colour " + std::to_string(row.color), row.color).nid);
    pf::Message &hostile = pf::note(items.folder, "Buy <milk> & eggs\r\nsecond line");
    hostile.set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"),
                          pf::mvText(0, {"Home & <garden>"})));
    hostile.set(pf::systime(0x3008, pf::filetime(2024, 5, 6, 7, 8, 9)));
    // A note without a submit time and one without any colour or body.
    pf::Message &undated = pf::note(items.folder, "Undated");
    // pf::note gives a note a submit time, and noteCreation() is read from it. Taking it away
    // makes the note undated, while the hostile note keeps the default of 1 January 2024.
    undated.remove(0x0039);
    pf::Message &bare = items.folder.addMessage("IPM.StickyNote");
    ASSERT_TRUE(items.open(QStringLiteral("notes")));

    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].color);
        const PSTNote::Ptr n = PSTNote::initWithHandle(items.pst(), nids[i]);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->noteColorNumber(), rows[i].color);
        EXPECT_EQ(n->noteColorString(), L(rows[i].name));
        EXPECT_EQ(n->noteIconName(), QString::fromUtf8(rows[i].icon));
        EXPECT_EQ(n->noteColor().rgb(), rows[i].rgb.rgb());
        // The largest value has to arrive as 4294967295. Had it passed through a signed 32-bit
        // number, the variant would hold -1 and differ.
        EXPECT_EQ(valueOf(*n, "noteColorNumber").toLongLong(), rows[i].color);
        EXPECT_EQ(valueOf(*n, "noteColorString").toString(), L(rows[i].name));
    }

    const PSTNote::Ptr h = PSTNote::initWithHandle(items.pst(), hostile.nid);
    ASSERT_TRUE(h);
    // The subject is the first line of the text, cut before the CR LF, while noteText() keeps both
    // lines and their break.
    EXPECT_EQ(h->noteSubject(), QStringLiteral("Buy <milk> & eggs"));
    EXPECT_EQ(h->noteText(), QStringLiteral("Buy <milk> & eggs\r\nsecond line"));
    EXPECT_EQ(h->categories(), QStringList{"Home & <garden>"});
    EXPECT_EQ(h->noteCreation(), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(h->noteModification(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    // The date key is computed when asked for, before any getter ran.
    const PSTNote::Ptr fresh = PSTNote::initWithHandle(items.pst(), hostile.nid);
    // The key equals the modification date and not the creation date, which this note has too.
    EXPECT_EQ(valueOf(*fresh, "sortByDateDate").toDateTime(), h->noteModification());
    EXPECT_EQ(valueOf(*fresh, "self.noteSubject").toString(), h->noteSubject());
    const QString page = h->html();
    EXPECT_FALSE(page.contains(QStringLiteral("<milk>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<garden>")));
    EXPECT_TRUE(page.contains(QStringLiteral("Buy &lt;milk&gt; &amp; eggs")));
    EXPECT_TRUE(page.contains(QStringLiteral("Home &amp; &lt;garden&gt;")));

    // No submit time: no creation date, shown nowhere, never 1970.
    const PSTNote::Ptr u = PSTNote::initWithHandle(items.pst(), undated.nid);
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->noteCreation().isValid());
    EXPECT_EQ(u->noteCreationString(), QString(""));
    EXPECT_FALSE(u->html().contains(QStringLiteral("1970")));
    // The variant itself is invalid, so code that sorts or shows the value can see that there is
    // no date without first converting it.
    EXPECT_FALSE(valueOf(*u, "noteCreation").isValid());

    const PSTNote::Ptr e = PSTNote::initWithHandle(items.pst(), bare.nid);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->noteSubject(), L("noname"));
    EXPECT_EQ(e->noteText(), L("This note is empty."));
    // A note that stores no colour reads as 0, the same number as a blue note in the table above.
    EXPECT_EQ(e->noteColorNumber(), 0);
    EXPECT_FALSE(e->noteCreation().isValid());
    EXPECT_FALSE(e->noteModification().isValid());
    EXPECT_FALSE(valueOf(*e, "sortByDateDate").isValid());
}

// ---------------------------------------------------------------------------------------------
// Journal entries

TEST(PSTJournal, FieldsKeysAndPage)
{
    Items items("IPF.Journal");
    pf::JournalSpec spec;
    spec.subject = kHostile.toStdString();
    spec.type = "Phone call";
    spec.typeDescription = "Call <in>";
    // Agrees with the start and end set below, 14:00 to 15:30. The page decides on its end row by
    // the duration, as the entry with 0 minutes shows.
    spec.durationMinutes = 90;
    spec.start = pf::filetime(2024, 2, 1, 14, 0, 0);
    spec.end = pf::filetime(2024, 2, 1, 15, 30, 0);
    spec.companies = {"Acme & Co"};
    spec.contacts = {"Carl", "Dora"};
    spec.keywords = {"Work"};
    pf::Message &m = pf::journal(items.folder, spec);
    // The note is stored as compressed RTF, where angle brackets are ordinary characters. They
    // must be escaped when the text is turned into HTML, which the checks for "here" cover.
    m.set(pf::binary(0x1009, pf::compressRtf("{\\rtf1\\ansi Notes <here>\\par}")));
    pf::JournalSpec zero;
    zero.durationMinutes = 0;
    pf::Message &z = pf::journal(items.folder, zero);
    ASSERT_TRUE(items.open(QStringLiteral("journal")));

    const PSTJournal::Ptr j = PSTJournal::initWithHandle(items.pst(), m.nid);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->subject(), kHostile);
    EXPECT_EQ(j->type(), QStringLiteral("Phone call"));
    EXPECT_EQ(j->typeDesc(), QStringLiteral("Call <in>"));
    EXPECT_EQ(j->startDate(), QDateTime(QDate(2024, 2, 1), QTime(14, 0), Qt::UTC));
    EXPECT_EQ(j->endDate(), QDateTime(QDate(2024, 2, 1), QTime(15, 30), Qt::UTC));
    EXPECT_EQ(j->duration(), 90u);
    EXPECT_EQ(j->companies(), QStringList{"Acme & Co"});
    EXPECT_EQ(j->contacts(), (QStringList{"Carl", "Dora"}));
    EXPECT_EQ(j->categories(), QStringList{"Work"});
    EXPECT_EQ(j->journalItem(), j.get());
    // An icon number that is not known falls back to the general journal icon, so an entry of a
    // foreign type still has a picture.
    EXPECT_EQ(PSTJournal::iconImageNameForIndex(0x999), QStringLiteral("journal-other"));
    EXPECT_FALSE(j->iconImage().isNull());

    // Keys through the table; the date key before any getter ran.
    const PSTJournal::Ptr fresh = PSTJournal::initWithHandle(items.pst(), m.nid);
    EXPECT_EQ(valueOf(*fresh, "sortByDateDate").toDateTime(), j->startDate());
    EXPECT_EQ(valueOf(*fresh, "type").toString(), QStringLiteral("Phone call"));
    EXPECT_EQ(valueOf(*fresh, "duration").toLongLong(), 90);
    EXPECT_EQ(valueOf(*fresh, "endDate").toDateTime(), j->endDate());
    EXPECT_EQ(valueOf(*fresh, "contacts").toStringList(), j->contacts());
    // The filter compares plain text, so it gets the subject as stored; escaping belongs to the
    // page alone.
    EXPECT_EQ(valueOf(*fresh, "filterString").toString(), kHostile);

    // The attachment names are handed in by the caller as plain text and are escaped with the
    // rest, so a caller must not escape them beforehand.
    const QString page = j->htmlWithAttachmentList({QStringLiteral("a<b>.txt")});
    EXPECT_FALSE(page.contains(kHostile));
    EXPECT_TRUE(page.contains(kHostileEscaped));
    EXPECT_TRUE(page.contains(QStringLiteral("Call &lt;in&gt;")));
    EXPECT_TRUE(page.contains(QStringLiteral("Acme &amp; Co")));
    EXPECT_TRUE(page.contains(QStringLiteral("a&lt;b&gt;.txt")));
    EXPECT_TRUE(page.contains(L("End Date")));
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;here&gt;"))) << "the RTF note";
    EXPECT_FALSE(page.contains(QStringLiteral("<here>")));

    const PSTJournal::Ptr none = PSTJournal::initWithHandle(items.pst(), z.nid);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->htmlWithAttachmentList({}).contains(L("End Date"))) << "no end row without a duration";
}

// ---------------------------------------------------------------------------------------------
// Made from a message NID

// An appointment, contact or task made from a NID comes from a message of its kind; a message of
// another kind gives nothing and says so (an export passes it over silently), one whose properties
// cannot be read gives nothing and does not (an export counts it as not exported).
TEST(PSTItemKinds, AMessageOfAnotherKindIsToldFromOneNotRead)
{
    pf::Store store;
    pf::Folder &folder = store.addFolder(store.ipmSubtree(), "Mixed", "IPF.Note");
    // Returns the NIDs in the order appointment, contact, task. The kinds table below has the same
    // order, so kept[k] and lost[k] are messages of kind k.
    const auto addKinds = [&folder](const std::string &tag) {
        pf::AppointmentSpec a;
        a.subject = "Meeting " + tag;
        pf::ContactSpec c;
        c.displayName = "Person " + tag;
        pf::TaskSpec t;
        t.subject = "Task " + tag;
        return std::vector<uint32_t>{pf::appointment(folder, a).nid, pf::contact(folder, c).nid,
                                     pf::task(folder, t).nid};
    };
    const std::vector<uint32_t> kept = addKinds("kept");
    const std::vector<uint32_t> lost = addKinds("lost");
    const uint32_t mail = pf::mail::plain(folder, "A mail", "x\r\n").nid;
    const uint32_t note = pf::note(folder, "A note").nid;

    // Built in memory and not written through the store, because the damage has to go into the
    // finished bytes.
    pf::Image image = store.build();
    // The bytes E0 FF 00 00 read as 0x0000FFE0, little-endian. The low five bits are the type, 0,
    // and the next eleven the allocation index, 2047, far beyond what these small messages hold.
    // The message is still found by its NID, but its properties cannot be reached.
    for (uint32_t nid : lost) // the heap's root allocation names one the heap does not have
        image.patchNode(nid, 4, pf::Bytes{0xE0, 0xFF, 0x00, 0x00});
    const QString path = modeltest::freshPath(QStringLiteral("kinds-by-nid"));
    ASSERT_TRUE(image.writeFile(QFile::encodeName(path).toStdString()));
    const PSTFile::Ptr file = modeltest::openFile(path);
    ASSERT_TRUE(file);
    const std::shared_ptr<pst_handler> pst = file->_file()->pstRef();

    const struct {
        const char *kind;
        // Reduces three functions with different return types to one question. The appointment is
        // made from the file, the other two from the handle, which the lambdas hide from the loop.
        std::function<bool(uint32_t, bool *)> make; // whether an object was made
    } kinds[] = {
        {"appointment",
         [&](uint32_t nid, bool *o) { return PSTAppointment::initWithHandle(file, nid, o) != nullptr; }},
        {"contact",
         [&](uint32_t nid, bool *o) { return PSTContact::initWithHandle(pst, nid, o) != nullptr; }},
        {"task", [&](uint32_t nid, bool *o) { return PSTTask::initWithHandle(pst, nid, o) != nullptr; }},
    };
    for (size_t k = 0; k < std::size(kinds); ++k) {
        SCOPED_TRACE(kinds[k].kind);
        // "The next kind" takes the message after k and wraps round at the end: for the task, k =
        // 2, (2 + 1) % 3 = 0 gives the appointment. So each kind is also tried on a readable
        // message of one of the others.
        const struct {
            const char *name;
            uint32_t nid;
            // Three outcomes are possible: made, of another kind, or neither. The last covers both
            // the damaged message and a NID that is no message, which therefore look the same to a
            // caller.
            bool made, otherKind;
        } cases[] = {
            {"its kind", kept[k], true, false},  {"a mail", mail, false, true},
            {"a note", note, false, true},       {"the next kind", kept[(k + 1) % kept.size()], false, true},
            {"not read", lost[k], false, false}, {"no message", 0x12345, false, false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // Starts as the opposite of what is expected, so the check below passes only if the
            // call has written the flag. A function that left it alone, on success or on failure,
            // would be caught.
            bool otherKind = !c.otherKind;
            EXPECT_EQ(kinds[k].make(c.nid, &otherKind), c.made);
            EXPECT_EQ(otherKind, c.otherKind);
            // The flag is optional: with a null pointer the result has to be the same as with one.
            EXPECT_EQ(kinds[k].make(c.nid, nullptr), c.made);
        }
    }
}
