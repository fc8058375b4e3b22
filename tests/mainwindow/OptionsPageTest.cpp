// The options page inside the main window: the options toggle opens and
// closes it, its panels act on the window's own actions and settings.
#include "OptionsPage.h"
#include "BWFPGeneralUnit.h"
#include "BWFPNetworkUnit.h"
#include "BWFPSessionUnit.h"
#include "BWFPTorrentsUnit.h"
#include "BandwidthMgrUnit.h"
#include "CommandsFixture.h"
#include "GlobalUnit.h"
#include "Registry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace commandstest;

namespace {

// A window built on fake services for each test: a fake tray, answering prompts, engine session
// jobs, one processor and a clock the test can pin. Every job handed to the engine job observer is
// recorded by class name in queued and, with its arguments, in described.
struct OptionsWindow
{
    TSettingsObjects objects;
    std::shared_ptr<TAnsweringPrompts> prompts = std::make_shared<TAnsweringPrompts>();
    QStringList queued;
    QStringList described; // the same jobs with their arguments
    QDateTime now;         // the schedule's clock while valid
    std::unique_ptr<TBrambleworthForm> form;

    OptionsWindow()
    {
        // The terminating flag is cleared, the fake engine installed and the session set to 0
        // before the form exists, so each window starts from the same engine state.
        Global().SetTerminating(false);
        fake::Engine::Instance().Install();
        SetEngineSession(0);
        TMainFormServices s;
        s.makeTray = [] { return std::make_unique<TFakeTray>(); };
        s.prompts = prompts;
        s.makeSessionJobs = [] { return MakeEngineSessionJobs(); };
        // The observer and clock capture this, so they read the queued, described and now members
        // of the fixture that owns the form.
        s.engineJobObserver = [this](const TCustomWorkObject &job) {
            queued << job.ClassName();
            described << Describe(job);
        };
        // Left invalid, the clock follows real time; the schedule tests set now to a fixed Monday
        // and move it forward to drive the scheduler.
        s.clock = [this] { return now.isValid() ? now : QDateTime::currentDateTime(); };
        s.processorCount = 1;
        form = std::make_unique<TBrambleworthForm>(std::move(s));
    }
    ~OptionsWindow()
    {
        // The form is destroyed first, while the engine API and session are still as the
        // constructor left them; only then are both reset for the next test.
        form.reset();
        SetEngineApi(nullptr);
        SetEngineSession(0);
    }
    // Found by object name; the first test asserts it is not null before using it.
    QAction *Button() const { return form->Action(QStringLiteral("dxBarLargeButtonOptions")); }
};

// Checks the toggle's label and checkable state, that a ribbon tool button carries it, and that
// each trigger swaps the torrent list host and the options page, building five groups on opening
// and removing them all on closing.
TEST(OptionsPage, TheToggleOpensThePageInPlaceOfTheListAndClosesIt)
{
    OptionsWindow w;
    QAction *button = w.Button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "&Options");
    EXPECT_TRUE(button->isCheckable());
    EXPECT_FALSE(button->isChecked());
    // The button sits on the window's ribbon.
    bool onBar = false;
    // Any tool button whose default action is the toggle counts; the loop keeps the first match.
    for (QToolButton *b : w.form->findChildren<QToolButton *>())
        onBar = onBar || b->defaultAction() == button;
    EXPECT_TRUE(onBar);

