// ContactTest.cpp: contact records (fields from their own property set, e-mail sets, addresses,
// the record hung on a loaded contact message, real contacts), distribution-list members of every
// entry ID kind, one-off members in both string forms, journal and task records with their
// defaults, and task assigners.
#include "record_support.h"
#include "RealFixtures.h"

#include <cstring>
#include <random>

using namespace records_test;

namespace
{

// Copies the list into a vector so that a test can compare it with one EXPECT_EQ. A null list and
// an empty list both come out as an empty vector, so a test that must tell them apart has to check
// the pointer as well.
std::vector<std::string> items(const pst_string_list *l)
{
    std::vector<std::string> v;
    if (l != nullptr)
        for (uint32_t i = 0; i < l->count; ++i)
            v.push_back(str(l->items[i]));
    return v;
}

// The NIDs of the items of a real file whose class begins with prefix.
std::vector<uint32_t> itemsOfClass(pst_handler *pst, uint32_t folderNid, const char *prefix, int depth = 0)
{
    // Results come in walk order: the folder's own matching items first, then those of its first
    // subfolder with everything below it, then the next subfolder. Depth starts at 0 and grows by
    // one per level. A folder that cannot be opened adds nothing and does not stop the walk of its
    // siblings.
    std::vector<uint32_t> out;
    pst_folder_handler *f = pst_folder_open_with_flags(pst, folderNid, PST_FOLDER_ITEM_ROWS);
    if (f == nullptr || depth > 16)
        return out;
    // The rows can be absent while message_count is not zero, hence the null test in the loop
    // condition. The comparison covers just the length of prefix, so "IPM.Contact" also takes in
    // classes that continue it, such as "IPM.Contact.Custom"; an item without a class is passed
    // over.
    for (uint32_t i = 0; f->items != nullptr && i < f->message_count; ++i)
        if (f->items[i].message_class && strncmp(f->items[i].message_class, prefix, strlen(prefix)) == 0)
            out.push_back(f->items[i].nid);
    // The subfolder NIDs are copied out before the handle is freed, since the array belongs to the
    // handle. Freeing it before the recursion also means that a deep walk does not keep one open
    // folder per level.
    std::vector<uint32_t> subs(f->subfolder_nids, f->subfolder_nids + f->subfolder_count);
    pst_folder_free(&f);
    for (uint32_t s : subs) {
        std::vector<uint32_t> more = itemsOfClass(pst, s, prefix, depth + 1);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// Registers string names until the next string-named entry would have index `upTo`: a string
// entry whose own ID 0x8000 | index equals a LID the readers use then sits in the map.
void fillStringNames(pf::Store &store, int upTo)
{
    // Entry i gets the ID 0x8000 + i provided nothing was registered before it, so this has to run
    // on a fresh store. With upTo = 0xE0 the names run from filler-0 to filler-223, with the IDs
    // 0x8000 to 0x80DF.
    for (int i = 0; i < upTo; ++i)
        store.namedId(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "filler-" + std::to_string(i)));
}

// Builds the entry ID of a distribution-list member by hand: 4 zero bytes, the 16-byte provider
// ID, the type byte at offset 20, then an embedded entry ID of 24 bytes (flags at 21, UID at 25,
// NID at 41). That adds up to the default length of 45, and the shorter lengths used by the tests
// cut into this layout from the end.
pf::Bytes wrapped(uint8_t type, uint32_t nid, size_t length = 45)
{
    static const uint8_t kWrapped[16] = {0xC0, 0x91, 0xAD, 0xD3, 0x51, 0x9D, 0xCF, 0x11,
                                         0xA4, 0xA9, 0x00, 0xAA, 0x00, 0x47, 0xFA, 0xA4};
    pf::Bytes b(20, 0);
    std::memcpy(b.data() + 4, kWrapped, sizeof kWrapped);
    b.push_back(type);
    pf::append32(b, 0x11223344); // embedded entry ID: flags
    for (int i = 0; i < 16; ++i)
        b.push_back(uint8_t(0xA0 + i)); // UID
    pf::append32(b, nid);
    // A smaller length drops bytes from the end: 44 loses the top byte of the NID, 21 keeps
    // nothing after the type byte, and 20 loses the type byte too. A larger length pads with 0xEE,
    // which must not change the result.
    b.resize(length, 0xEE);
    return b;
}

} // namespace

// Every contact field reads its own property. The address-set LIDs also have decoys in another
// set that come first, and string-named entries whose own IDs equal those LIDs.
TEST(Contact, FieldsFromTheirOwnProperties)
{
    // The LIDs of the named properties that get decoys below. The highest is 0x80DF, index 0xDF,
    // so the 0xE0 filler names are just enough to cover them; a higher LID added here needs a
    // larger argument to fillStringNames.
    const uint32_t addrLids[] = {0x8080, 0x8082, 0x8083, 0x8084, 0x8090, 0x8092, 0x8093,
                                 0x8094, 0x80A0, 0x80A2, 0x80A3, 0x80A4, 0x8045, 0x8046,
                                 0x8047, 0x8048, 0x8049, 0x80DE, 0x80DF};
    pf::Store store;
    // The order of the next steps matters. The fillers go first to get the IDs from 0x8000 up,
    // then the decoy set registers its numeric names, and the real address-set names follow when
    // the contact is built. A lookup that compares the LID without its set therefore meets a decoy
    // before the real property.
    fillStringNames(store, 0xE0);
    for (uint32_t lid : addrLids)
        store.namedId(pf::NamedKey::number(decoySet(), lid));
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::ContactSpec spec;
    spec.givenName = "Jane";
    spec.surname = "Doe";
    spec.company = "Acme";
    spec.jobTitle = "Engineer";
    spec.email1 = "jane@example.com";
    spec.email1DisplayName = "Jane Doe (jane@example.com)";
    spec.businessPhone = "+1 555 0100";
    spec.homePhone = "+1 555 0101";
    spec.mobilePhone = "+1 555 0102";
    spec.workStreet = "1 Main St";
    spec.workCity = "Springfield";
    spec.workState = "IL";
    spec.workPostalCode = "62701";
    spec.workCountry = "USA";
    spec.birthday = pf::filetime(1980, 2, 29);
    pf::Message &m = pf::contact(f, spec);
    pf::setContactEmail(m, 2, "Second", "jane2@example.org", "SMTP");
    pf::setContactEmail(m, 3, "Third", "/o=Org/cn=jane", "EX");
    // The local dates are set to noon while the plain birthday and anniversary are at midnight.
    // The days are the same, so the hour is what shows that a field was read from the wrong one of
    // the two properties.
    m.set(pf::named(pf::guids::PSETID_Address, 0x80DE, pf::systime(0, pf::filetime(1980, 2, 29, 12))));
    m.set(pf::named(pf::guids::PSETID_Address, 0x80DF, pf::systime(0, pf::filetime(2005, 6, 1, 12))));
    m.set(pf::systime(0x3A41, pf::filetime(2005, 6, 1)));
    // No two properties in this table share a value, so a reader that mixes up two IDs fails on
    // the exact field. The expectations further down repeat these strings by field name.
    const struct {
        uint16_t id;
        const char *value;
    } plain[] = {
        {0x3A4F, "JD"},
        {0x3A05, "Jr."},
        {0x3A45, "Dr."},
        {0x3A44, "Q"},
        {0x3A0A, "J.Q.D."},
        {0x3A23, "f1"},
        {0x3A24, "f2"},
        {0x3A25, "f3"},
        {0x3A5D, "2 Home Rd"},
        {0x3A59, "Hometown"},
        {0x3A5C, "HS"},
        {0x3A5B, "H1"},
        {0x3A5A, "HC"},
        {0x3A63, "3 Other Ave"},
        {0x3A5F, "Otherton"},
        {0x3A62, "OS"},
        {0x3A61, "O1"},
        {0x3A60, "OC"},
        {0x3A29, "PO Box 4"},
        {0x3A27, "Mailcity"},
        {0x3A28, "MS"},
        {0x3A2A, "M1"},
        {0x3A26, "MC"},
        {0x3A21, "pager"},
        {0x3A02, "callback"},
        {0x3A1A, "primary"},
        {0x3A1B, "business2"},
        {0x3A1D, "radio"},
        {0x3A1E, "car"},
        {0x3A1F, "other"},
        {0x3A2E, "assistant tel"},
        {0x3A2F, "home2"},
        {0x3A4B, "tty"},
        {0x3A57, "main"},
        {0x3A2C, "telex"},
        {0x3A2D, "isdn"},
        {0x3A18, "R&D"},
        {0x3A19, "B2"},
        {0x3A4E, "Boss"},
        {0x3A30, "Helper"},
        {0x3A46, "Chemist"},
        {0x3A43, "Chess"},
        {0x3A48, "John"},
        {0x3A0C, "en"},
        {0x3A0D, "Lab"},
        {0x3A10, "org-1"},
        {0x3A4A, "cust-2"},
        {0x3A07, "gov-3"},
        {0x3A00, "acct-4"},
        {0x3A50, "https://jane.example"},
        {0x3A51, "https://acme.example"},
    };
    for (const auto &p : plain)
        m.set(pf::text(p.id, p.value));
    // Decoys: the same LIDs in another set, and string-named properties whose IDs equal them.
    for (uint32_t lid : addrLids) {
        // The decoy has the same value type as the real property, a time for the two date LIDs and
        // text for the others. With a wrong type, a reader could turn the decoy down for its type
        // alone, and the test would say nothing about the property set.
        if (lid == 0x80DE || lid == 0x80DF)
            m.set(pf::named(decoySet(), lid, pf::systime(0, pf::filetime(1999, 9, 9))));
        else
            m.set(pf::named(decoySet(), lid, pf::text(0, "decoy")));
        // Asking for a filler name that is already registered returns its existing ID. For LID
        // 0x8083 the difference is 0x83, so the name is filler-131 and the ID is 0x8083 again. The
        // assertion below guards this numbering: if the fillers were no longer first in the map,
        // the string decoys would not collide with the LIDs.
        const uint16_t stringId = store.namedId(
            pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "filler-" + std::to_string(lid - 0x8000)));
        ASSERT_EQ(stringId, lid);
        m.set(pf::named(
            pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "filler-" + std::to_string(lid - 0x8000)),
            pf::text(0, "string decoy")));
    }

    // The same store is written once per file layout, and the message is found by the same NID in
    // both files.
    for (pf::Layout layout : {pf::Layout::Unicode, pf::Layout::Ansi}) {
        SCOPED_TRACE(layout == pf::Layout::Ansi ? "ANSI" : "Unicode");
        Pst pst = writeAndOpen(store, "contact-fields", layout);
        ASSERT_NE(pst, nullptr);
        Msg msg = load(pst, m.nid);
        ASSERT_NE(msg, nullptr);
        Contact c(pst_contact_open(msg.get()));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(str(c->given_name), "Jane");
        EXPECT_EQ(str(c->surname), "Doe");
        EXPECT_EQ(str(c->nickname), "JD");
        EXPECT_EQ(str(c->generation), "Jr.");
        EXPECT_EQ(str(c->display_name_prefix), "Dr.");
        EXPECT_EQ(str(c->middle_name), "Q");
        EXPECT_EQ(str(c->initials), "J.Q.D.");
        // The display name and the original display name are separate properties of the e-mail
        // set, but both are expected to hold the one string given in the spec.
        EXPECT_EQ(str(c->email1->display_name), "Jane Doe (jane@example.com)");
        EXPECT_EQ(str(c->email1->address_type), "SMTP");
        EXPECT_EQ(str(c->email1->address), "jane@example.com");
        EXPECT_EQ(str(c->email1->original_display_name), "Jane Doe (jane@example.com)");
        EXPECT_EQ(str(c->email2->address), "jane2@example.org");
        EXPECT_EQ(str(c->email2->display_name), "Second");
        EXPECT_EQ(str(c->email3->address), "/o=Org/cn=jane");
        EXPECT_EQ(str(c->email3->address_type), "EX");
        EXPECT_EQ(str(c->primary_fax), "f1");
        EXPECT_EQ(str(c->business_fax), "f2");
        EXPECT_EQ(str(c->home_fax), "f3");
        // Pairs each address pointer with its five expected parts, so that a group wired to the
        // wrong properties shows up under its own street in the trace.
        const struct {
            const pst_contact_address *a;
            const char *street, *city, *state, *postal, *country;
        } addresses[] = {
            {c->home_address, "2 Home Rd", "Hometown", "HS", "H1", "HC"},
            {c->work_address, "1 Main St", "Springfield", "IL", "62701", "USA"},
            {c->other_address, "3 Other Ave", "Otherton", "OS", "O1", "OC"},
            {c->mailing_address, "PO Box 4", "Mailcity", "MS", "M1", "MC"},
        };
        for (const auto &a : addresses) {
            SCOPED_TRACE(a.street);
            // A fatal check, because the pointer is dereferenced right after it.
            ASSERT_NE(a.a, nullptr);
            EXPECT_EQ(str(a.a->street), a.street);
            EXPECT_EQ(str(a.a->city), a.city);
            EXPECT_EQ(str(a.a->state), a.state);
            EXPECT_EQ(str(a.a->postal_code), a.postal);
            EXPECT_EQ(str(a.a->country), a.country);
        }
        EXPECT_EQ(str(c->pager), "pager");
        EXPECT_EQ(str(c->callback), "callback");
        EXPECT_EQ(str(c->business_phone), "+1 555 0100");
        EXPECT_EQ(str(c->home_phone), "+1 555 0101");
        EXPECT_EQ(str(c->primary_phone), "primary");
        EXPECT_EQ(str(c->business_phone2), "business2");
        EXPECT_EQ(str(c->mobile_phone), "+1 555 0102");
        EXPECT_EQ(str(c->radio_phone), "radio");
        EXPECT_EQ(str(c->car_phone), "car");
        EXPECT_EQ(str(c->other_phone), "other");
        EXPECT_EQ(str(c->assistant_phone), "assistant tel");
        EXPECT_EQ(str(c->home_phone2), "home2");
        EXPECT_EQ(str(c->tty_tdd_phone), "tty");
        EXPECT_EQ(str(c->company_main_phone), "main");
        EXPECT_EQ(str(c->telex), "telex");
        EXPECT_EQ(str(c->isdn), "isdn");
        // These come from the plain properties and are at midnight; the local variants below come
        // from the address set and are at 12:00:00.
        EXPECT_EQ(iso(c->birthday), "1980-02-29 00:00:00");
        EXPECT_EQ(iso(c->wedding_anniversary), "2005-06-01 00:00:00");
        EXPECT_EQ(iso(c->birthday_local), "1980-02-29 12:00:00");
        EXPECT_EQ(iso(c->wedding_anniversary_local), "2005-06-01 12:00:00");
        EXPECT_EQ(str(c->title), "Engineer");
        EXPECT_EQ(str(c->company), "Acme");
        EXPECT_EQ(str(c->department), "R&D");
        EXPECT_EQ(str(c->office_location), "B2");
        EXPECT_EQ(str(c->manager), "Boss");
        EXPECT_EQ(str(c->assistant), "Helper");
        EXPECT_EQ(str(c->profession), "Chemist");
        EXPECT_EQ(str(c->hobbies), "Chess");
        EXPECT_EQ(str(c->spouse), "John");
        EXPECT_EQ(str(c->language), "en");
        EXPECT_EQ(str(c->location), "Lab");
        EXPECT_EQ(str(c->organizational_id), "org-1");
        EXPECT_EQ(str(c->customer_id), "cust-2");
        EXPECT_EQ(str(c->government_id), "gov-3");
        EXPECT_EQ(str(c->account), "acct-4");
        EXPECT_EQ(str(c->personal_home_page), "https://jane.example");
        EXPECT_EQ(str(c->business_home_page), "https://acme.example");

        // The plain LID lookup prefers a numeric name over a string name with the same ID.
        char *plainRead = pst_msg_get_string(msg.get(), 0x8083);
        // Three properties answer to 0x8083 here: the real address, the numeric decoy and the
        // string decoy. Without a property set the lookup cannot choose between the two numeric
        // ones, so the test rules out just the string one. The returned string belongs to the
        // caller and is released with free().
        EXPECT_NE(str(plainRead), "string decoy");
        free(plainRead);
    }
}

