// The minute tick: the weekly schedule's rate and pause jobs, the ten-minute
// save, and the "when done" automation with its menu and power-off question.
#include "CommandsFixture.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "settings/PersistentSettingsUnit.h"

#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace commandstest;

namespace {
using TGrid = TSchedulerSettingsObj::TGrid;
constexpr qint32 Unlimited = TSchedulerSettingsObj::UnlimitedColor;
constexpr qint32 Limited = TSchedulerSettingsObj::LimitedColor;
constexpr qint32 Paused = TSchedulerSettingsObj::PausedColor;

// 2026-12-14 is a Monday.
QDateTime At(int weekday, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, 13 + weekday), QTime(hour, minute));
}

TGrid GridWith(int weekday, int hour, qint32 color)
{
    TGrid grid;
    for (auto &row : grid)
        row.fill(Unlimited);
    grid[size_t(hour)][size_t(weekday - 1)] = color;
    return grid;
}

// A window over the fake engine whose clock the test sets, with a running
// session (so the pause/resume button acts).
struct ScheduleWindow
{
    TSettingsObjects objects;
    std::shared_ptr<TAnsweringPrompts> prompts = std::make_shared<TAnsweringPrompts>();
    QStringList queued;
    QDateTime now = At(1, 10, 15);
    std::unique_ptr<TBrambleworthForm> form;

    ScheduleWindow()
    {
        Global().SetTerminating(false);
        fake::Engine::Instance().Install();
        SetEngineSession(0);
        TMainFormServices s;
        s.makeTray = [] { return std::make_unique<TFakeTray>(); };
        s.prompts = prompts;
        s.makeSessionJobs = [] { return MakeEngineSessionJobs(); };
        s.engineJobObserver = [this](const TCustomWorkObject &job) { queued << Describe(job); };
        s.clock = [this] { return now; };
        s.processorCount = 1;
        form = std::make_unique<TBrambleworthForm>(std::move(s));
        form->SessionTimer().start(100000);
    }
    ~ScheduleWindow()
    {
        form.reset();
        SetEngineApi(nullptr);
        SetEngineSession(0);
        Global().SetTerminating(false);
    }

    QAction *Action(const char *name) const { return form->Action(QLatin1String(name)); }

    void AddTorrent(char c, std::optional<int> state, bool paused = false)
    {
        auto row = std::make_unique<TorrentRecordData>(HashOf(c));
        if (state) {
            TTorrentStatusRec rec = Status();
            rec.state = *state;
            rec.paused = paused ? 1 : 0;
            row->SetStatus(rec);
        }
        form->List().AddTorrentRow(std::move(row));
    }

    // Runs the exit the automation started to its end.
    bool WaitClosed()
    {
        bool closed = false;
        QObject::connect(form.get(), &TBrambleworthForm::Closed, [&] { closed = true; });
        return bwtest::WaitFor([&] { return closed; }, 20000);
    }
};
} // namespace

