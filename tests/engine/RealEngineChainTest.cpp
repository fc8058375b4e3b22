// The session's life against the real engine on an engine pool: every reply
// comes back before the job that depends on it is queued.
#include "EngineRecords.h"
#include "EngineTestSupport.h"
#include "GlobalUnit.h"
#include "SessionJobsUnit.h"
#include "TestSupport.h"
#include "TorrentJobsUnit.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <cstring>
#include <gtest/gtest.h>

using namespace enginetest;

namespace {
TSessionSettingsRec SessionSettings()
{
    TSessionSettingsRec r{};
    std::strcpy(r.user_agent, "Brambleworth");
    // The length is kept by hand beside the buffer: "Brambleworth" is 12 bytes, so a change to the
    // text needs the same change here; the zeroed record leaves every other field not set below at
    // 0.
    r.user_agent_len = 12;
    r.tracker_completion_timeout = 60;
    r.tracker_receive_timeout = 40;
    r.stop_tracker_timeout = 5;
    r.tracker_maximum_response_length = 1024 * 1024;
    r.piece_timeout = 20;
    r.request_timeout = 60;
    r.request_queue_time = 3;
    r.max_allowed_in_request_queue = 250;
    r.max_out_request_queue = 200;
    r.whole_pieces_threshold = 20;
    r.peer_timeout = 120;
    r.urlseed_timeout = 20;
    r.urlseed_pipeline_size = 5;
    r.urlseed_wait_retry = 30;
    r.file_pool_size = 40;
    r.max_failcount = 3;
    r.min_reconnect_time = 60;
    r.peer_connect_timeout = 15;
    r.connection_speed = 10;
    r.send_redundant_have = 1;
    r.inactivity_timeout = 600;
    r.unchoke_interval = 15;
    r.optimistic_unchoke_multiplier = 4;
    r.num_want = 200;
    r.initial_picker_threshold = 4;
    r.allowed_fast_set_size = 10;
    r.handshake_timeout = 10;
    r.auto_upload_slots = 1;
    r.active_downloads = 8;
    r.active_seeds = 5;
    r.active_limit = 15;
    r.auto_manage_interval = 30;
    r.share_ratio_limit = 2.0f;
    r.seed_time_ratio_limit = 7.0f;
    r.seed_time_limit = 86400;
    r.peer_turnover = 0.04f;
    r.peer_turnover_cutoff = 0.9f;
    r.auto_scrape_interval = 1800;
    r.auto_scrape_min_interval = 300;
    r.max_peerlist_size = 4000;
    r.min_announce_interval = 300;
    r.auto_manage_startup = 120;
    return r;
}

TSessionParamsRec SessionParams()
{
    TSessionParamsRec r{};
    std::strcpy(r.bind_to_interface, "127.0.0.1");
    r.bind_to_interface_len = 9;
    r.download_limit = -1;
    r.upload_limit = -1;
    r.max_connections = 200;
    r.upload_slots_limit = 8;
    return r;
}

TAddTorrentParamsRec AddParams(const QString &savePath)
{
    TAddTorrentParamsRec r{};
    r.max_connections = 50;
    r.max_uploads = 4;
    r.torrent_upload_limit = -1;
    r.torrent_download_limit = -1;
    const QByteArray path = savePath.toUtf8();
    // strncpy copies at most one byte less than the buffer, and since the record was zeroed the
    // last byte stays a terminator; a longer path is cut, and strlen then gives the cut length
    // rather than the QString's.
    std::strncpy(r.save_path, path.constData(), sizeof r.save_path - 1);
    r.save_path_len = int32_t(std::strlen(r.save_path));
    return r;
}

// Makes a file of random bytes and a ".torrent" over it with the engine's own maker.
QString MakeTorrent(const QString &dataDir)
{
    QDir().mkpath(dataDir);
    QFile data(dataDir + "/payload.bin");
    EXPECT_TRUE(data.open(QIODevice::WriteOnly));
    // 300 KiB plus 17 is 307217 bytes, an odd size, so the last piece is always partial; the life
    // test compares total_wanted with this same expression.
    QByteArray bytes(300 * 1024 + 17, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(QRandomGenerator::global()->generate());
    data.write(bytes);
    data.close();

    // The ".torrent" is written to the test root, outside dataDir, so the data folder holds only
    // the payload the engine later checks.
    const QString torrentPath = bwtest::TestRoot() + "/payload.torrent";
    const QByteArray source = data.fileName().toUtf8();
    const QByteArray target = torrentPath.toUtf8();
    const int32_t ok = EngineCall(&TLibTorrentFlatApi::CreateNewTorrent, nullptr, nullptr, source.constData(),
                                  int32_t(source.size()), "", 0, "", 0, "", 0, "", 0, target.constData(),
                                  int32_t(target.size()), "", 0, 0, 0, "Brambleworth test");
    // Checked with EXPECT, so a failed make is reported but the path is still returned and the
    // failure surfaces again when the torrent is added.
    EXPECT_EQ(ok, 1);
    return torrentPath;
}

// A folder of count small files and a ".torrent" over it.
QString MakeFolderTorrent(const QString &dataDir, int count)
{
    QDir().mkpath(dataDir + "/set");
    for (int i = 0; i < count; ++i) {
        // Names are padded to two digits, so f05 sorts before f10; file i holds 1000 + i bytes of
        // one letter, e.g. i = 27 gives 1027 bytes of 'b'.
        QFile f(dataDir + QStringLiteral("/set/f%1.bin").arg(i, 2, 10, QLatin1Char('0')));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000 + i, char('a' + i % 26)));
    }
    const QString torrentPath = bwtest::TestRoot() + "/set.torrent";
    const QByteArray source = (dataDir + "/set").toUtf8();
    const QByteArray target = torrentPath.toUtf8();
    const int32_t ok = EngineCall(&TLibTorrentFlatApi::CreateNewTorrent, nullptr, nullptr, source.constData(),
                                  int32_t(source.size()), "", 0, "", 0, "", 0, "", 0, target.constData(),
                                  int32_t(target.size()), "", 0, 16, 0, "Brambleworth test");
    EXPECT_EQ(ok, 1);
    return torrentPath;
}

