// The refresh tick with many torrents and slow replies, the status reply's
// one-row update, and the session end of the exit.
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "ReplyDispatch.h"
#include "TorrentListModel.h"
#include "TorrentStatsModel.h"
#include "WindowFixture.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "engine/TorrentUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <cstring>
#include <gtest/gtest.h>

using namespace windowtest;

namespace {
QString HashNo(int i)
{
    return QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
}

// Status jobs that never answer: the engine is stuck.
class TSilentJobs : public ISessionJobFactory
{
public:
    int *statusJobs;
    explicit TSilentJobs(int *count) : statusJobs(count) {}
    TCustomWorkObject *PopAlerts(TWorkDoneEvent) override { return new TPopAlerts(nullptr); }
    TCustomWorkObject *UpdateStatus(TWorkDoneEvent) override { return new TUpdateStatus(nullptr); }
    TCustomWorkObject *TorrentStatus(const QString &h, TWorkDoneEvent) override
    {
        ++*statusJobs;
        return new TGetTorrentStatus(h, nullptr);
    }
    TCustomWorkObject *SetAlertMaskCategory(quint32 m, TWorkDoneEvent) override
    {
        return new TSetAlertMaskCategory(int32_t(m), nullptr);
    }
};

void AddRows(TBrambleworthForm &form, int n)
{
    for (int i = 0; i < n; ++i) {
        auto *job = new TAddTorrent("/t/x.torrent", TAddTorrentParamsRec{}, nullptr);
        job->Hash = HashNo(i + 1);
        EngineReply (&form)(job);
    }
    // Thousands of replies arrive in several slices of the event loop, slowly
    // on a busy machine.
    bwtest::WaitFor([&] { return form.List().TorrentModel().rowCount() >= n; }, 60000);
}

// queued: paused and auto-managed, as the engine reports a queued torrent.
TGetTorrentStatus *StatusJob(const QString &hash, int state, float progress, const char *error = "",
                             bool queued = false)
{
    TTorrentStatusRec rec{};
    std::strcpy(rec.name, "payload.bin");
    rec.state = state;
    rec.progress = progress;
    rec.size = 1048576;
    rec.download_rate = 2048;
    rec.download_payload_rate = 2048;
    rec.num_peers = 1;
    rec.list_peers = 3;
    rec.paused = queued ? 1 : 0;
    rec.auto_managed = queued ? 1 : 0;
    std::strncpy(rec.error, error, sizeof rec.error - 1);
    fake::Engine::Instance().Scripted().Status = rec;
    auto *job = new TGetTorrentStatus(hash, nullptr);
    job->DoWork();
    return job;
}
} // namespace

TEST(RefreshTick, TwoTicksWithoutRepliesQueueOneStatusJobPerTorrent)
{
    TSettingsObjects objects;
    Fixture f;
    int statusJobs = 0;
    TMainFormServices s = f.Services();
    s.makeSessionJobs = [&] { return std::make_unique<TSilentJobs>(&statusJobs); };
    TBrambleworthForm form(std::move(s));
    const int n = 2000;
    AddRows(form, n);
    ASSERT_EQ(form.List().TorrentModel().rowCount(), n);

    form.Session().SessionTimerTimer();
    form.Session().SessionTimerTimer();
    EXPECT_EQ(statusJobs, n) << "not 2N";
    EXPECT_EQ(form.List().StatusJobsInFlight(), n);
}

