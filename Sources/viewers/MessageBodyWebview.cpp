// MessageBodyWebview.cpp: the message body web view. See MessageBodyWebview.h.
#include "MessageBodyWebview.h"

#include "HelperClass.h"
#include "LocalNetworkHosts.h"
#include "LocalizedStrings.h"
#include "MessageUrlSchemes.h"
#include "ByteCounts.h"
#include "NotificationCenter.h"
#include "FileUrls.h"
#include "PSTAddress.h"
#include "PSTClass.h"
#include "PSTPreferencesController.h"

#include "pst_message.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QPointer>
#include <QTimer>
#include <mutex>
#include <optional>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace schemes = messageurlschemes;

namespace
{

// The number of the next print header photo ("pststrell://photo-N").
std::atomic<unsigned> g_photoCounter{0};

std::function<void(const QUrl &)> &externalOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

bool isOwnScheme(const QString &scheme)
{
    for (const QByteArray &name : schemes::schemeNames())
        if (scheme == QLatin1String(name))
            return true;
    return false;
}

bool isWebScheme(const QString &scheme)
{
    return scheme == u"http" || scheme == u"https";
}

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

} // namespace

// What the page's request filter shares with the view: whether remote content may load and
// whether some was refused. The filter may run on another thread than the view.
struct MessageBodyWebview::Filter : QWebEngineUrlRequestInterceptor {
    std::atomic<bool> allowRemote{false};
    std::atomic<bool> refusedRemote{false};

    void setToken(const QString &token)
    {
        std::lock_guard<std::mutex> lock(mutex);
        currentToken = token;
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        QString token;
        {
            std::lock_guard<std::mutex> lock(mutex);
            token = currentToken;
        }
        if (scheme == QLatin1String(schemes::kBody)) {
            // Only this page's own pages and parts.
            if (token.isEmpty() || MessagePages::tokenOf(url) != token)
                info.block(true);
            return;
        }
        if (isOwnScheme(scheme)) {
            // The message's parts are served under this page's own token.
            const QUrl local = MessagePages::localUrlFor(token, url);
            if (local.isEmpty() || token.isEmpty())
                info.block(true);
            else
                info.redirect(local);
            return;
        }
        if (isWebScheme(scheme) && !localnetwork::isInternetUrl(url)) {
            // The reader's own machine and network: never, not even once remote content is
            // allowed, and not offered as remote content either.
            info.block(true);
            return;
        }
        if (allowRemote.load() && isWebScheme(scheme))
            return;
        refusedRemote.store(true);
        info.block(true);
    }

private:
    std::mutex mutex;
    QString currentToken;
};

// The page: refuses every navigation but the view's own loads; links go to the desktop.
class MessageWebPage : public QWebEnginePage
{
public:
    MessageWebPage(MessageBodyWebview *view) : QWebEnginePage(messageProfile(), view), m_view(view) {}

    QUrl expected; // the page URL the view is loading; the only main-frame navigation allowed

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked) {
            MessageBodyWebview::openExternally(url);
            return false;
        }
        if (isMainFrame)
            return url == expected && type != NavigationTypeFormSubmitted && type != NavigationTypeRedirect;
        // A frame of the message: our schemes, or the web once remote content is allowed.
        if (isOwnScheme(url.scheme()) && type != NavigationTypeFormSubmitted)
            return true;
        if (isWebScheme(url.scheme()) && type != NavigationTypeFormSubmitted &&
            localnetwork::isInternetUrl(url)) {
            if (m_view->remoteAllowed())
                return true;
            m_view->m_filter->refusedRemote.store(true);
        }
        return false;
    }

    // A link meant for a new window: a throw-away page that hands the URL to the desktop.
    QWebEnginePage *createWindow(WebWindowType) override
    {
        auto *page = new LinkCatcher(profile());
        return page;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {
    }

private:
    class LinkCatcher : public QWebEnginePage
    {
    public:
        explicit LinkCatcher(QWebEngineProfile *profile) : QWebEnginePage(profile) {}

    protected:
        bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
        {
            MessageBodyWebview::openExternally(url);
            deleteLater();
            return false;
        }
    };

    MessageBodyWebview *m_view;
};

