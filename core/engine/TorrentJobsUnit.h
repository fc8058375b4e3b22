#pragma once
// One job per torrent-level engine call. A job names its torrent by the 40-hex
// info-hash, never by a list row: the reply handler looks the torrent up and
// drops the reply when the torrent is gone.
#include "EngineApi.h"
#include "EngineJobs.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// The jobs that set or read one torrent's files share this lane, so the engine
// sees them in the order the user gave them (a tick and then a priority for
// the same file must not swap).
inline QString FilesLane(const QString &hash)
{
    return QStringLiteral("files:") + hash;
}

// Adds a ".torrent" file; Hash is the engine's info-hash on success.
class TAddTorrent : public TEngineJob<WM_ADDTORRENT>
{
public:
    TAddTorrent(const QString &fileName, const TAddTorrentParamsRec &params, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), FileName(fileName), Params(params)
    {
    }
    void DoWork() override;

    QString FileName;
    QString Hash;
    const TAddTorrentParamsRec Params;
    // Filled by TAddTorrents only: the torrent's first-seen date from its start-up
    // file, read (or written) on the worker; StartupError when that failed.
    std::optional<double> Started;
    QString StartupError;
};

// Adds many ".torrent" files (the saved torrents at start) with one engine call, in
// the order given. Each file keeps its own TAddTorrent for its outcome: Hash on
// success, or the error its own job would have carried. For each torrent added it
// also reads or writes the start-up file, so the window need not touch the disk.
// The batches run one after another, so the engine sees the files in order. Every
// file is added with the first item's parameters (the window makes them all alike).
class TAddTorrents : public TEngineJob<WM_ADDTORRENTS>
{
public:
    TAddTorrents(std::vector<std::unique_ptr<TAddTorrent>> items, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Items(std::move(items))
    {
    }
    void DoWork() override;
    QString SerialLane() const override { return QStringLiteral("add torrents"); }

    std::vector<std::unique_ptr<TAddTorrent>> Items;
};

class TAddMagnet : public TEngineJob<WM_ADDMAGNET>
{
public:
    TAddMagnet(const QString &magnetLink, const TAddTorrentParamsRec &params, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), MagnetLink(magnetLink), Params(params)
    {
    }
    void DoWork() override;

