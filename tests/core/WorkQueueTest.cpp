/*
 * Exercises the work thread pool from the outside. Jobs are TCustomWorkObject subclasses that run
 * a function on a pool worker and then call their completion event. The Recorder turns that event
 * into a shared count, an error log and, by default, the job's deletion. Each test builds a pool
 * from a worker count and an owning flag, queues jobs with AddWork or AddWorks, and polls
 * Recorder::WaitDone until enough completions arrive before it checks order, overlap, error fields
 * or destruction counts. Serial lanes, Clear, Terminate and pool destruction are checked for what
 * they do to queued and running jobs.
 */
#include "WorkQueueUnit.h"

#include <QStringList>
#include <QThread>
#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Counts TFuncJob destructions and is shared by every test in the file, so the tests that read it
// reset it to zero first.
std::atomic<int> g_destroyed{0};

// A job that runs a function; its completion records it and frees it.
class TFuncJob : public TCustomWorkObject
{
public:
    TFuncJob(std::function<void()> work, TWorkDoneEvent done)
        : TCustomWorkObject(std::move(done)), m_work(std::move(work))
    {
    }
    // Bumps the global count, which lets a test tell exactly which jobs a Clear freed.
    ~TFuncJob() override { ++g_destroyed; }
    // Exceptions thrown by the work leave DoWork unhandled here; the tests below check what the
    // pool makes of them.
    void DoWork() override { m_work(); }

private:
    std::function<void()> m_work;
};

// A job in a serial lane.
class TLaneJob : public TFuncJob
{
public:
    TLaneJob(QString lane, std::function<void()> work, TWorkDoneEvent done)
        : TFuncJob(std::move(work), std::move(done)), m_lane(std::move(lane))
    {
    }
    // The lane name the pool reads; the lane tests expect jobs with equal names to run one at a
    // time and in queue order.
    QString SerialLane() const override { return m_lane; }

private:
    QString m_lane;
};

// An exception of the program's kind; the failure test expects its class name, EMyError, to appear
// in ErrorClass.
class EMyError : public Exception
{
public:
    using Exception::Exception;
};

// Collects completions from worker threads. order and errors are guarded by lock, while done is
// atomic so that WaitDone can poll it without taking the lock.
struct Recorder
{
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::pair<QString, QString>> errors;
    std::atomic<int> done{0};

    // The callback captures this, so the Recorder must outlive every job that uses it. With
    // freeJob false the caller keeps ownership, which is needed when the same job is queued again.
    TWorkDoneEvent Done(bool freeJob = true)
    {
        return [this, freeJob](TCustomWorkObject *job) {
            {
                std::lock_guard l(lock);
                errors.emplace_back(job->ErrorClass, job->ErrorMessage);
            }
            // The job is deleted before the count goes up, so once WaitDone sees n completions,
            // those n freeing jobs are already destroyed.
            if (freeJob) delete job;
            ++done;
        };
    }
    // Polls every 5 ms, up to ms / 5 times; the default 10000 gives 2000 polls. Any count at or
    // above n passes.
    bool WaitDone(int n, int ms = 10000)
    {
        for (int i = 0; i < ms / 5 && done < n; ++i)
            QThread::msleep(5);
        return done >= n;
    }
};

} // namespace

TEST(WorkPool, NewPoolHasAllWorkersAndOneWorkerRunsJobsInQueueOrder)
{
    Recorder rec;
    // A single worker pulls jobs one at a time, so the completion order must match the queue order
    // 0..49.
    TWorkThreadPool pool(1, true);
    EXPECT_EQ(pool.ThreadCount(), 1);
    for (int i = 0; i < 50; ++i)
        pool.AddWork(new TFuncJob(
            [&rec, i] {
                std::lock_guard l(rec.lock);
                rec.order.push_back(i);
            },
            rec.Done()));
    ASSERT_TRUE(rec.WaitDone(50));
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(rec.order, expected);
}

TEST(WorkPool, ThreeWorkersRunThreeJobsAtTheSameTime)
{
    Recorder rec;
    TWorkThreadPool pool(3, true);
    EXPECT_EQ(pool.ThreadCount(), 3);
    // Each job waits for the other two: only real overlap lets them finish.
    std::barrier meet(3);
    for (int i = 0; i < 3; ++i)
        pool.AddWork(new TFuncJob([&meet] { meet.arrive_and_wait(); }, rec.Done()));
    // If fewer than three workers ran at once, the barrier never fills and this times out after 10
    // s.
    EXPECT_TRUE(rec.WaitDone(3, 10000));
}