MessageBodyWebview::MessageBodyWebview(QWidget *parent)
    : QWebEngineView(parent), m_filter(std::make_shared<Filter>())
{
    auto *page = new MessageWebPage(this);
    page->setUrlRequestInterceptor(m_filter.get());
    QWebEngineSettings *s = page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    // Our pages are local, which the engine would keep off the web by itself, before the filter
    // sees (and reports) the request, and also once the user allows remote content: the filter
    // alone decides, so that refused content shows and allowed content loads. It lets through
    // nothing but the internet (LocalNetworkHosts.h).
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    setPage(page);
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        const bool ended = info.status() != QWebEngineLoadingInfo::LoadStartedStatus;
        auto *p = static_cast<MessageWebPage *>(this->page());
        if (info.url() != p->expected) {
            // An earlier page that was still loading may end in place of ours, which the engine
            // then drops: ask for ours again.
            if (ended && m_awaitingFinish && m_loadRetries < 3) {
                ++m_loadRetries;
                p->load(p->expected);
            }
            return;
        }
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            pageLoadFinished(true);
        else if (ended)
            pageLoadFinished(false);
    });
    connect(PSTPreferencesController::sharedController(),
            &PSTPreferencesController::fontIncreaseForMessageChanged, this, [this] { adjustFontSize(); });
    platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("com.veltrane.contentModeChanged"), nullptr,
        [this](const platform::Notification &) {
            QMetaObject::invokeMethod(this, [this] { updateDarkLight(); });
        },
        this);
}

MessageBodyWebview::~MessageBodyWebview()
{
    platform::NotificationCenter::defaultCenter().removeObserversOf(this);
    if (!m_token.isEmpty())
        MessagePages::shared().remove(m_token);
    // The page goes first, while the filter it uses still exists.
    QWebEnginePage *p = page();
    setPage(nullptr);
    delete p;
}

void MessageBodyWebview::setExternalUrlOpenerForTesting(std::function<void(const QUrl &)> opener)
{
    externalOpener() = std::move(opener);
}

