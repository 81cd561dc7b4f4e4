// RecordDumpTest.cpp: the "record" object of `pstdump --json --messages`, end to end on a writer
// file with an item of every kind and on the real files. The document is read back with Python's
// json module (an independent reader), which flattens each record into "subject|path=value" lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ItemKinds.h"
#include "PstFixture.h"
#include "RealFixtures.h"

namespace pf = pstfixture;

namespace
{

// Objects become dotted paths and lists of objects get an index, so a bias inside time_zone prints
// as time_zone.bias=-60 and the first member's type as members[0].type=195. Lists of plain values,
// and empty lists, stay on one line as JSON. An item without a record prints as "subject|-". The
// date format is checked on the record's top-level keys, where null is allowed; nested dates, such
// as those of the recurrence, are pinned by the expected lines of the test.
const char *kFlatten = R"PY(
import json, re, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
iso = re.compile(r'^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$')
def flat(prefix, v, out):
    if isinstance(v, dict):
        for k in v: flat(prefix + '.' + k if prefix else k, v[k], out)
    elif isinstance(v, list) and v and isinstance(v[0], dict):
        for i, x in enumerate(v): flat('%s[%d]' % (prefix, i), x, out)
    else:
        out.append('%s=%s' % (prefix, json.dumps(v, ensure_ascii=False)))
for f in doc['folders']:
    for it in f['items']:
        msg = it.get('message', {})
        if 'record' not in msg:
            print('%s|-' % it['subject']); continue
        rec = msg['record']
        for k, v in rec.items():
            if (k in ('start', 'end') or k.endswith('_date') or k.endswith('_time') or k.startswith('birthday')) and v is not None and not iso.match(v):
                print('BAD date %s' % v)
        out = []
        flat('', rec, out)
        for line in out: print('%s|%s' % (it['subject'], line))
)PY";

// A file that cannot be opened gives an empty string, so the caller sees missing lines and not an
// error from here.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs argv with stdout to outPath; returns the exit status.
int run(const std::vector<std::string> &argv, const std::string &outPath)
{
    // The child ends through _exit on both failure paths, so it does not flush stdio buffers
    // copied from the test process or run its exit handlers. Status 127 means that the output file
    // could not be opened or the program could not be started.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            _exit(127);
        // Only stdout is redirected; error messages of the child still reach the test's own
        // stderr.
        dup2(fd, 1);
        // execv takes a null-terminated array of char pointers. They borrow the strings in argv,
        // which stay alive until the new program replaces the child. No PATH search is done, so
        // argv[0] has to be a path.
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so a crash of the dump tool fails the callers'
    // comparison with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The flattened records of a PST file's dump.
std::set<std::string> records(const std::string &pst, const std::string &tag)
{
    // The tag keeps the output of one dump apart from that of another. The script file is shared,
    // which works because its content is the same each time.
    const std::string json = testing::TempDir() + "records-dump-" + tag + ".json";
    const std::string flat = testing::TempDir() + "records-dump-" + tag + ".txt";
    const std::string script = testing::TempDir() + "records-dump-flatten.py";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python reads it.
    std::ofstream(script) << kFlatten;
    EXPECT_EQ(run({std::string(PSTSTRELL_BINARY_DIR) + "/bin/pstdump", "--json", "--messages", pst}, json),
              0);
    EXPECT_EQ(run({"/usr/bin/python3", script, json}, flat), 0);
    // A set drops repeated lines and their order, so items with the same subject and the same
    // value count once. The contact count in RealFiles relies on this.
    std::set<std::string> lines;
    std::istringstream in(slurp(flat));
    for (std::string line; std::getline(in, line);) {
        // Looks for "BAD" at the start of the line only. The script prints that prefix for a
        // malformed date, so no item in a tested file may have a subject that begins with it.
        EXPECT_EQ(line.rfind("BAD", 0), std::string::npos) << line;
        lines.insert(line);
    }
    return lines;
}

} // namespace

