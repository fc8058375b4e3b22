#pragma once
// The navigation bar's five torrent filters over the torrents' latest status
// records: which torrent belongs where, the counts of all five in one pass,
// and the list filter that shows and hides rows.
#include "LibTorrentFlat.h"
#include "StatusCopy.h"

#include <array>

class TorrentListModel;

enum class TTorrentFilter
{
    All,
    Active,
    Inactive,
    Completed,
    Downloading
};
inline constexpr int TorrentFilterCount = 5;

// A torrent with no status record yet belongs to All only.
bool BelongsToFilter(TTorrentFilter filter, const TStatusCopy *status);

struct TFilterCounts
{
    std::array<int, TorrentFilterCount> counts{};
    int operator[](TTorrentFilter f) const { return counts[size_t(f)]; }
};

// The counts the model keeps: no pass over the rows.
TFilterCounts CountFilters(const TorrentListModel &model);

// All shows every row; any other filter shows exactly the rows that belong
// to it among those with a status record, and leaves rows without one as
// they are. The list refilters once.
void ApplyTorrentFilter(TorrentListModel &model, TTorrentFilter filter);
