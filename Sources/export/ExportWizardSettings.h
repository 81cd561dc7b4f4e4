// ExportWizardSettings.h: the export wizard's own settings, kept together in one user default,
// "PSTK Export Wizard Settings" (a dictionary), through a cache.
//
// The setters change the cache only; synchronizeSettings() writes the whole cache back and saves
// the user defaults. The getters read the cache; with useCache false they first reload it from
// the stored dictionary (an empty one when none is stored). The destination folder is not kept
// here: it is the preference exportFolder (PSTPreferencesController).
//
// Keys: "Export Type" (integer, the last chosen export type); the option panes of the later export
// kinds add theirs.
//
// GUI thread.
#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace platform
{
class UserDefaults;
}

class ExportWizardSettings
{
public:
    static const QString kDefaultsKey; // "PSTK Export Wizard Settings"
    static const QString kExportType;  // "Export Type"

    // Over `defaults` (the standard user defaults when null); the cache starts empty.
    explicit ExportWizardSettings(platform::UserDefaults *defaults = nullptr);

    void setBool(const QString &key, bool value) { m_cache.insert(key, value); }
    void setInteger(const QString &key, qint64 value) { m_cache.insert(key, value); }
    void setObject(const QString &key, const QVariant &value) { m_cache.insert(key, value); }
    void removeObjectForKey(const QString &key) { m_cache.remove(key); }
    // A calendar day, kept as a date (its midnight in UTC), which the stored dictionary can hold.
    void setDay(const QString &key, const QDate &day);

    bool boolForKey(const QString &key, bool useCache);
    qint64 integerForKey(const QString &key, bool useCache);
    QVariant objectForKey(const QString &key, bool useCache);
    // The day stored by setDay; invalid when none is.
    QDate dayForKey(const QString &key, bool useCache);

    void synchronizeSettings();

private:
    void reloadUnless(bool useCache);

    platform::UserDefaults &m_defaults;
    QVariantMap m_cache;
};
