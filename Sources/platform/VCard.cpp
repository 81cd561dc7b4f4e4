// VCard.cpp: the vCard 3.0 reader and writer. See the header for the format.
#include "VCard.h"

namespace platform
{

namespace
{

// Turns vCard bytes into ordered lists of properties and writes them back as vCard 3.0. parseAll
// joins folded lines, parseLine splits each into group, name, parameters and value, and
// addProperty stores the result in the current card. Values stay in their escaped form inside
// m_properties; the typed getters unescape and split them on each call, and the typed setters
// escape and join before handing over to replaceProperties. toByteArray goes the other way through
// propertyLine, which cleans the pieces, and appendFolded, which wraps them. Property names are
// matched without regard to case throughout.
constexpr qsizetype kFoldOctets = 75; // longest physical line, CR LF not counted

// ASCII letters, digits and the hyphen only. Testing code units rather than asking Qt whether the
// character is a letter keeps accented and non-Latin letters out of names.
bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-';
}

// Only the characters a property, group or parameter name may hold.
QString cleanName(const QString &name)
{
    QString out;
    for (const QChar c : name)
        if (isNameChar(c))
            out += c;
    return out;
}

// Encodings that vCard 2.1 writes as bare parameters ("PHOTO;BASE64:").
bool isBareEncoding(const QString &upper)
{
    return upper == u"BASE64" || upper == u"B" || upper == u"QUOTED-PRINTABLE" || upper == u"8BIT" ||
           upper == u"7BIT";
}

// Parses one unfolded content line; nothing when it is not one.
std::optional<VCardProperty> parseLine(QStringView line)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    // The dot is accepted here as well, because a group prefix is read together with the name and
    // separated from it below.
    while (i < n && (isNameChar(line[i]) || line[i] == u'.'))
        ++i;
    // Either the line does not start with a name, or it ends before any colon, so it cannot hold a
    // value.
    if (i == 0 || i == n)
        return std::nullopt;
    VCardProperty p;
    const QStringView head = line.left(i);
    // "item1.TEL" gives group "item1" and name "TEL". Without a dot lastIndexOf answers -1, so
    // mid(dot + 1) takes the whole head.
    const qsizetype dot = head.lastIndexOf(u'.');
    p.group = dot < 0 ? QString() : head.left(dot).toString();
    p.name = head.mid(dot + 1).toString().toUpper();
    // A head that ends in a dot, such as "item1.", has a group but no property name.
    if (p.name.isEmpty())
        return std::nullopt;

    // Each round starts on a semicolon and reads one parameter. For example
    // TEL;CELL;TYPE="home,work":+1 gives two TYPE parameters, one holding "CELL" and one holding
    // "home,work", and leaves i on the colon before the value.
    while (i < n && line[i] == u';') {
        ++i;
        const qsizetype start = i;
        while (i < n && line[i] != u'=' && line[i] != u';' && line[i] != u':')
            ++i;
        const QString parameterName = line.mid(start, i - start).toString().trimmed().toUpper();
        VCardParameter parameter;
        if (i < n && line[i] == u'=') {
            ++i;
            parameter.name = parameterName;
            for (;;) {
                QString value;
                if (i < n && line[i] == u'"') {
                    // Inside quotes a comma, semicolon or colon is plain text, so the search goes
                    // straight to the closing quote. Without one the end of the value is unknown
                    // and the whole line is rejected.
                    const qsizetype close = line.indexOf(u'"', i + 1);
                    if (close < 0)
                        return std::nullopt;
                    value = line.mid(i + 1, close - i - 1).toString();
                    i = close + 1;
                    while (i < n && line[i] != u',' && line[i] != u';' && line[i] != u':')
                        ++i; // stray characters after the closing quote
                } else {
                    const qsizetype vstart = i;
                    while (i < n && line[i] != u',' && line[i] != u';' && line[i] != u':')
                        ++i;
                    value = line.mid(vstart, i - vstart).toString();
                }
                parameter.values.append(value);
                // A comma continues the same parameter with another value: TYPE=home,work appends
                // two values to one parameter.
                if (i < n && line[i] == u',') {
                    ++i;
                    continue;
                }
                break;
            }
        } else if (!parameterName.isEmpty()) {
            // A parameter without "=" is the vCard 2.1 short form. It is given the name it would
            // have in 3.0, so that types() and photo() need to know only one form.
            parameter.name =
                isBareEncoding(parameterName) ? QStringLiteral("ENCODING") : QStringLiteral("TYPE");
            parameter.values.append(parameterName);
        } else {
            // Nothing between two separators, as in "TEL;;HOME:". i already stands on the next
            // separator, so the outer loop can go on from there.
            continue;
        }
        // A value after a bare "=" has been read past by now, but without a name there is nothing
        // to store it under.
        if (!parameter.name.isEmpty())
            p.parameters.append(parameter);
    }
    if (i >= n || line[i] != u':')
        return std::nullopt;
    // Everything after the first unquoted colon belongs to the value, further colons included, as
    // in a URL. It is kept escaped, because once unescaped a literal semicolon could not be told
    // from a component separator.
    p.value = line.mid(i + 1).toString();
    return p;
}

