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
// Saved torrents per engine call at start: large enough that the calls cost
// little, small enough that rows come in steadily while the next batch runs.
constexpr int AddBatchSize = 1000;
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
    r.On<TAddTorrents>([this](TJobPtr &job) { WMAddTorrents(job); });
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

void TIntakeArea::QueueAddTorrents(const QStringList &fileNames)
{
    if (m_context.Services().intakeObserver)
        for (const QString &fileName : fileNames)
            m_context.Services().intakeObserver(QStringLiteral("torrent"), fileName);
    if (!TSettingsObjects::Current() || fileNames.isEmpty()) return;
    const TAddTorrentParamsRec params = AddTorrentParamsObj().GetRecord();
    std::vector<TCustomWorkObject *> jobs;
    for (qsizetype first = 0; first < fileNames.size(); first += AddBatchSize) {
        std::vector<std::unique_ptr<TAddTorrent>> items;
        const qsizetype end = std::min(fileNames.size(), first + AddBatchSize);
        items.reserve(size_t(end - first));
        for (qsizetype i = first; i < end; ++i)
            items.push_back(std::make_unique<TAddTorrent>(fileNames[i], params, TWorkDoneEvent()));
        jobs.push_back(new TAddTorrents(std::move(items), m_context.Reply()));
    }
    m_context.QueueEngineJobs(jobs);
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

void TIntakeArea::WMAddTorrents(TJobPtr &job)
{
    auto &batch = dynamic_cast<TAddTorrents &>(*job);
    if (m_torrentsFolder.isEmpty()) m_torrentsFolder = TorrentsFolder();
    // Rows held from single replies came first.
    ListHeldRows();
    std::vector<std::unique_ptr<TorrentViewSource>> rows;
    rows.reserve(batch.Items.size());
    for (const auto &item : batch.Items) {
        // Each file is answered as its own add reply would be.
        if (item->Failed()) {
            LogJobFailure(QStringLiteral("WMAddTorrent"), *item);
            continue;
        }
        if (!item->FileName.contains(m_torrentsFolder)) AddRecentFile(item->FileName);
        auto row = MakeRow(item->Hash, item->FileName, "WMAddTorrent", item->Started, item->StartupError);
        if (!row) continue;
        m_heldHashes.insert(item->Hash);
        rows.push_back(std::move(row));
    }
    for (const auto &row : rows)
        m_heldHashes.remove(row->Hash());
    m_torrentModel->AddAll(std::move(rows));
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

std::unique_ptr<TorrentViewSource> TIntakeArea::MakeRow(const QString &hash, const QString &source,
                                                        const char *handler, std::optional<double> started,
                                                        const QString &startupError)
{
    // The engine answers an add of a torrent it already has with the same
    // hash when duplicates are not errors: the row is there already.
    if (!TTorrent::IsValidHash(hash) || m_torrentModel->Find(hash) || m_heldHashes.contains(hash))
        return nullptr;
    std::unique_ptr<TTorrent> torrent;
    try {
        if (!startupError.isEmpty()) throw Exception(startupError);
        torrent = started ? std::make_unique<TTorrent>(hash, source, *started)
                          : std::make_unique<TTorrent>(hash, source);
    } catch (const std::exception &ex) {
        // The start-up file could not be read or written: the torrent runs in
        // the engine but the list cannot show it in this run.
        ErrorLog().Log("[%s] %s: %s", QString::fromLatin1(handler), ClassNameOf(typeid(ex)),
                       QString::fromUtf8(ex.what()));
        return nullptr;
    }
    // No status yet: the row shows "dht lookup" until the first status reply.
    return std::make_unique<TorrentRecordView>(std::move(torrent));
}

void TIntakeArea::AddTorrentRecord(const QString &hash, const QString &source, const char *handler, bool held)
{
    auto row = MakeRow(hash, source, handler);
    if (!row) return;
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
