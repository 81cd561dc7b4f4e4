// pst_charset.cpp: the code-page table and the conversion of stored text to UTF-8.
//
// Two back ends: glibc iconv (the default) and ICU (when the configuration's "UseIcuLib" is
// non-zero; read at every conversion). Both take a charset name, find a route to a converter
// that knows it, and produce NUL-terminated UTF-8 in a pst_data allocated with pst_malloc.
//
// Routes. A name is first tried as it is in the back end's own library. Some converter names of
// the code-page table are known to neither glibc nor ICU under that spelling; kAliases names the
// converter that does know them (glibc's PT154 for CP154, ICU's x-mac-greek for MACGREEK, ...).
// Code pages neither library has at all (CP853 and the Mac Arabic, Hebrew, Thai and Croatian
// code pages) are decoded from the single-byte tables at the end of this file. When a name is
// unknown to the back end's own library, the other library is tried before giving up.
//
// Both back ends give the same text. The Windows code pages go to ICU's Windows tables (under
// some cp names ICU has IBM ones), and what ICU reads from the bytes Windows leaves undefined
// becomes U+FFFD as in glibc (IcuFix); only glibc joins the combining marks of 1255 and 1258 to
// their letters, so it reads those two in both. UTF-8 is read by the core's own decoder.
//
// Invalid or unmapped input never stops a conversion: each bad sequence becomes one U+FFFD and
// the conversion goes on. The output grows as needed; only the core's allocation cap limits it.

#include "pst_charset.h"

#include "pst_config.h"
#include "pst_log.h"

#include <iconv.h>
#include <strings.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{

// ---- the code-page table ---------------------------------------------------------------------

const pst_codepage kCodepages[] = {
    {154, "cp154", "CP154"},
    {437, "cp437", "CP437"},
    {708, "iso-8859-6", "ISO-8859-6"},
    {737, "cp737", "CP737"},
    {775, "cp775", "CP775"},
    {850, "cp850", "CP850"},
    {852, "cp852", "CP852"},
    {853, "cp853", "CP853"},
    {855, "cp855", "CP855"},
    {857, "cp857", "CP857"},
    {858, "cp858", "CP858"},
    {860, "cp860", "CP860"},
    {861, "cp861", "CP861"},
    {862, "cp862", "CP862"},
    {863, "cp863", "CP863"},
    {864, "cp864", "CP864"},
    {865, "cp865", "CP865"},
    {866, "cp866", "CP866"},
    {869, "cp869", "CP869"},
    {874, "cp874", "CP874"},
    {932, "cp932", "CP932"},
    {936, "cp936", "CP936"},
    {949, "cp949", "CP949"},
    {950, "cp950", "CP950"},
    {1125, "cp1125", "CP1125"},
    {1133, "cp1133", "CP1133"},
    {1200, "utf-16le", "UTF-16LE"},
    {1201, "utf-16be", "UTF-16BE"},
    {1250, "cp1250", "CP1250"},
    {1251, "cp1251", "CP1251"},
    {1252, "cp1252", "CP1252"},
    {1253, "cp1253", "CP1253"},
    {1254, "cp1254", "CP1254"},
    {1255, "cp1255", "CP1255"},
    {1256, "cp1256", "CP1256"},
    {1257, "cp1257", "CP1257"},
    {1258, "cp1258", "CP1258"},
    {1361, "cp1361", "CP1361"},
    {10000, "macintosh", "MACINTOSH"},
    {10004, "x-mac-arabic", "MACARABIC"},
    {10005, "x-mac-hebrew", "MACHEBREW"},
    {10006, "x-mac-greek", "MACGREEK"},
    {10007, "x-mac-cyrillic", "MACCYRILLIC"},
    {10010, "x-mac-romanian", "MACROMAN"},
    {10017, "x-mac-ukrainian", "MACUKRAINE"},
    {10021, "x-mac-thai", "MACTHAI"},
    {10079, "x-mac-icelandic", "MACICELAND"},
    {10081, "x-mac-turkish", "MACTURKISH"},
    {10082, "x-mac-croatian", "MACCROATIAN"},
    {12000, "utf-32le", "UTF-32LE"},
    {12001, "utf-32be", "UTF-32BE"},
    {20127, "us-ascii", "US-ASCII"},
    {20866, "csKOI8R", "CSKOI8R"},
    {20932, "euc-jp", "EUC-JP"},
    {21866, "koi8-ru", "KOI8-RU"},
    {28591, "iso-8859-1", "ISO-8859-1"},
    {28592, "iso-8859-2", "ISO-8859-2"},
    {28593, "iso-8859-3", "ISO-8859-3"},
    {28594, "iso-8859-4", "ISO-8859-4"},
    {28595, "iso-8859-5", "ISO-8859-5"},
    {28596, "iso-8859-6", "ISO-8859-6"},
    {28597, "iso-8859-7", "ISO-8859-7"},
    {28598, "iso-8859-8", "ISO-8859-8"},
    {28599, "iso-8859-9", "ISO-8859-9"},
    {28603, "iso-8859-13", "ISO-8859-13"},
    {28605, "iso-8859-15", "ISO-8859-15"},
    {50220, "iso-2022-jp", "ISO-2022-JP"},
    {50221, "iso-2022-jp", "ISO-2022-JP"},
    {50222, "iso-2022-jp", "ISO-2022-JP"},
    {50225, "iso-2022-kr", "ISO-2022-KR"},
    {51932, "x-euc-jp", "EUC-JP"},
    {51936, "euc-cn", "EUC-CN"},
    {51949, "euc-kr", "EUC-KR"},
    {52936, "hz-gb-2312", "HZ-GB-2312"},
    {54936, "gb18030", "GB18030"},
    {65000, "utf-7", "UTF-7"},
    {65001, "utf-8", "UTF-8"},
    {0, "", ""},
};

// ---- routes ----------------------------------------------------------------------------------

enum class Engine { Iconv, Icu, Table };