TEST(RecordDump, EveryKind)
{
    pf::Store store;
    pf::Folder &cal = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::AppointmentSpec a;
    a.subject = "Standup";
    a.location = "Room 7";
    a.start = pf::filetime(2024, 3, 4, 9);
    a.end = pf::filetime(2024, 3, 4, 9, 15);
    a.timeZone = pf::timeZoneStruct(-60, 0, -60, {0, 10, 0, 5, 3, 0, 0, 0}, {0, 3, 0, 5, 2, 0, 0, 0});
    pf::RecurrenceSpec r;
    r.patternType = 1;
    // Bits 1 to 5, Monday to Friday: 0x02 + 0x04 + 0x08 + 0x10 + 0x20 = 0x3E.
    r.patternSpecific1 = 0x3E;
    r.period = 1;
    r.deletedDates = {pf::minutesSince1601(2024, 3, 6)};
    r.modifiedDates = {pf::minutesSince1601(2024, 3, 7)};
    r.startDate = pf::minutesSince1601(2024, 3, 4);
    r.endDate = pf::minutesSince1601(2024, 12, 31);
    // The dump prints this in decimal, so the expected line says 8225.
    r.endType = 0x2021;
    // Minutes after midnight: 540 is 09:00 and 555 is 09:15, the same times as start and end
    // above.
    r.startTimeOffset = 540;
    r.endTimeOffset = 555;
    a.recurrence = r;
    pf::appointment(cal, a);

    pf::Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::ContactSpec c;
    c.displayName = "Jane Roe";
    c.givenName = "Jane";
    c.surname = "Roe";
    c.email1 = "jane@example.com";
    c.birthday = pf::filetime(1990, 7, 14);
    // The contact has to exist before the list, whose member entry is made from its node ID. The
    // reference is used again at the end to check that ID in the dump.
    pf::Message &jane = pf::contact(contacts, c);
    pf::distList(contacts, "Team", {pf::wrappedEntryId(store, jane.nid)},
                 {pf::oneOffEntryId("Ext", "SMTP", "ext@example.org")});

    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::TaskSpec t;
    t.subject = "Report";
    t.status = 1;
    // Stored as a fraction; the dump is expected to show it as the whole percentage 25.
    t.percentComplete = 0.25;
    t.dueDate = pf::filetime(2024, 5, 1);
    t.assigners = {"Boss"};
    pf::task(tasks, t);

    pf::Folder &journal = store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal");
    pf::JournalSpec j;
    j.subject = "Call";
    j.keywords = {"sales"};
    pf::journal(journal, j);

    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    // Mail and notes have no typed record, so these two items must come out as "subject|-".
    pf::mail::plain(inbox, "Plain mail", "Body");
    pf::note(inbox, "A note");

    const std::string path = testing::TempDir() + "records-dump.pst";
    ASSERT_TRUE(store.writeFile(path, pf::Knobs{}));
    const std::set<std::string> lines = records(path, "kinds");
    // The right-hand sides are JSON text, which is why strings keep their quotes and null has
    // none. Values not set above, such as duration=30 or creator=1, rest on the defaults of the
    // fixture specs, so changing those defaults breaks lines here. The effort 4294967295 is
    // 0xFFFFFFFF shown as unsigned.
    const char *expected[] = {
        "Standup|kind=\"appointment\"",
        "Standup|location=\"Room 7\"",
        "Standup|start=\"2024-03-04T09:00:00Z\"",
        "Standup|end=\"2024-03-04T09:15:00Z\"",
        "Standup|recurring=true",
        "Standup|time_zone.bias=-60",
        "Standup|time_zone.standard.month=10",
        "Standup|recurrence.pattern_type=1",
        "Standup|recurrence.period=1",
        "Standup|recurrence.end_type=8225",
        "Standup|recurrence.start_date=\"2024-03-04T00:00:00Z\"",
        "Standup|recurrence.end_date=\"2024-12-31T00:00:00Z\"",
        "Standup|recurrence.deleted=[\"2024-03-06T00:00:00Z\"]",
        "Standup|recurrence.modified=[\"2024-03-07T00:00:00Z\"]",
        "Standup|recurrence.start_time_offset=540",
        "Jane Roe|kind=\"contact\"",
        "Jane Roe|given_name=\"Jane\"",
        "Jane Roe|email1.address=\"jane@example.com\"",
        "Jane Roe|email1.address_type=\"SMTP\"",
        "Jane Roe|birthday=\"1990-07-14T00:00:00Z\"",
        "Team|kind=\"distlist\"",
        "Team|members[0].type=195",
        "Team|oneoffs[0].address=\"ext@example.org\"",
        "Team|oneoffs[0].display_name=\"Ext\"",
        "Report|kind=\"task\"",
        "Report|status=1",
        "Report|percent_complete=25",
        "Report|due_date=\"2024-05-01T00:00:00Z\"",
        "Report|assigners=[\"Boss\"]",
        "Report|creator=1",
        "Report|actual_effort=4294967295",
        "Report|recurrence=null",
        "Call|kind=\"journal\"",
        "Call|log_type=\"Phone call\"",
        "Call|duration=30",
        "Call|keywords=[\"sales\"]",
        "Call|icon_index=3",
        "Plain mail|-",
        "A note|-",
    };
    // Only presence is tested: a new key in the record passes, while a renamed key or a changed
    // value fails.
    for (const char *e : expected)
        EXPECT_TRUE(lines.count(e)) << e;
    // The list member points at the contact.
    EXPECT_TRUE(lines.count("Team|members[0].nid=" + std::to_string(jane.nid)));
}

TEST(RecordDump, RealFiles)
{
    REQUIRE_REAL_FIXTURES();
    const std::string dir = realfixtures::folder();
    const std::set<std::string> mixed = records(dir + "/mixed-items.pst", "mixed");
    for (const char *e :
         {"Weekly meeting|kind=\"appointment\"", "Weekly meeting|subject=\"Weekly meeting\"",
          "Weekly meeting|location=\"Room 5\"", "Weekly meeting|start=\"2011-06-22T05:30:00Z\"",
          "Saqib Razzaq|kind=\"contact\"", "Saqib Razzaq|email1.address=\"saqib.razzaq@xp.local\""})
        EXPECT_TRUE(mixed.count(e)) << e;
    const std::set<std::string> contacts = records(dir + "/contacts-72.pst", "contacts72");
    const size_t kinds = std::count_if(contacts.begin(), contacts.end(), [](const std::string &l) {
        return l.find("|kind=\"contact\"") != std::string::npos;
    });
    EXPECT_EQ(kinds, 6u); // one line per distinct subject: the file repeats six contacts
    for (const std::string &l : contacts) {
        // An absent address ends in a bare =null. A string with the text null would end in a quote
        // and so would not pass as absent.
        if (l.find("|email1.address=") != std::string::npos) {
            EXPECT_TRUE(l.find('@') != std::string::npos || l.ends_with("=null")) << l;
        }
    }
}
