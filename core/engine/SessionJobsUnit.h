/*
 * Each class ties one window message to a job type through TEngineJob's template argument, moves
 * its done callback into the base, and keeps its inputs as public fields set by the constructor.
 * Outputs sit beside the inputs: most jobs have an int32_t Result, the two rate jobs overwrite
 * Rate, and TPopAlerts and TUpdateStatus carry several result fields. Numeric result fields start
 * at zero, so a handler that reads one DoWork did not set sees 0 rather than garbage.
 */
#pragma once
// One job per session-level engine call. Each carries its arguments (records
// copied when the job is made), calls the engine in DoWork on an engine-pool
// worker, and keeps the result for its reply handler.
#include "EngineApi.h"
#include "EngineJobs.h"

#include <array>

// Creates the process's one session, named to peers as "BW" with the program's
// version. Refuses (and leaves the handle alone) while a session exists.
class TCreateSession : public TEngineJob<WM_CREATESESSION>
{
public:
    explicit TCreateSession(TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)) {}
    void DoWork() override;
    // "a.b.c.d" as four integers; EConvertError for anything else.
    static std::array<int32_t, 4> ParseVersion(const QString &text);

    // Zero until DoWork stores the engine's answer for the reply handler.
    int32_t Result = 0;
};

class TDeleteSession : public TEngineJob<WM_DELETESESSION>
{
public:
    // The arguments come timeout first, but the fields are declared Abort first and are set in
    // that order; neither initialiser reads the other, so the order does not matter.
    TDeleteSession(int32_t timeout, bool abort, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Abort(abort), Timeout(timeout)
    {
    }
    void DoWork() override;

    // Both fields are plain copies of the constructor's arguments, kept for DoWork; this job has
    // no Result.
    bool Abort;
    int32_t Timeout;
};

class TPauseSession : public TEngineJob<WM_PAUSESESSION>
{
public:
    explicit TPauseSession(TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)) {}
    void DoWork() override;

    int32_t Result = 0;
};

class TResumeSession : public TEngineJob<WM_RESUMESESSION>
{
public:
    explicit TResumeSession(TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)) {}
    void DoWork() override;

    int32_t Result = 0;
};

// The engine's answer replaces Rate (bytes per second, -1 unlimited).
class TDownloadRateLimit : public TEngineJob<WM_DOWNLOADRATE>
{
public:
    TDownloadRateLimit(int32_t rate, TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)), Rate(rate) {}
    void DoWork() override;

    int32_t Rate;
};

// Works like TDownloadRateLimit: the requested Rate goes in, and the engine's answer replaces it.
class TUploadRateLimit : public TEngineJob<WM_UPLOADRATE>
{
public:
    TUploadRateLimit(int32_t rate, TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)), Rate(rate) {}
    void DoWork() override;

    int32_t Rate;
};

class TSetSessionSettings : public TEngineJob<WM_SESSIONSETTINGS>
{
public:
    TSetSessionSettings(const TSessionSettingsRec &rec, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Rec(rec)
    {
    }
    void DoWork() override;

    int32_t Result = 0;
    // Const and held by value, so the caller may change or drop its own record once the job
    // exists, and nothing in the job can alter what DoWork sends.
    const TSessionSettingsRec Rec;
};

class TSetProxySettings : public TEngineJob<WM_PROXYSETTINGS>
{
public:
    TSetProxySettings(const TProxySettingsRec &rec, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Rec(rec)
    {
    }
    void DoWork() override;

    int32_t Result = 0;
    // Copied at construction, like TSetSessionSettings' record.
    const TProxySettingsRec Rec;
};

class TSetDhtSettings : public TEngineJob<WM_DHTSETTINGS>
{
public:
    TSetDhtSettings(const TDhtSettingsRec &rec, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Rec(rec)
    {
    }
    void DoWork() override;

    int32_t Result = 0;
    const TDhtSettingsRec Rec;
};

class TSetPeSettings : public TEngineJob<WM_PESETTINGS>
{
public:
    TSetPeSettings(const TPeSettingsRec &rec, TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)), Rec(rec)
    {
    }
    void DoWork() override;

