// The detail pages inside the main window: the replies reach them through the
// window's reply path, failures are logged and change nothing, and replies for
// a torrent that was removed or deselected meanwhile only free their job.
#include "DetailPages.h"
#include "DetailWidgets.h"
#include "ErrorLogUnit.h"
#include "FakeTray.h"
#include "FileListModel.h"
#include "MainForm.h"
#include "Messages.h"
#include "PeerModels.h"
#include "Prompts.h"
#include "TestSupport.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "TorrentRecordView.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "engine/TorrentUnit.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {
// Forty copies of c, so each letter gives a distinct hash that the assertions can rebuild without
// keeping the value.
QString HashOf(char c)
{
    return QString(40, QLatin1Char(c));
}

// Says No to every question and shows nothing, so no modal dialog can hold a test up waiting for
// an answer.
class TNoPrompts : public IPrompts
{
public:
    bool AskYesNo(const QString &, const QString &, QWidget *) override { return false; }
    void Inform(const QString &, const QString &, QWidget *) override {}
};

// Builds a main form with a fake tray and the no-prompt answers; pages is the form's first
// TDetailPages descendant, or nullptr if it has none, which the first test asserts against.
struct Window
{
    std::unique_ptr<TBrambleworthForm> form;
    TDetailPages *pages = nullptr;

    Window()
    {
        TMainFormServices s;
        s.makeTray = [] { return std::make_unique<TFakeTray>(); };
        s.prompts = std::make_shared<TNoPrompts>();
        form = std::make_unique<TBrambleworthForm>(std::move(s));
        pages = form->findChild<TDetailPages *>();
    }

    // The start-up file's folder is made before the row is added, and the torrent is fetched back
    // by hash because the row view now owns it.
    TTorrent *Add(char c)
    {
        const QString h = HashOf(c);
        QDir().mkpath(QFileInfo(TTorrent::StartupFileName(h)).absolutePath());
        form->List().AddTorrentRow(
            std::make_unique<TorrentRecordView>(std::make_unique<TTorrent>(h, "/x.torrent")));
        return form->List().FindTorrent(h);
    }

    // Selects rows one at a time and keeps a row only if the hash now last in
    // SelectedTorrentHashes is wanted; with rows a and b and {b}, a is selected then deselected
    // and b stays. An empty list gives an empty hash, which no wanted list here holds, so that row
    // is deselected.
    void Select(const QStringList &hashes)
    {
        TorrentListView &view = form->List().TorrentView();
        QItemSelectionModel *sel = view.selectionModel();
        sel->clearSelection();
        for (int r = 0; r < view.model()->rowCount(); ++r) {
            const QModelIndex i = view.model()->index(r, 0);
            sel->select(i, QItemSelectionModel::Rows | QItemSelectionModel::Select);
            const QStringList now = form->List().SelectedTorrentHashes();
            if (!hashes.contains(now.value(now.size() - 1)))
                sel->select(i, QItemSelectionModel::Rows | QItemSelectionModel::Deselect);
        }
    }

    // A reply as a worker posts it, delivered at once.
    template <class J> void Deliver(J *job, int msg)
    {
        // The job's address rides as the message's integer payload, paired with
        // DeleteOwned<TCustomWorkObject> as its deleter.
        WindowMessageEvent e(msg, 0, reinterpret_cast<std::uintptr_t>(job), &DeleteOwned<TCustomWorkObject>);
        // sendEvent runs the handler before it returns, so each assertion after Deliver already
        // sees the reply's effect.
        QCoreApplication::sendEvent(form.get(), &e);
    }
};

QString LogText()
{
    QFile f(ErrorLogFileName());
    // A log that cannot be opened reads as empty, so any contains() check on it fails.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A torrent-info job with its result already set, as a worker would leave it.
TTorrentInfo *Info(const QString &hash, const QString &text)
{
    auto *j = new TTorrentInfo(hash, {});
    j->Info = text;
    return j;
}

TGetFullPeerList *FullPeers(const QString &hash, int count)
{
    auto *job = new TGetFullPeerList(hash, {});
    // Only count is set in the buffer, so the All Peers page is expected to show exactly count
    // rows (4 or 2 below).
    job->Peers = TEngineBuffer::Allocate(LTF_PEER_LIST_BUFFER_SIZE, true);
    job->Peers.As<TFullPeerList>()->count = count;
    return job;
}
} // namespace

