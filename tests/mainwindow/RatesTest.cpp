// Rate limits and the session commands: the band a stored limit shows in,
// the ribbon popups, the tray menu, the per-torrent limits, the active limits,
// the session toggle, the refresh rate and the speed balloons.
#include "CommandsFixture.h"
#include "DetailsArea.h"
#include "HistoryChart.h"
#include "HistoryModels.h"
#include "Messages.h"

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCheckBox>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace commandstest;

namespace {
// The nine ribbon rate entries, in the order of RateEntries; the entry at index i sends values[i].
const char *const ribbonNames[] = {"dxBarButtonUnlimited", "dxBarButton1000KBs", "dxBarButton500KBs",
                                   "dxBarButton250KBs",    "dxBarButton100KBs",  "dxBarButton50KBs",
                                   "dxBarButton25KBs",     "dxBarButton10KBs",   "dxBarButton5KBs"};
// Each entry's limit in bytes per second, where 1 KB is 1024 bytes, so 1000 KB/s is 1024000 and 5
// KB/s is 5120; -1 is Unlimited.
const int values[] = {-1, 1024000, 512000, 256000, 102400, 51200, 25600, 10240, 5120};

// Collects the ribbon entries whose image index equals image, in table order. The tests below show
// 66 marking the stored download band and 67 the stored upload band.
QStringList WithImage(Window &w, int image)
{
    QStringList out;
    for (const char *n : ribbonNames)
        if (ImageIndex(w.Action(n)) == image) out << n;
    return out;
}

// Keeps the order of names, so an expected list must give the download names before the upload
// names.
QStringList CheckedIn(Window &w, const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        if (w.form->Action(n)->isChecked()) out << n;
    return out;
}
} // namespace

// RateBand maps a stored limit to an entry index, or -1 when no entry fits.
TEST(RateBands, AStoredLimitShowsInItsBand)
{
    struct Case
    {
        int32_t limit;
        // Index into the nine entries for the download list and the upload list.
        int download, upload; // entry index, -1 none
    };
    // A negative limit or 0 gives Unlimited, and 1 to 1023 bytes/s gives no entry. Above that, the
    // band edges fall at 6, 16, 31, 61, 151, 351 and 501 KB/s. For example, 5*1024+1023 = 6143 is
    // still the 5 KB/s entry, while 6144 is the 10 KB/s entry. Upload has no 1000 KB/s entry, so
    // any limit from 501 KB/s up maps to the 500 KB/s entry there.
    const Case cases[] = {
        {-1, 0, 0},         {0, 0, 0},          {512, -1, -1},
        {1023, -1, -1},     {1024, 8, 8},       {5 * 1024 + 1023, 8, 8},
        {6 * 1024, 7, 7},   {15 * 1024, 7, 7},  {16 * 1024, 6, 6},
        {30 * 1024, 6, 6},  {31 * 1024, 5, 5},  {60 * 1024, 5, 5},
        {61 * 1024, 4, 4},  {150 * 1024, 4, 4}, {151 * 1024, 3, 3},
        {350 * 1024, 3, 3}, {351 * 1024, 2, 2}, {500 * 1024, 2, 2},
        {501 * 1024, 1, 2}, {800 * 1024, 1, 2}, {1024000, 1, 2},
        {INT32_MAX, 1, 2},  {INT32_MIN, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RateBand(c.limit, true), c.download) << c.limit;
        EXPECT_EQ(RateBand(c.limit, false), c.upload) << c.limit;
    }
    // The entry table must match values, so the popups and the tray send the same numbers as the
    // ribbon.
    for (int i = 0; i < RateEntryCount; ++i)
        EXPECT_EQ(RateEntries[size_t(i)].Value, values[i]);
}

