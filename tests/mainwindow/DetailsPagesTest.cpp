// The detail pages on their own: what a page change clears, the basic and
// advanced view switch, the logs, the diagram buttons and the gauges.
#include "DetailWidgets.h"
#include "DetailsFixture.h"
#include "ErrorLogUnit.h"
#include "FileListModel.h"
#include "GlobalUnit.h"
#include "HistoryModels.h"
#include "PeerModels.h"
#include "TestSupport.h"
#include "engine/SessionJobsUnit.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace details;

namespace {
const QString FileText = QStringLiteral("a.bin,1,1.00 MB,50.00%,0,3\r\nb.bin,0,2.00 MB,0.00%,4,11\r\n");

// A torrent shown with its files, its general text and both peer lists.
void FillEverything(Fixture &f, const QString &hash)
{
    f.pages->ShowPeersPage(TDetailPages::AllPeersPage);
    f.pages->ApplyFullPeerList(FullPeers(hash, 3));
    f.pages->ShowPeersPage(TDetailPages::ConnectedPeersPage);
    f.pages->ApplyConnectedPeers(ConnectedPeers(hash, 2));
    // Replies fill their views whatever page shows; the next change clears.
    f.pages->ApplyFiles(hash, FileText);
    f.pages->ApplyInfo(hash, QStringLiteral("Name: x"));
}

struct Filled
{
    bool files, allPeers, grid, memo;
};
Filled What(const Fixture &f)
{
    return {f.pages->Files()->rowCount() > 0, f.pages->AllPeers()->rowCount() > 0,
            f.pages->ConnectedPeers()->rowCount() > 0, !f.pages->GeneralMemo()->toPlainText().isEmpty()};
}

void ClickTab(QTabBar *bar, int index)
{
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}
} // namespace