// Splits at every `separator` not preceded by an escaping backslash, then unescapes each piece.
QStringList splitUnescaped(QStringView value, QChar separator)
{
    // The value a\;b;c split at semicolons gives "a;b" and "c". Empty pieces are kept so that
    // positions stay meaningful, and an empty value gives one empty piece.
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\') {
            // Skips the escaped character too, so an escaped separator is not taken for a split
            // point. After a final backslash this steps past the end and the loop stops.
            ++i;
            continue;
        }
        if (value[i] == separator) {
            out.append(VCard::unescapeText(value.mid(start, i - start)));
            start = i + 1;
        }
    }
    out.append(VCard::unescapeText(value.mid(start)));
    return out;
}

// A parameter value as written: quotes (which cannot be escaped) and control characters dropped,
// the rest quoted when it holds a character that ends a value.
QString parameterValueText(const QString &value)
{
    QString clean;
    for (const QChar c : value)
        if (c != u'"' && c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean += c;
    if (clean.contains(u';') || clean.contains(u':') || clean.contains(u','))
        return u'"' + clean + u'"';
    return clean;
}

// Appends `line` (without its end) to `out`, folded at 75 octets, never inside a UTF-8 sequence.
void appendFolded(QByteArray &out, const QByteArray &line)
{
    qsizetype pos = 0;
    qsizetype limit = kFoldOctets;
    // With 200 ASCII octets the first line takes 75, the second a blank and 74, and the third a
    // blank and the remaining 51.
    while (line.size() - pos > limit) {
        qsizetype cut = pos + limit;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character starts at
        // offset 74, the cut at 75 moves back to 74 and the line is one octet shorter.
        while (cut > pos && (uchar(line[cut]) & 0xC0) == 0x80)
            --cut; // never split a character: back up to its first byte
        // Only a run of continuation bytes with no first byte gets here. Cutting at the limit
        // anyway guarantees progress; otherwise the loop would never end.
        if (cut == pos)
            cut = pos + limit;
        out += line.mid(pos, cut - pos);
        // The reader removes exactly one blank after the line break, so this blank adds nothing to
        // the value.
        out += "\r\n ";
        pos = cut;
        limit = kFoldOctets - 1; // the blank that opens a continuation line counts
    }
    out += line.mid(pos);
    out += "\r\n";
}

// Builds one unfolded line in UTF-8, without its line end. The value must already be escaped. The
// result is empty when no usable character is left in the name, and toByteArray then leaves the
// property out.
QByteArray propertyLine(const VCardProperty &p)
{
    const QString name = cleanName(p.name).toUpper();
    if (name.isEmpty())
        return {};
    QString line;
    const QString group = cleanName(p.group);
    if (!group.isEmpty())
        line += group + u'.';
    line += name;
    for (const VCardParameter &parameter : p.parameters) {
        const QString parameterName = cleanName(parameter.name).toUpper();
        // A parameter whose name cleans away to nothing is dropped with its values; the property
        // itself is still written.
        if (parameterName.isEmpty())
            continue;
        QStringList values;
        for (const QString &v : parameter.values)
            values.append(parameterValueText(v));
        line += u';' + parameterName + u'=' + values.join(u',');
    }
    line += u':';
    // Properties added through addProperty may hold raw line breaks. Written as they are, the rest
    // of the value would be read back as a separate content line.
    for (const QChar c : p.value)
        if (c != u'\r' && c != u'\n')
            line += c;
    return line.toUtf8();
}

// Takes plain text and escapes it. Text that is already escaped must not come here, or its
// backslashes would be doubled.
VCardProperty textProperty(const QString &name, const QString &value)
{
    VCardProperty p;
    p.name = name;
    p.value = VCard::escapeText(value);
    return p;
}

// Escapes each component before joining, so that the only bare semicolons in the result are the
// separators and components() can split it again.
QString joinComponents(const QStringList &components)
{
    QStringList escaped;
    for (const QString &c : components)
        escaped.append(VCard::escapeText(c));
    return escaped.join(u';');
}

// Cards often leave out trailing components, so a position past the end reads as empty. i must not
// be negative.
QString componentAt(const QStringList &components, qsizetype i)
{
    return i < components.size() ? components.at(i) : QString();
}

// A date value: "1980-02-29", "19800229", either followed by a time.
QDate parseDate(const QString &value)
{
    // Keeps what comes before the "T", so "1980-02-29T00:00:00Z" is read as "1980-02-29". When
    // neither format below matches, the result is an invalid date.
    const QString day = value.trimmed().section(u'T', 0, 0);
    QDate d = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDate::fromString(day, QStringLiteral("yyyyMMdd"));
    return d;
}

// Component order in N is family, given, additional, prefix, suffix; setName writes the same order
// and the two must stay in step.
VCardName nameFromComponents(const QStringList &c)
{
    return VCardName{componentAt(c, 0), componentAt(c, 1), componentAt(c, 2), componentAt(c, 3),
                     componentAt(c, 4)};
}

// The formatted name a card without FN gets: its name parts in reading order, else its
// organization, else its first e-mail address.
QString impliedFormattedName(const VCard &card)
{
    const QString name = card.name().joined();
    if (!name.isEmpty())
        return name;
    if (!card.organization().isEmpty())
        return card.organization();
    const QList<VCardTypedValue> emails = card.emails();
    return emails.isEmpty() ? QString() : emails.first().value;
}

} // namespace

