// UserDefaults.cpp: the settings store and its XML property-list reader and writer.
// Sections: value normalisation, the writer, the reader, the store.
#include "UserDefaults.h"

#include "Bundle.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>
#include <utility>

namespace platform
{

namespace
{

// Deepest nesting of arrays and dictionaries the reader follows; deeper files are refused rather
// than recursed into without end.
constexpr int kMaxDepth = 64;

// ---------------------------------------------------------------------------------------------
// Value normalisation: every value in the store is one of the eight canonical types.

bool normalise(const QVariant &in, QVariant *out, int depth)
{
    // setObject() starts at depth 0 and each array or dictionary level adds one. A value that goes
    // too deep makes the whole call fail, so nothing is stored in part.
    if (depth > kMaxDepth)
        return false;
    switch (in.typeId()) {
    case QMetaType::Bool:
        *out = QVariant(in.toBool());
        return true;
    // Every integer type that fits is widened to qint64, so the writer and the typed getters have
    // to know only LongLong.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        *out = QVariant(qint64(in.toLongLong()));
        return true;
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // Unsigned 64-bit values can exceed the signed range. 9223372036854775807 is kept, while
        // 9223372036854775808 is refused instead of wrapping to a negative number.
        const qulonglong v = in.toULongLong();
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return false;
        *out = QVariant(qint64(v));
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // A float is stored as a double, which holds each float value exactly.
        const double d = in.toDouble();
        if (!std::isfinite(d))
            return false; // the property-list format has no text for these
        *out = QVariant(d);
        return true;
    }
    case QMetaType::QString:
        *out = QVariant(in.toString());
        return true;
    case QMetaType::QByteArray:
        *out = QVariant(in.toByteArray());
        return true;
    case QMetaType::QDateTime: {
        // A QVariant can be valid and still hold an invalid date, so the date itself is tested.
        // Storing UTC gives the same instant one form whatever zone the caller used.
        const QDateTime dt = in.toDateTime();
        if (!dt.isValid())
            return false;
        *out = QVariant(dt.toUTC());
        return true;
    }
    // String lists become plain lists, so that there is a single array type to write and to read
    // back. stringArrayForKey() turns such a list into strings again.
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &s : in.toStringList())
            list.append(QVariant(s));
        *out = QVariant(list);
        return true;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        // One element that cannot be stored refuses the whole list, and so does an invalid
        // QVariant among the elements, which ends in the default case. *out is assigned only after
        // the last element has passed.
        for (const QVariant &v : in.toList()) {
            QVariant n;
            if (!normalise(v, &n, depth + 1))
                return false;
            list.append(n);
        }
        *out = QVariant(list);
        return true;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap src = in.toMap();
        // Dictionary values follow the same all-or-nothing rule as list elements; the keys are
        // strings already and need no check.
        for (auto it = src.cbegin(); it != src.cend(); ++it) {
            QVariant n;
            if (!normalise(it.value(), &n, depth + 1))
                return false;
            map.insert(it.key(), n);
        }
        *out = QVariant(map);
        return true;
    }
    default:
        return false;
    }
}

// It tests for the stored types only: an Int, for example, has become a LongLong by the time it is
// in the store. Booleans count as numbers, so true reads as 1 through integerForKey() and 5 reads
// as true through boolForKey(). A string such as "1" does not count.
bool isNumber(const QVariant &v)
{
    const int t = v.typeId();
    return t == QMetaType::Bool || t == QMetaType::LongLong || t == QMetaType::Double;
}

// ---------------------------------------------------------------------------------------------
// The writer.

