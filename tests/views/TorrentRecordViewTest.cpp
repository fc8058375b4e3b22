#include "TorrentRecordView.h"
#include "TorrentListModel.h"
#include "TorrentStatsModel.h"

#include <cstring>
#include <gtest/gtest.h>

// The real torrent record behind the list: an added torrent without a reply
// reads as "no status"; a filled status job shows its fields.
TEST(TorrentRecordView, ReadsTheRecordsLatestJobs)
{
    const QString hash = QString(40, 'b');
    auto view =
        std::make_unique<TorrentRecordView>(std::make_unique<TTorrent>(hash, QStringLiteral("x.torrent")));
    TTorrent &torrent = view->Torrent();
    TorrentListModel model;
    TorrentStatsModel stats(&model);
    model.Add(std::move(view));
    EXPECT_EQ(model.index(0, TorrentListModel::ColName).data().toString(), hash);
    EXPECT_EQ(model.index(0, TorrentListModel::ColStatus).data().toString(), "dht lookup");
    EXPECT_TRUE(model.index(0, TorrentListModel::ColStarted).data().toString().isEmpty());

    // The placeholder job of an add has no buffer yet: still no status.
    torrent.SetStatus(std::make_unique<TGetTorrentStatus>(hash, TWorkDoneEvent{}));
    EXPECT_EQ(model.index(0, TorrentListModel::ColStatus).data().toString(), "dht lookup");

    auto job = std::make_unique<TGetTorrentStatus>(hash, TWorkDoneEvent{});
    job->Status = TEngineBuffer::Allocate(sizeof(TTorrentStatusRec) + 1, true);
    TTorrentStatusRec *rec = job->Status.As<TTorrentStatusRec>();
    ASSERT_NE(rec, nullptr);
    std::memcpy(rec->name, "Debian", 6);
    rec->state = 5;
    rec->size = 1048576;
    torrent.SetStatus(std::move(job));
    model.TorrentChanged(hash);
    EXPECT_EQ(model.index(0, TorrentListModel::ColName).data().toString(), "Debian");
    EXPECT_EQ(model.index(0, TorrentListModel::ColStatus).data().toString(), "seeding");
    EXPECT_EQ(model.index(0, TorrentListModel::ColSize).data().toString(), "1.00 MB");
    EXPECT_FALSE(model.index(0, TorrentListModel::ColStarted).data().toString().isEmpty());
    EXPECT_EQ(model.index(0, TorrentListModel::ColEta).data().toString(), TTorrent::DashText);
    EXPECT_EQ(stats.index(0, 6).data().toString(), "Debian");
}