    QString MagnetLink;
    QString Hash;
    const TAddTorrentParamsRec Params;
};

// Option 1 also deletes the downloaded files.
class TRemoveTorrent : public TEngineJob<WM_REMOVETORRENT>
{
public:
    TRemoveTorrent(const QString &hash, int32_t option, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Hash(hash), Option(option)
    {
    }
    void DoWork() override;

    QString Hash;
    int32_t Option;
};

// A call that takes only the hash and whose result is not used.
template <int Msg, PFN_PauseTorrent TLibTorrentFlatApi::*Fn> class THashJob : public TEngineJob<Msg>
{
public:
    THashJob(const QString &hash, TWorkDoneEvent onDone) : TEngineJob<Msg>(std::move(onDone)), Hash(hash) {}
    void DoWork() override
    {
        const QByteArray hash = Hash.toLatin1();
        EngineCall(Fn, EngineSession(), hash.constData());
    }

    QString Hash;
};

// clang-format off
class TPauseTorrent : public THashJob<WM_PAUSETORRENT, &TLibTorrentFlatApi::PauseTorrent> { using THashJob::THashJob; };
class TResumeTorrent : public THashJob<WM_RESUMETORRENT, &TLibTorrentFlatApi::ResumeTorrent> { using THashJob::THashJob; };
class TQueueUpTorrent : public THashJob<WM_QUEUEUP, &TLibTorrentFlatApi::QueueUp> { using THashJob::THashJob; };
class TQueueDownTorrent : public THashJob<WM_QUEUEDOWN, &TLibTorrentFlatApi::QueueDown> { using THashJob::THashJob; };
class TQueueTopTorrent : public THashJob<WM_QUEUETOP, &TLibTorrentFlatApi::QueueTop> { using THashJob::THashJob; };
class TQueueBottomTorrent : public THashJob<WM_QUEUEBOTTOM, &TLibTorrentFlatApi::QueueBottom> { using THashJob::THashJob; };
class TReannounceTorrent : public THashJob<WM_REANNOUNCE, &TLibTorrentFlatApi::ReannounceTorrent> { using THashJob::THashJob; };
class TRecheckTorrent : public THashJob<WM_RECHECK, &TLibTorrentFlatApi::RecheckTorrent> { using THashJob::THashJob; };
class TClearError : public THashJob<WM_CLEARERROR, &TLibTorrentFlatApi::ClearError> { using THashJob::THashJob; };
class TScrapeTracker : public THashJob<WM_SCRAPETRACKER, &TLibTorrentFlatApi::ScrapeTracker> { using THashJob::THashJob; };
// clang-format on

// The engine's answer replaces Limit.
class TDownLimitTorrent : public TEngineJob<WM_DOWNLOADLIMIT>
{
public:
    TDownLimitTorrent(const QString &hash, int32_t limit, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Hash(hash), Limit(limit)
    {
    }
    void DoWork() override;

    QString Hash;
    int32_t Limit;
};

class TUpLimitTorrent : public TEngineJob<WM_UPLOADLIMIT>
{
public:
    TUpLimitTorrent(const QString &hash, int32_t limit, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Hash(hash), Limit(limit)
    {
    }
    void DoWork() override;

    QString Hash;
    int32_t Limit;
};

class TAutoManagedTorrent : public TEngineJob<WM_AUTOMANAGED>
{
public:
    TAutoManagedTorrent(const QString &hash, int32_t autoManaged, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Hash(hash), AutoManaged(autoManaged)
    {
    }
    void DoWork() override;

    QString Hash;
    int32_t AutoManaged;
};

class TSetSequential : public TEngineJob<WM_SETSEQUENTIAL>
{
public:
    TSetSequential(const QString &hash, bool sequential, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Sequential(sequential), Hash(hash)
    {
    }
    void DoWork() override;

    bool Sequential;
    QString Hash;
};

class TSetFilePriority : public TEngineJob<WM_SETFILEPRIORITY>
{
public:
    TSetFilePriority(const QString &hash, int32_t fileIndex, int32_t priority, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Priority(priority), FileIndex(fileIndex), Hash(hash)
    {
    }
    void DoWork() override;
    QString SerialLane() const override { return FilesLane(Hash); }

    int32_t Priority;
    int32_t FileIndex;
    QString Hash;
};

class TRenameFile : public TEngineJob<WM_RENAMEFILE>
{
public:
    TRenameFile(const QString &hash, const QString &newName, int32_t fileIndex, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), NewName(newName), Hash(hash), FileIndex(fileIndex)
    {
    }
    void DoWork() override;
    QString SerialLane() const override { return FilesLane(Hash); }

    QString NewName;
    QString Hash;
    int32_t FileIndex;
};

class TMoveStorage : public TEngineJob<WM_MOVESTORAGE>
{
public:
    TMoveStorage(const QString &hash, const QString &path, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Hash(hash), Path(path)
    {
    }
    void DoWork() override;

    QString Hash;
    QString Path;
};

// Asks where a torrent's data lies; SavePath stays empty when the engine does
// not know the torrent (the job does not fail, so asking is always quiet).
class TGetSavePath : public TEngineJob<WM_SAVEPATH>
{
public:
    TGetSavePath(const QString &hash, TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)), Hash(hash) {}
    void DoWork() override;

