// The anti-virus area on a bare window: the scan run over a real torrent list
// model, the scan replies through the window's reply path with the real
// engine library and signatures written here, and the threat dialog's actions
// on the torrents.
#include "AntivirusArea.h"
#include "AreaTestSupport.h"
#include "../antivirus/AVGTestSupport.h"
#include "AVGJobsUnit.h"
#include "AVGModulePage.h"
#include "AVGPackagesUnit.h"
#include "AVGSettingsUnit.h"
#include "AVGThreatDlgUnit.h"
#include "ErrorLogUnit.h"
#include "FakeTray.h"
#include "GlobalUnit.h"
#include "LocalHttpServer.h"
#include "TorrentListModel.h"
#include "TorrentViewSource.h"
#include "TrayArea.h"
#include "VendorService.h"
#include "WindowContext.h"
#include "WindowFolders.h"
#include "engine/TorrentJobsUnit.h"
#include "engine/TorrentUnit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using areatest::TReplyWindow;

using Icon = ITrayBackend::MessageIcon;

QString HashOf(char c)
{
    return QString(40, QLatin1Char(c));
}

class TRecords : public ITorrentLookup
{
public:
    TTorrent *FindTorrent(const QString &hash) const override
    {
        auto it = records.find(hash);
        return it == records.end() ? nullptr : it->second.get();
    }
    QStringList SelectedTorrentHashes() const override { return {}; }
    std::map<QString, std::unique_ptr<TTorrent>> records;
};

QString Describe(const TCustomWorkObject &job)
{
    if (auto *j = dynamic_cast<const TAVGScanWorkObject *>(&job))
        return job.ClassName() + ' ' + j->Name + ' ' + j->DatabaseFile + ' ' + j->Target;
    if (auto *j = dynamic_cast<const TRemoveTorrent *>(&job))
        return job.ClassName() + ' ' + j->Hash + ' ' + QString::number(j->Option);
    if (auto *j = dynamic_cast<const TPauseTorrent *>(&job)) return job.ClassName() + ' ' + j->Hash;
    return job.ClassName();
}