TEST(RibbonRates, ThePopupShowsTheStoredLimitAndAClickActsOnThePopupItCameFrom)
{
    Window w;
    // 501 KB/s falls in the 1000 KB/s band for download, and 800 KB/s falls in the 500 KB/s band
    // for upload.
    SessionParamsObj().download_limit = 501 * 1024;
    SessionParamsObj().upload_limit = 800 * 1024;
    QMenu *down = w.form->Rates().DownRatePopup();
    QMenu *up = w.form->Rates().UpRatePopup();
    EXPECT_EQ(down->actions().size(), 9);
    // The upload popup shares the ribbon actions but leaves out the 1000 KB/s one.
    EXPECT_EQ(up->actions().size(), 8);
    EXPECT_FALSE(up->actions().contains(w.Action("dxBarButton1000KBs")));

    // Showing a popup marks the stored band and sets RatePopupOpen until the popup closes.
    down->popup(QPoint(0, 0));
    EXPECT_TRUE(w.form->Rates().RatePopupOpen());
    EXPECT_EQ(WithImage(w, 66), QStringList{"dxBarButton1000KBs"});
    // Sent from the download popup, the shared action queues a download limit.
    w.Action("dxBarButton1000KBs")->trigger();
    down->close();
    EXPECT_FALSE(w.form->Rates().RatePopupOpen());

    up->popup(QPoint(0, 0));
    EXPECT_EQ(WithImage(w, 67), QStringList{"dxBarButton500KBs"});
    EXPECT_TRUE(WithImage(w, 66).isEmpty());
    // The same Unlimited action, opened from the upload popup, queues TUploadRateLimit -1.
    w.Action("dxBarButtonUnlimited")->trigger();
    up->close();

    // Every entry sends its value from the download popup.
    w.form->Rates().dxBarPopupMenuDownRatePopup();
    // Calling the popup handler directly, without showing the menu, makes every shared action send
    // a download limit until RatePopupCloseUp. That includes the 1000 KB/s entry.
    for (const char *n : ribbonNames)
        w.Action(n)->trigger();
    w.form->Rates().RatePopupCloseUp();

    // The first two commands come from the two clicks above, and the nine after them come from the
    // loop.
    QStringList want{"TDownloadRateLimit 1024000", "TUploadRateLimit -1"};
    for (int v : values)
        want << "TDownloadRateLimit " + QString::number(v);
    EXPECT_EQ(w.queued, want);

    // A limit under 1 KB/s shows no entry; 0 shows "Unlimited".
    SessionParamsObj().download_limit = 512;
    // 512 bytes/s lies under the lowest band, so no entry gets the mark.
    w.form->Rates().dxBarPopupMenuDownRatePopup();
    EXPECT_TRUE(WithImage(w, 66).isEmpty());
    SessionParamsObj().download_limit = 0;
    w.form->Rates().dxBarPopupMenuDownRatePopup();
    EXPECT_EQ(WithImage(w, 66), QStringList{"dxBarButtonUnlimited"});
    w.form->Rates().RatePopupCloseUp();
}

