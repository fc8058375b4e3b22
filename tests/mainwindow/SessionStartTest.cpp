// The session's start: the first showing (once per process), the creation and
// initialisation replies, a failed start told to the user once, the deferred
// start-up with the saved torrents and the command line, and the preset.
#include "DetailPages.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "Registry.h"
#include "ReplyDispatch.h"
#include "StartupFiles.h"
#include "WindowFixture.h"
#include "WindowFolders.h"
#include "WindowOptions.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <gtest/gtest.h>

using namespace windowtest;

namespace {
// Hands the job to the reply route for the given message, as an engine reply would arrive, then
// delivers the posted events so the form has handled it before the caller checks.
void Post(TBrambleworthForm &form, int msg, TCustomWorkObject *job)
{
    ReplyTo(&form, msg)(job);
    Deliver();
}

// With an empty error the job fails only by its result, so Created(0) and Created(0, "no engine")
// test the two failure paths separately.
TCreateSession *Created(int32_t handle, const QString &error = {})
{
    auto *job = new TCreateSession(nullptr);
    job->Result = handle;
    if (!error.isEmpty()) {
        job->ErrorClass = "Exception";
        job->ErrorMessage = error;
    }
    return job;
}

// Same two failure paths as Created: result 0 alone, or result 0 with an exception.
TInitializeSession *Initialised(int32_t result, const QString &error = {})
{
    auto *job = new TInitializeSession(TSessionParamsRec{}, nullptr);
    job->Result = result;
    if (!error.isEmpty()) {
        job->ErrorClass = "Exception";
        job->ErrorMessage = error;
    }
    return job;
}

void WriteFile(const QString &name, const QByteArray &bytes)
{
    // Parent folders are created first, so test folders need no setup; a failed open ends the
    // calling test through the ASSERT, and the file is closed when f leaves scope.
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString &name)
{
    QFile f(name);
    // A missing file gives an empty array, so a comparison against expected content fails instead
    // of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// A successful creation queues the settings jobs in a fixed order, then the initialisation last;
// the IP filter job appears only when IP filtering is on.
TEST(SessionStart, CreationReplyQueuesTheSettingsInOrderThenTheInitialisation)
{
    struct Case
    {
        int ipFiltering;
        QStringList expected;
    };
    const QStringList settings{"TSetAlertMaskCategory", "TSetSessionSettings", "TSetProxySettings",
                               "TSetDhtSettings", "TSetPeSettings"};
    for (const Case &c : {Case{0, settings + QStringList{"TInitializeSession"}},
                          Case{1, settings + QStringList{"TSetIpFilter", "TInitializeSession"}}}) {
        TSettingsObjects objects;
        // Set before the fixture and form are built, so the form sees the value when the reply
        // arrives.
        SessionParamsObj().ip_filtering = c.ipFiltering;
        Fixture f;
        quint32 mask = 0;
        // Records the mask carried by the alert-mask job so it can be compared with the settings'
        // own AlertMask.
        f.onQueued = [&](const TCustomWorkObject &job) {
            if (auto *j = dynamic_cast<const TSetAlertMaskCategory *>(&job)) mask = quint32(j->Mask);
        };
        TBrambleworthForm form(f.Services());
        Post(form, WM_CREATESESSION, Created(7));
        EXPECT_EQ(f.queued, c.expected) << c.ipFiltering;
        EXPECT_EQ(mask, quint32(SessionParamsObj().AlertMask()));
        EXPECT_TRUE(f.prompts->shown.isEmpty());
    }
}

TEST(SessionStart, AFailedCreationIsLoggedAndToldOnce)
{
    TSettingsObjects objects;
    Fixture f;
    TBrambleworthForm form(f.Services());
    // Result 0 without an exception is logged as a plain "Result = 0" line and queues nothing.
    Post(form, WM_CREATESESSION, Created(0));
    EXPECT_TRUE(f.queued.isEmpty()) << "no session, no settings";
    EXPECT_TRUE(LogText().contains("WMCreateSession Result = 0"));
    // A second failure, this time with an exception, is logged again but does not show a second
    // notice.
    Post(form, WM_CREATESESSION, Created(0, "no engine"));
    EXPECT_TRUE(LogText().contains("[WMCreateSession] (TCreateSession) Exception: no engine"));
    EXPECT_TRUE(f.queued.isEmpty());
    ASSERT_EQ(f.prompts->shown.size(), 1) << "told once, however often it fails";
    EXPECT_TRUE(f.prompts->shown[0].startsWith("The torrent session could not be started"));
    // The session timer stays stopped, since no session exists.
    EXPECT_FALSE(form.SessionTimer().isActive());
}

TEST(SessionStart, InitialisationReplyStartsTheTimersOnlyOnSuccess)
{
    struct Case
    {
        int32_t result;
        QString error;
        bool running;
        bool paused;
        int prompts;
        QString logged;
    };
    // Only result 1 starts the session timer and the deferred start timer. Result 0 without an
    // error marks the session paused and logs "Result = 0"; result 0 with an exception logs the
    // exception and does not mark it paused. Both failures prompt once.
    const Case cases[] = {
        {1, {}, true, false, 0, {}},
        {0, {}, false, true, 1, "WMInitSession Result = 0"},
        {0, "refused", false, false, 1, "[WMInitSession] (TInitializeSession) Exception: refused"},
    };
    for (const Case &c : cases) {
        TSettingsObjects objects;
        Fixture f;
        TBrambleworthForm form(f.Services());
        Post(form, WM_INITSESSION, Initialised(c.result, c.error));
        EXPECT_EQ(form.SessionTimer().isActive(), c.running) << c.result;
        EXPECT_EQ(form.Session().InitSessionTimer().isActive(), c.running) << c.result;
        EXPECT_EQ(form.Context().SessionPaused, c.paused) << c.result;
        EXPECT_EQ(f.prompts->shown.size(), c.prompts) << c.result;
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(LogText().contains(c.logged)) << c.logged.toStdString();
        }
        // Only the success case leaves these timers running; they are stopped before the form is
        // destroyed at the end of the iteration.
        form.SessionTimer().stop();
        form.Session().InitSessionTimer().stop();
    }
}

TEST(SessionStart, FirstShowingRunsOnceAndCreatesOneSession)
{
    TSettingsObjects objects;
    Fixture f;
    // Everything queued stays in the queue, so this counts what was asked.
    TBrambleworthForm form(f.Services());
    // FirstRun is decided by the first showing, not by building the form.
    EXPECT_FALSE(form.Session().FirstRun);
    // StartShown(false) starts the form hidden; the click then shows it for the first time.
    form.StartShown(false);
    form.popOpenHideClick();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(BrambleworthKey, true));
    // The test writes "1" itself after the first showing; a later showing that wrote the value
    // again would change it.
    reg.WriteString("Terminating", "1");
    form.popOpenHideClick();
    EXPECT_TRUE(form.isVisible());
    // The second click only toggles the window, so one creation job is queued in all.
    EXPECT_EQ(f.queued.count("TCreateSession"), 1);
    EXPECT_EQ(reg.ReadString("Terminating"), "1") << "written by the first showing only";
    EXPECT_EQ(reg.ReadString("WizardFirstRun"), "0");
    EXPECT_TRUE(form.Session().FirstRun);