// ---- Properties ----------------------------------------------------------------------------------

QStringList VCardProperty::parameterValues(const QString &parameterName) const
{
    // A parameter may be repeated, so the values of all matches are collected in order:
    // TYPE=HOME;TYPE=WORK reads like TYPE=HOME,WORK.
    QStringList out;
    for (const VCardParameter &parameter : parameters)
        if (parameter.name.compare(parameterName, Qt::CaseInsensitive) == 0)
            out += parameter.values;
    return out;
}

QStringList VCardProperty::types() const
{
    QStringList out;
    // The second split handles a quoted list: TYPE="home,work" arrives as a single value but means
    // two types. Lower case lets callers compare types directly.
    for (const QString &value : parameterValues(QStringLiteral("TYPE")))
        for (const QString &t : value.split(u',', Qt::SkipEmptyParts))
            out.append(t.trimmed().toLower());
    return out;
}

// For values that are one piece of text. On a structured value such as N or ADR it would blur
// separators with escaped semicolons; components() is for those.
QString VCardProperty::text() const
{
    return VCard::unescapeText(value);
}

QStringList VCardProperty::components() const
{
    return splitUnescaped(value, u';');
}

QStringList VCardProperty::listValues() const
{
    return splitUnescaped(value, u',');
}

// The types are not considered, so an address that has types but no text counts as empty.
bool VCardAddress::isEmpty() const
{
    return poBox.isEmpty() && extended.isEmpty() && street.isEmpty() && locality.isEmpty() &&
           region.isEmpty() && postalCode.isEmpty() && country.isEmpty();
}

