// ItemPrinting.h: printing of the items (task, note, journal entry, appointment, contact,
// distribution list; and messages, whose page their viewer loads itself: startWithView).
//
// One ItemPrintJob per press of a print command, with nothing shared between jobs:
//   1. a wait sheet "Generating print job" covers the viewer's window;
//   2. the item's page (its html builder, which may read the PST file) is built on a thread of
//      the job's own;
//   3. back on the GUI thread the page's own images are added (the contact photo, the member
//      icons) and the page is loaded into an off-screen web page of the job's own: JavaScript
//      off, nothing fetched but the page itself and its images under "pststrell://photo-N"
//      (served through the message pages' scheme, MessagePages.h);
//   4. once that page has finished loading, the sheet ends, the printer is chosen (QPrintDialog,
//      "Print to PDF" included) and the page printed: a PDF file straight from the web engine
//      (its text stays text), a printer through QWebEngineView::print.
// A job whose page is not loaded within its timeout gives up with a message. A job whose viewer
// has gone drops its page.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QPrinter;
class QTimer;
class QWebEngineView;
class WaitWindow;

namespace itemviewers
{

class ItemPrintJob : public QObject
{
    Q_OBJECT

public:
    // Builds the page's HTML; runs on the job's thread.
    using PageBuilder = std::function<QString()>;
    // The page's own images: the host of their "pststrell://" URL ("photo-3") -> PNG bytes.
    using PageImages = QHash<QString, QByteArray>;
    // Adds the page's own images on the GUI thread, before the page loads (may be empty).
    using PageDecorator = std::function<void(QString &html, PageImages &images)>;
    // Chooses and sets up the printer; false when the user cancelled. The default shows a
    // QPrintDialog on `window`.
    using PrinterChooser = std::function<bool(QPrinter &printer, QWidget *window)>;

    // Starts a job for the viewer `viewer` (its window gets the wait sheet). The job deletes itself
    // when done. `documentName` (the item's name) names the print job and the suggested PDF file.
    static ItemPrintJob *start(QWidget *viewer, PageBuilder build, PageDecorator decorate = {},
                               const QString &documentName = QString());
    // Makes the off-screen page and starts its load (GUI thread, called once the wait sheet shows);
    // calls `loaded(ok)` once the page has finished loading. Null when there is nothing to print.
    using ViewLoader = std::function<QWebEngineView *(std::function<void(bool ok)> loaded)>;
    // A job whose page its viewer makes (a message page, with the message's own images and
    // rules): steps 1 and 4 as above, the job owning the view `load` returns.
    static ItemPrintJob *startWithView(QWidget *viewer, ViewLoader load,
                                       const QString &documentName = QString());
    // `name` made fit for a file name: "/" becomes "-", control characters and runs of blanks one
    // blank, at most 100 characters.
    static QString documentNameFor(const QString &name);

    // The printer chooser of every job (tests print to PDF files through it); a null one restores
    // the dialog.
    static void setPrinterChooser(PrinterChooser chooser);
    // How long a job waits for its page to be built and loaded before it gives up (default 60 s).
    static void setPageTimeoutMs(int ms);

    // The next "pststrell://photo-N" URL of a counter (one for contacts, one for lists).
    enum class PhotoCounter { Contact, DistList };
    static QString nextPhotoUrl(PhotoCounter counter);

    // Page decorators of the contact and distribution-list pages.
    static PageDecorator contactPhotoDecorator(const QImage &photo);
    static PageDecorator memberIconsDecorator();

    // The off-screen page while it exists (from the end of the build until the job ends).
    QWebEngineView *printView() const { return m_view; }

signals:
    // The job's end: printed, cancelled by the user, or failed with a message.
    void finished(bool printed, const QString &error);

private:
    ItemPrintJob(QWidget *viewer, PageBuilder build, PageDecorator decorate);
    static ItemPrintJob *begin(QWidget *viewer, PageBuilder build, PageDecorator decorate,
                               const QString &documentName);
    ~ItemPrintJob() override;
    void pageBuilt(QString html);
    void pageLoaded(bool ok);
    void print();
    void finish(bool printed, const QString &error);
    void giveUp(const QString &message);
    void endSheet();

    QPointer<QWidget> m_viewer;
    QPointer<WaitWindow> m_sheet;
    PageBuilder m_build;
    PageDecorator m_decorate;
    QString m_documentName;
    QTimer *m_timeout = nullptr;
    QWebEngineView *m_view = nullptr;
    QString m_token;
    std::unique_ptr<QPrinter> m_printer;
    bool m_loaded = false;
    bool m_done = false;
};

} // namespace itemviewers
