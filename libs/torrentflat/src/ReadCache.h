// Blocks the disk back end read ahead of a peer's requests, each kept until a request
// takes it, the oldest let go first once the cache holds its limit or has held a block a
// while. Shared by the pool's threads and the network thread.
#pragma once

#include <libtorrent/time.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace ltflat {

class ReadCache
{
public:
    // A block read ahead: its place in the torrent and its buffer (a 16 KiB disk buffer).
    struct Block
    {
        int piece;
        int start;
        int length;
        char *buf;
    };

    // freeBuffer takes back a buffer the cache lets go.
    explicit ReadCache(std::function<void(char *)> freeBuffer) : m_free(std::move(freeBuffer)) {}
    ~ReadCache() { Clear(); }
    ReadCache(const ReadCache &) = delete;
    ReadCache &operator=(const ReadCache &) = delete;

    void SetLimit(std::int64_t bytes);

    // Taken before a read whose blocks may be kept: Keep keeps them only if nothing of the
    // storage was written or let go since, so a block never outlives the data it holds.
    unsigned Token(int storage);
    // Keeps the blocks (or frees them when the storage changed since token, or one is held already).
    void Keep(int storage, unsigned token, const std::vector<Block> &blocks);
    // The block's buffer, now the caller's; null when it is not held. heldAfter, if given,
    // gets how many bytes after the block are held in a row.
    char *Take(int storage, int piece, int start, int length, int *heldAfter = nullptr);
    // How many bytes from start on in the piece are held in a row.
    int HeldFrom(int storage, int piece, int start);

    // The piece's blocks may have changed (it was written).
    void ForgetPiece(int storage, int piece);
    // The storage's files may have changed, moved or gone.
    void ForgetStorage(int storage);
    void Clear();
    std::int64_t Held();

    // How long a block waits for its request at most.
    static constexpr lt::seconds kMaxAge{10};

private:
    struct Key
    {
        int storage;
        int piece;
        int start;
        bool operator<(const Key &o) const
        {
            return storage != o.storage ? storage < o.storage
                   : piece != o.piece   ? piece < o.piece
                                        : start < o.start;
        }
    };
    struct Entry
    {
        Key key;
        char *buf;
        int length;
        lt::time_point kept;
    };
    using Order = std::list<Entry>;

    // Under the lock: drops the entry, its buffer into freed.
    void EraseLocked(std::map<Key, Order::iterator>::iterator it, std::vector<char *> &freed);
    void ForgetRangeLocked(const Key &from, const Key &to, std::vector<char *> &freed);
    unsigned &ChangesLocked(int storage);
    void FreeAll(const std::vector<char *> &freed);

    std::function<void(char *)> m_free;
    std::mutex m_mutex;
    Order m_order; // oldest first
    std::map<Key, Order::iterator> m_index;
    std::vector<unsigned> m_changes; // by storage
    std::int64_t m_held = 0;
    std::int64_t m_limit = 8 * 1024 * 1024;
};

} // namespace ltflat
