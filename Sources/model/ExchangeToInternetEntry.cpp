// ExchangeToInternetEntry.cpp: making map entries from texts and from recipient address pairs.
#include "ExchangeToInternetEntry.h"

#include <cstring>

// Builds address-map entries through two checked factories, so an entry exists only when both
// addresses were there, and formats one as text.
std::optional<ExchangeToInternetEntry> ExchangeToInternetEntry::initWithExchange(const QString &exchange,
                                                                                 const QString &smtp)
{
    if (exchange.isNull() || smtp.isNull())
        return std::nullopt;
    return ExchangeToInternetEntry(exchange, smtp);
}

std::optional<ExchangeToInternetEntry> ExchangeToInternetEntry::initWithPair(const pst_address_pair &pair)
{
    // Only the first two characters of the type are compared, case-sensitively: "EX" and "EXT"
    // pass, "ex" and "SMTP" do not.
    if (!pair.email || !pair.smtp || !pair.address_type || std::strncmp(pair.address_type, "EX", 2) != 0)
        return std::nullopt;
    return ExchangeToInternetEntry(QString::fromUtf8(pair.email).toUpper(), QString::fromUtf8(pair.smtp));
}

QString ExchangeToInternetEntry::description() const
{
    return QStringLiteral("ExchangeToInternetEntry SMTP:<%1> E:%2").arg(m_smtp, m_exchange);
}
