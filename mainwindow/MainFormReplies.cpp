// The reply table and the replies the window handles itself (the rates).
#include "MainForm.h"

#include "DetailPages.h"
#include "DetailWidgets.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "TorrentViewSource.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

namespace {
// The cast on a reference throws std::bad_cast when the job is not a J, instead of returning null.
template <class J> J &As(TJobPtr &job)
{
    return dynamic_cast<J &>(*job);
}
} // namespace

void TBrambleworthForm::RegisterReplies()
{
    TReplyDispatcher &r = m_context.Replies();
    // The standard routes come first. The intake area and the list then register their own
    // replies, and the details area is built after the list because it takes the list's model and
    // its stats page.
    r.RouteStandard();
    r.On<TSetActiveLimits>([this](TJobPtr &job) { WMActiveLimits(job); });
    r.On<TDownloadRateLimit>([this](TJobPtr &job) { WMDownloadRate(job); });
    r.On<TUploadRateLimit>([this](TJobPtr &job) { WMUploadRate(job); });
    m_intake = std::make_unique<TIntakeArea>(m_context, m_list->TorrentModel());
    m_intake->RegisterReplies();
    m_list->RegisterReplies();
    connect(m_list.get(), &TListArea::statusApplied, this,
            [this](const QString &hash) { m_details->DetailsStatusApplied(hash); });
    m_details = std::make_unique<TDetailsArea>(m_context, *m_tray, m_list->TorrentModel());
    m_details->Build(m_detailPagesHost, m_list->TorrentStatsPage());
    TDetailPages *pages = m_details->Pages();
    connect(this, &TBrambleworthForm::torrentSelectionChanged, pages, &TDetailPages::SelectionChanged);
    // A drop on a list is a drop on the window.
    connect(&m_list->TorrentView(), &TorrentListView::filesDropped, this, &TBrambleworthForm::DropFiles);
    // Files dropped on the file list or the peers list take the same path as a drop on the torrent
    // list.
    for (ReportListView *view : {pages->FileList(), pages->AllPeersList()})
        connect(view, &ReportListView::filesDropped, this, &TBrambleworthForm::DropFiles);
    connect(m_list.get(), &TListArea::torrentItemClicked, this, [this, pages](const QString &hash) {
        // A clicked torrent is shown in the stats grid only while the torrents page is the active
        // detail page.
        if (pages->ActivePage() == TDetailPages::PageTorrents) m_list->ShowInStatsGrid(hash);
    });
    connect(m_list.get(), &TListArea::refreshed, pages, &TDetailPages::Refreshed);
    connect(m_list.get(), &TListArea::refreshed, m_details.get(), &TDetailsArea::ListRefreshed);
    connect(this, &TBrambleworthForm::torrentRemoved, pages, &TDetailPages::TorrentRemoved);
    connect(m_details.get(), &TDetailsArea::navBarCountsDue, this, [this] {
        if (m_navigation) m_navigation->UpdateNavBarCounts();
    });
    m_details->RegisterReplies();
    RegisterCommandReplies();
}

void TBrambleworthForm::customEvent(QEvent *e)
{
    // The reply dispatcher sees each custom event first. Events it does not handle go to
    // QMainWindow.
    if (!m_context.Replies().Dispatch(e)) QMainWindow::customEvent(e);
}

void TBrambleworthForm::WMActiveLimits(TJobPtr &job)
{
    const auto &j = As<TSetActiveLimits>(job);
    // A zero Result, or having no settings loaded, leaves the session settings unchanged.
    // Otherwise all four values are written under the lock.
    if (j.Result == 0 || !TSettingsObjects::Current()) return;
    TSessionSettingsObj &s = SessionSettingsObj();
    s.Lock();
    s.active_downloads = j.ActiveDownloads;
    s.active_seeds = j.ActiveSeeds;
    s.active_limit = j.ActiveLimit;
    s.dont_count_slow_torrents = j.DontCountSlowTorrents ? 1 : 0;
    s.Unlock();
}

// The engine answers the limit now in force (-1 unlimited), or 0 when it
// refused the call.
void TBrambleworthForm::WMDownloadRate(TJobPtr &job)
{
    const int rate = As<TDownloadRateLimit>(job).Rate;
    // Only a positive rate or -1 is stored. For example, -1 is saved as unlimited, while 0 or -5
    // keeps the previous limit.
    if ((rate > 0 || rate == -1) && TSettingsObjects::Current()) SessionParamsObj().download_limit = rate;
}

void TBrambleworthForm::WMUploadRate(TJobPtr &job)
{
    const int rate = As<TUploadRateLimit>(job).Rate;
    if ((rate > 0 || rate == -1) && TSettingsObjects::Current()) SessionParamsObj().upload_limit = rate;
}
