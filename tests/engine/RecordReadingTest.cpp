// Reading the engine's result records and texts: counts clamped to what the
// buffers hold, fixed-width texts cut safely, comma texts split as written.
#include "EngineRecords.h"
#include "TorrentJobsUnit.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {
// The name field is filled to its last byte with no NUL, so the text must stop at the field's
// width and still take all 256 bytes.
TEST(FixedTexts, StopAtNulOrWidthAndNeverFail)
{
    TTorrentStatusRec s{};
    std::memset(s.name, 'n', sizeof s.name);
    EXPECT_EQ(FixedText(s.name), QString(256, 'n')); // all 256 bytes, nothing beyond

    std::strcpy(s.error, "tracker: timed out");
    EXPECT_EQ(FixedText(s.error), "tracker: timed out");

    TPeerInfoRec p{};
    p.country[0] = 'D';
    p.country[1] = 'E';
    p.inet_as_name[0] = 'x'; // the field after it must not leak in
    EXPECT_EQ(FixedText(p.country), "DE");

    // Only the text around the bad bytes is checked; what stands in for the bad bytes is left
    // open.
    std::strcpy(p.client, "caf\xC3\xA9 \xFF\xFE end"); // UTF-8 with bad bytes
    const QString client = FixedText(p.client);
    EXPECT_TRUE(client.startsWith(QStringLiteral(u"café ")));
    EXPECT_TRUE(client.endsWith(" end"));

    // A null field reads as an empty text rather than failing.
    EXPECT_TRUE(FixedText(nullptr, 10).isEmpty());
}

// One stored count with the counts expected after clamping: the cases cap the connected list at
// 200 and the full list at 8000.
struct CountCase
{
    int32_t Stored;
    int Connected;
    int Full;
};

TEST(PeerCounts, AreClampedToTheEntriesTheBufferHolds)
{
    auto connected = std::make_unique<TPeerInfoList>();
    auto full = std::make_unique<TFullPeerList>();
    // Traced: 9000 stored gives 200 connected and 8000 full; -3 gives 0 for both; INT32_MAX clamps
    // the same way as 9000.
    for (const CountCase &c :
         {CountCase{250, 200, 250}, CountCase{0, 0, 0}, CountCase{-3, 0, 0}, CountCase{9000, 200, 8000},
          CountCase{1, 1, 1}, CountCase{INT32_MAX, 200, 8000}}) {
        connected->count = c.Stored;
        full->count = c.Stored;
        EXPECT_EQ(ConnectedPeerCount(connected.get()), c.Connected) << c.Stored;
        EXPECT_EQ(FullPeerCount(full.get()), c.Full) << c.Stored;
    }
    connected->count = 250;
    // Lookups use the clamped count, so with 250 stored, 199 is the last index that answers and
    // 200 is already outside, as is any negative index.
    EXPECT_NE(ConnectedPeerAt(connected.get(), 199), nullptr);
    EXPECT_EQ(ConnectedPeerAt(connected.get(), 200), nullptr);
    EXPECT_EQ(ConnectedPeerAt(connected.get(), -1), nullptr);
    full->count = 9000;
    EXPECT_NE(FullPeerAt(full.get(), 7999), nullptr);
    EXPECT_EQ(FullPeerAt(full.get(), 8000), nullptr);
    EXPECT_EQ(ConnectedPeerCount(nullptr), 0);
    EXPECT_EQ(FullPeerCount(nullptr), 0);
}

TEST(PeerTexts, FollowTheBitsInTheirOrder)
{
    // The texts come out in bit order, not in the order the flags were ORed; the 0x4000 bit adds
    // no text.
    EXPECT_EQ(PeerFlagTexts(LTF_PEER_SEED | LTF_PEER_INTERESTING | LTF_PEER_PLAINTEXT_ENCRYPTED | 0x4000),
              (QStringList{"interesting", "seed", "plaintext_encrypted"}));
    EXPECT_EQ(PeerSourceTexts(0x21), (QStringList{"tracker", "incoming"}));
    EXPECT_EQ(BandwidthStateText(1), "torrent");
    EXPECT_EQ(BandwidthStateText(3), "network");
    EXPECT_EQ(BandwidthStateText(7), "idle");
}

TEST(PiecesMaps, UntouchedOrResetMapsDrawEmpty)
{
    auto pieces = std::make_unique<TPiecesRec>();
    // An all-zero record and one whose first colour is the empty-bar colour both count as empty;
    // only a have colour makes the map non-empty.
    std::memset(pieces.get(), 0, sizeof(TPiecesRec));
    EXPECT_TRUE(PiecesMapEmpty(pieces.get()));
    pieces->colours[0] = LTF_COLOUR_EMPTY_BAR;
    EXPECT_TRUE(PiecesMapEmpty(pieces.get()));
    pieces->colours[0] = LTF_COLOUR_HAVE;
    EXPECT_FALSE(PiecesMapEmpty(pieces.get()));
}

TEST(Alerts, OneItemPerAlertQuotedWhenTheyHoldBlanks)
{
    // A doubled quote inside a quoted alert becomes one quote, and a blank inside quotes stays
    // part of the alert.
    EXPECT_EQ(ParseAlerts("\"torrent added: a b\",\"peer \"\"x\"\" banned\",done"),
              (QStringList{"torrent added: a b", "peer \"x\" banned", "done"}));
    // Unquoted blanks split an alert in two.
    EXPECT_EQ(ParseAlerts("two words"), (QStringList{"two", "words"}));
    // Empty input gives no items, not one empty item.
    EXPECT_TRUE(ParseAlerts("").isEmpty());
}

TEST(FileLists, OneObjectPerLineWithTheSixFieldsMapped)
{
    // The four records end with CRLF, LF, a bare CR and CRLF; the quoted name holds a comma and a
    // CRLF without ending its record.
    const QString text = "\"a, b.txt\",0,100,50,0,1\r\n"
                         "dir/c.bin,4,2000,2000,1,3\n"
                         "\"multi\r\nline\",1,1,1,3,3\r"
                         "short,2\r\n";
    const auto files = ParseFileList("HASH", text);
    ASSERT_EQ(files.size(), 4u);
    const TTorrentFileObj &a = *files[0];
    EXPECT_EQ(a.Hash, "HASH");
    EXPECT_EQ(a.Name, "a, b.txt");
    EXPECT_EQ(a.Priority, "0");
    EXPECT_EQ(a.Size, "100");
    EXPECT_EQ(a.Progress, "50");
    EXPECT_EQ(a.First, "0");
    EXPECT_EQ(a.Last, "1");
    EXPECT_EQ(files[1]->Name, "dir/c.bin");
    EXPECT_EQ(files[1]->Last, "3");
    EXPECT_EQ(files[2]->Name, "multi\r\nline");
    EXPECT_EQ(files[2]->First, "3");
    // A line with only two fields yields an object whose later fields stay empty instead of being
    // dropped.
    EXPECT_EQ(files[3]->Priority, "2");
    EXPECT_TRUE(files[3]->Size.isEmpty());
    EXPECT_TRUE(files[3]->Last.isEmpty());
}

TEST(FileLists, LinePositionsAreFileIndexes)
{
    // A blank line stays as an empty entry so line n still means file n, while a final newline
    // adds no entry.
    EXPECT_EQ(CommaTextLines("a\r\n\r\nb"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(CommaTextLines("a\nb\n"), (QStringList{"a", "b"}));
    EXPECT_TRUE(CommaTextLines("").isEmpty());
}
} // namespace