    TOptionsPage *page = w.form->OptionsPage().PanelOptions();
    ASSERT_NE(page, nullptr);
    w.form->show();
    EXPECT_FALSE(page->isVisible());
    QWidget *list = w.form->findChild<QWidget *>(QStringLiteral("TorrentListHost"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());

    button->trigger();
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(list->isVisible());
    // Index 0 of the five groups is the general panel, which is visible as soon as the page opens.
    ASSERT_EQ(page->ETPBOptions()->GroupCount(), 5);
    QPointer<QWidget> general = page->Panel(0);
    ASSERT_TRUE(general);
    EXPECT_TRUE(general->isVisible());

    button->trigger();
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(list->isVisible());
    // The groups are gone at once, but the panel itself is only deleted later, so the QPointer is
    // checked again after deferred deletes are delivered.
    EXPECT_EQ(page->ETPBOptions()->GroupCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(general.isNull());
}

// The general panel's close button must uncheck the toggle and hide the page as the toggle would;
// the next trigger builds a new panel instead of reusing the deleted one.
TEST(OptionsPage, CloseSettingsReleasesTheToggleAndAReopeningGetsFreshPanels)
{
    OptionsWindow w;
    w.form->show();
    w.Button()->trigger();
    QPointer<TEasyTaskPanelForm1> general =
        qobject_cast<TEasyTaskPanelForm1 *>(w.form->OptionsPage().PanelOptions()->Panel(0));
    ASSERT_TRUE(general);
    general->BtnCloseSettings->click();
    EXPECT_FALSE(w.Button()->isChecked());
    EXPECT_FALSE(w.form->OptionsPage().PanelOptions()->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(general.isNull());

    w.Button()->trigger();
    auto *fresh = qobject_cast<TEasyTaskPanelForm1 *>(w.form->OptionsPage().PanelOptions()->Panel(0));
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isVisible());
}

TEST(OptionsPage, ThePanelsActOnTheWindowsOptionsAndSettings)
{
    OptionsWindow w;
    QAction *toTray = w.form->Action(QStringLiteral("actSendToTrayOnClose"));
    toTray->setChecked(true);
    w.form->show();
    w.Button()->trigger();
    auto *general = qobject_cast<TEasyTaskPanelForm1 *>(w.form->OptionsPage().PanelOptions()->Panel(0));
    ASSERT_NE(general, nullptr);
    // The box takes its state from actSendToTrayOnClose, checked before the page opened, and
    // clicking it writes back to the window's options.
    EXPECT_TRUE(general->chkCloseToTray->isChecked());
    general->chkCloseToTray->click();
    EXPECT_FALSE(w.form->Options().SendToTrayOnClose);

    // With a session running, an alert box queues the alert-mask job.
    w.form->SessionTimer().start(100000);
    const bool peer = SessionParamsObj().peer_alert;
    // The session parameter changes at once, but the alert-mask job is waited for rather than
    // checked immediately.
    general->CheckBox[1]->click();
    EXPECT_EQ(SessionParamsObj().peer_alert, !peer);
    EXPECT_TRUE(bwtest::WaitFor([&] { return w.queued.contains("TSetAlertMaskCategory"); }));
    w.form->SessionTimer().stop();

    // The automation choice is the window's.
    general->RadioGroup1Items->button(1)->click();
    EXPECT_TRUE(w.form->Action(QStringLiteral("actCloseProgram"))->isChecked());
    general->RadioGroup1Items->button(0)->click();
    EXPECT_FALSE(w.form->Action(QStringLiteral("actCloseProgram"))->isChecked());

    // Group 2 holds the torrents panel; its header is clicked before that panel's controls are
    // used, as the browse test also does.
    auto *torrents = qobject_cast<TEasyTaskPanelForm3 *>(w.form->OptionsPage().PanelOptions()->Panel(2));
    ASSERT_NE(torrents, nullptr);
    w.form->OptionsPage().PanelOptions()->ETPBOptions()->Group(2)->Header()->click();
    torrents->spMaxConnections->setValue(120);
    // The spin box writes straight into the add-torrent parameters, with no save step between.
    EXPECT_EQ(AddTorrentParamsObj().max_connections, 120);
    const bool monitor = w.form->Options().MonitorSavePath;
    torrents->chkMonitorSavePath->click();
    EXPECT_EQ(w.form->Options().MonitorSavePath, !monitor);
}

// The folder chooser and warning hooks replace their dialogs; a browsed folder must reach both the
// add-torrent save path and the installer's uninstall entry under LocalMachine, with no warning.
TEST(OptionsPage, ABrowsedFolderGoesIntoTheInstallersRecord)
{
    OptionsWindow w;
    const QString folder = bwtest::TestRoot() + "/window-browsed";
    // The chooser's two string arguments are ignored; it always answers with the test folder.
    w.form->OptionsPage().OptionsFolderChooser = [&](const QString &, const QString &) {
        return std::optional<QString>(folder);
    };
    QStringList warnings;
    w.form->OptionsPage().OptionsWarningShown = [&](const QString &text) { warnings << text; };
    w.form->show();
    w.Button()->trigger();
    auto *torrents = qobject_cast<TEasyTaskPanelForm3 *>(w.form->OptionsPage().PanelOptions()->Panel(2));
    ASSERT_NE(torrents, nullptr);
    w.form->OptionsPage().PanelOptions()->ETPBOptions()->Group(2)->Header()->click();
    torrents->btnBrowse->click();
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(AddTorrentParamsObj().save_path, folder);
    TRegistry machine(RegistryRoot::LocalMachine);
    ASSERT_TRUE(machine.OpenKey(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                               "{0034E9B7-20C1-4700-815D-DEC1F1181142}_is1"),
                                false));
    EXPECT_EQ(machine.ReadString(QStringLiteral("Inno Setup CodeFile: SavePath")),
              std::optional<QString>(folder));

    // A second browse returns /usr/lib, which gives exactly one warning and leaves the save path
    // at the folder chosen before.
    w.form->OptionsPage().OptionsFolderChooser = [](const QString &, const QString &) {
        return std::optional<QString>("/usr/lib");
    };
    torrents->btnBrowse->click();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(AddTorrentParamsObj().save_path, folder);
}

} // namespace

