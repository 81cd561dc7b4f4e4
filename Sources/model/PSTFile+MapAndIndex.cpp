// PSTFile+MapAndIndex.cpp: opening a file's address map and search index from its registry entry,
// and creating and updating them on the indexing thread.
#include "PSTFile.h"

#include "ExchangeToInternetMap.h"
#include "HelperClass.h"
#include "Log.h"
#include "PSTFileItems.h"
#include "PSTTextIndex.h"

namespace
{

// The settings file keeps dates to the second, so a base date read back has lost the
// milliseconds of the file's modification time.
bool sameSecond(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() && b.isValid() && a.toSecsSinceEpoch() == b.toSecsSinceEpoch();
}

QDateTime dateOf(const QVariantMap &entry, const QString &key)
{
    const QVariant v = entry.value(key);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

// The base date a finished build records: none for an incomplete one (reads of the file failed),
// so that the registry keeps its file without a date and the next opening updates it, reading
// again what could not be read now. It is not built again in this run.
QDateTime baseDate(bool incomplete, const QDateTime &modified)
{
    return incomplete ? QDateTime() : modified;
}

} // namespace

void PSTFile::openMapWithPrefs(const QVariantMap &entry)
{
    const QString path = PSTFileItems::mapPathForEntry(entry);
    if (path.isEmpty())
        return;
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    setMap(map);
    if (!map->loadWithXML(path)) {
        setMap(nullptr);
        return;
    }
    const QDateTime base = dateOf(entry, PSTFileItems::kMapBaseDateKey);
    map->setMappedPstFileDate(base);
    if (map->status() != ExchangeToInternetMap::kStatusFailed &&
        !sameSecond(base, HelperClass::modificationDateForFilePath(filePath())))
        map->setNeedUpdate();
}

void PSTFile::openIndexWithPrefs(const QVariantMap &entry)
{
    const PSTTextIndex::Ptr index = PSTTextIndex::indexWithPath(PSTFileItems::idxPathForEntry(entry));
    if (!index)
        return;
    if (index->status() == PSTTextIndex::kStatusFailed) {
        // The file is left without an index, so the indexing thread builds a new one. A file that
        // is no index (or not of this version) would never become one: it goes now. One that
        // could not be read for now stays until the launch purge finds it unregistered.
        if (index->isDamaged())
            index->removeIndexFile();
        return;
    }
    setIdx(index);
    const QDateTime base = dateOf(entry, PSTFileItems::kIdxBaseDateKey);
    index->setIndexedPstFileDate(base);
    if (!sameSecond(base, HelperClass::modificationDateForFilePath(filePath())))
        index->setNeedUpdate();
}

bool PSTFile::builtOnTheOpenedFile(const QString &product) const
{
    if (!fileWasModified())
        return true;
    platform::Log().error(
        QStringLiteral("%1 of %2 not complete: the file changed while it was read").arg(product, filePath()));
    return false;
}

bool PSTFile::createMapWithDelegate(ExchangeToInternetMapDelegate *delegate)
{
    const PSTFileHandle::Ptr handle = _file();
    if (!handle || !handle->pst())
        return false;
    const QDateTime modified = HelperClass::modificationDateForFilePath(filePath());
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    setMap(map);
    if (!map->populateMapForPst(handle->pst(), delegate, false))
        return false;
    if (!builtOnTheOpenedFile(QStringLiteral("Address map"))) {
        // Nothing of it is kept: the next start builds it again.
        setMap(nullptr);
        return false;
    }
    map->setMappedPstFileDate(baseDate(map->isIncomplete(), modified));
    return true;
}

bool PSTFile::updateMapWithDelegate(ExchangeToInternetMapDelegate *delegate)
{
    const PSTFileHandle::Ptr handle = _file();
    const ExchangeToInternetMap::Ptr map = this->map();
    if (!map || !handle || !handle->pst())
        return false;
    const QDateTime modified = HelperClass::modificationDateForFilePath(filePath());
    if (!map->populateMapForPst(handle->pst(), delegate, true))
        return false;
    // The map keeps its old base date: still to be updated.
    if (!builtOnTheOpenedFile(QStringLiteral("Address map")))
        return false;
    map->setMappedPstFileDate(baseDate(map->isIncomplete(), modified));
    return true;
}

void PSTFile::discardIndex(const PSTTextIndex::Ptr &index)
{
    index->removeIndexFile();
    if (idx() == index)
        setIdx(nullptr);
}

bool PSTFile::createIndexWithDelegate(PSTTextIndexDelegate *delegate)
{
    const PSTTextIndex::Ptr index = PSTTextIndex::init();
    if (!index || index->status() == PSTTextIndex::kStatusFailed)
        return false; // a failed new index deletes its file as it goes
    setIdx(index);
    const QDateTime modified = HelperClass::modificationDateForFilePath(filePath());
    if (!index->fillIndexForPSTFile(shared_from_this(), delegate, false) ||
        !builtOnTheOpenedFile(QStringLiteral("Search index"))) {
        discardIndex(index);
        return false;
    }
    index->setIndexedPstFileDate(baseDate(index->isIncomplete(), modified));
    return true;
}

bool PSTFile::updateIndexWithDelegate(PSTTextIndexDelegate *delegate)
{
    const PSTTextIndex::Ptr index = idx();
    if (!index)
        return false;
    const QDateTime modified = HelperClass::modificationDateForFilePath(filePath());
    if (!index->fillIndexForPSTFile(shared_from_this(), delegate, true)) {
        // An update stopped at quit keeps the index: every message it wrote is committed whole,
        // and the old base date makes the next run update it again.
        if (delegate && delegate->pstTextIndexCancel() && delegate->pstTextIndexKeepAfterStop())
            index->setNeedUpdate();
        else
            discardIndex(index);
        return false;
    }
    if (!builtOnTheOpenedFile(QStringLiteral("Search index"))) {
        // Every message it wrote is committed whole; the old base date makes the next start
        // update it again, reading the file as it is then.
        index->setNeedUpdate();
        return false;
    }
    index->setIndexedPstFileDate(baseDate(index->isIncomplete(), modified));
    return true;
}