bool VCardName::isEmpty() const
{
    return family.isEmpty() && given.isEmpty() && additional.isEmpty() && prefix.isEmpty() &&
           suffix.isEmpty();
}

// Reading order, which differs from the order stored in N. Empty parts are left out so that no
// double blanks appear.
QString VCardName::joined() const
{
    QStringList parts;
    for (const QString &part : {prefix, given, additional, family, suffix})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(u' ');
}

// ---- Reading and writing -------------------------------------------------------------------------

QList<VCard> VCard::parseAll(const QByteArray &data)
{
    // Unfold first, on bytes: a fold may fall anywhere, even inside a character.
    QList<QByteArray> lines;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        QByteArray line = data.mid(pos, end - pos);
        // Removes the CR of a CR LF end, so files with bare LF ends are read the same way.
        if (line.endsWith('\r'))
            line.chop(1);
        pos = end + 1;
        // A leading blank or tab marks a continuation, and only that one character is removed;
        // further blanks belong to the value. On the very first line there is nothing to continue,
        // so it is kept as a line of its own.
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t') && !lines.isEmpty())
            lines.last() += line.mid(1);
        else
            lines.append(line);
    }

    QList<VCard> cards;
    std::optional<VCard> current;
    int nested = 0; // depth of cards inside the current one (vCard 2.1 AGENT), skipped
    for (const QByteArray &bytes : lines) {
        // UTF-8 is decoded only now, after unfolding, because a character split by a fold is whole
        // again at this point. Lines that do not parse are skipped without giving up the card.
        const std::optional<VCardProperty> p = parseLine(QString::fromUtf8(bytes));
        if (!p)
            continue;
        const bool isCard = p->value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0;
        // The value is checked too, so a BEGIN for some other kind of object is treated as an
        // ordinary property.
        if (p->name == u"BEGIN" && isCard) {
            if (current)
                ++nested;
            else
                current = VCard();
            continue;
        }
        if (p->name == u"END" && isCard) {
            // An END closes the innermost open card first. One with no card open is ignored.
            if (nested > 0) {
                --nested;
            } else if (current) {
                cards.append(*current);
                current.reset();
            }
            continue;
        }
        // Properties outside any card, or inside a nested one, are dropped; otherwise the nested
        // card's name and numbers would mix with those of the outer card.
        if (current && nested == 0)
            current->addProperty(*p);
    }
    // Input that ends without END:VCARD still yields the card with what was read so far.
    if (current)
        cards.append(*current);
    return cards;
}

// Reads the whole input and answers the first card; nothing when there is none.
std::optional<VCard> VCard::parse(const QByteArray &data)
{
    const QList<VCard> cards = parseAll(data);
    if (cards.isEmpty())
        return std::nullopt;
    return cards.first();
}

QByteArray VCard::toByteArray() const
{
    QByteArray out;
    out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    // vCard 3.0 requires both N and FN, so a missing one is supplied in the output only; the card
    // itself is not changed. ";;;;" stands for five empty components.
    if (properties(QStringLiteral("N")).isEmpty())
        appendFolded(out,
                     propertyLine(VCardProperty{QString(), QStringLiteral("N"), {}, QStringLiteral(";;;;")}));
    if (properties(QStringLiteral("FN")).isEmpty())
        appendFolded(out, propertyLine(textProperty(QStringLiteral("FN"), impliedFormattedName(*this))));
    // Stored properties keep their order, including those this class has no typed access to, so
    // reading and writing a card preserves them.
    for (const VCardProperty &p : m_properties) {
        const QByteArray line = propertyLine(p);
        if (!line.isEmpty())
            appendFolded(out, line);
    }
    out += "END:VCARD\r\n";
    return out;
}

