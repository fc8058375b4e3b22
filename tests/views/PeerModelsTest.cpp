#include "PeerModels.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

TEST(PeerTexts, FlagSourceAndStateTables)
{
    EXPECT_EQ(PeerFlagsText(0x1 | 0x400 | 0x2000), "interesting,seed,upload_only");
    EXPECT_EQ(PeerFlagsText(0), "");
    EXPECT_EQ(PeerFlagsText(0x4000), "");
    EXPECT_EQ(PeerFlagsText(0x100000 | 0x200000 | 0x2), "choked,rc4_encrypted,plaintext_encrypted");
    EXPECT_EQ(PeerSourceText(0x1 | 0x4), "tracker,pex");
    EXPECT_EQ(PeerSourceText(0x3F), "tracker,dht,pex,lsd,resume_data,incoming");
    for (int s : {0, 7, -1})
        EXPECT_EQ(PeerBandwidthStateText(s), "idle") << s;
    EXPECT_EQ(PeerBandwidthStateText(1), "torrent");
    EXPECT_EQ(PeerBandwidthStateText(2), "global");
    EXPECT_EQ(PeerBandwidthStateText(3), "network");
}

TEST(ConnectedPeers, RowsAreClampedAndReadTheirEntry)
{
    auto list = std::make_unique<TPeerInfoList>();
    std::memset(list.get(), 0, sizeof *list);
    for (int i = 0; i < LTF_MAX_PEER_INFO; ++i) {
        TPeerInfoRec &p = list->peers[i];
        p.flags = 0x400;
        p.source = 0x1;
        p.read_state = 3;
        std::snprintf(p.ip, sizeof p.ip, "127.0.0.%d:6881", i + 1);
        p.total_download = qint64(i) << 34;
        std::memcpy(p.country, "USXX", 2);
        p.inet_as_name[0] = 'Q'; // the byte after the country: not part of it
        p.progress = 0.5f;
    }
    ConnectedPeersModel m;
    for (int count : {0, -5}) {
        list->count = count;
        m.SetSource(list.get());
        EXPECT_EQ(m.rowCount(), 0) << count;
    }
    list->count = 250;
    m.SetSource(list.get());
    ASSERT_EQ(m.rowCount(), 200);
    EXPECT_EQ(m.columnCount(), 46);
    EXPECT_EQ(m.index(2, 0).data().toInt(), 3);
    EXPECT_EQ(m.index(2, 1).data().toString(), "seed");
    EXPECT_EQ(m.index(2, 2).data().toString(), "tracker");
    EXPECT_EQ(m.index(2, 3).data().toString(), "network");
    EXPECT_EQ(m.index(2, 4).data().toString(), "idle");
    EXPECT_EQ(m.index(2, 5).data().toString(), "127.0.0.3:6881");
    EXPECT_EQ(m.index(2, 10).data().toLongLong(), qint64(2) << 34);
    EXPECT_EQ(m.index(2, 23).data().toString(), "US");
    EXPECT_FLOAT_EQ(m.index(2, 45).data().toFloat(), 0.5f);
    EXPECT_EQ(m.headerData(45, Qt::Horizontal).toString(), "progress");
    EXPECT_EQ(m.headerData(23, Qt::Horizontal).toString(), "country");
    m.SetSource(nullptr);
    EXPECT_EQ(m.rowCount(), 0);
}

TEST(ConnectedPeers, HiddenColumnsAndTheAsDatabase)
{
    const QString root = bwtest::TestRoot();
    const QString cwd = root + "/cwd", data = root + "/data";
    QDir().mkpath(cwd);
    EXPECT_FALSE(AsDatabasePresent(cwd, data));
    EXPECT_TRUE(ConnectedPeersModel::HiddenAtStart(24, false));
    EXPECT_FALSE(ConnectedPeersModel::HiddenAtStart(25, true));
    QDir().mkpath(data + "/Brambleworth");
    QFile f(data + "/Brambleworth/GeoIPASNum.dat");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(AsDatabasePresent(cwd, data));
    int shown = 0;
    for (int c = 0; c < 46; ++c)
        shown += !ConnectedPeersModel::HiddenAtStart(c, false);
    EXPECT_EQ(shown, 24);
}

TEST(AllPeers, TextsAndClampedCount)
{
    auto list = std::make_unique<TFullPeerList>();
    std::memset(list.get(), 0, sizeof *list);
    const int bans[] = {1, 0, 2};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(list->entries[i].address, 256, "10.0.0.%d:1", i);
        list->entries[i].ban_state = bans[i];
        list->entries[i].fail_count = 4;
        list->entries[i].source = 0x2 | 0x20;
    }
    list->count = 9000;
    AllPeersModel m;
    m.SetSource(list.get());
    EXPECT_EQ(m.rowCount(), 8000);
    EXPECT_EQ(m.index(0, 0).data().toString(), "1");
    EXPECT_EQ(m.index(1, 1).data().toString(), "10.0.0.1:1");
    EXPECT_EQ(m.index(0, 2).data().toString(), "banned");
    EXPECT_EQ(m.index(1, 2).data().toString(), "none");
    EXPECT_EQ(m.index(2, 2).data().toString(), "none");
    EXPECT_EQ(m.index(2, 3).data().toString(), "4");
    EXPECT_EQ(m.index(2, 4).data().toString(), "dht,incoming");
    list->count = 0;
    m.SetSource(list.get());
    EXPECT_EQ(m.rowCount(), 0);
    const char *captions[] = {"#", "IP:Port", "Flags", "Failcount", "Source"};
    const int widths[] = {60, 256, 200, 60, 220};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(m.headerData(c, Qt::Horizontal).toString(), captions[c]);
        EXPECT_EQ(AllPeersModel::DefaultWidth(c), widths[c]);
    }
}
