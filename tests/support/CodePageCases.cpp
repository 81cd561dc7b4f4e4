// CodePageCases.cpp: the table of code-page cases and the files that hold them.
#include "CodePageCases.h"

#include <iconv.h>

#include <cerrno>
#include <map>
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

// A row of the subject and body alone.
Case row(const char *name, Layout layout, Body body, const char *charset, uint32_t messageCodepage,
         uint32_t internetCodepage, std::string subject, std::string text, std::string htmlHead = "")
{
    return {.name = name,
            .layout = layout,
            .body = body,
            .charset = charset,
            .messageCodepage = messageCodepage,
            .internetCodepage = internetCodepage,
            .subject = std::move(subject),
            .text = std::move(text),
            .htmlHead = std::move(htmlHead)};
}

} // namespace

std::vector<Case> cases()
{
    using L = Layout;
    std::vector<Case> out;
    for (L layout : {L::Ansi, L::Unicode}) {
        const auto add = [&](const char *name, Body body, const char *charset, uint32_t messageCodepage,
                             uint32_t internetCodepage, std::string subject, std::string text,
                             std::string htmlHead) {
            out.push_back(row(name, layout, body, charset, messageCodepage, internetCodepage,
                              std::move(subject), std::move(text), std::move(htmlHead)));
        };
        // 8-bit bodies without an Internet code page read in the message code page.
        add("cp1251 plain", Body::Plain, "CP1251", 1251, 0, kRussianSubject, kRussian, "");
        add("cp1253 plain", Body::Plain, "CP1253", 1253, 0, kGreekSubject, kGreek, "");
        add("cp932 plain", Body::Plain, "CP932", 932, 0, kJapaneseSubject, kJapanese, "");
        // The Internet code page first when it holds the bytes; the subject reads in the message's.
        add("Internet code page first", Body::Plain, "CP1251", 1253, 1251, "Internet first", kRussian, "");
        // us-ascii cannot hold 8-bit bytes: it gives way to the message code page.
        add("us-ascii gives way", Body::Plain, "CP1251", 1251, 20127, kRussianSubject, kRussian, "");
        add("cp1251 HTML", Body::Html, "CP1251", 1251, 0, kRussianSubject, kRussian, "");
        add("cp932 HTML", Body::Html, "CP932", 932, 0, kJapaneseSubject, kJapanese, "");
        // Hangul that only the Windows code page has (its MIME label EUC-KR names it for mail
        // readers; strict EUC-KR lacks them).
        add("cp949 HTML", Body::Html, "CP949", 949, 0, "똠방각하", "똠방각하 햏 뷁", "");
        add("us-ascii HTML gives way", Body::Html, "CP1251", 1251, 20127, kRussianSubject, kRussian, "");
        // A declaration the bytes are not in gives way; one they are in comes before the message
        // code page.
        add("false UTF-8 declaration", Body::Html, "CP1253", 1253, 0, kGreekSubject, kGreek,
            "<meta charset=\"utf-8\">");
        add("declaration after us-ascii", Body::Html, "CP1253", 0, 20127, "Declared", kGreek,
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1253\">");
    }
    for (L layout : {L::Ansi, L::Unicode}) {
        // A message without code pages, in a folder that states one: its strings and body read in
        // the folder's code page (and so does the folder's own name).
        out.push_back({.name = "folder code page",
                       .layout = layout,
                       .body = Body::Plain,
                       .charset = "CP1251",
                       .subject = kRussianSubject,
                       .text = kRussian,
                       .sender = "Иван Петров",
                       .recipient = "Мария Иванова",
                       .attachment = "Отчёт за март.txt",
                       .keywords = {"Семья", "Работа"},
                       .folder = "Входящие",
                       .folderCodepage = 1251});
        out.push_back({.name = "folder code page HTML",
                       .layout = layout,
                       .body = Body::Html,
                       .charset = "CP1253",
                       .subject = kGreekSubject,
                       .text = kGreek,
                       .sender = "Γιώργος",
                       .folder = "Εισερχόμενα",
                       .folderCodepage = 1253});
        // One bad byte costs one character: the text reads in its code page, not as cp1252.
        const auto bad = [&](const char *name, Body body, const char *charset, uint32_t codepage,
                             std::string subject, std::string text, const char *bytes) {
            out.push_back({.name = name,
                           .layout = layout,
                           .body = body,
                           .charset = charset,
                           .messageCodepage = codepage,
                           .subject = std::move(subject),
                           .text = std::move(text),
                           .badBytes = bytes});
        };
        const std::string fffd = "\uFFFD";
        bad("cp932 bad byte", Body::Plain, "CP932", 932, kJapaneseSubject, "日本語の" + fffd + "テキスト",
            "\xFF");
        bad("cp932 HTML bad byte", Body::Html, "CP932", 932, kJapaneseSubject, "日本語の" + fffd + "テキスト",
            "\xFF");
        bad("cp1253 bad byte", Body::Plain, "CP1253", 1253, kGreekSubject, "Καλημέρα " + fffd + " σας",
            "\xAA");
        bad("cp1250 bad byte", Body::Plain, "CP1250", 1250, "Dobrý den", "Příliš žluťoučký " + fffd + " kůň",
            "\x81");
        bad("cp949 bad byte", Body::Plain, "CP949", 949, "한국어", "안녕하세요 " + fffd + " 세계", "\xFF");
        bad("cp874 bad byte", Body::Plain, "CP874", 874, "ภาษาไทย", "สวัสดี " + fffd + " ครับ", "\xDB");
        bad("cp936 bad byte", Body::Plain, "CP936", 936, "简体中文", "简体中文的" + fffd + "测试邮件",
            "\xFF");
        bad("cp950 bad byte", Body::Plain, "CP950", 950, "繁體中文", "繁體中文的" + fffd + "測試郵件",
            "\xFF");
        bad("cp1251 HTML bad byte", Body::Html, "CP1251", 1251, kRussianSubject, "Съешь " + fffd + " же",
            "\x98");
        // glibc's 1255 and 1258 hold each letter back for a combining mark that may follow: a bad
        // byte after it must not lose it.
        bad("cp1255 bad byte", Body::Plain, "CP1255", 1255, "שלום", "לפני" + fffd + " הכל", "\xFF");
        bad("cp1258 bad byte", Body::Plain, "CP1258", 1258, "Tiếng Việt", "Tiếng Việt" + fffd + " có dấu",
            "\x8E");
    }
    // UTF-8 under 65001 in a Unicode file: a bad byte costs one character.
    out.push_back({.name = "65001 bad byte",
                   .layout = L::Unicode,
                   .body = Body::Plain,
                   .charset = "UTF-8",
                   .messageCodepage = 65001,
                   .subject = "Grüße",
                   .text = "Grüße " + std::string("\uFFFD") + " – Привет",
                   .badBytes = "\xFF"});
    // Code page 65001 in an ANSI file: UTF-8 bytes read as UTF-8, other bytes keep the 1252 rule;
    // for every 8-bit string of the message, not only the subject and the body.
    out.push_back({.name = "65001 UTF-8 everywhere",
                   .layout = L::Ansi,
                   .body = Body::Plain,
                   .charset = "UTF-8",
                   .messageCodepage = 65001,
                   .subject = "Grüße aus Köln",
                   .text = "Grüße – Привет, 日本",
                   .sender = "Jürgen Müller",
                   .recipient = "Zoë Ångström",
                   .attachment = "Übersicht – März.txt",
                   .keywords = {"Größe", "Привет"}});
    out.push_back({.name = "65001 cp1252 everywhere",
                   .layout = L::Ansi,
                   .body = Body::Plain,
                   .charset = "CP1252",
                   .messageCodepage = 65001,
                   .subject = "Café crème",
                   .text = "Ça va très bien",
                   .sender = "François Müller",
                   .recipient = "Renée Zoë",
                   .attachment = "Reçu.txt",
                   .keywords = {"Privé"}});
    // No code page at all, in a folder that states none: the folder's name and the message read
    // as cp1252 in an ANSI file, and as UTF-8, else cp1252, in a Unicode file.
    out.push_back({.name = "no code page folder",
                   .layout = L::Ansi,
                   .body = Body::Plain,
                   .charset = "CP1252",
                   .subject = "Rechnung für Müller",
                   .text = "Grüße – 20 €",
                   .sender = "François",
                   .folder = "Rechnungen € “2024”"});
    out.push_back({.name = "no code page cp1252",
                   .layout = L::Unicode,
                   .body = Body::Plain,
                   .charset = "CP1252",
                   .subject = "François",
                   .text = "Ça va très bien – 20 €",
                   .sender = "Renée",
                   .recipient = "Zoë",
                   .folder = "Café François"});
    // Code page 65001 in an ANSI file: UTF-8 bytes read as UTF-8, other bytes keep the 1252 rule.
    const std::string mixed = "Grüße – Привет";
    out.push_back(row("65001 UTF-8", L::Ansi, Body::Plain, "UTF-8", 65001, 0, mixed, mixed + ", 日本", ""));
    out.push_back(
        row("65001 cp1252", L::Ansi, Body::Plain, "CP1252", 65001, 0, "Café crème", "Ça va très bien", ""));
    out.push_back(row("65001 UTF-8 HTML", L::Ansi, Body::Html, "UTF-8", 0, 65001, mixed, mixed, ""));
    // No code page at all: the file's default.
    out.push_back(row("no code page", L::Ansi, Body::Plain, "CP1252", 0, 0, "Café", "Ça va", ""));
    out.push_back(row("no code page", L::Unicode, Body::Plain, "UTF-8", 0, 0, mixed, mixed, ""));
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

std::string storedText(const Case &c)
{
    static const std::string fffd = "\uFFFD";
    std::string out;
    size_t from = 0;
    for (size_t at = c.text.find(fffd); at != std::string::npos; at = c.text.find(fffd, from)) {
        out += encode(c.text.substr(from, at - from), c.charset) + c.badBytes;
        from = at + fffd.size();
    }
    return out + encode(c.text.substr(from), c.charset);
}

std::string storedHtml(const Case &c)
{
    return "<html><head>" + c.htmlHead + "</head><body><p>" + storedText(c) + "</p></body></html>";
}

namespace
{

// The message of row c in folder f.
Message &writeMessage(Folder &f, const Case &c, int minute)
{
    Message &m = f.addMessage("IPM.Note");
    m.set(string8(0x0037, encode(c.subject, c.charset)));
    if (c.sender.empty())
        m.set(text(0x0042, "Sender"));
    else
        m.set(string8(0x0042, encode(c.sender, c.charset)));
    // One minute apart, in table order: the list shows the newest first.
    const uint64_t date = filetime(2024, 3, 1, 9, minute, 0);
    m.set(systime(0x0039, date));
    m.set(systime(0x0E06, date));
    m.set(i32(0x0E07, 1)); // read
    if (c.body == Body::Plain)
        m.set(string8(0x1000, storedText(c)));
    else
        m.set(binary(0x1013, storedHtml(c)));
    if (c.messageCodepage)
        m.set(i32(0x3FFD, c.messageCodepage));
    if (c.internetCodepage)
        m.set(i32(0x3FDE, c.internetCodepage));
    if (!c.recipient.empty()) {
        const std::string name = encode(c.recipient, c.charset);
        Recipient &r = m.addRecipient(1, "", "someone@example.com");
        r.set(string8(0x3001, name));
        m.set(string8(0x0E04, name));
    }
    if (!c.attachment.empty()) {
        Attachment &a = m.addAttachment("", Bytes{'h', 'i'}, "text/plain");
        const std::string name = encode(c.attachment, c.charset);
        for (uint16_t id : {0x3001, 0x3704, 0x3707})
            a.set(string8(id, name));
    }
    if (!c.keywords.empty()) {
        std::vector<std::string> stored;
        for (const std::string &k : c.keywords)
            stored.push_back(encode(k, c.charset));
        m.set(named(NamedKey::string(guids::PS_PUBLIC_STRINGS, "Keywords"), mvString8(0, stored)));
    }
    return m;
}

} // namespace

Written writeCases(std::vector<Case> &rows, Layout layout, const std::string &path)
{
    Store store;
    Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    Folder &listed = store.addFolder(store.ipmSubtree(), "Listed");
    listed.extraContentsColumns.push_back(0x3FFD0003);
    Written w;
    w.inboxNid = inbox.nid;
    w.listedNid = listed.nid;
    w.folders = {inbox.nid, listed.nid};
    std::map<std::string, Folder *> own; // folders of their own, by name
    int n = 0;
    for (Case &c : rows) {
        if (c.layout != layout)
            continue;
        if (c.folder.empty()) {
            c.inboxNid = writeMessage(inbox, c, n).nid;
            c.listedNid = writeMessage(listed, c, n).nid;
            c.folderNid = inbox.nid;
        } else {
            Folder *&f = own[c.folder];
            if (!f) {
                f = &store.addFolder(store.ipmSubtree(), "");
                f->set(string8(0x3001, encode(c.folder, c.charset)));
                if (c.folderCodepage)
                    f->set(i32(0x3FFD, c.folderCodepage));
                f->extraContentsColumns.push_back(0x3FFD0003);
                w.folders.push_back(f->nid);
            }
            c.inboxNid = writeMessage(*f, c, n).nid;
            c.listedNid = 0;
            c.folderNid = f->nid;
        }
        ++n;
    }
    Knobs knobs;
    knobs.layout = layout;
    w.ok = store.writeFile(path, knobs);
    return w;
}

} // namespace pstfixture::codepages
