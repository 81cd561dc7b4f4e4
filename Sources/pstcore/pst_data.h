// pst_data.h: the core's value and buffer record, its allocator and the shared lists.
//
// Every allocation of the core goes through pst_malloc, which refuses absurd sizes read from a
// damaged file. Records returned by the core belong to the caller and are released with the
// matching pst_*_free function.
#pragma once

#include <cstddef>
#include <cstdint>

// The core's allocation cap: 300 MiB. A request above it always fails.
inline constexpr uint64_t PST_MALLOC_CAP = 314572800ULL;

// Property types (MS-OXCDATA).
enum : uint16_t {
    PT_UNSPECIFIED = 0x0000,
    PT_SHORT = 0x0002,
    PT_LONG = 0x0003,
    PT_FLOAT = 0x0004,
    PT_DOUBLE = 0x0005,
    PT_CURRENCY = 0x0006,
    PT_APPTIME = 0x0007,
    PT_ERROR = 0x000A,
    PT_BOOLEAN = 0x000B,
    PT_OBJECT = 0x000D,
    PT_I8 = 0x0014,
    PT_STRING8 = 0x001E,
    PT_UNICODE = 0x001F,
    PT_SYSTIME = 0x0040,
    PT_CLSID = 0x0048,
    PT_SVREID = 0x00FB,
    PT_SRESTRICT = 0x00FD,
    PT_ACTIONS = 0x00FE,
    PT_BINARY = 0x0102,
    PT_MV_SHORT = 0x1002,
    PT_MV_LONG = 0x1003,
    PT_MV_FLOAT = 0x1004,
    PT_MV_DOUBLE = 0x1005,
    PT_MV_CURRENCY = 0x1006,
    PT_MV_APPTIME = 0x1007,
    PT_MV_I8 = 0x1014,
    PT_MV_STRING8 = 0x101E,
    PT_MV_UNICODE = 0x101F,
    PT_MV_SYSTIME = 0x1040,
    PT_MV_CLSID = 0x1048,
    PT_MV_BINARY = 0x1102,
};

// A property value as raw bytes tagged with its type; also the core's general byte buffer.
// Passed and returned by value. A zeroed pst_data (every field 0) means "absent".
struct pst_data {
    uint32_t length;   // byte length of the value; for converted text, see the charset layer
    uint8_t *bytes;    // owned buffer, NULL when there is no value
    uint16_t type;     // property type (PT_*), 0 when none
    uint32_t *offsets; // owned start offsets of the data blocks of a multi-block value, or NULL
    uint16_t count;    // entries in offsets; 1 for a single block
    char *charset;     // owned charset name for PT_STRING8 bytes, or NULL ("iso-8859-1")
};

// A counted list of owned elements; for string types each is NUL-terminated UTF-8.
struct pst_string_list {
    uint32_t count; // number of elements
    char **items;   // owned array of count owned element pointers (an element may be NULL)
};

// Returns size bytes of fresh memory (release with free()), or NULL when size is above
// PST_MALLOC_CAP or memory is short. Every caller treats NULL as failure.
void *pst_malloc(uint64_t size);