// In the tray menu, suffix 3 names the download entries and suffix 4 the upload entries, which
// lack 1000 KB/s.
TEST(TrayRates, TheMenuChecksTheStoredBandsAndEachEntrySendsItsValue)
{
    Window w;
    const QStringList downNames = {"Unlimited3", "N1000KBs3", "N500KBs3", "N250KBs3", "N100KBs3",
                                   "N50KBs3",    "N25KBs3",   "N10KBs3",  "N5KBs3"};
    const QStringList upNames = {"Unlimited4", "N500KBs4", "N250KBs4", "N100KBs4",
                                 "N50KBs4",    "N25KBs4",  "N10KBs4",  "N5KBs4"};
    struct Case
    {
        int32_t down, up;
        QStringList checked;
    };
    // Each case lists the checked items in download-then-upload order. 800 KB/s up checks
    // N500KBs4, and 512 and 1023 check nothing on either side.
    const Case cases[] = {
        {351 * 1024, 800 * 1024, {"N500KBs3", "N500KBs4"}},
        {500 * 1024, -1, {"N500KBs3", "Unlimited4"}},
        {501 * 1024, 0, {"N1000KBs3", "Unlimited4"}},
        {0, 10 * 1024, {"Unlimited3", "N10KBs4"}},
        {512, 1023, {}},
    };
    for (const Case &c : cases) {
        SessionParamsObj().download_limit = c.down;
        SessionParamsObj().upload_limit = c.up;
        // Opening the tray menu rechecks the items from the stored limits each time.
        w.form->Rates().popTrayPopup();
        EXPECT_EQ(CheckedIn(w, downNames + upNames), c.checked) << c.down << ' ' << c.up;
    }
    // Only the commands sent by the triggers below are compared.
    w.queued.clear();
    for (const QString &n : downNames)
        w.form->Action(n)->trigger();
    for (const QString &n : upNames)
        w.form->Action(n)->trigger();
    QStringList want;
    for (int v : values)
        want << "TDownloadRateLimit " + QString::number(v);
    // Index 1 is skipped because the upload menu has no 1000 KB/s item, so eight upload commands
    // follow the nine download ones.
    for (int i = 0; i < 9; ++i)
        if (i != 1) want << "TUploadRateLimit " + QString::number(values[i]);
    EXPECT_EQ(w.queued, want);
}

TEST(TorrentRates, EachEntrySendsItsValueForEverySelectedTorrentBottomFirst)
{
    Window w;
    w.AddPlain('a');
    w.AddPlain('b');
    w.AddPlain('c');
    w.Select({'a', 'c'});
    // Suffix 1 names the per-torrent download entries and suffix 2 the upload entries. Only the
    // download side has a 1000 KB/s entry.
    EXPECT_EQ(w.Action("N50Kbs1")->text(), "50 Kb/s");
    EXPECT_EQ(w.Action("N250Kbs2")->text(), "250 Kb/s");
    EXPECT_EQ(w.Action("N1000KBs1")->text(), "1000 KB/s");
    EXPECT_EQ(w.form->Action("N1000KBs2"), nullptr);
    w.Action("N1000KBs1")->trigger();
    w.Action("Unlimited1")->trigger();
    w.Action("N250Kbs2")->trigger();
    w.Action("N5KBs2")->trigger();
    const QString a = HashOf('a'), c = HashOf('c');
    // Each trigger queues one command per selected torrent, with c, the lower row, before a; b is
    // not selected and gets none.
    EXPECT_EQ(w.queued,
              QStringList({"TDownLimitTorrent " + c + " 1024000", "TDownLimitTorrent " + a + " 1024000",
                           "TDownLimitTorrent " + c + " -1", "TDownLimitTorrent " + a + " -1",
                           "TUpLimitTorrent " + c + " 256000", "TUpLimitTorrent " + a + " 256000",
                           "TUpLimitTorrent " + c + " 5120", "TUpLimitTorrent " + a + " 5120"}));
}