TEST(WorkPool, AFailureReachesTheCompletionAndAQueuedAgainJobStartsClean)
{
    Recorder rec;
    TWorkThreadPool pool(2, true);
    // The same job runs twice, first throwing and then not, to show that a second run clears the
    // error fields left by the first.
    bool fail = true;
    auto *job = new TFuncJob(
        [&fail] {
            if (fail) throw EMyError("TAddTorrent.DoWork: duplicate or invalid torrent abc)");
        },
        rec.Done(false));
    pool.AddWork(job);
    ASSERT_TRUE(rec.WaitDone(1));
    EXPECT_EQ(rec.errors[0].first, "EMyError");
    EXPECT_EQ(rec.errors[0].second, "TAddTorrent.DoWork: duplicate or invalid torrent abc)");
    EXPECT_TRUE(job->Failed());

    fail = false;
    pool.AddWork(job);
    ASSERT_TRUE(rec.WaitDone(2));
    // Empty class and message on the second run show that the error state is reset when the job
    // runs again.
    EXPECT_EQ(rec.errors[1].first, "");
    EXPECT_EQ(rec.errors[1].second, "");
    delete job;
}

TEST(WorkPool, ClearFreesQueuedJobsOnlyInAnOwningPoolAndLeavesTheRunningOne)
{
    // Runs the same scenario with an owning pool and a non-owning pool; only the owning one should
    // delete the four queued jobs in Clear.
    for (bool owns : {true, false}) {
        Recorder rec;
        g_destroyed = 0;
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        std::atomic<bool> started{false};
        std::vector<TFuncJob *> queued;
        {
            TWorkThreadPool pool(1, owns);
            // The first job blocks on the gate, so it is running, not queued, when Clear is
            // called. Polling started ensures that the four later jobs sit behind it.
            pool.AddWork(new TFuncJob(
                [&] {
                    started = true;
                    gate.wait();
                },
                rec.Done()));
            while (!started)
                QThread::msleep(1);
            for (int i = 0; i < 4; ++i) {
                queued.push_back(new TFuncJob([] {}, rec.Done()));
                pool.AddWork(queued.back());
            }
            pool.Clear();
            // Exactly four destructions when the pool owns its jobs: the blocked running job is
            // not touched by Clear.
            EXPECT_EQ(g_destroyed, owns ? 4 : 0) << "owns=" << owns;
            EXPECT_EQ(pool.ThreadCount(), 1);
            release.set_value();
            ASSERT_TRUE(rec.WaitDone(1));
        }
        // Read after the pool is destroyed, so a cleared job that still ran would have pushed the
        // count above 1.
        EXPECT_EQ(rec.done, 1) << "cleared jobs never run";
        // A non-owning pool leaves the cleared jobs to the caller, so they are deleted here.
        if (!owns)
            for (TFuncJob *j : queued)
                delete j;
    }
}

TEST(WorkPool, TerminateEndsEveryWorkerWithExactlyOneEndEvent)
{
    Recorder rec;
    std::atomic<int> ended{0};
    TWorkThreadPool pool(3, true);
    // The end event receives the pool itself and is expected once in total, not once per worker.
    pool.Terminate([&](TWorkThreadPool *p) {
        EXPECT_EQ(p, &pool);
        ++ended;
    });
    // Polls for up to 400 × 5 ms = 2 s while the worker count falls to zero.
    for (int i = 0; i < 400 && pool.ThreadCount() > 0; ++i)
        QThread::msleep(5);
    EXPECT_EQ(pool.ThreadCount(), 0);
    // The pause gives a late duplicate end event time to arrive before the count is checked.
    QThread::msleep(50);
    EXPECT_EQ(ended, 1);

    // A job added afterwards starts a worker that runs it; no second end event
    // comes from a stop entry left over for a worker that is gone.
    pool.AddWork(new TFuncJob([] {}, rec.Done()));
    ASSERT_TRUE(rec.WaitDone(1));
    EXPECT_EQ(pool.ThreadCount(), 1);
    QThread::msleep(50);
    EXPECT_EQ(ended, 1);
}

TEST(WorkPool, AWorkerKilledByAForeignExceptionIsReplacedWithoutStrandingLaterJobs)
{
    Recorder rec;
    std::atomic<int> ended{0};
    TWorkThreadPool pool(2, true);
    // Something that is not an exception of the program's kind ends its worker.
    pool.AddWork(new TFuncJob([] { throw 42; }, rec.Done()));
    for (int i = 0; i < 400 && pool.ThreadCount() > 1; ++i)
        QThread::msleep(5);
    EXPECT_EQ(pool.ThreadCount(), 1);

    // Terminate now queues stops for the one live worker only; after it has
    // gone, a new job still runs.
    pool.Terminate([&](TWorkThreadPool *) { ++ended; });
    for (int i = 0; i < 400 && pool.ThreadCount() > 0; ++i)
        QThread::msleep(5);
    EXPECT_EQ(ended, 1);
    pool.AddWork(new TFuncJob([] {}, rec.Done()));
    ASSERT_TRUE(rec.WaitDone(1)) << "the job was stranded behind a stale stop entry";
    EXPECT_EQ(ended, 1);
}