QString LogText()
{
    QFile f(ErrorLogFileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

template <typename F> bool WaitFor(F done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

struct Area
{
    TReplyWindow window;
    std::unique_ptr<TWindowContext> context;
    std::unique_ptr<TTrayArea> tray;
    TFakeTray *fakeTray = nullptr;
    TorrentListModel model;
    TRecords records;
    TAVGSettingsObj settings;
    std::unique_ptr<TAntivirusArea> area;
    QStringList engineJobs;
    QString saveFolder = avtest::Folder(QStringLiteral("downloads"));

    Area()
    {
        TMainFormServices s;
        s.makeTray = [this] {
            auto t = std::make_unique<TFakeTray>();
            fakeTray = t.get();
            return t;
        };
        s.engineJobObserver = [this](const TCustomWorkObject &job) { engineJobs << Describe(job); };
        context = std::make_unique<TWindowContext>(window, std::move(s));
        window.context = context.get();
        context->SetTorrentLookup(&records);
        tray = std::make_unique<TTrayArea>(*context);
        tray->CreateIcon();
        QDir().mkpath(TorrentsFolder());
        area = std::make_unique<TAntivirusArea>(*context, *tray, model, &settings);
        area->savePathOf = [this](const QString &) { return saveFolder; };
        area->Build();
        area->Start();
    }
    ~Area()
    {
        area.reset();
        window.context = nullptr;
    }

    // A listed torrent with its record; status fields as given (no status
    // when state is negative).
    TTorrent *Add(char c, int state, int paused, const QString &name)
    {
        auto row = std::make_unique<TorrentRecordData>(HashOf(c));
        if (state >= 0) {
            TTorrentStatusRec rec{};
            std::strncpy(rec.name, name.toUtf8().constData(), sizeof rec.name - 1);
            rec.state = state;
            rec.paused = paused;
            row->SetStatus(rec);
        }
        model.Add(std::move(row));
        auto &record = records.records[HashOf(c)];
        record = std::make_unique<TTorrent>(HashOf(c), QStringLiteral("/x.torrent"));
        return record.get();
    }
    QList<TFakeTray::Balloon> Balloons() const { return fakeTray->balloons; }
};

// Scan run: which rows get which job.
struct RowCase
{
    char hash;
    int state; // -1: no status yet
    int paused;
    const char *name;
    const char *make; // "dir", "file" or "" (nothing on disk)
    const char *job;  // expected job class, "" for none
};

const RowCase rowCases[] = {
    {'a', 2, 1, "paused-folder", "dir", "TScanPathObj"},
    {'b', 3, 0, "downloading.bin", "file", "TScanFileObj"},
    {'c', 4, 0, "finished-folder", "dir", "TScanPathObj"},
    {'d', 5, 0, "seeding.bin", "file", "TScanFileObj"},
    {'e', 1, 0, "checking-folder", "dir", ""},
    {'f', 2, 0, "metadata-folder", "dir", ""},
    {'g', 7, 0, "resuming.bin", "file", ""},
    {'h', 5, 0, "not-on-disk", "", ""},
    {'i', 5, 0, "", "", ""},   // an empty name would be the whole save folder
    {'j', 5, 0, "..", "", ""}, // outside the torrent's folder
    {'k', -1, 0, "no-status", "dir", ""},
};

TEST(AntivirusArea, ScanRunQueuesOneJobPerQualifyingRow)
{
    AVGPackages::SetSystemDatabaseFolder(avtest::Folder(QStringLiteral("no-system-db")));
    SetAVGFlatFolder(avtest::ProgramFolder()); // the engine is there, the database is not
    const avtest::TEngineFolderReset reset;
    Area a;
    QStringList queued;
    a.area->queueJob = [&](TCustomWorkObject *job) {
        queued << Describe(*job);
        delete job;
    };

    // Without the engine started (there is no virus database here) nothing
    // is scanned, and the balloon and the page say why.
    a.area->AVGScanTimerTimer();
    EXPECT_TRUE(queued.isEmpty());
    ASSERT_EQ(a.Balloons().size(), 1);
    EXPECT_EQ(a.Balloons()[0].title, "Brambleworth - Scan Now");
    EXPECT_EQ(a.Balloons()[0].text, NoVirusDatabaseText);
    EXPECT_EQ(a.area->Page()->noticeLabel()->text(), NoVirusDatabaseText);
    a.fakeTray->balloons.clear();

    a.area->StartEngine(false);
    EXPECT_EQ(queued, QStringList({"TInitializeAVGFlat", "TGetVDBVersion", "TGetAVGVersion"}));
    queued.clear();

    a.area->AVGScanTimerTimer();
    ASSERT_EQ(a.Balloons().size(), 1);
    EXPECT_EQ(a.Balloons()[0].title, "Brambleworth - Scan Now");
    EXPECT_EQ(a.Balloons()[0].text, "Aborted: No torrents found to scan for...");
    EXPECT_EQ(a.Balloons()[0].icon, Icon::Warning);
    EXPECT_TRUE(queued.isEmpty());

    QStringList expected;
    const QString database = AVGPackages::EffectiveDatabaseFile();
    for (const RowCase &c : rowCases) {
        const QString target = a.saveFolder + '/' + c.name;
        if (QLatin1String(c.make) == QLatin1String("dir")) QDir().mkpath(target);
        if (QLatin1String(c.make) == QLatin1String("file")) avtest::WriteFile(target, "data");
        a.Add(c.hash, c.state, c.paused, QString::fromUtf8(c.name));
        if (*c.job)
            expected << QString::fromLatin1(c.job) + ' ' + HashOf(c.hash) + ' ' + database + ' ' + target;
    }
    a.area->AVGScanTimerTimer();
    EXPECT_EQ(queued, expected);
    EXPECT_FALSE(a.area->Page()->scanNowButton()->isEnabled()); // until a reply comes
    EXPECT_EQ(a.Balloons().size(), 1);
}

TEST(AntivirusArea, ScanNowIsEnabledAgainWhenNoRowQualifies)
{
    Area a;
    a.area->queueJob = [](TCustomWorkObject *job) { delete job; };
    a.area->StartEngine(false);
    a.Add('a', 1, 0, QStringLiteral("checking"));
    a.area->Page()->scanNowButton()->click();
    EXPECT_TRUE(a.area->Page()->scanNowButton()->isEnabled());
}

// The real engine, with signatures of each kind it reports.
class AntivirusEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetAVGFlatFolder(avtest::ProgramFolder());
        const QString data = AVGDataFolder();
        ASSERT_TRUE(avtest::WriteFile(
            data + "test.ndb", avtest::NdbLine(avtest::NameOne, avtest::MarkerOne) +
                                   avtest::NdbLine("PUA.Bw.Test.Unwanted", "BW-TEST-UNWANTED-MARKER") +
                                   avtest::NdbLine("Heuristics.Bw.Test.Odd", "BW-TEST-HEURISTIC-MARKER")));
        ASSERT_TRUE(avtest::WriteFile(data + "avgavvdb.xml", "<avgavvdb/>"));
        ASSERT_TRUE(avtest::WriteFile(data + "incavi.avm", ""));
        ASSERT_EQ(AVGPackages::EffectiveDatabaseFile(), AVGDatabaseFile());
    }
    void TearDown() override
    {
        area.reset(); // ends the pool and finalises the engine
        EXPECT_FALSE(AVGFlatLoaded());
        SetAVGFlatFolder(QString());
    }

    // Scans everything listed and waits for the replies' balloons.
    void ScanAndWait(int balloons)
    {
        const int before = int(area->Balloons().size());
        area->area->Page()->scanNowButton()->click();
        ASSERT_TRUE(WaitFor([&] { return area->Balloons().size() >= before + balloons; }));
    }

    std::unique_ptr<Area> area = std::make_unique<Area>();
};

struct ReplyCase
{
    const char *what;
    QByteArray content;
    int threatState;
    const char *balloon;
    Icon icon;
    bool dialog;
};

TEST_F(AntivirusEngine, ScanRepliesShowTheVerdict)
{
    const ReplyCase cases[] = {
        {"clean", "nothing here", 0, "Object %1 is clean", Icon::Information, false},
        {"infected", "x " + avtest::MarkerOne + " y", 0, "Object %1 is infected by a virus or a trojan",
         Icon::Critical, true},
        {"unwanted", "BW-TEST-UNWANTED-MARKER", 0, "Object %1 is a potentially unwanted program",
         Icon::Warning, true},
        {"dangerous", "BW-TEST-HEURISTIC-MARKER", 0, "Object %1 is potentially dangerous", Icon::Warning,
         true},
        {"stopped before", avtest::MarkerOne, 1, "Object %1 is infected by a virus or a trojan",
         Icon::Critical, false},
        {"ignored before", avtest::MarkerOne, 2, "Object %1 is infected by a virus or a trojan",
         Icon::Critical, false},
    };
    area->area->StartEngine(false);
    char hash = 'a';
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.what);
        area->model.Clear();
        // A name that is markup reaches the balloon as it is: the tray's texts
        // are plain. (No '/' in it: that would be no name the scan accepts.)
        const QString name =
            hash == 'a' ? QStringLiteral("<b>x<b>") : QStringLiteral("%1.bin").arg(QLatin1Char(hash));
        const QString target = area->saveFolder + '/' + name;
        ASSERT_TRUE(avtest::WriteFile(target, c.content));
        area->Add(hash, 5, 0, name)->ThreatState = quint8(c.threatState);
        area->settings.LastScan.clear();
        ScanAndWait(1);
        const TFakeTray::Balloon b = area->Balloons().last();
        EXPECT_EQ(b.title, "Brambleworth - AVG Module");
        EXPECT_EQ(b.text, QString::fromLatin1(c.balloon).arg(target));
        if (hash == 'a') {
            EXPECT_TRUE(b.text.endsWith("/<b>x<b> is clean")) << b.text.toStdString();
        }
        EXPECT_EQ(b.icon, c.icon);
        TAVGThreatDlg *dlg = area->area->ThreatDialog(HashOf(hash));
        EXPECT_EQ(dlg != nullptr, c.dialog);
        if (dlg) dlg->close();
        EXPECT_FALSE(area->settings.LastScan.isEmpty());
        EXPECT_TRUE(area->area->Page()->scanNowButton()->isEnabled());
        ++hash;
    }
    EXPECT_TRUE(area->engineJobs.isEmpty()); // closing a dialog does nothing to its torrent
}

