// pstgen: writes a large, deterministic PST file for benchmarks.
//
//   pstgen --layout unicode --crypt 1 --folders 50 --messages 200000 --attachments 0.2 --seed 1 -o big.pst
//
// The same arguments always give the same file. Messages are written as they are generated
// (the file is streamed), so memory stays bounded whatever the size.
#include "ItemKinds.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

using namespace pstfixture;

namespace
{

// Fills a mail store with invented folders and messages and writes it to disk. One Rng, seeded
// from the command line, is passed by reference through the text, person and attachment helpers,
// so the order of draws decides the content: an added, removed or moved draw changes what is
// generated after it. run() parses the options, builds the whole folder tree, shares the messages
// out among the folders, then generates and writes them folder by folder. The folder tree and the
// weights are drawn before the first message.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E5ULL) {}
    // The state moves by a fixed odd step, so it runs through all 2^64 values before repeating;
    // the shifts and multiplications only scramble the output. The arithmetic is unsigned and
    // wraps by design.
    uint64_t next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n = 0 it returns 0 without a draw, so the sequence does not advance.
    uint32_t below(uint32_t n) { return n ? uint32_t(next() % n) : 0; }
    // Keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0 and
    // always below 1.
    double unit() { return double(next() >> 11) / double(1ULL << 53); }
    template <typename T, size_t N> const T &pick(const T (&a)[N]) { return a[below(N)]; }
};

const char *const kWords[] = {
    "project",   "meeting",  "report",   "budget",   "review",   "schedule", "update",  "team",
    "client",    "design",   "release",  "draft",    "contract", "invoice",  "quarter", "summary",
    "proposal",  "deadline", "agenda",   "feedback", "analysis", "strategy", "launch",  "planning",
    "status",    "question", "request",  "travel",   "office",   "training", "policy",  "server",
    "network",   "database", "customer", "support",  "order",    "delivery", "payment", "account",
    "marketing", "sales",    "product",  "research", "the",      "a",        "and",     "of",
    "to",        "in",       "for",      "with",     "on",       "we",       "will",    "please",
    "can",       "you",      "our",      "this",     "next",     "week",     "today",   "tomorrow",
    "Monday",    "Friday",   "attached", "latest",   "version",  "numbers",  "notes",   "call",
    "discuss",   "confirm",  "share",    "check",    "send",     "prepare",  "finish",  "results",
    "changes",   "issues"};
const char *const kFirst[] = {"Anna",  "Ben",   "Carla", "David", "Elena", "Frank",  "Grace", "Hugo",
                              "Irene", "Jonas", "Karin", "Luis",  "Maria", "Nils",   "Olga",  "Peter",
                              "Rosa",  "Sven",  "Tina",  "Umar",  "Vera",  "Walter", "Yuki",  "Zoe"};
const char *const kLast[] = {"Adler",   "Berg",   "Costa", "Dietrich", "Evans",  "Fischer",
                             "Garcia",  "Hansen", "Ito",   "Jensen",   "Keller", "Lopez",
                             "Meyer",   "Novak",  "Olsen", "Petrov",   "Quinn",  "Richter",
                             "Schmidt", "Tanaka", "Vogel", "Weber",    "Young",  "Zimmer"};
const char *const kDomains[] = {"example.com", "example.org", "example.net", "corp.example", "mail.example"};
const char *const kFolderNames[] = {"Inbox",     "Sent Items",  "Projects", "Clients", "Archive", "Finance",
                                    "Travel",    "Newsletters", "Team",     "Reports", "Support", "Personal",
                                    "Suppliers", "Legal",       "Events",   "Hiring"};
