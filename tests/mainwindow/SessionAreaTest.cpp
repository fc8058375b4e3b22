// The session area on a bare window: replies that arrive once the exit has
// begun, failures logged once, the exit started by logind's power-off
// announcement, and the dialogs open at exit.
#include "AboutUnit.h"
#include "AddFromUrlUnit.h"
#include "AddRSSFeedUnit.h"
#include "BandwidthMgrUnit.h"
#include "CreateTorrentFormUnit.h"
#include "FakeLogind.h"
#include "FeedbackFormUnit.h"
#include "GlobalUnit.h"
#include "LogindInhibitor.h"
#include "ModalResults.h"
#include "SearchDlgUnit.h"
#include "SessionAreaFixture.h"
#include "TestSupport.h"
#include "WizardFormUnit.h"
#include "engine/SessionJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sessiontest;

namespace {
// Marks the job as failed with error class "Exception" and the given message, and returns the same
// pointer so it can wrap Created or Initialised. The failure log lines checked below are built
// from these two fields, as in "(TCreateSession) Exception: no engine".
TCustomWorkObject *Failing(TCustomWorkObject *job, const QString &error)
{
    job->ErrorClass = "Exception";
    job->ErrorMessage = error;
    return job;
}

// Builds a session-creation reply carrying the given handle. The start tests treat handle 0 as a
// failed creation and any other handle, such as 7, as a created session.
TCreateSession *Created(int32_t handle)
{
    auto *job = new TCreateSession(nullptr);
    job->Result = handle;
    return job;
}

// Builds an initialisation reply from empty session parameters. Result 1 counts as success and 0
// as failure in the start tests.
TInitializeSession *Initialised(int32_t result)
{
    auto *job = new TInitializeSession(TSessionParamsRec{}, nullptr);
    job->Result = result;
    return job;
}
} // namespace

// Each reply arrives with the terminating flag already set, so the area must see that the exit has
// begun and do nothing with it, whether the start succeeded or failed.
TEST(SessionArea, StartRepliesAfterTheExitBeganQueueNothingAndStartNoTimer)
{
    const std::function<TCustomWorkObject *()> cases[] = {
        [] { return Created(7); },
        [] { return Created(0); },
        [] { return Initialised(1); },
        [] { return Failing(Initialised(0), "refused"); },
    };
    for (const auto &make : cases) {
        // A fresh settings set and bare session for each case, so the queued list, the timers and
        // the prompts start empty every time.
        TSettingsObjects objects;
        TBareSession bare;
        Global().SetTerminating(true);
        TCustomWorkObject *job = make();
        const QString name = job->ClassName();
        bare.Reply(job);
        EXPECT_TRUE(bare.queued.isEmpty()) << name.toStdString();
        EXPECT_FALSE(bare.context->SessionTimer().isActive()) << name.toStdString();
        EXPECT_FALSE(bare.session->InitSessionTimer().isActive()) << name.toStdString();
        // A second delivery lets any notice posted while the reply was handled reach the prompts
        // before they are checked.
        bare.Deliver();
        EXPECT_TRUE(bare.prompts->shown.isEmpty()) << "no start-failure notice while the program ends";
        // Clears the process-wide flag so the next case, and every later test, starts with the
        // program running; the EXPECT checks above do not abort, so this line is always reached.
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
        // The log is read as a whole file, so a count of exactly one catches a line that is
        // missing as well as one written twice for the same failure.
        EXPECT_EQ(LogText().count(c.line), 1) << c.line.toStdString();
    }
}

TEST(SessionArea, ThePowerOffAnnouncementRunsTheExitAsATerminationSignalDoes)
{
    TPrivateBus bus;
    // The test needs its own bus; without a daemon the ASSERT ends it here.
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon could not be started";
    TFakeLogind logind(bus.Address());
    ASSERT_TRUE(logind.Registered());
    TLogindBus where;
    where.address = bus.Address();
    auto inhibitor = std::make_shared<TLogindInhibitor>(where);
    // The inhibitor takes its lock before the window exists, and the wait of up to 20 s lets the
    // fake logind grant it.
    inhibitor->Take();
    ASSERT_TRUE(bwtest::WaitFor([&] { return inhibitor->Held(); }, 20000));

    // The adjust hook hands the inhibitor to the services before the context is built from them.
    TBareSession bare([&](TMainFormServices &s) { s.shutdownInhibitor = inhibitor; });
    bare.window.show();

    logind.AnnounceShutdown(false); // a power-off given up: nothing happens
    // The predicate is never true, so this simply runs the event loop for 300 ms to give a wrongly
    // handled announcement time to act.
    bwtest::WaitFor([] { return false; }, 300);
    EXPECT_FALSE(Global().GetTerminating());

    logind.AnnounceShutdown(true);
    ASSERT_TRUE(bwtest::WaitFor([] { return Global().GetTerminating(); }, 20000));
    EXPECT_TRUE(bare.session->AbortSessionOnExit) << "the session is deleted with abort, as for SIGTERM";
    EXPECT_FALSE(bare.window.isVisible());
    // The exit deletes the session through a queued job; the fixture records its class name and
    // drops it.
    ASSERT_TRUE(bwtest::WaitFor([&] { return bare.queued.contains("TDeleteSession"); }, 20000));
    // The fixture drops every queued job, so the start routine never runs here and the lock stays
    // with the inhibitor.
    EXPECT_TRUE(logind.LockHeld()) << "given back by the start routine once the settings are written";
}

