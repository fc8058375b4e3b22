// The ten settings objects: their stored names, order and defaults, a save
// and reload of every one, and their few behaviours of their own.
#include "ErrorLogUnit.h"
#include "Registry.h"
#include "SpecialFolders.h"
#include "settings/Crypter.h"
#include "settings/Packager.h"
#include "settings/SettingsObjectsUnit.h"

#include <QFile>
#include <QMetaProperty>
#include <gtest/gtest.h>
#include <libtorrent/version.hpp>

namespace {
// Pairs a class name with the exact component text a freshly built object of that class must
// produce. The array below keeps the order All() returns, and the first test compares both by
// index.
struct TDefaultText
{
    const char *objectClass;
    const char *text;
};

// The component text of each object with its defaults: names, order, types
// and values at once. Texts that depend on the machine are filled in below.
const TDefaultText DefaultTexts[] = {
    {"TAddTorrentParamsObj", "object TAddTorrentParamsObj\r\n"
                             "  storage_mode_compact = 0\r\n"
                             "  paused = 1\r\n"
                             "  auto_managed = 1\r\n"
                             "  duplicate_is_error = 1\r\n"
                             "  max_connections = 50\r\n"
                             "  max_uploads = -1\r\n"
                             "  torrent_upload_limit = 20480\r\n"
                             "  torrent_download_limit = -1\r\n"
                             "  resolve_countries = 0\r\n"
                             "@save_path@"
                             "end\r\n"},
    {"TSessionParamsObj", "object TSessionParamsObj\r\n"
                          "  listen_port_lo = 6881\r\n"
                          "  listen_port_hi = 6881\r\n"
                          "  download_limit = -1\r\n"
                          "  upload_limit = -1\r\n"
                          "  max_connections = 50\r\n"
                          "  upload_slots_limit = 5\r\n"
                          "  half_open_limit = 10\r\n"
                          "  ip_filtering = 0\r\n"
                          "  start_upnp = 1\r\n"
                          "  start_natpmp = 1\r\n"
                          "  start_lsd = 1\r\n"
                          "  start_dht = 1\r\n"
                          "  error_alert = True\r\n"
                          "  peer_alert = False\r\n"
                          "  port_mapping_alert = True\r\n"
                          "  storage_alert = True\r\n"
                          "  tracker_alert = True\r\n"
                          "  debug_alert = False\r\n"
                          "  status_alert = True\r\n"
                          "  progress_alert = False\r\n"
                          "  ip_block_alert = False\r\n"
                          "  performance_alert = True\r\n"
                          "end\r\n"},
    {"TSessionSettingsObj", "object TSessionSettingsObj\r\n"
                            "  ResetIndex = 0\r\n"
                            "@user_agent@"
                            "  tracker_completion_timeout = 60\r\n"
                            "  tracker_receive_timeout = 40\r\n"
                            "  stop_tracker_timeout = 5\r\n"
                            "  tracker_maximum_response_length = 1048576\r\n"
                            "  piece_timeout = 20\r\n"
                            "  request_timeout = 50\r\n"
                            "  request_queue_time = 3\r\n"
                            "  max_allowed_in_request_queue = 250\r\n"
                            "  max_out_request_queue = 200\r\n"
                            "  whole_pieces_threshold = 20\r\n"
                            "  peer_timeout = 120\r\n"
                            "  urlseed_timeout = 20\r\n"
                            "  urlseed_pipeline_size = 5\r\n"
                            "  urlseed_wait_retry = 30\r\n"
                            "  file_pool_size = 40\r\n"
                            "  allow_multiple_connections_per_ip = 0\r\n"
                            "  max_failcount = 3\r\n"
                            "  min_reconnect_time = 60\r\n"
                            "  peer_connect_timeout = 7\r\n"
                            "  ignore_limits_on_local_network = 1\r\n"
                            "  connection_speed = 10\r\n"
                            "  send_redundant_have = 0\r\n"
                            "  lazy_bitfields = 1\r\n"
                            "  inactivity_timeout = 600\r\n"
                            "  unchoke_interval = 15\r\n"
                            "  optimistic_unchoke_multiplier = 4\r\n"
                            "  num_want = 200\r\n"
                            "  initial_picker_threshold = 4\r\n"
                            "  allowed_fast_set_size = 10\r\n"
                            "  max_outstanding_disk_bytes_per_connection = 65536\r\n"
                            "  handshake_timeout = 10\r\n"
                            "  use_dht_as_fallback = 0\r\n"
                            "  free_torrent_hashes = 1\r\n"
                            "  upnp_ignore_nonrouters = 0\r\n"
                            "  send_buffer_watermark = 81920\r\n"
                            "  auto_upload_slots = 1\r\n"
                            "  use_parole_mode = 1\r\n"
                            "  cache_size = 512\r\n"
                            "  cache_expiry = 60\r\n"
                            "  outgoing_ports_lo = 0\r\n"
                            "  outgoing_ports_hi = 0\r\n"
                            "  peer_tos = 0\r\n"
                            "  active_downloads = 8\r\n"
                            "  active_seeds = 5\r\n"
                            "  active_limit = 15\r\n"
                            "  dont_count_slow_torrents = 1\r\n"
                            "  auto_manage_interval = 30\r\n"
                            "  share_ratio_limit = 2\r\n"
                            "  seed_time_ratio_limit = 7\r\n"
                            "  seed_time_limit = 86400\r\n"
                            "  peer_turnover = 0.02\r\n"
                            "  peer_turnover_cutoff = 1\r\n"
                            "  close_redundant_connections = 1\r\n"
                            "  auto_scrape_interval = 1800\r\n"
                            "  auto_scrape_min_interval = 300\r\n"
                            "  max_peerlist_size = 8000\r\n"
                            "  min_announce_interval = 300\r\n"
                            "  prioritize_partial_pieces = 0\r\n"
                            "  auto_manage_startup = 120\r\n"
                            "  rate_limit_ip_overhead = 1\r\n"
                            "end\r\n"},
    {"TProxySettingsObj", "object TProxySettingsObj\r\n"
                          "  port = 0\r\n"
                          "  _type = 0\r\n"
                          "end\r\n"},
    {"TDhtSettingsObj", "object TDhtSettingsObj\r\n"
                        "  max_peers_reply = 50\r\n"
                        "  search_branching = 5\r\n"
                        "  service_port = 0\r\n"
                        "  max_fail_count = 20\r\n"
                        "end\r\n"},
    {"TPeSettingsObj", "object TPeSettingsObj\r\n"
                       "  out_enc_policy = 1\r\n"
                       "  in_enc_policy = 1\r\n"
                       "  allowed_enc_level = 2\r\n"
                       "  prefer_rc4 = 0\r\n"
                       "end\r\n"},
    {"TBrowserSettingsObj", "object TBrowserSettingsObj\r\n"
                            "  AllowPopups = True\r\n"
                            "  RedirectPopups = False\r\n"
                            "  LaunchDefaultBrowser = False\r\n"
                            "  DisableSounds = False\r\n"
                            "  DownloadImages = True\r\n"
                            "  DownloadVideos = True\r\n"
                            "  DownloadBGSounds = True\r\n"
                            "  DontExecuteScripts = False\r\n"
                            "  DontExecuteJava = False\r\n"
                            "  DontExecuteActiveX = False\r\n"
                            "  DontDownloadActiveX = False\r\n"
                            "  DownloadButDontDisplay = False\r\n"
                            "  DontDownloadFrame = True\r\n"
                            "  CheckPageResynchronize = False\r\n"
                            "  DownloadAndIgnoreCache = False\r\n"
                            "  DontDownloadBehaviors = False\r\n"
                            "  SuppressedMetaCharset = False\r\n"
                            "  DontPerformClientPull = False\r\n"
                            "  DownloadInSilentMode = False\r\n"
                            "  ScriptErrorAction = 0\r\n"
                            "  Port = 80\r\n"
                            "  AutoLoadProxy = False\r\n"
                            "end\r\n"},
    {"TSchedulerSettingsObj", "object TSchedulerSettingsObj\r\n"
                              "  Enabled = False\r\n"
                              "  DisableDHT = True\r\n"
                              "  SessionIsPaused = False\r\n"
                              "  LimitUploadRate = 0\r\n"
                              "  LimitDownloadRate = 0\r\n"
                              "  SessionUploadRate = 0\r\n"
                              "  SessionDownloadRate = 0\r\n"
                              "end\r\n"},
    {"TRSSFeedsSettingsObj", "object TRSSFeedsSettingsObj\r\n"

                             "end\r\n"},
    {"TSearchSettingsObj", "object TSearchSettingsObj\r\n"
                           "  SearchVersion = -1\r\n"
                           "  IndexVersion = -1\r\n"
                           "end\r\n"},
};

// Fills the two markers that depend on the machine. @save_path@ becomes a quoted save_path line
// built from the profile folder plus Downloads, and @user_agent@ becomes a quoted user_agent line
// from BuildUserAgent(). Each replacement carries its own leading blanks and CR LF, so a text
// without markers comes back unchanged.
QByteArray ExpectedDefaultText(const char *text)
{
    QByteArray t = text;
    t.replace("@save_path@",
              "  save_path = '" + (SpecialFolder(CSIDL_PROFILE) + "Downloads").toUtf8() + "'\r\n");
    t.replace("@user_agent@", "  user_agent = '" + TSessionSettingsObj::BuildUserAgent().toUtf8() + "'\r\n");
    return t;
}

// Lists the ten objects in the order DefaultTexts uses. The pointers are borrowed from the unique
// pointers in s and are only valid while s lives.
std::vector<TPersistentSettingsObj *> All(TSettingsObjects &s)
{
    return {s.addTorrentParams.get(), s.sessionParams.get(),     s.sessionSettings.get(),
            s.proxySettings.get(),    s.dhtSettings.get(),       s.peSettings.get(),
            s.browserSettings.get(),  s.schedulerSettings.get(), s.rssFeedsSettings.get(),
            s.searchSettings.get()};
}

// A value unlike the default for every stored property.
QVariant Changed(const QVariant &v, int i)
{
    // Picks a new value by the stored type and mixes in the property index i, so two properties of
    // the same type get different values. For example, an int at index 5 with default 50 becomes
    // 1055, and a float of 0.02 at index 3 becomes 0.02 + 0.25 * 4 = 1.02. Types not listed come
    // back unchanged.
    switch (v.metaType().id()) {
    case QMetaType::Int:
        return QVariant::fromValue(v.toInt() + 1000 + i);
    case QMetaType::Bool:
        return !v.toBool();
    case QMetaType::Float:
        return QVariant::fromValue(v.toFloat() + 0.25f * float(i + 1));
    case QMetaType::UChar:
        return QVariant::fromValue(uchar(v.value<uchar>() + 1 + i));
    case QMetaType::QString:
        // Each string property gets a quote, CR LF, a control character and a non-ASCII letter, so
        // the save and reload exercise quoting and character codes.
        return QStringLiteral("it's value %1\r\n\x01 é").arg(i);
    }
    return v;
}
} // namespace

