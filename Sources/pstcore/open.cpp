// open.cpp: opening and closing a PST file. pst_open reads the header, chooses the layout and the
// block encoding, then reads through the property contexts the few store-wide values every
// caller needs: the message store (NID 0x21), the name-to-ID map (NID 0x61) and the root folder
// (NID 0x122). pst_close releases all of it.
//
// Header fields used (the first 564 bytes are read for both layouts):
//   OFFSET ANSI / UNICODE  SIZE   FIELD         MEANING
//      0                     4    dwMagic       "!BDN" (0x4E444221)
//      4                     4    dwCRCPartial  read again by pst_header_crc; not verified
//     10                     2    wVer          14 or 15 ANSI; 36 the 4 KiB-page layout (refused);
//                                               anything else the Unicode layout
//    188 / 224             4 / 8  BREFNBT.ib    file offset of the NBT root page
//    196 / 240             4 / 8  BREFBBT.ib    file offset of the BBT root page
//    461 / 513               1    bCryptMethod  0 none, 1 permutation, 2 cyclic; others read as 0

#include "pst_folder_private.h"
#include "pst_ltp.h"
#include "pst_internal.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

inline constexpr uint16_t kVerLargePages = 36;
inline constexpr uint64_t kStoreNid = 0x21, kNameMapNid = 0x61, kRootFolderNid = 0x122;

char *dup_text(const char *s)
{
    size_t n = strlen(s) + 1;
    auto *c = static_cast<char *>(pst_malloc(n));
    if (c != nullptr)
        memcpy(c, s, n);
    return c;
}

// The NID in an entry ID (bytes 20 to 23), 0 when the value is shorter than 24 bytes.
uint32_t nid_of_entry_id(pst_pc *pc, uint32_t id)
{
    pst_data v = pst_pc_get(pc, id);
    uint32_t nid = (v.bytes != nullptr && v.length >= 24) ? pst_le32(v.bytes + 20) : 0;
    pst_data_free(&v);
    return nid;
}

// Reads the message store's properties into h. False fails the open.
bool read_store(pst_handler *h)
{
    pst_pc *pc = pst_pc_open(h, kStoreNid);
    if (pc == nullptr)
        return false;
    bool ok = false;
    pst_data v = pst_pc_get(pc, 0x35E0); // IPM subtree entry ID
    if (v.bytes != nullptr) {
        if (v.length >= 24)
            h->ipm_subtree_nid = pst_le32(v.bytes + 20);
        pst_data_free(&v);
        ok = true;
    }
    if (ok) {
        v = pst_pc_get(pc, 0x35DF); // valid-folder mask
        if (v.bytes != nullptr && v.length >= 4)
            h->valid_folder_mask = pst_le32(v.bytes);
        pst_data_free(&v);
        h->sent_items_nid = nid_of_entry_id(pc, 0x35E4);
        h->deleted_items_nid = nid_of_entry_id(pc, 0x35E3);
        h->outbox_nid = nid_of_entry_id(pc, 0x35E2);
        h->drafts_nid = nid_of_entry_id(pc, 0x36D7);

        v = pst_pc_get(pc, 0x3001); // display name
        if (v.bytes != nullptr) {
            if (v.type != PT_STRING8 && v.type != PT_UNICODE) {
                ok = false;
            } else {
                // No code page applies to the store's own strings: the file's default.
                if (v.type == PT_STRING8) {
                    free(v.charset);
                    v.charset = pst_strdup(pst_string_reading(!h->unicode, PstStringCodepages{}).charset);
                }
                h->display_name = static_cast<char *>(pst_value_decode(v));
            }
        }
        pst_data_free(&v);
    }
    if (ok) {
        v = pst_pc_get(pc, 0x0FF9); // record key
        if (v.bytes != nullptr) {
            if (v.type != PT_BINARY) {
                ok = false;
            } else {
                h->record_key = static_cast<uint8_t *>(pst_value_decode(v));
                if (h->record_key != nullptr)
                    h->record_key_length = v.length;
            }
        }
        pst_data_free(&v);
    }
    pst_pc_free(&pc);
    return ok;
}

} // namespace