TEST(RefreshTick, OneReplyChangesOneRowOfEachModelAndNeverResets)
{
    TSettingsObjects objects;
    Fixture f;
    int statusJobs = 0;
    TMainFormServices s = f.Services();
    s.makeSessionJobs = [&] { return std::make_unique<TSilentJobs>(&statusJobs); };
    TBrambleworthForm form(std::move(s));
    AddRows(form, 50);
    const QString hash = HashNo(17);
    form.Session().SessionTimerTimer();
    ASSERT_EQ(form.List().StatusJobsInFlight(), 50);

    TorrentListModel &list = form.List().TorrentModel();
    TorrentStatsModel &stats = form.List().TorrentStats();
    QSignalSpy listChanged(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy statsChanged(&stats, &QAbstractItemModel::dataChanged);
    QSignalSpy listReset(&list, &QAbstractItemModel::modelReset);
    QSignalSpy statsReset(&stats, &QAbstractItemModel::modelReset);
    QSignalSpy listLayout(&list, &QAbstractItemModel::layoutChanged);

    EngineReply (&form)(StatusJob(hash, 3, 0.5f));
    QCoreApplication::sendPostedEvents();
    // The views hear of changed rows at the next turn of the event loop.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(listChanged.size(), 1);
    EXPECT_EQ(listChanged[0][0].toModelIndex().row(), list.RowOf(hash));
    EXPECT_EQ(listChanged[0][1].toModelIndex().row(), list.RowOf(hash));
    ASSERT_EQ(statsChanged.size(), 1);
    EXPECT_EQ(statsChanged[0][0].toModelIndex().row(), statsChanged[0][1].toModelIndex().row());
    EXPECT_EQ(listReset.size() + statsReset.size() + listLayout.size(), 0);

    const QStringList row = form.List().ListRowTexts().at(list.RowOf(hash)).split('\t');
    EXPECT_EQ(row.at(1 + TorrentListModel::ColName), "payload.bin");
    EXPECT_EQ(row.at(1 + TorrentListModel::ColStatus), "downloading");
    EXPECT_EQ(row.at(1 + TorrentListModel::ColProgress), "50.00%");
    EXPECT_EQ(row.at(1 + TorrentListModel::ColPeers), "1(3)");
    TTorrent *t = form.List().FindTorrent(hash);
    ASSERT_EQ(t->SpeedList.Count(), 1);
    EXPECT_DOUBLE_EQ(t->SpeedList.Items(0).DownloadRate(), 2.0);
    EXPECT_EQ(t->EtaSamples(), 1) << "one remaining-time sample per reply";

    // Answered, and out of sight: from now on the engine's list of changed
    // torrents brings its news, so the next tick does not ask for it.
    EXPECT_EQ(form.List().StatusJobsInFlight(), 49);
    form.Session().SessionTimerTimer();
    EXPECT_EQ(form.List().StatusJobsInFlight(), 49);
    EXPECT_EQ(statusJobs, 50);
}

TEST(RefreshTick, AFailedOrLateReplyFreesItsTorrentForTheNextTick)
{
    TSettingsObjects objects;
    Fixture f;
    int statusJobs = 0;
    TMainFormServices s = f.Services();
    s.makeSessionJobs = [&] { return std::make_unique<TSilentJobs>(&statusJobs); };
    TBrambleworthForm form(std::move(s));
    AddRows(form, 2);
    form.Session().SessionTimerTimer();
    EXPECT_EQ(form.List().StatusJobsInFlight(), 2);

    auto *failed = new TGetTorrentStatus(HashNo(1), nullptr);
    failed->ErrorClass = "Exception";
    failed->ErrorMessage = "gone";
    EngineReply (&form)(failed);
    Deliver();
    EXPECT_TRUE(LogText().contains("[WMTorrentStatus] (TGetTorrentStatus) Exception: gone"));
    EXPECT_EQ(form.List().StatusJobsInFlight(), 1);

    // A removed torrent's late reply changes nothing.
    form.List().RemoveTorrentRow(HashNo(2));
    EXPECT_EQ(form.List().StatusJobsInFlight(), 0);
    EngineReply (&form)(StatusJob(HashNo(2), 5, 1.0f));
    Deliver();
    EXPECT_EQ(form.List().TorrentModel().rowCount(), 1);
    EXPECT_EQ(form.List().FindTorrent(HashNo(2)), nullptr);
    form.Session().SessionTimerTimer();
    EXPECT_EQ(statusJobs, 3);
}

// Counts the status jobs per torrent; none of them answers by itself.
class TCountingJobs : public TSilentJobs
{
public:
    QHash<QString, int> asked;
    int total = 0;
    TCountingJobs() : TSilentJobs(&total) {}
    TCustomWorkObject *TorrentStatus(const QString &h, TWorkDoneEvent done) override
    {
        ++asked[h];
        return TSilentJobs::TorrentStatus(h, std::move(done));
    }
};

// Also counts the changed-status jobs; the test answers them itself.
class TChangedJobs : public TCountingJobs
{
public:
    int changedJobs = 0;
    TCustomWorkObject *ChangedStatus(TWorkDoneEvent) override
    {
        ++changedJobs;
        return new TGetChangedStatus(nullptr);
    }
};

TEST(RefreshTick, OutOfSightATorrentIsAskedForOnlyUntilItHasAStatusThenTheEnginesChangesBringItsNews)
{
    TSettingsObjects objects;
    Fixture f;
    TChangedJobs *jobs = nullptr;
    TMainFormServices s = f.Services();
    s.makeSessionJobs = [&] {
        auto made = std::make_unique<TChangedJobs>();
        jobs = made.get();
        return made;
    };
    TBrambleworthForm form(std::move(s));
    const int n = 40;
    AddRows(form, n);
    ASSERT_NE(jobs, nullptr);

    // No row has a status yet: each is asked once, beside one changed-status job.
    form.Session().SessionTimerTimer();
    EXPECT_EQ(jobs->asked.size(), n);
    EXPECT_EQ(jobs->changedJobs, 1);
    for (const QString &hash : jobs->asked.keys())
        EngineReply (&form)(StatusJob(hash, 3, 0.5f));
    Deliver();

    // Every row answered and none in sight: the tick asks for no torrent, and
    // no second changed-status job while the first is out.
    jobs->asked.clear();
    form.Session().SessionTimerTimer();
    form.Session().SessionTimerTimer();
    EXPECT_TRUE(jobs->asked.isEmpty());
    EXPECT_EQ(jobs->changedJobs, 1);

    // The engine reports torrent 5 changed (and one the list does not know).
    auto *changed = new TGetChangedStatus(nullptr);
    for (const QString &hash : {HashNo(5), HashNo(999)}) {
        TGetChangedStatus::TItem item{};
        std::memcpy(item.Hash, hash.toLatin1().constData(), 40);
        const std::unique_ptr<TGetTorrentStatus> job(StatusJob(hash, 5, 1.0f));
        item.Rec = *job->Rec();
        changed->Items.push_back(item);
    }
    EngineReply (&form)(changed);
    Deliver();
    TorrentListModel &list = form.List().TorrentModel();
    const QStringList row = form.List().ListRowTexts().at(list.RowOf(HashNo(5))).split('\t');
    EXPECT_EQ(row.at(1 + TorrentListModel::ColProgress), "100.00%");
    EXPECT_EQ(form.List().FindTorrent(HashNo(5))->SpeedList.Count(), 2);
    const QStringList other = form.List().ListRowTexts().at(list.RowOf(HashNo(6))).split('\t');
    EXPECT_EQ(other.at(1 + TorrentListModel::ColProgress), "50.00%");
    EXPECT_EQ(list.rowCount(), n) << "an unknown torrent's news lists nothing";

    // Answered: the next tick sends the next changed-status job.
    form.Session().SessionTimerTimer();
    EXPECT_EQ(jobs->changedJobs, 2);
    EXPECT_TRUE(jobs->asked.isEmpty());
}

TEST(SessionEnd, PausesDrainsAndDeletesWithTheBoundedTimeOut)
{
    struct Case
    {
        int torrents;
        bool abortOnExit;
        int timeout;
    };
    for (const Case &c : {Case{0, false, 10}, Case{4, true, 12}}) {
        TSettingsObjects objects;
        Global().SetTerminating(false);
        Fixture f;
        int timeout = -1;
        bool abort = false;
        f.onQueued = [&](const TCustomWorkObject &job) {
            if (auto *d = dynamic_cast<const TDeleteSession *>(&job)) {
                timeout = d->Timeout;
                abort = d->Abort;
            }
        };
        TBrambleworthForm form(f.Services());
        AddRows(form, c.torrents);
        form.Session().AbortSessionOnExit = c.abortOnExit;
        bool closed = false;
        QObject::connect(&form, &TBrambleworthForm::Closed, [&] { closed = true; });
        form.popExitClick();
        ASSERT_TRUE(bwtest::WaitFor([&] { return closed; }, 15000));
        EXPECT_EQ(timeout, c.timeout);
        EXPECT_EQ(abort, c.abortOnExit);
        const int pause = f.queued.indexOf("TPauseSession");
        const int del = f.queued.indexOf("TDeleteSession");
        ASSERT_GE(pause, 0);
        ASSERT_GT(del, pause);
        // One alert job every 250 ms for max(1, min(5, n)) seconds; alerts
        // never run out here, so the drain takes its whole time. The written
        // resume data brings one alert job forward.
        const int drained = f.queued.mid(pause, del - pause).count("TPopAlerts");
        const int seconds = std::max(1, std::min(5, c.torrents));
        EXPECT_GE(drained, seconds * 4 - 1);
        EXPECT_LE(drained, seconds * 4 + 2);
        EXPECT_TRUE(fake::Engine::Instance().Calls().filter("DeleteSession|").size() == 1);
    }
}

// The engine writes the resume data while the drain runs; once that is done
// and an alert job finds nothing left, the session is deleted at once.
TEST(SessionEnd, TheDrainEndsOnceTheResumeDataIsWrittenAndNoAlertIsLeft)
{
    TSettingsObjects objects;
    Global().SetTerminating(false);
    Fixture f;
    fake::Engine::Instance().Scripted().Results["PopSessionAlerts"] = 0;
    TBrambleworthForm form(f.Services());
    AddRows(form, 4);
    bool closed = false;
    QObject::connect(&form, &TBrambleworthForm::Closed, [&] { closed = true; });
    form.popExitClick();
    ASSERT_TRUE(bwtest::WaitFor([&] { return closed; }, 15000));
    const int pause = f.queued.indexOf("TPauseSession");
    const int save = f.queued.indexOf("TSaveResumeData");
    const int del = f.queued.indexOf("TDeleteSession");
    ASSERT_GE(pause, 0);
    EXPECT_GT(save, pause);
    ASSERT_GT(del, save);
    // The bound would have been 4 s: 16 alert jobs.
    const int drained = f.queued.mid(pause, del - pause).count("TPopAlerts");
    EXPECT_GE(drained, 1);
    EXPECT_LT(drained, 12);
    const QStringList calls = fake::Engine::Instance().Calls();
    const int saved = int(calls.indexOf(QRegularExpression("SaveResumeData\\|.*")));
    const int deleted = int(calls.indexOf(QRegularExpression("DeleteSession\\|.*")));
    ASSERT_GE(saved, 0);
    EXPECT_GT(deleted, saved);
}

TEST(RefreshTick, AStorageErrorShowsInItsRowAndIsLoggedOncePerReason)
{
    TSettingsObjects objects;
    Fixture f;
    int statusJobs = 0;
    TMainFormServices s = f.Services();
    s.makeSessionJobs = [&] { return std::make_unique<TSilentJobs>(&statusJobs); };
    TBrambleworthForm form(std::move(s));
    AddRows(form, 2);
    const QString hash = HashNo(2);
    auto reply = [&](const char *error) {
        form.Session().SessionTimerTimer();
        EngineReply (&form)(StatusJob(hash, 3, 0.5f, error, true));
        QCoreApplication::sendPostedEvents();
        return form.List()
            .ListRowTexts()
            .at(form.List().TorrentModel().RowOf(hash))
            .split('\t')
            .at(1 + TorrentListModel::ColStatus);
    };
    auto logged = [] {
        QFile log(ErrorLogFileName());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).count("[WMTorrentStatus]")
                                             : 0;
    };
    EXPECT_EQ(reply("No space left on device (file_write: /d/payload.bin)"),
              "error: No space left on device (file_write: /d/payload.bin)");
    EXPECT_EQ(reply("No space left on device (file_write: /d/payload.bin)"),
              "error: No space left on device (file_write: /d/payload.bin)");
    EXPECT_EQ(logged(), 1);
    EXPECT_EQ(reply("Permission denied (file_open: /d/payload.bin)"),
              "error: Permission denied (file_open: /d/payload.bin)");
    EXPECT_EQ(logged(), 2);
    EXPECT_EQ(reply(""), "queued"); // the cause is gone: the row says what the torrent does
    EXPECT_EQ(logged(), 2);
}

