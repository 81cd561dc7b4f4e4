// AttachmentsButton.cpp: the attachments pull-down. See AttachmentsButton.h.
#include "AttachmentsButton.h"

#include "Alerts.h"
#include "AttachmentPreviewWindow.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "NSMenu+veltrane.h"
#include "NSNumber+veltrane.h"
#include "NSURL+veltrane.h"
#include "PSTCancelToken.h"
#include "PSTClass.h"
#include "PSTPreferencesController.h"
#include "Workspace.h"

#include "pst_attachment.h"
#include "pst_message.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMimeDatabase>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

namespace
{

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

std::function<QString(const QString &)> &saveAsProvider()
{
    static std::function<QString(const QString &)> provider;
    return provider;
}

struct Extracted {
    QVariantList entries;
    QString folder;
};

// The whole extraction, on any thread: a private folder with the copies, or nothing.
Extracted extract(const PSTMessageFull::Ptr &message, PSTCancelToken *token)
{
    pst_msg_handler *msg = message ? message->msgHandler() : nullptr;
    if (!msg || msg->row_count == 0)
        return {};
    Extracted result;
    result.folder = HelperClass::createTempAttachmentsDir();
    if (result.folder.isEmpty())
        return {};
    for (uint32_t row = 0; row < msg->row_count && !token->isCancelRequested(); ++row) {
        const QVariantMap entry = AttachmentsButton::saveAttachment(message, row, result.folder, token);
        if (!entry.isEmpty())
            result.entries << entry;
    }
    if (result.entries.isEmpty() || token->isCancelRequested()) {
        HelperClass::removeTempAttachmentsDir(result.folder);
        return {};
    }
    return result;
}

} // namespace

AttachmentsButton::AttachmentsButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("attachmentsButton"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setFocusPolicy(Qt::NoFocus);
    setMenu(new QMenu(this));
    setup();
}

AttachmentsButton::~AttachmentsButton()
{
    cancelLoading();
    removeTempAttachments();
}

QVariantMap AttachmentsButton::saveAttachment(const PSTMessageFull::Ptr &message, uint32_t row, const QString &folder,
                                              PSTCancelToken *token)
{
    pst_msg_handler *msg = message ? message->msgHandler() : nullptr;
    if (!msg || row >= msg->row_count || row > 0xFFFF || folder.isEmpty())
        return {};
    const PstAttachmentPtr a = PSTClass::attachmentOpenEnhancedForMsg(msg, uint16_t(row), PST_ATTACH_RAW, token, true);
    if (!a || a->hidden)
        return {};
    QString name = QString::fromUtf8(a->filename ? a->filename : "");
    if (name.isEmpty())
        name = message->nameForAttachmentNid(a->row_id);
    if (name.compare(u"smime.p7m", Qt::CaseInsensitive) == 0)
        name = QStringLiteral("signed-message.eml");
    QByteArray bytes;
    bool haveBytes = true;
    if (a->method == PST_ATTACH_EMBEDDED_MESSAGE && a->embedded) {
        bytes = PSTMessageFull::rfc822Text(a->embedded);
        haveBytes = !bytes.isNull();
    } else if ((msg->signed_smime || msg->pkcs7_smime) && msg->body.bytes && msg->body.length > 0) {
        bytes = PSTMessageFull::rfc822Text(msg);
        haveBytes = !bytes.isNull();
    } else if (a->data.bytes) {
        bytes = QByteArray(reinterpret_cast<const char *>(a->data.bytes), qsizetype(a->data.length));
    } else {
        bytes = QByteArray("");
    }
    QVariantMap entry;
    entry.insert(QStringLiteral("contentId"), QString::fromUtf8(a->content_id ? a->content_id : ""));
    QString path;
    if (haveBytes && HelperClass::saveData(bytes, folder, name, QString(), &path)) {
        entry.insert(QStringLiteral("url"), QUrl::fromLocalFile(path));
    } else {
        // Listed without a file (an embedded message without text): no actions then.
        platform::Log().error(QStringLiteral("unable to save attachment!"));
        entry.insert(QStringLiteral("url"),
                     HelperClass::uniqueIndexNameBasedOn(name, QUrl::fromLocalFile(folder + u'/')));
    }
    return entry;
}

void AttachmentsButton::loadAttachmentsOf(const PSTMessageFull::Ptr &message, bool inBackground)
{
    cancelLoading();
    auto token = PSTCancelToken::create();
    m_token = token;
    setLoadingLabel();
    if (!inBackground) {
        const Extracted result = extract(message, token.get());
        setAttachments(result.entries, result.folder);
        return;
    }
    QPointer<AttachmentsButton> self(this);
    QThreadPool::globalInstance()->start([self, message, token] {
        const Extracted result = extract(message, token.get());
        QMetaObject::invokeMethod(qApp, [self, token, result] {
            // A cancelled load (a newer one began, or the button went) leaves nothing behind.
            if (!self || self->m_token != token || token->isCancelRequested()) {
                if (!result.folder.isEmpty())
                    HelperClass::removeTempAttachmentsDir(result.folder);
                return;
            }
            self->setAttachments(result.entries, result.folder);
        });
    });
}

