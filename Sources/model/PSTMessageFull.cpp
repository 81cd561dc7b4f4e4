// PSTMessageFull.cpp: an opened message: its record, the body-format choice, the attributed
// bodies and the attachment counts. Files and the mail program are in PSTMessageFull+Files.cpp
// and PSTMessageFull+Mail.cpp. See PSTMessageFull.h.
#include "PSTMessageFull.h"

#include "LocalizedStrings.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTPreferencesController.h"

#include "pst_message.h"
#include "pst_rtf.h"

#include <QStringDecoder>

#include <optional>

namespace
{

// The body orders of the preference: formats tried in turn.
const int kOrders[8][3] = {
    {0, 0, 0}, // 0: none
    {0, 0, 0}, // 1: the native format (resolved to one of the others)
    {PSTMessageFull::Plain, PSTMessageFull::Rtf, PSTMessageFull::Html},
    {PSTMessageFull::Plain, PSTMessageFull::Html, PSTMessageFull::Rtf},
    {PSTMessageFull::Rtf, PSTMessageFull::Plain, PSTMessageFull::Html},
    {PSTMessageFull::Rtf, PSTMessageFull::Html, PSTMessageFull::Plain},
    {PSTMessageFull::Html, PSTMessageFull::Plain, PSTMessageFull::Rtf},
    {PSTMessageFull::Html, PSTMessageFull::Rtf, PSTMessageFull::Plain},
};

double htmlTimeout()
{
    return PSTPreferencesController::sharedController()->html_timeout();
}

} // namespace

PSTMessageFull::Ptr PSTMessageFull::initWithPSTMessage(const PSTMessage::Ptr &message)
{
    // The null test has to stand here, because message->nid() is evaluated before initWithRecordOf
    // gets to make its own check.
    return message ? initWithRecordOf(message, message->nid(), 0) : nullptr;
}

PSTMessageFull::Ptr PSTMessageFull::initWithRecordOf(const PSTMessage::Ptr &message, uint32_t nid,
                                                     uint64_t bid)
{
    if (!message)
        return nullptr;
    const std::shared_ptr<PSTFile> file = message->pst();
    // A shared handle is held from here on: the record is opened through handle->pst(), and the
    // same handle then moves into the new object so the core file stays open under the record.
    PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst())
        return nullptr;
    PstMsgPtr msg = PSTClass::openMessageFromPst(handle->pst(), nid, bid, PST_LOAD_BODY);
    if (!msg)
        return nullptr;
    // The constructor is private, which rules out std::make_shared. From here nothing returns
    // null, so m_msg and m_message are both set in every object handed out, and the other methods
    // use them unchecked.
    Ptr full(new PSTMessageFull());
    full->m_handle = std::move(handle);
    full->m_msg = std::move(msg);
    full->m_message = message;
    // The sender list alone decides the source of all four lists, so they are never mixed: either
    // all come from the list item or all from the record just opened.
    if (!message->from_PSTAddresses().isEmpty()) {
        full->m_from = message->from_PSTAddresses();
        full->m_to = message->to_PSTAddresses();
        full->m_cc = message->cc_PSTAddresses();
        full->m_bcc = message->bcc_PSTAddresses();
    } else {
        // The local msg was moved from above, so the record is reached through full. The lambda
        // turns a null C string into an empty text.
        const pst_msg_handler &m = *full->m_msg;
        const auto text = [](const char *t) { return t ? QString::fromUtf8(t) : QStringLiteral(""); };
        PSTAddress sender(text(m.sender_name), text(m.sender_email), m.sender_internet);
        sender.applyMap(PSTAddress::lookupForFile(file.get()));
        // On this path the sender list has exactly one entry, even when the record holds neither a
        // name nor an address.
        full->m_from = {sender};
        full->m_to = message->addressArrayFrom_pst_recipient_list(m.recipients, PST_RECIPIENT_TO);
        full->m_cc = message->addressArrayFrom_pst_recipient_list(m.recipients, PST_RECIPIENT_CC);
        full->m_bcc = message->addressArrayFrom_pst_recipient_list(m.recipients, PST_RECIPIENT_BCC);
    }
    return full;
}

PSTMessageFull::~PSTMessageFull() = default;

// ---- bodies ----