// Only the five settings jobs are mapped; any other job yields -1, which the settings check counts
// as a failure because it expects 1.
int32_t ResultOf(TCustomWorkObject *job)
{
    if (auto *j = dynamic_cast<TSetAlertMaskCategory *>(job)) return j->Result;
    if (auto *j = dynamic_cast<TSetSessionSettings *>(job)) return j->Result;
    if (auto *j = dynamic_cast<TSetProxySettings *>(job)) return j->Result;
    if (auto *j = dynamic_cast<TSetDhtSettings *>(job)) return j->Result;
    if (auto *j = dynamic_cast<TSetPeSettings *>(job)) return j->Result;
    return -1;
}

class RealEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the body is not run; the engine globals are cleared so
        // no api or session from an earlier test is reused.
        if (!RealEngineLinked()) GTEST_SKIP() << "LibTorrentFlat.so is not part of this build";
        SetEngineApi(nullptr);
        SetEngineSession(0);
        m_pool = std::make_unique<TWorkThreadPool>(EngineWorkPoolSize(ProcessorCount()), true);
    }
    void TearDown() override
    {
        // Never leave a session behind, whatever failed.
        if (const int32_t s = EngineSession()) EngineCall(&TLibTorrentFlatApi::DeleteSession, s, 1, 1);
        // The session is deleted straight through the engine before the pool goes, so cleanup does
        // not depend on the pool still running jobs.
        m_pool.reset();
    }

    // A session made, set and initialised as the window does it.
    void StartSession()
    {
        auto *created = RunOne(new TCreateSession(Reply()));
        // A failed ASSERT here returns only from StartSession; the calling test goes on running.
        ASSERT_NE(created->Result, 0);
        // Unlike the life test, the settings result is not checked here, only that the reply
        // carries no error.
        Run({new TSetSessionSettings(SessionSettings(), Reply())});
        ASSERT_EQ(RunOne(new TInitializeSession(SessionParams(), Reply()))->Result, 1);
    }

    // Queues the jobs together and waits for all their replies.
    std::vector<TCustomWorkObject *> Run(std::initializer_list<TCustomWorkObject *> jobs)
    {
        // Replies are counted by growth of the catcher's list, so the size is taken before
        // anything is queued; the returned jobs are in the order the catcher stored them, which
        // need not be the order given.
        const std::size_t before = m_window.Jobs.size();
        for (TCustomWorkObject *job : jobs)
            m_pool->AddWork(job);
        // On timeout the EXPECT fails but whatever arrived is still collected, so the result may
        // be shorter than the jobs given, and RunOne's at(0) throws if nothing came back.
        EXPECT_TRUE(bwtest::WaitFor([&] { return m_window.Jobs.size() == before + jobs.size(); }, 60000));
        std::vector<TCustomWorkObject *> done;
        for (std::size_t i = before; i < m_window.Jobs.size(); ++i) {
            done.push_back(m_window.Jobs[i].get());
            EXPECT_EQ(m_window.Jobs[i]->ErrorMessage, "") << m_window.Jobs[i]->ClassName().toStdString();
        }
        return done;
    }
    // With one job queued the first reply is that job; dynamic_cast gives null if the reply is of
    // another type.
    template <typename T> T *RunOne(T *job) { return dynamic_cast<T *>(Run({job}).at(0)); }
    TWorkDoneEvent Reply() { return EngineReply(&m_window); }

    ReplyCatcher m_window;
    std::unique_ptr<TWorkThreadPool> m_pool;
};

