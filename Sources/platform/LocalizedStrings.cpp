// LocalizedStrings.cpp: .strings tables and printf-style formats.
#include "LocalizedStrings.h"

#include "Log.h"

#include <QFile>
#include <QHash>
#include <QLocale>

#include <mutex>

// The tables are compiled into this static library; a resource that nothing refers to would be
// dropped by the linker, so it is registered explicitly on first use.
static void initStringResources()
{
    // Q_INIT_RESOURCE declares an external function and so cannot be used inside a namespace; this
    // is why the helper stands outside platform.
    Q_INIT_RESOURCE(strings);
}

namespace platform
{

namespace
{

std::mutex gTablesMutex;                         // guards gTables and gDirectory
// A table that could not be opened is kept as an empty one, so its file is not tried again until
// the tables are cleared.
QHash<QString, QHash<QString, QString>> gTables; // table name -> key -> text
QString gDirectory;                              // "" for the compiled-in tables

// ---------------------------------------------------------------------------------------------
// The .strings parser.

class StringsParser
{
public:
    explicit StringsParser(const QString &text) : m_s(text) {}

    // Reads one entry per pass and appends it only after its ';'. On failure the list therefore
    // holds just the complete entries: "a" = "b"; "c" = gives one entry and false. The end of the
    // text is a success only between entries.
    bool parse(QList<QPair<QString, QString>> *out)
    {
        for (;;) {
            skipSpaceAndComments();
            if (m_i >= m_s.size())
                return true;
            QString key, value;
            if (!readQuoted(&key))
                return false;
            skipSpaceAndComments();
            if (!eat(QLatin1Char('=')))
                return false;
            skipSpaceAndComments();
            if (!readQuoted(&value))
                return false;
            skipSpaceAndComments();
            if (!eat(QLatin1Char(';')))
                return false;
            out->append({key, value});
        }
    }

private:
    bool eat(QChar c)
    {
        if (m_i < m_s.size() && m_s[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }

    void skipSpaceAndComments()
    {
        while (m_i < m_s.size()) {
            if (m_s[m_i].isSpace()) {
                ++m_i;
            } else if (m_s.mid(m_i, 2) == QLatin1String("/*")) {
                const qsizetype end = m_s.indexOf(QLatin1String("*/"), m_i + 2);
                m_i = end < 0 ? m_s.size() : end + 2;
            } else if (m_s.mid(m_i, 2) == QLatin1String("//")) {
                const qsizetype end = m_s.indexOf(QLatin1Char('\n'), m_i);
                m_i = end < 0 ? m_s.size() : end + 1;
            } else {
                return;
            }
        }
    }

    // Appends to *out without clearing it, so the caller passes an empty string. On success the
    // position is just behind the closing quote.
    bool readQuoted(QString *out)
    {
        if (!eat(QLatin1Char('"')))
            return false;
        while (m_i < m_s.size()) {
            const QChar c = m_s[m_i++];
            if (c == QLatin1Char('"'))
                return true;
            if (c != QLatin1Char('\\')) {
                out->append(c);
                continue;
            }
            if (m_i >= m_s.size())
                return false;
            const QChar e = m_s[m_i++];
            switch (e.unicode()) {
            case 'n':
                out->append(QLatin1Char('\n'));
                break;
            case 't':
                out->append(QLatin1Char('\t'));
                break;
            case 'r':
                out->append(QLatin1Char('\r'));
                break;
            case 'U':
            case 'u': {
                bool ok = false;
                const ushort unit = m_s.mid(m_i, 4).toUShort(&ok, 16);
                // Near the end of the text mid() gives fewer than four characters, and "41" alone
                // would still convert, so the length is checked too. A character above U+FFFF
                // takes two escapes, one for each surrogate.
                if (!ok || m_i + 4 > m_s.size())
                    return false;
                out->append(QChar(unit));
                m_i += 4;
                break;
            }
            default:
                out->append(e);
                break; // \" \\ and any other escaped character
            }
        }
        return false; // no closing quote
    }

    // Only a reference: the text must outlive the parser, as the local copy in parseStringsTable()
    // does.
    const QString &m_s;
    qsizetype m_i = 0;
};

// Runs with gTablesMutex held by localizedString(). That mutex is not recursive, so nothing called
// from here may look up a localized text.
QHash<QString, QString> loadTable(const QString &name, const QString &directory)
{
    QString path;
    if (directory.isEmpty()) {
        initStringResources();
        path = QStringLiteral(":/strings/en.lproj/%1.strings").arg(name);
    } else {
        path = directory + QLatin1Char('/') + name + QLatin1String(".strings");
    }
    QHash<QString, QString> table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    bool ok = true;
    const auto entries = parseStringsTable(QString::fromUtf8(file.readAll()), &ok);
    if (!ok)
        Log().error(QStringLiteral("the string table %1 is malformed after %2 entries")
                        .arg(name)
                        .arg(entries.size()));
    // The entries before a syntax error are still used. When a key occurs twice, the later text
    // replaces the earlier one.
    for (const auto &e : entries)
        table.insert(e.first, e.second);
    return table;
}

// ---------------------------------------------------------------------------------------------
// Formats.

struct Spec {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plus = false;
    bool space = false;
    int width = 0;
    // -1 means none was given, which differs from 0: a real then gets 6 decimals with "%f", but
    // none with "%.0f".
    int precision = -1;
    QChar conversion;
};

// The width is a minimum, so longer text is never cut. Left alignment wins over zero padding.
QString pad(QString text, const Spec &spec, bool numeric)
{
    if (text.size() >= spec.width)
        return text;
    const qsizetype fill = spec.width - text.size();
    if (spec.leftAlign)
        return text + QString(fill, QLatin1Char(' '));
    if (spec.zeroPad && numeric) {
        // Zeros go between the sign and the digits: "%05d" with -42 needs two more characters and
        // gives "-0042".
        const bool sign = !text.isEmpty() && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+'));
        return sign ? text.left(1) + QString(fill, QLatin1Char('0')) + text.mid(1)
                    : QString(fill, QLatin1Char('0')) + text;
    }
    return QString(fill, QLatin1Char(' ')) + text;
}

QString convert(const Spec &spec, const QVariant &arg)
{
    // Narrowing to char loses nothing, since format() passes only conversions from its own ASCII
    // list.
    const char c = char(spec.conversion.unicode());
    switch (c) {
    case '@':
    case 's': {
        QString t = arg.toString();
        // Precision shortens %s but not %@: "%.3s" with "abcdef" gives "abc".
        if (spec.precision >= 0 && c == 's')
            t.truncate(spec.precision);
        return pad(t, spec, false);
    }
    case 'd':
    case 'i': {
        // Integers are handled as 64 bits whatever length modifier was written, because format()
        // skips those letters.
        const qlonglong v = arg.toLongLong();
        QString t = QString::number(v);
        if (v >= 0 && spec.plus)
            t.prepend(QLatin1Char('+'));
        else if (v >= 0 && spec.space)
            t.prepend(QLatin1Char(' '));
        return pad(t, spec, true);
    }
    case 'u':
        return pad(QString::number(arg.toULongLong()), spec, true);
    case 'x':
        return pad(QString::number(arg.toULongLong(), 16), spec, true);
    case 'X':
        return pad(QString::number(arg.toULongLong(), 16).toUpper(), spec, true);
    case 'o':
        return pad(QString::number(arg.toULongLong(), 8), spec, true);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
        const double v = arg.toDouble();
        const int precision = spec.precision >= 0 ? spec.precision : 6;
        // QString::number() writes a point as the decimal separator whatever the user's locale.
        QString t = QString::number(v, c == 'F' ? 'f' : c, precision);
        if (v >= 0 && spec.plus)
            t.prepend(QLatin1Char('+'));
        return pad(t, spec, true);
    }
    case 'c': {
        // Text gives its first UTF-16 unit; a number is taken as the code of one, so 65 gives "A".
        if (arg.typeId() == QMetaType::QString)
            return pad(arg.toString().left(1), spec, false);
        return pad(QString(QChar(char16_t(arg.toUInt()))), spec, false);
    }
    // Not reached through format(), whose accepted conversions each have a case above. A letter
    // added to that list needs a case here too, or its placeholder would vanish from the output.
    default:
        return QString();
    }
}

} // namespace

QList<QPair<QString, QString>> parseStringsTable(const QString &text, bool *ok)
{
    QList<QPair<QString, QString>> entries;
    QString body = text;
    // A byte order mark is neither a space nor a quote, so the parser would fail at the first
    // entry if it stayed.
    if (body.startsWith(QChar(0xfeff)))
        body.remove(0, 1);
    const bool good = StringsParser(body).parse(&entries);
    if (ok)
        *ok = good;
    return entries;
}

QString localizedString(const QString &key, const QString &table)
{
    const QString name = table.isEmpty() ? QStringLiteral("Localizable") : table;
    std::lock_guard<std::mutex> lock(gTablesMutex);
    auto it = gTables.find(name);
    if (it == gTables.end())
        it = gTables.insert(name, loadTable(name, gDirectory));
    // Searching with constFind() keeps a key whose text is empty apart from a missing key: the
    // first gives an empty string, the second the key.
    const auto found = it->constFind(key);
    return found == it->constEnd() ? key : found.value();
}

void setStringsDirectoryForTesting(const QString &directory)
{
    // The folder and the tables change under one lock, so no lookup can put a table from the old
    // folder back after the clearing.
    std::lock_guard<std::mutex> lock(gTablesMutex);
    gDirectory = directory;
    gTables.clear();
}

QString format(const QString &fmt, const QVariantList &args)
{
    QString out;
    out.reserve(fmt.size() + 16);
    int nextArg = 0;
    qsizetype i = 0;
    const qsizetype n = fmt.size();
    while (i < n) {
        const QChar ch = fmt[i];
        if (ch != QLatin1Char('%')) {
            out.append(ch);
            ++i;
            continue;
        }
        // Remembers where the placeholder begins, so that it can be copied out whole if it turns
        // out not to be usable.
        const qsizetype start = i++;
        if (i < n && fmt[i] == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        Spec spec;
        int position = -1; // 0-based argument from a "%n$" form
        // "%n$": digits followed by '$'.
        qsizetype j = i;
        // Looks ahead with j, since digits without a '$' are flags or a width and must be read
        // again from i. In "%2$05d" the 2 selects args[1], then 0 is the flag and 5 the width.
        while (j < n && fmt[j].isDigit())
            ++j;
        if (j > i && j < n && fmt[j] == QLatin1Char('$')) {
            position = fmt.mid(i, j - i).toInt() - 1;
            i = j + 1;
        }
        // Flags end at the first other character, so the zero in "%10d" belongs to the width,
        // while the one in "%05d" asks for zero padding. '#' and the apostrophe are accepted
        // without effect.
        for (; i < n; ++i) {
            const QChar f = fmt[i];
            if (f == QLatin1Char('-'))
                spec.leftAlign = true;
            else if (f == QLatin1Char('0'))
                spec.zeroPad = true;
            else if (f == QLatin1Char('+'))
                spec.plus = true;
            else if (f == QLatin1Char(' '))
                spec.space = true;
            else if (f == QLatin1Char('#') || f == QLatin1Char('\''))
                ;
            else
                break;
        }
        // The limit stops the number from overflowing. "%1234567d" stops at 12345, finds no
        // conversion at the 6, and ends up copied unchanged.
        while (i < n && fmt[i].isDigit() && spec.width < 10000)
            spec.width = spec.width * 10 + fmt[i++].digitValue();
        if (i < n && fmt[i] == QLatin1Char('.')) {
            ++i;
            // A point without digits means precision 0, as in printf.
            spec.precision = 0;
            while (i < n && fmt[i].isDigit() && spec.precision < 10000)
                spec.precision = spec.precision * 10 + fmt[i++].digitValue();
        }
        while (i < n && QStringLiteral("hlqLzjt").contains(fmt[i]))
            ++i;
        // The character at i is not consumed here, so the main loop treats it as ordinary text or
        // as the start of another placeholder.
        if (i >= n || !QStringLiteral("@sdiuxXofFeEgGc").contains(fmt[i])) {
            out.append(fmt.mid(start, i - start)); // not understood: copied as it is
            continue;
        }
        spec.conversion = fmt[i++];
        // A numbered placeholder does not advance nextArg: "%2$@ %@" with a and b gives "b a".
        const int index = position >= 0 ? position : nextArg++;
        if (index < 0 || index >= args.size()) {
            out.append(fmt.mid(start, i - start));
            continue;
        }
        // The converted text is not scanned again, so a '%' inside an argument stays as it is.
        out.append(convert(spec, args[index]));
    }
    return out;
}

} // namespace platform
