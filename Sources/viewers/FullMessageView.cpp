// FullMessageView.cpp: the message viewer. See FullMessageView.h.
#include "FullMessageView.h"

#include "Alerts.h"
#include "AttachmentsButton.h"
#include "FindTextController.h"
#include "HelperClass.h"
#include "ItemPrinting.h"
#include "LocalizedStrings.h"
#include "MessageHeaderView.h"
#include "OperationQueue.h"
#include "PSTCancelToken.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTFileHandle.h"
#include "PSTMessage.h"
#include "PSTPreferencesController.h"
#include "RemoteContentView.h"
#include "SMTPHeaderWindowController.h"
#include "SymbolView.h"
#include "SystemLook.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWebEnginePage>

namespace
{

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

} // namespace

// ---- WebviewWithHeader ----

namespace
{

// The width of the page's own vertical scroll bar (the engine's classic bars).
constexpr int kPageScrollBarWidth = 15;

} // namespace

WebviewWithHeader::WebviewWithHeader(QWidget *header, MessageBodyWebview *webView, QWidget *parent)
    : QWidget(parent), m_web(webView)
{
    webView->setParent(this);
    QWebEnginePage *page = webView->page();
    connect(page, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF &position) {
        m_scrollY = position.y(); // in the view's pixels (the zoom applied)
        placeChildren();
    });
    connect(page, &QWebEnginePage::contentsSizeChanged, this, [this](const QSizeF &size) {
        m_contentsHeight = size.height();
        placeChildren();
    });
    // A new page starts at its top.
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        m_scrollY = 0;
        placeChildren();
    });
    setHeaderView(header);
}

// Takes ownership of the header: the one it replaces is detached and deleted once control returns
// to the event loop, so callers must drop their pointer to it. Passing the current header again
// does nothing; without that test it would be deleted while still in use. Null leaves the page
// alone with no inset.
void WebviewWithHeader::setHeaderView(QWidget *header)
{
    if (m_header == header)
        return;
    if (m_header) {
        m_header->removeEventFilter(this);
        disconnect(m_header, nullptr, this, nullptr);
        m_header->hide();
        m_header->deleteLater();
    }
    m_header = header;
    if (header) {
        header->setParent(this);
        header->installEventFilter(this);
        if (auto *messageHeader = qobject_cast<MessageHeaderView *>(header))
            connect(messageHeader, &MessageHeaderView::heightChanged, this,
                    &WebviewWithHeader::placeChildren);
        header->show();
        header->raise();
    }
    placeChildren();
}

QRect WebviewWithHeader::headerGeometry() const
{
    return m_header ? m_header->geometry() : QRect();
}

void WebviewWithHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

