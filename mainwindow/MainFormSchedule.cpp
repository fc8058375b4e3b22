// The minute tick: the weekly bandwidth schedule, the ten-minute save of the
// resume data and the settings, and the "when done" automation of the torrent
// list's menu.
#include "MainForm.h"

#include "CommaText.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "Prompts.h"
#include "TorrentListModel.h"
#include "TorrentViewSource.h"
#include "WorkQueueUnit.h"
#include "engine/SessionJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <stdexcept>

namespace {
constexpr int SchedulerInterval = 60000;
constexpr int StateFinished = 4;
constexpr int StateSeeding = 5;
constexpr int PowerOffCountdown = 31;

class EListIndexError : public std::out_of_range
{
public:
    using std::out_of_range::out_of_range;
};

// The colour of the cell of weekday (1 Monday .. 7 Sunday) and hour; a value
// that is not a number is unlimited, a missing day or hour throws.
qint32 ScheduleCell(const QString &text, int weekday, int hour)
{
    auto at = [](const QStringList &items, int index) {
        if (index < 0 || index >= items.size())
            throw EListIndexError(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
        return items.at(index);
    };
    const QString day = at(CommaText::Split(text.trimmed()), weekday - 1);
    bool ok = false;
    const qint32 value = at(CommaText::Split(day), hour).trimmed().toInt(&ok, 10);
    return ok ? value : TSchedulerSettingsObj::UnlimitedColor;
}

// A rate of 0 means "no limit", which the engine is told as -1.
int32_t LimitOrUnlimited(int rate)
{
    return rate == 0 ? -1 : rate;
}
} // namespace

void TBrambleworthForm::BuildAutomation()
{
    auto *close = new QAction(QStringLiteral("Close program when done"), this);
    close->setObjectName(QStringLiteral("actCloseProgram"));
    close->setCheckable(true);
    m_context.AddAction(close);

    QMenu *menu = m_popTorrents->addMenu(QStringLiteral("Automation"));
    menu->menuAction()->setObjectName(QStringLiteral("Automation1"));
    m_context.AddAction(menu->menuAction());
    auto *group = new QActionGroup(menu);
    for (auto [name, caption, handler] :
         {std::tuple{"None1", "None", &TBrambleworthForm::None1Click},
          std::tuple{"CloseProgram1", "Close program when done", &TBrambleworthForm::CloseProgram1Click},
          std::tuple{"ShutdownWindows1", "Shutdown Windows instead...",
                     &TBrambleworthForm::ShutdownWindows1Click}}) {
        QAction *a = AddCommand(menu, name, QString::fromLatin1(caption), handler);
        a->setCheckable(true);
        group->addAction(a);
    }
    connect(m_popTorrents, &QMenu::aboutToShow, this, &TBrambleworthForm::SyncAutomationMenu);
    SyncAutomationMenu();

    m_schedulerTimer.setInterval(SchedulerInterval);
    connect(&m_schedulerTimer, &QTimer::timeout, this, &TBrambleworthForm::SchedulerTimerTimer);
}

void TBrambleworthForm::StartSchedulerTimer()
{
    m_schedulerTimer.start();
    SchedulerTimerTimer();
}

void TBrambleworthForm::None1Click()
{
    Action(QStringLiteral("actCloseProgram"))->setChecked(false);
    Action(QStringLiteral("actShutdownWindows"))->setChecked(false);
    SyncAutomationMenu();
}

void TBrambleworthForm::CloseProgram1Click()
{
    Action(QStringLiteral("actCloseProgram"))->setChecked(true);
    Action(QStringLiteral("actShutdownWindows"))->setChecked(false);
    SyncAutomationMenu();
}

void TBrambleworthForm::ShutdownWindows1Click()
{
    Action(QStringLiteral("actCloseProgram"))->setChecked(false);
    Action(QStringLiteral("actShutdownWindows"))->setChecked(true);
    SyncAutomationMenu();
}

void TBrambleworthForm::SyncAutomationMenu()
{
    const bool close = Action(QStringLiteral("actCloseProgram"))->isChecked();
    const bool shutdown = Action(QStringLiteral("actShutdownWindows"))->isChecked();
    Action(QStringLiteral("None1"))->setChecked(!close && !shutdown);
    Action(QStringLiteral("CloseProgram1"))->setChecked(close);
    Action(QStringLiteral("ShutdownWindows1"))->setChecked(shutdown);
}

QDateTime TBrambleworthForm::ScheduleNow() const
{
    return m_context.Services().clock ? m_context.Services().clock() : QDateTime::currentDateTime();
}

void TBrambleworthForm::SchedulerTimerTimer()
{
    if (Global().GetTerminating()) return;
    const QDateTime now = ScheduleNow();
    // A schedule that cannot be read costs this minute's schedule step only:
    // the save and the automation do not depend on it.
    FollowSchedule(now);
    if (now.time().minute() % 10 == 0) SaveTimed();
    RunAutomation();
}

bool TBrambleworthForm::FollowSchedule(const QDateTime &now)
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
            if (SessionPaused) ClickPauseResumeSession();
        }
        return true;
    }

    // The rates to return to outside the limited hours.
    if (s.SessionUploadRate == 0) s.SessionUploadRate = SessionParamsObj().upload_limit;
    if (s.SessionDownloadRate == 0) s.SessionDownloadRate = SessionParamsObj().download_limit;

    qint32 cell = 0;
    try {
        cell = ScheduleCell(s.SchedulerCellColors, now.date().dayOfWeek(), now.time().hour());
    } catch (const std::exception &e) {
        ErrorLog().Log("[SchedulerTimerTimer] %s: %s", ClassNameOf(typeid(e)), QString::fromUtf8(e.what()));
        return false;
    }
    switch (cell) {
    case TSchedulerSettingsObj::UnlimitedColor:
        if (SessionPaused) ClickPauseResumeSession();
        m_context.QueueEngineJob(new TUploadRateLimit(s.SessionUploadRate, m_context.Reply()));
        m_context.QueueEngineJob(new TDownloadRateLimit(s.SessionDownloadRate, m_context.Reply()));
        break;
    case TSchedulerSettingsObj::LimitedColor:
        if (SessionPaused) ClickPauseResumeSession();
        m_context.QueueEngineJob(
            new TUploadRateLimit(LimitOrUnlimited(s.LimitUploadRate), m_context.Reply()));
        m_context.QueueEngineJob(
            new TDownloadRateLimit(LimitOrUnlimited(s.LimitDownloadRate), m_context.Reply()));
        break;
    case TSchedulerSettingsObj::PausedColor:
        s.SessionIsPaused = true;
        if (!SessionPaused) ClickPauseResumeSession();
        break;
    default:
        break;
    }
    return true;
}