// Makes text fit for a value: "a;b" becomes "a\;b", and a line feed becomes a backslash followed
// by "n". unescapeText reverses this, except that carriage returns are lost.
QString VCard::escapeText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case ',':
            out += QLatin1String("\\,");
            break;
        case ';':
            out += QLatin1String("\\;");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            break; // before a line feed it is part of the line end; alone it is dropped
        default:
            out += c;
        }
    }
    return out;
}

QString VCard::unescapeText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash at the very end has nothing to escape and is kept as a plain character.
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text[++i];
        // Any escaped character other than n or N stands for itself, which also accepts escapes
        // that escapeText does not write, such as "\:".
        out += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
    }
    return out;
}

// ---- Generic properties --------------------------------------------------------------------------

QList<VCardProperty> VCard::properties(const QString &name) const
{
    // The matches are copies in card order, so altering them does not alter the card.
    QList<VCardProperty> out;
    for (const VCardProperty &p : m_properties)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            out.append(p);
    return out;
}

void VCard::addProperty(const VCardProperty &property)
{
    // toByteArray writes its own VERSION line, so one taken from the input would appear twice and
    // might name another version.
    if (property.name.compare(u"VERSION", Qt::CaseInsensitive) == 0)
        return;
    VCardProperty p = property;
    p.name = p.name.toUpper();
    m_properties.append(p);
}

void VCard::removeProperties(const QString &name)
{
    m_properties.removeIf(
        [&](const VCardProperty &p) { return p.name.compare(name, Qt::CaseInsensitive) == 0; });
}

// Puts the replacements where the first match stood, so that editing a value does not move it to
// the end of the card. Without a match they are appended, and an empty list simply removes all
// matches.
void VCard::replaceProperties(const QString &name, const QList<VCardProperty> &replacement)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_properties.size(); ++i) {
        if (m_properties.at(i).name.compare(name, Qt::CaseInsensitive) == 0) {
            at = i;
            break;
        }
    }
    // The index stays valid after the removal: everything before the first match has a different
    // name and remains in place.
    removeProperties(name);
    if (at < 0)
        at = m_properties.size();
    for (qsizetype i = 0; i < replacement.size(); ++i)
        m_properties.insert(at + i, replacement.at(i));
}

// Only the first property of that name counts, even when its value is empty.
QString VCard::text(const QString &name) const
{
    for (const VCardProperty &p : m_properties)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.text();
    return QString();
}

void VCard::setText(const QString &name, const QString &value)
{
    // Empty text removes the property instead of leaving an empty line in the card.
    if (value.isEmpty())
        replaceProperties(name, {});
    else
        replaceProperties(name, {textProperty(name.toUpper(), value)});
}

// ---- Typed properties ----------------------------------------------------------------------------

VCardName VCard::name() const
{
    const QList<VCardProperty> n = properties(QStringLiteral("N"));
    return n.isEmpty() ? VCardName() : nameFromComponents(n.first().components());
}

// Replaces every N property by a single new one, so parameters on the old one are not carried
// over. An empty name still stores an N with five empty components.
void VCard::setName(const VCardName &name)
{
    VCardProperty p;
    p.name = QStringLiteral("N");
    p.value = joinComponents({name.family, name.given, name.additional, name.prefix, name.suffix});
    replaceProperties(p.name, {p});
}

// ORG is structured: "Acme;Sales" has the organization first and the department second.
QString VCard::organization() const
{
    const QList<VCardProperty> org = properties(QStringLiteral("ORG"));
    return org.isEmpty() ? QString() : componentAt(org.first().components(), 0);
}

QString VCard::department() const
{
    const QList<VCardProperty> org = properties(QStringLiteral("ORG"));
    return org.isEmpty() ? QString() : componentAt(org.first().components(), 1);
}

void VCard::setOrganization(const QString &organization, const QString &department)
{
    if (organization.isEmpty() && department.isEmpty()) {
        replaceProperties(QStringLiteral("ORG"), {});
        return;
    }
    VCardProperty p;
    p.name = QStringLiteral("ORG");
    // Without a department no trailing semicolon is written. With a department alone the value is
    // ";Sales", which keeps it in second place for department().
    p.value = department.isEmpty() ? escapeText(organization) : joinComponents({organization, department});
    replaceProperties(p.name, {p});
}