// E-mail sets and address groups one by one; empty records for other bases.
TEST(Contact, EmailSetsAndAddressGroups)
{
    pf::Store store;
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::Message &m = f.addMessage("IPM.Contact");
    // Two incomplete sets: the first has an address and no type, the second, at 0x8092, a type and
    // no address. Within a set the type sits at base + 2 and the address at base + 3, so base
    // 0x8080 leads to 0x8082 and 0x8083.
    m.set(pf::named(pf::guids::PSETID_Address, 0x8083, pf::text(0, "only@example.com"))); // no 0x8082
    m.set(pf::named(pf::guids::PSETID_Address, 0x8092, pf::text(0, "SMTP")));
    m.set(pf::text(0x3A59, "Hometown"));
    Pst pst = writeAndOpen(store, "contact-email-sets");
    ASSERT_NE(pst, nullptr);
    Msg msg = load(pst, m.nid);
    ASSERT_NE(msg, nullptr);
    {
        // A missing property leaves its own field null and does not affect its neighbours. In
        // particular, no "SMTP" is filled in for the missing type.
        Email e(pst_contact_email_open(msg.get(), 0x8080));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->address_type, nullptr);
        EXPECT_EQ(str(e->address), "only@example.com");
        EXPECT_EQ(e->display_name, nullptr);
    }
    {
        Email e(pst_contact_email_open(msg.get(), 0x8090));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(str(e->address_type), "SMTP");
        EXPECT_EQ(e->address, nullptr);
    }
    // Bases that do not start an e-mail set give an empty record, not null. 0x8081 is the telling
    // one: adding 2 gives 0x8083, so without a check of the base the address would turn up as the
    // address type.
    for (uint32_t base : {0x8081u, 0x80B0u, 0u, 0x8083u}) {
        Email e(pst_contact_email_open(msg.get(), base));
        ASSERT_NE(e, nullptr) << base;
        EXPECT_EQ(e->address, nullptr) << base;
        EXPECT_EQ(e->address_type, nullptr) << base;
    }
    {
        // One city is enough to fill the home group partly; the street, which the message does not
        // have, stays null.
        Address a(pst_contact_address_open(msg.get(), PST_ADDRESS_HOME));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(str(a->city), "Hometown");
        EXPECT_EQ(a->street, nullptr);
        Address other(pst_contact_address_open(msg.get(), 0x3A59)); // not a street property
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->city, nullptr);
    }
    // Null is kept for a missing message. An unknown base or address kind on a real message gives
    // an empty record, as above, so callers can tell the two cases apart.
    EXPECT_EQ(pst_contact_email_open(nullptr, 0x8080), nullptr);
    EXPECT_EQ(pst_contact_address_open(nullptr, PST_ADDRESS_HOME), nullptr);
    EXPECT_EQ(pst_contact_open(nullptr), nullptr);
}

