// The reply path: every job posted back is freed exactly once, whatever
// happens to it; failures are logged in the standard form; replies for a
// torrent that is gone are dropped; the session replies and the refresh tick.
#include "ErrorLogUnit.h"
#include "FakeTray.h"
#include "GlobalUnit.h"
#include "MainForm.h"
#include "Messages.h"
#include "Prompts.h"
#include "ReplyDispatch.h"
#include "TestSupport.h"
#include "TorrentListModel.h"
#include "TorrentViewSource.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Counts TCountedJob objects alive right now. The ownership tests reset it to zero, and they
// expect it back at zero once every reply has been handled or discarded.
std::atomic<int> g_live{0};
// Counts destructor runs. If a job were freed twice, this would pass the number of jobs created;
// if one leaked, it would fall short.
std::atomic<int> g_frees{0};

// A work job whose constructor and destructor move the two counters, so a test can see each job
// being freed. When built with fail set, DoWork throws, which gives the failure path a real job to
// carry.
class TCountedJob : public TCustomWorkObject
{
public:
    TCountedJob(bool fail, TWorkDoneEvent done) : TCustomWorkObject(std::move(done)), m_fail(fail)
    {
        ++g_live;
    }
    ~TCountedJob() override
    {
        --g_live;
        ++g_frees;
    }
    // With m_fail true the exception leaves DoWork. The reply then carries a failure, which is
    // logged as "[route name] (job class) exception class: message".
    void DoWork() override
    {
        if (m_fail) throw Exception("it broke");
    }

private:
    bool m_fail;
};

// A bare QObject that passes every custom event to its dispatcher. It stands in for the window
// that receives replies posted from worker threads.
class TReceiver : public QObject
{
public:
    TReplyDispatcher replies;
    int handled = 0;

protected:
    void customEvent(QEvent *e) override { replies.Dispatch(e); }
};

