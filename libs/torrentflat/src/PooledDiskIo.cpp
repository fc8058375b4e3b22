#include "PooledDiskIo.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/disk_observer.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/performance_counters.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/settings_pack.hpp>

#include "DiskWorkers.h"
#include "FileIo.h"
#include "OpenFiles.h"
#include "PieceHashes.h"
#include "ReadCache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ltflat {

namespace {

constexpr int kHashChunk = 256 * 1024;

// Where the run of parts from begin ends: slices of one file that lie end to end,
// at most maxRun of them, to go to the file in one call; length gets their bytes.
template <class Part>
std::size_t RunEnd(const std::vector<Part> &parts, std::size_t begin, std::size_t maxRun, std::int64_t &length)
{
    const lt::file_slice &first = *parts[begin].slice;
    length = first.size;
    std::size_t end = begin + 1;
    while (end < parts.size() && end - begin < maxRun && parts[end].slice->file_index == first.file_index &&
           parts[end].slice->offset == first.offset + length) {
        length += parts[end].slice->size;
        ++end;
    }
    return end;
}

// Where a pool thread writing a batch gathers the block buffers it is done with, to give
// them back together (one lock, not one per block, that the network thread also takes).
thread_local std::vector<char *> *t_freeInto = nullptr;

// libtorrent's posix storage opens, seeks and closes the file for every 16 KiB block it
// writes or reads, hashes a finished piece by reading it back one block at a time, and
// does all of it on the network thread, which on a fast link then has no time left for
// the peers. This back end keeps the files open and reads, writes, hashes and reads pieces
// back on a small pool of its own threads, posting each job's outcome to the network thread
// as libtorrent's own threaded back ends do; a piece's SHA-1 is taken as its blocks are
// written, so it is seldom read back. A read for a peer takes the blocks after it in the
// piece along (see ReadCache), so the peer's next requests are served from memory. It
// only takes the plain case (every byte of the job in normal files that are downloaded, a
// v1 hash); anything else, and any job that fails here short of a refused write, is handed
// to the posix back end as it is, so part files, pad files, v2 hashes, checking the files,
// and the error reports stay libtorrent's.
//
// All calls come on the network thread. Each torrent counts its jobs on the pool; a job
// for the posix back end that must see their outcome (a stop, move, rename, removal, the
// check, a v2 hash ...) waits in the torrent's queue until they are done, and every job
// after it waits behind it, so the torrent's jobs keep their order.
class PooledDiskIo final : public lt::disk_interface, public lt::buffer_allocator_interface
{
public:
    PooledDiskIo(lt::io_context &ios, lt::settings_interface const &settings, lt::counters &counters)
        : m_ios(ios), m_settings(settings), m_counters(counters),
          m_inner(lt::posix_disk_io_constructor(ios, settings, counters)), m_hashes([this](char *b) {
              if (t_freeInto)
                  t_freeInto->push_back(b);
              else
                  free_disk_buffer(b);
          }),
          m_cache([this](char *b) { free_disk_buffer(b); })
    {
        ReadSettings();
    }

    ~PooledDiskIo() override
    {
        m_workers.Stop();
        m_files.CloseAll();
        m_hashes.Clear();
        m_cache.Clear();
        for (ServedRead &r : m_served) // their round never came
            free_disk_buffer(r.buf);
        m_served.clear();
        m_slots.clear(); // hands the inner storages back before the inner back end goes
        m_inner.reset();
        for (char *b : m_freeBuffers)
            std::free(b);
        for (char *b : m_netBuffers)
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
        m_files.CloseStorage(idx);
        m_hashes.ForgetStorage(idx);
        m_cache.ForgetStorage(idx);
        s.inner.reset();
        s.files = &p.files;
        s.mapped.reset();
        if (p.mapped_files) s.mapped = std::make_unique<lt::file_storage>(*p.mapped_files);
        s.savePath = SharedPath(p.path);
        s.priorities = p.priorities;
        s.infoHash = p.info_hash;
        s.mode = p.mode;
        s.busy = 0;
        s.pending = 0;
        s.deferred.clear();
        s.writes.reset();
        s.reads.reset();
        s.orphan = false;
        ++s.generation;
        return lt::storage_holder(lt::storage_index_t(idx), *this);
    }

    void remove_torrent(lt::storage_index_t storage) override
    {
        const int idx = static_cast<int>(storage);
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        m_files.CloseStorage(idx);
        m_hashes.ForgetStorage(idx);
        m_cache.ForgetStorage(idx);
        ++s.generation;
        s.inner.reset(); // the inner back end's own remove_torrent
        s.reads.reset();
        s.files = nullptr;
        s.mapped.reset();
        s.savePath.reset();
        s.deferred.clear();
        lt::aux::vector<lt::download_priority_t, lt::file_index_t>().swap(s.priorities);
        // A slot with jobs still on the pool is reused only once they are back.
        if (s.pending > 0)
            s.orphan = true;
        else
            m_freeSlots.push_back(idx);
    }

    void async_read(lt::storage_index_t storage, lt::peer_request const &r,
                    std::function<void(lt::disk_buffer_holder, lt::storage_error const &)> handler,
                    lt::disk_job_flags_t flags) override
    {
        m_netThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        const int idx = static_cast<int>(storage);
        InOrder(idx, [this, idx, r, h = std::move(handler), flags]() mutable {
            ReadNow(idx, r, std::move(h), flags);
        });
    }

    bool async_write(lt::storage_index_t storage, lt::peer_request const &r, char const *buf,
                     std::shared_ptr<lt::disk_observer> o,
                     std::function<void(lt::storage_error const &)> handler,
                     lt::disk_job_flags_t flags) override
    {
        m_netThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        const int idx = static_cast<int>(storage);
        char *copy = r.length > 0 && r.length <= lt::default_block_size ? AllocateOnNetwork() : nullptr;
        if (!copy) {
            const bool full =
                m_inner->async_write(Inner(storage), r, buf, std::move(o), std::move(handler), flags);
            m_cache.ForgetPiece(idx, static_cast<int>(r.piece));
            return full;
        }
        std::memcpy(copy, buf, static_cast<std::size_t>(r.length));
        m_queued += r.length;
        m_roundBytes += r.length;
        bool exceeded = false;
        if (m_queued > m_maxQueued) {
            // Set before the job is queued: its end then sees it and wakes the peers.
            m_exceeded = true;
            exceeded = true;
            if (o) m_observers.push_back(std::move(o));
        }
        InOrder(idx, [this, idx, r, copy, o, h = std::move(handler), flags]() mutable {
            WriteNow(idx, r, copy, std::move(o), std::move(h), flags);
        });
        return exceeded;
    }

    void async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
                    lt::disk_job_flags_t flags,
                    std::function<void(lt::piece_index_t, lt::sha1_hash const &, lt::storage_error const &)>
                        handler) override
    {
        const int idx = static_cast<int>(storage);
        InOrder(idx, [this, idx, piece, v2, flags, h = std::move(handler)]() mutable {
            HashNow(idx, piece, v2, flags, std::move(h));
        });
    }