TEST(ScheduleTimer, EachCellStateGivesItsJobs)
{
    struct Case
    {
        const char *what;
        bool enabled;
        QString grid; // empty: the default grid's text
        int weekday, hour;
        bool sessionPaused;
        bool scheduleHadPaused;
        int limitUp, limitDown;     // LimitUploadRate, LimitDownloadRate
        int sessionUp, sessionDown; // SessionUploadRate, SessionDownloadRate before
        int engineUp, engineDown;   // the session's upload_limit, download_limit
        QStringList jobs;
        bool pausedAfter;
        int sessionUpAfter, sessionDownAfter;
    };
    const QString limitedAt10 = TSchedulerSettingsObj::GridText(GridWith(1, 10, Limited));
    const QString pausedAt10 = TSchedulerSettingsObj::GridText(GridWith(1, 10, Paused));
    const QString oddAt10 = TSchedulerSettingsObj::GridText(GridWith(1, 10, 12345));
    QString wordAt10 = limitedAt10;
    wordAt10.replace(QString::number(Limited), QStringLiteral("soon"));
    const Case cases[] = {
        {"limited, upload limit 0, paused session",
         true,
         limitedAt10,
         1,
         10,
         true,
         false,
         0,
         51200,
         0,
         0,
         -1,
         -1,
         {"TResumeSession", "TUploadRateLimit -1", "TDownloadRateLimit 51200"},
         false,
         -1,
         -1},
        {"limited, running session",
         true,
         limitedAt10,
         1,
         10,
         false,
         false,
         10240,
         20480,
         0,
         0,
         3000,
         4000,
         {"TUploadRateLimit 10240", "TDownloadRateLimit 20480"},
         false,
         3000,
         4000},
        {"unlimited hour takes the remembered rates",
         true,
         limitedAt10,
         1,
         11,
         false,
         false,
         10240,
         20480,
         7000,
         8000,
         3000,
         4000,
         {"TUploadRateLimit 7000", "TDownloadRateLimit 8000"},
         false,
         7000,
         8000},
        {"unlimited while the user paused: resumed",
         true,
         limitedAt10,
         6,
         10,
         true,
         false,
         0,
         0,
         0,
         0,
         102400,
         -1,
         {"TResumeSession", "TUploadRateLimit 102400", "TDownloadRateLimit -1"},
         false,
         102400,
         -1},
        {"paused cell, session running",
         true,
         pausedAt10,
         1,
         10,
         false,
         false,
         0,
         0,
         0,
         0,
         -1,
         -1,
         {"TPauseSession"},
         true,
         -1,
         -1},
        {"paused cell, user already paused",
         true,
         pausedAt10,
         1,
         10,
         true,
         false,
         0,
         0,
         0,
         0,
         -1,
         -1,
         {},
         true,
         -1,
         -1},
        {"a value that is no colour does nothing",
         true,
         oddAt10,
         1,
         10,
         true,
         false,
         0,
         0,
         0,
         0,
         -1,
         -1,
         {},
         false,
         -1,
         -1},
        {"a word reads as unlimited",
         true,
         wordAt10,
         1,
         10,
         false,
         false,
         0,
         0,
         500,
         600,
         -1,
         -1,
         {"TUploadRateLimit 500", "TDownloadRateLimit 600"},
         false,
         500,
         600},
        {"the default grid is limited on weekday mornings",
         true,
         QString(),
         2,
         8,
         false,
         false,
         1024,
         0,
         0,
         0,
         -1,
         -1,
         {"TUploadRateLimit 1024", "TDownloadRateLimit -1"},
         false,
         -1,
         -1},
        {"disabled: remembered rates sent once, schedule's pause undone",
         false,
         limitedAt10,
         1,
         10,
         true,
         true,
         0,
         0,
         2048,
         4096,
         -1,
         -1,
         {"TUploadRateLimit 2048", "TDownloadRateLimit 4096", "TResumeSession"},
         false,
         0,
         0},
        {"disabled, the user's pause stays",
         false,
         limitedAt10,
         1,
         10,
         true,
         false,
         0,
         0,
         0,
         0,
         -1,
         -1,
         {},
         false,
         0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScheduleWindow w;
        TSchedulerSettingsObj &s = SchedulerSettingsObj();
        s.Enabled = c.enabled;
        s.SchedulerCellColors =
            c.grid.isEmpty() ? TSchedulerSettingsObj::GridText(TSchedulerSettingsObj::DefaultGrid()) : c.grid;
        s.SessionIsPaused = c.scheduleHadPaused;
        s.LimitUploadRate = c.limitUp;
        s.LimitDownloadRate = c.limitDown;
        s.SessionUploadRate = c.sessionUp;
        s.SessionDownloadRate = c.sessionDown;
        SessionParamsObj().upload_limit = c.engineUp;
        SessionParamsObj().download_limit = c.engineDown;
        w.form->Context().SessionPaused = c.sessionPaused;
        w.now = At(c.weekday, c.hour, 15);

        w.form->Schedule().SchedulerTimerTimer();
        EXPECT_EQ(w.queued, c.jobs);
        EXPECT_EQ(s.SessionIsPaused, c.pausedAfter);
        EXPECT_EQ(s.SessionUploadRate, c.sessionUpAfter);
        EXPECT_EQ(s.SessionDownloadRate, c.sessionDownAfter);
    }
}

TEST(ScheduleTimer, APausedCellKeepsTheSessionPausedUntilTheScheduleIsDisabled)
{
    ScheduleWindow w;
    TSchedulerSettingsObj &s = SchedulerSettingsObj();
    s.Enabled = true;
    s.SchedulerCellColors = TSchedulerSettingsObj::GridText(GridWith(1, 10, Paused));
    w.form->Context().SessionPaused = true; // the user paused first
    w.form->Schedule().SchedulerTimerTimer();
    w.form->Schedule().SchedulerTimerTimer();
    EXPECT_TRUE(w.queued.isEmpty());
    EXPECT_TRUE(s.SessionIsPaused);

    s.Enabled = false;
    w.form->Schedule().SchedulerTimerTimer();
    EXPECT_EQ(w.queued.filter("Session"), QStringList{"TResumeSession"});
    EXPECT_FALSE(s.SessionIsPaused);
    w.queued.clear();
    w.form->Schedule().SchedulerTimerTimer();
    EXPECT_TRUE(w.queued.isEmpty());
}

// An enabled schedule whose text lacks a day or an hour (never stored while the
// editors showed the default pattern) follows that pattern, as the editors
// show it, and says so in the log once rather than every minute.
TEST(ScheduleTimer, AnIncompleteScheduleFollowsTheDefaultPatternTheEditorsShowAndIsLoggedOnce)
{
    QString sixDays = TSchedulerSettingsObj::GridText(TSchedulerSettingsObj::DefaultGrid());
    sixDays.truncate(sixDays.lastIndexOf(u','));
    const QString notLogged = QStringLiteral("List index out of bounds");
    for (const QString &text : {QString(), QStringLiteral("1,2,3"), sixDays}) {
        SCOPED_TRACE(text.left(40).toStdString());
        ScheduleWindow w;
        const qsizetype logged = LogText().count(QStringLiteral("[SchedulerTimerTimer] "));
        SchedulerSettingsObj().Enabled = true;
        SchedulerSettingsObj().SchedulerCellColors = text;
        SchedulerSettingsObj().LimitDownloadRate = 51200;
        w.form->Context().SessionPaused = true;
        w.now = At(1, 10, 15); // Monday 10:15: limited in the default pattern
        w.form->Schedule().SchedulerTimerTimer();
        EXPECT_EQ(w.queued,
                  (QStringList{"TResumeSession", "TUploadRateLimit -1", "TDownloadRateLimit 51200"}));
        w.queued.clear();
        w.form->Context().SessionPaused = false;
        w.now = At(6, 10, 16); // Saturday: unlimited
        w.form->Schedule().SchedulerTimerTimer();
        EXPECT_EQ(w.queued.filter("RateLimit").size(), 2) << w.queued.join(',').toStdString();
        EXPECT_TRUE(w.queued.filter("51200").isEmpty()) << w.queued.join(',').toStdString();
        EXPECT_FALSE(LogText().contains(notLogged));
        EXPECT_EQ(LogText().count(QStringLiteral("[SchedulerTimerTimer] ")), logged + 1)
            << LogText().toStdString();
        EXPECT_EQ(SchedulerSettingsObj().SchedulerCellColors, text) << "the stored text is left alone";
    }
}

TEST(ScheduleTimer, NothingRunsOnceTheExitBegan)
{
    ScheduleWindow w;
    SchedulerSettingsObj().Enabled = true;
    SchedulerSettingsObj().SchedulerCellColors = TSchedulerSettingsObj::GridText(GridWith(1, 10, Paused));
    w.now = At(1, 10, 30);
    Global().SetTerminating(true);
    w.form->Schedule().SchedulerTimerTimer();
    EXPECT_TRUE(w.queued.isEmpty());
    EXPECT_FALSE(SchedulerSettingsObj().SessionIsPaused);
}

TEST(ScheduleTimer, TheDeferredStartUpStartsTheTimerAndTicksOnce)
{
    ScheduleWindow w;
    SchedulerSettingsObj().Enabled = true;
    SchedulerSettingsObj().SchedulerCellColors = TSchedulerSettingsObj::GridText(GridWith(1, 10, Limited));
    EXPECT_FALSE(w.form->Schedule().SchedulerTimer().isActive());
    w.form->Session().InitSessionTimerTimer();
    EXPECT_TRUE(w.form->Schedule().SchedulerTimer().isActive());
    EXPECT_EQ(w.form->Schedule().SchedulerTimer().interval(), 60000);
    EXPECT_EQ(w.queued.filter("RateLimit"), QStringList({"TUploadRateLimit -1", "TDownloadRateLimit -1"}));

    w.form->popExitClick();
    EXPECT_FALSE(w.form->Schedule().SchedulerTimer().isActive());
    EXPECT_TRUE(w.WaitClosed());
}

TEST(ScheduleTimer, TenMinutesSinceTheLastSaveSaveResumeDataAndTheSettings)
{
    ScheduleWindow w;
    const QString schedulerFile = SchedulerSettingsObj().FileName();
    const QString browserFile = BrowserSettingsObj().FileName();
    // Earlier windows of this process saved every object at their end.
    for (const QString &file :
         {schedulerFile, browserFile, RSSFeedsSettingsObj().FileName(), SearchSettingsObj().FileName()})
        QFile::remove(file);

    SchedulerSettingsObj().LimitUploadRate = 777;
    auto tick = [&](int hour, int minute, int second = 0) {
        w.now = At(1, hour, minute).addSecs(second);
        w.form->Schedule().SchedulerTimerTimer();
        return w.queued.count("TSaveResumeData");
    };
    // The first tick starts the count; a tenth minute of the clock is no save time by itself.
    EXPECT_EQ(tick(14, 31), 0);
    EXPECT_EQ(tick(14, 40), 0);
    EXPECT_FALSE(QFile::exists(schedulerFile));
    // A coarse timer that lands just short of, or past, the ten minutes still saves.
    EXPECT_EQ(tick(14, 40, 50), 1);
    EXPECT_EQ(tick(14, 50), 1);
    EXPECT_EQ(tick(14, 52), 2);
    // A clock set back starts the count again rather than stopping the saves.
    EXPECT_EQ(tick(14, 0), 2);
    EXPECT_EQ(tick(14, 10), 3);
    EXPECT_TRUE(QFile::exists(browserFile));
    ASSERT_TRUE(QFile::exists(schedulerFile));
    auto reloaded = CreateSettings<TSchedulerSettingsObj>();
    EXPECT_EQ(reloaded->LimitUploadRate, 777);
    // The feed and search settings are not the timer's to save.
    EXPECT_FALSE(QFile::exists(RSSFeedsSettingsObj().FileName()));
    EXPECT_FALSE(QFile::exists(SearchSettingsObj().FileName()));
}

TEST(Automation, TheMenuShowsAndSetsTheOneChoice)
{
    ScheduleWindow w;
    emit w.form->Commands().PopTorrents()->aboutToShow();
    EXPECT_TRUE(w.Action("None1")->isChecked());
    EXPECT_EQ(w.Action("Automation1")->text(), "Automation");

    w.Action("CloseProgram1")->trigger();
    EXPECT_TRUE(w.Action("actCloseProgram")->isChecked());
    EXPECT_FALSE(w.Action("actShutdownWindows")->isChecked());
    w.Action("ShutdownWindows1")->trigger();
    EXPECT_FALSE(w.Action("actCloseProgram")->isChecked());
    EXPECT_TRUE(w.Action("actShutdownWindows")->isChecked());
    EXPECT_TRUE(w.Action("ShutdownWindows1")->isChecked());
    EXPECT_FALSE(w.Action("CloseProgram1")->isChecked());
    w.Action("None1")->trigger();
    EXPECT_FALSE(w.Action("actCloseProgram")->isChecked());
    EXPECT_FALSE(w.Action("actShutdownWindows")->isChecked());

    // Another view of the same actions (the options panel) shows in the menu.
    w.Action("actShutdownWindows")->setChecked(true);
    emit w.form->Commands().PopTorrents()->aboutToShow();
    EXPECT_TRUE(w.Action("ShutdownWindows1")->isChecked());
    EXPECT_FALSE(w.Action("None1")->isChecked());
}

TEST(Captions, NoMenuOrToolBarEntryNamesWindowsOrVista)
{
    ScheduleWindow w;
    EXPECT_EQ(w.Action("ShutdownWindows1")->text(), "Shutdown the computer instead...");
    QList<QWidget *> holders;
    for (QMenu *m : w.form->findChildren<QMenu *>())
        holders << m;
    for (QToolBar *b : w.form->findChildren<QToolBar *>())
        holders << b;
    for (QToolButton *b : w.form->findChildren<QToolButton *>())
        holders << b;
    ASSERT_FALSE(holders.isEmpty());
    for (QWidget *holder : holders)
        for (const QAction *a : holder->actions())
            for (const QString &text : {a->text(), a->toolTip(), a->statusTip()}) {
                EXPECT_FALSE(text.contains("Windows")) << text.toStdString();
                EXPECT_FALSE(text.contains("Vista")) << text.toStdString();
            }
}

TEST(Automation, WaitsUntilEveryTorrentIsDone)
{
    struct Row
    {
        std::optional<int> state;
        bool paused;
    };
    struct Case
    {
        const char *what;
        const char *choice;
        bool sessionPaused;
        std::vector<Row> rows;
        bool exits;
    };
    const Case cases[] = {
        {"three seeding", "CloseProgram1", false, {{5, false}, {5, false}, {5, false}}, true},
        {"finished, seeding and paused", "CloseProgram1", false, {{4, false}, {5, false}, {3, true}}, true},
        {"one still downloading", "CloseProgram1", false, {{5, false}, {3, false}, {5, false}}, false},
        {"one without its first status", "CloseProgram1", false, {{5, false}, {std::nullopt, false}}, false},
        {"no torrent", "CloseProgram1", false, {}, false},
        {"nothing chosen", "None1", false, {{5, false}}, false},
        {"the session is paused", "CloseProgram1", true, {{5, false}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScheduleWindow w;
        w.Action(c.choice)->trigger();
        char hash = 'a';
        for (const Row &r : c.rows)
            w.AddTorrent(hash++, r.state, r.paused);
        w.form->Context().SessionPaused = c.sessionPaused;
        w.now = At(1, 10, 15);
        w.form->Schedule().SchedulerTimerTimer();
        EXPECT_EQ(Global().GetTerminating(), c.exits);
        EXPECT_EQ(w.form->Schedule().PowerOffWhenDone, c.exits);
        if (c.exits) {
            EXPECT_TRUE(w.WaitClosed());
            EXPECT_FALSE(w.form->PowerOffRequested());
            // Closing the program asks nothing.
            EXPECT_TRUE(w.prompts->asked.isEmpty());
        }
    }
}

TEST(Automation, PowerOffIsAskedBeforeAndHappensOnlyOnYes)
{
    for (const TPromptAnswer answer : {TPromptAnswer::Yes, TPromptAnswer::No, TPromptAnswer::Cancel}) {
        ScheduleWindow w;
        w.prompts->answer = answer;
        w.Action("ShutdownWindows1")->trigger();
        w.AddTorrent('a', 5);
        w.form->Schedule().SchedulerTimerTimer();
        ASSERT_TRUE(w.WaitClosed());
        ASSERT_EQ(w.prompts->asked.size(), 1);
        EXPECT_EQ(w.prompts->asked.first(),
                  "yesnocancel|" + w.form->Title() +
                      "|\n\n\nThe computer is about to power off. Continue with shutdown?");
        EXPECT_EQ(w.form->PowerOffRequested(), answer == TPromptAnswer::Yes);
    }
}