    int32_t Result = 0;
    const TPeSettingsRec Rec;
};

// Loads "<common app data>/Brambleworth/ipfilter.dat".
class TSetIpFilter : public TEngineJob<WM_IPFILTER>
{
public:
    explicit TSetIpFilter(TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)) {}
    void DoWork() override;
    // Static, so the filter's location can be had without making a job.
    static QString FilterPath();

    int32_t Result = 0;
};

class TSetActiveLimits : public TEngineJob<WM_ACTIVELIMITS>
{
public:
    // The three limits and the flag are stored exactly as given; DontCountSlowTorrents comes from
    // the fourth argument.
    TSetActiveLimits(int32_t activeDownloads, int32_t activeSeeds, int32_t activeLimit, bool dontCountSlow,
                     TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), ActiveDownloads(activeDownloads), ActiveSeeds(activeSeeds),
          ActiveLimit(activeLimit), DontCountSlowTorrents(dontCountSlow)
    {
    }
    void DoWork() override;

    int32_t ActiveDownloads;
    int32_t ActiveSeeds;
    int32_t ActiveLimit;
    bool DontCountSlowTorrents;
    int32_t Result = 0;
};

// Alerts is the comma text of the popped alerts; empty unless Count > 0.
class TPopAlerts : public TEngineJob<WM_POPALERTS>
{
public:
    explicit TPopAlerts(TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)) {}
    void DoWork() override;

    int32_t Count = 0;
    QString Alerts;
};

// The session's status, every rate widened to double.
class TUpdateStatus : public TEngineJob<WM_SESSIONSTATUS>
{
public:
    explicit TUpdateStatus(TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)) {}
    void DoWork() override;

    int32_t Result = 0;
    QString UploadRateText;
    QString DownloadRateText;
    double UploadRate = 0;
    double DownloadRate = 0;
    int32_t DhtTorrents = 0;
    // int64_t holds byte totals above the 2^31 - 1 that an int32_t would overflow.
    int64_t FailedBytes = 0;
    int64_t TotalUploaded = 0;
    int32_t DhtNodes = 0;
    int32_t ConnectedPeers = 0;
    int32_t DownBandwidthQueue = 0;
    int64_t DhtGlobalNodes = 0;
    int32_t UnchokedPeers = 0;
    double PayloadDownloadRate = 0;
    int32_t SessionFlag = 0;
    int64_t TotalPayloadDownloaded = 0;
    int32_t UpBandwidthQueue = 0;
    int64_t RedundantBytes = 0;
    int32_t DhtNodeCache = 0;
    double PayloadUploadRate = 0;
    int64_t TotalPayloadUploaded = 0;
    int32_t AllowedUploadSlots = 0;
    int64_t TotalDownloaded = 0;
};

class TSetAlertMaskCategory : public TEngineJob<WM_ALERTCATEGORY>
{
public:
    TSetAlertMaskCategory(int32_t mask, TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)), Mask(mask) {}
    void DoWork() override;

    // Mask is sent as given; Result holds the engine's answer and stays zero until DoWork sets it.
    int32_t Mask;
    int32_t Result = 0;
};

class TInitializeSession : public TEngineJob<WM_INITSESSION>
{
public:
    // The session parameters are copied into the const Rec here, as with the settings jobs.
    TInitializeSession(const TSessionParamsRec &rec, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Rec(rec)
    {
    }
    void DoWork() override;

    int32_t Result = 0;
    const TSessionParamsRec Rec;
};

class TSaveResumeData : public TEngineJob<WM_SAVERESUMEDATA>
{
public:
    explicit TSaveResumeData(TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)) {}
    void DoWork() override;

    // Like the other Result fields, it stays zero until DoWork stores the engine's answer.
    int32_t Result = 0;
};
