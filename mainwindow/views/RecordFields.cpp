/*
 * Describes the packed status and peer records as tables of fields built from offsetof and sizeof,
 * and reads any field by its table entry without naming its member. Values are copied out byte by
 * byte, so a member of a packed record can sit at any address. The window's status copy keeps its
 * three texts apart from its numbers. The TStatusCopy overloads therefore look a text up by its
 * record offset, and move a number's offset back past the texts before reading the copy's numbers
 * part.
 */
#include "RecordFields.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {
// Width is the member's byte size, which ReadField hands to FixedText as the text's length; the
// caption is the grid's column text.
#define BW_FIELD(rec, caption, member, type)                                                                 \
    RecordField                                                                                              \
    {                                                                                                        \
        caption, int(offsetof(rec, member)), int(sizeof(rec::member)), FieldType::type                       \
    }

// Rows must stay in record order and name each member's real type: ReadField reads exactly the
// bytes the type stands for at the offset, so a wrong type reads a wrong width.
const RecordField StatusFields[] = {
    BW_FIELD(TTorrentStatusRec, "is sequential download", is_sequential_download, Int32),
    BW_FIELD(TTorrentStatusRec, "download limit", download_limit, Int32),
    BW_FIELD(TTorrentStatusRec, "upload limit", upload_limit, Int32),
    BW_FIELD(TTorrentStatusRec, "auto managed", auto_managed, Int32),
    BW_FIELD(TTorrentStatusRec, "queue position", queue_position, Int32),
    BW_FIELD(TTorrentStatusRec, "name", name, Text),
    BW_FIELD(TTorrentStatusRec, "size", size, Int64),
    BW_FIELD(TTorrentStatusRec, "state", state, Int32),
    BW_FIELD(TTorrentStatusRec, "paused", paused, Int32),
    BW_FIELD(TTorrentStatusRec, "progress", progress, Single),
    BW_FIELD(TTorrentStatusRec, "error", error, Text),
    BW_FIELD(TTorrentStatusRec, "next announce", next_announce, Int32),
    BW_FIELD(TTorrentStatusRec, "announce interval", announce_interval, Int32),
    BW_FIELD(TTorrentStatusRec, "current tracker", current_tracker, Text),
    BW_FIELD(TTorrentStatusRec, "total download", total_download, Int64),
    BW_FIELD(TTorrentStatusRec, "total upload", total_upload, Int64),
    BW_FIELD(TTorrentStatusRec, "total payload download", total_payload_download, Int64),
    BW_FIELD(TTorrentStatusRec, "total payload upload", total_payload_upload, Int64),
    BW_FIELD(TTorrentStatusRec, "total failed bytes", total_failed_bytes, Int64),
    BW_FIELD(TTorrentStatusRec, "total redundant bytes", total_redundant_bytes, Int64),
    BW_FIELD(TTorrentStatusRec, "download rate", download_rate, Single),
    BW_FIELD(TTorrentStatusRec, "upload rate", upload_rate, Single),
    BW_FIELD(TTorrentStatusRec, "download payload rate", download_payload_rate, Single),
    BW_FIELD(TTorrentStatusRec, "upload payload rate", upload_payload_rate, Single),
    BW_FIELD(TTorrentStatusRec, "num seeds", num_seeds, Int32),
    BW_FIELD(TTorrentStatusRec, "num peers", num_peers, Int32),
    BW_FIELD(TTorrentStatusRec, "num complete", num_complete, Int32),
    BW_FIELD(TTorrentStatusRec, "num incomplete", num_incomplete, Int32),
    BW_FIELD(TTorrentStatusRec, "list seeds", list_seeds, Int32),
    BW_FIELD(TTorrentStatusRec, "list peers", list_peers, Int32),
    BW_FIELD(TTorrentStatusRec, "connect candidates", connect_candidates, Int32),
    BW_FIELD(TTorrentStatusRec, "num pieces", num_pieces, Int32),
    BW_FIELD(TTorrentStatusRec, "total done", total_done, Int64),
    BW_FIELD(TTorrentStatusRec, "total wanted done", total_wanted_done, Int64),
    BW_FIELD(TTorrentStatusRec, "total wanted", total_wanted, Int64),
    BW_FIELD(TTorrentStatusRec, "distributed copies", distributed_copies, Single),
    BW_FIELD(TTorrentStatusRec, "block size", block_size, Int32),
    BW_FIELD(TTorrentStatusRec, "num uploads", num_uploads, Int32),
    BW_FIELD(TTorrentStatusRec, "num connections", num_connections, Int32),
    BW_FIELD(TTorrentStatusRec, "uploads limit", uploads_limit, Int32),
    BW_FIELD(TTorrentStatusRec, "connections limit", connections_limit, Int32),
    BW_FIELD(TTorrentStatusRec, "storage mode", storage_mode, Int32),
    BW_FIELD(TTorrentStatusRec, "up bandwidth queue", up_bandwidth_queue, Int32),
    BW_FIELD(TTorrentStatusRec, "down bandwidth queue", down_bandwidth_queue, Int32),
    BW_FIELD(TTorrentStatusRec, "all time upload", all_time_upload, Int64),
    BW_FIELD(TTorrentStatusRec, "all time download", all_time_download, Int64),
    BW_FIELD(TTorrentStatusRec, "active time", active_time, Int32),
    BW_FIELD(TTorrentStatusRec, "seeding time", seeding_time, Int32),
    BW_FIELD(TTorrentStatusRec, "seed rank", seed_rank, Int32),
    BW_FIELD(TTorrentStatusRec, "last scrape", last_scrape, Int32),
    BW_FIELD(TTorrentStatusRec, "has incoming", has_incoming, Int32),
};
// Adding or dropping a row stops the build until this count is changed with it.
static_assert(std::size(StatusFields) == 51);