TEST_F(AntivirusEngine, FailedScanRepliesOnlyLog)
{
    const int balloons = int(area->Balloons().size());
    // A job that carries an error, and one whose library call never ran (-1).
    auto *raised = new TScanPathObj(HashOf('a'), AVGDatabaseFile(), "/raised", &AbortRequested, nullptr,
                                    area->context->Reply());
    raised->ErrorClass = QStringLiteral("EAccessViolation");
    raised->ErrorMessage = QStringLiteral("read of address 0");
    auto *notRun = new TScanFileObj(HashOf('b'), AVGDatabaseFile(), "/not-run", &AbortRequested, nullptr,
                                    area->context->Reply());
    area->area->Page()->SetScanNowEnabled(false);
    raised->OnDone(raised);
    ASSERT_TRUE(WaitFor([] {
        return LogText().contains("[WMAVGScanPath] (TScanPathObj) EAccessViolation: "
                                  "read of address 0");
    }));
    EXPECT_TRUE(area->area->Page()->scanNowButton()->isEnabled());
    area->area->Page()->SetScanNowEnabled(false);
    notRun->OnDone(notRun);
    ASSERT_TRUE(WaitFor([] { return LogText().contains("[WMAVGScanFile] Scan of /not-run failed: -1"); }));
    EXPECT_TRUE(area->area->Page()->scanNowButton()->isEnabled());
    EXPECT_EQ(area->Balloons().size(), balloons);
    EXPECT_TRUE(area->settings.LastScan.isEmpty());
}