// With the scheduler timer running, opening the page hosts the network panel at index 1 and the
// session panel at index 3, and the timer stays active both while the page is open and after it
// closes and its panels are deleted.
TEST(OptionsPage, TheScheduleKeepsRunningWhileTheNetworkPanelIsOpenAndTheSessionPanelIsHosted)
{
    OptionsWindow w;
    w.form->Schedule().SchedulerTimer().start(60000);
    // Checking the action and then calling the click handler directly opens the page without
    // emitting triggered, so the handler finds the button already checked.
    w.Button()->setChecked(true);
    w.form->OptionsPage().dxBarLargeButtonOptionsClick();
    TOptionsPage *page = w.form->OptionsPage().PanelOptions();
    EXPECT_NE(qobject_cast<TEasyTaskPanelForm2 *>(page->Panel(1)), nullptr);
    EXPECT_NE(qobject_cast<TEasyTaskPanelForm4 *>(page->Panel(3)), nullptr);
    EXPECT_TRUE(w.form->Schedule().SchedulerTimer().isActive())
        << "the timed save and the automation go on while the page is open";
    QPointer<QWidget> network = page->Panel(1);
    w.form->OptionsPage().CloseOptionsPage();
    // The page frees its panels with deleteLater; no event loop runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(network.isNull());
    EXPECT_TRUE(w.form->Schedule().SchedulerTimer().isActive());
}

