// SharedSlot.h: a std::shared_ptr that one thread may replace while others take copies of it
// (the open file's handle, its address map and search index). load() hands out an owning copy,
// so a reader keeps the object alive after the slot was emptied or replaced; the object goes when
// the last copy goes. A small mutex guards the pointer itself; it is held only to copy or swap
// the pointer, never while an object is destroyed.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

template <typename T> class SharedSlot
{
public:
    SharedSlot() = default;
    SharedSlot(const SharedSlot &) = delete;
    SharedSlot &operator=(const SharedSlot &) = delete;

    std::shared_ptr<T> load() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    // Replaces the pointer. The old object is released outside the lock, so its destructor may
    // take other locks (closing a file takes the core lock).
    void store(std::shared_ptr<T> value)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::swap(m_value, value);
        }
        value.reset();
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_value;
};
