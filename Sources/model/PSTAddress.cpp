// PSTAddress.cpp: an address and its renderings. See PSTAddress.h.
#include "PSTAddress.h"

#include "AddressBookPerson.h"
#include "ExchangeToInternetMap.h"
#include "HelperClass.h"
#include "PSTFile.h"
#include "PSTPreferencesController.h"

#include "pst_message_short.h"

namespace
{

// A core string as text; null for NULL.
QString fromCore(const char *text)
{
    // The null for a missing text is what initWith_pst_recipient tests with isNull(); isEmpty() is
    // true for null and "" alike.
    return text ? QString::fromUtf8(text) : QString();
}

const QString kGreySpan = QStringLiteral("<span style=\"color: #666666;\">");

} // namespace

PSTAddress::PSTAddress(const QString &name, const QString &address, uint8_t type)
    : m_name(name), m_addr(address), m_type(type)
{
}

std::optional<PSTAddress> PSTAddress::initWith_pst_recipient(const pst_recipient &recipient)
{
    const QString name = fromCore(recipient.name);
    const QString address = fromCore(recipient.address);
    if (name.isEmpty() && address.isEmpty())
        return std::nullopt;
    const QString addr = address.isNull() ? QStringLiteral("") : address;
    return PSTAddress(name.isEmpty() ? addr : name, addr, recipient.internet);
}

bool PSTAddress::applyMap(const Lookup &map)
{
    // Any type other than 0 is left alone, not just 1. An empty look-up has to be caught here, as
    // calling an empty std::function throws.
    if (m_type != 0 || !map)
        return false;
    const QString smtp = map(m_addr);
    if (smtp.isEmpty())
        return false;
    // Address and type change together, so isSmtp() never describes the old address; a second call
    // stops at the type test above.
    m_addr = smtp;
    m_type = 1;
    return true;
}

PSTAddress::Lookup PSTAddress::lookupForFile(const PSTFile *file)
{
    // The look-up holds the map, so it stays usable while the indexing thread replaces it.
    const std::shared_ptr<ExchangeToInternetMap> map = file ? file->map() : nullptr;
    if (!map)
        return {};
    return [map](const QString &exchange) { return map->SMTPFromExchange(exchange); };
}

QString PSTAddress::smtpAddress() const
{
    // Callers that render text turn this null into "" themselves.
    return !m_addr.isEmpty() && m_type == 1 ? m_addr : QString();
}

QString PSTAddress::nameOnAddress() const
{
    if (!m_name.isEmpty())
        return m_name;
    const QString smtp = smtpAddress();
    return smtp.isEmpty() ? QStringLiteral("") : smtp;
}

std::optional<platform::ABPerson> PSTAddress::person() const
{
    // The type is not asked here: an Exchange address is looked up as it stands.
    if (m_addr.isEmpty())
        return std::nullopt;
    const std::shared_ptr<platform::AddressBook> book = helpers::addressBook();
    return book ? book->personWithEmail(m_addr) : std::nullopt;
}

platform::MailRecipient PSTAddress::mailRecipient() const
{
    return {m_name, smtpAddress()};
}

QString PSTAddress::headerString() const
{
    // The preference is read at each call, and only when there is an SMTP address to show beside
    // the name.
    if (!m_name.isEmpty() && !m_addr.isEmpty() && isSmtp() &&
        PSTPreferencesController::sharedController()->showAddressOnHeader())
        return fullString();
    if (!m_name.isEmpty())
        return m_name;
    // A non-empty smtpAddress() is m_addr itself, so an Exchange address without a name gives ""
    // rather than its X.500 text.
    return smtpAddress().isEmpty() ? QStringLiteral("") : m_addr;
}

QString PSTAddress::fullString() const
{
    // One arg() call with both values fills both places at once, so a "%2" inside a name stays
    // plain text.
    if (!m_name.isEmpty())
        return !m_addr.isEmpty() && isSmtp() ? QStringLiteral("%1 <%2>").arg(m_name, m_addr) : m_name;
    return smtpAddress().isEmpty() ? QStringLiteral("") : m_addr;
}

QString PSTAddress::printName() const
{
    if (!m_name.isEmpty()) {
        return !m_addr.isEmpty() && isSmtp() ? QStringLiteral("'%1' <%2>; ").arg(m_name, m_addr)
                                             : QStringLiteral("'%1'; ").arg(m_name);
    }
    return smtpAddress().isEmpty() ? QStringLiteral("") : m_addr + QStringLiteral("; ");
}

QString PSTAddress::htmlPrintName() const
{
    // The escaped copies go into the markup; the tests below look at the stored fields.
    const QString name = HelperClass::escapeHTML(m_name);
    const QString addr = HelperClass::escapeHTML(m_addr);
    if (!m_name.isEmpty()) {
        if (!m_addr.isEmpty() && isSmtp())
            return name + u' ' + kGreySpan + QStringLiteral("&lt;") + addr + QStringLiteral("&gt;</span> ");
        // No span, hence no blank at the end, unlike the two forms with an address.
        return name;
    }
    if (smtpAddress().isEmpty())
        return QStringLiteral("");
    return kGreySpan + addr + QStringLiteral("</span> ");
}

QVariantMap PSTAddress::asDictionary() const
{
    QVariantMap map;
    if (!m_addr.isEmpty())
        map.insert(QStringLiteral("address"), m_addr);
    if (!m_name.isEmpty())
        map.insert(QStringLiteral("name"), m_name);
    return map;
}

QVariantList PSTAddress::asArrayOfDictionary(const QList<PSTAddress> &addresses)
{
    QVariantList list;
    list.reserve(addresses.size());
    // An address with neither field still adds an empty map, so list positions match those in
    // `addresses`.
    for (const PSTAddress &a : addresses)
        list.append(a.asDictionary());
    return list;
}

QString PSTAddress::description() const
{
    // Shows the address whatever its type, unlike the renderings above.
    return QStringLiteral("PSTAddress %1 <%2>").arg(m_name, m_addr);
}
