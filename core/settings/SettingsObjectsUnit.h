#pragma once
// The ten settings objects. Each one's settings table (in the .cpp) gives
// every stored setting's name, type, default and record field; its
// Q_PROPERTYs mirror the table, row for row, for code that binds by name. C++
// code reads and writes the public members directly (on the window thread).
// Six of them build the engine's records: GetRecord() builds a fresh record
// under the object's lock and returns it by value, so a queued job keeps its
// own copy.
#include "LibTorrentFlat.h"
#include "settings/PersistentSettingsUnit.h"

#include <QString>
#include <QStringList>
#include <array>

class TAddTorrentParamsObj : public TPersistentSettingsObj
{
    Q_OBJECT
    Q_PROPERTY(int storage_mode_compact MEMBER storage_mode_compact)
    Q_PROPERTY(int paused MEMBER paused)
    Q_PROPERTY(int auto_managed MEMBER auto_managed)
    Q_PROPERTY(int duplicate_is_error MEMBER duplicate_is_error)
    Q_PROPERTY(int max_connections MEMBER max_connections)
    Q_PROPERTY(int max_uploads MEMBER max_uploads)
    Q_PROPERTY(float prefered_ratio MEMBER prefered_ratio)
    Q_PROPERTY(int torrent_upload_limit MEMBER torrent_upload_limit)
    Q_PROPERTY(int torrent_download_limit MEMBER torrent_download_limit)
    Q_PROPERTY(int resolve_countries MEMBER resolve_countries)
    Q_PROPERTY(QString save_path MEMBER save_path)

public:
    explicit TAddTorrentParamsObj(QObject *owner = nullptr);
    // The stored settings, in stored order.
    static const TSettingsTable &Table();
    const TSettingsTable &Settings() const override { return Table(); }

    int storage_mode_compact;
    int paused;
    int auto_managed;
    int duplicate_is_error;
    int max_connections;
    int max_uploads;
    float prefered_ratio;
    int torrent_upload_limit;
    int torrent_download_limit;
    int resolve_countries;
    QString save_path;

    // The record's save path holds at most this many bytes before its NUL;
    // the torrent defaults panel warns about a longer path.
    static constexpr int MaxSavePathBytes = 259;

    // savePath, when given, takes the place of the default save folder.
    TAddTorrentParamsRec GetRecord(const QString &savePath = QString()) const;
    // "SavePath" of the user's store, else "<home>/Downloads".
    static QString DefaultSavePath();
};

class TSessionParamsObj : public TPersistentSettingsObj
{
    Q_OBJECT
    Q_PROPERTY(int listen_port_lo MEMBER listen_port_lo)
    Q_PROPERTY(int listen_port_hi MEMBER listen_port_hi)
    Q_PROPERTY(int download_limit MEMBER download_limit)
    Q_PROPERTY(int upload_limit MEMBER upload_limit)
    Q_PROPERTY(int max_connections MEMBER max_connections)
    Q_PROPERTY(int upload_slots_limit MEMBER upload_slots_limit)
    Q_PROPERTY(int half_open_limit MEMBER half_open_limit)
    Q_PROPERTY(QString bind_to_interface MEMBER bind_to_interface)
    Q_PROPERTY(int ip_filtering MEMBER ip_filtering)
    Q_PROPERTY(int start_upnp MEMBER start_upnp)
    Q_PROPERTY(int start_natpmp MEMBER start_natpmp)
    Q_PROPERTY(int start_lsd MEMBER start_lsd)
    Q_PROPERTY(int start_dht MEMBER start_dht)
    Q_PROPERTY(bool error_alert MEMBER error_alert)
    Q_PROPERTY(bool peer_alert MEMBER peer_alert)
    Q_PROPERTY(bool port_mapping_alert MEMBER port_mapping_alert)
    Q_PROPERTY(bool storage_alert MEMBER storage_alert)
    Q_PROPERTY(bool tracker_alert MEMBER tracker_alert)
    Q_PROPERTY(bool debug_alert MEMBER debug_alert)
    Q_PROPERTY(bool status_alert MEMBER status_alert)
    Q_PROPERTY(bool progress_alert MEMBER progress_alert)
    Q_PROPERTY(bool ip_block_alert MEMBER ip_block_alert)
    Q_PROPERTY(bool performance_alert MEMBER performance_alert)

public:
    explicit TSessionParamsObj(QObject *owner = nullptr);
    // The stored settings, in stored order.
    static const TSettingsTable &Table();
    const TSettingsTable &Settings() const override { return Table(); }

