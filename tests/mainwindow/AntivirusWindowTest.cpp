// The anti-virus area inside the main window: its page is the "AVG Module"
// detail page, and the navigation bar's group 0 leads there once the
// preparation has set it up.
#include "../antivirus/AVGTestSupport.h"
#include "AVGModulePage.h"
#include "AVGPackagesUnit.h"
#include "AVGScanUnit.h"
#include "AVGThreatDlgUnit.h"
#include "AntivirusArea.h"
#include "CommandsFixture.h"
#include "IsxdlUnit.h"
#include "LocalHttpServer.h"
#include "NavigationBar.h"
#include "RibbonArea.h"
#include "RibbonWidget.h"
#include "TestSupport.h"
#include "VendorService.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace commandstest;

namespace {

TEST(AntivirusWindow, ThePageIsTheAvgDetailPageAndGroupZeroLeadsThere)
{
    Window w;
    TAntivirusArea &av = w.form->Antivirus();
    TDetailPages *pages = w.Pages();
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(av.Page(), nullptr);
    EXPECT_EQ(pages->Pages()->tabText(TDetailPages::PageAvg), "AVG Module");
    EXPECT_EQ(pages->Pages()->widget(TDetailPages::PageAvg)->findChild<TAVGModulePage *>(), av.Page());

    w.form->Navigation().BuildNavBar();
    TNavigationBar &bar = w.form->Navigation().NavBar();
    av.Prepare();
    EXPECT_EQ(bar.GroupCaption(0), "AVG Plugin");
    EXPECT_EQ(bar.GroupHint(0), "Opens the AVG Module interface...");
    EXPECT_EQ(bar.GroupImage(0), 227);
    EXPECT_EQ(bar.LinkCount(0), 0);
    EXPECT_FALSE(bar.GroupExpandable(0));

    pages->ShowPage(TDetailPages::PageSession);
    emit bar.groupHeaderClicked(1);
    EXPECT_EQ(pages->ActivePage(), TDetailPages::PageSession);
    emit bar.groupHeaderClicked(0);
    EXPECT_EQ(pages->ActivePage(), TDetailPages::PageAvg);

    // Pictures of the page and of a threat dialog for a look by eye.
    const QString shots = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    if (shots.isEmpty()) return;
    QDir().mkpath(shots);
    w.form->resize(1100, 800);
    w.form->show();
    av.Page()->grab().save(shots + "/avg-module-page.png");
    TAVGThreatDlg *dlg = TAVGThreatDlg::CreateThreat(
        w.form.get(), 60, HashOf('a'), "Object is infected by a virus or a trojan.", "Brambleworth");
    dlg->SetThreatText(AVGThreatText("Bw.Test.MarkerOne FOUND", "/home/user/Downloads/payload",
                                     "/home/user/Downloads/payload/sub/payload.bin", "Virus",
                                     "Bw.Test.MarkerOne"));
    dlg->show();
    dlg->grab().save(shots + "/avg-threat-dialog.png");
    dlg->close();
}

// What keeps the module from working is said once on the page, and again by
// the two commands that then cannot act: the engine library first (old
// versions on the page would otherwise look like a working module), then the
// database.
TEST(AntivirusWindow, WithoutTheEngineOrAVirusDatabaseThePageAndItsCommandsSaySoAndHowToMendIt)
{
    struct Case
    {
        const char *what;
        QString engineFolder;
        const char *notice;
    };
    const Case cases[] = {
        {"no engine library", avtest::Folder(QStringLiteral("no-engine")), NoEngineText},
        {"no database", avtest::ProgramFolder(), NoVirusDatabaseText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AVGPackages::SetSystemDatabaseFolder(bwtest::TestRoot() + "/no-system-db");
        UnloadAVGFlat();
        SetAVGFlatFolder(c.engineFolder);
        const avtest::TEngineFolderReset reset;
        Window w;
        w.form->resize(1100, 800);
        w.form->show();
        TAntivirusArea &av = w.form->Antivirus();
        av.Page()->ShowSdkVersion(QStringLiteral("8 - 5")); // an old run's versions
        w.Pages()->ShowPage(TDetailPages::PageAvg);
        av.Prepare();
        EXPECT_TRUE(av.Page()->noticeLabel()->isVisible());
        EXPECT_EQ(av.Page()->noticeLabel()->text(), c.notice);

        struct Command
        {
            QPushButton *button;
            const char *title;
        };
        for (const Command &cmd : {Command{av.Page()->scanNowButton(), "Brambleworth - Scan Now"},
                                   Command{av.Page()->updateButton(), AVGBalloonTitle}}) {
            const qsizetype before = w.tray->balloons.size();
            cmd.button->click();
            ASSERT_EQ(w.tray->balloons.size(), before + 1) << cmd.title;
            EXPECT_EQ(w.tray->balloons.last().title, cmd.title);
            EXPECT_EQ(w.tray->balloons.last().text, c.notice);
        }
        EXPECT_EQ(av.Page()->noticeLabel()->text(), c.notice);
    }
}

// The database installed from the vendor service: the questions are a
// warning and then a confirmation, each with Yes for Enter (the real boxes:
// QuestionBoxes tests), a failure is an error notice, and once the database
// is in, the page stops saying there is none, also when the final offer to
// update is declined.
TEST(AntivirusWindow, TheInstallAsksAWarningThenAConfirmationAndThePageFollowsWhateverTheLastAnswer)
{
    bwtest::LocalHttpServer server;
    const QByteArray zip = avtest::DatabaseZip();
    ASSERT_FALSE(zip.isEmpty());
    server.SetRoute("/members/downloads/avg/packages.asp", bwtest::HttpRoute::Text("avgavsdkbin=8.5.1"));
    server.SetRoute("/members/downloads/avg/avgavvdb.asp", bwtest::HttpRoute::Text("avgavvdb-7.zip"));
    server.SetRoute("/members/downloads/avg/avgavvdb-7.zip", bwtest::HttpRoute::Text(zip));
    server.SetRoute("/members/downloads/avg/avgavvdb-7.zip.sha256",
                    bwtest::HttpRoute::Text(QByteArray(64, '0'))); // wrong at first
    ASSERT_TRUE(VendorService::SetRoot(server.Url(QString())));
    AVGPackages::SetSystemDatabaseFolder(bwtest::TestRoot() + "/no-system-db");
    SetAVGFlatFolder(avtest::ProgramFolder());
    SetIsxdlFolder(avtest::ProgramFolder());
    struct Reset
    {
        ~Reset()
        {
            VendorService::SetRoot(QString());
            AVGPackages::SetSystemDatabaseFolder(QString());
            SetAVGFlatFolder(QString());
            SetIsxdlFolder(QString());
            QDir(AVGDataFolder()).removeRecursively();
        }
    } reset;

    Window w;
    w.form->resize(1100, 800);
    w.form->show();
    TAntivirusArea &av = w.form->Antivirus();
    w.Pages()->ShowPage(TDetailPages::PageAvg);
    const QString caption = QStringLiteral("Brambleworth");
    const QString missing =
        QStringLiteral("warning|") + caption + "|All or part of the AVG SDK Core Module is missing!";
    const QString ready =
        QStringLiteral("confirmation|") + caption + "|The AVG scanning and update engines are ready";
    auto settle = [&] {
        QDeadlineTimer until(120000);
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (av.Installer().Waiting() && !until.hasExpired());
        return !av.Installer().Waiting();
    };

    // A download that fails its checksum: the error comes as an error.
    w.prompts->yesFirstAnswers = {TPromptAnswer::Yes};
    av.Prepare();
    ASSERT_TRUE(settle());
    ASSERT_EQ(w.prompts->asked.size(), 2) << w.prompts->asked.join('\n').toStdString();
    EXPECT_TRUE(w.prompts->asked[0].startsWith(missing)) << w.prompts->asked[0].toStdString();
    EXPECT_EQ(w.prompts->asked[1],
              "error|" + caption + "|The AVG SDK Core installation was aborted or an error occured!");
    EXPECT_EQ(av.Page()->noticeLabel()->text(), NoVirusDatabaseText);

    // The next start installs it; the user declines the update at the end.
    server.SetRoute("/members/downloads/avg/avgavvdb-7.zip.sha256",
                    bwtest::HttpRoute::Text(avtest::Sha256Text(zip)));
    w.prompts->asked.clear();
    w.prompts->yesFirstAnswers = {TPromptAnswer::Yes, TPromptAnswer::No};
    av.Prepare();
    ASSERT_TRUE(settle());
    ASSERT_EQ(w.prompts->asked.size(), 2) << w.prompts->asked.join('\n').toStdString();
    EXPECT_TRUE(w.prompts->asked[0].startsWith(missing)) << w.prompts->asked[0].toStdString();
    EXPECT_TRUE(w.prompts->asked[1].startsWith(ready)) << w.prompts->asked[1].toStdString();
    EXPECT_TRUE(QFile::exists(AVGDataFolder() + "incavi.avm"));
    ASSERT_NE(av.Pool(), nullptr) << "the engine started";
    EXPECT_FALSE(av.Page()->noticeLabel()->isVisible()) << av.Page()->noticeLabel()->text().toStdString();
    EXPECT_TRUE(av.Page()->noticeLabel()->text().isEmpty());
}

// The package list is asked for at every start; a vendor service that takes
// the request and never answers must not take the window's input with it.
TEST(AntivirusWindow, ARibbonTabSwitchesWhileTheVendorServiceHoldsThePackageList)
{
    bwtest::LocalHttpServer server;
    bwtest::HttpRoute stalled = bwtest::HttpRoute::Text("avgavsdkbin=8.5.1");
    stalled.stallAfter = 0;
    server.SetRoute("/members/downloads/avg/packages.asp", stalled);
    ASSERT_TRUE(VendorService::SetRoot(server.Url(QString())));
    {
        Window w;
        w.form->resize(1100, 800);
        w.form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
        TAntivirusArea &av = w.form->Antivirus();
        av.Installer().requestTimeoutMs = 600000;
        av.Prepare();
        ASSERT_TRUE(av.Installer().Waiting());
        QDeadlineTimer asked(60000);
        while (server.RequestCount("/members/downloads/avg/packages.asp") == 0 && !asked.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(server.RequestCount("/members/downloads/avg/packages.asp"), 1);

        TRibbonWidget &ribbon = w.form->Ribbon().Widget();
        QTabBar *bar = ribbon.TabBar();
        const int from = ribbon.CurrentTab();
        int to = -1;
        for (int i = 0; i < bar->count() && to < 0; ++i)
            if (i != from && bar->isTabVisible(i) && bar->isTabEnabled(i)) to = i;
        ASSERT_GE(to, 0);
        // A real click on the window, where the tab is drawn.
        const QPoint at = bar->mapTo(w.form.get(), bar->tabRect(to).center());
        QTest::mouseClick(w.form->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QDeadlineTimer half(500);
        while (ribbon.CurrentTab() != to && !half.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(ribbon.CurrentTab(), to);
        // All the while the service still held its reply.
        EXPECT_TRUE(av.Installer().Waiting());
        EXPECT_TRUE(av.Page() && !av.Pool());
    } // closing the window drops the request still on its way
    VendorService::SetRoot(QString());
}

} // namespace