TEST(SettingsObjects, FreshStartGivesEveryDefault)
{
    // Constructing TSettingsObjects makes it the current instance, and the free accessors such as
    // AddTorrentParamsObj() below go through that instance.
    TSettingsObjects settings;
    ASSERT_EQ(TSettingsObjects::Current(), &settings);
    const std::vector<TPersistentSettingsObj *> objects = All(settings);
    // A size mismatch would pair the wrong class with the wrong text, so the test stops before the
    // index loop.
    ASSERT_EQ(objects.size(), std::size(DefaultTexts));
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_STREQ(objects[i]->metaObject()->className(), DefaultTexts[i].objectClass);
        // Properties that hold an empty string or a zero float are not written, and neither is Tag
        // at zero. That is why some texts are shorter than their object's settings: the browser
        // object has 26 settings but only 22 lines.
        EXPECT_EQ(objects[i]->ComponentText().toStdString(),
                  ExpectedDefaultText(DefaultTexts[i].text).toStdString())
            << DefaultTexts[i].objectClass;
    }
    EXPECT_EQ(&AddTorrentParamsObj(), settings.addTorrentParams.get());
    EXPECT_EQ(&SearchSettingsObj(), settings.searchSettings.get());
    // An exact float compare. The default must be the float nearest to 0.02, which the component
    // text prints as 0.02.
    EXPECT_EQ(SessionSettingsObj().peer_turnover, 0.02f);
    // propertyCount also counts the properties QObject itself declares, so those are subtracted to
    // leave only the settings and the inherited Tag.
    EXPECT_EQ(BrowserSettingsObj().metaObject()->propertyCount() - QObject::staticMetaObject.propertyCount(),
              26 + 1)
        << "26 settings and the inherited Tag";
    EXPECT_FALSE(QFile::exists(ErrorLogFileName())) << "nothing was logged";
}

