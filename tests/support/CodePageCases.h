// CodePageCases.h: mail whose texts are stored as 8-bit bytes in a code page, as Outlook stores
// them, one message per row of a table, and the texts every reader must get back.
//
// Each row names the charset its subject and body are written in (the bytes are made from the
// row's UTF-8 texts, so the expected text is what the generator wrote), the two code-page
// properties, and the body's form. writeCases() puts the rows of one layout into two folders:
// "Inbox", whose contents table has the usual columns, and "Listed", whose contents table also
// carries each row's PidTagMessageCodepage. Add a row to cases() to cover one more case; every
// test that reads the table (the core, the exports, the list rows) checks it.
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
    std::string htmlHead;          // Html: what precedes the text (a <meta> declaration, say)

    uint32_t inboxNid = 0, listedNid = 0; // set by writeCases
};

// The table, both layouts.
std::vector<Case> cases();
// utf8 in charset (iconv); throws when it does not convert.
std::string encode(const std::string &utf8, const std::string &charset);
// The HTML body of an Html row as stored (bytes in the row's charset).
std::string storedHtml(const Case &c);
struct Written {
    bool ok = false;
    uint32_t inboxNid = 0, listedNid = 0; // the two folders
};
// Writes the rows of `layout` into a new file at path and sets their NIDs.
Written writeCases(std::vector<Case> &rows, Layout layout, const std::string &path);

} // namespace pstfixture::codepages