    // The chain runs on through the fake engine to a running session; the
    // browser engine starts beside it, which takes long on a busy machine.
    ASSERT_TRUE(bwtest::WaitFor([&] { return form.SessionTimer().isActive(); }, 60000));
    // The first seven queued names are the creation followed by the settings chain and the
    // initialisation, the same order the creation test checks.
    EXPECT_EQ(f.queued.mid(0, 7),
              (QStringList{"TCreateSession", "TSetAlertMaskCategory", "TSetSessionSettings",
                           "TSetProxySettings", "TSetDhtSettings", "TSetPeSettings", "TInitializeSession"}));
}

// A saved WizardFirstRun of false makes the first showing leave FirstRun unset.
TEST(SessionStart, ALaterRunIsNoFirstRun)
{
    TSettingsObjects objects;
    {
        // The registry object is closed at the end of this block, before the form reads the key.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(BrambleworthKey, true));
        WriteBoolOption(reg, "WizardFirstRun", false);
    }
    Fixture f;
    TBrambleworthForm form(f.Services());
    form.StartShown(false);
    EXPECT_FALSE(form.Session().FirstRun);
}

TEST(StartupFiles, OldFilesAreConvertedAndOrphansRemovedOneFileAtATime)
{
    const QString dir = bwtest::TestRoot() + "/torrents/";
    // Forty-character names stand in the shape of torrent hashes, as the start-up files are named.
    const QString a(40, 'a'), b(40, 'b'), c(40, 'c');
    // The old format holds the time with spaces and a line break; the converted file is expected
    // to hold just "Started=1234.5".
    WriteFile(dir + a + ".started", " 1234.5\r\n");
    WriteFile(dir + a + ".torrent", "t");
    WriteFile(dir + b + ".startup", "Started=1");
    WriteFile(dir + c + ".startup", "Started=2");
    WriteFile(dir + c + ".torrent", "t");
    // A start-up file that cannot be read must not stop the others.
    ASSERT_TRUE(QFile::link(dir + "missing-target", dir + "broken.started"));

    // The conversion returns the names it could not convert; only the dangling link fails, and the
    // others are still converted.
    EXPECT_EQ(ConvertStartedFiles(dir), QStringList{"broken.started"});
    EXPECT_EQ(ReadFile(dir + a + ".startup"), "Started=1234.5");
    EXPECT_FALSE(QFile::exists(dir + a + ".started"));

    // b has no torrent, so its start-up file is removed; a and c keep theirs because their
    // torrents exist.
    RemoveOrphanStartupFiles(dir);
    EXPECT_TRUE(QFile::exists(dir + a + ".startup"));
    EXPECT_FALSE(QFile::exists(dir + b + ".startup"));
    EXPECT_TRUE(QFile::exists(dir + c + ".startup"));
    // The unreadable file is reported in the error log by name.
    EXPECT_TRUE(LogText().contains("broken.started"));
}