// pick() is uniform, so the repeated empty entries act as a weight: about 3 subjects in 7 get no
// prefix.
const char *const kPrefixes[] = {"", "", "", "Re: ", "RE: ", "Fwd: ", "FW: "};
struct AttachmentKind {
    const char *ext;
    const char *mime;
    const char *magic;
    // Given explicitly because the data can hold a zero byte: strlen would stop after 4 of the 10
    // bytes of the jpg entry.
    size_t magicLen;
} const kAttachments[] = {
    {"pdf", "application/pdf", "%PDF-1.4\n", 9},
    {"jpg", "image/jpeg", "\xFF\xD8\xFF\xE0\x00\x10JFIF", 10},
    {"png", "image/png", "\x89PNG\r\n\x1A\n", 8},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "PK\x03\x04", 4},
    {"txt", "text/plain", "", 0},
    {"zip", "application/zip", "PK\x03\x04", 4}};

std::string words(Rng &r, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += r.pick(kWords);
    }
    return s;
}

std::string sentence(Rng &r)
{
    std::string s = words(r, 6 + int(r.below(12)));
    // There are 6 to 17 words, so s[0] exists.
    s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s + ".";
}

std::vector<std::string> paragraphs(Rng &r)
{
    std::vector<std::string> out;
    const int n = 1 + int(r.below(5));
    for (int i = 0; i < n; ++i) {
        std::string p;
        const int k = 2 + int(r.below(5));
        for (int j = 0; j < k; ++j)
            p += (j ? " " : "") + sentence(r);
        out.push_back(p);
    }
    return out;
}

struct Person {
    std::string name, email;
};

Person person(Rng &r)
{
    std::string first = r.pick(kFirst), last = r.pick(kLast);
    std::string email = first + "." + last + "@" + r.pick(kDomains);
    for (char &c : email)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return {first + " " + last, email};
}

// Returns exactly `size` bytes: the kind's leading bytes, then random filler, or sentences for
// txt. Only the start matches the format, so the files are not meant to open.
Bytes attachmentData(Rng &r, const AttachmentKind &k, size_t size)
{
    Bytes b(size);
    // Keeps the copy inside the buffer when `size` is smaller than the leading bytes.
    size_t at = std::min(size, k.magicLen);
    std::memcpy(b.data(), k.magic, at);
    if (std::strcmp(k.ext, "txt") == 0) {
        std::string t;
        while (t.size() < size)
            t += sentence(r) + "\r\n";
        // The text runs past `size` by up to one sentence and is cut here, possibly in the middle
        // of a word.
        std::memcpy(b.data(), t.data(), size);
        return b;
    }
    while (at < size) {
        const uint64_t v = r.next();
        // The last piece may be shorter than a draw: with 193 bytes left, 24 draws fill 192 and
        // the 25th gives one byte.
        const size_t n = std::min<size_t>(8, size - at);
        std::memcpy(b.data() + at, &v, n);
        at += n;
    }
    return b;
}

// Works character by character on the input, so the ampersands it adds are not escaped again.
// Quotes stay as they are, which suits element text but not attribute values.
std::string htmlEscape(const std::string &s)
{
    std::string o;
    for (char c : s) {
        if (c == '<')
            o += "&lt;";
        else if (c == '>')
            o += "&gt;";
        else if (c == '&')
            o += "&amp;";
        else
            o += c;
    }
    return o;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: pstgen [--layout unicode|ansi] [--crypt 0|1|2] [--folders N] [--messages N]\n"
                 "              [--attachments FRACTION] [--seed N] -o FILE\n");
    return 2;
}

} // namespace

static int run(int argc, char **argv);

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pstgen: %s\n", e.what());
        return 1;
    }
}

