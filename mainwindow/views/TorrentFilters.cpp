#include "TorrentFilters.h"

#include "TorrentListModel.h"
#include "TorrentViewSource.h"

namespace {
// Engine states: 2 fetching metadata, 3 downloading, 4 finished, 5 seeding.
constexpr float BusyRate = 1024.0f; // bytes per second

// By the list's Down and Up columns: the user's data, not the protocol's chatter.
bool Transferring(const TStatusCopy &s)
{
    return s.download_payload_rate > BusyRate || s.upload_payload_rate > BusyRate;
}
} // namespace

bool BelongsToFilter(TTorrentFilter filter, const TStatusCopy *status)
{
    if (filter == TTorrentFilter::All) return true;
    if (!status) return false;
    const TStatusCopy &s = *status;
    switch (filter) {
    case TTorrentFilter::All:
        return true;
    case TTorrentFilter::Active:
        return !s.paused && s.state >= 2 && s.state <= 5 && Transferring(s);
    case TTorrentFilter::Inactive:
        return s.paused || (s.download_payload_rate < BusyRate && s.upload_payload_rate < BusyRate);
    case TTorrentFilter::Completed:
        return s.state == 4 || s.state == 5;
    case TTorrentFilter::Downloading:
        return !s.paused && (s.state == 2 || s.state == 3);
    }
    return false;
}

TFilterCounts CountFilters(const TorrentListModel &model)
{
    // The model keeps the counts as rows come, go and change.
    TFilterCounts out;
    for (int f = 0; f < TorrentFilterCount; ++f)
        out.counts[size_t(f)] = model.FilterCount(f);
    return out;
}

void ApplyTorrentFilter(TorrentListModel &model, TTorrentFilter filter)
{
    model.SetRowsVisible([&model, filter](int row) -> int {
        if (filter == TTorrentFilter::All) return 1;
        const TorrentViewSource *t = model.At(row);
        const TStatusCopy *s = t ? t->StatusRecord() : nullptr;
        if (!s) return -1;
        return BelongsToFilter(filter, s) ? 1 : 0;
    });
}
