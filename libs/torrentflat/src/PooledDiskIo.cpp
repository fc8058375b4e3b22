#include "PooledDiskIo.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/performance_counters.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/settings_pack.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace ltflat {

namespace {

// libtorrent's posix storage opens, seeks and closes the file for every 16 KiB block it
// writes or reads, and hashes a finished piece by reading it back one block at a time:
// on a fast link the downloader spends more in those opens than in the writes. This
// back end keeps the files open and reads a piece for its hash in large reads. It only
// takes the plain case (every byte of the job in normal files that are downloaded, a
// v1 hash); anything else, and any job that fails here short of a refused write, is
// handed to the posix back end as it is, so part files, pad files, checking and the
// error reports stay libtorrent's.
class PooledDiskIo final : public lt::disk_interface, public lt::buffer_allocator_interface
{
public:
    PooledDiskIo(lt::io_context &ios, lt::settings_interface const &settings, lt::counters &counters)
        : m_ios(ios), m_settings(settings), m_counters(counters),
          m_inner(lt::posix_disk_io_constructor(ios, settings, counters))
    {
        ReadSettings();
    }

    ~PooledDiskIo() override
    {
        CloseAll();
        m_slots.clear(); // hands the inner storages back before the inner back end goes
        m_inner.reset();
        for (char *b : m_freeBuffers)
            std::free(b);
    }

    lt::storage_holder new_torrent(lt::storage_params const &p, std::shared_ptr<void> const &) override
    {
        int idx;
        if (!m_freeSlots.empty()) {
            idx = m_freeSlots.back();
            m_freeSlots.pop_back();
        } else {
            idx = static_cast<int>(m_slots.size());
            m_slots.emplace_back();
        }
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        CloseStorage(idx);
        s.inner.reset();
        s.files = &p.files;
        s.mapped.reset();
        if (p.mapped_files) s.mapped = std::make_unique<lt::file_storage>(*p.mapped_files);
        s.savePath = SharedPath(p.path);
        s.priorities = p.priorities;
        s.infoHash = p.info_hash;
        s.mode = p.mode;
        s.busy = 0;
        ++s.generation;
        return lt::storage_holder(lt::storage_index_t(idx), *this);
    }

    void remove_torrent(lt::storage_index_t storage) override
    {
        const int idx = static_cast<int>(storage);
        CloseStorage(idx);
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        ++s.generation;
        s.inner.reset(); // the inner back end's own remove_torrent
        s.files = nullptr;
        s.mapped.reset();
        s.savePath.reset();
        lt::aux::vector<lt::download_priority_t, lt::file_index_t>().swap(s.priorities);
        m_freeSlots.push_back(idx);
    }

    void async_read(lt::storage_index_t storage, lt::peer_request const &r,
                    std::function<void(lt::disk_buffer_holder, lt::storage_error const &)> handler,
                    lt::disk_job_flags_t flags) override
    {
        if (r.length > 0 && r.length <= lt::default_block_size) {
            char *buf = AllocateBuffer();
            lt::storage_error unused;
            if (buf && Transfer(static_cast<int>(storage), r.piece, r.start, buf, r.length, false, unused)) {
                m_counters.inc_stats_counter(lt::counters::num_blocks_read);
                m_counters.inc_stats_counter(lt::counters::num_read_ops);
                lt::post(m_ios, [this, h = std::move(handler), buf]() mutable {
                    h(lt::disk_buffer_holder(*this, buf, lt::default_block_size), lt::storage_error());
                });
                return;
            }
            if (buf) free_disk_buffer(buf);
        }
        m_inner->async_read(Inner(storage), r, std::move(handler), flags);
    }

    bool async_write(lt::storage_index_t storage, lt::peer_request const &r, char const *buf,
                     std::shared_ptr<lt::disk_observer> o,
                     std::function<void(lt::storage_error const &)> handler,
                     lt::disk_job_flags_t flags) override
    {
        lt::storage_error error;
        if (r.length > 0 && Transfer(static_cast<int>(storage), r.piece, r.start, const_cast<char *>(buf),
                                     r.length, true, error)) {
            m_counters.inc_stats_counter(lt::counters::num_blocks_written);
            m_counters.inc_stats_counter(lt::counters::num_write_ops);
            lt::post(m_ios, [h = std::move(handler)] { h(lt::storage_error()); });
            return false;
        }
        // A write the disk refused is reported here: the posix storage writes a block
        // shorter than its stream buffer (a torrent's last few bytes) into that buffer and
        // ignores the failure of the close that flushes it, so a full disk would lose the
        // block while the torrent counts it as written.
        if (error) {
            lt::post(m_ios, [h = std::move(handler), error] { h(error); });
            return false;
        }
        return m_inner->async_write(Inner(storage), r, buf, std::move(o), std::move(handler), flags);
    }

