// FullMessageView.h: the message viewer: the remote-content bar, then the message's header
// (MessageHeaderView, with the attachments button) and its body (MessageBodyWebview) scrolling as
// one (WebviewWithHeader), then the find bar.
//
// Use: make one, call loadMessage(item) for the message to show (a PSTMessage of the item list);
// finishedLoadingChanged(true) tells when header and body are shown. Every loadMessage cancels
// the view's previous load (its queue and its cancel token: only this view's reads stop, never
// another viewer's or window's), reads the message on a worker and swaps the opened message
// (fullMessage(), a shared pointer) in on the GUI thread, so commands running meanwhile keep the
// message they started with. Each load makes a new header; the old one cancels its attachment
// extraction and removes its copies as it goes.
//
// Commands: changeToHTML / changeToRTF / changeToPlainText (the body format switch),
// showSMTPHeaders, printMessage (a print job: the wait window "Generating print job", then the
// print dialog; "Print to PDF" writes through the web engine, so the text stays text) and
// printMessageToPdf; replies and forwards take
// fullMessage() (PSTMessageFull::openWithExternalMailerForAction). findText opens the find bar
// under the body (FindTextController); findNext / findPrev search on (or only open the bar). The body's
// context menu offers the format switch, the transport headers, the link items and saving an inline image
// (its bytes come from the attachment, not from the page).
//
// The message window (and any other host) embeds one of these the same way. GUI thread.
#pragma once

#include "MessageBodyWebview.h"
#include "PSTItem.h"
#include "PSTMessageFull.h"

#include <QWidget>

#include <functional>
#include <memory>

class FindTextController;
class MessageHeaderView;
class RemoteContentView;
class SymbolView;
class PSTCancelToken;
class QVBoxLayout;

namespace platform
{
class OperationQueue;
}

namespace itemviewers
{
class ItemPrintJob;
}

// A header widget and a body web view that scroll as one document. The web view fills the whole
// container and scrolls its page itself; the page keeps its top free for the header (the web
// view's top inset, the header's height) and the header lies over that free band, moving up as
// the page scrolls, so the header scrolls away with the body however tall it is. The header
// never takes part in the window's layout: its height (all of a long recipient list) never sets
// the window's minimum size. Wheel turns over the header scroll the page. GUI thread.
class WebviewWithHeader : public QWidget
{
    Q_OBJECT

public:
    WebviewWithHeader(QWidget *header, MessageBodyWebview *webView, QWidget *parent = nullptr);
    // Replaces the header (the old one is deleted later). The header's height is its sizeHint
    // height; a MessageHeaderView tells its changes (heightChanged).
    void setHeaderView(QWidget *header);
    QWidget *headerView() const { return m_header; }
    // The page's vertical scroll position (view pixels) and where the header lies now.
    double pageScrollY() const { return m_scrollY; }
    QRect headerGeometry() const;

    QSize sizeHint() const override { return QSize(400, 300); }
    QSize minimumSizeHint() const override { return QSize(100, 50); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeChildren();

    MessageBodyWebview *m_web = nullptr;
    QWidget *m_header = nullptr;
    double m_scrollY = 0;
    double m_contentsHeight = 0; // of the page, in the view's pixels
};

class FullMessageView : public QWidget, public MessageWebViewDelegate
{
    Q_OBJECT

public:
    explicit FullMessageView(QWidget *parent = nullptr);
    ~FullMessageView() override;

    // Shows `item` (a message; other items show their body type 8 or 9 and an empty page).
    // Returns at once; a later call cancels this one.
    void loadMessage(const PSTItem::Ptr &item);
    // Shows the message embedded in an attachment of `file`: subnode `nid` of the subnode tree
    // `bid` (an attached message previewed from the attachments button). As loadMessage.
    void loadEmbeddedMessage(const std::shared_ptr<PSTFile> &file, uint32_t nid, uint64_t bid);

    PSTMessageFull::Ptr fullMessage() const { return m_fullMessage; }
    bool finishedLoading() const { return m_finishedLoading; }
    MessageBodyWebview *bodyPart() const { return m_body; }
    MessageHeaderView *header() const { return m_header; }
    RemoteContentView *remoteContentView() const { return m_remote; }

    void populateBodyWithForcedFormat(int format);
    void changeToHTML() { populateBodyWithForcedFormat(MessageBodyWebview::Html); }
    void changeToRTF() { populateBodyWithForcedFormat(MessageBodyWebview::Rtf); }
    void changeToPlainText() { populateBodyWithForcedFormat(MessageBodyWebview::Plain); }
    void showSMTPHeaders();

    FindTextController *findTextController() const { return m_find; }
    SymbolView *wrapUpSymbol() const { return m_wrapUp; }
    SymbolView *wrapDownSymbol() const { return m_wrapDown; }
    void findText();
    void findNext();
    void findPrev();

    // Prints the shown message: a print job with its wait window, then the print dialog. Null
    // (nothing happens) before a message is loaded.
    itemviewers::ItemPrintJob *printMessage();
    // Writes the print page of the shown message to `pdfPath`; `done` gets success on the GUI
    // thread. A page that does not finish within `timeoutMs` fails with an alert.
    void printMessageToPdf(const QString &pdfPath, std::function<void(bool)> done, int timeoutMs = 60000);

    // Saves the inline image at `url` (cid:, quz:, pastedcid:) through a save dialog.
    void downloadImageFromWebView(const QUrl &url) override;
    // The body's context menu items of this view.
    void ownContextMenuOptions(QMenu *menu) override;
    void messageWebViewWithExitCode(MessageBodyWebview *sender, int exitCode) override;

signals:
    void finishedLoadingChanged(bool finished);
    // A print job began (printMessage).
    void printStarted(itemviewers::ItemPrintJob *job);

private:
    struct Loaded;
    // Runs `open` on the loading queue (cancelled by a newer load) and shows what it gives.
    void startLoad(std::function<PSTMessageFull::Ptr()> open);
    void showLoaded(const std::shared_ptr<Loaded> &loaded);
    void setFinishedLoading(bool finished);
    using PrintAction = std::function<void(MessageBodyWebview *page)>;
    // An off-screen print page of the shown message; its load has begun.
    MessageBodyWebview *makePrintPage();
    void preparePrintPage(PrintAction action, std::function<void()> failed, int timeoutMs);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void placeWrapSymbols();

    MessageBodyWebview *m_body = nullptr;
    MessageHeaderView *m_header = nullptr;
    RemoteContentView *m_remote = nullptr;
    WebviewWithHeader *m_headAndBody = nullptr;
    FindTextController *m_find = nullptr;
    SymbolView *m_wrapUp = nullptr;
    SymbolView *m_wrapDown = nullptr;
    PSTMessageFull::Ptr m_fullMessage;
    std::shared_ptr<platform::OperationQueue> m_queue;
    std::shared_ptr<PSTCancelToken> m_token;
    quint64 m_loadSerial = 0;
    bool m_finishedLoading = false;
};