TEST(DetailsWindow, ThePagesSitInTheirHostAndTakeTheStatisticsGrid)
{
    Window w;
    ASSERT_NE(w.pages, nullptr);
    // A fresh window opens on the session page.
    EXPECT_EQ(w.pages->ActivePage(), TDetailPages::PageSession);
    EXPECT_NE(w.pages->TorrentsPage()->findChild<GridView *>("tvTorrents"), nullptr);
    // The saved view is applied at creation: the advanced one by default off.
    EXPECT_EQ(w.pages->AdvancedView(), w.form->Action("actAdvancedPageView")->isChecked());
}

TEST(DetailsWindow, TheViewSwitchGoesThroughTheWindowAndIsSavedAsTheOption)
{
    Window w;
    // Starts from the advanced view with the action checked, so the click has something to turn
    // off.
    w.pages->ApplyDetailTabs(true);
    w.form->Action("actAdvancedPageView")->setChecked(true);
    // The click only flips the action; the pages change later through the window, hence the waits.
    w.pages->PageSwitchClick();
    EXPECT_FALSE(w.form->Action("actAdvancedPageView")->isChecked());
    ASSERT_TRUE(bwtest::WaitFor([&] { return !w.pages->AdvancedView(); }));
    // The simple view hides the Logs tab.
    EXPECT_FALSE(w.pages->Pages()->isTabVisible(TDetailPages::PageLogs));
    w.pages->PageSwitchClick();
    ASSERT_TRUE(bwtest::WaitFor([&] { return w.pages->AdvancedView(); }));
    EXPECT_TRUE(w.form->Action("actAdvancedPageView")->isChecked());
}

TEST(DetailsWindow, RepliesForTheSelectedTorrentFillItsPages)
{
    Window w;
    w.Add('a');
    w.Select({HashOf('a')});
    ASSERT_EQ(w.pages->ShownHash(), HashOf('a'));
    w.pages->ShowPage(TDetailPages::PageInfo);
    w.Deliver(Info(HashOf('a'), "general of a"), WM_TORRENTINFO);
    EXPECT_EQ(w.pages->GeneralMemo()->toPlainText(), "general of a");

    auto *files = new TTorrentFiles(HashOf('a'), {});
    // One CSV row; the quotes keep the comma inside the name, so it parses to one file, not two.
    files->Files = "\"x, y.bin\",1,10,5,0,0\r\n";
    w.pages->ShowPage(TDetailPages::PageFiles);
    w.Deliver(files, WM_TORRENTFILES);
    ASSERT_EQ(w.pages->Files()->rowCount(), 1);
    EXPECT_EQ(w.pages->Files()->File(0).Name, "x, y.bin");

    auto *alerts = new TPopAlerts({});
    // Each quoted alert becomes one line of the log memo.
    alerts->Alerts = "\"peer connected\",\"tracker announced\"";
    w.Deliver(alerts, WM_POPALERTS);
    EXPECT_EQ(w.pages->LogMemo()->toPlainText(), "peer connected\ntracker announced");

    // The speeds are the rows' own payload rates at the list's refresh,
    // whatever the session's reply says.
    TTorrentStatusRec rec{};
    // 150 KiB/s of payload in the row's own status; the caption below is 153600 / 1024 = 150.00,
    // not the session's 160 or 90.
    rec.download_payload_rate = 1024 * 150;
    w.form->List().FindTorrent(HashOf('a'))->SetStatus(rec);
    // As a status reply does: the row is told changed.
    w.form->List().TorrentModel().TorrentChanged(HashOf('a'));
    auto *status = new TUpdateStatus({});
    status->DownloadRate = 1024 * 160; // with the protocol's traffic
    status->PayloadDownloadRate = 1024 * 90;
    status->DownloadRateText = "D: 90.0 KB/s";
    status->UploadRateText = "U: 0.0 KB/s";
    w.Deliver(status, WM_SESSIONSTATUS);
    // This reply is the list refresh after which the gauge is read.
    w.Deliver(new TGetChangedStatus({}), WM_CHANGEDSTATUS);
    EXPECT_EQ(w.pages->DownGauge().Caption, "D: 150.00 KB/s");
    EXPECT_EQ(w.pages->DownGauge().Maximum, 200);
}

