#pragma once
// Fetching one listed file: libcurl, redirects followed by hand so every hop is
// checked, written to "<file>.part" and renamed once whole.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace isxdl {

struct DownloadItem
{
    std::string url;
    std::string fileName;
    std::uint64_t sizeHint = 0;
    // More than this many bytes (announced or arriving) fail the file; 0: no limit.
    std::uint64_t maxBytes = 0;
};

// done/total in bytes; total is 0 while unknown.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// True when BRAMBLEWORTH_LOOPBACK_ONLY confines this run.
bool LoopbackOnly();
// True for "localhost" and addresses in 127.0.0.0/8 or ::1.
bool IsLoopbackHost(const std::string &host);

// Fetches item; on failure error holds a sentence for the user and no
// "<file>.part" or new "<file>" is left behind (an older "<file>" stays).
bool FetchFile(const DownloadItem &item, long totalTimeoutSeconds, const std::atomic<bool> &cancel,
               const ProgressFn &progress, std::string &error);

} // namespace isxdl