// The connected-peer grid puts its row number in column 0, so a field's grid column is its index
// here plus one: inet as name, index 23 here, is the header's ColInetAsName 24.
const RecordField PeerFields[] = {
    BW_FIELD(TPeerInfoRec, "flags", flags, Int32),
    BW_FIELD(TPeerInfoRec, "source", source, Int32),
    BW_FIELD(TPeerInfoRec, "read state", read_state, Int32),
    BW_FIELD(TPeerInfoRec, "write state", write_state, Int32),
    BW_FIELD(TPeerInfoRec, "ip:port", ip, Text),
    BW_FIELD(TPeerInfoRec, "up speed", up_speed, Single),
    BW_FIELD(TPeerInfoRec, "down speed", down_speed, Single),
    BW_FIELD(TPeerInfoRec, "payload up speed", payload_up_speed, Single),
    BW_FIELD(TPeerInfoRec, "payload down speed", payload_down_speed, Single),
    BW_FIELD(TPeerInfoRec, "total download", total_download, Int64),
    BW_FIELD(TPeerInfoRec, "total upload", total_upload, Int64),
    BW_FIELD(TPeerInfoRec, "pid", pid, Text),
    BW_FIELD(TPeerInfoRec, "upload limit", upload_limit, Int32),
    BW_FIELD(TPeerInfoRec, "download limit", download_limit, Int32),
    BW_FIELD(TPeerInfoRec, "last request", last_request, Int64),
    BW_FIELD(TPeerInfoRec, "last active", last_active, Int64),
    BW_FIELD(TPeerInfoRec, "request timeout", request_timeout, Int32),
    BW_FIELD(TPeerInfoRec, "send buffer size", send_buffer_size, Int32),
    BW_FIELD(TPeerInfoRec, "used send buffer", used_send_buffer, Int32),
    BW_FIELD(TPeerInfoRec, "receive buffer size", receive_buffer_size, Int32),
    BW_FIELD(TPeerInfoRec, "used receive buffer", used_receive_buffer, Int32),
    BW_FIELD(TPeerInfoRec, "num hashfails", num_hashfails, Int32),
    BW_FIELD(TPeerInfoRec, "country", country, Text),
    BW_FIELD(TPeerInfoRec, "inet as name", inet_as_name, Text),
    BW_FIELD(TPeerInfoRec, "inet as", inet_as, Int32),
    BW_FIELD(TPeerInfoRec, "load balancing", load_balancing, Int64),
    BW_FIELD(TPeerInfoRec, "download queue length", download_queue_length, Int32),
    BW_FIELD(TPeerInfoRec, "requests in buffer", requests_in_buffer, Int32),
    BW_FIELD(TPeerInfoRec, "target dl queue length", target_dl_queue_length, Int32),
    BW_FIELD(TPeerInfoRec, "upload queue length", upload_queue_length, Int32),
    BW_FIELD(TPeerInfoRec, "failcount", failcount, Int32),
    BW_FIELD(TPeerInfoRec, "downloading piece index", downloading_piece_index, Int32),
    BW_FIELD(TPeerInfoRec, "downloading block index", downloading_block_index, Int32),
    BW_FIELD(TPeerInfoRec, "downloading progress", downloading_progress, Int32),
    BW_FIELD(TPeerInfoRec, "downloading total", downloading_total, Int32),
    BW_FIELD(TPeerInfoRec, "client", client, Text),
    BW_FIELD(TPeerInfoRec, "connection type", connection_type, Int32),
    BW_FIELD(TPeerInfoRec, "remote dl rate", remote_dl_rate, Int32),
    BW_FIELD(TPeerInfoRec, "pending disk bytes", pending_disk_bytes, Int32),
    BW_FIELD(TPeerInfoRec, "send quota", send_quota, Int32),
    BW_FIELD(TPeerInfoRec, "receive quota", receive_quota, Int32),
    BW_FIELD(TPeerInfoRec, "rtt", rtt, Int32),
    BW_FIELD(TPeerInfoRec, "download rate peak", download_rate_peak, Int32),
    BW_FIELD(TPeerInfoRec, "upload rate peak", upload_rate_peak, Int32),
    BW_FIELD(TPeerInfoRec, "progress", progress, Single),
};
static_assert(std::size(PeerFields) == 45);
#undef BW_FIELD