    int listen_port_lo;
    int listen_port_hi;
    int download_limit;
    int upload_limit;
    int max_connections;
    int upload_slots_limit;
    int half_open_limit;
    QString bind_to_interface;
    int ip_filtering;
    int start_upnp;
    int start_natpmp;
    int start_lsd;
    int start_dht;
    bool error_alert;
    bool peer_alert;
    bool port_mapping_alert;
    bool storage_alert;
    bool tracker_alert;
    bool debug_alert;
    bool status_alert;
    bool progress_alert;
    bool ip_block_alert;
    bool performance_alert;

    TSessionParamsRec GetRecord() const;
    // The alert categories to switch on (0x25D with the defaults).
    qint32 AlertMask() const;
};

class TSessionSettingsObj : public TPersistentSettingsObj
{
    Q_OBJECT
    Q_PROPERTY(int ResetIndex MEMBER ResetIndex)
    Q_PROPERTY(QString user_agent MEMBER user_agent)
    Q_PROPERTY(int tracker_completion_timeout MEMBER tracker_completion_timeout)
    Q_PROPERTY(int tracker_receive_timeout MEMBER tracker_receive_timeout)
    Q_PROPERTY(int stop_tracker_timeout MEMBER stop_tracker_timeout)
    Q_PROPERTY(int tracker_maximum_response_length MEMBER tracker_maximum_response_length)
    Q_PROPERTY(int piece_timeout MEMBER piece_timeout)
    Q_PROPERTY(int request_timeout MEMBER request_timeout)
    Q_PROPERTY(float request_queue_time MEMBER request_queue_time)
    Q_PROPERTY(int max_allowed_in_request_queue MEMBER max_allowed_in_request_queue)
    Q_PROPERTY(int max_out_request_queue MEMBER max_out_request_queue)
    Q_PROPERTY(int whole_pieces_threshold MEMBER whole_pieces_threshold)
    Q_PROPERTY(int peer_timeout MEMBER peer_timeout)
    Q_PROPERTY(int urlseed_timeout MEMBER urlseed_timeout)
    Q_PROPERTY(int urlseed_pipeline_size MEMBER urlseed_pipeline_size)
    Q_PROPERTY(int urlseed_wait_retry MEMBER urlseed_wait_retry)
    Q_PROPERTY(int file_pool_size MEMBER file_pool_size)
    Q_PROPERTY(int allow_multiple_connections_per_ip MEMBER allow_multiple_connections_per_ip)
    Q_PROPERTY(int max_failcount MEMBER max_failcount)
    Q_PROPERTY(int min_reconnect_time MEMBER min_reconnect_time)
    Q_PROPERTY(int peer_connect_timeout MEMBER peer_connect_timeout)
    Q_PROPERTY(int ignore_limits_on_local_network MEMBER ignore_limits_on_local_network)
    Q_PROPERTY(int connection_speed MEMBER connection_speed)
    Q_PROPERTY(int send_redundant_have MEMBER send_redundant_have)
    Q_PROPERTY(int lazy_bitfields MEMBER lazy_bitfields)
    Q_PROPERTY(int inactivity_timeout MEMBER inactivity_timeout)
    Q_PROPERTY(int unchoke_interval MEMBER unchoke_interval)
    Q_PROPERTY(int optimistic_unchoke_multiplier MEMBER optimistic_unchoke_multiplier)
    Q_PROPERTY(QString announce_ip MEMBER announce_ip)
    Q_PROPERTY(int num_want MEMBER num_want)
    Q_PROPERTY(int initial_picker_threshold MEMBER initial_picker_threshold)
    Q_PROPERTY(int allowed_fast_set_size MEMBER allowed_fast_set_size)
    Q_PROPERTY(int max_outstanding_disk_bytes_per_connection MEMBER max_outstanding_disk_bytes_per_connection)
    Q_PROPERTY(int handshake_timeout MEMBER handshake_timeout)
    Q_PROPERTY(int use_dht_as_fallback MEMBER use_dht_as_fallback)
    Q_PROPERTY(int free_torrent_hashes MEMBER free_torrent_hashes)
    Q_PROPERTY(int upnp_ignore_nonrouters MEMBER upnp_ignore_nonrouters)
    Q_PROPERTY(int send_buffer_watermark MEMBER send_buffer_watermark)
    Q_PROPERTY(int auto_upload_slots MEMBER auto_upload_slots)
    Q_PROPERTY(int use_parole_mode MEMBER use_parole_mode)
    Q_PROPERTY(int cache_size MEMBER cache_size)
    Q_PROPERTY(int cache_expiry MEMBER cache_expiry)
    Q_PROPERTY(int outgoing_ports_lo MEMBER outgoing_ports_lo)
    Q_PROPERTY(int outgoing_ports_hi MEMBER outgoing_ports_hi)
    Q_PROPERTY(uchar peer_tos MEMBER peer_tos)
    Q_PROPERTY(int active_downloads MEMBER active_downloads)
    Q_PROPERTY(int active_seeds MEMBER active_seeds)
    Q_PROPERTY(int active_limit MEMBER active_limit)
    Q_PROPERTY(int dont_count_slow_torrents MEMBER dont_count_slow_torrents)
    Q_PROPERTY(int auto_manage_interval MEMBER auto_manage_interval)
    Q_PROPERTY(float share_ratio_limit MEMBER share_ratio_limit)
    Q_PROPERTY(float seed_time_ratio_limit MEMBER seed_time_ratio_limit)
    Q_PROPERTY(int seed_time_limit MEMBER seed_time_limit)
    Q_PROPERTY(float peer_turnover MEMBER peer_turnover)
    Q_PROPERTY(float peer_turnover_cutoff MEMBER peer_turnover_cutoff)
    Q_PROPERTY(int close_redundant_connections MEMBER close_redundant_connections)
    Q_PROPERTY(int auto_scrape_interval MEMBER auto_scrape_interval)
    Q_PROPERTY(int auto_scrape_min_interval MEMBER auto_scrape_min_interval)
    Q_PROPERTY(int max_peerlist_size MEMBER max_peerlist_size)
    Q_PROPERTY(int min_announce_interval MEMBER min_announce_interval)
    Q_PROPERTY(int prioritize_partial_pieces MEMBER prioritize_partial_pieces)
    Q_PROPERTY(int auto_manage_startup MEMBER auto_manage_startup)
    Q_PROPERTY(int rate_limit_ip_overhead MEMBER rate_limit_ip_overhead)

public:
    explicit TSessionSettingsObj(QObject *owner = nullptr);
    // The stored settings, in stored order.
    static const TSettingsTable &Table();
    const TSettingsTable &Settings() const override { return Table(); }

