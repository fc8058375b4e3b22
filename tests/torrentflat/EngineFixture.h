// Shared helpers for engine tests: real sessions on 127.0.0.1, files and torrents made
// on the spot, and a reader for the engine's comma text.
#pragma once

#include "LibTorrentFlat.h"
#include "LoopbackTracker.h"

#include <QDir>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

std::string Root(); // this test process's temporary folder
std::string MakeDir(const std::string &relative);
// Writes size bytes of reproducible pseudo-random content.
void WriteFile(const std::string &path, std::int64_t size, unsigned seed);
std::vector<char> ReadFile(const std::string &path);

// Points this process's app data folder at dataDir (the engine reads it when a session
// is created) and returns that session's torrents folder.
std::string UseDataFolder(const std::string &dataDir);

// CreateSession + InitializeSession listening on a free port.
int32_t StartSession();

TAddTorrentParamsRec AddParams(const std::string &savePath, int paused = 0, int autoManaged = 1);

// A torrent of sources (LF-separated) written to torrentPath, announcing to tracker.
bool MakeTorrentFile(const std::string &sources, const std::string &torrentPath, const std::string &tracker,
                     int pieceKB = 64);

std::string AddFile(int32_t session, const std::string &torrentPath, const std::string &savePath,
                    int paused = 0);

TTorrentStatusRec Status(int32_t session, const std::string &hash);

// A new session (its app data in dataDir) seeding torrentPath from savePath; returns
// it once it seeds and the tracker has heard from it, else 0 (hash is set either way).
int32_t StartSeeding(const std::string &dataDir, const std::string &torrentPath, const std::string &savePath,
                     const LoopbackTracker &tracker, std::string &hash);

// The torrent's download rate in bytes per second over about ms, measured between two
// moments its figure changed (the status comes from a periodic refresh, so that is
// when it is exact).
double MeasuredDownloadRate(int32_t session, const std::string &hash, int ms = 4000);

// Waits (processing events) until pred holds or ms pass.
bool WaitUntil(const std::function<bool()> &pred, int ms = 20000);

// Items of one comma-text line, and lines of a text.
std::vector<std::string> CommaItems(const std::string &line);
std::vector<std::string> Lines(const std::string &text);

} // namespace enginetest
