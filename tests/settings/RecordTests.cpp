// One table of where every settings property lands in its engine record,
// and the clipping of texts into their fields.
#include "settings/SettingsObjectsUnit.h"

#include <QMetaProperty>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {
// How a field lies in a record: a 4-byte int, a 4-byte float, one byte, or a text.
enum class Kind
{
    Int,
    Float,
    Byte,
    Text
};

// One settings property and the place of its value in the record of its object class.
struct TFieldRow
{
    const char *objectClass;
    const char *property;
    Kind kind;
    // Byte position of the value from the start of the record; for a text, the start of its
    // character array.
    int offset;
    int capacity;     // text fields: bytes in the character array
    // The 4-byte length follows the array directly, for example save_path at 40 with 260 bytes has
    // its length at 300.
    int lengthOffset; // text fields: where the length lies
};

// The offsets show records with no padding: peer_tos takes the single byte 556, and
// active_downloads starts at 557.
const TFieldRow FieldRows[] = {
    {"TAddTorrentParamsObj", "storage_mode_compact", Kind::Int, 0, 0, 0},
    {"TAddTorrentParamsObj", "paused", Kind::Int, 4, 0, 0},
    {"TAddTorrentParamsObj", "auto_managed", Kind::Int, 8, 0, 0},
    {"TAddTorrentParamsObj", "duplicate_is_error", Kind::Int, 12, 0, 0},
    {"TAddTorrentParamsObj", "max_connections", Kind::Int, 16, 0, 0},
    {"TAddTorrentParamsObj", "max_uploads", Kind::Int, 20, 0, 0},
    {"TAddTorrentParamsObj", "prefered_ratio", Kind::Float, 24, 0, 0},
    {"TAddTorrentParamsObj", "torrent_upload_limit", Kind::Int, 28, 0, 0},
    {"TAddTorrentParamsObj", "torrent_download_limit", Kind::Int, 32, 0, 0},
    {"TAddTorrentParamsObj", "resolve_countries", Kind::Int, 36, 0, 0},
    {"TAddTorrentParamsObj", "save_path", Kind::Text, 40, 260, 300},
    {"TSessionParamsObj", "listen_port_lo", Kind::Int, 0, 0, 0},
    {"TSessionParamsObj", "listen_port_hi", Kind::Int, 4, 0, 0},
    {"TSessionParamsObj", "download_limit", Kind::Int, 8, 0, 0},
    {"TSessionParamsObj", "upload_limit", Kind::Int, 12, 0, 0},
    {"TSessionParamsObj", "max_connections", Kind::Int, 16, 0, 0},
    {"TSessionParamsObj", "upload_slots_limit", Kind::Int, 20, 0, 0},
    {"TSessionParamsObj", "half_open_limit", Kind::Int, 24, 0, 0},
    {"TSessionParamsObj", "bind_to_interface", Kind::Text, 28, 256, 284},
    {"TSessionParamsObj", "ip_filtering", Kind::Int, 288, 0, 0},
    {"TSessionParamsObj", "start_upnp", Kind::Int, 292, 0, 0},
    {"TSessionParamsObj", "start_natpmp", Kind::Int, 296, 0, 0},
    {"TSessionParamsObj", "start_lsd", Kind::Int, 300, 0, 0},
    {"TSessionParamsObj", "start_dht", Kind::Int, 304, 0, 0},
    {"TSessionSettingsObj", "user_agent", Kind::Text, 0, 128, 128},
    {"TSessionSettingsObj", "tracker_completion_timeout", Kind::Int, 132, 0, 0},
    {"TSessionSettingsObj", "tracker_receive_timeout", Kind::Int, 136, 0, 0},
    {"TSessionSettingsObj", "stop_tracker_timeout", Kind::Int, 140, 0, 0},
    {"TSessionSettingsObj", "tracker_maximum_response_length", Kind::Int, 144, 0, 0},
    {"TSessionSettingsObj", "piece_timeout", Kind::Int, 148, 0, 0},
    {"TSessionSettingsObj", "request_timeout", Kind::Int, 152, 0, 0},
    {"TSessionSettingsObj", "request_queue_time", Kind::Float, 156, 0, 0},
    {"TSessionSettingsObj", "max_allowed_in_request_queue", Kind::Int, 160, 0, 0},
    {"TSessionSettingsObj", "max_out_request_queue", Kind::Int, 164, 0, 0},
    {"TSessionSettingsObj", "whole_pieces_threshold", Kind::Int, 168, 0, 0},
    {"TSessionSettingsObj", "peer_timeout", Kind::Int, 172, 0, 0},
    {"TSessionSettingsObj", "urlseed_timeout", Kind::Int, 176, 0, 0},
    {"TSessionSettingsObj", "urlseed_pipeline_size", Kind::Int, 180, 0, 0},
    {"TSessionSettingsObj", "urlseed_wait_retry", Kind::Int, 184, 0, 0},
    {"TSessionSettingsObj", "file_pool_size", Kind::Int, 188, 0, 0},
    {"TSessionSettingsObj", "allow_multiple_connections_per_ip", Kind::Int, 192, 0, 0},
    {"TSessionSettingsObj", "max_failcount", Kind::Int, 196, 0, 0},
    {"TSessionSettingsObj", "min_reconnect_time", Kind::Int, 200, 0, 0},
    {"TSessionSettingsObj", "peer_connect_timeout", Kind::Int, 204, 0, 0},
    {"TSessionSettingsObj", "ignore_limits_on_local_network", Kind::Int, 208, 0, 0},
    {"TSessionSettingsObj", "connection_speed", Kind::Int, 212, 0, 0},
    {"TSessionSettingsObj", "send_redundant_have", Kind::Int, 216, 0, 0},
    {"TSessionSettingsObj", "lazy_bitfields", Kind::Int, 220, 0, 0},
    {"TSessionSettingsObj", "inactivity_timeout", Kind::Int, 224, 0, 0},
    {"TSessionSettingsObj", "unchoke_interval", Kind::Int, 228, 0, 0},
    {"TSessionSettingsObj", "optimistic_unchoke_multiplier", Kind::Int, 232, 0, 0},
    {"TSessionSettingsObj", "announce_ip", Kind::Text, 236, 256, 492},
    {"TSessionSettingsObj", "num_want", Kind::Int, 496, 0, 0},
    {"TSessionSettingsObj", "initial_picker_threshold", Kind::Int, 500, 0, 0},
    {"TSessionSettingsObj", "allowed_fast_set_size", Kind::Int, 504, 0, 0},
    {"TSessionSettingsObj", "max_outstanding_disk_bytes_per_connection", Kind::Int, 508, 0, 0},
    {"TSessionSettingsObj", "handshake_timeout", Kind::Int, 512, 0, 0},
    {"TSessionSettingsObj", "use_dht_as_fallback", Kind::Int, 516, 0, 0},
    {"TSessionSettingsObj", "free_torrent_hashes", Kind::Int, 520, 0, 0},
    {"TSessionSettingsObj", "upnp_ignore_nonrouters", Kind::Int, 524, 0, 0},
    {"TSessionSettingsObj", "send_buffer_watermark", Kind::Int, 528, 0, 0},
    {"TSessionSettingsObj", "auto_upload_slots", Kind::Int, 532, 0, 0},
    {"TSessionSettingsObj", "use_parole_mode", Kind::Int, 536, 0, 0},
    {"TSessionSettingsObj", "cache_size", Kind::Int, 540, 0, 0},
    {"TSessionSettingsObj", "cache_expiry", Kind::Int, 544, 0, 0},
    {"TSessionSettingsObj", "outgoing_ports_lo", Kind::Int, 548, 0, 0},
    {"TSessionSettingsObj", "outgoing_ports_hi", Kind::Int, 552, 0, 0},
    {"TSessionSettingsObj", "peer_tos", Kind::Byte, 556, 0, 0},
    {"TSessionSettingsObj", "active_downloads", Kind::Int, 557, 0, 0},
    {"TSessionSettingsObj", "active_seeds", Kind::Int, 561, 0, 0},
    {"TSessionSettingsObj", "active_limit", Kind::Int, 565, 0, 0},
    {"TSessionSettingsObj", "dont_count_slow_torrents", Kind::Int, 569, 0, 0},
    {"TSessionSettingsObj", "auto_manage_interval", Kind::Int, 573, 0, 0},
    {"TSessionSettingsObj", "share_ratio_limit", Kind::Float, 577, 0, 0},
    {"TSessionSettingsObj", "seed_time_ratio_limit", Kind::Float, 581, 0, 0},
    {"TSessionSettingsObj", "seed_time_limit", Kind::Int, 585, 0, 0},
    {"TSessionSettingsObj", "peer_turnover", Kind::Float, 589, 0, 0},
    {"TSessionSettingsObj", "peer_turnover_cutoff", Kind::Float, 593, 0, 0},
    {"TSessionSettingsObj", "close_redundant_connections", Kind::Int, 597, 0, 0},
    {"TSessionSettingsObj", "auto_scrape_interval", Kind::Int, 601, 0, 0},
    {"TSessionSettingsObj", "auto_scrape_min_interval", Kind::Int, 605, 0, 0},
    {"TSessionSettingsObj", "max_peerlist_size", Kind::Int, 609, 0, 0},
    {"TSessionSettingsObj", "min_announce_interval", Kind::Int, 613, 0, 0},
    {"TSessionSettingsObj", "prioritize_partial_pieces", Kind::Int, 617, 0, 0},
    {"TSessionSettingsObj", "auto_manage_startup", Kind::Int, 621, 0, 0},
    {"TSessionSettingsObj", "rate_limit_ip_overhead", Kind::Int, 625, 0, 0},
    {"TProxySettingsObj", "hostname", Kind::Text, 0, 256, 256},
    {"TProxySettingsObj", "port", Kind::Int, 260, 0, 0},
    {"TProxySettingsObj", "username", Kind::Text, 264, 128, 392},
    {"TProxySettingsObj", "password", Kind::Text, 396, 128, 524},
    {"TProxySettingsObj", "_type", Kind::Int, 528, 0, 0},
    {"TDhtSettingsObj", "max_peers_reply", Kind::Int, 0, 0, 0},
    {"TDhtSettingsObj", "search_branching", Kind::Int, 4, 0, 0},
    {"TDhtSettingsObj", "service_port", Kind::Int, 8, 0, 0},
    {"TDhtSettingsObj", "max_fail_count", Kind::Int, 12, 0, 0},
    {"TPeSettingsObj", "out_enc_policy", Kind::Int, 0, 0, 0},
    {"TPeSettingsObj", "in_enc_policy", Kind::Int, 4, 0, 0},
    {"TPeSettingsObj", "allowed_enc_level", Kind::Int, 8, 0, 0},
    {"TPeSettingsObj", "prefer_rc4", Kind::Int, 12, 0, 0},
};

