// ExportWizardSettings.cpp: the wizard's settings cache. See ExportWizardSettings.h.
#include "ExportWizardSettings.h"

#include "UserDefaults.h"

#include <QDateTime>
#include <QTimeZone>

// Serves typed values out of one in-memory map that mirrors a single stored dictionary; a getter
// may refresh the whole map first, and saving writes it back whole.
const QString ExportWizardSettings::kDefaultsKey = QStringLiteral("PSTK Export Wizard Settings");
const QString ExportWizardSettings::kExportType = QStringLiteral("Export Type");

ExportWizardSettings::ExportWizardSettings(platform::UserDefaults *defaults)
    : m_defaults(defaults ? *defaults : platform::UserDefaults::standard())
{
}

void ExportWizardSettings::reloadUnless(bool useCache)
{
    // Replaces the entire cache, so values set but not yet synchronized are lost.
    if (!useCache)
        m_cache = m_defaults.dictionaryForKey(kDefaultsKey);
}

bool ExportWizardSettings::boolForKey(const QString &key, bool useCache)
{
    reloadUnless(useCache);
    return m_cache.value(key).toBool();
}

qint64 ExportWizardSettings::integerForKey(const QString &key, bool useCache)
{
    reloadUnless(useCache);
    // A missing key gives 0.
    return m_cache.value(key).toLongLong();
}

QVariant ExportWizardSettings::objectForKey(const QString &key, bool useCache)
{
    reloadUnless(useCache);
    return m_cache.value(key);
}

void ExportWizardSettings::setDay(const QString &key, const QDate &day)
{
    m_cache.insert(key, QDateTime(day, QTime(0, 0), QTimeZone::utc()));
}

QDate ExportWizardSettings::dayForKey(const QString &key, bool useCache)
{
    reloadUnless(useCache);
    const QVariant value = m_cache.value(key);
    // Without toUTC(), 10 March at 00:00 UTC, held as local time at UTC-5, would read as 9 March.
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime().toUTC().date() : QDate();
}

void ExportWizardSettings::synchronizeSettings()
{
    // Load the cache before this, or stored keys absent from it are dropped.
    m_defaults.setObject(kDefaultsKey, m_cache);
    m_defaults.synchronize();
}