void writeValue(QXmlStreamWriter &w, const QVariant &v)
{
    // Expects a normalised value, and calls itself for the contents of arrays and dictionaries.
    // The element names must match those readValue() compares against, or a saved file could not
    // be read back.
    switch (v.typeId()) {
    case QMetaType::Bool:
        w.writeEmptyElement(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QMetaType::LongLong:
        w.writeTextElement(QStringLiteral("integer"), QString::number(v.toLongLong()));
        break;
    case QMetaType::Double:
        // 17 significant digits give back the same double when read.
        w.writeTextElement(QStringLiteral("real"), QString::number(v.toDouble(), 'g', 17));
        break;
    case QMetaType::QString:
        w.writeTextElement(QStringLiteral("string"), v.toString());
        break;
    case QMetaType::QByteArray:
        // Base64 is pure ASCII, so arbitrary bytes, including zeros, can stand in XML text.
        w.writeTextElement(QStringLiteral("data"), QString::fromLatin1(v.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        // The date is written in UTC to the whole second.
        w.writeTextElement(QStringLiteral("date"), v.toDateTime().toUTC().toString(Qt::ISODate));
        break;
    case QMetaType::QVariantList:
        w.writeStartElement(QStringLiteral("array"));
        for (const QVariant &e : v.toList())
            writeValue(w, e);
        w.writeEndElement();
        break;
    case QMetaType::QVariantMap: {
        w.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = v.toMap();
        // Each key is followed directly by its value, the alternation readDict() insists on. A
        // QVariantMap iterates in key order, so equal contents are written in the same order each
        // time.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            w.writeTextElement(QStringLiteral("key"), it.key());
            writeValue(w, it.value());
        }
        w.writeEndElement();
        break;
    }
    default:
        break; // never stored: setObject() normalises every value
    }
}

// ---------------------------------------------------------------------------------------------
// The reader. Each function starts with the reader on the start element of a value and leaves it
// on that element's end element.

bool readValue(QXmlStreamReader &r, QVariant *out, int depth);

// haveKey makes keys and values alternate: a key element sets it and the next value clears it. In
// <key>a</key><integer>1</integer> the key is remembered first, then the integer is stored under
// "a". When a key occurs twice, the later value replaces the earlier one.
bool readDict(QXmlStreamReader &r, QVariantMap *out, int depth)
{
    QString key;
    bool haveKey = false;
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("key")) {
            if (haveKey) {
                r.raiseError(QStringLiteral("two keys in a row"));
                return false;
            }
            key = r.readElementText();
            haveKey = true;
            continue;
        }
        if (!haveKey) {
            r.raiseError(QStringLiteral("a value without a key"));
            return false;
        }
        QVariant v;
        // The dictionary's values lie one level below it. A false result means the reader already
        // carries an error, so the whole parse stops here.
        if (!readValue(r, &v, depth + 1))
            return false;
        // A value the store cannot hold (an integer out of range, a bad date) reads as absent.
        if (v.isValid())
            out->insert(key, v);
        haveKey = false;
    }
    // The loop ends both at the dictionary's end element and on an XML error. Only the first case
    // needs this message; the hasError() test keeps an earlier error's text from being replaced.
    if (haveKey && !r.hasError())
        r.raiseError(QStringLiteral("a key without a value"));
    return !r.hasError();
}

// There are two kinds of failure. False means the document is malformed and the parse must stop;
// true with *out left invalid means the element was well formed but its value cannot be held, and
// the caller drops just that value.
bool readValue(QXmlStreamReader &r, QVariant *out, int depth)
{
    *out = QVariant();
    // Raising an error, not just skipping the value, fails the whole file, so a too deep file is
    // never loaded in part.
    if (depth > kMaxDepth) {
        r.raiseError(QStringLiteral("nested too deeply"));
        return false;
    }
    const auto name = r.name();
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        *out = QVariant(name == QLatin1String("true"));
        // The element has no text to read, but the reader must still be moved to its end element,
        // as the callers' loops expect. The name is compared before this, since it is a view into
        // the reader's own data.
        r.skipCurrentElement();
    } else if (name == QLatin1String("integer")) {
        bool ok = false;
        // ok is false for empty text, for text that is no number and for a number outside 64 bits,
        // such as 9223372036854775808. *out then stays invalid.
        const qint64 n = r.readElementText().trimmed().toLongLong(&ok);
        if (ok)
            *out = QVariant(n);
    } else if (name == QLatin1String("real")) {
        bool ok = false;
        const double d = r.readElementText().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            *out = QVariant(d);
    } else if (name == QLatin1String("string")) {
        *out = QVariant(r.readElementText());
    } else if (name == QLatin1String("data")) {
        // The strict decoder used below fails on any character outside the Base64 alphabet.
        // Indented or wrapped data contains line breaks and tabs, so white space is taken out
        // first.
        QByteArray text = r.readElementText().toLatin1();
        text.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
        auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            *out = QVariant(*decoded);
    } else if (name == QLatin1String("date")) {
        // A text ending in Z is read as UTC and one without a zone as local time; either way the
        // stored value is UTC.
        QDateTime dt = QDateTime::fromString(r.readElementText().trimmed(), Qt::ISODateWithMs);
        if (dt.isValid())
            *out = QVariant(dt.toUTC());
    } else if (name == QLatin1String("array")) {
        QVariantList list;
        // An element whose value cannot be held is left out and the later ones move up: three
        // elements with a bad second one give a list of two.
        while (r.readNextStartElement()) {
            QVariant e;
            if (!readValue(r, &e, depth + 1))
                return false;
            if (e.isValid())
                list.append(e);
        }
        *out = QVariant(list);
    } else if (name == QLatin1String("dict")) {
        // The depth is passed on unchanged because readDict() itself adds one for the values it
        // reads.
        QVariantMap map;
        if (!readDict(r, &map, depth))
            return false;
        *out = QVariant(map);
    } else {
        r.raiseError(QStringLiteral("unknown element <%1>").arg(name.toString()));
        return false;
    }
    return !r.hasError();
}

} // namespace

