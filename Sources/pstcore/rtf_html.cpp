// rtf_html.cpp: RTF to HTML, the HTML encapsulated in RTF made from HTML, and the image sources
// of an HTML body.
//
// The converter reads RTF through the tokenizer of rtf_decompress.cpp and writes a small HTML
// document: one <p> per paragraph, <br> for line breaks, inline <b> <i> <u> <s> and a styled
// <span> for font, size and colour, and <table> rows for \intbl paragraphs. Eight-bit text is
// converted through the charset layer in the code page of the font's \fcharset or of \ansicpg.
// Destinations that hold no visible text are skipped. It knows no Qt and no layout engine: the
// result says what the text is, not how Word would lay it out. The extraction of encapsulated
// HTML reads the characters of the RTF with the converter's own reader (RtfText).
//
// The image sources come from libxml2, with network access, DTD loading and entity expansion
// off: well-formed XML (XHTML) is parsed as XML, every other body by the tolerant HTML parser.
#include "pst_charset.h"
#include "pst_message_private.h"
#include "pst_rtf.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cassert>
#include <cctype>
#include <iconv.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace
{

// ---- RTF to HTML ----------------------------------------------------------------------------

constexpr size_t kMaxGroupDepth = 1000; // deeper groups are skipped, not followed
constexpr int kDefaultCodePage = 1252;

enum class Dest : uint8_t {
    Normal,     // visible text
    Skip,       // a destination whose text is not shown
    FontTable,  // \fonttbl
    ColorTable, // \colortbl
};

struct CharFormat {
    bool bold = false, italic = false, underline = false, strike = false;
    int font = -1; // font number (\fN); -1: the document's default font (\deff)
    int size = 0;  // half-points (\fsN); 0: not set
    int color = 0; // colour table index (\cfN); 0: automatic
    bool operator==(const CharFormat &o) const
    {
        return bold == o.bold && italic == o.italic && underline == o.underline && strike == o.strike &&
               font == o.font && size == o.size && color == o.color;
    }
    bool operator!=(const CharFormat &o) const { return !(*this == o); }
};

enum class Align : uint8_t { Left, Center, Right, Justify };

struct GroupState {
    Dest dest = Dest::Normal;
    CharFormat fmt;
    int uc = 1; // bytes of fallback text after \uN (\ucN)
    Align align = Align::Left;
    bool in_table = false; // \intbl: the paragraph belongs to a table cell
};

struct Color {
    int r = 0, g = 0, b = 0;
    bool automatic = true;
};

// Control words that start a destination whose text is not shown.
bool is_hidden_destination(const char *w)
{
    static const char *const kHidden[] = {
        "stylesheet",
        "info",
        "pict",
        "object",
        "header",
        "headerl",
        "headerr",
        "headerf",
        "footer",
        "footerl",
        "footerr",
        "footerf",
        "footnote",
        "annotation",
        "fldinst",
        "listtable",
        "listoverridetable",
        "revtbl",
        "rsidtbl",
        "filetbl",
        "xmlnstbl",
        "themedata",
        "colorschememapping",
        "latentstyles",
        "datastore",
        "generator",
        "pgdsctbl",
        "pn",
        "template",
        "docvar",
        "bkmkstart",
        "bkmkend",
        "nonshppict",
        "shp",
        "shpinst",
        "objdata",
        "objclass",
        "falt",
        "panose",
        "xe",
        "tc",
        "atnid",
        "atnauthor",
        "atrfstart",
        "atrfend",
        "mmathPr",
        "userprops",
        "wgrffmtfilter",
        "listpicture",
        "fchars",
        "lchars",
        "author",
        "operator",
        "title",
        "subject",
        "keywords",
        "comment",
        "doccomm",
        "company",
    };
    for (const char *h : kHidden)
        if (strcmp(w, h) == 0)
            return true;
    return false;
}

// Code point cp as UTF-8.
void encode_utf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Code point cp as HTML text in UTF-8.
void append_utf8(std::string &out, uint32_t cp)
{
    if (cp == '<')
        out += "&lt;";
    else if (cp == '>')
        out += "&gt;";
    else if (cp == '&')
        out += "&amp;";
    else if (cp == '"')
        out += "&quot;";
    else
        encode_utf8(out, cp);
}

// Escapes UTF-8 text for HTML; control characters other than TAB are dropped.
void append_escaped(std::string &out, const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            if (c >= 0x20 || c == '\t')
                out += char(c);
            break;
        }
    }
}

// ---- characters of RTF text -----------------------------------------------------------------
//
// Shared by the converter and the extraction of encapsulated HTML, so that both read the same
// characters out of the same RTF.

// The Windows code page that a font charset (\fcharsetN) stands for; 0 for "use \ansicpg".
int codepage_of_charset(int charset)
{
    switch (charset) {
    case 0:
        return 1252;
    case 2:
        return 1252; // symbol fonts: shown through the ANSI code page
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
    case 255:
        return 437;
    default:
        return 0;
    }
}

// The character a control symbol or word stands for (\emdash, \~, ...); 0 when it is none.
uint32_t symbol_codepoint(const char *w)
{
    static const struct {
        const char *word;
        uint32_t cp;
    } kSymbols[] = {
        {"emdash", 0x2014},    {"endash", 0x2013},    {"emspace", 0x2003}, {"enspace", 0x2002},
        {"qmspace", 0x2005},   {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"~", 0x00A0},       {"_", 0x2011},
    };
    for (const auto &s : kSymbols)
        if (strcmp(w, s.word) == 0)
            return s.cp;
    return 0;
}