    void async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
                    lt::disk_job_flags_t flags,
                    std::function<void(lt::piece_index_t, lt::sha1_hash const &, lt::storage_error const &)>
                        handler) override
    {
        lt::sha1_hash hash;
        if (v2.empty() && (flags & lt::disk_interface::v1_hash) &&
            Hash(static_cast<int>(storage), piece, hash)) {
            lt::post(m_ios, [h = std::move(handler), piece, hash] { h(piece, hash, lt::storage_error()); });
            return;
        }
        m_inner->async_hash(Inner(storage), piece, v2, flags, std::move(handler));
    }

    void
    async_hash2(lt::storage_index_t storage, lt::piece_index_t piece, int offset, lt::disk_job_flags_t flags,
                std::function<void(lt::piece_index_t, lt::sha256_hash const &, lt::storage_error const &)>
                    handler) override
    {
        m_inner->async_hash2(Inner(storage), piece, offset, flags, std::move(handler));
    }

    void async_move_storage(
        lt::storage_index_t storage, std::string p, lt::move_flags_t flags,
        std::function<void(lt::status_t, std::string const &, lt::storage_error const &)> handler) override
    {
        const int idx = Begin(storage);
        m_inner->async_move_storage(
            Inner(storage), std::move(p), flags,
            [this, idx, gen = Generation(idx),
             h = std::move(handler)](lt::status_t st, std::string const &path, lt::storage_error const &e) {
                // The path the posix storage now uses, moved or not.
                if (Slot *s = End(idx, gen)) {
                    s->savePath = SharedPath(path);
                    Shed(*s);
                }
                h(st, path, e);
            });
    }

    void async_release_files(lt::storage_index_t storage, std::function<void()> handler) override
    {
        CloseStorage(static_cast<int>(storage));
        if (HasInner(storage))
            m_inner->async_release_files(Inner(storage), std::move(handler));
        else if (handler)
            lt::post(m_ios, std::move(handler)); // no files open anywhere
    }

    void async_check_files(lt::storage_index_t storage, lt::add_torrent_params const *resume_data,
                           lt::aux::vector<std::string, lt::file_index_t> links,
                           std::function<void(lt::status_t, lt::storage_error const &)> handler) override
    {
        const int idx = Begin(storage);
        // The posix storage caches file sizes; the pool's writes went past it.
        m_inner->async_release_files(Inner(storage), [] {});
        m_inner->async_check_files(Inner(storage), resume_data, std::move(links),
                                   [this, idx, gen = Generation(idx),
                                    h = std::move(handler)](lt::status_t st, lt::storage_error const &e) {
                                       if (Slot *s = End(idx, gen)) Shed(*s);
                                       h(st, e);
                                   });
    }

