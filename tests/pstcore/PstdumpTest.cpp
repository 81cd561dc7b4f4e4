// PstdumpTest.cpp: `pstdump --json` end to end, over the fixture writer's files and the real
// files made by other software. The JSON is read back with Python's json module, an independent
// reader, which also checks the document's shape; the JSON writer's escaping is checked directly.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PstFixture.h"
#include "RealFixtures.h"

// The writer itself is a file of the tool; its escaping is checked here on strings.
#include "../../tools/pstdump/json_writer.cpp"

namespace pf = pstfixture;
namespace fs = std::filesystem;

namespace
{

// Reads a pstdump document, checks its shape, and prints one line per store, folder and item:
//   S <display_name> <ipm_subtree_nid>
//   F <path> | <nid> | <class or -> | <kind> | <content_count> | <unread_count> | <items>
//   I <nid> | <subject> | <sender> | <kind> | <class> | <date>
// Exits 1 with a message when the document does not have the expected shape.
const char *kChecker = R"PY(
import json, re, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
def fail(msg):
    print('BAD ' + msg); sys.exit(1)
def need(obj, keys, what):
    if not isinstance(obj, dict) or set(obj.keys()) != set(keys):
        fail(what + ' keys ' + repr(sorted(obj.keys()) if isinstance(obj, dict) else obj))
def isint(v):
    return isinstance(v, int) and not isinstance(v, bool) and v >= 0
need(doc, ['store', 'folders'], 'document')
st = doc['store']
need(st, ['display_name', 'ipm_subtree_nid'], 'store')
if not isinstance(st['display_name'], str) or not isint(st['ipm_subtree_nid']): fail('store types')
print('S %s %d' % (st['display_name'], st['ipm_subtree_nid']))
if not isinstance(doc['folders'], list): fail('folders')
date = re.compile(r'^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$')
for f in doc['folders']:
    need(f, ['nid', 'path', 'container_class', 'kind', 'content_count', 'unread_count', 'items'], 'folder')
    if not (isint(f['nid']) and isint(f['kind']) and isint(f['content_count']) and isint(f['unread_count'])): fail('folder ints')
    if not isinstance(f['path'], str) or not f['path'].startswith('/'): fail('path')
    if f['container_class'] is not None and not isinstance(f['container_class'], str): fail('class')
    if not isinstance(f['items'], list): fail('items')
    print('F %s | %d | %s | %d | %d | %d | %d' % (f['path'], f['nid'], f['container_class'] if f['container_class'] is not None else '-',
          f['kind'], f['content_count'], f['unread_count'], len(f['items'])))
    for i in f['items']:
        need(i, ['nid', 'subject', 'sender', 'kind', 'message_class', 'date'], 'item')
        if not (isint(i['nid']) and isint(i['kind'])): fail('item ints')
        for k in ('subject', 'sender', 'message_class'):
            if not isinstance(i[k], str): fail('item ' + k)
        if not date.match(i['date']): fail('date ' + i['date'])
        print('I %d | %s | %s | %d | %s | %s' % (i['nid'], i['subject'], i['sender'], i['kind'], i['message_class'], i['date']))
)PY";

// What one pstdump run left behind. `lines` and `checked` keep their defaults when stdout was
// empty, so `checked` being false means either that there was no document or that the checker
// refused it.
struct RunResult {
    int status = -1;
    std::string out;                // stdout
    std::string err;                // stderr
    std::vector<std::string> lines; // the checker's lines (when stdout was checked)
    bool checked = false;           // the checker accepted the document
};