TEST(DetailsPages, StartsOnSessionInfoWithThePagesInOrder)
{
    Fixture f;
    const QStringList expected = {"AVG Module",    "Torrents",      "Torrent Info",
                                  "Torrent Files", "Torrent Speed", "Torrent Peers",
                                  "Session Logs",  "Session Info",  "Basic View..."};
    ASSERT_EQ(f.pages->Pages()->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(f.pages->Pages()->tabText(i), expected[i]);
    EXPECT_EQ(f.pages->ActivePage(), TDetailPages::PageSession);
    EXPECT_EQ(f.pages->PeerPages()->tabText(0), "All Peers");
    EXPECT_EQ(f.pages->PeerPages()->tabText(1), "Connected Peers");
    EXPECT_EQ(f.pages->LogPages()->tabText(0), "Session Log");
    EXPECT_EQ(f.pages->LogPages()->tabText(1), "LibTorrent Log");
    EXPECT_EQ(f.pages->LogPages()->tabText(2), "Application Log");
    EXPECT_EQ(f.pages->SessionLevels()->tabText(0), "Chart");
    EXPECT_EQ(f.pages->SessionLevels()->tabText(1), "Table");
    EXPECT_EQ(f.pages->SessionLevels()->tabPosition(), QTabWidget::South);
    EXPECT_EQ(f.pages->SpeedChart()->CurrentKind(), HistoryChart::Kind::Line);
    EXPECT_EQ(f.pages->SessionChart()->CurrentKind(), HistoryChart::Kind::Column);
}

TEST(DetailsPages, APageChangeEmptiesTheViewsTheNewPageDoesNotShow)
{
    struct Case
    {
        int page;
        Filled after; // what is still filled
    };
    // The connected-peers grid is bound only while its own page shows, so
    // every page but "Torrent Peers" leaves it empty.
    const Case cases[] = {
        {TDetailPages::PageTorrents, {false, false, false, false}},
        {TDetailPages::PageInfo, {false, false, false, true}},
        {TDetailPages::PageFiles, {true, false, false, false}},
        {TDetailPages::PageSpeed, {false, false, false, false}},
        {TDetailPages::PageLogs, {false, false, false, false}},
        {TDetailPages::PageSession, {false, false, false, false}},
        {TDetailPages::PageAvg, {false, false, false, false}},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.Add('a');
        f.Select({HashOf('a')});
        FillEverything(f, HashOf('a'));
        const Filled before = What(f);
        ASSERT_TRUE(before.files && before.grid && before.memo) << c.page;
        f.pages->ShowPage(c.page);
        const Filled after = What(f);
        EXPECT_EQ(after.files, c.after.files) << c.page;
        EXPECT_EQ(after.allPeers, c.after.allPeers) << c.page;
        EXPECT_EQ(after.grid, c.after.grid) << c.page;
        EXPECT_EQ(after.memo, c.after.memo) << c.page;
    }
    // "Torrent Peers" keeps the peer lists and empties the others.
    Fixture f;
    f.Add('a');
    f.Select({HashOf('a')});
    f.pages->ShowPage(TDetailPages::PageFiles);
    f.pages->ApplyFiles(HashOf('a'), FileText);
    f.pages->ApplyInfo(HashOf('a'), "text");
    f.pages->ShowPeersPage(TDetailPages::ConnectedPeersPage);
    f.pages->ApplyConnectedPeers(ConnectedPeers(HashOf('a'), 2));
    const Filled after = What(f);
    EXPECT_FALSE(after.files);
    EXPECT_FALSE(after.memo);
    EXPECT_TRUE(after.grid);
}

TEST(DetailsPages, AnyPageButTheLogsTakesTheLogControlBackToTheSessionLog)
{
    Fixture f;
    f.pages->ShowLogPage(TDetailPages::ApplicationLogPage);
    EXPECT_EQ(f.pages->LogPages()->currentIndex(), TDetailPages::ApplicationLogPage);
    f.pages->ShowPage(TDetailPages::PageInfo);
    EXPECT_EQ(f.pages->LogPages()->currentIndex(), TDetailPages::SessionLogPage);
}

TEST(DetailsPages, TheViewSwitchIsRefusedAsAPageAndTogglesTheBasicAndAdvancedView)
{
    Fixture f;
    f.pages->show();
    QTabBar *bar = f.pages->PageBar();
    f.pages->ShowPage(TDetailPages::PageTorrents);
    ClickTab(bar, TDetailPages::PageSwitch);
    // Basic view: three pages and the table level go, "Session Info" shows.
    EXPECT_EQ(f.viewRequests, std::vector<bool>{false});
    EXPECT_EQ(f.pages->SwitchCaption(), "Advanced View...");
    EXPECT_FALSE(f.pages->AdvancedView());
    EXPECT_EQ(f.pages->ActivePage(), TDetailPages::PageSession);
    for (int p : {TDetailPages::PageTorrents, TDetailPages::PagePeers, TDetailPages::PageLogs})
        EXPECT_FALSE(f.pages->Pages()->isTabVisible(p)) << p;
    EXPECT_TRUE(f.pages->Pages()->isTabVisible(TDetailPages::PageFiles));
    EXPECT_FALSE(f.pages->SessionLevels()->isTabVisible(1));

    ClickTab(bar, TDetailPages::PageSwitch);
    EXPECT_EQ(f.viewRequests, (std::vector<bool>{false, true}));
    EXPECT_EQ(f.pages->SwitchCaption(), "Basic View...");
    for (int p : {TDetailPages::PageTorrents, TDetailPages::PagePeers, TDetailPages::PageLogs})
        EXPECT_TRUE(f.pages->Pages()->isTabVisible(p)) << p;
    EXPECT_TRUE(f.pages->SessionLevels()->isTabVisible(1));
    EXPECT_EQ(f.pages->ActivePage(), TDetailPages::PageSession);
}

TEST(DetailsPages, ARefusedChangeRunsNoClearing)
{
    // The window answers the switch later; until then nothing has changed.
    Fixture f(false);
    f.pages->show();
    f.Add('a');
    f.Select({HashOf('a')});
    f.pages->ShowPage(TDetailPages::PageInfo);
    f.pages->ApplyInfo(HashOf('a'), "general");
    ClickTab(f.pages->PageBar(), TDetailPages::PageSwitch);
    EXPECT_EQ(f.viewRequests.size(), 1u);
    EXPECT_EQ(f.pages->ActivePage(), TDetailPages::PageInfo);
    EXPECT_EQ(f.pages->GeneralMemo()->toPlainText(), "general");
    // Reaching it by keyboard is refused the same way.
    f.pages->Pages()->setCurrentIndex(TDetailPages::PageSwitch);
    EXPECT_EQ(f.pages->ActivePage(), TDetailPages::PageInfo);
    EXPECT_EQ(f.pages->GeneralMemo()->toPlainText(), "general");
    EXPECT_EQ(f.viewRequests.size(), 2u);
}

TEST(DetailsPages, LogPagesShowTheFilesEndsAndOnlyShutDownRefusesAChange)
{
    Fixture f;
    f.pages->show();
    // No engine log yet: its memo stays empty.
    f.pages->ShowLogPage(TDetailPages::EngineLogPage);
    EXPECT_TRUE(f.pages->EngineLogMemo()->toPlainText().isEmpty());

    ErrorLog().Log("[Test] first line");
    ErrorLog().Log("[Test] second line");
    // With the refresh timer stopped the application log still opens.
    f.timerActive = false;
    ClickTab(f.pages->LogPages()->tabBar(), TDetailPages::ApplicationLogPage);
    EXPECT_EQ(f.pages->LogPages()->currentIndex(), TDetailPages::ApplicationLogPage);
    const QString text = f.pages->ApplicationLogMemo()->toPlainText();
    EXPECT_TRUE(text.contains("[Test] second line"));
    EXPECT_TRUE(f.pages->ApplicationLogMemo()->isReadOnly());
    EXPECT_TRUE(f.pages->ApplicationLogMemo()->textCursor().atEnd());

    QDir().mkpath(QFileInfo(TDetailPages::EngineLogFileName()).absolutePath());
    QFile engineLog(TDetailPages::EngineLogFileName());
    ASSERT_TRUE(engineLog.open(QIODevice::WriteOnly));
    engineLog.write("engine line 1\nengine line 2\n");
    engineLog.close();
    ClickTab(f.pages->LogPages()->tabBar(), TDetailPages::EngineLogPage);
    EXPECT_TRUE(f.pages->EngineLogMemo()->toPlainText().contains("engine line 2"));
    EXPECT_TRUE(f.pages->ApplicationLogMemo()->toPlainText().isEmpty());
    EXPECT_TRUE(f.pages->EngineLogMemo()->textCursor().atEnd());

    Global().SetTerminating(true);
    ClickTab(f.pages->LogPages()->tabBar(), TDetailPages::SessionLogPage);
    EXPECT_EQ(f.pages->LogPages()->currentIndex(), TDetailPages::EngineLogPage);
    Global().SetTerminating(false);
    ClickTab(f.pages->LogPages()->tabBar(), TDetailPages::SessionLogPage);
    EXPECT_EQ(f.pages->LogPages()->currentIndex(), TDetailPages::SessionLogPage);
    EXPECT_TRUE(f.pages->EngineLogMemo()->toPlainText().isEmpty());
}

TEST(DetailsPages, ABigLogShowsOnlyItsEndFromALineStart)
{
    const QString name = bwtest::TestRoot() + "/big.log";
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 1000; ++i)
        f.write(QByteArray("line ") + QByteArray::number(i) + '\n');
    f.close();
    const QString tail = TDetailPages::ReadLogTail(name, 100);
    EXPECT_LE(tail.size(), 100);
    EXPECT_TRUE(tail.startsWith("line "));
    EXPECT_TRUE(tail.endsWith("line 999\n"));
    EXPECT_TRUE(TDetailPages::ReadLogTail(bwtest::TestRoot() + "/missing.log").isEmpty());
}