// Holds one settings object, a function that copies its current record, and the record size this
// test expects.
struct TRecordBytes
{
    std::unique_ptr<TPersistentSettingsObj> obj;
    // The function keeps a raw pointer to the object held in obj, so it must not be called after
    // obj is freed.
    std::function<QByteArray()> record;
    int size;
};

// Any class name other than the first five gives a TPeSettingsObj. The sizes match the
// static_assert in the test below.
TRecordBytes Make(const QByteArray &cls)
{
    // Copies the raw memory of the returned record as it is, so every byte of the layout is seen,
    // including any not covered by a field.
    auto bytes = [](const auto &rec) { return QByteArray(reinterpret_cast<const char *>(&rec), sizeof rec); };
    if (cls == "TAddTorrentParamsObj") {
        auto *o = new TAddTorrentParamsObj;
        return {std::unique_ptr<TPersistentSettingsObj>(o), [o, bytes] { return bytes(o->GetRecord()); },
                304};
    }
    if (cls == "TSessionParamsObj") {
        auto *o = new TSessionParamsObj;
        return {std::unique_ptr<TPersistentSettingsObj>(o), [o, bytes] { return bytes(o->GetRecord()); },
                308};
    }
    if (cls == "TSessionSettingsObj") {
        auto *o = new TSessionSettingsObj;
        return {std::unique_ptr<TPersistentSettingsObj>(o), [o, bytes] { return bytes(o->GetRecord()); },
                629};
    }
    if (cls == "TProxySettingsObj") {
        auto *o = new TProxySettingsObj;
        return {std::unique_ptr<TPersistentSettingsObj>(o), [o, bytes] { return bytes(o->GetRecord()); },
                532};
    }
    if (cls == "TDhtSettingsObj") {
        auto *o = new TDhtSettingsObj;
        return {std::unique_ptr<TPersistentSettingsObj>(o), [o, bytes] { return bytes(o->GetRecord()); }, 16};
    }
    auto *o = new TPeSettingsObj;
    return {std::unique_ptr<TPersistentSettingsObj>(o), [o, bytes] { return bytes(o->GetRecord()); }, 16};
}

