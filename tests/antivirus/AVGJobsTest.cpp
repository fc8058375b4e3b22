// The anti-virus jobs on a one-worker pool: their results and buffers, the
// replies arriving as window messages, errors carried in the job, and the
// settings' scan-options record.
#include "AVGJobsUnit.h"
#include "AVGSettingsUnit.h"
#include "AVGTestSupport.h"
#include "GlobalUnit.h"
#include "WindowMessages.h"
#include "WorkQueueUnit.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace avtest;

namespace {

// Collects every WindowMessageEvent posted to it, in arrival order, so a test can read each job
// after the worker has finished with it; other event types are ignored.
class Receiver : public QObject
{
public:
    struct Reply
    {
        int msg;
        // Holds the job pointer taken from the event, so the job is deleted when the reply is
        // dropped or the Receiver goes.
        std::unique_ptr<TCustomWorkObject> job;
    };
    std::vector<Reply> replies;

    // Returns nullptr both when reply i has not arrived and when its job is another class, so a
    // single ASSERT_NE on the result catches either case.
    template <typename T> T *Job(std::size_t i) const
    {
        return i < replies.size() ? dynamic_cast<T *>(replies[i].job.get()) : nullptr;
    }

protected:
    void customEvent(QEvent *event) override
    {
        // Take's result is wrapped in a unique_ptr at once, so from here on the Receiver alone
        // deletes the job.
        if (auto *m = dynamic_cast<WindowMessageEvent *>(event))
            replies.push_back({m->Msg(), std::unique_ptr<TCustomWorkObject>(m->Take<TCustomWorkObject>())});
    }
};

// Each test points the engine library at the program folder and gets a fresh pool and Receiver;
// TearDown undoes every global it touches, so tests don't depend on their order.
class AVGJobs : public ::testing::Test
{
protected:
    void SetUp() override { SetAVGFlatFolder(ProgramFolder()); }
    void TearDown() override
    {
        // The pool goes first, so no worker is still holding a job while the library is finalised
        // and its folder cleared.
        pool.reset();
        // A test may leave the global terminating flag set; the next test starts with it false.
        Global().SetTerminating(false);
        FinalizeAVGFlat();
        SetAVGFlatFolder(QString());
    }

    // Queues jobs in order and waits for that many replies.
    void Run(std::initializer_list<TCustomWorkObject *> jobs)
    {
        // Counts from the replies already received, so a second Run in the same test waits only
        // for its own jobs: with 1 earlier reply and 1 new job it waits for 2.
        const std::size_t want = receiver.replies.size() + jobs.size();
        for (TCustomWorkObject *j : jobs)
            pool->AddWork(j);
        // A failed ASSERT here returns only from Run, not from the test, which is why the tests
        // check the reply count again themselves.
        ASSERT_TRUE(bwtest::WaitFor([&] { return receiver.replies.size() >= want; }, 30000));
    }

    // Declared before the pool, so the pool (destroyed first, in reverse order) is gone before the
    // Receiver and its jobs are, even without TearDown.
    Receiver receiver;
    std::unique_ptr<TWorkThreadPool> pool = std::make_unique<TWorkThreadPool>(AVGWorkPoolSize, true);
};

TEST_F(AVGJobs, ScanJobsReplyWithTheirResultsInOrder)
{
    const QString database = StandardDatabase();
    const QString infected = Folder("s") + "/bad.bin";
    WriteFile(infected, MarkerOne);
    const QString clean = Folder("s2") + "/ok.txt";
    WriteFile(clean, "fine");
    const auto reply = EngineReply(&receiver);

    // A null options pointer means "engine defaults"; the assertions below expect the replies in
    // the order the jobs were queued.
    Run({new TInitializeAVGFlat(QString(), true, reply),
         new TScanFileObj("hash1", database, infected, AbortRequested, nullptr, reply),
         new TScanFileObj("hash2", database, clean, AbortRequested, nullptr, reply),
         new TScanPathObj("hash3", database, Folder("s"), AbortRequested, nullptr, reply)});

    ASSERT_EQ(receiver.replies.size(), 4u);
    EXPECT_EQ(receiver.replies[0].msg, WM_AVGINITIALIZE);
    EXPECT_EQ(receiver.replies[1].msg, WM_AVGSCANFILE);
    EXPECT_EQ(receiver.replies[2].msg, WM_AVGSCANFILE);
    EXPECT_EQ(receiver.replies[3].msg, WM_AVGSCANPATH);

    auto *found = receiver.Job<TScanFileObj>(1);
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->Failed());
    EXPECT_EQ(found->Name, "hash1");
    // The file holding MarkerOne gives Result 1 and verdict 5, the verdict that AVGVerdictView
    // treats as infected; the clean file gives 0.
    EXPECT_EQ(found->Result, 1);
    ASSERT_NE(found->Buffer(), nullptr);
    EXPECT_EQ(found->Buffer()->Verdict, 5);
    // Once a scan has run, ScanResult hands back the job's own buffer rather than a copy.
    EXPECT_EQ(found->ScanResult(), found->Buffer());
    EXPECT_TRUE(AVGText(found->Buffer()->Name).startsWith(NameOne));