    // Loads, then rebuilds the user agent so a stored one never survives.
    void AfterConstruction() override;

    int ResetIndex;
    QString user_agent;
    int tracker_completion_timeout;
    int tracker_receive_timeout;
    int stop_tracker_timeout;
    int tracker_maximum_response_length;
    int piece_timeout;
    int request_timeout;
    float request_queue_time;
    int max_allowed_in_request_queue;
    int max_out_request_queue;
    int whole_pieces_threshold;
    int peer_timeout;
    int urlseed_timeout;
    int urlseed_pipeline_size;
    int urlseed_wait_retry;
    int file_pool_size;
    int allow_multiple_connections_per_ip;
    int max_failcount;
    int min_reconnect_time;
    int peer_connect_timeout;
    int ignore_limits_on_local_network;
    int connection_speed;
    int send_redundant_have;
    int lazy_bitfields;
    int inactivity_timeout;
    int unchoke_interval;
    int optimistic_unchoke_multiplier;
    QString announce_ip;
    int num_want;
    int initial_picker_threshold;
    int allowed_fast_set_size;
    int max_outstanding_disk_bytes_per_connection;
    int handshake_timeout;
    int use_dht_as_fallback;
    int free_torrent_hashes;
    int upnp_ignore_nonrouters;
    int send_buffer_watermark;
    int auto_upload_slots;
    int use_parole_mode;
    int cache_size;
    int cache_expiry;
    int outgoing_ports_lo;
    int outgoing_ports_hi;
    uchar peer_tos;
    int active_downloads;
    int active_seeds;
    int active_limit;
    int dont_count_slow_torrents;
    int auto_manage_interval;
    float share_ratio_limit;
    float seed_time_ratio_limit;
    int seed_time_limit;
    float peer_turnover;
    float peer_turnover_cutoff;
    int close_redundant_connections;
    int auto_scrape_interval;
    int auto_scrape_min_interval;
    int max_peerlist_size;
    int min_announce_interval;
    int prioritize_partial_pieces;
    int auto_manage_startup;
    int rate_limit_ip_overhead;