    void
    async_hash2(lt::storage_index_t storage, lt::piece_index_t piece, int offset, lt::disk_job_flags_t flags,
                std::function<void(lt::piece_index_t, lt::sha256_hash const &, lt::storage_error const &)>
                    handler) override
    {
        WhenIdle(static_cast<int>(storage),
                 [this, storage, piece, offset, flags, h = std::move(handler)]() mutable {
                     m_inner->async_hash2(Inner(storage), piece, offset, flags, std::move(h));
                 });
    }

    void async_move_storage(
        lt::storage_index_t storage, std::string p, lt::move_flags_t flags,
        std::function<void(lt::status_t, std::string const &, lt::storage_error const &)> handler) override
    {
        WhenIdle(static_cast<int>(storage),
                 [this, storage, p = std::move(p), flags, handler = std::move(handler)]() mutable {
                     const int idx = Begin(storage);
                     m_inner->async_move_storage(
                         Inner(storage), std::move(p), flags,
                         [this, idx, gen = Generation(idx), h = std::move(handler)](
                             lt::status_t st, std::string const &path, lt::storage_error const &e) {
                             // The path the posix storage now uses, moved or not.
                             if (Slot *s = End(idx, gen)) {
                                 s->savePath = SharedPath(path);
                                 Shed(*s);
                             }
                             h(st, path, e);
                         });
                 });
    }

    void async_release_files(lt::storage_index_t storage, std::function<void()> handler) override
    {
        WhenIdle(static_cast<int>(storage), [this, storage, handler = std::move(handler)]() mutable {
            // Released files may be changed by others: nothing read before is kept.
            m_files.CloseStorage(static_cast<int>(storage));
            m_cache.ForgetStorage(static_cast<int>(storage));
            if (HasInner(storage))
                m_inner->async_release_files(Inner(storage), std::move(handler));
            else if (handler)
                lt::post(m_ios, std::move(handler)); // no files open anywhere
        });
    }

    void async_check_files(lt::storage_index_t storage, lt::add_torrent_params const *resume_data,
                           lt::aux::vector<std::string, lt::file_index_t> links,
                           std::function<void(lt::status_t, lt::storage_error const &)> handler) override
    {
        WhenIdle(static_cast<int>(storage), [this, storage, resume_data, links = std::move(links),
                                             handler = std::move(handler)]() mutable {
            const int idx = Begin(storage);
            // The posix storage caches file sizes; the pool's writes went past it.
            m_inner->async_release_files(Inner(storage), [] {});
            m_inner->async_check_files(Inner(storage), resume_data, std::move(links),
                                       [this, idx, gen = Generation(idx),
                                        h = std::move(handler)](lt::status_t st, lt::storage_error const &e) {
                                           if (Slot *s = End(idx, gen)) Shed(*s);
                                           h(st, e);
                                       });
        });
    }

    void async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler) override
    {
        WhenIdle(static_cast<int>(storage), [this, storage, handler = std::move(handler)]() mutable {
            const int idx = static_cast<int>(storage);
            m_files.CloseStorage(idx);
            m_hashes.ForgetStorage(idx);
            m_cache.ForgetStorage(idx);
            if (HasInner(storage))
                m_inner->async_stop_torrent(Inner(storage),
                                            [this, idx, gen = Generation(idx), h = std::move(handler)] {
                                                if (Slot *s = Current(idx, gen)) Shed(*s);
                                                if (h) h();
                                            });
            else if (handler)
                lt::post(m_ios, std::move(handler));
        });
    }

    void
    async_rename_file(lt::storage_index_t storage, lt::file_index_t index, std::string name,
                      std::function<void(std::string const &, lt::file_index_t, lt::storage_error const &)>
                          handler) override
    {
        WhenIdle(static_cast<int>(storage),
                 [this, storage, index, name = std::move(name), handler = std::move(handler)]() mutable {
                     const int idx = Begin(storage);
                     m_inner->async_rename_file(
                         Inner(storage), index, std::move(name),
                         [this, idx, gen = Generation(idx), h = std::move(handler)](
                             std::string const &n, lt::file_index_t f, lt::storage_error const &e) {
                             if (Slot *s = End(idx, gen);
                                 s && !e && f >= lt::file_index_t(0) && f < s->Files().end_file()) {
                                 if (!s->mapped) s->mapped = std::make_unique<lt::file_storage>(*s->files);
                                 s->mapped->rename_file(f, n);
                             }
                             if (Slot *s = Current(idx, gen)) Shed(*s);
                             h(n, f, e);
                         });
                 });
    }

    void async_delete_files(lt::storage_index_t storage, lt::remove_flags_t options,
                            std::function<void(lt::storage_error const &)> handler) override
    {
        WhenIdle(static_cast<int>(storage), [this, storage, options, handler = std::move(handler)]() mutable {
            const int idx = Begin(storage);
            m_inner->async_delete_files(
                Inner(storage), options,
                [this, idx, gen = Generation(idx), h = std::move(handler)](lt::storage_error const &e) {
                    End(idx, gen);
                    h(e);
                });
        });
    }

    void
    async_set_file_priority(lt::storage_index_t storage,
                            lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
                            std::function<void(lt::storage_error const &,
                                               lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
                                handler) override
    {
        WhenIdle(static_cast<int>(storage),
                 [this, storage, prio = std::move(prio), handler = std::move(handler)]() mutable {
                     const int idx = Begin(storage);
                     TakeBackFromPartFile(idx, prio);
                     m_inner->async_set_file_priority(
                         Inner(storage), std::move(prio),
                         [this, idx, gen = Generation(idx), h = std::move(handler)](
                             lt::storage_error const &e,
                             lt::aux::vector<lt::download_priority_t, lt::file_index_t> p) {
                             // The priorities the posix storage took, all of them even after a failure.
                             if (Slot *s = End(idx, gen)) {
                                 s->priorities = p;
                                 Shed(*s);
                             }
                             h(e, std::move(p));
                         });
                 });
    }

    void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t index,
                           std::function<void(lt::piece_index_t)> handler) override
    {
        WhenIdle(static_cast<int>(storage), [this, storage, index, handler = std::move(handler)]() mutable {
            m_hashes.Forget(PieceHashes::MakeKey(static_cast<int>(storage), static_cast<int>(index)));
            m_cache.ForgetPiece(static_cast<int>(storage), static_cast<int>(index));
            m_inner->async_clear_piece(Inner(storage), index, std::move(handler));
        });
    }

    void update_stats_counters(lt::counters &c) const override { m_inner->update_stats_counters(c); }

    std::vector<lt::open_file_state> get_status(lt::storage_index_t storage) const override
    {
        return m_files.Status(static_cast<int>(storage));
    }

    void abort(bool wait) override
    {
        m_workers.Stop();
        m_files.CloseAll();
        m_cache.Clear();
        m_inner->abort(wait);
    }

    // libtorrent calls this once it has queued what one round of its event loop brought.
    void submit_jobs() override
    {
        m_readsQueued = false;
        m_workers.Wake();
        m_inner->submit_jobs();
        const bool fast = m_roundBytes >= kCoalesceBytes;
        m_roundBytes = 0;
        if (fast) std::this_thread::sleep_for(kCoalescePause);
    }

    void settings_updated() override
    {
        ReadSettings();
        m_inner->settings_updated();
    }

    void free_disk_buffer(char *b) override
    {
        // The network thread gives back every block it sent: into its own few, and from
        // there to the shared ones a batch at a time (one lock, not one per block, that the
        // pool's reads also take).
        if (std::this_thread::get_id() == m_netThread.load(std::memory_order_relaxed)) {
            if (m_netBuffers.size() >= 2 * kBufferBatch) {
                FreeBuffers(std::vector<char *>(m_netBuffers.begin() + kBufferBatch, m_netBuffers.end()));
                m_netBuffers.resize(kBufferBatch);
            }
            m_netBuffers.push_back(b);
            return;
        }
        std::lock_guard<std::mutex> lock(m_buffersMutex);
        if (m_freeBuffers.size() < m_keptBuffers)
            m_freeBuffers.push_back(b);
        else
            std::free(b);
    }

