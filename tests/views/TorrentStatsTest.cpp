/*
 * Tests for TorrentStatsModel, the table that shows every status field of each torrent held by a
 * TorrentListModel. The stats model is built over the list and reads through it: rows added to the
 * list appear in the stats table. Column 0 is an ID, and columns 1 to 51 follow
 * TorrentStatusFields in order, each keeping its field's type. The tests also cover a torrent
 * without a status, which columns start hidden, the captions, and how Sort orders rows, including
 * NaN, ties and column numbers out of range.
 */
#include "RecordFields.h"
#include "TorrentListModel.h"
#include "TorrentStatsModel.h"
#include "ViewsFixtures.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace views_test;

namespace {
// A record with a distinct value in every field.
TTorrentStatusRec DistinctRecord()
{
    // Zeroes the whole record, then walks the field table with a counter n from 1 and writes a
    // value of each field's type at its offset, so a column that reads the wrong field or the
    // wrong width gets the wrong number.
    TTorrentStatusRec s;
    unsigned char *raw = reinterpret_cast<unsigned char *>(&s);
    std::memset(raw, 0, sizeof s);
    int n = 1;
    for (const RecordField &f : TorrentStatusFields()) {
        char *at = reinterpret_cast<char *>(raw) + f.offset;
        switch (f.type) {
        case FieldType::Int32: {
            const qint32 v = n;
            std::memcpy(at, &v, 4);
            break;
        }
        case FieldType::Int64: {
            // Both 32-bit halves are set and they differ: n = 2 gives 2^34 + 2, a high word of 4
            // and a low word of 2, so reading only 4 bytes fails.
            const qint64 v = (qint64(n) << 33) + n;
            std::memcpy(at, &v, 8);
            break;
        }
        case FieldType::Single: {
            // The added 0.25 makes a read that truncates to an integer show up.
            const float v = float(n) + 0.25f;
            std::memcpy(at, &v, 4);
            break;
        }
        case FieldType::Text:
            std::memset(at, 'a' + n % 26, size_t(f.width)); // no NUL at all
            break;
        }
        ++n;
    }
    // Set after the loop so this one field holds -1 instead of its counter; the check for column 5
    // depends on this.
    s.queue_position = -1;
    return s;
}
} // namespace

TEST(TorrentStats, EveryColumnReadsItsFieldWithItsType)
{
    TorrentListModel list;
    TorrentStatsModel stats(&list);
    list.Add(Torrent(1, DistinctRecord()));
    // 52 columns: the ID plus one column for each of the 51 fields.
    ASSERT_EQ(stats.columnCount(), 52);
    EXPECT_EQ(stats.index(0, 0).data(Qt::EditRole).toInt(), 1);
    int n = 1;
    // c and n rise together, so column c holds field c - 1 and its counter value equals c.
    for (int c = 1; c < 52; ++c, ++n) {
        const QVariant v = stats.index(0, c).data(Qt::EditRole);
        const RecordField &f = TorrentStatusFields()[size_t(c - 1)];
        switch (f.type) {
        case FieldType::Int32:
            EXPECT_EQ(v.typeId(), QMetaType::Int) << c;
            EXPECT_EQ(v.toInt(), c == 5 ? -1 : n) << c;
            break;
        case FieldType::Int64:
            EXPECT_EQ(v.typeId(), QMetaType::LongLong) << c;
            EXPECT_EQ(v.toLongLong(), (qint64(n) << 33) + n) << c;
            break;
        case FieldType::Single:
            EXPECT_EQ(v.typeId(), QMetaType::Float) << c;
            EXPECT_FLOAT_EQ(v.toFloat(), float(n) + 0.25f) << c;
            break;
        case FieldType::Text:
            // Every text column is expected to come back as exactly 256 copies of its letter,
            // although the buffer has no terminator.
            EXPECT_EQ(v.toString(), QString(256, QChar('a' + n % 26))) << c;
            break;
        }
    }
    EXPECT_EQ(stats.headerData(6, Qt::Horizontal).toString(), "name");
    EXPECT_EQ(stats.headerData(51, Qt::Horizontal).toString(), "has incoming");
}