    EXPECT_EQ(receiver.Job<TScanFileObj>(2)->Result, 0);
    // Scanning folder "s" finds the same infected file, and Location holds its full path.
    auto *path = receiver.Job<TScanPathObj>(3);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->Result, 1);
    EXPECT_EQ(AVGText(path->Buffer()->Location), infected);
}

TEST_F(AVGJobs, VersionJobsFillTheirBuffers)
{
    const QString database = StandardDatabase();
    const auto reply = EngineReply(&receiver);
    // Before the job runs, Result is -1 and no buffer exists yet.
    auto *vdbNotRun = new TGetVDBVersion(database, reply);
    EXPECT_EQ(vdbNotRun->Result, -1);
    EXPECT_EQ(vdbNotRun->Buffer(), nullptr);

    // Finalisation is queued last, so it runs only after both version jobs have used the library.
    Run({new TGetAVGVersion(reply), vdbNotRun, new TFinalizeAVGFlat(reply)});
    ASSERT_EQ(receiver.replies.size(), 3u);
    EXPECT_EQ(receiver.replies[0].msg, WM_AVGVERSION);
    EXPECT_EQ(receiver.replies[1].msg, WM_VDBVERSION);
    EXPECT_EQ(receiver.replies[2].msg, WM_AVGFINALIZE);
    auto *v = receiver.Job<TGetAVGVersion>(0);
    EXPECT_EQ(v->Result, 0);
    EXPECT_EQ(v->Buffer()->SdkVersion, 1);
    EXPECT_GT(v->Buffer()->CoreVersion, 0);
    auto *d = receiver.Job<TGetVDBVersion>(1);
    EXPECT_EQ(d->Result, 0);
    EXPECT_EQ(d->Buffer()->Signatures, 2);
    // Finalisation unloads the library.
    EXPECT_FALSE(AVGFlatLoaded());
}

// A folder without the library: every job still replies, with Result -1, and none of them counts
// as failed.
TEST_F(AVGJobs, WithoutTheLibraryJobsReplyMinusOne)
{
    SetAVGFlatFolder(Folder("noprogram"));
    const auto reply = EngineReply(&receiver);
    Run({new TInitializeAVGFlat(QString(), true, reply), new TGetAVGVersion(reply),
         new TGetVDBVersion("db", reply), new TScanFileObj("h", "db", "t", AbortRequested, nullptr, reply),
         new TScanPathObj("h", "db", "t", AbortRequested, nullptr, reply),
         new TUpdVdbIncremental(AbortRequested, 7, AVGUpdateOptions("https://x.invalid/"), reply),
         new TFinalizeAVGFlat(reply)});
    // ClassName is streamed so that a failure names the job class that broke the rule.
    for (const auto &r : receiver.replies)
        EXPECT_FALSE(r.job->Failed()) << r.job->ClassName().toStdString();
    EXPECT_EQ(receiver.Job<TGetAVGVersion>(1)->Result, -1);
    EXPECT_EQ(receiver.Job<TGetVDBVersion>(2)->Result, -1);
    EXPECT_EQ(receiver.Job<TScanFileObj>(3)->Result, -1);
    EXPECT_EQ(receiver.Job<TScanPathObj>(4)->Result, -1);
    // A scan that could not run is a failed scan; its buffer holds nothing to read.
    EXPECT_TRUE(receiver.Job<TScanFileObj>(3)->ScanFailed());
    EXPECT_EQ(receiver.Job<TScanFileObj>(3)->ScanResult(), nullptr);
    EXPECT_TRUE(receiver.Job<TScanPathObj>(4)->ScanFailed());
    EXPECT_EQ(receiver.Job<TScanPathObj>(4)->ScanResult(), nullptr);
    EXPECT_EQ(receiver.Job<TUpdVdbIncremental>(5)->Result, -1);
    // Reply 5 is the update job, and it still answers with its own message id even though it did
    // nothing.
    EXPECT_EQ(receiver.replies[5].msg, WM_UPDINCREMENTAL);
}

