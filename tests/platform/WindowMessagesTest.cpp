#include "WindowMessages.h"

#include "TestSupport.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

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
        delete r; // receiver gone before delivery
    }
    EXPECT_EQ(g_alive, 0);

    Receiver notTaking;
    notTaking.take = false;
    PostWindowMessage(&notTaking, WM_USER + 1016, 0, reinterpret_cast<std::uintptr_t>(new Owned(4)),
                      DeleteOwned<Owned>);
    ASSERT_TRUE(bwtest::WaitFor([&] { return notTaking.messages.size() == 1; }));
    EXPECT_EQ(g_alive, 0);

    EXPECT_FALSE(PostWindowMessage(nullptr, WM_USER + 1, 0, reinterpret_cast<std::uintptr_t>(new Owned(5)),
                                   DeleteOwned<Owned>));
    EXPECT_FALSE(PostWindowMessage(&notTaking, 5, 0, reinterpret_cast<std::uintptr_t>(new Owned(6)),
                                   DeleteOwned<Owned>));
    EXPECT_EQ(g_alive, 0);
}
