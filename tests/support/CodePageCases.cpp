// CodePageCases.cpp: the table of code-page cases and the files that hold them.
#include "CodePageCases.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace pstfixture::codepages
{

namespace
{

const char kRussian[] = "Съешь же ещё этих мягких французских булок, да выпей чаю";
const char kRussianSubject[] = "Съешь же";
const char kGreek[] = "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία";
const char kGreekSubject[] = "Καλημέρα σας";
const char kJapanese[] = "いろはにほへと ちりぬるを、日本語のテキスト";
const char kJapaneseSubject[] = "日本語の件名";

} // namespace

std::vector<Case> cases()
{
    using L = Layout;
    std::vector<Case> out;
    for (L layout : {L::Ansi, L::Unicode}) {
        const auto add = [&](Case c) {
            c.layout = layout;
            out.push_back(std::move(c));
        };
        // 8-bit bodies without an Internet code page read in the message code page.
        add({"cp1251 plain", layout, Body::Plain, "CP1251", 1251, 0, kRussianSubject, kRussian, ""});
        add({"cp1253 plain", layout, Body::Plain, "CP1253", 1253, 0, kGreekSubject, kGreek, ""});
        add({"cp932 plain", layout, Body::Plain, "CP932", 932, 0, kJapaneseSubject, kJapanese, ""});
        // The Internet code page first when it holds the bytes; the subject reads in the message's.
        add({"Internet code page first", layout, Body::Plain, "CP1251", 1253, 1251, "Internet first",
             kRussian, ""});
        // us-ascii cannot hold 8-bit bytes: it gives way to the message code page.
        add({"us-ascii gives way", layout, Body::Plain, "CP1251", 1251, 20127, kRussianSubject, kRussian,
             ""});
        add({"cp1251 HTML", layout, Body::Html, "CP1251", 1251, 0, kRussianSubject, kRussian, ""});
        add({"cp932 HTML", layout, Body::Html, "CP932", 932, 0, kJapaneseSubject, kJapanese, ""});
        add({"us-ascii HTML gives way", layout, Body::Html, "CP1251", 1251, 20127, kRussianSubject, kRussian,
             ""});
        // A declaration the bytes are not in gives way; one they are in comes before the message
        // code page.
        add({"false UTF-8 declaration", layout, Body::Html, "CP1253", 1253, 0, kGreekSubject, kGreek,
             "<meta charset=\"utf-8\">"});
        add({"declaration after us-ascii", layout, Body::Html, "CP1253", 0, 20127, "Declared", kGreek,
             "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1253\">"});
    }
    // Code page 65001 in an ANSI file: UTF-8 bytes read as UTF-8, other bytes keep the 1252 rule.
    const std::string mixed = "Grüße – Привет";
    out.push_back({"65001 UTF-8", L::Ansi, Body::Plain, "UTF-8", 65001, 0, mixed, mixed + ", 日本", ""});
    out.push_back(
        {"65001 cp1252", L::Ansi, Body::Plain, "CP1252", 65001, 0, "Café crème", "Ça va très bien", ""});
    out.push_back({"65001 UTF-8 HTML", L::Ansi, Body::Html, "UTF-8", 0, 65001, mixed, mixed, ""});
    // No code page at all: the file's default.
    out.push_back({"no code page", L::Ansi, Body::Plain, "CP1252", 0, 0, "Café", "Ça va", ""});
    out.push_back({"no code page", L::Unicode, Body::Plain, "UTF-8", 0, 0, mixed, mixed, ""});
    return out;
}

std::string encode(const std::string &utf8, const std::string &charset)
{
    iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
    if (cd == (iconv_t)-1)
        throw std::runtime_error("no converter for " + charset);
    std::string out(utf8.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size();
    char *dst = out.data();
    size_t room = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &dst, &room);
    iconv_close(cd);
    if (r == (size_t)-1 || inLeft != 0)
        throw std::runtime_error("\"" + utf8 + "\" is not in " + charset);
    out.resize(out.size() - room);
    return out;
}

std::string storedHtml(const Case &c)
{
    return "<html><head>" + c.htmlHead + "</head><body><p>" + encode(c.text, c.charset) +
           "</p></body></html>";
}

Written writeCases(std::vector<Case> &rows, Layout layout, const std::string &path)
{
    Store store;
    Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    Folder &listed = store.addFolder(store.ipmSubtree(), "Listed");
    listed.extraContentsColumns.push_back(0x3FFD0003);
    int n = 0;
    for (Case &c : rows) {
        if (c.layout != layout)
            continue;
        for (Folder *f : {&inbox, &listed}) {
            Message &m = f->addMessage("IPM.Note");
            m.set(string8(0x0037, encode(c.subject, c.charset)));
            m.set(text(0x0042, "Sender"));
            // One minute apart, in table order: the list shows the newest first.
            const uint64_t date = filetime(2024, 3, 1, 9, n, 0);
            m.set(systime(0x0039, date));
            m.set(systime(0x0E06, date));
            m.set(i32(0x0E07, 1)); // read
            if (c.body == Body::Plain)
                m.set(string8(0x1000, encode(c.text, c.charset)));
            else
                m.set(binary(0x1013, storedHtml(c)));
            if (c.messageCodepage)
                m.set(i32(0x3FFD, c.messageCodepage));
            if (c.internetCodepage)
                m.set(i32(0x3FDE, c.internetCodepage));
            (f == &inbox ? c.inboxNid : c.listedNid) = m.nid;
        }
        ++n;
    }
    Knobs knobs;
    knobs.layout = layout;
    return {store.writeFile(path, knobs), inbox.nid, listed.nid};
}

} // namespace pstfixture::codepages
