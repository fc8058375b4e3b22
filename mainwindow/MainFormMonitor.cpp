// The save-folder monitor in the window: started with the window when the
// option is on, stopped before the window goes, and its warnings shown as
// tray balloons.
#include "MainForm.h"

#include "ErrorLogUnit.h"
#include "Messages.h"
#include "MonitorSavePath.h"

void TBrambleworthForm::StartMonitorSavePath()
{
    m_context.Replies().OnEvent(WM_LOWDISKSPACE, [this](WindowMessageEvent &m) { WMLowDiskSpace(m); });
    m_context.Replies().OnEvent(WM_WAITFAILED, [this](WindowMessageEvent &m) { WMWaitFailed(m); });
    if (!m_context.Options().MonitorSavePath || m_monitorSavePath) return;
    m_monitorSavePath =
        std::make_unique<TMonitorSavePath>(this, false, DefaultSaveFolder(), m_context.Services().diskSpace);
}

// Waits for the thread; what it posted before is dropped with the window.
void TBrambleworthForm::StopMonitorSavePath()
{
    m_monitorSavePath.reset();
}

void TBrambleworthForm::WMLowDiskSpace(WindowMessageEvent &message)
{
    m_tray->ShowTrayBalloon(QStringLiteral("Brambleworth"),
                            LowDiskSpaceText(int(message.WParam()), qint64(message.LParam())),
                            TBalloonFlags::bfWarning, true);
}

void TBrambleworthForm::WMWaitFailed(WindowMessageEvent &message)
{
    const std::unique_ptr<QString> text(message.Take<QString>());
    ErrorLog().Log("[WMWaitFailed] string(Msg.WParam)=%s", text ? *text : QString());
}
