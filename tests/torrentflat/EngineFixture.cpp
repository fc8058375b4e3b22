/*
 * Test helpers that drive the flat engine API: they make folders and reproducible payload files
 * under the process's test root, build and add torrents, start sessions and poll until a condition
 * holds. A data folder is chosen with UseDataFolder before StartSession, the order StartSeeding
 * keeps, and the torrents folder it returns is where tests look for the engine's kept files.
 * Status, WaitUntil and MeasuredDownloadRate form the polling path, and CommaItems and Lines split
 * the engine's text replies.
 */
#include "EngineFixture.h"

#include "TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

namespace enginetest {

std::string Root()
{
    return bwtest::TestRoot().toStdString();
}

std::string MakeDir(const std::string &relative)
{
    // mkpath also creates missing parents and still succeeds when the folder already exists, so
    // two tests may share one name.
    std::string path = Root() + "/" + relative;
    QDir().mkpath(QString::fromStdString(path));
    return path;
}

void WriteFile(const std::string &path, std::int64_t size, unsigned seed)
{
    // A fixed seed gives the same bytes on every run, so two calls with one seed write identical
    // files.
    std::mt19937_64 rng(seed);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> chunk(8192);
    while (size > 0) {
        for (auto &v : chunk)
            v = rng();
        // Each pass refills 8192 words (65536 bytes) and writes only what is left: size 200000
        // writes 65536 three times, then 3392.
        std::int64_t n = std::min<std::int64_t>(size, static_cast<std::int64_t>(chunk.size() * 8));
        out.write(reinterpret_cast<const char *>(chunk.data()), n);
        size -= n;
    }
}

std::vector<char> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector, not an error.
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

std::string UseDataFolder(const std::string &dataDir)
{
    QDir().mkpath(QString::fromStdString(dataDir));
    ::setenv("XDG_DATA_HOME", dataDir.c_str(), 1);
    return dataDir + "/Brambleworth/torrents/";
}

int32_t StartSession()
{
    int32_t s = CreateSession("BW", 1, 0, 0, 0);
    // A failed create or initialise gives 0, which callers treat as no session.
    if (!s) return 0;
    TSessionParamsRec p{};
    p.listen_port_lo = 0;
    p.listen_port_hi = 0;
    p.download_limit = -1;
    p.upload_limit = -1;
    p.max_connections = 50;
    p.upload_slots_limit = 5;
    p.half_open_limit = 10;
    // Asked for, but the loopback rule must keep them off.
    p.start_upnp = p.start_natpmp = p.start_lsd = p.start_dht = 1;
    if (!InitializeSession(s, &p)) return 0;
    return s;
}

TAddTorrentParamsRec AddParams(const std::string &savePath, int paused, int autoManaged)
{
    TAddTorrentParamsRec r{};
    r.paused = paused;
    r.auto_managed = autoManaged;
    r.duplicate_is_error = 1;
    r.max_connections = 50;
    r.max_uploads = -1;
    r.torrent_upload_limit = -1;
    r.torrent_download_limit = -1;
    // The record starts zeroed and at most size-1 bytes are copied, so save_path always ends in a
    // terminator. A longer path is cut, and save_path_len then holds the cut length.
    std::strncpy(r.save_path, savePath.c_str(), sizeof r.save_path - 1);
    r.save_path_len = static_cast<int32_t>(std::strlen(r.save_path));
    return r;
}

bool MakeTorrentFile(const std::string &sources, const std::string &torrentPath, const std::string &tracker,
                     int pieceKB)
{
    // Unused text fields are passed as empty strings of length 0. A nonzero result counts as
    // success.
    return CreateNewTorrent(nullptr, nullptr, sources.c_str(), static_cast<int32_t>(sources.size()),
                            tracker.c_str(), static_cast<int32_t>(tracker.size()), "", 0, "", 0, "", 0,
                            torrentPath.c_str(), static_cast<int32_t>(torrentPath.size()), "", 0, pieceKB, 0,
                            "Brambleworth/1.0.0.0 libtorrent/0.14.12.0") != 0;
}

std::string AddFile(int32_t session, const std::string &torrentPath, const std::string &savePath, int paused)
{
    TAddTorrentParamsRec params = AddParams(savePath, paused);
    // The zeroed buffer keeps hash a valid C string. The empty string returned on failure makes
    // the callers' 40-character checks fail.
    char hash[LTF_HASH_BUFFER_SIZE] = {};
    if (!AddTorrentFile(session, &params, savePath.c_str(), static_cast<int32_t>(savePath.size()),
                        torrentPath.c_str(), static_cast<int32_t>(torrentPath.size()), hash))
        return {};
    return hash;
}

TTorrentStatusRec Status(int32_t session, const std::string &hash)
{
    // The result of GetTorrentStatus is ignored. If the call writes nothing, the zeroed record
    // reports state 0, which none of the waits here accept.
    TTorrentStatusRec r{};
    GetTorrentStatus(session, hash.c_str(), &r);
    return r;
}

bool WaitUntil(const std::function<bool()> &pred, int ms)
{
    return bwtest::WaitFor(pred, ms);
}

int32_t StartSeeding(const std::string &dataDir, const std::string &torrentPath, const std::string &savePath,
                     const LoopbackTracker &tracker, std::string &hash)
{
    // This runs before the session is created, so the new session uses dataDir. hash is assigned
    // before the checks so the caller has it even when 0 is returned, and a session that fails a
    // check is deleted rather than left running.
    UseDataFolder(dataDir);
    const int32_t seed = StartSession();
    if (!seed) return 0;
    hash = AddFile(seed, torrentPath, savePath);
    if (hash.size() != 40 || !WaitUntil([&] { return Status(seed, hash).state == 5; }) ||
        !WaitUntil([&] { return tracker.Announces() > 0; })) {
        DeleteSession(seed, 5, 1);
        return 0;
    }
    return seed;
}

double MeasuredDownloadRate(int32_t session, const std::string &hash, int ms)
{
    // Waits up to 3 s for total_wanted_done to move and takes the time right after, so each end of
    // the interval lies just after a refresh. If the value never moves, the last reading and the
    // time it was taken are used.
    auto nextChange = [&](std::int64_t &value) {
        const std::int64_t before = Status(session, hash).total_wanted_done;
        WaitUntil([&] { return (value = Status(session, hash).total_wanted_done) != before; }, 3000);
        return std::chrono::steady_clock::now();
    };
    std::int64_t d0 = 0, d1 = 0;
    const auto t0 = nextChange(d0);
    // A predicate that is never true turns WaitUntil into a sleep of ms with events still
    // processed.
    WaitUntil([] { return false; }, ms);
    const auto t1 = nextChange(d1);
    // For example, 1,000,000 bytes at t0 and 5,000,000 at t1, 4.0 s later, gives 1,000,000 bytes
    // per second.
    return static_cast<double>(d1 - d0) / std::chrono::duration<double>(t1 - t0).count();
}

std::vector<std::string> CommaItems(const std::string &line)
{
    // The reader's grammar: outside quotes, commas, blanks and control characters end an
    // item; a quoted item runs to its closing quote with doubled quotes inside.
    std::vector<std::string> items;
    std::size_t i = 0;
    while (i < line.size()) {
        // For a, "b ""c""",,d the items are a, b "c" and d. Runs of separators add no empty item,
        // but "" yields one.
        while (i < line.size() && (static_cast<unsigned char>(line[i]) <= 0x20 || line[i] == ','))
            ++i;
        if (i >= line.size()) break;
        std::string item;
        if (line[i] == '"') {
            ++i;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    // After the closing quote the outer loop resumes at separator skipping, so
                    // "a"b gives the two items a and b.
                    ++i;
                    break;
                }
                item += line[i++];
            }
        } else {
            while (i < line.size() && static_cast<unsigned char>(line[i]) > 0x20 && line[i] != ',')
                item += line[i++];
        }
        items.push_back(item);
    }
    return items;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out.push_back(cur);
            cur.clear();
            // CR LF counts as one break, so "a\r\n\nb" gives a, an empty line, and b.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // A final break adds no trailing empty line.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

} // namespace enginetest
