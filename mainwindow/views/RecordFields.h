#pragma once
// Read-only access to the engine's packed result records by field table: one
// row per field with its caption, offset, width and type, in record order.
// The statistics and connected-peer grids use these tables as their columns.
#include "EngineRecords.h"
#include "LibTorrentFlat.h"
#include "StatusCopy.h"

#include <QString>
#include <QVariant>
#include <span>

enum class FieldType
{
    Int32,
    Int64,
    Single,
    Text
};

struct RecordField
{
    const char *caption;
    int offset;
    int width;
    FieldType type;
};

// The 51 fields of TTorrentStatusRec in record order.
std::span<const RecordField> TorrentStatusFields();
// The 45 fields of TPeerInfoRec in record order.
std::span<const RecordField> PeerInfoFields();

// The field's value typed as the grid shows it: int, qlonglong, float or QString.
QVariant ReadField(const void *record, const RecordField &field);
// The field as a number for sorting (texts read 0).
double ReadFieldNumber(const void *record, const RecordField &field);
// The same for a status field (of TorrentStatusFields) read from the window's copy.
QVariant ReadField(const TStatusCopy &status, const RecordField &field);
double ReadFieldNumber(const TStatusCopy &status, const RecordField &field);
// A copy is not laid out as the record: never read it by the record's offsets.
QVariant ReadField(const TStatusCopy *, const RecordField &) = delete;
double ReadFieldNumber(const TStatusCopy *, const RecordField &) = delete;
// The copy's bytes of a number field; nullptr for a text field.
const void *StatusFieldAddress(const TStatusCopy &status, const RecordField &field);
// The field's zero value: 0 of its type, or an empty text.
QVariant EmptyFieldValue(const RecordField &field);
