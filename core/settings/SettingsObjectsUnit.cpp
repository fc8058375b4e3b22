#include "settings/SettingsObjectsUnit.h"

#include "CommaText.h"
#include "ErrorLogUnit.h"
#include "Registry.h"
#include "SpecialFolders.h"
#include "VerInfoUnit.h"
#include "VersionInfo.h"

#include <QByteArray>
#include <cstring>

namespace {
// Copies text into a record's character field: its UTF-8 bytes up to the
// field's capacity, never cutting a character in two, and the number of
// bytes copied into the length field. The record starts zeroed, so a shorter
// text after a longer one leaves no trace.
template <size_t N> void CopyText(char (&field)[N], int32_t &length, const QString &text, bool withNul)
{
    const QByteArray utf8 = text.toUtf8();
    qsizetype n = qMin<qsizetype>(utf8.size(), qsizetype(withNul ? N - 1 : N));
    if (n < utf8.size())
        while (n > 0 && (uchar(utf8[n]) & 0xC0) == 0x80)
            --n; // back to the start of the character that does not fit
    std::memcpy(field, utf8.constData(), size_t(n));
    if (withNul) field[n] = '\0';
    length = int32_t(n);
}

TSettingsObjects *g_current = nullptr;

TSettingsObjects &Current()
{
    if (!g_current) qFatal("The settings objects are used before they are created or after they are freed");
    return *g_current;
}
} // namespace

// ---------------------------------------------------------------------------

TAddTorrentParamsObj::TAddTorrentParamsObj(QObject *owner)
    : TPersistentSettingsObj(owner), save_path(DefaultSavePath())
{
}

QString TAddTorrentParamsObj::DefaultSavePath()
{
    TRegistry registry(RegistryRoot::CurrentUser);
    if (registry.OpenKey(QStringLiteral("Software\\Brambleworth"), false)) {
        if (const std::optional<QString> path = registry.ReadString(QStringLiteral("SavePath"))) return *path;
    }
    return SpecialFolder(CSIDL_PROFILE) + QStringLiteral("Downloads");
}

TAddTorrentParamsRec TAddTorrentParamsObj::GetRecord(const QString &savePath) const
{
    QMutexLocker locker(&m_lock);
    TAddTorrentParamsRec rec{};
    rec.storage_mode_compact = storage_mode_compact;
    rec.paused = paused;
    rec.auto_managed = auto_managed;
    rec.duplicate_is_error = duplicate_is_error;
    rec.max_connections = max_connections;
    rec.max_uploads = max_uploads;
    rec.prefered_ratio = prefered_ratio;
    rec.torrent_upload_limit = torrent_upload_limit;
    rec.torrent_download_limit = torrent_download_limit;
    rec.resolve_countries = resolve_countries;
    CopyText(rec.save_path, rec.save_path_len, savePath.isEmpty() ? save_path : savePath, true);
    return rec;
}

// ---------------------------------------------------------------------------

TSessionParamsObj::TSessionParamsObj(QObject *owner) : TPersistentSettingsObj(owner) {}

TSessionParamsRec TSessionParamsObj::GetRecord() const
{
    QMutexLocker locker(&m_lock);
    TSessionParamsRec rec{};
    rec.listen_port_lo = listen_port_lo;
    rec.listen_port_hi = listen_port_hi;
    rec.download_limit = download_limit;
    rec.upload_limit = upload_limit;
    rec.max_connections = max_connections;
    rec.upload_slots_limit = upload_slots_limit;
    rec.half_open_limit = half_open_limit;
    CopyText(rec.bind_to_interface, rec.bind_to_interface_len, bind_to_interface, false);
    rec.ip_filtering = ip_filtering;
    rec.start_upnp = start_upnp;
    rec.start_natpmp = start_natpmp;
    rec.start_lsd = start_lsd;
    rec.start_dht = start_dht;
    return rec;
}

qint32 TSessionParamsObj::AlertMask() const
{
    qint32 mask = 0;
    const bool switches[] = {error_alert,    peer_alert,       port_mapping_alert, storage_alert,
                             tracker_alert,  debug_alert,      status_alert,       progress_alert,
                             ip_block_alert, performance_alert};
    for (int i = 0; i < 10; ++i)
        if (switches[i]) mask |= 1 << i;
    return mask;
}