    TSessionSettingsRec GetRecord() const;
    // "Brambleworth/a.b.c.d libtorrent/0.14.12.0" from the program's version.
    static QString BuildUserAgent();
};

class TProxySettingsObj : public TPersistentSettingsObj
{
    Q_OBJECT
    Q_PROPERTY(QString hostname MEMBER hostname)
    Q_PROPERTY(int port MEMBER port)
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(QString password MEMBER password)
    Q_PROPERTY(int _type MEMBER _type)

public:
    explicit TProxySettingsObj(QObject *owner = nullptr);
    // The stored settings, in stored order.
    static const TSettingsTable &Table();
    const TSettingsTable &Settings() const override { return Table(); }

    QString hostname;
    int port;
    QString username;
    QString password;
    int _type;

    TProxySettingsRec GetRecord() const;
};

class TDhtSettingsObj : public TPersistentSettingsObj
{
    Q_OBJECT
    Q_PROPERTY(int max_peers_reply MEMBER max_peers_reply)
    Q_PROPERTY(int search_branching MEMBER search_branching)
    Q_PROPERTY(int service_port MEMBER service_port)
    Q_PROPERTY(int max_fail_count MEMBER max_fail_count)

public:
    explicit TDhtSettingsObj(QObject *owner = nullptr);
    // The stored settings, in stored order.
    static const TSettingsTable &Table();
    const TSettingsTable &Settings() const override { return Table(); }

    int max_peers_reply;
    int search_branching;
    int service_port;
    int max_fail_count;

    TDhtSettingsRec GetRecord() const;
};

class TPeSettingsObj : public TPersistentSettingsObj
{
    Q_OBJECT
    Q_PROPERTY(int out_enc_policy MEMBER out_enc_policy)
    Q_PROPERTY(int in_enc_policy MEMBER in_enc_policy)
    Q_PROPERTY(int allowed_enc_level MEMBER allowed_enc_level)
    Q_PROPERTY(int prefer_rc4 MEMBER prefer_rc4)

public:
    explicit TPeSettingsObj(QObject *owner = nullptr);
    // The stored settings, in stored order.
    static const TSettingsTable &Table();
    const TSettingsTable &Settings() const override { return Table(); }

    int out_enc_policy;
    int in_enc_policy;
    int allowed_enc_level;
    int prefer_rc4;

    TPeSettingsRec GetRecord() const;
};