// The full message load hangs the contact record on contact messages only, at every stage set.
TEST(Contact, LoadedWithTheMessage)
{
    pf::Store store;
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::ContactSpec spec;
    spec.email1 = "john@example.com";
    pf::Message &c = pf::contact(f, spec);
    pf::setContactPhoto(c, pf::Bytes{0xFF, 0xD8, 0xFF, 0xD9});
    // The list lies in the same contacts folder as the contact. That it gets no contact record
    // shows that the message decides and not the class of its folder.
    pf::Message &list = pf::distList(f, "Team", {}, {});
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &mail = pf::mail::plain(inbox, "Hi", "Body");
    Pst pst = writeAndOpen(store, "contact-load");
    ASSERT_NE(pst, nullptr);
    // The contact record must be there whatever combination of load flags is passed, including 0,
    // and must stay absent for the other two messages under the same flags.
    for (uint8_t flags : {uint8_t(1), uint8_t(2), uint8_t(5), uint8_t(0), uint8_t(6)}) {
        SCOPED_TRACE(int(flags));
        Msg m = load(pst, c.nid, flags);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->contact, nullptr);
        // The spec above sets just the e-mail address, so "John" is the default given name of
        // ContactSpec.
        EXPECT_EQ(str(m->contact->given_name), "John");
        EXPECT_EQ(str(m->contact->email1->address), "john@example.com");
        for (uint32_t nid : {list.nid, mail.nid}) {
            Msg other = load(pst, nid, flags);
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(other->contact, nullptr);
        }
    }
}

