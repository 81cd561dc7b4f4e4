// BackgroundBuilders.cpp: the indexing thread (see the header).
#include "BackgroundBuilders.h"

#include "LocalizedStrings.h"
#include "Log.h"

#include <QFileInfo>

#include <chrono>

namespace
{

const platform::Log &log()
{
    static const platform::Log instance;
    return instance;
}

} // namespace

BackgroundBuilders::BackgroundBuilders(Host host, QObject *parent) : QObject(parent), m_host(std::move(host))
{
}

BackgroundBuilders::~BackgroundBuilders() = default;

BackgroundBuilders::Need BackgroundBuilders::mapNeed(const PSTFile &file, bool disabled)
{
    if (disabled)
        return Need::None;
    const ExchangeToInternetMap::Ptr map = file.map();
    if (!map)
        return Need::CreateMap;
    const uint32_t status = map->status();
    if (status & ExchangeToInternetMap::kStatusUpdatePending)
        return Need::UpdateMap;
    if (status & ExchangeToInternetMap::kStatusCreatePending)
        return Need::CreateMap;
    return Need::None;
}

BackgroundBuilders::Need BackgroundBuilders::indexNeed(const PSTFile &file, bool disabled)
{
    if (disabled)
        return Need::None;
    const PSTTextIndex::Ptr index = file.idx();
    if (!index)
        return Need::CreateIndex;
    const uint32_t status = index->status();
    if (status & PSTTextIndex::kStatusUpdatePending)
        return Need::UpdateIndex;
    if (status & PSTTextIndex::kStatusCreatePending)
        return Need::CreateIndex;
    return Need::None;
}

bool BackgroundBuilders::contains(const std::vector<std::weak_ptr<PSTFile>> &list, const PSTFile::Ptr &file)
{
    for (const std::weak_ptr<PSTFile> &entry : list) {
        if (!entry.owner_before(file) && !file.owner_before(entry))
            return true;
    }
    return false;
}

void BackgroundBuilders::rememberFailure(std::vector<std::weak_ptr<PSTFile>> &list, const PSTFile::Ptr &file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(list, [](const std::weak_ptr<PSTFile> &entry) { return entry.expired(); });
    if (!contains(list, file))
        list.push_back(file);
}

bool BackgroundBuilders::mapFailed(const PSTFile::Ptr &file) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return contains(m_failedMaps, file);
}

bool BackgroundBuilders::indexFailed(const PSTFile::Ptr &file) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return contains(m_failedIndexes, file);
}

BackgroundBuilders::Choice BackgroundBuilders::nextFileNeedingSomething() const
{
    const bool noMap = m_host.disableAddressMap();
    const bool noIndex = m_host.disableSearchIndex();
    for (const PSTFile::Ptr &file : m_host.pstsInTree()) {
        if (!file)
            continue;
        Choice choice{file, mapNeed(*file, noMap), indexNeed(*file, noIndex)};
        if (choice.map != Need::None && mapFailed(file))
            choice.map = Need::None;
        if (choice.index != Need::None && indexFailed(file))
            choice.index = Need::None;
        if (choice.map != Need::None || choice.index != Need::None)
            return choice;
    }
    return {};
}

void BackgroundBuilders::setPollIntervals(int initialWaitMs, int passWaitMs)
{
    m_initialWaitMs.store(initialWaitMs);
    m_passWaitMs.store(passWaitMs);
}

bool BackgroundBuilders::sleepFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

void BackgroundBuilders::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping.store(true);
    if (m_current)
        m_current->cancel.store(true);
    m_wake.notify_all();
}

void BackgroundBuilders::cancelBuildFor(const PSTFile::Ptr &file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_current && file && m_current->file == file)
        m_current->cancel.store(true);
}

PSTFile::Ptr BackgroundBuilders::buildingWitness() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current ? m_current->file : nullptr;
}

bool BackgroundBuilders::cancelled() const
{
    // Read on the indexing thread, which alone replaces m_current.
    const Build *build = m_current.get();
    return m_stopping.load() || !build || build->cancel.load();
}

bool BackgroundBuilders::waitWhileModalWindowVisible()
{
    // Nothing is built meanwhile: the last build's text goes until the next build says its own.
    if (m_host.isPstModalWindowVisible())
        emit statusBarHidden(true);
    while (m_host.isPstModalWindowVisible()) {
        if (!sleepFor(m_passWaitMs.load()))
            return false;
    }
    return !m_stopping.load();
}

void BackgroundBuilders::run()
{
    while (!m_host.initialLoadComplete()) {
        if (!sleepFor(m_initialWaitMs.load()))
            return;
    }
    if (!sleepFor(m_passWaitMs.load()))
        return;
    while (!m_stopping.load()) {
        if (!waitWhileModalWindowVisible())
            return;
        const Choice choice = nextFileNeedingSomething();
        if (!choice.file) {
            // Nothing left to build: the last build's text goes. What could not be built stays
            // said while its file is open.
            const PSTFile::Ptr failed = m_lastFailedFile.lock();
            if (!failed || !m_host.pstsInTree().contains(failed)) {
                emit statusBarHidden(true);
                emit statusBarEnable(false);
            } else {
                emit statusBarText(m_lastFailure);
                emit statusBarHidden(false);
            }
            emit idle();
        } else if (buildFor(choice)) {
            // The next file follows at once: the wait is for polling while there is nothing to do,
            // and the status bar goes on saying what is built until everything is.
            continue;
        }
        if (!sleepFor(m_passWaitMs.load()))
            return;
    }
}

