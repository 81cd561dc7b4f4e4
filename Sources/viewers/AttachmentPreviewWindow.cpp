// AttachmentPreviewWindow.cpp: the attachment preview. See AttachmentPreviewWindow.h.
#include "AttachmentPreviewWindow.h"

#include "AttachmentsButton.h"
#include "LocalizedStrings.h"
#include "OpenWithMenu.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace
{
// The limit is inclusive, 4194304 bytes. It is tested before the file is opened because the text
// branch reads the whole file into memory; a larger text file gets the name and type label.
constexpr qint64 kMaxTextPreview = 4 * 1024 * 1024;
// Tested against width and height separately, not their product: 20000 x 10 is refused, 16384 x
// 16384 passes.
constexpr int kMaxImageSide = 16384;
} // namespace

AttachmentPreviewWindow *AttachmentPreviewWindow::showFiles(const QList<QUrl> &files, int index,
                                                            QWidget *parent, const Sources &sources)
{
    auto *w = new AttachmentPreviewWindow(files, parent);
    // Must be set before showIndex, which asks these functions what to show. The constructor
    // builds only the frame and leaves the stack empty.
    w->m_sources = sources;
    w->showIndex(index);
    w->show();
    w->raise();
    return w;
}

AttachmentPreviewWindow::AttachmentPreviewWindow(const QList<QUrl> &files, QWidget *parent)
    : QDialog(parent), m_files(files)
{
    setObjectName(QStringLiteral("attachmentPreview"));
    // Closing destroys the window, so a pointer kept from showFiles dangles afterwards unless it
    // is guarded.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 560);
    auto *layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    layout->addWidget(m_title);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    auto *buttons = new QHBoxLayout;
    auto *prev = new QPushButton(platform::localizedString(QStringLiteral("Previous")), this);
    auto *next = new QPushButton(platform::localizedString(QStringLiteral("Next")), this);
    m_open = new QPushButton(platform::localizedString(QStringLiteral("Open")), this);
    m_open->setObjectName(QStringLiteral("attachmentPreviewOpen"));
    QPushButton *open = m_open;
    auto *close = new QPushButton(platform::localizedString(QStringLiteral("Close")), this);
    prev->setEnabled(files.size() > 1);
    next->setEnabled(files.size() > 1);
    buttons->addWidget(prev);
    buttons->addWidget(next);
    buttons->addStretch(1);
    buttons->addWidget(open);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(prev, &QPushButton::clicked, this,
            [this] { showIndex((m_index + m_files.size() - 1) % m_files.size()); });
    connect(next, &QPushButton::clicked, this, [this] { showIndex((m_index + 1) % m_files.size()); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(open, &QPushButton::clicked, this, [this] {
        if (m_index < 0 || m_index >= m_files.size())
            return;
        // Asks the source at click time, so an entry shown through messageView gets its file here.
        const QUrl file = m_sources.file ? m_sources.file(m_index) : m_files.at(m_index);
        // A program is opened only once the user said so, as from the attachments menu.
        if (file.isEmpty() || !AttachmentsButton::confirmOpening(file.toLocalFile()))
            return;
        helpers::openWithDefaultApplication(file);
    });
}

void AttachmentPreviewWindow::updateOpenButton(const QUrl &file)
{
    // As the attachments menu's "Open": there only when a program is there to open the file.
    m_open->setEnabled(!file.isEmpty() && helpers::hasDefaultApplication(file));
}

// Replaces the page in the stack with one for the entry. Each view that succeeds returns at once;
// a type without a view, or a failed read or load, falls through to the label at the end.
void AttachmentPreviewWindow::showIndex(int index)
{
    if (m_files.isEmpty())
        return;
    // Out-of-range indexes are clamped, so 7 of 3 files shows index 2. The empty check has to come
    // first, or the upper bound would be -1.
    m_index = qBound(0, index, int(m_files.size()) - 1);
    while (m_stack->count() > 0) {
        QWidget *w = m_stack->widget(0);
        // removeWidget does not delete the page, hence the deleteLater.
        m_stack->removeWidget(w);
        w->deleteLater();
    }
    const QString listed = m_files.at(m_index).toLocalFile();
    setWindowTitle(QFileInfo(listed).fileName());
    m_title->setText(QFileInfo(listed).fileName());
    if (QWidget *view = m_sources.messageView ? m_sources.messageView(m_index) : nullptr) {
        m_stack->addWidget(view);
        m_kind = QStringLiteral("message");
        // Its copy is written only when opened: the name tells its type.
        updateOpenButton(m_files.at(m_index));
        return;
    }
    // An empty answer from the source does not fall back to the listed file. The type then stays
    // invalid, no branch below matches, and the label shows the listed name.
    const QString path = m_sources.file ? m_sources.file(m_index).toLocalFile() : listed;
    updateOpenButton(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
    const QFileInfo info(path.isEmpty() ? listed : path);
    const QMimeType type = path.isEmpty() ? QMimeType() : QMimeDatabase().mimeTypeForFile(path);
    m_kind = QStringLiteral("none");

    if (type.name().startsWith(u"image/")) {
        QImageReader reader(path);
        // The size is asked for before decoding, so an oversized image is turned away without
        // being read. A format that cannot report its size also ends at the label.
        const QSize size = reader.size();
        if (size.isValid() && size.width() <= kMaxImageSide && size.height() <= kMaxImageSide) {
            const QImage image = reader.read();
            if (!image.isNull()) {
                auto *label = new QLabel;
                label->setPixmap(QPixmap::fromImage(image));
                label->setAlignment(Qt::AlignCenter);
                auto *scroll = new QScrollArea;
                scroll->setWidget(label);
                scroll->setWidgetResizable(true);
                m_stack->addWidget(scroll);
                m_kind = QStringLiteral("image");
                return;
            }
        }
    } else if (type.inherits(QStringLiteral("application/pdf"))) {
        auto *doc = new QPdfDocument(this);
        if (doc->load(path) == QPdfDocument::Error::None) {
            auto *view = new QPdfView;
            view->setDocument(doc);
            view->setPageMode(QPdfView::PageMode::MultiPage);
            // The view does not own its document, which is a child of the window. Without this
            // link, every PDF browsed past would stay loaded until the window closes.
            connect(view, &QObject::destroyed, doc, &QObject::deleteLater);
            m_stack->addWidget(view);
            m_kind = QStringLiteral("pdf");
            return;
        }
        doc->deleteLater();
    } else if (type.inherits(QStringLiteral("text/plain")) && info.size() <= kMaxTextPreview) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            QString text = decoder(file.readAll());
            if (decoder.hasError()) {
                // The first readAll left the position at the end. Latin-1 maps every byte to a
                // character, so this second pass cannot fail: bytes E9 20, invalid as UTF-8,
                // become "é" and a space.
                file.seek(0);
                text = QString::fromLatin1(file.readAll());
            }
            auto *edit = new QPlainTextEdit;
            edit->setReadOnly(true);
            edit->setPlainText(text);
            m_stack->addWidget(edit);
            m_kind = QStringLiteral("text");
            return;
        }
    }
    // Passing both values in one arg call keeps a "%2" inside a file name from being replaced.
    auto *label = new QLabel(QStringLiteral("%1\n%2").arg(info.fileName(), type.comment()));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(label);
}