TEST(SettingsObjects, EveryValueSurvivesSaveAndReload)
{
    // The texts are captured while the first instance is alive and later compared with what a
    // second, separate instance loads from disk.
    std::vector<QByteArray> saved;
    {
        TSettingsObjects settings;
        for (TPersistentSettingsObj *obj : All(settings)) {
            const QMetaObject *meta = obj->metaObject();
            // Starting after QObject's own properties covers every setting and also the inherited
            // Tag. Each gets a value from Changed that depends on its index.
            for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
                const QMetaProperty p = meta->property(i);
                // user_agent is skipped because it is rebuilt at load, so a changed value could
                // not survive the reload.
                if (qstrcmp(p.name(), "user_agent") != 0) {
                    // write returns false when the value cannot be stored in the property; the
                    // test then stops and names that property.
                    ASSERT_TRUE(p.write(obj, Changed(p.read(obj), i))) << p.name();
                }
            }
            // The text is taken after all writes, so it holds the changed values that the
            // destructor must save.
            saved.push_back(obj->ComponentText());
        }
    } // each object saves itself here
    // Destroying the instance clears the current pointer, so the second TSettingsObjects below
    // becomes current in its place.
    EXPECT_EQ(TSettingsObjects::Current(), nullptr);

    TSettingsObjects reloaded;
    const std::vector<TPersistentSettingsObj *> objects = All(reloaded);
    for (size_t i = 0; i < objects.size(); ++i) {
        // Comparing the whole text checks every changed value and the property order in one step.
        EXPECT_EQ(objects[i]->ComponentText().toStdString(), saved[i].toStdString())
            << objects[i]->metaObject()->className();
        EXPECT_TRUE(QFile::exists(objects[i]->FileName()));
    }
    EXPECT_FALSE(QFile::exists(ErrorLogFileName())) << "nothing was logged";
}