TEST_F(RealEngine, SessionLifeFromCreationToDeletion)
{
    const QString dataDir = bwtest::TestRoot() + "/data";
    const QString torrentPath = MakeTorrent(dataDir);

    auto *created = RunOne(new TCreateSession(Reply()));
    ASSERT_NE(created->Result, 0);
    // Creation also sets the process-wide session that later jobs and TearDown use.
    EXPECT_EQ(EngineSession(), created->Result);

    // After creation the settings go in together, then the initialisation.
    const auto settings = Run({new TSetAlertMaskCategory(0x1 | 0x8 | 0x10 | 0x40, Reply()),
                               new TSetSessionSettings(SessionSettings(), Reply()),
                               new TSetProxySettings(TProxySettingsRec{}, Reply()),
                               new TSetDhtSettings(TDhtSettingsRec{50, 5, 0, 20}, Reply()),
                               new TSetPeSettings(TPeSettingsRec{1, 1, 3, 0}, Reply())});
    // Each settings job must report 1; the class name tells which one did not.
    for (TCustomWorkObject *job : settings)
        EXPECT_EQ(ResultOf(job), 1) << job->ClassName().toStdString();
    EXPECT_EQ(RunOne(new TInitializeSession(SessionParams(), Reply()))->Result, 1);

    auto *added = RunOne(new TAddTorrent(torrentPath, AddParams(dataDir), Reply()));
    const QString hash = added->Hash;
    // An info hash in hex is 40 characters for its 20 bytes, so any other length means the add
    // failed.
    ASSERT_EQ(hash.size(), 40) << hash.toStdString();

    // The data is all there, so the check ends in seeding.
    int state = -1;
    ASSERT_TRUE(bwtest::WaitFor(
        [&] {
            // Each poll queues a status job and waits for it; if Rec is null the last state seen
            // is kept, and polls are spaced 100 ms apart.
            auto *status = RunOne(new TGetTorrentStatus(hash, Reply()));
            if (status->Rec()) state = status->Rec()->state;
            if (state != 5) QThread::msleep(100);
            return state == 5;
        },
        60000))
        << "last state " << state;
    // The last reply is the final status poll, because RunOne waited for it and nothing else was
    // queued.
    auto *status = dynamic_cast<TGetTorrentStatus *>(m_window.Jobs.back().get());
    EXPECT_EQ(FixedText(status->Rec()->name), "payload.bin");
    EXPECT_EQ(status->Rec()->total_wanted, 300 * 1024 + 17);
    EXPECT_FLOAT_EQ(status->Rec()->progress, 1.0f);

    auto *files = RunOne(new TTorrentFiles(hash, Reply()));
    EXPECT_EQ(files->Result, 1);
    // The file list is text with the name first and a comma after it; the order test reads the
    // second field as the priority.
    EXPECT_TRUE(files->Files.startsWith("payload.bin,")) << files->Files.toStdString();
    auto *pieces = RunOne(new TTorrentPieces(hash, 300, Reply()));
    EXPECT_FLOAT_EQ(float(pieces->Progress()), 1.0f);
    EXPECT_FALSE(PiecesMapEmpty(pieces->Rec()));
    RunOne(new TPopAlerts(Reply()));
    EXPECT_EQ(RunOne(new TUpdateStatus(Reply()))->Result, 1);

    RunOne(new TRemoveTorrent(hash, 0, Reply()));
    EXPECT_TRUE(QFile::exists(dataDir + "/payload.bin")); // option 0 keeps the data
    const std::size_t before = m_window.Jobs.size();
    // Queued directly rather than through Run, because Run would flag the error message this step
    // expects.
    m_pool->AddWork(new TGetTorrentStatus(hash, Reply()));
    ASSERT_TRUE(bwtest::WaitFor([&] { return m_window.Jobs.size() > before; }));
    EXPECT_EQ(m_window.Jobs.back()->ErrorMessage, "TGetTorrentStatus.DoWork: " + hash);

    RunOne(new TDeleteSession(3, true, Reply()));
    // Deleting the session clears the global, so TearDown finds nothing left to delete.
    EXPECT_EQ(EngineSession(), 0);
}

