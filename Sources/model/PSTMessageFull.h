// PSTMessageFull.h: a message opened for viewing. It owns the core's full message record (envelope,
// attachment table and body: load flags 5) for its whole life, together with the list item it was
// opened from, and offers what the message viewer and its commands need of it:
//
//   bodies        bestBodyFoundFormat (the bytes of the body in the preferred format), the
//                 attributed bodies, the format codes below
//   attachments   counts and sizes, names, saveAttachment / saveAllAttachments
//   EML           createMessageEml (the whole RFC 822 text as "message.eml")
//   mail program  openWithExternalMailerForAction (reply, reply to all, forward)
//
// Body format codes: 1 HTML, 2 RTF, 4 plain text, 7 none, 8 a contact item, 9 a distribution list.
// The preference body_format_order chooses the order the bodies are tried in:
//   1 the item's native format (property 0x1016: plain -> order 2, RTF -> 5, HTML -> 7; without
//     it RTF-in-sync (0x0E1F) true -> 5, else 7)
//   2 plain, RTF, HTML   3 plain, HTML, RTF   4 RTF, plain, HTML   5 RTF, HTML, plain
//   6 HTML, plain, RTF   7 HTML, RTF, plain   any other value: 7 (none)
//
// Files: attachment names come from the PST, so they become file names only through
// HelperClass::saveData (one safe path component, a free name, created exclusively, mode 0644).
// saveAllAttachments saves into a new private folder "atts-..." of the temporary-attachments
// folder (HelperClass::createTempAttachmentsDir), which its owner removes with
// HelperClass::removeTempAttachmentsDir once done; leftovers go at the next launch's purge.
//
// Lifetime: the record lives as long as the object, and the object holds the file's handle so
// that the core file stays open under it. Threads: made on the item-loading queue, read anywhere;
// every read of the file goes through PSTClass. The record is never changed after creation.
#pragma once

