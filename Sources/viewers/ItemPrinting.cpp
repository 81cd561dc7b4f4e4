#include "ItemPrinting.h"

#include "Alerts.h"
#include "ItemImages.h"
#include "LocalizedStrings.h"
#include "WaitWindow.h"

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <mutex>

namespace itemviewers
{

namespace
{

std::mutex g_settingsMutex;
ItemPrintJob::PrinterChooser g_chooser;
int g_timeoutMs = 60000;
std::atomic<unsigned> g_contactPhotoCounter{0};
std::atomic<unsigned> g_listPhotoCounter{0};

void reportFailure(const QString &reason)
{
    platform::Alert alert;
    alert.message = platform::localizedString(QStringLiteral("The item could not be printed."));
    alert.informativeText = reason;
    platform::Alerts::run(alert);
}

bool dialogChooser(QPrinter &printer, QWidget *window)
{
    QPrintDialog dialog(&printer, window);
    return dialog.exec() == QDialog::Accepted;
}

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

QString ItemPrintJob::nextPhotoUrl(PhotoCounter counter)
{
    std::atomic<unsigned> &c = counter == PhotoCounter::Contact ? g_contactPhotoCounter : g_listPhotoCounter;
    return QStringLiteral("pststrell://photo-%1").arg(c.fetch_add(1) + 1);
}

ItemPrintJob::PageDecorator ItemPrintJob::contactPhotoDecorator(const QImage &photo)
{
    return [photo](QString &html, QTextDocument &document) {
        if (photo.isNull())
            return;
        // The photo goes first into the cell beside the name.
        static const QRegularExpression cell(QStringLiteral("<td[^>]*\\bid=\"veltrane_from_photo\"[^>]*>"));
        const QRegularExpressionMatch m = cell.match(html);
        if (!m.hasMatch())
            return;
        const QString url = nextPhotoUrl(PhotoCounter::Contact);
        document.addResource(QTextDocument::ImageResource, QUrl(url), photo.scaledToHeight(160, Qt::SmoothTransformation));
        html.insert(m.capturedEnd(), QStringLiteral("<img src=\"%1\" height=\"80\">").arg(url));
    };
}

ItemPrintJob::PageDecorator ItemPrintJob::memberIconsDecorator()
{
    return [](QString &html, QTextDocument &document) {
        // Only the member icons the list page itself put there; other images stay as they are.
        static const QRegularExpression icon(
            QStringLiteral("<img name=\"(veltrane_contact_icon|veltrane_list_icon)\" src=\"\">"));
        const QImage person = personIcon(32), group = groupIcon(32);
        QString out;
        qsizetype last = 0;
        for (QRegularExpressionMatchIterator it = icon.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString url = nextPhotoUrl(PhotoCounter::DistList);
            const bool contact = m.captured(1) == u"veltrane_contact_icon";
            document.addResource(QTextDocument::ImageResource, QUrl(url), contact ? person : group);
            out += QStringView(html).mid(last, m.capturedStart() - last);
            out += QStringLiteral("<img name=\"%1\" src=\"%2\" height=\"16\">").arg(m.captured(1), url);
            last = m.capturedEnd();
        }
        if (last == 0)
            return;
        out += QStringView(html).mid(last);
        html = out;
    };
}

bool ItemPrintJob::printPage(QString html, const PageDecorator &decorate, QPrinter &printer)
{
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    // Nothing outside the page is fetched: unknown resources stay empty.
    document.setBaseUrl(QUrl(QStringLiteral("pststrell://print/")));
    if (decorate)
        decorate(html, document);
    document.setHtml(html);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    painter.end();
    document.print(&printer);
    return true;
}

ItemPrintJob *ItemPrintJob::start(QWidget *viewer, PageBuilder build, PageDecorator decorate)
{
    auto *job = new ItemPrintJob(viewer, std::move(build), std::move(decorate));
    QWidget *window = viewer ? viewer->window() : nullptr;
    if (window && window->isVisible()) {
        job->m_sheet = new WaitWindow(platform::localizedString(QStringLiteral("Generating print job")), window);
        job->m_sheet->setWindowFlag(Qt::Sheet);
        job->m_sheet->setWindowModality(Qt::WindowModal);
        job->m_sheet->show();
    }
    int timeout;
    {
        std::lock_guard<std::mutex> guard(g_settingsMutex);
        timeout = g_timeoutMs;
    }
    QTimer::singleShot(timeout, job, [job] {
        job->giveUp(platform::localizedString(QStringLiteral("The print page could not be prepared in time.")));
    });
    QPointer<ItemPrintJob> guard(job);
    PageBuilder work = job->m_build;
    QThreadPool::globalInstance()->start([guard, work] {
        const QString html = work ? work() : QString();
        QMetaObject::invokeMethod(
            qApp,
            [guard, html] {
                if (guard)
                    guard->pageReady(html);
            },
            Qt::QueuedConnection);
    });
    return job;
}

ItemPrintJob::ItemPrintJob(QWidget *viewer, PageBuilder build, PageDecorator decorate)
    : QObject(qApp), m_viewer(viewer), m_build(std::move(build)), m_decorate(std::move(decorate))
{
}

void ItemPrintJob::endSheet()
{
    if (m_sheet) {
        m_sheet->close();
        m_sheet->deleteLater();
    }
}

void ItemPrintJob::giveUp(const QString &message)
{
    if (m_done)
        return;
    m_done = true;
    endSheet();
    if (m_viewer)
        reportFailure(message);
    emit finished(false, message);
    deleteLater();
}

void ItemPrintJob::pageReady(const QString &html)
{
    if (m_done)
        return;
    // The viewer (and its window) went away while the page was built: nothing to print on.
    if (!m_viewer) {
        m_done = true;
        emit finished(false, QString());
        deleteLater();
        return;
    }
    if (html.isEmpty()) {
        giveUp(platform::localizedString(QStringLiteral("The item has no page to print.")));
        return;
    }
    m_done = true;
    endSheet();
    PrinterChooser chooser;
    {
        std::lock_guard<std::mutex> guard(g_settingsMutex);
        chooser = g_chooser;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPointer<ItemPrintJob> self(this);
    const bool chosen = chooser ? chooser(printer, m_viewer->window()) : dialogChooser(printer, m_viewer->window());
    if (!self)
        return;
    bool printed = false;
    QString error;
    if (chosen) {
        printed = printPage(html, m_decorate, printer);
        if (!printed) {
            error = platform::localizedString(QStringLiteral("The printer could not be used."));
            reportFailure(error);
        }
    }
    emit finished(printed, error);
    deleteLater();
}

} // namespace itemviewers
