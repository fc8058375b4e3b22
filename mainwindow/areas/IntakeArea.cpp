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
// Short enough to look like a steady stream of rows.
constexpr int HeldRowsMs = 100;
} // namespace

TIntakeArea::TIntakeArea(TWindowContext &context, TorrentListModel &torrents)
    : TWindowArea(context), m_torrentModel(&torrents)
{
    m_heldRowsTimer.setSingleShot(true);
    m_heldRowsTimer.setInterval(HeldRowsMs);
    connect(&m_heldRowsTimer, &QTimer::timeout, this, &TIntakeArea::ListHeldRows);
}

TIntakeArea::~TIntakeArea() = default;

void TIntakeArea::ListHeldRows()
{
    m_heldRowsTimer.stop();
    std::vector<std::unique_ptr<TorrentViewSource>> rows = std::exchange(m_heldRows, {});
    m_heldHashes.clear();
    for (auto &row : rows)
        m_torrentModel->Add(std::move(row));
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
    if (m_torrentsFolder.isEmpty()) m_torrentsFolder = TorrentsFolder();
    const bool saved = j.FileName.contains(m_torrentsFolder);
    if (!saved) AddRecentFile(j.FileName);
    AddTorrentRecord(j.Hash, j.FileName, "WMAddTorrent", saved);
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

void TIntakeArea::AddTorrentRecord(const QString &hash, const QString &source, const char *handler, bool held)
{
    // The engine answers an add of a torrent it already has with the same
    // hash when duplicates are not errors: the row is there already.
    if (!TTorrent::IsValidHash(hash) || m_torrentModel->Find(hash) || m_heldHashes.contains(hash)) return;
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
    auto row = std::make_unique<TorrentRecordView>(std::move(torrent));
    if (held) {
        m_heldHashes.insert(hash);
        m_heldRows.push_back(std::move(row));
        if (!m_heldRowsTimer.isActive()) m_heldRowsTimer.start();
        return;
    }
    // Rows keep the order their replies came in.
    ListHeldRows();
    m_torrentModel->Add(std::move(row));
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
