// record_support.h: small helpers shared by the tests of the item records (appointments,
// recurrences, contacts, lists, journal entries, tasks): write a fixture store, open it, load a
// message, and hold every core record in a unique_ptr with its free function.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ItemKinds.h"
#include "PstFixture.h"
#include "pst_record_names.h"
#include "pstcore.h"
#include "core_handles.h"

namespace records_test
{

namespace pf = pstfixture;

using Appointment = Owned<pst_appointment_handler, pst_appointment_free>;
using Recurrence = Owned<pst_recurrence_handler, pst_recurrence_free>;
using Contact = Owned<pst_contact_handler, pst_contact_free>;
using Email = Owned<pst_contact_email, pst_contact_email_free>;
using Address = Owned<pst_contact_address, pst_contact_address_free>;
using Members = Owned<pst_distlist_members, pst_distlist_free>;
using OneOffs = Owned<pst_distlist_oneoffs, pst_distlist_oneoff_free>;
using Journal = Owned<pst_journal_handler, pst_journal_free>;
using Task = Owned<pst_task_handler, pst_task_free>;
using Tzdef = Owned<pst_tzdefinition, pst_tzdefinition_free>;

inline Pst writeAndOpen(pf::Store &store, const std::string &tag, pf::Layout layout = pf::Layout::Unicode)
{
    pf::Knobs knobs;
    knobs.layout = layout;
    const std::string path =
        testing::TempDir() + "records-" + tag + (layout == pf::Layout::Ansi ? "-ansi" : "") + ".pst";
    EXPECT_TRUE(store.writeFile(path, knobs)) << path;
    Pst pst(pst_open(path.c_str()));
    EXPECT_NE(pst, nullptr) << path;
    return pst;
}

// The envelope stage is all the record readers need.
inline Msg load(const Pst &pst, uint32_t nid, uint8_t flags = PST_LOAD_ENVELOPE)
{
    return Msg(pst_msg_open(pst.get(), nid, 0, flags));
}

inline std::string str(const char *s)
{
    return s != nullptr ? std::string(s) : std::string("<null>");
}

inline std::string iso(const pst_datetime *d)
{
    if (d == nullptr)
        return "<null>";
    char t[40];
    snprintf(t, sizeof t, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(d->year), unsigned(d->month),
             unsigned(d->day), unsigned(d->hour), unsigned(d->minute), unsigned(d->second));
    return t;
}

inline std::string iso(const pst_datetime &d)
{
    return iso(&d);
}

// A property set no reader asks for, to hold decoy entries that share a LID.
inline const pf::Guid &decoySet()
{
    static const pf::Guid g = pf::Guid::parse("{11111111-2222-3333-4444-555555555555}");
    return g;
}

} // namespace records_test
