#include "ScheduleArea.h"

#include "CommaText.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "Prompts.h"
#include "TorrentListModel.h"
#include "TorrentViewSource.h"
#include "WindowContext.h"
#include "WorkQueueUnit.h"
#include "engine/SessionJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <algorithm>

namespace {
constexpr int SchedulerInterval = 60000;
constexpr qint64 SaveInterval = 10 * 60000;
constexpr int StateFinished = 4;
constexpr int StateSeeding = 5;
constexpr int PowerOffCountdown = 31;

// The colour of the cell of weekday (1 Monday .. 7 Sunday) and hour, read as
// the schedule editors read the text: a value that is not a number is
// unlimited, and a text with a day or an hour missing (an empty one among
// them) is the default pattern the editors show for it. complete is false then.
qint32 ScheduleCell(const QString &text, int weekday, int hour, bool &complete)
{
    const TSchedulerSettingsObj::TGrid grid = TSchedulerSettingsObj::ParseGrid(text, &complete);
    return grid[std::clamp(hour, 0, 23)][std::clamp(weekday - 1, 0, 6)];
}

// A rate of 0 means "no limit", which the engine is told as -1.
int32_t LimitOrUnlimited(int rate)
{
    return rate == 0 ? -1 : rate;
}
} // namespace

TScheduleArea::TScheduleArea(TWindowContext &context, const TorrentListModel &torrents)
    : TWindowArea(context), m_torrents(torrents)
{
}

void TScheduleArea::Build(QMenu *popTorrents)
{
    auto *close = new QAction(QStringLiteral("Close program when done"), &m_context.Window());
    close->setObjectName(QStringLiteral("actCloseProgram"));
    close->setCheckable(true);
    m_context.AddAction(close);

    QMenu *menu = popTorrents->addMenu(QStringLiteral("Automation"));
    menu->menuAction()->setObjectName(QStringLiteral("Automation1"));
    m_context.AddAction(menu->menuAction());
    auto *group = new QActionGroup(menu);
    for (auto [name, caption, handler] :
         {std::tuple{"None1", "None", &TScheduleArea::None1Click},
          std::tuple{"CloseProgram1", "Close program when done", &TScheduleArea::CloseProgram1Click},
          std::tuple{"ShutdownWindows1", "Shutdown the computer instead...",
                     &TScheduleArea::ShutdownWindows1Click}}) {
        QAction *a = AddCommand(menu, name, QString::fromLatin1(caption), handler);
        a->setCheckable(true);
        group->addAction(a);
    }
    connect(popTorrents, &QMenu::aboutToShow, this, &TScheduleArea::SyncAutomationMenu);
    SyncAutomationMenu();

    m_schedulerTimer.setInterval(SchedulerInterval);
    connect(&m_schedulerTimer, &QTimer::timeout, this, &TScheduleArea::SchedulerTimerTimer);
}

void TScheduleArea::Start()
{
    m_schedulerTimer.start();
    SchedulerTimerTimer();
}

void TScheduleArea::None1Click()
{
    SetAutomation(false, false);
}

void TScheduleArea::CloseProgram1Click()
{
    SetAutomation(true, false);
}

void TScheduleArea::ShutdownWindows1Click()
{
    SetAutomation(false, true);
}

void TScheduleArea::SetAutomation(bool closeProgram, bool powerOff)
{
    m_context.Action(QStringLiteral("actCloseProgram"))->setChecked(closeProgram);
    m_context.Action(QStringLiteral("actShutdownWindows"))->setChecked(powerOff);
    SyncAutomationMenu();
}

void TScheduleArea::SyncAutomationMenu()
{
    const bool close = m_context.Action(QStringLiteral("actCloseProgram"))->isChecked();
    const bool shutdown = m_context.Action(QStringLiteral("actShutdownWindows"))->isChecked();
    m_context.Action(QStringLiteral("None1"))->setChecked(!close && !shutdown);
    m_context.Action(QStringLiteral("CloseProgram1"))->setChecked(close);
    m_context.Action(QStringLiteral("ShutdownWindows1"))->setChecked(shutdown);
}

QDateTime TScheduleArea::ScheduleNow() const
{
    return m_context.Services().clock ? m_context.Services().clock() : QDateTime::currentDateTime();
}

void TScheduleArea::SchedulerTimerTimer()
{
    if (Global().GetTerminating()) return;
    const QDateTime now = ScheduleNow();
    // A schedule that cannot be read costs this minute's schedule step only:
    // the save and the automation do not depend on it.
    FollowSchedule(now);
    SaveWhenDue(now);
    RunAutomation();
}

void TScheduleArea::ScheduleChanged()
{
    if (Global().GetTerminating() || !m_schedulerTimer.isActive()) return;
    FollowSchedule(ScheduleNow());
}

