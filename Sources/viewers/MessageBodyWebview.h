// MessageBodyWebview.h: the web view that shows one message's body.
//
// It picks the body by the requested format (1 HTML, 2 RTF, 4 plain text) or, with 4096, by the
// preference body_format_order; rewrites `src="cid:` to `src="quz:`; and loads the page through
// the message pages (MessagePages.h), so inline images come from the message's attachments by
// Content-ID. The page is outside input from strangers:
//   - JavaScript is off; our own scripts (dark mode, the print header) run in the application
//     world through runJavaScript;
//   - every request outside our schemes is refused until remote content is allowed (the
//     preference loadRemoteContent, or forceRemoteContent for this view), and then only http and
//     https to the internet go out; file:, localhost, literal addresses of the local machine or
//     network (LocalNetworkHosts.h) and other schemes never do;
//   - the view never navigates: a clicked link (and "Open Link in New Window") goes to the
//     desktop only for http, https and mailto; forms, refreshes and scripts go nowhere;
//   - downloads are refused (the profile's rule).
//
// Body types after a load (bodyType): 1 HTML (also HTML taken out of RTF), 2 RTF, 4 plain text,
// 7 no body, 8 a contact item, 9 a distribution list.
//
// Finishing: each load (and each reloadMessage) finishes exactly once, with exit code 2 when
// remote content was refused and 0 otherwise; the delegate is told and loadedWithExitCode is
// emitted. messageLoaded() is then true.
//
// Reuse: the message window and the other viewers make one of these (or use messageProfile()
// for a page of their own); a print page sets useForPrintJob before its load, which puts the
// print header (from, subject, date, recipients, attachments, and the sender's photo from the
// address book) in front of the body, inside the first page's content: when the message's HTML
// puts its content on a named page of its own (Word's "div.Section1 {page: Section1}"), the
// header goes into that element, so that it never ends alone on a page.
//
// Top inset: a view under a header widget (WebviewWithHeader) keeps the page's top free for the
// header by that many pixels, so header and body scroll as one.
//
// Threads: bodyPageFor() runs anywhere (it reads the file through PSTClass); everything else on
// the GUI thread.
#pragma once

#include "MessagePages.h"
#include "PSTMessageFull.h"

#include <QUrl>
#include <QVariantMap>
#include <QWebEngineView>

#include <atomic>
#include <functional>
#include <memory>

class MessageBodyWebview;
class QMenu;

// Told when a body web view has finished loading (0 nothing refused, 2 remote content refused).
class MessageWebViewDelegate
{
public:
    virtual ~MessageWebViewDelegate() = default;
    virtual void messageWebViewWithExitCode(MessageBodyWebview *sender, int exitCode) = 0;
    // Items put in front of the body's context menu (none by default).
    virtual void ownContextMenuOptions(QMenu *) {}
    // "Save Image…" of the context menu on an image with this URL.
    virtual void downloadImageFromWebView(const QUrl &) {}
};

// A page ready to be shown: the bytes and their MIME type, and the body type they are.
struct MessageBodyPage {
    QByteArray bytes;
    QByteArray mimeType;
    int bodyType = 0; // 0: leave the view's body type as it is
};

class MessageBodyWebview : public QWebEngineView
{
    Q_OBJECT

public:
    enum Format : int { Html = 1, Rtf = 2, Plain = 4, Automatic = 4096 };

    explicit MessageBodyWebview(QWidget *parent = nullptr);
    ~MessageBodyWebview() override;

    // Reads and shows `message`'s body in `format` (GUI thread; reads on this thread).
    void loadMessage(const PSTMessageFull::Ptr &message, int format);
    // The two halves of loadMessage: the page (any thread), then showing it (GUI thread).
    static MessageBodyPage bodyPageFor(const PSTMessageFull::Ptr &message, int format, int64_t order);
    // The page shown in place of a message that could not be read (no full message could be made
    // of it): a line saying so.
    static MessageBodyPage unreadableMessagePage();
    void showBodyPage(const PSTMessageFull::Ptr &message, const MessageBodyPage &page);
    // Loads the current page again (after allowing remote content, or to leave dark mode).
    void reloadMessage();
    // Empties the shown page, also in place of a page still loading.
    void resetBodyContent();

    PSTMessageFull::Ptr fullMessage() const { return m_message; }
    int bodyType() const { return m_bodyType; }
    bool messageLoaded() const { return m_messageLoaded; }
    bool messageContainsRemoteContent() const;
    bool forceRemoteContent() const { return m_force; }
    void setForceRemoteContent(bool force);
    bool useForPrintJob() const { return m_print; }
    void setUseForPrintJob(bool print) { m_print = print; }
    // Attachment entries {"url", "contentId"} listed by the print header.
    QVariantList attachmentsForPrintJob() const { return m_printAttachments; }
    void setAttachmentsForPrintJob(const QVariantList &entries) { m_printAttachments = entries; }
    void setMessageWebViewDelegate(MessageWebViewDelegate *delegate) { m_delegate = delegate; }

    // The print header's HTML for `message` (every PST text escaped); `photoUrl`, when given, is
    // the source of the sender's photo in the photo cell.
    static QString composeHeaderForMsg(const PSTMessageFull::Ptr &message, const QVariantList &attachments,
                                       const QString &photoUrl = QString());
    // The sender's photo from the address book as PNG bytes; empty when there is none.
    static QByteArray senderPhotoPng(const PSTMessageFull::Ptr &message);

    // Free space at the top of the page, in pixels of the view (0 by default).
    void setTopInset(int pixels);
    int topInset() const { return m_topInset; }
    // Dark content: follows the preference contentMode (2 dark). A print page stays light, as the
    // paper it is read on.
    void updateDarkLight();
    void setDarkMode(bool dark);
    bool showingDarkMode() const { return m_dark; }
    // The text size multiplier from the preference fontIncreaseForMessage (x / 20 + 1).
    void adjustFontSize();

    // The localized text shown when the message has no body of `format` (1, 2 or 4).
    static QString noBodyText(int format);
    // The page URL of the current load (empty before the first).
    QUrl pageUrl() const;

    // Where clicked links go (the desktop's default handler); tests record instead. Only http,
    // https and mailto URLs ever reach it.
    static void setExternalUrlOpenerForTesting(std::function<void(const QUrl &)> opener);
    static bool openExternally(const QUrl &url);

signals:
    void loadedWithExitCode(int exitCode);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class MessageWebPage;
    void pageLoadFinished(bool ok);
    void finishLoadWithExitCode(int code);
    void insertHeader(std::function<void()> then);
    void whenImagesLoaded(std::function<void()> then, int triesLeft);
    void applyTopInset();
    bool remoteAllowed() const;
    void applyRemotePolicy();

    struct Filter;
    std::shared_ptr<Filter> m_filter;
    PSTMessageFull::Ptr m_message;
    QString m_token;
    int m_bodyType = 0;
    bool m_force = false;
    bool m_print = false;
    bool m_messageLoaded = false;
    bool m_awaitingFinish = false;
    int m_loadRetries = 0;
    bool m_dark = false;
    QVariantList m_printAttachments;
    QString m_headerHtml;
    int m_topInset = 0;
    MessageWebViewDelegate *m_delegate = nullptr;
};