// The root is written as a dictionary even when the map is empty, so the result has the root
// parsePropertyList() requires. The values must be normalised, because writeValue() writes nothing
// for other types.
QByteArray UserDefaults::serializePropertyList(const QVariantMap &values)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1); // one tab, as macOS writes
    w.writeStartDocument();
    w.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    w.writeStartElement(QStringLiteral("plist"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeValue(w, QVariant(values));
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// *out is emptied at the start and filled only once the whole text has been read without error, so
// a caller never gets the settings that came before a fault in the file. The error pointer may be
// null.
bool UserDefaults::parsePropertyList(const QByteArray &xml, QVariantMap *out, QString *error)
{
    out->clear();
    // The DTD is never fetched or used: QXmlStreamReader reads the DOCTYPE as a token only and
    // expands no external entity.
    QXmlStreamReader r(xml);
    // Collects the values locally; after an error it may be partly filled and is thrown away.
    QVariantMap map;
    if (r.readNextStartElement() && r.name() == QLatin1String("plist")) {
        if (r.readNextStartElement()) {
            if (r.name() == QLatin1String("dict")) {
                if (readDict(r, &map, 0))
                    r.skipCurrentElement(); // the end of <plist>; a second root value is an error
            } else {
                r.raiseError(QStringLiteral("the root value is not a dictionary"));
            }
        } else if (!r.hasError()) {
            r.raiseError(QStringLiteral("an empty property list"));
        }
    } else if (!r.hasError()) {
        r.raiseError(QStringLiteral("not a property list"));
    }
    // Errors raised by the helpers and those found by the XML reader itself are kept in the same
    // place, so this one test covers both.
    if (r.hasError()) {
        if (error)
            *error = r.errorString();
        return false;
    }
    *out = map;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The store.

QString UserDefaults::standardFilePath()
{
    // The environment variable, when set and not empty, replaces the complete file path, not just
    // the folder.
    const QByteArray env = qgetenv("PSTSTRELL_DEFAULTS");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QLatin1Char('/') + QLatin1String(platform::kBundleIdentifier) + QLatin1Char('/') +
           QLatin1String(platform::kBundleIdentifier) + QLatin1String(".plist");
}

UserDefaults &UserDefaults::standard()
{
    // The path is worked out once, at the first call, so changing the environment variable
    // afterwards does not move this store.
    static UserDefaults instance(standardFilePath()); // thread-safe first use
    return instance;
}

UserDefaults::UserDefaults(const QString &filePath) : m_filePath(filePath)
{
    load();
}

UserDefaults::~UserDefaults()
{
    // Saves changes not yet written. The result has no one to go to here, so a failure shows only
    // in the log.
    synchronize();
}

namespace
{

// Moves the unreadable settings file at `path` aside, beside it, to
// "<name>.<yyyyMMdd-HHmmss>.damaged" (UTC; "-2", "-3" ... before ".damaged" when taken), so that
// the next save cannot replace it. The new path; empty when it could not be moved.
QString keepDamagedFile(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // With the stamp S the names tried are path.S.damaged, path.S-2.damaged and so on up to
    // path.S-100.damaged. The limit keeps the loop finite when all are taken.
    for (int n = 1; n <= 100; ++n) {
        const QString suffix = n == 1 ? stamp : QStringLiteral("%1-%2").arg(stamp).arg(n);
        const QString candidate = QStringLiteral("%1.%2.damaged").arg(path, suffix);
        // exists() follows links and is false for a link whose target is gone, so isSymLink() is
        // needed to see that such a name is taken.
        const QFileInfo info(candidate);
        if (info.exists() || info.isSymLink())
            continue;
        // Never onto an existing name: a failure here is the file's own (or its folder's).
        return QFile::rename(path, candidate) ? candidate : QString();
    }
    return QString();
}

} // namespace

// The file is read into local variables without the lock, and the members are replaced together at
// the end. A getter on another thread therefore sees either the old settings or the new ones,
// never a mixture.
void UserDefaults::load()
{
    QVariantMap values;
    QString kept;
    bool keepOff = false;
    QFile file(m_filePath);
    // keepOff stays false here, so saving works again without a reload once the folder is gone.
    if (QFileInfo(m_filePath).isDir()) {
        // Nothing of ours to keep, and no file can be saved there until it goes.
        Log().error(QStringLiteral("cannot read the settings file %1: it is a folder").arg(m_filePath));
    } else if (file.exists()) {
        // A missing file, as on a first run, skips this branch: the store starts empty, with no
        // error logged and no notice.
        QString error;
        bool damaged = false;
        // A file that cannot be opened is treated like one that cannot be parsed. Setting it aside
        // can still work, since on Unix renaming needs rights to the folder and not to the file.
        if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
            damaged = true;
        } else {
            const QByteArray bytes = file.readAll();
            // Closed before the file may be renamed below, which an open handle can prevent on
            // Windows.
            file.close();
            // An empty file holds nothing to keep.
            damaged = !bytes.trimmed().isEmpty() && !parsePropertyList(bytes, &values, &error);
        }
        if (damaged) {
            // Its settings (the open files, every choice) are not lost: the file is kept aside
            // and the program says so once (takeDamagedFileNotice). When it cannot be moved it is
            // never overwritten.
            values.clear();
            kept = keepDamagedFile(m_filePath);
            keepOff = kept.isEmpty();
            if (keepOff)
                Log().error(
                    QStringLiteral("the settings file %1 cannot be read (%2) nor set aside; starting with "
                                   "empty settings, which are not saved over it")
                        .arg(m_filePath, error));
            else
                Log().error(
                    QStringLiteral("the settings file %1 cannot be read (%2); it was kept as %3, starting "
                                   "with empty settings")
                        .arg(m_filePath, error, kept));
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values = values;
    // Clean even after a damaged file, so the empty settings are not written until something is
    // changed.
    m_dirty = false;
    m_damagedCopy = kept;
    m_damagedNoticePending = !kept.isEmpty();
    m_overwriteRefused = keepOff;
}

QString UserDefaults::damagedFileCopy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Unlike takeDamagedFileNotice(), this can be asked repeatedly and keeps its answer until the
    // next load. It is empty when the last load set nothing aside.
    return m_damagedCopy;
}

QString UserDefaults::takeDamagedFileNotice()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag is read and cleared in one step under the lock, so of several callers only the
    // first gets the path and the others get an empty string.
    return std::exchange(m_damagedNoticePending, false) ? m_damagedCopy : QString();
}

void UserDefaults::reload()
{
    // Changes not yet saved are lost, because load() replaces all values and clears the dirty
    // flag. Call synchronize() first to keep them.
    load();
}

QVariant UserDefaults::valueLocked(const QString &key) const
{
    // The caller must hold m_mutex. A missing key gives an invalid QVariant, which the typed
    // getters turn into their `absent` value.
    return m_values.value(key);
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    // The typed getters read through this method and work on the returned copy after the lock is
    // released. They must not hold m_mutex themselves, since a std::mutex cannot be locked twice
    // by one thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    return valueLocked(key);
}

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.contains(key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The caller gets a snapshot; later changes to the store do not show in it.
    return m_values;
}

bool UserDefaults::boolForKey(const QString &key, bool absent) const
{
    // `absent` is returned both for a missing key and for a value that is not a number, so the
    // string "true" gives `absent`, not true.
    const QVariant v = objectForKey(key);
    if (!isNumber(v))
        return absent;
    // Reals are compared as reals, since going through an integer could turn 0.5 into false.
    if (v.typeId() == QMetaType::Double)
        return v.toDouble() != 0.0;
    return v.toLongLong() != 0;
}

qint64 UserDefaults::integerForKey(const QString &key, qint64 absent) const
{
    const QVariant v = objectForKey(key);
    if (!isNumber(v))
        return absent;
    if (v.typeId() == QMetaType::Double) {
        // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2. The upper bound below is
        // exclusive because 2^63 is exact as a double while the largest qint64, one less, is not.
        const double d = std::trunc(v.toDouble());
        // Out-of-range reals have no integer value; they read as absent rather than overflow.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return absent;
        return qint64(d);
    }
    return v.toLongLong();
}

double UserDefaults::doubleForKey(const QString &key, double absent) const
{
    const QVariant v = objectForKey(key);
    if (!isNumber(v))
        return absent;
    // Integers beyond 2^53 may be rounded, as a double cannot hold them all.
    return v.toDouble();
}

float UserDefaults::floatForKey(const QString &key, float absent) const
{
    const QVariant v = objectForKey(key);
    if (!isNumber(v))
        return absent;
    return float(v.toDouble());
}

QString UserDefaults::stringForKey(const QString &key, const QString &absent) const
{
    const QVariant v = objectForKey(key);
    // Nothing is converted: a stored integer 5 read as a string gives `absent`. The data, date,
    // array and dictionary getters are equally strict.
    return v.typeId() == QMetaType::QString ? v.toString() : absent;
}

QByteArray UserDefaults::dataForKey(const QString &key, const QByteArray &absent) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : absent;
}

QDateTime UserDefaults::dateForKey(const QString &key, const QDateTime &absent) const
{
    const QVariant v = objectForKey(key);
    // The date comes back in UTC, whatever zone it was set with.
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : absent;
}

QVariantList UserDefaults::arrayForKey(const QString &key, const QVariantList &absent) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : absent;
}

