/*
 * Runs background jobs on detached worker threads that all read one mutex-guarded FIFO queue.
 * AddWork and AddWorks put jobs in that queue, or in a waiting list when the job's serial lane is
 * busy, and start workers up to the maximum. Each worker pops a job, runs DoWork with any
 * std::exception saved into the job's error fields, and hands the job to OnDone; it then releases
 * the lane so the lane's next job is queued. A null entry stops one worker: m_pendingStops counts
 * those still queued and m_live counts running workers. The last worker to end fires the
 * termination event and wakes the destructor, which waits for m_live to reach zero.
 */
#include "WorkQueueUnit.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <cxxabi.h>
#include <memory>
#include <thread>
#include <utility>

QString ClassNameOf(const std::type_info &type)
{
    int status = 0;
    // A failed demangle (non-zero status or null buffer) falls back to the raw type name; the
    // unique_ptr frees the malloc'd buffer with std::free.
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                 std::free);
    QString s = QString::fromLatin1(status == 0 && name ? name.get() : type.name());
    // Keep the class's own name; namespaces mean nothing in a log line.
    const int colons = s.lastIndexOf(QLatin1String("::"));
    // Keeps only the text after the last "::", e.g. "core::TAddTorrent" gives "TAddTorrent"; a
    // name without "::" is returned whole.
    return colons >= 0 ? s.mid(colons + 2) : s;
}

TCustomWorkObject::TCustomWorkObject(TWorkDoneEvent onDone)
    : TimeStamp(std::chrono::steady_clock::now()), OnDone(std::move(onDone))
{
}

QDateTime TCustomWorkObject::MadeAt() const
{
    // Takes the job's monotonic age and subtracts it from the current local time. For example, a
    // job made 1500 ms ago gives now minus 1.5 s, so a clock change after creation moves the
    // result with it.
    const auto age =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - TimeStamp);
    return QDateTime::currentDateTime().addMSecs(-age.count());
}

TSemaphoreQueue::~TSemaphoreQueue()
{
    // Stop entries are null, and deleting them does nothing, so only real jobs are freed.
    for (TCustomWorkObject *item : m_items)
        delete item;
}

void TSemaphoreQueue::Push(TCustomWorkObject *item)
{
    {
        std::lock_guard lock(m_lock);
        m_items.push_back(item);
    }
    // Notifies after the lock is released, so the woken worker does not block straight away on the
    // mutex; each pushed item wakes at most one waiter.
    m_ready.notify_one();
}

void TSemaphoreQueue::PushAll(const std::vector<TCustomWorkObject *> &items)
{
    if (items.empty()) return;
    {
        std::lock_guard lock(m_lock);
        m_items.insert(m_items.end(), items.begin(), items.end());
    }
    // One item needs one waiter. With more, all waiters are woken, and each rechecks the queue
    // through its predicate, so any worker that finds the queue empty goes back to sleep.
    if (items.size() == 1)
        m_ready.notify_one();
    else
        m_ready.notify_all();
}