// Reads the first property of that name; a missing or unreadable date both give an invalid QDate.
QDate VCard::date(const QString &name) const
{
    const QList<VCardProperty> p = properties(name);
    return p.isEmpty() ? QDate() : parseDate(p.first().value);
}

void VCard::setDate(const QString &name, const QDate &date)
{
    // An invalid date is the way to clear the property.
    if (!date.isValid()) {
        replaceProperties(name, {});
        return;
    }
    VCardProperty p;
    p.name = name;
    // The dashed form needs no escaping and is the first one parseDate tries.
    p.value = date.toString(QStringLiteral("yyyy-MM-dd"));
    replaceProperties(name, {p});
}

QDate VCard::birthday() const
{
    return date(QStringLiteral("BDAY"));
}

void VCard::setBirthday(const QDate &date)
{
    setDate(QStringLiteral("BDAY"), date);
}

QDate VCard::anniversary() const
{
    return date(QStringLiteral("X-ANNIVERSARY"));
}

void VCard::setAnniversary(const QDate &date)
{
    setDate(QStringLiteral("X-ANNIVERSARY"), date);
}

QStringList VCard::categories() const
{
    QStringList out;
    // Categories may be spread over several CATEGORIES properties, each holding a comma-separated
    // list; they are merged into one.
    for (const VCardProperty &p : properties(QStringLiteral("CATEGORIES")))
        for (const QString &c : p.listValues())
            if (!c.isEmpty())
                out.append(c);
    return out;
}

void VCard::setCategories(const QStringList &categories)
{
    QStringList escaped;
    for (const QString &c : categories)
        if (!c.isEmpty())
            escaped.append(escapeText(c));
    // Tested after the filtering, so a list holding only empty strings also removes the property.
    if (escaped.isEmpty()) {
        replaceProperties(QStringLiteral("CATEGORIES"), {});
        return;
    }
    VCardProperty p;
    p.name = QStringLiteral("CATEGORIES");
    // Each category is escaped before the join, so a comma inside a name becomes "\," and
    // listValues() does not split there.
    p.value = escaped.join(u',');
    replaceProperties(p.name, {p});
}

// One entry for each property of that name, in card order, with its types in lower case.
QList<VCardTypedValue> VCard::typedValues(const QString &name) const
{
    QList<VCardTypedValue> out;
    for (const VCardProperty &p : properties(name))
        out.append(VCardTypedValue{p.text(), p.types()});
    return out;
}

void VCard::setTypedValues(const QString &name, const QList<VCardTypedValue> &values)
{
    QList<VCardProperty> replacement;
    for (const VCardTypedValue &v : values) {
        // Entries without a value are dropped, so an empty list, or one with only blank entries,
        // removes the property altogether.
        if (v.value.isEmpty())
            continue;
        VCardProperty p = textProperty(name, v.value);
        // All types go into one parameter, giving for example TEL;TYPE=home,work:+1, which types()
        // splits again.
        if (!v.types.isEmpty())
            p.parameters.append(VCardParameter{QStringLiteral("TYPE"), v.types});
        replacement.append(p);
    }
    replaceProperties(name, replacement);
}

QList<VCardTypedValue> VCard::emails() const
{
    return typedValues(QStringLiteral("EMAIL"));
}

void VCard::setEmails(const QList<VCardTypedValue> &emails)
{
    setTypedValues(QStringLiteral("EMAIL"), emails);
}

QList<VCardTypedValue> VCard::phones() const
{
    return typedValues(QStringLiteral("TEL"));
}

void VCard::setPhones(const QList<VCardTypedValue> &phones)
{
    setTypedValues(QStringLiteral("TEL"), phones);
}

QList<VCardTypedValue> VCard::urls() const
{
    return typedValues(QStringLiteral("URL"));
}

void VCard::setUrls(const QList<VCardTypedValue> &urls)
{
    setTypedValues(QStringLiteral("URL"), urls);
}