// Real contacts: the e-mail sets are found (the plain LID lookup used to land on string-named
// entries in these files) and every address read is an address.
TEST(Contact, RealFiles)
{
    REQUIRE_REAL_FIXTURES();
    // The expected totals per file: contacts found, contacts whose first e-mail set has an
    // address, and contacts with a given name. They differ because a real contact may lack either
    // one, for example 72 contacts of which 60 have an address.
    struct Case {
        const char *file;
        size_t contacts, withAddress, withGivenName;
    } cases[] = {
        {"contacts-72.pst", 72, 60, 36},
        {"contacts-6.pst", 6, 5, 3},
        {"mixed-items.pst", 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = realfixtures::path(c.file);
        Pst pst(pst_open(path.c_str()));
        ASSERT_NE(pst, nullptr);
        // Collects the contacts from folder 0x122 and everything below it, so the counts do not
        // depend on which folder holds them.
        const std::vector<uint32_t> nids = itemsOfClass(pst.get(), 0x122, "IPM.Contact");
        EXPECT_EQ(nids.size(), c.contacts);
        size_t withAddress = 0, withGivenName = 0;
        for (uint32_t nid : nids) {
            Msg m = load(pst, nid, 0);
            ASSERT_NE(m, nullptr) << nid;
            ASSERT_NE(m->contact, nullptr) << nid;
            const pst_contact_email *e = m->contact->email1;
            ASSERT_NE(e, nullptr);
            // A contact without an address is allowed and is covered by the total alone. Where
            // there is an address it must contain '@', which catches a value taken from an
            // unrelated property with a colliding ID.
            if (e->address != nullptr) {
                ++withAddress;
                EXPECT_NE(strchr(e->address, '@'), nullptr) << e->address;
                EXPECT_EQ(str(e->address_type), "SMTP");
            }
            // The comparison yields 0 or 1, so this counts the contacts that have a given name.
            withGivenName += m->contact->given_name != nullptr;
            if (std::string(m->subject) == "Margaret J. Tolle") {
                EXPECT_EQ(str(e->address), "MargaretJTolle@dayrep.com");
                EXPECT_EQ(str(e->display_name), "Hisen1988 (MargaretJTolle@dayrep.com)");
                EXPECT_EQ(str(m->contact->company), "Adaptaz");
            }
            if (std::string(m->subject) == "Saqib Razzaq") {
                EXPECT_EQ(str(e->address), "saqib.razzaq@xp.local");
                EXPECT_EQ(str(m->contact->surname), "Razzaq");
                EXPECT_EQ(str(m->contact->business_phone), "1110001234");
                EXPECT_EQ(str(m->contact->business_home_page), "www.aspose.com");
            }
        }
        EXPECT_EQ(withAddress, c.withAddress);
        EXPECT_EQ(withGivenName, c.withGivenName);
    }
}

// Members of every entry ID kind.
TEST(DistList, Members)
{
    pf::Store store;
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::Message &member = pf::contact(f, pf::ContactSpec{});
    // Flips byte 4, the first byte of the provider ID, and leaves the rest intact. The element has
    // the full length and a valid type byte, so the provider is the sole reason to reject it.
    pf::Bytes wrongProvider = wrapped(0xC3, 0x200044);
    wrongProvider[4] ^= 0xFF;
    // An entry is read when the provider matches, the element has at least 45 bytes, bit 7 of the
    // type is set and bits 0-2 are not all zero. 0xC3 has low bits 3, 0xB4 has 4 and 0x81 has 1,
    // so they pass; 0x80 has 0 and 0x43 lacks bit 7. The type is reported on its own as soon as
    // the provider matches and byte 20 exists, which is why the 21-byte element still gives 0xC3.
    struct Case {
        const char *name;
        pf::Bytes element;
        uint8_t type;
        bool hasEntry;
        uint32_t nid;
    } cases[] = {
        {"wrapped contact 0xC3", pf::wrappedEntryId(store, member.nid, 0xC3), 0xC3, true, member.nid},
        {"wrapped list 0xB4", wrapped(0xB4, 0x200064), 0xB4, true, 0x200064},
        {"wrapped 0x81, longer", wrapped(0x81, 0x200084, 60), 0x81, true, 0x200084},
        {"wrapped 0x80: no bits 0-2", wrapped(0x80, 0x2000A4), 0x80, false, 0},
        {"wrapped 0x43: no bit 7", wrapped(0x43, 0x2000C4), 0x43, false, 0},
        {"wrapped 0xC3 of 44 bytes", wrapped(0xC3, 0x2000E4, 44), 0xC3, false, 0},
        {"wrapped, 21 bytes", wrapped(0xC3, 0, 21), 0xC3, false, 0},
        {"20 bytes", wrapped(0xC3, 0, 20), 0, false, 0},
        {"other provider", wrongProvider, 0, false, 0},
        {"one-off entry ID", pf::oneOffEntryId("Ann", "SMTP", "ann@example.com"), 0, false, 0},
        {"empty element", pf::Bytes{}, 0, false, 0},
    };
    std::vector<pf::Bytes> elements;
    for (const Case &c : cases)
        elements.push_back(c.element);
    pf::Message &list = pf::distList(f, "All", elements, {});
    // Three lists that must come out empty: one without the property, one where it is a single
    // binary value and not a multiple one, and one where the right type sits under the same LID in
    // another property set.
    pf::Message &missing = f.addMessage("IPM.DistList");
    pf::Message &mistyped = f.addMessage("IPM.DistList");
    mistyped.set(pf::named(pf::guids::PSETID_Address, 0x8055, pf::binary(0, wrapped(0xC3, 1))));
    pf::Message &decoyOnly = f.addMessage("IPM.DistList");
    decoyOnly.set(pf::named(decoySet(), 0x8055, pf::mvBinary(0, {wrapped(0xC3, 1)})));

    for (pf::Layout layout : {pf::Layout::Unicode, pf::Layout::Ansi}) {
        SCOPED_TRACE(layout == pf::Layout::Ansi ? "ANSI" : "Unicode");
        Pst pst = writeAndOpen(store, "distlist-members", layout);
        ASSERT_NE(pst, nullptr);
        Msg m = load(pst, list.nid);
        ASSERT_NE(m, nullptr);
        Members d(pst_distlist_open(m.get()));
        ASSERT_NE(d, nullptr);
        // Elements that cannot be read keep their slot. The count equals the number of stored
        // elements, and types[i] and entries[i] stay aligned with element i.
        ASSERT_EQ(d->count, std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(d->types[i], cases[i].type);
            const pst_distlist_entry *e = d->entries[i];
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->nid, cases[i].nid);
            // Case 0 is built by pf::wrappedEntryId from the store, so it does not carry the fixed
            // flags and UID that wrapped() writes, and just its NID and type are compared. The UID
            // bytes run from 0xA0 to 0xAF, so the first and last show that all 16 were taken from
            // the right offset.
            if (cases[i].hasEntry && i > 0) {
                EXPECT_EQ(e->flags, 0x11223344u);
                EXPECT_EQ(e->uid[0], 0xA0);
                EXPECT_EQ(e->uid[15], 0xAF);
            } else if (!cases[i].hasEntry) {
                // A rejected element has a zeroed entry, not a null one. This also holds for the
                // 44-byte case, whose flags and UID are complete: nothing is copied from an entry
                // that is too short.
                EXPECT_EQ(e->flags, 0u);
                EXPECT_EQ(e->uid[0] | e->uid[15], 0);
            }
        }
        for (uint32_t nid : {missing.nid, mistyped.nid, decoyOnly.nid}) {
            Msg other = load(pst, nid);
            ASSERT_NE(other, nullptr);
            // A list without usable members gives a record with count 0. Null is returned for a
            // null message, as checked at the end.
            Members none(pst_distlist_open(other.get()));
            ASSERT_NE(none, nullptr) << nid;
            EXPECT_EQ(none->count, 0u) << nid;
        }
    }
    EXPECT_EQ(pst_distlist_open(nullptr), nullptr);
}

