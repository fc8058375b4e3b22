// The session area on a bare window: replies that arrive once the exit has
// begun, failures logged once, and the exit started by logind's power-off
// announcement.
#include "FakeLogind.h"
#include "GlobalUnit.h"
#include "LogindInhibitor.h"
#include "SessionAreaFixture.h"
#include "TestSupport.h"
#include "engine/SessionJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <gtest/gtest.h>

using namespace sessiontest;

namespace {
TCustomWorkObject *Failing(TCustomWorkObject *job, const QString &error)
{
    job->ErrorClass = "Exception";
    job->ErrorMessage = error;
    return job;
}

TCreateSession *Created(int32_t handle)
{
    auto *job = new TCreateSession(nullptr);
    job->Result = handle;
    return job;
}

TInitializeSession *Initialised(int32_t result)
{
    auto *job = new TInitializeSession(TSessionParamsRec{}, nullptr);
    job->Result = result;
    return job;
}
} // namespace

TEST(SessionArea, StartRepliesAfterTheExitBeganQueueNothingAndStartNoTimer)
{
    const std::function<TCustomWorkObject *()> cases[] = {
        [] { return Created(7); },
        [] { return Created(0); },
        [] { return Initialised(1); },
        [] { return Failing(Initialised(0), "refused"); },
    };
    for (const auto &make : cases) {
        TSettingsObjects objects;
        TBareSession bare;
        Global().SetTerminating(true);
        TCustomWorkObject *job = make();
        const QString name = job->ClassName();
        bare.Reply(job);
        EXPECT_TRUE(bare.queued.isEmpty()) << name.toStdString();
        EXPECT_FALSE(bare.context->SessionTimer().isActive()) << name.toStdString();
        EXPECT_FALSE(bare.session->InitSessionTimer().isActive()) << name.toStdString();
        bare.Deliver();
        EXPECT_TRUE(bare.prompts->shown.isEmpty()) << "no start-failure notice while the program ends";
        Global().SetTerminating(false);
    }
}

TEST(SessionArea, AFailedReplyRoutedForItsFailureIsLoggedOnce)
{
    struct Case
    {
        std::function<TCustomWorkObject *()> make;
        QString line;
    };
    const Case cases[] = {
        {[] { return Failing(Created(0), "no engine"); },
         "[WMCreateSession] (TCreateSession) Exception: no engine"},
        {[] { return Failing(Initialised(0), "refused"); },
         "[WMInitSession] (TInitializeSession) Exception: refused"},
        {[] { return Failing(new TDeleteSession(10, false, nullptr), "stuck"); },
         "[WMDeleteSession] (TDeleteSession) Exception: stuck"},
    };
    for (const Case &c : cases) {
        TSettingsObjects objects;
        TBareSession bare;
        bare.Reply(c.make());
        EXPECT_EQ(LogText().count(c.line), 1) << c.line.toStdString();
    }
}

TEST(SessionArea, ThePowerOffAnnouncementRunsTheExitAsATerminationSignalDoes)
{
    TPrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon could not be started";
    TFakeLogind logind(bus.Address());
    ASSERT_TRUE(logind.Registered());
    TLogindBus where;
    where.address = bus.Address();
    auto inhibitor = std::make_shared<TLogindInhibitor>(where);
    inhibitor->Take();
    ASSERT_TRUE(bwtest::WaitFor([&] { return inhibitor->Held(); }, 20000));

    TBareSession bare([&](TMainFormServices &s) { s.shutdownInhibitor = inhibitor; });
    bare.window.show();

    logind.AnnounceShutdown(false); // a power-off given up: nothing happens
    bwtest::WaitFor([] { return false; }, 300);
    EXPECT_FALSE(Global().GetTerminating());

    logind.AnnounceShutdown(true);
    ASSERT_TRUE(bwtest::WaitFor([] { return Global().GetTerminating(); }, 20000));
    EXPECT_TRUE(bare.session->AbortSessionOnExit) << "the session is deleted with abort, as for SIGTERM";
    EXPECT_FALSE(bare.window.isVisible());
    ASSERT_TRUE(bwtest::WaitFor([&] { return bare.queued.contains("TDeleteSession"); }, 20000));
    EXPECT_TRUE(logind.LockHeld()) << "given back by the start routine once the settings are written";
}