// How ICU's reading of a Windows code page is brought in line with the code page as Windows
// defines it (and glibc reads it), so that both back ends give the same text.
enum class IcuFix : uint8_t {
    None,
    // ICU gives the bytes a single-byte Windows code page leaves undefined to C1 controls or
    // private-use characters (and 0xAA of 1253 to U+00AA): they become U+FFFD, as in glibc.
    SingleByte,
    // A double-byte code page: a lead byte whose pair is undefined and whose second byte is ASCII
    // costs only the lead byte; the ASCII character is kept, as in glibc. The single bytes Windows
    // leaves undefined, which ICU reads as private-use characters U+F8F0 to U+F8FF (0x80 of 949 as
    // U+0080), become U+FFFD.
    DoubleByte,
};

struct Route {
    Engine engine;
    const char *name;      // converter name for iconv or ICU
    const uint16_t *table; // 256 code points for Engine::Table
    IcuFix fix = IcuFix::None;
};

extern const uint16_t kCp853[128];
extern const uint16_t kMacArabic[128];
extern const uint16_t kMacHebrew[128];
extern const uint16_t kMacThai[128];
extern const uint16_t kMacCroatian[128];

// Converter names of the table under the spelling a library knows, tried in order after the
// name itself. Keys compare without regard to case.
struct Alias {
    const char *key;
    Route routes[2];
    int nRoutes;
};

const Alias kAliases[] = {
    {"CP154", {{Engine::Iconv, "PT154", nullptr}}, 1},
    {"CP853", {{Engine::Table, "CP853", kCp853}}, 1},
    {"MACARABIC", {{Engine::Table, "MACARABIC", kMacArabic}}, 1},
    {"MACHEBREW", {{Engine::Table, "MACHEBREW", kMacHebrew}}, 1},
    {"MACGREEK", {{Engine::Icu, "x-mac-greek", nullptr}}, 1},
    // The table gives MACROMAN, the usual name of the Mac Roman code page, for code page 10010.
    {"MACROMAN", {{Engine::Iconv, "MACINTOSH", nullptr}, {Engine::Icu, "macintosh", nullptr}}, 2},
    {"MACUKRAINE", {{Engine::Iconv, "MACUKRAINIAN", nullptr}, {Engine::Icu, "x-MacUkraine", nullptr}}, 2},
    {"MACTHAI", {{Engine::Table, "MACTHAI", kMacThai}}, 1},
    {"MACICELAND", {{Engine::Iconv, "MAC-IS", nullptr}}, 1},
    {"MACTURKISH", {{Engine::Icu, "x-mac-turkish", nullptr}}, 1},
    {"MACCROATIAN", {{Engine::Table, "MACCROATIAN", kMacCroatian}}, 1},
    {"HZ-GB-2312", {{Engine::Icu, "HZ-GB-2312", nullptr}}, 1},
    {"CP1133", {{Engine::Iconv, "CP1133", nullptr}, {Engine::Icu, "ibm-1133", nullptr}}, 2},
};

// The Windows code pages under their cp or windows- names, as ICU reads them: under "cp874",
// "cp949" and "cp950" ICU has IBM tables that differ from Windows (UHC's 8822 extra Hangul of
// 949 among them), so the windows- tables serve. glibc joins the combining marks of 1255 and 1258
// to the letters before them and ICU does not: for the same text in both back ends, glibc reads
// those two in both.
struct WindowsRoute {
    uint32_t codepage;
    Route icu;
};
const WindowsRoute kWindowsRoutes[] = {
    {874, {Engine::Icu, "windows-874", nullptr, IcuFix::SingleByte}},
    {932, {Engine::Icu, "windows-932", nullptr, IcuFix::DoubleByte}},
    {936, {Engine::Icu, "windows-936", nullptr, IcuFix::DoubleByte}},
    {949, {Engine::Icu, "windows-949", nullptr, IcuFix::DoubleByte}},
    {950, {Engine::Icu, "windows-950", nullptr, IcuFix::DoubleByte}},
    {1250, {Engine::Icu, "windows-1250", nullptr, IcuFix::SingleByte}},
    {1251, {Engine::Icu, "windows-1251", nullptr, IcuFix::SingleByte}},
    {1252, {Engine::Icu, "windows-1252", nullptr, IcuFix::SingleByte}},
    {1253, {Engine::Icu, "windows-1253", nullptr, IcuFix::SingleByte}},
    {1254, {Engine::Icu, "windows-1254", nullptr, IcuFix::SingleByte}},
    {1255, {Engine::Iconv, "CP1255", nullptr}},
    {1256, {Engine::Icu, "windows-1256", nullptr, IcuFix::SingleByte}},
    {1257, {Engine::Icu, "windows-1257", nullptr, IcuFix::SingleByte}},
    {1258, {Engine::Iconv, "CP1258", nullptr}},
};

// The Windows code page a charset name names ("cp1251", "CP1251", "windows-1251"), or 0.
uint32_t windows_codepage_of(const char *name)
{
    const char *digits = nullptr;
    if (strncasecmp(name, "cp", 2) == 0)
        digits = name + 2;
    else if (strncasecmp(name, "windows-", 8) == 0)
        digits = name + 8;
    if (digits == nullptr || *digits == '\0' || strlen(digits) > 5)
        return 0;
    uint32_t n = 0;
    for (const char *d = digits; *d; ++d) {
        if (*d < '0' || *d > '9')
            return 0;
        n = n * 10 + uint32_t(*d - '0');
    }
    return n;
}

const Route *windows_route(const char *name)
{
    const uint32_t cp = windows_codepage_of(name);
    for (const WindowsRoute &w : kWindowsRoutes)
        if (cp != 0 && w.codepage == cp)
            return &w.icu;
    return nullptr;
}

bool iconv_knows(const char *name)
{
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == (iconv_t)-1)
        return false;
    iconv_close(cd);
    return true;
}

