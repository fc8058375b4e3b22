// The main road as a user walks it, on loopback: a seeder in its own process
// seeds a 64 MiB torrent; the program is started with the torrent (or its
// magnet link), downloads it to the end, is ended through the terminate
// request and, started again, shows the torrent seeding from where it was
// saved without checking it again. A second start adds to the running one.
#include "AppMain.h"
#include "Registry.h"
#include "Sanitized.h"
#include "SingleInstance.h"
#include "TestSupport.h"
#include "settings/SettingsObjectsUnit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace SingleInstance;

namespace {
constexpr qint64 PayloadSize = 64ll * 1024 * 1024;

QString Bin(const char *name)
{
    const QString dir = qEnvironmentVariable("BW_BIN_DIR");
    return (dir.isEmpty() ? QStringLiteral(BW_BIN_FALLBACK) : dir) + '/' + QLatin1String(name);
}

QString Root(const QString &name)
{
    return bwtest::TestRoot() + '/' + name;
}

QByteArray Sha1Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(&f);
    return h.result().toHex();
}

// One row of the list as the program writes it after each tick.
struct Row
{
    QString hash, name, status, progress;
};

class Road : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("xvfb-run").isEmpty())
            GTEST_SKIP() << "xvfb-run is not installed; the end-to-end tests need a virtual X display";
        ASSERT_TRUE(QFile::exists(Bin("brambleworth")));
        ASSERT_TRUE(QFile::exists(Bin("bw_e2e_seeder")));
        qputenv("BRAMBLEWORTH_TEST_PROMPTS", Root("prompts").toUtf8());
        qputenv("BRAMBLEWORTH_TEST_LIST_LOG", Root("list").toUtf8());
        qputenv("BRAMBLEWORTH_LOOPBACK_ONLY", "1");
        // A user past the first run who answered the association question No
        // with its check box cleared: neither the wizard nor the question comes.
        {
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
            reg.WriteString("WizardFirstRun", "0");
            reg.WriteString("AssociatePerformCheck", "0");
        }
        // The stored defaults stay as they are: each torrent's upload is capped
        // at 20 KB/s, and a download must still run at full speed under that cap.
    }

    void TearDown() override
    {
        StopProgram();
        if (seeder.state() != QProcess::NotRunning) {
            seeder.closeWriteChannel();
            if (!seeder.waitForFinished(15000)) seeder.kill();
            seeder.waitForFinished();
        }
    }

    void StartSeeder(const QString &name, unsigned seed)
    {
        seeder.setProcessChannelMode(QProcess::SeparateChannels);
        seeder.setReadChannel(QProcess::StandardOutput);
        seeder.start(Bin("bw_e2e_seeder"),
                     {Root("seeder-" + name), name, QString::number(PayloadSize), QString::number(seed)});
        ASSERT_TRUE(seeder.waitForStarted(5000));
        QString out;
        ASSERT_TRUE(bwtest::WaitFor(
            [&] {
                out += QString::fromUtf8(seeder.readAll());
                return out.contains("READY\n") || out.contains("ERROR") ||
                       seeder.state() == QProcess::NotRunning;
            },
            45000))
            << out.toStdString();
        ASSERT_TRUE(out.contains("READY\n")) << out.toStdString();
        for (const QString &line : out.split('\n')) {
            if (line.startsWith("TORRENT ")) torrentFile = line.mid(8);
            if (line.startsWith("HASH ")) hash = line.mid(5);
            if (line.startsWith("MAGNET ")) magnet = line.mid(7);
        }
        ASSERT_EQ(hash.size(), 40);
        seededFile = Root("seeder-" + name) + "/data/" + name;
    }

    void StartProgram(const QStringList &args)
    {
        QFile::remove(Root("list"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        // A display of our own; a second start in the same test takes another.
        const QString server = bwtest::ReserveDisplayNumber();
        program.start("xvfb-run", QStringList{"-n", server, Bin("brambleworth")} + args);
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    // Ends the program the way a second start's terminate request does.
    void TerminateProgram()
    {
        ASSERT_TRUE(bwtest::WaitFor(
            [&] {
                TSingleInstanceClient c;
                if (c.ConnectTo(SocketPath(InstanceSocketName()), 200) !=
                    TSingleInstanceClient::Connect::Connected)
                    return false;
                const auto answer = c.Request(KindTerminate, {}, bwtest::Deadline(5000));
                c.Disconnect();
                return answer == 1u;
            },
            10000));
        ASSERT_TRUE(program.waitForFinished(45000)) << "the exit never finished";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    void StopProgram()
    {
        if (program.state() == QProcess::NotRunning) return;
        program.terminate();
        if (!program.waitForFinished(30000)) program.kill();
        program.waitForFinished();
    }

    QList<Row> Rows() const
    {
        QList<Row> rows;
        QFile f(Root("list"));
        if (!f.open(QIODevice::ReadOnly)) return rows;
        for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList cells = line.split('\t');
            if (cells.size() < 15) continue;
            // Hash, then the fourteen columns: "#", "Name", ..., "Status" (7), "Progress" (8).
            rows << Row{cells[0], cells[2], cells[7], cells[8]};
        }
        return rows;
    }

    std::optional<Row> RowOf(const QString &h) const
    {
        for (const Row &r : Rows())
            if (r.hash == h) return r;
        return std::nullopt;
    }

    // Waits until the torrent's row shows it seeding the whole file; notes
    // every status text seen on the way.
    bool WaitSeeding(const QString &h, QStringList *seen = nullptr, int ms = 50000)
    {
        return bwtest::WaitFor(
            [&] {
                const auto r = RowOf(h);
                if (!r) return false;
                if (seen && !seen->contains(r->status)) *seen << r->status;
                return r->status == "seeding" && r->progress == "100.00%";
            },
            ms);
    }

    QString SavedFile(const QString &name) const { return QDir::homePath() + "/Downloads/" + name; }

    QString TorrentsFolder() const
    {
        return qEnvironmentVariable("XDG_DATA_HOME") + "/Brambleworth/torrents/";
    }

    QProcess seeder;
    QProcess program;
    QString torrentFile, hash, magnet, seededFile;
};
} // namespace

TEST_F(Road, ATorrentFileDownloadsAndSeedsAgainAfterARestartWithoutARecheck)
{
    StartSeeder("payload.bin", 11);
    StartProgram({torrentFile});
    QStringList seen;
    ASSERT_TRUE(WaitSeeding(hash, &seen)) << seen.join(", ").toStdString();
    EXPECT_EQ(RowOf(hash)->name, "payload.bin");
    EXPECT_EQ(Sha1Of(SavedFile("payload.bin")), Sha1Of(seededFile));
    TerminateProgram();
    EXPECT_TRUE(QFile::exists(TorrentsFolder() + hash + ".torrent"));
    EXPECT_TRUE(QFile::exists(TorrentsFolder() + hash + ".fastresume"));
    EXPECT_TRUE(QFile::exists(TorrentsFolder() + hash + ".startup"));

    // Again, with nothing on the command line: the torrent comes back by itself.
    const QDateTime written = QFileInfo(SavedFile("payload.bin")).lastModified();
    StartProgram({});
    seen.clear();
    ASSERT_TRUE(WaitSeeding(hash, &seen, 30000)) << seen.join(", ").toStdString();
    EXPECT_FALSE(seen.contains("checking")) << seen.join(", ").toStdString();
    EXPECT_FALSE(seen.contains("checking (q)")) << seen.join(", ").toStdString();
    EXPECT_EQ(QFileInfo(SavedFile("payload.bin")).lastModified(), written);
    TerminateProgram();
    QFile prompts(Root("prompts"));
    EXPECT_FALSE(prompts.exists() && prompts.size() > 0) << "nothing was asked or reported";
}

TEST_F(Road, AMagnetLinkGetsItsMetadataFromTheSeederAndComesBackAfterARestart)
{
    StartSeeder("magnet.bin", 22);
    ASSERT_TRUE(magnet.startsWith("magnet:?xt=urn:btih:")) << magnet.toStdString();
    StartProgram({magnet});
    ASSERT_TRUE(WaitSeeding(hash));
    EXPECT_EQ(RowOf(hash)->name, "magnet.bin");
    EXPECT_EQ(Sha1Of(SavedFile("magnet.bin")), Sha1Of(seededFile));
    TerminateProgram();
    EXPECT_TRUE(QFile::exists(TorrentsFolder() + hash + ".torrent")) << "kept once the metadata came";

    StartProgram({});
    QStringList seen;
    ASSERT_TRUE(WaitSeeding(hash, &seen, 30000)) << seen.join(", ").toStdString();
    EXPECT_FALSE(seen.contains("checking")) << seen.join(", ").toStdString();
    TerminateProgram();
}

TEST_F(Road, AMagnetWithoutItsMetadataComesBackAfterARestartAndFetchesItThen)
{
    StartSeeder("late.bin", 44);
    // The seeder and its tracker stand still: no metadata can come.
    ASSERT_EQ(::kill(pid_t(seeder.processId()), SIGSTOP), 0);
    StartProgram({magnet});
    ASSERT_TRUE(bwtest::WaitFor([&] { return RowOf(hash).has_value(); }, 30000))
        << "the magnet was never listed";
    TerminateProgram();
    const QString saved = TorrentsFolder() + hash;
    EXPECT_FALSE(QFile::exists(saved + ".torrent"));
    EXPECT_TRUE(QFile::exists(saved + ".fastresume"));
    EXPECT_TRUE(QFile::exists(saved + ".startup"));
    // What a kill in the middle of the exit's resume write leaves.
    {
        QFile leftover(saved + ".fastresume.tmp123456");
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }

    // Nothing on the command line: the resume data brings the magnet and its
    // tracker back, and the metadata comes once the seeder answers.
    ASSERT_EQ(::kill(pid_t(seeder.processId()), SIGCONT), 0);
    StartProgram({});
    ASSERT_TRUE(WaitSeeding(hash, nullptr, 60000));
    EXPECT_EQ(RowOf(hash)->name, "late.bin");
    EXPECT_EQ(Sha1Of(SavedFile("late.bin")), Sha1Of(seededFile));
    EXPECT_TRUE(QFile::exists(saved + ".torrent")) << "kept once the metadata came";
    EXPECT_FALSE(QFile::exists(saved + ".fastresume.tmp123456"));
    TerminateProgram();
    QFile log(qEnvironmentVariable("XDG_DATA_HOME") + "/Brambleworth/bw_error.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        QString::fromUtf8(log.readAll()).count("Removed 1 temporary file(s) an interrupted run left in"), 1);
}

TEST_F(Road, ASecondStartAddsItsTorrentToTheRunningInstance)
{
    StartSeeder("second.bin", 33);
    StartProgram({});
    ASSERT_TRUE(bwtest::WaitFor([&] { return QFile::exists(Root("list")); }, 20000))
        << "the session never ran";
    EXPECT_TRUE(Rows().isEmpty());

    QProcess b;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    b.setProcessEnvironment(env);
    b.setProcessChannelMode(QProcess::ForwardedChannels);
    b.start(Bin("brambleworth"), {torrentFile});
    ASSERT_TRUE(b.waitForFinished(20000));
    EXPECT_EQ(b.exitCode(), 0);

    ASSERT_TRUE(WaitSeeding(hash));
    EXPECT_EQ(Rows().size(), 1);
    EXPECT_EQ(Sha1Of(SavedFile("second.bin")), Sha1Of(seededFile));
    TerminateProgram();
}

namespace {
// A way the browser cannot work here, as the program's environment; "{root}"
// stands for the test's folder and "{flags}" for the browser switches given.
struct TNoBrowserCase
{
    const char *name;
    QList<QPair<QString, QString>> env;
    bool vendorPage;  // the first tab loads a page (a refused one will do)
    bool realDisplay; // an X display of the test's own instead of the off-screen platform
    QString why;
};

class RoadWithoutBrowser : public Road, public ::testing::WithParamInterface<TNoBrowserCase>
{
};
} // namespace

// Where the browser engine cannot start or cannot draw, the program runs
// without it: the torrent road is untouched, the error log says why once, and
// a terminate signal still ends it cleanly.
TEST_P(RoadWithoutBrowser, ATorrentStillDownloadsAndSIGTERMEndsTheRunCleanly)
{
    const TNoBrowserCase &c = GetParam();
    const auto rooted = [](QString text) { return text.replace("{root}", bwtest::TestRoot()); };
    StartSeeder("nobrowser.bin", 44);
    if (c.vendorPage) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
        reg.WriteString("VendorRoot", "http://127.0.0.1:1");
    }
    // Straight, not under xvfb-run, so the signal reaches the program itself.
    QFile::remove(Root("list"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const auto &[name, value] : c.env)
        env.insert(name, rooted(value).replace("{flags}", env.value("QTWEBENGINE_CHROMIUM_FLAGS")));
    QProcess xvfb;
    if (c.realDisplay) {
        const QString display = bwtest::ReserveDisplayNumber();
        xvfb.start("Xvfb", {":" + display, "-screen", "0", "1600x1000x24", "-ac", "-nolisten", "tcp"});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        ASSERT_TRUE(bwtest::WaitFor([&] { return QFile::exists("/tmp/.X11-unix/X" + display); }, 20000));
        env.insert("DISPLAY", ":" + display);
        env.insert("QT_QPA_PLATFORM", "xcb");
    }
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(Bin("brambleworth"), {torrentFile});
    ASSERT_TRUE(program.waitForStarted(5000));
    QStringList seen;
    ASSERT_TRUE(WaitSeeding(hash, &seen)) << seen.join(", ").toStdString();
    EXPECT_EQ(Sha1Of(SavedFile("nobrowser.bin")), Sha1Of(seededFile));

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(45000)) << "the exit never finished";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(TorrentsFolder() + hash + ".fastresume"));
    if (c.realDisplay) {
        xvfb.terminate();
        xvfb.waitForFinished(10000);
    }

    QFile log(qEnvironmentVariable("XDG_DATA_HOME") + "/Brambleworth/bw_error.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(log.readAll());
    EXPECT_EQ(text.count("The browser is off because"), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(rooted(c.why))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    BrowserUnusable, RoadWithoutBrowser,
    ::testing::Values(
        TNoBrowserCase{"HelperMissing",
                       {{"QTWEBENGINEPROCESS_PATH", "{root}/missing/QtWebEngineProcess"}},
                       false,
                       false,
                       "{root}/missing/QtWebEngineProcess is missing."},
        // The page process is started through a program that fails at once.
        TNoBrowserCase{"PageProcessCannotStart",
                       {{"QTWEBENGINE_CHROMIUM_FLAGS", "{flags} --renderer-cmd-prefix=/bin/false"}},
                       true,
                       false,
                       "The browser is off because its engine's page process could not start."},
        // No OpenGL driver to be found: the display offers no OpenGL.
        TNoBrowserCase{"NoOpenGLOnTheDisplay",
                       {{"LIBGL_DRIVERS_PATH", "{root}/no-drivers"}},
                       false,
                       true,
                       "The browser is off because the display offers no OpenGL, which its engine needs to "
                       "draw pages."}),
    [](const ::testing::TestParamInfo<TNoBrowserCase> &info) { return std::string(info.param.name); });
