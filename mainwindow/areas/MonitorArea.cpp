#include "MonitorArea.h"

#include "ErrorLogUnit.h"
#include "Messages.h"
#include "MonitorSavePath.h"
#include "TrayArea.h"
#include "WindowContext.h"
#include "WindowFolders.h"

#include <QMainWindow>

TMonitorArea::TMonitorArea(TWindowContext &context, TTrayArea &tray) : TWindowArea(context), m_tray(tray) {}

TMonitorArea::~TMonitorArea() = default;

void TMonitorArea::Start()
{
    m_context.Replies().OnEvent(WM_LOWDISKSPACE, [this](WindowMessageEvent &m) { WMLowDiskSpace(m); });
    m_context.Replies().OnEvent(WM_WAITFAILED, [this](WindowMessageEvent &m) { WMWaitFailed(m); });
    if (!m_context.Options().MonitorSavePath || m_monitorSavePath) return;
    m_monitorSavePath = std::make_unique<TMonitorSavePath>(&m_context.Window(), false, DefaultSaveFolder(),
                                                           m_context.Services().diskSpace);
}

void TMonitorArea::Stop()
{
    m_monitorSavePath.reset();
}

void TMonitorArea::WMLowDiskSpace(WindowMessageEvent &message)
{
    m_tray.ShowTrayBalloon(QStringLiteral("Brambleworth"),
                           LowDiskSpaceText(int(message.WParam()), qint64(message.LParam())),
                           TBalloonFlags::bfWarning, true);
}

void TMonitorArea::WMWaitFailed(WindowMessageEvent &message)
{
    const std::unique_ptr<QString> text(message.Take<QString>());
    ErrorLog().Log("[WMWaitFailed] string(Msg.WParam)=%s", text ? *text : QString());
}
