// Many small torrents with unique info-hashes for the engine's benchmarks; their data
// never exists, so they stay paused or queued. Made once per folder and count.
#pragma once

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace benchtorrents {

inline std::vector<std::string> MakeTorrents(const std::filesystem::path &dir, int count)
{
    namespace lt = libtorrent;
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths;
    std::mt19937_64 rng(count);
    for (int i = 0; i < count; ++i) {
        std::filesystem::path p = dir / ("t" + std::to_string(i) + ".torrent");
        if (!std::filesystem::exists(p)) {
            lt::file_storage files;
            files.add_file("item" + std::to_string(i) + "/data.bin", 16384);
            lt::create_torrent ct(files, 16384, lt::create_torrent::v1_only);
            std::string seed = std::to_string(rng()) + std::to_string(i);
            ct.set_hash(lt::piece_index_t(0), lt::hasher(seed.data(), static_cast<int>(seed.size())).final());
            std::vector<char> buf;
            lt::bencode(std::back_inserter(buf), ct.generate());
            std::ofstream(p, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
        }
        paths.push_back(p.string());
    }
    return paths;
}

} // namespace benchtorrents
