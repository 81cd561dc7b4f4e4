// dump_json.cpp: `pstdump --json`, the folder tree of a PST file with every item row as one JSON
// document on standard output. Tests and benchmarks read it, so its shape is a stable interface:
//
//   {"store": {"display_name": S, "ipm_subtree_nid": N},
//    "folders": [ {"nid": N, "path": S, "container_class": S|null, "kind": N,
//                  "content_count": N, "unread_count": N,
//                  "items": [ {"nid": N, "subject": S, "sender": S, "kind": N,
//                              "message_class": S, "date": "YYYY-MM-DDTHH:MM:SSZ"} ] } ] }
//
// Folders come depth-first from the root folder (NID 0x122), children in hierarchy-table order;
// a folder's path is "/" + the root folder's name, then "/" + each name below it. The document is
// streamed: only one folder's rows are in memory at a time, plus the NIDs of the subfolders still
// to visit on the way down.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "dump_message.h"
#include "json_writer.h"
#include "pstcore.h"
#include "pstdump.h"

namespace
{

constexpr uint32_t kRootFolderNid = 0x122;
// Folder nesting deeper than this is taken as damage (a hierarchy that loops back on itself
// through fresh NIDs cannot be told apart otherwise); deeper folders are skipped.
constexpr int kMaxFolderDepth = 256;

struct FolderWalk {
    pst_handler *pst;
    JsonWriter &json;
    const JsonDumpOptions &options;
    std::unordered_set<uint32_t> seen; // folders already written: a folder listed twice is skipped
};

void writeDate(JsonWriter &json, const pst_datetime &d)
{
    char text[48];
    snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned(d.year), unsigned(d.month),
             unsigned(d.day), unsigned(d.hour), unsigned(d.minute), unsigned(d.second));
    json.value(text);
}

void writeItem(FolderWalk &walk, const pst_folder_item &item)
{
    JsonWriter &json = walk.json;
    json.beginObject();
    json.key("nid");
    json.value(item.nid);
    json.key("subject");
    json.value(item.subject ? item.subject : "");
    json.key("sender");
    json.value(item.sender ? item.sender : "");
    json.key("kind");
    json.value(uint32_t(item.kind));
    json.key("message_class");
    json.value(item.message_class ? item.message_class : "");
    json.key("date");
    writeDate(json, item.date);
    // Per-item additions of other options (the full message of --messages) go here.
    if (walk.options.messages)
        pstdump_write_message(json, walk.pst, item.nid);
    json.endObject();
}

// Opens folder `nid` with its item rows. When the rows cannot be read, opens it without them so
// that the folder and its subfolders are still listed; *rowsLost tells the caller.
pst_folder_handler *openFolder(pst_handler *pst, uint32_t nid, bool *rowsLost)
{
    *rowsLost = false;
    pst_folder_handler *f = pst_folder_open_with_flags(pst, nid, PST_FOLDER_ITEM_ROWS);
    if (f)
        return f;
    f = pst_folder_open_with_flags(pst, nid, PST_FOLDER_QUICK);
    if (f)
        *rowsLost = true;
    return f;
}

void writeFolder(FolderWalk &walk, uint32_t nid, const std::string &parentPath, int depth)
{
    if (depth > kMaxFolderDepth) {
        fprintf(stderr, "pstdump: folder 0x%" PRIx32 " nests too deep, skipped\n", nid);
        return;
    }
    if (!walk.seen.insert(nid).second) {
        fprintf(stderr, "pstdump: folder 0x%" PRIx32 " is listed twice, skipped\n", nid);
        return;
    }
    bool rowsLost = false;
    pst_folder_handler *f = openFolder(walk.pst, nid, &rowsLost);
    if (!f) {
        fprintf(stderr, "pstdump: folder 0x%" PRIx32 " cannot be read, skipped\n", nid);
        return;
    }
    if (rowsLost)
        fprintf(stderr, "pstdump: items of folder 0x%" PRIx32 " cannot be read, skipped\n", nid);

    std::string path = parentPath + "/" + (f->name ? f->name : "");
    JsonWriter &json = walk.json;
    json.beginObject();
    json.key("nid");
    json.value(f->nid);
    json.key("path");
    json.value(path);
    json.key("container_class");
    json.value(static_cast<const char *>(f->container_class));
    json.key("kind");
    json.value(uint32_t(f->kind));
    json.key("content_count");
    json.value(f->message_count);
    json.key("unread_count");
    json.value(f->unread_count);
    json.key("items");
    json.beginArray();
    if (f->items_loaded && f->items) {
        for (uint32_t i = 0; i < f->message_count; ++i)
            writeItem(walk, f->items[i]);
    }
    json.endArray();
    json.endObject();

    // Keep only the subfolder NIDs on the way down; the rows go now.
    std::vector<uint32_t> children;
    if (f->subfolder_nids)
        children.assign(f->subfolder_nids, f->subfolder_nids + f->subfolder_count);
    pst_folder_free(&f);
    for (uint32_t child : children)
        writeFolder(walk, child, path, depth + 1);
}

} // namespace

int pstdump_json(const char *path, const JsonDumpOptions &options)
{
    pst_handler *pst = pst_open(path);
    if (!pst) {
        fprintf(stderr, "pstdump: %s: cannot open as a PST file\n", path);
        return 1;
    }
    int status = 0;
    {
        JsonWriter json(stdout, options.pretty);
        json.beginObject();
        json.key("store");
        json.beginObject();
        json.key("display_name");
        json.value(pst->display_name ? pst->display_name : "");
        json.key("ipm_subtree_nid");
        json.value(pst->ipm_subtree_nid);
        json.endObject();
        json.key("folders");
        json.beginArray();
        FolderWalk walk{pst, json, options, {}};
        writeFolder(walk, kRootFolderNid, std::string(), 0);
        json.endArray();
        json.endObject();
        if (!json.finish()) {
            fprintf(stderr, "pstdump: cannot write the output\n");
            status = 1;
        }
    }
    pst_close(&pst);
    return status;
}