TEST_F(AntivirusEngine, ThreatDialogStopsIgnoresAndDeletes)
{
    area->area->threatSeconds = 2;
    area->area->StartEngine(false);
    const auto infect = [&](char c) {
        const QString folder = area->saveFolder + '/' + QLatin1Char(c) + "-folder";
        avtest::WriteFile(folder + "/sub/payload.bin", "head " + avtest::MarkerOne + " tail");
        return area->Add(c, 5, 0, QLatin1Char(c) + QStringLiteral("-folder"));
    };

    // Stop: the countdown runs out, the torrent is paused and its state kept.
    TTorrent *stopped = infect('a');
    ScanAndWait(1);
    TAVGThreatDlg *dlg = area->area->ThreatDialog(HashOf('a'));
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->findChild<QPlainTextEdit *>("MsgMemo")->toPlainText().contains(avtest::NameOne));
    EXPECT_EQ(dlg->windowTitle(), "Brambleworth");
    ASSERT_TRUE(WaitFor([&] { return !area->area->ThreatDialog(HashOf('a')); }, 30000));
    EXPECT_EQ(area->engineJobs, QStringList({"TPauseTorrent " + HashOf('a')}));
    EXPECT_EQ(stopped->ThreatState, 1);
    ScanAndWait(1);
    EXPECT_EQ(area->area->ThreatDialog(HashOf('a')), nullptr);

    // Ignore: never asked again.
    area->model.Clear();
    TTorrent *ignored = infect('b');
    ScanAndWait(1);
    dlg = area->area->ThreatDialog(HashOf('b'));
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QPushButton *>("BitBtn3")->click();
    EXPECT_EQ(ignored->ThreatState, 2);
    ScanAndWait(1);
    EXPECT_EQ(area->area->ThreatDialog(HashOf('b')), nullptr);
    EXPECT_EQ(area->engineJobs.size(), 1);

    // One dialog per torrent while the user decides; Delete removes it with its data.
    area->model.Clear();
    infect('c');
    ScanAndWait(1);
    dlg = area->area->ThreatDialog(HashOf('c'));
    ASSERT_NE(dlg, nullptr);
    ScanAndWait(1);
    EXPECT_EQ(area->window.findChildren<TAVGThreatDlg *>().size(), 1);
    dlg->findChild<QPushButton *>("BitBtn1")->click();
    EXPECT_EQ(area->engineJobs.last(), "TRemoveTorrent " + HashOf('c') + " 1");
}

