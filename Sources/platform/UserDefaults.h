// UserDefaults.h: the application's settings store. Every setting is a typed value under a string
// key, kept in memory and saved as an XML property list, the same format macOS uses:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
//   <plist version="1.0"><dict><key>name</key><integer>3</integer>...</dict></plist>
//
// Value kinds and their element: bool <true/>/<false/>, integer <integer> (signed 64-bit),
// real <real> (double), string <string>, data <data> (base64), date <date> (ISO 8601, UTC),
// array <array>, dictionary <dict>. Arrays and dictionaries hold values of the same kinds.
//
// In memory the kinds are the QVariant types bool, qint64, double, QString, QByteArray,
// QDateTime (UTC), QVariantList and QVariantMap. setObject() converts the near relatives
// (int, uint, float, QStringList, a local QDateTime) and refuses everything else.
//
// The standard store lives in "$XDG_CONFIG_HOME/com.veltrane.pststrell/com.veltrane.pststrell.plist"
// (usually ~/.config/...); the environment variable PSTSTRELL_DEFAULTS, when set and non-empty,
// names another file, which is how tests keep away from the user's settings.
//
// Reading: a key that is missing, or whose value is of a kind the getter does not accept, reads as
// absent and the getter answers its `absent` argument. The numeric getters accept any number kind
// (bool, integer, real) and convert it the way a number object would (a real is truncated toward
// zero for integerForKey, any non-zero number is true for boolForKey); a string never reads as a
// number. stringArrayForKey needs every element to be a string.
//
// Writing: the setters change memory only; synchronize() saves every change to the file. The save
// is atomic (a temporary file in the same folder, flushed, then renamed over the old one), so a
// crash leaves either the old file or the new one, never a mixture. An unreadable or malformed
// file at start gives an empty store (and a log line), but its settings are not lost: the file is
// first moved aside, beside it, to "<name>.<yyyyMMdd-HHmmss>.damaged" (damagedFileCopy; the
// program tells the user once, takeDamagedFileNotice). A file that cannot be moved is never
// overwritten: every save then fails. An empty file is an empty store.
//
// Threads: every member may be called from any thread; one mutex guards the values.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

namespace platform
{

class UserDefaults
{
public:
    // The process-wide store, created on first use from PSTSTRELL_DEFAULTS or the XDG file.
    // Its pending changes are saved when the process ends normally.
    static UserDefaults &standard();

    // The file the standard store uses: PSTSTRELL_DEFAULTS when set, else the XDG location.
    static QString standardFilePath();

    // A store of its own backed by `filePath`, read at once (a missing file is an empty store).
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults(); // saves pending changes
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const { return m_filePath; }

    // Reading. Each answers `absent` for a missing key or a value of a kind it does not accept.
    QVariant objectForKey(const QString &key) const; // any kind; an invalid QVariant when missing
    bool contains(const QString &key) const;         // true for any value, whatever its kind
    bool boolForKey(const QString &key, bool absent = false) const;
    qint64 integerForKey(const QString &key, qint64 absent = 0) const;
    double doubleForKey(const QString &key, double absent = 0.0) const;
    float floatForKey(const QString &key, float absent = 0.0f) const;
    QString stringForKey(const QString &key, const QString &absent = QString()) const;
    QByteArray dataForKey(const QString &key, const QByteArray &absent = QByteArray()) const;
    QDateTime dateForKey(const QString &key, const QDateTime &absent = QDateTime()) const;
    QVariantList arrayForKey(const QString &key, const QVariantList &absent = QVariantList()) const;
    QStringList stringArrayForKey(const QString &key, const QStringList &absent = QStringList()) const;
    QVariantMap dictionaryForKey(const QString &key, const QVariantMap &absent = QVariantMap()) const;
    QVariantMap dictionaryRepresentation() const; // a copy of every key and value

    // Writing (memory only until synchronize()).
    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setFloat(const QString &key, float value); // stored as the real nearest the float
    void setString(const QString &key, const QString &value);
    void setData(const QString &key, const QByteArray &value);
    void setDate(const QString &key, const QDateTime &value); // an invalid date removes the key
    // Stores any value of the kinds above (nested lists and maps included). An invalid QVariant
    // removes the key. Returns false, and changes nothing, when some part of `value` has no
    // property-list kind (a QColor, a non-finite real, an invalid date inside a list, ...).
    bool setObject(const QString &key, const QVariant &value);
    void removeObjectForKey(const QString &key);

    // Saves the changes made since the last save (nothing to do is success). Returns false when
    // the folder cannot be made or the file cannot be written; the changes stay pending then.
    bool synchronize();

    // Reads the file again, dropping unsaved changes (tests, and after another process wrote).
    void reload();

    // Where the file was kept when the last reading found it unreadable; empty otherwise.
    QString damagedFileCopy() const;
    // The same, answered once (then empty), for the one notice to the user.
    QString takeDamagedFileNotice();

    // The property-list text of a map of values, and the reverse. parsePropertyList gives false
    // (and an empty map) for text that is not a property list whose root is a dictionary.
    static QByteArray serializePropertyList(const QVariantMap &values);
    static bool parsePropertyList(const QByteArray &xml, QVariantMap *out, QString *error = nullptr);

private:
    void load();
    QVariant valueLocked(const QString &key) const;

    const QString m_filePath;
    mutable std::mutex m_mutex; // guards the members below
    QVariantMap m_values;
    bool m_dirty = false;                // changes not yet saved
    QString m_damagedCopy;               // the unreadable file's new path, or empty
    bool m_damagedNoticePending = false; // takeDamagedFileNotice has not answered it yet
    bool m_overwriteRefused = false;     // an unreadable file could not be moved: never save over it
};

} // namespace platform
