// bench_calendar_views: browses a generated calendar in the calendar viewer and measures how long
// the GUI thread is held at a time:
//
//   bench_calendar_views [--appointments N] [--steps N]
//
// (bench/run-calendar-views builds it in release mode and runs it offscreen.)
//
// The calendar is bench_calendar's (calendar_generator.h: a fixed seed, N appointments, default
// 5,000, a fifth of them series with changed occurrences, around October 2024). The viewer is
// shown at 1400 x 900 on it; then the month view goes forward --steps months (default 12) and
// back again, and the week view forward --steps weeks and back, each step waiting until the
// step's entries are drawn. Every event the GUI thread handles is timed (the application's
// notify(), outermost calls only), by the wall clock and by the GUI thread's own processor time
// (which a busy machine taking the processor away does not inflate): the longest one is the
// stall. The goal: no stall above 50 ms while switching months and weeks.
// Exits 1 on a failure, 3 when the goal is missed.
#include "CalendarViewController.h"
#include "HelperClass.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTFileItems.h"
#include "PSTPreferencesController.h"
#include "calendar_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

using namespace calendar_bench;
using Clock = std::chrono::steady_clock;

// Times every event the GUI thread dispatches (outermost dispatches only).
class MeteredApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth++ > 0) {
            const bool r = QApplication::notify(receiver, event);
            --m_depth;
            return r;
        }
        const Clock::time_point t0 = Clock::now();
        const double c0 = threadCpuMs();
        const bool r = QApplication::notify(receiver, event);
        --m_depth;
        if (m_metering) {
            m_durations.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            m_cpu.push_back(threadCpuMs() - c0);
        }
        return r;
    }
    void start()
    {
        m_durations.clear();
        m_cpu.clear();
        m_metering = true;
    }
    // The wall-clock and the GUI thread's processor time of each event.
    std::pair<std::vector<double>, std::vector<double>> stop()
    {
        m_metering = false;
        return {m_durations, m_cpu};
    }
    static double threadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

private:
    int m_depth = 0;
    bool m_metering = false;
    std::vector<double> m_durations;
    std::vector<double> m_cpu;
};

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Figures {
    double longest = 0, p99 = 0, longestCpu = 0, wait = 0;
    size_t events = 0;
};

Figures figuresOf(std::pair<std::vector<double>, std::vector<double>> metered, double waitSeconds)
{
    std::vector<double> &durations = metered.first;
    Figures f;
    f.events = durations.size();
    f.wait = waitSeconds;
    if (durations.empty())
        return f;
    std::sort(durations.begin(), durations.end());
    f.longest = durations.back();
    f.p99 = durations[size_t(double(durations.size() - 1) * 0.99)];
    f.longestCpu = *std::max_element(metered.second.begin(), metered.second.end());
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    int count = 5000, steps = 12;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--appointments")
            count = std::max(1, atoi(argv[i + 1]));
        else if (arg == "--steps")
            steps = std::max(1, atoi(argv[i + 1]));
    }
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    setenv("PSTSTRELL_DEFAULTS",
           QFile::encodeName(work.filePath(QStringLiteral("defaults.plist"))).constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(work.path()).constData(), 1);
    MeteredApplication app(argc, argv);
    PSTPreferencesController::sharedController()->setTimezone_conversion(QString::fromUtf8(kZone.id()));

    pf::Store store;
    pf::Folder &folder = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    Generator generator;
    generator.monthStart = QDate(2024, 10, 1);
    generator.fill(folder, count, count / 5);
    const QString path = work.filePath(QStringLiteral("calendar.pst"));
    if (!store.writeFile(QFile::encodeName(path).toStdString()))
        return 1;
    const PSTFileHandle::Ptr handle = PSTFileHandle::initWithBookmark(PSTFileItems::bookmarkFromPath(path));
    if (!handle)
        return 1;
    handle->setUuid(HelperClass::UUIDData());
    const PSTFile::Ptr file = PSTFile::initWithRootFolder(handle->name(), handle);
    const PstFolderPtr record =
        file ? PSTClass::openFolderFromPst(handle->pst(), folder.nid, true, false) : nullptr;
    if (!record)
        return 1;
    QList<PSTAppointment::Ptr> appointments;
    for (uint32_t row = 0; row < record->message_count; ++row)
        if (PSTAppointment::Ptr a = PSTAppointment::calendarFromFolderHandler(record.get(), file, row))
            appointments.append(std::move(a));

    CalendarViewController viewer;
    viewer.resize(1400, 900);
    viewer.show();
    viewer.changedViewType(2);
    CalendarMonthView *month = viewer.calendarMonthView();
    month->setDateForCalendar(QDate(2024, 4, 1));
    const auto settled = [](CalendarOccurrenceLoader *loader, int before) {
        return waitUntil([=] { return loader->answered() > before && !loader->isLoading(); });
    };
    int before = month->loader()->answered();
    app.start();
    Clock::time_point t0 = Clock::now();
    viewer.setAppointments(appointments);
    if (!settled(month->loader(), before))
        return 1;
    const Figures first = figuresOf(app.stop(), std::chrono::duration<double>(Clock::now() - t0).count());

    // Months forward and back.
    app.start();
    t0 = Clock::now();
    size_t shown = 0;
    for (int i = 0; i < 2 * steps; ++i) {
        before = month->loader()->answered();
        viewer.todaySegmentPressed(i < steps ? 2 : 0);
        if (!settled(month->loader(), before))
            return 1;
        month->repaint();
        shown += size_t(month->entries().size());
    }
    const Figures months = figuresOf(app.stop(), std::chrono::duration<double>(Clock::now() - t0).count());

    // Weeks forward and back.
    viewer.changedViewType(1);
    CalendarMultiDayView *week = viewer.calendarWeekView();
    if (!waitUntil([&] { return !week->loader()->isLoading(); }))
        return 1;
    app.start();
    t0 = Clock::now();
    for (int i = 0; i < 2 * steps; ++i) {
        viewer.todaySegmentPressed(i < steps ? 2 : 0);
        if (!waitUntil([&] { return !week->loader()->isLoading(); }))
            return 1;
        week->repaint();
    }
    const Figures weeks = figuresOf(app.stop(), std::chrono::duration<double>(Clock::now() - t0).count());

    printf("calendar: %lld appointments; %zu entries drawn over %d month steps\n",
           qlonglong(appointments.size()), shown, 2 * steps);
    const auto line = [](const char *what, const Figures &f) {
        printf("%-22s longest event %6.1f ms (GUI thread busy %5.1f ms)   99th percentile %5.1f ms   %4zu "
               "events   "
               "%.2f s in all\n",
               what, f.longest, f.longestCpu, f.p99, f.events, f.wait);
    };
    line("first load", first);
    line("months (forward, back)", months);
    line("weeks (forward, back)", weeks);
    // The goal is about moving through the calendar; the first load includes the window's first
    // paint (fonts and styles loaded once).
    const double worst = std::max(months.longest, weeks.longest);
    const bool met = worst <= 50;
    printf("goal %s: no GUI-thread stall above 50 ms while switching months and weeks (longest %.1f ms)\n",
           met ? "met" : "missed", worst);
    return met ? 0 : 3;
}
