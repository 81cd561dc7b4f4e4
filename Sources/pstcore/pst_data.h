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
// Release with pst_string_list_free, which frees the elements, the arrays and the record.
struct pst_string_list {
    uint32_t count;    // number of elements
    char **items;      // owned array of count owned element pointers (an element may be NULL)
    uint32_t *lengths; // owned array of count byte lengths (without any NUL) for a list of binary
                       // elements, which carry no terminator; NULL for lists of strings
};

// A fixed-size multi-valued property decoded: count elements of one native type in one owned
// array (int16_t, int32_t, float, double, int64_t, 16-byte CLSID, or pst_datetime).
// Release with pst_value_array_free.
struct pst_value_array {
    uint32_t count; // number of elements
    void *items;    // owned array of count elements, NULL when count is 0
};

// One string plus a counted array of strings, all owned (used for attachment MIME parts).
// Release with pst_string_array_free.
struct pst_string_array {
    char *text;     // owned NUL-terminated string, or NULL
    uint32_t count; // entries in items
    char **items;   // owned array of count owned strings (an entry may be NULL), or NULL
};

// Returns size bytes of fresh memory (release with free()), or NULL when size is above
// PST_MALLOC_CAP or memory is short. Every caller treats NULL as failure.
void *pst_malloc(uint64_t size);

// True when buffer is a live heap block (from pst_malloc/malloc) that holds at least n bytes.
// A NULL buffer gives false. The check relies on the allocator's recorded block size.
bool pst_buffer_holds(const void *buffer, uint64_t n);

// Frees bytes, offsets and charset and sets those three fields to NULL; length, type and count
// are left as they were. A NULL pointer is accepted.
void pst_data_free(pst_data *d);
// Frees offsets and charset only (sets them to NULL); bytes are left.
void pst_data_free_extras(pst_data *d);
// Zeroes every field without freeing anything.
void pst_data_clear(pst_data *d);

// Decodes a property value into a fresh native value, or NULL when the value is absent, of an
// unknown type or damaged. What comes back, by type (release as shown, or with pst_value_free):
//   PT_SHORT int16_t*, PT_LONG int32_t*, PT_FLOAT float*, PT_ERROR uint32_t*, PT_DOUBLE double*,
//   PT_I8 int64_t*, PT_BOOLEAN uint8_t*, PT_CURRENCY double* (computed in single precision),
//   PT_APPTIME and PT_SYSTIME pst_datetime*, PT_CLSID 16 bytes, PT_BINARY the bytes plus a NUL,
//   PT_STRING8 and PT_UNICODE a NUL-terminated UTF-8 char*: all freed with free().
//   PT_MV_SHORT/LONG/FLOAT/DOUBLE/I8/CURRENCY(double)/CLSID/APPTIME/SYSTIME(pst_datetime):
//   pst_value_array*, freed with pst_value_array_free.
//   PT_MV_STRING8, PT_MV_UNICODE, PT_MV_BINARY: pst_string_list*, freed with pst_string_list_free.
void *pst_value_decode(pst_data value);
// Frees a result of pst_value_decode for a value of the given type. NULL is accepted.
void pst_value_free(uint16_t type, void *decoded);

// Type tests run before decoding: type and a minimum length.
bool pst_value_is_int16(pst_data v);        // PT_SHORT, at least 2 bytes
bool pst_value_is_int32(pst_data v);        // PT_LONG, at least 4 bytes
bool pst_value_is_int64(pst_data v);        // PT_I8, at least 8 bytes
bool pst_value_is_float(pst_data v);        // PT_FLOAT, at least 4 bytes
bool pst_value_is_double(pst_data v);       // PT_DOUBLE, at least 8 bytes
bool pst_value_is_string(pst_data v);       // PT_STRING8 or PT_UNICODE
bool pst_value_is_multi_string(pst_data v); // PT_MV_STRING8 or PT_MV_UNICODE
bool pst_value_is_binary(pst_data v);       // PT_BINARY
bool pst_value_is_systime(pst_data v);      // PT_SYSTIME, at least 8 bytes
bool pst_value_is_bool(pst_data v);         // PT_BOOLEAN, at least 1 byte

// Frees the elements, the arrays and the record, and sets *list to NULL. NULL is accepted.
void pst_string_list_free(pst_string_list **list);
// Frees the array and the record, and sets *array to NULL. NULL is accepted.
void pst_value_array_free(pst_value_array **array);
// Frees n element pointers of array, then array. NULL array is accepted.
void pst_free_pointer_array(uint64_t n, void **array);
// Frees text and every item and the item array; sets the pointers to NULL and count to 0.
void pst_string_array_free(pst_string_array *a);
// Frees each string of a NULL-terminated array, then the array.
void pst_free_string_array(char **array);

// Byte-swap in place and return the swapped value. NULL gives 0.
uint16_t pst_swap16(uint16_t *v);
uint32_t pst_swap32(uint32_t *v);
uint64_t pst_swap64(uint64_t *v);

// Stores up to 128 return addresses of the current call stack into a process-wide buffer, and
// prints frames 1 to 3 of the stored stack to standard error as "TRACE: %s\n". Diagnostics only;
// not safe for concurrent use.
void pst_backtrace_store(void);
void pst_backtrace_print(void);
