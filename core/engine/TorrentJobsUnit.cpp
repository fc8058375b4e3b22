/*
 * Runs the torrent jobs' engine calls: each DoWork turns the job's hash and arguments into byte
 * strings and calls the engine with the session through EngineCall. Hashes go as Latin-1, and
 * names and paths go as UTF-8 with their byte lengths. Single adds, renames, moves and the status
 * and peer queries throw Exception when the engine answers zero; other jobs store the answer or
 * ignore it. TAddTorrents adds a batch while a second thread reads or writes the start-up files
 * named by each file's hash.
 */
#include "TorrentJobsUnit.h"

#include "FormatText.h"
#include "TorrentUnit.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

namespace {
// The save path of an add record: up to its first NUL, at most the field's width.
QByteArray SavePath(const TAddTorrentParamsRec &params)
{
    const char *p = params.save_path;
    const void *nul = std::memchr(p, 0, sizeof params.save_path);
    const std::size_t n = nul ? std::size_t(static_cast<const char *>(nul) - p) : sizeof params.save_path;
    return QByteArray(p, qsizetype(n));
}

template <typename Fn>
QString AddToEngine(Fn TLibTorrentFlatApi::*fn, const TAddTorrentParamsRec &params, const QString &source,
                    const char *jobName)
{
    const QByteArray savePath = SavePath(params);
    const QByteArray name = source.toUtf8();
    std::array<char, LTF_HASH_BUFFER_SIZE> hash{};
    const int32_t ok =
        EngineCall(fn, EngineSession(), &params, savePath.constData(), int32_t(savePath.size()),
                   name.constData(), int32_t(name.size()), hash.data());
    // A zero from the engine is taken as refusal; the message names the job and the file name or
    // magnet link.
    if (ok == 0) throw Exception(Format("%s.DoWork: duplicate or invalid torrent %s)", jobName, source));
    return BufferText(hash.data(), hash.size());
}

// Runs a status or peer call into the job's buffer (a fresh one unless the
// job already holds one of that size) that the job keeps either way.
template <typename Rec, typename Fn>
void QueryIntoBuffer(Fn TLibTorrentFlatApi::*fn, const QString &hash, std::size_t size, TEngineBuffer &out,
                     const char *jobName)
{
    // A buffer that already has the asked size is reused; TGetTorrentStatus moves its spare in
    // first so this finds one, and otherwise the allocation happens here on the worker.
    if (!out || out.Size() != size) out = TEngineBuffer::Allocate(size, false);
    const QByteArray h = hash.toLatin1();
    if (EngineCall(fn, EngineSession(), h.constData(), out.As<Rec>()) == 0)
        throw Exception(Format("%s.DoWork: %s", jobName, hash));
}

template <typename Fn> int32_t QueryText(Fn TLibTorrentFlatApi::*fn, const QString &hash, QString &text)
{
    const TEngineBuffer buffer = TEngineBuffer::Allocate(LTF_INFO_BUFFER_SIZE, true);
    char *p = reinterpret_cast<char *>(buffer.Data());
    const QByteArray h = hash.toLatin1();
    // The engine is offered one byte less than the buffer, so it never writes the last byte.
    const int32_t result =
        EngineCall(fn, EngineSession(), h.constData(), p, int32_t(LTF_INFO_BUFFER_SIZE - 1));
    text = BufferText(p, buffer.Size());
    return result;
}
} // namespace

void TAddTorrent::DoWork()
{
    Hash = AddToEngine(&TLibTorrentFlatApi::AddTorrentFile, Params, FileName, "TAddTorrent");
}