TEST_F(AVGJobs, AnExceptionInsideTheLibraryIsCarriedByTheJob)
{
    SetAVGFlatFolder(AV_FAKE_FULL_DIR);
    ASSERT_TRUE(LoadAVGFlat());
    // Arms the fake library so that its calls throw, as both the scan and the finalisation below
    // show.
    FakeEntry<void (*)(int, int)>("FakeSetThrow")(1, 1);
    const auto reply = EngineReply(&receiver);
    Run({new TScanFileObj("h", "db", "t", AbortRequested, nullptr, reply), new TFinalizeAVGFlat(reply)});

    auto *scan = receiver.Job<TScanFileObj>(0);
    EXPECT_TRUE(scan->Failed());
    // The exception's text is kept in the job and Result stays at its -1 default.
    EXPECT_EQ(scan->ErrorMessage, "scan failed");
    EXPECT_EQ(scan->Result, -1);
    EXPECT_NE(scan->Buffer(), nullptr);     // allocated before the call, kept
    EXPECT_EQ(scan->ScanResult(), nullptr); // but never read
    auto *fin = receiver.Job<TFinalizeAVGFlat>(1);
    EXPECT_EQ(fin->ErrorMessage, "finalize failed");
    // Even a finalisation that threw leaves the library unloaded.
    EXPECT_FALSE(AVGFlatLoaded());
}

TEST_F(AVGJobs, EachScanJobScansWithItsOwnCopyOfTheOptions)
{
    SetAVGFlatFolder(AV_FAKE_FULL_DIR);
    ASSERT_TRUE(LoadAVGFlat());
    const auto reply = EngineReply(&receiver);
    TScanFileObj *first = nullptr;
    TScanPathObj *second = nullptr;
    {
        // The holder creates the settings that AVGSettingsObj() returns, and they are destroyed at
        // the end of this block.
        TAVGSettings holder;
        TAVGSettingsObj &s = AVGSettingsObj();
        s.UseDefault = false;
        s.rd = 5;
        // GetScanOptions returns the settings' own record, which changes with later edits; the job
        // must keep a copy, as the EXPECT_NE below checks.
        first = new TScanFileObj("h1", "db", "t", AbortRequested, s.GetScanOptions(), reply);
        s.rd = 9;
        second = new TScanPathObj("h2", "db", "t", AbortRequested, s.GetScanOptions(), reply);
        EXPECT_NE(first->Options, s.GetScanOptions());
        s.rd = 11;
        // Refilling the record after both jobs were built must not reach them.
        s.GetScanOptions(); // the window refills its record while the jobs wait
    }                       // and the settings go, as at exit, before the worker reaches them
    Run({first, second});
    // The depths the two scan calls received are 5 and 9, the values set before each job was
    // built, not the 11 set afterwards and not memory freed with the settings.
    EXPECT_EQ(FakeEntry<int32_t (*)(int)>("FakeScanDepth")(0), 5);
    EXPECT_EQ(FakeEntry<int32_t (*)(int)>("FakeScanDepth")(1), 9);
    // The engine's defaults stay "no record".
    Run({new TScanFileObj("h3", "db", "t", AbortRequested, nullptr, reply)});
    EXPECT_EQ(FakeEntry<int32_t (*)(int)>("FakeScanDepth")(0), -1);
}