static int run(int argc, char **argv)
{
    Knobs knobs;
    uint32_t folderCount = 10, messageCount = 1000;
    double attachmentShare = 0.2;
    uint64_t seed = 1;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it. At the end of the line it gives null, so
        // the option's condition fails, no later branch matches and the chain ends in usage().
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *v = nullptr;
        if (a == "--layout" && (v = value())) {
            if (std::strcmp(v, "unicode") == 0)
                knobs.layout = Layout::Unicode;
            else if (std::strcmp(v, "ansi") == 0)
                knobs.layout = Layout::Ansi;
            else
                return usage();
        } else if (a == "--crypt" && (v = value())) {
            const int c = std::atoi(v);
            // Checked before the cast, so that Crypt only receives 0, 1 or 2.
            if (c < 0 || c > 2)
                return usage();
            knobs.crypt = Crypt(c);
        } else if (a == "--folders" && (v = value())) {
            folderCount = uint32_t(std::strtoul(v, nullptr, 10));
        } else if (a == "--messages" && (v = value())) {
            messageCount = uint32_t(std::strtoul(v, nullptr, 10));
        } else if (a == "--attachments" && (v = value())) {
            attachmentShare = std::atof(v);
        } else if (a == "--seed" && (v = value())) {
            seed = std::strtoull(v, nullptr, 10);
        } else if ((a == "-o" || a == "--output") && (v = value())) {
            out = v;
        } else {
            return usage();
        }
    }
    // At least one folder is needed, since the remainder loop below divides by folderCount. Zero
    // messages are allowed and give empty folders.
    if (out.empty() || folderCount == 0 || attachmentShare < 0 || attachmentShare > 1)
        return usage();

    const auto t0 = std::chrono::steady_clock::now();
    Rng rng(seed);
    Store store;
    store.displayName = "Generated store";
    std::vector<Folder *> folders;
    for (uint32_t i = 0; i < folderCount; ++i) {
        std::string name = kFolderNames[i % (sizeof kFolderNames / sizeof *kFolderNames)];
        // The 16 names repeat, so from the 17th folder on the index is added to keep them
        // distinct: folder 16 becomes "Inbox 16".
        if (i >= sizeof kFolderNames / sizeof *kFolderNames)
            name += " " + std::to_string(i);
        // The first 8 folders sit directly below the subtree root. A later one picks its parent
        // among the i folders already made, so the tree has no cycles. The pointers are used until
        // the end of the run, so the folders must not move in memory while others are added.
        Folder &parent = i < 8 ? store.ipmSubtree() : *folders[rng.below(i)];
        folders.push_back(&store.addFolder(parent, name, "IPF.Note"));
    }
    if (folders.size() > 1)
        store.setSpecial(Special::SentItems, *folders[1]);

    // Messages per folder: random weights, remainder to the first folders.
    std::vector<uint64_t> weights(folderCount);
    uint64_t total = 0;
    // Each weight is 1 to 10, so the total is never zero.
    for (uint64_t &w : weights)
        total += (w = 1 + rng.below(10));
    std::vector<uint32_t> perFolder(folderCount);
    uint32_t assigned = 0;
    for (uint32_t i = 0; i < folderCount; ++i)
        assigned += (perFolder[i] = uint32_t(uint64_t(messageCount) * weights[i] / total));
    for (uint32_t i = 0; assigned < messageCount; i = (i + 1) % folderCount, ++assigned)
        ++perFolder[i];

    StreamWriter writer(store, out, knobs);
    const int64_t start2015 = 1420070400; // 2015-01-01
    uint32_t written = 0;
    for (uint32_t fi = 0; fi < folderCount; ++fi) {
        Folder &f = *folders[fi];
        for (uint32_t k = 0; k < perFolder[fi]; ++k, ++written) {
            Message m;
            m.nid = store.allocNid(nidtype::NormalMessage);
            m.set(text(0x001A, "IPM.Note"));
            const Person from = person(rng);
            const std::string topic = words(rng, 2 + int(rng.below(6)));
            const std::string subject = std::string(rng.pick(kPrefixes)) + topic;
            // The range is ten years of 365 days, 315,360,000 seconds, which still fits the 32-bit
            // argument of below().
            const uint64_t date = filetimeFromUnix(start2015 + int64_t(rng.below(10u * 365 * 86400)));
            m.set(text(0x0037, subject));
            m.set(text(0x0070, topic));
            m.set(systime(0x0039, date));
            // File times count units of 100 ns, so 600000000 is one minute: this time lies 0 to 29
            // minutes after `date`, never before it.
            m.set(systime(0x0E06, date + 600000000ULL * rng.below(30)));
            m.set(systime(0x3007, date));
            m.set(systime(0x3008, date));
            m.set(i32(0x0E07, rng.below(10) < 7 ? 0x01 : 0x00));
            m.set(i32(0x0017, rng.below(10) == 0 ? 2 : 1));
            m.set(i32(0x0036, 0));
            mail::setSender(m, from.name, from.email);
            const uint32_t to = 1 + rng.below(4), cc = rng.below(3);
            for (uint32_t r = 0; r < to + cc; ++r) {
                // The first `to` recipients get type 1 and the rest type 2: to = 2 and cc = 1 give
                // 1, 1, 2.
                const Person p = person(rng);
                m.addRecipient(r < to ? 1 : 2, p.name, p.email);
            }
            // Drawn once and used for each body, so the plain text and the HTML or RTF version
            // carry the same paragraphs.
            const std::vector<std::string> paras = paragraphs(rng);
            std::string plain;
            for (const std::string &p : paras)
                plain += p + "\r\n\r\n";
            plain += "-- \r\n" + from.name + "\r\n";
            m.set(text(0x1000, plain));
            // About a third of the messages stay plain text only, a third also get HTML and a
            // third also get RTF.
            switch (rng.below(3)) {
            case 0:
                break;
            case 1: {
                std::string html = "<html><head><meta charset=\"utf-8\"></head><body>";
                for (const std::string &p : paras)
                    html += "<p>" + htmlEscape(p) + "</p>\r\n";
                html += "<p>-- <br>" + htmlEscape(from.name) + "</p></body></html>";
                // 65001 is the code page number of UTF-8 and must agree with the charset in the
                // meta tag.
                mail::setHtml(m, html, 65001);
                break;
            }
            default: {
                std::string rtf =
                    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Calibri;}}\\f0\\fs22 ";
                // Paragraphs and the sender's name go in without escaping. This works because the
                // word and name tables hold no backslash, brace or non-ASCII character; keep it
                // so, or escape here.
                for (const std::string &p : paras)
                    rtf += p + "\\par\\par\r\n";
                rtf += "-- \\par " + from.name + "}";
                mail::setRtf(m, rtf, true);
                break;
            }
            }
            // unit() stays below 1, so a share of 1 gives every message attachments and a share of
            // 0 gives none. The draw happens either way, but attachments draw more numbers, so
            // another share also changes the messages that follow.
            if (rng.unit() < attachmentShare) {
                const uint32_t n = 1 + rng.below(2);
                for (uint32_t a = 0; a < n; ++a) {
                    const AttachmentKind &kind = rng.pick(kAttachments);
                    // Sizes spread log-uniformly from 200 bytes to 64 KiB.
                    const size_t size = size_t(200.0 * std::pow(65536.0 / 200.0, rng.unit()));
                    const std::string name = words(rng, 1 + int(rng.below(2))) + "." + kind.ext;
                    m.addAttachment(name, attachmentData(rng, kind, size), kind.mime);
                }
            }
            writer.write(f, m);
        }
        // Called for each folder after its last message, also for a folder that received none.
        writer.closeFolder(f);
    }
    if (!writer.finish()) {
        std::fprintf(stderr, "pstgen: %s: write failed\n", out.c_str());
        return 1;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The report goes to standard error, and its time covers building the folder tree as well as
    // writing.
    std::fprintf(stderr, "pstgen: %s: %u folders, %u messages, %llu bytes in %.1f s\n", out.c_str(),
                 folderCount, written, static_cast<unsigned long long>(writer.bytesWritten()), secs);
    return 0;
}