    QString Hash;
    QString SavePath;
};

// The status and peer jobs keep their engine buffer whatever the outcome; it
// is freed with the job. A handled peer reply may become the torrent's latest
// result; of a status reply the torrent keeps a compact copy.
class TGetTorrentStatus : public TEngineJob<WM_TORRENTSTATUS>
{
public:
    // The buffer is taken here, on the thread that also frees the job: memory
    // allocated on a worker and freed on the window thread makes both wait
    // for the worker's heap, thousands of times a refresh.
    TGetTorrentStatus(const QString &hash, TWorkDoneEvent onDone)
        : TEngineJob(std::move(onDone)), Hash(hash),
          m_spare(TEngineBuffer::Allocate(LTF_TORRENT_STATUS_BUFFER_SIZE, false))
    {
    }
    void DoWork() override;
    // The filled record; nullptr before DoWork.
    const TTorrentStatusRec *Rec() const { return Status.As<TTorrentStatusRec>(); }
    // Takes a record fetched by another job as this job's result.
    void Fill(const TTorrentStatusRec &rec);

    QString Hash;
    TEngineBuffer Status;

private:
    TEngineBuffer m_spare; // becomes Status in DoWork
};

// The torrents whose status changed since the last such job, with their new
// records: the refresh asks the engine for these and for the rows in sight
// instead of for every torrent.
class TGetChangedStatus : public TEngineJob<WM_CHANGEDSTATUS>
{
public:
    explicit TGetChangedStatus(TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)) {}
    void DoWork() override;

    struct TItem
    {
        char Hash[41];
        TTorrentStatusRec Rec;
    };
    std::vector<TItem> Items;
};

class TGetConnectedPeers : public TEngineJob<WM_CONNECTEDPEERS>
{
public:
    TGetConnectedPeers(const QString &hash, TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)), Hash(hash)
    {
    }
    void DoWork() override;
    const TPeerInfoList *List() const { return Peers.As<TPeerInfoList>(); }

    QString Hash;
    TEngineBuffer Peers;
};

class TGetFullPeerList : public TEngineJob<WM_FULLPEERLIST>
{
public:
    TGetFullPeerList(const QString &hash, TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)), Hash(hash)
    {
    }
    void DoWork() override;
    const TFullPeerList *List() const { return Peers.As<TFullPeerList>(); }

    QString Hash;
    TEngineBuffer Peers;
};

class TTorrentInfo : public TEngineJob<WM_TORRENTINFO>
{
public:
    TTorrentInfo(const QString &hash, TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)), Hash(hash) {}
    void DoWork() override;

    int32_t Result = 0;
    QString Info;
    QString Hash;
};

// Files: one comma-text line per file (see ParseFileList).
class TTorrentFiles : public TEngineJob<WM_TORRENTFILES>
{
public:
    TTorrentFiles(const QString &hash, TWorkDoneEvent onDone) : TEngineJob(std::move(onDone)), Hash(hash) {}
    void DoWork() override;
    QString SerialLane() const override { return FilesLane(Hash); }

    int32_t Result = 0;
    QString Files;
    QString Hash;
};

// The piece map for a bar Width pixels wide. The map has 4096 columns, so a
// wider bar is clamped rather than let the engine write past the buffer.
class TTorrentPieces : public TEngineJob<WM_TORRENTPIECES>
{
public:
    TTorrentPieces(const QString &hash, int32_t width, TWorkDoneEvent onDone);
    void DoWork() override;
    const TPiecesRec *Rec() const { return Pieces.As<TPiecesRec>(); }
    double Progress() const { return Rec()->progress; }

    QString Hash;
    int32_t Width;
    TEngineBuffer Pieces;
};

// One file of a torrent, as the file list shows it; every field is text.
class TTorrentFileObj
{
public:
    explicit TTorrentFileObj(const QString &hash) : Hash(hash) {}
    // Fills the fields from one file-list line's six fields (missing ones stay empty).
    void Assign(const QStringList &fields);

    QString Hash;
    QString Name;
    QString Last;
    QString Progress;
    QString Size;
    QString First;
    QString Priority;
};
