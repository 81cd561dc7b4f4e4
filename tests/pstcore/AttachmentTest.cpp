// AttachmentTest.cpp: opening attachments (names, Content-IDs, data, MIME part headers), display
// order, related/mixed classification, OLE previews, pictures in RTF bodies and PKCS #7 content.
#include <gtest/gtest.h>

#include <regex.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PstFixture.h"
#include "pstcore.h"
#include "core_handles.h"

namespace pf = pstfixture;

namespace
{

// Writes the store with default knobs to gtest's temp directory and opens it. The tag becomes part
// of the file name, so two tests sharing a tag would overwrite each other's file. The checks here
// are EXPECTs, because an ASSERT cannot be used in a function that returns a value; a failed open
// therefore comes back as a null Pst, and callers must ASSERT on it before loading messages.
Pst writeAndOpen(pf::Store &store, const std::string &tag)
{
    std::string path = testing::TempDir() + "attachment-" + tag + ".pst";
    EXPECT_TRUE(store.writeFile(path, pf::Knobs{})) << path;
    Pst pst(pst_open(path.c_str()));
    EXPECT_NE(pst, nullptr) << path;
    return pst;
}

// The result may be null, so callers check it before use. The flags choose how far the load goes:
// the tests below use it for the attachment table alone, for opened attachments, or for opened
// attachments with their data.
Msg load(const Pst &pst, uint32_t nid, uint8_t flags)
{
    return Msg(pst_msg_open(pst.get(), nid, 0, flags));
}

// Copies by length rather than up to a terminator, so embedded NULs survive the comparison. Null
// bytes and a zero length both give an empty string; a test that must tell them apart has to look
// at the bytes pointer itself.
std::string text(const pst_data &d)
{
    return d.bytes ? std::string((const char *)d.bytes, d.length) : std::string();
}
pf::Bytes bytesOf(const std::string &s)
{
    return pf::Bytes(s.begin(), s.end());
}

// A pst_data holding a copy of s (free with pst_data_free).
pst_data dataOf(const std::string &s)
{
    pst_data d{};
    // Allocated with malloc because the library functions under test replace or free this buffer.
    // The extra byte holds a terminator and keeps the request above zero for an empty string.
    d.bytes = static_cast<uint8_t *>(malloc(s.size() + 1));
    memcpy(d.bytes, s.data(), s.size());
    // The terminator lies outside the length, so it is not part of the data.
    d.bytes[s.size()] = 0;
    d.length = uint32_t(s.size());
    return d;
}

// A minimal compound file of 512-byte sectors with a mini-stream cutoff of 0 (every stream is a
// regular one): sector 0 the FAT, sector 1 the directory, then the streams one after another.
pf::Bytes compoundFile(const std::vector<std::pair<std::string, pf::Bytes>> &streams)
{
    // Special FAT values: end of a sector chain, unused sector, and a sector that holds the FAT
    // itself.
    const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD;
    // Stores the value least significant byte first, the byte order of compound files, whatever
    // the host's own order is.
    auto put32 = [](pf::Bytes &b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    // The header takes the 512 bytes before sector 0, so sector n starts at file offset (n + 1) *
    // 512. Fields not set below stay zero.
    pf::Bytes header(512, 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(header.data(), sig, 8);
    header[24] = 0x3E;
    header[26] = 3;
    header[28] = 0xFE;
    header[29] = 0xFF;
    // Sizes are given as powers of two: 9 means 512-byte sectors and 6 means 64-byte mini sectors.
    header[30] = 9;          // sector shift
    header[32] = 6;          // mini sector shift
    put32(header, 44, 1);    // FAT sectors
    put32(header, 48, 1);    // first directory sector
    // With the usual cutoff of 4096, the 20-byte and 66-byte streams used here would have to live
    // in a mini stream with a FAT of its own. A cutoff of zero lets them be stored in plain
    // sectors.
    put32(header, 56, 0);    // mini stream cutoff: none
    put32(header, 60, kEnd); // no mini FAT
    put32(header, 64, 0);
    put32(header, 68, kEnd); // no DIFAT sectors
    put32(header, 72, 0);
    // The 109 slots fill the header from offset 76 to its end (76 + 4 * 109 = 512). The first
    // names sector 0 as the FAT and the rest are marked free.
    for (int i = 0; i < 109; ++i)
        put32(header, 76 + 4 * i, i == 0 ? 0 : kFree);

    // One FAT sector holds 128 four-byte entries. Two are taken by the FAT and the directory, so
    // the streams together must fit in the remaining 126 sectors.
    std::vector<uint32_t> fat(128, kFree);
    fat[0] = kFatSect;
    fat[1] = kEnd;
    // One directory sector has room for four 128-byte entries: the root and up to three streams.
    pf::Bytes dir(512, 0);
    // Fills one directory entry. The name is UTF-16LE; its high bytes are zero already because the
    // buffer starts zeroed, so this suits ASCII names of at most 31 characters.
    auto entry = [&](int i, const std::string &name, uint8_t type, uint32_t start, uint32_t size) {
        uint8_t *e = dir.data() + 128 * i;
        for (size_t k = 0; k < name.size(); ++k)
            e[2 * k] = uint8_t(name[k]);
        // The name length is in bytes and includes the terminator: "CONTENTS" has 8 characters and
        // gives 2 * 9 = 18.
        e[64] = uint8_t(2 * (name.size() + 1));
        e[66] = type;
        for (int k = 0; k < 4; ++k) {
            e[116 + k] = uint8_t(start >> (8 * k));
            e[120 + k] = uint8_t(size >> (8 * k));
        }
    };
    // Type 5 is the root entry. It would locate the mini stream, and as there is none its chain is
    // empty.
    entry(0, "Root Entry", 5, kEnd, 0);
    pf::Bytes body;
    uint32_t sector = 2;
    // Streams past the third are left out, because the directory sector has no entry for them.
    for (size_t s = 0; s < streams.size() && s < 3; ++s) {
        const pf::Bytes &data = streams[s].second;
        // Rounds up to whole sectors: 66 bytes need (66 + 511) / 512 = 1 sector, 513 bytes need 2.
        uint32_t n = uint32_t((data.size() + 511) / 512);
        entry(int(s + 1), streams[s].first, 2, sector, uint32_t(data.size()));
        // Links the stream's sectors into a chain. A 1300-byte stream starting at sector 2 takes
        // three: fat[2] = 3, fat[3] = 4 and fat[4] = kEnd.
        for (uint32_t k = 0; k < n; ++k)
            fat[sector + k] = k + 1 < n ? sector + k + 1 : kEnd;
        pf::Bytes padded = data;
        // Padding keeps the next stream on a sector boundary; the true size is kept in the
        // directory entry.
        padded.resize(size_t(n) * 512, 0);
        body.insert(body.end(), padded.begin(), padded.end());
        sector += n;
    }
    pf::Bytes out = header;
    pf::Bytes fatBytes(512, 0);
    // The FAT can be serialized only now, after the loop above has entered the chains.
    for (int i = 0; i < 128; ++i)
        put32(fatBytes, size_t(4 * i), fat[i]);
    // The order of appending must match the sector numbers used above: FAT 0, directory 1, streams
    // from 2.
    out.insert(out.end(), fatBytes.begin(), fatBytes.end());
    out.insert(out.end(), dir.begin(), dir.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A 66-byte bitmap file (2x2, 24 bits).
pf::Bytes bitmap()
{
    // The multi-byte fields are little-endian and their values fit in the low byte, so setting one
    // byte is enough. The pixel offset 54 is the 14-byte file header plus the 40-byte info header;
    // the bytes from there on stay zero.
    pf::Bytes b(66, 0);
    b[0] = 'B';
    b[1] = 'M';
    b[2] = 66;
    b[10] = 54;
    b[14] = 40;
    b[18] = 2;
    b[22] = 2;
    b[26] = 1;
    b[28] = 24;
    return b;
}

} // namespace

// Display order by rendering position; rows without a position come last; rows of equal
// position keep the file's order.
TEST(Attachments, DisplayOrder)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    m.set(pf::text(0x1000, "Body"));
    // 0xFFFFFFFF stands for "no position". Rows 0 and 2 share it, so they must follow row 1 and
    // keep their order between themselves.
    m.addAttachment("row0.txt", bytesOf("0"), "text/plain").set(pf::i32(0x370B, 0xFFFFFFFF));
    m.addAttachment("row1.txt", bytesOf("1"), "text/plain").set(pf::i32(0x370B, 10));
    m.addAttachment("row2.txt", bytesOf("2"), "text/plain").set(pf::i32(0x370B, 0xFFFFFFFF));
    pf::Message &n = inbox.addMessage();
    n.set(pf::text(0x1000, "Body"));
    n.addAttachment("p30.txt", bytesOf("a"), "text/plain").set(pf::i32(0x370B, 30));
    // Here the property is missing altogether, which must sort like the 0xFFFFFFFF of the first
    // message: positions 5 and 30 come first, then this row.
    n.addAttachment("none.txt", bytesOf("b"), "text/plain").remove(0x370B);
    n.addAttachment("p5.txt", bytesOf("c"), "text/plain").set(pf::i32(0x370B, 5));
    Pst pst = writeAndOpen(store, "order");
    ASSERT_NE(pst, nullptr);

    struct Case {
        uint32_t nid;
        std::vector<std::string> order;
    } cases[] = {
        {m.nid, {"row1.txt", "row0.txt", "row2.txt"}},
        {n.nid, {"p5.txt", "p30.txt", "none.txt"}},
    };
    for (const Case &c : cases) {
        Msg x = load(pst, c.nid, PST_LOAD_ALL);
        ASSERT_NE(x, nullptr);
        std::vector<std::string> got;
        for (uint32_t i = 0; i < x->attachment_count; ++i)
            got.push_back(x->attachments[i]->filename);
        EXPECT_EQ(got, c.order);
        // The plain text body cannot refer to an attachment, so none of the three counts as
        // related.
        EXPECT_EQ(x->mixed_count, 3u);
        EXPECT_EQ(x->related_count, 0u);
    }
}

// Content-IDs: the first token of the stored one in angle brackets, else one made from the row;
// an attachment is related when the HTML refers to its Content-ID or its Content-Location.
TEST(Attachments, ContentIdAndRelatedClassification)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    // One reference goes by Content-ID and one by a bare name. The empty src must not match an
    // attachment that has no Content-ID or location of its own: plain.txt is expected to stay
    // mixed.
    m.set(pf::binary(0x1013, std::string("<html><body><img src=\"cid:image001\"/><img src=\"logo.gif\"/>"
                                         "<img src=\"\"/></body></html>")));
    // The stored ID ends in a space, which must be dropped before it is compared with
    // "cid:image001".
    m.addAttachment("image001.png", bytesOf("png"), "image/png").set(pf::text(0x3712, "image001 "));
    m.addAttachment("logo.gif", bytesOf("gif"), "image/gif").set(pf::text(0x3713, "logo.gif"));
    // Leading white space is skipped and the token ends at the next blank, leaving "other@x". The
    // HTML does not mention it, so having a Content-ID alone does not make an attachment related.
    m.addAttachment("other.gif", bytesOf("gif"), "image/gif").set(pf::text(0x3712, "\t other@x  trailing"));
    m.addAttachment("plain.txt", bytesOf("txt"), "text/plain");
    Pst pst = writeAndOpen(store, "cid");
    ASSERT_NE(pst, nullptr);
    Msg x = load(pst, m.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->row_count, 4);

    struct Case {
        const char *name;
        const char *cid; // NULL: made from the row ID and index
        uint8_t inlineClass;
    } cases[] = {
        {"image001.png", "<image001>", PST_INLINE_RELATED},
        {"logo.gif", nullptr, PST_INLINE_RELATED},
        {"other.gif", "<other@x>", PST_INLINE_MIXED},
        {"plain.txt", nullptr, PST_INLINE_MIXED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Attachments and rows are looked up separately by name, because the attachments are kept
        // in display order while row_names follows the table. The made Content-ID needs the table
        // index.
        const pst_attachment_handler *a = nullptr;
        uint16_t row = 0;
        for (uint32_t i = 0; i < x->attachment_count; ++i)
            if (strcmp(x->attachments[i]->filename, c.name) == 0)
                a = x->attachments[i];
        for (uint16_t r = 0; r < x->row_count; ++r)
            if (strcmp(x->row_names[r], c.name) == 0)
                row = r;
        ASSERT_NE(a, nullptr);
        if (c.cid) {
            EXPECT_STREQ(a->content_id, c.cid);
        } else {
            char made[64];
            // The made ID is the row ID and then the row index, each as eight hex digits. Row
            // index 1 thus gives 00000001 as the second half.
            snprintf(made, sizeof made, "<%08x%08x@ROREDAZORI_VUV>", a->row_id, unsigned(row));
            EXPECT_STREQ(a->content_id, made);
        }
        EXPECT_EQ(a->inline_class, c.inlineClass);
    }
    EXPECT_EQ(x->related_count, 2u);
    EXPECT_EQ(x->mixed_count, 2u);
    // With both related and mixed attachments present, the message needs the nested structure.
    EXPECT_EQ(x->structure, PST_MIME_MIXED_RELATED);
}

// Names, sizes, data by flags, and the MIME part header.
TEST(Attachments, NamesDataAndHeaders)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    m.set(pf::text(0x1000, "Body"));
    // 57 bytes is the input of exactly one full base64 line: 57 / 3 * 4 = 76 characters. This
    // makes the handling of a line that ends exactly at the limit visible.
    pf::Bytes data57(57, 'x');
    pf::Attachment &noname = m.addAttachment("", data57, "");
    // Both stored file names have to go; with either one left the row would still have a name and
    // "noname_0" would not be made.
    noname.remove(0x3704);
    noname.remove(0x3707);
    noname.set(pf::text(0x3713, "http://example.com/loc"));
    m.addAttachment("report.pdf", bytesOf("%PDF"), "application/pdf");
    m.addAttachment("bad\"name\r\nX-Injected: 1\\.txt", bytesOf("evil"), "text/plain");
    m.addAttachment("r\xC3\xA9sum\xC3\xA9 final.doc", bytesOf("doc"), "application/msword");
    pf::Message &s = inbox.addMessage("IPM.Note.SMIME");
    s.set(pf::text(0x1000, "Body"));
    pf::Attachment &p7 = s.addAttachment("", bytesOf("blob"), "application/pkcs7-mime");
    p7.remove(0x3704);
    p7.remove(0x3707);
    Pst pst = writeAndOpen(store, "names");
    ASSERT_NE(pst, nullptr);

    // Only the table is loaded, so the attachments are opened one by one below. The index passed
    // to pst_attachment_open is the table row.
    Msg x = load(pst, m.nid, PST_LOAD_TABLE);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->row_count, 4);

    // Row 0 has no name: "noname_0"; the table stage leaves its row name empty (no stored name).
    Att a0(pst_attachment_open(x.get(), 0, PST_ATTACH_NAMES_ONLY));
    ASSERT_NE(a0, nullptr);
    EXPECT_STREQ(a0->filename, "noname_0");
    EXPECT_STREQ(a0->mime_type, "application/octet-stream");
    // The size is that of the raw content, while the data length below is that of the encoded
    // form, even though no bytes are loaded.
    EXPECT_EQ(a0->size, 57u);
    EXPECT_EQ(a0->data.bytes, nullptr);
    EXPECT_EQ(a0->data.length, 80u); // the base64 length of 57 bytes
    EXPECT_NE(text(a0->mime_header).find("\r\nContent-Location: http://example.com/loc\r\n\r\n"),
              std::string::npos);
    Att a0raw(pst_attachment_open(x.get(), 0, PST_ATTACH_RAW));
    ASSERT_NE(a0raw, nullptr);
    EXPECT_EQ(text(a0raw->data), std::string(57, 'x'));
    Att a0b64(pst_attachment_open(x.get(), 0, PST_ATTACH_BASE64));
    ASSERT_NE(a0b64, nullptr);
    // 76 characters, their CRLF, and the CRLF of the empty last line make 80, the same length that
    // the names-only open announced.
    EXPECT_EQ(a0b64->data.length, 80u);
    EXPECT_EQ(text(a0b64->data).substr(76), "\r\n\r\n"); // one full line, then an empty last line
    EXPECT_EQ(pst_attachment_open(x.get(), 4, PST_ATTACH_RAW), nullptr); // no such row
    EXPECT_EQ(pst_attachment_open(nullptr, 0, PST_ATTACH_RAW), nullptr);

    // An ordinary name goes into the header as it is.
    Att a1(pst_attachment_open(x.get(), 1, PST_ATTACH_BASE64));
    ASSERT_NE(a1, nullptr);
    char expect[512];
    // The Content-ID is taken from the handler because it was made from the row. The rest is
    // compared literally, including the tab that marks the filename line as a continuation.
    snprintf(expect, sizeof expect,
             "Content-Type: application/pdf; name=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment;\r\n\tfilename=\"report.pdf\"\r\nContent-ID: %s\r\n\r\n",
             a1->content_id);
    EXPECT_EQ(text(a1->mime_header), expect);

    // A name with CR, LF, '"' or '\' cannot add header lines: encoded words in name, the RFC 2231
    // form in filename.
    Att a2(pst_attachment_open(x.get(), 2, PST_ATTACH_BASE64));
    ASSERT_NE(a2, nullptr);
    const std::string h2 = text(a2->mime_header);
    EXPECT_EQ(h2.find("\r\nX-Injected"), std::string::npos) << h2;
    EXPECT_NE(h2.find("; name=\"=?utf-8?B?YmFkIm5hbWUNClgtSW5qZWN0ZWQ6IDFcLnR4dA==?=\"\r\n"),
              std::string::npos)
        << h2;
    EXPECT_NE(h2.find("\tfilename*=utf-8''bad%22name%0D%0AX-Injected%3A%201%5C.txt\r\n"), std::string::npos)
        << h2;
    // Every header line but the continuation starts with a field name.
    size_t lines = 0;
    // Stepping by two counts both line ends of the closing blank line. The six are Content-Type,
    // transfer encoding, disposition, its filename continuation, Content-ID and the blank line; a
    // line break let through from the name would raise the count.
    for (size_t at = 0; (at = h2.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    EXPECT_EQ(lines, 6u);

    // Non-ASCII names are encoded as mail readers expect (their reading back is the mbox
    // export's test); the record keeps the name itself.
    Att a3(pst_attachment_open(x.get(), 3, PST_ATTACH_NAMES_ONLY));
    ASSERT_NE(a3, nullptr);
    EXPECT_STREQ(a3->filename, "r\xC3\xA9sum\xC3\xA9 final.doc");
    EXPECT_NE(text(a3->mime_header).find("; name=\"=?utf-8?B?csOpc3Vtw6kgZmluYWwuZG9j?=\"\r\n"),
              std::string::npos)
        << text(a3->mime_header);
    EXPECT_NE(text(a3->mime_header).find("\tfilename*=utf-8''r%C3%A9sum%C3%A9%20final.doc\r\n"),
              std::string::npos)
        << text(a3->mime_header);
    // This call takes the row ID, unlike its neighbours, which take the row index.
    EXPECT_EQ(pst_attachment_hidden(x.get(), a3->row_id), -1); // absent
    // The caller owns the returned string and frees it. No name is made up here: row 0, which
    // opens as "noname_0", gives null, as does an index past the table.
    char *dn = pst_attachment_default_name(x.get(), 3);
    EXPECT_STREQ(dn, "r\xC3\xA9sum\xC3\xA9 final.doc");
    free(dn);
    EXPECT_EQ(pst_attachment_default_name(x.get(), 0), nullptr);
    EXPECT_EQ(pst_attachment_default_name(x.get(), 9), nullptr);

    // Row 0 of an S/MIME class without a name is "smime.p7m".
    Msg sx = load(pst, s.nid, PST_LOAD_TABLE);
    ASSERT_NE(sx, nullptr);
    Att sp(pst_attachment_open(sx.get(), 0, PST_ATTACH_NAMES_ONLY));
    ASSERT_NE(sp, nullptr);
    EXPECT_STREQ(sp->filename, "smime.p7m");
}

// An OLE object becomes its preview picture.
TEST(Attachments, OlePreview)
{
    // The bytes 1, 0, 0, 2 are the little-endian version number 0x02000001 that starts an OLE
    // stream; the remaining fields stay zero.
    pf::Bytes ole(20, 0);
    ole[0] = 1;
    ole[2] = 0;
    ole[3] = 2;
    pf::Bytes cfb = compoundFile({{"\x01Ole", ole}, {"CONTENTS", bitmap()}});
    // The same object without the CONTENTS stream, so there is nothing to make a preview from.
    pf::Bytes noPicture = compoundFile({{"\x01Ole", ole}});

    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    m.set(pf::text(0x1000, "Body"));
    m.addOle("Picture", cfb);
    m.addOle("Nothing", noPicture);
    Pst pst = writeAndOpen(store, "ole");
    ASSERT_NE(pst, nullptr);
    Msg x = load(pst, m.nid, PST_LOAD_ALL);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->row_count, 2);
    ASSERT_EQ(x->attachment_count, 1u); // the object without a picture cannot be opened
    const pst_attachment_handler *a = x->attachments[0];
    EXPECT_EQ(a->method, PST_ATTACH_OLE);
    // The name comes from the row index and the type of the picture found, not from the stored
    // name "Picture".
    EXPECT_STREQ(a->filename, "ole0.bmp");
    pst_data decoded = pst_base64_decode(a->data);
    EXPECT_EQ(decoded.length, 66u);
    ASSERT_NE(decoded.bytes, nullptr);
    // The temporary returned by bitmap() lives until the end of this full expression, so its data
    // pointer is valid during the comparison.
    EXPECT_EQ(memcmp(decoded.bytes, bitmap().data(), 66), 0);
    pst_data_free(&decoded);

    // Opened raw, the data is the picture's own bytes; with any other flags its base64 text.
    const struct {
        uint8_t flags;
        bool raw;
    } opens[] = {{PST_ATTACH_RAW, true}, {PST_ATTACH_BASE64, false}, {PST_ATTACH_NAMES_ONLY, false}};
    for (const auto &o : opens) {
        SCOPED_TRACE(int(o.flags));
        Att one(pst_attachment_open(x.get(), 0, o.flags));
        ASSERT_NE(one, nullptr);
        EXPECT_STREQ(one->filename, "ole0.bmp");
        // For the raw open the decoded copy stays empty and the picture is the handler's own data.
        // Only the decoded copy is freed below; the handler's data belongs to the Att.
        pst_data bytes = o.raw ? pst_data{} : pst_base64_decode(one->data);
        const pst_data &picture = o.raw ? one->data : bytes;
        ASSERT_EQ(picture.length, 66u);
        ASSERT_NE(picture.bytes, nullptr);
        EXPECT_EQ(memcmp(picture.bytes, bitmap().data(), 66), 0);
        pst_data_free(&bytes);
    }
}

// Pictures embedded in an RTF body with \bin become attachments; the RTF names them.
TEST(Attachments, RtfPictures)
{
    // A picture is "\bin", one to 20 digits, one delimiter that is neither a letter, a digit nor a
    // newline, and then that many bytes. The whole run is replaced by the file name in double
    // angle brackets. In "ab\bin2 xyZ" the space is the delimiter, "xy" the picture, and "Z"
    // stays.
    struct Case {
        const char *name;
        // Inputs with an explicit length do not depend on a terminator; the one containing a NUL
        // needs this, or the literal would end there. That case shows that the search stops at a
        // NUL.
        std::string rtf;
        int number;
        const char *filename; // NULL: no picture taken
        // Refused inputs leave this empty, since the loop compares them with the original text
        // instead. A count of zero is not refused: it yields an empty picture of unknown type.
        std::string rewritten;
    } cases[] = {
        {"bmp", std::string("{\\pict\\bin4 BM\x01\x02 end}", 21), 3, "embeded3.bmp",
         "{\\pict<<embeded3.bmp>> end}"},
        {"unknown type", "ab\\bin2 xyZ", 0, "embeded0.___", "ab<<embeded0.___>>Z"},
        {"word continues", "\\binary4 abcd", 0, nullptr, ""},
        {"newline after digits", "\\bin4\nabcd", 0, nullptr, ""},
        {"count past the end", "\\bin9 abc", 0, nullptr, ""},
        {"21 digits", "\\bin000000000000000000004 abcd", 0, nullptr, ""},
        {"huge count", "\\bin99999999999999999999 abcd", 0, nullptr, ""},
        {"after a NUL", std::string("x\0\\bin1 a", 9), 0, nullptr, ""},
        {"zero length", "a\\bin0 b", 1, "embeded1.___", "a<<embeded1.___>>b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pst_data rtf = dataOf(c.rtf);
        // The data is passed by address because a successful call rewrites the text. The number is
        // used only for the picture's name.
        pst_attachment_handler *a = pst_rtf_take_embedded_object(&rtf, c.number);
        if (!c.filename) {
            EXPECT_EQ(a, nullptr);
            EXPECT_EQ(text(rtf), c.rtf);
        } else {
            ASSERT_NE(a, nullptr);
            EXPECT_STREQ(a->filename, c.filename);
            EXPECT_EQ(text(rtf), c.rewritten);
            EXPECT_EQ(a->method, PST_ATTACH_RTF_PICTURE);
            EXPECT_STREQ(a->display_name, "Embedded File");
            EXPECT_EQ(a->rendering_position, 0xFFFFFFFFu);
            // A picture whose type is not recognised gets the extension "___" and flags of -1; a
            // recognised one gets 0.
            EXPECT_EQ(a->attach_flags, strstr(c.filename, "___") ? -1 : 0);
        }
        // For refused inputs the handler is null here, so the call has to accept the address of a
        // null pointer.
        pst_attachment_free(&a);
        pst_data_free(&rtf);
    }

    // \objattph placeholders.
    pst_data r = dataOf("a\\objattph b\\objattph");
    // The result must be assigned back, since the returned data replaces the one passed in. One
    // call replaces one placeholder, and the space after it stays in the text.
    r = pst_rtf_mark_object_placeholder(r, "ole1.wmf");
    EXPECT_EQ(text(r), "a<<ole1.wmf>> b\\objattph");
    r = pst_rtf_mark_object_placeholder(r, "x");
    EXPECT_EQ(text(r), "a<<ole1.wmf>> b\\objattph"); // at the very end: not taken
    pst_data_free(&r);
    pst_data w = dataOf("\\objattphx");
    w = pst_rtf_mark_object_placeholder(w, "x");
    // A letter after the word makes it a different, longer control word, so the text stays as it
    // was.
    EXPECT_EQ(text(w), "\\objattphx");
    pst_data_free(&w);

    // Through a message: an RTF body (kind 2) with one picture.
    static const char kBody[] = "{\\rtf1\\ansi Before {\\pict\\bin4 BM\x01\x02} after\\par}";
    std::string body(kBody, sizeof kBody - 1);
    pf::Bytes mela;
    // The RTF property starts with a 16-byte header. Its first field counts what follows it, so it
    // is the body plus the 12 bytes of the other three fields.
    pf::append32(mela, uint32_t(body.size() + 12));
    pf::append32(mela, uint32_t(body.size()));
    // The bytes "MELA" in little-endian order mark the RTF as stored uncompressed, which is why
    // the body can follow as it is and the checksum after this field is zero.
    pf::append32(mela, 0x414C454Du);
    pf::append32(mela, 0);
    mela.insert(mela.end(), body.begin(), body.end());
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    m.set(pf::binary(0x1009, mela));
    m.addAttachment("a.txt", bytesOf("a"), "text/plain");
    Pst pst = writeAndOpen(store, "rtfpict");
    ASSERT_NE(pst, nullptr);
    Msg x = load(pst, m.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->body_kind, PST_BODY_RTF);
    ASSERT_EQ(x->attachment_count, 2u);
    EXPECT_STREQ(x->attachments[1]->filename, "embeded1.bmp"); // numbered after the one row
    EXPECT_EQ(x->structure, PST_MIME_MIXED);
}

// PKCS #7 content extraction.
TEST(Attachments, Pkcs7Content)
{
    const std::string oid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 11);
    // The extractor looks for the id-data object identifier, expects an A0 wrapper after it, and
    // then an octet string: 04 with the content directly, or 24 with a series of 04 chunks that
    // are joined, so "abc" and "de" give "abcde". Both definite lengths and the indefinite length
    // 80 occur, and each content length is checked against the bytes that remain.
    struct Case {
        const char *name;
        // Parts containing NULs are given with their length, as the literal would otherwise end
        // early. Literals are split before "abc" and "de" because those letters are hex digits and
        // would be swallowed by the preceding escape.
        std::string blob;
        // Failure before the first chunk is complete is NOT_FOUND, and failure in a later chunk is
        // PARTIAL. A first chunk claiming 9 bytes with 3 left is the former; the same claim after
        // a good "abc" is the latter. A length written in five bytes is refused although its
        // value, 5, would fit.
        int result;
        std::string content; // when extracted
    } cases[] = {
        {"primitive", "\x30\x80" + oid + "\xA0\x80" + std::string("\x04\x05hello", 7) + std::string(4, '\0'),
         PST_PKCS7_EXTRACTED, "hello"},
        {"primitive, long length",
         "\x30\x80" + oid + "\xA0\x82\x01\x04" + std::string("\x04\x82\x01\x00", 4) + std::string(256, 'z') +
             std::string(4, '\0'),
         PST_PKCS7_EXTRACTED, std::string(256, 'z')},
        {"constructed, indefinite",
         "\x30\x80" + oid + "\xA0\x80" +
             std::string("\x24\x80\x04\x03"
                         "abc\x04\x02"
                         "de\x00\x00",
                         13),
         PST_PKCS7_EXTRACTED, "abcde"},
        {"constructed, definite",
         "\x30\x80" + oid + "\xA0\x0C" +
             std::string("\x24\x09\x04\x03"
                         "abc\x04\x02"
                         "de\x00\x00",
                         13),
         PST_PKCS7_EXTRACTED, "abcde"},
        {"no id-data", std::string("\x30\x03\x04\x01z") + std::string(20, 'q'), PST_PKCS7_NOT_FOUND, ""},
        {"too short", oid.substr(0, 10), PST_PKCS7_NOT_FOUND, ""},
        {"no A0", "\x30\x80" + oid + std::string("\x04\x01z", 3) + std::string(4, '\0'), PST_PKCS7_NOT_FOUND,
         ""},
        {"other tag", "\x30\x80" + oid + "\xA0\x80" + std::string("\x02\x01z", 3) + std::string(4, '\0'),
         PST_PKCS7_NOT_FOUND, ""},
        {"primitive too long", "\x30\x80" + oid + "\xA0\x80" + std::string("\x04\x09hello", 7),
         PST_PKCS7_NOT_FOUND, ""},
        {"five length bytes",
         "\x30\x80" + oid + "\xA0\x80" + std::string("\x04\x85\x00\x00\x00\x00\x05hello", 12),
         PST_PKCS7_NOT_FOUND, ""},
        {"first chunk too long",
         "\x30\x80" + oid + "\xA0\x80" +
             std::string("\x24\x80\x04\x09"
                         "abc",
                         7),
         PST_PKCS7_NOT_FOUND, ""},
        {"later chunk too long",
         "\x30\x80" + oid + "\xA0\x80" +
             std::string("\x24\x80\x04\x03"
                         "abc\x04\x09"
                         "de",
                         11),
         PST_PKCS7_PARTIAL, ""},
        {"later tag not 04",
         "\x30\x80" + oid + "\xA0\x80" +
             std::string("\x24\x80\x04\x03"
                         "abc\x05\x00\x00\x00",
                         11),
         PST_PKCS7_PARTIAL, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pst_data d = dataOf(c.blob);
        // Works in place: on success the data becomes the bare content. After PARTIAL the buffer
        // is not compared with anything, so callers cannot rely on what it holds.
        int r = pst_smime_extract_pkcs7_data(&d);
        EXPECT_EQ(r, c.result);
        if (r == PST_PKCS7_EXTRACTED) {
            EXPECT_EQ(text(d), c.content);
            // The terminator past the length has to be kept after the content has been moved or
            // shortened.
            EXPECT_EQ(d.bytes[d.length], 0);
        } else if (r == PST_PKCS7_NOT_FOUND) {
            EXPECT_EQ(text(d), c.blob); // unchanged
        }
        pst_data_free(&d);
    }
}

// An attachment added from memory.
TEST(Attachments, AddFromMemory)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    m.set(pf::text(0x1000, "Body"));
    m.addAttachment("a.txt", bytesOf("a"), "text/plain");
    Pst pst = writeAndOpen(store, "add");
    ASSERT_NE(pst, nullptr);
    Msg x = load(pst, m.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(x, nullptr);
    const uint8_t bytes[3] = {'a', 'b', 'c'};
    // Adding extends the row arrays and the attachment list together, so the new entry has index 1
    // in both, after the one from the file.
    ASSERT_EQ(pst_msg_add_attachment(x.get(), bytes, 3, "added.txt", "text/plain"), 1);
    EXPECT_EQ(x->row_count, 2);
    EXPECT_STREQ(x->row_names[1], "added.txt");
    // The new entry has no row in the file, and this ID marks that.
    EXPECT_EQ(x->row_ids[1], 0xFFFFFFFFu);
    ASSERT_EQ(x->attachment_count, 2u);
    const pst_attachment_handler *a = x->attachments[1];
    // The bytes are stored base64-encoded: the three bytes of "abc" become "YWJj" plus a line end.
    EXPECT_EQ(text(a->data), "YWJj\r\n");
    // Unlike the header of an attachment from the file, this one has no Content-Disposition, and
    // its Content-ID is built from a number, here 1, instead of a row ID.
    EXPECT_EQ(text(a->mime_header), "Content-Type: text/plain; name=\"added.txt\"\r\n"
                                    "Content-Transfer-Encoding: base64\r\n"
                                    "Content-ID: <ADDED00000001@DIREDERORE>\r\n\r\n");
    EXPECT_EQ(pst_msg_add_attachment(nullptr, bytes, 3, "x", "y"), 0);
}

// A load cancelled while the attachments are opened (process-wide, or by the request's own
// token) leaves the message without attachments.
TEST(Attachments, CancelledLoadKeepsNoAttachments)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    m.set(pf::text(0x1000, "Body"));
    m.addAttachment("a.txt", bytesOf("a"), "text/plain");
    m.addAttachment("b.txt", bytesOf("b"), "text/plain");
    Pst pst = writeAndOpen(store, "cancel");
    ASSERT_NE(pst, nullptr);
    pst_load_cancelable = 1;
    pst_load_cancelled = 1; // as the block reader leaves it after refusing a read
    Msg x = load(pst, m.nid, PST_LOAD_ALL_DATA);
    // These flags are process-wide, so they are cleared right after the load and before any ASSERT
    // could leave the test; otherwise later loads would be cancelled too.
    pst_load_cancelable = 0;
    pst_load_cancelled = 0;
    ASSERT_NE(x, nullptr);
    // The table was read, so the rows remain known although no attachment was kept. Without
    // attachments the structure falls back to a single part.
    EXPECT_EQ(x->row_count, 2);
    EXPECT_EQ(x->attachment_count, 0u);
    EXPECT_EQ(x->attachments, nullptr);
    EXPECT_EQ(x->structure, PST_MIME_SINGLE);
    // The same message loads fully once the flags are cleared, so the cancelled load left nothing
    // behind in the open file.
    Msg y = load(pst, m.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->attachment_count, 2u);

    // The same with a request's own cancel token: a token cancelled while the message loads stops
    // the attachment loop, and a token that is not cancelled loads everything.
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        pst_cancel_token token;
        // The token lives in this loop pass, while the installed pointer outlives it. The previous
        // token must be put back before the pass ends, which is why no ASSERT stands between the
        // two swaps.
        pst_cancel_token *previous = pst_cancel_token_swap(&token);
        pst_msg_handler *raw = pst_msg_open(pst.get(), m.nid, 0, PST_LOAD_BODY);
        // Set between the two stages, so the message itself opens normally and only the opening of
        // the attachments meets the request.
        token.requested = cancel ? 1 : 0;
        if (raw)
            pst_msg_open_attachments(raw, PST_LOAD_ALL_DATA);
        pst_cancel_token_swap(previous);
        // Takes ownership only after the second stage, which works on the raw pointer; a failed
        // open gives a null Msg that the next line catches.
        Msg z(raw);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->attachment_count, cancel ? 0u : 2u);
        // The caller sets requested, and the loader sets cancelled once it has acted on it. The
        // second flag therefore stays 0 when nothing was asked for.
        EXPECT_EQ(token.cancelled.load(), cancel ? 1 : 0);
    }
}

