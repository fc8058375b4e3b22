#include "StoredDefaultsClient.h"

#include "settings/SettingsObjectsUnit.h"

#include <algorithm>
#include <chrono>
#include <thread>

StoredRecords StoredRecords::FreshStart()
{
    TSettingsObjects objects;
    StoredRecords r;
    r.alertMask = objects.sessionParams->AlertMask();
    r.settings = objects.sessionSettings->GetRecord();
    r.proxy = objects.proxySettings->GetRecord();
    r.dht = objects.dhtSettings->GetRecord();
    r.pe = objects.peSettings->GetRecord();
    r.params = objects.sessionParams->GetRecord();
    r.add = objects.addTorrentParams->GetRecord();
    return r;
}

StoredRecords StoredRecords::WithoutLimits() const
{
    StoredRecords r = *this;
    r.params.download_limit = r.params.upload_limit = -1;
    r.add.torrent_download_limit = r.add.torrent_upload_limit = -1;
    return r;
}

StoredDefaultsClient::StoredDefaultsClient(const StoredRecords &records, int listenPort) : m_add(records.add)
{
    m_session = CreateSession("BW", 1, 0, 0, 0);
    if (!m_session) return;
    TSessionParamsRec params = records.params;
    params.listen_port_lo = params.listen_port_hi = listenPort;
    SetAlertMaskCategory(m_session, records.alertMask);
    SetSessionSettings(m_session, &records.settings);
    SetProxySettings(m_session, &records.proxy);
    SetDhtSettings(m_session, &records.dht);
    SetPeSettings(m_session, &records.pe);
    if (!InitializeSession(m_session, &params)) {
        DeleteSession(m_session, 5, 1);
        m_session = 0;
    }
}

StoredDefaultsClient::~StoredDefaultsClient()
{
    if (m_session) DeleteSession(m_session, 5, 1);
}

std::string StoredDefaultsClient::Add(const std::string &torrentFile, const std::string &savePath)
{
    char hash[LTF_HASH_BUFFER_SIZE] = {};
    if (!AddTorrentFile(m_session, &m_add, savePath.c_str(), static_cast<int32_t>(savePath.size()),
                        torrentFile.c_str(), static_cast<int32_t>(torrentFile.size()), hash))
        return {};
    if (m_add.paused) ResumeTorrent(m_session, hash);
    return hash;
}

TTorrentStatusRec StoredDefaultsClient::Status(const std::string &hash) const
{
    TTorrentStatusRec st{};
    GetTorrentStatus(m_session, hash.c_str(), &st);
    return st;
}

bool StoredDefaultsClient::WaitForComplete(const std::string &hash, int timeoutMs) const
{
    // The finished alert arrives within a tenth of a second; the status is
    // refreshed only twice a second, so it is the fallback.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string alerts(LTF_ALERTS_BUFFER_SIZE, '\0');
    while (std::chrono::steady_clock::now() < end) {
        std::fill(alerts.begin(), alerts.end(), '\0');
        if (PopSessionAlerts(m_session, alerts.data(), LTF_ALERTS_BUFFER_SIZE - 1) > 0 &&
            alerts.find("finished downloading") != std::string::npos)
            return true;
        const TTorrentStatusRec st = Status(hash);
        if (st.state == 4 || st.state == 5) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
