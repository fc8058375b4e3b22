#include "SpeedListUnit.h"

#include <algorithm>

int TSpeedList::Add(const TSpeed &sample)
{
    m_items.push_back(sample);
    ++m_counter;
    if (const int excess = Count() - std::max(0, m_capacity); excess > 0)
        m_items.erase(m_items.begin(), m_items.begin() + excess);
    return Count() - 1;
}

void TSpeedList::Insert(int position, const TSpeed &sample)
{
    position = qBound(0, position, Count());
    m_items.insert(m_items.begin() + position, sample);
    ++m_counter;
    while (Count() > m_capacity)
        m_items.pop_back();
}

void TSpeedList::Delete(int position)
{
    if (position >= 0 && position < Count()) m_items.erase(m_items.begin() + position);
}