void TBrambleworthForm::ClickPauseResumeSession()
{
    if (QAction *toggle = Action(QStringLiteral("dxBarLargeButtonPauseResumeSession"))) toggle->trigger();
}

void TBrambleworthForm::SaveTimed()
{
    m_context.QueueEngineJob(new TSaveResumeData(m_context.Reply()));
    if (TSettingsObjects *objects = TSettingsObjects::Current()) objects->SaveTimed();
}

void TBrambleworthForm::RunAutomation()
{
    if (SessionPaused) return;
    if (!Action(QStringLiteral("actCloseProgram"))->isChecked() &&
        !Action(QStringLiteral("actShutdownWindows"))->isChecked())
        return;
    // Every torrent counts, also those the list's filter hides.
    const int rows = m_torrentModel->rowCount();
    if (rows == 0) return;
    int done = 0;
    for (int r = 0; r < rows; ++r) {
        const TorrentViewSource *t = m_torrentModel->At(r);
        const TTorrentStatusRec *rec = t ? t->StatusRecord() : nullptr;
        if (!rec) break;
        if (rec->paused != 0 || rec->state == StateFinished || rec->state == StateSeeding) ++done;
    }
    if (done != rows) return;
    PowerOffWhenDone = true;
    popExitClick();
}

void TBrambleworthForm::ConfirmPowerOff()
{
    QAction *shutdown = Action(QStringLiteral("actShutdownWindows"));
    if (m_powerOffAsked || !PowerOffWhenDone || !shutdown || !shutdown->isChecked()) return;
    m_powerOffAsked = true;
    // Without anyone to ask, the machine stays on.
    const TPromptAnswer answer =
        m_context.Services().prompts
            ? m_context.Services().prompts->AskPowerOff(
                  m_context.Title(),
                  QStringLiteral("\n\n\nWindows is about to power off. Continue with shutdown?"),
                  PowerOffCountdown, this)
            : TPromptAnswer::Cancel;
    shutdown->setChecked(answer == TPromptAnswer::Yes);
}