// A value for row i that no other row of the record shares.
QVariant Sentinel(const TFieldRow &row, int i)
{
    switch (row.kind) {
    case Kind::Int:
        // Row i gets 0x5A000011 plus i times 256. For i = 1 this is 0x5A000111, stored
        // little-endian as 11 01 00 5A, so a value written at another row's place shows a
        // different byte.
        return QVariant::fromValue(qint32(0x5A000011 + (i << 8)));
    case Kind::Float:
        // Floats differ by row as 1.5 plus the row index, for example 7.5 for row 6.
        return QVariant::fromValue(float(1.5f + float(i)));
    case Kind::Byte:
        // One fixed byte is enough, because peer_tos is the only byte row in the table.
        return QVariant::fromValue(uchar(0xA5));
    case Kind::Text:
        // For example, row 10 gives "text-10", seven bytes in UTF-8.
        return QVariant::fromValue(QStringLiteral("text-%1").arg(i));
    }
    return {};
}

// Ints and floats are expected as 4 little-endian bytes. For a float, its bit pattern is copied
// through memcpy. A text is its UTF-8 bytes with no terminator; the length and the zero fill are
// checked apart.
QByteArray Expected(const TFieldRow &row, const QVariant &v)
{
    QByteArray b(4, '\0');
    switch (row.kind) {
    case Kind::Int:
        qToLittleEndian(v.value<qint32>(), b.data());
        return b;
    case Kind::Float: {
        const float f = v.toFloat();
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        qToLittleEndian(bits, b.data());
        return b;
    }
    case Kind::Byte:
        return QByteArray(1, char(0xA5));
    case Kind::Text:
        return v.toString().toUtf8();
    }
    return {};
}
} // namespace