bool icu_knows(const char *name)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *c = ucnv_open(name, &err);
    if (c != nullptr)
        ucnv_close(c);
    return U_SUCCESS(err) && c != nullptr;
}

bool engine_knows(const Route &r)
{
    switch (r.engine) {
    case Engine::Iconv:
        return iconv_knows(r.name);
    case Engine::Icu:
        return icu_knows(r.name);
    case Engine::Table:
        return r.table != nullptr;
    }
    return false;
}

// The table's converter name for a MIME name of the table ("x-mac-arabic" -> "MACARABIC"), or
// the name itself.
const char *converter_spelling(const char *name)
{
    for (const pst_codepage *cp = kCodepages; cp->codepage != 0; ++cp) {
        if (strcasecmp(cp->mime_name, name) == 0)
            return cp->converter_name;
    }
    return name;
}

// Finds how to convert text in charset: the back end's own library first, then the aliases,
// then the other library. False when nothing knows the name.
bool find_route(const char *charset, bool prefer_icu, Route *out)
{
    Engine own = prefer_icu ? Engine::Icu : Engine::Iconv;
    Engine other = prefer_icu ? Engine::Iconv : Engine::Icu;
    if (prefer_icu) {
        const Route *w = windows_route(charset);
        if (w != nullptr && engine_knows(*w))
            return *out = *w, true;
    }
    Route r{own, charset, nullptr};
    if (engine_knows(r))
        return *out = r, true;
    const char *spelling = converter_spelling(charset);
    for (const Alias &a : kAliases) {
        if (strcasecmp(a.key, spelling) != 0)
            continue;
        // Routes through the back end's own library first.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < a.nRoutes; ++i) {
                const Route &c = a.routes[i];
                bool mine = c.engine == own || (c.engine == Engine::Table && pass == 0);
                if ((pass == 0) != mine)
                    continue;
                if (engine_knows(c))
                    return *out = c, true;
            }
        }
    }
    if (spelling != charset) {
        r = Route{own, spelling, nullptr};
        if (engine_knows(r))
            return *out = r, true;
    }
    r = Route{other, charset, nullptr};
    if (engine_knows(r))
        return *out = r, true;
    return false;
}

// ---- decoders into UTF-8 ---------------------------------------------------------------------

const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

void append_utf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3F));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

// Bytes one invalid unit occupies in the named charset: what iconv must skip past an invalid
// sequence to stay in step.
size_t unit_size(const char *name)
{
    if (strncasecmp(name, "UTF-16", 6) == 0 || strncasecmp(name, "UCS-2", 5) == 0)
        return 2;
    if (strncasecmp(name, "UTF-32", 6) == 0 || strncasecmp(name, "UCS-4", 5) == 0)
        return 4;
    return 1;
}

// Converters to UTF-8 kept open by each thread, by charset name: opening one costs more than
// converting a typical string (every 8-bit string of an ANSI file is converted on its own).
// A few are kept, the least recently used one is closed for a new name, and all are closed when
// the thread ends. A converter is put back into its initial state before each use.
class ConverterCache
{
public:
    ConverterCache() = default;
    ConverterCache(const ConverterCache &) = delete;
    ConverterCache &operator=(const ConverterCache &) = delete;
    ~ConverterCache()
    {
        for (Entry &e : entries_)
            iconv_close(e.cd);
    }
    // The converter from name to UTF-8, or (iconv_t)-1 when glibc does not know the name.
    iconv_t get(const char *name)
    {
        for (Entry &e : entries_) {
            if (e.name == name) {
                e.used = ++tick_;
                return e.cd;
            }
        }
        iconv_t cd = iconv_open("UTF-8", name);
        if (cd == (iconv_t)-1)
            return cd;
        try {
            if (entries_.size() < kMaxEntries) {
                entries_.push_back(Entry{name, cd, ++tick_});
                return cd;
            }
            Entry *oldest = &entries_[0];
            for (Entry &e : entries_)
                if (e.used < oldest->used)
                    oldest = &e;
            oldest->name = name;
            iconv_close(oldest->cd);
            oldest->cd = cd;
            oldest->used = ++tick_;
        } catch (const std::bad_alloc &) {
            iconv_close(cd);
            return (iconv_t)-1;
        }
        return cd;
    }

private:
    struct Entry {
        std::string name;
        iconv_t cd;
        uint64_t used;
    };
    static constexpr size_t kMaxEntries = 8;
    std::vector<Entry> entries_;
    uint64_t tick_ = 0;
};

thread_local ConverterCache t_converters;

// Appends what iconv converter cd holds back and puts it in its initial state. False when the
// output passes the allocation cap.
bool flush_held(iconv_t cd, std::string &out)
{
    char chunk[64];
    char *dst = chunk;
    size_t room = sizeof chunk;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(chunk, (size_t)(dst - chunk));
    return out.size() < PST_MALLOC_CAP;
}

// Converts with glibc iconv, appending to out in chunks so that no output is ever cut off.
// False when the converter cannot be opened or the output passes the allocation cap.
bool decode_iconv(const char *name, const uint8_t *in, size_t n, std::string &out)
{
    iconv_t cd = t_converters.get(name);
    if (cd == (iconv_t)-1)
        return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // the initial shift state
    size_t unit = unit_size(name);
    char chunk[8192];
    char *src = reinterpret_cast<char *>(const_cast<uint8_t *>(in));
    size_t left = n;
    bool ok = true;
    bool flushing = false;
    for (;;) {
        char *dst = chunk;
        size_t room = sizeof chunk;
        size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &room) : iconv(cd, &src, &left, &dst, &room);
        int e = errno;
        out.append(chunk, (size_t)(dst - chunk));
        if (out.size() >= PST_MALLOC_CAP) {
            ok = false;
            break;
        }
        if (r != (size_t)-1) {
            if (flushing)
                break;
            flushing = true; // all input taken: let a stateful converter emit what it holds
            continue;
        }
        if (e == E2BIG)
            continue; // chunk full: it was appended, go on
        if (flushing)
            break;
        // A bad sequence: what the converter holds back comes out first (glibc's CP1255 and
        // CP1258 keep the last letter until they know whether a combining mark follows), and
        // the converter returns to its initial state; then U+FFFD stands for the sequence.
        if (!flush_held(cd, out)) {
            ok = false;
            break;
        }
        out += kReplacement;
        if (e == EILSEQ) {
            size_t skip = unit < left ? unit : left;
            src += skip;
            left -= skip;
            continue;
        }
        // EINVAL: the input ends inside a sequence.
        left = 0;
        flushing = true;
    }
    return ok;
}

