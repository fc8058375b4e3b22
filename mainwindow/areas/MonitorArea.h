#pragma once
// The save-folder monitor in the window: started when the option is on,
// stopped before the window goes, its warnings shown as tray balloons.
#include "WindowArea.h"

#include <memory>

class TMonitorSavePath;
class TTrayArea;
class WindowMessageEvent;

class TMonitorArea : public TWindowArea
{
    Q_OBJECT

public:
    TMonitorArea(TWindowContext &context, TTrayArea &tray);
    ~TMonitorArea() override;

    void Start() override;
    // Waits for the thread; what it posted before is dropped with the window.
    void Stop() override;
    // Null while it does not run.
    TMonitorSavePath *MonitorSavePathThread() const { return m_monitorSavePath.get(); }

    void WMLowDiskSpace(WindowMessageEvent &message);
    void WMWaitFailed(WindowMessageEvent &message);

private:
    TTrayArea &m_tray;
    std::unique_ptr<TMonitorSavePath> m_monitorSavePath;
};
