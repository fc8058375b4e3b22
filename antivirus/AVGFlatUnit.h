#pragma once
// The run-time binding of the anti-virus library AVGFlat.so. The program does
// not link it: the first wrapper call loads it from the program folder and
// resolves its thirteen entry points; while it cannot be loaded, the function
// wrappers return -1 and the procedures do nothing, and every call tries again.
// Calls come from the anti-virus pool's single worker, except SetEventTerminated,
// which the window thread makes while a scan may run; a lock keeps loading and
// unloading apart from it (calls themselves are not serialised here).
#define AVGFLAT_TYPES_ONLY
#include "AVGFlat.h"
#undef AVGFLAT_TYPES_ONLY

#include <QString>
#include <QStringList>

// The library's file name in the program folder.
inline constexpr const char *AVGFlatLibraryName = "AVGFlat.so";

// The folder the library is loaded from: the running program's folder, unless
// a test points it elsewhere. Never the current directory.
QString AVGFlatFolder();
void SetAVGFlatFolder(const QString &folder); // empty restores the program folder

// True when the library is loaded and all thirteen entry points resolved.
bool LoadAVGFlat();
void UnloadAVGFlat();
bool AVGFlatLoaded();

void InitializeAVGFlat(const QString &dataPath, int32_t option, int32_t reserved);
void SetEventTerminated();
// Always leaves the library unloaded, also when the call raised.
void FinalizeAVGFlat();
int32_t GetAVGVersion(TAVGVersionBuffer *buffer);
int32_t GetVDBVersion(const QString &databaseFile, TAVGVdbVersionBuffer *buffer);
int32_t ScanFile(const QString &databaseFile, const QString &target, TAbortCallback callback,
                 const TAVGScanOptions *options, TAVGScanResult *result);
int32_t ScanPath(const QString &databaseFile, const QString &target, TAbortCallback callback,
                 const TAVGScanOptions *options, TAVGScanResult *result);
// -1 without a call when count is outside 1..16 or beyond options; passes the
// first count texts.
int32_t UpdVdbIncremental(TAbortCallback callback, int32_t count, const QStringList &options);

// The program's cancel callback: asks the library to stop once the program is
// shutting down.
extern "C" void AbortRequested(int32_t *abortFlag);

// Where the anti-virus engine keeps its files.
QString AVGDataFolder();   // "<common app data>/Brambleworth/avgx/"
QString AVGTempFolder();   // "<common app data>/Brambleworth/temp/"
QString AVGDatabaseFile(); // "incavi.avm" in the data folder
// The seven update options, in the library's order; the update index address
// comes from the caller (settings).
QStringList AVGUpdateOptions(const QString &updateIndexUrl);

// A text field of a result buffer (UTF-16, up to its NUL or the field's end).
template <std::size_t N> QString AVGText(const TAVGChar (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n])
        ++n;
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(field), qsizetype(n));
}
