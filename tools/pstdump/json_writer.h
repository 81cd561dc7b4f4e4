// json_writer.h: a small streaming JSON writer for pstdump.
//
// Output goes into a buffer that is handed to a stdio stream in large pieces, so a dump of a
// large file costs a few big writes rather than one per value. Nothing is kept once written:
// memory stays bounded whatever the size of the document. Strings are written as UTF-8 with
// JSON escaping; bytes that are not valid UTF-8 become U+FFFD, so the output always parses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter
{
public:
    // Writes to `out` (not owned, not closed). `pretty` indents by two blanks per level.
    explicit JsonWriter(FILE *out, bool pretty = false);
    ~JsonWriter(); // flushes

    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // Inside an object, every value is preceded by its key.
    void key(std::string_view k);

    void value(std::string_view s);
    void value(const char *s); // NULL writes null
    void value(uint64_t n);
    void value(int64_t n);
    void value(uint32_t n) { value(static_cast<uint64_t>(n)); }
    void value(int n) { value(static_cast<int64_t>(n)); }
    void value(bool b);
    void null();

    // Ends the document with a newline and flushes. Returns false when a write failed.
    bool finish();
    // Hands the buffered text to the stream. Returns false when a write failed.
    bool flush();

    // Appends `s` to `out` as a quoted JSON string (exposed for tests).
    static void appendString(std::string &out, std::string_view s);

private:
    void beforeValue();
    void newline();
    void maybeFlush()
    {
        if (m_buf.size() >= kFlushBytes)
            flush();
    }

    static constexpr size_t kFlushBytes = 1 << 16;

    FILE *m_out;
    bool m_pretty;
    bool m_failed = false;
    bool m_afterKey = false;
    std::string m_buf;
    // One entry per open container: true until its first member is written.
    std::vector<bool> m_first;
};