TEST(DetailsPages, DiagramButtonsActOnTheSessionChartOnlyWhileTheSessionTabIsActive)
{
    Fixture f;
    f.sessionTab = true;
    f.pages->SetDiagram(HistoryChart::Kind::Pie);
    EXPECT_EQ(f.pages->SessionChart()->CurrentKind(), HistoryChart::Kind::Pie);
    EXPECT_EQ(f.pages->SpeedChart()->CurrentKind(), HistoryChart::Kind::Line);
    EXPECT_EQ(f.pages->ActiveDiagram(), HistoryChart::Kind::Pie);
    f.sessionTab = false;
    f.pages->SetDiagram(HistoryChart::Kind::Area);
    EXPECT_EQ(f.pages->SpeedChart()->CurrentKind(), HistoryChart::Kind::Area);
    EXPECT_EQ(f.pages->SessionChart()->CurrentKind(), HistoryChart::Kind::Pie);
}

TEST(DetailsPages, GaugeMaximumFollowsTheRateInStepsOfAHundred)
{
    struct Case
    {
        int maximum;
        double rate;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {100, 250, {200, 300, 300}},
        {500, 50, {400, 300, 200, 100, 100}},
        {500, 150, {500, 500}},
        {100, qQNaN(), {100}},
    };
    for (const Case &c : cases) {
        TSpeedGauge g;
        g.Maximum = c.maximum;
        for (int expected : c.expected) {
            g.Apply("D: x", c.rate);
            EXPECT_EQ(g.Maximum, expected) << c.maximum << " " << c.rate;
            EXPECT_GE(g.Position, 0);
            EXPECT_LE(g.Position, g.Maximum);
        }
    }
    TSpeedGauge g;
    g.Apply("D: 250.0 KB/s", 250.4);
    EXPECT_EQ(g.Caption, "D: 250.0 KB/s");
    EXPECT_EQ(g.Position, 200); // clamped to the maximum of this reply
    g.Apply("D: 250.0 KB/s", 250.4);
    EXPECT_EQ(g.Position, 250);
}

