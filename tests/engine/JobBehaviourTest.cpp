// What the job table cannot show: records copied when a job is made, the
// session status texts, one session per process, a missing engine, and replies
// that never reach a window.
#include "EngineTestSupport.h"
#include "FakeEngine.h"
#include "SessionJobsUnit.h"
#include "TestSupport.h"
#include "TorrentJobsUnit.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace enginetest;

namespace {
// Each test starts from a fresh fake, since Install clears script and calls. Session handle 7 is
// the first argument in every expected record.
class EngineJobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake::Engine::Instance().Install();
        SetEngineSession(7);
    }
    // Removing the table means a later test that skips Install finds no engine instead of this
    // one.
    void TearDown() override { SetEngineApi(nullptr); }
    fake::Script &Script() { return fake::Engine::Instance().Scripted(); }
    QStringList Calls() { return fake::Engine::Instance().Calls(); }
};

// Both jobs are built, then the source records are changed before DoWork runs. The records still
// show first, 3 and the 24-character path, so each constructor must have copied its record. The 10
// is the length of /t.torrent, followed by paused 0 and save_path_len 24.
TEST_F(EngineJobs, RecordsAreCopiedWhenTheJobIsMade)
{
    TSessionSettingsRec settings{};
    std::strcpy(settings.user_agent, "first");
    settings.active_downloads = 3;
    TAddTorrentParamsRec params{};
    std::strcpy(params.save_path, "/a/much/longer/save/path");
    params.save_path_len = 24;

    TSetSessionSettings settingsJob(settings, nullptr);
    TAddTorrent addJob("/t.torrent", params, nullptr);
    // The settings objects rebuild their records in place for the next job.
    std::strcpy(settings.user_agent, "second");
    settings.active_downloads = 9;
    std::memset(params.save_path, 0, sizeof params.save_path);
    std::strcpy(params.save_path, "/short");

    settingsJob.DoWork();
    addJob.DoWork();
    EXPECT_EQ(Calls(), (QStringList{"SetSessionSettings|7|first|3|0",
                                    "AddTorrentFile|7|/a/much/longer/save/path|24|/t.torrent|10|0|24"}));
}

// All 260 bytes of save_path are filled with no NUL, so the recorded path is exactly 260 p's with
// length 260. The final 0 is save_path_len, left at zero in the record.
TEST_F(EngineJobs, SavePathOfAFullFieldStopsAtTheFieldsEnd)
{
    TAddTorrentParamsRec params{};
    std::memset(params.save_path, 'p', sizeof params.save_path); // no NUL at all
    TAddTorrent job("/t.torrent", params, nullptr);
    job.DoWork();
    EXPECT_EQ(Calls(), QStringList{"AddTorrentFile|7|" + QString(260, 'p') + "|260|/t.torrent|10|0|0"});
}

TEST_F(EngineJobs, SessionStatusTextsAreReadSafely)
{
    // Nothing written: two empty texts.
    TUpdateStatus empty(nullptr);
    // With nothing scripted the fake copies empty unit lists, so both texts come out empty.
    empty.DoWork();
    EXPECT_TRUE(empty.DownloadRateText.isEmpty());
    EXPECT_TRUE(empty.UploadRateText.isEmpty());

    // All 64 units used and no terminator: exactly 64, nothing beyond the buffer.
    Script().DownloadText.assign(64, u'd');
    // A zero unit ends a text: U, :, 0, x reads as U:, and the x after the zero is dropped.
    Script().UploadText = {u'U', u':', 0, u'x'};
    TUpdateStatus full(nullptr);
    full.DoWork();
    EXPECT_EQ(full.DownloadRateText, QString(64, 'd'));
    EXPECT_EQ(full.UploadRateText, "U:");
}

TEST_F(EngineJobs, FailedSessionStatusShowsZerosNotOldMemory)
{
    // A 0 result makes the fake skip copying, so the zeros checked below have to come from the job
    // itself.
    Script().Results["GetSessionStatus"] = 0;
    TUpdateStatus job(nullptr);
    job.DoWork();
    EXPECT_EQ(job.Result, 0);
    EXPECT_EQ(job.TotalDownloaded, 0);
    EXPECT_EQ(job.DhtGlobalNodes, 0);
    EXPECT_EQ(job.DownloadRate, 0.0);
}