struct Font {
    int number = 0;
    int charset = -1; // \fcharsetN; -1 when not given
    std::string name; // printable ASCII only
};

// The characters of RTF text: the font table (each font's \fcharset), the document's \ansicpg
// and \deff, 8-bit text (literal bytes and \'hh escapes) gathered into runs converted in the code
// page of their font's charset or else of \ansicpg (a run is converted whole, so the two bytes of
// a double-byte character join), and \uN characters with their \ucN fallback dropped.
class RtfText
{
public:
    RtfText() = default;
    RtfText(const RtfText &) = delete;
    RtfText &operator=(const RtfText &) = delete;
    ~RtfText()
    {
        for (auto &p : pinned_)
            if (p.second != iconv_t(-1))
                iconv_close(p.second);
    }

    // ---- document settings and the font table
    // Takes \ansicpg, \mac, \pc, \pca and \deff; false for any other word.
    bool document_word(const char *w, bool has, int32_t v);
    // \fN and \fcharsetN inside \fonttbl.
    void font_table_word(const char *w, int32_t v);
    // Text inside \fonttbl: the font's name up to the ';' that ends its entry.
    void font_table_text(const char *s, size_t n);
    void end_font_table() { font_in_progress_ = nullptr; }
    // The font of number `font` (-1: the document's default font), or NULL.
    const Font *find_font(int font) const;
    // The code page of text in font `font` (-1: the default font).
    int codepage(int font) const;

    // ---- \uN and its fallback
    // The character of \uN to add, or 0 while the first half of a surrogate pair waits for the
    // second. The next `uc` characters are fallback text, dropped by drop_fallback.
    uint32_t unicode(int32_t v, int uc);
    // Drops what is left of the fallback from the start of the text.
    void drop_fallback(const char *&s, size_t &n);
    // A control word other than \u: counts as one fallback character and ends a surrogate pair.
    void other_word();
    // A group opens or closes: the fallback ends there.
    void group_boundary() { skip_fallback_ = 0; }

    // ---- 8-bit runs
    // True when bytes in code page cp cannot join the run held back (take it first).
    bool breaks_run(int cp) const { return !pending_.empty() && cp != pending_cp_; }
    void add_bytes(int cp, const char *s, size_t n)
    {
        pending_cp_ = cp;
        pending_.append(s, n);
    }
    bool has_run() const { return !pending_.empty(); }
    // The run held back, in UTF-8 (control characters kept); read as Latin-1 when no converter
    // knows its code page. The run is cleared.
    std::string take_run();

private:
    int ansicpg_ = kDefaultCodePage;
    int deff_ = 0;
    std::unordered_map<int, Font> fonts_; // by font number; values never move once inserted
    Font *font_in_progress_ = nullptr;
    unsigned skip_fallback_ = 0; // fallback characters of the last \uN still to drop
    uint32_t high_surrogate_ = 0;
    std::string pending_; // 8-bit text not yet converted
    int pending_cp_ = 0;
    // Code pages whose converter this reader keeps open (never used to convert). glibc loads
    // a converter module on open and unloads it on the last close; holding one descriptor per
    // code page keeps the charset layer's own open and close cheap for every later text run.
    std::vector<std::pair<int, iconv_t>> pinned_;
};

bool RtfText::document_word(const char *w, bool has, int32_t v)
{
    if (strcmp(w, "ansicpg") == 0) {
        if (has && v > 0)
            ansicpg_ = v;
    } else if (strcmp(w, "mac") == 0) {
        ansicpg_ = 10000;
    } else if (strcmp(w, "pc") == 0) {
        ansicpg_ = 437;
    } else if (strcmp(w, "pca") == 0) {
        ansicpg_ = 850;
    } else if (strcmp(w, "deff") == 0) {
        deff_ = v;
    } else {
        return false;
    }
    return true;
}

void RtfText::font_table_word(const char *w, int32_t v)
{
    if (strcmp(w, "f") == 0) {
        auto it = fonts_.find(v);
        if (it == fonts_.end()) {
            if (fonts_.size() >= 4096)
                return; // more fonts than any document defines
            it = fonts_.emplace(v, Font()).first;
            it->second.number = v;
        } else {
            it->second.name.clear();
            it->second.charset = -1;
        }
        font_in_progress_ = &it->second;
    } else if (strcmp(w, "fcharset") == 0 && font_in_progress_) {
        font_in_progress_->charset = v;
    }
}

void RtfText::font_table_text(const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ';') {
            font_in_progress_ = nullptr;
        } else if (font_in_progress_ && c >= 0x20 && c < 0x7F && c != '\'' && c != '"' && c != '<' &&
                   c != '>' && c != '&' && c != '\\' && font_in_progress_->name.size() < 64) {
            if (!(c == ' ' && font_in_progress_->name.empty()))
                font_in_progress_->name += char(c);
        }
    }
}

const Font *RtfText::find_font(int font) const
{
    auto it = fonts_.find(font >= 0 ? font : deff_);
    return it == fonts_.end() ? nullptr : &it->second;
}

int RtfText::codepage(int font) const
{
    const Font *f = find_font(font);
    if (f && f->charset >= 0 && f->charset != 1) {
        int cp = codepage_of_charset(f->charset);
        if (cp)
            return cp;
    }
    return ansicpg_;
}

