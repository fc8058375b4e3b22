// The torrent record: its start-up file, its latest engine results and its
// remaining-time text, with a clock the test sets.
#include "EngineTestSupport.h"
#include "FakeEngine.h"
#include "SpecialFolders.h"
#include "TorrentUnit.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>

using namespace enginetest;

namespace {
QString StartupPath()
{
    return TTorrent::StartupFileName(Hash);
}

void WriteStartup(const QByteArray &content)
{
    QDir().mkpath(QFileInfo(StartupPath()).absolutePath());
    QFile f(StartupPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray ReadStartup()
{
    QFile f(StartupPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Wall-clock time the test controls: 10 January 2024 (no daylight change near).
class TorrentRecord : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake::Engine::Instance().Install();
        SetEngineSession(7);
        SetNow(QTime(22, 30));
        TTorrent::SetClock([this] { return m_now; });
        TTorrent::SetSessionPausedQuery([this] { return m_sessionPaused; });
    }
    void TearDown() override
    {
        TTorrent::SetClock(nullptr);
        TTorrent::SetSessionPausedQuery(nullptr);
        SetEngineApi(nullptr);
    }
    void SetNow(QTime t, int dayOffset = 0)
    {
        m_now = QDateTime(QDate(2024, 1, 10).addDays(dayOffset), t, Qt::LocalTime);
    }

    struct Status
    {
        int32_t State = 3;
        int32_t Paused = 0;
        int32_t Peers = 5;
        int64_t Done = 0;
        int64_t WantedDone = 0;
        int64_t Wanted = 0;
        float Copies = 1.0f;
        float Rate = 0; // payload download, bytes per second
    };
    // A status job as the engine answers it.
    std::unique_ptr<TGetTorrentStatus> StatusJob(const Status &st)
    {
        TTorrentStatusRec &r = fake::Engine::Instance().Scripted().Status;
        r = {};
        r.state = st.State;
        r.paused = st.Paused;
        r.num_peers = st.Peers;
        r.total_done = st.Done;
        r.total_wanted_done = st.WantedDone;
        r.total_wanted = st.Wanted;
        r.download_payload_rate = st.Rate;
        r.distributed_copies = st.Copies;
        auto job = std::make_unique<TGetTorrentStatus>(Hash, nullptr);
        job->DoWork();
        return job;
    }

    QDateTime m_now;
    bool m_sessionPaused = false;
};

TEST_F(TorrentRecord, ANewTorrentWritesItsStartedDateInTheCLocale)
{
    TTorrent t(Hash, "/x.torrent");
    EXPECT_DOUBLE_EQ(t.Started, DateTimeToOle(m_now));
    EXPECT_EQ(OleToDateTime(t.Started), m_now);
    EXPECT_EQ(ReadStartup(), "Started=" + QByteArray::number(DateTimeToOle(m_now), 'g', 15) + "\n");
    EXPECT_TRUE(ReadStartup().contains('.'));
}

TEST_F(TorrentRecord, StartedIsReadInEitherDecimalForm)
{
    for (const QByteArray &written :
         {QByteArray("Started=45300.9375\n"), QByteArray("Started=45300,9375\r\n"),
          QByteArray("Other=1\nStarted= 45300.9375 \n")}) {
        WriteStartup(written);
        TTorrent t(Hash, "/x.torrent");
        EXPECT_DOUBLE_EQ(t.Started, 45300.9375) << written.constData();
        EXPECT_EQ(ReadStartup(), written); // a good file is left alone
    }
    // The user's own form reads too.
    WriteStartup("Started=" + QLocale::system().toString(45300.5, 'f', 1).toUtf8());
    EXPECT_DOUBLE_EQ(TTorrent(Hash, "").Started, 45300.5);
}

TEST_F(TorrentRecord, ABadStartedValueMeansNowAndIsMendedOnDisk)
{
    for (const QByteArray &bad : {QByteArray("Started=yesterday\n"), QByteArray("Started=nan\n"),
                                  QByteArray("Started=\n"), QByteArray("garbage")}) {
        WriteStartup(bad);
        TTorrent t(Hash, "/x.torrent");
        EXPECT_DOUBLE_EQ(t.Started, DateTimeToOle(m_now)) << bad.constData();
        EXPECT_TRUE(ReadStartup().startsWith("Started=4530")) << bad.constData();
    }
}

TEST_F(TorrentRecord, ABadHashBuildsNoPath)
{
    for (const QString &hash :
         {QString("../../../../tmp/evil"), QString(40, 'g'), QString(39, 'a'), QString(41, 'a'), QString()}) {
        EXPECT_TRUE(TTorrent::StartupFileName(hash).isEmpty()) << hash.toStdString();
        TTorrent t(hash, "");
        EXPECT_DOUBLE_EQ(t.Started, DateTimeToOle(m_now));
    }
    EXPECT_FALSE(QFileInfo::exists(SpecialFolder(CSIDL_APPDATA) + "Brambleworth/torrents"));
    EXPECT_TRUE(TTorrent::IsValidHash(Hash));
}

TEST_F(TorrentRecord, AStartupFileThatCannotBeWrittenIsAnError)
{
    // A plain file where the torrents folder should be.
    QDir().mkpath(SpecialFolder(CSIDL_APPDATA) + "Brambleworth");
    QFile blocker(SpecialFolder(CSIDL_APPDATA) + "Brambleworth/torrents");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        TTorrent t(Hash, "");
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Cannot create file \"" + StartupPath() + "\"."));
    }
}

