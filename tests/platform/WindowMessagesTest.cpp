/*
 * Tests PostWindowMessage and PostBatchedWindowMessage, which deliver a WindowMessageEvent to a
 * QObject's customEvent with its message number and an owned payload freed by the given deleter.
 * Owned counts live payloads in g_alive, and each test checks it returns to zero whether a payload
 * was taken, never taken, refused at posting, or dropped along with its target. The batched tests
 * cover per-poster order, long bursts split into slices, nested event loops, and a target
 * destroyed mid-batch.
 */
#include "WindowMessages.h"

#include "TestSupport.h"

#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// A count of live Owned payloads; zero means every payload posted so far has been freed.
std::atomic<int> g_alive{0};

struct Owned
{
    explicit Owned(int v) : value(v) { ++g_alive; }
    ~Owned() { --g_alive; }
    int value;
};

class Receiver : public QObject
{
public:
    QList<int> messages;
    QList<int> values;
    bool take = true;

protected:
    void customEvent(QEvent *e) override
    {
        // The static_cast treats every custom event as a WindowMessageEvent. Take hands the
        // payload to the unique_ptr, which frees it, and -1 records a message without one.
        auto *m = static_cast<WindowMessageEvent *>(e);
        messages << m->Msg();
        if (take) {
            std::unique_ptr<Owned> o(m->Take<Owned>());
            values << (o ? o->value : -1);
        }
    }
};

} // namespace

TEST(WindowMessages, ArriveInOrderWithTheirNumberAndPayloadFromAnyThread)
{
    Receiver r;
    PostWindowMessage(&r, WM_USER + 1024, 0, reinterpret_cast<std::uintptr_t>(new Owned(1)),
                      DeleteOwned<Owned>);
    QThread *t = QThread::create([&r] {
        PostWindowMessage(&r, WM_USER + 2014, 0, reinterpret_cast<std::uintptr_t>(new Owned(2)),
                          DeleteOwned<Owned>);
    });
    t->start();
    // Waiting for the thread ensures both messages are posted, in this order, before delivery is
    // awaited.
    t->wait();
    delete t;
    ASSERT_TRUE(bwtest::WaitFor([&] { return r.messages.size() == 2; }));
    EXPECT_EQ(r.messages, (QList<int>{WM_USER + 1024, WM_USER + 2014}));
    EXPECT_EQ(r.values, (QList<int>{1, 2}));
    EXPECT_EQ(g_alive, 0);
}

TEST(WindowMessages, WhatAMessageOwnsIsFreedWhenItIsNeverTaken)
{
    {
        auto *r = new Receiver;
        PostWindowMessage(r, WM_USER + 1016, 0, reinterpret_cast<std::uintptr_t>(new Owned(3)),
                          DeleteOwned<Owned>);
        EXPECT_EQ(g_alive, 1);
        // The receiver is destroyed while its message is still queued, and the payload must be
        // freed with it.
        delete r; // receiver gone before delivery
    }
    EXPECT_EQ(g_alive, 0);

    Receiver notTaking;
    notTaking.take = false;
    PostWindowMessage(&notTaking, WM_USER + 1016, 0, reinterpret_cast<std::uintptr_t>(new Owned(4)),
                      DeleteOwned<Owned>);
    ASSERT_TRUE(bwtest::WaitFor([&] { return notTaking.messages.size() == 1; }));
    EXPECT_EQ(g_alive, 0);

    // A null target and the plain number 5 are both refused with false, and their payloads are
    // freed immediately, with no event loop involved.
    EXPECT_FALSE(PostWindowMessage(nullptr, WM_USER + 1, 0, reinterpret_cast<std::uintptr_t>(new Owned(5)),
                                   DeleteOwned<Owned>));
    EXPECT_FALSE(PostWindowMessage(&notTaking, 5, 0, reinterpret_cast<std::uintptr_t>(new Owned(6)),
                                   DeleteOwned<Owned>));
    EXPECT_EQ(g_alive, 0);
}

namespace {
void PostOwned(QObject *target, int value, int msg = WM_USER + 1024)
{
    PostBatchedWindowMessage(target, msg, 0, reinterpret_cast<std::uintptr_t>(new Owned(value)),
                             DeleteOwned<Owned>);
}

// Records values as they arrive; a hook runs inside the handler.
class BatchReceiver : public QObject
{
public:
    QList<int> values;
    std::function<void(int value)> during;

protected:
    void customEvent(QEvent *e) override
    {
        // The dynamic_cast lets any other custom event pass. The payload is dereferenced
        // unchecked, since every batched post here carries one.
        auto *m = dynamic_cast<WindowMessageEvent *>(e);
        if (!m) return;
        std::unique_ptr<Owned> o(m->Take<Owned>());
        values << o->value;
        if (during) during(o->value);
    }
};
} // namespace

