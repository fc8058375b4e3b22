#pragma once
// The torrent record as the views read it: owns the record and answers from
// its latest jobs. Reading never takes a remaining-time sample; the status
// reply does that once per reply.
#include "TorrentUnit.h"
#include "TorrentViewSource.h"

#include <memory>

// Seconds behind a remaining-time text ("3 days", "~1.3 day", "01:02:03");
// NaN for the dash text or anything else.
double EtaSecondsFromText(const QString &text);

class TorrentRecordView : public TorrentViewSource
{
public:
    explicit TorrentRecordView(std::unique_ptr<TTorrent> torrent) : m_torrent(std::move(torrent)) {}

    TTorrent &Torrent() const { return *m_torrent; }

    QString Hash() const override { return m_torrent->Hash; }
    const TStatusCopy *StatusRecord() const override { return m_torrent->Status(); }
    QDateTime Started() const override;
    QString EtaText(bool) const override { return m_torrent->ETAText(); }
    double EtaSeconds() const override { return EtaSecondsFromText(m_torrent->ETAText()); }
    const TPeerInfoList *ConnectedPeers() const override;
    const TFullPeerList *FullPeerList() const override;
    const TSpeedList &Speeds() const override { return m_torrent->SpeedList; }
    TSpeedList &Speeds() override { return m_torrent->SpeedList; }

private:
    std::unique_ptr<TTorrent> m_torrent;
};