TEST(DetailsWindow, AFailedReplyIsLoggedAndChangesNothing)
{
    Window w;
    w.Add('a');
    w.Select({HashOf('a')});
    w.pages->ShowPage(TDetailPages::PageInfo);
    TTorrentInfo *j = Info(HashOf('a'), "should not show");
    // A set ErrorClass marks the job failed; its Info text must not reach the memo.
    j->ErrorClass = "Exception";
    j->ErrorMessage = "TTorrentInfo.DoWork: no such torrent";
    w.Deliver(j, WM_TORRENTINFO);
    EXPECT_TRUE(w.pages->GeneralMemo()->toPlainText().isEmpty());
    // The log line carries the handler name, the job's class, the error class and the message, in
    // that order.
    EXPECT_TRUE(
        LogText().contains("[WMTorrentInfo] (TTorrentInfo) Exception: TTorrentInfo.DoWork: no such torrent"))
        << LogText().toStdString();
}

TEST(DetailsWindow, LateRepliesForARemovedOrDeselectedTorrentOnlyFreeTheirJob)
{
    Window w;
    TTorrent *a = w.Add('a');
    w.Add('b');
    w.Select({HashOf('a')});
    w.pages->ShowPeersPage(TDetailPages::AllPeersPage);
    // Four peers fill the page and leave the buffer attached to torrent a.
    w.Deliver(FullPeers(HashOf('a'), 4), WM_FULLPEERLIST);
    EXPECT_EQ(w.pages->AllPeers()->rowCount(), 4);
    ASSERT_NE(a->FullPeerList(), nullptr);

    // Deselected: A lets its peer buffers go and its late replies change nothing.
    w.Select({HashOf('b')});
    EXPECT_EQ(w.pages->ShownHash(), HashOf('b'));
    // Switching away frees a's peer list at once.
    EXPECT_EQ(a->FullPeerList(), nullptr);
    // A late reply for a neither fills the page nor reattaches the buffer.
    w.Deliver(FullPeers(HashOf('a'), 4), WM_FULLPEERLIST);
    EXPECT_EQ(w.pages->AllPeers()->rowCount(), 0);
    EXPECT_EQ(a->FullPeerList(), nullptr);

    // Removed while shown: nothing points into it, and its replies are dropped.
    w.Deliver(FullPeers(HashOf('b'), 2), WM_FULLPEERLIST);
    EXPECT_EQ(w.pages->AllPeers()->rowCount(), 2);
    // Removing the shown row empties the peers page and clears the shown hash.
    w.form->List().RemoveTorrentRow(HashOf('b'));
    EXPECT_EQ(w.pages->AllPeers()->rowCount(), 0);
    EXPECT_TRUE(w.pages->ShownHash().isEmpty());
    // Three reply kinds for the removed hash, each dropped: no peer rows, no info text, no piece
    // map.
    w.Deliver(FullPeers(HashOf('b'), 2), WM_FULLPEERLIST);
    w.Deliver(Info(HashOf('b'), "late"), WM_TORRENTINFO);
    auto *pieces = new TTorrentPieces(HashOf('b'), 100, {});
    w.Deliver(pieces, WM_TORRENTPIECES);
    EXPECT_EQ(w.pages->AllPeers()->rowCount(), 0);
    EXPECT_TRUE(w.pages->GeneralMemo()->toPlainText().isEmpty());
    EXPECT_FALSE(w.pages->Pieces()->Bar()->HasMap());
}
