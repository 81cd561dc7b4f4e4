// MessagePages.cpp: the registry of message pages, their scheme handler and profile.
#include "MessagePages.h"

#include "MessageUrlSchemes.h"
#include "PSTClass.h"

#include "pst_attachment.h"
#include "pst_message.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMimeDatabase>
#include <QPointer>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace schemes = messageurlschemes;

// The static is built on the first call, and C++ makes that safe when several threads arrive at
// once. The registry's own methods then take m_mutex, so callers need no lock of their own.
MessagePages &MessagePages::shared()
{
    static MessagePages pages;
    return pages;
}

// The token is two random 64-bit words in hex, each padded with zeros to 16 digits: words 0x1f and
// 0xa give "000000000000001f000000000000000a". Fixed-length lower-case hex also survives as the
// host of a URL, which QUrl lower-cases, so tokenOf() gets back exactly the key stored here.
QString MessagePages::add(std::shared_ptr<const MessagePageContent> content)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QString token;
    // The lock is held from this check to the insertion, so two callers cannot settle on the same
    // free token.
    do {
        quint64 words[2];
        QRandomGenerator::system()->fillRange(words);
        token = QString::number(words[0], 16).rightJustified(16, u'0') +
                QString::number(words[1], 16).rightJustified(16, u'0');
    } while (m_pages.contains(token));
    m_pages.insert(token, std::move(content));
    return token;
}

// Swaps the content under an existing token, so the page's URL stays valid. A removed or unknown
// token is not added again; the caller gets false. A request that has already called find() goes
// on with the old content through its own shared pointer.
bool MessagePages::replace(const QString &token, std::shared_ptr<const MessagePageContent> content)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_pages.find(token);
    if (it == m_pages.end())
        return false;
    *it = std::move(content);
    return true;
}

// An unknown token is ignored. The content itself lives on until the last request holding it has
// finished.
void MessagePages::remove(const QString &token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pages.remove(token);
}

// Returns a shared pointer rather than a reference into the map, so the content stays usable after
// the lock is released, even if replace() or remove() runs meanwhile. An unknown token gives null.
std::shared_ptr<const MessagePageContent> MessagePages::find(const QString &token) const
{
    if (token.isEmpty())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pages.value(token);
}

// The token takes the host's place, where tokenOf() reads it back, and the final slash is the path
// that the scheme handler answers with the body.
QUrl MessagePages::pageUrl(const QString &token)
{
    return QUrl(QStringLiteral("%1://%2/").arg(QLatin1String(schemes::kBody), token));
}

// Rewrites a message's own reference into a URL under its page. The Content-ID travels as hex
// because it may hold characters that mean something in a URL: cid:a@b becomes <a@b> and then
// part/3c6140623e. Any other scheme gives an empty URL.
QUrl MessagePages::localUrlFor(const QString &token, const QUrl &url)
{
    const QByteArray scheme = url.scheme().toLower().toLatin1();
    if (scheme == schemes::kCid || scheme == schemes::kQuz || scheme == schemes::kPastedCid)
        return QUrl(pageUrl(token).toString() + QStringLiteral("part/") +
                    QString::fromLatin1(contentIdOfUrl(url).toHex()));
    // The host becomes the key looked up in the page's images. QUrl lower-cases hosts, so those
    // keys must be lower case to be found.
    if (scheme == schemes::kPststrell && !url.host().isEmpty())
        return QUrl(pageUrl(token).toString() + QStringLiteral("photo/") + url.host());
    return QUrl();
}

QString MessagePages::tokenOf(const QUrl &pageOrOrigin)
{
    if (pageOrOrigin.scheme() != QLatin1String(schemes::kBody))
        return QString();
    return pageOrOrigin.host();
}

