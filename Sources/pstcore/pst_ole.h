// pst_ole.h: a read-only compound-file reader working on bytes in memory, and the preview of an
// OLE object: the picture (Windows metafile, bitmap or enhanced metafile) that an embedded object
// carries for display, taken from its presentation stream, its CONTENTS stream or its native data.
//
// The bytes come from a PST attachment and are outside input: every sector number, chain and
// size is checked before use, chain walks are bounded, and nothing is allocated beyond what the
// bytes can hold. No state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pst_data.h"

// An open compound file. Free its tables with pst_cfb_close. An empty one (bytes NULL) means the
// file could not be opened.
struct pst_cfb {
    const uint8_t *bytes;        // the file, not owned; NULL when not open
    uint64_t length;             // bytes in the file
    uint32_t sector_size;        // 512 or 4096
    uint32_t mini_sector_size;   // 64
    uint32_t mini_cutoff;        // streams below this size live in the mini stream (4096)
    uint32_t first_dir_sector;   // first sector of the directory chain
    uint32_t *difat;             // owned: every DIFAT entry (header entries first)
    uint32_t difat_count;        // entries in difat
    uint32_t *fat;               // owned: the FAT, one next-sector value per sector
    uint32_t fat_count;          // entries in fat; 0 when there is no FAT
    uint32_t *minifat;           // owned: the mini FAT, or NULL
    uint32_t minifat_count;      // entries in minifat
    uint8_t *mini_stream;        // owned: the root entry's stream, or NULL
    uint64_t mini_stream_length; // bytes in mini_stream
};

// Opens the compound file in n bytes. Empty when n is 512 or less, the sector shift is not 9 or
// 12, the mini sector shift is not 6, or the DIFAT or FAT cannot be read. The bytes must outlive
// the open file.
pst_cfb pst_cfb_open(const uint8_t *bytes, size_t n);

// Frees the tables and the mini stream and empties the record.
void pst_cfb_close(pst_cfb *f);

// The bytes of every sector of the chain from `start`, concatenated. Empty when a sector lies
// outside the file, a sector number is not in the FAT, or the chain loops.
pst_data pst_cfb_read_chain(uint32_t start, const pst_cfb *f);

// `size` bytes of the regular stream starting at sector `start` (fewer when its chain ends
// first). Empty when size is 0 or a sector is outside the file or the FAT, or the chain loops.
pst_data pst_cfb_read_stream(uint32_t start, uint64_t size, const pst_cfb *f);

// The same for a stream kept in the mini stream, in 64-byte mini sectors chained by the mini FAT.
pst_data pst_cfb_read_mini_stream(uint32_t start, uint64_t size, const pst_cfb *f);

// `size` bytes of a stream: from the mini stream below the cutoff, else a regular stream.
pst_data pst_cfb_read_sized(uint32_t start, uint64_t size, const pst_cfb *f);

// The bytes of the first directory entry whose UTF-8 name equals `name` (entry types and the
// storage tree are not looked at). Empty when there is none or it cannot be read.
pst_data pst_cfb_find_stream(const pst_cfb *f, const char *name);

// The UTF-8 form of a directory entry's 64-byte UTF-16LE name, up to its first NUL character.
// length counts the bytes without the NUL. Empty when it cannot be converted.
pst_data pst_cfb_entry_name(const uint8_t *name64);

// Prints the directory: "Type Size     Sector   Name" then "%3i  %8i %8i %s\n" per entry.
void pst_cfb_list(const pst_cfb *f, FILE *out);

// The picture an OLE object shows. Free with pst_ole_preview_free.
struct pst_ole_preview {
    uint32_t ole_version;        // first 32-bit value of the \1Ole stream
    uint32_t ole_flags;          // second 32-bit value of the \1Ole stream
    uint32_t clipboard_format;   // standard clipboard format of the presentation data, 0 when none
    char *clipboard_format_name; // owned registered format name, or NULL
    char type[4];                // "wmf", "bmp", "emf" or "___" (none)
    uint32_t height;             // from the presentation header, 0 when unknown
    uint32_t width;              // from the presentation header, 0 when unknown
    pst_data stream;             // owned: the stream that holds the picture
    const uint8_t *picture;      // points into stream.bytes; NULL when there is no picture
    uint32_t picture_size;       // bytes of picture
};

// The picture of the OLE object whose compound file is in n bytes, taken from the presentation
// stream with the smallest number (\2OlePres000..999), else CONTENTS, else \1Ole10Native. The
// empty preview (type "___", no picture) when the file cannot be read, has no \1Ole stream of
// more than 7 bytes, or holds no picture.
pst_ole_preview pst_ole_object_preview(const uint8_t *bytes, size_t n);

// Frees the format name and the stream, and empties the record (type "___").
void pst_ole_preview_free(pst_ole_preview *p);
