// pst_data.cpp: the core's allocator, the pst_data carrier, the shared lists and the decoder
// that turns a raw property value into a native value.
//
// Every value handled here came from a PST file and may be damaged: every length and count is
// checked in 64 bits against the value's own length and the allocation cap before it is used.
// Uses the date layer (pst_date) and the charset layer (pst_charset) for dates and text.

#include "pst_data.h"

#include "pst_charset.h"
#include "pst_date.h"

#include <execinfo.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void *pst_malloc(uint64_t size)
{
    if (size > PST_MALLOC_CAP)
        return nullptr;
    // malloc(0) may return NULL, which every caller would take as failure.
    return malloc(size == 0 ? 1 : (size_t)size);
}

bool pst_buffer_holds(const void *buffer, uint64_t n)
{
    if (buffer == nullptr)
        return false;
    return malloc_usable_size(const_cast<void *>(buffer)) >= n;
}

void pst_data_free(pst_data *d)
{
    if (d == nullptr)
        return;
    free(d->bytes);
    d->bytes = nullptr;
    pst_data_free_extras(d);
}

void pst_data_free_extras(pst_data *d)
{
    if (d == nullptr)
        return;
    free(d->offsets);
    d->offsets = nullptr;
    free(d->charset);
    d->charset = nullptr;
}

void pst_data_clear(pst_data *d)
{
    if (d == nullptr)
        return;
    *d = pst_data{};
}

// ---- lists -----------------------------------------------------------------------------------

void pst_string_list_free(pst_string_list **list)
{
    if (list == nullptr || *list == nullptr)
        return;
    pst_string_list *l = *list;
    if (l->items != nullptr) {
        for (uint32_t i = 0; i < l->count; ++i)
            free(l->items[i]);
    }
    free(l->items);
    free(l->lengths);
    free(l);
    *list = nullptr;
}

void pst_value_array_free(pst_value_array **array)
{
    if (array == nullptr || *array == nullptr)
        return;
    free((*array)->items);
    free(*array);
    *array = nullptr;
}

void pst_free_pointer_array(uint64_t n, void **array)
{
    if (array == nullptr)
        return;
    for (uint64_t i = 0; i < n; ++i)
        free(array[i]);
    free(array);
}

void pst_string_array_free(pst_string_array *a)
{
    if (a == nullptr)
        return;
    free(a->text);
    a->text = nullptr;
    pst_free_pointer_array(a->items ? a->count : 0, reinterpret_cast<void **>(a->items));
    a->items = nullptr;
    a->count = 0;
}

void pst_free_string_array(char **array)
{
    if (array == nullptr)
        return;
    for (char **p = array; *p != nullptr; ++p)
        free(*p);
    free(array);
}

// ---- type tests ------------------------------------------------------------------------------

bool pst_value_is_int16(pst_data v)
{
    return v.type == PT_SHORT && v.length >= 2;
}
bool pst_value_is_int32(pst_data v)
{
    return v.type == PT_LONG && v.length >= 4;
}
bool pst_value_is_int64(pst_data v)
{
    return v.type == PT_I8 && v.length >= 8;
}
bool pst_value_is_float(pst_data v)
{
    return v.type == PT_FLOAT && v.length >= 4;
}
bool pst_value_is_double(pst_data v)
{
    return v.type == PT_DOUBLE && v.length >= 8;
}
bool pst_value_is_string(pst_data v)
{
    return v.type == PT_STRING8 || v.type == PT_UNICODE;
}
bool pst_value_is_multi_string(pst_data v)
{
    return v.type == PT_MV_STRING8 || v.type == PT_MV_UNICODE;
}
bool pst_value_is_binary(pst_data v)
{
    return v.type == PT_BINARY;
}
bool pst_value_is_systime(pst_data v)
{
    return v.type == PT_SYSTIME && v.length >= 8;
}
bool pst_value_is_bool(pst_data v)
{
    return v.type == PT_BOOLEAN && v.length >= 1;
}

// ---- byte swaps and backtraces ---------------------------------------------------------------

uint16_t pst_swap16(uint16_t *v)
{
    if (v == nullptr)
        return 0;
    *v = __builtin_bswap16(*v);
    return *v;
}

uint32_t pst_swap32(uint32_t *v)
{
    if (v == nullptr)
        return 0;
    *v = __builtin_bswap32(*v);
    return *v;
}

uint64_t pst_swap64(uint64_t *v)
{
    if (v == nullptr)
        return 0;
    *v = __builtin_bswap64(*v);
    return *v;
}

namespace
{
void *g_backtrace[128]; // the stack kept by pst_backtrace_store
int g_backtrace_depth;  // frames in g_backtrace
} // namespace

void pst_backtrace_store(void)
{
    g_backtrace_depth = backtrace(g_backtrace, 128);
}

void pst_backtrace_print(void)
{
    if (g_backtrace_depth <= 1)
        return;
    char **names = backtrace_symbols(g_backtrace, g_backtrace_depth);
    if (names == nullptr)
        return;
    for (int i = 1; i <= 3 && i < g_backtrace_depth; ++i)
        fprintf(stderr, "TRACE: %s\n", names[i]);
    free(names);
}