TEST(SettingsRecords, EveryFieldLandsAtItsOffset)
{
    // A size that changes fails the build before any row is checked.
    static_assert(sizeof(TAddTorrentParamsRec) == 304 && sizeof(TSessionParamsRec) == 308 &&
                  sizeof(TSessionSettingsRec) == 629 && sizeof(TProxySettingsRec) == 532 &&
                  sizeof(TDhtSettingsRec) == 16 && sizeof(TPeSettingsRec) == 16);
    const QByteArray classes[] = {"TAddTorrentParamsObj", "TSessionParamsObj", "TSessionSettingsObj",
                                  "TProxySettingsObj",    "TDhtSettingsObj",   "TPeSettingsObj"};
    int checked = 0;
    for (const QByteArray &cls : classes) {
        TRecordBytes r = Make(cls);
        // Set every field of the record at once, so a field written to the
        // place of another shows up as a wrong value there.
        int covered = 0;
        // All fields are set before the record is read once, so a field that overwrites its
        // neighbour spoils that neighbour's check.
        for (int i = 0; i < int(std::size(FieldRows)); ++i) {
            const TFieldRow &row = FieldRows[i];
            if (cls != row.objectClass) continue;
            // A property name the object does not declare makes setProperty return false, so a
            // misspelled row fails here.
            ASSERT_TRUE(r.obj->setProperty(row.property, Sentinel(row, i))) << row.property;
            // A text takes its array plus the 4-byte length, a byte takes 1 and the rest take 4;
            // TDhtSettingsObj adds up to 4 times 4, which is 16.
            covered += row.kind == Kind::Text ? row.capacity + 4 : row.kind == Kind::Byte ? 1 : 4;
        }
        // If the sizes of the rows add up to the record size, the table accounts for every byte of
        // the record.
        EXPECT_EQ(covered, r.size) << cls.toStdString() << ": the rows cover the whole record";
        const QByteArray rec = r.record();
        ASSERT_EQ(rec.size(), r.size);
        for (int i = 0; i < int(std::size(FieldRows)); ++i) {
            const TFieldRow &row = FieldRows[i];
            if (cls != row.objectClass) continue;
            const QByteArray want = Expected(row, Sentinel(row, i));
            // Compared as hex so a failure prints the bytes readably.
            EXPECT_EQ(rec.mid(row.offset, want.size()).toHex(), want.toHex())
                << row.objectClass << "." << row.property;
            if (row.kind == Kind::Text) {
                // The length field holds the UTF-8 byte count, read as a little-endian 32-bit
                // value.
                EXPECT_EQ(qFromLittleEndian<qint32>(rec.constData() + row.lengthOffset), want.size())
                    << row.property;
                // All of the array after the text must be zero.
                EXPECT_EQ(rec.mid(row.offset + want.size(), row.capacity - want.size()),
                          QByteArray(row.capacity - want.size(), '\0'))
                    << row.property;
            }
            ++checked;
        }
    }
    // Each table row was checked once, so a row with a misspelled class name is caught here.
    EXPECT_EQ(checked, int(std::size(FieldRows)));
}