QByteArray MessagePages::contentIdOfUrl(const QUrl &url)
{
    QByteArray text = url.toEncoded();
    // Each long form must stand before its short one; with "cid:" first, "//localhost//" would be
    // left in the ID.
    static const char *const prefixes[] = {
        "cid://localhost//", "cid:", "pastedcid://localhost//", "pastedcid:", "quz://localhost//", "quz:"};
    for (const char *prefix : prefixes) {
        if (text.size() >= qsizetype(qstrlen(prefix)) &&
            qstrnicmp(text.constData(), prefix, qstrlen(prefix)) == 0)
            text.remove(0, qstrlen(prefix));
    }
    return '<' + QByteArray::fromPercentEncoding(text) + '>';
}

std::optional<InlineImage> MessagePages::inlineImage(const PSTMessageFull::Ptr &message,
                                                     const QByteArray &contentId)
{
    pst_msg_handler *msg = message ? message->msgHandler() : nullptr;
    if (!msg)
        return std::nullopt;
    // Rows are passed on as 16-bit numbers, so the scan ends at 0xFFFF; row 65536 would wrap to
    // row 0.
    for (uint32_t row = 0; row < msg->row_count && row <= 0xFFFF; ++row) {
        const PstAttachmentPtr names =
            PSTClass::attachmentOpenForMsg(msg, uint16_t(row), PST_ATTACH_NAMES_ONLY);
        // The first row with this Content-ID decides, even when it turns out not to be an image.
        if (names && names->content_id && contentId == QByteArray(names->content_id))
            return inlineImageAt(message, row);
    }
    return std::nullopt;
}

// A negative maxBytes means no limit; otherwise an attachment of exactly maxBytes still passes.
// The size is checked before the bytes are copied.
std::optional<InlineImage> MessagePages::inlineImageAt(const PSTMessageFull::Ptr &message, uint32_t row,
                                                       qint64 maxBytes)
{
    pst_msg_handler *msg = message ? message->msgHandler() : nullptr;
    if (!msg || row >= msg->row_count || row > 0xFFFF)
        return std::nullopt;
    const PstAttachmentPtr full = PSTClass::attachmentOpenForMsg(msg, uint16_t(row), PST_ATTACH_RAW);
    if (!full || !full->data.bytes || (maxBytes >= 0 && qint64(full->data.length) > maxBytes))
        return std::nullopt;
    InlineImage answer;
    answer.fileName = QString::fromUtf8(full->filename ? full->filename : "");
    answer.bytes = QByteArray(reinterpret_cast<const char *>(full->data.bytes), qsizetype(full->data.length));
    // Only images: the declared type when it is one, else what the bytes are.
    QByteArray declared = QByteArray(full->mime_type ? full->mime_type : "").trimmed().toLower();
    // A declared type with parameters, such as "image/png; name=x", is not passed on but replaced
    // by the type found from the bytes. So is "application/octet-stream", which lets a mislabelled
    // PNG through as image/png.
    if (!declared.startsWith("image/") || declared.contains(';') || declared.contains('\n'))
        declared = QMimeDatabase().mimeTypeForData(answer.bytes).name().toLatin1();
    if (!declared.startsWith("image/"))
        return std::nullopt;
    answer.mimeType = declared;
    return answer;
}

// The lock is held during the read as well, so simultaneous requests for one page's parts run one
// after another, and a part asked for twice is read once.
std::optional<InlineImage> InlineParts::image(const PSTMessageFull::Ptr &message, const QByteArray &contentId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    pst_msg_handler *msg = message ? message->msgHandler() : nullptr;
    if (!msg)
        return std::nullopt;
    if (!m_indexed) {
        // One pass over the table's Content-IDs (names only) serves every later request.
        m_indexed = true;
        for (uint32_t row = 0; row < msg->row_count && row <= 0xFFFF; ++row) {
            const PstAttachmentPtr names =
                PSTClass::attachmentOpenForMsg(msg, uint16_t(row), PST_ATTACH_NAMES_ONLY);
            // The first of several rows with the same Content-ID is kept, as in inlineImage().
            if (names && names->content_id && !m_rows.contains(QByteArray(names->content_id)))
                m_rows.insert(QByteArray(names->content_id), row);
        }
    }
    const auto row = m_rows.constFind(contentId);
    if (row == m_rows.constEnd())
        return std::nullopt;
    // Failed reads are kept too, as empty values, so a part that is no image is not opened again.
    // This lookup precedes the limits, so parts already read are still served once the limits are
    // reached.
    const auto kept = m_parts.constFind(*row);
    if (kept != m_parts.constEnd())
        return *kept;
    if (m_parts.size() >= kMaxParts || m_bytes >= kMaxBytes)
        return std::nullopt; // this page has had its share
    // The check above leaves at least one byte of allowance, so the limit passed here cannot turn
    // negative, which would mean no limit.
    std::optional<InlineImage> part = MessagePages::inlineImageAt(message, *row, kMaxBytes - m_bytes);
    if (part)
        m_bytes += part->bytes.size();
    m_parts.insert(*row, part);
    return part;
}

