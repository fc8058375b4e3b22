#pragma once
// The bandwidth choices every rate menu offers, and which of them shows a
// stored limit. Rates are chosen in KB/s and sent in bytes per second
// (1 KB = 1024 bytes); "Unlimited" is sent as -1.
#include <QString>
#include <array>
#include <cstdint>

class QAction;

struct TRateEntry
{
    const char *Caption;
    int KBs;       // 0 for "Unlimited"
    int32_t Value; // bytes per second, -1 for "Unlimited"
};

// Unlimited, 1000, 500, 250, 100, 50, 25, 10 and 5 KB/s, in menu order.
inline constexpr int RateEntryCount = 9;
inline constexpr int RateUnlimited = 0;
inline constexpr int Rate1000KBs = 1;
extern const std::array<TRateEntry, RateEntryCount> RateEntries;

// The entry that shows limit (bytes per second): "Unlimited" below 1, none
// (-1) from 1 to 1023. Upload menus stop at 500 KB/s, so every limit above
// 350 KB/s shows there as 500 KB/s.
int RateBand(int32_t limit, bool download);

// The entry whose value is exactly limit ("Unlimited" below 1), or -1 when the
// limit lies between entries; upload menus have no 1000 KB/s entry.
int ExactRateEntry(int32_t limit, bool download);
// A limit in bytes per second as the menus write it: "20 KB/s", "19.53 KB/s".
QString RateLimitCaption(int32_t limit);

// Image indexes of actions, kept as a property until the artwork exists;
// -1 is no image.
void SetImageIndex(QAction *action, int index);
int ImageIndex(const QAction *action);