bool WebviewWithHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header) {
        if (event->type() == QEvent::Wheel) {
            // The page scrolls under the header as it does under the pointer.
            auto *wheel = static_cast<QWheelEvent *>(event);
            // QWebEngineView takes its input through an inner widget, which is its focus proxy, so
            // the copy goes there with the position mapped into that widget.
            QWidget *target = m_web->focusProxy() ? m_web->focusProxy() : m_web;
            const QPointF at = target->mapFromGlobal(wheel->globalPosition());
            QWheelEvent copy(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                             wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                             wheel->source());
            QCoreApplication::sendEvent(target, &copy);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Lays the page over the whole area and floats the header above it, shifted up by the scroll
// position. With a header 120 high, a scroll of 50 puts it at y = -50; a scroll of 500 is capped
// at 120, so it rests just out of sight. The inset handed to the page is the header's full height,
// whatever the scroll.
void WebviewWithHeader::placeChildren()
{
    m_web->setGeometry(rect());
    if (!m_header) {
        m_web->setTopInset(0);
        return;
    }
    // The header leaves the page's scroll bar free.
    const bool pageScrolls = m_contentsHeight > this->height() + 0.5;
    // In an 800 wide view with a page that scrolls, the header gets 785. The half pixel above
    // absorbs rounding in the fractional contents height; max() keeps a very narrow view from
    // giving a negative width.
    const int width = std::max(0, this->width() - (pageScrolls ? kPageScrollBarWidth : 0));
    if (m_header->width() != width)
        m_header->resize(width, m_header->height()); // the header lays out for its width first
    // An invalid size hint is -1 high; the floor of 1 keeps the geometry and the inset positive.
    const int height = std::max(1, m_header->sizeHint().height());
    const int offset = int(std::lround(std::min<double>(m_scrollY, height)));
    m_header->setGeometry(0, -offset, width, height);
    m_web->setTopInset(height);
}

// ---- FullMessageView ----

// What a load read on its worker, handed to the GUI thread.
struct FullMessageView::Loaded {
    quint64 serial = 0;
    PSTMessageFull::Ptr message;
    MessageBodyPage page;
};

FullMessageView::FullMessageView(QWidget *parent)
    : QWidget(parent),
      m_queue(std::make_shared<platform::OperationQueue>(QStringLiteral("message loading"), 1))
{
    setObjectName(QStringLiteral("fullMessageView"));
    // The header and the bars around the body take the content appearance; the body's page
    // follows the content mode by itself.
    helpers::followContentAppearance(this);
    m_remote = new RemoteContentView(this);
    m_header = new MessageHeaderView;
    m_body = new MessageBodyWebview;
    m_body->setObjectName(QStringLiteral("messageBody"));
    m_body->setMessageWebViewDelegate(this);
    m_remote->setWebView(m_body);
    m_headAndBody = new WebviewWithHeader(m_header, m_body, this);
    m_find = new FindTextController(this);
    m_find->setWebView(m_body);
    // The symbols are children of the message area outside any layout, so they float over the
    // header and page; the event filter installed below keeps them centred.
    m_wrapUp = new SymbolView(SymbolView::WrapBack, m_headAndBody);
    m_wrapUp->setObjectName(QStringLiteral("wrapUpSymbol"));
    m_wrapDown = new SymbolView(SymbolView::Wrap, m_headAndBody);
    m_wrapDown->setObjectName(QStringLiteral("wrapDownSymbol"));
    m_wrapUp->hide();
    m_wrapDown->hide();
    m_find->setWrapSymbols(m_wrapUp, m_wrapDown);
    m_headAndBody->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_remote);
    layout->addWidget(m_headAndBody, 1);
    layout->addWidget(m_find);
}

bool FullMessageView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_headAndBody && event->type() == QEvent::Resize)
        placeWrapSymbols();
    return QWidget::eventFilter(watched, event);
}

void FullMessageView::placeWrapSymbols()
{
    // 150 x 150, centred over the message.
    const int side = 150;
    // In an 800 by 600 area this gives x 325 and y 225. An area under 150 gives negative offsets,
    // so the square stays centred and its edges are cut off.
    const QRect square((m_headAndBody->width() - side) / 2, (m_headAndBody->height() - side) / 2, side, side);
    m_wrapUp->setGeometry(square);
    m_wrapDown->setGeometry(square);
}

void FullMessageView::findText()
{
    m_find->performTextFinderAction();
}

void FullMessageView::findNext()
{
    m_find->searchNowForward(true, false);
}

void FullMessageView::findPrev()
{
    m_find->searchNowForward(false, false);
}

// The child widgets are destroyed after this body, in the QWidget destructor, so the page must not
// call back into a half-destroyed viewer. Cancelling lets a running load stop at its next check; a
// result that still arrives is dropped through the guarded pointer.
FullMessageView::~FullMessageView()
{
    if (m_token)
        m_token->cancel();
    m_queue->cancelAllOperations();
    m_body->setMessageWebViewDelegate(nullptr);
}

void FullMessageView::setFinishedLoading(bool finished)
{
    if (m_finishedLoading == finished)
        return;
    m_finishedLoading = finished;
    emit finishedLoadingChanged(finished);
}

