/*
 * Turns the stored browser settings into a fresh set of option holders, and a text size into a
 * zoom factor. Both are plain functions that keep no state of their own.
 */
#include "BrowserOptions.h"

#include "BWFPBrowserUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <array>

TBrowserOptionHolders TBrowserOptionHolders::FromSettings(const TBrowserSettingsObj &settings)
{
    TBrowserOptionHolders holders;
    settings.Lock();
    // Cleared first, so only boxes ticked in the settings end up set and the struct's default bits
    // do not survive. VisualEffects.TextSize is not read here and stays 2.
    holders.DownloadOptions = 0;
    for (const TBrowserDownloadBox &box : BrowserDownloadBoxes)
        if (settings.*box.property) holders.DownloadOptions |= DownloadOptionBit(box.element);
    holders.Proxy.Address = settings.Address;
    holders.Proxy.Port = settings.Port;
    holders.Proxy.UserName = settings.UserName;
    holders.Proxy.Password = settings.Password;
    holders.Proxy.UserAgent = settings.UserAgent;
    holders.VisualEffects.DisableSounds = settings.DisableSounds;
    settings.Unlock();
    return holders;
}

qreal TextSizeZoom(int textSize)
{
    static constexpr std::array<qreal, 5> zoom = {0.7, 0.85, 1.0, 1.2, 1.5};
    // Out-of-range sizes are clamped, not indexed: -3 gives 0.7, 9 gives 1.5 and 2 gives 1.0.
    return zoom[size_t(qBound(0, textSize, 4))];
}
