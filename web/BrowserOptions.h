#pragma once
// The browser option holders the tabs apply: the download-option set, the
// proxy and user agent, and the visual effects. They are taken from the
// stored browser settings at start and at every apply, so what the options
// page shows is what the tabs do.
#include <QString>
#include <QtGlobal>

class TBrowserSettingsObj;

// Elements of the download-option set, as bit positions.
enum TBrowserDownloadOption : int
{
    boDownloadImages = 0,
    boDownloadVideos = 1,
    boDownloadBGSounds = 2,
    boDontExecuteScripts = 3,
    boDontExecuteJava = 4,
    boDontExecuteActiveX = 5,
    boDontDownloadActiveX = 6,
    boDownloadButDontDisplay = 7,
    boDontDownloadFrame = 8,
    boCheckPageResynchronize = 9,
    boDownloadAndIgnoreCache = 10,
    boDontDownloadBehaviors = 11,
    boSuppressedMetaCharset = 12,
    boDontPerformClientPull = 16,
    boDownloadInSilentMode = 17,
};

constexpr quint32 DownloadOptionBit(int element)
{
    return quint32(1) << element;
}
constexpr bool HasDownloadOption(quint32 options, int element)
{
    return (options & DownloadOptionBit(element)) != 0;
}

struct TBrowserProxySettings
{
    QString Address; // empty: no proxy
    int Port = 80;
    QString UserName;
    QString Password;
    bool AutoLoadProxy = false;
    QString UserAgent; // empty: the browser's own
};

struct TBrowserVisualEffects
{
    bool DisableSounds = false;
    // 0 smallest .. 4 largest, 2 medium.
    int TextSize = 2;
};

struct TBrowserOptionHolders
{
    quint32 DownloadOptions = DownloadOptionBit(boDownloadImages) | DownloadOptionBit(boDownloadVideos) |
                              DownloadOptionBit(boDownloadBGSounds) | DownloadOptionBit(boDontDownloadFrame);
    TBrowserProxySettings Proxy;
    TBrowserVisualEffects VisualEffects;

    // The holders as the settings give them (the settings object's lock is
    // taken while reading). "Auto Load Proxy" is kept in the settings only.
    static TBrowserOptionHolders FromSettings(const TBrowserSettingsObj &settings);
};

// The zoom factor of a text size.
qreal TextSizeZoom(int textSize);
