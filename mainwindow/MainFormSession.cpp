// The engine session's life in the window: the first showing starts it, the
// creation reply sends the settings and the initialisation, the initialisation
// reply starts the refresh, the deferred start-up adds the saved torrents and
// the command line's; the exit pauses, drains and deletes it.
#include "MainForm.h"
#include "WindowFolders.h"

#include "CommandLine.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "Prompts.h"
#include "Registry.h"
#include "StartupFiles.h"
#include "TorrentListModel.h"
#include "engine/SessionJobsUnit.h"
#include "settings/SessionPresets.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>

namespace {
template <class J> J &As(TJobPtr &job)
{
    return dynamic_cast<J &>(*job);
}

// A client that silently never starts is the worst outcome: say so once.
const char SessionFailureText[] =
    "The torrent session could not be started, so no torrent can be downloaded or seeded in this run.\n"
    "The error log (bw_error.log) has the details.";
} // namespace

void TBrambleworthForm::FormShow()
{
    if (!FirstShowPending) return;
    FirstShowPending = false;
    FormShowOnce();
}

void TBrambleworthForm::FormShowOnce()
{
    // A file that cannot be tidied is logged and left; the session starts anyway.
    ConvertStartedFiles(TorrentsFolder());
    RemoveOrphanStartupFiles(TorrentsFolder());

    TRegistry reg;
    if (reg.OpenKey(BrambleworthKey, true)) {
        WriteBoolOption(reg, QStringLiteral("Terminating"), false);
        if (ReadBoolOption(reg, QStringLiteral("WizardFirstRun"), true)) {
            WriteBoolOption(reg, QStringLiteral("WizardFirstRun"), false);
            FirstRun = true;
        }
    }
    m_navigation->BuildNavBar();
    m_context.QueueEngineJob(new TCreateSession(m_context.Reply()));
}

void TBrambleworthForm::WMCreateSession(TJobPtr &job)
{
    // Once the exit has begun the session is only deleted: its deletion is
    // queued already, so anything queued now would follow it.
    if (Global().GetTerminating()) return;
    const auto &j = As<TCreateSession>(job);
    if (j.Failed()) {
        ReportSessionFailure();
        return;
    }
    if (j.Result == 0) {
        ErrorLog().Log("WMCreateSession Result = %d", j.Result);
        ReportSessionFailure();
        return;
    }
    if (!TSettingsObjects::Current()) return;
    // Queued one after the other; the engine takes them in any order.
    m_context.QueueEngineJob(new TSetAlertMaskCategory(SessionParamsObj().AlertMask(), m_context.Reply()));
    m_context.QueueEngineJob(new TSetSessionSettings(SessionSettingsObj().GetRecord(), m_context.Reply()));
    m_context.QueueEngineJob(new TSetProxySettings(ProxySettingsObj().GetRecord(), m_context.Reply()));
    m_context.QueueEngineJob(new TSetDhtSettings(DhtSettingsObj().GetRecord(), m_context.Reply()));
    m_context.QueueEngineJob(new TSetPeSettings(PeSettingsObj().GetRecord(), m_context.Reply()));
    if (SessionParamsObj().ip_filtering == 1) m_context.QueueEngineJob(new TSetIpFilter(m_context.Reply()));
    m_context.QueueEngineJob(new TInitializeSession(SessionParamsObj().GetRecord(), m_context.Reply()));
}

void TBrambleworthForm::WMInitSession(TJobPtr &job)
{
    // A refresh or a deferred start-up begun now would outlive the session.
    if (Global().GetTerminating()) return;
    const auto &j = As<TInitializeSession>(job);
    if (j.Failed()) {
        ReportSessionFailure();
        return;
    }
    const bool running = j.Result != 0;
    if (running) {
        m_initSessionTimer.start();
        m_context.SessionTimer().start();
    } else {
        m_initSessionTimer.stop();
        m_context.SessionTimer().stop();
        ErrorLog().Log("WMInitSession Result = %d", j.Result);
        ReportSessionFailure();
    }
    m_context.SessionPaused = !running;
    m_list->TorrentModel().SetSessionPaused(m_context.SessionPaused);
}

void TBrambleworthForm::ReportSessionFailure()
{
    if (m_sessionFailureShown) return;
    m_sessionFailureShown = true;
    // Not inside the reply handler: the notice waits for the user.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_context.Services().prompts)
                m_context.Services().prompts->Inform(m_context.Title(),
                                                     QString::fromLatin1(SessionFailureText), this);
        },
        Qt::QueuedConnection);
}

void TBrambleworthForm::InitSessionTimerTimer()
{
    m_initSessionTimer.stop();
    if (Global().GetTerminating()) return;
    DdeAttached = true;

    QAction *optimized = Action(QStringLiteral("actOptimizedSettingsApplied"));
    if (optimized && !optimized->isChecked() && TSettingsObjects::Current()) {
        optimized->setChecked(true);
        ApplyOptimizedSettings();
    }
    m_antivirus->Prepare();

    const QFileInfoList saved = QDir(TorrentsFolder())
                                    .entryInfoList({QStringLiteral("*.torrent")},
                                                   QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &info : saved) {
        const QFile::Permissions permissions = QFile::permissions(info.filePath());
        if (!(permissions & QFile::WriteOwner))
            QFile::setPermissions(info.filePath(), permissions | QFile::WriteOwner);
        m_intake->QueueAddTorrent(info.filePath());
    }

    m_intake->QueueArguments(m_commandLine);
    m_schedule->Start();
    m_services->StartDeferred();
}

void TBrambleworthForm::ApplyOptimizedSettings()
{
    ApplySessionPreset(SessionSettingsObj(), spOptimized);
}

// The session part of the exit: pause, let the engine's last alerts out for
// a moment, then delete the session (which writes the resume data).
void TBrambleworthForm::SessionEnd()
{
    m_context.QueueEngineJob(new TPauseSession(m_context.Reply()));
    const int n = m_list->TorrentModel().rowCount();
    m_drainSeconds = std::min(5, std::max(1, n));
    m_drainStarted = QDateTime::currentMSecsSinceEpoch();
    // The window keeps handling messages meanwhile; the alert replies land as
    // they come.
    DrainAlerts();
    m_drainTimer.start();
}

void TBrambleworthForm::DrainAlerts()
{
    if (QDateTime::currentMSecsSinceEpoch() - m_drainStarted < qint64(m_drainSeconds) * 1000) {
        m_context.QueueEngineJob(new TPopAlerts(m_context.Reply()));
        return;
    }
    m_drainTimer.stop();
    const int n = m_list->TorrentModel().rowCount();
    const int timeout = std::min(30, std::max(10, 3 * n));
    const QAction *abortOption = Action(QStringLiteral("actAbortOnShutdown"));
    const bool abort = AbortSessionOnExit || (abortOption && abortOption->isChecked());
    m_context.QueueEngineJob(new TDeleteSession(timeout, abort, m_context.Reply()));
}

void TBrambleworthForm::WMDeleteSession(TJobPtr &job)
{
    if (m_context.AvgPool()) m_context.AvgPool()->Terminate({});
    if (m_context.EnginePool()) StopPool(m_context.EnginePool(), WM_SHUTDOWNAPP);
}