void TAddTorrents::DoWork()
{
    // Each file fails or succeeds on its own, as its own job would.
    auto fail = [](TAddTorrent &item, const std::exception &e) {
        item.ErrorClass = ClassNameOf(typeid(e));
        item.ErrorMessage = QString::fromUtf8(e.what());
    };
    // An empty batch returns before the reader thread starts and before Items.front() below, which
    // needs an item.
    if (Items.empty()) return;
    // Saved torrents are named after their info-hash: their start-up files are read
    // (or made) while the engine adds them. One made for a torrent the engine then
    // refuses is taken away again, so only torrents added get one.
    std::vector<std::optional<double>> early(Items.size());
    std::vector<QString> names(Items.size());
    std::vector<char> made(Items.size(), 0);
    std::thread reader([this, &early, &names, &made] {
        for (std::size_t i = 0; i < Items.size(); ++i) {
            const QString &file = Items[i]->FileName;
            // Example: ".../<40 hex>.torrent" yields the hash as name, dropping the 8 characters
            // of ".torrent"; "movie.torrent" fails IsValidHash and is skipped.
            const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
            const QString name = file.mid(slash + 1);
            if (!name.endsWith(QLatin1String(".torrent")) || !TTorrent::IsValidHash(name.chopped(8)))
                continue;
            names[i] = name.chopped(8);
            try {
                early[i] = TTorrent::ReadStartupFile(names[i]);
                if (!early[i]) {
                    // Checked before ReadOrWriteStartupFile, so made[i] is true only when that
                    // call creates the file.
                    made[i] = !QFileInfo::exists(TTorrent::StartupFileName(names[i]));
                    early[i] = TTorrent::ReadOrWriteStartupFile(names[i]);
                }
            } catch (const std::exception &) {
                // Reported when tried again below.
                early[i].reset();
            }
        }
    });
    // Joins the reader on every way out of DoWork, exceptions included, since destroying a
    // joinable std::thread calls std::terminate.
    struct Join
    {
        std::thread &t;
        ~Join()
        {
            if (t.joinable()) t.join();
        }
    } join{reader};
    // When the engine API has no batch entry point, each item runs its own DoWork in turn.
    const PFN_AddTorrentFiles batch = EngineApi().AddTorrentFiles;
    if (batch) {
        // One record for the lot: the window fills it for every add alike.
        const TAddTorrentParamsRec &params = Items.front()->Params;
        const QByteArray savePath = SavePath(params);
        std::vector<QByteArray> files;
        std::vector<const char *> filePtrs;
        std::vector<int32_t> fileLens;
        // The reserve keeps files from reallocating, so each pointer taken from files.back() stays
        // valid until batch returns.
        files.reserve(Items.size());
        for (const auto &item : Items) {
            files.push_back(item->FileName.toUtf8());
            filePtrs.push_back(files.back().constData());
            fileLens.push_back(int32_t(files.back().size()));
        }
        // Each file gets one LTF_HASH_BUFFER_SIZE slot, and item i's slot starts at i *
        // LTF_HASH_BUFFER_SIZE; a zero in results[i] marks that file as refused.
        std::vector<char> hashes(Items.size() * LTF_HASH_BUFFER_SIZE, 0);
        std::vector<int32_t> results(Items.size(), 0);
        const int32_t added =
            batch(EngineSession(), &params, savePath.constData(), int32_t(savePath.size()), filePtrs.data(),
                  fileLens.data(), int32_t(Items.size()), hashes.data(), results.data());
        // A negative total is taken as the whole call failing, so every item then fails whatever
        // results holds.
        if (added < 0) std::fill(results.begin(), results.end(), 0);
        for (std::size_t i = 0; i < Items.size(); ++i) {
            TAddTorrent &item = *Items[i];
            if (results[i] != 0)
                item.Hash = BufferText(hashes.data() + i * LTF_HASH_BUFFER_SIZE, LTF_HASH_BUFFER_SIZE);
            else
                fail(item, Exception(Format("TAddTorrent.DoWork: duplicate or invalid torrent %s)",
                                            item.FileName)));
        }
    } else {
        for (const auto &item : Items) {
            try {
                item->DoWork();
            } catch (const std::exception &e) {
                fail(*item, e);
            }
        }
    }
    // Joined before early, names and made are read; the Join guard then finds nothing to join.
    reader.join();
    for (std::size_t i = 0; i < Items.size(); ++i) {
        TAddTorrent *item = Items[i].get();
        // An item is mine when a start-up date was read for the very hash the engine reported; a
        // file named by one hash but added by the engine under another is not.
        const bool mine = early[i] && names[i] == item->Hash;
        // Only files this job created are removed, and only when this item's torrent was not added
        // under that hash; files that existed before are left alone.
        if (made[i] && early[i] && !mine) QFile::remove(TTorrent::StartupFileName(names[i]));
        if (item->Failed() || !TTorrent::IsValidHash(item->Hash)) continue;
        if (mine) {
            item->Started = early[i];
            continue;
        }
        try {
            // The file name gave no usable date for this hash, so the start-up file is read or
            // written now; a failure is kept in StartupError and the add still counts.
            item->Started = TTorrent::ReadOrWriteStartupFile(item->Hash);
        } catch (const std::exception &e) {
            item->StartupError = QString::fromUtf8(e.what());
        }
    }
}