// Counts failed reads as well as images, and waits while image() is reading.
int InlineParts::partsRead() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_parts.size());
}

namespace
{

class MessageSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        // Only the body scheme is served: each page's filter turns its cid:, quz:, pastedcid: and
        // pststrell: requests into URLs under its own page, so the token names the page that asks.
        const auto page = MessagePages::shared().find(MessagePages::tokenOf(url));
        // A URL of another scheme has no token and so finds no page; it is refused here like an
        // unknown token.
        if (!page || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QString path = url.path();
        if (path == u"/" || path.isEmpty()) {
            reply(job, page->mimeType, page->body);
            return;
        }
        if (path.startsWith(u"/photo/")) {
            const auto it = page->images.constFind(path.mid(7));
            if (it == page->images.constEnd())
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            else
                reply(job, "image/png", *it);
            return;
        }
        if (!path.startsWith(u"/part/")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The attachment is read on a worker; the answer goes back on the GUI thread, to a job
        // that may have gone meanwhile (the page closed).
        QPointer<QWebEngineUrlRequestJob> guarded(job);
        const PSTMessageFull::Ptr message = page->message;
        const std::shared_ptr<InlineParts> parts = page->parts;
        // Undoes the hex of localUrlFor(); 6 is the length of "/part/".
        const QByteArray contentId = QByteArray::fromHex(path.mid(6).toLatin1());
        // The lambda holds its own references to the message and the parts, so removing or
        // replacing the page during the read does not pull them away. The job is only tested and
        // used back on the GUI thread, where it cannot be deleted between the test and the reply.
        QThreadPool::globalInstance()->start([guarded, message, parts, contentId] {
            const std::optional<InlineImage> answer = parts->image(message, contentId);
            QMetaObject::invokeMethod(qApp, [guarded, answer] {
                if (!guarded)
                    return;
                if (answer)
                    reply(guarded, answer->mimeType, answer->bytes);
                else
                    guarded->fail(QWebEngineUrlRequestJob::UrlNotFound);
            });
        });
    }

private:
    static void reply(QWebEngineUrlRequestJob *job, const QByteArray &mimeType, const QByteArray &bytes)
    {
        // The job reads the buffer after this function has returned, so the buffer is made the
        // job's child and is deleted with it.
        auto *buffer = new QBuffer(job);
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mimeType, buffer);
    }
};

} // namespace

// One profile is shared by all callers and belongs to the application object. The QPointer turns
// null when the profile is destroyed, so no dangling pointer is returned.
QWebEngineProfile *messageProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    profile = new QWebEngineProfile(qApp); // no storage name: off the record
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // No cookies at all, not even for the session: remote content a user allowed in one message
    // must not recognise the reader again in another.
    profile->cookieStore()->setCookieFilter(
        [](const QWebEngineCookieStore::FilterRequest &) { return false; });
    profile->setSpellCheckEnabled(false);
    // One handler serves every registered scheme and, as the profile's child, lives as long as the
    // profile does.
    auto *handler = new MessageSchemeHandler(profile);
    for (const QByteArray &name : schemes::schemeNames())
        profile->installUrlSchemeHandler(name, handler);
    // Pages never download: saving an image takes its bytes from the attachment.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });
    return profile;
}