TEST(SettingsObjects, AlertMaskFollowsTheSwitches)
{
    TSessionParamsObj params;
    // The loop below shows that switch i sets bit 1 << i. The defaults that are True are bits 0,
    // 2, 3, 4, 6 and 9, and 1 + 4 + 8 + 16 + 64 + 512 = 605, which is 0x25D.
    EXPECT_EQ(params.AlertMask(), 0x25D);
    const char *switches[] = {"error_alert",    "peer_alert",       "port_mapping_alert", "storage_alert",
                              "tracker_alert",  "debug_alert",      "status_alert",       "progress_alert",
                              "ip_block_alert", "performance_alert"};
    for (const char *name : switches)
        params.setProperty(name, false);
    EXPECT_EQ(params.AlertMask(), 0);
    for (int i = 0; i < 10; ++i) {
        params.setProperty(switches[i], true);
        EXPECT_EQ(params.AlertMask(), 1 << i) << switches[i];
        // Clearing the switch again keeps the next step down to a single bit.
        params.setProperty(switches[i], false);
    }
}

TEST(SettingsObjects, StoredUserAgentIsReplacedAtLoad)
{
    const QString built = TSessionSettingsObj::BuildUserAgent();
    // The agent must begin with the application's own product token and a slash.
    EXPECT_TRUE(built.startsWith("Brambleworth/"));
    // The linked engine's own version, as the engine names itself.
    EXPECT_TRUE(built.endsWith(" libtorrent/" LIBTORRENT_VERSION)) << built.toStdString();
    EXPECT_EQ(built.count(u'.'), 3 + 3);
    {
        // Both values are changed inside a scope, so the object saves them when it is destroyed at
        // the closing brace.
        auto s = CreateSettings<TSessionSettingsObj>();
        s->user_agent = QStringLiteral("Edited/9.9");
        s->piece_timeout = 33;
    }
    auto s = CreateSettings<TSessionSettingsObj>();
    // The edited agent is not kept: the loaded object carries the built agent again. An ordinary
    // setting such as piece_timeout does keep its saved value.
    EXPECT_EQ(s->user_agent, built);
    EXPECT_EQ(s->piece_timeout, 33);
}