    void async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler) override
    {
        CloseStorage(static_cast<int>(storage));
        const int idx = static_cast<int>(storage);
        if (HasInner(storage))
            m_inner->async_stop_torrent(Inner(storage),
                                        [this, idx, gen = Generation(idx), h = std::move(handler)] {
                                            if (Slot *s = Current(idx, gen)) Shed(*s);
                                            if (h) h();
                                        });
        else if (handler)
            lt::post(m_ios, std::move(handler));
    }

    void
    async_rename_file(lt::storage_index_t storage, lt::file_index_t index, std::string name,
                      std::function<void(std::string const &, lt::file_index_t, lt::storage_error const &)>
                          handler) override
    {
        const int idx = Begin(storage);
        m_inner->async_rename_file(Inner(storage), index, std::move(name),
                                   [this, idx, gen = Generation(idx), h = std::move(handler)](
                                       std::string const &n, lt::file_index_t f, lt::storage_error const &e) {
                                       if (Slot *s = End(idx, gen);
                                           s && !e && f >= lt::file_index_t(0) && f < s->Files().end_file()) {
                                           if (!s->mapped)
                                               s->mapped = std::make_unique<lt::file_storage>(*s->files);
                                           s->mapped->rename_file(f, n);
                                       }
                                       if (Slot *s = Current(idx, gen)) Shed(*s);
                                       h(n, f, e);
                                   });
    }

    void async_delete_files(lt::storage_index_t storage, lt::remove_flags_t options,
                            std::function<void(lt::storage_error const &)> handler) override
    {
        const int idx = Begin(storage);
        m_inner->async_delete_files(
            Inner(storage), options,
            [this, idx, gen = Generation(idx), h = std::move(handler)](lt::storage_error const &e) {
                End(idx, gen);
                h(e);
            });
    }

    void
    async_set_file_priority(lt::storage_index_t storage,
                            lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
                            std::function<void(lt::storage_error const &,
                                               lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
                                handler) override
    {
        const int idx = Begin(storage);
        m_inner->async_set_file_priority(
            Inner(storage), std::move(prio),
            [this, idx, gen = Generation(idx), h = std::move(handler)](
                lt::storage_error const &e, lt::aux::vector<lt::download_priority_t, lt::file_index_t> p) {
                // The priorities the posix storage took, all of them even after a failure.
                if (Slot *s = End(idx, gen)) {
                    s->priorities = p;
                    Shed(*s);
                }
                h(e, std::move(p));
            });
    }

    void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t index,
                           std::function<void(lt::piece_index_t)> handler) override
    {
        m_inner->async_clear_piece(Inner(storage), index, std::move(handler));
    }

    void update_stats_counters(lt::counters &c) const override { m_inner->update_stats_counters(c); }

    std::vector<lt::open_file_state> get_status(lt::storage_index_t storage) const override
    {
        std::vector<lt::open_file_state> out;
        for (const OpenFile &f : m_open)
            if (f.storage == static_cast<int>(storage))
                out.push_back({lt::file_index_t(f.file),
                               f.writable ? lt::file_open_mode::read_write : lt::file_open_mode::read_only,
                               f.lastUse});
        return out;
    }

    void abort(bool wait) override
    {
        CloseAll();
        m_inner->abort(wait);
    }

    void submit_jobs() override { m_inner->submit_jobs(); }

    void settings_updated() override
    {
        ReadSettings();
        m_inner->settings_updated();
    }

    void free_disk_buffer(char *b) override
    {
        std::lock_guard<std::mutex> lock(m_buffersMutex);
        if (m_freeBuffers.size() < kKeptBuffers)
            m_freeBuffers.push_back(b);
        else
            std::free(b);
    }

