#pragma once
// The minute tick: the weekly bandwidth schedule, the ten-minute save of the
// resume data and the settings, and the "when done" automation of the torrent
// list's menu.
#include "WindowArea.h"

#include <QDateTime>
#include <QTimer>
#include <optional>

class TorrentListModel;

class TScheduleArea : public TWindowArea
{
    Q_OBJECT

public:
    TScheduleArea(TWindowContext &context, const TorrentListModel &torrents);

    // The automation menu goes into the torrent list's menu.
    void Build(QMenu *popTorrents);
    // Once the session runs: the tick now and every minute.
    void Start() override;

    // The weekly schedule, the ten-minute save and the automation, once a
    // minute; it keeps running while the schedule editors are open.
    QTimer &SchedulerTimer() { return m_schedulerTimer; }
    void SchedulerTimerTimer();
    // An editor changed the schedule: follow it now (only while the timer
    // runs; before the session there is no schedule to follow yet).
    void ScheduleChanged();
    void None1Click();
    void CloseProgram1Click();
    void ShutdownWindows1Click();
    // Asked once the window closes after the power-off automation fired.
    void ConfirmPowerOff();
    // The automation fired with power-off chosen.
    bool PowerOffWhenDone = false;

signals:
    // Every torrent is done and the automation is on.
    void exitWhenDone();

private:
    QDateTime ScheduleNow() const;
    bool FollowSchedule(const QDateTime &now);
    void SaveWhenDue(const QDateTime &now);
    void SaveTimed();
    void RunAutomation();
    void SetAutomation(bool closeProgram, bool powerOff);
    void SyncAutomationMenu();
    void ClickPauseResumeSession();

    const TorrentListModel &m_torrents;
    QTimer m_schedulerTimer;
    bool m_powerOffAsked = false;
    // The incomplete schedule text last reported, so it is logged once.
    std::optional<QString> m_reportedSchedule;
    QDateTime m_lastSave;
};
