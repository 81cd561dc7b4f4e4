/*
 * Turns an item's HTML, or a web view that the viewer supplies, into printed output in steps that
 * run one after another on the GUI thread. HTML is built on a pool thread, handed to pageBuilt,
 * registered in MessagePages under a token and loaded into a restricted off-screen page; a
 * supplied view joins at pageLoaded, and both go on to print. One timer covers everything up to
 * the loaded page. A job ends in finish, which emits the result and schedules its deletion, so
 * late callbacks test m_done, m_loaded or a QPointer to the job first.
 */
#include "ItemPrinting.h"

#include "Alerts.h"
#include "ItemImages.h"
#include "LocalizedStrings.h"
#include "MessagePages.h"
#include "MessageUrlSchemes.h"
#include "WaitWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <atomic>
#include <mutex>

namespace itemviewers
{

namespace
{

namespace schemes = messageurlschemes;

// Guards the chooser and the timeout below. Readers copy the value under the lock and use the copy
// after releasing it, so the lock is not held while a dialog is open.
std::mutex g_settingsMutex;
ItemPrintJob::PrinterChooser g_chooser;
int g_timeoutMs = 60000;
std::atomic<unsigned> g_contactPhotoCounter{0};
std::atomic<unsigned> g_listPhotoCounter{0};

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

void reportFailure(const QString &reason)
{
    platform::Alert alert;
    alert.message = localized("The item could not be printed.");
    alert.informativeText = reason;
    platform::Alerts::run(alert);
}

bool dialogChooser(QPrinter &printer, QWidget *window)
{
    QPrintDialog dialog(&printer, window);
    return dialog.exec() == QDialog::Accepted;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What a print page may load: its own page and its own images; nothing else, the web included.
class PrintPageFilter : public QWebEngineUrlRequestInterceptor
{
public:
    explicit PrintPageFilter(QString token, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent), m_token(std::move(token))
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == QLatin1String(schemes::kBody)) {
            // Body addresses carry a token, and only this job's own token passes, so the page
            // cannot show content registered for another one.
            if (MessagePages::tokenOf(url) != m_token)
                info.block(true);
            return;
        }
        if (scheme == QLatin1String(schemes::kPststrell)) {
            // A photo address is not answered directly: the request is sent on to the local
            // address MessagePages gives for this token, or blocked when it gives none.
            const QUrl local = MessagePages::localUrlFor(m_token, url);
            if (local.isEmpty())
                info.block(true);
            else
                info.redirect(local);
            return;
        }
        info.block(true);
    }

private:
    const QString m_token;
};

// The off-screen print page: no scripts, no navigation but its own load, no windows.
class PrintPage : public QWebEnginePage
{
public:
    PrintPage(const QString &token, QObject *parent)
        : QWebEnginePage(messageProfile(), parent), expected(MessagePages::pageUrl(token))
    {
        // Set before the load begins, so that the first request is already filtered. The filter is
        // a child of the page and is deleted with it.
        setUrlRequestInterceptor(new PrintPageFilter(token, this));
        QWebEngineSettings *s = settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
        s->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    }

    const QUrl expected;

protected:
    // Links, subframes and form posts in the item's HTML all fail this test; only a main-frame
    // load of the exact expected address passes, and not even that when it arrives as a redirect.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        return isMainFrame && url == expected && type != NavigationTypeFormSubmitted &&
               type != NavigationTypeRedirect;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {
    }
};

} // namespace

void ItemPrintJob::setPrinterChooser(PrinterChooser chooser)
{
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    g_chooser = std::move(chooser);
}

void ItemPrintJob::setPageTimeoutMs(int ms)
{
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    g_timeoutMs = ms;
}

// fetch_add returns the value before the increment, so each counter starts at photo-1. A contact
// page and a list page may use the same name; their images do not mix, since each job keeps them
// in its own MessagePageContent.
QString ItemPrintJob::nextPhotoUrl(PhotoCounter counter)
{
    std::atomic<unsigned> &c = counter == PhotoCounter::Contact ? g_contactPhotoCounter : g_listPhotoCounter;
    return QStringLiteral("pststrell://photo-%1").arg(c.fetch_add(1) + 1);
}

