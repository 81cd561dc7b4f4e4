// contact.cpp: the contact record. Most fields are plain properties of the contact message; the
// e-mail sets, the work address and the local anniversaries are named properties of the address
// property set {00062004-0000-0000-C000-000000000046}.

#include "pst_contact.h"

#include <cstdlib>
#include <cstring>

#include "pst_message.h"
#include "pst_record_names.h"

namespace
{

// Builds contact, e-mail and address records from a message's properties and releases them again.
// The public openers refuse a message without a property context, resolve the store's
// named-property IDs, and pass both to the internal readers, so a whole contact needs that lookup
// once. Each record starts zero-filled and owns the strings, dates and sub-records put in it. The
// matching free function therefore takes a record at any stage of filling, and clears the caller's
// pointer.
template <typename T> T *zeroed()
{
    // The zero fill makes every pointer member null, which the free functions rely on for fields
    // that were not read.
    auto *r = static_cast<T *>(pst_malloc(sizeof(T)));
    if (r != nullptr)
        memset(r, 0, sizeof(T));
    return r;
}

// One row of property IDs for a postal address. street does double duty: it is the ID to read and
// the key by which address_open picks the row.
struct AddressGroup {
    uint32_t street, city, state, postal_code, country;
};

// IDs of 0x8000 and above in this table are LIDs that still need mapping to this store's IDs;
// lower ones are used as they stand.
const AddressGroup kGroups[] = {
    {PST_ADDRESS_MAILING, 0x3A27, 0x3A28, 0x3A2A, 0x3A26},
    {PST_ADDRESS_HOME, 0x3A59, 0x3A5C, 0x3A5B, 0x3A5A},
    {PST_ADDRESS_OTHER, 0x3A5F, 0x3A62, 0x3A61, 0x3A60},
    {PST_ADDRESS_WORK, 0x8046, 0x8047, 0x8048, 0x8049},
};

// Reads one of the three e-mail sets, whose LIDs sit at fixed distances from base: for 0x8090 the
// display name is 0x8090, the type 0x8092, the address 0x8093 and the original display name
// 0x8094.
pst_contact_email *email_open(pst_msg_handler *m, const pst_named_ids *ids, uint32_t base)
{
    pst_contact_email *e = pst_contact_email_new();
    // An unknown base gives an empty record, not null; null means that memory ran out.
    if (e == nullptr || (base != 0x8080 && base != 0x8090 && base != 0x80A0))
        return e;
    auto id = [&](uint32_t lid) { return pst_named_id(ids, PST_PSET_ADDRESS, lid); };
    e->display_name = pst_msg_get_string(m, id(base));
    e->address_type = pst_msg_get_string(m, id(base + 2));
    e->original_display_name = pst_msg_get_string(m, id(base + 4));
    e->address = pst_msg_get_string(m, id(base + 3));
    return e;
}

// Fills an address from the row of kGroups whose street ID matches. A selector found in no row
// leaves the record zeroed, so callers get null only when the allocation fails.
pst_contact_address *address_open(pst_msg_handler *m, const pst_named_ids *ids, uint32_t street)
{
    pst_contact_address *a = pst_contact_address_new();
    if (a == nullptr)
        return nullptr;
    for (const AddressGroup &g : kGroups) {
        // PST_ADDRESS_* values are compared here as plain numbers, so two rows must not share a
        // street ID: the first match ends the search.
        if (g.street != street)
            continue;
        // The work address lives in the address property set; the others are plain properties.
        auto id = [&](uint32_t p) { return p >= 0x8000 ? pst_named_id(ids, PST_PSET_ADDRESS, p) : p; };
        a->street = pst_msg_get_string(m, id(g.street));
        a->city = pst_msg_get_string(m, id(g.city));
        a->state = pst_msg_get_string(m, id(g.state));
        a->postal_code = pst_msg_get_string(m, id(g.postal_code));
        a->country = pst_msg_get_string(m, id(g.country));
        break;
    }
    return a;
}

} // namespace

