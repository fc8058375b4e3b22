/*
 * Holds the settings tables, defaults and engine-record builders for the ten persistent settings
 * objects, and the holder that creates them and hands them out to the rest of the program. Each
 * class pairs a static table, built once from the row macros below, with a constructor that calls
 * ApplyDefaults; GetRecord builds an engine record from that same object through BuildRecord.
 * TSettingsObjects creates all ten through CreateSettings, registers the first such instance in
 * g_current for the free accessors, and resets them in creation order when it is destroyed. The
 * scheduler's weekly grid is stored as text and converted to and from a 24 by 7 array here.
 */
#include "settings/SettingsObjectsUnit.h"

#include "CommaText.h"
#include "ErrorLogUnit.h"
#include "Registry.h"
#include "SpecialFolders.h"
#include "VerInfoUnit.h"
#include "VersionInfo.h"

#include <QByteArray>
#include <cstring>
#include <libtorrent/version.hpp>

namespace {
// The instance the free accessors reach. Only a constructor can set it, and only while it is null.
// Only the destructor of that same instance clears it.
TSettingsObjects *g_current = nullptr;

// Unlike TSettingsObjects::Current, this stops the program with qFatal instead of returning null,
// so the accessors below can dereference its result without a check.
TSettingsObjects &Current()
{
    if (!g_current) qFatal("The settings objects are used before they are created or after they are freed");
    return *g_current;
}
} // namespace

// Rows of the tables below: the stored name is the member's and, for a field
// of the engine record, the record field's too.
#define FIELD(name, value) Setting(#name, &O::name, value)
// RECORD_FIELD also passes the record member, so the row reaches the engine record; FIELD rows
// have no record field. TEXT_FIELD needs both R::name and a matching R::name_len member.
// TEXT_NUL_FIELD passes true as its last argument, the same flag GetRecord gives CopyRecordText
// for save_path.
#define RECORD_FIELD(name, value) Setting(#name, &O::name, value, &R::name)
#define TEXT_FIELD(name, value) TextSetting(#name, &O::name, value, &R::name, &R::name##_len)
#define TEXT_NUL_FIELD(name, value) TextSetting(#name, &O::name, value, &R::name, &R::name##_len, true)

// ---------------------------------------------------------------------------

TAddTorrentParamsObj::TAddTorrentParamsObj(QObject *owner) : TPersistentSettingsObj(owner)
{
    // Defaults come first because the table's save_path default is an empty string; the computed
    // path must overwrite it afterwards.
    ApplyDefaults();
    // Read when the object is made: the user's "SavePath" may change between runs.
    save_path = DefaultSavePath();
}

QString TAddTorrentParamsObj::DefaultSavePath()
{
    TRegistry registry(RegistryRoot::CurrentUser);
    // If the key or the "SavePath" value is missing, control falls through to the profile-folder
    // path.
    if (registry.OpenKey(QStringLiteral("Software\\Brambleworth"), false)) {
        if (const std::optional<QString> path = registry.ReadString(QStringLiteral("SavePath"))) return *path;
    }
    // "Downloads" is appended straight to the SpecialFolder result, with no separator added here.
    return SpecialFolder(CSIDL_PROFILE) + QStringLiteral("Downloads");
}

const TSettingsTable &TAddTorrentParamsObj::Table()
{
    using O = TAddTorrentParamsObj;
    using R = TAddTorrentParamsRec;
    // A function-local static, so it is built once, on the first call; C++ makes that first
    // initialisation thread-safe. Row order is the stored order.
    static const TSettingsTable table = {
        RECORD_FIELD(storage_mode_compact, 0),
        RECORD_FIELD(paused, 1),
        RECORD_FIELD(auto_managed, 1),
        RECORD_FIELD(duplicate_is_error, 1),
        RECORD_FIELD(max_connections, 50),
        RECORD_FIELD(max_uploads, -1),
        RECORD_FIELD(prefered_ratio, 0.0f),
        RECORD_FIELD(torrent_upload_limit, 20480),
        RECORD_FIELD(torrent_download_limit, -1),
        RECORD_FIELD(resolve_countries, 0),
        TEXT_NUL_FIELD(save_path, QString()),
    };
    return table;
}

TAddTorrentParamsRec TAddTorrentParamsObj::GetRecord(const QString &savePath) const
{
    TAddTorrentParamsRec rec = BuildRecord<TAddTorrentParamsRec>();
    // An empty savePath keeps the save_path that BuildRecord copied from the member. A non-empty
    // one overwrites the buffer, bounded by its sizeof, and takes the length CopyRecordText
    // returns.
    if (!savePath.isEmpty())
        rec.save_path_len = CopyRecordText(rec.save_path, sizeof rec.save_path, savePath, true);
    return rec;
}