// One-off members in UTF-16 and in the message's 8-bit charset, short and unterminated elements.
TEST(DistList, OneOffs)
{
    pf::Store store;
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    // With true the strings are UTF-16 and the closing NUL takes two bytes, so cutting two removes
    // it whole; with false they are 8-bit and one byte is enough. In these elements the address is
    // the last string, so the cuts touch nothing else.
    pf::Bytes unterminated = pf::oneOffEntryId("Ann", "SMTP", "ann@example.com", true);
    unterminated.resize(unterminated.size() - 2); // the address loses its NUL
    pf::Bytes unterminated8 = pf::oneOffEntryId("Bob", "SMTP", "bob@example.com", false);
    unterminated8.pop_back();
    pf::Bytes oddTail = pf::oneOffEntryId("Cy", "SMTP", "cy@example.com", true);
    oddTail.resize(oddTail.size() - 1); // half a NUL
    // An element made by hand, because it needs a byte above 0x7F in an 8-bit string. The 24-byte
    // header is zero apart from the string-format bytes at 22 and 23; the display name, type and
    // address follow, each with its NUL.
    pf::Bytes latin(24, 0);
    latin[22] = 0x90, latin[23] = 0x01; // 8-bit strings
    for (std::string s : {std::string("Ren\xE9"), std::string("SMTP"), std::string("rene@example.fr")}) {
        latin.insert(latin.end(), s.begin(), s.end());
        latin.push_back(0);
    }
    // An address without a complete NUL becomes empty, while the name and type before it are kept.
    // Elements below 26 bytes are not parsed and take the defaults: empty name, "SMTP", empty
    // address. At 26 zero bytes parsing does happen: the name ends at offset 24 and the type at
    // 25, both empty, so the type is "" and no longer the default.
    struct Case {
        const char *name;
        pf::Bytes element;
        const char *display, *type, *address;
    } cases[] = {
        {"unicode", pf::oneOffEntryId("Zoë Ångström", "SMTP", "zoe@example.com", true), "Zoë Ångström",
         "SMTP", "zoe@example.com"},
        {"8-bit", pf::oneOffEntryId("Dan", "SMTP", "dan@example.com", false), "Dan", "SMTP",
         "dan@example.com"},
        {"8-bit in the message code page", latin, "René", "SMTP", "rene@example.fr"},
        {"empty display name, 8-bit", pf::oneOffEntryId("", "SMTP", "e@example.com", false), "", "SMTP",
         "e@example.com"},
        {"empty display name, unicode", pf::oneOffEntryId("", "X400", "f@example.com", true), "", "X400",
         "f@example.com"},
        {"unicode address without its NUL", unterminated, "Ann", "SMTP", ""},
        {"8-bit address without its NUL", unterminated8, "Bob", "SMTP", ""},
        {"unicode, half a NUL at the end", oddTail, "Cy", "SMTP", ""},
        {"25 bytes", pf::Bytes(25, 0), "", "SMTP", ""},
        {"26 bytes of zeros", pf::Bytes(26, 0), "", "", ""},
        {"empty element", pf::Bytes{}, "", "SMTP", ""},
    };
    std::vector<pf::Bytes> elements;
    for (const Case &c : cases)
        elements.push_back(c.element);
    pf::Message &list = pf::distList(f, "All", {}, elements);
    // Needed for the hand-made element: its byte 0xE9 is é in code page 1252, and the reader takes
    // the code page from the message. The expected "René" is the converted UTF-8 string.
    pf::mail::setCodepages(list, 1252, 1252);
    pf::Message &missing = f.addMessage("IPM.DistList");

    // Runs through the four combinations: 0 is Unicode with iconv, 1 ANSI with iconv, 2 Unicode
    // with ICU, 3 ANSI with ICU. The lowest bit picks the layout and the upper half picks ICU.
    for (int backEnd = 0; backEnd < 4; ++backEnd) {
        const pf::Layout layout = backEnd % 2 ? pf::Layout::Ansi : pf::Layout::Unicode;
        const bool icu = backEnd >= 2;
        SCOPED_TRACE(std::string(layout == pf::Layout::Ansi ? "ANSI" : "Unicode") +
                     (icu ? ", ICU" : ", iconv"));
        // Both conversion back ends: the ICU one is chosen by the "UseIcuLib" setting.
        static bool useIcu;
        // The flag is static because the hook below is a lambda without captures, as it must
        // convert to a plain function pointer; a static local can be used in it without being
        // captured. It is set again on each pass, since a static initializer would run just once.
        useIcu = icu;
        // Answers 1 for "UseIcuLib" while ICU is wanted, and 0 for other keys. The hooks are
        // installed before the file is opened, so that the whole read runs under the chosen
        // setting.
        const pst_config_hooks hooks{
            [](const char *key) -> int32_t { return strcmp(key, "UseIcuLib") == 0 && useIcu; }, nullptr};
        pst_config_set_hooks(&hooks);
        Pst pst = writeAndOpen(store, "distlist-oneoffs", layout);
        ASSERT_NE(pst, nullptr);
        Msg m = load(pst, list.nid);
        ASSERT_NE(m, nullptr);
        OneOffs d(pst_distlist_oneoff_open(m.get()));
        ASSERT_NE(d, nullptr);
        // As with the members, a damaged element keeps its slot, so the three string arrays stay
        // aligned with the stored elements.
        ASSERT_EQ(d->count, std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(str(d->display_names[i]), cases[i].display);
            EXPECT_EQ(str(d->address_types[i]), cases[i].type);
            EXPECT_EQ(str(d->addresses[i]), cases[i].address);
        }
        Msg other = load(pst, missing.nid);
        ASSERT_NE(other, nullptr);
        OneOffs none(pst_distlist_oneoff_open(other.get()));
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->count, 0u);
    }
    // The hooks are process-wide state, so they are removed again for the tests that run after
    // this one.
    pst_config_set_hooks(nullptr);
}

// The two NUL searches used on string data return an offset from the pointer given, or -1 when
// there is none or the pointer is null. The wide search steps by two bytes: in b the pairs are
// (a,0), (b,0), (0,0), so the hit is at 4 although the bytes at 3 and 4 are zero as well. From b +
// 1 the pairs are (0,b) and (0,0), which gives 2.
TEST(DistList, FindNul)
{
    const uint8_t b[] = {'a', 0, 'b', 0, 0, 0, 'c', 0};
    EXPECT_EQ(pst_find_nul(b, sizeof b), 1);
    EXPECT_EQ(pst_find_nul(b, 1), -1);
    EXPECT_EQ(pst_find_nul(nullptr, 4), -1);
    EXPECT_EQ(pst_find_wide_nul(b, sizeof b), 4); // the NUL pair at offset 3 is not even
    EXPECT_EQ(pst_find_wide_nul(b, 5), -1);       // half a pair
    EXPECT_EQ(pst_find_wide_nul(b + 1, 4), 2);    // offsets count from the start given
    EXPECT_EQ(pst_find_wide_nul(nullptr, 8), -1);
}

