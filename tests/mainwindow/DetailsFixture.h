#pragma once
// The detail pages with recorded services: real torrent records, a job queue
// that keeps what the pages ask for, a clock and a selection the test sets.
#include "DetailPages.h"
#include "SpecialFolders.h"
#include "engine/TorrentJobsUnit.h"
#include "engine/TorrentUnit.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <memory>
#include <vector>

namespace details {

inline QString HashOf(char c)
{
    return QString(40, QLatin1Char(c));
}

struct Fixture
{
    std::map<QString, std::unique_ptr<TTorrent>> torrents;
    QStringList selected;
    std::vector<std::unique_ptr<TCustomWorkObject>> queued;
    qint64 now = 0;
    bool visible = true;
    bool timerActive = true;
    bool sessionTab = false;
    int interval = 1000;
    int counts = 0;
    std::vector<bool> viewRequests;
    bool applyViewRequests = true;
    std::unique_ptr<TDetailPages> pages;

    explicit Fixture(bool applyRequests = true) : applyViewRequests(applyRequests)
    {
        TDetailServices s;
        s.findTorrent = [this](const QString &h) -> TTorrent * {
            const auto it = torrents.find(h);
            return it == torrents.end() ? nullptr : it->second.get();
        };
        s.selectedHashes = [this] { return selected; };
        s.queueJob = [this](TCustomWorkObject *job) { queued.emplace_back(job); };
        s.reply = [] { return TWorkDoneEvent([](TCustomWorkObject *) {}); };
        s.windowVisible = [this] { return visible; };
        s.sessionTimerActive = [this] { return timerActive; };
        s.refreshInterval = [this] { return interval; };
        s.updateNavBarCounts = [this] { ++counts; };
        s.sessionTabActive = [this] { return sessionTab; };
        s.requestView = [this](bool advanced) {
            viewRequests.push_back(advanced);
            if (applyViewRequests) pages->ApplyDetailTabs(advanced);
        };
        s.clock = [this] { return now; };
        pages = std::make_unique<TDetailPages>(std::move(s));
        pages->resize(900, 500);
    }

    TTorrent *Add(char c)
    {
        const QString h = HashOf(c);
        QDir().mkpath(QFileInfo(TTorrent::StartupFileName(h)).absolutePath());
        auto &slot = torrents[h];
        slot = std::make_unique<TTorrent>(h, QStringLiteral("/x.torrent"));
        return slot.get();
    }

    void Select(const QStringList &hashes)
    {
        selected = hashes;
        pages->SelectionChanged();
    }

    template <class J> std::vector<J *> Queued() const
    {
        std::vector<J *> out;
        for (const auto &j : queued)
            if (auto *p = dynamic_cast<J *>(j.get())) out.push_back(p);
        return out;
    }
};

inline std::unique_ptr<TGetFullPeerList> FullPeers(const QString &hash, int count)
{
    auto job = std::make_unique<TGetFullPeerList>(hash, TWorkDoneEvent());
    job->Peers = TEngineBuffer::Allocate(LTF_PEER_LIST_BUFFER_SIZE, true);
    auto *list = job->Peers.As<TFullPeerList>();
    list->count = count;
    for (int i = 0; i < std::min(count, int(LTF_MAX_PEER_LIST)); ++i)
        qsnprintf(list->entries[i].address, sizeof list->entries[i].address, "127.0.0.%d:%d", 1 + i % 200,
                  6881 + i);
    return job;
}

inline std::unique_ptr<TGetConnectedPeers> ConnectedPeers(const QString &hash, int count)
{
    auto job = std::make_unique<TGetConnectedPeers>(hash, TWorkDoneEvent());
    job->Peers = TEngineBuffer::Allocate(LTF_PEER_INFO_BUFFER_SIZE, true);
    auto *list = job->Peers.As<TPeerInfoList>();
    list->count = count;
    return job;
}

} // namespace details