void TAddMagnet::DoWork()
{
    Hash = AddToEngine(&TLibTorrentFlatApi::AddMagnetLink, Params, MagnetLink, "TAddMagnet");
}

void TRemoveTorrent::DoWork()
{
    const QByteArray hash = Hash.toLatin1();
    EngineCall(&TLibTorrentFlatApi::RemoveTorrent, EngineSession(), hash.constData(), Option);
}

void TDownLimitTorrent::DoWork()
{
    const QByteArray hash = Hash.toLatin1();
    // Limit goes in as the request and is overwritten with the engine's answer.
    Limit = EngineCall(&TLibTorrentFlatApi::SetDownloadLimit, EngineSession(), hash.constData(), Limit);
}

void TUpLimitTorrent::DoWork()
{
    const QByteArray hash = Hash.toLatin1();
    Limit = EngineCall(&TLibTorrentFlatApi::SetUploadLimit, EngineSession(), hash.constData(), Limit);
}

void TAutoManagedTorrent::DoWork()
{
    const QByteArray hash = Hash.toLatin1();
    EngineCall(&TLibTorrentFlatApi::AutoManagedTorrent, EngineSession(), hash.constData(), AutoManaged);
}

void TSetSequential::DoWork()
{
    const QByteArray hash = Hash.toLatin1();
    EngineCall(&TLibTorrentFlatApi::SetSequential, EngineSession(), hash.constData(), Sequential ? 1 : 0);
}

void TSetFilePriority::DoWork()
{
    const QByteArray hash = Hash.toLatin1();
    EngineCall(&TLibTorrentFlatApi::SetFilePriority, EngineSession(), hash.constData(), FileIndex, Priority);
}

void TRenameFile::DoWork()
{
    const QByteArray hash = Hash.toLatin1();
    const QByteArray name = NewName.toUtf8();
    // The name's length is its UTF-8 byte count, not its character count; a zero answer throws.
    if (EngineCall(&TLibTorrentFlatApi::RenameTorrentFile, EngineSession(), hash.constData(), FileIndex,
                   name.constData(), int32_t(name.size())) == 0)
        throw Exception("TRenameFile.DoWork");
}

void TMoveStorage::DoWork()
{
    const QByteArray hash = Hash.toLatin1();
    const QByteArray path = Path.toUtf8();
    if (EngineCall(&TLibTorrentFlatApi::MoveTorrentStorage, EngineSession(), hash.constData(),
                   path.constData(), int32_t(path.size())) == 0)
        throw Exception("TMoveStorage.DoWork");
}

void TGetSavePath::DoWork()
{
    const QByteArray hash = Hash.toLatin1();
    QByteArray buffer(LTF_SAVE_PATH_BUFFER_SIZE, '\0');
    const int32_t n = EngineCall(&TLibTorrentFlatApi::GetTorrentSavePath, EngineSession(), hash.constData(),
                                 buffer.data(), int32_t(buffer.size() - 1));
    // Only answers of 1 to size - 1 bytes are accepted, so a zero, negative or overlong answer
    // leaves SavePath empty without failing the job.
    if (n > 0 && n < buffer.size()) SavePath = QString::fromUtf8(buffer.constData(), n);
}