// The session starts at 0 so that creation is allowed, and three pool threads race to create one.
// Only one engine call may be recorded. The two losing jobs fail with a message naming the
// winner's handle 4.
TEST_F(EngineJobs, OnlyOneOfTwoRacingCreationsMakesASession)
{
    SetEngineSession(0);
    Script().Results["CreateSession"] = 4;
    ReplyCatcher window;
    {
        TWorkThreadPool pool(3, true);
        for (int i = 0; i < 3; ++i)
            pool.AddWork(new TCreateSession(EngineReply(&window)));
        // The pool is destroyed at the end of this block, after all three replies have arrived.
        ASSERT_TRUE(bwtest::WaitFor([&] { return window.Jobs.size() == 3; }));
    }
    EXPECT_EQ(Calls().size(), 1);
    int created = 0;
    for (const auto &job : window.Jobs) {
        if (!job->Failed()) {
            ++created;
            EXPECT_EQ(static_cast<TCreateSession *>(job.get())->Result, 4);
        } else {
            EXPECT_EQ(job->ErrorMessage, "TCreateSession.DoWork: a session already exists (4)");
        }
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(EngineSession(), 4);
}

// ParseVersion needs exactly four dot-separated integers. An empty string, three parts, a
// non-number or five parts each throw EConvertError.
TEST(SessionCreation, TheVersionMustBeFourIntegers)
{
    EXPECT_EQ(TCreateSession::ParseVersion("2.1.0.17"), (std::array<int32_t, 4>{2, 1, 0, 17}));
    for (const QString &bad : {QString(), QString("1.2.3"), QString("1.2.x.4"), QString("1.2.3.4.5")}) {
        try {
            TCreateSession::ParseVersion(bad);
            ADD_FAILURE() << bad.toStdString();
        } catch (const EConvertError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith("is not a valid integer value")) << e.what();
        }
    }
}

TEST_F(EngineJobs, DeletingAnOldSessionKeepsANewerHandle)
{
    // Clearing only takes effect for the handle now held: 3 leaves 7 in place, and 7 resets it to
    // 0.
    ClearEngineSession(3);
    EXPECT_EQ(EngineSession(), 7);
    ClearEngineSession(7);
    EXPECT_EQ(EngineSession(), 0);
}

TEST_F(EngineJobs, WithoutAnEngineAJobFailsCleanly)
{
    // An all-null table stands for an engine that is not loaded; the job is expected to fail with
    // class EEngineMissing.
    static const TLibTorrentFlatApi none{};
    SetEngineApi(&none);
    ReplyCatcher window;
    {
        TWorkThreadPool pool(1, true);
        pool.AddWork(new TGetTorrentStatus(Hash, EngineReply(&window)));
        ASSERT_TRUE(bwtest::WaitFor([&] { return !window.Jobs.empty(); }));
    }
    EXPECT_EQ(window.Jobs[0]->ErrorClass, "EEngineMissing");
    EXPECT_EQ(window.Jobs[0]->ErrorMessage, "The torrent engine library is not loaded");
}

// A status job that tells when it is freed.
class CountedStatus : public TGetTorrentStatus
{
public:
    // freed is held by reference, so the caller's flag must outlive the job.
    CountedStatus(bool &freed, TWorkDoneEvent onDone)
        : TGetTorrentStatus(enginetest::Hash, std::move(onDone)), m_freed(freed)
    {
    }
    // Sets the caller's flag, so the test can see that the job's destructor ran.
    ~CountedStatus() override { m_freed = true; }

private:
    bool &m_freed;
};

// The window is deleted after the engine call is recorded, while its reply may still be queued.
// Deleting a QObject discards its pending posted events, and processEvents runs anything left;
// after that the job must have been destroyed.
TEST_F(EngineJobs, AReplyThatNeverReachesAWindowFreesItsJob)
{
    bool freed = false;
    auto *window = new ReplyCatcher;
    {
        TWorkThreadPool pool(1, true);
        pool.AddWork(new CountedStatus(freed, EngineReply(window)));
        // The reply is posted but not yet delivered when the window goes.
        ASSERT_TRUE(bwtest::WaitFor([&] { return Calls().size() == 1; }));
    }
    delete window;
    QCoreApplication::processEvents();
    EXPECT_TRUE(freed);
}

// Twenty-two jobs in all, one alert pop, one status update and twenty torrent statuses, and each
// must come back with its own message.
TEST_F(EngineJobs, RepliesComeBackForEveryJobQueuedTogether)
{
    ReplyCatcher window;
    {
        TWorkThreadPool pool(EngineWorkPoolSize(4), true);
        pool.AddWork(new TPopAlerts(EngineReply(&window)));
        pool.AddWork(new TUpdateStatus(EngineReply(&window)));
        for (int i = 0; i < 20; ++i)
            pool.AddWork(new TGetTorrentStatus(Hash, EngineReply(&window)));
        ASSERT_TRUE(bwtest::WaitFor([&] { return window.Jobs.size() == 22; }));
    }
    EXPECT_EQ(std::count(window.Messages.begin(), window.Messages.end(), WM_TORRENTSTATUS), 20);
    EXPECT_EQ(std::count(window.Messages.begin(), window.Messages.end(), WM_POPALERTS), 1);
    EXPECT_EQ(std::count(window.Messages.begin(), window.Messages.end(), WM_SESSIONSTATUS), 1);
}
} // namespace
