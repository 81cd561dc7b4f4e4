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
    if (size > PST_MALLOC_CAP) return nullptr;
    // malloc(0) may return NULL, which every caller would take as failure.
    return malloc(size == 0 ? 1 : (size_t)size);
}

bool pst_buffer_holds(const void *buffer, uint64_t n)
{
    if (buffer == nullptr) return false;
    return malloc_usable_size(const_cast<void *>(buffer)) >= n;
}

void pst_data_free(pst_data *d)
{
    if (d == nullptr) return;
    free(d->bytes);
    d->bytes = nullptr;
    pst_data_free_extras(d);
}

void pst_data_free_extras(pst_data *d)
{
    if (d == nullptr) return;
    free(d->offsets);
    d->offsets = nullptr;
    free(d->charset);
    d->charset = nullptr;
}

void pst_data_clear(pst_data *d)
{
    if (d == nullptr) return;
    *d = pst_data{};
}

// ---- lists -----------------------------------------------------------------------------------

void pst_string_list_free(pst_string_list **list)
{
    if (list == nullptr || *list == nullptr) return;
    pst_string_list *l = *list;
    if (l->items != nullptr) {
        for (uint32_t i = 0; i < l->count; ++i) free(l->items[i]);
    }
    free(l->items);
    free(l->lengths);
    free(l);
    *list = nullptr;
}

void pst_value_array_free(pst_value_array **array)
{
    if (array == nullptr || *array == nullptr) return;
    free((*array)->items);
    free(*array);
    *array = nullptr;
}

void pst_free_pointer_array(uint64_t n, void **array)
{
    if (array == nullptr) return;
    for (uint64_t i = 0; i < n; ++i) free(array[i]);
    free(array);
}

void pst_string_array_free(pst_string_array *a)
{
    if (a == nullptr) return;
    free(a->text);
    a->text = nullptr;
    pst_free_pointer_array(a->items ? a->count : 0, reinterpret_cast<void **>(a->items));
    a->items = nullptr;
    a->count = 0;
}

void pst_free_string_array(char **array)
{
    if (array == nullptr) return;
    for (char **p = array; *p != nullptr; ++p) free(*p);
    free(array);
}

// ---- type tests ------------------------------------------------------------------------------

bool pst_value_is_int16(pst_data v) { return v.type == PT_SHORT && v.length >= 2; }
bool pst_value_is_int32(pst_data v) { return v.type == PT_LONG && v.length >= 4; }
bool pst_value_is_int64(pst_data v) { return v.type == PT_I8 && v.length >= 8; }
bool pst_value_is_float(pst_data v) { return v.type == PT_FLOAT && v.length >= 4; }
bool pst_value_is_double(pst_data v) { return v.type == PT_DOUBLE && v.length >= 8; }
bool pst_value_is_string(pst_data v) { return v.type == PT_STRING8 || v.type == PT_UNICODE; }
bool pst_value_is_multi_string(pst_data v)
{
    return v.type == PT_MV_STRING8 || v.type == PT_MV_UNICODE;
}
bool pst_value_is_binary(pst_data v) { return v.type == PT_BINARY; }
bool pst_value_is_systime(pst_data v) { return v.type == PT_SYSTIME && v.length >= 8; }
bool pst_value_is_bool(pst_data v) { return v.type == PT_BOOLEAN && v.length >= 1; }

// ---- byte swaps and backtraces ---------------------------------------------------------------

uint16_t pst_swap16(uint16_t *v)
{
    if (v == nullptr) return 0;
    *v = __builtin_bswap16(*v);
    return *v;
}

uint32_t pst_swap32(uint32_t *v)
{
    if (v == nullptr) return 0;
    *v = __builtin_bswap32(*v);
    return *v;
}

uint64_t pst_swap64(uint64_t *v)
{
    if (v == nullptr) return 0;
    *v = __builtin_bswap64(*v);
    return *v;
}

namespace {
void *g_backtrace[128]; // the stack kept by pst_backtrace_store
int g_backtrace_depth;  // frames in g_backtrace
} // namespace

void pst_backtrace_store(void)
{
    g_backtrace_depth = backtrace(g_backtrace, 128);
}

void pst_backtrace_print(void)
{
    if (g_backtrace_depth <= 1) return;
    char **names = backtrace_symbols(g_backtrace, g_backtrace_depth);
    if (names == nullptr) return;
    for (int i = 1; i <= 3 && i < g_backtrace_depth; ++i) fprintf(stderr, "TRACE: %s\n", names[i]);
    free(names);
}
