#pragma once
// Background jobs and the fixed-size worker pools that run them. A job is made
// on the window thread, queued, run by one worker, and handed back through its
// completion method, which only posts a message to the window.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

// The program's base exception: a job reports failure by throwing one with a
// fixed text; the worker stores its class name and message in the job.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit Exception(const char *message) : std::runtime_error(message) {}
};

// A text that is not a number (or a version) where one is required. One
// class for the whole program, so a handler catches it whoever threw it.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
    explicit EConvertError(const std::string &message) : Exception(message.c_str()) {}
};

// The plain class name of an object's dynamic type ("TAddTorrent").
QString ClassNameOf(const std::type_info &type);

class TCustomWorkObject;
using TWorkDoneEvent = std::function<void(TCustomWorkObject *job)>;

class TCustomWorkObject
{
public:
    explicit TCustomWorkObject(TWorkDoneEvent onDone);
    virtual ~TCustomWorkObject() = default;
    TCustomWorkObject(const TCustomWorkObject &) = delete;
    TCustomWorkObject &operator=(const TCustomWorkObject &) = delete;

    virtual void DoWork() = 0;
    // Jobs of one non-empty lane run one at a time, each after the previous
    // one's completion, in the order they were queued; others run in any order.
    virtual QString SerialLane() const { return QString(); }
    QString ClassName() const { return ClassNameOf(typeid(*this)); }
    bool Failed() const { return !ErrorClass.isEmpty(); }
    // When the job was made, as local wall-clock time.
    QDateTime MadeAt() const;

    // Monotonic: a wall-clock read per job costs a time-zone check, and the
    // window makes thousands of jobs per refresh.
    const std::chrono::steady_clock::time_point TimeStamp;
    QString ErrorClass;
    QString ErrorMessage;
    TWorkDoneEvent OnDone;
};

// First in, first out; a null entry stops one worker.
class TSemaphoreQueue
{
public:
    static constexpr unsigned Infinite = 0xFFFFFFFF;

    TSemaphoreQueue() = default;
    ~TSemaphoreQueue(); // frees queued jobs
    TSemaphoreQueue(const TSemaphoreQueue &) = delete;
    TSemaphoreQueue &operator=(const TSemaphoreQueue &) = delete;

    void Push(TCustomWorkObject *item);
    // Queues the items in order under one lock with one wake-up per waiting
    // worker at most.
    void PushAll(const std::vector<TCustomWorkObject *> &items);
    // Waits up to timeoutMs (0 polls, Infinite waits) for the oldest item.
    bool Pop(TCustomWorkObject *&item, unsigned timeoutMs);
    // Takes out up to max stop entries, leaving the jobs in order.
    int RemoveStopEntries(int max);
    int Count() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<TCustomWorkObject *> m_items;
};

class TWorkThreadPool;
using TPoolTerminatedEvent = std::function<void(TWorkThreadPool *pool)>;

class TWorkThreadPool
{
public:
    // Starts maxThreads workers at once. With ownsObjects, jobs that Clear or
    // Terminate take out of the queue are freed. With synchronized, DoWork and
    // the completion run on the application's main thread.
    TWorkThreadPool(int maxThreads, bool ownsObjects, bool synchronized = false);
    // Stops the workers and waits until every one has ended (and so until any
    // running job has finished and its completion has run).
    ~TWorkThreadPool();
    TWorkThreadPool(const TWorkThreadPool &) = delete;
    TWorkThreadPool &operator=(const TWorkThreadPool &) = delete;

    // The pool owns the job until its completion method is called.
    void AddWork(TCustomWorkObject *job);
    // Queues many jobs at once, in order (null entries are skipped).
    void AddWorks(const std::vector<TCustomWorkObject *> &jobs);
    // Removes every queued job; with an event also stops the workers.
    void Clear(TPoolTerminatedEvent event = nullptr);
    // Removes every queued job and stops every worker; event is called once,
    // on the last worker's thread, when the last worker has ended.
    void Terminate(TPoolTerminatedEvent event = nullptr);
    int ThreadCount() const;
    int MaxThreads() const { return m_maxThreads; }
    bool OwnsObjects() const { return m_ownsObjects; }

private:
    friend class TWorkThread;
    void StartWorkerLocked();
    void StopLiveWorkersLocked();
    void ThreadDone(TCustomWorkObject *job);
    void WorkerEnded(bool tookStopEntry);
    // False when the job waits behind its lane instead of going to the queue.
    bool EnterLaneLocked(TCustomWorkObject *job);
    // The lane's running job has completed: its next job goes to the queue.
    void LaneDone(const QString &lane);

    const int m_maxThreads;
    const bool m_ownsObjects;
    const bool m_synchronized;
    TSemaphoreQueue m_queue;
    mutable std::mutex m_lock;
    std::condition_variable m_ended;
    int m_live = 0;
    // Stop entries queued and not yet taken; a new worker never inherits one
    // meant for a worker that has already gone.
    int m_pendingStops = 0;
    // A lane is listed while one of its jobs is queued or running; the list
    // holds the jobs waiting behind that one.
    QHash<QString, std::deque<TCustomWorkObject *>> m_lanes;
    TPoolTerminatedEvent m_onTerminated;
};

// The program's pool sizes for a machine with cpus processors.
int EngineWorkPoolSize(int cpus);
int SearchWorkPoolSize(int cpus);
constexpr int RssWorkPoolSize = 1;
constexpr int AVGWorkPoolSize = 1;
