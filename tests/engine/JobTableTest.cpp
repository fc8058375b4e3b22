// Every engine job class against the fake engine: the call it makes, the
// fields it keeps, the exact failure text, and its reply arriving as the
// right message on the application's event loop.
#include "EngineTestSupport.h"
#include "FakeEngine.h"
#include "SessionJobsUnit.h"
#include "TestSupport.h"
#include "TorrentJobsUnit.h"
#include "VerInfoUnit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace enginetest;

namespace {
// The session handle set before each row; it is the 7 that follows the function name in every
// expected record.
constexpr int32_t Session = 7;

// One row of the table: how to build the job for a given reply, the message the reply must carry,
// results scripted by engine function name, the single record expected, the exact failure text,
// extra checks on the returned job, extra script setup, and the session handle held before the job
// runs.
struct JobCase
{
    const char *Name;
    std::function<TCustomWorkObject *(TWorkDoneEvent)> Make;
    int Message;
    std::map<QString, int32_t> Results;
    QString Call;  // the engine call the job makes; empty: none
    QString Error; // the exact failure text; empty: the job succeeds
    std::function<void(TCustomWorkObject *)> Check = nullptr;
    std::function<void(fake::Script &)> Script = nullptr;
    // Only the creation row starts from 0, because creation is refused while a session exists.
    int32_t SessionBefore = Session;
};

// Keeps the test names readable in listings and failures.
void PrintTo(const JobCase &c, std::ostream *os)
{
    *os << c.Name;
}

// Casts to the concrete job type; a wrong type records a test failure and returns null.
template <typename T> T *As(TCustomWorkObject *job)
{
    auto *t = dynamic_cast<T *>(job);
    EXPECT_NE(t, nullptr);
    return t;
}

QString H()
{
    return QString::fromLatin1(Hash);
}

QString VersionArgs()
{
    return TVerInfoRes::ProgramVersion().split(QLatin1Char('.')).join(QLatin1Char('|'));
}

TSessionSettingsRec SettingsRec()
{
    TSessionSettingsRec r{};
    std::strcpy(r.user_agent, "Brambleworth/1.0");
    // 16 is the length of Brambleworth/1.0. The record then shows the agent, active downloads 4
    // and peer_tos 8.
    r.user_agent_len = 16;
    r.active_downloads = 4;
    r.peer_tos = 8;
    return r;
}

TAddTorrentParamsRec AddParams(const char *savePath)
{
    TAddTorrentParamsRec r{};
    r.paused = 1;
    // The record is zeroed and strncpy stops one byte short of the field, so the path always ends
    // in a NUL. save_path_len is taken from it, for example 9 for /srv/down. paused 1 is the 1
    // just before that length in the add records.
    std::strncpy(r.save_path, savePath, sizeof r.save_path - 1);
    r.save_path_len = int32_t(std::strlen(r.save_path));
    return r;
}

TTorrentStatusRec StatusSentinel()
{
    TTorrentStatusRec s{};
    // Fills the name to its end, and gives a few fields distinct values, so the checks can tell
    // the engine's record was copied into the job's buffer.
    std::memset(s.name, 'n', sizeof s.name); // no terminator: all 256 are the name
    s.state = 5;
    s.total_wanted = 123456789012LL;
    s.has_incoming = 1;
    return s;
}

std::vector<JobCase> Cases()
{
    // Every call builds the rows afresh; h is the test hash as a QString, for rows that capture
    // it.
    const QString h = H();
    std::vector<JobCase> c;
    // Session jobs.
    c.push_back({"CreateSession",
                 [](auto d) { return new TCreateSession(d); },
                 WM_CREATESESSION,
                 {{"CreateSession", 9}},
                 "CreateSession|BW|" + VersionArgs(),
                 {},
                 [](auto *j) {
                     // The engine's answer 9 becomes the process's session handle, since this row
                     // starts from session 0.
                     EXPECT_EQ(As<TCreateSession>(j)->Result, 9);
                     EXPECT_EQ(EngineSession(), 9);
                 },
                 nullptr,
                 0});
    // No engine call is expected: with session 7 already held the job fails before calling, and
    // the message names that handle.
    c.push_back({"CreateSessionRefusedWhileOneExists",
                 [](auto d) { return new TCreateSession(d); },
                 WM_CREATESESSION,
                 {},
                 {},
                 "TCreateSession.DoWork: a session already exists (7)",
                 [](auto *j) {
                     EXPECT_EQ(As<TCreateSession>(j)->Result, 0);
                     EXPECT_EQ(EngineSession(), Session);
                 }});
    // The scripted 0 still clears the session to 0; abort true records as 1.
    c.push_back({"DeleteSession",
                 [](auto d) { return new TDeleteSession(30, true, d); },
                 WM_DELETESESSION,
                 {{"DeleteSession", 0}},
                 "DeleteSession|7|30|1",
                 {},
                 [](auto *j) {
                     EXPECT_TRUE(As<TDeleteSession>(j)->Abort);
                     EXPECT_EQ(As<TDeleteSession>(j)->Timeout, 30);
                     EXPECT_EQ(EngineSession(), 0);
                 }});
    c.push_back({"PauseSession",
                 [](auto d) { return new TPauseSession(d); },
                 WM_PAUSESESSION,
                 {{"PauseSession", 1}},
                 "PauseSession|7",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TPauseSession>(j)->Result, 1); }});
    c.push_back({"ResumeSession",
                 [](auto d) { return new TResumeSession(d); },
                 WM_RESUMESESSION,
                 {{"ResumeSession", 0}},
                 "ResumeSession|7",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TResumeSession>(j)->Result, 0); }});
    // The job asks for -1, but Rate holds the engine's answer 2048 instead of the request.
    c.push_back({"DownloadRateLimitTakesEngineAnswer",
                 [](auto d) { return new TDownloadRateLimit(-1, d); },
                 WM_DOWNLOADRATE,
                 {{"SetDownloadRateLimit", 2048}},
                 "SetDownloadRateLimit|7|-1",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TDownloadRateLimit>(j)->Rate, 2048); }});
    // The same holds for upload: 5000 is asked and the engine's -1 is kept.
    c.push_back({"UploadRateLimitTakesEngineAnswer",
                 [](auto d) { return new TUploadRateLimit(5000, d); },
                 WM_UPLOADRATE,
                 {{"SetUploadRateLimit", -1}},
                 "SetUploadRateLimit|7|5000",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TUploadRateLimit>(j)->Rate, -1); }});
    c.push_back({"SetSessionSettings",
                 [](auto d) { return new TSetSessionSettings(SettingsRec(), d); },
                 WM_SESSIONSETTINGS,
                 {{"SetSessionSettings", 1}},
                 "SetSessionSettings|7|Brambleworth/1.0|4|8",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TSetSessionSettings>(j)->Result, 1); }});
    // A refusing 0 is kept as Result and raises no error.
    c.push_back({"SetProxySettingsRefused",
                 [](auto d) {
                     TProxySettingsRec r{};
                     std::strcpy(r.hostname, "127.0.0.1");
                     r.port = 8080;
                     r._type = 2;
                     return new TSetProxySettings(r, d);
                 },
                 WM_PROXYSETTINGS,
                 {{"SetProxySettings", 0}},
                 "SetProxySettings|7|127.0.0.1|8080|2",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TSetProxySettings>(j)->Result, 0); }});
    // The fake records three of the record's fields, so of 50, 5, 0, 20 the 0 does not appear.
    c.push_back({"SetDhtSettings",
                 [](auto d) {
                     return new TSetDhtSettings(TDhtSettingsRec{50, 5, 0, 20}, d);
                 },
                 WM_DHTSETTINGS,
                 {},
                 "SetDhtSettings|7|50|5|20",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TSetDhtSettings>(j)->Result, 1); }});
    c.push_back({"SetPeSettings",
                 [](auto d) {
                     return new TSetPeSettings(TPeSettingsRec{1, 1, 3, 0}, d);
                 },
                 WM_PESETTINGS,
                 {},
                 "SetPeSettings|7|1|1|3|0",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TSetPeSettings>(j)->Result, 1); }});
    // The expected record is built from FilterPath itself, with its UTF-8 byte count as the
    // length. The engine's -1 is kept in Result without an error.
    c.push_back({"SetIpFilter",
                 [](auto d) { return new TSetIpFilter(d); },
                 WM_IPFILTER,
                 {{"SetIpFilter", -1}},
                 "SetIpFilter|7|" + TSetIpFilter::FilterPath() + "|" +
                     QString::number(TSetIpFilter::FilterPath().toUtf8().size()),
                 {},
                 [](auto *j) {
                     EXPECT_EQ(As<TSetIpFilter>(j)->Result, -1);
                     EXPECT_TRUE(TSetIpFilter::FilterPath().endsWith("/Brambleworth/ipfilter.dat"));
                 }});
    // Not counting slow torrents, passed as true, records as 1.
    c.push_back({"SetActiveLimits",
                 [](auto d) { return new TSetActiveLimits(8, 5, 15, true, d); },
                 WM_ACTIVELIMITS,
                 {{"SetActiveLimits", 1}},
                 "SetActiveLimits|7|8|5|15|1",
                 {},
                 [](auto *j) {
                     auto *t = As<TSetActiveLimits>(j);
                     EXPECT_EQ(t->ActiveDownloads, 8);
                     EXPECT_EQ(t->ActiveSeeds, 5);
                     EXPECT_EQ(t->ActiveLimit, 15);
                     EXPECT_TRUE(t->DontCountSlowTorrents);
                     EXPECT_EQ(t->Result, 1);
                 }});
    // 8191 is the capacity the job offers; the alert text comes back exactly as written, quotes
    // included.
    c.push_back({"PopAlerts",
                 [](auto d) { return new TPopAlerts(d); },
                 WM_POPALERTS,
                 {{"PopSessionAlerts", 2}},
                 "PopSessionAlerts|7|8191",
                 {},
                 [](auto *j) {
                     EXPECT_EQ(As<TPopAlerts>(j)->Count, 2);
                     EXPECT_EQ(As<TPopAlerts>(j)->Alerts, "one,\"two words\"");
                 },
                 [](fake::Script &s) { s.Text = "one,\"two words\""; }});
    // The fake writes stale into the buffer despite the -1, yet Alerts must stay empty, so the job
    // does not read the text for this count.
    c.push_back({"PopAlertsNoneLeavesTextEmpty",
                 [](auto d) { return new TPopAlerts(d); },
                 WM_POPALERTS,
                 {{"PopSessionAlerts", -1}},
                 "PopSessionAlerts|7|8191",
                 {},
                 [](auto *j) {
                     EXPECT_EQ(As<TPopAlerts>(j)->Count, -1);
                     EXPECT_TRUE(As<TPopAlerts>(j)->Alerts.isEmpty());
                 },
                 [](fake::Script &s) {
                     s.Text = "stale";
                     s.TextOnFailure = true;
                 }});
    // Both unit buffers are offered with a capacity of 127. Each scripted value is distinct, so a
    // field copied into the wrong place would show.
    c.push_back(
        {"UpdateStatus",
         [](auto d) { return new TUpdateStatus(d); },
         WM_SESSIONSTATUS,
         {},
         "GetSessionStatus|7|127|127",
         {},
         [](auto *j) {
             auto *t = As<TUpdateStatus>(j);
             EXPECT_EQ(t->Result, 1);
             EXPECT_EQ(t->DownloadRateText, "D: 1.5 KB/s");
             EXPECT_EQ(t->UploadRateText, "U: 0.5 KB/s");
             EXPECT_EQ(t->SessionFlag, 1);
             EXPECT_DOUBLE_EQ(t->UploadRate, 2.5);
             EXPECT_DOUBLE_EQ(t->DownloadRate, 3.5);
             EXPECT_DOUBLE_EQ(t->PayloadUploadRate, 4.5);
             EXPECT_DOUBLE_EQ(t->PayloadDownloadRate, 5.5);
             EXPECT_EQ(t->TotalDownloaded, 6000000000LL);
             EXPECT_EQ(t->TotalUploaded, 7000000000LL);
             EXPECT_EQ(t->TotalPayloadDownloaded, 8000000000LL);
             EXPECT_EQ(t->TotalPayloadUploaded, 9000000000LL);
             EXPECT_EQ(t->RedundantBytes, 10);
             EXPECT_EQ(t->FailedBytes, 11);
             EXPECT_EQ(t->ConnectedPeers, 12);
             EXPECT_EQ(t->UnchokedPeers, 13);
             EXPECT_EQ(t->AllowedUploadSlots, 14);
             EXPECT_EQ(t->UpBandwidthQueue, 15);
             EXPECT_EQ(t->DownBandwidthQueue, 16);
             EXPECT_EQ(t->DhtNodes, 17);
             EXPECT_EQ(t->DhtNodeCache, 18);
             EXPECT_EQ(t->DhtTorrents, 19);
             EXPECT_EQ(t->DhtGlobalNodes, 20000000000LL);
         },
         [](fake::Script &s) {
             // The values follow the record's member order.
             s.SessionStatus = {
                 1,  2.5f, 3.5f, 4.5f, 5.5f, 6000000000LL, 7000000000LL, 8000000000LL, 9000000000LL, 10, 11,
                 12, 13,   14,   15,   16,   17,           18,           19,           20000000000LL};
             // The texts go in as UTF-16 units without a terminator, and the fake copies them
             // unchanged.
             for (QChar ch : QStringLiteral("D: 1.5 KB/s"))
                 s.DownloadText.push_back(ch.unicode());
             for (QChar ch : QStringLiteral("U: 0.5 KB/s"))
                 s.UploadText.push_back(ch.unicode());
         }});
    // 0x1F records as 31.
    c.push_back({"SetAlertMaskCategory",
                 [](auto d) { return new TSetAlertMaskCategory(0x1F, d); },
                 WM_ALERTCATEGORY,
                 {},
                 "SetAlertMaskCategory|7|31",
                 {},
                 [](auto *j) {
                     EXPECT_EQ(As<TSetAlertMaskCategory>(j)->Mask, 0x1F);
                     EXPECT_EQ(As<TSetAlertMaskCategory>(j)->Result, 1);
                 }});
    c.push_back({"InitializeSession",
                 [](auto d) {
                     TSessionParamsRec r{};
                     r.listen_port_lo = 6881;
                     r.listen_port_hi = 6889;
                     // All 256 bytes of bind_to_interface are filled with no NUL, and the record
                     // must show exactly 256 x's, so the read stops at the field's end.
                     std::memset(r.bind_to_interface, 'x', sizeof r.bind_to_interface); // no terminator
                     r.start_dht = 0;
                     return new TInitializeSession(r, d);
                 },
                 WM_INITSESSION,
                 {{"InitializeSession", 0}},
                 "InitializeSession|7|6881|6889|" + QString(256, 'x') + "|0",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TInitializeSession>(j)->Result, 0); }});
    // Nothing is scripted, so the default result 1 comes back.
    c.push_back({"SaveResumeData",
                 [](auto d) { return new TSaveResumeData(d); },
                 WM_SAVERESUMEDATA,
                 {},
                 "SaveResumeData|7",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TSaveResumeData>(j)->Result, 1); }});

    // Torrent jobs.
    c.push_back({"AddTorrent",
                 [](auto d) { return new TAddTorrent("/tmp/a b.torrent", AddParams("/srv/down"), d); },
                 WM_ADDTORRENT,
                 {},
                 "AddTorrentFile|7|/srv/down|9|/tmp/a b.torrent|16|1|9",
                 {},
                 [h](auto *j) { EXPECT_EQ(As<TAddTorrent>(j)->Hash, h); },
                 [](fake::Script &s) { s.HashOut = Hash; }});
    // A 0 from the engine fails the job with this text and leaves Hash empty.
    c.push_back({"AddTorrentRefused",
                 [](auto d) { return new TAddTorrent("/tmp/dup.torrent", AddParams("/srv/down"), d); },
                 WM_ADDTORRENT,
                 {{"AddTorrentFile", 0}},
                 "AddTorrentFile|7|/srv/down|9|/tmp/dup.torrent|16|1|9",
                 "TAddTorrent.DoWork: duplicate or invalid torrent /tmp/dup.torrent)",
                 [](auto *j) { EXPECT_TRUE(As<TAddTorrent>(j)->Hash.isEmpty()); }});
    // The batch holds one item that has no reply of its own. The fake table's batch entry is null,
    // so the expected record is a single AddTorrentFile, and the item's own Hash and failure state
    // are filled in.
    c.push_back({"AddTorrents",
                 [](auto d) {
                     std::vector<std::unique_ptr<TAddTorrent>> items;
                     items.push_back(std::make_unique<TAddTorrent>("/tmp/a b.torrent", AddParams("/srv/down"),
                                                                   TWorkDoneEvent()));
                     return new TAddTorrents(std::move(items), d);
                 },
                 WM_ADDTORRENTS,
                 {},
                 "AddTorrentFile|7|/srv/down|9|/tmp/a b.torrent|16|1|9",
                 {},
                 [h](auto *j) {
                     const auto &items = As<TAddTorrents>(j)->Items;
                     ASSERT_EQ(items.size(), 1u);
                     EXPECT_EQ(items.front()->Hash, h);
                     EXPECT_FALSE(items.front()->Failed());
                 },
                 [](fake::Script &s) { s.HashOut = Hash; }});
    // 21 is the length of the magnet link, and 6 of /srv/d.
    c.push_back({"AddMagnet",
                 [](auto d) { return new TAddMagnet("magnet:?xt=urn:btih:x", AddParams("/srv/d"), d); },
                 WM_ADDMAGNET,
                 {},
                 "AddMagnetLink|7|/srv/d|6|magnet:?xt=urn:btih:x|21|1|6",
                 {},
                 [h](auto *j) { EXPECT_EQ(As<TAddMagnet>(j)->Hash, h); },
                 [](fake::Script &s) { s.HashOut = Hash; }});
    // The refused link appears in the error text as it was given.
    c.push_back({"AddMagnetRefused",
                 [](auto d) { return new TAddMagnet("magnet:?bad", AddParams("/srv/d"), d); },
                 WM_ADDMAGNET,
                 {{"AddMagnetLink", 0}},
                 "AddMagnetLink|7|/srv/d|6|magnet:?bad|11|1|6",
                 "TAddMagnet.DoWork: duplicate or invalid torrent magnet:?bad)"});
    // RemoveTorrent's 0 is no failure; option 1 is kept on the job.
    c.push_back({"RemoveTorrent",
                 [h](auto d) { return new TRemoveTorrent(h, 1, d); },
                 WM_REMOVETORRENT,
                 {{"RemoveTorrent", 0}},
                 "RemoveTorrent|7|" + h + "|1",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TRemoveTorrent>(j)->Option, 1); }});

    // The calls whose result is not used: a refusal is no failure.
    const auto hashJob = [&](const char *name, auto make, int msg, const char *fn) {
        // Each such row scripts 0 for its function and still expects no error and the record
        // Name|7|hash.
        c.push_back({name, make, msg, {{fn, 0}}, QString::fromLatin1(fn) + "|7|" + h, {}});
    };
    hashJob(
        "PauseTorrent", [h](auto d) { return new TPauseTorrent(h, d); }, WM_PAUSETORRENT, "PauseTorrent");
    hashJob(
        "ResumeTorrent", [h](auto d) { return new TResumeTorrent(h, d); }, WM_RESUMETORRENT, "ResumeTorrent");
    hashJob(
        "QueueUpTorrent", [h](auto d) { return new TQueueUpTorrent(h, d); }, WM_QUEUEUP, "QueueUp");
    hashJob(
        "QueueDownTorrent", [h](auto d) { return new TQueueDownTorrent(h, d); }, WM_QUEUEDOWN, "QueueDown");
    hashJob(
        "QueueTopTorrent", [h](auto d) { return new TQueueTopTorrent(h, d); }, WM_QUEUETOP, "QueueTop");
    hashJob(
        "QueueBottomTorrent", [h](auto d) { return new TQueueBottomTorrent(h, d); }, WM_QUEUEBOTTOM,
        "QueueBottom");
    hashJob(
        "ReannounceTorrent", [h](auto d) { return new TReannounceTorrent(h, d); }, WM_REANNOUNCE,
        "ReannounceTorrent");
    hashJob(
        "RecheckTorrent", [h](auto d) { return new TRecheckTorrent(h, d); }, WM_RECHECK, "RecheckTorrent");
    hashJob(
        "ClearError", [h](auto d) { return new TClearError(h, d); }, WM_CLEARERROR, "ClearError");
    hashJob(
        "ScrapeTracker", [h](auto d) { return new TScrapeTracker(h, d); }, WM_SCRAPETRACKER, "ScrapeTracker");

    // Like the session rate limits, Limit keeps the engine's 777 instead of the 1000 asked for.
    c.push_back({"DownLimitTorrentTakesEngineAnswer",
                 [h](auto d) { return new TDownLimitTorrent(h, 1000, d); },
                 WM_DOWNLOADLIMIT,
                 {{"SetDownloadLimit", 777}},
                 "SetDownloadLimit|7|" + h + "|1000",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TDownLimitTorrent>(j)->Limit, 777); }});
    // An asked limit of 0 comes back as the engine's -1.
    c.push_back({"UpLimitTorrentTakesEngineAnswer",
                 [h](auto d) { return new TUpLimitTorrent(h, 0, d); },
                 WM_UPLOADLIMIT,
                 {{"SetUploadLimit", -1}},
                 "SetUploadLimit|7|" + h + "|0",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TUpLimitTorrent>(j)->Limit, -1); }});
    c.push_back({"AutoManagedTorrent",
                 [h](auto d) { return new TAutoManagedTorrent(h, 1, d); },
                 WM_AUTOMANAGED,
                 {},
                 "AutoManagedTorrent|7|" + h + "|1",
                 {}});
    c.push_back({"SetSequential",
                 [h](auto d) { return new TSetSequential(h, true, d); },
                 WM_SETSEQUENTIAL,
                 {},
                 "SetSequential|7|" + h + "|1",
                 {},
                 [](auto *j) { EXPECT_TRUE(As<TSetSequential>(j)->Sequential); }});
    // File index 3 and priority 7 are recorded in that order after the hash, and a 0 answer is no
    // failure.
    c.push_back({"SetFilePriority",
                 [h](auto d) { return new TSetFilePriority(h, 3, 7, d); },
                 WM_SETFILEPRIORITY,
                 {{"SetFilePriority", 0}},
                 "SetFilePriority|7|" + h + "|3|7",
                 {},
                 [](auto *j) {
                     EXPECT_EQ(As<TSetFilePriority>(j)->FileIndex, 3);
                     EXPECT_EQ(As<TSetFilePriority>(j)->Priority, 7);
                 }});
    // new näme.txt is 12 characters but 13 UTF-8 bytes, and the length passed is the byte count.
    c.push_back({"RenameFile",
                 [h](auto d) { return new TRenameFile(h, "new näme.txt", 2, d); },
                 WM_RENAMEFILE,
                 {},
                 "RenameTorrentFile|7|" + h + "|2|new näme.txt|13",
                 {}});
    // A refused rename reports only the class and method name as its text.
    c.push_back({"RenameFileRefused",
                 [h](auto d) { return new TRenameFile(h, "x", 9, d); },
                 WM_RENAMEFILE,
                 {{"RenameTorrentFile", 0}},
                 "RenameTorrentFile|7|" + h + "|9|x|1",
                 "TRenameFile.DoWork"});
    c.push_back({"MoveStorage",
                 [h](auto d) { return new TMoveStorage(h, "/srv/new", d); },
                 WM_MOVESTORAGE,
                 {},
                 "MoveTorrentStorage|7|" + h + "|/srv/new|8",
                 {}});
    // An empty target records as two adjacent bars and length 0, and the 0 answer fails the job.
    c.push_back({"MoveStorageRefused",
                 [h](auto d) { return new TMoveStorage(h, "", d); },
                 WM_MOVESTORAGE,
                 {{"MoveTorrentStorage", 0}},
                 "MoveTorrentStorage|7|" + h + "||0",
                 "TMoveStorage.DoWork"});
    // 4096 is the buffer the job offers; the UTF-8 bytes written by the fake must decode back to
    // /srv/dü/.
    c.push_back({"GetSavePath",
                 [h](auto d) { return new TGetSavePath(h, d); },
                 WM_SAVEPATH,
                 {},
                 "GetTorrentSavePath|7|" + h + "|4096",
                 {},
                 [](auto *j) { EXPECT_EQ(As<TGetSavePath>(j)->SavePath, "/srv/dü/"); },
                 [](fake::Script &s) { s.SavePath = QString("/srv/dü/").toUtf8(); }});
    // With SavePath cleared the fake returns 0; the job keeps an empty path and reports no error.
    c.push_back({"GetSavePathUnknown",
                 [h](auto d) { return new TGetSavePath(h, d); },
                 WM_SAVEPATH,
                 {},
                 "GetTorrentSavePath|7|" + h + "|4096",
                 {},
                 [](auto *j) { EXPECT_TRUE(As<TGetSavePath>(j)->SavePath.isEmpty()); },
                 [](fake::Script &s) { s.SavePath.clear(); }});
    // The job's status buffer is 1009 in size, and Rec() reads the copied record from it.
    c.push_back({"GetTorrentStatus",
                 [h](auto d) { return new TGetTorrentStatus(h, d); },
                 WM_TORRENTSTATUS,
                 {},
                 "GetTorrentStatus|7|" + h,
                 {},
                 [](auto *j) {
                     auto *t = As<TGetTorrentStatus>(j);
                     EXPECT_EQ(t->Status.Size(), 1009u);
                     ASSERT_NE(t->Rec(), nullptr);
                     EXPECT_EQ(t->Rec()->state, 5);
                     EXPECT_EQ(t->Rec()->total_wanted, 123456789012LL);
                     EXPECT_EQ(t->Rec()->has_incoming, 1);
                 },
                 [](fake::Script &s) { s.Status = StatusSentinel(); }});
    // 163840 is room for 4096 hashes of 40 characters; with none scripted, Items stays empty.
    c.push_back({"GetChangedStatusNone",
                 [](auto d) { return new TGetChangedStatus(d); },
                 WM_CHANGEDSTATUS,
                 {},
                 "GetChangedTorrents|7|163840",
                 {},
                 [](auto *j) { EXPECT_TRUE(As<TGetChangedStatus>(j)->Items.empty()); }});
    // The failure text names the hash, and the buffer keeps its size even though nothing is copied
    // into it.
    c.push_back({"GetTorrentStatusUnknownHash",
                 [h](auto d) { return new TGetTorrentStatus(h, d); },
                 WM_TORRENTSTATUS,
                 {{"GetTorrentStatus", 0}},
                 "GetTorrentStatus|7|" + h,
                 "TGetTorrentStatus.DoWork: " + h,
                 [](auto *j) { EXPECT_EQ(As<TGetTorrentStatus>(j)->Status.Size(), 1009u); }});
    // 172605 is the size the connected-peers buffer has; count 250 comes from the script.
    c.push_back({"GetConnectedPeers",
                 [h](auto d) { return new TGetConnectedPeers(h, d); },
                 WM_CONNECTEDPEERS,
                 {},
                 "GetPeerInfoData|7|" + h,
                 {},
                 [](auto *j) {
                     auto *t = As<TGetConnectedPeers>(j);
                     EXPECT_EQ(t->Peers.Size(), 172605u);
                     EXPECT_EQ(t->List()->count, 250);
                 },
                 [](fake::Script &s) { s.PeerCount = 250; }});
    // A failed lookup names the hash, and the buffer still has its full size.
    c.push_back({"GetConnectedPeersUnknownHash",
                 [h](auto d) { return new TGetConnectedPeers(h, d); },
                 WM_CONNECTEDPEERS,
                 {{"GetPeerInfoData", 0}},
                 "GetPeerInfoData|7|" + h,
                 "TGetConnectedPeers.DoWork: " + h,
                 [](auto *j) { EXPECT_EQ(As<TGetConnectedPeers>(j)->Peers.Size(), 172605u); }});
    // The full list buffer has size 2176005, and its count 3 comes from the script.
    c.push_back({"GetFullPeerList",
                 [h](auto d) { return new TGetFullPeerList(h, d); },
                 WM_FULLPEERLIST,
                 {},
                 "GetFullPeerList|7|" + h,
                 {},
                 [](auto *j) {
                     auto *t = As<TGetFullPeerList>(j);
                     EXPECT_EQ(t->Peers.Size(), 2176005u);
                     EXPECT_EQ(t->List()->count, 3);
                 },
                 [](fake::Script &s) { s.PeerCount = 3; }});
    c.push_back({"GetFullPeerListUnknownHash",
                 [h](auto d) { return new TGetFullPeerList(h, d); },
                 WM_FULLPEERLIST,
                 {{"GetFullPeerList", 0}},
                 "GetFullPeerList|7|" + h,
                 "TGetFullPeerList.DoWork: " + h,
                 [](auto *j) { EXPECT_EQ(As<TGetFullPeerList>(j)->Peers.Size(), 2176005u); }});
    // TextOnFailure makes the fake write the text despite the 0 result, and the job is expected to
    // keep it. 65535 is the capacity offered.
    c.push_back({"TorrentInfo",
                 [h](auto d) { return new TTorrentInfo(h, d); },
                 WM_TORRENTINFO,
                 {{"GetTorrentInfo", 0}},
                 "GetTorrentInfo|7|" + h + "|65535",
                 {},
                 [h](auto *j) {
                     // The text is kept whatever the result.
                     EXPECT_EQ(As<TTorrentInfo>(j)->Result, 0);
                     EXPECT_EQ(As<TTorrentInfo>(j)->Info, "name: x\r\nsize: 1");
                     EXPECT_EQ(As<TTorrentInfo>(j)->Hash, h);
                 },
                 [](fake::Script &s) {
                     s.Text = "name: x\r\nsize: 1";
                     s.TextOnFailure = true;
                 }});
    // A positive 2 is kept as Result, and both file lines are copied as written.
    c.push_back({"TorrentFiles",
                 [h](auto d) { return new TTorrentFiles(h, d); },
                 WM_TORRENTFILES,
                 {{"GetTorrentFiles", 2}},
                 "GetTorrentFiles|7|" + h + "|65535",
                 {},
                 [](auto *j) {
                     EXPECT_EQ(As<TTorrentFiles>(j)->Result, 2);
                     EXPECT_EQ(As<TTorrentFiles>(j)->Files, "a,1,2,0,0,0\r\nb,1,2,0,0,0\r\n");
                 },
                 [](fake::Script &s) { s.Text = "a,1,2,0,0,0\r\nb,1,2,0,0,0\r\n"; }});
    // A width of 5000 is clamped to 4096 before the call, as the record shows. 16389 is 16384
    // bytes for 4096 int32 colours, 4 bytes after them, and one spare byte at index 16388, which
    // the fake never writes.
    c.push_back({"TorrentPiecesWidthClamped",
                 [h](auto d) { return new TTorrentPieces(h, 5000, d); },
                 WM_TORRENTPIECES,
                 {},
                 "GetTorrentPieces|7|" + h + "|4096",
                 {},
                 [](auto *j) {
                     auto *t = As<TTorrentPieces>(j);
                     EXPECT_EQ(t->Width, 4096);
                     EXPECT_EQ(t->Pieces.Size(), 16389u);
                     EXPECT_DOUBLE_EQ(t->Progress(), 0.5);
                     EXPECT_EQ(t->Rec()->colours[4095], int32_t(LTF_COLOUR_HAVE));
                     EXPECT_EQ(t->Pieces.Data()[16388], 0); // the spare byte stays clear
                 }});
    // Width 0 reaches the engine unchanged. With a 0 result nothing is written, so colours[0] and
    // progress stay 0 even though the buffer keeps its full size.
    c.push_back({"TorrentPiecesWidthZero",
                 [h](auto d) { return new TTorrentPieces(h, 0, d); },
                 WM_TORRENTPIECES,
                 {{"GetTorrentPieces", 0}},
                 "GetTorrentPieces|7|" + h + "|0",
                 {},
                 [](auto *j) {
                     auto *t = As<TTorrentPieces>(j);
                     EXPECT_EQ(t->Pieces.Size(), 16389u);
                     EXPECT_EQ(t->Rec()->colours[0], 0);
                     EXPECT_DOUBLE_EQ(t->Progress(), 0.0);
                 }});
    return c;
}