TEST(ActiveLimits, AnyEditorSendsAllFourValuesAndFillingSendsNothing)
{
    Window w;
    auto *downloads = w.form->findChild<QSlider *>("cxBarEditItemActiveDownloads");
    auto *seeds = w.form->findChild<QSlider *>("cxBarEditItemActiveSeeds");
    auto *limit = w.form->findChild<QSlider *>("cxBarEditItemActiveLimit");
    auto *slow = w.form->findChild<QCheckBox *>("cxBarEditItemExcludeSlowTorrents");
    ASSERT_TRUE(downloads && seeds && limit && slow);
    // The maxima clamp the values that the editors can send.
    EXPECT_EQ(downloads->maximum(), 15);
    EXPECT_EQ(seeds->maximum(), 10);
    EXPECT_EQ(limit->maximum(), 25);

    TSessionSettingsObj &s = SessionSettingsObj();
    s.active_downloads = 3;
    s.active_seeds = 2;
    s.active_limit = 20;
    s.dont_count_slow_torrents = 0;
    // Filling the editors from the settings must not echo the values back to the engine.
    w.form->Rates().FillActiveLimitEditors();
    EXPECT_TRUE(w.queued.isEmpty());
    EXPECT_EQ(downloads->value(), 3);
    EXPECT_FALSE(slow->isChecked());

    // Every change sends all four current editor values, with the checkbox as 0 or 1. Setting 99
    // is clamped to 25 before it is sent.
    seeds->setValue(7);
    slow->setChecked(true);
    limit->setValue(99); // held at its maximum
    downloads->setValue(0);
    EXPECT_EQ(w.queued, QStringList({"TSetActiveLimits 3 7 20 0", "TSetActiveLimits 3 7 20 1",
                                     "TSetActiveLimits 3 7 25 1", "TSetActiveLimits 0 7 25 1"}));

    // The reply stores what the engine took.
    auto *job = new TSetActiveLimits(0, 7, 25, true, {});
    // A result of 1 marks success; the WM_ACTIVELIMITS handler then copies the job's values into
    // the settings.
    job->Result = 1;
    w.Deliver(job, WM_ACTIVELIMITS);
    EXPECT_EQ(s.active_seeds, 7);
    EXPECT_EQ(s.dont_count_slow_torrents, 1);
}

TEST(SessionToggle, PausesOrResumesOnlyWhileTheSessionRuns)
{
    Window w;
    QAction *toggle = w.Action("dxBarLargeButtonPauseResumeSession");
    EXPECT_EQ(toggle->text(), "&Pause Session");
    // With the session timer stopped the session does not count as running, so neither command
    // queues anything.
    toggle->trigger();
    w.Action("PauseSession1")->trigger();
    EXPECT_TRUE(w.queued.isEmpty());

    // A running timer marks the session as running; the long interval keeps it from firing during
    // the test.
    w.form->SessionTimer().start(100000);
    w.form->Rates().popTrayPopup();
    EXPECT_TRUE(w.Action("PauseSession1")->isEnabled());
    EXPECT_FALSE(w.Action("ResumeSession1")->isEnabled());
    w.Action("PauseSession1")->trigger();
    EXPECT_EQ(w.queued, QStringList{"TPauseSession"});

    auto *paused = new TPauseSession({});
    paused->Result = 1;
    // A successful pause reply sets SessionPaused and turns the toggle into Resume Session.
    w.Deliver(paused, WM_PAUSESESSION);
    EXPECT_TRUE(w.form->Context().SessionPaused);
    EXPECT_EQ(toggle->text(), "&Resume Session");
    w.form->Rates().popTrayPopup();
    EXPECT_FALSE(w.Action("PauseSession1")->isEnabled());
    EXPECT_TRUE(w.Action("ResumeSession1")->isEnabled());
    w.Action("ResumeSession1")->trigger();
    // While paused, the toggle sends resume, as the tray item just did.
    toggle->trigger();
    EXPECT_EQ(w.queued, QStringList({"TPauseSession", "TResumeSession", "TResumeSession"}));

    // A failed pause changes nothing and is logged under its handler.
    w.Deliver(Failed(new TResumeSession({})), WM_RESUMESESSION);
    // SessionPaused stays set, because a failed reply leaves the state as it was.
    EXPECT_TRUE(w.form->Context().SessionPaused);
    // The log line gives the handler, then the job class, then the error class and message.
    EXPECT_TRUE(LogText().contains("[WMResumeSession] (TResumeSession) Exception: boom"));
    // Stopped so the timer does not outlive the window.
    w.form->SessionTimer().stop();
}