// The byte scanner finds the same \bin groups as the extended regular expression
// "\\bin[0-9][0-9]*[^a-zA-Z0-9]" with newline-sensitive matching in the C locale.
TEST(Attachments, RtfPictureScannerMatchesTheRegularExpression)
{
    regex_t re;
    // Four backslashes in the literal are two in the expression and match one in the text.
    // REG_NEWLINE keeps the negated set from matching a newline, which is why "\bin4" followed by
    // a newline is no picture.
    ASSERT_EQ(regcomp(&re, "\\\\bin[0-9][0-9]*[^a-zA-Z0-9]", REG_EXTENDED | REG_NEWLINE), 0);
    // Repeating the backslash and the letters of "bin" makes matches and near matches more likely.
    // The terminator is left out when choosing, so the strings have no NUL and regexec, which
    // takes a C string, sees them whole.
    const char alphabet[] = "\\\\\\bbiinn0123456789  \n\r{}xZ\x01\xE9";
    // A fixed seed makes a failure repeatable. The generator returns the upper 16 bits because the
    // low bits of such a sequence repeat after short periods.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        const size_t len = next() % 24;
        for (size_t i = 0; i < len; ++i)
            s += alphabet[next() % (sizeof alphabet - 1)];
        // About half of the strings get a real "\bin" with a count from 0 to 11, at any position
        // including the end, since chance alone would seldom spell it out.
        if (next() % 2)
            s.insert(next() % (s.size() + 1), "\\bin" + std::to_string(next() % 12));
        SCOPED_TRACE(s);

        std::string expect = s;
        bool taken = false;
        regmatch_t mt[1];
        if (regexec(&re, s.c_str(), 1, mt, 0) == 0) {
            // The match is "\bin" (4 bytes), the digits and one delimiter, so the digits are its
            // length minus 5: "\bin12 " has 7 bytes and 2 digits. Only the first match is
            // considered; if its count is unusable, the scanner is expected to take nothing, even
            // if another group follows.
            const size_t digits = size_t(mt[0].rm_eo - mt[0].rm_so) - 5;
            const size_t after = s.size() - size_t(mt[0].rm_eo);
            if (digits <= 20) {
                unsigned long long n = std::stoull(s.substr(size_t(mt[0].rm_so) + 4, digits));
                // The count may equal the bytes left, in which case the picture runs to the very
                // end.
                if (n <= after) {
                    // The type is asked of the library itself, so this test compares the search
                    // and the rewriting, not the recognition of picture types.
                    const char *type = pst_picture_type(size_t(n), (const uint8_t *)s.data() + mt[0].rm_eo);
                    expect = s.substr(0, size_t(mt[0].rm_so)) + "<<embeded7." + type + ">>" +
                             s.substr(size_t(mt[0].rm_eo) + size_t(n));
                    taken = true;
                }
            }
        }
        pst_data rtf = dataOf(s);
        pst_attachment_handler *a = pst_rtf_take_embedded_object(&rtf, 7);
        EXPECT_EQ(a != nullptr, taken);
        EXPECT_EQ(text(rtf), expect);
        matched += taken;
        pst_attachment_free(&a);
        pst_data_free(&rtf);
    }
    // Guards the test itself: if the generator hardly ever produced a usable group, the
    // comparisons above would pass without showing much.
    EXPECT_GT(matched, 1000);
    regfree(&re);
}

