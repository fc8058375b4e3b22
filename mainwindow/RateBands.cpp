/*
 * Maps a limit in bytes per second to an index into the fixed rate table, either by thresholds
 * (RateBand) or by exact match (ExactRateEntry). It also writes limits as captions and stores
 * image indexes as an action property, with the icon taken from ImageLists.
 */
#include "RateBands.h"

#include "ImageLists.h"

#include <QAction>

const std::array<TRateEntry, RateEntryCount> RateEntries = {{
    {"Unlimited", 0, -1},
    {"1000 KB/s", 1000, 1024000},
    {"500 KB/s", 500, 512000},
    {"250 KB/s", 250, 256000},
    {"100 KB/s", 100, 102400},
    {"50 KB/s", 50, 51200},
    {"25 KB/s", 25, 25600},
    {"10 KB/s", 10, 10240},
    {"5 KB/s", 5, 5120},
}};

int RateBand(int32_t limit, bool download)
{
    if (limit < 1) return RateUnlimited;
    // Works in whole KB. For example, 204800 gives k = 200 and entry 3 (250 KB/s), and 400000
    // gives k = 390 and entry 2. A limit from 1 to 1023 gives k = 0 and no entry.
    const int k = limit / 1024;
    if (k > 500) return download ? 1 : 2;
    if (k > 350) return 2;
    if (k > 150) return 3;
    if (k > 60) return 4;
    if (k > 30) return 5;
    if (k > 15) return 6;
    if (k > 5) return 7;
    if (k > 0) return 8;
    return -1;
}

int ExactRateEntry(int32_t limit, bool download)
{
    if (limit < 1) return RateUnlimited;
    for (int i = 1; i < RateEntryCount; ++i)
        if (RateEntries[size_t(i)].Value == limit) return !download && i == Rate1000KBs ? -1 : i;
    return -1;
}

QString RateLimitCaption(int32_t limit)
{
    // 20480 is written as "20 KB/s"; 20000 is not a whole number of KB, so it is written as "19.53
    // KB/s".
    if (limit % 1024 == 0) return QStringLiteral("%1 KB/s").arg(limit / 1024);
    return QStringLiteral("%1 KB/s").arg(limit / 1024.0, 0, 'f', 2);
}

void SetImageIndex(QAction *action, int index)
{
    if (!action) return;
    action->setProperty("imageIndex", index);
    // The number's picture, or the command's own when the number has none.
    QIcon icon = ImageLists::ImageIcon(index);
    if (icon.isNull()) icon = ImageLists::CommandIcon(action->objectName());
    action->setIcon(icon);
}

int ImageIndex(const QAction *action)
{
    if (!action) return -1;
    bool ok = false;
    // A missing or non-numeric property fails toInt and gives -1.
    const int index = action->property("imageIndex").toInt(&ok);
    return ok ? index : -1;
}