TEST(StartupFiles, AStartupFileStaysExactlyWhileItsTorrentExists)
{
    const QString dir = bwtest::TestRoot() + "/orphans/";
    QDir().mkpath(dir);
    WriteFile(dir + "target.bin", "t");
    struct Case
    {
        const char *name;
        std::function<void(const QString &torrent)> makeTorrent;
        bool kept;
    };
    // A start-up file survives when its torrent name exists as a file, a working link or a folder,
    // hidden names included; a dangling link or a torrent spelled ".TORRENT" does not keep it.
    const Case cases[] = {
        {"plain", [](const QString &t) { WriteFile(t, "t"); }, true},
        {"none", [](const QString &) {}, false},
        {"link", [&](const QString &t) { QFile::link(dir + "target.bin", t); }, true},
        {"broken-link", [&](const QString &t) { QFile::link(dir + "gone.bin", t); }, false},
        {"folder", [](const QString &t) { QDir().mkpath(t); }, true},
        {"other-case", [](const QString &t) { WriteFile(t.chopped(8) + ".TORRENT", "t"); }, false},
        {".hidden", [](const QString &t) { WriteFile(t, "t"); }, true},
    };
    for (const Case &c : cases) {
        // Every case writes its start-up file, then makes the torrent path in its own way.
        WriteFile(dir + c.name + ".startup", "Started=1");
        c.makeTorrent(dir + c.name + ".torrent");
    }
    // The suffix is matched in any case, as the listing always did.
    WriteFile(dir + "upper.STARTUP", "Started=1");

    EXPECT_EQ(RemoveOrphanStartupFiles(dir), QStringList());
    for (const Case &c : cases)
        EXPECT_EQ(QFile::exists(dir + c.name + ".startup"), c.kept) << c.name;
    // No "upper.torrent" exists, so this file is an orphan and is removed even though its suffix
    // is in capitals.
    EXPECT_FALSE(QFile::exists(dir + "upper.STARTUP"));
}