void AttachmentsButton::cancelLoading()
{
    if (m_token)
        m_token->cancel();
    m_token.reset();
    m_loading = false;
}

void AttachmentsButton::setAttachments(const QVariantList &entries, const QString &folder)
{
    removeTempAttachments();
    m_attachments = entries;
    m_folder = entries.isEmpty() ? QString() : folder;
    m_loading = false;
    m_token.reset();
    setup();
    emit attachmentsChanged();
}

void AttachmentsButton::removeTempAttachments()
{
    // Only a folder of our own kind inside the temporary-attachments folder (checked there).
    if (!m_folder.isEmpty())
        HelperClass::removeTempAttachmentsDir(m_folder);
    m_folder.clear();
}

void AttachmentsButton::setLoadingLabel()
{
    m_loading = true;
    menu()->clear();
    setText(QStringLiteral("Loading..."));
    show();
    update();
}

QString AttachmentsButton::titleForText(const QString &text, qint64 bytes)
{
    return QStringLiteral("%1 (%2)").arg(text, veltrane::numberAsByteSize(double(bytes)));
}

QString AttachmentsButton::pathAt(int index) const
{
    if (index < 0 || index >= m_attachments.size())
        return QString();
    return m_attachments.at(index).toMap().value(QStringLiteral("url")).toUrl().toLocalFile();
}

void AttachmentsButton::setup()
{
    QMenu *m = menu();
    m->clear();
    setVisible(!m_attachments.isEmpty());
    if (m_attachments.isEmpty()) {
        setText(QString());
        return;
    }
    setText(QStringLiteral("%1 (%2)").arg(localized("Attachments")).arg(m_attachments.size()));
    connect(m->addAction(localized("QuickLook")), &QAction::triggered, this, [this] { quickLookForItem(0); });
    m->addSeparator();
    qint64 total = 0;
    for (int i = 0; i < m_attachments.size(); ++i) {
        const QString path = pathAt(i);
        const qint64 size = qint64(veltrane::fileByteSize(QUrl::fromLocalFile(path)));
        total += size;
        QMenu *options = fileOptionsMenuWithIndex(i);
        const QString title = titleForText(QFileInfo(path).fileName(), size);
        if (options) {
            options->setTitle(title);
            QAction *item = m->addMenu(options);
            item->setData(i);
        } else {
            QAction *item = m->addAction(title);
            item->setData(i);
            item->setEnabled(false);
        }
    }
    m->addSeparator();
    connect(m->addAction(titleForText(localized("Save all"), total)), &QAction::triggered, this,
            [this] { saveAllAttachment(); });
}

QMenu *AttachmentsButton::fileOptionsMenuWithIndex(int index)
{
    const QString path = pathAt(index);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    auto *sub = new QMenu(menu());
    QAction *look = sub->addAction(localized("QuickLook"));
    look->setData(8704);
    connect(look, &QAction::triggered, this, [this, index] { quickLookForItem(index); });
    sub->addSeparator();
    QAction *open = sub->addAction(localized("Open"));
    open->setData(8705);
    connect(open, &QAction::triggered, this, [this, index] { openWithDefaultApp(index); });
    QMenu *with = veltrane::openWithMenuItemForFile(QUrl::fromLocalFile(path), this);
    if (with && !with->actions().isEmpty()) {
        with->setTitle(localized("Open with"));
        with->setParent(sub, with->windowFlags());
        sub->addMenu(with)->setData(8706);
    } else {
        delete with;
        QAction *none = sub->addAction(localized("Open with"));
        none->setData(8706);
        none->setEnabled(false);
    }
    sub->addSeparator();
    QAction *save = sub->addAction(localized("Save"));
    save->setData(8707);
    connect(save, &QAction::triggered, this, [this, index] { saveAttachment(index); });
    QAction *saveAs = sub->addAction(localized("Save as…"));
    saveAs->setData(8708);
    connect(saveAs, &QAction::triggered, this, [this, index] { saveAsAttachment(index); });
    // The item the preference actionforAttachment names is the submenu's default (shown bold).
    const qint64 action = PSTPreferencesController::sharedController()->actionforAttachment();
    sub->setDefaultAction(action == 0 ? look : action == 1 ? save : action == 2 ? saveAs : action == 3 ? open : nullptr);
    return sub;
}

void AttachmentsButton::fileClicked(int index)
{
    switch (PSTPreferencesController::sharedController()->actionforAttachment()) {
    case 0:
        quickLookForItem(index);
        break;
    case 1:
        saveAttachment(index);
        break;
    case 2:
        saveAsAttachment(index);
        break;
    case 3:
        openWithDefaultApp(index);
        break;
    default:
        break;
    }
}

void AttachmentsButton::quickLookForItem(int index)
{
    QList<QUrl> files;
    for (int i = 0; i < m_attachments.size(); ++i)
        files << QUrl::fromLocalFile(pathAt(i));
    if (files.isEmpty())
        return;
    AttachmentPreviewWindow::showFiles(files, qBound(0, index, int(files.size()) - 1), window());
}