// ---------------------------------------------------------------------------

TSessionSettingsObj::TSessionSettingsObj(QObject *owner)
    : TPersistentSettingsObj(owner), user_agent(BuildUserAgent())
{
}

void TSessionSettingsObj::AfterConstruction()
{
    TPersistentSettingsObj::AfterConstruction();
    user_agent = BuildUserAgent();
}

QString TSessionSettingsObj::BuildUserAgent()
{
    int numbers[4] = {BW_VERSION_MAJOR, BW_VERSION_MINOR, BW_VERSION_PATCH, BW_VERSION_BUILD};
    const QString version = TVerInfoRes::ProgramVersion();
    const QStringList parts = version.split(u'.');
    bool allOk = parts.size() == 4;
    int parsed[4] = {};
    for (int i = 0; allOk && i < 4; ++i)
        parsed[i] = parts[i].toInt(&allOk);
    if (allOk)
        std::copy(parsed, parsed + 4, numbers);
    else // the program must still start; the built-in numbers are as good
        ErrorLog().Log("[TSessionSettingsObj] Bad program version: %s", version);
    return QStringLiteral("Brambleworth/%1.%2.%3.%4 libtorrent/0.14.12.0")
        .arg(numbers[0])
        .arg(numbers[1])
        .arg(numbers[2])
        .arg(numbers[3]);
}

TSessionSettingsRec TSessionSettingsObj::GetRecord() const
{
    QMutexLocker locker(&m_lock);
    TSessionSettingsRec rec{};
    CopyText(rec.user_agent, rec.user_agent_len, user_agent, false);
    rec.tracker_completion_timeout = tracker_completion_timeout;
    rec.tracker_receive_timeout = tracker_receive_timeout;
    rec.stop_tracker_timeout = stop_tracker_timeout;
    rec.tracker_maximum_response_length = tracker_maximum_response_length;
    rec.piece_timeout = piece_timeout;
    rec.request_timeout = request_timeout;
    rec.request_queue_time = request_queue_time;
    rec.max_allowed_in_request_queue = max_allowed_in_request_queue;
    rec.max_out_request_queue = max_out_request_queue;
    rec.whole_pieces_threshold = whole_pieces_threshold;
    rec.peer_timeout = peer_timeout;
    rec.urlseed_timeout = urlseed_timeout;
    rec.urlseed_pipeline_size = urlseed_pipeline_size;
    rec.urlseed_wait_retry = urlseed_wait_retry;
    rec.file_pool_size = file_pool_size;
    rec.allow_multiple_connections_per_ip = allow_multiple_connections_per_ip;
    rec.max_failcount = max_failcount;
    rec.min_reconnect_time = min_reconnect_time;
    rec.peer_connect_timeout = peer_connect_timeout;
    rec.ignore_limits_on_local_network = ignore_limits_on_local_network;
    rec.connection_speed = connection_speed;
    rec.send_redundant_have = send_redundant_have;
    rec.lazy_bitfields = lazy_bitfields;
    rec.inactivity_timeout = inactivity_timeout;
    rec.unchoke_interval = unchoke_interval;
    rec.optimistic_unchoke_multiplier = optimistic_unchoke_multiplier;
    CopyText(rec.announce_ip, rec.announce_ip_len, announce_ip, false);
    rec.num_want = num_want;
    rec.initial_picker_threshold = initial_picker_threshold;
    rec.allowed_fast_set_size = allowed_fast_set_size;
    rec.max_outstanding_disk_bytes_per_connection = max_outstanding_disk_bytes_per_connection;
    rec.handshake_timeout = handshake_timeout;
    rec.use_dht_as_fallback = use_dht_as_fallback;
    rec.free_torrent_hashes = free_torrent_hashes;
    rec.upnp_ignore_nonrouters = upnp_ignore_nonrouters;
    rec.send_buffer_watermark = send_buffer_watermark;
    rec.auto_upload_slots = auto_upload_slots;
    rec.use_parole_mode = use_parole_mode;
    rec.cache_size = cache_size;
    rec.cache_expiry = cache_expiry;
    rec.outgoing_ports_lo = outgoing_ports_lo;
    rec.outgoing_ports_hi = outgoing_ports_hi;
    rec.peer_tos = char(peer_tos);
    rec.active_downloads = active_downloads;
    rec.active_seeds = active_seeds;
    rec.active_limit = active_limit;
    rec.dont_count_slow_torrents = dont_count_slow_torrents;
    rec.auto_manage_interval = auto_manage_interval;
    rec.share_ratio_limit = share_ratio_limit;
    rec.seed_time_ratio_limit = seed_time_ratio_limit;
    rec.seed_time_limit = seed_time_limit;
    rec.peer_turnover = peer_turnover;
    rec.peer_turnover_cutoff = peer_turnover_cutoff;
    rec.close_redundant_connections = close_redundant_connections;
    rec.auto_scrape_interval = auto_scrape_interval;
    rec.auto_scrape_min_interval = auto_scrape_min_interval;
    rec.max_peerlist_size = max_peerlist_size;
    rec.min_announce_interval = min_announce_interval;
    rec.prioritize_partial_pieces = prioritize_partial_pieces;
    rec.auto_manage_startup = auto_manage_startup;
    rec.rate_limit_ip_overhead = rate_limit_ip_overhead;
    return rec;
}