TEST(StartupFiles, AMagnetWaitingForItsMetadataKeepsItsStartupFileAndIsAddedAgain)
{
    const QString dir = bwtest::TestRoot() + "/magnets/";
    // Three hash-shaped names: a magnet with resume data only, a full torrent, and a start-up file
    // with nothing else.
    const QString magnet(40, 'a'), torrent(40, 'b'), gone(40, 'c');
    WriteFile(dir + magnet + ".fastresume", "d");
    WriteFile(dir + magnet + ".startup", "Started=1");
    WriteFile(dir + torrent + ".fastresume", "d");
    WriteFile(dir + torrent + ".torrent", "t");
    WriteFile(dir + torrent + ".startup", "Started=2");
    WriteFile(dir + gone + ".startup", "Started=3");
    // This resume file has no hash-shaped name, and the expected result leaves it out.
    WriteFile(dir + "not-a-hash.fastresume", "d");

    // Only a hash with resume data but no torrent file counts as a magnet waiting for metadata.
    EXPECT_EQ(MagnetsWithoutMetadata(dir), QStringList{magnet});
    // The hash is passed in capitals and comes back in lower case in the magnet link.
    EXPECT_EQ(MagnetLinkOf(magnet.toUpper()), "magnet:?xt=urn:btih:" + magnet);
    // The magnet's resume data keeps its start-up file alive as a torrent would; only the third
    // start-up file, with neither, is removed.
    EXPECT_EQ(RemoveOrphanStartupFiles(dir), QStringList());
    EXPECT_TRUE(QFile::exists(dir + magnet + ".startup"));
    EXPECT_TRUE(QFile::exists(dir + torrent + ".startup"));
    EXPECT_FALSE(QFile::exists(dir + gone + ".startup"));
}