namespace
{

// The formats tried in turn under `order` (see bodyFor); empty for an order out of range.
QList<int> formatsToTry(pst_msg_handler *msg, int64_t order)
{
    // An empty optional equals none of the three numbers, so a missing property and an unexpected
    // value such as 0 both end in the last branch. Example: native 2 gives order 5, which is RTF,
    // then HTML, then plain.
    if (order == 1) {
        const std::optional<uint32_t> native = PSTClass::findUint32Property(msg, 0x1016);
        if (native == 1u)
            order = 2;
        else if (native == 2u)
            order = 5;
        else if (native == 3u)
            order = 7;
        else
            order = PSTClass::findBoolProperty(msg, 0x0E1F) == 1 ? 5 : 7;
    }
    // This check keeps the table index in range, negative preferences included. Order 1 has been
    // replaced by now, so the first two rows of zeros are never read.
    if (order < 2 || order > 7)
        return {};
    return {kOrders[order][0], kOrders[order][1], kOrders[order][2]};
}

} // namespace

int PSTMessageFull::bodyFor(pst_msg_handler *msg, int64_t order,
                            const std::function<QByteArray(int format)> &read, QByteArray *body)
{
    if (!msg)
        return NoBody;
    // Contacts and lists are settled before any body is read, so `read` is not called for them and
    // *body stays as it was.
    if (msg->item_kind == PSTItem::Contact)
        return ContactItem;
    if (msg->item_kind == PSTItem::DistList)
        return DistListItem;
    std::optional<QByteArray> rtf; // read once, for RTF or for the HTML it may wrap
    const auto rtfBody = [&] {
        // The optional tells "not read yet" from "read and empty", so a missing RTF body is not
        // asked for twice. Example under order 7 with only an RTF body: the HTML step reads it to
        // look for wrapped HTML, and if there is none the RTF step reuses the same bytes.
        if (!rtf)
            rtf = read(Rtf);
        return *rtf;
    };
    for (const int format : formatsToTry(msg, order)) {
        QByteArray found = format == Rtf ? rtfBody() : read(format);
        // A message without an HTML body often keeps its HTML inside the RTF one.
        if (found.isEmpty() && format == Html)
            found = htmlOutOfRtf(rtfBody());
        if (!found.isEmpty()) {
            if (body)
                *body = found;
            // HTML taken out of the RTF body is reported as Html, not Rtf, so the code always
            // describes the bytes in *body.
            return format;
        }
    }
    return NoBody;
}

QByteArray PSTMessageFull::htmlOutOfRtf(const QByteArray &rtf)
{
    if (rtf.isEmpty())
        return QByteArray();
    // `in` only borrows the bytes of `rtf` for this call. The cast is there because the field is a
    // non-const pointer.
    pst_data in{};
    in.bytes = reinterpret_cast<uint8_t *>(const_cast<char *>(rtf.constData()));
    in.length = uint32_t(rtf.size());
    const PstData html(pst_rtf_extract_html(in));
    return html.isEmpty() ? QByteArray() : html.toByteArray();
}

QByteArray PSTMessageFull::bodyBytes(int format) const
{
    if (format == Plain)
        return PSTClass::messagePlainBodyBytes(m_msg.get());
    // Every format other than Plain and Rtf is read as HTML here, so callers must pass one of the
    // three body codes.
    const PstData body =
        format == Rtf ? PSTClass::messageRtfBody(m_msg.get()) : PSTClass::messageHtmlBody(m_msg.get());
    // An absent body must come back null and not merely empty, since the attributedBodyFrom...
    // methods test isNull() to tell whether there is one.
    return body.isEmpty() ? QByteArray() : body.toByteArray();
}

QByteArray PSTMessageFull::bestBodyFoundFormat(int *format) const
{
    QByteArray body;
    const int code = bodyFor(
        m_msg.get(), PSTPreferencesController::sharedController()->body_format_order(),
        [this](int f) { return bodyBytes(f); }, &body);
    if (format)
        *format = code;
    switch (code) {
    case Html:
    case Rtf:
        return body;
    case Plain:
        // The result is now an HTML page, no longer the stored text. A caller that wants the text
        // itself has to read the plain body again, as attributedBodyFoundType does.
        return PSTClass::plainBodyPage(body);
    default:
        return QByteArray();
    }
}

std::optional<AttributedString> PSTMessageFull::attributedBodyFromPlainWithData() const
{
    const QByteArray plain = bodyBytes(Plain);
    if (plain.isNull())
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call, so a body ending in a lone 0xC3 byte is rejected.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: the conversion to QString does the decoding, so it must happen
    // before hasError() is asked.
    QString text = decoder(plain);
    if (decoder.hasError())
        text.clear();
    TextStyle courier;
    courier.fontFamily = QStringLiteral("Courier New");
    courier.pointSize = 12;
    return AttributedString(text, courier);
}

std::optional<AttributedString> PSTMessageFull::attributedBodyFromRTFWithData() const
{
    const QByteArray rtf = bodyBytes(Rtf);
    if (rtf.isNull())
        return std::nullopt;
    return AttributedString::fromRtf(rtf);
}