// Parameterised over Cases(), so each row runs as its own named test.
class JobTable : public ::testing::TestWithParam<JobCase>
{
};

TEST_P(JobTable, CallsEngineKeepsResultAndRepliesWithItsMessage)
{
    const JobCase &jc = GetParam();
    fake::Engine &engine = fake::Engine::Instance();
    // Install comes first because it resets the script; the row's Results and Script hook are then
    // applied over the defaults.
    engine.Install();
    for (const auto &[name, value] : jc.Results)
        engine.Scripted().Results[name] = value;
    if (jc.Script) jc.Script(engine.Scripted());
    // The session handle is kept outside the fake's script, so each row states its own.
    SetEngineSession(jc.SessionBefore);

    ReplyCatcher window;
    {
        // The pool is destroyed at the block's end, once the reply has arrived; the job then
        // belongs to the catcher.
        TWorkThreadPool pool(EngineWorkPoolSize(4), true);
        pool.AddWork(jc.Make(EngineReply(&window)));
        ASSERT_TRUE(bwtest::WaitFor([&] { return !window.Jobs.empty(); }));
    }
    ASSERT_EQ(window.Messages.size(), 1u);
    EXPECT_EQ(window.Messages[0], jc.Message);
    TCustomWorkObject *job = window.Jobs[0].get();
    // The message the job reports must match the one that was actually posted.
    EXPECT_EQ(dynamic_cast<TEngineWorkObject *>(job)->ReplyMessage(), jc.Message);

    // An empty Call means the job must make no engine call at all.
    EXPECT_EQ(engine.Calls(), jc.Call.isEmpty() ? QStringList() : QStringList{jc.Call});
    EXPECT_EQ(job->ErrorMessage, jc.Error);
    // Every failure in the table carries the class Exception, and success leaves both texts empty.
    EXPECT_EQ(job->ErrorClass, jc.Error.isEmpty() ? QString() : QStringLiteral("Exception"));
    if (jc.Check) jc.Check(job);
    SetEngineApi(nullptr);
}

