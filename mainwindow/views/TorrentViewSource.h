#pragma once
// What the torrent views read of one torrent. The window side's torrent record
// answers these from the jobs it keeps; every pointer stays valid until the
// record takes its next reply, which happens on the window thread only.
#include "LibTorrentFlat.h"
#include "SpeedHistory.h"
#include "StatusCopy.h"

#include <QDateTime>
#include <QString>
#include <memory>

class TorrentViewSource
{
public:
    virtual ~TorrentViewSource() = default;

    virtual QString Hash() const = 0;
    // The latest status record, or nullptr before the first status reply.
    virtual const TStatusCopy *StatusRecord() const = 0;
    // When the torrent was first seen.
    virtual QDateTime Started() const = 0;
    // The remaining-time text last computed (reading it takes no sample).
    virtual QString EtaText(bool showRemaining) const = 0;
    // Remaining seconds behind that text, NaN while unknown.
    virtual double EtaSeconds() const = 0;
    virtual const TPeerInfoList *ConnectedPeers() const = 0;
    virtual const TFullPeerList *FullPeerList() const = 0;
    virtual const TSpeedList &Speeds() const = 0;
    virtual TSpeedList &Speeds() = 0;
};

// A plain record holding its own copies: for tests, benchmarks and the fake
// engine, and as the shape the real record's accessors follow.
class TorrentRecordData : public TorrentViewSource
{
public:
    explicit TorrentRecordData(QString hash) : m_hash(std::move(hash)) {}

    QString Hash() const override { return m_hash; }
    const TStatusCopy *StatusRecord() const override { return m_hasStatus ? &m_status : nullptr; }
    QDateTime Started() const override { return m_started; }
    QString EtaText(bool) const override { return m_eta; }
    double EtaSeconds() const override { return m_etaSeconds; }
    const TPeerInfoList *ConnectedPeers() const override { return m_peers.get(); }
    const TFullPeerList *FullPeerList() const override { return m_fullPeers.get(); }
    const TSpeedList &Speeds() const override { return m_speeds; }
    TSpeedList &Speeds() override { return m_speeds; }

    void SetStatus(const TTorrentStatusRec &rec)
    {
        m_status.Assign(rec);
        m_hasStatus = true;
    }
    void ClearStatus() { m_hasStatus = false; }
    void SetStarted(const QDateTime &t) { m_started = t; }
    void SetEta(const QString &text, double seconds)
    {
        m_eta = text;
        m_etaSeconds = seconds;
    }
    void SetConnectedPeers(std::unique_ptr<TPeerInfoList> p) { m_peers = std::move(p); }
    void SetFullPeerList(std::unique_ptr<TFullPeerList> p) { m_fullPeers = std::move(p); }

private:
    QString m_hash;
    TStatusCopy m_status;
    bool m_hasStatus = false;
    QDateTime m_started;
    QString m_eta;
    double m_etaSeconds = qQNaN();
    std::unique_ptr<TPeerInfoList> m_peers;
    std::unique_ptr<TFullPeerList> m_fullPeers;
    TSpeedList m_speeds;
};
