// make_seeds: writes the seed corpora of the fuzz targets into a folder, one subfolder per
// target (open, message, rtf, ole, values). The PST seeds are small files of the fixture writer
// in every layout and encoding, with every item kind and with small pages and blocks so that
// each tree of the format has more than one level; fuzz/run adds the real files beside them.
//
//   make_seeds OUTDIR

#include "ItemKinds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace pstfixture;
namespace fs = std::filesystem;

namespace
{

// Writes b as the whole content of file. The stream creates the file but not its folder, so main
// makes the five subfolders before the first call.
void put(const fs::path &file, const Bytes &b)
{
    // trunc drops what an earlier run left, so a shorter seed keeps no tail of the old one.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Copies the characters without a terminating NUL. A literal passed here becomes a string_view
// that ends at its first NUL, so a text with NUL bytes inside needs a view with an explicit
// length.
Bytes bytesOf(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

// A store with one item of each kind.
void fillStore(Store &store)
{
    // The folder references are used further down, after more folders have been added, so the
    // fixture's store must keep its folders in place as it grows.
    Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    // The escapes are the UTF-8 bytes of "été" and give a folder name outside ASCII. The folder
    // lies inside the Inbox, which makes the hierarchy one level deeper.
    Folder &sub = store.addFolder(inbox, "Projects \xC3\xA9t\xC3\xA9");
    Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    Folder &journal = store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal");
    store.setSpecial(Special::SentItems, inbox);
    store.setSpecial(Special::Contacts, contacts);
    store.setSpecial(Special::Calendar, calendar);

    Message &plain = mail::plain(inbox, "Plain", "Hello\r\nworld\r\n");
    plain.addRecipient(1, "Bob", "bob@example.com");
    plain.addRecipient(2, "Carol \xC3\xBC", "carol@example.com");
    plain.addAttachment("a.txt", bytesOf("attached text\r\n"), "text/plain");
    mail::setInternetIds(plain, "<id1@example.com>", "<id0@example.com>", "<id0@example.com>");

    Message &html = mail::plain(inbox, "HTML", "");
    mail::setHtml(html, "<html><body><p>Hi <img src=\"cid:pic\"></p></body></html>");
    Attachment &pic = html.addAttachment("pic.png", bytesOf("\x89PNG\r\n\x1A\nxxxx"), "image/png");
    // The value has to match the "cid:pic" reference in the HTML body above, which is what ties
    // the image to the text.
    pic.set(text(0x3712, "pic"));

    Message &rtf = mail::plain(sub, "RTF", "");
    // \fromhtml1 and the \*\htmltag group mark this RTF as a wrapper around HTML, the form the
    // HTML extraction looks for.
    mail::setRtf(rtf, "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag <p>}Hello\\par}");
    // A message within an attachment of a message. It is filled through emb.embedded after being
    // added, and gets an attachment of its own to nest one step further.
    Attachment &emb = rtf.addEmbedded("Inner");
    emb.embedded->set(text(0x0037, "Inner"));
    emb.embedded->set(text(0x1000, "inner body"));
    emb.embedded->addAttachment("inner.bin", Bytes{1, 2, 3, 4}, "application/octet-stream");
    rtf.addOle("Object", oleObject(Bytes{1, 0, 9, 0, 0, 3, 0, 0, 0, 0}, 3));

    mail::smimeSigned(
        inbox, "Signed",
        "Content-Type: multipart/signed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "signed\r\n--b--\r\n");

    AppointmentSpec a;
    a.location = "Room 1";
    RecurrenceSpec r;
    r.patternSpecific1 = 0x04;
    r.firstDateTime = minutesSince1601(2024, 3, 3);
    r.startDate = minutesSince1601(2024, 3, 4);
    r.deletedDates = {minutesSince1601(2024, 3, 11)};
    a.recurrence = r;
    // The offset of -60 minutes agrees with the "(UTC+01:00)" of the description below: the bias
    // is what is added to local time to get UTC.
    a.timeZone = timeZoneStruct(-60, 0, -60, {0, 10, 0, 5, 3, 0, 0, 0}, {0, 3, 0, 5, 2, 0, 0, 0});
    a.timeZoneDescription = "(UTC+01:00) Amsterdam, Berlin";
    appointment(calendar, a);

    ContactSpec c;
    c.email1 = "john@example.com";
    c.company = "Example";
    c.workCity = "Berlin";
    Message &john = contact(contacts, c);
    // The contact has to exist first, because the list refers to it by its nid. The second member
    // is a one-off entry that carries its name and address itself and has no contact behind it.
    distList(contacts, "List", {wrappedEntryId(store, john.nid)},
             {oneOffEntryId("Dave", "SMTP", "dave@example.com")});

    TaskSpec t;
    t.assigners = {"Eve"};
    task(tasks, t);
    note(inbox, "A note");
    JournalSpec j;
    j.companies = {"Example"};
    // The qualified name is needed, since the local folder variable journal hides the function of
    // the same name.
    pstfixture::journal(journal, j);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUTDIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    // create_directories accepts folders that exist, so the program can run again on the same
    // OUTDIR.
    for (const char *d : {"open", "message", "rtf", "ole", "values"})
        fs::create_directories(out / d);

    // One PST to build; name becomes the file name and so must differ between rows. Unicode and
    // Ansi each come once with the default limits and once with the small ones.
    struct Variant {
        const char *name;
        Layout layout;
        Crypt crypt;
        bool small;
    } const variants[] = {
        {"unicode-permute", Layout::Unicode, Crypt::Permute, false},
        {"unicode-cyclic-small", Layout::Unicode, Crypt::Cyclic, true},
        {"ansi-none", Layout::Ansi, Crypt::None, false},
        {"ansi-permute-small", Layout::Ansi, Crypt::Permute, true},
    };
    for (const Variant &v : variants) {
        // A new store for each variant, as fillStore adds its items to whatever the store already
        // holds.
        Store store;
        fillStore(store);
        Knobs k;
        k.layout = v.layout;
        k.crypt = v.crypt;
        if (v.small) { // every tree with more than one level
            // These limits change how the store is laid out; the items are the same as in the
            // other variants.
            k.btreeEntries = 3;
            k.blockSize = 100;
            k.xblockEntries = 12;
            k.subnodeEntries = 2;
            k.heapPageSize = 1024;
            k.bthFanout = 3;
        }
        const Image img = store.build(k);
        // The image is built once and written for both targets that take whole PST files.
        put(out / "open" / (std::string(v.name) + ".pst"), img.bytes);
        put(out / "message" / (std::string(v.name) + ".pst"), img.bytes);
    }

    const char *const rtfs[] = {
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Hello \\b bold\\b0\\par}",
        "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag64 <html>}{\\*\\htmltag <p>}Hi\\'e9{\\*\\htmltag </p>}}",
        "{\\rtf1\\ansi\\fromtext \\uc1\\u8364?\\par\\tab x{\\pict\\pngblip 89504e47}}",
    };
    int n = 0;
    for (const char *r : rtfs) {
        // Both files of a text share a number, so n is raised in the second call: the first text
        // gives rtf0.bin and mela0.bin.
        put(out / "rtf" / ("rtf" + std::to_string(n) + ".bin"), compressRtf(r, true));
        put(out / "rtf" / ("mela" + std::to_string(n++) + ".bin"), compressRtf(r, false));
    }

    put(out / "ole" / "metafile.bin", oleObject(Bytes{1, 0, 9, 0, 0, 3, 0, 0, 0, 0}, 3));
    put(out / "ole" / "dib.bin", oleObject(Bytes(64, 0x11), 8));
    put(out / "ole" / "emf.bin", oleObject(Bytes(64, 0x22), 14));
    // Compound files keep streams below 4096 bytes in the mini stream. 5000 bytes lie above that
    // limit and 10 below, so both kinds of storage occur.
    put(out / "ole" / "contents.bin",
        compoundFile({{"CONTENTS", Bytes(5000, 0x33)}, {"small", Bytes(10, 1)}}));

    // values: the first byte picks the type (index in the target's table) and the charset (bits 5-7).
    const struct {
        uint8_t pick;
        // Values with NUL bytes inside are given with their length; otherwise "H\0i\0..." would
        // end after the H and lose five of its six bytes.
        std::string_view rest;
    } values[] = {
        {1, std::string_view("\x01\x02\x03\x04", 4)},
        {10, std::string_view("H\0i\0\xAC\x20", 6)},
        {9 | (1 << 5), "\x82\xA0\x82\xA2"},
        {9 | (3 << 5), "\x1B$B$\"\x1B(B"},
        {9 | (4 << 5), "+AGEAYgBj-"},
        {22, std::string_view("\x02\0\0\0\x0C\0\0\0\x10\0\0\0a\0b\0c\0d\0", 20)},
        {25, std::string_view("\x01\0\0\0\x08\0\0\0xyz", 11)},
        {11, std::string_view("\0\x80\x3E\xD5\xDE\xB1\x9D\x01", 8)},
    };
    // n is 3 after the RTF loop and starts again for the names v0.bin, v1.bin and so on.
    n = 0;
    for (const auto &v : values) {
        // The braces make one byte with the value pick; parentheses would make pick zero bytes.
        Bytes b{v.pick};
        b.insert(b.end(), v.rest.begin(), v.rest.end());
        put(out / "values" / ("v" + std::to_string(n++) + ".bin"), b);
    }
    return 0;
}
