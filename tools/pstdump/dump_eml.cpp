// dump_eml.cpp: `pstdump --eml`, `--eml-all` and `--dump`.
//
// --eml-all streams: each message is loaded with its attachments' data, its text is written
// straight to standard output as it is assembled, and the message is freed before the next one
// is read.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    fputs("usage: pstdump --eml NID FILE | --eml-all FILE\n", stderr);
    return 2;
}
int pstdump_dump(int, char **) { return 2; }
