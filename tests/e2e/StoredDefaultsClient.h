// The engine as the program drives it on a fresh start: the records its settings
// objects build, applied in the main window's order, and torrents added with the
// stored torrent defaults.
#pragma once

#include "LibTorrentFlat.h"

#include <string>

struct StoredRecords
{
    int32_t alertMask = 0;
    TSessionSettingsRec settings{};
    TProxySettingsRec proxy{};
    TDhtSettingsRec dht{};
    TPeSettingsRec pe{};
    TSessionParamsRec params{};
    TAddTorrentParamsRec add{};

    // Built by the settings objects of a run that finds nothing stored (HOME
    // should point at an empty folder).
    static StoredRecords FreshStart();
    // The same with every rate limit off: session and per-torrent, up and down.
    StoredRecords WithoutLimits() const;
};

class StoredDefaultsClient
{
public:
    // listenPort replaces the stored port so runs side by side cannot collide.
    StoredDefaultsClient(const StoredRecords &records, int listenPort);
    ~StoredDefaultsClient();
    StoredDefaultsClient(const StoredDefaultsClient &) = delete;
    StoredDefaultsClient &operator=(const StoredDefaultsClient &) = delete;

    bool Ok() const { return m_session != 0; }
    // Adds the torrent to savePath and starts it (the stored default adds it
    // paused); returns its info-hash, empty on failure.
    std::string Add(const std::string &torrentFile, const std::string &savePath);
    TTorrentStatusRec Status(const std::string &hash) const;
    // Waits until the torrent has every piece (finished or seeding).
    bool WaitForComplete(const std::string &hash, int timeoutMs) const;

private:
    int32_t m_session = 0;
    TAddTorrentParamsRec m_add{};
};