// The closure runs on the worker and holds the shared item, which keeps it alive for the length of
// the load. An item that is itself a message is used as it is; another with a file is opened as a
// message by its nid; with neither, a null message is passed on.
void FullMessageView::loadMessage(const PSTItem::Ptr &item)
{
    startLoad([item] {
        PSTMessage::Ptr message;
        if (item && item->messageItem())
            message = std::static_pointer_cast<PSTMessage>(item);
        else if (item && item->pst())
            message = PSTMessage::initWithPSTFile(item->pst(), item->nid(), 0);
        return PSTMessageFull::initWithPSTMessage(message);
    });
}

// Any step that fails yields null, which startLoad() turns into the unreadable page. The local
// handle is held until the end, since the reads use the raw pst() pointer it gives out.
void FullMessageView::loadEmbeddedMessage(const std::shared_ptr<PSTFile> &file, uint32_t nid, uint64_t bid)
{
    startLoad([file, nid, bid]() -> PSTMessageFull::Ptr {
        const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
        if (!handle || !handle->pst())
            return nullptr;
        // The embedded message as its own list item, so the header shows its subject and sender.
        const PstShortMsgPtr summary = PSTClass::openMessageShortFromPst(handle->pst(), nid, bid);
        const PSTMessage::Ptr item = summary ? PSTMessage::initWithPSTFile(file, summary.get()) : nullptr;
        return item ? PSTMessageFull::initWithRecordOf(item, nid, bid) : nullptr;
    });
}

// A load passes from the GUI thread to the queue's worker, then back to showLoaded(). The token
// stops old work early, the serial rejects what still gets through. `open` runs on the worker, so
// it must touch no widget.
void FullMessageView::startLoad(std::function<PSTMessageFull::Ptr()> open)
{
    // Only this view's previous load stops: its queued work and its reads in the core.
    if (m_token)
        m_token->cancel();
    m_queue->cancelAllOperations();
    auto token = PSTCancelToken::create();
    m_token = token;
    const quint64 serial = ++m_loadSerial;
    setFinishedLoading(false);
    const int64_t order = PSTPreferencesController::sharedController()->body_format_order();
    QPointer<FullMessageView> self(this);
    m_queue->addOperation([self, open, token, serial, order](platform::Operation &op) {
        if (op.isCancelled() || token->isCancelRequested())
            return;
        auto loaded = std::make_shared<Loaded>();
        loaded->serial = serial;
        {
            // Every read of this load stops once a newer load cancels the token.
            PSTCancelToken::Scope scope(token.get());
            loaded->message = open();
            // Tested before the message is checked for null: a cancelled read may come back empty,
            // and that must not be shown as an unreadable message.
            if (token->isCancelRequested())
                return;
            // A message that cannot be read says so, rather than showing as a blank one.
            loaded->page =
                loaded->message
                    ? MessageBodyWebview::bodyPageFor(loaded->message, MessageBodyWebview::Automatic, order)
                    : MessageBodyWebview::unreadableMessagePage();
        }
        if (token->isCancelRequested())
            return;
        HelperClass::executeOnMainThreadAsync([self, loaded] {
            if (self)
                self->showLoaded(loaded);
        });
    });
}

void FullMessageView::showLoaded(const std::shared_ptr<Loaded> &loaded)
{
    // A result can already be waiting in the event queue when a newer load cancels its token. With
    // load 7 waiting and load 8 started, 7 differs from m_loadSerial and is dropped.
    if (loaded->serial != m_loadSerial)
        return; // a newer load began meanwhile
    // The opened message is swapped here, on the GUI thread; users of the previous one keep it.
    m_fullMessage = loaded->message;
    auto *header = new MessageHeaderView;
    header->setupWithPSTMessageFull(m_fullMessage);
    m_headAndBody->setHeaderView(header); // the old header cancels its extraction as it goes
    m_header = header;
    // setHeaderView() has just raised the new header above its siblings, so the symbols go back on
    // top.
    m_wrapUp->raise();
    m_wrapDown->raise();
    m_remote->hidePanel();
    m_body->showBodyPage(m_fullMessage, loaded->page);
}

