// ItemPrinting.h: printing of the non-message items (task, note, journal entry, contact,
// distribution list).
//
// One ItemPrintJob per press of a print command, with nothing shared between jobs:
//   1. a wait sheet "Generating print job" covers the viewer's window;
//   2. the item's page (its html() builder, which may read the PST file) is built on a thread of
//      the job's own;
//   3. back on the GUI thread the page is laid out off screen (QTextDocument: no scripts, no
//      network; the application's own images are document resources under "pststrell://photo-N");
//   4. the sheet ends and the printer is chosen (QPrintDialog, "Print to PDF" included) and the
//      page printed.
// A job whose page is not ready within its timeout gives up with a message. A job whose window
// has closed drops its result.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QPrinter;
class QTextDocument;
class WaitWindow;

namespace itemviewers
{

class ItemPrintJob : public QObject
{
    Q_OBJECT

public:
    // Builds the page's HTML; runs on the job's thread.
    using PageBuilder = std::function<QString()>;
    // Fills the page's own images into the laid-out document on the GUI thread (may be empty).
    using PageDecorator = std::function<void(QString &html, QTextDocument &document)>;
    // Chooses and sets up the printer; false when the user cancelled. The default shows a
    // QPrintDialog on `window`.
    using PrinterChooser = std::function<bool(QPrinter &printer, QWidget *window)>;

    // Starts a job for the viewer `viewer` (its window gets the wait sheet). The job deletes itself
    // when done.
    static ItemPrintJob *start(QWidget *viewer, PageBuilder build, PageDecorator decorate = {});

    // The printer chooser of every job (tests print to PDF files through it); a null one restores
    // the dialog.
    static void setPrinterChooser(PrinterChooser chooser);
    // How long a job waits for its page before it gives up (default 60 s).
    static void setPageTimeoutMs(int ms);

    // The next "pststrell://photo-N" URL of a counter (one for contacts, one for lists).
    enum class PhotoCounter { Contact, DistList };
    static QString nextPhotoUrl(PhotoCounter counter);

    // Page decorators of the contact and distribution-list pages.
    static PageDecorator contactPhotoDecorator(const QImage &photo);
    static PageDecorator memberIconsDecorator();

    // Lays out `html` off screen (with `decorate`) and prints it on `printer`; false when the
    // printer could not be used.
    static bool printPage(QString html, const PageDecorator &decorate, QPrinter &printer);

signals:
    // The job's end: printed, cancelled by the user, or failed with a message.
    void finished(bool printed, const QString &error);

private:
    ItemPrintJob(QWidget *viewer, PageBuilder build, PageDecorator decorate);
    void pageReady(const QString &html);
    void giveUp(const QString &message);
    void endSheet();

    QPointer<QWidget> m_viewer;
    QPointer<WaitWindow> m_sheet;
    PageBuilder m_build;
    PageDecorator m_decorate;
    bool m_done = false;
};

} // namespace itemviewers
