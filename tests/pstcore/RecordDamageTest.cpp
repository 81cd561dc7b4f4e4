// RecordDamageTest.cpp: every record reader on damaged copies of a file holding an item of each
// kind. Random bytes land in the items' property contexts and in the name-to-ID map; every
// reader must return a record or NULL, never read out of bounds (run under the sanitizers).
#include "record_support.h"

#include <random>

using namespace records_test;

// The store is built once and each of the 300 rounds patches a new copy of it, so damage does not
// add up from round to round. What the readers return is dropped at once without a look at its
// contents; a fault shows as a crash or a sanitizer report.
TEST(RecordDamage, RandomPatches)
{
    pf::Store store;
    pf::Folder &cal = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::AppointmentSpec a;
    a.location = "Room";
    a.timeZone = pf::timeZoneStruct(300, 0, -60, {0, 11, 0, 1, 2, 0, 0, 0}, {0, 3, 0, 2, 2, 0, 0, 0});
    pf::RecurrenceSpec r;
    r.deletedDates = {1, 2, 3};
    r.modifiedDates = {4};
    a.recurrence = r;
    pf::Message &appt = pf::appointment(cal, a);
    pf::Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::ContactSpec c;
    c.email1 = "x@example.com";
    c.workCity = "Town";
    pf::Message &contact = pf::contact(contacts, c);
    pf::Message &list = pf::distList(contacts, "L", {pf::wrappedEntryId(store, contact.nid)},
                                     {pf::oneOffEntryId("A", "SMTP", "a@example.com"),
                                      pf::oneOffEntryId("B", "SMTP", "b@example.com", false)});
    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::TaskSpec t;
    t.assigners = {"One", "Two"};
    pf::RecurrenceSpec tr;
    // Leaves out the appointment part, so the task item carries the short blob layout and the
    // appointment item the long one.
    tr.appointment = false;
    t.recurrence = tr;
    pf::Message &task = pf::task(tasks, t);
    pf::JournalSpec j;
    j.keywords = {"k"};
    j.companies = {"c"};
    pf::Message &journal = pf::journal(tasks, j);
    const uint32_t items[] = {appt.nid, contact.nid, list.nid, task.nid, journal.nid};
    // 0x61 is the name-to-ID map. It is damaged but not loaded, so it is missing from items; a
    // patch there can disturb the named properties of all five items at once.
    const uint32_t targets[] = {appt.nid, contact.nid, list.nid, task.nid, journal.nid, 0x61};

    const pf::Image good = store.build();
    const std::string path = testing::TempDir() + "records-damage.pst";
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced. An
    // extra draw anywhere below changes all the rounds after it.
    std::mt19937 rng(4711);
    int opened = 0;
    for (int i = 0; i < 300; ++i) {
        pf::Image img = good;
        const uint32_t nid = targets[rng() % std::size(targets)];
        const pf::NodeRecord *n = img.node(nid);
        ASSERT_NE(n, nullptr);
        const uint64_t size = img.data(n->bidData).size();
        for (int k = 0, patches = 1 + int(rng() % 4); k < patches; ++k) {
            pf::Bytes bytes(1 + rng() % 4);
            // About a third of the bytes become 0xFF, so very large counts and offsets turn up far
            // more often than uniform bytes would give.
            for (uint8_t &b : bytes)
                b = uint8_t(rng() % 3 == 0 ? 0xFF : rng());
            const uint64_t at = rng() % size;
            // Cuts the patch at the end of the data: with size 100, offset 98 and four bytes
            // drawn, two remain. Since at is below size, at least one byte is left.
            bytes.resize(std::min<uint64_t>(bytes.size(), size - at));
            img.patchNode(nid, at, bytes, true);
        }
        ASSERT_TRUE(img.writeFile(path));
        Pst pst(pst_open(path.c_str()));
        // A refused file is a valid outcome; it only adds nothing to opened.
        if (pst == nullptr)
            continue;
        for (uint32_t item : items) {
            Msg m = load(pst, item);
            if (m == nullptr)
                continue;
            ++opened;
            // All readers run on each item whatever its kind, so they also meet items that lack
            // the properties they look for.
            Appointment(pst_appointment_open(m.get()));
            Recurrence(pst_recurrence_open(m.get(), PST_RECUR_APPOINTMENT));
            Recurrence(pst_recurrence_open(m.get(), PST_RECUR_TASK));
            Contact(pst_contact_open(m.get()));
            Members(pst_distlist_open(m.get()));
            OneOffs(pst_distlist_oneoff_open(m.get()));
            Journal(pst_journal_open(m.get()));
            Task(pst_task_open(m.get()));
        }
    }
    // The ceiling is 300 rounds of 5 items, 1500 loads. The lower bound keeps the test from
    // passing when hardly any reader has run.
    EXPECT_GT(opened, 500); // most damaged copies still load most items
}