bool TSemaphoreQueue::Pop(TCustomWorkObject *&item, unsigned timeoutMs)
{
    std::unique_lock lock(m_lock);
    auto ready = [this] { return !m_items.empty(); };
    // The predicate form survives spurious wake-ups. A timeout of 0 makes wait_for check once and
    // return, so Pop(item, 0) is a poll; on false, item is left untouched.
    if (timeoutMs == Infinite)
        m_ready.wait(lock, ready);
    else if (!m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    item = m_items.front();
    m_items.pop_front();
    return true;
}

int TSemaphoreQueue::RemoveStopEntries(int max)
{
    std::lock_guard lock(m_lock);
    int removed = 0;
    // Scans from the front and stops after max removals, so with max 0 or less nothing is removed.
    for (auto it = m_items.begin(); it != m_items.end() && removed < max;) {
        if (*it == nullptr) {
            it = m_items.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

int TSemaphoreQueue::Count() const
{
    std::lock_guard lock(m_lock);
    // Stop entries are included in the count.
    return int(m_items.size());
}

// One worker: pops jobs until it pops a stop entry. Runs detached; it reports
// its end to the pool as its very last touch of the pool.
class TWorkThread
{
public:
    static void Run(TWorkThreadPool *pool)
    {
        bool tookStopEntry = false;
        try {
            for (;;) {
                TCustomWorkObject *job = nullptr;
                // Blocks until an entry arrives; a null entry ends this worker.
                pool->m_queue.Pop(job, TSemaphoreQueue::Infinite);
                if (!job) {
                    tookStopEntry = true;
                    break;
                }
                // Read now: the completion may free the job.
                struct LaneRelease
                {
                    TWorkThreadPool *pool;
                    QString lane;
                    ~LaneRelease()
                    {
                        if (!lane.isEmpty()) pool->LaneDone(lane);
                    }
                } release{pool, job->SerialLane()};
                // Cleared so that Failed() reflects only this run of the job.
                job->ErrorClass.clear();
                job->ErrorMessage.clear();
                auto work = [job] {
                    try {
                        job->DoWork();
                    } catch (const std::exception &e) {
                        job->ErrorClass = ClassNameOf(typeid(e));
                        job->ErrorMessage = QString::fromUtf8(e.what());
                    }
                };
                auto done = [pool, job] { pool->ThreadDone(job); };
                // Calling with Qt::BlockingQueuedConnection from the main thread itself would
                // deadlock, so the main-thread check picks the direct path there. On the queued
                // path the worker stays blocked until the main thread has run the call.
                if (pool->m_synchronized && QCoreApplication::instance() &&
                    QThread::currentThread() != QCoreApplication::instance()->thread()) {
                    QMetaObject::invokeMethod(QCoreApplication::instance(), work,
                                              Qt::BlockingQueuedConnection);
                    QMetaObject::invokeMethod(QCoreApplication::instance(), done,
                                              Qt::BlockingQueuedConnection);
                } else {
                    work();
                    done();
                }
            }
        } catch (...) {
            // Something that is no exception of ours escaped (or a completion
            // threw): this worker ends, and the next AddWork replaces it.
        }
        // This must stay the worker's last use of the pool, because the destructor may return as
        // soon as m_live drops to zero.
        pool->WorkerEnded(tookStopEntry);
    }
};

TWorkThreadPool::TWorkThreadPool(int maxThreads, bool ownsObjects, bool synchronized)
    : m_maxThreads(qMax(1, maxThreads)), m_ownsObjects(ownsObjects), m_synchronized(synchronized)
{
    std::lock_guard lock(m_lock);
    for (int i = 0; i < m_maxThreads; ++i)
        StartWorkerLocked();
}

TWorkThreadPool::~TWorkThreadPool()
{
    Terminate(nullptr);
    std::unique_lock lock(m_lock);
    // Workers are detached, so this wait is what keeps the pool alive until every worker has made
    // its last touch in WorkerEnded.
    m_ended.wait(lock, [this] { return m_live == 0; });
}

void TWorkThreadPool::StartWorkerLocked()
{
    // The count is raised before the thread starts and under the caller's lock, so m_live never
    // lags behind the threads that exist.
    ++m_live;
    std::thread(&TWorkThread::Run, this).detach();
}

void TWorkThreadPool::AddWork(TCustomWorkObject *job)
{
    if (!job) return; // a null job would stop a worker
    {
        std::lock_guard lock(m_lock);
        // Stop entries that no live worker will take would stop the worker
        // started for this job and strand it; drop them first.
        const int stale = m_pendingStops - m_live;
        // Example: with 2 stop entries pending and 1 live worker, 1 stop entry is stale; it is
        // removed so the worker started next does not take it.
        if (stale > 0) m_pendingStops -= m_queue.RemoveStopEntries(stale);
        // The worker is started even when the job then waits in a lane list.
        if (m_live < m_maxThreads) StartWorkerLocked();
        if (!EnterLaneLocked(job)) return;
    }
    // Pushed outside the pool lock; the queue has its own lock.
    m_queue.Push(job);
}

bool TWorkThreadPool::EnterLaneLocked(TCustomWorkObject *job)
{
    const QString lane = job->SerialLane();
    if (lane.isEmpty()) return true;
    auto it = m_lanes.find(lane);
    // The first job of a lane creates an empty waiting list and is queued. For example, with J1
    // then J2 in lane "A", J1 is queued and J2 waits in the list for "A".
    if (it == m_lanes.end()) {
        m_lanes.insert(lane, {});
        return true;
    }
    it->push_back(job);
    return false;
}

void TWorkThreadPool::LaneDone(const QString &lane)
{
    std::lock_guard lock(m_lock);
    auto it = m_lanes.find(lane);
    if (it == m_lanes.end()) return;
    // When nothing waits, the lane is dropped, so the lane's next job is queued straight away. A
    // lane that Clear has already removed is ignored.
    if (it->empty()) {
        m_lanes.erase(it);
        return;
    }
    TCustomWorkObject *next = it->front();
    it->pop_front();
    m_queue.Push(next);
}

void TWorkThreadPool::AddWorks(const std::vector<TCustomWorkObject *> &jobs)
{
    std::vector<TCustomWorkObject *> queued;
    queued.reserve(jobs.size());
    {
        std::lock_guard lock(m_lock);
        for (TCustomWorkObject *job : jobs)
            if (job && EnterLaneLocked(job)) queued.push_back(job);
        if (queued.empty()) return;
        const int stale = m_pendingStops - m_live;
        if (stale > 0) m_pendingStops -= m_queue.RemoveStopEntries(stale);
        // At most one new worker per queued job. For example, with a maximum of 4, 1 live worker
        // and 2 queued jobs, 2 workers are started.
        for (size_t started = 0; m_live < m_maxThreads && started < queued.size(); ++started)
            StartWorkerLocked();
    }
    m_queue.PushAll(queued);
}

void TWorkThreadPool::StopLiveWorkersLocked()
{
    // Adds only enough stop entries to match the live workers, so a second call adds none. For
    // example, 3 live workers and 1 pending stop gives 2 pushes.
    const int toStop = m_live - m_pendingStops;
    for (int i = 0; i < toStop; ++i) {
        ++m_pendingStops;
        m_queue.Push(nullptr);
    }
}

void TWorkThreadPool::Clear(TPoolTerminatedEvent event)
{
    TCustomWorkObject *item = nullptr;
    int stopsTaken = 0;
    QStringList idleLanes; // lanes whose queued job was taken out, none running
    // Drains the queue by polling. The stop entries taken out are counted so m_pendingStops can be
    // lowered by the same number.
    while (m_queue.Pop(item, 0)) {
        if (!item) {
            ++stopsTaken;
            continue;
        }
        const QString lane = item->SerialLane();
        if (!lane.isEmpty()) idleLanes << lane;
        if (m_ownsObjects) delete item;
    }
    std::lock_guard lock(m_lock);
    m_pendingStops = qMax(0, m_pendingStops - stopsTaken);
    // Each waiting list is emptied but its lane stays listed, because its running job will still
    // reach LaneDone, which then removes the lane.
    for (auto &waiting : m_lanes)
        for (TCustomWorkObject *job : std::exchange(waiting, {}))
            if (m_ownsObjects) delete job;
    // A lane whose queued job was taken out has no running job, so nothing would ever call
    // LaneDone for it; it is removed here.
    for (const QString &lane : idleLanes)
        m_lanes.remove(lane);
    if (event) {
        m_onTerminated = std::move(event);
        StopLiveWorkersLocked();
    }
}

void TWorkThreadPool::Terminate(TPoolTerminatedEvent event)
{
    Clear(nullptr);
    std::lock_guard lock(m_lock);
    // Replaces any earlier event, even with a null one.
    m_onTerminated = std::move(event);
    StopLiveWorkersLocked();
}

int TWorkThreadPool::ThreadCount() const
{
    std::lock_guard lock(m_lock);
    return m_live;
}

void TWorkThreadPool::ThreadDone(TCustomWorkObject *job)
{
    // The receiver of the completion takes the job over; without one nobody
    // would, so it is freed here.
    // Called through a copy: the receiver may free the job, and the event with
    // it, before the call has returned (on this thread or on the window's).
    if (TWorkDoneEvent done = job->OnDone)
        done(job);
    else
        delete job;
}

void TWorkThreadPool::WorkerEnded(bool tookStopEntry)
{
    TPoolTerminatedEvent event;
    {
        std::lock_guard lock(m_lock);
        // A worker that ended through an exception took no stop entry, so pending stops are not
        // lowered for it.
        if (tookStopEntry && m_pendingStops > 0) --m_pendingStops;
        if (m_live > 0) --m_live;
        // Copied under the lock and called after it is released, on this worker's thread.
        if (m_live == 0) event = m_onTerminated;
        m_ended.notify_all();
    }
    // The pool may be gone once the lock is released; only the copy is used.
    if (event) event(this);
}

int EngineWorkPoolSize(int cpus)
{
    // For example, 4 processors give 3 workers and 1 or 2 give 2.
    return cpus > 2 ? 3 : 2;
}
int SearchWorkPoolSize(int cpus)
{
    // For example, 4 processors give 4 workers, 2 give 3 and 1 gives 2.
    return cpus > 2 ? 4 : (cpus == 2 ? 3 : 2);
}
