// PSTMessageFull+Mail.cpp: replies and forwards in the user's mail program. The message travels as
// an attachment ("message.eml" in a temporary message folder), the quote line as the text; the
// program is started through HelperClass's composing operations (an argument list, never a
// shell). On Linux the mail program reads the file after we have handed it over, so the folder
// stays until the next launch's purge of the work folder. See PSTMessageFull.h.
#include "PSTMessageFull.h"

#include "HelperClass.h"
#include "PSTFile.h"

namespace
{

QList<platform::MailRecipient> recipients(const QList<PSTAddress> &addresses)
{
    QList<platform::MailRecipient> out;
    out.reserve(addresses.size());
    for (const PSTAddress &a : addresses)
        out.append(a.mailRecipient());
    return out;
}

} // namespace

bool PSTMessageFull::composeForAction(int action) const
{
    if (action < Forward || action > ReplyToAll)
        return false;
    const std::shared_ptr<PSTFile> file = m_message->pst();
    if (!file || !file->_file())
        return false;
    const QString folder = HelperClass::createTempMsgDir();
    if (folder.isEmpty())
        return false;
    QString eml;
    const bool written = createMessageEml(folder, &eml);
    if (!written)
        HelperClass::removeTempMsgDir(folder);

    QList<platform::MailRecipient> to, cc, bcc;
    if (action != Forward && !from_PSTAddresses().isEmpty())
        to.append(from_PSTAddresses().first().mailRecipient());
    if (action == ReplyToAll) {
        to += recipients(to_PSTAddresses());
        cc = recipients(cc_PSTAddresses());
        bcc = recipients(bcc_PSTAddresses());
    }
    const QString subject = m_message->subject_string();
    return HelperClass::composeMessageWithSubject(subject.isNull() ? QStringLiteral("") : subject,
                                                  m_message->quoteTextAsAttachment(), to, cc, bcc,
                                                  written ? QStringList{eml} : QStringList());
}

void PSTMessageFull::openWithExternalMailerForAction(int action, std::function<void(bool)> finished)
{
    if (action < Forward || action > ReplyToAll)
        return;
    const Ptr self = std::static_pointer_cast<PSTMessageFull>(shared_from_this());
    HelperClass::composeWithMailApp([self, action] { return self->composeForAction(action); },
                                    std::move(finished));
}

bool PSTMessageFull::newMessageCore()
{
    return HelperClass::composeNewMessage();
}