// ---------------------------------------------------------------------------

TSessionParamsObj::TSessionParamsObj(QObject *owner) : TPersistentSettingsObj(owner)
{
    ApplyDefaults();
}

const TSettingsTable &TSessionParamsObj::Table()
{
    using O = TSessionParamsObj;
    using R = TSessionParamsRec;
    static const TSettingsTable table = {
        RECORD_FIELD(listen_port_lo, 6881), RECORD_FIELD(listen_port_hi, 6881),
        RECORD_FIELD(download_limit, -1),   RECORD_FIELD(upload_limit, -1),
        RECORD_FIELD(max_connections, 50),  RECORD_FIELD(upload_slots_limit, 5),
        RECORD_FIELD(half_open_limit, 10),  TEXT_FIELD(bind_to_interface, QString()),
        RECORD_FIELD(ip_filtering, 0),      RECORD_FIELD(start_upnp, 1),
        RECORD_FIELD(start_natpmp, 1),      RECORD_FIELD(start_lsd, 1),
        RECORD_FIELD(start_dht, 1),         FIELD(error_alert, true),
        FIELD(peer_alert, false),           FIELD(port_mapping_alert, true),
        FIELD(storage_alert, true),         FIELD(tracker_alert, true),
        FIELD(debug_alert, false),          FIELD(status_alert, true),
        FIELD(progress_alert, false),       FIELD(ip_block_alert, false),
        FIELD(performance_alert, true),
    };
    return table;
}

TSessionParamsRec TSessionParamsObj::GetRecord() const
{
    return BuildRecord<TSessionParamsRec>();
}

qint32 TSessionParamsObj::AlertMask() const
{
    // Bit i is set when switch i, in the order listed, is on. With the defaults, bits 0, 2, 3, 4,
    // 6 and 9 are set: 1+4+8+16+64+512 = 605 = 0x25D.
    qint32 mask = 0;
    const bool switches[] = {error_alert,    peer_alert,       port_mapping_alert, storage_alert,
                             tracker_alert,  debug_alert,      status_alert,       progress_alert,
                             ip_block_alert, performance_alert};
    // The bound of 10 must match the number of entries in switches; a new alert flag must be added
    // to both.
    for (int i = 0; i < 10; ++i)
        if (switches[i]) mask |= 1 << i;
    return mask;
}

// ---------------------------------------------------------------------------

TSessionSettingsObj::TSessionSettingsObj(QObject *owner) : TPersistentSettingsObj(owner)
{
    ApplyDefaults();
}

void TSessionSettingsObj::AfterConstruction()
{
    // The base call comes first, so whatever it loads into user_agent is then replaced. Reversing
    // the two lines would let a stored user agent win.
    TPersistentSettingsObj::AfterConstruction();
    user_agent = BuildUserAgent();
}

QString TSessionSettingsObj::BuildUserAgent()
{
    // These compile-time numbers are the fallback used when the resource version string cannot be
    // parsed.
    int numbers[4] = {BW_VERSION_MAJOR, BW_VERSION_MINOR, BW_VERSION_PATCH, BW_VERSION_BUILD};
    const QString version = TVerInfoRes::ProgramVersion();
    const QStringList parts = version.split(u'.');
    // Exactly four dot-separated parts are needed. For example, "2.1" gives size 2, so the loop
    // never runs and the built-in numbers are kept.
    bool allOk = parts.size() == 4;
    int parsed[4] = {};
    // allOk is part of the loop condition, so parsing stops at the first non-integer part. For
    // example, with "2.x.0.1", allOk becomes false at i=1.
    for (int i = 0; allOk && i < 4; ++i)
        parsed[i] = parts[i].toInt(&allOk);
    // Partly parsed numbers are copied only when all four parsed; otherwise numbers keeps its
    // built-in values.
    if (allOk)
        std::copy(parsed, parsed + 4, numbers);
    else // the program must still start; the built-in numbers are as good
        ErrorLog().Log("[TSessionSettingsObj] Bad program version: %s", version);
    // The engine version is the one linked, as the engine itself names it at
    // the session's creation: trackers are told what really talks to them.
    return QStringLiteral("Brambleworth/%1.%2.%3.%4 libtorrent/%5")
        .arg(numbers[0])
        .arg(numbers[1])
        .arg(numbers[2])
        .arg(numbers[3])
        .arg(QLatin1String(LIBTORRENT_VERSION));
}