ItemPrintJob::PageDecorator ItemPrintJob::contactPhotoDecorator(const QImage &photo)
{
    // The photo is captured by value because the decorator runs later, when the page has been
    // built. A null photo or a page without the cell leaves the HTML unchanged and uses up no
    // number.
    return [photo](QString &html, PageImages &images) {
        if (photo.isNull())
            return;
        // The photo goes first into the cell beside the name.
        static const QRegularExpression cell(QStringLiteral("<td[^>]*\\bid=\"veltrane_from_photo\"[^>]*>"));
        const QRegularExpressionMatch m = cell.match(html);
        if (!m.hasMatch())
            return;
        const QString url = nextPhotoUrl(PhotoCounter::Contact);
        images.insert(QUrl(url).host(), pngBytes(photo.scaledToHeight(160, Qt::SmoothTransformation)));
        html.insert(m.capturedEnd(), QStringLiteral("<img src=\"%1\" height=\"80\">").arg(url));
    };
}

ItemPrintJob::PageDecorator ItemPrintJob::memberIconsDecorator()
{
    // The pattern needs the tag in exactly this form, with an empty src, so the code that writes
    // the list page has to keep to it. The result is assembled in a second string, because
    // changing html during the loop would shift the offsets of the matches still to come.
    return [](QString &html, PageImages &images) {
        // Only the member icons the list page itself put there; other images stay as they are.
        static const QRegularExpression icon(
            QStringLiteral("<img name=\"(veltrane_contact_icon|veltrane_list_icon)\" src=\"\">"));
        QByteArray person, group;
        QString out;
        qsizetype last = 0;
        for (QRegularExpressionMatchIterator it = icon.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString url = nextPhotoUrl(PhotoCounter::DistList);
            const bool contact = m.captured(1) == u"veltrane_contact_icon";
            QByteArray &png = contact ? person : group;
            // Each kind of icon is encoded once, on its first use, and the bytes are shared by the
            // later rows, although every row gets an address and an entry of its own.
            if (png.isEmpty())
                png = pngBytes(contact ? personIcon(32) : groupIcon(32));
            images.insert(QUrl(url).host(), png);
            out += QStringView(html).mid(last, m.capturedStart() - last);
            out += QStringLiteral("<img name=\"%1\" src=\"%2\" height=\"16\">").arg(m.captured(1), url);
            last = m.capturedEnd();
        }
        // A match is never empty, so last is still 0 only when nothing matched.
        if (last == 0)
            return;
        out += QStringView(html).mid(last);
        html = out;
    };
}

QString ItemPrintJob::documentNameFor(const QString &name)
{
    QString out;
    for (QChar c : name) {
        if (c == u'/')
            c = u'-';
        else if (c.category() == QChar::Other_Control || c.isSpace())
            c = u' ';
        out += c;
    }
    // Runs of blanks collapse before the cut, and the cut at 100 can leave a blank at the end,
    // hence the final trim. "Q1/Q2", a line feed and "plan" become "Q1-Q2 plan".
    return out.simplified().left(100).trimmed();
}