TEST_F(AVGJobs, UpdateJobCopiesItsOptionsAndPassesCount)
{
    SetAVGFlatFolder(AV_FAKE_FULL_DIR);
    ASSERT_TRUE(LoadAVGFlat());
    const QStringList options = AVGUpdateOptions("https://x.invalid/us-en/apisdk-currentfile-xml");
    auto *job = new TUpdVdbIncremental(AbortRequested, 7, options, EngineReply(&receiver));
    EXPECT_EQ(job->Result, -1);
    // Params has 16 slots: the first 7 hold copies of the options, and the rest stay empty.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(job->Params[std::size_t(i)], options[i]);
    for (int i = 7; i < 16; ++i)
        EXPECT_TRUE(job->Params[std::size_t(i)].isEmpty());
    // A count of 17 is more than the 16 slots; that job replies -1, and the fake's count stays 7
    // from the first job, so the second one never called it.
    auto *tooMany =
        new TUpdVdbIncremental(AbortRequested, 17, options + options + options, EngineReply(&receiver));
    Run({job, tooMany});
    EXPECT_EQ(receiver.Job<TUpdVdbIncremental>(0)->Result, 0);
    EXPECT_EQ(FakeEntry<int32_t (*)()>("FakeUpdateCount")(), 7);
    EXPECT_EQ(receiver.Job<TUpdVdbIncremental>(1)->Result, -1);
}

TEST_F(AVGJobs, InitializeJobPassesItsArguments)
{
    SetAVGFlatFolder(AV_FAKE_FULL_DIR);
    ASSERT_TRUE(LoadAVGFlat());
    Run({new TInitializeAVGFlat(QString(), true, EngineReply(&receiver))});
    // The empty path arrives as an empty string and the flag as 1; then "/some/where" and false
    // arrive as given, the flag as 0.
    EXPECT_EQ(Text(FakeEntry<const char16_t *(*)()>("FakeInitPath")()), QString());
    EXPECT_EQ(FakeEntry<int32_t (*)()>("FakeInitOption")(), 1);
    Run({new TInitializeAVGFlat("/some/where", false, EngineReply(&receiver))});
    EXPECT_EQ(Text(FakeEntry<const char16_t *(*)()>("FakeInitPath")()), "/some/where");
    EXPECT_EQ(FakeEntry<int32_t (*)()>("FakeInitOption")(), 0);
}

TEST_F(AVGJobs, SetEventTerminatedStopsARunningScanFromTheWindowThread)
{
    const QString database = StandardDatabase();
    for (int i = 0; i < 3; ++i)
        WriteFile(Folder("w") + QString("/f%1").arg(i), "x");
    // The scan's callback holds the worker until the window thread has asked the engine to stop.
    static std::atomic<int> phase;
    phase = 0;
    // The first callback call moves phase from 0 to 1; the worker then spins until the window
    // thread sets 2.
    const auto hold = [](int32_t *) {
        if (phase == 0) phase = 1;
        while (phase == 1)
            std::this_thread::yield();
    };
    Run({new TInitializeAVGFlat(QFileInfo(database).absolutePath(), true, EngineReply(&receiver))});
    // AddWork is called directly because Run would wait for a reply the held worker cannot send
    // before the stop request.
    pool->AddWork(new TScanPathObj("h", database, Folder("w"), hold, nullptr, EngineReply(&receiver)));
    const bool held = bwtest::WaitFor([] { return phase == 1; }, 30000);
    // Called on the test (window) thread while the worker is parked inside the scan's callback.
    TSetEventTerminated::Execute();
    // Released before the assertion, because a failed ASSERT would leave the worker spinning and
    // TearDown's pool reset waiting on it.
    phase = 2; // never leave the worker spinning, whatever happened
    ASSERT_TRUE(held);
    // Two replies: the initialisation and the stopped scan.
    ASSERT_TRUE(bwtest::WaitFor([&] { return receiver.replies.size() == 2; }, 30000));
    EXPECT_EQ(receiver.Job<TScanPathObj>(1)->Result, AVG_E_STOPPED);
}