uint32_t RtfText::unicode(int32_t v, int uc)
{
    skip_fallback_ = unsigned(uc);
    uint32_t cp = uint32_t(v < 0 ? v + 65536 : v) & 0x1FFFFF;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        high_surrogate_ = cp;
        return 0;
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
        uint32_t joined =
            high_surrogate_ ? 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (cp - 0xDC00) : 0xFFFD;
        high_surrogate_ = 0;
        return joined;
    }
    high_surrogate_ = 0;
    return cp > 0x10FFFF ? 0xFFFD : cp;
}

void RtfText::drop_fallback(const char *&s, size_t &n)
{
    size_t k = n < skip_fallback_ ? n : skip_fallback_;
    skip_fallback_ -= unsigned(k);
    s += k;
    n -= k;
}

void RtfText::other_word()
{
    if (skip_fallback_)
        --skip_fallback_;
    high_surrogate_ = 0;
}

std::string RtfText::take_run()
{
    std::string out;
    bool ascii = true;
    for (unsigned char c : pending_)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        out.swap(pending_);
        return out;
    }
    pst_codepage entry = pst_codepage_lookup(uint32_t(pending_cp_));
    char fallback[16];
    const char *name = entry.converter_name;
    if (!name || !*name) {
        snprintf(fallback, sizeof fallback, "CP%d", pending_cp_);
        name = fallback;
    }
    bool known = false;
    for (auto &p : pinned_)
        known = known || p.first == pending_cp_;
    if (!known && pinned_.size() < 64)
        pinned_.emplace_back(pending_cp_, iconv_open("UTF-8", name));
    pst_data src = {};
    src.length = uint32_t(pending_.size());
    src.bytes = reinterpret_cast<uint8_t *>(pending_.data());
    pst_data utf8 = pst_charset_to_utf8(name, src);
    // A code page no converter knows gives an empty text: that is a failure too.
    if (utf8.bytes && utf8.length > 0 && utf8.bytes[0] != 0) {
        out.assign(reinterpret_cast<const char *>(utf8.bytes),
                   strnlen(reinterpret_cast<const char *>(utf8.bytes), utf8.length));
    } else {
        // No converter for this code page: read the bytes as Latin-1 rather than lose them.
        for (unsigned char c : pending_)
            encode_utf8(out, c);
    }
    pst_data_free(&utf8);
    pending_.clear();
    return out;
}

class RtfToHtml
{
public:
    RtfToHtml(const uint8_t *p, size_t n) : cursor_{p, n} {}
    ~RtfToHtml() { pst_rtf_token_clear(&tok_); }
    std::string run();

private:
    // ---- input
    void on_word();
    void on_text(const char *s, size_t n);
    void start_group();
    void end_group();
    // ---- text
    void add_bytes(const uint8_t *s, size_t n);
    void add_codepoint(uint32_t cp);
    void flush_bytes();
    // ---- structure
    void before_content();
    void open_inline();
    void close_inline();
    void end_paragraph();
    void end_cell();
    void end_row();
    void close_table();

    pst_rtf_cursor cursor_;
    pst_rtf_token tok_{};
    std::vector<GroupState> stack_;
    GroupState g_;
    size_t overflow_ = 0; // groups opened beyond kMaxGroupDepth and not yet closed
    RtfText text_;
    std::vector<Color> colors_;
    Color color_in_progress_;

    std::string out_;
    bool para_open_ = false, inline_open_ = false;
    CharFormat shown_; // format of the open inline tags
    bool table_open_ = false, row_open_ = false, cell_open_ = false;
};

void RtfToHtml::add_bytes(const uint8_t *s, size_t n)
{
    if (n == 0)
        return;
    const int cp = text_.codepage(g_.fmt.font);
    if (text_.breaks_run(cp))
        flush_bytes();
    before_content();
    text_.add_bytes(cp, reinterpret_cast<const char *>(s), n);
}

void RtfToHtml::flush_bytes()
{
    if (!text_.has_run())
        return;
    const std::string utf8 = text_.take_run();
    append_escaped(out_, utf8.data(), utf8.size());
}

void RtfToHtml::add_codepoint(uint32_t cp)
{
    flush_bytes();
    before_content();
    append_utf8(out_, cp);
}

// Opens what the next piece of content needs: the table, row and cell for a table paragraph,
// or a paragraph otherwise, and inline tags for the current character format.
void RtfToHtml::before_content()
{
    const bool structure_ok =
        g_.in_table ? (!para_open_ && table_open_ && row_open_ && cell_open_) : (!table_open_ && para_open_);
    if (structure_ok && inline_open_ && shown_ == g_.fmt)
        return;
    flush_bytes(); // text held back belongs before any tag written now
    if (g_.in_table) {
        if (para_open_) {
            close_inline();
            out_ += "</p>\n";
            para_open_ = false;
        }
        if (!table_open_) {
            out_ += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n";
            table_open_ = true;
        }
        if (!row_open_) {
            out_ += "<tr>";
            row_open_ = true;
        }
        if (!cell_open_) {
            out_ += "<td>";
            cell_open_ = true;
        }
    } else {
        if (table_open_)
            close_table();
        if (!para_open_) {
            static const char *const kAlign[] = {"", " style=\"text-align:center\"",
                                                 " style=\"text-align:right\"",
                                                 " style=\"text-align:justify\""};
            out_ += "<p";
            out_ += kAlign[int(g_.align)];
            out_ += '>';
            para_open_ = true;
        }
    }
    if (!inline_open_ || shown_ != g_.fmt) {
        close_inline();
        open_inline();
    }
}