// ---------------------------------------------------------------------------

TProxySettingsObj::TProxySettingsObj(QObject *owner) : TPersistentSettingsObj(owner) {}

TProxySettingsRec TProxySettingsObj::GetRecord() const
{
    QMutexLocker locker(&m_lock);
    TProxySettingsRec rec{};
    CopyText(rec.hostname, rec.hostname_len, hostname, false);
    rec.port = port;
    CopyText(rec.username, rec.username_len, username, false);
    CopyText(rec.password, rec.password_len, password, false);
    rec._type = _type;
    return rec;
}

TDhtSettingsObj::TDhtSettingsObj(QObject *owner) : TPersistentSettingsObj(owner) {}

TDhtSettingsRec TDhtSettingsObj::GetRecord() const
{
    QMutexLocker locker(&m_lock);
    TDhtSettingsRec rec{};
    rec.max_peers_reply = max_peers_reply;
    rec.search_branching = search_branching;
    rec.service_port = service_port;
    rec.max_fail_count = max_fail_count;
    return rec;
}

TPeSettingsObj::TPeSettingsObj(QObject *owner) : TPersistentSettingsObj(owner) {}

TPeSettingsRec TPeSettingsObj::GetRecord() const
{
    QMutexLocker locker(&m_lock);
    TPeSettingsRec rec{};
    rec.out_enc_policy = out_enc_policy;
    rec.in_enc_policy = in_enc_policy;
    rec.allowed_enc_level = allowed_enc_level;
    rec.prefer_rc4 = prefer_rc4;
    return rec;
}

TBrowserSettingsObj::TBrowserSettingsObj(QObject *owner) : TPersistentSettingsObj(owner) {}

// ---------------------------------------------------------------------------

TSchedulerSettingsObj::TSchedulerSettingsObj(QObject *owner) : TPersistentSettingsObj(owner) {}

TSchedulerSettingsObj::TGrid TSchedulerSettingsObj::DefaultGrid()
{
    TGrid grid;
    for (int hour = 0; hour < 24; ++hour)
        for (int day = 0; day < 7; ++day)
            grid[hour][day] = (day < 5 && hour >= 6 && hour <= 17) ? LimitedColor : UnlimitedColor;
    return grid;
}

TSchedulerSettingsObj::TGrid TSchedulerSettingsObj::ParseGrid(const QString &text)
{
    const QStringList days = CommaText::Split(text.trimmed());
    if (days.size() < 7) return DefaultGrid();
    TGrid grid;
    for (int day = 0; day < 7; ++day) {
        const QStringList hours = CommaText::Split(days[day]);
        if (hours.size() < 24) return DefaultGrid();
        for (int hour = 0; hour < 24; ++hour) {
            bool ok = false;
            const qint32 color = hours[hour].trimmed().toInt(&ok);
            grid[hour][day] = ok ? color : UnlimitedColor;
        }
    }
    return grid;
}

QString TSchedulerSettingsObj::GridText(const TGrid &grid)
{
    QStringList days;
    for (int day = 0; day < 7; ++day) {
        QStringList hours;
        for (int hour = 0; hour < 24; ++hour)
            hours.append(QString::number(grid[hour][day]));
        days.append(CommaText::Join(hours));
    }
    return CommaText::Join(days);
}

