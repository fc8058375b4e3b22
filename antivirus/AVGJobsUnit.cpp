#include "AVGJobsUnit.h"

#include <algorithm>

void TInitializeAVGFlat::DoWork()
{
    InitializeAVGFlat(Path, Option ? 1 : 0, 0);
}

void TFinalizeAVGFlat::DoWork()
{
    FinalizeAVGFlat();
}

void TGetAVGVersion::DoWork()
{
    m_buffer = TEngineBuffer::Allocate(sizeof(TAVGVersionBuffer), false);
    Result = GetAVGVersion(Buffer());
}

void TGetVDBVersion::DoWork()
{
    m_buffer = TEngineBuffer::Allocate(sizeof(TAVGVdbVersionBuffer), false);
    Result = GetVDBVersion(DatabaseFile, Buffer());
}

TAVGScanWorkObject::TAVGScanWorkObject(const QString &name, const QString &databaseFile,
                                       const QString &target, TAbortCallback callback,
                                       const TAVGScanOptions *options, TWorkDoneEvent onDone)
    : TEngineWorkObject(std::move(onDone)), Name(name), DatabaseFile(databaseFile), Target(target),
      Options(nullptr), Callback(callback)
{
    if (options) {
        m_options = *options;
        Options = &*m_options;
    }
}

void TAVGScanWorkObject::DoWork()
{
    m_buffer = TEngineBuffer::Allocate(sizeof(TAVGScanResult), false);
    Result = Scan(Buffer());
}

int32_t TScanFileObj::Scan(TAVGScanResult *result)
{
    return ScanFile(DatabaseFile, Target, Callback, Options, result);
}

int32_t TScanPathObj::Scan(TAVGScanResult *result)
{
    return ScanPath(DatabaseFile, Target, Callback, Options, result);
}

TUpdVdbIncremental::TUpdVdbIncremental(TAbortCallback callback, int32_t count, const QStringList &options,
                                       TWorkDoneEvent onDone)
    : TEngineJob(std::move(onDone)), Count(count), Callback(callback)
{
    const int n = std::min<int>({count, int(Params.size()), int(options.size())});
    for (int i = 0; i < n; ++i)
        Params[std::size_t(i)] = options[i];
}

void TUpdVdbIncremental::DoWork()
{
    if (Count < 1 || Count > int32_t(Params.size())) {
        Result = -1;
        return;
    }
    Result = UpdVdbIncremental(Callback, Count, QStringList(Params.begin(), Params.begin() + Count));
}

void TSetEventTerminated::Execute()
{
    TSetEventTerminated instance;
    (void)instance;
    SetEventTerminated();
}