bool BackgroundBuilders::buildFor(const Choice &choice)
{
    auto build = std::make_shared<Build>();
    build->file = choice.file;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping.load())
            return false;
        m_current = build;
    }
    // A file closed between the choice and now is no longer in the outline: closing removes it
    // there before it cancels, so either it is gone now or its cancel reaches this build.
    if (!m_host.pstsInTree().contains(choice.file)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current.reset();
        return false;
    }
    bool built = false;
    if (choice.map != Need::None && !cancelled()) {
        workMap(choice.file, choice.map == Need::UpdateMap);
        built = true;
    }
    if (choice.index != Need::None && !cancelled() && waitWhileModalWindowVisible() && !cancelled()) {
        workIndex(choice.file, choice.index == Need::UpdateIndex);
        built = true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current.reset();
    return built;
}

void BackgroundBuilders::workMap(const PSTFile::Ptr &file, bool isUpdate)
{
    m_currentIndexFilename = QFileInfo(file->filePath()).fileName();
    const bool built = isUpdate ? file->updateMapWithDelegate(this) : file->createMapWithDelegate(this);
    const ExchangeToInternetMap::Ptr map = file->map();
    bool completed = false;
    if (!cancelled()) {
        if (built && map && !(map->status() & ExchangeToInternetMap::kStatusFailed)) {
            completed = isUpdate ? map->updateMapFile() : map->saveMap();
            if (completed)
                m_host.saveRegistry();
        }
        if (!completed) {
            rememberFailure(m_failedMaps, file);
            m_lastFailedFile = file;
            m_lastFailure = statusText("Exchange addresses map could not be built", m_currentIndexFilename);
            log().error(QStringLiteral("Address map of %1 could not be built").arg(file->filePath()));
        }
    }
    emit buildEnded(file->filePath(), false, completed);
}

void BackgroundBuilders::workIndex(const PSTFile::Ptr &file, bool isUpdate)
{
    m_currentIndexFilename = QFileInfo(file->filePath()).fileName();
    const bool built = isUpdate ? file->updateIndexWithDelegate(this) : file->createIndexWithDelegate(this);
    if (!built && !cancelled()) {
        rememberFailure(m_failedIndexes, file);
        m_lastFailedFile = file;
        m_lastFailure = statusText("Search index could not be built", m_currentIndexFilename);
        log().error(QStringLiteral("Search index of %1 could not be built").arg(file->filePath()));
    }
    // A cancelled build was discarded by the file (an update stopped at quit is kept); the
    // registry follows in every case, except at quit, whose own rewrite comes later.
    if (!m_stopping.load())
        m_host.saveRegistry();
    emit buildEnded(file->filePath(), true, built);
}

QString BackgroundBuilders::statusText(const char *key, const QString &fileName)
{
    const QString name =
        fileName.isEmpty() ? QString()
                           : platform::format(platform::localizedString(QStringLiteral(" (%@)")), {fileName});
    return platform::format(QStringLiteral("%@%@"),
                            {platform::localizedString(QString::fromLatin1(key)), name});
}

void BackgroundBuilders::initializing(const char *key)
{
    m_pauseShown = -1;
    emit statusBarEnable(true);
    emit statusBarHidden(false);
    emit statusBarText(statusText(key, m_currentIndexFilename));
    emit statusBarIndeterminate(true);
}

void BackgroundBuilders::paused(bool isPaused, const char *pausedKey, const char *goingOnKey)
{
    // The builders say "going on" before every message: only a change reaches the GUI thread.
    if (m_pauseShown == int(isPaused) || (m_pauseShown == -1 && !isPaused))
        return;
    m_pauseShown = int(isPaused);
    emit statusBarHidden(false);
    emit statusBarText(statusText(isPaused ? pausedKey : goingOnKey, m_currentIndexFilename));
}

void BackgroundBuilders::exchangeToInternetMapInitializingIsUpdate(bool isUpdate)
{
    initializing(isUpdate ? "Updating Exchange addresses map" : "Creating Exchange addresses map");
}

void BackgroundBuilders::exchangeToInternetMapFinishInitializingIsUpdate(bool)
{
    emit statusBarIndeterminate(false);
    emit statusBarPercent(0);
}

void BackgroundBuilders::exchangeToInternetMapProgressIsUpdate(bool, double percent)
{
    emit statusBarPercent(percent);
}

void BackgroundBuilders::exchangeToInternetMapPausedIsUpdate(bool isUpdate, bool isPaused)
{
    if (isUpdate)
        paused(isPaused, "Updating the Exchange addresses map paused", "Updating the Exchange addresses map");
    else
        paused(isPaused, "Creating the Exchange addresses map paused", "Creating the Exchange addresses map");
}

void BackgroundBuilders::exchangeToInternetMapFinishedIsUpdate(bool)
{
    // The text stays until the next build replaces it or a pass finds nothing left to build
    // (run), so that the status bar never empties between the products of a series of files.
}

void BackgroundBuilders::pstTextIndexInitializingIsUpdate(bool isUpdate)
{
    initializing(isUpdate ? "Updating search index" : "Building search index");
}

void BackgroundBuilders::pstTextIndexFinishInitializingIsUpdate(bool)
{
    emit statusBarIndeterminate(false);
    emit statusBarPercent(0);
}

void BackgroundBuilders::pstTextIndexProgressIsUpdate(bool, double percent)
{
    emit statusBarPercent(percent);
}

void BackgroundBuilders::pstTextIndexPausedIsUpdate(bool isUpdate, bool isPaused)
{
    if (isUpdate)
        paused(isPaused, "Updating search index paused", "Updating search index");
    else
        paused(isPaused, "Building search index paused", "Building search index");
}

void BackgroundBuilders::pstTextIndexFinishedIsUpdate(bool)
{
    // The text stays until the next build replaces it or a pass finds nothing left to build
    // (run), so that the status bar never empties between the products of a series of files.
}