// ---- decoding --------------------------------------------------------------------------------
//
// Layout of the variable multi-valued types (PT_MV_STRING8, PT_MV_UNICODE, PT_MV_BINARY):
//   OFFSET      SIZE     FIELD    MEANING
//      0          4      count    number of elements, at most kMaxMultiCount
//      4      4*count    offsets  start of each element, from the start of the value
//   ...                  data     element i runs from offsets[i] to offsets[i+1]; the last
//                                 element runs to the end of the value
// All numbers little-endian.

namespace
{

constexpr uint64_t kMaxMultiCount = 39321600; // 300 MiB of 8-byte pointers

uint32_t read_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint64_t read_u64(const uint8_t *p)
{
    return (uint64_t)read_u32(p) | ((uint64_t)read_u32(p + 4) << 32);
}

double read_double(const uint8_t *p)
{
    uint64_t bits = read_u64(p);
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// A fresh copy of n bytes, or NULL.
void *copy_bytes(const uint8_t *p, uint64_t n)
{
    void *r = pst_malloc(n);
    if (r != nullptr && n > 0)
        memcpy(r, p, (size_t)n);
    return r;
}

// A fresh NUL-terminated copy of converted text (stops at the first NUL), or NULL when the
// conversion produced nothing. Frees the converted record.
char *take_text(pst_data converted)
{
    char *r = nullptr;
    if (converted.bytes != nullptr) {
        size_t n = strnlen(reinterpret_cast<const char *>(converted.bytes), converted.length);
        r = static_cast<char *>(pst_malloc((uint64_t)n + 1));
        if (r != nullptr) {
            memcpy(r, converted.bytes, n);
            r[n] = '\0';
        }
    }
    pst_data_free(&converted);
    return r;
}

char *decode_string8(const pst_data &v)
{
    if (v.length >= 3 && v.bytes[0] == 0xEF && v.bytes[1] == 0xBB && v.bytes[2] == 0xBF) {
        // A UTF-8 byte-order mark: the rest is UTF-8 (each ill-formed sequence becomes U+FFFD).
        pst_data rest{};
        rest.bytes = v.bytes + 3;
        rest.length = v.length - 3;
        return take_text(pst_charset_to_utf8("UTF-8", rest));
    }
    const char *charset = v.charset != nullptr ? v.charset : "iso-8859-1";
    return take_text(pst_charset_to_utf8(charset, v));
}

// Fixed-size elements: count = length / size, trailing bytes ignored.
pst_value_array *decode_fixed_array(const pst_data &v, uint32_t size)
{
    uint64_t count = v.length / size;
    auto *a = static_cast<pst_value_array *>(pst_malloc(sizeof(pst_value_array)));
    if (a == nullptr)
        return nullptr;
    a->count = 0;
    a->items = nullptr;
    if (count == 0)
        return a;
    uint64_t elem = size;
    if (v.type == PT_MV_CURRENCY)
        elem = sizeof(double);
    if (v.type == PT_MV_APPTIME || v.type == PT_MV_SYSTIME)
        elem = sizeof(pst_datetime);
    void *items = pst_malloc(count * elem);
    if (items == nullptr) {
        free(a);
        return nullptr;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *p = v.bytes + i * size;
        switch (v.type) {
        case PT_MV_CURRENCY:
            static_cast<double *>(items)[i] = (double)(int64_t)read_u64(p) / 10000.0;
            break;
        case PT_MV_APPTIME:
            static_cast<pst_datetime *>(items)[i] = pst_datetime_from_ole(read_double(p));
            break;
        case PT_MV_SYSTIME:
            static_cast<pst_datetime *>(items)[i] = pst_datetime_from_filetime(read_u64(p));
            break;
        default:
            memcpy(static_cast<uint8_t *>(items) + i * size, p, size);
            break;
        }
    }
    a->count = (uint32_t)count;
    a->items = items;
    return a;
}

// Variable-size elements (see the layout above). Any element outside the value, or running
// backwards, rejects the whole value.
pst_string_list *decode_variable_list(const pst_data &v)
{
    if (v.length < 4)
        return nullptr;
    uint64_t count = read_u32(v.bytes);
    if (count > kMaxMultiCount)
        return nullptr;
    if (4 + 4 * count > v.length)
        return nullptr; // the offset table must fit in the value
    auto *list = static_cast<pst_string_list *>(pst_malloc(sizeof(pst_string_list)));
    if (list == nullptr)
        return nullptr;
    *list = pst_string_list{};
    if (count == 0)
        return list;
    list->items = static_cast<char **>(pst_malloc(count * sizeof(char *)));
    if (list->items == nullptr) {
        free(list);
        return nullptr;
    }
    memset(list->items, 0, (size_t)count * sizeof(char *));
    list->count = (uint32_t)count;
    if (v.type == PT_MV_BINARY) {
        list->lengths = static_cast<uint32_t *>(pst_malloc(count * sizeof(uint32_t)));
        if (list->lengths == nullptr) {
            pst_string_list_free(&list);
            return nullptr;
        }
        memset(list->lengths, 0, (size_t)count * sizeof(uint32_t));
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t start = read_u32(v.bytes + 4 + 4 * i);
        uint64_t end = i + 1 < count ? read_u32(v.bytes + 4 + 4 * (i + 1)) : v.length;
        if (end > v.length || start > end) {
            pst_string_list_free(&list);
            return nullptr;
        }
        uint64_t n = end - start;
        const uint8_t *p = v.bytes + start;
        if (v.type == PT_MV_UNICODE) {
            // An element that converts to nothing stays a NULL entry.
            list->items[i] = take_text(pst_utf16le_to_utf8(n, p));
            continue;
        }
        if (v.type == PT_MV_STRING8) {
            // Each element is read as a single 8-bit value is, in the value's charset.
            pst_data element{};
            element.bytes = const_cast<uint8_t *>(p);
            element.length = (uint32_t)n;
            element.type = PT_STRING8;
            element.charset = v.charset;
            list->items[i] = decode_string8(element);
            continue;
        }
        char *e = static_cast<char *>(pst_malloc(n + 1));
        if (e == nullptr) {
            pst_string_list_free(&list);
            return nullptr;
        }
        memcpy(e, p, (size_t)n);
        if (v.type == PT_MV_BINARY) {
            list->lengths[i] = (uint32_t)n;
        } else {
            e[n] = '\0';
        }
        list->items[i] = e;
    }
    return list;
}

} // namespace

void *pst_value_decode(pst_data v)
{
    if (v.bytes == nullptr)
        return nullptr;
    switch (v.type) {
    case PT_SHORT:
        return v.length >= 2 ? copy_bytes(v.bytes, 2) : nullptr;
    case PT_LONG:
    case PT_FLOAT:
    case PT_ERROR:
        return v.length >= 4 ? copy_bytes(v.bytes, 4) : nullptr;
    case PT_DOUBLE:
    case PT_I8:
        return v.length >= 8 ? copy_bytes(v.bytes, 8) : nullptr;
    case PT_BOOLEAN:
        return v.length >= 1 ? copy_bytes(v.bytes, 1) : nullptr;
    case PT_CURRENCY: {
        if (v.length < 8)
            return nullptr;
        auto *r = static_cast<double *>(pst_malloc(sizeof(double)));
        // Single-precision arithmetic, as the value has always been shown.
        if (r != nullptr)
            *r = (double)((float)(int64_t)read_u64(v.bytes) / 10000.0f);
        return r;
    }
    case PT_APPTIME:
    case PT_SYSTIME: {
        if (v.length < 8)
            return nullptr;
        auto *r = static_cast<pst_datetime *>(pst_malloc(sizeof(pst_datetime)));
        if (r == nullptr)
            return nullptr;
        *r = v.type == PT_APPTIME ? pst_datetime_from_ole(read_double(v.bytes))
                                  : pst_datetime_from_filetime(read_u64(v.bytes));
        return r;
    }
    case PT_CLSID:
        return v.length == 16 ? copy_bytes(v.bytes, 16) : nullptr;
    case PT_BINARY: {
        auto *r = static_cast<uint8_t *>(pst_malloc((uint64_t)v.length + 1));
        if (r == nullptr)
            return nullptr;
        memcpy(r, v.bytes, v.length);
        r[v.length] = 0;
        return r;
    }
    case PT_STRING8:
        return decode_string8(v);
    case PT_UNICODE:
        return take_text(pst_utf16le_to_utf8(v.length, v.bytes));
    case PT_MV_SHORT:
        return decode_fixed_array(v, 2);
    case PT_MV_LONG:
    case PT_MV_FLOAT:
        return decode_fixed_array(v, 4);
    case PT_MV_DOUBLE:
    case PT_MV_I8:
    case PT_MV_CURRENCY:
    case PT_MV_APPTIME:
    case PT_MV_SYSTIME:
        return decode_fixed_array(v, 8);
    case PT_MV_CLSID:
        return decode_fixed_array(v, 16);
    case PT_MV_STRING8:
    case PT_MV_UNICODE:
    case PT_MV_BINARY:
        return decode_variable_list(v);
    default:
        return nullptr;
    }
}

void pst_value_free(uint16_t type, void *decoded)
{
    if (decoded == nullptr)
        return;
    switch (type) {
    case PT_MV_SHORT:
    case PT_MV_LONG:
    case PT_MV_FLOAT:
    case PT_MV_DOUBLE:
    case PT_MV_I8:
    case PT_MV_CURRENCY:
    case PT_MV_APPTIME:
    case PT_MV_SYSTIME:
    case PT_MV_CLSID: {
        auto *a = static_cast<pst_value_array *>(decoded);
        pst_value_array_free(&a);
        return;
    }
    case PT_MV_STRING8:
    case PT_MV_UNICODE:
    case PT_MV_BINARY: {
        auto *l = static_cast<pst_string_list *>(decoded);
        pst_string_list_free(&l);
        return;
    }
    default:
        free(decoded);
        return;
    }
}
