// The figures of a real download against a real rate: another client (aria2c)
// seeds a 64 MiB torrent on loopback through a line held to 2 MiB/s, and the
// window's own engine session, set up as the program sets it up, fetches it.
// Every refresh, the row, the status bar, the tray tip and both charts are read
// as a user sees them; they must agree with each other and with the line's
// rate, give a remaining time that fits, and all fall to zero by the second
// refresh after the torrent is stopped.
#include "../mainwindow/FakeTray.h"
#include "DetailPages.h"
#include "EngineApi.h"
#include "EngineFixture.h"
#include "ForeignPeer.h"
#include "HistoryModels.h"
#include "ListArea.h"
#include "LoopbackTracker.h"
#include "MainForm.h"
#include "Prompts.h"
#include "ShapedLink.h"
#include "TestSupport.h"
#include "TorrentListModel.h"
#include "WindowDownload.h"
#include "engine/TorrentUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace e2e;

namespace {
constexpr qint64 PayloadSize = 64ll * 1024 * 1024;
constexpr double Rate = 2.0 * 1024 * 1024;
// Every place against the others and against the line's rate, every refresh
// once the connection's start is past: the engine's rate of the first second
// or so is taken over an interval that began before the data moved.
constexpr double RateTolerance = 0.15;
constexpr double StartSeconds = 1.5;
// The remaining time against what is left over the line's rate.
constexpr double EtaTolerance = 0.20;
constexpr double EtaFromSecond = 5.0;
constexpr int ReadSeconds = 20;

class TNoPrompts : public IPrompts
{
public:
    bool AskYesNo(const QString &, const QString &, QWidget *) override { return false; }
    void Inform(const QString &, const QString &, QWidget *) override {}
};

// "2.00 MB/s", "D: 2048.0 KB/s": bytes per second; NaN when there is no rate in it.
double RateOf(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("([0-9]+(?:\\.[0-9]+)?) (KB|MB)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nan("");
    return m.captured(1).toDouble() * (m.captured(2) == QLatin1String("MB") ? 1048576.0 : 1024.0);
}

// "00:00:31": seconds; NaN for the dash text or a day text.
double SecondsOf(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nan("");
    return m.captured(1).toInt() * 3600.0 + m.captured(2).toInt() * 60.0 + m.captured(3).toInt();
}

// Everything the window shows of the torrent's rates at one refresh.
struct Reading
{
    double at = 0; // seconds since the first reading with a rate
    QString status;
    double progress = 0; // percent
    QString eta;
    double row = 0, statusBar = 0, tray = 0, speedChart = 0, sessionChart = 0, rowUp = 0;
    int sessionSample = -1; // the newest sample's number

    std::vector<std::pair<const char *, double>> Rates() const
    {
        return {{"row", row},
                {"status bar", statusBar},
                {"tray tip", tray},
                {"speed chart", speedChart},
                {"session chart", sessionChart}};
    }
    std::string Describe() const
    {
        char line[256];
        std::snprintf(
            line, sizeof line,
            "t=%5.1fs %-11s %6.2f%% eta %-8s row %7.0f bar %7.0f tray %7.0f speed %7.0f session %7.0f "
            "(B/s)",
            at, qPrintable(status), progress, qPrintable(eta), row, statusBar, tray, speedChart,
            sessionChart);
        return line;
    }
};

class RatesEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ForeignPeer::Available()) GTEST_SKIP() << "aria2c is not installed (Debian package aria2)";
    }
};