// Test names come from each row's Name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AllJobs, JobTable, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.Name); });

// Every engine job class declared in the core's sources, read from the
// headers themselves so a class added there without a row here is caught.
QSet<QString> DeclaredJobClasses()
{
    // Matches a line declaring a class, optionally final, that publicly derives from a TEngineJob
    // or THashJob template. MultilineOption lets ^ anchor at the start of each line, not only at
    // the start of the file.
    static const QRegularExpression declaration(
        QStringLiteral(R"(^\s*class\s+(\w+)\s*(?:final\s*)?:\s*public\s+(?:TEngineJob|THashJob)\s*<)"),
        QRegularExpression::MultilineOption);
    QSet<QString> classes;
    // Walks every .h file under BW_CORE_SOURCE_DIR, subfolders included.
    QDirIterator it(QStringLiteral(BW_CORE_SOURCE_DIR), {QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // A file that cannot be opened is skipped.
        if (!f.open(QIODevice::ReadOnly)) continue;
        // globalMatch finds every declaration in the file, not just the first.
        auto match = declaration.globalMatch(QString::fromUtf8(f.readAll()));
        while (match.hasNext())
            classes.insert(match.next().captured(1));
    }
    return classes;
}

// The table covers every job class there is.
TEST(JobTableCoverage, EveryClassHasARow)
{
    QSet<QString> classes;
    for (const JobCase &jc : Cases()) {
        // Make with a null reply builds each job without running it, only to read its ClassName;
        // the unique_ptr then frees it.
        std::unique_ptr<TCustomWorkObject> job(jc.Make(nullptr));
        classes.insert(job->ClassName());
    }
    const QSet<QString> declared = DeclaredJobClasses();
    // Guards against a wrong source directory, which would make the check for rows without a class
    // pass with nothing to compare.
    ASSERT_FALSE(declared.isEmpty());
    // Both directions are checked: a declared class with no row, and a row whose class the headers
    // do not declare.
    QStringList withoutRow = (declared - classes).values();
    QStringList notDeclared = (classes - declared).values();
    // QSet order is arbitrary, so both lists are sorted to keep the failure output stable.
    withoutRow.sort();
    notDeclared.sort();
    EXPECT_EQ(withoutRow, QStringList()) << "job classes without a row";
    EXPECT_EQ(notDeclared, QStringList()) << "rows for classes the core does not declare";
}
} // namespace