TEST(SessionArea, AtExitOpenDialogsEndWithAbortAndTheToolWindowsHide)
{
    TSettingsObjects objects;
    TBareSession bare;
    bare.window.show();
    // Both vectors are sized to the wizard's own counts and filled with placeholder entries, so
    // the wizard can be built without real devices or engines.
    QVector<TWizardDevice> devices(TWizardForm::DeviceCount, TWizardDevice{"Device", false});
    QVector<TWizardEngine> engines(TWizardForm::EngineCount,
                                   TWizardEngine{"Engine", "/s?q=%s", "+", "/", true});
    struct Case
    {
        const char *name;
        QDialog *dialog;
        bool modal;
    };
    // Modal dialogs are opened with open(), which returns at once, so all eight stay up together;
    // the others are only shown.
    const Case cases[] = {
        {"scheduler",
         new TBandwidthMgrForm(&SchedulerSettingsObj(), &SessionParamsObj(), {}, 0, &bare.window), true},
        {"wizard", new TWizardForm(devices, engines, &bare.window), true},
        {"web search", new TSearchDlgForm({}, &bare.window), true},
        {"about", new TAboutForm(&bare.window), true},
        {"feed", new TAddRSSFeedForm(&bare.window, false), true},
        {"create torrent", new TCreateTorrentForm({}, &bare.window), false},
        {"add from url", new TAddFromUrlForm({}, &bare.window), false},
        {"feedback", new TFeedbackForm(&bare.window), false},
    };
    QMap<QString, int> results;
    QList<QPointer<QDialog>> dialogs;
    for (const Case &c : cases) {
        // Each finished signal stores the dialog's result under its name; a dialog that never
        // finishes leaves no entry.
        QObject::connect(c.dialog, &QDialog::finished,
                         [&results, name = QString(c.name)](int r) { results[name] = r; });
        if (c.modal)
            c.dialog->open();
        else
            c.dialog->show();
        dialogs << c.dialog;
    }
    // Starts the exit the way the exit menu entry does, with all eight dialogs up.
    bare.session->popExitClick();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        // The QPointer turns null if the exit deleted the dialog, so a deleted dialog passes just
        // as a hidden one does.
        EXPECT_TRUE(!dialogs[i] || !dialogs[i]->isVisible()) << c.name;
        if (c.modal)
            EXPECT_EQ(results.value(c.name, -1), mrAbort) << c.name;
        else
            EXPECT_FALSE(results.contains(c.name)) << c.name << ": hidden, not ended";
    }
    // Deleting a null QPointer's data is a no-op, so dialogs the exit already destroyed are
    // skipped.
    for (const QPointer<QDialog> &d : dialogs)
        delete d.data();
}

TEST(SessionArea, AnExitWhileTheAboutBoxRunsEndsItWithAbort)
{
    TBareSession bare;
    bare.window.show();
    int result = -1;
    // A zero-delay timer runs only once an event loop turns, which here is the loop inside
    // ShowAboutForm, so the exit is started while the box is up.
    QTimer::singleShot(0, &bare.window, [&] {
        // An ASSERT inside the lambda only returns from the lambda, not from the test.
        ASSERT_TRUE(AboutForm());
        QObject::connect(AboutForm(), &QDialog::finished, [&](int r) { result = r; });
        bare.session->popExitClick();
    });
    ShowAboutForm(&bare.window); // returns once the box has ended
    EXPECT_EQ(result, mrAbort);
    // The exit ran to the point of setting the terminating flag, not just closing the box.
    EXPECT_TRUE(Global().GetTerminating());
}