// ICU's own substitute for bad input is U+001A in many code pages; like the iconv back end, put
// U+FFFD in place of each invalid, unmapped or cut-off sequence and go on. The context, when set,
// is the route's IcuFix.
void U_CALLCONV replace_bad_input(const void *context, UConverterToUnicodeArgs *args, const char *codeUnits,
                                  int32_t length, UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason > UCNV_IRREGULAR)
        return; // reset, close, clone: nothing to write
    const IcuFix fix = context != nullptr ? *static_cast<const IcuFix *>(context) : IcuFix::None;
    UChar out[2] = {0xFFFD, 0};
    int32_t count = 1;
    if (fix == IcuFix::DoubleByte && length == 2 && (uint8_t)codeUnits[1] < 0x80) {
        out[1] = (UChar)(uint8_t)codeUnits[1]; // ASCII reads as itself in these code pages
        count = 2;
    }
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, out, count, 0, err);
}

// Opens an ICU converter that turns bad input into U+FFFD; NULL when ICU does not know name.
// fix, when given, must outlive the converter.
UConverter *open_icu(const char *name, UErrorCode *err, const IcuFix *fix = nullptr)
{
    UConverter *c = ucnv_open(name, err);
    if (U_FAILURE(*err) || c == nullptr)
        return c;
    ucnv_setToUCallBack(c, replace_bad_input, fix, nullptr, nullptr, err);
    return c;
}

// What ICU read from a Windows code page, as Windows defines the code page (IcuFix).
void apply_icu_fix(IcuFix fix, const char *name, std::u16string &u)
{
    if (fix == IcuFix::DoubleByte) {
        const bool korean = windows_codepage_of(name) == 949; // and 0x80 as U+0080
        for (char16_t &c : u)
            if ((c >= 0xF8F0 && c <= 0xF8FF) || (korean && c == 0x80))
                c = 0xFFFD;
        return;
    }
    if (fix != IcuFix::SingleByte)
        return;
    const bool greek = windows_codepage_of(name) == 1253;
    for (char16_t &c : u) {
        if ((c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF) || (greek && c == 0xAA))
            c = 0xFFFD;
    }
}

// Converts to UTF-16 with ICU along route r; bad input becomes U+FFFD.
bool decode_icu_utf16(const Route &r, const uint8_t *in, size_t n, std::u16string &out)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *c = open_icu(r.name, &err, &r.fix);
    if (U_FAILURE(err) || c == nullptr) {
        if (c != nullptr)
            ucnv_close(c);
        return false;
    }
    int32_t need = ucnv_toUChars(c, nullptr, 0, reinterpret_cast<const char *>(in), (int32_t)n, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR || err == U_STRING_NOT_TERMINATED_WARNING)
        err = U_ZERO_ERROR;
    if (U_FAILURE(err) || (uint64_t)need * 2 > PST_MALLOC_CAP) {
        ucnv_close(c);
        return false;
    }
    out.assign((size_t)need + 1, u'\0');
    ucnv_toUChars(c, out.data(), need + 1, reinterpret_cast<const char *>(in), (int32_t)n, &err);
    ucnv_close(c);
    if (U_FAILURE(err))
        return false;
    out.resize((size_t)need);
    apply_icu_fix(r.fix, r.name, out);
    return true;
}

void utf16_to_utf8(const char16_t *s, size_t n, std::string &out)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // lone surrogate
        }
        append_utf8(out, c);
    }
}

void decode_table(const uint16_t *upper, const uint8_t *in, size_t n, std::string &out)
{
    for (size_t i = 0; i < n; ++i)
        append_utf8(out, in[i] < 0x80 ? in[i] : upper[in[i] - 0x80]);
}

bool is_utf8_name(const char *name)
{
    return strcasecmp(name, "utf-8") == 0 || strcasecmp(name, "utf8") == 0;
}

// The multi-byte UTF-8 sequence at `in` (n > 0 bytes, in[0] at least 0x80): its length when it is
// well-formed (no overlong form, surrogate or code point above U+10FFFF), else 0, with *subpart
// the length of its longest well-formed start (at least 1).
size_t utf8_sequence(const uint8_t *in, size_t n, size_t *subpart)
{
    const uint8_t c = in[0];
    size_t need = 0;
    uint8_t lo = 0x80, hi = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    }
    size_t k = 1;
    while (k <= need && k < n) {
        const uint8_t d = in[k];
        if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF))
            break;
        ++k;
    }
    *subpart = k;
    return need > 0 && k > need ? k : 0;
}

// UTF-8 as it is, each ill-formed sequence replaced by one U+FFFD: the longest start of a
// well-formed sequence counts as one (the "maximal subpart" practice of the Unicode Standard,
// which ICU and the WHATWG decoder follow), any other byte on its own.
void decode_utf8(const uint8_t *in, size_t n, std::string &out)
{
    size_t i = 0;
    while (i < n) {
        if (in[i] < 0x80) {
            size_t j = i + 1;
            while (j < n && in[j] < 0x80)
                ++j;
            out.append(reinterpret_cast<const char *>(in) + i, j - i);
            i = j;
            continue;
        }
        size_t subpart = 0;
        const size_t length = utf8_sequence(in + i, n - i, &subpart);
        if (length > 0)
            out.append(reinterpret_cast<const char *>(in) + i, length);
        else
            out += kReplacement;
        i += subpart;
    }
}