class TBrowserSettingsObj : public TPersistentSettingsObj
{
    Q_OBJECT
    Q_PROPERTY(bool AllowPopups MEMBER AllowPopups)
    Q_PROPERTY(bool RedirectPopups MEMBER RedirectPopups)
    Q_PROPERTY(bool LaunchDefaultBrowser MEMBER LaunchDefaultBrowser)
    Q_PROPERTY(bool DisableSounds MEMBER DisableSounds)
    Q_PROPERTY(bool DownloadImages MEMBER DownloadImages)
    Q_PROPERTY(bool DownloadVideos MEMBER DownloadVideos)
    Q_PROPERTY(bool DownloadBGSounds MEMBER DownloadBGSounds)
    Q_PROPERTY(bool DontExecuteScripts MEMBER DontExecuteScripts)
    Q_PROPERTY(bool DontExecuteJava MEMBER DontExecuteJava)
    Q_PROPERTY(bool DontExecuteActiveX MEMBER DontExecuteActiveX)
    Q_PROPERTY(bool DontDownloadActiveX MEMBER DontDownloadActiveX)
    Q_PROPERTY(bool DownloadButDontDisplay MEMBER DownloadButDontDisplay)
    Q_PROPERTY(bool DontDownloadFrame MEMBER DontDownloadFrame)
    Q_PROPERTY(bool CheckPageResynchronize MEMBER CheckPageResynchronize)
    Q_PROPERTY(bool DownloadAndIgnoreCache MEMBER DownloadAndIgnoreCache)
    Q_PROPERTY(bool DontDownloadBehaviors MEMBER DontDownloadBehaviors)
    Q_PROPERTY(bool SuppressedMetaCharset MEMBER SuppressedMetaCharset)
    Q_PROPERTY(bool DontPerformClientPull MEMBER DontPerformClientPull)
    Q_PROPERTY(bool DownloadInSilentMode MEMBER DownloadInSilentMode)
    Q_PROPERTY(int ScriptErrorAction MEMBER ScriptErrorAction)
    Q_PROPERTY(QString Address MEMBER Address)
    Q_PROPERTY(int Port MEMBER Port)
    Q_PROPERTY(QString UserName MEMBER UserName)
    Q_PROPERTY(QString Password MEMBER Password)
    Q_PROPERTY(QString UserAgent MEMBER UserAgent)
    Q_PROPERTY(bool AutoLoadProxy MEMBER AutoLoadProxy)

public:
    explicit TBrowserSettingsObj(QObject *owner = nullptr);
    // The stored settings, in stored order.
    static const TSettingsTable &Table();
    const TSettingsTable &Settings() const override { return Table(); }

    bool AllowPopups;
    bool RedirectPopups;
    bool LaunchDefaultBrowser;
    bool DisableSounds;
    bool DownloadImages;
    bool DownloadVideos;
    bool DownloadBGSounds;
    bool DontExecuteScripts;
    bool DontExecuteJava;
    bool DontExecuteActiveX;
    bool DontDownloadActiveX;
    bool DownloadButDontDisplay;
    bool DontDownloadFrame;
    bool CheckPageResynchronize;
    bool DownloadAndIgnoreCache;
    bool DontDownloadBehaviors;
    bool SuppressedMetaCharset;
    bool DontPerformClientPull;
    bool DownloadInSilentMode;
    int ScriptErrorAction;
    QString Address; // proxy address
    int Port;        // proxy port
    QString UserName;
    QString Password;
    QString UserAgent; // empty: the browser's own
    bool AutoLoadProxy;
};

// One cell state of the weekly bandwidth schedule.
enum class TScheduleState
{
    Unlimited,
    Limited,
    Paused
};

class TSchedulerSettingsObj : public TPersistentSettingsObj
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled MEMBER Enabled)
    Q_PROPERTY(bool DisableDHT MEMBER DisableDHT)
    Q_PROPERTY(bool SessionIsPaused MEMBER SessionIsPaused)
    Q_PROPERTY(int LimitUploadRate MEMBER LimitUploadRate)
    Q_PROPERTY(int LimitDownloadRate MEMBER LimitDownloadRate)
    Q_PROPERTY(int SessionUploadRate MEMBER SessionUploadRate)
    Q_PROPERTY(int SessionDownloadRate MEMBER SessionDownloadRate)
    Q_PROPERTY(QString SchedulerCellColors MEMBER SchedulerCellColors)

public:
    explicit TSchedulerSettingsObj(QObject *owner = nullptr);
    // The stored settings, in stored order.
    static const TSettingsTable &Table();
    const TSettingsTable &Settings() const override { return Table(); }

    bool Enabled;
    bool DisableDHT;
    bool SessionIsPaused;
    int LimitUploadRate;
    int LimitDownloadRate;
    int SessionUploadRate;
    int SessionDownloadRate;
    // Comma text of 7 days (Monday first), each the comma text of 24 colours.
    QString SchedulerCellColors;

    static constexpr qint32 UnlimitedColor = 10053120; // 0x996600
    static constexpr qint32 LimitedColor = 16750848;   // 0xFF9900
    static constexpr qint32 PausedColor = 13421721;    // 0xCCCC99

    // The grid as the panels hold it: 24 rows (hours) of 7 cells (Monday first).
    using TGrid = std::array<std::array<qint32, 7>, 24>;
    // Limited from 06:00 to 17:59 Monday to Friday, unlimited otherwise.
    static TGrid DefaultGrid();
    // A non-number is unlimited for its hour; a text with fewer than 7 days
    // or a day with fewer than 24 hours gives the default grid (and complete,
    // when given, false).
    static TGrid ParseGrid(const QString &text, bool *complete = nullptr);
    static QString GridText(const TGrid &grid);
    static TScheduleState StateOfColor(qint32 color);

    TGrid Grid() const { return ParseGrid(SchedulerCellColors); }
    void SetGrid(const TGrid &grid) { SchedulerCellColors = GridText(grid); }
    // day: 0 = Monday ... 6 = Sunday; hour 0..23.
    TScheduleState StateAt(int day, int hour) const;
};

