// fuzz_pst.h: shared by the fuzz targets that read whole PST files. The core opens files by
// path only, so the input is put into an anonymous in-memory file (memfd) and opened through
// /proc/self/fd; nothing touches the disk. The folder walk follows the hierarchy from the root
// folder as the application does, each folder once, with its nesting depth capped.
#pragma once

#include "pstcore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <unordered_set>
#include <vector>

namespace fuzzpst
{

// An anonymous file holding the input. path() names it for pst_open.
class MemFile
{
public:
    MemFile(const uint8_t *data, size_t size)
    {
        fd_ = memfd_create("pst-fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0)
            return;
        size_t done = 0;
        while (done < size) {
            ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) {
                close(fd_);
                fd_ = -1;
                return;
            }
            done += size_t(n);
        }
        snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
    }
    ~MemFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;
    const char *path() const { return fd_ >= 0 ? path_ : nullptr; }

private:
    int fd_ = -1;
    char path_[64] = {};
};

inline constexpr uint32_t kRootFolderNid = 0x122;
inline constexpr int kMaxDepth = 64;
inline constexpr size_t kMaxFolders = 1024;

// Calls visit(folder) for every folder reachable from the root folder, opened with its item
// rows (or, when the rows cannot be read, without them).
inline void walkFolders(pst_handler *pst, const std::function<void(pst_folder_handler *)> &visit)
{
    std::unordered_set<uint32_t> seen;
    std::vector<std::pair<uint32_t, int>> todo{{kRootFolderNid, 0}};
    while (!todo.empty() && seen.size() < kMaxFolders) {
        auto [nid, depth] = todo.back();
        todo.pop_back();
        if (depth > kMaxDepth || !seen.insert(nid).second)
            continue;
        pst_folder_handler *f =
            pst_folder_open_with_flags(pst, nid, PST_FOLDER_ITEM_ROWS | PST_FOLDER_SUBFOLDER_ROWS);
        if (!f)
            f = pst_folder_open_with_flags(pst, nid, PST_FOLDER_QUICK);
        if (!f)
            continue;
        visit(f);
        if (f->subfolder_nids)
            for (uint32_t i = f->subfolder_count; i > 0; --i)
                todo.emplace_back(f->subfolder_nids[i - 1], depth + 1);
        pst_folder_free(&f);
    }
}

} // namespace fuzzpst