// Returns an empty string for a file that cannot be opened, so a run that wrote nothing and a
// missing output file look the same to the callers.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Wraps the text for the shell, which is needed for paths passed in `args`. An embedded single
// quote ends the quoted part, is added escaped, and the quoted part starts again.
std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Anything but a normal exit becomes -1, so a crash of pstdump cannot be mistaken for its exit
// codes 0, 1 or 2.
int exitStatus(int raw)
{
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Runs pstdump with the arguments and, when its output is not empty, the checker over it.
RunResult runPstdump(const std::string &args, const std::string &tag)
{
    // Gives each run in this process its own set of files, even when a tag is repeated, as "real"
    // and "many" are. Older output can therefore not be read as the result of a later run.
    static int serial = 0;
    std::string base = testing::TempDir() + "pstdump-" + tag + "-" + std::to_string(++serial);
    std::string outPath = base + ".json", errPath = base + ".err", pyPath = base + ".py",
                sumPath = base + ".txt";
    std::string exe = std::string(PSTSTRELL_BINARY_DIR) + "/bin/pstdump";
    RunResult r;
    // `args` goes to the shell as it is, so that it can hold several options; callers must quote
    // the paths in it themselves. The two output streams are kept in separate files because tests
    // count the lines on stderr and parse stdout.
    r.status = exitStatus(
        std::system((quote(exe) + " " + args + " >" + quote(outPath) + " 2>" + quote(errPath)).c_str()));
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    if (!r.out.empty()) {
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before Python opens it.
        std::ofstream(pyPath) << kChecker;
        // The checker's own errors are sent to the summary file too, so after a failure the last
        // entry of `lines` says what was wrong. Tests print it when `checked` is false.
        int st = exitStatus(std::system(
            ("/usr/bin/python3 " + quote(pyPath) + " " + quote(outPath) + " >" + quote(sumPath) + " 2>&1")
                .c_str()));
        std::istringstream summary(slurp(sumPath));
        for (std::string line; std::getline(summary, line);)
            r.lines.push_back(line);
        r.checked = st == 0;
    }
    return r;
}

// Picks the checker's lines by their first letter, S, F or I, keeping their order. The order
// matters, as the tests compare folders and items by position.
std::vector<std::string> linesStartingWith(const RunResult &r, char kind)
{
    std::vector<std::string> out;
    for (const std::string &l : r.lines) {
        if (!l.empty() && l[0] == kind)
            out.push_back(l);
    }
    return out;
}

} // namespace

