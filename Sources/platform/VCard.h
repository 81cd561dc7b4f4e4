// VCard.h: one person of the address book as a vCard 3.0 value, with its reader and its writer.
//
// A vCard is a list of content lines between "BEGIN:VCARD" and "END:VCARD":
//
//     [group.]NAME[;PARAM=value[,value]...]:value
//
// A physical line longer than 75 octets is folded: CR LF and one blank start the next line, and a
// reader joins them again. Text values escape "\" as "\\", "," as "\,", ";" as "\;" and a line
// break as "\n"; structured values (N, ADR, ORG) separate their components by unescaped ";".
//
// A VCard keeps every property in the order read, with its value as it stands in the file (escapes
// kept, folding undone), so a card read and written again keeps the properties this program does
// not understand. The typed accessors below decode and encode the properties the program uses;
// a setter replaces every property of its name and leaves the others where they are.
//
// Writing: "BEGIN:VCARD", "VERSION:3.0", then N and FN (made from the other fields when missing,
// since both are required), then the properties in order, then "END:VCARD"; lines end in CR LF and
// are folded at 75 octets without splitting a UTF-8 character. Values never hold a line break, so
// no text can end its property or start another one.
//
// Reading accepts CR LF or LF line ends, folding with a blank or a tab, vCard 2.1 style bare
// parameters ("TEL;WORK:" reads as TYPE=WORK), quoted parameter values, base64 and data: URI
// photos, and several cards in one text. Bytes that are not UTF-8 read as U+FFFD. Reading is
// linear in the size of the input; callers bound the size of what they read.
//
// VCards are plain values; they may be made and read on any thread.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform
{

// One parameter of a property: NAME=value,value.
struct VCardParameter {
    QString name;       // upper case
    QStringList values; // unquoted, as given

    bool operator==(const VCardParameter &other) const = default;
};

// One content line.
struct VCardProperty {
    QString group;                    // "item1" in "item1.EMAIL"; empty when none
    QString name;                     // upper case: "EMAIL", "X-ABLABEL"
    QList<VCardParameter> parameters; // in order
    QString value;                    // as written: escapes kept, never a line break

    // Every value of the parameters named `parameterName` (any case), in order.
    QStringList parameterValues(const QString &parameterName) const;
    // The TYPE values in lower case ("work", "internet"); "TYPE=a,b" and "TYPE=\"a,b\"" both
    // give two.
    QStringList types() const;
    // The value unescaped.
    QString text() const;
    // The value split at unescaped ";", each component unescaped.
    QStringList components() const;
    // The value split at unescaped ",", each element unescaped (CATEGORIES, NICKNAME).
    QStringList listValues() const;

    bool operator==(const VCardProperty &other) const = default;
};

// An e-mail address, telephone number or URL with its types ("work", "home", "cell", "pref"...).
struct VCardTypedValue {
    QString value;
    QStringList types;

    bool operator==(const VCardTypedValue &other) const = default;
};

// A postal address (ADR): its seven components and its types.
struct VCardAddress {
    QString poBox, extended, street, locality, region, postalCode, country;
    QStringList types;

    bool isEmpty() const;
    bool operator==(const VCardAddress &other) const = default;
};

// The structured name (N).
struct VCardName {
    QString family, given, additional, prefix, suffix;

    bool isEmpty() const;
    // The parts that are set in reading order (prefix, given, additional, family, suffix), joined
    // by blanks.
    QString joined() const;
    bool operator==(const VCardName &other) const = default;
};

class VCard
{
public:
    // Every card of `data`, in order; cards whose END is missing end with the input. Empty when
    // the data holds no "BEGIN:VCARD".
    static QList<VCard> parseAll(const QByteArray &data);
    // The first card of `data`, or nothing.
    static std::optional<VCard> parse(const QByteArray &data);
    // The vCard 3.0 text of this card (see above).
    QByteArray toByteArray() const;

    // Text escaping of values: "\" "\\", "," "\,", ";" "\;", CR LF and LF "\n", a CR alone is
    // dropped. unescapeText undoes it ("\n" and "\N" give a line feed; "\x" of any other x gives x).
    static QString escapeText(const QString &text);
    static QString unescapeText(QStringView text);

    // Properties. VERSION is not among them: the writer writes its own.
    const QList<VCardProperty> &properties() const { return m_properties; }
    QList<VCardProperty> properties(const QString &name) const; // those of one name, any case
    void addProperty(const VCardProperty &property);            // appended; VERSION is ignored
    void removeProperties(const QString &name);                 // every one of that name
    bool isEmpty() const { return m_properties.isEmpty(); }

    // The unescaped value of the first property named `name`; empty when there is none.
    QString text(const QString &name) const;
    // Replaces the properties named `name` by one with `value` escaped, in the place of the first
    // of them (appended when there was none); an empty value only removes them.
    void setText(const QString &name, const QString &value);

    QString uid() const { return text(QStringLiteral("UID")); }
    void setUid(const QString &uid) { setText(QStringLiteral("UID"), uid); }
    QString formattedName() const { return text(QStringLiteral("FN")); }
    void setFormattedName(const QString &name) { setText(QStringLiteral("FN"), name); }
    VCardName name() const;
    void setName(const VCardName &name);
    QString nickname() const { return text(QStringLiteral("NICKNAME")); }
    void setNickname(const QString &nickname) { setText(QStringLiteral("NICKNAME"), nickname); }
    // ORG: the organization and its first unit (the department).
    QString organization() const;
    QString department() const;
    void setOrganization(const QString &organization, const QString &department);
    QString title() const { return text(QStringLiteral("TITLE")); } // the job title
    void setTitle(const QString &title) { setText(QStringLiteral("TITLE"), title); }
    QString note() const { return text(QStringLiteral("NOTE")); }
    void setNote(const QString &note) { setText(QStringLiteral("NOTE"), note); }
    // BDAY and X-ANNIVERSARY as dates ("1980-02-29"; "19800229" and a date-time read too);
    // an invalid date when absent or unreadable, and setting one removes the property.
    QDate birthday() const;
    void setBirthday(const QDate &date);
    QDate anniversary() const;
    void setAnniversary(const QDate &date);
    QStringList categories() const;
    void setCategories(const QStringList &categories);
    QList<VCardTypedValue> emails() const;
    void setEmails(const QList<VCardTypedValue> &emails);
    QList<VCardTypedValue> phones() const;
    void setPhones(const QList<VCardTypedValue> &phones);
    QList<VCardTypedValue> urls() const;
    void setUrls(const QList<VCardTypedValue> &urls);
    QList<VCardAddress> addresses() const;
    void setAddresses(const QList<VCardAddress> &addresses);
    // PHOTO: the picture's bytes (base64 or a data: URI in the file) and its type in upper case
    // ("JPEG"); empty when there is none or it is only a link. Set as "PHOTO;ENCODING=b;TYPE=..."
    // (empty bytes remove it).
    QByteArray photo() const;
    QString photoType() const;
    void setPhoto(const QByteArray &bytes, const QString &type = QStringLiteral("JPEG"));

    bool operator==(const VCard &other) const = default;

private:
    // Replaces the properties named `name` by `replacement`, in the place of the first of them.
    void replaceProperties(const QString &name, const QList<VCardProperty> &replacement);
    QList<VCardTypedValue> typedValues(const QString &name) const;
    void setTypedValues(const QString &name, const QList<VCardTypedValue> &values);
    QDate date(const QString &name) const;
    void setDate(const QString &name, const QDate &date);

    QList<VCardProperty> m_properties;
};

} // namespace platform