void RtfToHtml::open_inline()
{
    shown_ = g_.fmt;
    inline_open_ = true;
    std::string style;
    const Font *f = text_.find_font(shown_.font);
    if (f && !f->name.empty())
        style += "font-family:'" + f->name + "';";
    if (shown_.size > 0) {
        char buf[32];
        snprintf(buf, sizeof buf, "font-size:%g%s;", shown_.size / 2.0, "pt");
        style += buf;
    }
    if (shown_.color > 0 && size_t(shown_.color) < colors_.size() && !colors_[shown_.color].automatic) {
        const Color &c = colors_[shown_.color];
        char buf[32];
        snprintf(buf, sizeof buf, "color:#%02x%02x%02x;", c.r & 255, c.g & 255, c.b & 255);
        style += buf;
    }
    out_ += "<span";
    if (!style.empty())
        out_ += " style=\"" + style + "\"";
    out_ += '>';
    if (shown_.bold)
        out_ += "<b>";
    if (shown_.italic)
        out_ += "<i>";
    if (shown_.underline)
        out_ += "<u>";
    if (shown_.strike)
        out_ += "<s>";
}

void RtfToHtml::close_inline()
{
    if (!inline_open_)
        return;
    if (shown_.strike)
        out_ += "</s>";
    if (shown_.underline)
        out_ += "</u>";
    if (shown_.italic)
        out_ += "</i>";
    if (shown_.bold)
        out_ += "</b>";
    out_ += "</span>";
    inline_open_ = false;
}

void RtfToHtml::end_paragraph()
{
    flush_bytes();
    if (g_.in_table) {
        // A paragraph mark inside a cell is a line break within the cell.
        before_content();
        flush_bytes();
        close_inline();
        out_ += "<br>";
        return;
    }
    if (table_open_)
        close_table();
    if (!para_open_) {
        out_ += "<p><br></p>\n"; // an empty paragraph keeps its blank line
        return;
    }
    close_inline();
    out_ += "</p>\n";
    para_open_ = false;
}

void RtfToHtml::end_cell()
{
    flush_bytes();
    if (!cell_open_) {
        g_.in_table = true;
        before_content(); // an empty cell still takes its place
    }
    close_inline();
    out_ += "</td>";
    cell_open_ = false;
}

void RtfToHtml::end_row()
{
    flush_bytes();
    if (cell_open_)
        end_cell();
    close_inline();
    if (row_open_)
        out_ += "</tr>\n";
    row_open_ = false;
}

void RtfToHtml::close_table()
{
    flush_bytes();
    close_inline();
    if (cell_open_)
        out_ += "</td>";
    if (row_open_)
        out_ += "</tr>\n";
    out_ += "</table>\n";
    cell_open_ = row_open_ = table_open_ = false;
}

void RtfToHtml::start_group()
{
    text_.group_boundary();
    if (stack_.size() >= kMaxGroupDepth || overflow_) {
        ++overflow_;
        return;
    }
    stack_.push_back(g_);
}

void RtfToHtml::end_group()
{
    text_.group_boundary();
    if (overflow_) {
        --overflow_;
        return;
    }
    if (stack_.empty())
        return;
    if (g_.dest == Dest::FontTable)
        text_.end_font_table();
    GroupState outer = stack_.back();
    stack_.pop_back();
    if (outer.fmt != g_.fmt || outer.dest != g_.dest)
        flush_bytes();
    g_ = outer;
}

void RtfToHtml::on_text(const char *s, size_t n)
{
    if (overflow_)
        return;
    text_.drop_fallback(s, n);
    if (n == 0)
        return;
    switch (g_.dest) {
    case Dest::Skip:
        return;
    case Dest::FontTable:
        text_.font_table_text(s, n);
        return;
    case Dest::ColorTable:
        for (size_t i = 0; i < n; ++i) {
            if (s[i] == ';' && colors_.size() < 4096) {
                colors_.push_back(color_in_progress_);
                color_in_progress_ = Color();
            }
        }
        return;
    case Dest::Normal:
        break;
    }
    // Line ends in RTF source are not text.
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || s[i] == '\r' || s[i] == '\n') {
            add_bytes(reinterpret_cast<const uint8_t *>(s + start), i - start);
            start = i + 1;
        }
    }
}

