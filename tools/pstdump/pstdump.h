// pstdump.h: the commands of pstdump, the developers' window into a PST file.
#pragma once

// Options of the JSON dump.
struct JsonDumpOptions {
    bool pretty = false;   // indent the document
    bool messages = false; // add each item's full message (the "message" object)
};

// `pstdump --json FILE`: writes the store, then every folder depth-first from the root folder
// with its item rows, as one JSON document to standard output. Folders and items that cannot be
// read are skipped with a line on standard error. Returns the process exit status: 0, or 1 when
// the file cannot be opened or the output cannot be written.
int pstdump_json(const char *path, const JsonDumpOptions &options);
