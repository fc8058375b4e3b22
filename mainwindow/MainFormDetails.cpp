// The detail pages in the window: built into their host, fed with the
// window's torrents, selection, pool and refresh timer.
#include "DetailPages.h"
#include "MainForm.h"

#include "Messages.h"
#include "TorrentListModel.h"
#include "TorrentViewSource.h"
#include "WindowMessages.h"

#include <QAction>
#include <QVBoxLayout>

void TBrambleworthForm::BuildDetailPages()
{
    if (m_details) return;
    TDetailServices s;
    s.findTorrent = [this](const QString &hash) { return FindTorrent(hash); };
    s.selectedHashes = [this] { return SelectedTorrentHashes(); };
    s.queueJob = [this](TCustomWorkObject *job) { m_context.QueueEngineJob(job); };
    s.reply = [this] { return m_context.Reply(); };
    s.windowVisible = [this] { return isVisible(); };
    s.sessionTimerActive = [this] { return m_context.SessionTimer().isActive(); };
    s.refreshInterval = [this] { return m_context.SessionTimer().interval(); };
    s.updateNavBarCounts = [this] { UpdateNavBarCounts(); }; // Navigation bar
    s.requestView = [this](bool advanced) {
        if (QAction *a = Action(QStringLiteral("actAdvancedPageView"))) a->setChecked(advanced);
        PostWindowMessage(this, WM_DETAILTABS, advanced ? 1 : 0);
    };
    m_details = new TDetailPages(std::move(s), m_detailPagesHost);
    auto *layout = new QVBoxLayout(m_detailPagesHost);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_details);
    m_details->SetTorrentsPage(TorrentStatsPage());
    // The saved view; the creation's own message came before the routes.
    const QAction *advanced = Action(QStringLiteral("actAdvancedPageView"));
    m_details->ApplyDetailTabs(!advanced || advanced->isChecked());
    connect(this, &TBrambleworthForm::torrentSelectionChanged, m_details, &TDetailPages::SelectionChanged);
    connect(this, &TBrambleworthForm::torrentRemoved, m_details, &TDetailPages::TorrentRemoved);
    // Also before the record goes (a cleared list announces no single removal),
    // so no view is left reading it.
    connect(&TorrentModel(), &TorrentListModel::torrentAboutToBeRemoved, m_details,
            [this](TorrentViewSource *t) { m_details->TorrentRemoved(t->Hash()); });
    m_details->Idle().AttachToEventDispatcher();
}

void TBrambleworthForm::WMDetailTabs(WindowMessageEvent &message)
{
    if (m_details) m_details->ApplyDetailTabs(message.WParam() == 1);
}

// A status reply reached its torrent: its open page (the speed chart) follows.
void TBrambleworthForm::DetailsStatusApplied(const QString &hash)
{
    if (m_details) m_details->TorrentStatusApplied(hash);
}