void TGetTorrentStatus::DoWork()
{
    // m_spare was allocated on the constructing thread; once moved into Status it has the size
    // QueryIntoBuffer asks for, so it is reused rather than replaced.
    if (!Status) Status = std::move(m_spare);
    QueryIntoBuffer<TTorrentStatusRec>(&TLibTorrentFlatApi::GetTorrentStatus, Hash,
                                       LTF_TORRENT_STATUS_BUFFER_SIZE, Status, "TGetTorrentStatus");
}

void TGetTorrentStatus::Fill(const TTorrentStatusRec &rec)
{
    if (!Status) Status = std::move(m_spare);
    // Fill may run instead of DoWork: it takes the spare or keeps any Status big enough for the
    // record, and allocates only when neither is there.
    if (!Status || Status.Size() < sizeof rec)
        Status = TEngineBuffer::Allocate(LTF_TORRENT_STATUS_BUFFER_SIZE, true);
    std::memcpy(Status.Data(), &rec, sizeof rec);
}

void TGetChangedStatus::DoWork()
{
    QByteArray buffer(LTF_CHANGED_BUFFER_SIZE, '\0');
    // The last byte is never offered to the engine; at 40 bytes per hash, the buffer holds
    // capacity / 40 hashes per round.
    const int32_t capacity = int32_t(buffer.size() - 1);
    // Bounded, so torrents changing faster than they are read cannot hold the job.
    for (int round = 0; round < 16; ++round) {
        const int32_t n =
            EngineCall(&TLibTorrentFlatApi::GetChangedTorrents, EngineSession(), buffer.data(), capacity);
        if (n <= 0) break;
        Items.reserve(Items.size() + std::size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            TItem &item = Items.emplace_back();
            // Hashes arrive packed, 40 characters each with no separator, so hash i starts at byte
            // 40 * i; Hash[40] ends it with a NUL before it is passed on.
            std::memcpy(item.Hash, buffer.constData() + 40 * i, 40);
            item.Hash[40] = '\0';
            // A torrent removed meanwhile has no status: left out.
            if (EngineCall(&TLibTorrentFlatApi::GetTorrentStatus, EngineSession(), item.Hash, &item.Rec) == 0)
                Items.pop_back();
        }
        // A round that did not fill the buffer means nothing more is waiting; with a capacity of
        // 4000, for example, 100 hashes fill it and another round runs, while 99 end the loop.
        if (n < capacity / 40) break;
    }
}

void TGetConnectedPeers::DoWork()
{
    QueryIntoBuffer<TPeerInfoList>(&TLibTorrentFlatApi::GetPeerInfoData, Hash, LTF_PEER_INFO_BUFFER_SIZE,
                                   Peers, "TGetConnectedPeers");
}

void TGetFullPeerList::DoWork()
{
    QueryIntoBuffer<TFullPeerList>(&TLibTorrentFlatApi::GetFullPeerList, Hash, LTF_PEER_LIST_BUFFER_SIZE,
                                   Peers, "TGetFullPeerList");
}

void TTorrentInfo::DoWork()
{
    Result = QueryText(&TLibTorrentFlatApi::GetTorrentInfo, Hash, Info);
}

void TTorrentFiles::DoWork()
{
    Result = QueryText(&TLibTorrentFlatApi::GetTorrentFiles, Hash, Files);
}

TTorrentPieces::TTorrentPieces(const QString &hash, int32_t width, TWorkDoneEvent onDone)
    : TEngineJob(std::move(onDone)), Hash(hash), Width(std::clamp<int32_t>(width, 0, LTF_PIECES_COLUMNS)),
      Pieces(TEngineBuffer::Allocate(LTF_PIECES_BUFFER_SIZE, true))
{
}

void TTorrentPieces::DoWork()
{
    const QByteArray hash = Hash.toLatin1();
    EngineCall(&TLibTorrentFlatApi::GetTorrentPieces, EngineSession(), hash.constData(),
               Pieces.As<TPiecesRec>(), Width);
}

void TTorrentFileObj::Assign(const QStringList &fields)
{
    const auto field = [&](int i) { return i < fields.size() ? fields[i] : QString(); };
    Name = field(0);
    Priority = field(1);
    Size = field(2);
    Progress = field(3);
    First = field(4);
    Last = field(5);
}
