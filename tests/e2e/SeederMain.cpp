// A second engine session in a process of its own, for the end-to-end tests:
// it runs the loopback tracker, makes a file of seeded random bytes and a
// torrent over it, seeds it, and prints what the test needs:
//   TORRENT <path> / HASH <hash> / MAGNET <link> / READY
// It seeds until its standard input closes.
//
// bw_e2e_seeder <folder> <name> <size in bytes> <seed>
#include "LibTorrentFlat.h"
#include "LoopbackTracker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {
void WriteRandomFile(const std::string &path, long long size, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> chunk(1 << 16);
    while (size > 0) {
        for (auto &v : chunk)
            v = rng();
        const long long n = std::min<long long>(size, static_cast<long long>(chunk.size() * 8));
        out.write(reinterpret_cast<const char *>(chunk.data()), n);
        size -= n;
    }
}

int Fail(const char *what)
{
    std::cout << "ERROR " << what << std::endl;
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) return Fail("usage: bw_e2e_seeder <folder> <name> <size> <seed>");
    const std::string folder = argv[1];
    const std::string name = argv[2];
    const long long size = std::atoll(argv[3]);
    const unsigned seed = static_cast<unsigned>(std::atoi(argv[4]));
    const std::string dataDir = folder + "/data";
    ::mkdir(folder.c_str(), 0700);
    ::mkdir(dataDir.c_str(), 0700);
    // Its own torrents folder, apart from the program's.
    ::setenv("XDG_DATA_HOME", (folder + "/appdata").c_str(), 1);

    LoopbackTracker tracker;
    const std::string file = dataDir + "/" + name;
    WriteRandomFile(file, size, seed);
    const std::string torrent = folder + "/" + name + ".torrent";
    const std::string announce = tracker.AnnounceUrl();
    if (!CreateNewTorrent(nullptr, nullptr, file.c_str(), int32_t(file.size()), announce.c_str(),
                          int32_t(announce.size()), "", 0, "", 0, "", 0, torrent.c_str(),
                          int32_t(torrent.size()), "", 0, 256, 0, "Brambleworth end-to-end seeder"))
        return Fail("CreateNewTorrent");

    const int32_t session = CreateSession("BW", 1, 0, 0, 0);
    if (!session) return Fail("CreateSession");
    TSessionParamsRec p{};
    p.download_limit = -1;
    p.upload_limit = -1;
    p.max_connections = 50;
    p.upload_slots_limit = 8;
    p.half_open_limit = 10;
    if (!InitializeSession(session, &p)) return Fail("InitializeSession");

    TAddTorrentParamsRec a{};
    a.auto_managed = 0;
    a.duplicate_is_error = 1;
    a.max_connections = 50;
    a.max_uploads = -1;
    a.torrent_upload_limit = -1;
    a.torrent_download_limit = -1;
    std::strncpy(a.save_path, dataDir.c_str(), sizeof a.save_path - 1);
    a.save_path_len = int32_t(std::strlen(a.save_path));
    char hash[LTF_HASH_BUFFER_SIZE] = {};
    if (!AddTorrentFile(session, &a, dataDir.c_str(), int32_t(dataDir.size()), torrent.c_str(),
                        int32_t(torrent.size()), hash))
        return Fail("AddTorrentFile");

    // Seeding only once the check of the data is done.
    for (int i = 0; i < 600; ++i) {
        TTorrentStatusRec s{};
        GetTorrentStatus(session, hash, &s);
        if (s.state == 5) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    char magnet[LTF_MAGNET_BUFFER_SIZE] = {};
    if (MakeMagnetLink(torrent.c_str(), int32_t(torrent.size()), magnet, sizeof magnet - 1) < 0)
        return Fail("MakeMagnetLink");

    std::cout << "TORRENT " << torrent << "\nHASH " << hash << "\nMAGNET " << magnet << "\nREADY"
              << std::endl;
    // Status lines on the error stream help when a transfer stalls.
    const bool verbose = std::getenv("BW_SEEDER_VERBOSE") != nullptr;
    std::thread watch([&] {
        while (verbose) {
            TTorrentStatusRec s{};
            GetTorrentStatus(session, hash, &s);
            std::cerr << "seeder: state " << s.state << " peers " << s.num_peers << " up " << s.upload_rate
                      << " total up " << s.total_upload << std::endl;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    watch.detach();
    DeleteSession(session, 10, 1);
    return 0;
}