const TSettingsTable &TSessionSettingsObj::Table()
{
    using O = TSessionSettingsObj;
    using R = TSessionSettingsRec;
    // These defaults are what SessionPresetValue returns for the "libtorrent default" preset, and
    // for any name not in its optimized list. user_agent's default is computed once, when the
    // table is built. ResetIndex is a FIELD, so it is stored but never reaches the engine record.
    static const TSettingsTable table = {
        FIELD(ResetIndex, 0),
        TEXT_FIELD(user_agent, BuildUserAgent()),
        RECORD_FIELD(tracker_completion_timeout, 60),
        RECORD_FIELD(tracker_receive_timeout, 40),
        RECORD_FIELD(stop_tracker_timeout, 5),
        RECORD_FIELD(tracker_maximum_response_length, 1048576),
        RECORD_FIELD(piece_timeout, 20),
        RECORD_FIELD(request_timeout, 50),
        RECORD_FIELD(request_queue_time, 3.0f),
        RECORD_FIELD(max_allowed_in_request_queue, 250),
        RECORD_FIELD(max_out_request_queue, 200),
        RECORD_FIELD(whole_pieces_threshold, 20),
        RECORD_FIELD(peer_timeout, 120),
        RECORD_FIELD(urlseed_timeout, 20),
        RECORD_FIELD(urlseed_pipeline_size, 5),
        RECORD_FIELD(urlseed_wait_retry, 30),
        RECORD_FIELD(file_pool_size, 40),
        RECORD_FIELD(allow_multiple_connections_per_ip, 0),
        RECORD_FIELD(max_failcount, 3),
        RECORD_FIELD(min_reconnect_time, 60),
        RECORD_FIELD(peer_connect_timeout, 7),
        RECORD_FIELD(ignore_limits_on_local_network, 1),
        RECORD_FIELD(connection_speed, 10),
        RECORD_FIELD(send_redundant_have, 0),
        RECORD_FIELD(lazy_bitfields, 1),
        RECORD_FIELD(inactivity_timeout, 600),
        RECORD_FIELD(unchoke_interval, 15),
        RECORD_FIELD(optimistic_unchoke_multiplier, 4),
        TEXT_FIELD(announce_ip, QString()),
        RECORD_FIELD(num_want, 200),
        RECORD_FIELD(initial_picker_threshold, 4),
        RECORD_FIELD(allowed_fast_set_size, 10),
        RECORD_FIELD(max_outstanding_disk_bytes_per_connection, 65536),
        RECORD_FIELD(handshake_timeout, 10),
        RECORD_FIELD(use_dht_as_fallback, 0),
        RECORD_FIELD(free_torrent_hashes, 1),
        RECORD_FIELD(upnp_ignore_nonrouters, 0),
        RECORD_FIELD(send_buffer_watermark, 81920),
        RECORD_FIELD(auto_upload_slots, 1),
        RECORD_FIELD(use_parole_mode, 1),
        RECORD_FIELD(cache_size, 512),
        RECORD_FIELD(cache_expiry, 60),
        RECORD_FIELD(outgoing_ports_lo, 0),
        RECORD_FIELD(outgoing_ports_hi, 0),
        RECORD_FIELD(peer_tos, 0),
        RECORD_FIELD(active_downloads, 8),
        RECORD_FIELD(active_seeds, 5),
        RECORD_FIELD(active_limit, 15),
        RECORD_FIELD(dont_count_slow_torrents, 1),
        RECORD_FIELD(auto_manage_interval, 30),
        RECORD_FIELD(share_ratio_limit, 2.0f),
        RECORD_FIELD(seed_time_ratio_limit, 7.0f),
        RECORD_FIELD(seed_time_limit, 86400),
        RECORD_FIELD(peer_turnover, 0.02f),
        RECORD_FIELD(peer_turnover_cutoff, 1.0f),
        RECORD_FIELD(close_redundant_connections, 1),
        RECORD_FIELD(auto_scrape_interval, 1800),
        RECORD_FIELD(auto_scrape_min_interval, 300),
        RECORD_FIELD(max_peerlist_size, 8000),
        RECORD_FIELD(min_announce_interval, 300),
        RECORD_FIELD(prioritize_partial_pieces, 0),
        RECORD_FIELD(auto_manage_startup, 120),
        RECORD_FIELD(rate_limit_ip_overhead, 1),
    };
    return table;
}

TSessionSettingsRec TSessionSettingsObj::GetRecord() const
{
    return BuildRecord<TSessionSettingsRec>();
}

// ---------------------------------------------------------------------------

