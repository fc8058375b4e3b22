/*
 * Runs session-level engine jobs: each DoWork reads the process-wide session handle and calls one
 * engine function through EngineCall, which throws EEngineMissing when the table has no such
 * function. The engine's return value is stored in the job for the completion to read.
 * TCreateSession sets the handle and TDeleteSession clears it; creation passes the program's
 * four-part version and refuses to run while a handle is set. The alert and status jobs fill
 * zeroed buffers and turn them into texts and fields.
 */
#include "SessionJobsUnit.h"

#include "FormatText.h"
#include "SpecialFolders.h"
#include "VerInfoUnit.h"

#include <QStringList>
#include <array>
#include <mutex>

namespace {
int32_t StrToInt(const QString &text)
{
    bool ok = false;
    // toInt fails on an empty text, on non-digits and on values outside the int range; each of
    // these throws EConvertError.
    const int value = text.toInt(&ok);
    if (!ok) throw EConvertError(Format("'%s' is not a valid integer value", text));
    return value;
}

// Text of a zeroed UTF-16 buffer: up to the first zero unit, at most maxUnits.
QString Utf16BufferText(const uint16_t *units, int maxUnits)
{
    int n = 0;
    // The count stops at maxUnits, so a buffer without a terminator is not read past its size.
    while (n < maxUnits && units[n] != 0)
        ++n;
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(units), n);
}

// One session per process: creation is checked and done under this lock.
std::mutex g_createLock;
} // namespace

std::array<int32_t, 4> TCreateSession::ParseVersion(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    std::array<int32_t, 4> v{};
    for (int i = 0; i < 4; ++i)
        v[i] = StrToInt(i < parts.size() ? parts[i] : QString());
    // With more than four parts, the joined tail such as "4.5" contains a dot and cannot parse, so
    // the version is rejected.
    if (parts.size() > 4) StrToInt(parts.mid(3).join(QLatin1Char('.')));
    return v;
}

void TCreateSession::DoWork()
{
    const std::array<int32_t, 4> v = ParseVersion(TVerInfoRes::ProgramVersion());

    // The check of the handle and the creation run under one lock, so two creation jobs on
    // different workers cannot both see 0.
    std::lock_guard lock(g_createLock);
    // A second session would listen and run beside the first one, unreachable.
    if (const int32_t current = EngineSession())
        throw Exception(Format("TCreateSession.DoWork: a session already exists (%d)", current));
    Result = EngineCall(&TLibTorrentFlatApi::CreateSession, "BW", v[0], v[1], v[2], v[3]);
    SetEngineSession(Result);
}

void TDeleteSession::DoWork()
{
    const int32_t session = EngineSession();
    // The abort flag goes to the engine as 1 or 0.
    EngineCall(&TLibTorrentFlatApi::DeleteSession, session, Timeout, Abort ? 1 : 0);
    // The id is dead now; a later start may create a new session.
    ClearEngineSession(session);
}

void TPauseSession::DoWork()
{
    Result = EngineCall(&TLibTorrentFlatApi::PauseSession, EngineSession());
}

void TResumeSession::DoWork()
{
    Result = EngineCall(&TLibTorrentFlatApi::ResumeSession, EngineSession());
}

void TDownloadRateLimit::DoWork()
{
    // After the job, Rate holds the engine's return value, not the rate that was requested.
    Rate = EngineCall(&TLibTorrentFlatApi::SetDownloadRateLimit, EngineSession(), Rate);
}

void TUploadRateLimit::DoWork()
{
    Rate = EngineCall(&TLibTorrentFlatApi::SetUploadRateLimit, EngineSession(), Rate);
}

void TSetSessionSettings::DoWork()
{
    Result = EngineCall(&TLibTorrentFlatApi::SetSessionSettings, EngineSession(), &Rec);
}

void TSetProxySettings::DoWork()
{
    Result = EngineCall(&TLibTorrentFlatApi::SetProxySettings, EngineSession(), &Rec);
}

void TSetDhtSettings::DoWork()
{
    Result = EngineCall(&TLibTorrentFlatApi::SetDhtSettings, EngineSession(), &Rec);
}

void TSetPeSettings::DoWork()
{
    Result = EngineCall(&TLibTorrentFlatApi::SetPeSettings, EngineSession(), &Rec);
}