TEST(RefreshRate, StepsByAHundredWithinItsRangeAndSetsTheTimer)
{
    Window w;
    auto *editor = w.form->findChild<QSpinBox *>("dxBarSpinEditRefreshRate");
    ASSERT_NE(editor, nullptr);
    // 1000 is also the lowest value, so stepping down from it keeps the timer at 1000.
    EXPECT_EQ(editor->value(), 1000);
    w.form->Rates().dxBarSpinEditRefreshRateButtonClick(-1);
    EXPECT_EQ(w.form->SessionTimer().interval(), 1000);
    w.form->Rates().dxBarSpinEditRefreshRateButtonClick(1);
    EXPECT_EQ(w.form->SessionTimer().interval(), 1100);
    // Fifteen more steps would reach 2600, but the editor stops at 2000.
    for (int i = 0; i < 15; ++i)
        w.form->Rates().dxBarSpinEditRefreshRateButtonClick(1);
    EXPECT_EQ(editor->value(), 2000);
    EXPECT_EQ(w.form->SessionTimer().interval(), 2000);
    // A step through the spin box itself also updates the timer and the stored option.
    editor->stepDown();
    EXPECT_EQ(w.form->SessionTimer().interval(), 1900);
    EXPECT_EQ(w.form->Options().SessionRefreshRate, 1900);
}

TEST(SpeedItems, AClickShowsTheCurrentSpeedInABalloon)
{
    Window w;
    // The gauges' captions are the balloon texts, shown as they were set.
    w.form->Tray().SetSpeedCaptions("D: 12.50 KB/s", "U: 3.00 KB/s");
    w.Action("dxBarProgressItemDownSpeed")->trigger();
    w.Action("dxBarProgressItemUpSpeed")->trigger();
    ASSERT_EQ(w.tray->balloons.size(), 2);
    EXPECT_EQ(w.tray->balloons[0].title, "Download Speed");
    EXPECT_EQ(w.tray->balloons[0].text, "D: 12.50 KB/s");
    EXPECT_EQ(w.tray->balloons[1].title, "Upload Speed");
    EXPECT_EQ(w.tray->balloons[1].text, "U: 3.00 KB/s");
}

// The status bar's speed texts keep still while a ribbon rate popup is open;
// the ribbon's gauges go on, and the next refresh after the popup closes shows
// in both.
TEST(SpeedItems, TheStatusBarKeepsItsSpeedsWhileARatePopupIsOpen)
{
    Window w;
    auto *statusDown = w.form->findChild<QToolButton *>("dxBarStaticD");
    auto *statusUp = w.form->findChild<QToolButton *>("dxBarStaticU");
    ASSERT_NE(statusDown, nullptr);
    ASSERT_NE(statusUp, nullptr);
    // These are the status bar's copies of the speeds, separate from the ribbon gauges.
    ASSERT_TRUE(w.form->Ribbon().StatusBar().isAncestorOf(statusDown));
    // The speeds are the listed torrent's payload rates, taken at the list's refresh.
    TTorrentStatusRec rec = Status();
    TorrentRecordData *row = w.AddPlain('a', &rec);
    // Turns a caption back into a rate, e.g. "D: 9.00 KB/s" drops "D: ", keeps "9.00", and gives 9
    // * 1024 = 9216 bytes/s. The job delivered after it carries no items, so the refresh reads the
    // row's rates.
    auto reply = [&](const char *down, const char *up) {
        rec.download_payload_rate = QString(down).mid(3).section(' ', 0, 0).toDouble() * 1024;
        rec.upload_payload_rate = QString(up).mid(3).section(' ', 0, 0).toDouble() * 1024;
        row->SetStatus(rec);
        // As a status reply does: the row is told changed.
        w.form->List().TorrentModel().TorrentChanged(row->Hash());
        w.Deliver(new TGetChangedStatus({}), WM_CHANGEDSTATUS);
    };
    reply("D: 1.00 KB/s", "U: 2.00 KB/s");
    EXPECT_EQ(statusDown->text(), "D: 1.00 KB/s");
    EXPECT_EQ(statusUp->text(), "U: 2.00 KB/s");

    // Both popups hold the status texts still in the same way.
    for (QMenu *popup : {w.form->Rates().DownRatePopup(), w.form->Rates().UpRatePopup()}) {
        popup->popup(QPoint(0, 0));
        ASSERT_TRUE(w.form->Rates().RatePopupOpen());
        reply("D: 9.00 KB/s", "U: 8.00 KB/s");
        EXPECT_EQ(w.Action("dxBarProgressItemDownSpeed")->text(), "D: 9.00 KB/s") << "the gauge goes on";
        EXPECT_EQ(statusDown->text(), "D: 1.00 KB/s");
        EXPECT_EQ(statusUp->text(), "U: 2.00 KB/s");
        popup->close();
        ASSERT_FALSE(w.form->Rates().RatePopupOpen());
        // Closed, the texts catch up with the last refresh.
        QCoreApplication::processEvents();
        EXPECT_EQ(statusDown->text(), "D: 9.00 KB/s");
        EXPECT_EQ(statusUp->text(), "U: 8.00 KB/s");
        // Once the popup has closed, each refresh reaches the status bar again at once.
        reply("D: 1.00 KB/s", "U: 2.00 KB/s");
        EXPECT_EQ(statusDown->text(), "D: 1.00 KB/s");
    }
    reply("D: 3.00 KB/s", "U: 4.00 KB/s");
    EXPECT_EQ(statusDown->text(), "D: 3.00 KB/s");
    EXPECT_EQ(statusUp->text(), "U: 4.00 KB/s");

    // A click on a status text is a click on its gauge.
    statusUp->click();
    // Clicking the status text opens the balloon with the gauge's current text.
    ASSERT_EQ(w.tray->balloons.size(), 1);
    EXPECT_EQ(w.tray->balloons[0].title, "Upload Speed");
    EXPECT_EQ(w.tray->balloons[0].text, "U: 4.00 KB/s");
}