TProxySettingsObj::TProxySettingsObj(QObject *owner) : TPersistentSettingsObj(owner)
{
    ApplyDefaults();
}

const TSettingsTable &TProxySettingsObj::Table()
{
    using O = TProxySettingsObj;
    using R = TProxySettingsRec;
    static const TSettingsTable table = {
        TEXT_FIELD(hostname, QString()), RECORD_FIELD(port, 0),  TEXT_FIELD(username, QString()),
        TEXT_FIELD(password, QString()), RECORD_FIELD(_type, 0),
    };
    return table;
}

TProxySettingsRec TProxySettingsObj::GetRecord() const
{
    return BuildRecord<TProxySettingsRec>();
}

TDhtSettingsObj::TDhtSettingsObj(QObject *owner) : TPersistentSettingsObj(owner)
{
    ApplyDefaults();
}

const TSettingsTable &TDhtSettingsObj::Table()
{
    using O = TDhtSettingsObj;
    using R = TDhtSettingsRec;
    static const TSettingsTable table = {
        RECORD_FIELD(max_peers_reply, 50),
        RECORD_FIELD(search_branching, 5),
        RECORD_FIELD(service_port, 0),
        RECORD_FIELD(max_fail_count, 20),
    };
    return table;
}

TDhtSettingsRec TDhtSettingsObj::GetRecord() const
{
    return BuildRecord<TDhtSettingsRec>();
}

TPeSettingsObj::TPeSettingsObj(QObject *owner) : TPersistentSettingsObj(owner)
{
    ApplyDefaults();
}

const TSettingsTable &TPeSettingsObj::Table()
{
    using O = TPeSettingsObj;
    using R = TPeSettingsRec;
    static const TSettingsTable table = {
        RECORD_FIELD(out_enc_policy, 1),
        RECORD_FIELD(in_enc_policy, 1),
        RECORD_FIELD(allowed_enc_level, 2),
        RECORD_FIELD(prefer_rc4, 0),
    };
    return table;
}

TPeSettingsRec TPeSettingsObj::GetRecord() const
{
    return BuildRecord<TPeSettingsRec>();
}

TBrowserSettingsObj::TBrowserSettingsObj(QObject *owner) : TPersistentSettingsObj(owner)
{
    ApplyDefaults();
}

const TSettingsTable &TBrowserSettingsObj::Table()
{
    using O = TBrowserSettingsObj;
    static const TSettingsTable table = {
        FIELD(AllowPopups, true),
        FIELD(RedirectPopups, false),
        FIELD(LaunchDefaultBrowser, false),
        FIELD(DisableSounds, false),
        FIELD(DownloadImages, true),
        FIELD(DownloadVideos, true),
        FIELD(DownloadBGSounds, true),
        FIELD(DontExecuteScripts, false),
        FIELD(DontExecuteJava, false),
        FIELD(DontExecuteActiveX, false),
        FIELD(DontDownloadActiveX, false),
        FIELD(DownloadButDontDisplay, false),
        FIELD(DontDownloadFrame, true),
        FIELD(CheckPageResynchronize, false),
        FIELD(DownloadAndIgnoreCache, false),
        FIELD(DontDownloadBehaviors, false),
        FIELD(SuppressedMetaCharset, false),
        FIELD(DontPerformClientPull, false),
        FIELD(DownloadInSilentMode, false),
        FIELD(ScriptErrorAction, 0),
        FIELD(Address, QString()),
        FIELD(Port, 80),
        FIELD(UserName, QString()),
        FIELD(Password, QString()),
        FIELD(UserAgent, QString()),
        FIELD(AutoLoadProxy, false),
    };
    return table;
}

// ---------------------------------------------------------------------------

TSchedulerSettingsObj::TSchedulerSettingsObj(QObject *owner) : TPersistentSettingsObj(owner)
{
    ApplyDefaults();
}

const TSettingsTable &TSchedulerSettingsObj::Table()
{
    using O = TSchedulerSettingsObj;
    static const TSettingsTable table = {
        FIELD(Enabled, false),         FIELD(DisableDHT, true),
        FIELD(SessionIsPaused, false), FIELD(LimitUploadRate, 0),
        FIELD(LimitDownloadRate, 0),   FIELD(SessionUploadRate, 0),
        FIELD(SessionDownloadRate, 0), FIELD(SchedulerCellColors, QString()),
    };
    return table;
}

TSchedulerSettingsObj::TGrid TSchedulerSettingsObj::DefaultGrid()
{
    TGrid grid;
    // The outer index is the hour and the inner one the day, matching TGrid's [hour][day] layout.
    for (int hour = 0; hour < 24; ++hour)
        for (int day = 0; day < 7; ++day)
            grid[hour][day] = (day < 5 && hour >= 6 && hour <= 17) ? LimitedColor : UnlimitedColor;
    return grid;
}