TEST(BatchedWindowMessages, EachPostersMessagesArriveInOrderAndAllAreFreed)
{
    BatchReceiver r;
    constexpr int Threads = 4, PerThread = 2000;
    std::vector<std::thread> threads;
    // The first post of all comes from a worker: the batch is set up off the
    // receiver's thread.
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&r, t] {
            for (int i = 0; i < PerThread; ++i)
                PostOwned(&r, t * PerThread + i);
        });
    for (std::thread &t : threads)
        t.join();
    ASSERT_TRUE(bwtest::WaitFor([&] { return r.values.size() == Threads * PerThread; }));
    std::vector<int> last(Threads, -1);
    for (int v : r.values) {
        // The poster is recovered from the value: for example, 4003 / 2000 gives thread 2, message
        // 3. Within each thread, values must strictly increase.
        const int t = v / PerThread;
        EXPECT_GT(v, last[t]) << "thread " << t << " out of order";
        last[t] = v;
    }
    EXPECT_EQ(g_alive, 0);
}

TEST(BatchedWindowMessages, ALongBurstLetsOtherEventsInBetweenItsSlices)
{
    BatchReceiver r;
    // Each handler takes at least 100 µs, so the burst far outlasts one slice.
    r.during = [](int) { QThread::usleep(100); };
    constexpr int Burst = 2000;
    for (int i = 0; i < Burst; ++i)
        PostOwned(&r, i);
    int seenAtMarker = -1;
    QObject marker;
    // This call is queued after the whole burst. It sees a count strictly between 0 and Burst only
    // if the batch yielded to the event loop partway through.
    QMetaObject::invokeMethod(
        &marker, [&] { seenAtMarker = int(r.values.size()); }, Qt::QueuedConnection);
    ASSERT_TRUE(bwtest::WaitFor([&] { return r.values.size() == Burst; }, 60000));
    EXPECT_GT(seenAtMarker, 0);
    EXPECT_LT(seenAtMarker, Burst) << "the burst held the event loop until its end";
    for (int i = 0; i < Burst; ++i)
        ASSERT_EQ(r.values[i], i);
}

TEST(BatchedWindowMessages, AHandlersNestedEventLoopReceivesTheMessagesBehindIt)
{
    BatchReceiver r;
    QList<int> seenInsideFirst;
    // While handling value 1, a nested loop runs until three values have arrived, so messages 2
    // and 3 must be delivered inside it.
    r.during = [&](int value) {
        if (value != 1) return;
        // As a modal dialog would: the replies behind this one still arrive.
        bwtest::WaitFor([&] { return r.values.size() == 3; }, 5000);
        seenInsideFirst = r.values;
    };
    for (int i = 1; i <= 3; ++i)
        PostOwned(&r, i);
    ASSERT_TRUE(bwtest::WaitFor([&] { return r.values.size() == 3 && !seenInsideFirst.isEmpty(); }));
    EXPECT_EQ(seenInsideFirst, (QList<int>{1, 2, 3}));
}

TEST(BatchedWindowMessages, WaitingMessagesAreFreedWithTheirTarget)
{
    auto *r = new BatchReceiver;
    for (int i = 0; i < 10; ++i)
        PostOwned(r, i);
    // All ten payloads are still waiting until their target is deleted.
    EXPECT_EQ(g_alive, 10);
    delete r;
    EXPECT_EQ(g_alive, 0);

    // A handler that destroys its own target: the rest is freed, not delivered.
    auto *self = new BatchReceiver;
    QPointer<QObject> alive(self);
    int delivered = 0;
    // The first handled message deletes its own target, so the other four must be freed rather
    // than delivered.
    self->during = [&](int) {
        ++delivered;
        delete self;
    };
    for (int i = 0; i < 5; ++i)
        PostOwned(self, i);
    bwtest::WaitFor([&] { return alive.isNull(); });
    // This runs any delivery still pending, so a stray second delivery would show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(g_alive, 0);

    // A target made after the first is gone gets a batch of its own.
    BatchReceiver again;
    PostOwned(&again, 7);
    ASSERT_TRUE(bwtest::WaitFor([&] { return again.values == QList<int>{7}; }));
    EXPECT_FALSE(PostBatchedWindowMessage(
        nullptr, WM_USER + 1, 0, reinterpret_cast<std::uintptr_t>(new Owned(8)), DeleteOwned<Owned>));
    EXPECT_EQ(g_alive, 0);
}
