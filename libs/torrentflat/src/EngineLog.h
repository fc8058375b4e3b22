// The engine's own log, "<user app data>/Brambleworth/LibTorrentFlat.log".
#pragma once

#include <string>

namespace ltflat {

// Appends one time-stamped line; safe from any thread. Failures to write are ignored:
// the log must never stop the engine.
void Log(const std::string &line);

// printf-style convenience.
void Logf(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace ltflat
