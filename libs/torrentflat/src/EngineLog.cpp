#include "EngineLog.h"

#include "FlatUtil.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/time.h>

namespace ltflat {

namespace {
std::mutex g_logMutex;
// The log is capped so a long-running session cannot fill the disk with it.
constexpr long kMaxLogBytes = 8L * 1024 * 1024;
} // namespace

void Log(const std::string &line)
{
    std::lock_guard lock(g_logMutex);
    std::string folder = AppDataFolder();
    std::string path = folder + "LibTorrentFlat.log";
    FILE *f = std::fopen(path.c_str(), "a");
    if (!f) {
        // Made only when missing: a start logs thousands of lines.
        MakePath(folder);
        f = std::fopen(path.c_str(), "a");
    }
    if (!f) return;
    if (std::ftell(f) > kMaxLogBytes) {
        std::fclose(f);
        std::rename(path.c_str(), (path + ".old").c_str());
        f = std::fopen(path.c_str(), "a");
        if (!f) return;
    }
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    tm local{};
    ::localtime_r(&tv.tv_sec, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    std::fprintf(f, "%s %s\n", stamp, ReplaceControls(line).c_str());
    std::fclose(f);
}

void Logf(const char *format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Log(buffer);
}

} // namespace ltflat