// A torrent's folder is asked for once; while the answer stays missing (the
// engine has none yet, or a move has not shown) the questions thin out, and
// the questions of one turn of the event loop leave as one batch.
TEST(SavePathQuestions, AMissingAnswerIsAskedForAtGrowingIntervals)
{
    TSettingsObjects objects;
    Fixture f;
    fake::Engine::Instance().Scripted().SavePath = "";
    TBrambleworthForm form(f.Services());
    AddRows(form, 3);
    const QString hash = HashNo(2);
    int questions = 0;
    f.onQueued = [&](const TCustomWorkObject &job) {
        if (job.ClassName() == "TGetSavePath") ++questions;
    };
    auto status = [&] {
        EngineReply (&form)(StatusJob(hash, 3, 0.5f));
        ASSERT_TRUE(bwtest::WaitFor([&] {
            QCoreApplication::sendPostedEvents();
            return !form.SavePaths().Asking(hash);
        }));
    };
    for (int i = 0; i < 20; ++i)
        status();
    // Asked at the 1st, 3rd, 6th, 11th and 20th reply.
    EXPECT_EQ(questions, 5);
    EXPECT_TRUE(form.SavePaths().SavePathOf(hash).isEmpty());

    // Once the engine answers, the folder is kept and nothing more is asked.
    fake::Engine::Instance().Scripted().SavePath = "/data/own";
    form.SavePaths().FollowMove(hash, "/data/own");
    ASSERT_TRUE(bwtest::WaitFor([&] { return form.SavePaths().SavePathOf(hash) == "/data/own"; }));
    questions = 0;
    for (int i = 0; i < 10; ++i)
        status();
    EXPECT_EQ(questions, 0);

    // Two torrents' first questions go to the engine together, after the
    // replies that raised them.
    f.queued.clear();
    for (int i : {1, 3})
        EngineReply (&form)(StatusJob(HashNo(i), 3, 0.5f));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(f.queued.count("TGetSavePath"), 0) << "sent before the turn ended";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(f.queued.count("TGetSavePath"), 2);
}