QStringList UserDefaults::stringArrayForKey(const QString &key, const QStringList &absent) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() != QMetaType::QVariantList)
        return absent;
    QStringList out;
    // A single element that is not a string makes the whole answer `absent`, not a shortened list.
    // An empty array is a valid answer and gives an empty list.
    for (const QVariant &e : v.toList()) {
        if (e.typeId() != QMetaType::QString)
            return absent;
        out.append(e.toString());
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key, const QVariantMap &absent) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : absent;
}

void UserDefaults::setBool(const QString &key, bool value)
{
    setObject(key, QVariant(value));
}

void UserDefaults::setInteger(const QString &key, qint64 value)
{
    setObject(key, QVariant(value));
}

void UserDefaults::setDouble(const QString &key, double value)
{
    // setObject() refuses NaN and infinities, so with these the key keeps its earlier value.
    setObject(key, QVariant(value));
}

void UserDefaults::setFloat(const QString &key, float value)
{
    // Widening to double is exact, so floatForKey() gives back the same float.
    setObject(key, QVariant(double(value)));
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    setObject(key, QVariant(value));
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    setObject(key, QVariant(value));
}

void UserDefaults::setDate(const QString &key, const QDateTime &value)
{
    // Passed on to setObject(), an invalid date would be refused and the old date would stay, so
    // the key is removed here instead.
    if (!value.isValid())
        removeObjectForKey(key);
    else
        setObject(key, QVariant(value));
}