QString TSetIpFilter::FilterPath()
{
    return SpecialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("Brambleworth/ipfilter.dat");
}

void TSetIpFilter::DoWork()
{
    // The path goes to the engine as UTF-8 bytes with an explicit length.
    const QByteArray path = FilterPath().toUtf8();
    Result =
        EngineCall(&TLibTorrentFlatApi::SetIpFilter, EngineSession(), path.constData(), int32_t(path.size()));
}

void TSetActiveLimits::DoWork()
{
    Result = EngineCall(&TLibTorrentFlatApi::SetActiveLimits, EngineSession(), ActiveDownloads, ActiveSeeds,
                        ActiveLimit, DontCountSlowTorrents ? 1 : 0);
}

void TPopAlerts::DoWork()
{
    const TEngineBuffer buffer = TEngineBuffer::Allocate(LTF_ALERTS_BUFFER_SIZE, true);
    char *text = reinterpret_cast<char *>(buffer.Data());
    // The capacity is passed as one less than the buffer, so the zeroed last byte always stays a
    // terminator.
    Count = EngineCall(&TLibTorrentFlatApi::PopSessionAlerts, EngineSession(), text,
                       int32_t(LTF_ALERTS_BUFFER_SIZE - 1));
    // When the count is 0 or less, Alerts keeps its previous value.
    if (Count > 0) Alerts = BufferText(text, buffer.Size());
}

void TUpdateStatus::DoWork()
{
    // Cleared, so a failed call shows zeros rather than whatever the heap held.
    const TEngineBuffer record = TEngineBuffer::Allocate(LTF_SESSION_STATUS_BUFFER_SIZE, true);
    // The rate texts are UTF-16, so each buffer holds half as many units as its byte size.
    constexpr int Units = LTF_SESSION_RATE_TEXT_BYTES / 2;
    std::array<uint16_t, Units> downloadText{};
    std::array<uint16_t, Units> uploadText{};
    // The engine takes the capacity in bytes, less one.
    Result =
        EngineCall(&TLibTorrentFlatApi::GetSessionStatus, EngineSession(), record.As<TSessionStatusRec>(),
                   downloadText.data(), int32_t(LTF_SESSION_RATE_TEXT_BYTES - 1), uploadText.data(),
                   int32_t(LTF_SESSION_RATE_TEXT_BYTES - 1));
    // The arrays start zeroed, so each text ends at the engine's terminator or at the buffer end.
    DownloadRateText = Utf16BufferText(downloadText.data(), Units);
    UploadRateText = Utf16BufferText(uploadText.data(), Units);

    // The fields are copied whatever Result says; a failed call leaves the zeroed record, which
    // gives zeros.
    const TSessionStatusRec &s = *record.As<TSessionStatusRec>();
    UploadRate = s.upload_rate;
    DownloadRate = s.download_rate;
    DhtTorrents = s.dht_torrents;
    FailedBytes = s.failed_bytes;
    TotalUploaded = s.total_uploaded;
    DhtNodes = s.dht_nodes;
    ConnectedPeers = s.connected_peers;
    DownBandwidthQueue = s.down_bandwidth_queue;
    DhtGlobalNodes = s.dht_global_nodes;
    UnchokedPeers = s.unchoked_peers;
    PayloadDownloadRate = s.payload_download_rate;
    SessionFlag = s.session_flag;
    TotalPayloadDownloaded = s.total_payload_downloaded;
    UpBandwidthQueue = s.up_bandwidth_queue;
    RedundantBytes = s.redundant_bytes;
    DhtNodeCache = s.dht_node_cache;
    PayloadUploadRate = s.payload_upload_rate;
    TotalPayloadUploaded = s.total_payload_uploaded;
    AllowedUploadSlots = s.allowed_upload_slots;
    TotalDownloaded = s.total_downloaded;
}

void TSetAlertMaskCategory::DoWork()
{
    Result = EngineCall(&TLibTorrentFlatApi::SetAlertMaskCategory, EngineSession(), Mask);
}

void TInitializeSession::DoWork()
{
    Result = EngineCall(&TLibTorrentFlatApi::InitializeSession, EngineSession(), &Rec);
}

void TSaveResumeData::DoWork()
{
    Result = EngineCall(&TLibTorrentFlatApi::SaveResumeData, EngineSession());
}