TEST(SettingsRecords, TextsAreClippedToTheirFields)
{
    TAddTorrentParamsObj add;
    add.save_path = QString(300, u'p');
    TAddTorrentParamsRec rec = add.GetRecord();
    // 300 characters into a 260-byte array keep 259 bytes, leaving byte 259 as a terminator.
    EXPECT_EQ(rec.save_path_len, 259);
    EXPECT_EQ(QByteArray(rec.save_path, 259), QByteArray(259, 'p'));
    EXPECT_EQ(rec.save_path[259], '\0');

    // A shorter path after a longer one leaves no trace in the new record.
    add.save_path = QStringLiteral("/short");
    rec = add.GetRecord();
    EXPECT_EQ(rec.save_path_len, 6);
    // The bytes the longer path used are zero again after the shorter one.
    EXPECT_EQ(QByteArray(rec.save_path, 260), QByteArray("/short") + QByteArray(254, '\0'));

    TSessionParamsObj params;
    params.bind_to_interface = QString(300, u'b');
    const TSessionParamsRec prec = params.GetRecord();
    // This field keeps all 256 bytes and no terminator inside its array.
    EXPECT_EQ(prec.bind_to_interface_len, 256);
    EXPECT_EQ(QByteArray(prec.bind_to_interface, 256), QByteArray(256, 'b'));
    EXPECT_EQ(prec.ip_filtering, 0) << "no spill into the next field";

    // A character that does not fit whole is left out, not cut in two.
    TProxySettingsObj proxy;
    // 127 ASCII bytes plus the 2-byte UTF-8 é would need 129 bytes in a 128-byte array, so the é
    // is dropped whole.
    proxy.username = QString(127, u'u') + QStringLiteral("é");
    const TProxySettingsRec xrec = proxy.GetRecord();
    EXPECT_EQ(xrec.username_len, 127);
    EXPECT_EQ(xrec.username[127], '\0');
    proxy.password = QStringLiteral("pässwörd");
    // A non-ASCII text is stored as UTF-8, and its length counts bytes, not characters.
    EXPECT_EQ(QByteArray(proxy.GetRecord().password, proxy.GetRecord().password_len), "pässwörd");
}

TEST(SettingsRecords, RecordsAreCopiesTakenWhenAsked)
{
    TAddTorrentParamsObj add;
    add.save_path = QStringLiteral("/first/path/that/is/long");
    const TAddTorrentParamsRec first = add.GetRecord();
    add.save_path = QStringLiteral("/b");
    const TAddTorrentParamsRec second = add.GetRecord();
    // EXPECT_STREQ relies on the zero byte after the text in each copy.
    EXPECT_STREQ(first.save_path, "/first/path/that/is/long");
    EXPECT_STREQ(second.save_path, "/b");
}