QList<VCardAddress> VCard::addresses() const
{
    QList<VCardAddress> out;
    for (const VCardProperty &p : properties(QStringLiteral("ADR"))) {
        const QStringList c = p.components();
        // The seven components come in the fixed ADR order, from post office box to country, which
        // setAddresses must match. Short values leave the last fields empty.
        out.append(VCardAddress{componentAt(c, 0), componentAt(c, 1), componentAt(c, 2), componentAt(c, 3),
                                componentAt(c, 4), componentAt(c, 5), componentAt(c, 6), p.types()});
    }
    return out;
}

// Unlike setTypedValues, this does not skip empty entries: an address without text is written as
// six semicolons. Callers that do not want that can filter with isEmpty() first.
void VCard::setAddresses(const QList<VCardAddress> &addresses)
{
    QList<VCardProperty> replacement;
    for (const VCardAddress &a : addresses) {
        VCardProperty p;
        p.name = QStringLiteral("ADR");
        p.value =
            joinComponents({a.poBox, a.extended, a.street, a.locality, a.region, a.postalCode, a.country});
        if (!a.types.isEmpty())
            p.parameters.append(VCardParameter{QStringLiteral("TYPE"), a.types});
        replacement.append(p);
    }
    replaceProperties(QStringLiteral("ADR"), replacement);
}

// Answers the first picture embedded in the card, either as a base64 data URI or as a value marked
// with a base64 encoding. A PHOTO that only links to a picture is passed over, and nothing is
// fetched.
QByteArray VCard::photo() const
{
    for (const VCardProperty &p : properties(QStringLiteral("PHOTO"))) {
        const QString value = p.value.trimmed();
        if (value.startsWith(u"data:", Qt::CaseInsensitive)) {
            const qsizetype comma = value.indexOf(u',');
            // Only base64 data URIs are decoded; one in another encoding is skipped and the next
            // PHOTO is tried.
            if (comma > 0 && value.left(comma).endsWith(u";base64", Qt::CaseInsensitive))
                return QByteArray::fromBase64(value.mid(comma + 1).toLatin1());
            continue;
        }
        // "b" is the vCard 3.0 spelling and "base64" the 2.1 one. The bare 2.1 form
        // "PHOTO;BASE64:" matches as well, since parseLine files it under ENCODING.
        for (const QString &encoding : p.parameterValues(QStringLiteral("ENCODING")))
            if (encoding.compare(u"b", Qt::CaseInsensitive) == 0 ||
                encoding.compare(u"base64", Qt::CaseInsensitive) == 0)
                return QByteArray::fromBase64(value.toLatin1());
    }
    return QByteArray();
}

QString VCard::photoType() const
{
    for (const VCardProperty &p : properties(QStringLiteral("PHOTO"))) {
        const QString value = p.value.trimmed();
        if (value.startsWith(u"data:", Qt::CaseInsensitive)) {
            // data:image/jpeg;base64,...
            const QString mime = value.mid(5).section(u';', 0, 0).section(u',', 0, 0);
            return mime.section(u'/', 1, 1).toUpper();
        }
        const QStringList types = p.types();
        if (!types.isEmpty())
            return types.first().toUpper();
    }
    return QString();
}

// Replaces all pictures by one embedded picture; empty bytes remove them.
void VCard::setPhoto(const QByteArray &bytes, const QString &type)
{
    if (bytes.isEmpty()) {
        replaceProperties(QStringLiteral("PHOTO"), {});
        return;
    }
    VCardProperty p;
    p.name = QStringLiteral("PHOTO");
    p.parameters.append(VCardParameter{QStringLiteral("ENCODING"), {QStringLiteral("b")}});
    if (!type.isEmpty())
        p.parameters.append(VCardParameter{QStringLiteral("TYPE"), {type.toUpper()}});
    // Base64 uses none of the characters that escapeText changes, so it can be stored directly.
    // The long line is folded when the card is written.
    p.value = QString::fromLatin1(bytes.toBase64());
    replaceProperties(p.name, {p});
}

} // namespace platform