TEST(SettingsObjects, SavePathDefaultComesFromTheStoreElseHome)
{
    // A directly constructed object only takes its defaults. With nothing in the registry, the
    // save path defaults to the profile folder plus Downloads.
    EXPECT_EQ(TAddTorrentParamsObj().save_path, SpecialFolder(CSIDL_PROFILE) + "Downloads");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
    ASSERT_TRUE(reg.WriteString("SavePath", "/srv/torrents"));
    // A SavePath value in the registry replaces the profile default for every object built after
    // it is written.
    EXPECT_EQ(TAddTorrentParamsObj().save_path, "/srv/torrents");
    // The stored value of the file wins over both.
    {
        auto add = CreateSettings<TAddTorrentParamsObj>();
        add->save_path = QStringLiteral("/mine");
    }
    // This object is loaded from the file that add wrote when it left its scope.
    EXPECT_EQ(CreateSettings<TAddTorrentParamsObj>()->save_path, "/mine");
}

TEST(SettingsObjects, SettingsKeyFromTheStoreIsUsed)
{
    // The process-wide cipher reads its key once, at first use.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
    // The key is written before the first Pack call, because the cipher takes its key only at
    // first use.
    ASSERT_TRUE(reg.WriteString("SettingsKey", "00112233445566778899AABBCCDDEEFF"));
    const QByteArray env = TPackager::Pack("abc");
    QByteArray plain;
    // The 16 bytes at offset 9 of the packed result are decrypted with a TCrypter given the same
    // key. Success shows that Pack used the registry key.
    EXPECT_TRUE(TCrypter("00112233445566778899AABBCCDDEEFF").DecryptString(env.mid(9, 16), plain));
    EXPECT_EQ(plain.size(), 11);
    // A TCrypter built without a key cannot decrypt the same bytes, so the stored key really
    // differs from the built-in one.
    EXPECT_FALSE(TCrypter().DecryptString(env.mid(9, 16), plain));
}

TEST(SettingsObjects, BadSettingsKeyFallsBackToTheBuiltInOneWithALogLine)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
    ASSERT_TRUE(reg.WriteString("SettingsKey", "not a key"));
    const QByteArray env = TPackager::Pack("abc");
    QByteArray plain;
    // The built-in key decrypts what Pack produced, so the bad registry value was set aside.
    EXPECT_TRUE(TCrypter().DecryptString(env.mid(9, 16), plain));
    QFile log(ErrorLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log must hold the report about the rejected key exactly once.
    EXPECT_EQ(log.readAll().count("[TCrypter] SettingsKey"), 1);
}

TEST(SettingsObjects, TorrentListCaptions)
{
    const QStringList &c = TorrentListColumnCaptions();
    // There are fourteen captions; the checks pin the first, the ninth (index 8) and the last.
    ASSERT_EQ(c.size(), 14);
    EXPECT_EQ(c.first(), "#");
    EXPECT_EQ(c[8], "ETA");
    EXPECT_EQ(c.last(), "Peers");
}