bool MessageBodyWebview::openExternally(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!isWebScheme(scheme) && scheme != u"mailto")
        return false;
    if (externalOpener())
        externalOpener()(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

QUrl MessageBodyWebview::pageUrl() const
{
    return m_token.isEmpty() ? QUrl() : MessagePages::pageUrl(m_token);
}

bool MessageBodyWebview::remoteAllowed() const
{
    return m_force || PSTPreferencesController::sharedController()->loadRemoteContent();
}

bool MessageBodyWebview::messageContainsRemoteContent() const
{
    return m_filter->refusedRemote.load();
}

void MessageBodyWebview::setForceRemoteContent(bool force)
{
    m_force = force;
    applyRemotePolicy();
}

void MessageBodyWebview::applyRemotePolicy()
{
    m_filter->allowRemote.store(remoteAllowed());
}

QString MessageBodyWebview::noBodyText(int format)
{
    switch (format) {
    case Html:
        return localized("This item does not contain HTML body. Please, select another format.");
    case Rtf:
        return localized("This item does not contain RTF body. Please, select another format");
    case Plain:
        return localized("This item does not contain PLAIN TEXT body. Please, select another format.");
    default:
        return QString();
    }
}

namespace
{

// `src="cid:` becomes `src="quz:` in place (the length stays).
void rewriteCidSources(QByteArray &body)
{
    static const QByteArray needle = QByteArrayLiteral("src=\"cid:");
    for (qsizetype at = body.indexOf(needle); at >= 0; at = body.indexOf(needle, at + needle.size()))
        body.replace(at + 5, 3, "quz");
}

QByteArray noBodyPage(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    return QStringLiteral(
               "<html><body><span style=\"font-family: verdana; font-size: 14px;\">%1</span></body></html>")
        .arg(HelperClass::escapeHTML(text))
        .toUtf8();
}

} // namespace

MessageBodyPage MessageBodyWebview::bodyPageFor(const PSTMessageFull::Ptr &message, int format, int64_t order)
{
    MessageBodyPage page;
    pst_msg_handler *msg = message ? message->msgHandler() : nullptr;
    QByteArray body;
    int type = 0;
    bool htmlStored = false; // an HTML body the message stores, not one taken out of its RTF
    switch (format) {
    case Html:
    case Rtf:
    case Plain:
        page.bodyType = format;
        if (msg) {
            body = message->bodyBytes(format);
            htmlStored = !body.isEmpty();
            if (format == Html && body.isEmpty())
                body = PSTMessageFull::htmlOutOfRtf(message->bodyBytes(Rtf));
        }
        type = format;
        break;
    case Automatic: {
        if (!msg) {
            page.bodyType = PSTMessageFull::NoBody;
            break;
        }
        type = PSTMessageFull::bodyFor(
            msg, order,
            [&message, &htmlStored](int f) {
                QByteArray b = message->bodyBytes(f);
                if (f == Html)
                    htmlStored = !b.isEmpty();
                return b;
            },
            &body);
        page.bodyType = type;
        if (body.isEmpty()) {
            page.mimeType = "text/html; charset=utf-8";
            return page;
        }
        break;
    }
    default:
        return page; // no body, no text, the body type stays
    }
    if (body.isEmpty()) {
        page.bytes = noBodyPage(noBodyText(format));
        page.mimeType = "text/html; charset=utf-8";
        return page;
    }
    switch (type) {
    case Html: {
        // HTML taken out of RTF is UTF-8; a stored one is in the message's charset, which the
        // core reads: the engine gets UTF-8, as it may know the charset under its MIME name only
        // with fewer characters (cp949's extra Hangul are no EUC-KR). Bytes the core cannot
        // convert go unlabelled: the engine reads the charset the page declares.
        bool utf8 = !htmlStored;
        if (htmlStored) {
            if (std::optional<QByteArray> converted = PSTClass::storedHtmlInUtf8(msg, body)) {
                body = std::move(*converted);
                utf8 = true;
            }
        }
        rewriteCidSources(body);
        page.bytes = body;
        page.mimeType = utf8 ? QByteArrayLiteral("text/html; charset=utf-8") : QByteArrayLiteral("text/html");
        break;
    }
    case Rtf:
        page.bytes = PSTClass::rtfBodyConvertedToHtml(body);
        rewriteCidSources(page.bytes);
        page.mimeType = "text/html; charset=utf-8";
        break;
    case Plain:
        page.bytes = PSTClass::plainBodyPage(body);
        page.mimeType = "text/html; charset=utf-8";
        break;
    default:
        break;
    }
    return page;
}

MessageBodyPage MessageBodyWebview::unreadableMessagePage()
{
    MessageBodyPage page;
    page.bodyType = PSTMessageFull::NoBody;
    page.bytes = noBodyPage(localized("This message cannot be read. The file may be damaged."));
    page.mimeType = "text/html; charset=utf-8";
    return page;
}

void MessageBodyWebview::loadMessage(const PSTMessageFull::Ptr &message, int format)
{
    const MessageBodyPage page =
        bodyPageFor(message, format, PSTPreferencesController::sharedController()->body_format_order());
    showBodyPage(message, page);
}

void MessageBodyWebview::showBodyPage(const PSTMessageFull::Ptr &message, const MessageBodyPage &bodyPage)
{
    m_message = message;
    QHash<QString, QByteArray> images;
    if (m_print) {
        // The sender's photo is one of the page's own images, served under the page's token.
        const QByteArray photo = senderPhotoPng(message);
        QString photoUrl;
        if (!photo.isEmpty()) {
            photoUrl = QStringLiteral("pststrell://photo-%1").arg(g_photoCounter.fetch_add(1));
            images.insert(QUrl(photoUrl).host(), photo);
        }
        m_headerHtml = composeHeaderForMsg(message, m_printAttachments, photoUrl);
    } else {
        m_force = false;
    }
    if (bodyPage.bodyType != 0)
        m_bodyType = bodyPage.bodyType;
    applyRemotePolicy();
    m_filter->refusedRemote.store(false);
    m_messageLoaded = false;
    m_dark = false;

    auto content = std::make_shared<MessagePageContent>();
    content->body = bodyPage.bytes;
    content->mimeType =
        bodyPage.mimeType.isEmpty() ? QByteArrayLiteral("text/html; charset=utf-8") : bodyPage.mimeType;
    content->message = message;
    content->images = images;
    // A new token for every load: requests still running for the previous page find nothing.
    if (!m_token.isEmpty())
        MessagePages::shared().remove(m_token);
    m_token = MessagePages::shared().add(content);
    m_filter->setToken(m_token);
    auto *p = static_cast<MessageWebPage *>(page());
    p->expected = MessagePages::pageUrl(m_token);
    m_awaitingFinish = true;
    m_loadRetries = 0;
    p->load(p->expected);
}

void MessageBodyWebview::reloadMessage()
{
    if (m_token.isEmpty())
        return;
    applyRemotePolicy();
    m_messageLoaded = false;
    m_dark = false;
    m_awaitingFinish = true;
    auto *p = static_cast<MessageWebPage *>(page());
    p->load(p->expected);
}

void MessageBodyWebview::resetBodyContent()
{
    // An empty page of our own, loaded as any page is: it takes the place of a page still loading,
    // which a script run on the shown document would leave to end after it and show again.
    MessageBodyPage empty;
    empty.bytes = QByteArrayLiteral("<html><body></body></html>");
    showBodyPage(nullptr, empty);
}

void MessageBodyWebview::pageLoadFinished(bool ok)
{
    // A page reports its end once per load of ours; blocked frames and late reports are ignored.
    if (!m_awaitingFinish)
        return;
    m_awaitingFinish = false;
    const bool refused = m_filter->refusedRemote.load() && !remoteAllowed();
    applyTopInset();
    finishLoadWithExitCode(ok && refused ? 2 : 0);
}

void MessageBodyWebview::finishLoadWithExitCode(int code)
{
    const auto finish = [this, code] {
        m_messageLoaded = true;
        if (m_delegate)
            m_delegate->messageWebViewWithExitCode(this, code);
        emit loadedWithExitCode(code);
    };
    // A print page is loaded once its header is in.
    if (m_print && !m_headerHtml.isEmpty())
        insertHeader(finish);
    else
        finish();
}

void MessageBodyWebview::setTopInset(int pixels)
{
    pixels = std::max(0, pixels);
    if (pixels == m_topInset)
        return;
    m_topInset = pixels;
    applyTopInset();
}

void MessageBodyWebview::applyTopInset()
{
    if (m_print)
        return;
    // In CSS pixels: the zoom factor scales them to the view's.
    const double css = std::ceil(m_topInset / std::max(0.1, zoomFactor()));
    page()->runJavaScript(
        QStringLiteral("document.documentElement.style.setProperty('padding-top', '%1px', 'important');")
            .arg(css),
        QWebEngineScript::ApplicationWorld);
}

QByteArray MessageBodyWebview::senderPhotoPng(const PSTMessageFull::Ptr &message)
{
    if (!message)
        return QByteArray();
    const PSTAddress from = message->from_PSTAddresses().value(0);
    if (from.addr().isEmpty())
        return QByteArray();
    const std::optional<platform::ABPerson> person = from.person();
    if (!person)
        return QByteArray();
    const QImage image = QImage::fromData(person->card.photo());
    if (image.isNull())
        return QByteArray();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QString MessageBodyWebview::composeHeaderForMsg(const PSTMessageFull::Ptr &message,
                                                const QVariantList &attachments, const QString &photoUrl)
{
    pst_msg_handler *msg = message ? message->msgHandler() : nullptr;
    if (!msg)
        return QString();
    const QString row = QStringLiteral(
        "<tr style=\"background-color: white; margin: 0; padding: 0; border: 0px black solid;\">");
    const QString label12 = QStringLiteral(
        "<td style=\"background-color: white; margin: 0; padding: 0; border: 0px black solid; text-align: "
        "right; "
        "font-family: verdana; font-size: 12px; font-weight: bold; color: #666666; vertical-align: top;\">");
    const QString value12 = QStringLiteral(
        "<td style=\"width: 100%; background-color: white; margin: 0; padding: 0; border: 0px black solid; "
        "text-align: left; font-family: verdana; font-size: 12px; font-weight: normal; color: black; "
        "vertical-align: top;\">");
    const QString label10 = QStringLiteral(
        "<td style=\"background-color: white; margin: 0; padding: 0; border: 0px black solid; text-align: "
        "right; "
        "font-family: verdana; font-size: 10px; font-weight: bold; color: #666666; vertical-align: top;\">");
    const QString value10 = QStringLiteral(
        "<td style=\"background-color: white; margin: 0; padding: 0; border: 0px black solid; text-align: "
        "left; "
        "font-family: verdana; font-size: 10px; font-weight: normal; color: black; vertical-align: top;\">");
    auto line = [&](const char *key, const QString &valueHtml) {
        return row + label10 + HelperClass::escapeHTML(localized(key)) + QStringLiteral("</td>") + value10 +
               valueHtml + QStringLiteral("</td></tr>");
    };
    QString html = QStringLiteral(
        "<hr><table style=\"width: 100%; background-color: white; border: 0px black solid;\">");
    const PSTAddress from = message->from_PSTAddresses().value(0);
    html += row + label12 + HelperClass::escapeHTML(localized("From: ")) + QStringLiteral("</td>") + value12 +
            from.htmlPrintName() + QStringLiteral("</td>") +
            QStringLiteral("<td id=\"veltrane_from_photo\" rowspan=\"100\" style=\"border: 0px black solid; "
                           "text-align: right;\">") +
            (photoUrl.isEmpty() ? QString()
                                : QStringLiteral("<img src=\"%1\" height=\"50\" width=\"50\">")
                                      .arg(HelperClass::escapeHTML(photoUrl))) +
            QStringLiteral("</td></tr>");
    if (msg->subject && *msg->subject)
        html += line("Subject: ", HelperClass::escapeHTML(QString::fromUtf8(msg->subject)));
    const QDateTime date = HelperClass::app_dateFrom_pst_datetime(&msg->submit_time, true);
    if (date.isValid() && date.toSecsSinceEpoch() != 0) {
        const QString text =
            HelperClass::formatDate(date, HelperClass::DateStyle::Long, HelperClass::DateStyle::Long, false);
        if (!text.isEmpty())
            html += line("Date: ", HelperClass::escapeHTML(text));
    }
    const struct {
        QList<PSTAddress> addresses;
        const char *key;
    } kinds[] = {{message->to_PSTAddresses(), "To: "},
                 {message->cc_PSTAddresses(), "Cc: "},
                 {message->bcc_PSTAddresses(), "Bcc: "}};
    for (const auto &kind : kinds) {
        QStringList names;
        for (const PSTAddress &a : kind.addresses)
            names << a.htmlPrintName();
        if (!names.isEmpty())
            html += line(kind.key, names.join(QStringLiteral(", ")));
    }
    QStringList files;
    for (const QVariant &entry : attachments) {
        const QVariantMap map = entry.toMap();
        const QUrl url = map.value(QStringLiteral("url")).toUrl();
        if (url.isEmpty())
            continue;
        // An attachment not copied yet has the size it declares (AttachmentsButton.h).
        const double size = map.contains(QStringLiteral("size"))
                                ? map.value(QStringLiteral("size")).toDouble()
                                : double(helpers::fileByteSize(url));
        files << QStringLiteral("%1 <span style=\"color: #666666;\">(%2)</span>")
                     .arg(HelperClass::escapeHTML(QFileInfo(url.toLocalFile()).fileName()),
                          HelperClass::escapeHTML(helpers::numberAsByteSize(size)));
    }
    if (!files.isEmpty())
        html += line("Attachments: ", files.join(QStringLiteral(", ")));
    html += QStringLiteral("</table><hr>");
    return html;
}

void MessageBodyWebview::insertHeader(std::function<void()> then)
{
    // The header goes in as a JSON string, so its text never becomes script. It goes in front of
    // the body's content, or into the first element that puts its content on a named page of its
    // own (CSS "page") when nothing but blanks comes before that element: the header then starts
    // that page instead of filling one alone. At most the first 2000 elements are looked at.
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{m_headerHtml}).toJson(QJsonDocument::Compact));
    QPointer<MessageBodyWebview> self(this);
    page()->runJavaScript(
        QStringLiteral("(function(h){var d=document.createElement('div');d.style.width='100%';d.innerHTML=h;"
                       "var b=document.body||document.documentElement;var t=b;"
                       "var w=document.createTreeWalker(b,NodeFilter.SHOW_ELEMENT);"
                       "for(var n=w.nextNode(),i=0;n&&i<2000;n=w.nextNode(),++i){"
                       "var p=getComputedStyle(n).getPropertyValue('page');"
                       "if(p&&p!=='auto'){var r=document.createRange();r.setStart(b,0);r.setEndBefore(n);"
                       "if(r.toString().trim()==='')t=n;break;}}"
                       "t.insertBefore(d,t.firstChild);return t===b?'body':t.tagName;})(%1[0]);")
            .arg(literal),
        QWebEngineScript::ApplicationWorld, [self, then](const QVariant &) {
            if (self)
                self->whenImagesLoaded(then, 100);
        });
}

