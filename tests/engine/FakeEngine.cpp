/*
 * Implements a scripted engine behind the flat C table. Each free function in the unnamed
 * namespace records its name and arguments through the shared Engine singleton, then answers with
 * the scripted result for that name. Calls that return data also copy scripted values into the
 * caller's buffers or records. Engine guards the script lookups and the call list with one mutex,
 * so jobs on pool threads can call in while a test reads Calls(). Install must run before any job
 * calls in: it clears the script and call list and hands Table() to SetEngineApi. A test then
 * scripts answers through Scripted() and compares Calls() with the expected "Name|arg|..." lines.
 */
#include "FakeEngine.h"

#include "EngineApi.h"
#include "EngineRecords.h"

#include <algorithm>
#include <cstring>

namespace fake {
namespace {
QString N(int64_t v)
{
    return QString::number(v);
}
// A null pointer is recorded as the text <null> instead of being read, so a test can see that a
// job passed none. Otherwise len bytes are decoded as UTF-8, so a 13-byte name such as new
// näme.txt becomes 12 characters.
QString Txt(const char *p, int32_t len)
{
    return p ? QString::fromUtf8(p, len) : QStringLiteral("<null>");
}
// Without a length, fromLatin1 reads up to the first NUL, so a non-null hash pointer must point at
// terminated text; null records as <null>.
QString Hash(const char *p)
{
    return p ? QString::fromLatin1(p) : QStringLiteral("<null>");
}
Engine &E()
{
    return Engine::Instance();
}

// Shared by the alert, info and file calls. It copies the scripted Text into buffer, clipped to
// capacity, and adds no terminator. Nothing is written when buffer is null, or when result is 0 or
// below unless TextOnFailure is set; tests use that flag to put stale text in the buffer and check
// the job ignores it. Example: 15 bytes of Text with capacity 8191 copies 15 bytes.
void WriteText(char *buffer, int32_t capacity, int32_t result)
{
    const Script &s = E().Scripted();
    if (!buffer || (result <= 0 && !s.TextOnFailure)) return;
    const int32_t n = std::min<int32_t>(capacity, int32_t(s.Text.size()));
    std::memcpy(buffer, s.Text.constData(), std::size_t(n));
}

// The code text and the four numbers are recorded in order, so code BW with version parts 2, 1, 0,
// 17 records as CreateSession|BW|2|1|0|17.
int32_t CreateSession(const char *code, int32_t a, int32_t b, int32_t c, int32_t d)
{
    E().Record("CreateSession", {QString::fromLatin1(code), N(a), N(b), N(c), N(d)});
    return E().Result("CreateSession");
}
int32_t InitializeSession(int32_t s, const TSessionParamsRec *p)
{
    E().Record("InitializeSession", {N(s), N(p->listen_port_lo), N(p->listen_port_hi),
                                     FixedText(p->bind_to_interface), N(p->start_dht)});
    return E().Result("InitializeSession");
}
int32_t PauseSession(int32_t s)
{
    E().Record("PauseSession", {N(s)});
    return E().Result("PauseSession");
}
int32_t ResumeSession(int32_t s)
{
    E().Record("ResumeSession", {N(s)});
    return E().Result("ResumeSession");
}
int32_t SaveResumeData(int32_t s)
{
    E().Record("SaveResumeData", {N(s)});
    return E().Result("SaveResumeData");
}
int32_t DeleteSession(int32_t s, int32_t timeout, int32_t abort)
{
    E().Record("DeleteSession", {N(s), N(timeout), N(abort)});
    return E().Result("DeleteSession");
}
int32_t SetSessionSettings(int32_t s, const TSessionSettingsRec *r)
{
    E().Record("SetSessionSettings",
               {N(s), FixedText(r->user_agent), N(r->active_downloads), N(r->peer_tos)});
    return E().Result("SetSessionSettings");
}
int32_t SetProxySettings(int32_t s, const TProxySettingsRec *r)
{
    E().Record("SetProxySettings", {N(s), FixedText(r->hostname), N(r->port), N(r->_type)});
    return E().Result("SetProxySettings");
}
int32_t SetDhtSettings(int32_t s, const TDhtSettingsRec *r)
{
    E().Record("SetDhtSettings", {N(s), N(r->max_peers_reply), N(r->search_branching), N(r->max_fail_count)});
    return E().Result("SetDhtSettings");
}
int32_t SetPeSettings(int32_t s, const TPeSettingsRec *r)
{
    E().Record("SetPeSettings",
               {N(s), N(r->out_enc_policy), N(r->in_enc_policy), N(r->allowed_enc_level), N(r->prefer_rc4)});
    return E().Result("SetPeSettings");
}
int32_t SetIpFilter(int32_t s, const char *path, int32_t len)
{
    E().Record("SetIpFilter", {N(s), Txt(path, len), N(len)});
    return E().Result("SetIpFilter");
}
int32_t SetActiveLimits(int32_t s, int32_t d, int32_t seeds, int32_t limit, int32_t slow)
{
    E().Record("SetActiveLimits", {N(s), N(d), N(seeds), N(limit), N(slow)});
    return E().Result("SetActiveLimits");
}
int32_t SetAlertMaskCategory(int32_t s, int32_t mask)
{
    E().Record("SetAlertMaskCategory", {N(s), N(mask)});
    return E().Result("SetAlertMaskCategory");
}
int32_t SetDownloadRateLimit(int32_t s, int32_t rate)
{
    E().Record("SetDownloadRateLimit", {N(s), N(rate)});
    return E().Result("SetDownloadRateLimit");
}
int32_t SetUploadRateLimit(int32_t s, int32_t rate)
{
    E().Record("SetUploadRateLimit", {N(s), N(rate)});
    return E().Result("SetUploadRateLimit");
}
int32_t PopSessionAlerts(int32_t s, char *buffer, int32_t capacity)
{
    E().Record("PopSessionAlerts", {N(s), N(capacity)});
    const int32_t r = E().Result("PopSessionAlerts");
    // The buffer is filled after the result is looked up, so a scripted result of 0 or below
    // leaves it untouched unless TextOnFailure is set.
    WriteText(buffer, capacity, r);
    return r;
}
int32_t GetSessionStatus(int32_t s, TSessionStatusRec *status, uint16_t *down, int32_t downCap, uint16_t *up,
                         int32_t upCap)
{
    E().Record("GetSessionStatus", {N(s), N(downCap), N(upCap)});
    const int32_t r = E().Result("GetSessionStatus");
    // Only a result of exactly 0 leaves the record and both unit buffers untouched. Any other
    // result, negative included, copies the scripted record and the DownloadText and UploadText
    // units exactly as they are, with no terminator added.
    if (r == 0) return r;
    const Script &sc = E().Scripted();
    *status = sc.SessionStatus;
    std::copy(sc.DownloadText.begin(), sc.DownloadText.end(), down);
    std::copy(sc.UploadText.begin(), sc.UploadText.end(), up);
    return r;
}

// Shared by both add calls, so each records the same seven fields: session, save path text and its
// length, the file or link text and its length, then paused and save_path_len from the record.
// Example: save path /srv/down with file /tmp/a b.torrent records as 7|/srv/down|9|/tmp/a
// b.torrent|16|1|9.
int32_t Add(const char *name, int32_t s, const TAddTorrentParamsRec *p, const char *savePath,
            int32_t savePathLen, const char *file, int32_t fileLen, char *hashOut)
{
    E().Record(name, {N(s), Txt(savePath, savePathLen), N(savePathLen), Txt(file, fileLen), N(fileLen),
                      N(p->paused), N(p->save_path_len)});
    const int32_t r = E().Result(name);
    // On any nonzero result the first 40 bytes of HashOut, or all of it if shorter, go into
    // hashOut with no terminator; an empty HashOut copies nothing.
    if (r != 0) {
        const QByteArray &h = E().Scripted().HashOut;
        std::memcpy(hashOut, h.constData(), std::size_t(std::min<qsizetype>(h.size(), 40)));
    }
    return r;
}
int32_t AddTorrentFile(int32_t s, const TAddTorrentParamsRec *p, const char *sp, int32_t spl, const char *f,
                       int32_t fl, char *h)
{
    return Add("AddTorrentFile", s, p, sp, spl, f, fl, h);
}
int32_t AddMagnetLink(int32_t s, const TAddTorrentParamsRec *p, const char *sp, int32_t spl, const char *f,
                      int32_t fl, char *h)
{
    return Add("AddMagnetLink", s, p, sp, spl, f, fl, h);
}
int32_t RemoveTorrent(int32_t s, const char *h, int32_t option)
{
    E().Record("RemoveTorrent", {N(s), Hash(h), N(option)});
    return E().Result("RemoveTorrent");
}

// Defines one fake per hash-only call. #Name makes the macro argument both the recorded name and
// the key looked up in Results, so PauseTorrent records as PauseTorrent|7|<hash>.
#define FAKE_HASH_CALL(Name)                                                                                 \
    int32_t Name(int32_t s, const char *h)                                                                   \
    {                                                                                                        \
        E().Record(#Name, {N(s), Hash(h)});                                                                  \
        return E().Result(#Name);                                                                            \
    }
FAKE_HASH_CALL(PauseTorrent)
FAKE_HASH_CALL(ResumeTorrent)
FAKE_HASH_CALL(RecheckTorrent)
FAKE_HASH_CALL(ReannounceTorrent)
FAKE_HASH_CALL(ScrapeTracker)
FAKE_HASH_CALL(ClearError)
FAKE_HASH_CALL(QueueUp)
FAKE_HASH_CALL(QueueDown)
FAKE_HASH_CALL(QueueTop)
FAKE_HASH_CALL(QueueBottom)
#undef FAKE_HASH_CALL

#define FAKE_HASH_INT_CALL(Name)                                                                             \
    int32_t Name(int32_t s, const char *h, int32_t v)                                                        \
    {                                                                                                        \
        E().Record(#Name, {N(s), Hash(h), N(v)});                                                            \
        return E().Result(#Name);                                                                            \
    }
FAKE_HASH_INT_CALL(SetDownloadLimit)
FAKE_HASH_INT_CALL(SetUploadLimit)
FAKE_HASH_INT_CALL(AutoManagedTorrent)
FAKE_HASH_INT_CALL(SetSequential)
#undef FAKE_HASH_INT_CALL

int32_t MoveTorrentStorage(int32_t s, const char *h, const char *path, int32_t len)
{
    // An empty path with length 0 records as two adjacent bars, as in
    // MoveTorrentStorage|7|<hash>||0.
    E().Record("MoveTorrentStorage", {N(s), Hash(h), Txt(path, len), N(len)});
    return E().Result("MoveTorrentStorage");
}
int32_t SetFilePriority(int32_t s, const char *h, int32_t index, int32_t priority)
{
    E().Record("SetFilePriority", {N(s), Hash(h), N(index), N(priority)});
    return E().Result("SetFilePriority");
}
int32_t RenameTorrentFile(int32_t s, const char *h, int32_t index, const char *name, int32_t len)
{
    E().Record("RenameTorrentFile", {N(s), Hash(h), N(index), Txt(name, len), N(len)});
    return E().Result("RenameTorrentFile");
}
int32_t GetTorrentStatus(int32_t s, const char *h, TTorrentStatusRec *status)
{
    E().Record("GetTorrentStatus", {N(s), Hash(h)});
    const int32_t r = E().Result("GetTorrentStatus");
    // Only a nonzero result overwrites the caller's record; on 0 it keeps whatever the job put
    // there.
    if (r != 0) *status = E().Scripted().Status;
    return r;
}
int32_t GetTorrentInfo(int32_t s, const char *h, char *buffer, int32_t capacity)
{
    E().Record("GetTorrentInfo", {N(s), Hash(h), N(capacity)});
    const int32_t r = E().Result("GetTorrentInfo");
    WriteText(buffer, capacity, r);
    return r;
}
int32_t GetTorrentFiles(int32_t s, const char *h, char *buffer, int32_t capacity)
{
    E().Record("GetTorrentFiles", {N(s), Hash(h), N(capacity)});
    const int32_t r = E().Result("GetTorrentFiles");
    WriteText(buffer, capacity, r);
    return r;
}
int32_t GetTorrentPieces(int32_t s, const char *h, TPiecesRec *pieces, int32_t width)
{
    E().Record("GetTorrentPieces", {N(s), Hash(h), N(width)});
    const int32_t r = E().Result("GetTorrentPieces");
    // On a 0 result neither the colours nor progress are written, so a zeroed record still reads
    // colour 0 and progress 0 afterwards.
    if (r != 0) {
        // Writes exactly width columns, as the real engine does.
        for (int32_t i = 0; i < width; ++i)
            pieces->colours[i] = LTF_COLOUR_HAVE;
        pieces->progress = E().Scripted().PiecesProgress;
    }
    return r;
}
int32_t GetPeerInfoData(int32_t s, const char *h, TPeerInfoList *peers)
{
    E().Record("GetPeerInfoData", {N(s), Hash(h)});
    const int32_t r = E().Result("GetPeerInfoData");
    if (r != 0) {
        // The count reports the scripted PeerCount, for example 250, but only the first entry is
        // cleared and given an address, whatever the count.
        peers->count = E().Scripted().PeerCount;
        std::memset(&peers->peers[0], 0, sizeof(TPeerInfoRec));
        std::strcpy(peers->peers[0].ip, "127.0.0.1:6881");
    }
    return r;
}
int32_t GetFullPeerList(int32_t s, const char *h, TFullPeerList *peers)
{
    E().Record("GetFullPeerList", {N(s), Hash(h)});
    const int32_t r = E().Result("GetFullPeerList");
    // As with the connected list, only entry 0 is filled, while count carries PeerCount.
    if (r != 0) {
        peers->count = E().Scripted().PeerCount;
        std::memset(&peers->entries[0], 0, sizeof(TPeerListEntry));
        std::strcpy(peers->entries[0].address, "127.0.0.1:6881");
    }
    return r;
}
int32_t CreateNewTorrent(TCreateTorrentCallback, TCreateTorrentCallback, const char *, int32_t, const char *,
                         int32_t, const char *, int32_t, const char *, int32_t, const char *, int32_t,
                         const char *, int32_t, const char *, int32_t, int32_t, int32_t, const char *)
{
    // None of the arguments is recorded, so the record is the bare name; the result is still
    // scripted.
    E().Record("CreateNewTorrent", {});
    return E().Result("CreateNewTorrent");
}
int32_t MakeMagnetLink(const char *, int32_t, char *, int32_t)
{
    E().Record("MakeMagnetLink", {});
    return E().Result("MakeMagnetLink");
}
int32_t GetTorrentSavePath(int32_t s, const char *h, char *buffer, int32_t capacity)
{
    E().Record("GetTorrentSavePath", {N(s), Hash(h), N(capacity)});
    // Unlike the other calls, this one reads no scripted result. The answer is the byte length of
    // SavePath, copied with a terminator. It returns 0 when buffer is null, SavePath is empty or
    // SavePath is longer than capacity. Example: /srv/dü/ is 9 UTF-8 bytes, so 9 comes back; the
    // default /fake/save/ gives 11.
    const QByteArray path = E().Scripted().SavePath;
    if (!buffer || path.isEmpty() || path.size() > capacity) return 0;
    std::memcpy(buffer, path.constData(), std::size_t(path.size()));
    buffer[path.size()] = '\0';
    return int32_t(path.size());
}
int32_t GetChangedTorrents(int32_t s, char *buffer, int32_t capacity)
{
    E().Record("GetChangedTorrents", {N(s), N(capacity)});
    // No scripted result here either: a null buffer gives -1, otherwise the number of hashes
    // written.
    if (!buffer) return -1;
    // capacity / 40 is how many whole 40-character hashes fit; 163840 bytes allows 4096.
    // TakeChanged removes what it returns, so each hash is handed out by only one call.
    const QList<QByteArray> changed = E().TakeChanged(capacity / 40);
    char *out = buffer;
    for (const QByteArray &hash : changed) {
        std::memcpy(out, hash.constData(), 40);
        out += 40;
    }
    *out = '\0';
    return int32_t(changed.size());
}
} // namespace

Engine &Engine::Instance()
{
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe; every fake function and test reaches this same object.
    static Engine engine;
    return engine;
}

void Engine::Install()
{
    // Built once, on the first Install, and kept for the rest of the process because SetEngineApi
    // is given its address. Reset runs before the table goes in, so the table is installed with a
    // default script and an empty call list.
    static const TLibTorrentFlatApi table = Table();
    Reset();
    SetEngineApi(&table);
}

void Engine::Reset()
{
    std::lock_guard lock(m_lock);
    // Assigning a fresh Script restores every default: unscripted results answer 1, SavePath is
    // /fake/save/, PiecesProgress is 0.5 and no changed hashes remain.
    m_script = Script();
    m_calls.clear();
}

QStringList Engine::Calls() const
{
    std::lock_guard lock(m_lock);
    return m_calls;
}

int32_t Engine::Result(const char *name) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_script.Results.find(QString::fromLatin1(name));
    // A name missing from Results answers 1, so an unscripted call succeeds.
    return it == m_script.Results.end() ? 1 : it->second;
}

QList<QByteArray> Engine::TakeChanged(int max)
{
    std::lock_guard lock(m_lock);
    QList<QByteArray> &changed = m_script.Changed;
    // Hands hashes out from the front: with three scripted and max 2, the first two come back and
    // the third stays for the next call.
    const qsizetype n = std::min<qsizetype>(max, changed.size());
    QList<QByteArray> out = changed.mid(0, n);
    changed.remove(0, n);
    return out;
}

void Engine::Record(const char *name, const QStringList &args)
{
    std::lock_guard lock(m_lock);
    // Name and arguments are joined with |, so PauseSession on session 7 records as
    // PauseSession|7.
    m_calls.append((QStringList{QString::fromLatin1(name)} + args).join(QLatin1Char('|')));
}

TLibTorrentFlatApi Table()
{
    // Aggregate initialisation fills TLibTorrentFlatApi in member declaration order, so this list
    // must follow the struct's order; a swapped pair would hand a job the wrong function. The last
    // member is left null.
    return TLibTorrentFlatApi{&CreateSession,
                              &InitializeSession,
                              &PauseSession,
                              &ResumeSession,
                              &SaveResumeData,
                              &DeleteSession,
                              &SetSessionSettings,
                              &SetProxySettings,
                              &SetDhtSettings,
                              &SetPeSettings,
                              &SetIpFilter,
                              &SetActiveLimits,
                              &SetAlertMaskCategory,
                              &SetDownloadRateLimit,
                              &SetUploadRateLimit,
                              &PopSessionAlerts,
                              &GetSessionStatus,
                              &AddTorrentFile,
                              &AddMagnetLink,
                              &RemoveTorrent,
                              &PauseTorrent,
                              &ResumeTorrent,
                              &RecheckTorrent,
                              &ReannounceTorrent,
                              &ScrapeTracker,
                              &ClearError,
                              &MoveTorrentStorage,
                              &QueueUp,
                              &QueueDown,
                              &QueueTop,
                              &QueueBottom,
                              &SetDownloadLimit,
                              &SetUploadLimit,
                              &AutoManagedTorrent,
                              &SetSequential,
                              &SetFilePriority,
                              &RenameTorrentFile,
                              &GetTorrentStatus,
                              &GetTorrentInfo,
                              &GetTorrentFiles,
                              &GetTorrentPieces,
                              &GetPeerInfoData,
                              &GetFullPeerList,
                              &CreateNewTorrent,
                              &MakeMagnetLink,
                              &GetTorrentSavePath,
                              &GetChangedTorrents,
                              nullptr /* AddTorrentFiles: jobs add one file at a time */};
}
} // namespace fake
