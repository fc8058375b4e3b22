// The real program stopped at any moment of its start, on a loaded machine,
// and its exit while the vendor's server accepts requests and never answers.
#include "AppMain.h"
#include "Registry.h"
#include "Sanitized.h"
#include "SingleInstance.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
QString Program()
{
    const QString dir = qEnvironmentVariable("BW_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(BW_PROGRAM_PATH) : dir + "/brambleworth";
}

QString Socket()
{
    return SingleInstance::SocketPath(InstanceSocketName());
}

QString DataFile(const QString &name)
{
    return QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath("Brambleworth/" + name);
}

// Threads that only spin: the start runs on a machine busier than its own work.
class TCpuLoad
{
public:
    explicit TCpuLoad(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long n = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    }
    ~TCpuLoad()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The program under a virtual display of its own (xvfb-run), and its own
// process id, so signals reach the program itself.
class TProgramRun
{
public:
    ~TProgramRun()
    {
        if (pid > 0 && m_xvfb.state() != QProcess::NotRunning) ::kill(pid_t(pid), SIGKILL);
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(10000)) m_xvfb.kill();
            m_xvfb.waitForFinished();
        }
    }

    // Starts it and waits for its process; false when it never appeared.
    bool Start(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        m_xvfb.setProcessEnvironment(env);
        m_xvfb.setProcessChannelMode(QProcess::ForwardedChannels);
        display = bwtest::ReserveDisplayNumber();
        // -ac: the test reads the window states with xwininfo, which has no cookie.
        m_xvfb.start("xvfb-run",
                     QStringList{"-n", display, "-s", "-screen 0 1600x1000x24 -ac", Program()} + args);
        if (!m_xvfb.waitForStarted(5000)) return false;
        // The launcher, or the real program it has become by exec.
        const QString launcher = QFileInfo(Program()).canonicalFilePath();
        const QString program = QFileInfo(Program() + "-bin").canonicalFilePath();
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            for (const QString &entry : ChildrenOf(m_xvfb.processId())) {
                const qint64 candidate = entry.toLongLong();
                const QString exe = QFileInfo("/proc/" + entry + "/exe").canonicalFilePath();
                if (exe != launcher && exe != program) continue;
                pid = candidate;
                // The clock starts with the process, as for a user who sends a
                // stop the moment after starting it. A stop before the
                // launcher's first instruction would kill any program: the
                // test waits for that instruction (a few microseconds, longer
                // only when the machine holds the process back).
                startedMs = StartOf(pid);
                while (!deadline.hasExpired() && !(Mask("SigBlk") & Bit(SIGTERM)) && !CatchesSigterm())
                    QThread::msleep(1);
                return startedMs >= 0 && !deadline.hasExpired();
            }
            QThread::msleep(1);
        }
        return false;
    }

    // Milliseconds since the process started.
    qint64 SinceStart() const { return BootClockMs() - startedMs; }
    // The program has its own handler for SIGTERM in place (it has loaded).
    bool CatchesSigterm() const { return Mask("SigCgt") & Bit(SIGTERM); }

    void Signal(int sig) const { ::kill(pid_t(pid), sig); }

    // xvfb-run ends with the program's exit status (128 + n after signal n).
    std::optional<int> WaitExit(int ms)
    {
        if (!bwtest::WaitFor([&] { return m_xvfb.state() == QProcess::NotRunning; }, ms)) return std::nullopt;
        return m_xvfb.exitStatus() == QProcess::NormalExit ? m_xvfb.exitCode() : -1;
    }

    // The main window's X window is mapped (viewable) now.
    bool MainWindowViewable() const
    {
        QProcess tree;
        tree.start("xwininfo", {"-display", ":" + display, "-root", "-tree"});
        if (!tree.waitForFinished(5000)) return false;
        for (const QString &line : QString::fromLocal8Bit(tree.readAllStandardOutput()).split('\n')) {
            if (!line.contains("\"Brambleworth ")) continue;
            const QString id = line.trimmed().section(' ', 0, 0);
            QProcess info;
            info.start("xwininfo", {"-display", ":" + display, "-id", id});
            if (!info.waitForFinished(5000)) continue;
            if (info.readAllStandardOutput().contains("IsViewable")) return true;
        }
        return false;
    }

    qint64 pid = 0;
    qint64 startedMs = -1;
    QString display;