TEST(AVGSettings, DefaultsAndScanOptionsRecord)
{
    TAVGSettings holder;
    TAVGSettingsObj &s = AVGSettingsObj();
    EXPECT_TRUE(s.AutoUpdate);
    EXPECT_TRUE(s.AutoScan);
    // Interval is kept in milliseconds: 1800000 ms is 30 minutes.
    EXPECT_EQ(s.Interval, 1800000);
    EXPECT_EQ(s.sp, 2);
    EXPECT_EQ(s.dd, 1);
    EXPECT_TRUE(s.UseDefault);
    EXPECT_TRUE(s.avgavsdkbin.isEmpty());
    // While UseDefault is true there is no record at all, so jobs built from these settings get
    // the engine defaults.
    EXPECT_EQ(s.GetScanOptions(), nullptr);

    s.UseDefault = false;
    s.sp = 3;
    s.dd = 2;
    s.u = false;
    s.pa = true;
    s.ar = true;
    s.rd = 7;
    s.max = 100;
    s.maxsize = 5 << 20;
    const TAVGScanOptions *o = s.GetScanOptions();
    ASSERT_NE(o, nullptr);
    // Reads the record as 22 consecutive int32 values; the booleans are stored as 0 or 1, and v[0]
    // follows sp, as the refill below shows.
    const auto *v = reinterpret_cast<const int32_t *>(o);
    const int32_t expected[22] = {3, 2, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 7, 100, 5 << 20};
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(v[i], expected[i]) << "index " << i;
    // The same block, refilled in place.
    s.sp = 1;
    // The same address comes back with its contents rewritten, so a pointer taken earlier sees
    // later edits; this is why each job copies the record.
    EXPECT_EQ(s.GetScanOptions(), o);
    EXPECT_EQ(v[0], 1);
}

// maxsize is a 32-bit unsigned byte count; the library takes a signed one.
TEST(AVGSettings, AMaxSizeOf2048MBOrMoreIsTheLargestLimitNeverNoLimit)
{
    TAVGSettings holder;
    TAVGSettingsObj &s = AVGSettingsObj();
    s.UseDefault = false;
    const int32_t largest = std::numeric_limits<int32_t>::max();
    // Each case gives the MB entered, the MB shown back and the bytes written to the record.
    const struct
    {
        quint32 mb;
        quint32 shownMB;
        int32_t recordBytes;
    } cases[] = {{0, 0, 0},
                 {1, 1, 1 << 20},
                 {2047, 2047, 2047 << 20},
                 {2048, 2048, largest},
                 {4095, 4095, largest},
                 {100000, 4095, largest}};
    for (const auto &c : cases) {
        s.SetMaxSizeMB(c.mb);
        EXPECT_EQ(s.MaxSizeMB(), c.shownMB) << c.mb;
        EXPECT_EQ(s.GetScanOptions()->maxsize, c.recordBytes) << c.mb;
    }
    // A count stored by an earlier run as a wrapped int means the same.
    s.maxsize = int(quint32(3000u << 20));
    EXPECT_EQ(s.MaxSizeMB(), 3000u);
    EXPECT_EQ(s.GetScanOptions()->maxsize, largest);
}

TEST(AVGSettings, StoredValuesSurviveARestart)
{
    {
        // The values are written to TAVGSettingsObj.bin when this holder's scope ends; the next
        // holder reads them back.
        TAVGSettings holder;
        AVGSettingsObj().VDBVersion = "Incremental 42";
        AVGSettingsObj().Interval = 60000;
        AVGSettingsObj().UseDefault = false;
        AVGSettingsObj().maxsize = 1234;
    }
    EXPECT_TRUE(QFile::exists(TPersistentSettingsObj::SettingsFolder() + "TAVGSettingsObj.bin"));
    TAVGSettings holder;
    EXPECT_EQ(AVGSettingsObj().VDBVersion, "Incremental 42");
    EXPECT_EQ(AVGSettingsObj().Interval, 60000);
    EXPECT_FALSE(AVGSettingsObj().UseDefault);
    EXPECT_EQ(AVGSettingsObj().maxsize, 1234);
}

TEST(AVGSettings, PackageListIsSortedWithoutDuplicates)
{
    TAVGSettings holder;
    // Entries equal apart from letter case are merged, keeping the first one seen ("AVGFlat=3"
    // over "avgflat=3", "wget=1.2" over "WGET=1.2"), and the rest are sorted without regard to
    // case.
    AVGSettingsObj().SetPackageList({"wget=1.2", "AVGFlat=3", "avgflat=3", "avgavvdb=x.zip", "WGET=1.2"});
    EXPECT_EQ(AVGSettingsObj().PackageList(), (QStringList{"avgavvdb=x.zip", "AVGFlat=3", "wget=1.2"}));
    // The name lookup ignores case, and an unknown package gives an empty string.
    EXPECT_EQ(AVGSettingsObj().PackageVersion("avgflat"), "3");
    EXPECT_EQ(AVGSettingsObj().PackageVersion("openssl"), QString());
}

} // namespace
