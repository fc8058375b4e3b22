#include "ReadCache.h"

#include <climits>
#include <iterator>

namespace ltflat {

void ReadCache::SetLimit(std::int64_t bytes)
{
    std::vector<char *> freed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_limit = bytes;
        while (m_held > m_limit && !m_order.empty())
            EraseLocked(m_index.find(m_order.front().key), freed);
    }
    FreeAll(freed);
}

unsigned &ReadCache::ChangesLocked(int storage)
{
    if (static_cast<std::size_t>(storage) >= m_changes.size())
        m_changes.resize(static_cast<std::size_t>(storage) + 1);
    return m_changes[static_cast<std::size_t>(storage)];
}

unsigned ReadCache::Token(int storage)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ChangesLocked(storage);
}

void ReadCache::Keep(int storage, unsigned token, const std::vector<Block> &blocks)
{
    std::vector<char *> freed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const lt::time_point now = lt::clock_type::now();
        const bool current = ChangesLocked(storage) == token;
        for (const Block &b : blocks) {
            const Key key{storage, b.piece, b.start};
            if (!current || b.length > m_limit || m_index.count(key)) {
                freed.push_back(b.buf);
                continue;
            }
            m_order.push_back({key, b.buf, b.length, now});
            m_index.emplace(key, std::prev(m_order.end()));
            m_held += b.length;
        }
        // The oldest go first: past the limit, and those no request came for in time.
        while (!m_order.empty() && (m_held > m_limit || now - m_order.front().kept > kMaxAge))
            EraseLocked(m_index.find(m_order.front().key), freed);
    }
    FreeAll(freed);
}

char *ReadCache::Take(int storage, int piece, int start, int length, int *heldAfter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_index.find(Key{storage, piece, start});
    if (it == m_index.end() || it->second->length != length) return nullptr;
    if (heldAfter) {
        *heldAfter = 0;
        for (auto next = std::next(it);
             next != m_index.end() && next->first.storage == storage && next->first.piece == piece &&
             next->first.start == start + length + *heldAfter;
             ++next)
            *heldAfter += next->second->length;
    }
    char *buf = it->second->buf;
    m_held -= it->second->length;
    m_order.erase(it->second);
    m_index.erase(it);
    return buf;
}

int ReadCache::HeldFrom(int storage, int piece, int start)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int held = 0;
    for (auto it = m_index.find(Key{storage, piece, start});
         it != m_index.end() && it->first.storage == storage && it->first.piece == piece &&
         it->first.start == start + held;
         ++it)
        held += it->second->length;
    return held;
}

void ReadCache::EraseLocked(std::map<Key, Order::iterator>::iterator it, std::vector<char *> &freed)
{
    freed.push_back(it->second->buf);
    m_held -= it->second->length;
    m_order.erase(it->second);
    m_index.erase(it);
}

void ReadCache::ForgetRangeLocked(const Key &from, const Key &to, std::vector<char *> &freed)
{
    for (auto it = m_index.lower_bound(from); it != m_index.end() && it->first < to;)
        EraseLocked(it++, freed);
}

void ReadCache::ForgetPiece(int storage, int piece)
{
    std::vector<char *> freed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++ChangesLocked(storage);
        if (!m_index.empty()) ForgetRangeLocked({storage, piece, 0}, {storage, piece, INT_MAX}, freed);
    }
    FreeAll(freed);
}

void ReadCache::ForgetStorage(int storage)
{
    std::vector<char *> freed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++ChangesLocked(storage);
        if (!m_index.empty()) ForgetRangeLocked({storage, INT_MIN, 0}, {storage, INT_MAX, INT_MAX}, freed);
    }
    FreeAll(freed);
}

void ReadCache::Clear()
{
    std::vector<char *> freed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (unsigned &c : m_changes)
            ++c;
        for (const Entry &e : m_order)
            freed.push_back(e.buf);
        m_order.clear();
        m_index.clear();
        m_held = 0;
    }
    FreeAll(freed);
}

std::int64_t ReadCache::Held()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

void ReadCache::FreeAll(const std::vector<char *> &freed)
{
    for (char *b : freed)
        m_free(b);
}

} // namespace ltflat