bool UserDefaults::setObject(const QString &key, const QVariant &value)
{
    // An invalid QVariant means "no value", so it removes the key and counts as success, even when
    // the key was not there.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    QVariant n;
    // Normalising works on local data and needs no lock. When it fails, the stored value and the
    // dirty flag are left as they were.
    if (!normalise(value, &n, 0))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.insert(key, n);
    // Set even when the new value equals the old one; the change reaches the file with the next
    // synchronize().
    m_dirty = true;
    return true;
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removing a key that is not there leaves the store clean and so causes no write.
    if (m_values.remove(key) > 0)
        m_dirty = true;
}

bool UserDefaults::synchronize()
{
    // The lock is held over the write so that two saves never interleave and a save never
    // misses a change made while it runs.
    std::lock_guard<std::mutex> lock(m_mutex);
    // With nothing changed since the last load or save, the file is not touched and the call
    // succeeds. On each failure below m_dirty stays set, so the next call tries again.
    if (!m_dirty)
        return true;
    // load() sets this when it could neither read the file nor move it aside. It holds until a
    // reload goes better; until then changes live in memory only.
    if (m_overwriteRefused) {
        Log().error(QStringLiteral("the unreadable settings file %1 is not overwritten").arg(m_filePath));
        return false;
    }
    const QFileInfo info(m_filePath);
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(info.absolutePath())) {
        Log().error(QStringLiteral("cannot create the settings folder %1").arg(info.absolutePath()));
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place of the real one only in commit().
    // Every early return after this point therefore leaves the previous settings file whole.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        Log().error(
            QStringLiteral("cannot write the settings file %1: %2").arg(m_filePath, file.errorString()));
        return false;
    }
    const QByteArray xml = serializePropertyList(m_values);
    // The order matters: commit() runs only after every byte was accepted, so a short write, on a
    // full disk for example, never replaces the good file.
    if (file.write(xml) != xml.size() || !file.commit()) {
        Log().error(
            QStringLiteral("cannot write the settings file %1: %2").arg(m_filePath, file.errorString()));
        return false;
    }
    // Cleared only after the commit. The lock has been held since the values were serialised, so
    // no change can have slipped in between and be marked as saved.
    m_dirty = false;
    return true;
}

} // namespace platform
