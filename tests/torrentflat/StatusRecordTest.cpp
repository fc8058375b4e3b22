// The session keeps each torrent's status packed: read back, it is the record
// that went in, byte for byte, whatever its texts hold.
#include "StatusRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using ltflat::PackedStatus;

TEST(PackedStatus, GivesBackTheRecordThatWentIn)
{
    struct Case
    {
        std::size_t name, error, tracker; // text lengths
        int zeroEvery;                    // every nth number word zero (an idle torrent's), or 0
    };
    const Case cases[] = {
        {0, 0, 0, 0},       {11, 0, 30, 0}, {255, 255, 255, 0}, // as long as the fields hold with their NUL
        {256, 256, 256, 0},                                     // no NUL at all
        {1, 200, 0, 0},     {20, 0, 0, 1},                      // every number zero
        {20, 0, 12, 2},     {0, 5, 0, 3},
    };
    for (const Case &c : cases) {
        TTorrentStatusRec in;
        // Every byte set, so a field put back at the wrong place shows.
        auto *bytes = reinterpret_cast<unsigned char *>(&in);
        for (std::size_t i = 0; i < sizeof in; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 1);
        if (c.zeroEvery > 0)
            for (std::size_t w = 0; w < sizeof in / 4; w += static_cast<std::size_t>(c.zeroEvery))
                std::memset(bytes + w * 4, 0, 4);
        auto text = [](char *field, std::size_t size, std::size_t length, char letter) {
            std::memset(field, 0, size);
            std::memset(field, letter, length);
        };
        text(in.name, sizeof in.name, c.name, 'n');
        text(in.error, sizeof in.error, c.error, 'e');
        text(in.current_tracker, sizeof in.current_tracker, c.tracker, 't');

        const PackedStatus packed(in);
        ASSERT_TRUE(packed);
        TTorrentStatusRec out;
        std::memset(&out, 0xAB, sizeof out);
        packed.Unpack(out);
        EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0)
            << c.name << ' ' << c.error << ' ' << c.tracker << ' ' << c.zeroEvery;
    }
}

TEST(PackedStatus, AnEmptyOneReadsAsZeros)
{
    PackedStatus none;
    EXPECT_FALSE(none);
    TTorrentStatusRec out;
    std::memset(&out, 0xAB, sizeof out);
    none.Unpack(out);
    const TTorrentStatusRec zero{};
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
}