void RtfToHtml::on_word()
{
    if (overflow_)
        return;
    const char *w = tok_.word;
    const bool has = tok_.has_param != 0;
    const int32_t v = tok_.param;
    if (strcmp(w, "u") != 0)
        text_.other_word();

    if (strcmp(w, "bin") == 0) {
        // Binary data follows: skip its bytes whatever the destination.
        size_t k = has && v > 0 ? size_t(v) : 0;
        if (k > cursor_.remaining)
            k = cursor_.remaining;
        cursor_.pos += k;
        cursor_.remaining -= k;
        return;
    }
    // Destinations.
    if (strcmp(w, "fonttbl") == 0) {
        g_.dest = Dest::FontTable;
        return;
    }
    if (strcmp(w, "colortbl") == 0) {
        g_.dest = Dest::ColorTable;
        color_in_progress_ = Color();
        return;
    }
    if (is_hidden_destination(w)) {
        flush_bytes();
        g_.dest = Dest::Skip;
        return;
    }
    if (g_.dest == Dest::Skip)
        return;
    if (g_.dest == Dest::FontTable) {
        text_.font_table_word(w, v);
        return;
    }
    if (g_.dest == Dest::ColorTable) {
        int c = v < 0 ? 0 : (v > 255 ? 255 : v);
        if (strcmp(w, "red") == 0) {
            color_in_progress_.r = c;
            color_in_progress_.automatic = false;
        } else if (strcmp(w, "green") == 0) {
            color_in_progress_.g = c;
            color_in_progress_.automatic = false;
        } else if (strcmp(w, "blue") == 0) {
            color_in_progress_.b = c;
            color_in_progress_.automatic = false;
        }
        return;
    }

    if (text_.document_word(w, has, v))
        return;

    // Character format.
    const bool on = !has || v != 0;
    if (strcmp(w, "b") == 0)
        g_.fmt.bold = on;
    else if (strcmp(w, "i") == 0)
        g_.fmt.italic = on;
    else if (strcmp(w, "ulnone") == 0)
        g_.fmt.underline = false;
    else if (strncmp(w, "ul", 2) == 0 && strcmp(w, "ulc") != 0)
        g_.fmt.underline = on;
    else if (strcmp(w, "strike") == 0 || strcmp(w, "striked") == 0)
        g_.fmt.strike = on;
    else if (strcmp(w, "f") == 0)
        g_.fmt.font = v;
    else if (strcmp(w, "fs") == 0)
        g_.fmt.size = (v > 0 && v <= 3276) ? v : 0;
    else if (strcmp(w, "cf") == 0)
        g_.fmt.color = v < 0 ? 0 : v;
    else if (strcmp(w, "plain") == 0)
        g_.fmt = CharFormat();
    // Paragraph format.
    else if (strcmp(w, "pard") == 0) {
        g_.align = Align::Left;
        g_.in_table = false;
    } else if (strcmp(w, "ql") == 0)
        g_.align = Align::Left;
    else if (strcmp(w, "qc") == 0)
        g_.align = Align::Center;
    else if (strcmp(w, "qr") == 0)
        g_.align = Align::Right;
    else if (strcmp(w, "qj") == 0)
        g_.align = Align::Justify;
    else if (strcmp(w, "intbl") == 0)
        g_.in_table = true;
    else if (strcmp(w, "uc") == 0)
        g_.uc = (v < 0) ? 0 : (v > 8 ? 8 : v);
    // Breaks and tables.
    else if (strcmp(w, "par") == 0 || strcmp(w, "page") == 0 || strcmp(w, "sect") == 0)
        end_paragraph();
    else if (strcmp(w, "line") == 0) {
        flush_bytes();
        before_content();
        out_ += "<br>";
    } else if (strcmp(w, "tab") == 0)
        add_codepoint('\t');
    else if (strcmp(w, "cell") == 0 || strcmp(w, "nestcell") == 0)
        end_cell();
    else if (strcmp(w, "row") == 0 || strcmp(w, "nestrow") == 0)
        end_row();
    // Characters.
    else if (strcmp(w, "u") == 0 && has) {
        if (uint32_t cp = text_.unicode(v, g_.uc))
            add_codepoint(cp);
    } else if (uint32_t cp = symbol_codepoint(w))
        add_codepoint(cp);
}

std::string RtfToHtml::run()
{
    out_ = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<style>p{margin:0;white-space:pre-wrap}td{vertical-align:top;white-space:pre-wrap}</style>"
           "</head><body>\n";
    bool started = false;
    for (;;) {
        int16_t kind = pst_rtf_next_token(&tok_, &cursor_);
        if (kind == PST_RTF_END)
            break;
        switch (kind) {
        case PST_RTF_OPEN:
            if (!started) {
                started = true; // the document group itself
                break;
            }
            start_group();
            break;
        case PST_RTF_CLOSE:
            if (stack_.empty() && !overflow_)
                goto done; // end of the document group
            end_group();
            break;
        case PST_RTF_STAR:
            // An ignorable destination: nothing in it is shown.
            if (!overflow_) {
                flush_bytes();
                g_.dest = Dest::Skip;
            }
            break;
        case PST_RTF_TEXT:
            if (tok_.text)
                on_text(tok_.text, tok_.text_length);
            break;
        case PST_RTF_CRLF:
        case PST_RTF_MALFORMED:
            break;
        default:
            on_word();
            break;
        }
    }
done:
    flush_bytes();
    if (table_open_)
        close_table();
    if (para_open_) {
        close_inline();
        out_ += "</p>\n";
    }
    out_ += "</body></html>\n";
    return std::move(out_);
}

// ---- encapsulated HTML ----------------------------------------------------------------------
//
// RTF made from HTML (\fromhtml1) holds the HTML in two kinds of places. The markup sits in
// {\*\htmltag ...} groups; the text between the tags is ordinary RTF text, and what the writer
// added for RTF readers only is fenced off with \htmlrtf ... \htmlrtf0. The HTML is therefore
// the text of the \htmltag groups and the document text outside \htmlrtf, with destinations that
// hold no text (the font and colour tables, \* groups other than \htmltag, \mhtmltag) left out.
// \htmlrtf and the destination are group state, restored when a group closes. Characters are
// read as the converter reads them (RtfText), so the result is UTF-8 whatever the code pages
// the RTF mixes.

class HtmlOutOfRtf
{
public:
    HtmlOutOfRtf(const uint8_t *p, size_t n) : cursor_{p, n} {}
    ~HtmlOutOfRtf() { pst_rtf_token_clear(&tok_); }
    std::string run();

private:
    enum class Place : uint8_t {
        Text,      // document text: HTML unless \htmlrtf is in force
        Tag,       // an \htmltag group: HTML markup
        Starred,   // just after \* in document text: \htmltag may follow
        FontTable, // \fonttbl
        Skip,      // a destination that is not part of the HTML
    };
    struct State {
        Place place = Place::Text;
        bool rtf_only = false; // \htmlrtf in force
        int font = -1;         // \fN; -1: the default font
        int uc = 1;            // \ucN
    };
    bool emits() const { return g_.place == Place::Tag || (g_.place == Place::Text && !g_.rtf_only); }
    void on_word();
    void on_text(const char *s, size_t n);
    void add_codepoint(uint32_t cp);
    void flush();