private:
    static quint64 Bit(int sig) { return quint64(1) << (sig - 1); }

    // A signal mask of /proc/<pid>/status ("SigBlk", "SigCgt", ...).
    quint64 Mask(const QByteArray &key) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(key + ':')) return line.mid(key.size() + 1).trimmed().toULongLong(nullptr, 16);
        return 0;
    }

    // The clock the kernel stamps a process's start with.
    static qint64 BootClockMs()
    {
        timespec now = {};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    // When the process started, in the boot clock's milliseconds; -1 when gone.
    static qint64 StartOf(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return -1;
        const QByteArray text = stat.readAll();
        // Field 22 counts clock ticks; fields from 3 on follow the comm's ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 20) return -1;
        return fields[19].toLongLong() * 1000 / ::sysconf(_SC_CLK_TCK);
    }

    // Read often while the program starts: the kernel's list when it keeps one.
    static QStringList ChildrenOf(qint64 parent)
    {
        QFile list(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
        if (list.open(QIODevice::ReadOnly))
            return QString::fromLatin1(list.readAll()).split(' ', Qt::SkipEmptyParts);
        QStringList children;
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const qint64 candidate = entry.toLongLong(&numeric);
            if (numeric && ParentOf(candidate) == parent) children << entry;
        }
        return children;
    }

    static qint64 ParentOf(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return -1;
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid ...": comm may hold blanks, so read after its ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 ? fields[1].toLongLong() : -1;
    }

    QProcess m_xvfb;
};

QString ErrorLog()
{
    QFile f(DataFile("bw_error.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// What every orderly end leaves: the shut-down recorded, the window's options
// and the settings objects written, the instance socket gone.
void ExpectOrderlyEnd(const std::string &what)
{
    EXPECT_FALSE(QFile::exists(Socket())) << what << ": the socket is removed";
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Brambleworth")) << what;
    EXPECT_EQ(reg.ReadString("Terminating"), "1") << what;
    EXPECT_EQ(reg.ReadString("GUID").value_or("").size(), 32) << what;
    EXPECT_TRUE(reg.ReadString("SendToTrayOnClose").has_value()) << what << ": the options are written";
    EXPECT_TRUE(QFile::exists(DataFile("settings/TSessionSettingsObj.bin"))) << what;
    EXPECT_TRUE(QFile::exists(DataFile("settings/TAddTorrentParamsObj.bin"))) << what;
    EXPECT_TRUE(ErrorLog().contains("[FormDestroy]")) << what << "\n" << ErrorLog().toStdString();
}

struct TStopCase
{
    bool returning;
    int afterMs;
};

class StopAtAnyMoment : public ::testing::TestWithParam<TStopCase>
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("xvfb-run").isEmpty())
            GTEST_SKIP() << "xvfb-run is not installed; the end-to-end tests need a virtual X display";
        ASSERT_TRUE(QFile::exists(Program())) << Program().toStdString();
        // The real questions and the wizard open on screen, as for a user.
        qunsetenv("BRAMBLEWORTH_TEST_PROMPTS");
    }
};
} // namespace

TEST_P(StopAtAnyMoment, SigtermEndsTheRunInOrder)
{
    const TStopCase c = GetParam();
    const std::string what = std::string(c.returning ? "a returning user" : "a first start") +
                             ", SIGTERM after " + std::to_string(c.afterMs) + " ms";
    if (c.returning) {
        // Past the first run, the association declined for good, and an
        // option of the user's own that the run must keep.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
        reg.WriteString("WizardFirstRun", "0");
        reg.WriteString("AssociatePerformCheck", "0");
        reg.WriteInteger("SessionRefreshRate", 2000);
    }
    const TCpuLoad load(2);
    TProgramRun run;
    ASSERT_TRUE(run.Start({})) << what << ": the program never started";
    while (run.SinceStart() < c.afterMs)
        QThread::msleep(1);
    const bool loaded = run.CatchesSigterm();
    run.Signal(SIGTERM);
    const qint64 sentAt = run.SinceStart();
    std::cout << what << ": sent " << sentAt << " ms after the process started, "
              << (loaded ? "after" : "before") << " the program's own handler was in place" << std::endl;
    const auto status = run.WaitExit(90000);
    ASSERT_TRUE(status.has_value()) << what << ": still running";
    EXPECT_EQ(*status, 0) << what << "\n" << ErrorLog().toStdString();
    ExpectOrderlyEnd(what);
    if (c.returning) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Brambleworth"));
        EXPECT_EQ(reg.ReadInteger("SessionRefreshRate"), 2000) << what << ": the user's option is kept";
        EXPECT_EQ(reg.ReadString("WizardFirstRun"), "0") << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StopAtAnyMoment,
                         ::testing::Values(TStopCase{false, 50}, TStopCase{false, 300}, TStopCase{false, 1000},
                                           TStopCase{false, 2000}, TStopCase{false, 3000},
                                           TStopCase{false, 4000}, TStopCase{false, 5000},
                                           TStopCase{false, 6000}, TStopCase{false, 8000},
                                           TStopCase{true, 50}, TStopCase{true, 300}, TStopCase{true, 1000}, TStopCase{true, 2000},
                                           TStopCase{true, 3000}, TStopCase{true, 4000},
                                           TStopCase{true, 5000}, TStopCase{true, 6000},
                                           TStopCase{true, 8000}),
                         [](const ::testing::TestParamInfo<TStopCase> &info) {
                             return std::string(info.param.returning ? "Returning" : "FirstStart") + "_" +
                                    std::to_string(info.param.afterMs) + "ms";
                         });