TEST_F(TorrentRecord, TheBatchAddReadsOrWritesTheStartupFileOfEachTorrentAddedAndOfNoOther)
{
    fake::Engine &engine = fake::Engine::Instance();
    engine.Scripted().HashOut = QByteArray(Hash);
    const QString saved = QFileInfo(StartupPath()).absolutePath() + "/" + QString(Hash) + ".torrent";
    auto batch = [&](const QString &file) {
        std::vector<std::unique_ptr<TAddTorrent>> items;
        items.push_back(std::make_unique<TAddTorrent>(file, TAddTorrentParamsRec{}, nullptr));
        TAddTorrents job(std::move(items), nullptr);
        job.DoWork();
        return std::move(job.Items.front());
    };
    struct Case
    {
        const char *name;
        QString file;
        QByteArray before; // the start-up file before the add; empty: none
        int32_t engineResult;
        std::optional<double> started;
        QByteArray after;
    };
    const QByteArray nowLine = "Started=" + QByteArray::number(DateTimeToOle(m_now), 'g', 15) + "\n";
    const Case cases[] = {
        {"saved, read while the engine adds", saved, "Started=45300.9375\n", 1, 45300.9375,
         "Started=45300.9375\n"},
        {"saved, no file yet", saved, {}, 1, DateTimeToOle(m_now), nowLine},
        {"saved, no date in it", saved, "garbage", 1, DateTimeToOle(m_now), nowLine},
        {"elsewhere, named otherwise", "/x.torrent", "Started=45300.5\n", 1, 45300.5, "Started=45300.5\n"},
        {"refused", saved, {}, 0, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        QFile::remove(StartupPath());
        if (!c.before.isEmpty()) WriteStartup(c.before);
        engine.Scripted().Results["AddTorrentFile"] = c.engineResult;
        std::unique_ptr<TAddTorrent> item = batch(c.file);
        EXPECT_EQ(item->Started, c.started) << c.name;
        EXPECT_EQ(ReadStartup(), c.after) << c.name;
        EXPECT_TRUE(item->StartupError.isEmpty()) << c.name;
        if (c.engineResult == 0) {
            EXPECT_EQ(item->ErrorClass, "Exception") << c.name;
            EXPECT_EQ(item->ErrorMessage, "TAddTorrent.DoWork: duplicate or invalid torrent " + c.file + ")")
                << c.name;
        } else {
            EXPECT_EQ(item->Hash, QString(Hash)) << c.name;
        }
    }
}

// A job that tells when it is freed.
template <typename Job> class Counted : public Job
{
public:
    Counted(int &freed) : Job(enginetest::Hash, nullptr), m_freed(freed) {}
    ~Counted() override { ++m_freed; }

private:
    int &m_freed;
};

TEST_F(TorrentRecord, ANewResultFreesTheOneItReplaces)
{
    int freed = 0;
    {
        TTorrent t(Hash, "");
        t.SetFullPeerList(std::make_unique<Counted<TGetFullPeerList>>(freed));
        t.SetConnectedPeers(std::make_unique<Counted<TGetConnectedPeers>>(freed));
        EXPECT_EQ(freed, 0);
        t.SetFullPeerList(nullptr);
        t.SetConnectedPeers(std::make_unique<Counted<TGetConnectedPeers>>(freed));
        EXPECT_EQ(freed, 2);
        EXPECT_EQ(t.FullPeerList(), nullptr);
        // A status job is not kept: the record copies what it brought.
        t.SetStatus(std::make_unique<Counted<TGetTorrentStatus>>(freed));
        EXPECT_EQ(freed, 3);
    }
    EXPECT_EQ(freed, 4); // the record frees what it holds
}

TEST_F(TorrentRecord, PeerRowsFollowTheClampedCount)
{
    TTorrent t(Hash, "");
    for (const auto &[count, rows] : {std::pair{250, 200}, {0, 0}, {-1, 0}, {3, 3}}) {
        fake::Engine::Instance().Scripted().PeerCount = count;
        auto job = std::make_unique<TGetConnectedPeers>(Hash, nullptr);
        job->DoWork();
        t.SetConnectedPeers(std::move(job));
        EXPECT_EQ(t.PeerRowCount(), rows) << count;
    }
    t.SetConnectedPeers(nullptr);
    EXPECT_EQ(t.PeerRowCount(), 0);
}

TEST_F(TorrentRecord, RemainingTimeTexts)
{
    const QString dash = QStringLiteral(u"\u2013\u2013:\u2013\u2013:\u2013\u2013");
    const QLocale locale = QLocale::system();
    struct Row
    {
        const char *Name;
        Status St; // {state, paused, peers, done, wanted done, wanted, copies, rate}
        bool SessionPaused;
        bool ShowRemaining;
        QString Expected;
    };
    const Row rows[] = {
        {"torrent paused", {3, 1, 5, 0, 0, 100000, 1, 10}, false, true, dash},
        {"session paused", {3, 0, 5, 0, 0, 100000, 1, 10}, true, true, dash},
        {"not downloading", {5, 0, 5, 0, 0, 100000, 1, 10}, false, true, dash},
        {"no peers", {3, 0, 0, 0, 0, 100000, 1, 10}, false, true, dash},
        {"nothing moves", {3, 0, 5, 0, 0, 100000, 1, 0}, false, true, dash},
        {"30 hours", {3, 0, 5, 0, 0, 108000, 1, 1}, false, true, "~" + locale.toString(1.3, 'f', 1) + " day"},
        {"72 hours", {3, 0, 5, 0, 0, 259200, 1, 1}, false, true, "3 days"},
        {"2 hours left", {3, 0, 5, 0, 92800, 100000, 1, 1}, false, true, "02:00:00"},
        {"done at 22:30 + 2 h", {3, 0, 5, 0, 92800, 100000, 1, 1}, false, false, "00:30:00"},
        // A part of a second left is a second, never 00:00:00.
        {"one byte left", {3, 0, 5, 0, 99999, 100000, 1, 4 * 1024 * 1024}, false, true, "00:00:01"},
        // Not every piece is there among the peers: it cannot finish.
        {"half a copy among the peers", {3, 0, 5, 0, 58000, 100000, 0.5f, 1000}, false, true, dash},
        {"nothing wanted left", {3, 0, 5, 0, 100000, 100000, 1, 1000}, false, true, dash},
    };
    for (const Row &row : rows) {
        TTorrent t(Hash, "");
        EXPECT_EQ(t.GetETAText(true), dash) << row.Name; // no status yet: the text as it was
        m_sessionPaused = row.SessionPaused;
        SetNow(QTime(22, 30));
        t.SetStatus(StatusJob(row.St));
        EXPECT_EQ(t.GetETAText(row.ShowRemaining), row.Expected) << row.Name;
        EXPECT_EQ(t.ETAText(), row.Expected) << row.Name;
    }
}

TEST_F(TorrentRecord, TheRateIsTheMeanOfTheLast30Rates)
{
    TTorrent t(Hash, "");
    // Still connecting: no rate yet, and the start-up takes no sample.
    t.SetStatus(StatusJob({3, 0, 5, 0, 0, 100000, 1, 0}));
    EXPECT_EQ(t.GetETAText(true), TTorrent::DashText);
    EXPECT_EQ(t.EtaSamples(), 0);
    // Five fast samples, then 30 at 1 byte a second: only the last 30 count.
    for (int i = 0; i < 35; ++i) {
        t.SetStatus(StatusJob({3, 0, 5, 0, 92800, 100000, 1, i < 5 ? 1e6f : 1.0f}));
        t.GetETAText(true);
    }
    EXPECT_EQ(t.EtaSamples(), 30);
    EXPECT_EQ(t.ETAText(), "02:00:00");
    // A stall in the middle counts: half the samples at 0 halve the rate.
    for (int i = 0; i < 15; ++i) {
        t.SetStatus(StatusJob({3, 0, 5, 0, 92800, 100000, 1, 0}));
        t.GetETAText(true);
    }
    EXPECT_EQ(t.ETAText(), "04:00:00");
}

TEST_F(TorrentRecord, PausingDropsTheSamplesAtOnce)
{
    TTorrent t(Hash, "");
    for (int i = 0; i < 3; ++i) {
        t.SetStatus(StatusJob({3, 0, 5, 0, 92800, 100000, 1, 1}));
        t.GetETAText(true);
    }
    EXPECT_EQ(t.EtaSamples(), 2); // the run's first gave way to the second
    EXPECT_EQ(t.ETAText(), "02:00:00");
    t.SetStatus(StatusJob({3, 1, 5, 0, 92800, 100000, 1, 1}));
    EXPECT_EQ(t.GetETAText(true), TTorrent::DashText);
    EXPECT_EQ(t.EtaSamples(), 0);
    // Resumed: the rate starts afresh from the first moving sample.
    t.SetStatus(StatusJob({3, 0, 5, 0, 92800, 100000, 1, 2}));
    EXPECT_EQ(t.GetETAText(true), "01:00:00");
    EXPECT_EQ(t.EtaSamples(), 1);
}

TEST_F(TorrentRecord, TheFirstRateOfARunStandsOnlyUntilTheSecond)
{
    // The first moving report's interval began before the connection: it reads
    // a quarter of the line's rate. 7,200 bytes are left at 2 bytes a second.
    TTorrent t(Hash, "");
    t.SetStatus(StatusJob({3, 0, 5, 0, 92800, 100000, 1, 0.5f}));
    EXPECT_EQ(t.GetETAText(true), "04:00:00");
    t.SetStatus(StatusJob({3, 0, 5, 0, 92800, 100000, 1, 2}));
    EXPECT_EQ(t.GetETAText(true), "01:00:00");
    EXPECT_EQ(t.EtaSamples(), 1);
    // From then on every rate counts, slow or not.
    t.SetStatus(StatusJob({3, 0, 5, 0, 92800, 100000, 1, 1}));
    EXPECT_EQ(t.GetETAText(true), "01:20:00");
    EXPECT_EQ(t.EtaSamples(), 2);
    // A new run after a stall to no peers starts the same way.
    t.SetStatus(StatusJob({3, 0, 0, 0, 92800, 100000, 1, 0}));
    EXPECT_EQ(t.GetETAText(true), TTorrent::DashText);
    t.SetStatus(StatusJob({3, 0, 5, 0, 92800, 100000, 1, 0.5f}));
    t.GetETAText(true);
    t.SetStatus(StatusJob({3, 0, 5, 0, 92800, 100000, 1, 2}));
    EXPECT_EQ(t.GetETAText(true), "01:00:00");
}

TEST(SpeedLists, OneSamplePerRefreshAndMissedRefreshesRepeatTheLast)
{
    TTorrent t(Hash, "", 0);
    t.RecordSpeed(1, 10, 1);
    t.RecordSpeed(2, 20, 2);
    t.RecordSpeed(2, 21, 2); // the same refresh again: its sample is replaced
    // Unchanged in refreshes 3 and 4: the engine reported nothing new, so the
    // chart goes on with the rates it had.
    t.RecordSpeed(5, 0, 0);
    t.CatchUpSpeed(7);
    t.CatchUpSpeed(7);
    const double down[] = {10, 21, 21, 21, 0, 0, 0};
    ASSERT_EQ(t.SpeedList.Count(), int(std::size(down)));
    for (int i = 0; i < t.SpeedList.Count(); ++i)
        EXPECT_EQ(t.SpeedList.Items(i).DownloadRate(), down[i]) << i;
    // A long gap fills no more than the chart holds.
    t.CatchUpSpeed(100000);
    EXPECT_EQ(t.SpeedList.Count(), TSpeedList::TorrentCapacity);
    EXPECT_EQ(t.SpeedList.Counter(), 1 + 7 + TSpeedList::TorrentCapacity);
}

TEST(SpeedLists, KeepTheNewestUpToTheirCapacity)
{
    TSpeedList list(3);
    for (int i = 0; i < 5; ++i)
        list.Add(TSpeed(list.Counter(), i, 0));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0).Index(), 3);
    EXPECT_EQ(list.Counter(), 6);
    list.Insert(0, TSpeed(list.Counter(), 9, 9));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0).Index(), 6);
    EXPECT_EQ(list.Items(2).Index(), 4); // the last one went
}
} // namespace