void MessageBodyWebview::whenImagesLoaded(std::function<void()> then, int triesLeft)
{
    // The header's photo (and any image of the body) starts loading once it is in the page; a
    // page printed before would leave it out. Asked every 50 ms, at most `triesLeft` times.
    QPointer<MessageBodyWebview> self(this);
    page()->runJavaScript(
        QStringLiteral("Array.prototype.every.call(document.images, function(i){return i.complete;})"),
        QWebEngineScript::ApplicationWorld, [self, then, triesLeft](const QVariant &complete) {
            if (!self)
                return;
            if (complete.toBool() || triesLeft <= 1) {
                then();
                return;
            }
            QTimer::singleShot(50, self, [self, then, triesLeft] {
                if (self)
                    self->whenImagesLoaded(then, triesLeft - 1);
            });
        });
}

void MessageBodyWebview::updateDarkLight()
{
    setDarkMode(PSTPreferencesController::sharedController()->contentMode() == 2);
}

void MessageBodyWebview::setDarkMode(bool dark)
{
    // A print page is read on paper: it stays as loaded, whatever the screen shows.
    if (m_print)
        return;
    if (dark) {
        Q_INIT_RESOURCE(viewers);
        m_dark = true;
        QFile script(QStringLiteral(":/viewers/to-darkmode.js"));
        if (script.open(QIODevice::ReadOnly))
            page()->runJavaScript(QString::fromUtf8(script.readAll()), QWebEngineScript::ApplicationWorld);
    } else if (m_dark) {
        m_dark = false;
        reloadMessage();
    }
}