namespace {
// Accepts every connection and never answers: a vendor service that hangs.
class TStalledServer : public QTcpServer
{
public:
    TStalledServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                QElapsedTimer since;
                since.start();
                m_held << Held{s, {}, since};
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray data = s->readAll();
                    for (Held &h : m_held)
                        if (h.socket == s && h.request.isEmpty()) h.request = data.left(data.indexOf('\r'));
                });
            }
        });
    }
    int Connections() const { return int(m_held.size()); }

    struct Waiter
    {
        QByteArray request; // "GET /path HTTP/1.1"
        qint64 heldMs;
    };
    // The connections the client still holds open this moment: requests
    // still waiting for an answer, and for how long they have waited.
    QList<Waiter> Waiting() const
    {
        QList<Waiter> waiting;
        for (const Held &h : m_held) {
            char byte;
            // Read by the kernel's own word, not by the last event handled here.
            const auto got = ::recv(int(h.socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            const bool closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            if (!closed) waiting << Waiter{h.request, h.since.elapsed()};
        }
        return waiting;
    }

private:
    struct Held
    {
        QTcpSocket *socket;
        QByteArray request;
        QElapsedTimer since;
    };
    QList<Held> m_held;
};
} // namespace

TEST(ExitWithAStalledServer, TheWindowGoesAtOnceAndNothingWaitsForTheServer)
{
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() ||
        QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP() << "needs xvfb-run and xwininfo";
    TStalledServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
        reg.WriteString("WizardFirstRun", "0");
        reg.WriteString("AssociatePerformCheck", "0");
        reg.WriteString("CheckUpdatesAtStartup", "0");
        reg.WriteString("VendorRoot", QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
    }
    qputenv("BRAMBLEWORTH_TEST_PROMPTS", (bwtest::TestRoot() + "/prompts").toUtf8());
    TProgramRun run;
    ASSERT_TRUE(run.Start({}));
    // The cache refresher asks at once, the online users once the session runs.
    ASSERT_TRUE(bwtest::WaitFor([&] { return server.Connections() >= 2; }, bwtest::Deadline(90000)))
        << "requests reaching the server: " << server.Connections();
    ASSERT_TRUE(bwtest::WaitFor([&] { return run.MainWindowViewable(); }, bwtest::Deadline(30000)))
        << "the window is shown";
    bwtest::WaitFor([] { return false; }, 300); // the requests are sent and waiting

    // The requests the stop meets: each must be cut short, not left to its
    // own time-out. A slow start (a sanitized build) may have seen the
    // first ones time out already.
    const QList<TStalledServer::Waiter> waiting = server.Waiting();
    QElapsedTimer sinceExit;
    run.Signal(SIGTERM);
    sinceExit.start();
    ASSERT_FALSE(waiting.isEmpty()) << "no request was waiting on the server at the stop";
    qint64 lastSeenShown = -1;
    while (sinceExit.elapsed() < bwtest::Deadline(3000)) {
        const qint64 asked = sinceExit.elapsed();
        if (!run.MainWindowViewable()) break;
        lastSeenShown = asked;
    }
    EXPECT_LT(lastSeenShown, bwtest::Deadline(500)) << "the window is hidden first";
    EXPECT_FALSE(run.MainWindowViewable());

    // The session's own time: the 1 s pause, 1 s of alerts with no torrent,
    // and its deletion's time-out of 10 s; the stalled requests add nothing.
    const auto status = run.WaitExit(bwtest::Deadline(12000) - int(sinceExit.elapsed()));
    ASSERT_TRUE(status.has_value()) << "still running " << sinceExit.elapsed() << " ms after SIGTERM\n"
                                    << ErrorLog().toStdString();
    EXPECT_EQ(*status, 0);
    ExpectOrderlyEnd("stalled server");
    const QString log = ErrorLog();
    const struct
    {
        const char *request, *line;
    } cut[] = {{"/search_version.asp", "[TCheckSearchVersions.Execute] search_version.asp: Aborted"},
               {"/users/onlineusers.asp", "[TCheckOnlineUsers] (Response=) Aborted"},
               {"/packages.asp", "[PACKAGES_ASP] Aborted"}};
    // A request held at the stop almost as long as its own time-out (10 s
    // without a byte, the shortest of these) may reach it while the stop
    // takes the time it is allowed: either end is right for it.
    const qint64 surelyCutBelowMs = 10000 - bwtest::Deadline(500);
    for (const auto &[request, heldMs] : waiting) {
        if (heldMs >= surelyCutBelowMs) continue;
        for (const auto &c : cut) {
            if (!request.contains(c.request)) continue;
            EXPECT_TRUE(log.contains(c.line)) << request.toStdString() << " held " << heldMs << " ms\n"
                                              << log.toStdString();
        }
    }
    EXPECT_TRUE(log.contains("[WMShutdownBWS]")) << log.toStdString();
}