bool AttachmentsButton::isExecutableFile(const QString &path)
{
    static const QStringList suffixes = {
        QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"),     QStringLiteral("cmd"),
        QStringLiteral("msi"), QStringLiteral("scr"), QStringLiteral("pif"),     QStringLiteral("vbs"),
        QStringLiteral("vbe"), QStringLiteral("js"),  QStringLiteral("jse"),     QStringLiteral("wsf"),
        QStringLiteral("ps1"), QStringLiteral("sh"),  QStringLiteral("bash"),    QStringLiteral("run"),
        QStringLiteral("bin"), QStringLiteral("jar"), QStringLiteral("desktop"), QStringLiteral("appimage"),
        QStringLiteral("py"),  QStringLiteral("pl"),  QStringLiteral("rb"),      QStringLiteral("lnk"),
        QStringLiteral("hta"), QStringLiteral("reg"), QStringLiteral("deb"),     QStringLiteral("rpm")};
    if (suffixes.contains(QFileInfo(path).suffix().toLower()))
        return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    for (const char *kind : {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
                             "application/x-desktop", "application/x-ms-dos-executable", "application/x-msdownload",
                             "application/x-msi", "application/java-archive", "text/x-script"})
        if (type.inherits(QString::fromLatin1(kind)))
            return true;
    return false;
}

void AttachmentsButton::openWithDefaultApp(int index)
{
    const QString path = pathAt(index);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        saveAsAttachment(index);
        return;
    }
    if (isExecutableFile(path)) {
        platform::Alert alert;
        alert.message = localized("Open a program?");
        alert.informativeText = QStringLiteral("%1\n\n%2").arg(QFileInfo(path).fileName(),
                                                               localized("This attachment can run as a program on your computer. "
                                                                  "Open it only if you trust its sender."));
        alert.buttons = {localized("Cancel"), localized("Open")};
        if (platform::Alerts::run(alert).button != 1)
            return;
    }
    if (!veltrane::openWithDefaultApplication(QUrl::fromLocalFile(path)))
        saveAsAttachment(index);
}

void AttachmentsButton::saveAttachment(int index)
{
    if (index < 0 || index >= m_attachments.size())
        return;
    const QUrl folder = HelperClass::attachmentsFolder();
    if (folder.isEmpty())
        return;
    const QString path = pathAt(index);
    const QString target = HelperClass::nonExistingFile(QFileInfo(path).fileName(), folder.toLocalFile());
    if (!target.isEmpty() && QFile::copy(path, target))
        platform::Workspace::selectFile(target);
}

void AttachmentsButton::saveAllAttachment()
{
    const QUrl folder = HelperClass::attachmentsFolder();
    if (folder.isEmpty() || m_attachments.isEmpty())
        return;
    QString last;
    for (int i = 0; i < m_attachments.size(); ++i) {
        const QString path = pathAt(i);
        if (!QFileInfo(path).isFile())
            continue;
        const QString target = HelperClass::nonExistingFile(QFileInfo(path).fileName(), folder.toLocalFile());
        if (!target.isEmpty() && QFile::copy(path, target))
            last = target;
    }
    if (!last.isEmpty())
        platform::Workspace::selectFile(last);
}

void AttachmentsButton::setSaveAsPathProviderForTesting(std::function<QString(const QString &)> provider)
{
    saveAsProvider() = std::move(provider);
}

bool AttachmentsButton::replaceFileWithCopy(const QString &from, const QString &to, QString *error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    QSaveFile target(to); // a file beside `to`, renamed over it by commit()
    if (!target.open(QIODevice::WriteOnly)) {
        *error = target.errorString();
        return false;
    }
    QByteArray chunk;
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (target.write(chunk) != chunk.size()) {
            *error = target.errorString();
            target.cancelWriting();
            return false;
        }
    }
    if (source.error() != QFileDevice::NoError) {
        *error = source.errorString();
        target.cancelWriting();
        return false;
    }
    if (!target.commit()) {
        *error = target.errorString();
        return false;
    }
    return true;
}

QString AttachmentsButton::askSavePath(const QString &proposed, QWidget *parent)
{
    if (saveAsProvider())
        return saveAsProvider()(proposed);
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(proposed);
    return QFileDialog::getSaveFileName(parent, localized("Save as…"), start);
}

void AttachmentsButton::saveAsAttachment(int index)
{
    const QString path = pathAt(index);
    if (path.isEmpty())
        return;
    const QString chosen = askSavePath(QFileInfo(path).fileName(), window());
    if (chosen.isEmpty())
        return;
    QString error;
    if (!replaceFileWithCopy(path, chosen, &error)) {
        platform::Alert alert;
        alert.message = localized("The attachment could not be saved.");
        alert.informativeText = QStringLiteral("%1\n%2").arg(chosen, error);
        platform::Alerts::run(alert);
        return;
    }
    platform::Workspace::selectFile(chosen);
}
