// json_writer.cpp: the streaming JSON writer of pstdump (see json_writer.h).
#include "json_writer.h"

#include <cassert>
#include <charconv>

// Builds JSON text in a memory buffer and hands it to a stdio stream in blocks. Keys, values and
// opening brackets first go through beforeValue(), which reads two pieces of state: m_afterKey,
// set by key() and cleared by the value that follows, and m_first, the stack of open containers.
// Strings and closing brackets check the buffer size and flush once it reaches 64 KiB. A failed
// write is remembered in m_failed, so callers can leave the check to finish(), which comes last,
// with all containers closed.
JsonWriter::JsonWriter(FILE *out, bool pretty) : m_out(out), m_pretty(pretty)
{
    m_buf.reserve(kFlushBytes + 4096);
}

JsonWriter::~JsonWriter()
{
    flush();
}

// A failure is permanent: later calls skip fwrite but still clear the buffer, so a long dump to a
// broken stream neither grows in memory nor writes text after a gap.
bool JsonWriter::flush()
{
    if (!m_buf.empty()) {
        if (!m_failed && fwrite(m_buf.data(), 1, m_buf.size(), m_out) != m_buf.size())
            m_failed = true;
        m_buf.clear();
    }
    return !m_failed;
}

bool JsonWriter::finish()
{
    assert(m_first.empty());
    m_buf.push_back('\n');
    flush();
    // fwrite may only have filled the stream's own buffer, so an error such as a full disk can
    // first show here.
    if (fflush(m_out) != 0)
        m_failed = true;
    return !m_failed;
}

void JsonWriter::newline()
{
    if (!m_pretty)
        return;
    m_buf.push_back('\n');
    m_buf.append(2 * m_first.size(), ' ');
}

// Writes the separator a new member needs: a comma after an earlier member, and in pretty mode
// a line break with indentation. A value that follows its key needs neither.
void JsonWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_first.empty())
        return;
    if (!m_first.back())
        m_buf.push_back(',');
    m_first.back() = false;
    newline();
}

void JsonWriter::beginObject()
{
    beforeValue();
    m_buf.push_back('{');
    m_first.push_back(true);
}

void JsonWriter::endObject()
{
    assert(!m_first.empty() && !m_afterKey);
    bool empty = m_first.back();
    // The level is popped before newline(), so the closing bracket is indented like the line that
    // opened it. An empty object stays on one line as {}.
    m_first.pop_back();
    if (!empty)
        newline();
    m_buf.push_back('}');
    maybeFlush();
}

void JsonWriter::beginArray()
{
    beforeValue();
    m_buf.push_back('[');
    m_first.push_back(true);
}

void JsonWriter::endArray()
{
    assert(!m_first.empty() && !m_afterKey);
    bool empty = m_first.back();
    m_first.pop_back();
    if (!empty)
        newline();
    m_buf.push_back(']');
    maybeFlush();
}

void JsonWriter::key(std::string_view k)
{
    assert(!m_first.empty() && !m_afterKey);
    // Must run while m_afterKey is still false, or it would take the key for a value and leave out
    // the comma. In pretty mode the second key of the outermost object is preceded by a comma, a
    // line break and two blanks.
    beforeValue();
    appendString(m_buf, k);
    m_buf.push_back(':');
    if (m_pretty)
        m_buf.push_back(' ');
    m_afterKey = true;
}

void JsonWriter::value(std::string_view s)
{
    beforeValue();
    appendString(m_buf, s);
    maybeFlush();
}

// Without this overload a char pointer would pick value(bool), since the built-in pointer
// conversion ranks above the one to string_view.
void JsonWriter::value(const char *s)
{
    if (!s)
        null();
    else
        value(std::string_view(s));
}

void JsonWriter::value(uint64_t n)
{
    beforeValue();
    // Enough for any 64-bit number, at most 20 characters with a sign, so the result of to_chars
    // needs no error check.
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, n);
    m_buf.append(tmp, r.ptr);
}

void JsonWriter::value(int64_t n)
{
    beforeValue();
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, n);
    m_buf.append(tmp, r.ptr);
}

void JsonWriter::value(bool b)
{
    beforeValue();
    m_buf.append(b ? "true" : "false");
}

void JsonWriter::null()
{
    beforeValue();
    m_buf.append("null");
}

namespace
{

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes there are not one.
// Rejects overlong forms, surrogates and code points above U+10FFFF.
size_t utf8SequenceLength(std::string_view s, size_t i)
{
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = at(i);
    size_t n = s.size() - i;
    auto cont = [&](size_t k) { return (at(i + k) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return n >= 2 && cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The length test comes first so that cont() never reads past the end of s.
        if (n < 3 || !cont(1) || !cont(2))
            return 0;
        if (c == 0xE0 && at(i + 1) < 0xA0)
            return 0; // overlong
        if (c == 0xED && at(i + 1) >= 0xA0)
            return 0; // UTF-16 surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || !cont(1) || !cont(2) || !cont(3))
            return 0;
        if (c == 0xF0 && at(i + 1) < 0x90)
            return 0; // overlong
        if (c == 0xF4 && at(i + 1) >= 0x90)
            return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

void JsonWriter::appendString(std::string &out, std::string_view s)
{
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out.append("\\u00");
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
            ++i;
            continue;
        }
        size_t n = utf8SequenceLength(s, i);
        // Only one byte is skipped, so what follows is tried afresh: E2 82 41 gives two U+FFFD and
        // then keeps the A.
        if (n == 0) {
            out.append("\xEF\xBF\xBD"); // U+FFFD for one stray byte
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    out.push_back('"');
}
