// A crash in the middle of a download, as a user meets it: the program fetches
// a 64 MiB torrent from another client (aria2c) at 512 KiB/s over a loopback
// tracker, is killed outright at two thirds, and started again. What it had
// written before the kill must be kept; what it fetches a second time is
// measured against the bytes that were really on disk at the kill.
#include "ForeignPeer.h"
#include "LibTorrentFlat.h"
#include "LoopbackTracker.h"
#include "Registry.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {
constexpr qint64 PayloadSize = 64ll * 1024 * 1024;
constexpr qint64 PieceSize = 256 * 1024;

QString Dir(const QString &name)
{
    const QString path = bwtest::TestRoot() + '/' + name;
    QDir().mkpath(path);
    return path;
}

bool WritePayload(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QRandomGenerator rng(77);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (qint64 done = 0; done < PayloadSize; done += block.size()) {
        rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (f.write(block) != block.size()) return false;
    }
    return true;
}

QByteArray Sha1Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(&f);
    return h.result().toHex();
}

// The whole pieces of copy that hold the source's bytes: what the program had
// written when it was killed (the rest of the file is a hole or half a piece).
qint64 PiecesOnDisk(const QString &source, const QString &copy)
{
    QFile a(source), b(copy);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) return 0;
    qint64 pieces = 0;
    for (qint64 at = 0; at < PayloadSize; at += PieceSize) {
        const QByteArray want = a.read(PieceSize);
        if (b.read(PieceSize) == want) ++pieces;
    }
    return pieces;
}

struct Row
{
    QString status;
    double progress = -1; // percent
};

class CrashRecovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ForeignPeer::Available()) GTEST_SKIP() << "aria2c is not installed (Debian package aria2)";
        qputenv("BRAMBLEWORTH_LOOPBACK_ONLY", "1");
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
        reg.WriteString("WizardFirstRun", "0");
        reg.WriteString("AssociatePerformCheck", "0");
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(30000)) program.kill();
            program.waitForFinished();
        }
    }

    void StartProgram(const QStringList &args)
    {
        QFile::remove(ListLog());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("BRAMBLEWORTH_TEST_LIST_LOG", ListLog());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("BW_BIN_DIR") + "/brambleworth", args);
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    QString ListLog() const { return bwtest::TestRoot() + "/list"; }

    std::optional<Row> RowOf(const QString &hash) const
    {
        QFile f(ListLog());
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList cells = line.split('\t');
            if (cells.size() < 15 || cells[0] != hash) continue;
            QString progress = cells[8];
            progress.chop(1); // "66.67%"
            return Row{cells[7], progress.toDouble()};
        }
        return std::nullopt;
    }

    QProcess program;
};
} // namespace

TEST_F(CrashRecovery, AKillAtTwoThirdsOfADownloadFetchesAtMostATenthOfTheFileAgain)
{
    const QString source = Dir("source") + "/crash.bin";
    ASSERT_TRUE(WritePayload(source));
    LoopbackTracker tracker;
    const std::string torrent = (bwtest::TestRoot() + "/crash.torrent").toStdString();
    const std::string url = tracker.AnnounceUrl();
    const std::string sourcePath = source.toStdString();
    ASSERT_TRUE(CreateNewTorrent(nullptr, nullptr, sourcePath.c_str(), int32_t(sourcePath.size()),
                                 url.c_str(), int32_t(url.size()), "", 0, "", 0, "", 0, torrent.c_str(),
                                 int32_t(torrent.size()), "", 0, int32_t(PieceSize / 1024), 0, "crash"));
    const std::string seedDir = (bwtest::TestRoot() + "/source").toStdString();
    const std::string seedLog = (bwtest::TestRoot() + "/aria2c.log").toStdString();
    const QString saved = QDir::homePath() + "/Downloads/crash.bin";

    QString hash;
    double before = 0;
    {
        ForeignPeer seed(ForeignPeer::Role::Seed, torrent, seedDir, seedLog, {"--max-upload-limit=512K"});
        ASSERT_TRUE(seed.Started());
        ASSERT_TRUE(bwtest::WaitFor([&] { return tracker.Announces() > 0; }, 60000))
            << "aria2c never announced; see " << seedLog;
        ASSERT_NO_FATAL_FAILURE(StartProgram({QString::fromStdString(torrent)}));
        // The torrent's hash is the row's; there is only one.
        ASSERT_TRUE(bwtest::WaitFor(
            [&] {
                QFile f(ListLog());
                if (!f.open(QIODevice::ReadOnly)) return false;
                hash = QString::fromUtf8(f.readLine()).section('\t', 0, 0);
                return hash.size() == 40;
            },
            60000));
        // 512 KiB/s takes about 85 s to two thirds; a loaded machine may need longer.
        // On the way, the resume data on disk is never more than a few seconds
        // behind, whenever the kill comes.
        const QString resume =
            qEnvironmentVariable("XDG_DATA_HOME") + "/Brambleworth/torrents/" + hash + ".fastresume";
        qint64 oldest = 0;
        ASSERT_TRUE(bwtest::WaitFor(
            [&] {
                const auto r = RowOf(hash);
                before = r ? r->progress : 0;
                const QFileInfo saved(resume);
                if (before >= 5 && saved.exists())
                    oldest = std::max(oldest, saved.lastModified().msecsTo(QDateTime::currentDateTime()));
                return before >= 66.67;
            },
            240000))
            << "stopped at " << before << "%; see " << seedLog;
        std::printf("Resume data at most %lld ms old while downloading\n", static_cast<long long>(oldest));
        EXPECT_LE(oldest, 15000) << "a crash would lose that much transfer";
        program.kill();
        ASSERT_TRUE(program.waitForFinished(10000));
    } // the seeder goes too: nothing can arrive while the restart is measured
    const qint64 onDisk = PiecesOnDisk(source, saved) * PieceSize;
    EXPECT_GE(onDisk, PayloadSize / 2) << "the kill came at " << before << "%";

    ASSERT_NO_FATAL_FAILURE(StartProgram({}));
    std::optional<Row> row;
    ASSERT_TRUE(bwtest::WaitFor(
        [&] {
            row = RowOf(hash);
            return row && !row->status.startsWith("checking") && row->progress >= 0;
        },
        60000))
        << "the torrent never came back";
    // Its first rows may come before its resume data is read.
    bwtest::WaitFor([] { return false; }, 3000);
    row = RowOf(hash);
    ASSERT_TRUE(row);
    const qint64 kept = qint64(row->progress / 100.0 * double(PayloadSize));
    const qint64 again = std::max<qint64>(0, onDisk - kept);
    std::printf("On disk at the kill: %lld bytes (list: %.2f%%); kept: %.2f%%; to fetch again: %lld bytes "
                "(%.1f%% of the file)\n",
                static_cast<long long>(onDisk), before, row->progress, static_cast<long long>(again),
                100.0 * double(again) / double(PayloadSize));
    EXPECT_LE(again, PayloadSize / 10);

    // And it carries on to the same bytes once a seeder is back.
    ForeignPeer seed(ForeignPeer::Role::Seed, torrent, seedDir, seedLog);
    ASSERT_TRUE(seed.Started());
    ASSERT_TRUE(bwtest::WaitFor([&] { return RowOf(hash) && RowOf(hash)->progress >= 100.0; }, 120000))
        << "see " << seedLog;
    EXPECT_EQ(Sha1Of(saved), Sha1Of(source));
}