    pst_rtf_cursor cursor_;
    pst_rtf_token tok_{};
    std::vector<State> stack_;
    State g_;
    size_t overflow_ = 0; // groups opened beyond kMaxGroupDepth and not yet closed
    RtfText text_;
    std::string out_;
};

void HtmlOutOfRtf::flush()
{
    if (text_.has_run())
        out_ += text_.take_run();
}

void HtmlOutOfRtf::add_codepoint(uint32_t cp)
{
    if (!emits())
        return;
    flush();
    encode_utf8(out_, cp);
}

void HtmlOutOfRtf::on_text(const char *s, size_t n)
{
    text_.drop_fallback(s, n);
    if (g_.place == Place::FontTable) {
        text_.font_table_text(s, n);
        return;
    }
    if (!emits())
        return;
    const int cp = text_.codepage(g_.font);
    if (text_.breaks_run(cp))
        flush();
    // Line ends in RTF source are not text.
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || s[i] == '\r' || s[i] == '\n') {
            text_.add_bytes(cp, s + start, i - start);
            start = i + 1;
        }
    }
}

void HtmlOutOfRtf::on_word()
{
    const char *w = tok_.word;
    const bool has = tok_.has_param != 0;
    const int32_t v = tok_.param;
    if (tok_.kind != PST_RTF_WORD || strcmp(w, "u") != 0)
        text_.other_word();
    switch (tok_.kind) {
    case PST_RTF_HTMLTAG:
        if (g_.place == Place::Text || g_.place == Place::Tag || g_.place == Place::Starred)
            g_.place = Place::Tag;
        return;
    case PST_RTF_MHTMLTAG:
        g_.place = Place::Skip;
        return;
    case PST_RTF_HTMLRTF:
        g_.rtf_only = !(has && v == 0);
        return;
    case PST_RTF_PAR:
    case PST_RTF_LINE:
        add_codepoint('\n');
        return;
    case PST_RTF_TAB:
        add_codepoint('\t');
        return;
    case PST_RTF_WORD:
        break;
    default:
        if (g_.place == Place::Starred)
            g_.place = Place::Skip;
        return;
    }
    if (g_.place == Place::Starred)
        g_.place = Place::Skip; // an ignorable destination other than \htmltag
    if (strcmp(w, "bin") == 0) {
        // Binary data follows: skip its bytes whatever the destination.
        size_t k = has && v > 0 ? size_t(v) : 0;
        if (k > cursor_.remaining)
            k = cursor_.remaining;
        cursor_.pos += k;
        cursor_.remaining -= k;
    } else if (strcmp(w, "fonttbl") == 0) {
        g_.place = Place::FontTable;
    } else if (g_.place == Place::FontTable) {
        text_.font_table_word(w, v);
    } else if (strcmp(w, "colortbl") == 0 || is_hidden_destination(w)) {
        g_.place = Place::Skip;
    } else if (text_.document_word(w, has, v)) {
        // a document setting
    } else if (strcmp(w, "f") == 0) {
        g_.font = v;
    } else if (strcmp(w, "plain") == 0) {
        g_.font = -1; // \plain resets the character format, the font with it
    } else if (strcmp(w, "uc") == 0) {
        g_.uc = (v < 0) ? 0 : (v > 8 ? 8 : v);
    } else if (strcmp(w, "u") == 0 && has) {
        const uint32_t cp = text_.unicode(v, g_.uc);
        if (cp)
            add_codepoint(cp);
    } else if (uint32_t cp = symbol_codepoint(w)) {
        add_codepoint(cp);
    }
}

std::string HtmlOutOfRtf::run()
{
    bool started = false;
    for (;;) {
        const int16_t kind = pst_rtf_next_token(&tok_, &cursor_);
        if (kind == PST_RTF_END)
            break;
        switch (kind) {
        case PST_RTF_OPEN:
            text_.group_boundary();
            if (!started) {
                started = true; // the document group itself
            } else if (overflow_ || stack_.size() >= kMaxGroupDepth) {
                ++overflow_;
            } else {
                stack_.push_back(g_);
            }
            break;
        case PST_RTF_CLOSE:
            text_.group_boundary();
            if (overflow_) {
                --overflow_;
                break;
            }
            if (stack_.empty())
                goto done; // end of the document group
            if (g_.place == Place::FontTable)
                text_.end_font_table();
            g_ = stack_.back();
            stack_.pop_back();
            break;
        case PST_RTF_STAR:
            // An ignorable destination: not HTML unless the word after it is \htmltag.
            if (!overflow_ && (g_.place == Place::Text || g_.place == Place::Tag))
                g_.place = Place::Starred;
            break;
        case PST_RTF_TEXT:
            if (!overflow_ && tok_.text)
                on_text(tok_.text, tok_.text_length);
            break;
        case PST_RTF_CRLF:
        case PST_RTF_MALFORMED:
            break;
        default:
            if (!overflow_)
                on_word();
            break;
        }
    }
done:
    flush();
    return std::move(out_);
}

// ---- image sources --------------------------------------------------------------------------