// The common start of both kinds of job: it creates the job, its wait sheet and its running timer.
// Without a visible window there is no sheet, but the job goes on. It creates widgets, so it must
// run on the GUI thread.
ItemPrintJob *ItemPrintJob::begin(QWidget *viewer, PageBuilder build, PageDecorator decorate,
                                  const QString &documentName)
{
    auto *job = new ItemPrintJob(viewer, std::move(build), std::move(decorate));
    job->m_documentName = documentNameFor(documentName);
    QWidget *window = viewer ? viewer->window() : nullptr;
    if (window && window->isVisible()) {
        job->m_sheet = new WaitWindow(localized("Generating print job"), window);
        job->m_sheet->setWindowFlag(Qt::Sheet);
        // Blocks the viewer's window while the page is prepared, not the whole application.
        job->m_sheet->setWindowModality(Qt::WindowModal);
        job->m_sheet->show();
    }
    // Read once per job, so a later setPageTimeoutMs affects new jobs only. The clock starts here
    // and therefore counts the build as well as the load.
    int timeout;
    {
        std::lock_guard<std::mutex> guard(g_settingsMutex);
        timeout = g_timeoutMs;
    }
    job->m_timeout = new QTimer(job);
    job->m_timeout->setSingleShot(true);
    connect(job->m_timeout, &QTimer::timeout, job,
            [job] { job->giveUp(localized("The print page could not be prepared in time.")); });
    job->m_timeout->start(timeout);
    return job;
}

ItemPrintJob *ItemPrintJob::startWithView(QWidget *viewer, ViewLoader load, const QString &documentName)
{
    ItemPrintJob *job = begin(viewer, {}, {}, documentName);
    QPointer<ItemPrintJob> guard(job);
    // After the sheet has been drawn.
    QMetaObject::invokeMethod(
        job,
        [guard, load] {
            if (!guard || guard->m_done)
                return;
            if (!guard->m_viewer) {
                guard->finish(false, QString());
                return;
            }
            QWebEngineView *view = load ? load([guard](bool ok) {
                if (guard)
                    guard->pageLoaded(ok);
            })
                                        : nullptr;
            if (!view) {
                guard->giveUp(localized("The item has no page to print."));
                return;
            }
            // The job now owns the view and its destructor deletes it. If the load reported
            // success before load returned, print is still only queued, so it finds m_view set.
            guard->m_view = view;
        },
        Qt::QueuedConnection);
    return job;
}

ItemPrintJob *ItemPrintJob::start(QWidget *viewer, PageBuilder build, PageDecorator decorate,
                                  const QString &documentName)
{
    ItemPrintJob *job = begin(viewer, std::move(build), std::move(decorate), documentName);
    QPointer<ItemPrintJob> guard(job);
    // The worker gets its own copy of the builder, because the job may be deleted on the GUI
    // thread while the build is running.
    PageBuilder work = job->m_build;
    QThreadPool::globalInstance()->start([guard, work] {
        const QString html = work ? work() : QString();
        // Posted to qApp rather than to the job, which may be gone by now. The guard is tested
        // only on the GUI thread, where the job is also deleted; the page of a job that has timed
        // out is simply dropped.
        QMetaObject::invokeMethod(
            qApp,
            [guard, html] {
                if (guard)
                    guard->pageBuilt(html);
            },
            Qt::QueuedConnection);
    });
    return job;
}

// The parent is the application, not the viewer, so a closed viewer does not take the job with it;
// m_viewer turns null instead and the next step notices.
ItemPrintJob::ItemPrintJob(QWidget *viewer, PageBuilder build, PageDecorator decorate)
    : QObject(qApp), m_viewer(viewer), m_build(std::move(build)), m_decorate(std::move(decorate))
{
}

// The token is empty when the viewer supplied the view or the job ended before its page was
// registered. The view is deleted here, before the members go, so it never outlives m_printer.
ItemPrintJob::~ItemPrintJob()
{
    if (!m_token.isEmpty())
        MessagePages::shared().remove(m_token);
    delete m_view;
}

void ItemPrintJob::endSheet()
{
    if (m_sheet) {
        m_sheet->close();
        m_sheet->deleteLater();
    }
}

// m_done is set first so that callbacks arriving from here on do nothing. Deletion is deferred
// because the callers are still running inside the job, and receivers of finished may still use
// it.
void ItemPrintJob::finish(bool printed, const QString &error)
{
    m_done = true;
    m_timeout->stop();
    endSheet();
    emit finished(printed, error);
    deleteLater();
}