#include "AttributedString.h"
#include "CoreRecords.h"
#include "PSTCancelToken.h"
#include "PSTFileHandle.h"
#include "PSTItem.h"
#include "PSTMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class PSTMessageFull : public PSTItem
{
public:
    using Ptr = std::shared_ptr<PSTMessageFull>;

    enum BodyFormat : int { Html = 1, Rtf = 2, Plain = 4, NoBody = 7, ContactItem = 8, DistListItem = 9 };
    // What openWithExternalMailerForAction does.
    enum MailAction : int { Forward = 1, Reply = 2, ReplyToAll = 3 };

    // Opens the full record of `message` (flags 5, not cancelable). Null when the message is
    // null, its file has no open core file, or the record cannot be read.
    static Ptr initWithPSTMessage(const PSTMessage::Ptr &message);
    // Opens record `nid`/`bid` of `owner`'s file in the same way (bid 0 for a message of the
    // node tree; else an exception's own message, from the owner's attachment table). The owner
    // stands for the item: nid(), pst() and the list item are its.
    static Ptr initWithRecordOf(const PSTMessage::Ptr &owner, uint32_t nid, uint64_t bid);
    ~PSTMessageFull() override;

    pst_msg_handler *msgHandler() const { return m_msg.get(); }
    pst_msg_handler *_mhandler() const { return m_msg.get(); }
    PSTMessage::Ptr pstmessage() const { return m_message; }
    // The sender and the recipients. Items listed from folder rows carry only their texts, so
    // these come from the full record whenever the item has no address lists of its own.
    const QList<PSTAddress> &from_PSTAddresses() const { return m_from; }
    const QList<PSTAddress> &to_PSTAddresses() const { return m_to; }
    const QList<PSTAddress> &cc_PSTAddresses() const { return m_cc; }
    const QList<PSTAddress> &bcc_PSTAddresses() const { return m_bcc; }

    // ---- bodies ----

    // The format code for `msg` under the body order `order` (1 the item's own format, read from
    // the record; 2 to 7 the fixed orders), and that body in *body (when given): the formats the
    // order names are tried in turn, each read by `read` (an empty result is an absent body). Where
    // HTML is tried and the message has no HTML body, the HTML its RTF body wraps counts as its
    // HTML body. Contacts and lists give their own codes and no body; another order, or no record,
    // gives NoBody.
    static int bodyFor(pst_msg_handler *msg, int64_t order, const std::function<QByteArray(int format)> &read,
                       QByteArray *body = nullptr);
    // The HTML an RTF body wraps (RTF made from HTML by a mail program); empty when it wraps none.
    static QByteArray htmlOutOfRtf(const QByteArray &rtf);
    // The message's body in one format (Html, Rtf or Plain) as stored; empty when it has none.
    QByteArray bodyBytes(int format) const;
    // The body in the preferred format: the HTML or RTF bytes, or the plain text as an HTML page
    // (PSTClass::plainBodyPage). *format (when given) gets the code; null for codes other than
    // 1, 2 and 4.
    QByteArray bestBodyFoundFormat(int *format) const;
    // The plain body in "Courier New" 12 points (an empty text when it is not valid UTF-8); the
    // RTF body; the HTML body read with the "html_timeout" preference. nullopt when the message
    // has no such body.
    std::optional<AttributedString> attributedBodyFromPlainWithData() const;
    std::optional<AttributedString> attributedBodyFromRTFWithData() const;
    std::optional<AttributedString> attributedBodyFromHTMLWithData() const;
    // The body in the preferred format; for codes other than 1, 2 and 4 the localized "This item
    // does not contain body information.".
    AttributedString attributedBodyFoundType(int *format) const;
    // RTF (2), else HTML (1), else plain (4, nullopt when there is none).
    std::optional<AttributedString> old_attributedBodyFoundType(int *format) const;
    // The body of that format (4, 2 or 1) or the localized text saying the item has no such body;
    // nullopt for another code.
    std::optional<AttributedString> attributedBodyForceType(int format) const;

    // ---- attachments ----

    // Rows of the attachment table.
    uint32_t totalAttachmentCount() const;
    // The sum of the rows' sizes in bytes.
    uint64_t totalAttachmentSize() const;
    // "%.0f bytes" up to 1023 bytes, "%.1f KB" up to 1,048,575, "%.1f MB" above.
    QString totalAttachmentSizeDesc() const;
    static QString sizeDescription(uint64_t bytes);
    // "<n> Attachment(s), <size>" (localized).
    QString attachmentCountDescription() const;
    // The name of the attachment whose row ID is `rowId`: "signed-message.eml" for a signed or
    // encrypted S/MIME message; "message.eml" for an embedded message; else the stored file
    // name; "noname" when there is none.
    QString nameForAttachmentNid(uint32_t rowId) const { return nameForAttachmentNid(rowId, m_msg.get()); }
    // The same for the record `msg` (loaded with its attachment table); "noname" for null.
    static QString nameForAttachmentNid(uint32_t rowId, const pst_msg_handler *msg);
    // The names of the attachments of `msg` (loaded with its attachment table) that a user sees,
    // in table order: hidden attachments and those that cannot be read are left out; a stored
    // name of "smime.p7m" (any case) reads "signed-message.eml", a missing one as
    // nameForAttachmentNid gives it. Reads the file (names only). Empty for null, no rows, or a
    // `token` cancelled meanwhile.
    static QStringList visibleAttachmentNames(pst_msg_handler *msg, PSTCancelToken *token = nullptr);
    // Saves attachment row `row` into `folder` (a local folder, created when missing) and
    // returns the file's URL; empty when the row is not below the row count, the folder is
    // empty, the attachment cannot be read, an embedded message has no RFC 822 text, or the file
    // cannot be written (no file is left then). The file is named `name` (made safe and free in
    // the folder; empty: nameForAttachmentNid) and created exclusively, links not followed.
    QUrl saveAttachment(uint32_t row, const QUrl &folder, const QString &name = QString()) const;
    // Saves every row into a new "atts-" folder of the temporary-attachments folder; the URLs of
    // the files saved, in row order. Empty (and no folder left) when the message has no rows,
    // nothing could be saved, or no folder could be made.
    QList<QUrl> saveAllAttachments() const;

    // ---- RFC 822 ----

    // Opens the message again with every stage (flags 6) and writes its whole RFC 822 text,
    // without NUL bytes, into a new file "message.eml" in `folder` (created exclusively). Signed
    // and encrypted S/MIME messages are written as their header followed by the stored content.
    // False for an empty folder path, a closed file, a message that cannot be read or has no
    // text, or a file that cannot be written. *emlPath (when given) gets the file's path.
    bool createMessageEml(const QString &folder, QString *emlPath = nullptr) const;
    // The RFC 822 text of a record loaded with every stage, or of an embedded message opened with
    // its data. Signed and encrypted S/MIME messages carry no assembled text: they become their
    // header followed by the stored content (the whole text when the header is empty). Null when
    // there is none.
    static QByteArray rfc822Text(pst_msg_handler *msg);
    // The text createMessageEml writes; null when there is none.
    QByteArray messageEmlText() const;

    // ---- the mail program ----

    // Hands the message to the chosen mail program: 1 forward, 2 reply, 3 reply to all; another
    // action does nothing. The program is missing: its alert. It runs: composing at once. It
    // does not: the launching window shows while composing runs on a worker. `finished`
    // (optional) gets whether composing succeeded, on the GUI thread. GUI thread.
    void openWithExternalMailerForAction(int action, std::function<void(bool)> finished = {});
    // One action, on the calling thread: "message.eml" into a new temporary message folder
    // (HelperClass::createTempMsgDir) and a message with the list item's subject, its
    // quoteTextAsAttachment and that file. Forward: no recipients. Reply: the first sender.
    // Reply to all: the first sender and every To recipient; the Cc and Bcc recipients as Cc and
    // Bcc. Addresses without an SMTP form are left out. The text is the quote line naming the
    // sender of the opened record. The folder stays for the mail program until it has read the
    // file (or the next launch's purge); it goes at once when the file could not be written or
    // composing failed. False when the list item's file is closed, no folder can be made, or
    // composing fails.
    bool forwardMessageCore() const { return composeForAction(Forward); }
    bool replyToMessageCore() const { return composeForAction(Reply); }
    bool replyToAllMessageCore() const { return composeForAction(ReplyToAll); }
    bool composeForAction(int action) const;
    // An empty new message (HelperClass::composeNewMessage).
    static bool newMessageCore();

    // ---- item ----

    uint32_t nid() const override { return m_message->nid(); }
    std::shared_ptr<PSTFile> pst() const override { return m_message->pst(); }
    QString description() const override;

private:
    PSTMessageFull() = default;
    bool isSMime() const;

    PSTFileHandle::Ptr m_handle; // keeps the core file open while the record lives
    PstMsgPtr m_msg;             // flags 5; never null once made
    PSTMessage::Ptr m_message;
    QList<PSTAddress> m_from, m_to, m_cc, m_bcc;
};
