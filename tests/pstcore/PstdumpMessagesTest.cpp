// PstdumpMessagesTest.cpp: `pstdump --json --messages` end to end. The document is read back with
// Python's json module, which also computes the SHA-1 of the plain body independently.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PstFixture.h"

namespace pf = pstfixture;

namespace
{

// Prints one line per item: its subject and its "message" object, flattened:
//   M <subject> | <body_kind> | <sha1 ok|mismatch|null> | <html_bytes> | <rtf_bytes>
//     | <type>:<name>:<address>,... | <method>:<filename>:<mime_type>:<data_len>,...
//   E <subject> | <error>
const char *kChecker = R"PY(
import hashlib, json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
plain = {}
for line in open(sys.argv[2], encoding='utf-8'):
    subject, text = line.rstrip('\n').split('\t', 1)
    plain[subject] = text
for f in doc['folders']:
    for i in f['items']:
        m = i['message']
        if 'error' in m:
            assert set(m) == {'error'} and isinstance(m['error'], str)
            print('E %s | %s' % (i['subject'], m['error'])); continue
        assert set(m) == {'body_kind', 'plain_sha1', 'html_bytes', 'rtf_bytes', 'recipients', 'attachments'}, m
        sha = m['plain_sha1']
        if sha is None: s = 'null'
        else: s = 'ok' if sha == hashlib.sha1(plain.get(i['subject'], '').encode('utf-8')).hexdigest() else 'mismatch'
        r = ','.join('%d:%s:%s' % (x['type'], x['name'], x['address']) for x in m['recipients'])
        a = ','.join('%d:%s:%s:%d' % (x['method'], x['filename'], x['mime_type'], x['data_len']) for x in m['attachments'])
        print('M %s | %d | %s | %s | %s | %s | %s' % (i['subject'], m['body_kind'], s, m['html_bytes'], m['rtf_bytes'], r, a))
)PY";

// Makes one shell word. Nothing can be escaped inside single quotes, so a quote in the text closes
// the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Gives -1 when the command could not be started or was ended by a signal, so neither case can be
// taken for exit code 0.
int exitStatus(int raw)
{
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A file that cannot be opened gives an empty string, not an error; callers see it as missing
// output.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Builds a store with a full, a nearly empty and a damaged message, dumps it with pstdump,
// condenses the JSON with the Python checker and compares the resulting lines exactly.
TEST(PstdumpMessages, FullMessageObjects)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");

    pf::Message &a = inbox.addMessage();
    a.set(pf::text(0x0037, "Mixed"));
    a.set(pf::text(0x1000, "Plain caf\xC3\xA9 body"));
    a.set(pf::binary(0x1013, std::string("<p>html</p>")));
    a.addRecipient(1, "Ann", "ann@example.com");
    a.addRecipient(2, "Cid", "cid@example.com");
    a.addRecipient(1, "Bob", "bob@example.com");
    a.addRecipient(3, "Dee", "dee@example.com");
    // The 0x370B values, 50 and then 1, run against the order of adding, and so do the file names.
    // Sorting by either would swap the two attachments in the expected line.
    a.addAttachment("z-first.txt", pf::Bytes(100, 'z'), "text/plain").set(pf::i32(0x370B, 50));
    a.addAttachment("a-second.bin", pf::Bytes(7, 1), "application/x-thing").set(pf::i32(0x370B, 1));
    pf::Attachment &e = a.addEmbedded("Inner");
    e.embedded->set(pf::text(0x1000, "inner"));

    pf::Message &b = inbox.addMessage();
    b.set(pf::text(0x0037, "Bare"));

    pf::Message &c = inbox.addMessage();
    c.set(pf::text(0x0037, "Damaged"));
    c.set(pf::text(0x0E07, "not a number")); // message flags of the wrong type: cannot be loaded

    const std::string base = testing::TempDir() + "pstdump-messages";
    ASSERT_TRUE(store.writeFile(base + ".pst", pf::Knobs{}));
    // Tells the checker the plain body for each subject, separated by a tab. Bare needs no line,
    // as its plain_sha1 is null and no hash is compared. The temporary stream closes at the end of
    // the statement, so the file is complete before Python reads it.
    std::ofstream(base + ".plain") << "Mixed\tPlain caf\xC3\xA9 body\n";
    std::ofstream(base + ".py") << kChecker;

    const std::string exe = std::string(PSTSTRELL_BINARY_DIR) + "/bin/pstdump";
    // Exit code 0 is expected although one message cannot be loaded: that failure belongs in the
    // item's "error" field and does not fail the run.
    ASSERT_EQ(exitStatus(std::system((quote(exe) + " --json --messages " + quote(base + ".pst") + " >" +
                                      quote(base + ".json") + " 2>/dev/null")
                                         .c_str())),
              0);
    // Python's error output goes into the same text file, so a failed assertion in the checker
    // appears in the test's message.
    ASSERT_EQ(
        exitStatus(std::system(("/usr/bin/python3 " + quote(base + ".py") + " " + quote(base + ".json") +
                                " " + quote(base + ".plain") + " >" + quote(base + ".txt") + " 2>&1")
                                   .c_str())),
        0)
        << slurp(base + ".txt");
    std::vector<std::string> lines;
    std::istringstream summary(slurp(base + ".txt"));
    for (std::string line; std::getline(summary, line);)
        lines.push_back(line);

    const std::vector<std::string> expected = {
        // Recipients in table order; attachments in table order (not display order), raw sizes.
        "M Mixed | 1 | ok | 11 | None | 1:Ann:ann@example.com,2:Cid:cid@example.com,1:Bob:bob@example.com,"
        "3:Dee:dee@example.com | 1:z-first.txt:text/plain:100,1:a-second.bin:application/x-thing:7,"
        "5:message_2.eml:message/rfc822:0",
        "M Bare | 4 | null | None | None |  | ",
        "E Damaged | the message cannot be loaded",
    };
    EXPECT_EQ(lines, expected);
}
