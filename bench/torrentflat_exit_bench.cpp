// The engine's clean exit with many torrents: a session adds N torrents, every one of
// them changes, and DeleteSession must save them all. Then a second session loads
// them back from their resume data and exits at once, as a restart does. Prints the
// exit times (the resume files written, and the session ended) and how many ".fastresume"
// files are valid and current afterwards.
//
// torrentflat_exit_bench [count = 10000]
#include "BenchTorrents.h"
#include "LibTorrentFlat.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/read_resume_data.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace lt = libtorrent;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

int32_t Start()
{
    int32_t session = CreateSession("BW", 1, 0, 0, 0);
    TSessionParamsRec sp{};
    sp.download_limit = sp.upload_limit = -1;
    InitializeSession(session, &sp);
    return session;
}

std::vector<std::string> AddAll(int32_t session, const std::vector<std::string> &torrents,
                                const std::string &save)
{
    TAddTorrentParamsRec params{};
    params.paused = 1;
    params.duplicate_is_error = 1;
    params.max_uploads = params.torrent_download_limit = params.torrent_upload_limit = -1;
    std::vector<std::string> hashes;
    for (const std::string &t : torrents) {
        char hash[LTF_HASH_BUFFER_SIZE] = {};
        if (AddTorrentFile(session, &params, save.c_str(), static_cast<int32_t>(save.size()), t.c_str(),
                           static_cast<int32_t>(t.size()), hash))
            hashes.push_back(hash);
    }
    return hashes;
}

// Resume files that parse, belong to their torrent and carry the change made before exit.
int CountCurrent(const std::string &folder, const std::vector<std::string> &hashes)
{
    int ok = 0;
    for (const std::string &h : hashes) {
        std::ifstream in(folder + h + ".fastresume", std::ios::binary);
        std::vector<char> buf((std::istreambuf_iterator<char>(in)), {});
        lt::error_code ec;
        lt::add_torrent_params atp =
            lt::read_resume_data(lt::span<const char>(buf.data(), static_cast<long>(buf.size())), ec);
        if (!ec && lt::aux::to_hex(atp.info_hashes.get_best().to_string()) == h &&
            (atp.flags & lt::torrent_flags::sequential_download))
            ++ok;
    }
    return ok;
}

// The time from since until a session deleted then has ended in the background (as
// the process's end waits for it): a new session waits for it first.
Clock::duration EndedAfter(Clock::time_point since)
{
    DeleteSession(CreateSession("BW", 1, 0, 0, 0), 1, 1);
    return Clock::now() - since;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    setenv("BRAMBLEWORTH_LOOPBACK_ONLY", "1", 1);
    const fs::path work = fs::temp_directory_path() / "bw-torrentflat-exit-bench";
    fs::remove_all(work / "app");
    setenv("XDG_DATA_HOME", (work / "app").c_str(), 1);
    const std::string folder = (work / "app" / "Brambleworth" / "torrents").string() + "/";
    auto torrents = benchtorrents::MakeTorrents(work / ("src" + std::to_string(count)), count);
    const std::string save = (work / "save").string();

    int32_t session = Start();
    auto t0 = Clock::now();
    std::vector<std::string> hashes = AddAll(session, torrents, save);
    std::printf("added %zu torrents in %.2f s\n", hashes.size(), Seconds(Clock::now() - t0));
    // Every torrent changes, so every one needs saving at exit.
    for (const std::string &h : hashes)
        SetSequential(session, h.c_str(), 1);
    t0 = Clock::now();
    DeleteSession(session, 60, 1);
    std::printf("exit 1: %.2f s, %d of %zu .fastresume valid and current\n", Seconds(Clock::now() - t0),
                CountCurrent(folder, hashes), hashes.size());
    // The session's network thread ends in the background; a new session waits for it.
    std::printf("exit 1 ended: %.2f s\n", Seconds(EndedAfter(t0)));

    // A restart: every torrent comes back from its resume data, and the session ends
    // while the start-up burst of alerts is still arriving.
    std::vector<std::string> saved;
    for (const std::string &h : hashes)
        saved.push_back(folder + h + ".torrent");
    session = Start();
    t0 = Clock::now();
    std::vector<std::string> again = AddAll(session, saved, save);
    std::printf("re-added %zu torrents in %.2f s\n", again.size(), Seconds(Clock::now() - t0));
    t0 = Clock::now();
    DeleteSession(session, 60, 1);
    const auto exit2 = Clock::now() - t0;
    const auto ended2 = EndedAfter(t0);
    std::printf("exit 2: %.2f s (ended after %.2f s), %d of %zu .fastresume valid and current\n",
                Seconds(exit2), Seconds(ended2), CountCurrent(folder, hashes), hashes.size());
    return 0;
}
