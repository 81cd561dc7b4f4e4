// dump_eml.cpp: `pstdump --eml`, `--eml-all` and `--dump`.
//
// --eml-all streams: each message is loaded with its attachments' data, its text is written
// straight to standard output as it is assembled, and the message is freed before the next one
// is read.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "dump_eml.h"
#include "pstcore.h"

namespace {

constexpr uint32_t kRootFolderNid = 0x122;
constexpr int kMaxFolderDepth = 256; // deeper folders are taken as damage and skipped

// Writes the RFC 822 text of m to out. Messages with signed or PKCS #7 content have no assembled
// text: their header is followed by the stored content. Returns false when nothing could be made
// or the write failed.
bool writeMessage(pst_msg_handler *m, FILE *out)
{
    if (m->structure == PST_MIME_SIGNED || m->structure == PST_MIME_PKCS7) {
        pst_data h = pst_msg_fetch(m, "", PST_FETCH_HEADER, nullptr);
        bool ok = h.bytes && m->body.bytes && fwrite(h.bytes, 1, h.length, out) == h.length &&
                  fwrite(m->body.bytes, 1, m->body.length, out) == m->body.length;
        pst_data_free(&h);
        return ok;
    }
    return pst_msg_write_rfc822(m, out) >= 0;
}

struct Walk {
    pst_handler *pst;
    std::unordered_set<uint32_t> seen;
    bool writeFailed = false;
};

void emlFolder(Walk &walk, uint32_t nid, int depth)
{
    if (depth > kMaxFolderDepth || !walk.seen.insert(nid).second || walk.writeFailed)
        return;
    pst_folder_handler *f = pst_folder_open_with_flags(walk.pst, nid, 0);
    if (!f) {
        fprintf(stderr, "pstdump: folder 0x%" PRIx32 " cannot be read, skipped\n", nid);
        return;
    }
    std::vector<uint32_t> messages;
    if (f->message_nids)
        messages.assign(f->message_nids, f->message_nids + f->message_count);
    std::vector<uint32_t> children;
    if (f->subfolder_nids)
        children.assign(f->subfolder_nids, f->subfolder_nids + f->subfolder_count);
    pst_folder_free(&f);

    for (uint32_t mid : messages) {
        pst_msg_handler *m = pst_msg_open(walk.pst, mid, 0, PST_LOAD_ALL_DATA);
        if (!m) {
            fprintf(stderr, "pstdump: message %" PRIu32 " cannot be read, skipped\n", mid);
            continue;
        }
        if (printf("=== NID %" PRIu32 "\n", mid) < 0)
            walk.writeFailed = true;
        if (!writeMessage(m, stdout)) {
            if (ferror(stdout))
                walk.writeFailed = true;
            else
                fprintf(stderr, "pstdump: message %" PRIu32 " has no RFC 822 text\n", mid);
        }
        if (putchar('\n') == EOF)
            walk.writeFailed = true;
        pst_msg_free(&m);
        if (walk.writeFailed)
            return;
    }
    for (uint32_t child : children)
        emlFolder(walk, child, depth + 1);
}

// A large output buffer: the text is written in many small pieces.
void bufferStdout()
{
    static char buffer[1 << 20];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

} // namespace

int pstdump_eml(const char *path, uint32_t nid)
{
    pst_handler *pst = pst_open(path);
    if (!pst) {
        fprintf(stderr, "pstdump: %s: cannot open as a PST file\n", path);
        return 1;
    }
    bufferStdout();
    int status = 0;
    pst_msg_handler *m = pst_msg_open(pst, nid, 0, PST_LOAD_ALL_DATA);
    if (!m) {
        fprintf(stderr, "pstdump: message %" PRIu32 " cannot be read\n", nid);
        status = 1;
    } else if (!writeMessage(m, stdout)) {
        fprintf(stderr, "pstdump: message %" PRIu32 " has no RFC 822 text\n", nid);
        status = 1;
    }
    pst_msg_free(&m);
    if (fflush(stdout) != 0)
        status = 1;
    pst_close(&pst);
    return status;
}

int pstdump_eml_all(const char *path)
{
    pst_handler *pst = pst_open(path);
    if (!pst) {
        fprintf(stderr, "pstdump: %s: cannot open as a PST file\n", path);
        return 1;
    }
    bufferStdout();
    Walk walk{pst, {}};
    emlFolder(walk, kRootFolderNid, 0);
    int status = 0;
    if (fflush(stdout) != 0 || walk.writeFailed) {
        fprintf(stderr, "pstdump: cannot write the output\n");
        status = 1;
    }
    pst_close(&pst);
    return status;
}

int pstdump_eml_command(int argc, char **argv)
{
    if (argc < 2)
        return -1;
    const char *cmd = argv[1];
    if (strcmp(cmd, "--eml") == 0) {
        char *end = nullptr;
        if (argc != 4 || !*argv[2])
            goto usage;
        unsigned long long nid = strtoull(argv[2], &end, 0);
        if (*end || nid > UINT32_MAX)
            goto usage;
        return pstdump_eml(argv[3], (uint32_t)nid);
    }
    if (strcmp(cmd, "--eml-all") == 0) {
        if (argc != 3)
            goto usage;
        return pstdump_eml_all(argv[2]);
    }
    if (strcmp(cmd, "--dump") == 0)
        return pstdump_dump(argc - 2, argv + 2);
    return -1;
usage:
    fputs("usage: pstdump --eml NID FILE | --eml-all FILE | --dump WHAT [ARG...] FILE\n", stderr);
    return 2;
}

namespace {

int dumpUsage()
{
    fputs("usage: pstdump --dump WHAT [ARG...] FILE, WHAT one of:\n"
          "  tree [NID]            folder tree (default: the IPM subtree)\n"
          "  messages [NID]        folder tree with each message's header fields\n"
          "  bodies [NID]          folder tree with each message's size, bodies and structure\n"
          "  nbt | bbt             node or block B-tree\n"
          "  pc NID                property context of a node\n"
          "  pc-values NID         ... with string values\n"
          "  subnode-pc NID SUB    property context of subnode SUB of node NID\n"
          "  tc NID                columns of a node's table context\n"
          "  fetch NID             every fetch of a message and its MIME parts\n"
          "  hex NID               the node's data in hex\n"
          "  nid NID               the parts of a NID (no FILE)\n",
          stderr);
    return 2;
}

bool parseId(const char *s, uint32_t *out)
{
    char *end = nullptr;
    if (!s || !*s)
        return false;
    unsigned long long v = strtoull(s, &end, 0);
    if (*end || v > UINT32_MAX)
        return false;
    *out = (uint32_t)v;
    return true;
}

} // namespace

int pstdump_dump(int argc, char **argv)
{
    if (argc < 1)
        return dumpUsage();
    const std::string what = argv[0];
    uint32_t a = 0, b = 0;
    if (what == "nid") {
        if (argc != 2 || !parseId(argv[1], &a))
            return dumpUsage();
        pst_dump_nid(stdout, a);
        return 0;
    }
    // Arguments between WHAT and FILE.
    const int nargs = argc - 2;
    if (nargs < 0)
        return dumpUsage();
    const bool optionalNid = what == "tree" || what == "messages" || what == "bodies";
    const bool oneNid = what == "pc" || what == "pc-values" || what == "tc" || what == "fetch" || what == "hex";
    if (optionalNid) {
        if (nargs > 1 || (nargs == 1 && !parseId(argv[1], &a)))
            return dumpUsage();
    } else if (oneNid) {
        if (nargs != 1 || !parseId(argv[1], &a))
            return dumpUsage();
    } else if (what == "subnode-pc") {
        if (nargs != 2 || !parseId(argv[1], &a) || !parseId(argv[2], &b))
            return dumpUsage();
    } else if (what != "nbt" && what != "bbt") {
        return dumpUsage();
    } else if (nargs != 0) {
        return dumpUsage();
    }
    const char *path = argv[argc - 1];
    pst_handler *pst = pst_open(path);
    if (!pst) {
        fprintf(stderr, "pstdump: %s: cannot open as a PST file\n", path);
        return 1;
    }
    bufferStdout();
    int status = 0;
    if (what == "tree")
        pst_dump_folder_tree(stdout, pst, a, 0);
    else if (what == "messages")
        pst_dump_folder_messages(stdout, pst, a, 0);
    else if (what == "bodies")
        pst_dump_folder_bodies(stdout, pst, a, 0);
    else if (what == "nbt")
        pst_dump_btree(stdout, pst, PST_DUMP_NBT, 0);
    else if (what == "bbt")
        pst_dump_btree(stdout, pst, PST_DUMP_BBT, 0);
    else if (what == "pc")
        pst_dump_pc(stdout, pst, a);
    else if (what == "pc-values")
        pst_dump_pc_values(stdout, pst, a);
    else if (what == "subnode-pc")
        pst_dump_subnode_pc(stdout, pst, a, b);
    else if (what == "tc")
        pst_dump_node_tc_columns(stdout, pst, a);
    else if (what == "hex") {
        pst_data d = pst_node_data(pst, a);
        pst_dump_hex(stdout, d.bytes, d.bytes ? d.length : 0);
        pst_data_free(&d);
    } else if (what == "fetch") {
        pst_msg_handler *m = pst_msg_open(pst, a, 0, PST_LOAD_ALL_DATA);
        char *text = pst_dump_fetch(m);
        if (text)
            fputs(text, stdout);
        else {
            fprintf(stderr, "pstdump: message %" PRIu32 " cannot be read\n", a);
            status = 1;
        }
        free(text);
        pst_msg_free(&m);
    }
    if (fflush(stdout) != 0)
        status = 1;
    pst_close(&pst);
    return status;
}
