// DispatchQueue.h: labelled serial queues and the global background queue.
//
// A serial queue runs the work given to it one piece at a time, in the order given, on a worker
// thread. async() returns at once; sync() waits until the work has run. A DispatchQueue is a
// handle: copies share one queue, and the queue lives until its last handle is gone AND its work
// has run, so a caller may drop the handle right after async() and the work still runs.
//
// sync() called from work already running on the same queue runs the new work at once, inline,
// instead of waiting for itself for ever.
//
// global() runs work concurrently on a shared pool of background threads; main() is the GUI
// thread (platform::MainThread: async() queues, sync() waits, both refused once the application
// quits).
//
// Every member may be called from any thread.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace platform
{

class DispatchQueue
{
public:
    using Work = std::function<void()>;

    explicit DispatchQueue(const QString &label); // a new serial queue

    static DispatchQueue global(); // concurrent background queue
    static DispatchQueue main();   // the GUI thread

    QString label() const;

    void async(Work work) const;
    void sync(const Work &work) const;

    // The label of the serial queue whose work the calling thread runs, else an empty string.
    static QString currentLabel();

    struct State; // shared by the handles and the work in flight

private:
    enum class Kind { Serial, Global, Main };
    DispatchQueue(Kind kind, const QString &label);

    Kind m_kind;
    std::shared_ptr<State> m_state;
};

} // namespace platform
