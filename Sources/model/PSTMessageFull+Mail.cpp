// PSTMessageFull+Mail.cpp: replies and forwards in the user's mail program. The message travels as
// an attachment ("message.eml" in a temporary message folder), the quote line as the text; the
// program is started through HelperClass's composing operations (an argument list, never a
// shell). On Linux the mail program reads the file after we have handed it over: the folder goes
// once the file has been read (HelperClass::removeTempMsgDirOnceRead), else at the next launch's
// purge of the work folder. See PSTMessageFull.h.
#include "PSTMessageFull.h"

#include "HelperClass.h"
#include "PSTFile.h"

#include <unistd.h>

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
    // Watched from before the hand-over: the program may read the file at once.
    const int watch = written ? HelperClass::watchForRead(eml) : -1;

    QList<platform::MailRecipient> to, cc, bcc;
    if (action != Forward && !from_PSTAddresses().isEmpty())
        to.append(from_PSTAddresses().first().mailRecipient());
    if (action == ReplyToAll) {
        to += recipients(to_PSTAddresses());
        cc = recipients(cc_PSTAddresses());
        bcc = recipients(bcc_PSTAddresses());
    }
    const QString subject = m_message->subject_string();
    // The quote line names the sender of the opened record: a list row has no addresses.
    const bool ok =
        HelperClass::composeMessageWithSubject(subject.isNull() ? QStringLiteral("") : subject,
                                               m_message->quoteTextAsAttachment(from_PSTAddresses()), to, cc,
                                               bcc, written ? QStringList{eml} : QStringList());
    if (!written)
        return ok;
    if (ok) {
        HelperClass::removeTempMsgDirOnceRead(watch, folder);
    } else {
        if (watch >= 0)
            close(watch);
        HelperClass::removeTempMsgDir(folder);
    }
    return ok;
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
