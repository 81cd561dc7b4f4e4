// ProductStatus.cpp: status codes, texts and the observer of an address map or search index.
#include "ProductStatus.h"

#include "LocalizedStrings.h"

// Maps status codes to text and passes each new text to one observer. A change runs from update()
// through the owner's text function to setText(), which stores the text, then calls the observer.
// Where both mutexes are needed, m_observerCall is locked before m_mutex.
QString ProductStatus::sharedKey(uint32_t code)
{
    switch (code) {
    case 1:
        return QStringLiteral("unloaded");
    case 2:
        return QStringLiteral("loading...");
    case 4:
        return QStringLiteral("loaded");
    case 8:
        return QStringLiteral("disabled");
    case 16:
        return QStringLiteral("create pending");
    case 32:
    case 128:
        return QStringLiteral("creating... %i%%");
    case 64:
        return QStringLiteral("incomplete, pending");
    case 256:
        return QStringLiteral("update pending");
    case 512:
        return QStringLiteral("updating... %i%%");
    default:
        return QString();
    }
}

QString ProductStatus::text(const QString &key, int percent)
{
    if (key.isNull())
        return QStringLiteral("");
    return platform::format(platform::localizedString(key, QStringLiteral("Status")), {percent});
}

ProductStatus::ProductStatus(TextFor textFor, uint32_t code) : m_textFor(textFor), m_code(code)
{
    m_text = m_textFor(code, 0);
}

void ProductStatus::update(uint32_t code)
{
    // Stored before the text, so an observer that reads code() during its call doesn't find the
    // previous one.
    m_code.store(code);
    setText(m_textFor(code, m_percent.load()));
}

QString ProductStatus::text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

void ProductStatus::setText(const QString &text)
{
    // Held until the observer returns, so setObserver() on another thread waits for a running
    // call; being recursive, it lets the observer set a text itself.
    std::lock_guard<std::recursive_mutex> calling(m_observerCall);
    std::function<void(const QString &)> observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text = text;
        // Copied so the call below runs without m_mutex, which text() locks and which isn't
        // recursive.
        observer = m_observer;
    }
    if (observer)
        observer(text);
}

void ProductStatus::setObserver(std::function<void(const QString &)> observer)
{
    std::lock_guard<std::recursive_mutex> calling(m_observerCall);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = std::move(observer);
}
