// PSTMessageFull+Files.cpp: attachment names, saving attachments and the EML file of an opened
// message. See PSTMessageFull.h.
//
// Every name here comes from the PST: it reaches the file system only through
// HelperClass::saveData, which makes it one safe path component, picks a free name and creates
// the file exclusively without execute permission. A save that cannot produce the bytes it
// promises (an embedded message without RFC 822 text) writes nothing and fails.
#include "PSTMessageFull.h"

#include "HelperClass.h"
#include "Log.h"
#include "PSTClass.h"
#include "PSTFile.h"

#include "pst_message.h"

#include <QFileInfo>

namespace
{

// A copy of a value's bytes (empty for none).
QByteArray bytesOf(const pst_data &d)
{
    return d.bytes ? QByteArray(reinterpret_cast<const char *>(d.bytes), qsizetype(d.length))
                   : QByteArray("");
}

} // namespace

QByteArray PSTMessageFull::rfc822Text(pst_msg_handler *msg)
{
    if (!msg)
        return QByteArray();
    if ((msg->signed_smime || msg->pkcs7_smime) && msg->body.bytes && msg->body.length > 0) {
        const PstData header = PSTClass::fetchMessage(msg, QByteArray(""), 2, nullptr);
        if (!header.isEmpty())
            return header.toByteArray() + bytesOf(msg->body);
    }
    const PstData whole = PSTClass::fetchMessage(msg, QByteArray(""), 1, nullptr);
    return whole.isEmpty() ? QByteArray() : whole.toByteArray();
}

bool PSTMessageFull::isSMime() const
{
    return m_msg->signed_smime || m_msg->pkcs7_smime;
}

QString PSTMessageFull::nameForAttachmentNid(uint32_t rowId, const pst_msg_handler *m)
{
    if (!m)
        return QStringLiteral("noname");
    if (m->signed_smime || m->pkcs7_smime)
        return QStringLiteral("signed-message.eml");
    for (uint32_t i = 0; m->attachments && i < m->attachment_count; ++i) {
        const pst_attachment_handler *a = m->attachments[i];
        if (a && a->row_id == rowId) {
            if (a->method == PST_ATTACH_EMBEDDED_MESSAGE)
                return QStringLiteral("message.eml");
            return QString::fromUtf8(a->filename ? a->filename : "");
        }
    }
    for (uint32_t i = 0; m->row_ids && i < m->row_count; ++i) {
        if (m->row_ids[i] != rowId)
            continue;
        if (m->row_methods && m->row_methods[i] == PST_ATTACH_EMBEDDED_MESSAGE)
            return QStringLiteral("message.eml");
        if (m->row_names && m->row_names[i] && *m->row_names[i])
            return QString::fromUtf8(m->row_names[i]);
    }
    return QStringLiteral("noname");
}

QStringList PSTMessageFull::visibleAttachmentNames(pst_msg_handler *msg, PSTCancelToken *token)
{
    // Names and sizes only; an embedded message is opened with its envelope alone.
    constexpr uint8_t kNamesOnly = PST_LOAD_ENVELOPE;
    QStringList names;
    for (uint32_t row = 0; msg && row < msg->row_count && row <= UINT16_MAX; ++row) {
        if (token && token->isCancelRequested())
            return {};
        if (msg->row_ids && PSTClass::attachmentBooleanProperty(msg, msg->row_ids[row]) == 1)
            continue; // hidden (the exceptions of a recurring appointment are)
        const PstAttachmentPtr a = PSTClass::attachmentOpenForMsg(msg, uint16_t(row), kNamesOnly, token);
        if (!a || a->hidden)
            continue;
        QString name = QString::fromUtf8(a->filename ? a->filename : "");
        if (name.isEmpty())
            name = nameForAttachmentNid(a->row_id, msg);
        if (name.compare(QLatin1String("smime.p7m"), Qt::CaseInsensitive) == 0)
            name = QStringLiteral("signed-message.eml");
        names.append(name);
    }
    if (token && token->isCancelRequested())
        return {};
    return names;
}

QUrl PSTMessageFull::saveAttachment(uint32_t row, const QUrl &folder, const QString &name) const
{
    if (row >= m_msg->row_count || !folder.isLocalFile() || folder.toLocalFile().isEmpty())
        return QUrl();
    const PstAttachmentPtr attachment =
        PSTClass::attachmentOpenForMsg(m_msg.get(), uint16_t(row), PST_ATTACH_RAW);
    if (!attachment)
        return QUrl();
    QByteArray bytes;
    if (attachment->method == PST_ATTACH_EMBEDDED_MESSAGE && attachment->embedded) {
        bytes = rfc822Text(attachment->embedded);
        if (bytes.isNull()) {
            platform::Log().error(QStringLiteral("unable to save attachment!"));
            return QUrl();
        }
    } else if (isSMime() && m_msg->body.bytes && m_msg->body.length > 0) {
        // A signed or encrypted message: its attachment is the stored content.
        bytes = rfc822Text(m_msg.get());
    } else {
        bytes = bytesOf(attachment->data);
    }
    QString path;
    if (!HelperClass::saveData(bytes, folder.toLocalFile(),
                               name.isEmpty() ? nameForAttachmentNid(attachment->row_id) : name, QString(),
                               &path))
        return QUrl();
    return QUrl::fromLocalFile(path);
}

QList<QUrl> PSTMessageFull::saveAllAttachments() const
{
    if (m_msg->row_count == 0)
        return {};
    const QString folder = HelperClass::createTempAttachmentsDir();
    if (folder.isEmpty())
        return {};
    QList<QUrl> saved;
    for (uint32_t row = 0; row < m_msg->row_count; ++row) {
        const QUrl url = saveAttachment(row, QUrl::fromLocalFile(folder));
        if (!url.isEmpty())
            saved.append(url);
    }
    if (saved.isEmpty())
        HelperClass::removeTempAttachmentsDir(folder);
    return saved;
}

QByteArray PSTMessageFull::messageEmlText() const
{
    const PSTFileHandle::Ptr handle = m_message->pst() ? m_message->pst()->_file() : nullptr;
    if (!handle || !handle->pst())
        return QByteArray();
    const PstMsgPtr all = PSTClass::openMessageFromPst(handle->pst(), m_message->nid(), 0, PST_LOAD_ALL_DATA);
    QByteArray text = rfc822Text(all.get());
    if (text.isEmpty())
        return QByteArray();
    text.truncate(HelperClass::removeCharFromCString(text.data(), uint32_t(text.size()), '\0'));
    return text;
}

bool PSTMessageFull::createMessageEml(const QString &folder, QString *emlPath) const
{
    if (folder.isEmpty())
        return false;
    const QByteArray text = messageEmlText();
    if (text.isEmpty())
        return false;
    // The folder is new (createTempMsgDir): the name is free and the file is made exclusively.
    QString path;
    if (!HelperClass::saveData(text, folder, QStringLiteral("message"), QStringLiteral("eml"), &path))
        return false;
    if (QFileInfo(path).fileName() != u"message.eml") {
        QFile::remove(path);
        return false;
    }
    if (emlPath)
        *emlPath = path;
    return true;
}
