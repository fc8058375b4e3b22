/*
 * Builds a v1 torrent from files and folders on disk and derives magnet links from torrent files.
 * MakeTorrent turns the sources into a sorted list of SourceFile entries with their in-torrent
 * paths and sets up a libtorrent create_torrent with trackers, web seeds, DHT nodes and metadata.
 * ContentReader presents those files as one continuous byte stream. HashPieces hashes that stream
 * on worker threads while the calling thread reports progress, and MakeTorrent then bencodes the
 * result and writes it atomically. MagnetLinkFitting reads a torrent file back and drops whole
 * parameters from its magnet link until it fits.
 */
#include "TorrentMaker.h"

#include "EngineLog.h"
#include "FlatUtil.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lt = libtorrent;

namespace ltflat {

namespace {

// The size is taken from stat when the file is collected, and pieces are laid out from it; if the
// file is shorter when hashed, ContentReader::Read fails.
struct SourceFile
{
    std::string path;     // on disk
    std::string relative; // inside the torrent, '/'-separated
    std::int64_t size = 0;
};

// "a/b" gives "b" and "a" gives "a"; a trailing slash would give an empty name, so callers strip
// slashes first.
std::string BaseName(const std::string &path)
{
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentName(const std::string &path)
{
    std::size_t slash = path.find_last_of('/');
    // "/home/u/a" gives "u"; "a" and "/a" give an empty name, which the caller replaces with
    // "torrent".
    if (slash == std::string::npos || slash == 0) return {};
    return BaseName(path.substr(0, slash));
}

std::string StripTrailingSlashes(std::string p)
{
    // "dir//" becomes "dir", while a lone "/" is kept rather than emptied.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Regular files below folder, depth first; symbolic links are not followed so a link
// cannot pull outside data into the torrent.
bool CollectFolder(const std::string &folder, const std::string &relative, std::vector<SourceFile> &out)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return false;
    // Names are gathered and the directory closed before recursing, so only one directory handle
    // is open at a time; readdir order is unspecified and MakeTorrent sorts later.
    std::vector<std::string> names;
    while (dirent *e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(dir);
    for (const std::string &n : names) {
        std::string full = folder + "/" + n;
        struct stat st
        {
        };
        // Entries that vanish between readdir and lstat are skipped; links, fifos, sockets and
        // devices are ignored.
        if (::lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A failing subfolder fails the whole collection.
            if (!CollectFolder(full, relative + "/" + n, out)) return false;
        } else if (S_ISREG(st.st_mode)) {
            out.push_back({full, relative + "/" + n, static_cast<std::int64_t>(st.st_size)});
        }
    }
    return true;
}

// Reads byte ranges of the concatenated files with pread, one descriptor per file.
class ContentReader
{
public:
    // m_starts[i] is file i's offset in the concatenation; sizes 10, 0, 5 give starts 0, 10, 10
    // and a total of 15. Only a reference to files is kept, so that vector must outlive the
    // reader.
    explicit ContentReader(const std::vector<SourceFile> &files) : m_files(files)
    {
        std::int64_t offset = 0;
        for (const SourceFile &f : files) {
            m_starts.push_back(offset);
            offset += f.size;
        }
        m_total = offset;
        m_fds.assign(files.size(), -1);
    }
    ~ContentReader()
    {
        for (int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }

    bool Open()
    {
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            // If any open fails, descriptors opened so far are closed by the destructor.
            m_fds[i] = ::open(m_files[i].path.c_str(), O_RDONLY | O_CLOEXEC);
            if (m_fds[i] < 0) {
                Logf("CreateNewTorrent: cannot open %s", m_files[i].path.c_str());
                return false;
            }
            ::posix_fadvise(m_fds[i], 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        return true;
    }

    std::int64_t Total() const { return m_total; }

    // Fills buf with length bytes from offset; false when a file came up short.
    bool Read(std::int64_t offset, char *buf, std::int64_t length) const
    {
        // upper_bound finds the first start past offset, and the entry before it holds offset;
        // with starts 0, 10, 10 and offset 10 this picks index 2 and skips the empty file. offset
        // must be below Total.
        auto it = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
        std::size_t i = static_cast<std::size_t>(it - m_starts.begin()) - 1;
        while (length > 0 && i < m_files.size()) {
            std::int64_t inFile = offset - m_starts[i];
            // Empty files met later give n = 0 and are simply stepped over.
            std::int64_t n = std::min(length, m_files[i].size - inFile);
            std::int64_t done = 0;
            while (done < n) {
                ssize_t r = ::pread(m_fds[i], buf + done, static_cast<std::size_t>(n - done), inFile + done);
                if (r < 0 && errno == EINTR) continue;
                // A zero-byte read means the file shrank after it was sized.
                if (r <= 0) return false;
                done += r;
            }
            buf += n;
            offset += n;
            length -= n;
            ++i;
        }
        // Length left over means the range ran past the last file.
        return length == 0;
    }

private:
    const std::vector<SourceFile> &m_files;
    std::vector<std::int64_t> m_starts;
    std::vector<int> m_fds;
    std::int64_t m_total = 0;
};

// Hashes every piece on worker threads; the calling thread reports progress through
// the callbacks (which must run on it) and passes on an abort.
bool HashPieces(lt::create_torrent &ct, const ContentReader &reader, const std::vector<SourceFile> &files,
                const MakeRequest &req)
{
    const int numPieces = ct.num_pieces();
    const std::int64_t pieceSize = ct.piece_length();
    std::vector<lt::sha1_hash> hashes(static_cast<std::size_t>(numPieces));
    // Per-piece flags let the calling thread find how many leading pieces are finished, whatever
    // order workers finish in.
    std::vector<std::atomic<bool>> done(static_cast<std::size_t>(numPieces));
    std::atomic<int> next{0};
    std::atomic<bool> stop{false}, failed{false};
    std::mutex mutex;
    std::condition_variable cv;

    // Workers claim eight pieces at a time; next may pass numPieces, which ends a worker.
    constexpr int kBatch = 8;
    auto worker = [&] {
        std::vector<char> buf(static_cast<std::size_t>(pieceSize));
        while (!stop) {
            int first = next.fetch_add(kBatch);
            if (first >= numPieces) break;
            for (int p = first; p < std::min(numPieces, first + kBatch) && !stop; ++p) {
                // pieceSize is 64-bit so the offset cannot overflow. The last piece is short: 100
                // KiB in 32 KiB pieces gives four pieces, the last 4 KiB.
                std::int64_t off = p * pieceSize;
                std::int64_t len = std::min(pieceSize, reader.Total() - off);
                if (!reader.Read(off, buf.data(), len)) {
                    failed = true;
                    stop = true;
                    break;
                }
                hashes[static_cast<std::size_t>(p)] = lt::hasher(buf.data(), static_cast<int>(len)).final();
                done[static_cast<std::size_t>(p)].store(true, std::memory_order_release);
            }
            // The waiting loop has no predicate; the 20 ms timeout covers a missed notification.
            cv.notify_one();
        }
        cv.notify_one();
    };
    // One to eight threads (a hardware count of 0 gives 1), and never more than batches: 20 pieces
    // make 3 batches, so at most 3 threads.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    threads = std::min<unsigned>(threads, static_cast<unsigned>((numPieces + kBatch - 1) / kBatch));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    // prefix counts the leading pieces all hashed, so reported progress never moves backwards.
    int prefix = 0;
    int reported = -1;
    std::size_t fileReported = 0;
    bool aborted = false;
    while (true) {
        {
            std::unique_lock lock(mutex);
            cv.wait_for(lock, std::chrono::milliseconds(20));
        }
        while (prefix < numPieces && done[static_cast<std::size_t>(prefix)].load(std::memory_order_acquire))
            ++prefix;
        // Each file is reported once hashing has reached its first byte.
        std::int64_t reached = std::min<std::int64_t>(reader.Total(), prefix * pieceSize);
        // Recomputed each round as the summed size of files already reported.
        std::int64_t fileStart = 0;
        for (std::size_t i = 0; i < fileReported; ++i)
            fileStart += files[i].size;
        // A file is reported once its first byte lies within the hashed prefix; file 1 starts at 0
        // and is reported on the first round. Trailing empty files are reported when all pieces
        // are done.
        while (fileReported < files.size() && (fileStart <= reached || prefix == numPieces)) {
            if (req.fileCallback) {
                int32_t abort = 0;
                req.fileCallback(
                    static_cast<int32_t>(fileReported + 1),
                    static_cast<int32_t>(std::min<std::int64_t>(files[fileReported].size / 1024, INT32_MAX)),
                    &abort);
                aborted = aborted || abort != 0;
            }
            fileStart += files[fileReported].size;
            ++fileReported;
        }
        // reported starts at -1 so "0 of N" is sent on the first round; afterwards only changes
        // are sent.
        if (prefix != reported && req.pieceCallback) {
            int32_t abort = 0;
            req.pieceCallback(prefix, numPieces, &abort);
            aborted = aborted || abort != 0;
        }
        reported = prefix;
        // Setting stop makes workers quit after their current piece; they are joined below.
        if (aborted || failed || prefix == numPieces) {
            stop = true;
            break;
        }
    }
    for (std::thread &t : pool)
        t.join();
    if (failed) {
        Log("CreateNewTorrent: a source file could not be read whole (in use or changed)");
        return false;
    }
    if (aborted) {
        Log("CreateNewTorrent: aborted");
        return false;
    }
    // create_torrent is only touched here, on the calling thread, after all workers are joined.
    for (int p = 0; p < numPieces; ++p)
        ct.set_hash(lt::piece_index_t(p), hashes[static_cast<std::size_t>(p)]);
    return true;
}

} // namespace

bool MakeTorrent(const MakeRequest &req)
{
    if (req.sources.empty() || req.torrentPath.empty()) {
        Log("CreateNewTorrent: no sources or no torrent path");
        return false;
    }
    std::vector<SourceFile> files;
    bool singleFile = false;
    std::string rootName;
    // One file makes a single-file torrent; one folder puts every file under the folder's own
    // name.
    if (req.sources.size() == 1) {
        std::string src = StripTrailingSlashes(req.sources.front());
        struct stat st
        {
        };
        if (::stat(src.c_str(), &st) != 0) {
            Logf("CreateNewTorrent: %s does not exist", src.c_str());
            return false;
        }
        // A single source keeps its own name, so its data can be seeded where it lies.
        rootName = BaseName(src);
        if (S_ISREG(st.st_mode)) {
            singleFile = true;
            files.push_back({src, rootName, static_cast<std::int64_t>(st.st_size)});
        } else if (!CollectFolder(src, rootName, files)) {
            Logf("CreateNewTorrent: cannot read folder %s", src.c_str());
            return false;
        }
    } else {
        // Several sources go under req.name, else the first source's parent folder name, else
        // "torrent", each keeping its base name.
        rootName = req.name.empty() ? ParentName(StripTrailingSlashes(req.sources.front())) : req.name;
        if (rootName.empty()) rootName = "torrent";
        for (const std::string &raw : req.sources) {
            std::string src = StripTrailingSlashes(raw);
            struct stat st
            {
            };
            if (::stat(src.c_str(), &st) != 0) {
                Logf("CreateNewTorrent: %s does not exist", src.c_str());
                return false;
            }
            if (S_ISREG(st.st_mode))
                files.push_back({src, rootName + "/" + BaseName(src), static_cast<std::int64_t>(st.st_size)});
            else if (!CollectFolder(src, rootName + "/" + BaseName(src), files))
                return false;
        }
    }
    // A stable order: the same sources always give the same torrent.
    std::sort(files.begin(), files.end(),
              [](const SourceFile &a, const SourceFile &b) { return a.relative < b.relative; });
    // Sorting makes equal paths adjacent; "a/x" and "b/x" as two sources both become root/x and
    // are refused.
    for (std::size_t i = 1; i < files.size(); ++i)
        if (files[i].relative == files[i - 1].relative) {
            Logf("CreateNewTorrent: two sources share the name %s", files[i].relative.c_str());
            return false;
        }
    std::int64_t total = 0;
    for (const SourceFile &f : files)
        total += f.size;
    // Torrents with no bytes, including those of only empty files, are refused.
    if (files.empty() || total == 0) {
        Log("CreateNewTorrent: the sources hold no data");
        return false;
    }

    try {
        lt::file_storage fs;
        for (const SourceFile &f : files)
            fs.add_file(f.relative, f.size);
        if (singleFile) fs.set_name(rootName);
        int pieceSize = 0;
        // The requested size is rounded up to a power of two from 16 KiB to 64 MiB, so 100 gives
        // 128 KiB; 0 leaves libtorrent to choose.
        if (req.pieceKB > 0) {
            pieceSize = 16 * 1024;
            while (pieceSize < req.pieceKB * 1024 && pieceSize < 64 * 1024 * 1024)
                pieceSize *= 2;
        }
        lt::create_torrent ct(fs, pieceSize, lt::create_torrent::v1_only);
        int tier = 0;
        // Each tracker gets its own tier, in the order given.
        for (const std::string &t : req.trackers)
            ct.add_tracker(t, tier++);
        for (const std::string &u : req.urlSeeds)
            ct.add_url_seed(u);
        for (const std::string &node : req.dhtNodes) {
            // The port follows the last colon; entries with no colon, a leading colon, a
            // non-numeric port (atoi gives 0) or a port outside 1..65535 are skipped.
            std::size_t colon = node.find_last_of(':');
            if (colon == std::string::npos || colon == 0) continue;
            int port = std::atoi(node.c_str() + colon + 1);
            if (port > 0 && port < 65536) ct.add_node({node.substr(0, colon), port});
        }
        if (!req.comment.empty()) ct.set_comment(req.comment.c_str());
        if (!req.creator.empty()) ct.set_creator(req.creator.c_str());
        ct.set_priv(req.isPrivate);

        ContentReader reader(files);
        if (!reader.Open() || !HashPieces(ct, reader, files, req)) return false;
        std::vector<char> out;
        // generate runs only after every piece hash has been set by HashPieces.
        lt::bencode(std::back_inserter(out), ct.generate());
        if (!WriteFileAtomically(req.torrentPath, out.data(), out.size())) {
            Logf("CreateNewTorrent: cannot write %s", req.torrentPath.c_str());
            return false;
        }
        Logf("Created %s (%zu file(s), %d pieces)", req.torrentPath.c_str(), files.size(), ct.num_pieces());
        return true;
    } catch (const std::exception &e) {
        Logf("CreateNewTorrent: %s", e.what());
        return false;
    }
}

std::string MagnetLinkFitting(const std::string &torrentPath, std::size_t capacity)
{
    // A missing, empty or oversized file yields an empty link.
    auto bytes = ReadWholeFile(torrentPath, kMaxTorrentFileBytes);
    if (!bytes || bytes->empty()) return {};
    lt::error_code ec;
    lt::torrent_info ti(lt::span<const char>(bytes->data(), static_cast<long>(bytes->size())), ec,
                        lt::from_span);
    if (ec) return {};
    std::string link = lt::make_magnet_uri(ti);
    std::size_t q = link.find('?');
    if (q == std::string::npos) return {};
    std::vector<std::string> params;
    std::size_t start = q + 1;
    // Splits the query on '&' keeping order; after the last parameter start passes the end and the
    // loop stops.
    while (start <= link.size()) {
        std::size_t amp = link.find('&', start);
        if (amp == std::string::npos) amp = link.size();
        params.push_back(link.substr(start, amp - start));
        start = amp + 1;
    }
    auto build = [&] {
        std::string out = link.substr(0, q + 1);
        for (std::size_t i = 0; i < params.size(); ++i)
            out += (i ? "&" : "") + params[i];
        return out;
    };
    auto dropLast = [&](const std::string &prefix) {
        // rfind with position 0 is a starts-with test; the last matching parameter is removed.
        for (std::size_t i = params.size(); i-- > 0;)
            if (params[i].rfind(prefix, 0) == 0) {
                params.erase(params.begin() + static_cast<long>(i));
                return true;
            }
        return false;
    };
    std::string out = build();
    // Whole parameters only: a cut link would be worse than a shorter one.
    while (out.size() > capacity &&
           (dropLast("ws=") || dropLast("tr=") || dropLast("x.pe=") || dropLast("dn=")))
        out = build();
    return out.size() <= capacity ? out : std::string();
}

} // namespace ltflat
