// PSTAddress.h: one sender or recipient address of a message: a display name, an address (SMTP,
// or the X.500 form Exchange keeps) and whether the address is an Internet (SMTP) one.
//
// The renderings every view uses (an address is SMTP when type() is 1; a name N or address A
// counts when it is not empty; "grey" is <span style="color: #666666;">, a grey that reads on paper):
//
//   case                       fullString  headerString    printName     htmlPrintName
//   N and A, SMTP              "N <A>"     as fullString   "'N' <A>; "   N grey&lt;A&gt;</span>
//                                          while the
//                                          showAddressOnHeader
//                                          preference is on,
//                                          else "N"
//   N and A, not SMTP          "N"         "N"             "'N'; "       N
//   only N                     "N"         "N"             "'N'; "       N
//   only A, SMTP               "A"         "A"             "A; "         grey A</span>
//   only A, not SMTP; neither  ""          ""              ""            ""
//
// htmlPrintName ends with a blank after each span, and escapes the name and the address
// (HelperClass::escapeHTML): PST text never becomes markup.
//
// Exchange addresses become SMTP ones through the file's address map: applyMap takes the map's
// look-up as a function, and lookupForFile is the one place that makes that function from a file.
//
// Addresses are values (copy freely). They change only while a message is being made (applyMap);
// afterwards they are only read, from any thread.
#pragma once

#include "AddressBook.h"
#include "MailComposer.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

class PSTFile;
struct pst_recipient;

class PSTAddress
{
public:
    // The SMTP address of an Exchange address, or an empty string when the map has none.
    using Lookup = std::function<QString(const QString &exchangeAddress)>;

    PSTAddress() = default;
    // Stores the three values as they are.
    PSTAddress(const QString &name, const QString &address, uint8_t type);
    static PSTAddress initWithName(const QString &name, const QString &address, uint8_t type)
    {
        return PSTAddress(name, address, type);
    }
    // A recipient of the core: name and address read as UTF-8; nullopt when both are missing
    // (null or empty). A missing address becomes "", a missing name a copy of the address; the
    // type is the recipient's Internet flag.
    static std::optional<PSTAddress> initWith_pst_recipient(const pst_recipient &recipient);

    QString name() const { return m_name; }
    QString addr() const { return m_addr; }
    uint8_t type() const { return m_type; }
    void setType(uint8_t type) { m_type = type; }
    bool isSmtp() const { return m_type == 1; }

    // For a non-SMTP address and a look-up (a non-empty function): the address becomes the SMTP
    // address the look-up gives, the type 1, and the answer true. False, and nothing changes,
    // when the address is SMTP already, there is no look-up, or it has no SMTP address.
    bool applyMap(const Lookup &map);
    // The address map's look-up of `file` (ExchangeToInternetMap::SMTPFromExchange, holding the
    // map); an empty function when the file has no map (or file is null): addresses then stay as
    // the PST stores them.
    static Lookup lookupForFile(const PSTFile *file);

    // The address when it is SMTP and not empty; null otherwise.
    QString smtpAddress() const;
    // The name when not empty, else the SMTP address, else "".
    QString nameOnAddress() const;
    // The first person of the user's address book with this e-mail address (case ignored);
    // nullopt for an empty address or when there is none.
    std::optional<platform::ABPerson> person() const;
    // The recipient a mail program gets: the name and the SMTP address; an address without an
    // SMTP form gives an empty address (the composer leaves such recipients out).
    platform::MailRecipient mailRecipient() const;

    // The renderings of the table above.
    QString headerString() const;
    QString fullString() const;
    QString printName() const;
    QString htmlPrintName() const;

    // {"address": addr, "name": name}, each only when not empty.
    QVariantMap asDictionary() const;
    static QVariantList asArrayOfDictionary(const QList<PSTAddress> &addresses);
    // "PSTAddress <name> <<addr>>", for debugging.
    QString description() const;

    bool operator==(const PSTAddress &other) const = default;

private:
    QString m_name;
    QString m_addr;
    uint8_t m_type = 0; // 1: SMTP (Internet) address, 0 otherwise
};