private:
    // Neighbouring blocks in one pwritev (up to 1 MiB): a call per block costs more in
    // system-call overhead than the larger folios a longer write brings.
    static constexpr std::size_t kMaxRun = 64;

    // On a fast link the network thread wakes for every few segments that arrive, and each
    // such round costs a wake-up, a receive and a send of new requests for a little data.
    // After a round that brought at least this much, it waits this long, so the next round
    // finds more in the sockets; the wait is far below what their buffers hold at any rate
    // a network reaches; on a slow link a round seldom brings that much, so it seldom waits.
    static constexpr std::int64_t kCoalesceBytes = 4 * lt::default_block_size;
    static constexpr std::chrono::microseconds kCoalescePause{500};

    // A peer asks for a piece's blocks in order, a few at a time as its sends go out: a read
    // takes up to this much of the piece after the blocks asked for along, and the network
    // thread has the pool read on once less than half of it is left, so most requests find
    // their block read already. Each read ahead costs a pool thread's wake-up, which costs
    // the network thread more than copying the block would: the more a read takes along,
    // the fewer.
    static constexpr int kReadAhead = 1024 * 1024;
    // What all torrents' blocks read ahead hold at most (they wait for their request at most
    // ReadCache::kMaxAge).
    static constexpr std::int64_t kReadCacheBytes = 8 * 1024 * 1024;

    // A block waiting for the torrent's writer, then its outcome.
    struct PendingWrite
    {
        lt::peer_request r;
        char *buf;
        std::vector<lt::file_slice> slices;
        PieceHashes::Key key;
        const lt::file_storage *files;
        std::shared_ptr<const std::string> save;
        std::shared_ptr<lt::disk_observer> o;
        std::function<void(lt::storage_error const &)> handler;
        lt::disk_job_flags_t flags;
        lt::storage_error error;
        bool handOver = false; // to the posix back end, which reports why it failed
    };

    struct WriteQueue
    {
        std::mutex mutex;
        std::vector<PendingWrite> queued;
        bool draining = false; // a pool job is on its way to the queued blocks
    };

    // A read waiting for the torrent's reader, then its outcome: its block, or none when it
    // is the posix back end's to read (and report). Without a handler, only the blocks from
    // r.start on are to be read ahead.
    struct PendingRead
    {
        lt::peer_request r;
        std::vector<lt::file_slice> slices;
        std::function<void(lt::disk_buffer_holder, lt::storage_error const &)> handler;
        lt::disk_job_flags_t flags;
        char *buf = nullptr;
    };

    // A torrent's reads for the pool, read by one thread at a time (in file order, runs of
    // neighbouring blocks in one call). Made afresh whenever the files, their folder or the
    // priorities may have changed.
    struct ReadQueue
    {
        std::mutex mutex;
        std::vector<PendingRead> queued;
        bool draining = false;
        const lt::file_storage *files = nullptr;
        std::shared_ptr<const std::string> save;
        std::vector<bool> skipped; // files not downloaded, never read ahead into
        // The network thread's last read ahead without a request.
        lt::piece_index_t aheadPiece{-1};
        int aheadFrom = 0;
    };

    struct Slot
    {
        // The posix storage, made when a job needs it and let go again once the torrent
        // holds nothing only it knows (see Shed): ten thousand idle torrents need none.
        lt::storage_holder inner;
        lt::file_storage const *files = nullptr;
        std::unique_ptr<lt::file_storage> mapped;    // after a rename, as the posix storage keeps it
        std::shared_ptr<const std::string> savePath; // shared by the torrents in one folder
        lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities;
        lt::sha1_hash infoHash; // names the part file
        lt::storage_mode_t mode = lt::storage_mode_sparse;
        int busy = 0;    // state changes the posix storage has not answered yet
        int pending = 0; // jobs on the pool whose outcome the network thread has not had yet
        std::deque<std::function<void()>> deferred; // jobs waiting for those, in order
        std::shared_ptr<WriteQueue> writes;         // blocks for the pool, written by one thread at a time
        std::shared_ptr<ReadQueue> reads;           // reads for the pool
        bool orphan = false;                        // removed while jobs were on the pool
        unsigned generation = 0;

        lt::file_storage const &Files() const { return mapped ? *mapped : *files; }
    };

    void ReadSettings()
    {
        m_files.SetLimit(m_settings.get_int(lt::settings_pack::file_pool_size));
        const int threads = std::max(m_settings.get_int(lt::settings_pack::aio_threads),
                                     m_settings.get_int(lt::settings_pack::hashing_threads));
        m_workers.SetSize(std::clamp(threads, 1, 64));
        m_maxQueued =
            std::max(lt::default_block_size, m_settings.get_int(lt::settings_pack::max_queued_disk_bytes));
        // Blocks written ahead wait in memory for their turn to be hashed only briefly
        // (the threads finish a piece's blocks out of order): a quarter of the queue.
        m_hashes.SetHeldLimit(m_maxQueued / 4);
        // Enough buffers kept for a full queue and the blocks held for their hash: a
        // download then takes its buffers from here instead of the heap, which would hand
        // them back to the system and fault them in again. The queue's limit bounds it.
        m_cache.SetLimit(kReadCacheBytes);
        std::lock_guard<std::mutex> lock(m_buffersMutex);
        m_keptBuffers =
            static_cast<std::size_t>((m_maxQueued + m_maxQueued / 4) / lt::default_block_size + 16);
    }

    // Before a skipped file is fetched again: the part file, its slot map flushed by
    // the posix storage, ends on a whole slot.
    void TakeBackFromPartFile(int idx, const lt::aux::vector<lt::download_priority_t, lt::file_index_t> &prio)
    {
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        bool takenBack = false;
        for (lt::file_index_t i(0); i < prio.end_index() && i < s.priorities.end_index(); ++i)
            takenBack = takenBack || (s.priorities[i] == lt::dont_download && prio[i] != lt::dont_download);
        if (!takenBack) return;
        m_inner->async_release_files(Inner(idx), [] {});
        // Named as the posix storage names it.
        EndPartFileOnWholeSlot(*s.savePath + "/." + lt::aux::to_hex(s.infoHash) + ".parts");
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
    lt::storage_index_t Inner(int idx) { return Inner(lt::storage_index_t(idx)); }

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
        m_files.CloseStorage(idx);
        m_hashes.ForgetStorage(idx);
        m_cache.ForgetStorage(idx);
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        // The next read takes the files, folder and priorities as the job leaves them.
        s.reads.reset();
        ++s.busy;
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
        Slot *s = Current(idx, gen);
        if (s && s->busy > 0) --s->busy;
        return s;
    }

    // The slot when the pool may serve it directly.
    Slot *Direct(int idx)
    {
        if (idx < 0 || idx >= static_cast<int>(m_slots.size())) return nullptr;
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        return s.files && s.busy == 0 ? &s : nullptr;
    }

    // Runs job now unless earlier jobs of the torrent wait, then after them. Only a job
    // that waits is made a std::function: every block written comes through here.
    template <class Job> void InOrder(int idx, Job &&job)
    {
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        if (s.deferred.empty())
            job();
        else
            s.deferred.push_back(std::forward<Job>(job));
    }

    // Runs job once the torrent has nothing on the pool, and after the jobs that wait.
    void WhenIdle(int idx, std::function<void()> job)
    {
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        if (s.deferred.empty() && s.pending == 0)
            job();
        else
            s.deferred.push_back(std::move(job));
    }

    // A pool job's outcome is back on the network thread.
    void Done(int idx)
    {
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        if (--s.pending > 0) return;
        if (s.orphan) {
            s.orphan = false;
            m_freeSlots.push_back(idx);
            return;
        }
        while (s.pending == 0 && !s.deferred.empty()) {
            std::function<void()> job = std::move(s.deferred.front());
            s.deferred.pop_front();
            job();
        }
        m_workers.Wake(); // writes among them wait for it as for submit_jobs
    }

    // Whether every slice lies in a normal file that is downloaded (or a pad file, which
    // reads as zeros, where pads is true).
    static bool Plain(const Slot &s, const std::vector<lt::file_slice> &slices, std::int64_t length,
                      bool pads = false)
    {
        std::int64_t total = 0;
        const lt::file_storage &fs = s.Files();
        for (const lt::file_slice &sl : slices) {
            if (fs.pad_file_at(sl.file_index) && !pads) return false;
            if (sl.file_index < s.priorities.end_index() && s.priorities[sl.file_index] == lt::dont_download)
                return false;
            total += sl.size;
        }
        return total == length;
    }

    // Reads one job's bytes (on any thread); false leaves the job to the posix back end.
    bool ReadSlices(int idx, const lt::file_storage &fs, const std::string &save,
                    const std::vector<lt::file_slice> &slices, char *buf)
    {
        for (const lt::file_slice &sl : slices) {
            const int file = static_cast<int>(sl.file_index);
            const std::shared_ptr<OpenFiles::Handle> f = m_files.Acquire(idx, fs, save, file, false);
            if (!f) return false;
            if (!ReadAll(f->fd, buf, sl.size, sl.offset)) {
                m_files.Close(idx, file);
                return false;
            }
            buf += sl.size;
        }
        return true;
    }

    void ReadNow(int idx, lt::peer_request const &r,
                 std::function<void(lt::disk_buffer_holder, lt::storage_error const &)> handler,
                 lt::disk_job_flags_t flags)
    {
        Slot *s = Direct(idx);
        if (s && r.length > 0 && r.length <= lt::default_block_size) {
            const PieceHashes::Key key = PieceHashes::MakeKey(idx, static_cast<int>(r.piece));
            const bool writing = m_hashes.Writing(key);
            // A block read ahead (only ever of files read as they are here) is given at once:
            // waking a pool thread would cost the network thread more than taking it.
            if (!writing) {
                int held = 0;
                if (char *buf = m_cache.Take(idx, static_cast<int>(r.piece), r.start, r.length, &held)) {
                    Serve(std::move(handler), buf);
                    // Half of what was read ahead is taken: the pool reads on before the peer
                    // gets there.
                    const int from = r.start + r.length + held;
                    if (held < kReadAhead / 2 && from < s->Files().piece_size(r.piece) &&
                        !(flags & lt::disk_interface::volatile_read))
                        ReadAhead(idx, *s, r.piece, from);
                    return;
                }
            }
            std::vector<lt::file_slice> slices = s->Files().map_block(r.piece, r.start, r.length);
            if (Plain(*s, slices, r.length)) {
                ++s->pending;
                if (!writing) {
                    QueueRead(idx, *s, r, std::move(slices), std::move(handler), flags);
                    return;
                }
                // The block may be in a write still queued: read once the piece's writes are
                // done, past the torrent's reads and what they read ahead.
                auto job = [this, idx, gen = s->generation, r, slices = std::move(slices),
                            files = &s->Files(), save = s->savePath, h = std::move(handler),
                            flags]() mutable {
                    char *buf = AllocateBuffer();
                    const bool ok = buf && ReadSlices(idx, *files, *save, slices, buf);
                    if (ok) CountRead(1);
                    Complete([this, idx, gen, r, buf, ok, h = std::move(h), flags]() mutable {
                        if (!ok && buf) free_disk_buffer(buf);
                        if (!ok) ReadElsewhere(idx, gen, r, std::move(h), flags);
                        Done(idx);
                        if (ok)
                            h(lt::disk_buffer_holder(*this, buf, lt::default_block_size),
                              lt::storage_error());
                    });
                };
                m_hashes.AfterWrites(
                    key, [this, job = std::move(job)]() mutable { m_workers.Post(std::move(job)); });
                return;
            }
        }
        m_inner->async_read(Inner(idx), r, std::move(handler), flags);
    }

    // On the network thread: a read's block is there already; its handler runs with the
    // others of this round.
    void Serve(std::function<void(lt::disk_buffer_holder, lt::storage_error const &)> handler, char *buf)
    {
        m_counters.inc_stats_counter(lt::counters::num_blocks_read);
        m_served.push_back({std::move(handler), buf});
        if (m_served.size() > 1) return;
        lt::post(m_ios, [this] {
            std::vector<ServedRead> served;
            served.swap(m_served);
            for (ServedRead &r : served)
                r.handler(lt::disk_buffer_holder(*this, r.buf, lt::default_block_size), lt::storage_error());
            WakeForReads();
        });
    }

    // A read the pool could not do: the posix back end's, which reports why it failed; for a
    // torrent gone meanwhile, an aborted read.
    void ReadElsewhere(int idx, unsigned gen, lt::peer_request const &r,
                       std::function<void(lt::disk_buffer_holder, lt::storage_error const &)> h,
                       lt::disk_job_flags_t flags)
    {
        if (Current(idx, gen)) return m_inner->async_read(Inner(idx), r, std::move(h), flags);
        lt::storage_error e;
        e.ec = boost::asio::error::operation_aborted;
        e.operation = lt::operation_t::file_read;
        lt::post(m_ios, [h = std::move(h), e]() mutable { h(lt::disk_buffer_holder(), e); });
    }

    // On the network thread: the read goes to the torrent's reader on the pool.
    void QueueRead(int idx, Slot &s, lt::peer_request const &r, std::vector<lt::file_slice> slices,
                   std::function<void(lt::disk_buffer_holder, lt::storage_error const &)> handler,
                   lt::disk_job_flags_t flags)
    {
        if (!s.reads) {
            s.reads = std::make_shared<ReadQueue>();
            s.reads->files = &s.Files();
            s.reads->save = s.savePath;
            for (const lt::download_priority_t p : s.priorities)
                s.reads->skipped.push_back(p == lt::dont_download);
        }
        const std::shared_ptr<ReadQueue> &q = s.reads;
        bool post;
        {
            std::lock_guard<std::mutex> lock(q->mutex);
            q->queued.push_back({r, std::move(slices), std::move(handler), flags, nullptr});
            post = !q->draining;
            q->draining = true;
        }
        // Woken with the round's other jobs (submit_jobs, or the end of a batch of outcomes,
        // whose handlers read more): waking a thread costs the network thread more than
        // the read itself.
        if (post) {
            m_workers.Post([this, idx, gen = s.generation, q] { DrainReads(idx, gen, q); }, false);
            m_readsQueued = true;
        }
    }

    // On the network thread: the piece's blocks from the given one on are read ahead, unless
    // that is under way already.
    void ReadAhead(int idx, Slot &s, lt::piece_index_t piece, int from)
    {
        if (from % lt::default_block_size != 0) return;
        if (s.reads && s.reads->aheadPiece == piece && from < s.reads->aheadFrom + kReadAhead / 2) return;
        ++s.pending;
        QueueRead(idx, s, lt::peer_request{piece, from, 0}, {}, {}, {});
        s.reads->aheadPiece = piece;
        s.reads->aheadFrom = from;
    }

    // On a pool thread: reads the torrent's queued blocks, hands the queue on to another
    // thread if more came meanwhile, and sends the outcomes back.
    void DrainReads(int idx, unsigned gen, const std::shared_ptr<ReadQueue> &q)
    {
        std::vector<PendingRead> batch;
        {
            std::lock_guard<std::mutex> lock(q->mutex);
            batch.swap(q->queued);
            if (batch.empty()) {
                q->draining = false;
                return;
            }
        }
        std::stable_sort(batch.begin(), batch.end(), [](const PendingRead &a, const PendingRead &b) {
            return a.r.piece != b.r.piece ? a.r.piece < b.r.piece : a.r.start < b.r.start;
        });
        ReadBatch(idx, *q, batch);
        {
            std::lock_guard<std::mutex> lock(q->mutex);
            if (q->queued.empty())
                q->draining = false;
            else
                m_workers.Post([this, idx, gen, q] { DrainReads(idx, gen, q); });
        }
        Complete([this, idx, gen, batch = std::move(batch)]() mutable {
            for (PendingRead &p : batch) {
                if (!p.handler) { // read ahead only
                    Done(idx);
                    continue;
                }
                if (!p.buf) {
                    ReadElsewhere(idx, gen, p.r, std::move(p.handler), p.flags);
                    Done(idx);
                    continue;
                }
                Done(idx);
                p.handler(lt::disk_buffer_holder(*this, p.buf, lt::default_block_size), lt::storage_error());
            }
        });
    }

    // Fills each read's buf from the blocks read ahead or the files, reading ahead after the
    // runs of blocks asked for; leaves buf null where the posix back end is to read it.
    void ReadBatch(int idx, ReadQueue &q, std::vector<PendingRead> &batch)
    {
        // Before anything is read: blocks read ahead are kept only if nothing of the
        // torrent was written or let go while they were read.
        const unsigned token = m_cache.Token(idx);
        const lt::file_storage &fs = *q.files;
        struct Block
        {
            int piece, start, length;
            std::vector<lt::file_slice> ahead; // a block read ahead's slices
            PendingRead *job;                  // null for a block read ahead
            char *buf;
            bool ok;
        };
        std::vector<Block> blocks;
        blocks.reserve(batch.size() + kReadAhead / lt::default_block_size);
        std::int64_t served = 0;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            PendingRead &p = batch[i];
            const int piece = static_cast<int>(p.r.piece);
            if (p.handler) {
                p.buf = m_cache.Take(idx, piece, p.r.start, p.r.length);
                if (p.buf)
                    ++served;
                else
                    blocks.push_back({piece, p.r.start, p.r.length, {}, &p, nullptr, true});
            }
            // At the end of a run of neighbouring blocks asked for: read ahead in the piece,
            // up to the next block asked for.
            const int end = p.r.start + p.r.length;
            const bool runEnds =
                i + 1 == batch.size() || batch[i + 1].r.piece != p.r.piece || batch[i + 1].r.start > end;
            if (!runEnds || end % lt::default_block_size != 0 ||
                (p.flags & lt::disk_interface::volatile_read))
                continue;
            int limit = std::min(fs.piece_size(p.r.piece), end + kReadAhead);
            if (i + 1 < batch.size() && batch[i + 1].r.piece == p.r.piece)
                limit = std::min(limit, batch[i + 1].r.start);
            const int held = m_cache.HeldFrom(idx, piece, end);
            if (held >= kReadAhead / 2) continue;
            for (int start = end + held; start < limit; start += lt::default_block_size) {
                const int length = std::min(lt::default_block_size, limit - start);
                if (length < lt::default_block_size && start + length != fs.piece_size(p.r.piece)) break;
                std::vector<lt::file_slice> slices = fs.map_block(p.r.piece, start, length);
                if (!ReadableAhead(fs, q.skipped, slices)) break;
                blocks.push_back({piece, start, length, std::move(slices), nullptr, nullptr, true});
            }
        }
        // The parts to read, slice by slice, in file order as the blocks are.
        struct Part
        {
            Block *block;
            const lt::file_slice *slice;
            char *data;
        };
        std::vector<Part> parts;
        parts.reserve(blocks.size() + 4);
        std::vector<char *> buffers = AllocateBuffers(blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            Block &b = blocks[i];
            b.buf = buffers[i];
            if (!b.buf) {
                b.ok = false;
                continue;
            }
            char *p = b.buf;
            for (const lt::file_slice &sl : b.job ? b.job->slices : b.ahead) {
                parts.push_back({&b, &sl, p});
                p += sl.size;
            }
        }
        const std::string &save = *q.save;
        std::vector<iovec> iov;
        int calls = 0;
        for (std::size_t begin = 0; begin < parts.size();) {
            const lt::file_slice &first = *parts[begin].slice;
            std::int64_t length = 0;
            const std::size_t end = RunEnd(parts, begin, kMaxRun, length);
            const int file = static_cast<int>(first.file_index);
            const std::shared_ptr<OpenFiles::Handle> f = m_files.Acquire(idx, fs, save, file, false);
            if (!f) {
                for (std::size_t i = begin; i < end; ++i)
                    parts[i].block->ok = false;
                begin = end;
                continue;
            }
            iov.clear();
            for (std::size_t i = begin; i < end; ++i)
                iov.push_back({parts[i].data, static_cast<std::size_t>(parts[i].slice->size)});
            ssize_t n;
            do
                n = ::preadv(f->fd, iov.data(), static_cast<int>(iov.size()), first.offset);
            while (n < 0 && errno == EINTR);
            ++calls;
            if (n != length) {
                // Short (a file shorter than the torrent says) or failed: each slice on its own,
                // so each block has its own outcome.
                std::int64_t done = std::max<ssize_t>(n, 0);
                bool failed = false;
                for (std::size_t i = begin; i < end; ++i) {
                    const std::int64_t size = parts[i].slice->size;
                    const std::int64_t skip = std::min(done, size);
                    done -= skip;
                    Block &b = *parts[i].block;
                    if (skip == size || !b.ok) continue;
                    if (!ReadAll(f->fd, parts[i].data + skip, size - skip, parts[i].slice->offset + skip)) {
                        b.ok = false;
                        // A block read ahead past the end of a file still being downloaded
                        // is no fault of the file.
                        failed = failed || b.job != nullptr;
                    }
                }
                if (failed) m_files.Close(idx, file);
            }
            begin = end;
        }
        std::vector<ReadCache::Block> ahead;
        std::vector<char *> freed;
        for (Block &b : blocks) {
            if (!b.ok) {
                if (b.buf) freed.push_back(b.buf);
            } else if (b.job) {
                b.job->buf = b.buf;
                ++served;
            } else {
                ahead.push_back({b.piece, b.start, b.length, b.buf});
            }
        }
        FreeBuffers(freed);
        if (!ahead.empty()) m_cache.Keep(idx, token, ahead);
        if (served > 0) m_counters.inc_stats_counter(lt::counters::num_blocks_read, served);
        if (calls > 0) m_counters.inc_stats_counter(lt::counters::num_read_ops, calls);
    }

    // Whether a block read ahead lies in normal files that are downloaded.
    static bool ReadableAhead(const lt::file_storage &fs, const std::vector<bool> &skipped,
                              const std::vector<lt::file_slice> &slices)
    {
        for (const lt::file_slice &sl : slices) {
            const auto file = static_cast<std::size_t>(static_cast<int>(sl.file_index));
            if (fs.pad_file_at(sl.file_index) || (file < skipped.size() && skipped[file])) return false;
        }
        return !slices.empty();
    }

    void WriteNow(int idx, lt::peer_request const &r, char *buf, std::shared_ptr<lt::disk_observer> o,
                  std::function<void(lt::storage_error const &)> handler, lt::disk_job_flags_t flags)
    {
        Slot *s = Direct(idx);
        std::vector<lt::file_slice> slices;
        if (s) slices = s->Files().map_block(r.piece, r.start, r.length);
        if (!s || !Plain(*s, slices, r.length)) {
            // The posix back end writes it at once, from our copy.
            m_inner->async_write(Inner(idx), r, buf, std::move(o), std::move(handler), flags);
            m_cache.ForgetPiece(idx, static_cast<int>(r.piece));
            free_disk_buffer(buf);
            Drained(r.length);
            return;
        }
        const PieceHashes::Key key = PieceHashes::MakeKey(idx, static_cast<int>(r.piece));
        m_hashes.WriteQueued(key);
        ++s->pending;
        if (!s->writes) s->writes = std::make_shared<WriteQueue>();
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(s->writes->mutex);
            s->writes->queued.push_back({r, buf, std::move(slices), key, &s->Files(), s->savePath,
                                         std::move(o), std::move(handler), flags, lt::storage_error(),
                                         false});
            post = !s->writes->draining;
            s->writes->draining = true;
        }
        // One pool job writes what the torrent has queued by the time it runs: the file's
        // inode lock then has one writer, and neighbouring blocks go in one call.
        if (post)
            m_workers.Post([this, idx, gen = s->generation, q = s->writes] { DrainWrites(idx, gen, q); },
                           false);
    }

    // On a pool thread: writes the torrent's queued blocks, hands the queue on to another
    // thread if more came meanwhile, hashes the blocks written and sends the outcomes back.
    void DrainWrites(int idx, unsigned gen, const std::shared_ptr<WriteQueue> &q)
    {
        std::vector<PendingWrite> batch;
        {
            std::lock_guard<std::mutex> lock(q->mutex);
            batch.swap(q->queued);
            if (batch.empty()) {
                q->draining = false;
                return;
            }
        }
        // In file order, a block written twice keeping its order.
        std::stable_sort(batch.begin(), batch.end(), [](const PendingWrite &a, const PendingWrite &b) {
            return a.r.piece != b.r.piece ? a.r.piece < b.r.piece : a.r.start < b.r.start;
        });
        WriteBatch(idx, batch);
        // Before anyone learns of the writes: blocks read ahead of them are stale.
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (i == 0 || batch[i].r.piece != batch[i - 1].r.piece)
                m_cache.ForgetPiece(idx, static_cast<int>(batch[i].r.piece));
        {
            std::lock_guard<std::mutex> lock(q->mutex);
            if (q->queued.empty())
                q->draining = false;
            else
                m_workers.Post([this, idx, gen, q] { DrainWrites(idx, gen, q); });
        }
        std::int64_t drained = 0, written = 0;
        std::vector<char *> freed;
        freed.reserve(batch.size());
        t_freeInto = &freed;
        for (PendingWrite &w : batch) {
            if (w.handOver) continue;
            if (!w.error) ++written;
            if (m_hashes.Written(w.key, w.r.start, w.buf, w.r.length, !w.error)) w.buf = nullptr;
            if (w.buf) freed.push_back(w.buf);
            w.buf = nullptr;
            m_hashes.WriteEnded(w.key);
            drained += w.r.length;
        }
        t_freeInto = nullptr;
        FreeBuffers(freed);
        // Shared with the network thread: once a batch, not once a block.
        if (written > 0) m_counters.inc_stats_counter(lt::counters::num_blocks_written, written);
        if (drained > 0) Drained(drained);
        Complete([this, idx, gen, batch = std::move(batch)]() mutable {
            for (PendingWrite &w : batch) {
                if (w.handOver) {
                    // Until this write ends, the piece's hash waits for it.
                    if (Current(idx, gen)) {
                        m_inner->async_write(Inner(idx), w.r, w.buf, std::move(w.o), std::move(w.handler),
                                             w.flags);
                        m_cache.ForgetPiece(idx, static_cast<int>(w.r.piece));
                    }
                    free_disk_buffer(w.buf);
                    m_hashes.WriteEnded(w.key);
                    Drained(w.r.length);
                    Done(idx);
                    continue;
                }
                Done(idx);
                w.handler(w.error);
            }
        });
    }

    // Writes the batch's slices, runs of neighbouring ones in one call each; marks the
    // blocks that failed (error) or are the posix back end's to write (handOver).
    void WriteBatch(int idx, std::vector<PendingWrite> &batch)
    {
        struct Part
        {
            PendingWrite *job;
            const lt::file_slice *slice;
            char *data;
        };
        std::vector<Part> parts;
        parts.reserve(batch.size() + 4);
        for (PendingWrite &w : batch) {
            char *p = w.buf;
            for (const lt::file_slice &sl : w.slices) {
                parts.push_back({&w, &sl, p});
                p += sl.size;
            }
        }
        const lt::file_storage &files = *batch.front().files;
        const std::string &save = *batch.front().save;
        std::vector<iovec> iov;
        for (std::size_t begin = 0; begin < parts.size();) {
            const lt::file_slice &first = *parts[begin].slice;
            std::int64_t length = 0;
            const std::size_t end = RunEnd(parts, begin, kMaxRun, length);
            const int file = static_cast<int>(first.file_index);
            const std::shared_ptr<OpenFiles::Handle> f = m_files.Acquire(idx, files, save, file, true);
            if (!f) {
                for (std::size_t i = begin; i < end; ++i)
                    parts[i].job->handOver = true;
                begin = end;
                continue;
            }
            iov.clear();
            for (std::size_t i = begin; i < end; ++i)
                iov.push_back({parts[i].data, static_cast<std::size_t>(parts[i].slice->size)});
            ssize_t w;
            do
                w = ::pwritev(f->fd, iov.data(), static_cast<int>(iov.size()), first.offset);
            while (w < 0 && errno == EINTR);
            m_counters.inc_stats_counter(lt::counters::num_write_ops);
            if (w != length) {
                // Short or refused: each slice on its own, so each block has its own outcome.
                std::int64_t done = std::max<ssize_t>(w, 0);
                for (std::size_t i = begin; i < end; ++i) {
                    const std::int64_t size = parts[i].slice->size;
                    const std::int64_t skip = std::min(done, size);
                    done -= skip;
                    PendingWrite &job = *parts[i].job;
                    if (skip == size || job.error || job.handOver) continue;
                    if (!WriteAll(f->fd, parts[i].data + skip, size - skip, parts[i].slice->offset + skip)) {
                        // A write the disk refused is reported here: the posix storage writes a
                        // block shorter than its stream buffer (a torrent's last few bytes) into
                        // that buffer and ignores the failure of the close that flushes it, so a
                        // full disk would lose the block while the torrent counts it as written.
                        job.error.ec.assign(errno, boost::system::generic_category());
                        job.error.file(parts[i].slice->file_index);
                        job.error.operation = lt::operation_t::file_write;
                        m_files.Close(idx, file);
                    }
                }
            }
            begin = end;
        }
    }

    // A pool job's outcome, for the network thread: those that end while it is busy run
    // together in one of its rounds.
    void Complete(std::function<void()> outcome)
    {
        bool post;
        {
            std::lock_guard<std::mutex> lock(m_completedMutex);
            m_completed.push_back(std::move(outcome));
            post = !m_completedPosted;
            m_completedPosted = true;
        }
        if (post) lt::post(m_ios, [this] { RunCompleted(); });
    }

    void RunCompleted()
    {
        std::vector<std::function<void()>> outcomes;
        {
            std::lock_guard<std::mutex> lock(m_completedMutex);
            outcomes.swap(m_completed);
            m_completedPosted = false;
        }
        for (auto &o : outcomes)
            o();
        WakeForReads();
    }

    // After handlers ran outside a round of libtorrent's: the reads they queued get a thread
    // now (writes wait for submit_jobs, so a download's batches stay as large as before).
    void WakeForReads()
    {
        if (!m_readsQueued) return;
        m_readsQueued = false;
        m_workers.Wake();
    }

    // The bytes of a write left the queue; the peers held back wait no longer once it
    // is half empty.
    void Drained(int length)
    {
        const std::int64_t left = m_queued -= length;
        if (left > m_maxQueued / 2 || !m_exceeded.load() || m_drainPosted.exchange(true)) return;
        lt::post(m_ios, [this] {
            m_drainPosted = false;
            if (m_queued > m_maxQueued / 2) return;
            m_exceeded = false;
            std::vector<std::shared_ptr<lt::disk_observer>> observers;
            observers.swap(m_observers);
            for (const auto &o : observers)
                o->on_disk();
        });
    }

    void
    HashNow(int idx, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2, lt::disk_job_flags_t flags,
            std::function<void(lt::piece_index_t, lt::sha1_hash const &, lt::storage_error const &)> handler)
    {
        Slot *s = Direct(idx);
        if (s && v2.empty() && (flags & lt::disk_interface::v1_hash)) {
            const int size = s->Files().piece_size(piece);
            std::vector<lt::file_slice> slices = s->Files().map_block(piece, 0, size);
            if (Plain(*s, slices, size, true)) {
                ++s->pending;
                const PieceHashes::Key key = PieceHashes::MakeKey(idx, static_cast<int>(piece));
                auto job = [this, idx, gen = s->generation, piece, key, v2, flags, slices = std::move(slices),
                            files = &s->Files(), save = s->savePath, h = std::move(handler)]() mutable {
                    lt::sha1_hash hash;
                    const bool ok = HashPiece(idx, *files, *save, slices, key, hash);
                    Complete([this, idx, gen, piece, v2, flags, ok, hash, h = std::move(h)]() mutable {
                        if (ok)
                            h(piece, hash, lt::storage_error());
                        else if (Current(idx, gen))
                            WhenIdleAfter(idx, [this, idx, piece, v2, flags, h = std::move(h)]() mutable {
                                m_inner->async_hash(Inner(idx), piece, v2, flags, std::move(h));
                            });
                        Done(idx);
                    });
                };
                // A piece hashed whole as it was written needs only its digest: no thread
                // of its own for that.
                m_hashes.AfterWrites(key, [this, key, size, job = std::move(job)]() mutable {
                    if (m_hashes.Covered(key) == size)
                        job();
                    else
                        m_workers.Post(std::move(job));
                });
                return;
            }
        }
        WhenIdle(idx, [this, idx, piece, v2, flags, h = std::move(handler)]() mutable {
            m_inner->async_hash(Inner(idx), piece, v2, flags, std::move(h));
        });
    }

    // From a pool job's outcome, before its Done: first in the queue of waiting jobs.
    void WhenIdleAfter(int idx, std::function<void()> job)
    {
        Slot &s = m_slots[static_cast<std::size_t>(idx)];
        if (s.pending == 1 && s.deferred.empty())
            job();
        else
            s.deferred.push_front(std::move(job));
    }

    // On a pool thread: the piece's SHA-1, from what was hashed as it was written and the
    // rest read back. False leaves the piece to the posix back end.
    bool HashPiece(int idx, const lt::file_storage &fs, const std::string &save,
                   const std::vector<lt::file_slice> &slices, PieceHashes::Key key, lt::sha1_hash &out)
    {
        int covered = 0;
        lt::hasher h = m_hashes.Take(key, covered);
        thread_local std::vector<char> scratch;
        std::int64_t pos = 0; // of the slice in the piece
        int reads = 0;
        for (const lt::file_slice &sl : slices) {
            const std::int64_t skip = std::clamp<std::int64_t>(covered - pos, 0, sl.size);
            pos += sl.size;
            if (skip == sl.size) continue;
            if (scratch.empty()) scratch.resize(kHashChunk);
            const bool pad = fs.pad_file_at(sl.file_index);
            const int file = static_cast<int>(sl.file_index);
            for (std::int64_t done = skip; done < sl.size;) {
                const std::int64_t n = std::min<std::int64_t>(kHashChunk, sl.size - done);
                if (pad) {
                    std::memset(scratch.data(), 0, static_cast<std::size_t>(n));
                } else {
                    const std::shared_ptr<OpenFiles::Handle> f = m_files.Acquire(idx, fs, save, file, false);
                    if (!f) return false;
                    if (!ReadAll(f->fd, scratch.data(), n, sl.offset + done)) {
                        m_files.Close(idx, file);
                        return false;
                    }
                    ++reads;
                }
                h.update(scratch.data(), static_cast<int>(n));
                done += n;
            }
        }
        if (reads > 0) CountRead((pos - covered + lt::default_block_size - 1) / lt::default_block_size);
        out = h.final();
        return true;
    }

    void CountRead(std::int64_t blocks)
    {
        m_counters.inc_stats_counter(lt::counters::num_blocks_read, blocks);
        m_counters.inc_stats_counter(lt::counters::num_read_ops);
    }

    // On the network thread: from buffers it takes from the shared ones a batch at a time,
    // the most recently given back (still in a cache) first.
    char *AllocateOnNetwork()
    {
        if (m_netBuffers.empty()) {
            std::lock_guard<std::mutex> lock(m_buffersMutex);
            const std::size_t n = std::min(m_freeBuffers.size(), kBufferBatch);
            m_netBuffers.assign(m_freeBuffers.end() - static_cast<std::ptrdiff_t>(n), m_freeBuffers.end());
            m_freeBuffers.resize(m_freeBuffers.size() - n);
        }
        if (m_netBuffers.empty()) return NewBuffer();
        char *b = m_netBuffers.back();
        m_netBuffers.pop_back();
        return b;
    }

    void FreeBuffers(const std::vector<char *> &buffers)
    {
        if (buffers.empty()) return;
        std::lock_guard<std::mutex> lock(m_buffersMutex);
        for (char *b : buffers)
            if (m_freeBuffers.size() < m_keptBuffers)
                m_freeBuffers.push_back(b);
            else
                std::free(b);
    }

    // On a pool thread: n buffers, under one lock (any left null could not be had).
    std::vector<char *> AllocateBuffers(std::size_t n)
    {
        std::vector<char *> out;
        out.reserve(n);
        {
            std::lock_guard<std::mutex> lock(m_buffersMutex);
            while (out.size() < n && !m_freeBuffers.empty()) {
                out.push_back(m_freeBuffers.back());
                m_freeBuffers.pop_back();
            }
        }
        while (out.size() < n)
            out.push_back(NewBuffer());
        return out;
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
        return NewBuffer();
    }

    // On a page of its own: the kernel copies whole pages into the page cache faster.
    static char *NewBuffer() { return static_cast<char *>(std::aligned_alloc(4096, lt::default_block_size)); }

    lt::io_context &m_ios;
    lt::settings_interface const &m_settings;
    lt::counters &m_counters;
    std::unique_ptr<lt::disk_interface> m_inner;
    std::vector<Slot> m_slots;
    std::vector<int> m_freeSlots;
    std::shared_ptr<const std::string> m_lastPath;
    std::mutex m_buffersMutex;
    std::vector<char *> m_freeBuffers;
    std::vector<char *> m_netBuffers; // the network thread's own few
    std::atomic<std::thread::id> m_netThread{};
    static constexpr std::size_t kBufferBatch = 32;
    std::size_t m_keptBuffers = 128;
    OpenFiles m_files;
    PieceHashes m_hashes;
    ReadCache m_cache;
    // Bytes of writes queued for the pool; past the limit the peers stop reading until
    // it drains (the disk observers).
    std::atomic<std::int64_t> m_queued{0};
    std::int64_t m_maxQueued = 8 * 1024 * 1024;
    std::int64_t m_roundBytes = 0; // taken for the pool in this round of the network thread
    std::atomic<bool> m_exceeded{false};
    std::atomic<bool> m_drainPosted{false};
    std::vector<std::shared_ptr<lt::disk_observer>> m_observers;
    std::mutex m_completedMutex;
    std::vector<std::function<void()>> m_completed;
    bool m_completedPosted = false;
    struct ServedRead
    {
        std::function<void(lt::disk_buffer_holder, lt::storage_error const &)> handler;
        char *buf;
    };
    std::vector<ServedRead> m_served; // the network thread's, for its next round
    bool m_readsQueued = false;       // reads queued for the pool since the last wake
    DiskWorkers m_workers;            // last: its threads end before what they use goes
};

} // namespace

std::unique_ptr<lt::disk_interface>
PooledDiskIoConstructor(lt::io_context &ios, lt::settings_interface const &settings, lt::counters &counters)
{
    // libtorrent reallocates a peer's receive buffer as its reads vary in size (up to a few
    // MiB on a fast link), and with the disk work on the pool the network thread's reads
    // vary much more. glibc serves such blocks from fresh mappings and hands heap tops
    // back to the system, so every new buffer's first touch faults its pages in again,
    // which on a virtual machine that returns free memory to its host costs several times
    // a plain copy. Blocks up to 4 MiB stay in the heap and up to 16 MiB of free heap top
    // is kept; the peak memory stays that of the buffers themselves.
    static std::once_flag tuned;
    std::call_once(tuned, [] {
        mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    });
    return std::make_unique<PooledDiskIo>(ios, settings, counters);
}

} // namespace ltflat
