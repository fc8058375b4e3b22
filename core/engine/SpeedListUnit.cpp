#include "SpeedListUnit.h"

int TSpeedList::Add(const TSpeed &sample)
{
    m_items.push_back(sample);
    ++m_counter;
    while (Count() > m_capacity)
        m_items.pop_front();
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