class TRSSFeedsSettingsObj : public TPersistentSettingsObj
{
    Q_OBJECT
    Q_PROPERTY(QString Feeds MEMBER Feeds)

public:
    explicit TRSSFeedsSettingsObj(QObject *owner = nullptr);
    // The stored settings, in stored order.
    static const TSettingsTable &Table();
    const TSettingsTable &Settings() const override { return Table(); }

    QString Feeds;
};

class TSearchSettingsObj : public TPersistentSettingsObj
{
    Q_OBJECT
    Q_PROPERTY(int SearchVersion MEMBER SearchVersion)
    Q_PROPERTY(int IndexVersion MEMBER IndexVersion)
    Q_PROPERTY(QString SearchPage MEMBER SearchPage)
    Q_PROPERTY(QString IndexPage MEMBER IndexPage)
    Q_PROPERTY(QString Engines MEMBER Engines)

public:
    explicit TSearchSettingsObj(QObject *owner = nullptr);
    // The stored settings, in stored order.
    static const TSettingsTable &Table();
    const TSettingsTable &Settings() const override { return Table(); }

    int SearchVersion;
    int IndexVersion;
    QString SearchPage;
    QString IndexPage;
    QString Engines;
    // A working list for the search code; not stored.
    QStringList List;
};

// The ten settings objects of a run, created in this order (each loading its
// file) and freed in the same order (each saving its file first). main()
// creates one; tests create and destroy their own.
class TSettingsObjects
{
public:
    TSettingsObjects();
    ~TSettingsObjects();
    TSettingsObjects(const TSettingsObjects &) = delete;
    TSettingsObjects &operator=(const TSettingsObjects &) = delete;

    // The instance the accessors below use; null while none exists.
    static TSettingsObjects *Current();

    TSettingsPtr<TAddTorrentParamsObj> addTorrentParams;
    TSettingsPtr<TSessionParamsObj> sessionParams;
    TSettingsPtr<TSessionSettingsObj> sessionSettings;
    TSettingsPtr<TProxySettingsObj> proxySettings;
    TSettingsPtr<TDhtSettingsObj> dhtSettings;
    TSettingsPtr<TPeSettingsObj> peSettings;
    TSettingsPtr<TBrowserSettingsObj> browserSettings;
    TSettingsPtr<TSchedulerSettingsObj> schedulerSettings;
    TSettingsPtr<TRSSFeedsSettingsObj> rssFeedsSettings;
    TSettingsPtr<TSearchSettingsObj> searchSettings;

    // Saves, in order, the eight objects the schedule timer keeps current
    // (all but the feed and search settings).
    void SaveTimed();
};

// The run's objects; only valid while a TSettingsObjects exists.
TAddTorrentParamsObj &AddTorrentParamsObj();
TSessionParamsObj &SessionParamsObj();
TSessionSettingsObj &SessionSettingsObj();
TProxySettingsObj &ProxySettingsObj();
TDhtSettingsObj &DhtSettingsObj();
TPeSettingsObj &PeSettingsObj();
TBrowserSettingsObj &BrowserSettingsObj();
TSchedulerSettingsObj &SchedulerSettingsObj();
TRSSFeedsSettingsObj &RSSFeedsSettingsObj();
TSearchSettingsObj &SearchSettingsObj();

// The torrent list's fourteen column captions, by column index.
const QStringList &TorrentListColumnCaptions();
