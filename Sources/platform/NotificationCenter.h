// NotificationCenter.h: named notifications delivered to registered observers.
//
// A notification has a name (a string such as "com.veltrane.contentModeChanged"), an optional
// object (the sender's identity, compared by address only) and a user-info map. post() calls every
// observer registered for that name, and for that object or for any object, synchronously on the
// posting thread, in the order the observers were added; it returns when they have all run.
// Observers that must touch widgets and may be posted to from a worker hop to the GUI thread
// themselves (platform::MainThread).
//
// Every member may be called from any thread, also from inside an observer (adding, removing or
// posting). Once removeObserver() has returned, the observer is not called again by a later
// post(); a call that another thread had already begun may still be running.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform
{

struct Notification {
    QString name;
    const void *object = nullptr; // the sender, or nullptr
    QVariantMap userInfo;
};

class NotificationCenter
{
public:
    using Observer = std::function<void(const Notification &)>;
    using Token = std::uint64_t; // 0 is never a token

    static NotificationCenter &defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // Registers `observer` for notifications called `name` (an empty name: every notification)
    // whose object is `object` (nullptr: any object). `owner`, when given, groups registrations so
    // that removeObserversOf(owner) removes them all (typically `this` of the observing class).
    Token addObserver(const QString &name, const void *object, Observer observer,
                      const void *owner = nullptr);

    void removeObserver(Token token);          // an unknown token is ignored
    void removeObserversOf(const void *owner); // every registration made with that owner

    void post(const QString &name, const void *object = nullptr, const QVariantMap &userInfo = QVariantMap());

private:
    struct Entry {
        Token token;
        QString name;
        const void *object;
        const void *owner;
        Observer observer;
        bool removed = false; // guarded by NotificationCenter::m_mutex
    };

    std::mutex m_mutex; // guards m_entries, m_nextToken and Entry::removed
    std::vector<std::shared_ptr<Entry>> m_entries;
    Token m_nextToken = 1;
};

} // namespace platform