// The body reports here through the delegate set in the constructor, and this ends the loading
// state begun by startLoad() or populateBodyWithForcedFormat(). Calls from another view are
// ignored.
void FullMessageView::messageWebViewWithExitCode(MessageBodyWebview *sender, int exitCode)
{
    if (sender != m_body)
        return;
    m_body->adjustFontSize();
    m_body->updateDarkLight();
    if (exitCode == 2)
        m_remote->showPanel();
    else
        m_remote->hidePanel();
    setFinishedLoading(true);
}

void FullMessageView::populateBodyWithForcedFormat(int format)
{
    if (!m_fullMessage)
        return; // no message, or one that cannot be read: the page says so already
    m_remote->hidePanel();
    setFinishedLoading(false);
    m_body->loadMessage(m_fullMessage, format);
}

void FullMessageView::showSMTPHeaders()
{
    if (m_fullMessage)
        SMTPHeaderWindowController::showForMessage(m_fullMessage, window());
}

void FullMessageView::ownContextMenuOptions(QMenu *menu)
{
    if (!m_fullMessage)
        return; // no body to show in another format, no headers
    QMenu *formats = menu->addMenu(localized("Body format"));
    formats->setTitle(localized("Body format"));
    // An action group is exclusive by default, so one format is ticked at most; as a child of the
    // submenu it goes with it. A body type outside the three leaves all unticked.
    auto *group = new QActionGroup(formats);
    const struct {
        const char *key;
        int format;
    } items[] = {{"HTML", MessageBodyWebview::Html},
                 {"RTF", MessageBodyWebview::Rtf},
                 {"Plain Text", MessageBodyWebview::Plain}};
    for (const auto &item : items) {
        QAction *a = formats->addAction(localized(item.key));
        a->setCheckable(true);
        a->setChecked(m_body->bodyType() == item.format);
        group->addAction(a);
        const int format = item.format;
        connect(a, &QAction::triggered, this, [this, format] { populateBodyWithForcedFormat(format); });
    }
    connect(menu->addAction(localized("Original SMTP headers")), &QAction::triggered, this,
            &FullMessageView::showSMTPHeaders);
    menu->addSeparator();
}

// The suggested name comes from the first source that has one: the file name of the attachment
// with the same content id, the image's own name made fit for a file, then the word for image plus
// an extension, such as image.png for a PNG.
void FullMessageView::downloadImageFromWebView(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"cid" && scheme != u"quz" && scheme != u"pastedcid")
        return; // only the message's own parts; remote images are not saved from the page
    const QByteArray contentId = MessagePages::contentIdOfUrl(url);
    const std::optional<InlineImage> image = MessagePages::inlineImage(m_fullMessage, contentId);
    if (!image)
        return;
    QString name;
    for (const QVariant &entry : m_header->attachments()) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("contentId")).toString().toUtf8() == contentId) {
            name = QFileInfo(map.value(QStringLiteral("url")).toUrl().toLocalFile()).fileName();
            break;
        }
    }
    if (name.isEmpty())
        name = HelperClass::saneFilename(image->fileName);
    if (name.isEmpty() || name == u"_") {
        name = localized("image");
        const QString extension = HelperClass::extensionFromMIMEType(QString::fromLatin1(image->mimeType));
        if (!extension.isEmpty())
            name += u'.' + extension;
    }
    const QString chosen = AttachmentsButton::askSavePath(name, window());
    if (chosen.isEmpty())
        return;
    QSaveFile file(chosen);
    // QSaveFile writes to a temporary file and replaces the chosen one in commit(), so a failure
    // at any of the three steps leaves an existing file as it was. A short write counts as a
    // failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(image->bytes) != image->bytes.size() ||
        !file.commit()) {
        platform::Alert alert;
        alert.message = localized("The image could not be saved.");
        alert.informativeText = QStringLiteral("%1\n%2").arg(chosen, file.errorString());
        platform::Alerts::run(alert);
    }
}