bool TScheduleArea::FollowSchedule(const QDateTime &now)
{
    if (!TSettingsObjects::Current()) return false;
    TSchedulerSettingsObj &s = SchedulerSettingsObj();
    if (!s.Enabled) {
        if (s.SessionUploadRate != 0) {
            m_context.QueueEngineJob(new TUploadRateLimit(s.SessionUploadRate, m_context.Reply()));
            s.SessionUploadRate = 0;
        }
        if (s.SessionDownloadRate != 0) {
            m_context.QueueEngineJob(new TDownloadRateLimit(s.SessionDownloadRate, m_context.Reply()));
            s.SessionDownloadRate = 0;
        }
        if (s.SessionIsPaused) {
            s.SessionIsPaused = false;
            if (m_context.SessionPaused) ClickPauseResumeSession();
        }
        return true;
    }

    // The rates to return to outside the limited hours.
    if (s.SessionUploadRate == 0) s.SessionUploadRate = SessionParamsObj().upload_limit;
    if (s.SessionDownloadRate == 0) s.SessionDownloadRate = SessionParamsObj().download_limit;

    bool complete = true;
    const qint32 cell =
        ScheduleCell(s.SchedulerCellColors, now.date().dayOfWeek(), now.time().hour(), complete);
    // Said once per unreadable text, not every minute; the text stays as it
    // is until an editor stores the grid it shows.
    if (complete) {
        m_reportedSchedule.reset();
    } else if (m_reportedSchedule != s.SchedulerCellColors) {
        m_reportedSchedule = s.SchedulerCellColors;
        ErrorLog().Log("[SchedulerTimerTimer] the stored schedule lacks a day or an hour; the default "
                       "pattern applies until the schedule is saved again");
    }
    switch (cell) {
    case TSchedulerSettingsObj::UnlimitedColor:
        if (m_context.SessionPaused) ClickPauseResumeSession();
        m_context.QueueEngineJob(new TUploadRateLimit(s.SessionUploadRate, m_context.Reply()));
        m_context.QueueEngineJob(new TDownloadRateLimit(s.SessionDownloadRate, m_context.Reply()));
        break;
    case TSchedulerSettingsObj::LimitedColor:
        if (m_context.SessionPaused) ClickPauseResumeSession();
        m_context.QueueEngineJob(
            new TUploadRateLimit(LimitOrUnlimited(s.LimitUploadRate), m_context.Reply()));
        m_context.QueueEngineJob(
            new TDownloadRateLimit(LimitOrUnlimited(s.LimitDownloadRate), m_context.Reply()));
        break;
    case TSchedulerSettingsObj::PausedColor:
        s.SessionIsPaused = true;
        if (!m_context.SessionPaused) ClickPauseResumeSession();
        break;
    default:
        break;
    }
    return true;
}

void TScheduleArea::ClickPauseResumeSession()
{
    if (QAction *toggle = m_context.Action(QStringLiteral("dxBarLargeButtonPauseResumeSession")))
        toggle->trigger();
}

void TScheduleArea::SaveWhenDue(const QDateTime &now)
{
    // Ten minutes since the last save (the first tick starts the count), whatever minute the
    // coarse timer happens to land on; a tick less than half an interval early counts as on time.
    if (!m_lastSave.isValid() || now < m_lastSave) {
        m_lastSave = now;
        return;
    }
    if (m_lastSave.msecsTo(now) < SaveInterval - SchedulerInterval / 2) return;
    m_lastSave = now;
    SaveTimed();
}

void TScheduleArea::SaveTimed()
{
    m_context.QueueEngineJob(new TSaveResumeData(m_context.Reply()));
    if (TSettingsObjects *objects = TSettingsObjects::Current()) objects->SaveTimed();
}

void TScheduleArea::RunAutomation()
{
    if (m_context.SessionPaused) return;
    if (!m_context.Action(QStringLiteral("actCloseProgram"))->isChecked() &&
        !m_context.Action(QStringLiteral("actShutdownWindows"))->isChecked())
        return;
    // Every torrent counts, also those the list's filter hides.
    const int rows = m_torrents.rowCount();
    if (rows == 0) return;
    int done = 0;
    for (int r = 0; r < rows; ++r) {
        const TorrentViewSource *t = m_torrents.At(r);
        const TStatusCopy *rec = t ? t->StatusRecord() : nullptr;
        if (!rec) break;
        if (rec->paused != 0 || rec->state == StateFinished || rec->state == StateSeeding) ++done;
    }
    if (done != rows) return;
    PowerOffWhenDone = true;
    emit exitWhenDone();
}

void TScheduleArea::ConfirmPowerOff()
{
    QAction *shutdown = m_context.Action(QStringLiteral("actShutdownWindows"));
    if (m_powerOffAsked || !PowerOffWhenDone || !shutdown || !shutdown->isChecked()) return;
    m_powerOffAsked = true;
    // Without anyone to ask, the machine stays on.
    const TPromptAnswer answer =
        m_context.Services().prompts
            ? m_context.Services().prompts->AskPowerOff(
                  m_context.Title(),
                  QStringLiteral("\n\n\nThe computer is about to power off. Continue with shutdown?"),
                  PowerOffCountdown, &m_context.Window())
            : TPromptAnswer::Cancel;
    shutdown->setChecked(answer == TPromptAnswer::Yes);
}
