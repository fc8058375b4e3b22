// The shutdown lock: taken from logind as a delay lock, given back by closing
// it, and a run without logind going on with one line in the error log. All
// against a fake logind on a bus of the test's own.
#include "ErrorLogUnit.h"
#include "FakeLogind.h"
#include "LogindInhibitor.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
QString LogText()
{
    QFile f(ErrorLogFileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TLogindBus BusAt(const QString &address)
{
    TLogindBus bus;
    bus.address = address;
    return bus;
}
} // namespace

TEST(LogindInhibitor, TakesADelayLockOnShutdownAndGivesItBackByClosingIt)
{
    TPrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon could not be started";
    TFakeLogind logind(bus.Address());
    ASSERT_TRUE(logind.Registered());

    TLogindInhibitor inhibitor(BusAt(bus.Address()));
    inhibitor.Take();
    ASSERT_TRUE(bwtest::WaitFor([&] { return inhibitor.Held(); }, 20000));
    EXPECT_EQ(logind.Calls(),
              QStringList{"shutdown|Brambleworth|Saving the torrents' resume data and the settings|delay"});
    EXPECT_TRUE(logind.LockHeld());
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Held());
    EXPECT_TRUE(bwtest::WaitFor([&] { return !logind.LockHeld(); }, 20000)) << "the lock is given back";
    EXPECT_FALSE(LogText().contains("[LogindInhibitor]"));
}

TEST(LogindInhibitor, WithoutLogindOneLineIsLoggedAndTheRunGoesOn)
{
    TPrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon could not be started";
    // A bus nobody answers on as logind, and no bus at all.
    for (const QString &address : {bus.Address(), bwtest::TestRoot() + "/no-such-bus"}) {
        QFile::remove(ErrorLogFileName());
        TLogindInhibitor inhibitor(BusAt(address.startsWith("unix:") ? address : "unix:path=" + address));
        inhibitor.Take();
        ASSERT_TRUE(bwtest::WaitFor([&] { return LogText().contains("[LogindInhibitor]"); }, 20000))
            << address.toStdString();
        bwtest::WaitFor([] { return false; }, 300);
        EXPECT_EQ(LogText().count("[LogindInhibitor]"), 1) << address.toStdString();
        EXPECT_FALSE(inhibitor.Held());
    }
}