pst_handler *pst_open(const char *path)
{
    if (path == nullptr)
        return nullptr;
    auto *h = static_cast<pst_handler *>(pst_malloc(sizeof(pst_handler)));
    if (h == nullptr)
        return nullptr;
    *h = pst_handler{};
    h->fd = -1;
    h->valid_folder_mask = 255;
    h->default_codepage = 65001;
    h->path = dup_text(path);
    if (h->path == nullptr) {
        pst_close(&h);
        return nullptr;
    }

    h->fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (h->fd < 0 || fstat(h->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        pst_close(&h);
        return nullptr;
    }
    h->file_size = (uint64_t)st.st_size;

    h->header = static_cast<uint8_t *>(pst_malloc(kPstHeaderBytes));
    if (h->header == nullptr || !pst_file_read(h, 0, kPstHeaderBytes, h->header) ||
        !pst_has_magic(h->header, kPstHeaderBytes)) {
        pst_close(&h);
        return nullptr;
    }
    const uint16_t wVer = pst_le16(h->header + 10);
    if (wVer == kVerLargePages) { // 4 KiB pages and blocks: a layout this reader does not read
        pst_close(&h);
        return nullptr;
    }
    h->unicode = (wVer & ~1u) != 14;
    h->default_codepage = h->unicode ? 65001 : 28591;
    if (h->unicode) {
        h->nbt_root = pst_le64(h->header + 224);
        h->bbt_root = pst_le64(h->header + 240);
    } else {
        h->nbt_root = pst_le32(h->header + 188);
        h->bbt_root = pst_le32(h->header + 196);
    }
    uint8_t crypt = h->header[h->unicode ? 513 : 461];
    h->crypt_method = crypt <= 2 ? crypt : 0;

    if (!read_store(h)) {
        pst_close(&h);
        return nullptr;
    }
    if (h->display_name == nullptr)
        h->display_name = dup_text("NONAME_FOUND");
    if (h->record_key == nullptr) {
        h->record_key = reinterpret_cast<uint8_t *>(dup_text("XXXXXXXX"));
        h->record_key_length = 0;
    }
    if (h->display_name == nullptr || h->record_key == nullptr) {
        pst_close(&h);
        return nullptr;
    }

    // The name-to-ID map: a missing context or stream leaves it empty.
    pst_data map = pst_node_pc_get(h, kNameMapNid, 0x0003);
    if (map.bytes != nullptr && map.length >= 8) {
        const uint32_t n = map.length / 8;
        h->nameids = static_cast<pst_nameid *>(pst_malloc((uint64_t)n * sizeof(pst_nameid)));
        if (h->nameids != nullptr) {
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t *e = map.bytes + 8ull * i;
                h->nameids[i] = {pst_le32(e), pst_le16(e + 4), pst_le16(e + 6)};
            }
            h->nameid_count = n;
            pst_nameid_index_build(h);
        }
    }
    pst_data_free(&map);

    // The root folder names the contacts and calendar folders; a missing context is no failure.
    pst_pc *root = pst_pc_open(h, kRootFolderNid);
    if (root != nullptr) {
        h->contacts_nid = nid_of_entry_id(root, 0x36D1);
        h->calendar_nid = nid_of_entry_id(root, 0x36D0);
        pst_pc_free(&root);
    }
    return h;
}

void pst_close(pst_handler **handler)
{
    if (handler == nullptr || *handler == nullptr)
        return;
    pst_handler *h = *handler;
    free(h->path);
    free(h->nameids);
    if (h->named_strings != nullptr) {
        for (pst_named_string *e = h->named_strings; e->name != nullptr; ++e)
            pst_named_string_free(e);
        free(h->named_strings);
    }
    free(h->subject_override);
    if (h->fd >= 0)
        close(h->fd);
    free(h->header);
    free(h->display_name);
    free(h->record_key);
    pst_page_cache_free(h->page_cache);
    pst_nameid_index_free(h->nameid_index);
    pst_read_window_free(h->read_window);
    pst_folder_parents_free(h->folder_parents);
    free(h);
    *handler = nullptr;
}