// Works only until the page has loaded; after that the user may take any time in the print dialog.
// Without a viewer the job ends with no alert.
void ItemPrintJob::giveUp(const QString &message)
{
    if (m_done || m_loaded)
        return;
    if (m_viewer)
        reportFailure(message);
    finish(false, message);
}

void ItemPrintJob::pageBuilt(QString html)
{
    if (m_done)
        return;
    // The viewer (and its window) went away while the page was built: nothing to print on.
    if (!m_viewer) {
        finish(false, QString());
        return;
    }
    if (html.isEmpty()) {
        giveUp(localized("The item has no page to print."));
        return;
    }
    auto content = std::make_shared<MessagePageContent>();
    // The decorator edits the HTML and fills the images, so it has to run before the text is
    // encoded. The content must be registered before the load, which finds it by the token.
    if (m_decorate)
        m_decorate(html, content->images);
    content->body = html.toUtf8();
    content->mimeType = QByteArrayLiteral("text/html; charset=utf-8");
    m_token = MessagePages::shared().add(content);

    m_view = new QWebEngineView;
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    m_view->resize(800, 1000);
    auto *page = new PrintPage(m_token, m_view);
    m_view->setPage(page);
    // Connected before load so that no report is missed. Reports for other addresses and the start
    // report are skipped; of the rest, only success counts as loaded, so a stopped load is a
    // failure too.
    connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo &info) {
        if (info.url() != page->expected || info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        pageLoaded(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
    });
    page->load(page->expected);
}

void ItemPrintJob::pageLoaded(bool ok)
{
    if (m_done || m_loaded)
        return;
    if (!ok) {
        giveUp(localized("The print page could not be loaded."));
        return;
    }
    // From here a second load report or a late timeout has no effect. The sheet must close before
    // print opens a dialog on the window it blocks.
    m_loaded = true;
    m_timeout->stop();
    endSheet();
    // Printing runs after this report of the engine has returned.
    QMetaObject::invokeMethod(this, &ItemPrintJob::print, Qt::QueuedConnection);
}

void ItemPrintJob::print()
{
    if (!m_viewer) {
        finish(false, QString());
        return;
    }
    PrinterChooser chooser;
    {
        std::lock_guard<std::mutex> guard(g_settingsMutex);
        chooser = g_chooser;
    }
    // Kept as a member because QWebEngineView::print returns before printing is over and needs the
    // printer until printFinished.
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The page has no title of its own (its engine would answer its URL, which the print dialog
    // makes into a file name that cannot be written): the item's name, else the dialog's default.
    m_printer->setDocName(m_documentName);
    QPointer<ItemPrintJob> self(this);
    QWidget *window = m_viewer->window();
    const bool chosen = chooser ? chooser(*m_printer, window) : dialogChooser(*m_printer, window);
    // The dialog runs its own event loop, in which the job can be deleted, so no member may be
    // touched before this test.
    if (!self)
        return;
    // Cancelling ends with an empty error, which tells it apart from a failure that carries a
    // message.
    if (!chosen) {
        finish(false, QString());
        return;
    }
    const auto done = [this](bool ok) {
        if (m_done)
            return;
        QString error;
        if (!ok) {
            error = localized("The printer could not be used.");
            reportFailure(error);
        }
        finish(ok, error);
    };
    // Without a file name there is nothing for printToPdf to write to, so such a printer takes the
    // other branch. Both branches report back through done, which ignores a second report.
    if (m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty()) {
        // "Print to PDF": the engine writes the file itself, so its text stays searchable.
        connect(m_view->page(), &QWebEnginePage::pdfPrintingFinished, this,
                [done](const QString &, bool ok) { done(ok); });
        m_view->page()->printToPdf(m_printer->outputFileName(), m_printer->pageLayout(),
                                   m_printer->pageRanges());
    } else {
        connect(m_view, &QWebEngineView::printFinished, this, done);
        m_view->print(m_printer.get());
    }
}

} // namespace itemviewers