// memcpy rather than dereferencing a cast pointer: memcpy needs no alignment, and a packed member
// may start at any byte; T must be trivially copyable.
template <typename T> T Load(const void *record, int offset)
{
    T v;
    std::memcpy(&v, static_cast<const char *>(record) + offset, sizeof v);
    return v;
}
} // namespace

// The span views a static array, so it stays valid for the whole run of the program.
std::span<const RecordField> TorrentStatusFields()
{
    return StatusFields;
}

std::span<const RecordField> PeerInfoFields()
{
    return PeerFields;
}

// A null record yields the zero value of the field's own type, so a cell keeps its type before any
// record arrives; Int64 goes out as qlonglong, the type QVariant stores 64-bit integers as.
QVariant ReadField(const void *record, const RecordField &field)
{
    if (!record) return EmptyFieldValue(field);
    switch (field.type) {
    case FieldType::Int32:
        return Load<qint32>(record, field.offset);
    case FieldType::Int64:
        return qlonglong(Load<qint64>(record, field.offset));
    case FieldType::Single:
        return Load<float>(record, field.offset);
    case FieldType::Text:
        return FixedText(static_cast<const char *>(record) + field.offset, field.width);
    }
    // Reached only for a type value outside the four enumerators, giving an invalid QVariant.
    return {};
}

// Same dispatch as ReadField, but every type becomes a double for sorting; a text and a null
// record both give 0 and sort among the zeros.
double ReadFieldNumber(const void *record, const RecordField &field)
{
    if (!record) return 0;
    switch (field.type) {
    case FieldType::Int32:
        return Load<qint32>(record, field.offset);
    case FieldType::Int64:
        return double(Load<qint64>(record, field.offset));
    case FieldType::Single:
        return Load<float>(record, field.offset);
    case FieldType::Text:
        return 0;
    }
    return 0;
}

// Types match ReadField case by case, so an empty cell and a filled one hold the same QVariant
// type.
QVariant EmptyFieldValue(const RecordField &field)
{
    switch (field.type) {
    case FieldType::Int32:
        return qint32(0);
    case FieldType::Int64:
        return qlonglong(0);
    case FieldType::Single:
        return 0.0f;
    case FieldType::Text:
        return QString();
    }
    return {};
}

namespace {
// The numbers of a status copy lie as in the record without its three texts.
const TStatusText *StatusTextAt(const TStatusCopy &status, int offset)
{
    // Offsets are compared with TTorrentStatusRec's own offsetof values, so a table entry names
    // its text by where it lies in the record; any other offset, a number's included, gives
    // nullptr.
    switch (offset) {
    case int(offsetof(TTorrentStatusRec, name)):
        return &status.name;
    case int(offsetof(TTorrentStatusRec, error)):
        return &status.error;
    case int(offsetof(TTorrentStatusRec, current_tracker)):
        return &status.current_tracker;
    default:
        return nullptr;
    }
}

// Only texts lying strictly before the field count, and each counts with the width of name.
// Example: a field past name and error but before current_tracker moves back by two such widths,
// while a field before name keeps its offset.
RecordField NumberField(const RecordField &field)
{
    RecordField f = field;
    for (int text : {int(offsetof(TTorrentStatusRec, name)), int(offsetof(TTorrentStatusRec, error)),
                     int(offsetof(TTorrentStatusRec, current_tracker))})
        if (field.offset > text) f.offset -= int(sizeof(TTorrentStatusRec::name));
    return f;
}
} // namespace

QVariant ReadField(const TStatusCopy &status, const RecordField &field)
{
    // Text fields never go through NumberField, since their bytes are not in the numbers part; a
    // text offset naming none of the three texts reads as an empty string.
    if (field.type == FieldType::Text) {
        const TStatusText *text = StatusTextAt(status, field.offset);
        return text ? text->Text() : QString();
    }
    // The static_cast selects the copy's numbers part, where the record overload reads at the
    // remapped offset.
    return ReadField(static_cast<const TStatusNumbers *>(&status), NumberField(field));
}

double ReadFieldNumber(const TStatusCopy &status, const RecordField &field)
{
    // Texts read 0 here too, as in the record overload, so both sources sort a text column alike.
    if (field.type == FieldType::Text) return 0;
    return ReadFieldNumber(static_cast<const TStatusNumbers *>(&status), NumberField(field));
}

// The address points into the copy's numbers part and lives as long as status does; read it with
// the field's width and type.
const void *StatusFieldAddress(const TStatusCopy &status, const RecordField &field)
{
    if (field.type == FieldType::Text) return nullptr;
    return reinterpret_cast<const char *>(static_cast<const TStatusNumbers *>(&status)) +
           NumberField(field).offset;
}