// Journal entries: fields from the log and common sets, keywords by name, and the defaults.
TEST(Journal, FieldsAndDefaults)
{
    pf::Store store;
    // Registers the decoy set's names before the journal's own, so that a lookup by LID alone
    // would find the decoy first.
    for (uint32_t lid : {0x8700u, 0x8712u, 0x8706u, 0x8708u, 0x8707u, 0x870Cu, 0x870Eu, 0x8539u, 0x853Au})
        store.namedId(pf::NamedKey::number(decoySet(), lid));
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal");
    pf::JournalSpec spec;
    spec.companies = {"Acme", "Globex"};
    spec.contacts = {"Ann"};
    spec.keywords = {"red", "blue"};
    pf::Message &j = pf::journal(f, spec);
    j.set(pf::named(pf::guids::PSETID_Log, 0x870C, pf::i32(0, 5)));
    j.set(pf::named(pf::guids::PSETID_Log, 0x870E, pf::boolean(0, true)));
    j.set(pf::named(pf::guids::PSETID_Log, 0x8711, pf::boolean(0, false)));
    j.set(pf::i32(0x1080, 7));
    // The decoys have the types of the real properties, so the property set is all that tells them
    // apart. If one were read, the log type would be "decoy" or the duration 999.
    j.set(pf::named(decoySet(), 0x8700, pf::text(0, "decoy")));
    j.set(pf::named(decoySet(), 0x8707, pf::i32(0, 999)));
    j.set(pf::named(decoySet(), 0x8539, pf::mvText(0, {"decoy"})));
    pf::Message &bare = f.addMessage("IPM.Activity");
    // A string where the duration should be a number. The message has no other journal property,
    // so it tests the defaults and the type check together.
    bare.set(pf::named(pf::guids::PSETID_Log, 0x8707, pf::string8(0, "mistyped")));

    Pst pst = writeAndOpen(store, "journal");
    ASSERT_NE(pst, nullptr);
    {
        Msg m = load(pst, j.nid);
        ASSERT_NE(m, nullptr);
        Journal r(pst_journal_open(m.get()));
        ASSERT_NE(r, nullptr);
        // The log type, description, times and duration are not set in this test and come from the
        // defaults of JournalSpec: 14:00 to 14:30, and 30 minutes.
        EXPECT_EQ(str(r->log_type), "Phone call");
        EXPECT_EQ(str(r->description), "Phone call");
        EXPECT_EQ(iso(r->start), "2024-02-01 14:00:00");
        EXPECT_EQ(iso(r->end), "2024-02-01 14:30:00");
        EXPECT_EQ(r->duration, 30u);
        EXPECT_EQ(r->flags, 5u);
        EXPECT_EQ(r->icon_index, 7u);
        EXPECT_EQ(r->document_printed, 1);
        EXPECT_EQ(r->document_posted, 0);
        EXPECT_EQ(items(r->companies), (std::vector<std::string>{"Acme", "Globex"}));
        EXPECT_EQ(items(r->contacts), (std::vector<std::string>{"Ann"}));
        EXPECT_EQ(items(r->keywords), (std::vector<std::string>{"red", "blue"}));
    }
    {
        Msg m = load(pst, bare.nid);
        ASSERT_NE(m, nullptr);
        Journal r(pst_journal_open(m.get()));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->log_type, nullptr);
        EXPECT_EQ(r->description, nullptr);
        EXPECT_EQ(r->start, nullptr);
        EXPECT_EQ(r->end, nullptr);
        EXPECT_EQ(r->duration, 0u); // mistyped: left at its default
        EXPECT_EQ(r->flags, 0u);
        // 3 is the default icon index, unlike the other numbers, which default to 0. The stored 7
        // in the first message shows that the default gives way to a real value.
        EXPECT_EQ(r->icon_index, 3u);
        EXPECT_EQ(r->document_printed + r->document_saved + r->document_routed + r->document_posted, 0);
        // The lists of a journal entry stay null when the property is missing. A task behaves
        // differently and gives empty lists, so code that handles both has to allow for null here.
        EXPECT_EQ(r->companies, nullptr);
        EXPECT_EQ(r->keywords, nullptr);
        EXPECT_EQ(r->contacts, nullptr);
    }
    EXPECT_EQ(pst_journal_open(nullptr), nullptr);
    Journal fresh(pst_journal_new());
    // A new record already carries the default icon index before any message is read, so the
    // default is set on creation.
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->icon_index, 3u);
}

// A task without any task property takes the defaults of the table.
TEST(Task, Defaults)
{
    pf::Store store;
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::Message &bare = f.addMessage("IPM.Task");
    Pst pst = writeAndOpen(store, "task-defaults");
    ASSERT_NE(pst, nullptr);
    Msg m = load(pst, bare.nid);
    ASSERT_NE(m, nullptr);
    Task t(pst_task_open(m.get()));
    ASSERT_NE(t, nullptr);
    // The fields are widened to 64 bits so that integers and flags of different sizes fit in one
    // table. 0xFFFFFFFF is the default of several 32-bit fields, which keeps a missing value
    // distinct from a stored 0.
    struct Case {
        const char *field;
        uint64_t got, expected;
    } cases[] = {
        {"icon index", t->icon_index, 1280},
        {"task mode", t->task_mode, 0},
        {"status", t->status, 0},
        {"reset reminder", t->reset_reminder, 0},
        {"accepted", t->accepted, 0},
        {"dead occurrence", t->dead_occurrence, 0},
        {"actual effort", t->actual_effort, 0xFFFFFFFF},
        {"estimated effort", t->estimated_effort, 0xFFFFFFFF},
        {"version", t->version, 0xFFFFFFFF},
        {"state", t->state, 0xFFFFFFFF},
        {"status on complete", t->status_on_complete, 0},
        {"history", t->history, 0xFFFFFFFF},
        {"updates", t->updates, 0},
        {"complete", t->complete, 0},
        {"creator", t->creator, 1},
        {"multiple recipients", t->multiple_recipients, 0xFFFFFFFF},
        {"ordinal", t->ordinal, 0xFFFFFFFF},
        {"recurring", t->recurring, 0},
        {"ownership", t->ownership, 0},
        {"acceptance state", t->acceptance_state, 0},
        {"fix offline", t->fix_offline, 0},
        {"processed", t->processed, 0},
        {"reminder set", t->reminder_set, 0},
        {"reminder sound", t->reminder_sound, 0},
        {"assigners", t->assigners ? t->assigners->count : 99, 0},
        {"companies", t->companies ? t->companies->count : 99, 0},
        {"keywords", t->keywords ? t->keywords->count : 99, 0},
        {"contacts", t->contacts ? t->contacts->count : 99, 0},
    };
    // The four lists must exist and be empty. A null list is entered in the table as 99, so it
    // fails against the expected 0 and is not dereferenced.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.field;
    EXPECT_EQ(t->percent_complete, 0.0);
    for (const pst_datetime *d : {t->common_start, t->common_end, t->start_date, t->due_date,
                                  t->date_completed, t->last_update, t->reminder_time})
        EXPECT_EQ(d, nullptr);
    for (const char *s : {t->owner, t->assigner, t->last_user, t->last_delegate, t->billing, t->mileage})
        EXPECT_EQ(s, nullptr);
    EXPECT_EQ(t->recurrence, nullptr);
    // The global ID is an array inside the record, so a missing one shows as 16 zero bytes and not
    // as a null pointer.
    const uint8_t zero[16] = {};
    EXPECT_EQ(memcmp(t->global_id, zero, 16), 0);
    EXPECT_EQ(pst_task_open(nullptr), nullptr);
}

