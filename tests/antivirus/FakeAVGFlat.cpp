// A scripted stand-in for AVGFlat.so: records what it is given and raises on
// request, so the binding's own rules can be checked exactly.
#define AVGFLAT_TYPES_ONLY
#include "AVGFlat.h"

#include <cstdarg>
#include <stdexcept>
#include <string>
#include <vector>

// Gives each entry point C linkage and default visibility, so dlsym can find it by its plain name;
// FakeEntry in the test support looks the test controls up this way.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
// Set through FakeSetThrow. A nonzero value makes FinalizeAVGFlat or ScanFile throw
// std::runtime_error out of its C entry point, but only after the call has been counted and
// recorded.
int g_throwOnFinalize = 0;
int g_throwOnScan = 0;
// Counts calls to the recording entry points only. ScanPartialFile, ScanStream, UpdVdbSingleFile,
// UpdVdbMultiFile and UpdGetFullDatabase return -1 without counting.
int g_calls = 0;
int g_finalized = 0;
// Stays -1 until UpdVdbIncremental runs, so a test can tell that it was never called from a call
// with zero texts.
int32_t g_updateCount = -1;
std::vector<std::u16string> g_updateTexts;
std::u16string g_initPath;
int32_t g_initOption = -1;
// The recursion depth of the options each scan call was given; -1 for none.
int32_t g_scanFileDepth = -1;
int32_t g_scanPathDepth = -1;
} // namespace

// Test controls.
FAKE_API void FakeSetThrow(int onFinalize, int onScan)
{
    g_throwOnFinalize = onFinalize;
    g_throwOnScan = onScan;
}
FAKE_API int FakeCalls()
{
    return g_calls;
}
FAKE_API int FakeFinalized()
{
    return g_finalized;
}
FAKE_API int32_t FakeUpdateCount()
{
    return g_updateCount;
}
FAKE_API const char16_t *FakeUpdateText(int i)
{
    // An index out of range gives null, which avtest::Text turns into an empty QString.
    return i >= 0 && i < int(g_updateTexts.size()) ? g_updateTexts[std::size_t(i)].c_str() : nullptr;
}
FAKE_API const char16_t *FakeInitPath()
{
    // The pointer stays valid only until the next InitializeAVGFlat assigns g_initPath again.
    return g_initPath.c_str();
}
FAKE_API int32_t FakeInitOption()
{
    return g_initOption;
}
FAKE_API int32_t FakeScanDepth(int path)
{
    return path ? g_scanPathDepth : g_scanFileDepth;
}

FAKE_API int32_t InitializeAVGFlat(const TAVGChar *path, int32_t option, int32_t)
{
    ++g_calls;
    // Copies the caller's path, read as char16_t up to its terminating zero, so the test can still
    // read it after the caller's buffer is gone.
    g_initPath = reinterpret_cast<const char16_t *>(path);
    g_initOption = option;
    return 0;
}
FAKE_API void SetEventTerminated()
{
    ++g_calls;
}
FAKE_API void FinalizeAVGFlat()
{
    ++g_calls;
    ++g_finalized;
    // The finalized count goes up before the throw, so a test sees the call even when it raised.
    if (g_throwOnFinalize) throw std::runtime_error("finalize failed");
}
FAKE_API int32_t GetAVGVersion(TAVGVersionBuffer *b)
{
    ++g_calls;
    b->SdkVersion = 7;
    b->CoreVersion = 8;
    return 0;
}
FAKE_API int32_t GetVDBVersion(const TAVGChar *, TAVGVdbVersionBuffer *b)
{
    ++g_calls;
    b->Version = 4242;
    return 0;
}
FAKE_API int32_t ScanFile(const TAVGChar *, const TAVGChar *, TAbortCallback, const TAVGScanOptions *o,
                          TAVGScanResult *)
{
    ++g_calls;
    // Null options are recorded as -1, which keeps them apart from any depth that was passed.
    g_scanFileDepth = o ? o->rd : -1;
    if (g_throwOnScan) throw std::runtime_error("scan failed");
    return 0;
}
FAKE_API int32_t ScanPartialFile()
{
    return -1;
}
FAKE_API int32_t ScanPath(const TAVGChar *, const TAVGChar *, TAbortCallback, const TAVGScanOptions *o,
                          TAVGScanResult *)
{
    ++g_calls;
    g_scanPathDepth = o ? o->rd : -1;
    return 0;
}
FAKE_API int32_t ScanStream()
{
    return -1;
}
FAKE_API int32_t UpdVdbSingleFile()
{
    return -1;
}
FAKE_API int32_t UpdVdbMultiFile()
{
    return -1;
}
// The variadic part holds count TAVGChar pointers. Each one is copied before va_end, and the list
// is cleared first so only the latest call is reported.
FAKE_API int32_t UpdVdbIncremental(TAbortCallback, int32_t count, ...)
{
    ++g_calls;
    g_updateCount = count;
    g_updateTexts.clear();
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i)
        g_updateTexts.emplace_back(reinterpret_cast<const char16_t *>(va_arg(args, const TAVGChar *)));
    va_end(args);
    return 0;
}
#ifndef FAKE_WITHOUT_FULL_DATABASE
// Defining FAKE_WITHOUT_FULL_DATABASE leaves this export out of the built library.
FAKE_API int32_t UpdGetFullDatabase()
{
    return -1;
}
#endif