TScheduleState TSchedulerSettingsObj::StateOfColor(qint32 color)
{
    switch (color) {
    case LimitedColor:
        return TScheduleState::Limited;
    case PausedColor:
        return TScheduleState::Paused;
    default:
        return TScheduleState::Unlimited;
    }
}

TScheduleState TSchedulerSettingsObj::StateAt(int day, int hour) const
{
    if (day < 0 || day > 6 || hour < 0 || hour > 23) return TScheduleState::Unlimited;
    return StateOfColor(Grid()[hour][day]);
}

// ---------------------------------------------------------------------------

TRSSFeedsSettingsObj::TRSSFeedsSettingsObj(QObject *owner) : TPersistentSettingsObj(owner) {}

TSearchSettingsObj::TSearchSettingsObj(QObject *owner) : TPersistentSettingsObj(owner) {}

// ---------------------------------------------------------------------------

TSettingsObjects::TSettingsObjects()
    : addTorrentParams(CreateSettings<TAddTorrentParamsObj>()),
      sessionParams(CreateSettings<TSessionParamsObj>()),
      sessionSettings(CreateSettings<TSessionSettingsObj>()),
      proxySettings(CreateSettings<TProxySettingsObj>()), dhtSettings(CreateSettings<TDhtSettingsObj>()),
      peSettings(CreateSettings<TPeSettingsObj>()), browserSettings(CreateSettings<TBrowserSettingsObj>()),
      schedulerSettings(CreateSettings<TSchedulerSettingsObj>()),
      rssFeedsSettings(CreateSettings<TRSSFeedsSettingsObj>()),
      searchSettings(CreateSettings<TSearchSettingsObj>())
{
    if (!g_current) g_current = this;
}

TSettingsObjects::~TSettingsObjects()
{
    if (g_current == this) g_current = nullptr;
    // Freed in the order they were made, each saving its file first.
    addTorrentParams.reset();
    sessionParams.reset();
    sessionSettings.reset();
    proxySettings.reset();
    dhtSettings.reset();
    peSettings.reset();
    browserSettings.reset();
    schedulerSettings.reset();
    rssFeedsSettings.reset();
    searchSettings.reset();
}

TSettingsObjects *TSettingsObjects::Current()
{
    return g_current;
}

void TSettingsObjects::SaveTimed()
{
    addTorrentParams->Save();
    sessionParams->Save();
    sessionSettings->Save();
    proxySettings->Save();
    dhtSettings->Save();
    peSettings->Save();
    browserSettings->Save();
    schedulerSettings->Save();
}

TAddTorrentParamsObj &AddTorrentParamsObj()
{
    return *Current().addTorrentParams;
}
TSessionParamsObj &SessionParamsObj()
{
    return *Current().sessionParams;
}
TSessionSettingsObj &SessionSettingsObj()
{
    return *Current().sessionSettings;
}
TProxySettingsObj &ProxySettingsObj()
{
    return *Current().proxySettings;
}
TDhtSettingsObj &DhtSettingsObj()
{
    return *Current().dhtSettings;
}
TPeSettingsObj &PeSettingsObj()
{
    return *Current().peSettings;
}
TBrowserSettingsObj &BrowserSettingsObj()
{
    return *Current().browserSettings;
}
TSchedulerSettingsObj &SchedulerSettingsObj()
{
    return *Current().schedulerSettings;
}
TRSSFeedsSettingsObj &RSSFeedsSettingsObj()
{
    return *Current().rssFeedsSettings;
}
TSearchSettingsObj &SearchSettingsObj()
{
    return *Current().searchSettings;
}

const QStringList &TorrentListColumnCaptions()
{
    static const QStringList captions = {
        QStringLiteral("#"),          QStringLiteral("Name"),     QStringLiteral("Size"),
        QStringLiteral("Downloaded"), QStringLiteral("Uploaded"), QStringLiteral("Started"),
        QStringLiteral("Status"),     QStringLiteral("Progress"), QStringLiteral("ETA"),
        QStringLiteral("Down"),       QStringLiteral("Up"),       QStringLiteral("Health"),
        QStringLiteral("Seeds"),      QStringLiteral("Peers")};
    return captions;
}