std::optional<AttributedString> PSTMessageFull::attributedBodyFromHTMLWithData() const
{
    // No HTML is looked for inside the RTF body here; that step belongs to bodyFor.
    const QByteArray html = bodyBytes(Html);
    if (html.isNull())
        return std::nullopt;
    return AttributedString::fromHtml(html, htmlTimeout());
}

AttributedString PSTMessageFull::attributedBodyFoundType(int *format) const
{
    int code = NoBody;
    const QByteArray bytes = bestBodyFoundFormat(&code);
    if (format)
        *format = code;
    switch (code) {
    case Html:
        return AttributedString::fromHtml(bytes, htmlTimeout());
    case Rtf:
        return AttributedString::fromRtf(bytes);
    case Plain:
        // The bytes found above are the HTML page made from the plain text, so they are left aside
        // and the stored text is read again for the Courier version.
        return attributedBodyFromPlainWithData().value_or(AttributedString());
    default:
        return AttributedString(
            platform::localizedString(QStringLiteral("This item does not contain body information.")));
    }
}

std::optional<AttributedString> PSTMessageFull::old_attributedBodyFoundType(int *format) const
{
    // The preference plays no part in this order. Presence depends on the stored bytes, not on how
    // the conversion turns out: a stored RTF body ends the search even if its text comes out
    // empty.
    if (std::optional<AttributedString> rtf = attributedBodyFromRTFWithData()) {
        if (format)
            *format = Rtf;
        return rtf;
    }
    if (std::optional<AttributedString> html = attributedBodyFromHTMLWithData()) {
        if (format)
            *format = Html;
        return html;
    }
    // The code is Plain even when there is no plain body, so callers must check the returned
    // optional and not the format.
    if (format)
        *format = Plain;
    return attributedBodyFromPlainWithData();
}

std::optional<AttributedString> PSTMessageFull::attributedBodyForceType(int format) const
{
    const char *missing = nullptr;
    std::optional<AttributedString> body;
    switch (format) {
    case Plain:
        body = attributedBodyFromPlainWithData();
        missing = "This item does not contain PLAIN TEXT body. Please, select another format.";
        break;
    case Rtf:
        body = attributedBodyFromRTFWithData();
        missing = "This item does not contain RTF body. Please, select another format.";
        break;
    case Html:
        body = attributedBodyFromHTMLWithData();
        missing = "This item does not contain HTML body. Please, select another format.";
        break;
    default:
        return std::nullopt;
    }
    if (body)
        return body;
    // `missing` is set in every case that reaches this line, as an unknown format has already
    // returned.
    return AttributedString(platform::localizedString(QString::fromUtf8(missing)));
}

// ---- attachment counts ----

uint32_t PSTMessageFull::totalAttachmentCount() const
{
    return m_msg->row_count;
}

uint64_t PSTMessageFull::totalAttachmentSize() const
{
    // The sum is kept in 64 bits so that many large rows can pass 4 GB. A record without a size
    // table gives 0, whatever its row count.
    uint64_t total = 0;
    for (uint32_t i = 0; m_msg->row_sizes && i < m_msg->row_count; ++i)
        total += m_msg->row_sizes[i];
    return total;
}

QString PSTMessageFull::sizeDescription(uint64_t bytes)
{
    // Examples: 1023 gives "1023 bytes", 1536 gives "1.5 KB", 1048575 rounds to "1024.0 KB" and
    // 1048576 gives "1.0 MB".
    const float size = float(bytes);
    if (bytes <= 1023)
        return QString::asprintf("%.0f bytes", double(size));
    if (bytes <= 1048575)
        return QString::asprintf("%.1f KB", double(size / 1024.0f));
    return QString::asprintf("%.1f MB", double(size / 1048576.0f));
}

QString PSTMessageFull::totalAttachmentSizeDesc() const
{
    return sizeDescription(totalAttachmentSize());
}

QString PSTMessageFull::attachmentCountDescription() const
{
    const uint32_t count = totalAttachmentCount();
    // The arguments follow the order of the placeholders. Untranslated, two files of 1536 bytes in
    // all read "2 Attachments, 1.5 KB", and no files read "0 Attachment, 0 bytes".
    return platform::format(
        platform::localizedString(QStringLiteral("%i Attachment%@, %@")),
        {qint64(count), count >= 2 ? QStringLiteral("s") : QStringLiteral(""), totalAttachmentSizeDesc()});
}

QString PSTMessageFull::description() const
{
    return QStringLiteral("PSTMessageFull of %1").arg(m_message->description());
}
