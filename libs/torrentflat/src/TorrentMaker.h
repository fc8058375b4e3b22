// Building a v1 ".torrent" from files on disk, hashed on several threads.
#pragma once

#include "LibTorrentFlat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ltflat {

struct MakeRequest
{
    std::vector<std::string> sources; // files or folders
    std::vector<std::string> trackers;
    std::vector<std::string> urlSeeds;
    std::vector<std::string> dhtNodes; // "host:port"
    std::string comment;
    std::string torrentPath;
    std::string name;
    int pieceKB = 0;
    bool isPrivate = false;
    std::string creator;
    TCreateTorrentCallback pieceCallback = nullptr;
    TCreateTorrentCallback fileCallback = nullptr;
};

// Returns true when the ".torrent" was written; false on any failure or abort, with the
// reason in the engine log.
bool MakeTorrent(const MakeRequest &request);

// The magnet link of a ".torrent" file in at most capacity bytes, dropping whole
// tracker and web-seed parameters (then the name) to fit; empty when it cannot.
std::string MagnetLinkFitting(const std::string &torrentPath, std::size_t capacity);

} // namespace ltflat