TEST(WorkPool, DestroyingAPoolWaitsForTheRunningJobAndItsCompletion)
{
    std::atomic<bool> finished{false}, completed{false};
    std::atomic<bool> started{false};
    {
        // Two workers and one job: the pool's destructor has to block on the running job and then
        // on its completion.
        TWorkThreadPool pool(2, true);
        pool.AddWork(new TFuncJob(
            [&] {
                started = true;
                QThread::msleep(300);
                finished = true;
            },
            [&](TCustomWorkObject *job) {
                delete job;
                completed = true;
            }));
        // Leaving the scope only after the job has started makes the destructor meet a running
        // job, not a queued one.
        while (!started)
            QThread::msleep(1);
    }
    // Both flags being set after the scope ends shows that destruction waited through the 300 ms
    // sleep and ran the completion.
    EXPECT_TRUE(finished);
    EXPECT_TRUE(completed);
}

TEST(WorkPool, JobsOfOneLaneRunOneAtATimeInQueueOrderBesideOtherWork)
{
    Recorder rec;
    TWorkThreadPool pool(3, true);
    constexpr int perLane = 200;
    const QStringList lanes{"a", "b"};
    std::map<QString, std::vector<int>> seen;
    // One counter per lane, raised on entry and lowered on exit; a value above 1 means two jobs of
    // one lane overlapped.
    std::map<QString, std::atomic<int>> running;
    for (const QString &lane : lanes)
        running[lane] = 0;
    std::atomic<bool> overlapped{false};
    // Jobs gathered for AddWorks; std::exchange hands the batch over and leaves it empty for the
    // next round.
    std::vector<TCustomWorkObject *> batch;
    int total = 0;
    for (int i = 0; i < perLane; ++i) {
        for (const QString &lane : lanes) {
            auto work = [&, lane, i] {
                if (++running.at(lane) > 1) overlapped = true;
                {
                    std::lock_guard l(rec.lock);
                    seen[lane].push_back(i);
                }
                --running.at(lane);
            };
            // Half queued one by one, half in batches, with lane-less work between.
            if (i % 4 == 3) {
                // The pending batch is flushed before the single AddWork, so queue order still
                // follows i within each lane. For example, at i = 3 the batch holding i = 0..2
                // goes in first.
                pool.AddWorks(std::exchange(batch, {}));
                pool.AddWork(new TLaneJob(lane, work, rec.Done()));
            } else {
                batch.push_back(new TLaneJob(lane, work, rec.Done()));
            }
            ++total;
        }
        // One lane-less job per round, so lane jobs interleave with free work.
        batch.push_back(new TFuncJob([] {}, rec.Done()));
        ++total;
    }
    // Only the lane-less job of the last round is left here: i = 199 has i % 4 == 3, so its lane
    // jobs already went in singly.
    pool.AddWorks(batch);
    // 600 completions are expected: 200 per lane for two lanes, plus 200 lane-less jobs.
    ASSERT_TRUE(rec.WaitDone(total, 60000));
    std::vector<int> expected(perLane);
    for (int i = 0; i < perLane; ++i)
        expected[size_t(i)] = i;
    for (const QString &lane : lanes)
        EXPECT_EQ(seen[lane], expected) << lane.toStdString();
    EXPECT_FALSE(overlapped);
}

TEST(WorkPool, ClearDropsJobsWaitingInALaneAndTheLaneRunsAgainAfterwards)
{
    Recorder rec;
    g_destroyed = 0;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> started{false};
    TWorkThreadPool pool(1, true);
    // A lane x job blocks on the gate, occupying both the only worker and lane x.
    pool.AddWork(new TLaneJob(
        "x",
        [&] {
            started = true;
            gate.wait();
        },
        rec.Done()));
    while (!started)
        QThread::msleep(1);
    // One waits behind the running job, one is queued with its lane idle.
    pool.AddWork(new TLaneJob(
        "x", [] {}, rec.Done()));
    pool.AddWork(new TLaneJob(
        "y", [] {}, rec.Done()));
    // Clear should free both waiting jobs, the one held back by its busy lane and the one in an
    // idle lane, so two destructions are expected.
    pool.Clear();
    EXPECT_EQ(g_destroyed, 2);
    release.set_value();
    ASSERT_TRUE(rec.WaitDone(1));
    std::atomic<int> after{0};
    // New jobs in both lanes must run, which shows that Clear left neither lane stuck.
    pool.AddWork(new TLaneJob(
        "x", [&] { ++after; }, rec.Done()));
    pool.AddWork(new TLaneJob(
        "y", [&] { ++after; }, rec.Done()));
    // 3 is the blocked job plus the two new ones.
    ASSERT_TRUE(rec.WaitDone(3));
    EXPECT_EQ(after, 2);
}

TEST(WorkPool, SizesFollowTheProcessorCount)
{
    struct Case
    {
        int cpus, engine, search;
    } cases[] = {{1, 2, 2}, {2, 2, 3}, {3, 3, 4}, {16, 3, 4}};
    for (const Case &c : cases) {
        EXPECT_EQ(EngineWorkPoolSize(c.cpus), c.engine) << c.cpus;
        EXPECT_EQ(SearchWorkPoolSize(c.cpus), c.search) << c.cpus;
    }
}