TEST_F(RatesEndToEnd, RowStatusBarTrayAndChartsTellTheSeedersRateAndFallToZeroOnStop)
{
    using namespace enginetest;
    LoopbackTracker tracker;
    const std::string seedDir = MakeDir("seed");
    const std::string payload = seedDir + "/steady.bin";
    WriteFile(payload, PayloadSize, 36);
    const std::string torrent = Root() + "/steady.torrent";
    ASSERT_TRUE(MakeTorrentFile(payload, torrent, tracker.AnnounceUrl()));
    const std::string seedLog = Root() + "/aria2c.log";
    ForeignPeer seeder(ForeignPeer::Role::Seed, torrent, seedDir, seedLog);
    ASSERT_TRUE(seeder.Started());
    // aria2c's own limiter keeps a rate only over several seconds; a line of
    // that speed keeps it every moment.
    ShapedLink line(seeder.Port(), Rate);
    tracker.Route(seeder.Port(), line.Port());
    ASSERT_TRUE(WaitUntil([&] { return tracker.Announces() > 0; }, 60000))
        << "aria2c never announced; see " << seedLog;

    TMainFormServices services;
    TFakeTray *tray = nullptr;
    services.makeTray = [&tray] {
        auto fake = std::make_unique<TFakeTray>();
        tray = fake.get();
        return fake;
    };
    services.prompts = std::make_shared<TNoPrompts>();
    services.makeSessionJobs = [] { return MakeEngineSessionJobs(); };
    TBrambleworthForm form(std::move(services));
    ASSERT_NE(tray, nullptr);
    TDetailPages *pages = form.findChild<TDetailPages *>();
    ASSERT_NE(pages, nullptr);
    auto *statusBarDown = form.findChild<QToolButton *>(QStringLiteral("dxBarStaticD"));
    ASSERT_NE(statusBarDown, nullptr);

    TSessionSettingsRec settings{};
    {
        TSettingsObjects objects;
        settings = objects.sessionSettings->GetRecord();
    }
    const int32_t session = StartSession();
    ASSERT_NE(session, 0);
    SetEngineSession(session);
    const std::string hash = AddFile(session, torrent, MakeDir("download"));
    ASSERT_EQ(hash.size(), 40u);
    // The session runs with the settings the program gives it at its start
    // (the engine's own defaults keep far more requests in flight, and the
    // seeder answers them in lumps of several megabytes).
    SetSessionSettings(session, &settings);
    ASSERT_TRUE(ListShowAndSelect(form, hash, torrent, QSize(1280, 800), 10000));
    pages->ShowPage(TDetailPages::PageSpeed);

    // One reading per refresh, taken once the refresh's changed torrents are applied.
    QElapsedTimer clock;
    auto take = [&] {
        Reading r;
        const QStringList cells = form.List().ListRowTexts().value(0).split('\t');
        if (cells.size() < 1 + TorrentListModel::ColumnCount) return r;
        r.status = cells[1 + TorrentListModel::ColStatus];
        QString progress = cells[1 + TorrentListModel::ColProgress];
        progress.chop(1);
        r.progress = progress.toDouble();
        r.eta = cells[1 + TorrentListModel::ColEta];
        r.row = RateOf(cells[1 + TorrentListModel::ColDown]);
        r.rowUp = RateOf(cells[1 + TorrentListModel::ColUp]);
        r.statusBar = RateOf(statusBarDown->text());
        const qsizetype down = tray->toolTip.indexOf(QLatin1String("Down Speed"));
        r.tray = down >= 0 ? RateOf(tray->toolTip.mid(down)) : std::nan("");
        const SpeedChartModel *speed = pages->SpeedModel();
        r.speedChart = speed->rowCount() > 0
                           ? speed->index(speed->rowCount() - 1, 1).data().toDouble() * 1024.0
                           : std::nan("");
        // What the session chart draws: the payload rate of the newest sample.
        const SessionHistoryModel *history = pages->SessionHistory();
        r.sessionSample = history->rowCount() > 0 ? history->index(0, 0).data(Qt::EditRole).toInt() : -1;
        r.sessionChart =
            history->rowCount() > 0 ? history->index(0, 3).data(Qt::EditRole).toDouble() : std::nan("");
        r.at = clock.isValid() ? clock.elapsed() / 1000.0 : 0;
        return r;
    };
    std::vector<Reading> readings;
    QMetaObject::Connection onRefresh = QObject::connect(&form.List(), &TListArea::refreshed, &form, [&] {
        Reading r = take();
        if (readings.empty() && !(r.row > 0)) return; // not moving yet
        if (readings.empty()) {
            clock.start();
            r.at = 0;
        }
        readings.push_back(r);
    });
    ASSERT_TRUE(WaitInLoop([&] { return !readings.empty(); }, 60000)) << "nothing moved; see " << seedLog;
    ASSERT_TRUE(WaitInLoop([&] { return readings.back().at >= ReadSeconds; }, (ReadSeconds + 30) * 1000));
    QObject::disconnect(onRefresh);
    // Pictures of the steady download: the list, the status bar and the
    // torrent's speed chart, then the session chart a refresh later.
    KeepPicture(&form, "rates-speed");
    pages->ShowPage(TDetailPages::PageSession);
    int refreshes = 0;
    onRefresh = QObject::connect(&form.List(), &TListArea::refreshed, &form, [&] { ++refreshes; });
    ASSERT_TRUE(WaitInLoop([&] { return refreshes > 0; }, 20000));
    QObject::disconnect(onRefresh);
    KeepPicture(&form, "rates-session");
    pages->ShowPage(TDetailPages::PageSpeed);

    std::string log;
    for (const Reading &r : readings)
        log += r.Describe() + "\n";
    std::printf("%s", log.c_str());

    ASSERT_GE(readings.size(), std::size_t(ReadSeconds - 4)) << "too few refreshes";
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const Reading &r = readings[i];
        // Every refresh, every place shows the same figure.
        double low = INFINITY, high = 0;
        for (const auto &[place, rate] : r.Rates()) {
            low = std::min(low, rate);
            high = std::max(high, rate);
        }
        EXPECT_LE(high - low, std::max(low * RateTolerance, 1024.0)) << "places disagree at " << r.Describe();
        // The session chart takes the status bar's own sum (shown to two places
        // of KB/s or MB/s), one sample per refresh.
        const double shownTo = r.statusBar >= 1024 * 1024 ? 0.01 * 1024 * 1024 : 0.01 * 1024;
        EXPECT_NEAR(r.sessionChart, r.statusBar, shownTo / 2 + 1) << r.Describe();
        if (i > 0) {
            EXPECT_EQ(r.sessionSample, readings[i - 1].sessionSample + 1) << r.Describe();
        }
        // Each place, charts included, tells the line's rate.
        if (r.at >= StartSeconds) {
            for (const auto &[place, rate] : r.Rates())
                EXPECT_NEAR(rate, Rate, Rate * RateTolerance) << place << " at " << r.Describe();
        }
        // A download sends only requests: no upload of the user's data.
        EXPECT_EQ(r.rowUp, 0) << r.Describe();
        if (r.at >= EtaFromSecond && r.progress < 100) {
            const double expected = PayloadSize * (1 - r.progress / 100) / Rate;
            EXPECT_NEAR(SecondsOf(r.eta), expected, expected * EtaTolerance)
                << "remaining time against " << expected << " s at " << r.Describe();
        }
    }

    // Stopped from the ribbon: by the second refresh after the click, every
    // place reads zero.
    std::vector<Reading> after;
    onRefresh =
        QObject::connect(&form.List(), &TListArea::refreshed, &form, [&] { after.push_back(take()); });
    form.findChild<QAction *>(QStringLiteral("dxBarLargeButtonPauseTorrent"))->trigger();
    ASSERT_TRUE(WaitInLoop([&] { return after.size() >= 2; }, 20000));
    QObject::disconnect(onRefresh);
    for (const Reading &r : after)
        std::printf("after the stop: %s\n", r.Describe().c_str());
    const Reading &second = after[1];
    EXPECT_EQ(Status(session, hash).paused, 1);
    EXPECT_EQ(second.status, "stopped");
    for (const auto &[place, rate] : second.Rates())
        EXPECT_EQ(rate, 0) << place << " after the stop: " << second.Describe();
    EXPECT_EQ(second.eta, TTorrent::DashText);

    form.SessionTimer().stop();
    form.hide();
    SetEngineSession(0);
    DeleteSession(session, 5, 1);
}
} // namespace