// With no status yet, the name column falls back to the torrent's hash and numeric columns read
// zero; column 52 is past the end and gives an invalid QVariant.
TEST(TorrentStats, WithoutStatusNumbersAreZeroAndNameIsTheHash)
{
    TorrentListModel list;
    TorrentStatsModel stats(&list);
    list.Add(Torrent(9));
    EXPECT_EQ(stats.index(0, 6).data().toString(), HashOf(9));
    EXPECT_EQ(stats.index(0, 7).data().toLongLong(), 0);
    EXPECT_EQ(stats.index(0, 10).data().toFloat(), 0.0f);
    EXPECT_EQ(stats.index(0, 11).data().toString(), "");
    EXPECT_FALSE(stats.index(0, 52).data().isValid());
}

TEST(TorrentStats, HiddenAtStartAndCaptions)
{
    // 23 hidden columns, leaving 29 of the 52 shown.
    const std::set<int> hidden = {0,  1,  2,  3,  4,  5,  8,  9,  13, 17, 18, 21,
                                  22, 23, 24, 34, 35, 37, 40, 41, 42, 43, 44};
    int shown = 0;
    for (int c = 0; c < 52; ++c) {
        EXPECT_EQ(TorrentStatsModel::HiddenAtStart(c), hidden.count(c) == 1) << c;
        shown += !TorrentStatsModel::HiddenAtStart(c);
    }
    EXPECT_EQ(shown, 29);
    EXPECT_EQ(TorrentStatsModel::Caption(0), "ID");
    EXPECT_EQ(TorrentStatsModel::Caption(21), "download rate");
    EXPECT_EQ(TorrentStatsModel::Caption(36), "distributed copies");
}

// Row 3 has a NaN progress and rows 1 and 4 tie at 0.5, which checks the ordering's handling of
// NaN and of ties.
TEST(TorrentStats, SortRecordsColumnAndOrdersStrictly)
{
    TorrentListModel list;
    TorrentStatsModel stats(&list);
    const float progress[] = {0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    const char *names[] = {"b", "A", "c", "a"};
    for (int i = 0; i < 4; ++i) {
        TTorrentStatusRec s = Status(names[i]);
        s.progress = progress[i];
        list.Add(Torrent(i + 1, s));
    }
    auto order = [&] {
        std::vector<int> out;
        for (int r = 0; r < stats.rowCount(); ++r)
            out.push_back(stats.RowIndex(r));
        return out;
    };
    QSignalSpy layout(&stats, &QAbstractItemModel::layoutChanged);
    // Out-of-range columns are recorded as the sort column but leave the insertion order alone and
    // emit no layoutChanged.
    stats.Sort(-1, true);
    EXPECT_EQ(stats.SortColumn(), -1);
    stats.Sort(52, true);
    EXPECT_EQ(stats.SortColumn(), 52);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(layout.count(), 0);

    stats.Sort(10, false); // progress descending: 1.0 first, NaN as the lowest value last
    EXPECT_EQ(order(), (std::vector<int>{2, 1, 4, 3}));
    stats.Sort(10, true);
    // Ascending reverses the NaN and 1.0 ends but keeps 1 before 4 for the tie, so ties follow
    // torrent number in both directions.
    EXPECT_EQ(order(), (std::vector<int>{3, 1, 4, 2}));
    stats.Sort(6, true); // names ignore case; equal names keep their numbers' order
    // "A" and "a" compare equal, so torrent 2 comes before torrent 4; then "b" (1) and "c" (3).
    EXPECT_EQ(order(), (std::vector<int>{2, 4, 1, 3}));
    EXPECT_EQ(stats.SortColumn(), 6);
    // The row of a torrent follows the sort.
    EXPECT_EQ(stats.RowOf(list.Find(HashOf(3))), 3);
}

// Sorting an empty list or a single row must leave the rows as they are.
TEST(TorrentStats, EmptyAndSingleRowListsSortToThemselves)
{
    TorrentListModel list;
    TorrentStatsModel stats(&list);
    stats.Sort(7, true);
    EXPECT_EQ(stats.rowCount(), 0);
    list.Add(Torrent(1));
    stats.Sort(7, false);
    EXPECT_EQ(stats.RowIndex(0), 1);
}