// The charset text in the core's "UTF-8, else cp1252" charset is read in.
const char *resolve_charset(const char *charset, uint64_t n, const uint8_t *bytes)
{
    if (charset == nullptr || strcmp(charset, PST_CHARSET_UTF8_ELSE_CP1252) != 0)
        return charset;
    return bytes != nullptr && pst_valid_utf8(n, bytes) ? "UTF-8" : "CP1252";
}

// Decodes n bytes in charset to UTF-8 along the route found for it.
bool decode_to_utf8(const char *charset, bool prefer_icu, const uint8_t *in, size_t n, std::string &out)
{
    if (is_utf8_name(charset)) {
        decode_utf8(in, n, out);
        return out.size() < PST_MALLOC_CAP;
    }
    if (!prefer_icu) {
        // The common case, a name glibc knows, without probing for a route first.
        if (t_converters.get(charset) != (iconv_t)-1)
            return decode_iconv(charset, in, n, out);
    }
    Route r;
    if (!find_route(charset, prefer_icu, &r))
        return false;
    switch (r.engine) {
    case Engine::Iconv:
        return decode_iconv(r.name, in, n, out);
    case Engine::Icu: {
        std::u16string u;
        if (!decode_icu_utf16(r, in, n, u))
            return false;
        utf16_to_utf8(u.data(), u.size(), out);
        return out.size() < PST_MALLOC_CAP;
    }
    case Engine::Table:
        decode_table(r.table, in, n, out);
        return true;
    }
    return false;
}

// The finished record: the text plus a NUL, length counting the NUL, charset "utf-8".
pst_data utf8_result(const std::string &text)
{
    pst_data d{};
    if ((uint64_t)text.size() + 1 > PST_MALLOC_CAP)
        return d;
    d.bytes = static_cast<uint8_t *>(pst_malloc((uint64_t)text.size() + 1));
    d.charset = strdup("utf-8");
    if (d.bytes == nullptr || d.charset == nullptr) {
        pst_data_free(&d);
        return pst_data{};
    }
    memcpy(d.bytes, text.data(), text.size());
    d.bytes[text.size()] = 0;
    d.length = (uint32_t)text.size() + 1;
    return d;
}

const char *or_null(const char *s)
{
    return s != nullptr ? s : "(null)";
}

} // namespace

// ---- the table -------------------------------------------------------------------------------

const pst_codepage *pst_codepage_table(void)
{
    return kCodepages;
}

pst_codepage pst_codepage_lookup(uint32_t codepage)
{
    const pst_codepage *cp = kCodepages;
    while (cp->codepage != 0 && cp->codepage != codepage)
        ++cp;
    return *cp;
}

char *pst_folder_converter_name(uint32_t codepage)
{
    pst_codepage cp = pst_codepage_lookup(codepage);
    return strdup(cp.codepage != 0 ? cp.converter_name : "utf-8");
}

char *pst_folder_mime_name(uint32_t codepage)
{
    pst_codepage cp = pst_codepage_lookup(codepage);
    return strdup(cp.codepage != 0 ? cp.mime_name : "utf-8");
}

bool pst_charset_is_supported(const char *charset)
{
    Route r;
    return charset != nullptr &&
           (strcmp(charset, PST_CHARSET_UTF8_ELSE_CP1252) == 0 || find_route(charset, false, &r));
}