TEST(DetailsPages, EachRefreshTakesOneSessionSampleNewestFirstAndBindsOnlyOnItsPage)
{
    Fixture f;
    TUpdateStatus s{TWorkDoneEvent()};
    s.DownloadRate = 2048;
    s.UploadRate = 512;
    s.PayloadDownloadRate = 7777; // the engine's own sum: the rows' sum is taken instead
    s.TotalDownloaded = 77;
    s.FailedBytes = 5;
    f.pages->ApplySessionStatus(s);
    SessionHistoryModel *m = f.pages->SessionHistory();
    EXPECT_EQ(m->rowCount(), 0) << "a reply alone takes no sample";
    f.pages->SessionRefreshed(500, 0, "D: 0.5 KB/s", "U: 0.0 KB/s");
    // Two replies before the next refresh: the later one's figures go in.
    s.DownloadRate = 1024;
    f.pages->ApplySessionStatus(s);
    s.DownloadRate = 4096;
    f.pages->ApplySessionStatus(s);
    f.pages->SessionRefreshed(1000, 256, "D: 1.0 KB/s", "U: 0.3 KB/s");
    ASSERT_EQ(m->rowCount(), 2);
    // The numbers underneath, and the texts the table shows as the list writes them.
    EXPECT_DOUBLE_EQ(m->index(0, 1).data(Qt::EditRole).toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(m->index(1, 1).data(Qt::EditRole).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(m->index(0, 2).data(Qt::EditRole).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(m->index(0, 3).data(Qt::EditRole).toDouble(), 1000.0);
    EXPECT_DOUBLE_EQ(m->index(1, 3).data(Qt::EditRole).toDouble(), 500.0);
    EXPECT_DOUBLE_EQ(m->index(0, 4).data(Qt::EditRole).toDouble(), 256.0);
    EXPECT_EQ(m->index(0, 5).data(Qt::EditRole).toLongLong(), 77);
    EXPECT_EQ(m->index(0, 10).data(Qt::EditRole).toLongLong(), 5);
    EXPECT_EQ(m->index(0, 1).data().toString(), "4.00 KB/s");
    EXPECT_EQ(m->index(0, 2).data().toString(), "0.50 KB/s");
    EXPECT_EQ(m->index(0, 3).data().toString(), "0.98 KB/s");
    EXPECT_EQ(m->index(0, 5).data().toString(), "0.08 KB");
    EXPECT_EQ(m->index(0, 11).data().toString(), "0");
    EXPECT_EQ(m->index(0, 0).data().toInt(), m->index(1, 0).data().toInt() + 1);
    EXPECT_EQ(f.pages->DownGauge().Caption, "D: 1.0 KB/s");
    EXPECT_EQ(f.pages->UpGauge().Caption, "U: 0.3 KB/s");
    EXPECT_EQ(f.pages->SessionChart()->Model(), m);
    EXPECT_EQ(f.pages->SessionTable()->model(), m);

    f.pages->ShowSessionLevel(true);
    f.pages->ShowPage(TDetailPages::PageInfo);
    f.pages->SessionRefreshed(0, 0, "D: 0.0 KB/s", "U: 0.0 KB/s");
    EXPECT_EQ(f.pages->SessionChart()->Model(), nullptr);
    EXPECT_EQ(f.pages->SessionLevels()->currentIndex(), 0);
    EXPECT_EQ(m->rowCount(), 3);
    for (int i = 0; i < 40; ++i)
        f.pages->SessionRefreshed(0, 0, "D: 0.0 KB/s", "U: 0.0 KB/s");
    EXPECT_EQ(m->rowCount(), 30);
}

TEST(DetailsPages, AlertsBecomePlainLinesAndTheLogKeepsItsLastHundred)
{
    Fixture f;
    f.pages->AppendAlerts(QStringLiteral("\"one alert\",\"<b>two</b>\",\"three, with comma\""));
    EXPECT_EQ(f.pages->LogMemo()->document()->blockCount(), 3);
    EXPECT_EQ(f.pages->LogMemo()->document()->findBlockByNumber(1).text(), "<b>two</b>");
    EXPECT_EQ(f.pages->LogMemo()->document()->findBlockByNumber(2).text(), "three, with comma");
    f.pages->AppendAlerts(QStringLiteral("two words"));
    EXPECT_EQ(f.pages->LogMemo()->document()->blockCount(), 5);
    f.pages->AppendAlerts(QString());
    EXPECT_EQ(f.pages->LogMemo()->document()->blockCount(), 5);

    QStringList many;
    for (int i = 0; i < 196; ++i)
        many << QStringLiteral("\"alert %1\"").arg(i);
    f.pages->AppendAlerts(many.join(','));
    QTextDocument *doc = f.pages->LogMemo()->document();
    EXPECT_EQ(doc->blockCount(), 100);
    EXPECT_EQ(doc->lastBlock().text(), "alert 195");
    EXPECT_EQ(doc->firstBlock().text(), "alert 96");
    EXPECT_TRUE(f.pages->LogMemo()->textCursor().atEnd());
    // The lines trimmed away are gone for good: no undo history keeps them.
    EXPECT_EQ(doc->availableUndoSteps(), 0);
}
