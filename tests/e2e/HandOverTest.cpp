// Start A, hand it a second start's arguments, end it with a terminate frame;
// a second start while an instance is shutting down; a socket left by a crash.
#include "AppMain.h"
#include "FakeLogind.h"
#include "Registry.h"
#include "Sanitized.h"
#include "SingleInstance.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace SingleInstance;

namespace {
QString Program()
{
    const QString dir = qEnvironmentVariable("BW_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(BW_PROGRAM_PATH) : dir + "/brambleworth";
}

QString File(const QString &name)
{
    return bwtest::TestRoot() + '/' + name;
}

QString Socket()
{
    return SocketPath(InstanceSocketName());
}

QStringList ReadLines(const QString &name)
{
    QFile f(File(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

class HandOver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("xvfb-run").isEmpty())
            GTEST_SKIP() << "xvfb-run is not installed; the end-to-end tests need a virtual X display";
        ASSERT_TRUE(QFile::exists(Program())) << Program().toStdString();
        qputenv("BRAMBLEWORTH_TEST_PROMPTS", File("prompts").toUtf8());
        qputenv("BRAMBLEWORTH_TEST_INTAKE_LOG", File("intake").toUtf8());
        qputenv("BRAMBLEWORTH_TEST_LIST_LOG", File("list").toUtf8());
        // A user past the first run who answered the association question No
        // with its check box cleared: neither the wizard nor the question comes.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
        reg.WriteString("WizardFirstRun", "0");
        reg.WriteString("AssociatePerformCheck", "0");
    }

    // A runs under its own Xvfb; children inherit this test's isolated HOME
    // and XDG folders.
    void StartA(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        a.setProcessEnvironment(env);
        a.setProcessChannelMode(QProcess::ForwardedChannels);
        // "-a" races when several tests start at once: two runs can settle on
        // one display and lose it when the other ends.
        const QString server = bwtest::ReserveDisplayNumber();
        a.start("xvfb-run", QStringList{"-n", server, Program()} + args);
        ASSERT_TRUE(a.waitForStarted(5000));
        // A listens before its window exists and answers once its loop runs;
        // a request made earlier would be answered late, on a line the test
        // has already used for the next one. Each try has its own connection.
        ASSERT_TRUE(bwtest::WaitFor(
            [&] {
                TSingleInstanceClient c;
                return c.ConnectTo(Socket(), 200) == TSingleInstanceClient::Connect::Connected &&
                       c.Request(KindState, {}, 500).has_value();
            },
            60000))
            << "A never answered";
    }

    // A answers while it is still starting, then builds its window and
    // session with the loop held, longer than a second start waits where the
    // build is slow. The first refresh comes once all that is done.
    void WaitUntilARuns()
    {
        ASSERT_TRUE(bwtest::WaitFor([&] { return QFile::exists(File("list")); }, bwtest::Deadline(60000)))
            << "A never refreshed its list";
    }

    // A second start never opens a window.
    int RunB(const QStringList &args, const QString &cwd, qint64 *elapsedMs = nullptr)
    {
        QProcess b;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        b.setProcessEnvironment(env);
        b.setWorkingDirectory(cwd);
        b.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer t;
        t.start();
        b.start(Program(), args);
        EXPECT_TRUE(b.waitForStarted(5000));
        // The test's own event loop keeps running: it may be the listener.
        const bool ended = bwtest::WaitFor([&] { return b.state() == QProcess::NotRunning; }, 20000);
        if (elapsedMs) *elapsedMs = t.elapsed();
        if (!ended) {
            b.kill();
            b.waitForFinished();
            return -1;
        }
        return b.exitStatus() == QProcess::NormalExit ? b.exitCode() : -2;
    }

    void TearDown() override
    {
        if (a.state() != QProcess::NotRunning) {
            a.terminate();
            if (!a.waitForFinished(10000)) a.kill();
            a.waitForFinished();
        }
    }

    QProcess a;
};
} // namespace

TEST_F(HandOver, SecondStartHandsItsArgumentsToTheFirstAndTerminateEndsIt)
{
    StartA({"-HIDE"});
    WaitUntilARuns();
    const QString cwd = File("downloads");
    QDir().mkpath(cwd);
    qint64 ms = 0;
    EXPECT_EQ(RunB({"sub/a file.torrent", "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"},
                   cwd, &ms),
              0);
    // The second start hands over and leaves; it never waits for the first
    // one's work (the bound is loose for loaded machines).
    EXPECT_LT(ms, 15000);
    ASSERT_TRUE(bwtest::WaitFor([&] { return ReadLines("intake").size() >= 2; }, 5000));
    EXPECT_EQ(ReadLines("intake"),
              (QStringList{"torrent\t" + cwd + "/sub/a file.torrent",
                           "magnet\tmagnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"}));

    TSingleInstanceClient c;
    ASSERT_EQ(c.ConnectTo(Socket(), 1000), TSingleInstanceClient::Connect::Connected);
    EXPECT_EQ(c.Request(KindTerminate, {}, bwtest::Deadline(5000)), 1u);
    c.Disconnect();
    ASSERT_TRUE(a.waitForFinished(20000));
    EXPECT_EQ(a.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(a.exitCode(), 0);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Brambleworth"));
    EXPECT_EQ(reg.ReadString("Terminating"), "1");
    EXPECT_EQ(reg.ReadString("SendToTrayOnClose"), "1");
    EXPECT_EQ(reg.ReadInteger("SessionRefreshRate"), 1000);
    EXPECT_EQ(reg.ReadString("GUID").value_or("").size(), 32);
    EXPECT_TRUE(QFile::exists(QDir(qEnvironmentVariable("XDG_DATA_HOME"))
                                  .filePath("Brambleworth/settings/TSessionSettingsObj.bin")));
    EXPECT_TRUE(ReadLines("prompts").isEmpty());
    EXPECT_FALSE(QFile::exists(Socket())) << "the listener closes at the very end";
}

TEST_F(HandOver, APowerOffAnnouncementEndsTheRunAndTheLockIsGivenBackOnceTheSettingsAreWritten)
{
    TPrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon could not be started";
    TFakeLogind logind(bus.Address());
    ASSERT_TRUE(logind.Registered());
    qputenv("BRAMBLEWORTH_TEST_LOGIND_BUS", bus.Address().toUtf8());
    StartA({"-HIDE"});
    qunsetenv("BRAMBLEWORTH_TEST_LOGIND_BUS");
    ASSERT_TRUE(bwtest::WaitFor([&] { return logind.LockHeld(); }, 30000)) << "the program holds a lock";
    EXPECT_EQ(logind.Calls(),
              QStringList{"shutdown|Brambleworth|Saving the torrents' resume data and the settings|delay"});

    const QString settings =
        QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath("Brambleworth/settings/TSessionSettingsObj.bin");
    ASSERT_FALSE(QFile::exists(settings)) << "written by the exit, not before";
    logind.AnnounceShutdown(true);
    bool writtenFirst = false;
    ASSERT_TRUE(bwtest::WaitFor(
        [&] {
            if (logind.LockHeld()) return false;
            writtenFirst = QFile::exists(settings);
            return true;
        },
        60000))
        << "the lock is given back";
    EXPECT_TRUE(writtenFirst) << "the settings are on disk before the lock goes";
    ASSERT_TRUE(a.waitForFinished(20000));
    EXPECT_EQ(a.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(a.exitCode(), 0);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Brambleworth"));
    EXPECT_EQ(reg.ReadString("Terminating"), "1");
}

TEST_F(HandOver, AStartWhileTheInstanceIsShuttingDownOnlyShowsTheMessage)
{
    struct Case
    {
        const char *what;
        bool answersState;
        quint32 state;
        bool stored;
        bool wantMessage;
    };
    const Case cases[] = {
        {"the instance says it is terminating", true, 1, false, true},
        {"the instance says it runs, a stale stored flag is ignored", true, 0, true, false},
        {"no answer: the stored flag decides", false, 0, true, true},
    };
    for (const Case &c : cases) {
        QFile::remove(File("prompts"));
        TRegistry reg;
        reg.OpenKey("Software\\Brambleworth", true);
        reg.WriteString("Terminating", c.stored ? "1" : "0");

        TInstanceClaim fake = ClaimInstance(Socket());
        ASSERT_EQ(fake.role, TInstanceClaim::Role::First);
        QList<quint32> kinds;
        fake.server->SetHandler([&](quint32 kind, const QByteArray &) -> std::optional<quint32> {
            kinds << kind;
            if (kind == KindState) return c.answersState ? std::optional<quint32>(c.state) : std::nullopt;
            return kind == KindShow ? std::nullopt : std::optional<quint32>(1);
        });
        EXPECT_EQ(RunB({"/x/a.torrent"}, bwtest::TestRoot()), 0) << c.what;
        const QStringList prompts = ReadLines("prompts");
        if (c.wantMessage) {
            ASSERT_EQ(prompts.size(), 1) << c.what;
            const QJsonObject p = QJsonDocument::fromJson(prompts[0].toUtf8()).object();
            EXPECT_EQ(p["text"].toString(), "Another instance is shutting down! Try again shortly.");
            EXPECT_EQ(p["caption"].toString(), "Brambleworth");
            EXPECT_EQ(kinds, QList<quint32>{KindState}) << c.what << ": nothing is sent";
        } else {
            EXPECT_TRUE(prompts.isEmpty()) << c.what;
            EXPECT_EQ(kinds, (QList<quint32>{KindState, KindShow, KindArgs})) << c.what;
        }
    }
}

TEST_F(HandOver, AFirstStartAsksItsQuestionsThroughThePromptsAndGoesOn)
{
    {
        // A store as a first start leaves it: the wizard is due and the
        // association check is on.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
        reg.DeleteValue("WizardFirstRun");
        reg.DeleteValue("AssociatePerformCheck");
    }
    QFile::remove(File("prompts"));
    StartA({"-HIDE"});
    // The recorded prompts answer No; the session start goes on to the
    // deferred start-up, which opens the wizard.
    ASSERT_TRUE(bwtest::WaitFor([&] { return ReadLines("prompts").size() >= 2; }, 60000))
        << ReadLines("prompts").join('\n').toStdString();
    QStringList kinds;
    for (const QString &line : ReadLines("prompts"))
        kinds << QJsonDocument::fromJson(line.toUtf8()).object()["kind"].toString();
    EXPECT_EQ(kinds, (QStringList{"association", "wizard"}));

    TSingleInstanceClient c;
    ASSERT_EQ(c.ConnectTo(Socket(), 1000), TSingleInstanceClient::Connect::Connected);
    EXPECT_EQ(c.Request(KindTerminate, {}, bwtest::Deadline(5000)), 1u);
    c.Disconnect();
    ASSERT_TRUE(a.waitForFinished(20000));
    EXPECT_EQ(a.exitCode(), 0);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Brambleworth"));
    EXPECT_EQ(reg.ReadString("WizardFirstRun"), "0");
    EXPECT_EQ(reg.ReadString("AssociatePerformCheck"), "1") << "No alone keeps the check";
}

TEST_F(HandOver, ASocketLeftByAKilledInstanceIsTakenOver)
{
    ASSERT_TRUE(bwtest::LeaveStaleSocket(Socket()));

    StartA({});
    TSingleInstanceClient c;
    ASSERT_EQ(c.ConnectTo(Socket(), 1000), TSingleInstanceClient::Connect::Connected);
    EXPECT_EQ(c.Request(KindState, {}, 5000), 0u);
    EXPECT_EQ(c.Request(KindTerminate, {}, bwtest::Deadline(5000)), 1u);
    ASSERT_TRUE(a.waitForFinished(20000));
    EXPECT_EQ(a.exitCode(), 0);
}

TEST_F(HandOver, ARuntimeFolderTooLongForASocketStillGivesOneInstance)
{
    // Long enough that "<runtime>/<instance name>.sock" cannot be a socket address.
    const QString runtime = File(QString(70, 'r'));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(File("tmp"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("TMPDIR", QFile::encodeName(File("tmp")));
    ASSERT_FALSE(Socket().startsWith(runtime));

    StartA({"-HIDE"});
    WaitUntilARuns();
    EXPECT_EQ(RunB({"/x/a.torrent"}, bwtest::TestRoot()), 0);
    ASSERT_TRUE(bwtest::WaitFor([&] { return !ReadLines("intake").isEmpty(); }, 10000));
    EXPECT_EQ(ReadLines("intake"), QStringList{"torrent\t/x/a.torrent"});
    EXPECT_TRUE(ReadLines("prompts").isEmpty());

    TSingleInstanceClient c;
    ASSERT_EQ(c.ConnectTo(Socket(), 1000), TSingleInstanceClient::Connect::Connected);
    EXPECT_EQ(c.Request(KindTerminate, {}, bwtest::Deadline(5000)), 1u);
    ASSERT_TRUE(a.waitForFinished(20000));
    EXPECT_EQ(a.exitCode(), 0);
}

TEST_F(HandOver, ASecondStartThatCannotHandOverSaysSoAndNamesWhatWasNotOpened)
{
    struct Case
    {
        const char *what;
        bool answers; // the arguments are answered (with 0: refused), or never
        bool hidden;  // -HIDE: stderr only, no window
    };
    const Case cases[] = {
        {"the running instance refuses the arguments", true, false},
        {"the running instance is busy and never answers", false, false},
        {"a hidden start whose arguments are refused", true, true},
    };
    for (const Case &c : cases) {
        QFile::remove(File("prompts"));
        TInstanceClaim fake = ClaimInstance(Socket());
        ASSERT_EQ(fake.role, TInstanceClaim::Role::First);
        fake.server->SetHandler([&](quint32 kind, const QByteArray &) -> std::optional<quint32> {
            if (kind == KindState) return 0u;
            if (kind == KindArgs && c.answers) return 0u;
            return std::nullopt;
        });
        QStringList args{"/x/kept.torrent"};
        if (c.hidden) args << "-HIDE";
        QProcess b;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        b.setProcessEnvironment(env);
        b.start(Program(), args);
        ASSERT_TRUE(b.waitForStarted(5000));
        ASSERT_TRUE(bwtest::WaitFor([&] { return b.state() == QProcess::NotRunning; }, 20000)) << c.what;
        EXPECT_EQ(b.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_NE(b.exitCode(), 0) << c.what;
        const QString err = QString::fromLocal8Bit(b.readAllStandardError());
        EXPECT_TRUE(err.contains("could not take over") || err.contains("did not take over"))
            << c.what << "\n"
            << err.toStdString();
        EXPECT_TRUE(err.contains("/x/kept.torrent")) << c.what << "\n" << err.toStdString();
        const QStringList prompts = ReadLines("prompts");
        if (c.hidden) {
            EXPECT_TRUE(prompts.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(prompts.size(), 1) << c.what;
            const QJsonObject p = QJsonDocument::fromJson(prompts[0].toUtf8()).object();
            EXPECT_EQ(p["caption"].toString(), "Brambleworth");
            EXPECT_TRUE(p["text"].toString().contains("/x/kept.torrent")) << c.what;
            EXPECT_TRUE(p["text"].toString().startsWith("Brambleworth is already running")) << c.what;
        }
    }
}