// Returns the whole error log as UTF-8 text, or an empty string if the file can't be opened. A
// missing log therefore makes the contains checks fail rather than throw.
QString LogText()
{
    QFile f(ErrorLogFileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A prompt service that answers no to every question and shows nothing, so a form can be built and
// driven without any modal dialog.
class TNoPrompts : public IPrompts
{
public:
    bool AskYesNo(const QString &, const QString &, QWidget *) override { return false; }
    void Inform(const QString &, const QString &, QWidget *) override {}
};

// A session-job factory that records the name of each job it is asked for and hands back a
// TCountedJob that succeeds. A test can then compare the exact list and order of queued work.
class TRecordingJobs : public ISessionJobFactory
{
public:
    QStringList *made;
    explicit TRecordingJobs(QStringList *m) : made(m) {}
    // Appends through the caller's pointer, so the QStringList must outlive the factory and the
    // form that owns it.
    TCustomWorkObject *Make(const QString &what, TWorkDoneEvent done)
    {
        *made << what;
        return new TCountedJob(false, std::move(done));
    }
    TCustomWorkObject *PopAlerts(TWorkDoneEvent d) override { return Make("PopAlerts", std::move(d)); }
    TCustomWorkObject *UpdateStatus(TWorkDoneEvent d) override { return Make("UpdateStatus", std::move(d)); }
    TCustomWorkObject *TorrentStatus(const QString &h, TWorkDoneEvent d) override
    {
        // The hash is part of the recorded name, so a tick over rows h1 and h3 records
        // "TorrentStatus h1" and "TorrentStatus h3" in row order.
        return Make("TorrentStatus " + h, std::move(d));
    }
    TCustomWorkObject *SetAlertMaskCategory(quint32 m, TWorkDoneEvent d) override
    {
        // The mask is written in decimal, to match the expectation that the alert-mask test builds
        // with QString::number.
        return Make("AlertMask " + QString::number(m), std::move(d));
    }
};

// A listed torrent without a record of the engine's, shown or filtered out.
void AddRow(TBrambleworthForm &form, const QString &hash, bool visible = true)
{
    // The row holds only a TorrentRecordData built from the hash, with no engine status behind it.
    form.List().AddTorrentRow(std::make_unique<TorrentRecordData>(hash));
    TorrentListModel &model = form.List().TorrentModel();
    // Visibility is set on the source model's row. The proxy then re-filters, so a hidden row
    // drops out of the rows the refresh tick walks.
    model.SetRowVisible(model.RowOf(hash), visible);
    form.List().TorrentProxy().RefreshFilter();
}

// Services for a test form: a fake tray and the no-answer prompts. When a list is given, session
// jobs come from the recording factory; otherwise the factory maker returns null.
TMainFormServices TestServices(QStringList *made = nullptr)
{
    TMainFormServices s;
    s.makeTray = [] { return std::make_unique<TFakeTray>(); };
    s.prompts = std::make_shared<TNoPrompts>();
    s.makeSessionJobs = [made]() -> std::unique_ptr<ISessionJobFactory> {
        return made ? std::make_unique<TRecordingJobs>(made) : nullptr;
    };
    return s;
}

// Posted events are sent first so queued replies reach their receivers. processEvents then handles
// anything those handlers posted in turn.
void Deliver()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
} // namespace

TEST(ReplyOwnership, JobsFromWorkersAreFreedExactlyOnce)
{
    g_live = 0;
    g_frees = 0;
    TReceiver receiver;
    int successes = 0;
    // A message number used only by this test's route, kept apart from the window's own messages.
    constexpr int Msg = WM_USER + 1500;
    // The second handled job makes its handler throw; it is freed all the same.
    receiver.replies.Route(Msg, "WMTest",
                           {[&](TJobPtr &) {
                                // The counter is incremented before the comparison, so the second
                                // call throws yet is still counted. Of the four jobs, three
                                // succeed and reach the handler: successes ends at 3, and the call
                                // that threw is one of them.
                                if (++successes == 2) throw Exception("handler broke");
                            },
                            nullptr, false});
    {
        // A pool of three threads. Leaving the block destroys the pool, but only after WaitFor has
        // seen all four jobs freed.
        TWorkThreadPool pool(3, true);
        // The second job fails in DoWork. It is logged under the route's name and the job's class
        // and never reaches the handler.
        for (bool fail : {false, true, false, false})
            pool.AddWork(new TCountedJob(fail, ReplyTo(&receiver, Msg)));
        // Waits until all four destructors have run, whether the job succeeded, failed in DoWork
        // or made its handler throw, so the checks below don't race the workers.
        ASSERT_TRUE(bwtest::WaitFor([&] { return g_frees == 4; }));
    }
    EXPECT_EQ(successes, 3);
    EXPECT_EQ(g_live, 0);
    const QString log = LogText();
    EXPECT_TRUE(log.contains("[WMTest] (TCountedJob) Exception: it broke")) << log.toStdString();
    // An exception from the handler itself is logged without a job-class part, unlike a failure
    // raised inside DoWork.
    EXPECT_TRUE(log.contains("[WMTest] Exception: handler broke")) << log.toStdString();
}

TEST(ReplyOwnership, AReplyToAWindowDestroyedBeforeDeliveryFreesItsJob)
{
    g_live = 0;
    // The receiver is on the heap so it can be deleted while replies still wait in its event
    // queue.
    auto *receiver = new TReceiver;
    std::thread worker([receiver] {
        for (int i = 0; i < 5; ++i) {
            auto *job = new TCountedJob(false, ReplyTo(receiver, WM_USER + 1500));
            // OnDone posts the job back to the receiver from the worker thread. No event loop runs
            // here, so all five replies stay queued.
            job->OnDone(job);
        }
    });
    worker.join();
    EXPECT_EQ(g_live, 5) << "five replies wait in the queue";
    // Deleting the receiver discards its pending posted events, and the test expects each job to
    // be freed along with them.
    delete receiver;
    EXPECT_EQ(g_live, 0);
}

TEST(StandardReply, FailureIsLoggedWithJobAndExceptionClass)
{
    TBrambleworthForm form(TestServices());
    // A null done-callback: the reply is posted by hand through EngineReply below.
    auto *job = new TPauseSession(nullptr);
    job->ErrorClass = "EEngineMissing";
    job->ErrorMessage = "no engine";
    // EngineReply(&form) builds the form's reply callback and calls it with the job at once.
    // Deliver then hands the posted reply to the form.
    EngineReply (&form)(job);
    Deliver();
    EXPECT_TRUE(LogText().contains("[WMPauseSession] (TPauseSession) EEngineMissing: no engine"));
    // A failed pause leaves the session unpaused and the caption still offering to pause.
    EXPECT_FALSE(form.Context().SessionPaused);
    EXPECT_EQ(form.PauseResumeCaption(), "&Pause Session");
}

TEST(StandardReply, ARepliesForATorrentThatIsGoneIsDropped)
{
    TBrambleworthForm form(TestServices());
    // Two 40-character hashes, of which only kept gets a row in the list.
    const QString kept = QString(40, 'a'), gone = QString(40, 'b');
    AddRow(form, kept);
    for (const QString &hash : {kept, gone}) {
        auto *job = new TPauseTorrent(hash, nullptr);
        job->ErrorClass = "Exception";
        // The message contains the hash, so the log shows which of the two replies was handled.
        job->ErrorMessage = "for " + hash;
        EngineReply (&form)(job);
    }
    Deliver();
    const QString log = LogText();
    EXPECT_TRUE(log.contains("[WMPauseTorrent] (TPauseTorrent) Exception: for " + kept));
    // The reply for gone is dropped before logging, so its hash appears nowhere in the log.
    EXPECT_FALSE(log.contains(gone));
}

TEST(SessionReplies, PauseAndResumeFollowTheEnginesAnswer)
{
    TBrambleworthForm form(TestServices());
    // Posts one reply to the form under the given message and delivers it at once, so each
    // expectation sees that reply's effect.
    auto post = [&](TCustomWorkObject *job, int msg) {
        ReplyTo(&form, msg)(job);
        Deliver();
    };
    auto *refused = new TPauseSession(nullptr);
    // Result 0 is a refusal from the engine; the pause below sets Result 1 to report success.
    refused->Result = 0;
    post(refused, WM_PAUSESESSION);
    EXPECT_FALSE(form.Context().SessionPaused) << "a refused pause changes nothing";

    auto *pause = new TPauseSession(nullptr);
    pause->Result = 1;
    post(pause, WM_PAUSESESSION);
    EXPECT_TRUE(form.Context().SessionPaused);
    EXPECT_EQ(form.PauseResumeCaption(), "&Resume Session");
    EXPECT_EQ(form.PauseResumeImage(), 89);

    auto *resume = new TResumeSession(nullptr);
    resume->Result = 1;
    post(resume, WM_RESUMESESSION);
    EXPECT_FALSE(form.Context().SessionPaused);
    EXPECT_EQ(form.PauseResumeCaption(), "&Pause Session");
    EXPECT_EQ(form.PauseResumeImage(), 90);
}

TEST(SessionReplies, LimitsAndRatesReachTheSettingsOnlyOnSuccess)
{
    // The settings objects live for the whole test; SessionSettingsObj and SessionParamsObj below
    // read the values the replies store.
    TSettingsObjects settings;
    TBrambleworthForm form(TestServices());
    auto post = [&](TCustomWorkObject *job, int msg) {
        ReplyTo(&form, msg)(job);
        Deliver();
    };
    const int oldDownloads = SessionSettingsObj().active_downloads;
    // Two replies that don't succeed. The first carries an error class; the second has no error
    // but Result is left unset rather than 1. Neither may touch active_downloads.
    auto *failed = new TSetActiveLimits(1, 2, 3, false, nullptr);
    failed->ErrorClass = "Exception";
    post(failed, WM_ACTIVELIMITS);
    auto *refused = new TSetActiveLimits(1, 2, 3, false, nullptr);
    post(refused, WM_ACTIVELIMITS);
    EXPECT_EQ(SessionSettingsObj().active_downloads, oldDownloads);

    auto *ok = new TSetActiveLimits(4, 5, 6, false, nullptr);
    ok->Result = 1;
    post(ok, WM_ACTIVELIMITS);
    EXPECT_EQ(SessionSettingsObj().active_downloads, 4);
    EXPECT_EQ(SessionSettingsObj().active_seeds, 5);
    EXPECT_EQ(SessionSettingsObj().active_limit, 6);
    // The fourth constructor argument, false, is stored as 0.
    EXPECT_EQ(SessionSettingsObj().dont_count_slow_torrents, 0);

    struct RateCase
    {
        int answer;
        int stored;
    };
    // The engine's answer and what ends up in the session parameters: 51200 is kept as is, -1
    // stays -1, and 0 is also stored as -1.
    for (const RateCase &c : {RateCase{51200, 51200}, RateCase{-1, -1}, RateCase{0, -1}}) {
        // The rate jobs carry no error, so each reply stores the value passed to the constructor.
        post(new TDownloadRateLimit(c.answer, nullptr), WM_DOWNLOADRATE);
        post(new TUploadRateLimit(c.answer, nullptr), WM_UPLOADRATE);
        EXPECT_EQ(SessionParamsObj().download_limit, c.stored) << c.answer;
        EXPECT_EQ(SessionParamsObj().upload_limit, c.stored) << c.answer;
    }
}

TEST(RefreshTick, QueuesAlertsStatusAndOneJobPerVisibleTorrent)
{
    QStringList made;
    TBrambleworthForm form(TestServices(&made));
    // With no rows, a tick queues only alert polling and the status update.
    form.Session().SessionTimerTimer();
    EXPECT_EQ(made, (QStringList{"PopAlerts", "UpdateStatus"}));

    made.clear();
    AddRow(form, "h1");
    // h2 is filtered out, so the tick asks for the status of h1 and h3 only, in row order.
    AddRow(form, "h2", false);
    AddRow(form, "h3");
    form.Session().SessionTimerTimer();
    EXPECT_EQ(made, (QStringList{"PopAlerts", "UpdateStatus", "TorrentStatus h1", "TorrentStatus h3"}));

    made.clear();
    // While terminating, a tick queues only PopAlerts. The flag is cleared before the expectation
    // so that a failure here doesn't leave the global set for later tests.
    Global().SetTerminating(true);
    form.Session().SessionTimerTimer();
    Global().SetTerminating(false);
    EXPECT_EQ(made, QStringList{"PopAlerts"});
}

TEST(RefreshTick, AlertMaskIsSentOnlyWhileASessionRuns)
{
    TSettingsObjects settings;
    QStringList made;
    TBrambleworthForm form(TestServices(&made));
    // The session timer isn't running yet, so no mask job is made.
    form.Session().SetAlertMask();
    EXPECT_TRUE(made.isEmpty());
    // A running timer counts as a running session. It is stopped right after the call so it queues
    // no further jobs while the test goes on.
    form.SessionTimer().start();
    form.Session().SetAlertMask();
    form.SessionTimer().stop();
    EXPECT_EQ(made, QStringList{"AlertMask " + QString::number(SessionParamsObj().AlertMask())});
}

// A route made from a job class alone answers that class's reply under the
// name the log writes, and hands the handler the job as its class.
TEST(TypedRoutes, TheJobClassGivesTheNumberAndTheName)
{
    TReplyDispatcher replies;
    int seen = 0;
    // On<T> takes both the message number and the route's name from the job class, and passes the
    // handler a TPauseSession reference.
    replies.On<TPauseSession>([&](TPauseSession &job) { seen = job.Result; });
    EXPECT_TRUE(replies.IsRouted(WM_PAUSESESSION));
    EXPECT_EQ(replies.NameOf(WM_PAUSESESSION), "WMPauseSession");

    auto *job = new TPauseSession(nullptr);
    job->Result = 7;
    // Builds the event the way a worker's reply arrives: the job pointer as an integer payload
    // plus a deleter for it, so the event owns the job.
    WindowMessageEvent e(job->ReplyMessage(), 0, reinterpret_cast<std::uintptr_t>(job),
                         &DeleteOwned<TCustomWorkObject>);
    // Dispatch returns true because this message has a route.
    EXPECT_TRUE(replies.Dispatch(&e));
    EXPECT_EQ(seen, 7);
}

// The standard routes name every engine reply and application event.
TEST(TypedRoutes, EveryMessageOfTheWindowHasANamedStandardRoute)
{
    TReplyDispatcher replies;
    replies.RouteStandard();
    // Every number from WM_SHUTDOWNAPP to WM_MOVESTORAGE must be routed and named. A new message
    // placed inside that range without a standard route fails here.
    for (int msg = WM_SHUTDOWNAPP; msg <= WM_MOVESTORAGE; ++msg) {
        EXPECT_TRUE(replies.IsRouted(msg)) << msg;
        EXPECT_TRUE(replies.NameOf(msg).startsWith("WM")) << msg;
    }
    // These five messages lie outside that range and are checked one by one.
    for (int msg : {WM_LAYOUTMODE, WM_LOWDISKSPACE, WM_DETAILTABS, WM_SAVERESUMEDATA, WM_UPDINCREMENTAL})
        EXPECT_TRUE(replies.IsRouted(msg)) << msg;
}