TEST(JsonWriter, StringEscaping)
{
    // Both sides are std::string so that a case may contain a NUL. That input needs the explicit
    // length of 5, since construction from a bare literal would stop after "nul". For damaged
    // UTF-8 each bad byte becomes its own replacement character: a sequence cut after two bytes
    // gives two, an encoded surrogate three.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"quote \" backslash \\", "\"quote \\\" backslash \\\\\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"bad \xE9 byte", "\"bad \xEF\xBF\xBD byte\""},         // Latin-1 byte
        {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},   // truncated sequence
        {"over \xC0\xAF", "\"over \xEF\xBF\xBD\xEF\xBF\xBD\""}, // overlong "/"
        {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"high \xF4\x90\x80\x80", "\"high \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"line \xE2\x80\xA8 sep", "\"line \xE2\x80\xA8 sep\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        std::string out;
        JsonWriter::appendString(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(JsonWriter, Structure)
{
    for (bool pretty : {false, true}) {
        SCOPED_TRACE(pretty);
        char *buf = nullptr;
        size_t len = 0;
        FILE *mem = open_memstream(&buf, &len);
        ASSERT_NE(mem, nullptr);
        {
            JsonWriter w(mem, pretty);
            w.beginObject();
            w.key("a");
            // The largest 64-bit unsigned value, which would come out changed if it passed through
            // a signed integer or a double.
            w.value(uint64_t(18446744073709551615ull));
            w.key("b");
            w.beginArray();
            w.value(-5);
            w.value(true);
            w.null();
            // A null C string has to be written as the JSON word null, the same as the explicit
            // null() before it.
            w.value(static_cast<const char *>(nullptr));
            w.beginObject();
            w.endObject();
            w.beginArray();
            w.endArray();
            w.endArray();
            w.key("c");
            w.value("x");
            w.endObject();
            EXPECT_TRUE(w.finish());
        }
        // The writer's scope ends first, so it is gone before its FILE is closed. Only after
        // fclose are `buf` and `len` final, and `buf` must then be released with free.
        fclose(mem);
        std::string text(buf, len);
        free(buf);
        // Dropping spaces and line breaks lets one expected text serve both the compact and the
        // pretty form. This works only because no key or string in this document contains a space
        // or a line break.
        std::string compact;
        for (char c : text) {
            if (c != ' ' && c != '\n')
                compact += c;
        }
        EXPECT_EQ(compact, "{\"a\":18446744073709551615,\"b\":[-5,true,null,null,{},[]],\"c\":\"x\"}");
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(Pstdump, UsageAndUnopenableFiles)
{
    // The exit codes are told apart here: 2 for a wrong command line, 1 for a file that cannot be
    // opened. In both cases stdout stays empty, so a caller never receives half a document.
    RunResult noArgs = runPstdump("", "usage");
    EXPECT_EQ(noArgs.status, 2);
    EXPECT_TRUE(noArgs.out.empty());

    RunResult missing = runPstdump("--json " + quote(testing::TempDir() + "no-such-file.pst"), "missing");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.empty());
    // Counting line breaks checks that the failure is reported in exactly one line, without tying
    // the test to its wording.
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

    std::string text = testing::TempDir() + "not-a-pst.txt";
    std::ofstream(text) << "From someone\nhello\n";
    RunResult notPst = runPstdump("--json " + quote(text), "text");
    EXPECT_EQ(notPst.status, 1);
    EXPECT_TRUE(notPst.out.empty());
    EXPECT_EQ(std::count(notPst.err.begin(), notPst.err.end(), '\n'), 1) << notPst.err;
}

TEST(Pstdump, WriterFilesGiveTheFolderTreeAndRows)
{
    struct Variant {
        pf::Layout layout;
        pf::Crypt crypt;
        const char *name;
    } variants[] = {
        {pf::Layout::Unicode, pf::Crypt::Permute, "unicode-permute"},
        {pf::Layout::Unicode, pf::Crypt::None, "unicode-none"},
        {pf::Layout::Unicode, pf::Crypt::Cyclic, "unicode-cyclic"},
        {pf::Layout::Ansi, pf::Crypt::Permute, "ansi-permute"},
        {pf::Layout::Ansi, pf::Crypt::Cyclic, "ansi-cyclic"},
    };
    // Each variant must give the same folders, rows and text, so the expectations below do not
    // depend on the layout or the encryption. Only the way one subject is stored differs.
    for (const Variant &v : variants) {
        pf::Layout layout = v.layout;
        bool ansi = layout == pf::Layout::Ansi;
        SCOPED_TRACE(v.name);
        pf::Store store;
        store.displayName = "Dump \"Test\" Store";
        pf::Folder &ipm = store.ipmSubtree();
        pf::Folder &inbox = store.addFolder(ipm, "Inbox");
        // The slash is part of the folder's name. It is not escaped in the path, so this single
        // folder shows up as "/Inbox/Sub/Folder" in the expected list.
        pf::Folder &sub = store.addFolder(inbox, "Sub/Folder", "IPF.Task");
        pf::Folder &contacts = store.addFolder(ipm, "Contacts", "IPF.Contact");
        pf::Folder &drafts = store.addFolder(ipm, "Drafts", "");
        // Drafts was created with an empty container class. Being registered as the special folder
        // is what the class and the kind 256 expected further down are tested against.
        store.setSpecial(pf::Special::Drafts, drafts);

        pf::Message &m1 = inbox.addMessage("IPM.Note");
        m1.set(pf::text(0x0037, "Caf\xC3\xA9 \"quoted\" \\ back"));
        m1.set(pf::text(0x0042, "Ann Sender"));
        m1.set(pf::systime(0x0039, pf::filetime(2024, 3, 5, 9, 7, 2)));
        pf::Message &m2 = inbox.addMessage("IPM.Note");
        // The subject is stored in the string type of each layout, with two control characters in
        // front. Those two must be gone in the output, while the tab further on must survive the
        // JSON escaping.
        if (ansi)
            m2.set(pf::string8(0x0037, std::string("\x01\x04RE: Hi\ttab")));
        else
            m2.set(pf::unicode(0x0037, std::string("\x01\x04RE: Hi\ttab")));
        // This message has its date under 0x0E06 only, while the first one uses 0x0039; both have
        // to reach the date column. The task and the contact have neither and are expected to show
        // 1970-01-01T00:00:00Z.
        m2.set(pf::systime(0x0E06, pf::filetime(2023, 12, 31, 23, 59, 59)));
        pf::Message &t1 = sub.addMessage("IPM.Task");
        t1.set(pf::text(0x0037, "Task one"));
        pf::Message &c1 = contacts.addMessage("IPM.Contact");
        c1.set(pf::text(0x0037, "Bob"));

        pf::Knobs knobs;
        knobs.layout = layout;
        knobs.crypt = v.crypt;
        std::string path = testing::TempDir() + "pstdump-writer-" + v.name + ".pst";
        ASSERT_TRUE(store.writeFile(path, knobs));

        RunResult r = runPstdump("--json " + quote(path), std::string("writer-") + v.name);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(r.checked) << r.out << "\n" << (r.lines.empty() ? "" : r.lines.back());
        EXPECT_TRUE(r.err.empty()) << r.err;

        // The pretty form carries the same document.
        RunResult pretty = runPstdump("--json --pretty " + quote(path), "writer-pretty");
        ASSERT_EQ(pretty.status, 0);
        // Compares the checker's lines and not the raw text, which differs in white space between
        // the two forms.
        EXPECT_EQ(pretty.lines, r.lines);

        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines[0], "S Dump \"Test\" Store " + std::to_string(ipm.nid));

        // Depth-first from the root, children in hierarchy-table order (the writer's row order).
        std::vector<std::string> folders = linesStartingWith(r, 'F');
        std::vector<std::string> paths;
        for (const std::string &f : folders)
            paths.push_back(f.substr(2, f.find(" | ") - 2));
        // Stops the test here if the list is too short, because paths[0] is used right after.
        ASSERT_GE(paths.size(), 6u);
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with". The same idiom is used for the prefix tests below.
        EXPECT_EQ(paths[0].rfind('/', 0), 0u);
        std::string root = paths[0];
        std::string top = root + "/Top of Personal Folders";
        std::vector<std::string> mine;
        // Keeps only what lies below the top folder, so folders elsewhere under the root do not
        // affect the comparison. The order is still checked: Inbox's subfolder comes before
        // Contacts, which shows that the walk goes down before it goes on.
        for (const std::string &p : paths) {
            if (p.rfind(top, 0) == 0)
                mine.push_back(p);
        }
        EXPECT_EQ(mine,
                  (std::vector<std::string>{top, top + "/Deleted Items", top + "/Inbox",
                                            top + "/Inbox/Sub/Folder", top + "/Contacts", top + "/Drafts"}));
        // The " | " after the path makes the match end with the path; without it, a search for
        // Inbox could also accept the line of its subfolder. An unknown path gives an empty
        // string.
        auto folderLine = [&](const std::string &p) {
            for (const std::string &f : folders) {
                if (f.rfind("F " + p + " | ", 0) == 0)
                    return f;
            }
            return std::string();
        };
        std::string inboxLine = folderLine(top + "/Inbox");
        // Checks the line from the path up to the content count of 2. The unread count that
        // follows is left open, and the next check looks at the last field, the number of items
        // listed.
        EXPECT_EQ(inboxLine.rfind(
                      "F " + top + "/Inbox | " + std::to_string(inbox.nid) + " | IPF.Note | 259 | 2 | ", 0),
                  0u)
            << inboxLine;
        EXPECT_EQ(inboxLine.substr(inboxLine.size() - 4), " | 2") << inboxLine;
        EXPECT_NE(folderLine(top + "/Inbox/Sub/Folder").find(" | IPF.Task | 261 | 1 | "), std::string::npos);
        EXPECT_NE(folderLine(top + "/Drafts").find(" | VELTRANE.IPF.Draft | 256 | 0 | 0 | 0"),
                  std::string::npos);
        EXPECT_NE(folderLine(top + "/Contacts").find(" | IPF.Contact | 257 | 1 | "), std::string::npos);

        std::vector<std::string> items = linesStartingWith(r, 'I');
        // Items follow the folder walk, so the task in the subfolder stands after both Inbox
        // messages and before the contact. A missing sender leaves an empty field, seen as two
        // spaces between the bars.
        std::vector<std::string> expected = {
            "I " + std::to_string(m1.nid) +
                " | Caf\xC3\xA9 \"quoted\" \\ back | Ann Sender | 3 | IPM.Note | 2024-03-05T09:07:02Z",
            "I " + std::to_string(m2.nid) + " | RE: Hi\ttab |  | 3 | IPM.Note | 2023-12-31T23:59:59Z",
            "I " + std::to_string(t1.nid) + " | Task one |  | 5 | IPM.Task | 1970-01-01T00:00:00Z",
            "I " + std::to_string(c1.nid) + " | Bob |  | 1 | IPM.Contact | 1970-01-01T00:00:00Z",
        };
        EXPECT_EQ(items, expected);
    }
}

TEST(Pstdump, RealFiles)
{
    REQUIRE_REAL_FIXTURES();
    struct Expect {
        const char *file;
        bool opens;
        size_t folders;   // folders listed
        size_t items;     // item rows over all folders
        const char *line; // one folder or item line that must be present, or nullptr
    } files[] = {
        {"mixed-items.pst", true, 25, 17,
         "I 2097732 | Microsoft Office Outlook Test Message | Microsoft Office Outlook | 3 | IPM.Note | "
         "2011-06-21T23:44:21Z"},
        {"contacts-72.pst", true, 8, 72, nullptr},
        {"contacts-6.pst", true, 6, 6,
         "F //Top of Personal Folders/Contacts | 32898 | IPF.Contact | 257 | 6 | 6 | 6"},
        {"empty-store.pst", true, 6, 0, nullptr},
        {"corrupt-bbt.pst", false, 0, 0, nullptr},
        {"not-a-pst.pst", false, 0, 0, nullptr},
    };
    const std::string dir = realfixtures::folder();
    for (const Expect &e : files) {
        SCOPED_TRACE(e.file);
        std::string path = dir + "/" + e.file;
        ASSERT_TRUE(fs::exists(path));
        RunResult r = runPstdump("--json " + quote(path), "real");
        // Files that must be refused end here: exit code 1, no document and one line on stderr.
        // The checks after this need a parsed document.
        if (!e.opens) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.out.empty());
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(r.checked) << (r.lines.empty() ? "" : r.lines.back());
        std::vector<std::string> folders = linesStartingWith(r, 'F');
        ASSERT_FALSE(folders.empty());
        EXPECT_NE(folders[0].find(" | 290 | "), std::string::npos)
            << "the root folder comes first: " << folders[0];
        // Every folder with rows lists as many items as its contents table has rows.
        for (const std::string &f : folders) {
            // Reads the fields from the right, since a folder path could itself contain " | ". In
            // a line ending in "| 257 | 6 | 4 | 6", `last` is the bar before the final 6, `unread`
            // the one before 4 and `count` the one before the first 6. The + 3 steps over the
            // separator, and the two sixes are compared.
            size_t last = f.rfind(" | ");
            size_t unread = f.rfind(" | ", last - 1);
            size_t count = f.rfind(" | ", unread - 1);
            EXPECT_EQ(f.substr(count + 3, unread - count - 3), f.substr(last + 3)) << f;
        }
        std::vector<std::string> items = linesStartingWith(r, 'I');
        EXPECT_EQ(folders.size(), e.folders);
        EXPECT_EQ(items.size(), e.items);
        for (const std::string &line : items) {
            // A FILETIME of zero is the start of 1601, so that date in a line would mean an absent
            // value had been converted as if it were real.
            EXPECT_EQ(line.find("1601-01-01"), std::string::npos)
                << "a missing date is not shown as 1601: " << line;
        }
        if (e.line) {
            // The whole line must match, including the numeric IDs, so this also pins down how the
            // checker formats it.
            EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), std::string(e.line)), r.lines.end())
                << e.line;
        }
    }
}

