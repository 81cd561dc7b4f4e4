// NotificationCenter.cpp: synchronous delivery on the posting thread.
#include "NotificationCenter.h"

#include <algorithm>

namespace platform
{

NotificationCenter &NotificationCenter::defaultCenter()
{
    // A function-local static is built on the first call, and C++ makes that first call
    // thread-safe.
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, const void *object,
                                                          Observer observer, const void *owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counting up from 1 under the lock keeps tokens unique and leaves 0 free to mean "none".
    // Appending at the back is what gives delivery in registration order.
    const Token token = m_nextToken++;
    m_entries.push_back(std::make_shared<Entry>(Entry{token, name, object, owner, std::move(observer)}));
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // The flag is set as well as erasing, because a post() in progress may hold this entry in
        // its own list and would otherwise still call it.
        if ((*it)->token == token) {
            (*it)->removed = true;
            m_entries.erase(it);
            return;
        }
    }
}

void NotificationCenter::removeObserversOf(const void *owner)
{
    // nullptr is the default owner in addObserver(), so going on would remove every registration
    // made without one.
    if (!owner)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &e : m_entries) {
        if (e->owner == owner)
            e->removed = true;
    }
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [owner](const std::shared_ptr<Entry> &e) { return e->owner == owner; }),
                    m_entries.end());
}

void NotificationCenter::post(const QString &name, const void *object, const QVariantMap &userInfo)
{
    // Observers run without the lock, so they may add, remove and post. The matching list is
    // taken first; each entry is checked again just before its call.
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An observer added while this post runs is not in the list and first hears the next post.
        for (const auto &e : m_entries) {
            if ((e->name.isEmpty() || e->name == name) && (!e->object || e->object == object))
                matching.push_back(e);
        }
    }
    const Notification note{name, object, userInfo};
    for (const auto &e : matching) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // This catches an entry removed by an earlier observer of the same post.
            if (e->removed)
                continue;
        }
        e->observer(note);
    }
}

} // namespace platform
