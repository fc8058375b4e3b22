#pragma once
// Read-only access to the engine's packed result records by field table: one
// row per field with its caption, offset, width and type, in record order.
// The statistics and connected-peer grids use these tables as their columns.
#include "EngineRecords.h"
#include "LibTorrentFlat.h"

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
// The field's zero value: 0 of its type, or an empty text.
QVariant EmptyFieldValue(const RecordField &field);