pst_contact_email *pst_contact_email_new(void)
{
    return zeroed<pst_contact_email>();
}

// Stand-alone way to read one e-mail set; base is 0x8080, 0x8090 or 0x80A0. It resolves the named
// IDs on each call, which pst_contact_open avoids by calling email_open directly. The caller
// releases the result with pst_contact_email_free.
pst_contact_email *pst_contact_email_open(pst_msg_handler *m, uint32_t base)
{
    if (m == nullptr || m->pc == nullptr)
        return nullptr;
    const pst_named_ids ids = pst_named_ids_resolve(m->pst);
    return email_open(m, &ids, base);
}

// Takes the address of the pointer so that it can be nulled; a second call on the same variable
// then does nothing.
void pst_contact_email_free(pst_contact_email **pe)
{
    if (pe == nullptr || *pe == nullptr)
        return;
    pst_contact_email *e = *pe;
    free(e->display_name);
    free(e->address_type);
    free(e->original_display_name);
    free(e->address);
    free(e);
    *pe = nullptr;
}

pst_contact_address *pst_contact_address_new(void)
{
    return zeroed<pst_contact_address>();
}

// street is one of the PST_ADDRESS_* selectors, not a free choice of property. The result belongs
// to the caller and goes to pst_contact_address_free.
pst_contact_address *pst_contact_address_open(pst_msg_handler *m, uint32_t street)
{
    if (m == nullptr || m->pc == nullptr)
        return nullptr;
    const pst_named_ids ids = pst_named_ids_resolve(m->pst);
    return address_open(m, &ids, street);
}

void pst_contact_address_free(pst_contact_address **pa)
{
    if (pa == nullptr || *pa == nullptr)
        return;
    pst_contact_address *a = *pa;
    free(a->street);
    free(a->city);
    free(a->state);
    free(a->postal_code);
    free(a->country);
    free(a);
    *pa = nullptr;
}

pst_contact_handler *pst_contact_new(void)
{
    return zeroed<pst_contact_handler>();
}