TSchedulerSettingsObj::TGrid TSchedulerSettingsObj::ParseGrid(const QString &text, bool *complete)
{
    // Cleared first, so every early return below reports an incomplete parse; only a full pass
    // reaches the true at the end.
    if (complete) *complete = false;
    const QStringList days = CommaText::Split(text.trimmed());
    // Fewer than seven day entries, including an empty text, gives the default grid. Entries after
    // the seventh are ignored.
    if (days.size() < 7) return DefaultGrid();
    TGrid grid;
    for (int day = 0; day < 7; ++day) {
        const QStringList hours = CommaText::Split(days[day]);
        // A short day discards the days already parsed and returns the whole default grid, not a
        // partly filled one.
        if (hours.size() < 24) return DefaultGrid();
        for (int hour = 0; hour < 24; ++hour) {
            bool ok = false;
            const qint32 color = hours[hour].trimmed().toInt(&ok);
            // A cell that is not a number becomes UnlimitedColor but does not make the parse
            // incomplete. The text is day-major, so each value is stored transposed into
            // [hour][day].
            grid[hour][day] = ok ? color : UnlimitedColor;
        }
    }
    if (complete) *complete = true;
    return grid;
}

QString TSchedulerSettingsObj::GridText(const TGrid &grid)
{
    // The text is written day-major, transposing the [hour][day] array. It always holds exactly 7
    // by 24 numbers, so ParseGrid reads it back cell for cell.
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
    // Any colour other than the limited or paused ones, including UnlimitedColor and stray values,
    // counts as Unlimited.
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
    // Out-of-range arguments are not an error; they read as Unlimited.
    if (day < 0 || day > 6 || hour < 0 || hour > 23) return TScheduleState::Unlimited;
    // Grid() parses the whole stored text on each call, so a malformed text makes every cell read
    // as in the default grid.
    return StateOfColor(Grid()[hour][day]);
}

// ---------------------------------------------------------------------------

TRSSFeedsSettingsObj::TRSSFeedsSettingsObj(QObject *owner) : TPersistentSettingsObj(owner)
{
    ApplyDefaults();
}

const TSettingsTable &TRSSFeedsSettingsObj::Table()
{
    using O = TRSSFeedsSettingsObj;
    static const TSettingsTable table = {
        FIELD(Feeds, QString()),
    };
    return table;
}

TSearchSettingsObj::TSearchSettingsObj(QObject *owner) : TPersistentSettingsObj(owner)
{
    ApplyDefaults();
}

const TSettingsTable &TSearchSettingsObj::Table()
{
    using O = TSearchSettingsObj;
    static const TSettingsTable table = {
        FIELD(SearchVersion, -1),    FIELD(IndexVersion, -1),   FIELD(SearchPage, QString()),
        FIELD(IndexPage, QString()), FIELD(Engines, QString()),
    };
    return table;
}

#undef FIELD
#undef RECORD_FIELD
#undef TEXT_FIELD
#undef TEXT_NUL_FIELD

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
    // Only the first instance registers. A second instance made while one exists is never reached
    // by the accessors, and its destructor leaves g_current alone.
    if (!g_current) g_current = this;
}

TSettingsObjects::~TSettingsObjects()
{
    // Cleared before the resets below, so any accessor call made while an object is being freed
    // reaches qFatal.
    if (g_current == this) g_current = nullptr;
    // Freed in the order they were made, each saving its file first.
    addTorrentParams.reset();
    // The explicit resets keep creation order. Left to the language, the members would be
    // destroyed in reverse declaration order.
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
    // The feed and search settings are not saved here; they are saved only when their objects are
    // freed.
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
    // Every accessor goes through the fatal Current(), so calling one with no registered instance
    // stops the program instead of returning a null reference.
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
    // Built once, on the first call. The index is the torrent list's column, so order matters:
    // index 0 is "#" and index 13 is "Peers".
    static const QStringList captions = {
        QStringLiteral("#"),          QStringLiteral("Name"),     QStringLiteral("Size"),
        QStringLiteral("Downloaded"), QStringLiteral("Uploaded"), QStringLiteral("Started"),
        QStringLiteral("Status"),     QStringLiteral("Progress"), QStringLiteral("ETA"),
        QStringLiteral("Down"),       QStringLiteral("Up"),       QStringLiteral("Health"),
        QStringLiteral("Seeds"),      QStringLiteral("Peers")};
    return captions;
}