// Saved torrents come back in the order they came: their files' times, then
// names; folders are left out, a broken link stays for the add to report, and
// a read-only file is made writable for the engine's rewrites.
TEST(StartupFiles, SavedTorrentFilesComeInTheOrderTheyWereWritten)
{
    const QString dir = bwtest::TestRoot() + "/saved/";
    QDir().mkpath(dir);
    // Sets both the access and the modification time, to the second and nanosecond, without
    // following links; true on success.
    const auto writtenAt = [&](const QString &name, qint64 secs, qint64 nsecs) {
        const struct timespec times[2] = {{secs, nsecs}, {secs, nsecs}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(dir + name).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    };
    WriteFile(dir + "c.torrent", "t");
    WriteFile(dir + "a.torrent", "t");
    WriteFile(dir + "b.TORRENT", "t");
    WriteFile(dir + ".d.torrent", "t");
    WriteFile(dir + "e.fastresume", "d");
    QDir().mkpath(dir + "folder.torrent");
    ASSERT_TRUE(QFile::link(dir + "gone", dir + "broken.torrent"));
    // c is oldest. a and .d share 2000 s and 5 ns, b is at 2000 s and 1 ns, so b comes before
    // both; among the tie ".d.torrent" sorts before "a.torrent" by name.
    ASSERT_TRUE(writtenAt("c.torrent", 1000, 0));
    ASSERT_TRUE(writtenAt("a.torrent", 2000, 5));
    ASSERT_TRUE(writtenAt("b.TORRENT", 2000, 1));
    ASSERT_TRUE(writtenAt(".d.torrent", 2000, 5));
    // a is made read-only so the call must restore write permission.
    ASSERT_TRUE(QFile::setPermissions(dir + "a.torrent", QFile::ReadOwner));

    // The dangling link is listed first, ahead of every timed file; the resume file and the folder
    // are left out, while the ".TORRENT" suffix still counts.
    EXPECT_EQ(SavedTorrentFiles(dir),
              (QStringList{dir + "broken.torrent", dir + "c.torrent", dir + "b.TORRENT", dir + ".d.torrent",
                           dir + "a.torrent"}));
    EXPECT_TRUE(QFile::permissions(dir + "a.torrent") & QFile::WriteOwner);
    // A folder that does not exist gives an empty list.
    EXPECT_EQ(SavedTorrentFiles(bwtest::TestRoot() + "/none/"), QStringList());

    // Thousands, looked at by several threads, come in the same order.
    const QString many = bwtest::TestRoot() + "/many/";
    QDir().mkpath(many);
    QStringList expected;
    // Names fall from 9999 to 5500 while times rise from 100000 s, so time order is the reverse of
    // name order; the expected list follows the times.
    for (int i = 0; i < 4500; ++i) {
        const QString name = QStringLiteral("%1.torrent").arg(9999 - i);
        WriteFile(many + name, "t");
        const struct timespec times[2] = {{100000 + i, 0}, {100000 + i, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(many + name).constData(), times, 0), 0);
        expected << many + name;
    }
    EXPECT_EQ(SavedTorrentFiles(many), expected);
}

TEST(StartupFiles, TemporaryFilesOfAKilledRunAreRemovedWithOneLogLine)
{
    const QString dir = bwtest::TestRoot() + "/leftovers/";
    const QString h(40, 'e');
    // Each leftover is a hash-named file of a known kind with ".tmp" and digits appended.
    const QStringList leftovers = {h + ".fastresume.tmp123456", h + ".fastresume.old.tmp7",
                                   h + ".savepath.tmp42", h + ".torrent.tmp999999"};
    // Kept: the real files, ".tmp" without digits, digits after other letters, a name that is not
    // a hash, and a different suffix.
    const QStringList kept = {h + ".fastresume",       h + ".fastresume.old", h + ".torrent",
                              h + ".startup",          h + ".fastresume.tmp", h + ".fastresume.tmpx1",
                              "notes.fastresume.tmp1", h + ".fastresume.bad"};
    for (const QString &name : leftovers + kept)
        WriteFile(dir + name, "x");

    EXPECT_EQ(RemoveLeftoverTemporaryFiles(dir), QStringList());
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFile::exists(dir + name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFile::exists(dir + name)) << name.toStdString();
    // All four removals are summed into a single log line with the count and the cleaned folder
    // path.
    EXPECT_EQ(LogText().count("temporary file(s)"), 1);
    EXPECT_TRUE(
        LogText().contains("Removed 4 temporary file(s) an interrupted run left in " + QDir::cleanPath(dir)));

    // Nothing left: nothing said.
    EXPECT_EQ(RemoveLeftoverTemporaryFiles(dir), QStringList());
    EXPECT_EQ(LogText().count("temporary file(s)"), 1);
}

TEST(DeferredStart, ReaddsSavedTorrentsThenTheCommandLineAndServesMacros)
{
    TSettingsObjects objects;
    Fixture f;
    TBrambleworthForm form(f.Services());
    const QString folder = TorrentsFolder();
    // A saved torrent under a hash name, made read-only so the start must make it writable before
    // adding it.
    const QString saved = folder + QString(40, 'd') + ".torrent";
    WriteFile(saved, "x");
    QFile::setPermissions(saved, QFile::ReadOwner);
    // A magnet link saved before its metadata came: resume data only.
    WriteFile(folder + QString(40, 'f') + ".fastresume", "d");
    // Quotes are stripped from the quoted path, "X.TORRENT" adds nothing after "x.torrent", the
    // magnet link passes in its own case, and the two switches add nothing, as the expected intake
    // shows.
    form.Session().SetCommandLine({"x.torrent", "X.TORRENT", "\"/q/quoted.torrent\"",
                                   "MAGNET:?XT=URN:BTIH:0123456789ABCDEF0123456789ABCDEF01234567", "-HIDE",
                                   "/UPDATE"});
    EXPECT_FALSE(form.Session().DdeAttached);
    // Calls the timer's slot directly rather than waiting for the timer.
    form.Session().InitSessionTimerTimer();
    // Saved torrents come first, then magnets waiting for metadata, then the command line in its
    // own order.
    EXPECT_EQ(f.intake, (QStringList{"torrent " + saved, "magnet magnet:?xt=urn:btih:" + QString(40, 'f'),
                                     "torrent x.torrent", "torrent /q/quoted.torrent",
                                     "magnet MAGNET:?XT=URN:BTIH:0123456789ABCDEF0123456789ABCDEF01234567"}));
    EXPECT_TRUE(QFile::permissions(saved) & QFile::WriteOwner) << "read-only cleared before the add";
    EXPECT_TRUE(form.Session().DdeAttached);
    EXPECT_FALSE(form.Session().InitSessionTimer().isActive());
}

// The deferred start marks the idle refresh, so its first refresh waits one
// full refresh interval after the session runs.
TEST(DeferredStart, TheIdleRefreshWaitsOneIntervalFromTheDeferredStart)
{
    TSettingsObjects objects;
    Fixture f;
    TBrambleworthForm form(f.Services());
    TIdleThrottle &idle = form.Details().Pages()->Idle();
    form.show();
    // A 60-second interval on a running session timer means an idle check made right after the
    // start falls well inside it.
    form.SessionTimer().setInterval(60000);
    form.SessionTimer().start();
    EXPECT_FALSE(idle.LastRefresh().has_value());
    form.Session().InitSessionTimerTimer();
    ASSERT_TRUE(idle.LastRefresh().has_value());
    // LastRefresh was set by the deferred start itself, so the first idle refresh is refused.
    EXPECT_FALSE(idle.OnIdle()) << "the interval counts from the start";
    form.SessionTimer().stop();
}

TEST(DeferredStart, PresetIsAppliedOnceWithItsValues)
{
    TSettingsObjects objects;
    Fixture f;
    TBrambleworthForm form(f.Services());
    TSessionSettingsObj &s = SessionSettingsObj();
    const QString agent = s.user_agent;
    form.Session().InitSessionTimerTimer();
    // The checked action records that the preset has been applied.
    EXPECT_TRUE(form.Action("actOptimizedSettingsApplied")->isChecked());
    EXPECT_EQ(s.tracker_completion_timeout, 30);
    EXPECT_EQ(s.tracker_receive_timeout, 20);
    EXPECT_EQ(s.tracker_maximum_response_length, 2097152);
    EXPECT_EQ(s.num_want, 300);
    EXPECT_EQ(s.max_peerlist_size, 10000);
    EXPECT_EQ(s.cache_size, 1024);
    EXPECT_EQ(s.seed_time_limit, 86400);
    EXPECT_EQ(s.max_outstanding_disk_bytes_per_connection, 1048576);
    EXPECT_EQ(s.min_announce_interval, 60);
    EXPECT_EQ(s.ResetIndex, 1);
    EXPECT_FLOAT_EQ(s.peer_turnover, 0.02f);
    EXPECT_FLOAT_EQ(s.seed_time_ratio_limit, 7.0f);
    // The preset leaves the user agent alone and gives the connection speed a non-zero value.
    EXPECT_EQ(s.connection_speed, 30) << "0 would stop every outgoing connection";
    EXPECT_EQ(s.user_agent, agent);

    // Once per installation: a user's later change survives the next start.
    s.num_want = 50;
    // A second deferred start sees the preset already applied, so num_want keeps the user's 50.
    form.Session().InitSessionTimerTimer();
    EXPECT_EQ(s.num_want, 50);
}