// Task fields from the task and common sets (with decoys first), the recurrence, the global ID.
TEST(Task, Fields)
{
    pf::Store store;
    // Decoy names go in before the task's own names, as in the journal test. The decoy values are
    // added to the message further down, after the real ones.
    for (uint32_t lid :
         {0x8101u, 0x8102u, 0x8104u, 0x8110u, 0x811Fu, 0x8116u, 0x8117u, 0x8516u, 0x8519u, 0x8534u})
        store.namedId(pf::NamedKey::number(decoySet(), lid));
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::TaskSpec spec;
    spec.status = 2;
    spec.percentComplete = 0.75;
    spec.startDate = pf::filetime(2024, 4, 1);
    spec.dueDate = pf::filetime(2024, 4, 5);
    spec.dateCompleted = pf::filetime(2024, 4, 4);
    spec.complete = true;
    spec.owner = "Olga";
    spec.assigners = {"Ann", "Bob Ümlaut"};
    pf::RecurrenceSpec r;
    r.patternType = 2;
    r.frequency = 0x200C;
    r.patternSpecific1 = 15;
    spec.recurrence = r;
    pf::Message &t = pf::task(f, spec);
    // Short names for the two property sets. Fields of one task come from both, so the set is part
    // of what each line below tests.
    const pf::Guid &TASK = pf::guids::PSETID_Task, &COMMON = pf::guids::PSETID_Common;
    t.set(pf::named(TASK, 0x8110, pf::i32(0, 90)));
    t.set(pf::named(TASK, 0x8111, pf::i32(0, 120)));
    t.set(pf::named(TASK, 0x8112, pf::i32(0, 3)));
    // The creator flag defaults to 1, so false is the value that proves the property was read.
    t.set(pf::named(TASK, 0x811E, pf::boolean(0, false)));
    t.set(pf::named(TASK, 0x8121, pf::text(0, "Boss")));
    t.set(pf::named(TASK, 0x8129, pf::i32(0, 1)));
    t.set(pf::named(TASK, 0x8107, pf::boolean(0, true)));
    t.set(pf::named(COMMON, 0x8518, pf::i32(0, 2)));
    // Sixteen different bytes, 1 to 16. Checking the first and the last is enough to catch a
    // shifted or shortened copy.
    t.set(pf::named(COMMON, 0x8519,
                    pf::binary(0, pf::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})));
    t.set(pf::named(COMMON, 0x8534, pf::text(0, "2h")));
    t.set(pf::named(COMMON, 0x8535, pf::text(0, "12 km")));
    t.set(pf::named(COMMON, 0x8539, pf::mvText(0, {"Acme"})));
    t.set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"), pf::mvText(0, {"k1"})));
    t.set(pf::named(COMMON, 0x8503, pf::boolean(0, true)));
    t.set(pf::named(COMMON, 0x8502, pf::systime(0, pf::filetime(2024, 4, 5, 8))));
    t.set(pf::boolean(0x7D01, true));
    // 0x501 is 1281, one more than the default of 1280, so the stored icon index cannot be
    // confused with the default.
    t.set(pf::i32(0x1080, 0x501));
    // The decoy values differ from the expected ones, for example 999 against a status of 2 and an
    // effort of 90, and 0.5 against 0.75, so a mix-up of the sets fails on the field concerned.
    for (uint32_t lid : {0x8101u, 0x8110u})
        t.set(pf::named(decoySet(), lid, pf::i32(0, 999)));
    t.set(pf::named(decoySet(), 0x8102, pf::f64(0, 0.5)));
    t.set(pf::named(decoySet(), 0x8104, pf::systime(0, pf::filetime(1999, 1, 1))));
    t.set(pf::named(decoySet(), 0x811F, pf::text(0, "decoy")));
    t.set(pf::named(decoySet(), 0x8117, pf::binary(0, pf::taskAssigners({"Decoy"}))));
    t.set(pf::named(decoySet(), 0x8534, pf::text(0, "decoy")));
    // One byte too few and one too many. A global ID is taken at exactly 16 bytes; a longer value
    // is not truncated but ignored, which leaves the zero bytes.
    pf::Message &shortId = f.addMessage("IPM.Task");
    shortId.set(pf::named(COMMON, 0x8519, pf::binary(0, pf::Bytes(15, 1))));
    pf::Message &longId = f.addMessage("IPM.Task");
    longId.set(pf::named(COMMON, 0x8519, pf::binary(0, pf::Bytes(17, 1))));

    for (pf::Layout layout : {pf::Layout::Unicode, pf::Layout::Ansi}) {
        SCOPED_TRACE(layout == pf::Layout::Ansi ? "ANSI" : "Unicode");
        Pst pst = writeAndOpen(store, "task-fields", layout);
        ASSERT_NE(pst, nullptr);
        Msg m = load(pst, t.nid);
        ASSERT_NE(m, nullptr);
        Task k(pst_task_open(m.get()));
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->status, 2u);
        EXPECT_DOUBLE_EQ(k->percent_complete, 0.75);
        EXPECT_EQ(iso(k->start_date), "2024-04-01 00:00:00");
        EXPECT_EQ(iso(k->due_date), "2024-04-05 00:00:00");
        // The spec has a single start and a single due date, and the task set and the common set
        // are both expected to hold them.
        EXPECT_EQ(iso(k->common_start), "2024-04-01 00:00:00");
        EXPECT_EQ(iso(k->common_end), "2024-04-05 00:00:00");
        EXPECT_EQ(iso(k->date_completed), "2024-04-04 00:00:00");
        EXPECT_EQ(k->complete, 1);
        EXPECT_EQ(k->creator, 0);
        EXPECT_EQ(k->reset_reminder, 1);
        EXPECT_EQ(k->actual_effort, 90u);
        EXPECT_EQ(k->estimated_effort, 120u);
        EXPECT_EQ(k->version, 3u);
        EXPECT_EQ(k->ownership, 1u);
        EXPECT_EQ(k->task_mode, 2u);
        EXPECT_EQ(k->icon_index, 0x501u);
        EXPECT_EQ(k->processed, 1);
        EXPECT_EQ(str(k->owner), "Olga");
        EXPECT_EQ(str(k->assigner), "Boss");
        EXPECT_EQ(str(k->billing), "2h");
        EXPECT_EQ(str(k->mileage), "12 km");
        EXPECT_EQ(items(k->assigners), (std::vector<std::string>{"Ann", "Bob Ümlaut"}));
        EXPECT_EQ(items(k->companies), (std::vector<std::string>{"Acme"}));
        EXPECT_EQ(items(k->keywords), (std::vector<std::string>{"k1"}));
        // No contacts are written for this task, so this is the empty list among the filled ones.
        EXPECT_EQ(items(k->contacts), (std::vector<std::string>{}));
        EXPECT_EQ(k->reminder_set, 1);
        EXPECT_EQ(iso(k->reminder_time), "2024-04-05 08:00:00");
        EXPECT_EQ(k->recurring, 1);
        ASSERT_NE(k->recurrence, nullptr);
        EXPECT_EQ(k->recurrence->pattern_type, 2);
        EXPECT_EQ(k->recurrence->pattern_specific1, 15u);
        EXPECT_EQ(k->global_id[0], 1);
        EXPECT_EQ(k->global_id[15], 16);
        for (uint32_t nid : {shortId.nid, longId.nid}) {
            Msg other = load(pst, nid);
            ASSERT_NE(other, nullptr);
            Task o(pst_task_open(other.get()));
            ASSERT_NE(o, nullptr);
            const uint8_t zero[16] = {};
            EXPECT_EQ(memcmp(o->global_id, zero, 16), 0) << nid;
        }
    }
}

