/*
 * Add writes into the ring once it is full, while Insert and Delete first straighten it so their
 * positions count from the oldest sample.
 */
#include "SpeedListUnit.h"

#include <algorithm>

int TSpeedList::Add(const TSpeed &sample)
{
    ++m_counter;
    const std::size_t capacity = std::size_t(std::max(0, m_capacity));
    if (m_items.size() < capacity) {
        m_items.push_back(sample);
    } else if (capacity > 0) {
        m_items[m_first] = sample;
        m_first = (m_first + 1) % m_items.size();
    }
    // Once full, Slot(Count() - 1) wraps to the slot just written; with zero capacity nothing is
    // kept and -1 is returned.
    return Count() - 1;
}

void TSpeedList::Straighten()
{
    if (m_first == 0) return;
    std::rotate(m_items.begin(), m_items.begin() + std::ptrdiff_t(m_first), m_items.end());
    m_first = 0;
}

void TSpeedList::Insert(int position, const TSpeed &sample)
{
    Straighten();
    position = qBound(0, position, Count());
    m_items.insert(m_items.begin() + position, sample);
    ++m_counter;
    while (Count() > m_capacity)
        m_items.pop_back();
}

void TSpeedList::Delete(int position)
{
    Straighten();
    if (position >= 0 && position < Count()) m_items.erase(m_items.begin() + position);
}
