// ExchangeToInternetEntry.h: one pair of the address map: an Exchange (X.500) address and the
// SMTP address that belongs to it.
//
// Entries learned from a message keep the Exchange address in upper case, so a look-up that
// upper-cases its argument finds them whatever case a message used; entries read back from a map
// file are taken as they stand.
#pragma once

#include "pst_message_short.h"

#include <QString>

#include <optional>

class ExchangeToInternetEntry
{
public:
    // Both addresses as given; nullopt when either is null (an empty address is kept).
    static std::optional<ExchangeToInternetEntry> initWithExchange(const QString &exchange,
                                                                   const QString &smtp);
    // A recipient row's address pair: nullopt unless the e-mail address, the SMTP address and the
    // address type are all there and the type begins with "EX". The Exchange address is the
    // e-mail address in upper case, the SMTP address is kept unchanged.
    static std::optional<ExchangeToInternetEntry> initWithPair(const pst_address_pair &pair);

    const QString &exchange() const { return m_exchange; }
    const QString &smtp() const { return m_smtp; }
    // " SMTP:<smtp> E:exchange" after the class name (diagnostics).
    QString description() const;

private:
    ExchangeToInternetEntry(QString exchange, QString smtp)
        : m_exchange(std::move(exchange)), m_smtp(std::move(smtp))
    {
    }
    QString m_exchange;
    QString m_smtp;
};