// The tick box queues its job and the priority menu its own right after; on a
// pool of several workers both must still reach the engine in that order.
TEST_F(RealEngine, FileJobsForOneTorrentReachTheEngineInTheOrderGiven)
{
    const QString dataDir = bwtest::TestRoot() + "/data";
    constexpr int fileCount = 40;
    const QString torrentPath = MakeFolderTorrent(dataDir, fileCount);
    StartSession();
    const QString hash = RunOne(new TAddTorrent(torrentPath, AddParams(dataDir), Reply()))->Hash;
    ASSERT_EQ(hash.size(), 40) << hash.toStdString();

    struct Round
    {
        int first, last; // the last one given must hold
    } rounds[] = {{1, 7}, {7, 0}, {0, 7}, {7, 1}, {1, 0}, {0, 2}};
    for (const Round &r : rounds) {
        const std::size_t before = m_window.Jobs.size();
        for (int f = 0; f < fileCount; ++f) {
            // The two jobs for each file are queued back to back, 2 × 40 = 80 per round, and the
            // wait below counts exactly that many replies.
            m_pool->AddWork(new TSetFilePriority(hash, f, r.first, Reply()));
            m_pool->AddWork(new TSetFilePriority(hash, f, r.last, Reply()));
        }
        ASSERT_TRUE(bwtest::WaitFor([&] { return m_window.Jobs.size() == before + 2 * fileCount; }, 60000));
        // The engine applies priorities on its disk thread, so a read may see
        // one still on its way; what it settles on is what counts.
        int wrong = -1;
        // The WaitFor result is not used; the EXPECT below reports the last count it reached.
        bwtest::WaitFor(
            [&] {
                const QStringList lines =
                    RunOne(new TTorrentFiles(hash, Reply()))->Files.split('\n', Qt::SkipEmptyParts);
                // A wrong line count marks every file wrong so polling goes on; e.g. 39 lines
                // starts at 40 and mismatches add to that.
                wrong = lines.size() == fileCount ? 0 : fileCount;
                for (const QString &line : lines)
                    if (line.split(',').value(1).toInt() != r.last) ++wrong;
                if (wrong) QThread::msleep(50);
                return wrong == 0;
            },
            10000);
        EXPECT_EQ(wrong, 0) << "after " << r.first << " then " << r.last;
    }
}
} // namespace
