#pragma once
// The window side's record of one torrent: its info-hash and source, when it
// was first seen, the engine's latest status and peer results, its speed
// history and its remaining-time text. Kept small and free of QObject: the
// program lists thousands of these.
#include "SpeedListUnit.h"
#include "StatusCopy.h"
#include "TorrentJobsUnit.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class TTorrentStats;

// Dates as the program stores them: days since 30 December 1899, local wall
// time, the time of day as the fraction.
double DateTimeToOle(const QDateTime &t);
QDateTime OleToDateTime(double days);

class TTorrent
{
public:
    // The remaining-time text when there is nothing to show: "––:––:––".
    static const QString DashText;
    // At most as many peer rows as the connected-peer buffer holds.
    static constexpr int MaxPeerRows = LTF_MAX_PEER_INFO;
    static constexpr int EtaSampleCount = 30;

    // Reads the torrent's start-up file, or writes one holding now. Throws
    // Exception when the file exists but cannot be read, or cannot be written.
    TTorrent(const QString &hash, const QString &source);
    // With the first-seen date already read from (or written to) the start-up file.
    TTorrent(const QString &hash, const QString &source, double started);
    ~TTorrent();
    TTorrent(const TTorrent &) = delete;
    TTorrent &operator=(const TTorrent &) = delete;

    // 40 hexadecimal characters; nothing else names a file.
    static bool IsValidHash(const QString &hash);
    // "<user app data>/Brambleworth/torrents/<hash>.startup"; empty for a bad hash.
    static QString StartupFileName(const QString &hash);
    // The first-seen date of the torrent from its start-up file, or now, written as
    // a new start-up file when it has none (or none readable as a date). Throws
    // Exception as the constructor does. Safe on any thread.
    static double ReadOrWriteStartupFile(const QString &hash);
    // Only reads: the date, or nothing when the file is missing or holds none.
    // Throws Exception when the file exists but cannot be read.
    static std::optional<double> ReadStartupFile(const QString &hash);

    // The latest status, or nullptr before the first reply.
    const TStatusCopy *Status() const { return m_hasStatus ? &m_status : nullptr; }
    TGetFullPeerList *FullPeerList() const { return m_fullPeerList.get(); }
    TGetConnectedPeers *ConnectedPeers() const { return m_connectedPeers.get(); }
    // Rows of the peer view: min(count, 200) for a job with at least one peer, else 0.
    int PeerRowCount() const { return m_peerRows; }

    // Copies the record; the job that brought it is not kept (its buffer is
    // the engine's whole record). A job without a record leaves no status.
    void SetStatus(const TTorrentStatusRec &rec);
    void SetStatus(std::unique_ptr<TGetTorrentStatus> job);
    // Each keeps the new job and frees the one it replaces.
    void SetFullPeerList(std::unique_ptr<TGetFullPeerList> job);
    void SetConnectedPeers(std::unique_ptr<TGetConnectedPeers> job);

    // The remaining-time text from the latest status: the wanted bytes left over
    // the mean of the last EtaSampleCount payload download rates (a run's first
    // rate stands only until the second comes: its interval began before the
    // data moved, so it reads low). showRemaining
    // chooses "how long" over "done at what time of day". Takes a rate sample per
    // call.
    QString GetETAText(bool showRemaining);
    QString ETAText() const { return m_etaText; }
    int EtaSamples() const { return m_sampleCount; }

    // What the record asks of the rest of the program: the clock (tests put a
    // fixed one in place) and whether the whole session is paused.
    static void SetClock(std::function<QDateTime()> clock);
    static void SetSessionPausedQuery(std::function<bool()> query);

    const QString Hash;
    // Where the torrent came from: its file or magnet link.
    QString Source() const;
    TTorrentStats *StatsRow = nullptr; // not owned
    TSpeedList SpeedList;
    // The speed chart takes one sample per refresh, numbered by the caller. A
    // second sample in the same refresh replaces the first. The engine reports
    // only torrents that changed, so refreshes missed since the last sample had
    // its rates: CatchUpSpeed repeats it through `refresh`.
    void RecordSpeed(quint32 refresh, double downloadKBs, double uploadKBs);
    void CatchUpSpeed(quint32 refresh);
    std::mutex Lock;            // for readers that share the record; its own operations do not take it
    void *NavBarItem = nullptr; // not owned
    double Started = 0;
    quint8 ThreatState = 0; // 1 stopped from the threat dialog, 2 threat ignored

private:
    // The engine's payload download rate of one status, bytes per second.
    struct TEtaSample
    {
        double Rate;
    };
    // Only a downloading torrent with peers takes samples; the others hold none.
    // "<user app data>/Brambleworth/torrents/<hash>.torrent".
    static QString SavedSource(const QString &hash);
    void ClearSamples()
    {
        m_sampleStart = m_sampleCount = 0;
        m_samples.reset();
    }
    const TEtaSample &Sample(int i) const { return m_samples[(m_sampleStart + i) % EtaSampleCount]; }

    TStatusCopy m_status;
    std::unique_ptr<TGetFullPeerList> m_fullPeerList;
    std::unique_ptr<TGetConnectedPeers> m_connectedPeers;
    int m_peerRows = 0;
    QString m_etaText;
    std::unique_ptr<TEtaSample[]> m_samples; // EtaSampleCount of them once the first is taken
    quint8 m_sampleStart = 0;
    quint8 m_sampleCount = 0;
    bool m_firstOfRun = false;  // the one sample held is the run's first
    quint32 m_speedRefresh = 0; // of the newest speed sample
    bool m_hasStatus = false;
    // A torrent from the program's own torrents folder keeps no path of its
    // own (nearly all of them at a start): Source() makes it from the hash.
    bool m_sourceIsSaved = false;
    QString m_source;
};

// Reads "Started=" in the C locale or the user's; nullopt-like false when not a date.
bool ParseStartedValue(const QString &text, double &value);