// Each refresh's rows give the status bar, the tray tip, the gauges and the
// session chart one sum, one sample per refresh. The session's own reply,
// which carries the engine's sum and comes before the rows, after them, twice
// or not at all, adds no sample and moves none of them.
TEST(SpeedItems, EachRefreshGivesTheSessionChartOneSampleOfTheSumTheStatusBarShows)
{
    Window w;
    auto *statusDown = w.form->findChild<QToolButton *>("dxBarStaticD");
    auto *statusUp = w.form->findChild<QToolButton *>("dxBarStaticU");
    ASSERT_TRUE(statusDown && statusUp);
    w.AddRecord('a');
    w.AddRecord('b');
    TDetailPages *pages = w.Pages();
    // The session page at session level provides the history model and chart read below.
    pages->ShowPage(TDetailPages::PageSession);
    pages->ShowSessionLevel(true);
    SessionHistoryModel *history = pages->SessionHistory();
    HistoryChart *chart = pages->SessionChart();

    enum class Reply
    {
        None,
        Before,
        After,
        Twice
    };
    struct Refresh
    {
        double a,
            b; // the torrents' download rates in the changed job (bytes/s, upload a quarter); -1 not in it
        Reply reply;
    };
    // A torrent missing from a job keeps its last rate, so refresh 3 sums 300 + 2048 KB/s and
    // refresh 4 repeats that sum. After refresh 8 both rates are 0.
    const Refresh refreshes[] = {
        {150 * 1024, -1, Reply::After},
        {300 * 1024, 52 * 1024, Reply::Before},
        {-1, 2048 * 1024, Reply::None},
        {-1, -1, Reply::Twice},
        {2048 * 1024, 1024 * 1024, Reply::After},
        {2048 * 1024, 1000, Reply::Before},
        {0, -1, Reply::After},
        {-1, 0, Reply::None},
    };
    // The last download rate sent for a and b, at index 0 and 1.
    double rate[2] = {0, 0};
    std::vector<double> sums; // oldest first
    // The engine's sums differ far from the row sums, so any sample or caption taken from this
    // reply would fail the checks.
    auto sessionReply = [&] {
        auto *status = new TUpdateStatus({});
        status->PayloadDownloadRate = 99 * 1024 * 1024; // the engine's sum, a report behind or ahead
        status->DownloadRate = 100 * 1024 * 1024;
        w.Deliver(status, WM_SESSIONSTATUS);
    };
    for (const Refresh &r : refreshes) {
        // Label for failure messages; refreshes are numbered from 1.
        const std::string at = "refresh " + std::to_string(sums.size() + 1);
        auto *changed = new TGetChangedStatus({});
        for (auto [c, value] : {std::pair{'a', r.a}, std::pair{'b', r.b}}) {
            // -1 leaves the torrent out of this job.
            if (value < 0) continue;
            TGetChangedStatus::TItem item{};
            std::memcpy(item.Hash, HashOf(c).toLatin1().constData(), 40);
            item.Rec = Status();
            item.Rec.state = 3;
            item.Rec.num_peers = 1;
            item.Rec.download_payload_rate = float(value);
            item.Rec.upload_payload_rate = float(value / 4);
            changed->Items.push_back(item);
            rate[c - 'a'] = value;
        }
        // Before and Twice answer ahead of the rows; Twice answers two times.
        if (r.reply == Reply::Before || r.reply == Reply::Twice) sessionReply();
        if (r.reply == Reply::Twice) sessionReply();
        const int before = history->rowCount();
        // The changed job alone must add exactly one history row.
        w.Deliver(changed, WM_CHANGEDSTATUS);
        ASSERT_EQ(history->rowCount(), before + 1) << at;
        if (r.reply == Reply::After) sessionReply();
        EXPECT_EQ(history->rowCount(), before + 1) << at << ": the reply took a sample";
        sums.push_back(rate[0] + rate[1]);

        // Row 0 holds the newest sample; column 3 is the download sum and column 4 the upload sum.
        const double sample = history->index(0, 3).data(Qt::EditRole).toDouble();
        const double sampleUp = history->index(0, 4).data(Qt::EditRole).toDouble();
        EXPECT_DOUBLE_EQ(sample, sums.back()) << at;
        EXPECT_DOUBLE_EQ(sampleUp, sums.back() / 4) << at;
        // The status texts are built from the same sample with the same caption function.
        EXPECT_EQ(statusDown->text(), TDetailsArea::SpeedCaption('D', sample)) << at;
        EXPECT_EQ(statusUp->text(), TDetailsArea::SpeedCaption('U', sampleUp)) << at;
        EXPECT_EQ(pages->DownGauge().Caption, statusDown->text()) << at;
        // The tray tip shows the same figure, labelled "Down Speed:" in place of "D:".
        EXPECT_TRUE(w.tray->toolTip.contains(statusDown->text().replace("D:", "Down Speed:")))
            << at << ' ' << w.tray->toolTip.toStdString();
        // The chart draws the newest sample first, in KB/s.
        ASSERT_EQ(chart->Model(), history) << at;
        chart->Rebuild();
        auto *bars = qobject_cast<QAbstractBarSeries *>(chart->chart()->series().value(0));
        ASSERT_NE(bars, nullptr);
        // The first bar of the first set is the newest sample, e.g. 150 * 1024 bytes/s drawn as
        // 150.
        EXPECT_DOUBLE_EQ(bars->barSets()[0]->at(0), sample / 1024) << at;
    }
    // Every refresh once, in order: none repeated, none left out.
    std::vector<double> drawn;
    // Walking from the last row to the first gives the samples oldest first, matching sums.
    for (int row = history->rowCount() - 1; row >= 0; --row)
        drawn.push_back(history->index(row, 3).data(Qt::EditRole).toDouble());
    EXPECT_EQ(drawn, sums);
    // Refreshes 7 and 8 set both rates to 0, so the final sum is 0.
    EXPECT_EQ(statusDown->text(), "D: 0.00 KB/s") << "both stopped";
    EXPECT_EQ(statusUp->text(), "U: 0.00 KB/s");
}