// In an ANSI file, 8-bit attachment names are read in the message's code page.
TEST(Attachments, AnsiNamesInTheMessageCodePage)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    // The code page of the message, Windows Cyrillic. The attachment carries none of its own, so
    // its 8-bit names can only be read correctly by way of the message.
    m.set(pf::i32(0x3FFD, 1251));
    m.set(pf::string8(0x1000, "body"));
    pf::Attachment &a = m.addAttachment("x", bytesOf("data"), "text/plain");
    a.set(pf::string8(0x3707, "\xEF\xF0\xE8\xEC\xE5\xF0.txt")); // "пример.txt" in cp1251
    a.set(pf::string8(0x3704, "\xEF\xF0\xE8\xEC\xE5\xF0.txt"));
    a.set(pf::string8(0x3001, "\xEF\xF0\xE8\xEC\xE5\xF0"));
    // The ANSI layout needs its own knobs, so the file is written and opened here rather than
    // through writeAndOpen, which uses the defaults.
    pf::Knobs knobs;
    knobs.layout = pf::Layout::Ansi;
    std::string path = testing::TempDir() + "attachment-ansi-names.pst";
    ASSERT_TRUE(store.writeFile(path, knobs));
    Pst pst(pst_open(path.c_str()));
    ASSERT_NE(pst, nullptr);
    Msg x = load(pst, m.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(x, nullptr);
    // The same name in UTF-8, where each of the six Cyrillic letters takes two bytes instead of
    // one.
    const char *expected = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.txt";
    ASSERT_EQ(x->row_count, 1);
    // The table's row name and the opened attachment's names are checked separately, since both
    // have to come out converted.
    EXPECT_STREQ(x->row_names[0], expected);
    ASSERT_EQ(x->attachment_count, 1u);
    EXPECT_STREQ(x->attachments[0]->filename, expected);
    EXPECT_STREQ(x->attachments[0]->display_name, "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80");
}