namespace {
// A copy of the launcher with a stand-in program beside it that writes down
// what it was given and ends with status 7.
class Launcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_dir));
        ASSERT_TRUE(QFile::copy(Program(), Path("brambleworth")));
    }

    QString Path(const QString &name) const { return m_dir + '/' + name; }

    void WriteStandIn() const
    {
        QFile f(Path("brambleworth-bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/bash\n"
                "cd \"$(dirname \"$0\")\"\n"
                "echo $$ > pid\n"
                "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > args\n"
                "grep -E '^(SigBlk|SigCgt):' /proc/$$/status > held\n"
                "kill -TERM $$\n"
                "grep -E '^(SigPnd|ShdPnd):' /proc/$$/status > pending\n"
                "exit 7\n");
        f.close();
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }

    QByteArray Read(const QString &name) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The mask of a "Sig...:" line of /proc/<pid>/status.
    static quint64 Mask(const QByteArray &lines, const QByteArray &key)
    {
        quint64 mask = 0;
        for (const QByteArray &line : lines.split('\n'))
            if (line.startsWith(key + ':')) mask |= line.mid(key.size() + 1).trimmed().toULongLong(nullptr, 16);
        return mask;
    }

    static quint64 Bit(int sig) { return quint64(1) << (sig - 1); }

    const QString m_dir = bwtest::TestRoot() + "/launcher";
};
} // namespace

TEST_F(Launcher, BecomesTheProgramWithItsArgumentsAndStatusAndHoldsStopSignalsBack)
{
    WriteStandIn();
    const QStringList args{"-HIDE", "", "two words", "line\nbreak", "Ünïcødé.torrent",
                           "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=a b"};
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(Path("brambleworth"), args);
    ASSERT_TRUE(p.waitForStarted(5000));
    const qint64 pid = p.processId();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 7) << "the program's exit status, unchanged";
    EXPECT_EQ(Read("pid").trimmed().toLongLong(), pid) << "exec, not a child process";

    QStringList got;
    const QByteArray raw = Read("args");
    for (const QByteArray &a : raw.split('\0').mid(0, raw.count('\0')))
        got << QString::fromLocal8Bit(a);
    EXPECT_EQ(got, args);

    const quint64 stops = Bit(SIGTERM) | Bit(SIGINT) | Bit(SIGHUP) | Bit(SIGQUIT);
    EXPECT_EQ(Mask(Read("held"), "SigBlk") & stops, stops) << Read("held").toStdString();
    // A SIGTERM while the program loads waits for it instead of ending it.
    EXPECT_TRUE((Mask(Read("pending"), "SigPnd") | Mask(Read("pending"), "ShdPnd")) & Bit(SIGTERM))
        << Read("pending").toStdString();
}

TEST_F(Launcher, SaysSoWhenTheProgramIsMissing)
{
    QProcess p;
    p.start(Path("brambleworth"), {"x.torrent"});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 127);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains(Path("brambleworth-bin"))) << err.toStdString();
}