// Returns null for a missing message or property context, or when the contact itself cannot be
// allocated. A failed sub-record does not stop the rest: its member stays null, so users must test
// the e-mail and address pointers before following them.
pst_contact_handler *pst_contact_open(pst_msg_handler *m)
{
    if (m == nullptr || m->pc == nullptr)
        return nullptr;
    pst_contact_handler *c = pst_contact_new();
    if (c == nullptr)
        return nullptr;
    // The same table serves the addr lambda, the e-mail sets and the addresses below, and must
    // outlive them all.
    const pst_named_ids ids = pst_named_ids_resolve(m->pst);
    auto s = [&](uint32_t id) { return pst_msg_get_string(m, id); };
    auto addr = [&](uint32_t lid) { return pst_named_id(&ids, PST_PSET_ADDRESS, lid); };

    c->nickname = s(0x3A4F);
    c->generation = s(0x3A05);
    c->display_name_prefix = s(0x3A45);
    c->surname = s(0x3A11);
    c->middle_name = s(0x3A44);
    c->given_name = s(0x3A06);
    c->initials = s(0x3A0A);
    c->email1 = email_open(m, &ids, 0x8080);
    c->email2 = email_open(m, &ids, 0x8090);
    c->email3 = email_open(m, &ids, 0x80A0);
    c->primary_fax = s(0x3A23);
    c->business_fax = s(0x3A24);
    c->home_fax = s(0x3A25);
    c->home_address = address_open(m, &ids, PST_ADDRESS_HOME);
    c->work_address = address_open(m, &ids, PST_ADDRESS_WORK);
    c->other_address = address_open(m, &ids, PST_ADDRESS_OTHER);
    c->mailing_address = address_open(m, &ids, PST_ADDRESS_MAILING);
    c->pager = s(0x3A21);
    c->callback = s(0x3A02);
    c->business_phone = s(0x3A08);
    c->home_phone = s(0x3A09);
    c->primary_phone = s(0x3A1A);
    c->business_phone2 = s(0x3A1B);
    c->mobile_phone = s(0x3A1C);
    c->radio_phone = s(0x3A1D);
    c->car_phone = s(0x3A1E);
    c->other_phone = s(0x3A1F);
    c->assistant_phone = s(0x3A2E);
    c->home_phone2 = s(0x3A2F);
    c->tty_tdd_phone = s(0x3A4B);
    c->company_main_phone = s(0x3A57);
    c->telex = s(0x3A2C);
    c->isdn = s(0x3A2D);
    // Dates come back as separate heap objects, so pst_contact_free must release each one as well
    // as the strings.
    c->birthday = pst_msg_get_datetime(m, 0x3A42);
    c->wedding_anniversary = pst_msg_get_datetime(m, 0x3A41);
    // The local dates are named properties, so their LIDs go through addr first; the two dates
    // above use fixed IDs.
    c->birthday_local = pst_msg_get_datetime(m, addr(0x80DE));
    c->wedding_anniversary_local = pst_msg_get_datetime(m, addr(0x80DF));
    c->title = s(0x3A17);
    c->company = s(0x3A16);
    c->department = s(0x3A18);
    c->office_location = s(0x3A19);
    c->manager = s(0x3A4E);
    c->assistant = s(0x3A30);
    c->profession = s(0x3A46);
    c->hobbies = s(0x3A43);
    c->spouse = s(0x3A48);
    c->language = s(0x3A0C);
    c->location = s(0x3A0D);
    c->organizational_id = s(0x3A10);
    c->customer_id = s(0x3A4A);
    c->government_id = s(0x3A07);
    c->account = s(0x3A00);
    c->personal_home_page = s(0x3A50);
    c->business_home_page = s(0x3A51);
    return c;
}

// Releases everything pst_contact_open stored. A string member added to the opener must also be
// added to the array below, or it leaks.
void pst_contact_free(pst_contact_handler **pc)
{
    if (pc == nullptr || *pc == nullptr)
        return;
    pst_contact_handler *c = *pc;
    char *strings[] = {c->nickname,
                       c->generation,
                       c->display_name_prefix,
                       c->surname,
                       c->middle_name,
                       c->given_name,
                       c->initials,
                       c->primary_fax,
                       c->business_fax,
                       c->home_fax,
                       c->pager,
                       c->callback,
                       c->business_phone,
                       c->home_phone,
                       c->primary_phone,
                       c->business_phone2,
                       c->mobile_phone,
                       c->radio_phone,
                       c->car_phone,
                       c->other_phone,
                       c->assistant_phone,
                       c->home_phone2,
                       c->tty_tdd_phone,
                       c->company_main_phone,
                       c->telex,
                       c->isdn,
                       c->title,
                       c->company,
                       c->department,
                       c->office_location,
                       c->manager,
                       c->assistant,
                       c->profession,
                       c->hobbies,
                       c->spouse,
                       c->language,
                       c->location,
                       c->organizational_id,
                       c->customer_id,
                       c->government_id,
                       c->account,
                       c->personal_home_page,
                       c->business_home_page};
    for (char *p : strings)
        free(p);
    // Sub-records own strings of their own, so they go through their free functions; a plain free
    // would lose those strings. Null members are accepted.
    pst_contact_email_free(&c->email1);
    pst_contact_email_free(&c->email2);
    pst_contact_email_free(&c->email3);
    pst_contact_address_free(&c->home_address);
    pst_contact_address_free(&c->work_address);
    pst_contact_address_free(&c->other_address);
    pst_contact_address_free(&c->mailing_address);
    free(c->birthday);
    free(c->wedding_anniversary);
    free(c->birthday_local);
    free(c->wedding_anniversary_local);
    // The contact goes last, because the calls above still read and write its members.
    free(c);
    *pc = nullptr;
}
