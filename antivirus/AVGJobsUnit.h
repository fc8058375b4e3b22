#pragma once
// The anti-virus jobs: every call into the anti-virus library but one runs on
// the anti-virus pool's single worker, so scans, version queries and database
// updates never block the window. Each job posts its reply message to the
// window (EngineReply) with itself as LPARAM; the reply handler frees it,
// which frees its buffer.
#include "AVGFlatUnit.h"
#include "engine/EngineJobs.h"

#include <QStringList>
#include <array>
#include <optional>

class TInitializeAVGFlat : public TEngineJob<WM_AVGINITIALIZE>
{
public:
    TInitializeAVGFlat(const QString &path, bool option, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Path(path), Option(option)
    {
    }
    void DoWork() override;

    QString Path;
    bool Option;
};

// Also unloads the library.
class TFinalizeAVGFlat : public TEngineJob<WM_AVGFINALIZE>
{
public:
    explicit TFinalizeAVGFlat(TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)) {}
    void DoWork() override;
};

class TGetAVGVersion : public TEngineJob<WM_AVGVERSION>
{
public:
    explicit TGetAVGVersion(TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)) {}
    void DoWork() override;
    // Null until DoWork has run.
    TAVGVersionBuffer *Buffer() const { return m_buffer.As<TAVGVersionBuffer>(); }

    int32_t Result = 0;

private:
    TEngineBuffer m_buffer;
};

class TGetVDBVersion : public TEngineJob<WM_VDBVERSION>
{
public:
    TGetVDBVersion(const QString &databaseFile, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), DatabaseFile(databaseFile)
    {
    }
    void DoWork() override;
    TAVGVdbVersionBuffer *Buffer() const { return m_buffer.As<TAVGVdbVersionBuffer>(); }

    int32_t Result = -1;
    QString DatabaseFile;

private:
    TEngineBuffer m_buffer;
};

// What the file and folder scans share.
class TAVGScanWorkObject : public TEngineWorkObject
{
public:
    // options: copied, so the job never reads a record the window thread
    // refills or frees; null for the engine's defaults.
    TAVGScanWorkObject(const QString &name, const QString &databaseFile, const QString &target,
                       TAbortCallback callback, const TAVGScanOptions *options, TWorkDoneEvent onDone);
    TAVGScanWorkObject(const TAVGScanWorkObject &) = delete;
    TAVGScanWorkObject &operator=(const TAVGScanWorkObject &) = delete;
    void DoWork() override;
    // The buffer as the call left it (uncleared); null until DoWork has run.
    TAVGScanResult *Buffer() const { return m_buffer.As<TAVGScanResult>(); }
    // A scan that did not run to a result: the library missing or refusing
    // (-1 and the other negative codes) or the call raising.
    bool ScanFailed() const { return Result < 0 || Failed(); }
    // What the scan found; null for a failed scan, whose buffer holds nothing.
    const TAVGScanResult *ScanResult() const { return ScanFailed() ? nullptr : Buffer(); }

    QString Name; // the torrent's info-hash
    int32_t Result = -1;
    QString DatabaseFile;
    QString Target;
    const TAVGScanOptions *Options; // the job's own copy; null for the engine's defaults
    TAbortCallback Callback;

protected:
    virtual int32_t Scan(TAVGScanResult *result) = 0;

private:
    std::optional<TAVGScanOptions> m_options;
    TEngineBuffer m_buffer;
};

class TScanFileObj : public TAVGScanWorkObject
{
public:
    static constexpr int Reply = WM_AVGSCANFILE;
    using TAVGScanWorkObject::TAVGScanWorkObject;
    int ReplyMessage() const override { return Reply; }

protected:
    int32_t Scan(TAVGScanResult *result) override;
};

class TScanPathObj : public TAVGScanWorkObject
{
public:
    static constexpr int Reply = WM_AVGSCANPATH;
    using TAVGScanWorkObject::TAVGScanWorkObject;
    int ReplyMessage() const override { return Reply; }

protected:
    int32_t Scan(TAVGScanResult *result) override;
};

using TAvgUpdParams = std::array<QString, 16>;

class TUpdVdbIncremental : public TEngineJob<WM_UPDINCREMENTAL>
{
public:
    // Copies the first count options (at most 16) into Params; a count outside
    // 1..16 is kept, and the call then fails with -1.
    TUpdVdbIncremental(TAbortCallback callback, int32_t count, const QStringList &options,
                       TWorkDoneEvent onDone);
    void DoWork() override;

    int32_t Result = -1;
    int32_t Count;
    TAvgUpdParams Params;
    TAbortCallback Callback;
};

// Asks a running scan or update to stop; called on the window thread while
// the worker may be inside the library.
class TSetEventTerminated
{
public:
    static void Execute();
};