TEST(Pstdump, DamagedFoldersAndTablesAreSkippedWithALine)
{
    pf::Store store;
    pf::Folder &ipm = store.ipmSubtree();
    pf::Folder &inbox = store.addFolder(ipm, "Inbox");
    pf::Folder &below = store.addFolder(inbox, "Below");
    pf::Folder &broken = store.addFolder(ipm, "Broken");
    store.addFolder(broken, "Lost Child");
    pf::Folder &last = store.addFolder(ipm, "Last");
    inbox.addMessage().set(pf::text(0x0037, "unreadable row"));
    below.addMessage().set(pf::text(0x0037, "kept 1"));
    last.addMessage().set(pf::text(0x0037, "kept 2"));

    // Builds the image in memory instead of writing it straight away, so that nodes can be
    // overwritten before the file is saved.
    pf::Image img = store.build();
    // The contents table of Inbox and the property context of Broken lose their heap headers.
    img.patchNode(pf::tableNid(inbox.nid, pf::nidtype::ContentsTable), 0, pf::Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    // The two kinds of damage have different reach. Without its contents table Inbox loses only
    // its rows, while Broken, whose own properties are unreadable, disappears together with the
    // child below it.
    img.patchNode(broken.nid, 0, pf::Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    std::string path = testing::TempDir() + "pstdump-damaged.pst";
    ASSERT_TRUE(img.writeFile(path));

    RunResult r = runPstdump("--json " + quote(path), "damaged");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.checked) << (r.lines.empty() ? "" : r.lines.back());
    // One line for each damaged node, and no more: the child lost with Broken is not reported
    // separately. The exit code is still 0, because the rest of the store was dumped.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    char inboxHex[16], brokenHex[16];
    // The messages are expected to name the node in lower-case hexadecimal with 0x in front.
    // Sixteen characters hold the prefix, eight digits and the terminator.
    snprintf(inboxHex, sizeof inboxHex, "0x%x", inbox.nid);
    snprintf(brokenHex, sizeof brokenHex, "0x%x", broken.nid);
    EXPECT_NE(r.err.find(inboxHex), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(brokenHex), std::string::npos) << r.err;

    std::vector<std::string> paths;
    for (const std::string &f : linesStartingWith(r, 'F'))
        paths.push_back(f.substr(2, f.find(" | ") - 2));
    ASSERT_FALSE(paths.empty());
    std::string root = paths[0];
    std::string top = root + "/Top of Personal Folders";
    // Broken and its child are gone; Inbox stays, without rows, and so does its subfolder.
    EXPECT_EQ(paths, (std::vector<std::string>{root, top, top + "/Deleted Items", top + "/Inbox",
                                               top + "/Inbox/Below", top + "/Last", root + "/Search Root"}));
    std::vector<std::string> items = linesStartingWith(r, 'I');
    // "unreadable row" is missing here, as it was listed only in the damaged table. The size is
    // asserted because both items are indexed next.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(items[0].find("kept 1"), std::string::npos);
    EXPECT_NE(items[1].find("kept 2"), std::string::npos);
}

TEST(Pstdump, ManyRowsInSmallBlocksComeInRowIdOrder)
{
    for (pf::Layout layout : {pf::Layout::Unicode, pf::Layout::Ansi}) {
        bool ansi = layout == pf::Layout::Ansi;
        SCOPED_TRACE(ansi ? "ANSI" : "Unicode");
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        std::vector<uint32_t> nids;
        // Enough rows that, with the tiny sizes set below, the trees, the row index and the row
        // data spread over many blocks.
        const int kMessages = 700;
        for (int i = 0; i < kMessages; ++i) {
            char subject[32];
            snprintf(subject, sizeof subject, "Message %04d", i);
            pf::Message &m = inbox.addMessage();
            m.set(pf::text(0x0037, subject));
            // The remainders keep each part of the date valid. Taken together they repeat only
            // after 840 messages, so each of the 700 has its own date and a row paired with the
            // wrong date is noticed.
            m.set(pf::systime(0x0039, pf::filetime(2020, 1, 1 + i % 28, i % 24, i % 60, i % 60)));
            nids.push_back(m.nid);
        }
        pf::Knobs knobs;
        knobs.layout = layout;
        knobs.btreeEntries = 3;   // three-level node and block B-trees
        knobs.blockSize = 500;    // values over several blocks
        knobs.subnodeEntries = 2; // subnode index blocks
        knobs.heapPageSize = 300; // multi-block heaps
        knobs.bthFanout = 3;      // row index with intermediate levels
        knobs.rowMatrix = pf::MatrixPlacement::Subnode;
        // Writes the rows backwards, so reading the matrix from front to back would give message
        // 699 first. The expected order is the one in which `nids` was filled.
        knobs.rowOrder = pf::RowOrder::Reverse; // matrix order differs from row-ID order
        std::string path = testing::TempDir() + "pstdump-many-" + (ansi ? "ansi" : "unicode") + ".pst";
        ASSERT_TRUE(store.writeFile(path, knobs));

        RunResult r = runPstdump("--json " + quote(path), "many");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(r.checked) << (r.lines.empty() ? "" : r.lines.back());
        EXPECT_TRUE(r.err.empty()) << r.err;
        std::vector<std::string> items = linesStartingWith(r, 'I');
        // Asserted, not just expected, because the loop below indexes `items` up to this count.
        ASSERT_EQ(items.size(), size_t(kMessages));
        for (int i = 0; i < kMessages; ++i) {
            char expect[160];
            // Rebuilds the date with the same remainders as above. For i = 699 that is day 28,
            // hour 3, minute and second 39, so 2020-01-28T03:39:39Z.
            snprintf(expect, sizeof expect,
                     "I %u | Message %04d |  | 3 | IPM.Note | 2020-01-%02dT%02d:%02d:%02dZ", nids[i], i,
                     1 + i % 28, i % 24, i % 60, i % 60);
            EXPECT_EQ(items[i], expect);
        }
    }
}
