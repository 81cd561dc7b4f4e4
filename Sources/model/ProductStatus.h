// ProductStatus.h: the status of a file's address map or search index (its "products"): a code,
// the percentage of a running build, the text that goes with them, and the one observer (the
// owning PSTFile) that is told of every new text.
//
// The codes both products share, with their keys in the "Status" string table ("%i" is the
// percentage); the map and the index add their own above 512:
//
//   1 "unloaded"   2 "loading..."   4 "loaded"   8 "disabled"   16 "create pending"
//   32, 128 "creating... %i%%"   64 "incomplete, pending"   256 "update pending"
//   512 "updating... %i%%"
//
// Threads: every member may be called from any thread. The observer is called on the thread that
// changed the text, never after setObserver() replaced it, and may read the status meanwhile.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class ProductStatus
{
public:
    // The "Status" table key of a code the products share; null for any other code.
    static QString sharedKey(uint32_t code);
    // The localized text of `key` with the percentage filled in; "" for a null key.
    static QString text(const QString &key, int percent);

    // `textFor` gives the text of a code and a percentage.
    using TextFor = QString (*)(uint32_t code, int percent);
    ProductStatus(TextFor textFor, uint32_t code);
    ProductStatus(const ProductStatus &) = delete;
    ProductStatus &operator=(const ProductStatus &) = delete;

    uint32_t code() const { return m_code.load(); }
    // Stores the code without touching the text.
    void setCode(uint32_t code) { m_code.store(code); }
    // Stores the code and sets its text (with the current percentage).
    void update(uint32_t code);
    void setPercent(int percent) { m_percent.store(percent); }
    QString text() const;
    void setText(const QString &text);
    void setObserver(std::function<void(const QString &)> observer);

private:
    const TextFor m_textFor;
    std::atomic<uint32_t> m_code;
    std::atomic<int> m_percent{0};
    mutable std::mutex m_mutex; // guards the text and the observer
    QString m_text;
    std::function<void(const QString &)> m_observer;
    std::recursive_mutex m_observerCall; // held while the observer runs
};
