// The detail pages of a real download, on a real X display (Xvfb): a second
// engine session in this process seeds a torrent on loopback, the window's
// engine session downloads it, and selecting the torrent shows its general
// page, files, peers, pieces and speed chart. Each page is kept as a PNG.
//
// The test runs itself again under xvfb-run; the child does the work.
#include "../mainwindow/FakeTray.h"
#include "DetailPages.h"
#include "DetailWidgets.h"
#include "EngineApi.h"
#include "EngineFixture.h"
#include "FileListModel.h"
#include "HistoryModels.h"
#include "MainForm.h"
#include "PeerModels.h"
#include "Prompts.h"
#include "TestSupport.h"
#include "WindowDownload.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace e2e;

namespace {
const char *const ChildFlag = "BW_DETAILS_E2E_CHILD";

class TNoPrompts : public IPrompts
{
public:
    bool AskYesNo(const QString &, const QString &, QWidget *) override { return false; }
    void Inform(const QString &, const QString &, QWidget *) override {}
};

// The child's scenario: everything happens in this process.
void RunScenario()
{
    using namespace enginetest;
    const QByteArray ownData = qgetenv("XDG_DATA_HOME");
    LoopbackTracker tracker;
    const std::string seedSave = MakeDir("seed");
    const std::string content = MakeDir("seed/Content");
    WriteFile(content + "/movie, \"cut\".bin", 6 * 1024 * 1024, 1);
    WriteFile(content + "/notes.txt", 300 * 1024, 2);
    const std::string torrent = Root() + "/made.torrent";
    ASSERT_TRUE(MakeTorrentFile(content, torrent, tracker.AnnounceUrl()));
    UseDataFolder(Root() + "/seeddata");
    const int32_t seed = StartSession();
    ASSERT_NE(seed, 0);
    const std::string hash = AddFile(seed, torrent, seedSave);
    ASSERT_EQ(hash.size(), 40u);
    ASSERT_TRUE(WaitUntil([&] { return Status(seed, hash).state == 5; })) << "the seed never seeded";

    // The window's session lives in the test's own data folder.
    qputenv("XDG_DATA_HOME", ownData);
    TMainFormServices services;
    services.makeTray = [] { return std::make_unique<TFakeTray>(); };
    services.prompts = std::make_shared<TNoPrompts>();
    services.makeSessionJobs = [] { return MakeEngineSessionJobs(); };
    QStringList jobs;
    services.engineJobObserver = [&jobs](const TCustomWorkObject &job) {
        if (jobs.size() < 40) jobs << job.ClassName();
    };
    TBrambleworthForm form(std::move(services));
    TDetailPages *pages = form.findChild<TDetailPages *>();
    ASSERT_NE(pages, nullptr);

    const int32_t leech = StartSession();
    ASSERT_NE(leech, 0);
    SetEngineSession(leech);
    const std::string leechSave = MakeDir("leech");
    ASSERT_EQ(AddFile(leech, torrent, leechSave), hash);
    // Slow enough that the peers can be looked at mid-transfer.
    SetDownloadLimit(leech, hash.c_str(), 512 * 1024);
    ASSERT_TRUE(ListShowAndSelect(form, hash, torrent, QSize(1100, 800), 5000));

    // Peers first, while the transfer runs.
    pages->ShowPeersPage(TDetailPages::ConnectedPeersPage);
    ConnectedPeersModel *connected = pages->ConnectedPeers();
    ASSERT_TRUE(WaitInLoop([&] { return connected->rowCount() > 0; }, 30000))
        << "no connected peer; " << jobs.join(' ').toStdString() << " state " << Status(leech, hash).state
        << " peers " << Status(leech, hash).num_peers << " last " << pages->Idle().LastRefresh().value_or(-1)
        << " focus " << pages->PeersGrid()->hasFocus() << " visible " << form.isVisible() << " timer "
        << form.SessionTimer().isActive() << " session " << EngineSession() << "/" << leech;
    EXPECT_TRUE(connected->index(0, 5).data().toString().startsWith("127.0.0.1:"))
        << connected->index(0, 5).data().toString().toStdString();
    // The client's name arrives with the peer's extension handshake, a moment
    // after the connection shows up.
    EXPECT_TRUE(WaitInLoop([&] { return !connected->index(0, 36).data().toString().isEmpty(); }, 10000))
        << "no client text";
    KeepPicture(&form, "details-connected-peers");
    pages->ShowPeersPage(TDetailPages::AllPeersPage);
    AllPeersModel *all = pages->AllPeers();
    ASSERT_TRUE(WaitInLoop([&] { return all->rowCount() > 0; }, 15000)) << "no peer in the full list";
    EXPECT_TRUE(all->index(0, AllPeersModel::ColAddress).data().toString().startsWith("127.0.0.1:"));
    KeepPicture(&form, "details-all-peers");

    pages->ShowPage(TDetailPages::PageSpeed);
    SpeedChartModel *speed = pages->SpeedModel();
    ASSERT_TRUE(WaitInLoop(
        [&] {
            for (int r = 0; r < speed->rowCount(); ++r)
                if (speed->index(r, 1).data().toDouble() > 0) return speed->rowCount() >= 3;
            return false;
        },
        20000))
        << "no download samples in the speed chart";
    KeepPicture(&form, "details-speed");

    pages->ShowPage(TDetailPages::PageFiles);
    FileListModel *files = pages->Files();
    ASSERT_TRUE(WaitInLoop([&] { return files->rowCount() == 2; }, 15000)) << "no file list";
    EXPECT_EQ(files->File(0).Name, "Content/movie, \"cut\".bin");
    EXPECT_EQ(files->File(0).Size, QString::number(6 * 1024 * 1024));
    EXPECT_EQ(files->File(1).Size, QString::number(300 * 1024));
    KeepPicture(&form, "details-files");

    pages->ShowPage(TDetailPages::PageInfo);
    ASSERT_TRUE(WaitInLoop([&] { return !pages->GeneralMemo()->toPlainText().isEmpty(); }, 15000));
    ASSERT_TRUE(WaitInLoop([&] { return pages->Pieces()->Progress()->value() > 0; }, 30000));
    const int partway = pages->Pieces()->Progress()->value();
    KeepPicture(&form, "details-info-partway");
    ASSERT_TRUE(WaitInLoop([&] { return pages->Pieces()->Progress()->value() == 100; }, 60000))
        << "the pieces bar never filled";
    EXPECT_LE(partway, 100);
    EXPECT_TRUE(pages->Pieces()->Bar()->HasMap());
    KeepPicture(&form, "details-info");

    // The files page now shows every byte done.
    pages->ShowPage(TDetailPages::PageFiles);
    ASSERT_TRUE(WaitInLoop(
        [&] { return files->rowCount() == 2 && files->File(0).Progress == files->File(0).Size; }, 15000));
    KeepPicture(&form, "details-files-done");

    form.SessionTimer().stop();
    form.hide();
    DeleteSession(leech, 5, 1);
    DeleteSession(seed, 5, 1);
    SetEngineSession(0);
}
} // namespace

TEST(DetailsEndToEnd, SelectingADownloadingTorrentShowsItsPages)
{
    if (qEnvironmentVariableIsSet(ChildFlag)) {
        RunScenario();
        return;
    }
    bwtest::RunUnderXvfb(ChildFlag, "DetailsEndToEnd.SelectingADownloadingTorrentShowsItsPages",
                         "1280x1024x24", 170000);
}
