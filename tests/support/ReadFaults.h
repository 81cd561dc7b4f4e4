// ReadFaults.h: reads of one file that the disk refuses, or that something happens at, as a test
// arranges. A double of the disk put under the core's reads through its reader seam
// (pst_file_reader_swap, pst_ndb.h): the system's pread is not touched, and reads the program
// makes without the core (a header CRC read anew, the index's database) go to the disk as ever.
//
//   readfaults::Rules rules(path);           // the file at `path` (by device and inode)
//   rules.failAt(offset);                    // every core read that covers this byte fails (EIO)
//   rules.onBytes("marker", [] { ... });     // runs once, on the reading thread, after the first
//                                            // read whose bytes hold "marker"
//   // when `rules` goes, every read is plain again
//
// The rules reach every handler of the file, those opened before them too (as long as the handler
// sets no reader of its own), and the reads of pst_open. One Rules lives at a time. A read-ahead
// window that covers a failing byte fails as the disk would; the core then reads the asked bytes
// alone, so only reads that cover the byte fail.
#pragma once

#include "pst_ndb.h"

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
    std::mutex mutex; // guards the fields below
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<uint64_t> failing;    // file offsets of bytes that cannot be read
    std::string marker;               // empty: none
    std::function<void()> action;     // run once after the marker was read
    std::atomic<uint64_t> refused{0}; // reads failed for a failing byte since the rules began
};

inline State &state()
{
    static State s;
    return s;
}

// One read of the core, with the rules applied: as pread(2).
inline int64_t read(void *, int fd, void *buffer, uint64_t count, uint64_t offset)
{
    State &s = state();
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return ::pread(fd, buffer, size_t(count), off_t(offset));
    std::function<void()> action;
    ssize_t got = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (st.st_dev != s.device || st.st_ino != s.inode)
            return ::pread(fd, buffer, size_t(count), off_t(offset));
        for (uint64_t at : s.failing) {
            if (at >= offset && at - offset < count) {
                ++s.refused;
                errno = EIO;
                return -1;
            }
        }
        got = ::pread(fd, buffer, size_t(count), off_t(offset));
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

inline const pst_file_reader kReader{&readfaults::read, nullptr};

class Rules
{
public:
    explicit Rules(const std::string &path)
    {
        struct stat st;
        State &s = state();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // A file that cannot be looked at matches no read, not the one armed before it.
            const bool found = ::stat(path.c_str(), &st) == 0;
            s.device = found ? st.st_dev : dev_t(-1);
            s.inode = found ? st.st_ino : ino_t(0);
            s.failing.clear();
            s.marker.clear();
            s.action = nullptr;
            s.refused = 0;
        }
        m_previous = pst_file_reader_swap(&kReader);
    }
    ~Rules()
    {
        pst_file_reader_swap(m_previous);
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.device = dev_t(-1);
        s.inode = ino_t(0);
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
    // No byte fails any more (the disk healed); onBytes stays.
    void heal()
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().failing.clear();
    }
    void onBytes(const std::string &marker, std::function<void()> action)
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().marker = marker;
        state().action = std::move(action);
    }
    // Reads refused for a failing byte since the rules began.
    uint64_t refused() const { return state().refused.load(); }

private:
    const pst_file_reader *m_previous = nullptr;
};

} // namespace readfaults
