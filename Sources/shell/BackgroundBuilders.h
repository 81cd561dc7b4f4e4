// BackgroundBuilders.h: the indexing thread. Every open PST file gets its address map and its
// search index built in the background, one file at a time in outline order (map first, then
// index), with the progress shown in the main window's status bar.
//
// Usage (AppDelegate): make one at launch with a Host, connect its status signals to the main
// content controller, hand run() and stop() to the worker threads. Closing a file calls
// cancelBuildFor(file) after the file left the outline.
//
// The loop: waits for the initial load (polling every second) and 2 seconds more, then forever:
// waits while the add-files window is up, picks the next file that needs something
// (nextFileNeedingSomething), creates or updates its map (unless maps are disabled), waits for the
// add-files window again, creates or updates its index (unless indexes are disabled), rewrites the
// registry, and goes on at once with the next file; a pass that finds nothing to build sleeps 2
// seconds. The builders pause on their own while an export runs.
//
// The status bar: each build shows its text (creating or updating, map or index, with the file's
// name) and its progress from its start; the text stays from one build to the next, so the bar
// says what is built for as long as anything is, and goes when a pass finds nothing left.
//
// Cancelling: each build has a cancel flag of its own, so closing a file stops that file's build
// only, and a cancel can never reach the next file. A cancelled map writes nothing; a cancelled
// index build is discarded. stop() (at quit) ends the loop at once: the running build stops at its
// next message, and an index update stopped this way keeps the index it had (updated again at the
// next run) instead of discarding it.
//
// Failures: a file whose map or index could not be built is remembered for the rest of the run
// and passed over for that product, so that it does not starve the files after it; the status bar
// says so.
//
// Threads: run() on its own thread; stop(), cancelBuildFor() from any thread. The status signals
// are emitted on the indexing thread: connect them (AutoConnection) to objects of the GUI thread,
// so that the work is posted there and the indexing thread never waits for the GUI thread.
#pragma once

#include "ExchangeToInternetMap.h"
#include "PSTFile.h"
#include "PSTTextIndex.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class BackgroundBuilders : public QObject, private ExchangeToInternetMapDelegate, private PSTTextIndexDelegate
{
    Q_OBJECT

public:
    // What the builders need of the application; every member is called on the indexing thread.
    struct Host {
        std::function<QList<PSTFile::Ptr>()> pstsInTree;
        std::function<bool()> initialLoadComplete;
        std::function<bool()> isPstModalWindowVisible;
        // Rewrites the registry of open files (names and base dates of the built products).
        std::function<void()> saveRegistry;
        std::function<bool()> disableAddressMap;
        std::function<bool()> disableSearchIndex;
    };

    // What a file needs; `None` when it is complete (or what it lacks is disabled or failed).
    enum class Need { None, CreateMap, UpdateMap, CreateIndex, UpdateIndex };
    struct Choice {
        PSTFile::Ptr file;
        Need map = Need::None;
        Need index = Need::None;
    };
    // The products a file's map or index needs, by their status.
    static Need mapNeed(const PSTFile &file, bool disabled);
    static Need indexNeed(const PSTFile &file, bool disabled);

    explicit BackgroundBuilders(Host host, QObject *parent = nullptr);
    ~BackgroundBuilders() override;

    // The first open file, in outline order, that needs a map or an index and whose needed
    // product has not failed in this run; an empty choice when none.
    Choice nextFileNeedingSomething() const;

    // The endless loop; returns once stop() was called.
    void run();
    void stop();
    bool isStopping() const { return m_stopping.load(); }
    // Stops the running build when it builds for `file` (by identity); any thread.
    void cancelBuildFor(const PSTFile::Ptr &file);
    // The file being built for now, or null.
    PSTFile::Ptr buildingWitness() const;
    // Whether the map (index) of `file` failed in this run.
    bool mapFailed(const PSTFile::Ptr &file) const;
    bool indexFailed(const PSTFile::Ptr &file) const;

    // Wait times of the loop (tests shorten them).
    void setPollIntervals(int initialWaitMs, int passWaitMs);

    // The status text of an event, with " (name)" when a name is known.
    static QString statusText(const char *key, const QString &fileName);

signals:
    void statusBarEnable(bool enabled);
    void statusBarHidden(bool hidden);
    void statusBarText(const QString &text);
    void statusBarPercent(double percent);
    void statusBarIndeterminate(bool indeterminate);
    // A pass found nothing to do (tests await it).
    void idle();
    // A product was built, stopped or failed (tests await it): `index` false for the map.
    void buildEnded(const QString &filePath, bool index, bool completed);

private:
    struct Build {
        PSTFile::Ptr file;
        std::atomic<bool> cancel{false};
    };

    // Sleeps `ms` or until stop(); false when stopping.
    bool sleepFor(int ms);
    bool waitWhileModalWindowVisible();
    bool cancelled() const;
    // Builds what `choice` needs; true when a build ran (completed, failed or stopped).
    bool buildFor(const Choice &choice);
    void workMap(const PSTFile::Ptr &file, bool isUpdate);
    void workIndex(const PSTFile::Ptr &file, bool isUpdate);
    void rememberFailure(std::vector<std::weak_ptr<PSTFile>> &list, const PSTFile::Ptr &file);
    static bool contains(const std::vector<std::weak_ptr<PSTFile>> &list, const PSTFile::Ptr &file);

    // ExchangeToInternetMapDelegate
    bool exchangeToInternetMapCancel() override { return cancelled(); }
    void exchangeToInternetMapPausedIsUpdate(bool isUpdate, bool isPaused) override;
    void exchangeToInternetMapInitializingIsUpdate(bool isUpdate) override;
    void exchangeToInternetMapFinishInitializingIsUpdate(bool isUpdate) override;
    void exchangeToInternetMapProgressIsUpdate(bool isUpdate, double percent) override;
    void exchangeToInternetMapFinishedIsUpdate(bool isUpdate) override;
    // PSTTextIndexDelegate
    bool pstTextIndexCancel() override { return cancelled(); }
    bool pstTextIndexKeepAfterStop() override { return m_stopping.load(); }
    void pstTextIndexPausedIsUpdate(bool isUpdate, bool isPaused) override;
    void pstTextIndexInitializingIsUpdate(bool isUpdate) override;
    void pstTextIndexFinishInitializingIsUpdate(bool isUpdate) override;
    void pstTextIndexProgressIsUpdate(bool isUpdate, double percent) override;
    void pstTextIndexFinishedIsUpdate(bool isUpdate) override;

    void initializing(const char *key);
    void paused(bool isPaused, const char *pausedKey, const char *goingOnKey);

    const Host m_host;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_initialWaitMs{1000};
    std::atomic<int> m_passWaitMs{2000};
    mutable std::mutex m_mutex; // guards m_current, the failure lists; with m_wake, the sleeps
    std::condition_variable m_wake;
    std::shared_ptr<Build> m_current;
    std::vector<std::weak_ptr<PSTFile>> m_failedMaps;
    std::vector<std::weak_ptr<PSTFile>> m_failedIndexes;
    QString m_currentIndexFilename;          // indexing thread only
    QString m_lastFailure;                   // indexing thread only
    std::weak_ptr<PSTFile> m_lastFailedFile; // indexing thread only
    int m_pauseShown = -1; // indexing thread only: -1 nothing shown yet, 0 going on, 1 paused
};