// Pins the clock to Monday 09:30 with the schedule enabled, its upload limit 7000 and the
// session's own upload limit 50000, then opens the network panel while the schedule runs.
TEST(OptionsPage, WithThePageOpenTheTimedSaveRunsAndAGridEditIsFollowedAtOnce)
{
    OptionsWindow w;
    w.now = QDateTime(QDate(2026, 12, 14), QTime(9, 30)); // a Monday
    TSchedulerSettingsObj &schedule = SchedulerSettingsObj();
    schedule.Enabled = true;
    schedule.LimitUploadRate = 7000;
    SessionParamsObj().upload_limit = 50000;
    w.form->Schedule().Start(); // the session runs: the first tick starts the save count
    w.Button()->setChecked(true);
    w.form->OptionsPage().dxBarLargeButtonOptionsClick();
    auto *panel = qobject_cast<TEasyTaskPanelForm2 *>(w.form->OptionsPage().PanelOptions()->Panel(1));
    ASSERT_NE(panel, nullptr);

    // Ten minutes on, the running timer's own tick saves.
    w.now = w.now.addSecs(10 * 60);
    w.queued.clear();
    // The 20 ms interval lets the next tick, ten pinned minutes later, come within WaitFor; the
    // interval goes back to 60 s afterwards so no further ticks interfere.
    w.form->Schedule().SchedulerTimer().setInterval(20);
    EXPECT_TRUE(bwtest::WaitFor([&] { return w.queued.contains("TSaveResumeData"); }))
        << w.queued.join(' ').toStdString();
    w.form->Schedule().SchedulerTimer().setInterval(60000);

    // Monday 09:00 is limited in the default pattern; two clicks make it
    // unlimited, one more limited again, and each is followed at once.
    panel->DrawGrid1->SelectCell(9, 0);
    w.described.clear();
    panel->DrawGrid1->SelectCell(9, 0);
    EXPECT_EQ(schedule.Grid()[9][0], TSchedulerSettingsObj::UnlimitedColor);
    // Unlimited hands the session's own 50000 back to the engine, and limited below sends the
    // schedule's 7000.
    EXPECT_TRUE(w.described.contains("TUploadRateLimit 50000")) << w.described.join(", ").toStdString();
    w.described.clear();
    panel->DrawGrid1->SelectCell(9, 0);
    EXPECT_EQ(schedule.Grid()[9][0], TSchedulerSettingsObj::LimitedColor);
    EXPECT_TRUE(w.described.contains("TUploadRateLimit 7000")) << w.described.join(", ").toStdString();
    EXPECT_TRUE(w.form->Schedule().SchedulerTimer().isActive());
}

// A stopped scheduler timer is not started by opening and closing the page, and no download-rate
// job is queued.
TEST(OptionsPage, AScheduleThatWasNotRunningStaysStoppedAfterTheNetworkPanel)
{
    OptionsWindow w;
    w.form->Schedule().SchedulerTimer().stop();
    w.Button()->setChecked(true);
    w.form->OptionsPage().dxBarLargeButtonOptionsClick();
    QPointer<QWidget> network = w.form->OptionsPage().PanelOptions()->Panel(1);
    ASSERT_FALSE(network.isNull());
    w.form->OptionsPage().CloseOptionsPage();
    // The page frees its panels with deleteLater; no event loop runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(network.isNull());
    EXPECT_FALSE(w.form->Schedule().SchedulerTimer().isActive());
    EXPECT_FALSE(w.queued.contains("TDownloadRateLimit")) << "no schedule step before the session runs";
}

// The zero-delay lambda has to run before trigger() returns, since nothing else delivers events
// before the checks; it sees the single scheduler window and a running timer, asks for the window
// again, then closes it so trigger() can return.
TEST(OptionsPage, TheSchedulerWindowOpensOnceAndLeavesTheScheduleRunning)
{
    OptionsWindow w;
    w.form->Schedule().SchedulerTimer().start(60000);
    bool runningWhileOpen = false;
    QTimer::singleShot(0, [&] {
        TBandwidthMgrForm *form = TBandwidthMgrForm::Instance();
        ASSERT_NE(form, nullptr);
        runningWhileOpen = w.form->Schedule().SchedulerTimer().isActive();
        w.form->OptionsPage().dxBarLargeButtonBandwidthSchedulerClick(); // already open: nothing more
        form->close();
    });
    w.form->Action(QStringLiteral("BandwidthScheduler1"))->trigger();
    // Closing the window clears the single instance, so a later request opens a new one.
    EXPECT_EQ(TBandwidthMgrForm::Instance(), nullptr);
    EXPECT_TRUE(runningWhileOpen);
    EXPECT_TRUE(w.form->Schedule().SchedulerTimer().isActive());
}
