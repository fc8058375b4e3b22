#include "IntakeArea.h"

#include "CommandLine.h"
#include "ErrorLogUnit.h"
#include "Messages.h"
#include "TorrentListModel.h"
#include "TorrentRecordView.h"
#include "WindowContext.h"
#include "WindowFolders.h"
#include "engine/TorrentJobsUnit.h"
#include "engine/TorrentUnit.h"
#include "settings/SettingsObjectsUnit.h"

namespace {
// Enough for a menu; the oldest entry goes first.
constexpr int MaxRecentFiles = 20;
} // namespace

TIntakeArea::TIntakeArea(TWindowContext &context, TorrentListModel &torrents)
    : TWindowArea(context), m_torrentModel(&torrents)
{
}

void TIntakeArea::RegisterReplies()
{
    TReplyDispatcher &r = m_context.Replies();
    r.On<TAddTorrent>([this](TJobPtr &job) { WMAddTorrent(job); });
    r.On<TAddMagnet>([this](TJobPtr &job) { WMAddMagnet(job); });
    r.OnMessage(WM_ADDINFOHASH, [this](TJobPtr &job) { WMAddInfoHash(job); });
}

void TIntakeArea::QueueAddTorrent(const QString &fileName, const QString &savePath)
{
    if (m_context.Services().intakeObserver)
        m_context.Services().intakeObserver(QStringLiteral("torrent"), fileName);
    if (!TSettingsObjects::Current()) return;
    m_context.QueueEngineJob(
        new TAddTorrent(fileName, AddTorrentParamsObj().GetRecord(savePath), m_context.Reply()));
}

void TIntakeArea::QueueAddMagnet(const QString &uri)
{
    if (m_context.Services().intakeObserver)
        m_context.Services().intakeObserver(QStringLiteral("magnet"), uri);
    if (!TSettingsObjects::Current()) return;
    m_context.QueueEngineJob(new TAddMagnet(uri, AddTorrentParamsObj().GetRecord(), m_context.Reply()));
}

void TIntakeArea::WMAddTorrent(TJobPtr &job)
{
    const auto &j = dynamic_cast<const TAddTorrent &>(*job);
    // Saved torrents re-added at start are not the user's recent files.
    if (!j.FileName.contains(TorrentsFolder())) AddRecentFile(j.FileName);
    AddTorrentRecord(j.Hash, j.FileName, "WMAddTorrent");
}

void TIntakeArea::WMAddMagnet(TJobPtr &job)
{
    const auto &j = dynamic_cast<const TAddMagnet &>(*job);
    AddTorrentRecord(j.Hash, j.MagnetLink, "WMAddMagnet");
}

// Nothing sends this; a job naming a torrent by its hash alone would land here.
void TIntakeArea::WMAddInfoHash(TJobPtr &job)
{
    if (const auto *j = dynamic_cast<const TGetTorrentStatus *>(job.get()))
        AddTorrentRecord(j->Hash, QString(), "WMAddInfoHash");
}

void TIntakeArea::AddRecentFile(const QString &fileName)
{
    if (m_recentFiles.contains(fileName)) return;
    m_recentFiles << fileName;
    while (m_recentFiles.size() > MaxRecentFiles)
        m_recentFiles.removeFirst();
}

void TIntakeArea::AddTorrentRecord(const QString &hash, const QString &source, const char *handler)
{
    // The engine answers an add of a torrent it already has with the same
    // hash when duplicates are not errors: the row is there already.
    if (!TTorrent::IsValidHash(hash) || m_torrentModel->Find(hash)) return;
    std::unique_ptr<TTorrent> torrent;
    try {
        torrent = std::make_unique<TTorrent>(hash, source);
    } catch (const std::exception &ex) {
        // The start-up file could not be read or written: the torrent runs in
        // the engine but the list cannot show it in this run.
        ErrorLog().Log("[%s] %s: %s", QString::fromLatin1(handler), ClassNameOf(typeid(ex)),
                       QString::fromUtf8(ex.what()));
        return;
    }
    // A placeholder status without a buffer: the row shows "dht lookup"
    // until the first status reply.
    torrent->SetStatus(std::make_unique<TGetTorrentStatus>(hash, nullptr));
    m_torrentModel->Add(std::make_unique<TorrentRecordView>(std::move(torrent)));
}

void TIntakeArea::QueueArguments(const QStringList &args)
{
    for (const QString &arg : args) {
        QString text;
        switch (ClassifyArgument(arg, text)) {
        case TArgumentKind::TorrentFile:
            QueueAddTorrent(text);
            break;
        case TArgumentKind::MagnetLink:
            QueueAddMagnet(text);
            break;
        case TArgumentKind::None:
            break;
        }
    }
}