bool pst_valid_utf8(uint64_t n, const uint8_t *b)
{
    uint64_t i = 0;
    while (i < n) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        size_t subpart = 0;
        const size_t length = utf8_sequence(b + i, n - i, &subpart);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool pst_charset_holds(const char *charset, uint64_t n, const uint8_t *bytes)
{
    if (charset == nullptr || (bytes == nullptr && n > 0) || n >= PST_MALLOC_CAP)
        return false;
    charset = resolve_charset(charset, n, bytes);
    if (unit_size(charset) > 1 || strncasecmp(charset, "ucs", 3) == 0 ||
        strncasecmp(charset, "unicode", 7) == 0)
        return false; // 8-bit text is never in a 16- or 32-bit form
    bool ascii = true;
    for (uint64_t i = 0; i < n && ascii; ++i)
        ascii = bytes[i] < 0x80;
    if (ascii)
        return true;
    if (strcasecmp(charset, "us-ascii") == 0 || strcasecmp(charset, "ascii") == 0)
        return false;
    if (strcasecmp(charset, "utf-8") == 0 || strcasecmp(charset, "utf8") == 0)
        return pst_valid_utf8(n, bytes);
    // Every decoder puts U+FFFD in place of what it cannot read, and no 8-bit code page has a
    // byte sequence of its own for U+FFFD.
    std::string out;
    if (!decode_to_utf8(charset, pst_use_icu_library() != 0, bytes, (size_t)n, out))
        return false;
    return out.find(kReplacement) == std::string::npos;
}

// ---- copies ----------------------------------------------------------------------------------

pst_data pst_data_copy(pst_data d)
{
    pst_data c{};
    c.length = d.length;
    c.type = d.type;
    c.count = d.count;
    if (d.bytes != nullptr) {
        c.bytes = static_cast<uint8_t *>(pst_malloc((uint64_t)d.length + 1));
        if (c.bytes == nullptr)
            return pst_data{};
        memcpy(c.bytes, d.bytes, d.length);
        c.bytes[d.length] = 0;
    }
    if (d.offsets != nullptr && d.count > 0) {
        c.offsets = static_cast<uint32_t *>(pst_malloc((uint64_t)d.count * sizeof(uint32_t)));
        if (c.offsets == nullptr) {
            pst_data_free(&c);
            return pst_data{};
        }
        memcpy(c.offsets, d.offsets, (size_t)d.count * sizeof(uint32_t));
    }
    if (d.charset != nullptr) {
        c.charset = strdup(d.charset);
        if (c.charset == nullptr) {
            pst_data_free(&c);
            return pst_data{};
        }
    }
    return c;
}

// ---- the iconv back end ----------------------------------------------------------------------

pst_data pst_charset_to_utf8_iconv(const char *charset, uint64_t n, const uint8_t *bytes)
{
    if (charset == nullptr || bytes == nullptr || n >= PST_MALLOC_CAP)
        return pst_data{};
    charset = resolve_charset(charset, n, bytes);
    const uint8_t *in = bytes;
    std::string ascii;
    if (strcmp(charset, "us-ascii") == 0) {
        // Bytes with the high bit set are not ASCII: each becomes a blank.
        ascii.assign(reinterpret_cast<const char *>(bytes), (size_t)n);
        for (char &ch : ascii) {
            if ((unsigned char)ch & 0x80)
                ch = ' ';
        }
        in = reinterpret_cast<const uint8_t *>(ascii.data());
    }
    std::string out;
    if (!decode_to_utf8(charset, false, in, (size_t)n, out)) {
        // A charset nothing knows converts nothing: the empty text.
        out.clear();
    }
    return utf8_result(out);
}

// UTF-16LE is the text of every Unicode file and is decoded here directly: opening an iconv
// converter for each string costs more than the conversion. The result is what glibc's
// UTF-16LE converter with the replacement of decode_iconv gives: U+FFFD for each unpaired
// surrogate (the next unit is read afresh), one U+FFFD for input that ends inside a unit or a
// pair, every other unit (U+0000 and U+FEFF too) as is.
pst_data pst_utf16le_to_utf8_iconv(uint64_t n, const uint8_t *bytes)
{
    if (bytes == nullptr || n >= PST_MALLOC_CAP)
        return pst_data{};
    // Code point at unit i (sets *units to 1 or 2); 0xFFFD for an unpaired surrogate, and
    // *units 0 when the input ends inside a unit or a pair.
    auto at = [bytes, n](uint64_t i, int *units) -> uint32_t {
        if (n - i < 2)
            return *units = 0, 0xFFFD;
        uint32_t c = bytes[i] | (uint32_t)bytes[i + 1] << 8;
        *units = 1;
        if (c < 0xD800 || c > 0xDFFF)
            return c;
        if (c >= 0xDC00)
            return 0xFFFD;
        if (n - i < 4)
            return *units = 0, 0xFFFD;
        uint32_t d = bytes[i + 2] | (uint32_t)bytes[i + 3] << 8;
        if (d < 0xDC00 || d > 0xDFFF)
            return 0xFFFD;
        *units = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
    };
    auto width = [](uint32_t c) -> uint64_t { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; };
    uint64_t size = 0;
    for (uint64_t i = 0; i < n;) {
        int units;
        size += width(at(i, &units));
        if (units == 0)
            break;
        i += 2 * (uint64_t)units;
    }
    pst_data d{};
    if (size + 1 > PST_MALLOC_CAP)
        return d;
    d.bytes = static_cast<uint8_t *>(pst_malloc(size + 1));
    d.charset = strdup("utf-8");
    if (d.bytes == nullptr || d.charset == nullptr) {
        pst_data_free(&d);
        return pst_data{};
    }
    uint8_t *o = d.bytes;
    for (uint64_t i = 0; i < n;) {
        int units;
        uint32_t c = at(i, &units);
        if (c < 0x80) {
            *o++ = (uint8_t)c;
        } else if (c < 0x800) {
            *o++ = (uint8_t)(0xC0 | (c >> 6));
            *o++ = (uint8_t)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = (uint8_t)(0xE0 | (c >> 12));
            *o++ = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
            *o++ = (uint8_t)(0x80 | (c & 0x3F));
        } else {
            *o++ = (uint8_t)(0xF0 | (c >> 18));
            *o++ = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
            *o++ = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
            *o++ = (uint8_t)(0x80 | (c & 0x3F));
        }
        if (units == 0)
            break;
        i += 2 * (uint64_t)units;
    }
    *o = 0;
    d.length = (uint32_t)size + 1;
    return d;
}

// ---- the ICU back end ------------------------------------------------------------------------

pst_data pst_convert_charset_to_charset(const char *from, const char *to, uint64_t n, const uint8_t *bytes)
{
    int32_t debug = pst_debug_icu_library();
    if (debug == 2) {
        pst_log_and_print("pst_convert_charset_to_charset(\"%s\", \"%s\", %p | %i)\n", or_null(from),
                          or_null(to), (const void *)bytes, (int)n);
    } else if (debug > 2) {
        char shown[80] = "";
        if (bytes != nullptr) {
            size_t k = n < 79 ? (size_t)n : 79;
            memcpy(shown, bytes, k);
            shown[k] = 0;
        }
        pst_log_and_print("pst_convert_charset_to_charset(\"%s\", \"%s\", %p | %i | {%s})\n", or_null(from),
                          or_null(to), (const void *)bytes, (int)n, shown);
    }
    if (from == nullptr || to == nullptr || bytes == nullptr || n >= PST_MALLOC_CAP)
        return pst_data{};
    if (from[0] == '\0')
        from = "utf8";
    from = resolve_charset(from, n, bytes);
    if (strcasecmp(from, "US-ASCII") == 0 || strcasecmp(from, "ASCII") == 0)
        from = "iso-8859-1";
    if (n == 0) {
        pst_data d{};
        d.bytes = static_cast<uint8_t *>(pst_malloc(1));
        if (d.bytes == nullptr)
            return pst_data{};
        d.bytes[0] = 0;
        return d;
    }

    // Source to UTF-16.
    std::u16string u;
    Route route;
    // UTF-8 is read by the core's own decoder, as in the iconv back end.
    bool found = find_route(from, true, &route);
    if (found && route.engine == Engine::Icu && !is_utf8_name(from)) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *c = open_icu(route.name, &err, &route.fix);
        if (U_FAILURE(err) || c == nullptr) {
            if (c != nullptr)
                ucnv_close(c);
            if (debug) {
                pst_log_and_print("toUconverter: ucnv_open(charset = %s, err = %i) = %p [%s]\n", from,
                                  (int)err, (void *)c, u_errorName(err));
            }
            return pst_data{};
        }
        const char *src = reinterpret_cast<const char *>(bytes);
        int32_t need = ucnv_toUChars(c, nullptr, 0, src, (int32_t)n, &err);
        if (err == U_BUFFER_OVERFLOW_ERROR || err == U_STRING_NOT_TERMINATED_WARNING)
            err = U_ZERO_ERROR;
        if (U_FAILURE(err) || ((uint64_t)need + 8) * 2 > PST_MALLOC_CAP) {
            if (debug) {
                pst_log_and_print("ucnv_toUChars(toUconverter [%s], NULL, 0, %p, %i, %i) [%s]\n", from,
                                  (const void *)bytes, (int)n, (int)err, u_errorName(err));
            }
            ucnv_close(c);
            return pst_data{};
        }
        u.assign((size_t)need + 8, u'\0');
        ucnv_toUChars(c, u.data(), need + 8, src, (int32_t)n, &err);
        ucnv_close(c);
        if (U_FAILURE(err)) {
            if (debug) {
                pst_log_and_print("ucnv_toUChars(toUconverter[%s], %p, %i, %p, %i, %i) [%s]\n", from,
                                  (void *)u.data(), need + 8, (const void *)bytes, (int)n, (int)err,
                                  u_errorName(err));
            }
            return pst_data{};
        }
        u.resize((size_t)need);
        apply_icu_fix(route.fix, route.name, u);
    } else {
        // A charset ICU does not know: decode through glibc or the core's tables, then to UTF-16.
        std::string text;
        if (!found || !decode_to_utf8(from, true, bytes, (size_t)n, text)) {
            if (debug) {
                pst_log_and_print("toUconverter: ucnv_open(charset = %s, err = %i) = %p [%s]\n", from,
                                  (int)U_FILE_ACCESS_ERROR, (void *)nullptr,
                                  u_errorName(U_FILE_ACCESS_ERROR));
            }
            return pst_data{};
        }
        UErrorCode err = U_ZERO_ERROR;
        int32_t need = 0;
        u_strFromUTF8WithSub(nullptr, 0, &need, text.data(), (int32_t)text.size(), 0xFFFD, nullptr, &err);
        err = U_ZERO_ERROR;
        if ((uint64_t)need * 2 > PST_MALLOC_CAP)
            return pst_data{};
        u.assign((size_t)need + 1, u'\0');
        u_strFromUTF8WithSub(u.data(), need + 1, nullptr, text.data(), (int32_t)text.size(), 0xFFFD, nullptr,
                             &err);
        if (U_FAILURE(err))
            return pst_data{};
        u.resize((size_t)need);
    }

    // UTF-16 to the target.
    UErrorCode err = U_ZERO_ERROR;
    UConverter *c = ucnv_open(to, &err);
    if (U_FAILURE(err) || c == nullptr) {
        if (debug) {
            pst_log_and_print("fromUconverter: ucnv_open(charset = %s, err = %i) = %p [%s]\n", to, (int)err,
                              (void *)c, u_errorName(err));
        }
        return pst_data{};
    }
    int32_t need = ucnv_fromUChars(c, nullptr, 0, u.data(), (int32_t)u.size(), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR || err == U_STRING_NOT_TERMINATED_WARNING)
        err = U_ZERO_ERROR;
    if (U_FAILURE(err) || (uint64_t)need + 1 > PST_MALLOC_CAP) {
        if (debug) {
            pst_log_and_print("ucnv_fromUChars(fromUconverter [%s], NULL, 0, %p, %i, %i) [%s]\n", to,
                              (void *)u.data(), (int)u.size(), (int)err, u_errorName(err));
        }
        ucnv_close(c);
        return pst_data{};
    }
    pst_data d{};
    d.bytes = static_cast<uint8_t *>(pst_malloc((uint64_t)need + 1));
    if (d.bytes == nullptr) {
        ucnv_close(c);
        return pst_data{};
    }
    ucnv_fromUChars(c, reinterpret_cast<char *>(d.bytes), need + 1, u.data(), (int32_t)u.size(), &err);
    ucnv_close(c);
    if (U_FAILURE(err)) {
        if (debug) {
            pst_log_and_print("ucnv_fromUChars(fromUconverter [%s], %p, %i, %p, %i, %i) [%s]\n", to,
                              (void *)d.bytes, need + 1, (void *)u.data(), (int)u.size(), (int)err,
                              u_errorName(err));
        }
        free(d.bytes);
        return pst_data{};
    }
    d.bytes[need] = 0;
    d.length = (uint32_t)need + 1;
    return d;
}