// Assigner blobs: counts outside 1-10,000, short and damaged blobs give no assigners.
TEST(Task, Assigners)
{
    // Parses a blob and returns the names. The strings are copied by items() before the list is
    // freed. The parser must return a list even for a damaged blob, and since items() hides a
    // null, this is checked here.
    auto names = [](const pf::Bytes &b) {
        pst_string_list *l = pst_task_assigners_parse(b.data(), b.size());
        std::vector<std::string> v = items(l);
        EXPECT_NE(l, nullptr);
        pst_string_list_free(&l);
        return v;
    };
    const pf::Bytes two = pf::taskAssigners({"Ann", "Bob"});
    EXPECT_EQ(names(two), (std::vector<std::string>{"Ann", "Bob"}));
    // 10,000 is the highest count accepted; the table below has the first one above it.
    std::vector<std::string> many(10000, "x");
    EXPECT_EQ(names(pf::taskAssigners(many)).size(), 10000u);

    // Overwrites the 32-bit little-endian count at the start of the blob and leaves the two
    // assigners as they are. For 10001, which is 0x2711, the bytes become 11 27 00 00.
    auto withCount = [&](uint32_t n) {
        pf::Bytes b = two;
        b[0] = uint8_t(n), b[1] = uint8_t(n >> 8), b[2] = uint8_t(n >> 16), b[3] = uint8_t(n >> 24);
        return b;
    };
    // The parser gives all the announced names or none: with a count of 3 or a cut inside the
    // second assigner, the readable "Ann" is dropped too. A count lower than the content is fine,
    // and the data after the last counted assigner is ignored.
    struct Case {
        const char *name;
        pf::Bytes blob;
        size_t count;
    } cases[] = {
        {"count 0", withCount(0), 0},
        {"count 10,001", withCount(10001), 0},
        {"count 0xFFFFFFFF", withCount(0xFFFFFFFFu), 0},
        {"count 1 of 2", withCount(1), 1},
        {"count 3, blob ends after 2", withCount(3), 0},
        {"cut inside the second assigner", pf::Bytes(two.begin(), two.end() - 3), 0},
        {"first assigner longer than the blob",
         [&] {
             // The size of the first assigner starts at offset 4, after the count. Setting its two
             // low bytes makes it at least 65,535, far beyond the end of the blob.
             pf::Bytes b = two;
             b[4] = 0xFF, b[5] = 0xFF;
             return b;
         }(),
         0},
        {"entry ID longer than its assigner",
         [&] {
             // The low byte of the entry ID's length, inside the first assigner, is at offset 8.
             // It becomes 0xF0, so the entry ID claims at least 240 bytes and no longer fits in
             // its assigner.
             pf::Bytes b = two;
             b[8] = 0xF0;
             return b;
         }(),
         0},
        {"7 bytes", pf::Bytes(two.begin(), two.begin() + 7), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(c.blob).size(), c.count);
    }
    EXPECT_EQ(names(pf::Bytes{}).size(), 0u);
}

// Tasks of a writer file with assigner counts; a 3-byte value is not parsed.
TEST(Task, AssignersFromTheMessage)
{
    pf::Store store;
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::TaskSpec one;
    one.assigners = {"Only"};
    pf::Message &a = pf::task(f, one);
    pf::Message &b = pf::task(f, pf::TaskSpec{});
    // Three bytes cannot hold the 4-byte count. The value has the right type and property set, so
    // its length is the one reason not to parse it.
    b.set(pf::named(pf::guids::PSETID_Task, 0x8117, pf::binary(0, pf::Bytes{1, 0, 0})));
    Pst pst = writeAndOpen(store, "task-assigners", pf::Layout::Ansi);
    ASSERT_NE(pst, nullptr);
    Msg ma = load(pst, a.nid), mb = load(pst, b.nid);
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(mb, nullptr);
    Task ta(pst_task_open(ma.get())), tb(pst_task_open(mb.get()));
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(items(ta->assigners), (std::vector<std::string>{"Only"}));
    // The pointer is checked on its own, since items() would show an empty vector for a null list
    // too.
    ASSERT_NE(tb->assigners, nullptr);
    EXPECT_EQ(tb->assigners->count, 0u);
}

// Random bytes as assigner blobs: never more names than the count, never a crash.
TEST(Task, AssignersRandomDamage)
{
    // A fixed seed gives the same sequence on every run, because the output of std::mt19937 is
    // defined by the standard. A failing round can therefore be repeated.
    std::mt19937 rng(77);
    const pf::Bytes good = pf::taskAssigners({"Ann", "Bob", "Cyd"});
    for (int i = 0; i < 20000; ++i) {
        pf::Bytes b = good;
        // Three bytes at random positions are overwritten. Positions can repeat and a new value
        // can equal the old one, so some blobs change less or not at all.
        for (int k = 0; k < 3; ++k)
            b[rng() % b.size()] = uint8_t(rng());
        // About one blob in four is also cut to a random length from 0 to its full size; the
        // others keep their length.
        b.resize(rng() % 4 == 0 ? rng() % (b.size() + 1) : b.size());
        pst_string_list *l = pst_task_assigners_parse(b.data(), b.size());
        ASSERT_NE(l, nullptr);
        if (l->count > 0) {
            // The list has either no names or exactly the stored count. Reading b[0] to b[3] is
            // fine inside this branch, since a blob too short to hold the count gives no names.
            ASSERT_EQ(l->count, b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
            for (uint32_t k = 0; k < l->count; ++k)
                ASSERT_NE(l->items[k], nullptr);
        }
        pst_string_list_free(&l);
    }
}