// True when the n bytes hold `word` (ASCII) in any mix of cases.
bool contains_nocase(const uint8_t *bytes, size_t n, const char *word)
{
    const size_t w = strlen(word);
    for (size_t i = 0; i + w <= n; ++i)
        if ((bytes[i] | 0x20) == (word[0] | 0x20) &&
            strncasecmp(reinterpret_cast<const char *>(bytes) + i, word, w) == 0)
            return true;
    return false;
}

// The text of an attribute: its text children only. Entity references are left out, never
// expanded, so a document cannot make the walk expand entities.
std::string attribute_text(const xmlAttr *a)
{
    std::string s;
    for (const xmlNode *c = a->children; c; c = c->next)
        if (c->type == XML_TEXT_NODE && c->content)
            s += reinterpret_cast<const char *>(c->content);
    return s;
}

char *copy_c(const std::string &s)
{
    char *r = static_cast<char *>(pst_malloc(uint64_t(s.size()) + 1));
    if (r)
        memcpy(r, s.c_str(), s.size() + 1);
    return r;
}

} // namespace

pst_data pst_rtf_to_html(size_t n, const uint8_t *bytes)
{
    pst_data out = {};
    if (!bytes)
        return out;
    size_t i = 0;
    while (i < n && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    if (n - i < 5 || memcmp(bytes + i, "{\\rtf", 5) != 0)
        return out;
    std::string html;
    try {
        RtfToHtml converter(bytes + i, n - i);
        html = converter.run();
    } catch (const std::bad_alloc &) {
        return out;
    }
    if (html.size() >= PST_MALLOC_CAP)
        return out;
    out.bytes = static_cast<uint8_t *>(pst_malloc(uint64_t(html.size()) + 1));
    if (!out.bytes)
        return out;
    memcpy(out.bytes, html.c_str(), html.size() + 1);
    out.length = uint32_t(html.size());
    return out;
}

pst_data pst_rtf_extract_html(pst_data rtf)
{
    pst_data out = {};
    if (!rtf.bytes || !pst_rtf_is_encapsulated(rtf.length, rtf.bytes))
        return out;
    std::string html;
    try {
        HtmlOutOfRtf extraction(rtf.bytes, rtf.length);
        html = extraction.run();
    } catch (const std::bad_alloc &) {
        return out;
    }
    if (html.size() >= PST_MALLOC_CAP)
        return out;
    out.bytes = static_cast<uint8_t *>(pst_malloc(uint64_t(html.size()) + 1));
    out.charset = copy_c("utf-8");
    if (!out.bytes || !out.charset) {
        pst_data_free(&out);
        return pst_data{};
    }
    memcpy(out.bytes, html.data(), html.size());
    out.bytes[html.size()] = 0;
    out.length = uint32_t(html.size());
    return out;
}

void pst_html_image_list_free(pst_html_image_list *list)
{
    assert(list);
    for (uint32_t i = 0; i < list->count; ++i)
        free(list->sources[i]);
    free(list->sources);
    *list = pst_html_image_list{};
}

namespace
{

constexpr size_t kMaxCharsetName = 40;

bool lower_eq(const uint8_t *p, const uint8_t *end, const char *word)
{
    const size_t w = strlen(word);
    return size_t(end - p) >= w && strncasecmp(reinterpret_cast<const char *>(p), word, w) == 0;
}

bool is_space(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// A charset name as declared, when it is one word of letters, digits and "-_.:" (anything else
// could not go into a header parameter and names no charset); else empty.
std::string charset_word(std::string_view v)
{
    while (!v.empty() && (is_space(uint8_t(v.front())) || v.front() == '"' || v.front() == '\''))
        v.remove_prefix(1);
    size_t n = 0;
    while (n < v.size() && !is_space(uint8_t(v[n])) && v[n] != ';' && v[n] != '"' && v[n] != '\'' &&
           v[n] != ',')
        ++n;
    v = v.substr(0, n);
    if (v.empty() || v.size() > kMaxCharsetName)
        return std::string();
    for (char c : v)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.' || c == ':'))
            return std::string();
    return std::string(v);
}

// One attribute of a tag at p (blanks before it skipped): its lower-case name and its value;
// p is left after it. False at the end of the tag.
bool next_attribute(const uint8_t *&p, const uint8_t *end, std::string &name, std::string &value)
{
    while (p < end && (is_space(*p) || *p == '/'))
        ++p;
    if (p >= end || *p == '>')
        return false;
    name.clear();
    value.clear();
    while (p < end && !is_space(*p) && *p != '=' && *p != '>' && *p != '/')
        name += char(tolower(*p++));
    while (p < end && is_space(*p))
        ++p;
    if (p >= end || *p != '=')
        return true;
    ++p;
    while (p < end && is_space(*p))
        ++p;
    if (p < end && (*p == '"' || *p == '\'')) {
        const uint8_t quote = *p++;
        while (p < end && *p != quote)
            value += char(*p++);
        if (p < end)
            ++p;
    } else {
        while (p < end && !is_space(*p) && *p != '>')
            value += char(*p++);
    }
    return true;
}

} // namespace

char *pst_html_declared_charset(size_t n, const uint8_t *bytes)
{
    if (!bytes || n == 0)
        return nullptr;
    const uint8_t *p = bytes;
    const uint8_t *const end = bytes + n;
    std::string found;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        found = "utf-8";
    } else if (lower_eq(p, end, "<?xml")) {
        // The XML declaration's encoding.
        const uint8_t *close = p;
        while (close + 1 < end && !(close[0] == '?' && close[1] == '>'))
            ++close;
        const std::string_view decl(reinterpret_cast<const char *>(p), size_t(close - p));
        const size_t at = decl.find("encoding");
        if (at != std::string_view::npos) {
            size_t v = decl.find('=', at);
            if (v != std::string_view::npos)
                found = charset_word(decl.substr(v + 1));
        }
    }
    // Else the first meta element of the head that declares one: <meta charset=...> or
    // <meta http-equiv="Content-Type" content="...; charset=...">. Comments are passed over; the
    // search ends at the body.
    while (found.empty() && p < end) {
        const uint8_t *lt = static_cast<const uint8_t *>(memchr(p, '<', size_t(end - p)));
        if (!lt)
            break;
        p = lt + 1;
        if (lower_eq(p, end, "!--")) {
            const uint8_t *q = p + 3;
            while (q + 2 < end && !(q[0] == '-' && q[1] == '-' && q[2] == '>'))
                ++q;
            p = q + 3 <= end ? q + 3 : end;
            continue;
        }
        if (lower_eq(p, end, "body") && (p + 4 >= end || is_space(p[4]) || p[4] == '>'))
            break;
        if (!lower_eq(p, end, "meta") || p + 4 >= end || !(is_space(p[4]) || p[4] == '/'))
            continue;
        p += 4;
        std::string name, value, charset, content;
        bool content_type = false;
        while (next_attribute(p, end, name, value)) {
            if (name == "charset")
                charset = charset_word(value);
            else if (name == "http-equiv")
                content_type = strcasecmp(value.c_str(), "content-type") == 0;
            else if (name == "content")
                content = value;
        }
        if (!charset.empty()) {
            found = charset;
        } else if (content_type) {
            std::string lower = content;
            for (char &c : lower)
                c = char(tolower(uint8_t(c)));
            const size_t at = lower.find("charset");
            if (at != std::string::npos) {
                size_t v = at + 7;
                while (v < content.size() && is_space(uint8_t(content[v])))
                    ++v;
                if (v < content.size() && content[v] == '=')
                    found = charset_word(std::string_view(content).substr(v + 1));
            }
        }
    }
    return found.empty() ? nullptr : copy_c(found);
}

pst_html_image_list pst_html_image_sources(size_t n, const uint8_t *bytes)
{
    pst_html_image_list list = {};
    if (!bytes || n == 0 || n > size_t(INT_MAX))
        return list;
    // Most bodies name no image, and parsing them is the cost of this function. Text of 7-bit
    // bytes without NUL is read as UTF-8 (no byte order mark, no other encoding detected), so an
    // img element must show as the bytes "img" in some case (entities are not expanded, and their
    // text is in the input too): without them, the list is empty.
    {
        bool plain_ascii = true;
        for (size_t i = 0; i < n && plain_ascii; ++i)
            plain_ascii = bytes[i] != 0 && bytes[i] < 0x80;
        if (plain_ascii && !contains_nocase(bytes, n, "img"))
            return list;
    }
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });

    // Well-formed XML (XHTML) is read as XML: no XML_PARSE_RECOVER, no XML_PARSE_NOENT (entities
    // stay references), no XML_PARSE_DTDLOAD or DTDVALID (no external subset), XML_PARSE_NONET.
    // Anything else is HTML as mail programs write it (unclosed elements, upper-case names,
    // unquoted values), read by the HTML parser, which knows HTML's own character references
    // only, loads no DTD and touches no network.
    const int xml_options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS;
    xmlDocPtr doc =
        xmlReadMemory(reinterpret_cast<const char *>(bytes), int(n), nullptr, nullptr, xml_options);
    if (!doc) {
        const int html_options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                 HTML_PARSE_NOWARNING | HTML_PARSE_NOBLANKS;
        doc = htmlReadMemory(reinterpret_cast<const char *>(bytes), int(n), nullptr, nullptr, html_options);
    }
    if (!doc)
        return list;

    std::vector<std::string> found;
    try {
        const xmlNode *root = xmlDocGetRootElement(doc);
        const xmlNode *node = root;
        while (node) {
            if (node->type == XML_ELEMENT_NODE && node->name &&
                strcasecmp(reinterpret_cast<const char *>(node->name), "img") == 0) {
                for (const xmlAttr *a = node->properties; a; a = a->next) {
                    if (a->name && strcasecmp(reinterpret_cast<const char *>(a->name), "src") == 0) {
                        std::string v = attribute_text(a);
                        const char *cid = strcasestr(v.c_str(), "cid:");
                        found.push_back(cid ? std::string(cid + 4) : v);
                        break;
                    }
                }
            }
            // Next node in document order; only element nodes are entered.
            if (node->type == XML_ELEMENT_NODE && node->children) {
                node = node->children;
                continue;
            }
            while (node && node != root && !node->next)
                node = node->parent;
            if (!node || node == root)
                break;
            node = node->next;
        }
    } catch (const std::bad_alloc &) {
        xmlFreeDoc(doc);
        return list;
    }

    xmlFreeDoc(doc);
    if (found.empty())
        return list;
    list.sources = static_cast<char **>(pst_malloc(uint64_t(found.size()) * sizeof(char *)));
    if (!list.sources) {
        pst_html_image_list_free(&list);
        return list;
    }
    for (const std::string &s : found) {
        char *c = copy_c(s);
        if (!c) {
            pst_html_image_list_free(&list);
            return list;
        }
        list.sources[list.count++] = c;
    }
    return list;
}
