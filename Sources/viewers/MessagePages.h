// MessagePages.h: what the message web views show, served to Qt WebEngine by one scheme handler.
//
// A message page never gets its HTML through setHtml (which stops at 2 MB) and never sees a file:
// URL. Instead each page registers its content here and gets a token of its own; the page loads
// "pststrell-body://<token>/" and everything the page asks for under the schemes of
// MessageUrlSchemes.h is answered from that one registration:
//
//   pststrell-body://<token>/             the page's bytes with their MIME type (and charset)
//   cid:<id>, quz:<id>, pastedcid:<id>    the attachment of the page's message whose Content-ID is
//     -> pststrell-body://<token>/part/<hex of "<id>">   <id>, only when it is an image (read on
//                                                         a worker, kept by the page: InlineParts)
//   pststrell://photo-<n>                 an image the page's owner added (the print header's
//     -> pststrell-body://<token>/photo/photo-<n>        photo)
//
// Each page's request filter (MessageBodyWebview) redirects the page's own cid:, quz:,
// pastedcid: and pststrell: requests to the URLs under its token (localUrlFor), so the handler
// knows which page asks: two viewers or a print page never receive another message's parts, and a
// request without a registered token fails.
//
// The profile (messageProfile()) is off the record: no cookies kept, no persistent storage, no
// HTTP cache; downloads it did not start are refused. Every message web view (the message viewer,
// the message window, the print pages, and the other item viewers' HTML pages) uses it.
//
// Threads: MessagePages is thread-safe; messageProfile() and the handler live on the GUI thread.
#pragma once

#include "PSTMessageFull.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <mutex>

class QWebEngineProfile;

// An attachment served as an inline image.
struct InlineImage {
    QByteArray mimeType; // always an image type
    QByteArray bytes;
    QString fileName; // the attachment's stored name (may be empty)
};

// The inline parts one page has read. Every spelling of a cid: URL names one Content-ID, and each
// part is read from the file at most once per page (the first request reads the attachment
// table's Content-IDs once; later requests are served from the copies kept here). A page gets at
// most kMaxParts distinct parts and kMaxBytes of them; past that, parts are not served. Any
// thread; one request reads at a time.
class InlineParts
{
public:
    static constexpr int kMaxParts = 256;
    static constexpr qint64 kMaxBytes = qint64(512) * 1024 * 1024;

    // The image part of `message` whose Content-ID is `contentId` (MessagePages::inlineImage's
    // rule), read once.
    std::optional<InlineImage> image(const PSTMessageFull::Ptr &message, const QByteArray &contentId);
    // Attachments read with their bytes so far (for tests).
    int partsRead() const;

private:
    mutable std::mutex m_mutex;
    bool m_indexed = false;
    QHash<QByteArray, uint32_t> m_rows;                  // Content-ID -> first row with it
    QHash<uint32_t, std::optional<InlineImage>> m_parts; // row -> what it gave (nullopt: nothing)
    qint64 m_bytes = 0;                                  // bytes kept in m_parts
};

struct MessagePageContent {
    QByteArray body;                   // the page's bytes
    QByteArray mimeType = "text/html"; // with "; charset=..." when known
    PSTMessageFull::Ptr message;       // answers cid:, quz: and pastedcid: (may be null)
    QHash<QString, QByteArray> images; // pststrell://<host> -> PNG bytes
    std::shared_ptr<InlineParts> parts = std::make_shared<InlineParts>(); // the parts served so far
};

class MessagePages
{
public:
    static MessagePages &shared();

    // Registers `content` and returns its token (a fresh random hex text).
    QString add(std::shared_ptr<const MessagePageContent> content);
    // Replaces the content of a token (a reload with the same page URL); false when unknown.
    bool replace(const QString &token, std::shared_ptr<const MessagePageContent> content);
    void remove(const QString &token);
    std::shared_ptr<const MessagePageContent> find(const QString &token) const;

    // The page URL of a token: "pststrell-body://<token>/".
    static QUrl pageUrl(const QString &token);
    // Where the page of `token` gets a cid:, quz:, pastedcid: or pststrell: URL (above); empty
    // for other URLs.
    static QUrl localUrlFor(const QString &token, const QUrl &url);
    // The token of a page URL or origin of the body scheme; empty for anything else.
    static QString tokenOf(const QUrl &pageOrOrigin);

    // The Content-ID "<...>" a cid:, quz: or pastedcid: URL names: the prefixes
    // "cid://localhost//", "cid:", "pastedcid://localhost//", "pastedcid:", "quz://localhost//" and
    // "quz:" removed once each and only at the start, in that order, then percent-decoded.
    static QByteArray contentIdOfUrl(const QUrl &url);
    // The attachment of `message` whose Content-ID equals `contentId` byte for byte, when it is an
    // image (the declared type, else the type of its bytes). Any thread; reads the file.
    static std::optional<InlineImage> inlineImage(const PSTMessageFull::Ptr &message,
                                                  const QByteArray &contentId);
    // The same for attachment row `row` (no Content-ID check). nullopt also when the data is longer
    // than `maxBytes`.
    static std::optional<InlineImage> inlineImageAt(const PSTMessageFull::Ptr &message, uint32_t row,
                                                    qint64 maxBytes = -1);

private:
    mutable std::mutex m_mutex;
    QHash<QString, std::shared_ptr<const MessagePageContent>> m_pages;
};

// The off-the-record profile of every message page, with the scheme handler installed. GUI thread.
QWebEngineProfile *messageProfile();
