#pragma once
// The engine jobs the window queues on its own (the refresh tick and the alert
// mask), made through a factory so the window does not depend on how each
// job is built and tests can count what a tick queues.
#include "WorkQueueUnit.h"

#include <QString>
#include <memory>

class ISessionJobFactory
{
public:
    virtual ~ISessionJobFactory() = default;
    // Each returns a new job owned by the caller, or null when there is none.
    virtual TCustomWorkObject *PopAlerts(TWorkDoneEvent done) = 0;
    virtual TCustomWorkObject *UpdateStatus(TWorkDoneEvent done) = 0;
    virtual TCustomWorkObject *TorrentStatus(const QString &infoHash, TWorkDoneEvent done) = 0;
    virtual TCustomWorkObject *SetAlertMaskCategory(quint32 mask, TWorkDoneEvent done) = 0;
    // The torrents whose status changed since the last time; none by default.
    virtual TCustomWorkObject *ChangedStatus(TWorkDoneEvent) { return nullptr; }
};

// The engine's own jobs.
std::unique_ptr<ISessionJobFactory> MakeEngineSessionJobs();
