// CodePageCases.h: mail whose texts are stored as 8-bit bytes in a code page, as Outlook stores
// them, one message per row of a table, and the texts every reader must get back.
//
// Each row names the charset its texts are written in (the bytes are made from the row's UTF-8
// texts, so the expected text is what the generator wrote), the two code-page properties, and the
// body's form; some rows add more 8-bit texts (sender, recipient, attachment name, categories),
// a bad byte in the body, or a folder of their own (which may state a code page). writeCases()
// puts the rows of one layout into two folders: "Inbox", whose contents table has the usual
// columns, and "Listed", whose contents table also carries each row's PidTagMessageCodepage; a
// row with a folder of its own goes there alone. Add a row to cases() to cover one more case;
// every test that reads the table (the core, the exports, the index, the list rows) checks it.
#pragma once

#include "PstFixture.h"

#include <string>
#include <vector>

namespace pstfixture::codepages
{

enum class Body {
    Plain, // PidTagBody, 8-bit
    Html,  // PidTagHtml: htmlHead, then the text in a paragraph
};

struct Case {
    std::string name;
    Layout layout;
    Body body;
    std::string charset;           // iconv name of the charset the texts are written in
    uint32_t messageCodepage = 0;  // PidTagMessageCodepage; 0: absent
    uint32_t internetCodepage = 0; // PidTagInternetCodepage; 0: absent
    std::string subject, text;     // UTF-8: what a reader gets back
    std::string htmlHead{};        // Html: what precedes the text (a <meta> declaration, say)

    // More 8-bit texts in `charset` (none when empty): the sender's name (else the Unicode
    // "Sender"), one To recipient (display name, also in PidTagDisplayTo), one attachment's file
    // name, and categories (the multi-valued "Keywords").
    std::string sender{}, recipient{}, attachment{};
    std::vector<std::string> keywords{};
    // "": the message goes into "Inbox" and "Listed". Else the name of a folder of its own (written
    // 8-bit in `charset`), which states folderCodepage as its PidTagMessageCodepage (0: none).
    std::string folder{};
    uint32_t folderCodepage = 0;
    // The bytes stored for each U+FFFD of `text`: a sequence the charset does not hold.
    std::string badBytes{};

    uint32_t inboxNid = 0, listedNid = 0; // set by writeCases; listedNid 0 for a folder of its own
    uint32_t folderNid = 0;               // set by writeCases: the folder of inboxNid
};

// The table, both layouts.
std::vector<Case> cases();
// utf8 in charset (iconv); throws when it does not convert.
std::string encode(const std::string &utf8, const std::string &charset);
// The body text of a row as stored: the text in the row's charset, with badBytes for each U+FFFD.
std::string storedText(const Case &c);
// The HTML body of an Html row as stored (bytes in the row's charset).
std::string storedHtml(const Case &c);
struct Written {
    bool ok = false;
    uint32_t inboxNid = 0, listedNid = 0; // the two usual folders
    std::vector<uint32_t> folders;        // every folder holding rows, the two usual ones first
};
// Writes the rows of `layout` into a new file at path and sets their NIDs.
Written writeCases(std::vector<Case> &rows, Layout layout, const std::string &path);

} // namespace pstfixture::codepages
