// Fuzzes opening a PST file and walking it as the folder list and the item lists do: the store,
// every folder reachable from the root folder with its subfolder summaries and item rows, its
// contents table's rows read one by one, and the rows of its associated contents table; and the
// top folder's subfolders found by their parent in the node B-tree.

#include "fuzz_pst.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Reads every field of a row, so that a bad pointer or a missing terminator shows up here.
size_t touchItem(const pst_folder_item &item)
{
    size_t n = item.nid + item.kind + item.flags + item.importance + item.date.year + item.last_modified.day;
    for (const char *s : {item.subject, item.sender, item.to, item.cc, item.bcc, item.message_class})
        n += s ? strlen(s) : 0;
    return n;
}

size_t touchFolder(const pst_folder_handler *f)
{
    size_t n = strlen(f->name) + strlen(f->container_class) + f->kind + f->unread_count;
    if (f->charset)
        n += strlen(f->charset);
    if (f->items_loaded && f->items)
        for (uint32_t i = 0; i < f->message_count; ++i)
            n += touchItem(f->items[i]);
    if (f->subfolders_loaded && f->subfolders)
        for (uint32_t i = 0; i < f->subfolder_count; ++i)
            n += strlen(f->subfolders[i].name) + strlen(f->subfolders[i].container_class);
    if (f->message_nids)
        for (uint32_t i = 0; i < f->message_count; ++i)
            n += f->message_nids[i];
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzpst::MemFile file(data, size);
    if (!file.path())
        return 0;
    pst_handler *pst = pst_open(file.path());
    if (!pst)
        return 0;
    volatile size_t sink = strlen(pst->display_name) + pst->record_key_length;
    fuzzpst::walkFolders(pst, [&](pst_folder_handler *f) {
        sink = sink + touchFolder(f);
        // The contents table kept open, its rows read one at a time by row ID.
        if (pst_folder_rows *rows = pst_folder_rows_open(pst, f->nid)) {
            pst_folder_item item;
            for (uint32_t i = 0; f->message_nids && i < f->message_count; ++i) {
                if (pst_folder_rows_read(rows, f->message_nids[i], &item) == 1)
                    sink = sink + touchItem(item);
                pst_folder_item_free_strings(&item);
            }
            sink =
                sink + uint32_t(pst_folder_rows_read(rows, f->nid, &item) + 1) + pst_folder_rows_count(rows);
            pst_folder_item_free_strings(&item);
            pst_folder_rows_close(&rows);
        }
        pst_folder_handler *assoc =
            pst_folder_open(pst, f->nid, PST_FOLDER_ITEM_ROWS, PST_TABLE_ASSOC_CONTENTS);
        if (assoc) {
            sink = sink + touchFolder(assoc);
            pst_folder_free(&assoc);
        }
    });
    // The subfolders of the top folder found by their parent: one walk of the whole node B-tree,
    // and the hierarchy tables read where parts of it could not be.
    uint32_t count = 0;
    uint32_t *nids = nullptr;
    int complete = 0;
    if (pst_folder_subfolders_by_parent(pst, pst->ipm_subtree_nid, &count, &nids, &complete))
        for (uint32_t i = 0; i < count; ++i)
            sink = sink + nids[i] + uint32_t(complete);
    free(nids);
    pst_close(&pst);
    return 0;
}