pst_data pst_utf16le_to_utf8_icu(uint64_t n, const uint8_t *bytes)
{
    pst_data d = pst_convert_charset_to_charset("UTF-16LE", "UTF-8", n, bytes);
    if (d.bytes != nullptr) {
        d.charset = strdup("utf-8");
        if (d.charset == nullptr) {
            pst_data_free(&d);
            return pst_data{};
        }
    }
    return d;
}

pst_data pst_charset_to_utf8_icu(const char *charset, pst_data source)
{
    if (charset != nullptr && charset[0] == '\0')
        return pst_data_copy(source);
    return pst_convert_charset_to_charset(charset, "utf8", source.length, source.bytes);
}

// ---- the configured back end -----------------------------------------------------------------

pst_data pst_utf16le_to_utf8(uint64_t n, const uint8_t *bytes)
{
    if (pst_use_icu_library() != 0)
        return pst_utf16le_to_utf8_icu(n, bytes);
    return pst_utf16le_to_utf8_iconv(n, bytes);
}

pst_data pst_charset_to_utf8(const char *charset, pst_data source)
{
    if (pst_use_icu_library() != 0)
        return pst_charset_to_utf8_icu(charset, source);
    return pst_charset_to_utf8_iconv(charset, source.length, source.bytes);
}

