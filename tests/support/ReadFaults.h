// ReadFaults.h: reads of one file that the disk refuses, or that something happens at, as a test
// arranges. The core reads a PST file through pread(2) only; this header defines this program's
// pread and pread64, which stand in for the C library's: include it in one source file of a test
// program, and no more.
//
//   readfaults::Rules rules(path);           // the file at `path` (by device and inode)
//   rules.failAt(offset);                    // every read that covers this byte fails (EIO)
//   rules.onBytes("marker", [] { ... });     // runs once, on the reading thread, after the first
//                                            // read whose bytes hold "marker"
//   // when `rules` goes, every read is plain again
//
// Reads of other files, and all reads while no Rules lives, go straight to the C library.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace readfaults
{

struct State {
    std::atomic<bool> armed{false};
    std::mutex mutex; // guards the fields below
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<uint64_t> failing; // file offsets of bytes that cannot be read
    std::string marker;            // empty: none
    std::function<void()> action;  // run once after the marker was read
};

inline State &state()
{
    static State s;
    return s;
}

class Rules
{
public:
    explicit Rules(const std::string &path)
    {
        struct stat st;
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // A file that cannot be looked at matches no read, not the one armed before it.
        const bool found = ::stat(path.c_str(), &st) == 0;
        s.device = found ? st.st_dev : dev_t(-1);
        s.inode = found ? st.st_ino : ino_t(0);
        s.failing.clear();
        s.marker.clear();
        s.action = nullptr;
        s.armed = true;
    }
    ~Rules()
    {
        State &s = state();
        s.armed = false;
        std::lock_guard<std::mutex> lock(s.mutex);
        s.failing.clear();
        s.marker.clear();
        s.action = nullptr;
    }
    Rules(const Rules &) = delete;
    Rules &operator=(const Rules &) = delete;

    void failAt(uint64_t offset)
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().failing.push_back(offset);
    }
    void onBytes(const std::string &marker, std::function<void()> action)
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().marker = marker;
        state().action = std::move(action);
    }
};

// One read through `real`, with the rules applied.
inline ssize_t read(ssize_t (*real)(int, void *, size_t, off_t), int fd, void *buffer, size_t count,
                    off_t offset)
{
    State &s = state();
    struct stat st;
    if (!s.armed.load() || ::fstat(fd, &st) != 0)
        return real(fd, buffer, count, offset);
    std::function<void()> action;
    ssize_t got = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (st.st_dev != s.device || st.st_ino != s.inode)
            return real(fd, buffer, count, offset);
        for (uint64_t at : s.failing) {
            if (at >= uint64_t(offset) && at - uint64_t(offset) < count) {
                errno = EIO;
                return -1;
            }
        }
        got = real(fd, buffer, count, offset);
        if (got > 0 && !s.marker.empty() &&
            memmem(buffer, size_t(got), s.marker.data(), s.marker.size()) != nullptr) {
            action = std::move(s.action);
            s.action = nullptr;
            s.marker.clear();
        }
    }
    if (action)
        action(); // outside the lock: it may wait for another thread's reads
    return got;
}

using Pread = ssize_t (*)(int, void *, size_t, off_t);

inline Pread real(const char *name)
{
    return reinterpret_cast<Pread>(dlsym(RTLD_NEXT, name));
}

} // namespace readfaults

// The two names the C library answers pread(2) under; the labels keep them whatever the headers
// redirect pread to.
extern "C" ssize_t readfaults_pread(int fd, void *buffer, size_t count, off_t offset) __asm__("pread");
extern "C" ssize_t readfaults_pread64(int fd, void *buffer, size_t count, off_t offset) __asm__("pread64");

extern "C" ssize_t readfaults_pread(int fd, void *buffer, size_t count, off_t offset)
{
    static const readfaults::Pread real = readfaults::real("pread");
    return readfaults::read(real, fd, buffer, count, offset);
}

extern "C" ssize_t readfaults_pread64(int fd, void *buffer, size_t count, off_t offset)
{
    static const readfaults::Pread real = readfaults::real("pread64");
    return readfaults::read(real, fd, buffer, count, offset);
}