void MessageBodyWebview::adjustFontSize()
{
    const double zoom =
        float(PSTPreferencesController::sharedController()->fontIncreaseForMessage() / 20.0 + 1.0);
    if (qFuzzyCompare(zoom, zoomFactor()))
        return;
    setZoomFactor(zoom);
    // The inset is in CSS pixels, which the zoom scales.
    if (m_topInset > 0)
        applyTopInset();
}

void MessageBodyWebview::contextMenuEvent(QContextMenuEvent *event)
{
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    QMenu menu(this);
    if (m_delegate) {
        m_delegate->ownContextMenuOptions(&menu);
    }
    auto separate = [&menu] {
        if (!menu.actions().isEmpty() && !menu.actions().last()->isSeparator())
            menu.addSeparator();
    };
    separate();
    if (request) {
        const QUrl link = request->linkUrl();
        if (link.isValid() && !link.isEmpty()) {
            QAction *open = menu.addAction(localized("Open Link in New Window"));
            connect(open, &QAction::triggered, this, [link] { openExternally(link); });
            menu.addAction(pageAction(QWebEnginePage::CopyLinkToClipboard));
        }
        if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
            const QUrl image = request->mediaUrl();
            QAction *save = menu.addAction(localized("Save Image As…"));
            connect(save, &QAction::triggered, this, [this, image] {
                if (m_delegate)
                    m_delegate->downloadImageFromWebView(image);
            });
            menu.addAction(pageAction(QWebEnginePage::CopyImageToClipboard));
        }
        if (!request->selectedText().isEmpty())
            menu.addAction(pageAction(QWebEnginePage::Copy));
    }
    menu.addAction(pageAction(QWebEnginePage::SelectAll));
    while (!menu.actions().isEmpty() && menu.actions().last()->isSeparator())
        menu.removeAction(menu.actions().last());
    menu.exec(event->globalPos());
}