private:
    static constexpr std::size_t kKeptBuffers = 64;
    static constexpr std::size_t kHashChunk = 256 * 1024;

    struct Slot
    {
        // The posix storage, made when a job needs it and let go again once the torrent
        // holds nothing only it knows (see Shed): ten thousand idle torrents need none.
        lt::storage_holder inner;
        lt::file_storage const *files = nullptr;
        std::unique_ptr<lt::file_storage> mapped; // after a rename, as the posix storage keeps it
        std::shared_ptr<const std::string> savePath; // shared by the torrents in one folder
        lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities;
        lt::sha1_hash infoHash; // names the part file
        lt::storage_mode_t mode = lt::storage_mode_sparse;
        int busy = 0; // state changes the posix storage has not answered yet
        unsigned generation = 0;

        lt::file_storage const &Files() const { return mapped ? *mapped : *files; }
    };

    struct OpenFile
    {
        int storage;
        int file;
        int fd;
        bool writable;
        lt::time_point lastUse;
    };

    void ReadSettings()
    {
        m_poolSize = std::clamp(m_settings.get_int(lt::settings_pack::file_pool_size), 1, 128);
        while (static_cast<int>(m_open.size()) > m_poolSize)
            CloseAt(0);
    }

    unsigned Generation(int idx) const { return m_slots[static_cast<std::size_t>(idx)].generation; }

    // Thousands of torrents added together mostly share their folder.
    std::shared_ptr<const std::string> SharedPath(const std::string &path)
    {
        if (!m_lastPath || *m_lastPath != path) m_lastPath = std::make_shared<const std::string>(path);
        return m_lastPath;
    }

    bool HasInner(lt::storage_index_t storage) const
    {
        return static_cast<bool>(m_slots[static_cast<std::size_t>(static_cast<int>(storage))].inner);
    }

    // The torrent's posix storage, made from what the slot keeps when there is none: its
    // files (as renamed), folder (as moved), priorities and info-hash are all the posix
    // storage takes from outside.
    lt::storage_index_t Inner(lt::storage_index_t storage)
    {
        Slot &s = m_slots[static_cast<std::size_t>(static_cast<int>(storage))];
        if (!s.inner) {
            const lt::storage_params p(*s.files, s.mapped.get(), *s.savePath, s.mode, s.priorities,
                                       s.infoHash);
            s.inner = m_inner->new_torrent(p, {});
        }
        return s.inner;
    }

    // Lets the posix storage go when a new one would be the same: no job of it is under
    // way, and every file is downloaded (a skipped file may have data of its own or in
    // the part file, which the posix storage tracks itself).
    void Shed(Slot &s)
    {
        if (s.busy > 0 || !s.inner) return;
        for (const lt::download_priority_t p : s.priorities)
            if (p == lt::dont_download) return;
        s.inner.reset();
    }

    // A job that changes the files or their names: until the posix storage answers, every
    // read and write goes to it, which knows the outcome first.
    int Begin(lt::storage_index_t storage)
    {
        const int idx = static_cast<int>(storage);
        CloseStorage(idx);
        ++m_slots[static_cast<std::size_t>(idx)].busy;
        return idx;
    }

    // The slot while it still holds the torrent the job was for.
    Slot *Current(int idx, unsigned gen)
    {
        if (idx >= static_cast<int>(m_slots.size())) return nullptr;
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        return s.generation == gen && s.files ? &s : nullptr;
    }

    Slot *End(int idx, unsigned gen)
    {
        if (idx >= static_cast<int>(m_slots.size())) return nullptr;
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        if (s.generation != gen || !s.files) return nullptr;
        if (s.busy > 0) --s.busy;
        return &s;
    }

    // The slot when the pool may serve it directly.
    Slot *Direct(int idx)
    {
        if (idx < 0 || idx >= static_cast<int>(m_slots.size())) return nullptr;
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        return s.files && s.busy == 0 ? &s : nullptr;
    }

    // Whether every slice lies in a normal file that is downloaded.
    static bool Plain(const Slot &s, const std::vector<lt::file_slice> &slices, std::int64_t length)
    {
        std::int64_t total = 0;
        const lt::file_storage &fs = s.Files();
        for (const lt::file_slice &sl : slices) {
            if (fs.pad_file_at(sl.file_index)) return false;
            if (sl.file_index < s.priorities.end_index() && s.priorities[sl.file_index] == lt::dont_download)
                return false;
            total += sl.size;
        }
        return total == length;
    }

    // Reads or writes one job's bytes directly; false leaves it to the posix back end,
    // unless a write failed, which error then tells.
    bool Transfer(int idx, lt::piece_index_t piece, int start, char *buf, int length, bool write,
                  lt::storage_error &error)
    {
        Slot *s = Direct(idx);
        if (!s) return false;
        const std::vector<lt::file_slice> slices = s->Files().map_block(piece, start, length);
        if (!Plain(*s, slices, length)) return false;
        for (const lt::file_slice &sl : slices) {
            const int file = static_cast<int>(sl.file_index);
            const int fd = Acquire(idx, *s, file, write);
            if (fd < 0) return false;
            if (!(write ? WriteAll(fd, buf, sl.size, sl.offset) : ReadAll(fd, buf, sl.size, sl.offset))) {
                const int err = errno;
                Close(idx, file);
                if (write) {
                    error.ec.assign(err, boost::system::generic_category());
                    error.file(sl.file_index);
                    error.operation = lt::operation_t::file_write;
                }
                return false;
            }
            buf += sl.size;
        }
        return true;
    }

    bool Hash(int idx, lt::piece_index_t piece, lt::sha1_hash &out)
    {
        Slot *s = Direct(idx);
        if (!s) return false;
        const int size = s->Files().piece_size(piece);
        const std::vector<lt::file_slice> slices = s->Files().map_block(piece, 0, size);
        if (!Plain(*s, slices, size)) return false;
        if (m_scratch.empty()) m_scratch.resize(kHashChunk);
        lt::hasher h;
        for (const lt::file_slice &sl : slices) {
            const int file = static_cast<int>(sl.file_index);
            for (std::int64_t done = 0; done < sl.size;) {
                const int fd = Acquire(idx, *s, file, false);
                if (fd < 0) return false;
                const std::int64_t n = std::min<std::int64_t>(kHashChunk, sl.size - done);
                if (!ReadAll(fd, m_scratch.data(), n, sl.offset + done)) {
                    Close(idx, file);
                    return false;
                }
                h.update(m_scratch.data(), static_cast<int>(n));
                done += n;
            }
        }
        m_counters.inc_stats_counter(lt::counters::num_blocks_read,
                                     (size + lt::default_block_size - 1) / lt::default_block_size);
        m_counters.inc_stats_counter(lt::counters::num_read_ops);
        out = h.final();
        return true;
    }

    // False with errno set.
    static bool WriteAll(int fd, const char *p, std::int64_t n, std::int64_t off)
    {
        while (n > 0) {
            const ssize_t w = ::pwrite(fd, p, static_cast<std::size_t>(n), off);
            if (w < 0 && errno == EINTR) continue;
            if (w == 0) errno = EIO;
            if (w <= 0) return false;
            p += w;
            n -= w;
            off += w;
        }
        return true;
    }

    // A file shorter than the job is the posix back end's to report.
    static bool ReadAll(int fd, char *p, std::int64_t n, std::int64_t off)
    {
        while (n > 0) {
            const ssize_t r = ::pread(fd, p, static_cast<std::size_t>(n), off);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            p += r;
            n -= r;
            off += r;
        }
        return true;
    }

    int Acquire(int idx, const Slot &s, int file, bool write)
    {
        const lt::time_point now = lt::clock_type::now();
        for (std::size_t i = 0; i < m_open.size(); ++i) {
            OpenFile &f = m_open[i];
            if (f.storage != idx || f.file != file) continue;
            if (write && !f.writable) {
                CloseAt(i);
                break;
            }
            f.lastUse = now;
            return f.fd;
        }
        const std::string path = s.Files().file_path(lt::file_index_t(file), *s.savePath);
        int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0 && write && errno == ENOENT) {
            // As the posix storage does: create the folders, then the file.
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            if (ec) return -1;
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        }
        if (fd < 0) return -1;
        if (static_cast<int>(m_open.size()) >= m_poolSize) {
            std::size_t oldest = 0;
            for (std::size_t i = 1; i < m_open.size(); ++i)
                if (m_open[i].lastUse < m_open[oldest].lastUse) oldest = i;
            CloseAt(oldest);
        }
        m_open.push_back({idx, file, fd, write, now});
        return fd;
    }

    void CloseAt(std::size_t i)
    {
        ::close(m_open[i].fd);
        m_open[i] = m_open.back();
        m_open.pop_back();
    }

    void Close(int idx, int file)
    {
        for (std::size_t i = 0; i < m_open.size(); ++i)
            if (m_open[i].storage == idx && m_open[i].file == file) return CloseAt(i);
    }

    void CloseStorage(int idx)
    {
        for (std::size_t i = m_open.size(); i-- > 0;)
            if (m_open[i].storage == idx) CloseAt(i);
    }

    void CloseAll()
    {
        while (!m_open.empty())
            CloseAt(m_open.size() - 1);
    }

    char *AllocateBuffer()
    {
        {
            std::lock_guard<std::mutex> lock(m_buffersMutex);
            if (!m_freeBuffers.empty()) {
                char *b = m_freeBuffers.back();
                m_freeBuffers.pop_back();
                return b;
            }
        }
        return static_cast<char *>(std::malloc(lt::default_block_size));
    }

    lt::io_context &m_ios;
    lt::settings_interface const &m_settings;
    lt::counters &m_counters;
    std::unique_ptr<lt::disk_interface> m_inner;
    std::vector<Slot> m_slots;
    std::vector<int> m_freeSlots;
    std::shared_ptr<const std::string> m_lastPath;
    std::vector<OpenFile> m_open;
    int m_poolSize = 40;
    std::vector<char> m_scratch;
    std::mutex m_buffersMutex;
    std::vector<char *> m_freeBuffers;
};

} // namespace

std::unique_ptr<lt::disk_interface>
PooledDiskIoConstructor(lt::io_context &ios, lt::settings_interface const &settings, lt::counters &counters)
{
    return std::make_unique<PooledDiskIo>(ios, settings, counters);
}

} // namespace ltflat