// ---- single-byte tables ----------------------------------------------------------------------
// Code points of the bytes 0x80-0xFF; the bytes below 0x80 are ASCII. U+FFFD marks a byte the
// code page leaves unassigned. Where the Mac code pages give a byte as a letter plus a
// presentation hint, the letter alone is kept.

namespace
{

// IBM code page 853 (DOS Latin 3: Turkish, Maltese, Esperanto).
// clang-format off
const uint16_t kCp853[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x0109, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x0108,
    0x00C9, 0x010B, 0x010A, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x0130, 0x00D6, 0x00DC, 0x011D, 0x00A3, 0x011C, 0x00D7, 0x0135,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x011E, 0x011F, 0x0124, 0x0125, 0xFFFD, 0x00BD, 0x0134, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x015C, 0x015D, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0xFFFD, 0xFFFD, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0xFFFD, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x0120, 0x0121, 0x00B5, 0x0126, 0x0127, 0x00DA, 0x00DB, 0x00D9, 0x016C, 0x016D, 0xFFFD, 0x00B4,
    0x00AD, 0xFFFD, 0x2113, 0x0149, 0x02D8, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x02D9, 0xFFFD, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// Mac OS Arabic.
// clang-format off
const uint16_t kMacArabic[128] = {
    0x00C4, 0x00A0, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x06BA, 0x00AB, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x2026, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00BB, 0x00F4, 0x00F6, 0x00F7, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x066A, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x060C, 0x002D, 0x002E, 0x002F,
    0x0660, 0x0661, 0x0662, 0x0663, 0x0664, 0x0665, 0x0666, 0x0667, 0x0668, 0x0669, 0x003A, 0x061B, 0x003C, 0x003D, 0x003E, 0x061F,
    0x274A, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627, 0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x0637, 0x0638, 0x0639, 0x063A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0640, 0x0641, 0x0642, 0x0643, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x0649, 0x064A, 0x064B, 0x064C, 0x064D, 0x064E, 0x064F,
    0x0650, 0x0651, 0x0652, 0x067E, 0x0679, 0x0686, 0x06D5, 0x06A4, 0x06AF, 0x0688, 0x0691, 0x007B, 0x007C, 0x007D, 0x0698, 0x06D2,
};
// clang-format on

// Mac OS Hebrew.
// clang-format off
const uint16_t kMacHebrew[128] = {
    0x00C4, 0x05F2, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x20AA, 0x0027, 0x0029, 0x0028, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x05DC, 0x201E, 0xF89B, 0xF89C, 0xF89D, 0xF89E, 0x05BC, 0xFB4B, 0xFB35, 0x2026, 0x00A0, 0x05B8, 0x05B7, 0x05B5, 0x05B6, 0x05B4,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0xFB2A, 0xFB2B, 0x05BF, 0x05B0, 0x05B2, 0x05B1, 0x05BB, 0x05B9, 0x05B8, 0x05B3,
    0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7, 0x05D8, 0x05D9, 0x05DA, 0x05DB, 0x05DC, 0x05DD, 0x05DE, 0x05DF,
    0x05E0, 0x05E1, 0x05E2, 0x05E3, 0x05E4, 0x05E5, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA, 0x007D, 0x005D, 0x007B, 0x005B, 0x007C,
};
// clang-format on

// Mac OS Thai.
// clang-format off
const uint16_t kMacThai[128] = {
    0x00AB, 0x00BB, 0x2026, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x201C, 0x201D, 0x0E4D,
    0xFFFD, 0x2022, 0x0E31, 0x0E47, 0x0E34, 0x0E35, 0x0E36, 0x0E37, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x2018, 0x2019, 0xFFFD,
    0x00A0, 0x0E01, 0x0E02, 0x0E03, 0x0E04, 0x0E05, 0x0E06, 0x0E07, 0x0E08, 0x0E09, 0x0E0A, 0x0E0B, 0x0E0C, 0x0E0D, 0x0E0E, 0x0E0F,
    0x0E10, 0x0E11, 0x0E12, 0x0E13, 0x0E14, 0x0E15, 0x0E16, 0x0E17, 0x0E18, 0x0E19, 0x0E1A, 0x0E1B, 0x0E1C, 0x0E1D, 0x0E1E, 0x0E1F,
    0x0E20, 0x0E21, 0x0E22, 0x0E23, 0x0E24, 0x0E25, 0x0E26, 0x0E27, 0x0E28, 0x0E29, 0x0E2A, 0x0E2B, 0x0E2C, 0x0E2D, 0x0E2E, 0x0E2F,
    0x0E30, 0x0E31, 0x0E32, 0x0E33, 0x0E34, 0x0E35, 0x0E36, 0x0E37, 0x0E38, 0x0E39, 0x0E3A, 0x2060, 0x200B, 0x2013, 0x2014, 0x0E3F,
    0x0E40, 0x0E41, 0x0E42, 0x0E43, 0x0E44, 0x0E45, 0x0E46, 0x0E47, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E4D, 0x2122, 0x0E4F,
    0x0E50, 0x0E51, 0x0E52, 0x0E53, 0x0E54, 0x0E55, 0x0E56, 0x0E57, 0x0E58, 0x0E59, 0x00AE, 0x00A9, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD,
};
// clang-format on

// Mac OS Croatian.
// clang-format off
const uint16_t kMacCroatian[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x0160, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x017D, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x2206, 0x00B5, 0x2202, 0x2211, 0x220F, 0x0161, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x017E, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x0106, 0x00AB, 0x010C, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x0110, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0xF8FF, 0x00A9, 0x2044, 0x20AC, 0x2039, 0x203A, 0x00C6, 0x00BB,
    0x2013, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x0107, 0x00C1, 0x010D, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0x0111, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x03C0, 0x00CB, 0x02DA, 0x00B8, 0x00CA, 0x00E6, 0x02C7,
};
// clang-format on

} // namespace