// The window keeps a status as a copy without the texts' unused room: it must
// give back the very record it took, and see any change of a byte or a text.
TEST(StatusCopies, HoldTheWholeRecordAndSeeEveryChange)
{
    TTorrentStatusRec rec;
    auto *raw = reinterpret_cast<unsigned char *>(&rec);
    for (std::size_t i = 0; i < sizeof rec; ++i)
        raw[i] = static_cast<unsigned char>(i * 7 + 1);
    // A name filling its whole field without a NUL, an empty error, a short tracker.
    std::memset(rec.name, 'n', sizeof rec.name);
    std::memset(rec.error, 0, sizeof rec.error);
    std::memset(rec.current_tracker, 0, sizeof rec.current_tracker);
    std::memcpy(rec.current_tracker, "http://127.0.0.1/announce", 25);

    const TStatusCopy copy(rec);
    TTorrentStatusRec back;
    copy.Unpack(back);
    EXPECT_EQ(std::memcmp(&back, &rec, sizeof rec), 0);
    EXPECT_TRUE(copy.Same(rec));
    EXPECT_EQ(copy.name.Size(), 256);
    EXPECT_TRUE(copy.error.IsEmpty());
    EXPECT_EQ(FixedText(copy.current_tracker), "http://127.0.0.1/announce");
    EXPECT_EQ(copy.has_incoming, rec.has_incoming);
    EXPECT_EQ(copy.size, rec.size);
    EXPECT_EQ(copy.total_download, rec.total_download);

    // Every byte outside the texts, and the texts' contents, count.
    const std::size_t texts[][2] = {
        {offsetof(TTorrentStatusRec, name), sizeof rec.name},
        {offsetof(TTorrentStatusRec, error), sizeof rec.error},
        {offsetof(TTorrentStatusRec, current_tracker), sizeof rec.current_tracker}};
    for (std::size_t i = 0; i < sizeof rec; ++i) {
        bool inText = false;
        for (const auto &t : texts)
            inText = inText || (i >= t[0] && i < t[0] + t[1]);
        if (inText) continue;
        TTorrentStatusRec changed = rec;
        reinterpret_cast<unsigned char *>(&changed)[i] ^= 0x10;
        EXPECT_FALSE(copy.Same(changed)) << "byte " << i;
    }
    TTorrentStatusRec renamed = rec;
    renamed.name[255] = 0;
    EXPECT_FALSE(copy.Same(renamed));
    TTorrentStatusRec failed = rec;
    std::memcpy(failed.error, "disk full", 10);
    EXPECT_FALSE(copy.Same(failed));
    // Bytes after a text's NUL are no part of it.
    TTorrentStatusRec padded = rec;
    padded.current_tracker[200] = 'x';
    EXPECT_TRUE(copy.Same(padded));

    TStatusCopy reused(failed);
    reused.Assign(rec);
    EXPECT_TRUE(reused.Same(rec));
    EXPECT_TRUE(reused.error.IsEmpty());
}