// Makes an offscreen copy of the body and starts loading it. Needs an open message, which both
// callers check. The view has no parent, so whoever receives it must see to its deletion. The
// settings are made before loadMessage() so that the load sees them.
MessageBodyWebview *FullMessageView::makePrintPage()
{
    auto *page = new MessageBodyWebview;
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->setUseForPrintJob(true);
    page->setForceRemoteContent(m_body->forceRemoteContent());
    page->setAttachmentsForPrintJob(m_header->attachments());
    page->resize(800, 1000);
    const int bodyType = m_body->bodyType();
    // The format on screen is kept for types 1, 2 and 4; a type such as 0 or 3 goes back to
    // Automatic.
    const int format =
        bodyType == 1 || bodyType == 2 || bodyType == 4 ? bodyType : int(MessageBodyWebview::Automatic);
    page->loadMessage(m_fullMessage, format);
    return page;
}

// At most one of the two callbacks runs: `action` with the loaded page, which it then has to
// delete, or `failed`, for which the page is deleted here. Without a message `failed` runs before
// this returns.
void FullMessageView::preparePrintPage(PrintAction action, std::function<void()> failed, int timeoutMs)
{
    if (!m_fullMessage) {
        if (failed)
            failed();
        return;
    }
    MessageBodyWebview *page = makePrintPage();
    auto *timer = new QTimer(page);
    timer->setSingleShot(true);
    // Shared by both lambdas: whichever runs first sets it and the other then does nothing. A page
    // that reports again is ignored too.
    auto done = std::make_shared<bool>(false);
    connect(page, &MessageBodyWebview::loadedWithExitCode, this, [page, action, done, timer](int) {
        if (*done)
            return;
        *done = true;
        timer->stop();
        action(page);
    });
    connect(timer, &QTimer::timeout, this, [page, failed, done] {
        if (*done)
            return;
        *done = true;
        platform::Alert alert;
        alert.message = localized("The message could not be prepared for printing.");
        alert.informativeText = localized("Its page did not finish loading in time.");
        platform::Alerts::run(alert);
        page->deleteLater();
        if (failed)
            failed();
    });
    timer->start(timeoutMs);
}

itemviewers::ItemPrintJob *FullMessageView::printMessage()
{
    if (!m_fullMessage)
        return nullptr;
    // The same job as the other items': the wait window while the page loads, then the dialog.
    QPointer<FullMessageView> self(this);
    // The viewer can be gone by the time the job asks for its page, so a guarded pointer is
    // tested; null means no page. The finished signal is bound to the page itself and fires once,
    // so the job is told of one load even if the page reports again.
    auto *job = itemviewers::ItemPrintJob::startWithView(
        this,
        [self](std::function<void(bool)> loaded) -> QWebEngineView * {
            if (!self || !self->m_fullMessage)
                return nullptr;
            MessageBodyWebview *page = self->makePrintPage();
            QObject::connect(
                page, &MessageBodyWebview::loadedWithExitCode, page, [loaded](int) { loaded(true); },
                Qt::SingleShotConnection);
            return page;
        },
        m_fullMessage->pstmessage() ? m_fullMessage->pstmessage()->subject_string() : QString());
    emit printStarted(job);
    return job;
}

// The callback gets false at once when no message is open, false after the timeout alert,
// otherwise the result of the PDF print.
void FullMessageView::printMessageToPdf(const QString &pdfPath, std::function<void(bool)> done, int timeoutMs)
{
    preparePrintPage(
        [pdfPath, done](MessageBodyWebview *page) {
            QObject::connect(page->page(), &QWebEnginePage::pdfPrintingFinished, page,
                             [page, done](const QString &, bool ok) {
                                 page->deleteLater();
                                 if (done)
                                     done(ok);
                             });
            page->page()->printToPdf(pdfPath);
        },
        [done] {
            if (done)
                done(false);
        },
        timeoutMs);
}