TEST_F(AntivirusEngine, UpdateRepliesRewriteTheDescriptionOrReportTheFailure)
{
    bwtest::LocalHttpServer server;
    server.SetRoute("/us-en/apisdk-currentfile-xml", bwtest::HttpRoute::Text("web.ndb\n"));
    server.SetRoute("/us-en/web.ndb", bwtest::HttpRoute::Text(avtest::NdbLine("Bw.Test.Web", "BW-TEST-WEB")));
    ASSERT_TRUE(VendorService::SetRoot(server.Url(QString())));
    QDir().mkpath(AVGTempFolder());
    const QString description = AVGDataFolder() + "avgavvdb.xml";
    ASSERT_TRUE(avtest::WriteFile(description, "<db name=\"avgavivdb\"/>"));
    area->area->StartEngine(false);
    ASSERT_TRUE(WaitFor([&] { return !area->settings.VDBVersion.isEmpty(); }));
    QPushButton *update = area->area->Page()->updateButton();

    const struct
    {
        const char *what;
        int status;
        const char *balloon;
        bool updated;
    } cases[] = {
        {"index missing", 404, "Failed to update virus database.", false},
        {"signatures fetched", 200, "Successful virus database update.", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.SetRoute("/us-en/apisdk-currentfile-xml", bwtest::HttpRoute::Text("web.ndb\n", c.status));
        area->settings.LastUpdate = QStringLiteral("before");
        area->settings.VDBVersion.clear();
        const int balloons = int(area->Balloons().size());
        update->click();
        EXPECT_FALSE(update->isEnabled());
        ASSERT_TRUE(WaitFor([&] { return area->Balloons().size() > balloons; }));
        EXPECT_EQ(area->Balloons().last().text, c.balloon);
        EXPECT_EQ(area->Balloons().last().icon, Icon::Information);
        EXPECT_TRUE(update->isEnabled());
        QFile f(description);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.updated ? "<db name=\"avgavvdb\"/>" : "<db name=\"avgavivdb\"/>");
        EXPECT_EQ(area->settings.LastUpdate != "before", c.updated);
        // A good update asks for the database version again.
        if (c.updated) {
            EXPECT_TRUE(WaitFor([&] { return !area->settings.VDBVersion.isEmpty(); }));
        }
    }
}

TEST_F(AntivirusEngine, TerminatingQueuesTheFinaliseJob)
{
    area->area->StartEngine(false);
    ASSERT_TRUE(WaitFor([&] { return !area->settings.SdkCoreVersion.isEmpty(); }));
    EXPECT_TRUE(AVGFlatLoaded());
    area->area->Terminate();
    ASSERT_TRUE(WaitFor([] { return !AVGFlatLoaded(); }));
}

} // namespace
