#include "AVGFlatUnit.h"

#include "GlobalUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <dlfcn.h>
#include <mutex>

namespace {

using TInitializeAVGFlat = int32_t (*)(const TAVGChar *, int32_t, int32_t);
using TProc = void (*)();
using TGetAVGVersion = int32_t (*)(TAVGVersionBuffer *);
using TGetVDBVersion = int32_t (*)(const TAVGChar *, TAVGVdbVersionBuffer *);
using TScan = int32_t (*)(const TAVGChar *, const TAVGChar *, TAbortCallback, const TAVGScanOptions *,
                          TAVGScanResult *);
using TUpdVdbIncremental = int32_t (*)(TAbortCallback, int32_t, ...);

// Resolution order; every name must resolve.
constexpr const char *EntryNames[13] = {
    "InitializeAVGFlat", "SetEventTerminated", "FinalizeAVGFlat",   "GetAVGVersion", "GetVDBVersion",
    "ScanFile",          "ScanPartialFile",    "ScanPath",          "ScanStream",    "UpdVdbSingleFile",
    "UpdVdbMultiFile",   "UpdVdbIncremental",  "UpdGetFullDatabase"};
enum EntryIndex
{
    eInit,
    eTerminate,
    eFinalize,
    eVersion,
    eVdb,
    eScanFile,
    ePartial,
    eScanPath,
    eStream,
    eSingle,
    eMulti,
    eIncremental,
    eFull
};

// Guards loading and unloading only, never a call into the library, except
// SetEventTerminated: the window thread calls it while the worker may be
// inside the library, and it must not race a load or an unload there.
std::recursive_mutex g_bindLock;
void *g_handle = nullptr;
void *g_entries[13] = {};
QString g_folderOverride;

template <typename F> F Entry(EntryIndex i)
{
    return reinterpret_cast<F>(g_entries[i]);
}

const TAVGChar *Text(const QString &s)
{
    // utf16() of an empty string is an empty string, never null.
    return reinterpret_cast<const TAVGChar *>(s.utf16());
}

// Unloads at program end.
struct TUnloadAtExit
{
    ~TUnloadAtExit() { UnloadAVGFlat(); }
} g_unloadAtExit;

} // namespace

QString AVGFlatFolder()
{
    if (!g_folderOverride.isEmpty()) return g_folderOverride;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

void SetAVGFlatFolder(const QString &folder)
{
    g_folderOverride = folder;
}

bool AVGFlatLoaded()
{
    std::lock_guard guard(g_bindLock);
    return g_handle != nullptr;
}

bool LoadAVGFlat()
{
    std::lock_guard guard(g_bindLock);
    if (g_handle) return true;
    const QString folder = AVGFlatFolder();
    // Only an absolute path, so the loader never searches (and never the current directory).
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return false;
    const QString path = QDir(folder).absoluteFilePath(QString::fromLatin1(AVGFlatLibraryName));
    g_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!g_handle) return false;
    bool ok = true;
    for (int i = 0; i < 13; ++i) {
        g_entries[i] = ::dlsym(g_handle, EntryNames[i]);
        ok = ok && g_entries[i];
    }
    if (!ok) UnloadAVGFlat();
    return ok;
}

void UnloadAVGFlat()
{
    std::lock_guard guard(g_bindLock);
    if (g_handle) ::dlclose(g_handle);
    g_handle = nullptr;
    std::fill(std::begin(g_entries), std::end(g_entries), nullptr);
}

void InitializeAVGFlat(const QString &dataPath, int32_t option, int32_t reserved)
{
    if (LoadAVGFlat()) Entry<TInitializeAVGFlat>(eInit)(Text(dataPath), option, reserved);
}

void SetEventTerminated()
{
    std::lock_guard guard(g_bindLock);
    if (LoadAVGFlat()) Entry<TProc>(eTerminate)();
}

void FinalizeAVGFlat()
{
    if (!LoadAVGFlat()) return;
    struct TUnload
    {
        ~TUnload() { UnloadAVGFlat(); }
    } unload;
    Entry<TProc>(eFinalize)();
}

int32_t GetAVGVersion(TAVGVersionBuffer *buffer)
{
    return LoadAVGFlat() ? Entry<TGetAVGVersion>(eVersion)(buffer) : -1;
}

int32_t GetVDBVersion(const QString &databaseFile, TAVGVdbVersionBuffer *buffer)
{
    return LoadAVGFlat() ? Entry<TGetVDBVersion>(eVdb)(Text(databaseFile), buffer) : -1;
}

int32_t ScanFile(const QString &databaseFile, const QString &target, TAbortCallback callback,
                 const TAVGScanOptions *options, TAVGScanResult *result)
{
    return LoadAVGFlat()
               ? Entry<TScan>(eScanFile)(Text(databaseFile), Text(target), callback, options, result)
               : -1;
}

int32_t ScanPath(const QString &databaseFile, const QString &target, TAbortCallback callback,
                 const TAVGScanOptions *options, TAVGScanResult *result)
{
    return LoadAVGFlat()
               ? Entry<TScan>(eScanPath)(Text(databaseFile), Text(target), callback, options, result)
               : -1;
}

int32_t UpdVdbIncremental(TAbortCallback callback, int32_t count, const QStringList &options)
{
    if (!LoadAVGFlat()) return -1;
    if (count < 1 || count > 16 || count > options.size()) return -1;
    const TAVGChar *t[16] = {};
    for (int32_t i = 0; i < count; ++i)
        t[i] = Text(options[i]);
    const auto call = Entry<TUpdVdbIncremental>(eIncremental);
    // A variadic call passes exactly count texts.
    switch (count) {
    case 1:
        return call(callback, count, t[0]);
    case 2:
        return call(callback, count, t[0], t[1]);
    case 3:
        return call(callback, count, t[0], t[1], t[2]);
    case 4:
        return call(callback, count, t[0], t[1], t[2], t[3]);
    case 5:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4]);
    case 6:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4], t[5]);
    case 7:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
    case 8:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
    case 9:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);
    case 10:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9]);
    case 11:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10]);
    case 12:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10],
                    t[11]);
    case 13:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11],
                    t[12]);
    case 14:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11],
                    t[12], t[13]);
    case 15:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11],
                    t[12], t[13], t[14]);
    default:
        return call(callback, count, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11],
                    t[12], t[13], t[14], t[15]);
    }
}

extern "C" void AbortRequested(int32_t *abortFlag)
{
    if (abortFlag && Global().GetTerminating()) *abortFlag = 1;
}

QString AVGDataFolder()
{
    return SpecialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("Brambleworth/avgx/");
}

QString AVGTempFolder()
{
    return SpecialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("Brambleworth/temp/");
}

QString AVGDatabaseFile()
{
    return AVGDataFolder() + QStringLiteral("incavi.avm");
}

QStringList AVGUpdateOptions(const QString &updateIndexUrl)
{
    const QString program = QCoreApplication::applicationDirPath() + u'/';
    return {QStringLiteral("-path=") + AVGDataFolder(),
            QStringLiteral("-http=") + updateIndexUrl,
            QStringLiteral("-temp=") + AVGTempFolder(),
            QStringLiteral("-unzip=") + program + QStringLiteral("bw7zip"),
            QStringLiteral("-wget=") + program + QStringLiteral("wget"),
            QStringLiteral("-user="),
            QStringLiteral("-pass=")};
}
